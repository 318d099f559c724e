// Bit-vector arithmetic on exact integers.
//
// BVNumber is a set of static functions that read non-negative integer
// QNumbers as unsigned w-bit words. Every function stays in machine words
// while the operands and the result fit one, and uses GMP only for wider
// values. This header is for the bit-vector and floating-point code; it
// brings in GMP's C header for the multi-precision operation type of bit_op.
#pragma once

#include <gmp.h>

#include "solver/base/qnumber.hpp"

namespace zelk {

class BVNumber {
 public:
  using small_op = long (*)(long, long);
  using big_op = void (*)(mpz_ptr, mpz_srcptr, mpz_srcptr);

  // 2^n: machine form below 2^62, multi-precision form from 62 upward.
  static void pow2(unsigned long n, QNumber* out);
  static QNumber pow2(unsigned long n);

  // Bit i of v (0 beyond its highest bit).
  static bool test_bit(const QNumber& v, unsigned long i);
  // 0 when x is 0, else 2^w - x.
  static QNumber neg(unsigned long w, const QNumber& x);
  // x when x >= 0, else x + 2^w.
  static QNumber twos_complement(const QNumber& x, unsigned long w);
  // Signed w-bit division by the sign bits of a and b (b not 0).
  static void sdiv(unsigned long w, const QNumber& a, const QNumber& b, QNumber* q);
  // 0 when k >= w, else (v * 2^k) mod 2^w.
  static void lshl(unsigned long w, QNumber v, QNumber k, QNumber* r);
  // 0 when k >= w, else floor(v / 2^k).
  static void lshr(unsigned long w, QNumber v, QNumber k, QNumber* r);

  // A bitwise operation of two integers (two's-complement semantics): the
  // word operation when both are machine words, the GMP one otherwise.
  static void bit_op(const QNumber& a, const QNumber& b, small_op sop, big_op bop, QNumber* r);
  static long bit_and_l(long a, long b) { return a & b; }
  static long bit_or_l(long a, long b) { return a | b; }
  static long bit_xor_l(long a, long b) { return a ^ b; }

  // Bit strings of exact integers (the floating-point patterns, exponents and
  // significands). All stay in machine words while values fit; `out` may be
  // the operand itself.
  // Sets bit i of the non-negative n to `value`.
  static void set_bit(QNumber& n, unsigned long i, bool value);
  // out := n * 2^s.
  static void bit_left_shift(const QNumber& n, unsigned long s, QNumber* out);
  // out := floor(n / 2^s) for n >= 0.
  static void bit_right_shift(const QNumber& n, unsigned long s, QNumber* out);
  // w - bitlen(n) when bitlen(n) <= w, else 0 (w for n = 0).
  static unsigned long count_leading_zeros(const QNumber& n, unsigned long w);
  // n := n mod 2^w for n >= 0 (keeps the low w bits).
  static void trim(QNumber& n, unsigned long w);
};

}  // namespace zelk
