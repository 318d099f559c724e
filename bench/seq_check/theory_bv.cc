// Bit-vectors of eight bits.
#include "seq_check.hpp"

namespace seqc {

// Two hex digits make exactly eight bits, the high one drawn first: draws of 10 and 3 give #xa3.
std::string bv_const(Rng& r) {
  static const char* hex = "0123456789abcdef";
  std::string s = "#x";
  s += hex[r.below(16)];
  s += hex[r.below(16)];
  return s;
}

std::string bv_term(Rng& r, int d) {
  if (d <= 0 || r.chance(35)) return r.chance(75) ? var(r, "v", 4) : bv_const(r);
  static const char* bin[] = {"bvadd",  "bvsub",  "bvmul",  "bvand",  "bvor",   "bvxor", "bvshl",
                              "bvlshr", "bvashr", "bvudiv", "bvurem", "bvsdiv", "bvsrem"};
  // Values 0 to 12 index the 13 entries of bin, 13 and 14 are the unary operators and 15 is the
  // concat. The unary cases return before a second operand is drawn.
  int k = r.below(16);
  if (k == 13) return "(bvnot " + bv_term(r, d - 1) + ")";
  if (k == 14) return "(bvneg " + bv_term(r, d - 1) + ")";
  const std::string b = bv_term(r, d - 1);
  const std::string a = bv_term(r, d - 1);
  if (k < 13) return "(" + std::string(bin[k]) + " " + a + " " + b + ")";
  // Keeps the width at eight by joining two halves: the low nibble of a becomes the high one, and
  // the high nibble of b the low one. With a = #x12 and b = #x34 the result is #x23.
  return "(concat ((_ extract 3 0) " + a + ") ((_ extract 7 4) " + b + "))";
}

std::string bv_atom(Rng& r) {
  static const char* ops[] = {"=", "bvult", "bvule", "bvslt", "bvsle"};
  // Operands are drawn in separate statements, b first, so the random sequence does not depend on
  // the compiler.
  const std::string b = bv_term(r, 2);
  const std::string a = bv_term(r, 2);
  return "(" + std::string(ops[r.below(5)]) + " " + a + " " + b + ")";
}

void add_bv_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  {
    Theory t;
    t.name = "bv";
    t.decls = bools;
    append(t.decls, consts("v", 4, "(_ BitVec 8)"));
    t.option_sets = {{},
                     {{"theory.bv.eager", "false"}},
                     {{"theory.bv.bit_blast_mode", "1"}},
                     {{"theory.bv.bit_blast_mode", "2"}},
                     {{"theory.bv.div_by_zero_mode", "1"}},
                     {{"theory.bv.eager", "false"}, {"theory.bv.div_by_zero_mode", "1"}},
                     {{"theory.bv.eager", "false"}, {"theory.bv.interpolation_mode", "2"}},
                     {{"opt.theory.bv.engine", "obvwa"}},
                     {{"opt.theory.bv.engine", "omt"}}};
    t.atom = bv_atom;
    t.objectives = ObjSort::kBv;
    // Depth 1 allows at most one operator level over constants, while the atoms go to depth 2.
    t.objective_term = [](Rng& r) { return bv_term(r, 1); };
    t.itp_options = {{"theory.bv.eager", "false"}};
    ts.push_back(t);
  }
}

}  // namespace seqc
