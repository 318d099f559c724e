#pragma once
// The small tests and builders that the generated bit-vector rewrite rules are
// written in (gen_rewrite_rules.py emits calls to them). Each test reads one
// sub-term with at most one lookup in the term manager and builds nothing.

#include "solver/base/bvnumber.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::rr {

using u128 = unsigned __int128;

// The width of x's sort when it is a bit-vector sort.
inline bool width(TermManager* tm, const Term_* x, unsigned long* w) {
  return tm->is_bv_type(TermManager::sort_of(x), w);
}

// x is a numeral of value k.
inline bool has_value(TermManager* tm, const Term_* x, long k) {
  QNumber v;
  return tm->is_number(x->get_symbol(), &v) && v == k;
}

// x is a numeral whose value is not 0.
inline bool is_nonzero_numeral(TermManager* tm, const Term_* x) {
  QNumber v;
  return tm->is_number(x->get_symbol(), &v) && v.sign() != 0;
}

// x is the all-ones numeral of its own width.
inline bool is_all_ones(TermManager* tm, const Term_* x) {
  QNumber v;
  unsigned long w = 0;
  if (!tm->is_number(x->get_symbol(), &v) || !width(tm, x, &w)) return false;
  if (w < 63 && v.is_small()) return v == static_cast<long>((1ul << w) - 1);
  return v == BVNumber::pow2(w) - 1L;
}

// x is a numeral whose value is 2^n; binds n.
inline bool pow2(TermManager* tm, const Term_* x, unsigned long* n) {
  QNumber v;
  if (!tm->is_number(x->get_symbol(), &v) || !v.is_integer() || v.sign() <= 0) return false;
  if (v.is_long()) {
    unsigned long u = static_cast<unsigned long>(v.to_long());
    if ((u & (u - 1)) != 0) return false;
    *n = static_cast<unsigned long>(__builtin_ctzl(u));
    return true;
  }
  unsigned long bits = v.bit_length();
  if (v != BVNumber::pow2(bits - 1)) return false;
  *n = bits - 1;
  return true;
}

// The exact non-negative integer x is below 2^w.
inline bool fits(unsigned long w, const QNumber& x) { return x.bit_length() <= w; }

// Exact sums and differences of numeral values.
inline QNumber add(QNumber a, const QNumber& b) { return a += b; }
inline QNumber sub(QNumber a, const QNumber& b) { return a -= b; }

// The numeral k (0, 1, 2 or -1 for all ones) of width w.
inline const Term_* bv_const(TermManager* tm, long k, unsigned long w) {
  return tm->make_bv_number(BVNumber::twos_complement(QNumber(k), w), w);
}

// A rotation amount reduced modulo the width in one step, computed without
// wrapping: rotating by n equals rotating by n mod w.
inline unsigned long rotation(u128 n, unsigned long w) {
  return w == 0 ? 0 : static_cast<unsigned long>(n % w);
}

}  // namespace zelk::rr
