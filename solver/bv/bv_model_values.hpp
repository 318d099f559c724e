#pragma once
// What both bit-vector solvers do alike: deciding which atoms and terms are
// theirs, turning a finished clause of bit literals into engine literals, reading a term's
// value from its bits, and evaluating a term without bits over the values
// of its parts with the construction-time simplifier folding each operator.
#include <algorithm>
#include <vector>

#include "solver/base/bvnumber.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/bv/bv_literals.hpp"
#include "solver/terms/literals.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace bv {

// Equalities of words and the four comparisons; the Boolean connectives
// too when `connectives` (a solver that decides whole formulas).
inline bool is_word_atom(const TermManager& tm, const Term_* atom, bool connectives) {
  const SymbolTag::tag tag = tm.get_tag(atom->get_symbol());
  if (tag >= SymbolTag::TRUE && tag <= SymbolTag::IFF) return connectives;
  if (tag == SymbolTag::EQ) return tm.is_bv_type(TermManager::sort_of(atom->get_child(0)), nullptr);
  return tag == SymbolTag::BV_ULT || tag == SymbolTag::BV_SLT || tag == SymbolTag::BV_ULE ||
         tag == SymbolTag::BV_SLE;
}

// Whether a term is foreign to the bit-vector theory: an operator of
// another theory, or a word-sorted application the theory cannot look into.
inline bool is_alien_to_words(const TermManager& tm, const Term_* t, bool connectives) {
  const SymbolTag::tag tag = tm.get_tag(t->get_symbol());
  if (tag >= SymbolTag::AND && tag <= SymbolTag::IFF) return !connectives;
  if (tag == SymbolTag::EQ)
    return is_alien_to_words(tm, t->get_child(0), connectives) ||
           is_alien_to_words(tm, t->get_child(1), connectives);
  if ((tag >= SymbolTag::BV_CONCAT && tag <= SymbolTag::BV_SEXT) || tag == SymbolTag::FP_TO_SBV ||
      tag == SymbolTag::FP_TO_UBV || tag == SymbolTag::FP_AS_IEEEBV || tag == SymbolTag::INT_TO_BV)
    return false;
  if (!tm.is_bv_type(TermManager::sort_of(t), nullptr)) return true;
  const Symbol* s = t->get_symbol();
  return !(tm.is_constant(s) || tag == SymbolTag::ITE || tm.is_number(s, nullptr));
}

// The engine literal of bit literal v + 2 is 2v, of -(v + 2) 2v + 1.
inline dpll::Lit to_dpll_lit(BvLit b) {
  const int32_t v = b.value();
  return v < 0 ? 2 * (-v - 2) + 1 : 2 * (v - 2);
}

// The clause in engine literals, false literals left out; false when a true
// literal satisfies it (nothing is to be sent).
inline bool clause_to_dpll(const BvLitList& clause, std::vector<dpll::Lit>& out) {
  out.clear();
  for (BvLit b : clause) {
    if (b == l_true) {
      out.clear();
      return false;
    }
    if (b != l_false) out.push_back(to_dpll_lit(b));
  }
  return true;
}

// The value of each bit of a term: from its bit literals, or through the
// circuit the graph clausifier built for it (the only place the value of,
// say, a division by zero lives). False when the term has neither.
template <class BitValue>
bool read_word(WordClausifierInterface* clausifier, const Term_* t, BitValue bit_value,
               std::vector<bool>& out) {
  std::vector<BvLit> bits;
  if (clausifier->get_bits(t, bits)) {
    out.resize(bits.size());
    for (size_t i = 0; i < bits.size(); ++i) out[i] = bit_value(bits[i]);
    return true;
  }
  auto* aig = dynamic_cast<AigWordClausifier*>(clausifier);
  return aig != nullptr && aig->evaluate(t, bit_value, out);
}

inline const Term_* word_numeral(TermManager* tm, const std::vector<bool>& bits) {
  QNumber value;
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) value += BVNumber::pow2(i);
  return tm->make_bv_number(value, bits.size());
}

// Switches the construction-time simplifier on for its lifetime, so that
// operators over constants fold, and puts the caller's setting back on every
// exit.
class FoldingOn {
 public:
  explicit FoldingOn(TermManager* tm) : tm_(tm), saved_(tm->simplification_enabled) {
    tm->simplification_enabled = true;
  }
  ~FoldingOn() { tm_->simplification_enabled = saved_; }
  FoldingOn(const FoldingOn&) = delete;
  FoldingOn& operator=(const FoldingOn&) = delete;

 private:
  TermManager* tm_;
  bool saved_;
};

