#include "seq_check.hpp"

namespace seqc {

// Objectives that end at zero or along open rays.
//
// "fpz": floating-point objectives whose optimum is often a zero that both
// signs reach (sums and products of zeros, bounds at -0 and +0), so that
// every engine and repeated check must end at the same zero: -0 when
// minimising and +0 when maximising.
std::string zero_literal(Rng& r) { return r.chance(50) ? "(_ +zero 3 5)" : "(_ -zero 3 5)"; }

std::string zero_term(Rng& r) {
  const int k = r.below(10);
  if (k < 3) return var(r, "f", 3);
  if (k < 4) return zero_literal(r);
  if (k < 8) {
    static const char* ops[] = {"fp.add", "fp.sub", "fp.mul", "fp.mul"};
    const std::string b = r.chance(30) ? zero_literal(r) : var(r, "f", 3);
    const std::string a = var(r, "f", 3);
    return "(" + std::string(ops[r.below(4)]) + " " + rm_term(r) + " " + a + " " + b + ")";
  }
  const std::string b = var(r, "f", 3);
  const std::string a = var(r, "f", 3);
  return k < 9 ? "(fp.max " + a + " " + b + ")" : "(fp.neg " + a + ")";
}

std::string zero_atom(Rng& r) {
  const int k = r.below(10);
  if (k < 2) return fp_atom(r);
  if (k < 5) return "(fp.isZero " + zero_term(r) + ")";
  if (k < 6)
    return std::string(r.chance(50) ? "(fp.isNegative " : "(fp.isPositive ") + zero_term(r) + ")";
  const std::string z = zero_literal(r);
  const std::string a = zero_term(r);
  if (k < 8) return r.chance(50) ? "(fp.leq " + a + " " + z + ")" : "(fp.leq " + z + " " + a + ")";
  if (k < 9) return "(fp.eq " + a + " " + zero_term(r) + ")";
  return "(= " + a + " " + z + ")";
}

// "ray": Int objectives that grow together along rays the constraints leave
// open (x and x + 1, sums with non-negative coefficients over constants
// bounded on one side only), walked as Pareto fronts more often than not
// (boxed otherwise: the unified lexicographic engine goes on past an
// unbounded optimum until the stop request).
std::string ray_term(Rng& r) {
  const int k = r.below(10);
  // Mostly x0 and its shifts, either way up: two objectives then often
  // share the ray x0 grows along, whichever their directions.
  if (k < 7) {
    const std::string shifted = "(+ x0 " + int_text(r.range(-3, 3)) + ")";
    const std::string t = k < 2 ? "x0" : shifted;
    return r.chance(50) ? t : "(- " + t + ")";
  }
  const std::string y = var(r, "x", 4);
  const std::string x = var(r, "x", 4);
  if (k < 8) return "(+ " + x + " " + y + ")";
  return "(+ (* " + std::to_string(r.range(1, 3)) + " " + x + ") (* " +
         std::to_string(r.range(0, 2)) + " " + y + "))";
}

std::string ray_atom(Rng& r) {
  const int k = r.below(10);
  const std::string x = var(r, "x", 4);
  const std::string y = var(r, "x", 4);
  // Differences and lower bounds leave the rays open; a cap on x1 to x3
  // now and then closes one of theirs and makes a front.
  if (k < 4) return "(<= (+ " + x + " " + int_text(r.range(-4, 4)) + ") " + y + ")";
  if (k < 7) return "(<= " + int_text(r.range(-6, 6)) + " " + ray_term(r) + ")";
  if (k < 8)
    return "(<= (+ x" + std::to_string(r.range(1, 3)) + " " + y + ") " + int_text(r.range(0, 12)) +
           ")";
  if (k < 9) return "(= (mod " + x + " 2) " + std::to_string(r.below(2)) + ")";
  return "(not (= " + x + " " + y + "))";
}

void add_zero_and_ray_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  {
    Theory t;
    t.name = "fpz";
    t.decls = bools;
    append(t.decls, consts("f", 3, "(_ FloatingPoint 3 5)"));
    t.decls.push_back({"rm0", {}, "RoundingMode"});
    const std::pair<std::string, std::string> lazy[] = {
        {"theory.fp.mode", "0"}, {"theory.fp.bv_combination_enabled", "false"}};
    t.option_sets = {{}, {lazy[0], lazy[1]}};
    for (const char* z : {"1", "2", "3", "4"})
      t.option_sets.push_back({{"theory.fp.minmax_zero_mode", z}});
    t.atom = zero_atom;
    t.objectives = ObjSort::kFp;
    t.objective_term = zero_term;
    t.bounds = {"(fp.leq (_ -zero 3 5) f0)", "(fp.leq f1 (_ +zero 3 5))",
                "(fp.leq (fp.abs f2) ((_ to_fp 3 5) RNE 2.0))"};
    t.itp_options = {lazy[0], lazy[1]};
    t.named_only = true;
    ts.push_back(t);
  }
  {
    Theory t;
    t.name = "ray";
    t.decls = bools;
    append(t.decls, consts("x", 4, "Int"));
    t.option_sets = {{}, {{"theory.la.dl_enabled", "true"}}};
    t.atom = ray_atom;
    t.objectives = ObjSort::kInt;
    t.objective_term = ray_term;
    for (int i = 0; i < 4; ++i) t.bounds.push_back("(<= 0 x" + std::to_string(i) + ")");
    t.priorities = {"par", "par", "par", "box"};
    t.named_only = true;
    ts.push_back(t);
  }
}

}  // namespace seqc
