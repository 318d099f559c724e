#pragma once
// The direct word clausifier: every gate's output is a fresh bit literal
// whose defining clauses go to the clause sink of the call at once.
//
// Gates fold before they spend: a gate whose output is fixed by constant,
// equal or complementary inputs returns it and emits nothing, so circuits
// over numerals and partly constant words shrink to what depends on
// variable bits. The atoms' circuits (equality and the comparisons) take the
// sink's own literal for the atom as their output where the sink offers one.
// The sink is only held for the length of one call.
#include "solver/bv/word_circuits.hpp"

namespace zelk {
namespace bv {

class WordClausifier final : public WordCircuits<WordClausifier, BvLit> {
  using Base = WordCircuits<WordClausifier, BvLit>;
  friend Base;

 public:
  WordClausifier(TermManager* tm, Configuration::Theory::Bv* settings);

  bool get_bits(const Term_* t, BvLitList& out) override;
  BvLit bit_blast(const Term_* t, ClauseSink* sink) override;
  void set_bits(const Term_* t, ClauseSink* sink, const BvLitList& bits) override;
  void retract_upto(const Term_* t) override;
  bool bit_blast_theory_eq(BvLit lit, const Term_* a, const Term_* b, ClauseSink* sink) override;
  void notify_interface_term(const Term_* t, ClauseSink* sink) override;
  void push_backtrack_point() override { trail_.push_back(nullptr); }
  void pop_backtrack_point() override { retract_upto(nullptr); }
  bool make_bits(const Term_* t, BvLitList& out, ClauseSink* sink) override;

  // Gates; each folds first and otherwise defines a fresh literal.
  BvLit bit_and(BvLit a, BvLit b);
  BvLit bit_or(BvLit a, BvLit b);
  BvLit bit_xor(BvLit a, BvLit b);
  BvLit bit_ite(BvLit c, BvLit t, BvLit e);
  // Over bit lists; `want`, when not l_undef, becomes the output of the
  // most significant position unless that position folds.
  BvLit word_ult(const BvLitList& a, const BvLitList& b, BvLit want);
  BvLit word_ule(const BvLitList& a, const BvLitList& b, BvLit want);
  BvLit word_equal(const BvLitList& a, const BvLitList& b, BvLit want);

 private:
  // The gate vocabulary the shared circuits are written in.
  static BvLit ff() { return l_false; }
  static BvLit tt() { return l_true; }
  BvLit lnot(BvLit a) {
    trace(3, "bit_not ");
    return -a;
  }
  BvLit land(BvLit a, BvLit b) { return bit_and(a, b); }
  BvLit lor(BvLit a, BvLit b) { return bit_or(a, b); }
  BvLit lxor(BvLit a, BvLit b) { return bit_xor(a, b); }
  BvLit liff(BvLit a, BvLit b) { return -bit_xor(a, b); }
  BvLit lite(BvLit c, BvLit t, BvLit e) { return bit_ite(c, t, e); }
  BvLit ule(const BvLitList& a, const BvLitList& b) { return word_ule(a, b, l_undef); }
  BvLit equal(const BvLitList& a, const BvLitList& b) { return word_equal(a, b, l_undef); }
  BvLit fresh() { return sink_->new_atom(); }
  void full_adder(BvLit& sum, BvLit& carry, BvLit x, BvLit y, BvLit cin);
  void compare_hook(const Term_* t, int tag);
  [[noreturn]] void fail(const Term_* t);
  // A floating-point variable's bits shared through the combination are
  // its bits here.
  static constexpr bool kReportsRoundingVariables = false;
  // Traces the Boolean leaves and hooks, and the adders' and comparisons'
  // bit positions, which only this clausifier has.
  static constexpr bool kDirect = true;
  static ListText list_text(const BvLitList& l) { return ListText{l}; }
  // A comparison position's six clauses, each traced under its number.
  void emit_numbered(bool traced, int k, std::initializer_list<BvLit> lits);
  static void bind_shared_bits(BvLitList& r, const BvLitList& bits) { r = bits; }

  void emit(std::initializer_list<BvLit> lits);

  ClauseSink* sink_ = nullptr;
};

}  // namespace bv
}  // namespace zelk
