// Non-linear real arithmetic: products of constants.
#include "seq_check.hpp"

namespace seqc {

std::string nra_term(Rng& r) {
  const int k = r.range(1, 3);
  // The + is written just for two or three summands, because SMT-LIB's + needs at least two
  // arguments. A single summand is returned bare.
  std::string s = k > 1 ? "(+" : "";
  for (int i = 0; i < k; ++i) {
    std::string t;
    if (r.chance(50)) {
      const std::string b = var(r, "r", 3);
      // Both factors may be the same constant, which gives a square. With k = 2 a result may read
      // (+ (* r0 r1) r2).
      t = "(* " + var(r, "r", 3) + " " + b + ")";
    } else {
      t = var(r, "r", 3);
    }
    if (r.chance(40))
      t = "(* " + real_text(r.range(-3, 3) == 0 ? 2 : r.range(-3, 3)) + " " + t + ")";
    if (k > 1) s += ' ';
    s += t;
  }
  if (k > 1) s += ")";
  return s;
}

void add_nra_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  {
    Theory t;
    t.name = "nra";
    t.decls = bools;
    append(t.decls, consts("r", 3, "Real"));
    t.option_sets = {{}, {{"theory.na.tangent_lemmas_enabled", "false"}}};
    t.atom = [](Rng& r) {
      // The bound is drawn first, so its place in the random stream does not depend on argument
      // evaluation order.
      const std::string c = real_text(r.range(-6, 6));
      return cmp(r, nra_term(r), c);
    };
    ts.push_back(t);
  }
}

}  // namespace seqc
