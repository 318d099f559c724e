// Constant folding of the bit-vector operators and of the conversions between
// integers and bit-vectors. An application folds only when all its
// bit-vector arguments are numerals; otherwise it is built as it is (the
// algebraic rewriting is the generated rules' work). Values are exact
// non-negative integers read as unsigned words of the operand width.

#include "solver/base/bvnumber.hpp"
#include "solver/simplification/simplifier_support.hpp"
#include "solver/simplification/term_simplifications.hpp"

namespace zelk::termsimpl {

namespace {

// The operand width of an application (the width of its first argument).
unsigned long bvf_width(const TermManager* tm, const Term_* a) {
  // The result of is_bv_type is ignored, so the term passed in must be of a bit-vector sort;
  // otherwise the width stays unusable for the callers' shifts and powers.
  unsigned long w = 0;
  tm->is_bv_type(TermManager::sort_of(a), &w);
  return w;
}

// Tests the top bit of the unsigned word, so w must be at least 1, since w - 1 would wrap for 0.
// In 4 bits, 9 (1001) has bit 3 set and stands for -7.
bool bvf_sign(const QNumber& v, unsigned long w) { return BVNumber::test_bit(v, w - 1); }

// Both arguments are numerals.
bool bvf_values(const TermManager* tm, const std::vector<const Term_*>& args, QNumber* a,
                QNumber* b) {
  // The second argument is not looked at when the first is no numeral, so the outputs may be read
  // only after a true result.
  return numeral_value(tm, args[0], a) && numeral_value(tm, args[1], b);
}

const Term_* bvf_bool(const TermManager* tm, bool v) { return v ? tm->true_term : tm->false_term; }

// v rotated left by k < w bits within w bits.
QNumber bvf_rotate_left(const QNumber& v, unsigned long k, unsigned long w) {
  // Bits pushed out at the top come back at the bottom. For v = 11 (1011), k = 1, w = 4 the left
  // shift gives 22, trimmed to 6 (0110); the right shift by 3 gives 1; the sum is 7 (0111). The
  // sum acts as a bitwise or, because the k low bits of high are clear and low is below 2^k.
  if (k == 0) return v;
  QNumber high;
  QNumber low;
  BVNumber::bit_left_shift(v, k, &high);
  BVNumber::trim(high, w);
  BVNumber::bit_right_shift(v, w - k, &low);
  high += low;
  return high;
}

}  // namespace

const Term_* BVConcatSimpl::operator()(TermManager* tm, const Symbol* s,
                                       const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  unsigned long w1 = 0, w2 = 0;
  tm->is_bv_concat(s, &w1, &w2);
  // The first argument becomes the high part. With a = 2 (10) and b = 5 (101), w2 = 3, a becomes
  // 16 and the sum is 21 (10101) in 5 bits. As b is below 2^w2, the addition cannot carry into the
  // bits of a.
  BVNumber::bit_left_shift(a, w2, &a);
  a += b;
  return tm->make_bv_number(a, w1 + w2);
}

const Term_* BVSelectSimpl::operator()(TermManager* tm, const Symbol* s,
                                       const std::vector<const Term_*>& args) {
  QNumber v;
  if (!numeral_value(tm, args[0], &v)) return tm->do_make_term(s, args);
  unsigned long h = 0, l = 0;
  tm->is_bv_extract(s, &h, &l, nullptr);
  // Drops the bits below l, then trims away those above h. For v = 26 (11010), h = 3, l = 1 the
  // shift gives 13 (1101) and trimming to 3 bits gives 5 (101). Both bounds are inclusive, hence
  // the width h - l + 1.
  BVNumber::bit_right_shift(v, l, &v);
  BVNumber::trim(v, h - l + 1);
  return tm->make_bv_number(v, h - l + 1);
}

const Term_* BVNotSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber v;
  if (!numeral_value(tm, args[0], &v)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  // Subtracting from the all-ones word flips each bit without a borrow, since v is at most 2^w -
  // 1. In 4 bits, 5 (0101) becomes 15 - 5 = 10 (1010).
  QNumber r = BVNumber::pow2(w) - 1L;
  r -= v;
  return tm->make_bv_number(r, w);
}

// Defines one folding operator per expansion. The BVNumber function and the GMP function passed in
// must compute the same operation, as bit_op receives both. No trim follows, because and, or and
// xor of two words below 2^w stay below 2^w.
#define ZELK_BV_BITWISE_FOLD(Class, small_op, big_op)                     \
  const Term_* Class::operator()(TermManager* tm, const Symbol* s,        \
                                 const std::vector<const Term_*>& args) { \
    QNumber a, b;                                                         \
    if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);  \
    QNumber r;                                                            \
    BVNumber::bit_op(a, b, BVNumber::small_op, big_op, &r);               \
    return tm->make_bv_number(r, bvf_width(tm, args[0]));                 \
  }
