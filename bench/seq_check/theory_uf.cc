// Uninterpreted functions over an uninterpreted sort.
#include "seq_check.hpp"

namespace seqc {

// Writes random SMT-LIB text over one uninterpreted sort and registers it as a theory whose atoms
// are built from these terms. The depth bounds the nesting, and at zero only a variable is left.
std::string uf_term(Rng& r, int depth) {
  if (depth <= 0 || r.chance(40)) return var(r, "u", 4);
  if (r.chance(60)) return "(f " + uf_term(r, depth - 1) + ")";
  // Drawn in separate statements: inside one + expression C++ leaves the order of the calls open,
  // and with it the text a seed yields.
  const std::string b = uf_term(r, depth - 1);
  const std::string a = uf_term(r, depth - 1);
  return "(g " + a + " " + b + ")";
}

void add_uf_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  {
    Theory t;
    t.name = "uf";
    t.decls = bools;
    append(t.decls, consts("u", 4, "U"));
    t.decls.push_back({"f", {"U"}, "U"});
    t.decls.push_back({"g", {"U", "U"}, "U"});
    t.decls.push_back({"p", {"U"}, "Bool"});
    t.option_sets = {{}, {{"theory.euf.dyn_ack", "1"}}, {{"theory.euf.dyn_ack", "2"}}};
    t.atom = [](Rng& r) {
      int k = r.below(10);
      if (k < 9 && k >= 6) return "(p " + uf_term(r, 2) + ")";
      // For example, k = 3 gives an equality of depth 2, k = 9 a distinct of three terms of depth
      // 1.
      const int depth = k < 6 ? 2 : 1;
      const std::string c = k < 6 ? "" : uf_term(r, depth);
      const std::string b = uf_term(r, depth);
      const std::string a = uf_term(r, depth);
      if (k < 6) return "(= " + a + " " + b + ")";
      return "(distinct " + a + " " + b + " " + c + ")";
    };
    ts.push_back(t);
  }
}

}  // namespace seqc
