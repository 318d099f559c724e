// Floating-point terms of a small format with every rounding mode.
#include "seq_check.hpp"

namespace seqc {

std::string rm_term(Rng& r) {
  // Listing rm0 twice gives the symbolic mode twice the weight of a fixed one, so rounding often
  // depends on the model.
  static const std::vector<std::string> rms = {"rm0", "rm0", "RNE", "RTZ", "RTP", "RTN"};
  return r.pick(rms);
}

// A literal (fp sign exponent significand) of random bits: `eb` exponent
// bits and `sb` stored significand bits.
std::string fp_literal(Rng& r, int eb, int sb) {
  // The digits are appended one by one, sign first. With eb = 3 and sb = 4 a result may read (fp
  // #b0 #b101 #b0011).
  static const char* bits[] = {"0", "1"};
  std::string s = "(fp #b" + std::string(bits[r.below(2)]) + " #b";
  for (int i = 0; i < eb; ++i) s += bits[r.below(2)];
  s += " #b";
  for (int i = 0; i < sb; ++i) s += bits[r.below(2)];
  return s + ")";
}

// Four stored bits, not five: the 5 in (_ FloatingPoint 3 5) includes the hidden bit.
std::string fp_const(Rng& r) { return fp_literal(r, 3, 4); }

std::string fp_term(Rng& r, int d) {
  if (d <= 0 || r.chance(35)) {
    int k = r.below(10);
    if (k < 7) return var(r, "f", 3);
    if (k < 9) return fp_const(r);
    const std::string q = real_text(r.range(-9, 9));
    return "((_ to_fp 3 5) " + rm_term(r) + " " + q + ")";
  }
  static const char* rbin[] = {"fp.add", "fp.sub", "fp.mul", "fp.div"};
  // Values 0 to 3 index rbin, 4 and 5 are the unary operators that round, 6 and 7 are min and max,
  // and 8 and 9 are abs and neg. Only the first six take a rounding mode.
  int k = r.below(10);
  if (k == 8) return "(fp.abs " + fp_term(r, d - 1) + ")";
  if (k == 9) return "(fp.neg " + fp_term(r, d - 1) + ")";
  const std::string b = fp_term(r, d - 1);
  // Checked before a is drawn, so a unary term consumes no draws for an operand it would drop.
  if (k == 4 || k == 5) {
    const std::string op = k == 4 ? "(fp.sqrt " : "(fp.roundToIntegral ";
    return op + rm_term(r) + " " + b + ")";
  }
  const std::string a = fp_term(r, d - 1);
  if (k < 4) return "(" + std::string(rbin[k]) + " " + rm_term(r) + " " + a + " " + b + ")";
  return (k == 6 ? "(fp.min " : "(fp.max ") + a + " " + b + ")";
}

std::string fp_atom(Rng& r) {
  static const char* cls[] = {"fp.isNormal", "fp.isSubnormal", "fp.isZero",    "fp.isInfinite",
                              "fp.isNaN",    "fp.isNegative",  "fp.isPositive"};
  static const char* rel[] = {"fp.eq", "fp.lt", "fp.leq", "fp.gt", "="};
  int k = r.below(10);
  // Constrains the rounding mode itself. rm_term can return rm0 again, and the atom is then
  // trivially true.
  if (k >= 9) return "(= rm0 " + rm_term(r) + ")";
  const std::string b = fp_term(r, 2);
  if (k < 3) return "(" + std::string(cls[r.below(7)]) + " " + b + ")";
  const std::string a = fp_term(r, 2);
  return "(" + std::string(rel[r.below(5)]) + " " + a + " " + b + ")";
}

void add_fp_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  {
    Theory t;
    t.name = "fp";
    t.decls = bools;
    append(t.decls, consts("f", 3, "(_ FloatingPoint 3 5)"));
    t.decls.push_back({"rm0", {}, "RoundingMode"});
    t.option_sets = {{}};
    // The lazy solver works with the combination off only.
    const std::pair<std::string, std::string> lazy[] = {
        {"theory.fp.mode", "0"}, {"theory.fp.bv_combination_enabled", "false"}};
    // The two lazy settings go in together wherever they are used here, as the option sets and the
    // interpolation options both need the combination off.
    t.option_sets.push_back({lazy[0], lazy[1]});
    t.option_sets.push_back({{"theory.fp.mode", "2"}});
    // SMT-LIB lets fp.min and fp.max of -0 and +0 return either zero, a case fp_term can produce,
    // so the modes for it are run one by one.
    for (const char* z : {"1", "2", "3", "4"})
      t.option_sets.push_back({{"theory.fp.minmax_zero_mode", z}});
    t.option_sets.push_back({lazy[0], lazy[1], {"theory.fp.minmax_zero_mode", "4"}});
    t.option_sets.push_back(
        {{"theory.fp.mode", "2"}, {"theory.fp.acdcl_conflict_generalization", "3"}});
    t.option_sets.push_back({lazy[0], lazy[1], {"theory.fp.interpolation_mode", "3"}});
    t.atom = fp_atom;
    t.objectives = ObjSort::kFp;
    t.objective_term = [](Rng& r) { return fp_term(r, 1); };
    t.itp_options = {lazy[0], lazy[1]};
    ts.push_back(t);
  }
}

}  // namespace seqc
