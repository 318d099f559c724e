// Bit tests, sets, shifts, leading zeros and truncation on exact integers.
// Machine-form values use word operations whenever the result is known to
// fit a signed 64-bit word other than -2^63; everything else goes through GMP
// and comes back to the machine form when it fits.
#include "solver/base/bvnumber.hpp"
#include "solver/base/qnumber_gmp.hpp"

#include <array>
#include <cstdint>

namespace zelk {

namespace {

// Leading zeros of each byte value.
constexpr std::array<unsigned char, 256> make_clz_table() {
  std::array<unsigned char, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int n = 8;
    for (int x = v; x != 0; x >>= 1) --n;
    t[v] = static_cast<unsigned char>(n);
  }
  return t;
}
constexpr std::array<unsigned char, 256> kClzTable = make_clz_table();

unsigned long clz64(std::uint64_t x) {
  unsigned long n = 0;
  for (int byte = 7; byte >= 0; --byte) {
    const auto b = static_cast<unsigned>((x >> (8 * byte)) & 0xFF);
    if (b != 0) return n + kClzTable[b];
    n += 8;
  }
  return 64;
}

}  // namespace

void BVNumber::set_bit(QNumber& n, unsigned long i, bool value) {
  if (n.is_small()) {
    if (i <= 62) {
      const long bit = 1L << i;
      n = value ? (n.small_num() | bit) : (n.small_num() & ~bit);
      return;
    }
    if (!value) return;  // bits from 63 up are already 0 for n >= 0
    n.to_big();
  }
  if (value) {
    mpz_setbit(n.big()->num, i);
  } else {
    mpz_clrbit(n.big()->num, i);
  }
  n.to_small_if_fits();
}

void BVNumber::bit_left_shift(const QNumber& n, unsigned long s, QNumber* out) {
  if (s == 0) {
    *out = n;
    return;
  }
  if (n.is_small() && s <= 61) {
    const auto v = static_cast<std::uint64_t>(n.small_num());
    // The top s + 1 bits clear: the product stays below 2^63.
    if ((v >> (63 - s)) == 0) {
      *out = QNumber(static_cast<long>(v << s));
      return;
    }
  }
  mpz_ptr t = QNumber::gmp_tmp.tmp[0];
  if (n.is_small()) {
    mpz_set_si(t, n.small_num());
  } else {
    mpz_set(t, n.big()->num);
  }
  mpz_mul_2exp(t, t, s);
  qnumber_set_mpz(*out, t);
}

void BVNumber::bit_right_shift(const QNumber& n, unsigned long s, QNumber* out) {
  if (s == 0) {
    *out = n;
    return;
  }
  if (n.is_small()) {
    *out = QNumber(s < 64 ? static_cast<long>(n.small_num() >> s) : 0L);
    return;
  }
  mpz_ptr t = QNumber::gmp_tmp.tmp[0];
  mpz_fdiv_q_2exp(t, n.big()->num, s);
  qnumber_set_mpz(*out, t);
}

unsigned long BVNumber::count_leading_zeros(const QNumber& n, unsigned long w) {
  if (n.is_small()) {
    unsigned long z = clz64(static_cast<std::uint64_t>(n.small_num()));
    if (w < 64) return z > 64 - w ? z - (64 - w) : 0;
    return z + (w - 64);
  }
  const unsigned long len = n.bit_length();
  return len <= w ? w - len : 0;
}

void BVNumber::trim(QNumber& n, unsigned long w) {
  if (n.is_small()) {
    if (w >= 63) return;
    const long v = n.small_num();
    if ((v >> w) == 0) return;
    n = v & ((1L << w) - 1);
    return;
  }
  if (n.bit_length() <= w) return;
  QNumber mask;
  pow2(w, &mask);
  mask -= QNumber(1);
  bit_op(n, mask, bit_and_l, mpz_and, &n);
}

}  // namespace zelk