ZELK_BV_BITWISE_FOLD(BVAndSimpl, bit_and_l, mpz_and)
ZELK_BV_BITWISE_FOLD(BVOrSimpl, bit_or_l, mpz_ior)
ZELK_BV_BITWISE_FOLD(BVXorSimpl, bit_xor_l, mpz_xor)
#undef ZELK_BV_BITWISE_FOLD

const Term_* BVUltSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  // The stored values are already the unsigned readings, so plain number order is the wanted order
  // and no width is needed.
  return bvf_bool(tm, a < b);
}

const Term_* BVUleSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  return bvf_bool(tm, a <= b);
}

const Term_* BVSltSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  bool sa = bvf_sign(a, w), sb = bvf_sign(b, w);
  // When the signs differ, the negative operand is the smaller, so the answer is sa. When they
  // agree, unsigned order equals signed order, as both readings are shifted by the same amount. In
  // 4 bits, 9 (-7) against 3 gives true through sa, and 9 (-7) against 14 (-2) gives true through
  // 9 < 14.
  return bvf_bool(tm, sa != sb ? sa : a < b);
}

const Term_* BVSleSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  bool sa = bvf_sign(a, w), sb = bvf_sign(b, w);
  // Equal words have equal signs, so equality is met only in the a <= b branch and the
  // differing-sign answer is the same as for the strict comparison.
  return bvf_bool(tm, sa != sb ? sa : a <= b);
}

const Term_* BVCompSimpl::operator()(TermManager* tm, const Symbol* s,
                                     const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  // The result is a bit-vector of width 1, not a Boolean term, so bvf_bool cannot be used here.
  return tm->make_bv_number(a == b ? 1 : 0, 1);
}

const Term_* BVNegSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber v;
  if (!numeral_value(tm, args[0], &v)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  // Negation is modulo 2^w, so the width has to go along: in 4 bits 3 becomes 13, and 8 is its own
  // negation.
  return tm->make_bv_number(BVNumber::neg(w, v), w);
}

const Term_* BVAddSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  a += b;
  // The exact sum can need one bit more than w; trimming wraps it. In 4 bits 12 + 7 = 19 becomes
  // 3.
  BVNumber::trim(a, w);
  return tm->make_bv_number(a, w);
}

const Term_* BVSubSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  a -= b;
  // The difference of two w-bit words lies above -2^w, so adding 2^w once is enough to bring it
  // back into range. In 4 bits 3 - 5 = -2 becomes 14.
  if (a.sign() < 0) a += BVNumber::pow2(w);
  return tm->make_bv_number(a, w);
}

const Term_* BVMulSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  a *= b;
  // The exact product can take up to 2w bits, and only the low w are kept. In 4 bits 7 * 5 = 35
  // becomes 3.
  BVNumber::trim(a, w);
  return tm->make_bv_number(a, w);
}

