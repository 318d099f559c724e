/*
 * Draws random SMT-LIB atoms in which functions and arrays range over sorts with few values, so
 * that counting the values can decide an atom. Small term generators for rounding modes and tiny
 * floats feed fin_atom, which often wraps their terms in a distinct with a chosen number of
 * arguments. When that number exceeds the size of the sort, two arguments must coincide and the
 * distinct is false. The registration function declares the symbols these generators write, so
 * names, counts and sorts have to change on both sides together.
 */
#include "seq_check.hpp"

namespace seqc {

// Finite sorts under declared functions and arrays: RoundingMode (five
// values) and a floating-point format of 2 exponent and 2 significand bits
// (27 values, one NaN), where the applications may outnumber the values
// and a distinct over them can hold only if the sort is read as larger.
const char* const kSmallFloat = "(_ FloatingPoint 2 3)";

// Six constants over five values already force two of them to be equal. The q case adds a rounding
// mode that depends on an integer, which ties this sort to arithmetic.
std::string fin_rm(Rng& r) {
  static const std::vector<std::string> named = {"RNE", "RTZ", "RTP", "RTN"};
  const int k = r.below(10);
  if (k < 6) return var(r, "r", 6);
  if (k < 9) return r.pick(named);
  return "(q " + (r.chance(50) ? var(r, "x", 3) : std::to_string(r.range(0, 3))) + ")";
}

std::string fin_float(Rng& r, int d) {
  if (d <= 0 || r.chance(50)) {
    if (r.chance(75)) return var(r, "f", 6);
    // Two stored significand bits match the 3 in kSmallFloat, which also counts the hidden bit. Of
    // the 32 bit patterns, 6 encode NaN, and as one value they leave 27.
    return fp_literal(r, 2, 2);
  }
  const int k = r.below(6);
  if (k == 0) return "(fp.neg " + fin_float(r, d - 1) + ")";
  if (k == 1) return "(fp.abs " + fin_float(r, d - 1) + ")";
  // An uninterpreted map from the format to itself, so nested applications still have no more than
  // 27 possible results.
  if (k == 2) return "(c " + fin_float(r, d - 1) + ")";
  const std::string a = fin_float(r, d - 1);
  if (k == 3) return "(fp.roundToIntegral " + fin_rm(r) + " " + a + ")";
  const std::string b = fin_float(r, d - 1);
  return std::string(k == 4 ? "(fp.add " : "(fp.mul ") + fin_rm(r) + " " + a + " " + b + ")";
}

// A distinct over n terms that `arg` draws.
std::string fin_distinct(Rng& r, int n, const std::function<std::string(Rng&)>& arg) {
  // Callers pass n of at least 2, as distinct needs two arguments. The loop draws them one
  // statement at a time, so their order is fixed.
  std::string s = "(distinct";
  for (int i = 0; i < n; ++i) {
    s += ' ';
    s += arg(r);
  }
  return s + ")";
}

// How many applications a distinct over the float format takes: mostly a
// few, sometimes more than the format's 27 values.
int fin_float_count(Rng& r) { return r.chance(8) ? r.range(28, 30) : r.range(2, 6); }

std::string fin_atom(Rng& r) {
  const int k = r.below(20);
  // The returned lambda outlives this call but holds just the pointer fn. The callers pass string
  // literals, which live for the whole program.
  auto rm_app = [](const char* fn) {
    return [fn](Rng& g) { return "(" + std::string(fn) + " " + fin_rm(g) + ")"; };
  };
  auto float_app = [](const char* fn) {
    return [fn](Rng& g) { return "(" + std::string(fn) + " " + fin_float(g, 1) + ")"; };
  };
  switch (k) {
    case 0:
    case 1: {
      const std::string b = fin_rm(r);
      return "(= " + fin_rm(r) + " " + b + ")";
    }
    // Here the arguments are the scarce side. Seven applications of g see at most five different
    // rounding modes, so two of them agree and the distinct is false, although g returns unbounded
    // integers.
    case 2:
    case 3:
    case 4: return fin_distinct(r, r.range(2, 7), rm_app("g"));
    case 5: return fin_distinct(r, r.range(2, 7), rm_app("k"));
    // Here the results are the scarce side: (q 0) to (q 5) have six different arguments but only
    // five possible values.
    case 6:
      return fin_distinct(r, r.range(2, 7), [](Rng& g) {
        return "(q " + (g.chance(40) ? var(g, "x", 3) : std::to_string(g.range(0, 6))) + ")";
      });
    case 7: {
      const std::string x = r.chance(50) ? var(r, "x", 3) : int_text(r.range(-2, 4));
      const std::string op = r.chance(50) ? "(= (g " : "(<= (g ";
      return op + fin_rm(r) + ") " + x + ")";
    }
    case 8: {
      const std::string n = int_text(r.range(-2, 4));
      return "(= (select A " + fin_rm(r) + ") " + n + ")";
    }
    case 9: {
      if (r.chance(50))
        return fin_distinct(r, r.range(2, 7),
                            [](Rng& g) { return "(select A " + fin_rm(g) + ")"; });
      const std::string c = fin_rm(r);
      const std::string b = fin_rm(r);
      const std::string n = int_text(r.range(0, 3));
      // A read over a write. If the stored index equals b, the left side is n; otherwise it is the
      // old element of A at b.
      return "(= (select (store A " + fin_rm(r) + " " + n + ") " + b + ") (select A " + c + "))";
    }
    case 10: return fin_distinct(r, r.range(2, 6), fin_rm);
    case 11:
    case 12: {
      // The last two relations differ on special values: = holds between two NaNs and separates -0
      // from +0, while fp.eq does the opposite.
      static const char* rel[] = {"fp.lt", "fp.leq", "=", "fp.eq"};
      static const char* cls[] = {"fp.isNaN", "fp.isZero", "fp.isInfinite", "fp.isNegative"};
      const std::string b = fin_float(r, 1);
      if (r.chance(30)) return "(" + std::string(cls[r.below(4)]) + " " + b + ")";
      const std::string a = fin_float(r, 1);
      return "(" + std::string(rel[r.below(4)]) + " " + a + " " + b + ")";
    }
    // With 28 or more applications of h, two arguments must be the same float, so the atom is
    // false. With 2 to 6 it may go either way.
    case 13:
    case 14: return fin_distinct(r, fin_float_count(r), float_app("h"));
    case 15: {
      const std::string x = var(r, "x", 3);
      return "(= (h " + fin_float(r, 1) + ") " + x + ")";
    }
    case 16:
      return fin_distinct(r, fin_float_count(r),
                          [](Rng& g) { return "(select B " + fin_float(g, 1) + ")"; });
    case 17: {
      const std::string n = int_text(r.range(-2, 4));
      return "(= (select B " + fin_float(r, 1) + ") " + n + ")";
    }
    case 18: return fin_distinct(r, fin_float_count(r), [](Rng& g) { return fin_float(g, 1); });
    // Equates an array read over rounding modes with a function of a float, so both finite sorts
    // meet in one integer equality.
    default: {
      const std::string f = fin_float(r, 1);
      return "(= (select A " + fin_rm(r) + ") (h " + f + "))";
    }
  }
}

void add_finite_sort_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  {
    Theory t;
    t.name = "fin";
    t.decls = bools;
    append(t.decls, consts("r", 6, "RoundingMode"));
    append(t.decls, consts("f", 6, kSmallFloat));
    append(t.decls, consts("x", 3, "Int"));
    t.decls.push_back({"g", {"RoundingMode"}, "Int"});
    t.decls.push_back({"k", {"RoundingMode"}, "U"});
    t.decls.push_back({"q", {"Int"}, "RoundingMode"});
    t.decls.push_back({"h", {kSmallFloat}, "Int"});
    t.decls.push_back({"c", {kSmallFloat}, kSmallFloat});
    t.decls.push_back({"A", {}, "(Array RoundingMode Int)"});
    // The std::string is needed because kSmallFloat is a character pointer, and two pointers
    // cannot be added.
    t.decls.push_back({"B", {}, std::string("(Array ") + kSmallFloat + " Int)"});
    const std::pair<std::string, std::string> lazy[] = {
        {"theory.fp.mode", "0"}, {"theory.fp.bv_combination_enabled", "false"}};
    t.option_sets = {{},
                     {lazy[0], lazy[1]},
                     {{"theory.fp.mode", "2"}},
                     {{"theory.arr.mode", "1"}},
                     {{"theory.arr.mode", "2"}}};
    t.atom = fin_atom;
    t.itp_options = {lazy[0], lazy[1]};
    ts.push_back(t);
  }
}

}  // namespace seqc