// Evaluates `root` bottom-up: `value(u)` gives a part's own value or null;
// a part without one is rebuilt over its arguments' values when
// `descend(u)`, and is the numeral 0 of its width otherwise. Only a folded
// numeral is an answer.
template <class Value, class Descend>
const Term_* evaluate_structurally(TermManager* tm, const Term_* root, Value value,
                                   Descend descend) {
  FoldingOn folding(tm);
  hsh::HashMap<const Term_*, const Term_*> values;
  std::vector<std::pair<const Term_*, bool>> stack{{root, false}};
  std::vector<const Term_*> args;
  while (!stack.empty()) {
    auto [u, expanded] = stack.back();
    stack.pop_back();
    if (values.find(u) != values.end()) continue;
    if (!expanded) {
      if (const Term_* v = value(u)) {
        values[u] = v;
      } else if (descend(u)) {
        stack.push_back({u, true});
        for (size_t i = u->get_arity(); i-- > 0;) stack.push_back({u->get_child(i), false});
      } else {
        unsigned long w = 0;
        values[u] = tm->is_bv_type(TermManager::sort_of(u), &w) ? tm->make_bv_number(0, w) : nullptr;
      }
      continue;
    }
    args.clear();
    bool complete = true;
    for (size_t i = 0; i < u->get_arity(); ++i) {
      auto it = values.find(u->get_child(i));
      const Term_* a = it == values.end() ? nullptr : it->second;
      if (a == nullptr) complete = false;
      args.push_back(a);
    }
    values[u] = complete ? tm->make_term(u->get_symbol(), args) : nullptr;
  }
  const Term_* r = values.find(root)->second;
  return r != nullptr && tm->is_number(r->get_symbol(), nullptr) ? r : nullptr;
}

// The word the bit-blaster's conversion of a floating-point value to a
// bit-vector (its hooks for FP_TO_SBV and FP_TO_UBV) gives the value of
// pattern `bits` of format (e, m) under rounding-mode code `mode`: the value
// read as M * 2^(max(E, 1) - bias - m), M the significand with its hidden
// bit (an all-ones exponent field reads as a number too, so NaN and the
// infinities have words), rounded to an integer by the mode, its two's
// complement cut to the low bits of the working width (w for a signed
// result, w + 1 for an unsigned one, whose top bit is then dropped). The
// model of a conversion the standard leaves open is this word. Shifts that
// pass every bit (of the word left, of the significand right) are cut short,
// so that any exponent width reads.
inline const Term_* fp_to_bv_circuit_word(TermManager* tm, bool is_signed, unsigned long e,
                                          unsigned long m, unsigned long w, int mode,
                                          const QNumber& bits) {
  const bool sign = BVNumber::test_bit(bits, e + m);
  QNumber field;
  BVNumber::bit_right_shift(bits, m, &field);
  BVNumber::trim(field, e);
  QNumber sig(bits);
  BVNumber::trim(sig, m);
  if (field.sign() != 0) sig += BVNumber::pow2(m);
  QNumber shift = field.sign() != 0 ? field : QNumber(1L);
  shift -= BVNumber::pow2(e - 1) - QNumber(1L);
  shift -= QNumber(static_cast<long>(m));
  const unsigned long wide = is_signed ? w : w + 1;
  QNumber n;
  if (shift.sign() >= 0) {
    if (shift < QNumber(static_cast<long>(wide))) {
      BVNumber::bit_left_shift(sig, static_cast<unsigned long>(shift.to_long()), &n);
    }
  } else {
    // Past the significand's m + 1 bits and one more, every longer shift
    // leaves the same quotient 0 and a remainder below half a unit.
    const QNumber past(static_cast<long>(m) + 2);
    shift.self_neg();
    const unsigned long right = static_cast<unsigned long>((past < shift ? past : shift).to_long());
    BVNumber::bit_right_shift(sig, right, &n);
    QNumber rest(sig);
    BVNumber::trim(rest, right);
    bool up = false;
    if (rest.sign() != 0) {
      // Codes: 0 nearest-even, 1 toward zero, 2 toward positive, 3 toward
      // negative.
      if (mode == 0) {
        QNumber twice(rest);
        twice += rest;
        const QNumber unit = BVNumber::pow2(right);
        up = unit < twice || (twice == unit && BVNumber::test_bit(n, 0));
      } else if (mode == 2) {
        up = !sign;
      } else if (mode == 3) {
        up = sign;
      }
    }
    if (up) n += QNumber(1L);
  }
  BVNumber::trim(n, wide);
  if (sign && n.sign() != 0) n = BVNumber::pow2(wide) - n;
  BVNumber::trim(n, w);
  return tm->make_bv_number(n, w);
}

}  // namespace bv
}  // namespace zelk
