// Bit strings of exact integers: sets, shifts, leading zeros and truncation,
// in both number forms and across the machine-word boundary.
#include <gtest/gtest.h>

#include <random>

#include "solver/base/bvnumber.hpp"
#include "solver/base/qnumber.hpp"

namespace zelk {
namespace {

QNumber decimal(const char* s) { return QNumber::from_str(s); }

TEST(BVNumberBits, SetBit) {
  QNumber n(0);
  // 2^63 is one above the largest signed 64-bit value, so the number has to leave the small form.
  // Clearing the bit again must bring it back to small form.
  BVNumber::set_bit(n, 63, true);
  EXPECT_FALSE(n.is_small());
  EXPECT_EQ(n, decimal("9223372036854775808"));
  BVNumber::set_bit(n, 63, false);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(n.is_small());
  QNumber s(5);
  // Clearing a bit beyond the machine word leaves 5 unchanged. The next two calls take 101 to 111
  // and then to 110, which is 6.
  BVNumber::set_bit(s, 70, false);
  EXPECT_EQ(s, 5);
  BVNumber::set_bit(s, 1, true);
  BVNumber::set_bit(s, 0, false);
  EXPECT_EQ(s, 6);
  BVNumber::set_bit(s, 62, true);
  EXPECT_TRUE(s.is_small());
  EXPECT_EQ(s, QNumber((1L << 62) + 6));
  QNumber big = BVNumber::pow2(100);
  BVNumber::set_bit(big, 3, true);
  EXPECT_TRUE(BVNumber::test_bit(big, 3) && BVNumber::test_bit(big, 100));
}

TEST(BVNumberBits, Shifts) {
  QNumber out;
  BVNumber::bit_left_shift(QNumber(1), 62, &out);
  EXPECT_TRUE(out.is_small());
  EXPECT_EQ(out, QNumber(1L << 62));
  BVNumber::bit_left_shift(QNumber(1), 63, &out);
  EXPECT_FALSE(out.is_small());
  EXPECT_EQ(out, decimal("9223372036854775808"));
  // 3 * 2^61 is still below 2^63 and stays small, while 4 * 2^61 below is exactly 2^63 and does
  // not.
  BVNumber::bit_left_shift(QNumber(3), 61, &out);
  EXPECT_TRUE(out.is_small());
  EXPECT_EQ(out, QNumber(3L << 61));
  BVNumber::bit_left_shift(QNumber(4), 61, &out);
  EXPECT_FALSE(out.is_small());
  EXPECT_EQ(out, decimal("9223372036854775808"));
  BVNumber::bit_left_shift(QNumber(7), 0, &out);
  EXPECT_EQ(out, 7);

  BVNumber::bit_right_shift(QNumber(5), 64, &out);
  EXPECT_EQ(out, 0);
  BVNumber::bit_right_shift(BVNumber::pow2(100), 98, &out);
  EXPECT_TRUE(out.is_small());
  EXPECT_EQ(out, 4);
  // The operand may be the output.
  QNumber x(12345);
  BVNumber::bit_left_shift(x, 80, &x);
  BVNumber::bit_right_shift(x, 78, &x);
  EXPECT_EQ(x, 12345 * 4);

  // Round trips against multiplication and floor division by powers of two.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 500; ++i) {
    // A right shift by 1 to 63 clears the top bit, so the value is a non-negative long of varying
    // length.
    const QNumber v(static_cast<long>(rng() >> (rng() % 63 + 1)));
    const unsigned long s = rng() % 130;
    QNumber l, r, q, rem;
    BVNumber::bit_left_shift(v, s, &l);
    QNumber prod(v);
    prod *= BVNumber::pow2(s);
    EXPECT_EQ(l, prod);
    BVNumber::bit_right_shift(l, s, &r);
    EXPECT_EQ(r, v);
    // Shift amounts from 0 to 69 cover both sides of the word size; from 63 on, the quotient is 0.
    BVNumber::bit_right_shift(v, s % 70, &r);
    v.divmod(BVNumber::pow2(s % 70), q, rem);
    EXPECT_EQ(r, q);
  }
}

TEST(BVNumberBits, CountLeadingZerosAndTrim) {
  EXPECT_EQ(BVNumber::count_leading_zeros(QNumber(0), 11), 11u);
  EXPECT_EQ(BVNumber::count_leading_zeros(QNumber(1), 11), 10u);
  // 2^20 does not fit in 11 bits, and the count stops at 0 instead of going negative.
  EXPECT_EQ(BVNumber::count_leading_zeros(QNumber(1L << 20), 11), 0u);
  EXPECT_EQ(BVNumber::count_leading_zeros(QNumber(1), 100), 99u);
  EXPECT_EQ(BVNumber::count_leading_zeros(QNumber(255), 64), 56u);
  // Bit 70 is the highest one set, so 100 - 71 = 29 zeros stand above it.
  EXPECT_EQ(BVNumber::count_leading_zeros(BVNumber::pow2(70), 100), 29u);
  EXPECT_EQ(BVNumber::count_leading_zeros(BVNumber::pow2(70), 60), 0u);

  QNumber a(300);
  BVNumber::trim(a, 8);
  // 300 - 256 = 44: trimming keeps the low 8 bits.
  EXPECT_EQ(a, 44);
  QNumber b(200);
  BVNumber::trim(b, 8);
  EXPECT_EQ(b, 200);
  QNumber c = BVNumber::pow2(100);
  c += QNumber(77);
  BVNumber::trim(c, 64);
  EXPECT_EQ(c, 77);
  EXPECT_TRUE(c.is_small());
  QNumber d = BVNumber::pow2(100);
  d -= QNumber(1);
  BVNumber::trim(d, 70);
  QNumber want = BVNumber::pow2(70);
  want -= QNumber(1);
  EXPECT_EQ(d, want);
}

TEST(BVNumberBits, MachineWordEdgesOfQNumber) {
  QNumber n(-0x7fffffffffffffffL);
  n.self_neg();
  EXPECT_TRUE(n.is_small());
  EXPECT_EQ(n, QNumber(0x7fffffffffffffffL));
  QNumber m;
  // The smallest long has no positive counterpart in the type, so it is held in the wide form.
  // Subtracting it from 5 below must give 2^63 + 5 without overflowing on the negation.
  m = static_cast<long>(-0x7fffffffffffffffL - 1);
  EXPECT_FALSE(m.is_small());
  EXPECT_FALSE(m.fix_int_min());
  EXPECT_EQ(m.to_str(), "-9223372036854775808");
  QNumber k(5);
  k -= static_cast<long>(-0x7fffffffffffffffL - 1);
  EXPECT_EQ(k.to_str(), "9223372036854775813");
}

}  // namespace
}  // namespace zelk