const Term_* BVUdivSimpl::operator()(TermManager* tm, const Symbol* s,
                                     const std::vector<const Term_*>& args) {
  QNumber a, b;
  // Division by a zero numeral stays as a term, so this fold picks no value for it and divmod
  // never sees a zero divisor. The other division and remainder folds here follow the same rule.
  if (!bvf_values(tm, args, &a, &b) || b.sign() == 0) return tm->do_make_term(s, args);
  QNumber q, r;
  a.divmod(b, q, r);
  return tm->make_bv_number(q, bvf_width(tm, args[0]));
}

const Term_* BVSdivSimpl::operator()(TermManager* tm, const Symbol* s,
                                     const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b) || b.sign() == 0) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  QNumber q;
  // The raw unsigned words go in together with w, which is needed to locate their sign bits.
  BVNumber::sdiv(w, a, b, &q);
  return tm->make_bv_number(q, w);
}

const Term_* BVUremSimpl::operator()(TermManager* tm, const Symbol* s,
                                     const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b) || b.sign() == 0) return tm->do_make_term(s, args);
  QNumber q, r;
  a.divmod(b, q, r);
  return tm->make_bv_number(r, bvf_width(tm, args[0]));
}

const Term_* BVSremSimpl::operator()(TermManager* tm, const Symbol* s,
                                     const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b) || b.sign() == 0) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  // The remainder takes the sign of the dividend; the sign of the divisor has no influence. In 4
  // bits, 9 (-7) by 3 divides 7 by 3, leaves 1 and returns 15 (-1), while 7 by 13 (-3) returns 1.
  bool negative = bvf_sign(a, w);
  QNumber x = negative ? BVNumber::neg(w, a) : a;
  QNumber y = bvf_sign(b, w) ? BVNumber::neg(w, b) : b;
  QNumber q, r;
  x.divmod(y, q, r);
  return tm->make_bv_number(negative ? BVNumber::neg(w, r) : r, w);
}

const Term_* BVLslSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  QNumber r;
  // The shift amount is itself a w-bit word and can be w or more, so it is passed on as an exact
  // number instead of being narrowed first.
  BVNumber::lshl(w, a, b, &r);
  return tm->make_bv_number(r, w);
}

const Term_* BVLsrSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  QNumber r;
  BVNumber::lshr(w, a, b, &r);
  return tm->make_bv_number(r, w);
}

const Term_* BVAsrSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber a, b;
  if (!bvf_values(tm, args, &a, &b)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  QNumber r;
  BVNumber::lshr(w, a, b, &r);
  if (bvf_sign(a, w)) {
    // Fill bits max(w - b, 0) .. w - 1, which the logical shift left clear.
    unsigned long keep = b < QNumber(w) ? w - static_cast<unsigned long>(b.to_long()) : 0;
    // Adds ones where the sign must be copied. For w = 4, a = 10 (1010), b = 1 the logical shift
    // gives 5, keep is 3, and 16 - 8 = 8 is added, giving 13 (1101). From b = w on, keep is 0 and
    // the fill is the whole word of ones; the comparison above also keeps to_long to amounts below
    // w.
    r += BVNumber::pow2(w) - BVNumber::pow2(keep);
  }
  return tm->make_bv_number(r, w);
}

const Term_* BVRolSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber v;
  if (!numeral_value(tm, args[0], &v)) return tm->do_make_term(s, args);
  unsigned long n = 0, w = 0;
  tm->is_bv_rotate_left(s, &n, &w);
  // The rotation count may exceed the width, while bvf_rotate_left needs a count below w. A
  // rotation by 6 in 4 bits is one by 2.
  return tm->make_bv_number(bvf_rotate_left(v, n % w, w), w);
}

const Term_* BVRorSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  QNumber v;
  if (!numeral_value(tm, args[0], &v)) return tm->do_make_term(s, args);
  unsigned long n = 0, w = 0;
  tm->is_bv_rotate_right(s, &n, &w);
  // Rotating right by n is rotating left by w - n. The outer remainder turns a left count of w
  // into 0 when n is a multiple of w: for w = 4, n = 1 gives 3 and n = 4 gives 0.
  return tm->make_bv_number(bvf_rotate_left(v, (w - n % w) % w, w), w);
}

