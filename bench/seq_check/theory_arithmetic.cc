// Linear integer and real arithmetic, difference logic and mixed Int/Real.
#include "seq_check.hpp"

namespace seqc {

namespace {

// Builds a linear theory over five constants: `integer` picks the sort and numeral form, and `dl`
// keeps every atom to a difference or a single constant against a numeral.
Theory arith(const std::vector<Decl>& bools, const std::string& name, bool integer, bool dl) {
  Theory t;
  t.name = name;
  t.decls = bools;
  const char* p = integer ? "x" : "r";
  append(t.decls, consts(p, 5, integer ? "Int" : "Real"));
  // The empty set must stay first, since generate takes option_sets[0] when default options are
  // asked for.
  t.option_sets = {{}};
  if (dl) {
    t.option_sets.push_back({{"theory.la.dl_enabled", "true"}});
    t.option_sets.push_back(
        {{"theory.la.dl_enabled", "true"}, {"theory.la.deduction_enabled", "true"}});
  } else {
    t.option_sets.push_back({{"theory.la.interpolation_mode", "1"}});
    t.option_sets.push_back({{"theory.la.interpolation_mode", "2"}});
    // The graph takes the difference constraints among the others.
    t.option_sets.push_back({{"theory.la.dl_enabled", "true"}});
    if (integer) {
      t.option_sets.push_back({{"theory.la.interpolation_laz_use_floor", "false"}});
    }
  }
  // The lambda outlives this call, so it captures by value; `p` stays valid because it points to a
  // string literal.
  t.atom = [integer, dl, p](Rng& r) -> std::string {
    auto num = [&](int v) { return integer ? int_text(v) : real_text(v); };
    if (dl) {
      int k = r.below(10);
      std::string a = var(r, p, 5), b = var(r, p, 5);
      // Equal draws would cancel out in the difference, so b moves to the next constant, wrapping
      // round: x4 is paired with x0. Reading a[1] relies on a one-letter prefix and a one-digit
      // index.
      if (a == b) b = std::string(p) + std::to_string((a[1] - '0' + 1) % 5);
      if (k < 7) return cmp(r, "(- " + a + " " + b + ")", num(r.range(-6, 6)));
      return cmp(r, a, num(r.range(-6, 6)));
    }
    // Two constants compared alone: the search splits their equalities
    // into bounds of its own, and a later step may name one of those.
    if (r.chance(10)) {
      const std::string b = var(r, p, 5);
      const std::string a = var(r, p, 5);
      return r.chance(30) ? "(not (= " + a + " " + b + "))" : cmp(r, a, b);
    }
    // `integer` is tested first, so the real theory makes no draw here; swapping the operands
    // would shift its later draws.
    if (integer && r.chance(10)) {
      int m = r.range(2, 4);
      // The remainder lies below the modulus: m = 3 gives 0 to 2.
      const std::string rest = std::to_string(r.below(m));
      return "(= (mod " + lin_int(r, p, 5) + " " + std::to_string(m) + ") " + rest + ")";
    }
    std::string lhs = integer ? lin_int(r, p, 5) : lin_real(r, p, 5);
    return cmp(
        r, lhs,
        r.chance(25) ? (integer ? lin_int(r, p, 5) : lin_real(r, p, 5)) : num(r.range(-10, 10)));
  };
  t.objectives = integer ? ObjSort::kInt : ObjSort::kReal;
  t.objective_term = [integer, p](Rng& r) {
    return integer ? lin_int(r, p, 5) : lin_real(r, p, 5);
  };
  // Each constant gets a lower and an upper bound, such as (<= (- 20) x0) and (<= x0 20).
  // Objective sequences that assert them keep linear objectives finite.
  for (int i = 0; i < 5; ++i) {
    std::string v = std::string(p) + std::to_string(i);
    t.bounds.push_back("(<= " + (integer ? int_text(-20) : real_text(-20)) + " " + v + ")");
    t.bounds.push_back("(<= " + v + " " + (integer ? int_text(20) : real_text(20)) + ")");
  }
  return t;
}

}  // namespace

void add_arithmetic_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  ts.push_back(arith(bools, "lia", true, false));
  ts.push_back(arith(bools, "lra", false, false));
  ts.push_back(arith(bools, "idl", true, true));
  ts.push_back(arith(bools, "rdl", false, true));
}

void add_lira_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  {
    Theory t;
    t.name = "lira";
    t.decls = bools;
    append(t.decls, consts("x", 3, "Int"));
    append(t.decls, consts("r", 3, "Real"));
    t.option_sets = {{}, {{"theory.la.interpolation_mode", "2"}}};
    t.atom = [](Rng& r) -> std::string {
      // Values 0 to 2 compare an Int sum, 3 and 4 a Real sum, 5 ties the sorts by to_int, and 6 to
      // 9 add both in one Real sum.
      int k = r.below(10);
      if (k < 5) {
        const int c = r.range(-8, 8);
        const std::string lhs = k < 3 ? lin_int(r, "x", 3) : lin_real(r, "r", 3);
        return cmp(r, lhs, k < 3 ? int_text(c) : real_text(c));
      }
      if (k < 6) {
        const std::string x = var(r, "x", 3);
        return "(= (to_int " + var(r, "r", 3) + ") " + x + ")";
      }
      // The numeral is drawn first, then the Real part, the Int part and, inside cmp, the
      // operator; reordering these changes what a seed generates.
      const std::string c = real_text(r.range(-8, 8));
      const std::string real_part = lin_real(r, "r", 3);
      return cmp(r, "(+ (to_real " + lin_int(r, "x", 3) + ") " + real_part + ")", c);
    };
    ts.push_back(t);
  }
}

}  // namespace seqc
