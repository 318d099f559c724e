/*
 * Computes w-bit results with exact integers that may outgrow w bits midway. Powers from pow2
 * serve as modulus, shift factor or the value to subtract from, and sdiv uses neg to turn signed
 * division into an unsigned one. Word operands must already lie in 0 to 2^w - 1; that range is not
 * checked.
 */
#include "solver/base/bvnumber.hpp"

#include "solver/base/exception.hpp"
#include "solver/base/qnumber_gmp.hpp"

namespace zelk {

void BVNumber::pow2(unsigned long n, QNumber* out) {
  if (n < 62) {
    *out = QNumber(static_cast<long>(1L << n));
    return;
  }
  mpz_t z;
  mpz_init(z);
  mpz_setbit(z, n);
  QNumber r;
  r.to_big();
  mpz_set(r.big()->num, z);
  mpz_clear(z);
  *out = std::move(r);
}

QNumber BVNumber::pow2(unsigned long n) {
  QNumber r;
  pow2(n, &r);
  return r;
}

bool BVNumber::test_bit(const QNumber& v, unsigned long i) {
  if (v.is_small()) return i < 64 && ((static_cast<unsigned long>(v.small_num()) >> i) & 1) != 0;
  return mpz_tstbit(v.big()->num, i) != 0;
}

QNumber BVNumber::neg(unsigned long w, const QNumber& x) {
  // Without this case the result would be 2^w, which needs w + 1 bits.
  if (x.sign() == 0) return QNumber();
  QNumber r = pow2(w);
  r -= x;
  return r;
}

QNumber BVNumber::twos_complement(const QNumber& x, unsigned long w) {
  if (x.sign() >= 0) return x;
  QNumber r(x);
  r += pow2(w);
  return r;
}

void BVNumber::sdiv(unsigned long w, const QNumber& a, const QNumber& b, QNumber* q) {
  if (b.sign() == 0) throw Exception("division by zero", true);
  bool sa = w > 0 && test_bit(a, w - 1);
  bool sb = w > 0 && test_bit(b, w - 1);
  // With w = 4, a = 9 (-7) and b = 2 give 7 / 2 = 3, negated to 13 (-3): the quotient rounds
  // toward zero.
  QNumber x = sa ? neg(w, a) : a;
  QNumber y = sb ? neg(w, b) : b;
  QNumber quot, rem;
  x.divmod(y, quot, rem);  // non-negative operands: the floor quotient
  *q = sa != sb ? neg(w, quot) : quot;
}

void BVNumber::lshl(unsigned long w, QNumber v, QNumber k, QNumber* r) {
  // Testing k first keeps to_long and pow2 to exponents below w, however large k is.
  if (!(k < QNumber(static_cast<long>(w)))) {
    *r = QNumber();
    return;
  }
  QNumber m = pow2(static_cast<unsigned long>(k.to_long()));
  v *= m;
  QNumber quot, rem;
  v.divmod(pow2(w), quot, rem);
  *r = rem;
}

void BVNumber::lshr(unsigned long w, QNumber v, QNumber k, QNumber* r) {
  if (!(k < QNumber(static_cast<long>(w)))) {
    *r = QNumber();
    return;
  }
  QNumber quot, rem;
  v.divmod(pow2(static_cast<unsigned long>(k.to_long())), quot, rem);
  *r = quot;
}

void BVNumber::bit_op(const QNumber& a, const QNumber& b, small_op sop, big_op bop, QNumber* r) {
  if (a.is_small() && b.is_small()) {
    *r = QNumber(sop(a.small_num(), b.small_num()));
    return;
  }
  // The result is built in the shared scratch t0, so r may be an operand, as when trim passes n as
  // both.
  mpz_ptr t0 = QNumber::gmp_tmp.tmp[0];
  mpz_ptr t1 = QNumber::gmp_tmp.tmp[1];
  mpz_ptr t2 = QNumber::gmp_tmp.tmp[2];
  mpz_srcptr x = a.is_small() ? (mpz_set_si(t1, a.small_num()), t1) : a.big()->num;
  mpz_srcptr y = b.is_small() ? (mpz_set_si(t2, b.small_num()), t2) : b.big()->num;
  bop(t0, x, y);
  qnumber_set_mpz(*r, t0);
}

}  // namespace zelk