const Term_* BVZextSimpl::operator()(TermManager* tm, const Symbol* s,
                                     const std::vector<const Term_*>& args) {
  QNumber v;
  if (!numeral_value(tm, args[0], &v)) return tm->do_make_term(s, args);
  unsigned long n = 0, w = 0;
  tm->is_bv_zero_extend(s, &n, &w);
  // Here n is the number of added bits, not the final width; the value is unchanged, because the
  // new high bits are zero.
  return tm->make_bv_number(v, w + n);
}

const Term_* BVSextSimpl::operator()(TermManager* tm, const Symbol* s,
                                     const std::vector<const Term_*>& args) {
  QNumber v;
  if (!numeral_value(tm, args[0], &v)) return tm->do_make_term(s, args);
  unsigned long n = 0, w = 0;
  tm->is_bv_sign_extend(s, &n, &w);
  if (n != 0 && bvf_sign(v, w)) {
    // The n-bit all-ones value above the w bits of v.
    v += BVNumber::pow2(w + n) - BVNumber::pow2(w);
  }
  return tm->make_bv_number(v, w + n);
}

const Term_* IntToBvSimpl::operator()(TermManager* tm, const Symbol* s,
                                      const std::vector<const Term_*>& args) {
  const Term_* x = args[0];
  unsigned long w = 0;
  tm->is_int_to_bv(s, &w);
  QNumber v;
  if (numeral_value(tm, x, &v)) {
    // The magnitude is trimmed first and the sign applied afterwards, modulo 2^w. For w = 4, -18
    // has magnitude 18, trimmed to 2 and negated to 14, which is -18 + 32.
    QNumber r = abs(v);
    BVNumber::trim(r, w);
    if (v.sign() < 0) r = BVNumber::neg(w, r);
    return tm->make_bv_number(r, w);
  }
  unsigned long k = 0;
  // Converting a k-bit vector to an integer and back to w >= k bits only widens it, so the detour
  // through integers is dropped even when y is not a numeral. A signed reading needs sign
  // extension: 1010 is -6 and becomes 11111010 in 8 bits. For k > w the term is kept.
  if (tm->is_int_from_sbv(x->get_symbol(), &k) && k <= w) {
    const Term_* y = x->get_child(0);
    return k == w ? y : tm->make_bv_sign_extend(w - k, y);
  }
  // The unsigned reading is never negative, so the same shortcut fills with zeros: 1010 is 10 and
  // becomes 00001010.
  if (tm->is_int_from_ubv(x->get_symbol(), &k) && k <= w) {
    const Term_* y = x->get_child(0);
    return k == w ? y : tm->make_bv_zero_extend(w - k, y);
  }
  return build(tm, s, x);
}

const Term_* IntFromSBvSimpl::operator()(TermManager* tm, const Symbol* s,
                                         const std::vector<const Term_*>& args) {
  QNumber v;
  if (!numeral_value(tm, args[0], &v)) return tm->do_make_term(s, args);
  unsigned long w = bvf_width(tm, args[0]);
  // A set sign bit weighs -2^(w-1) instead of 2^(w-1), a difference of 2^w. In 4 bits 13 becomes
  // 13 - 16 = -3.
  if (bvf_sign(v, w)) v -= BVNumber::pow2(w);
  return tm->make_number(v);
}

const Term_* IntFromUBvSimpl::operator()(TermManager* tm, const Symbol* s,
                                         const std::vector<const Term_*>& args) {
  QNumber v;
  if (!numeral_value(tm, args[0], &v)) return tm->do_make_term(s, args);
  // The stored value already is the unsigned reading, so only the sort of the numeral changes.
  return tm->make_number(v);
}

}  // namespace zelk::termsimpl
