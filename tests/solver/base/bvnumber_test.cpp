/*
 * Checks fixed-width bit-vector arithmetic on exact integers against hand-computed results. Words
 * are non-negative numbers below 2^width, with negative values in two's complement, so the tests
 * pass the width along with the operands. Operands are chosen on both sides of the machine word,
 * because small and wide numbers are stored differently. Results come back by value or through an
 * output pointer, and one output variable is reused across calls, so a call must overwrite what
 * the last one left.
 */
#include "solver/base/bvnumber.hpp"

#include <gtest/gtest.h>

#include "solver/base/qnumber.hpp"

namespace zelk {
namespace {

QNumber number(const char* s) { return QNumber::from_str(s); }

TEST(BVNumber, Pow2Forms) {
  EXPECT_TRUE(BVNumber::pow2(61).is_small());
  EXPECT_EQ(BVNumber::pow2(61), QNumber(1L << 61));
  // pow2 already gives the wide form at 62, yet the value must equal a number built from a long:
  // equality does not depend on the form.
  EXPECT_FALSE(BVNumber::pow2(62).is_small());
  EXPECT_EQ(BVNumber::pow2(62), QNumber(1L << 62));
  EXPECT_EQ(BVNumber::pow2(100).to_str(), "1267650600228229401496703205376");
  QNumber out;
  BVNumber::pow2(0, &out);
  EXPECT_EQ(out, 1);
}

TEST(BVNumber, TestBit) {
  EXPECT_TRUE(BVNumber::test_bit(QNumber(5), 0));
  EXPECT_FALSE(BVNumber::test_bit(QNumber(5), 1));
  EXPECT_FALSE(BVNumber::test_bit(QNumber(5), 64));
  EXPECT_TRUE(BVNumber::test_bit(BVNumber::pow2(70), 70));
  EXPECT_FALSE(BVNumber::test_bit(BVNumber::pow2(70), 69));
}

TEST(BVNumber, NegationAndTwosComplement) {
  EXPECT_EQ(BVNumber::neg(8, QNumber(0)), 0);
  EXPECT_EQ(BVNumber::neg(8, QNumber(1)), 255);
  EXPECT_EQ(BVNumber::neg(100, QNumber(1)).to_str(), "1267650600228229401496703205375");
  EXPECT_EQ(BVNumber::twos_complement(QNumber(-1), 8), 255);
  EXPECT_EQ(BVNumber::twos_complement(QNumber(5), 8), 5);
}

TEST(BVNumber, SignedDivision) {
  struct Case {
    long a, b, q;
  };
  // 8-bit words: 250 is -6, 254 is -2, 3 is 3.
  const Case cases[] = {{7, 2, 3}, {250, 2, 253}, {7, 254, 253}, {250, 254, 3}, {250, 4, 255}};
  // The quotient is rounded toward zero: 250 sdiv 4 is -6 / 4, which gives -1, or 255 as a word.
  for (const Case& c : cases) {
    QNumber q;
    BVNumber::sdiv(8, QNumber(c.a), QNumber(c.b), &q);
    EXPECT_EQ(q, c.q) << c.a << " sdiv " << c.b;
  }
}

TEST(BVNumber, Shifts) {
  QNumber r;
  // 0x81 shifted by one is 0x102, and the low 8 bits are 2.
  BVNumber::lshl(8, QNumber(0x81), QNumber(1), &r);
  EXPECT_EQ(r, 2);
  BVNumber::lshl(8, QNumber(1), QNumber(8), &r);
  EXPECT_EQ(r, 0);
  BVNumber::lshl(8, QNumber(1), number("100000000000000000000000"), &r);
  EXPECT_EQ(r, 0);
  // 5 * 2^98 is 2^100 + 2^98; bit 100 lies outside the width and is dropped.
  BVNumber::lshl(100, QNumber(5), QNumber(98), &r);
  EXPECT_EQ(r, BVNumber::pow2(98));
  BVNumber::lshr(8, QNumber(0x81), QNumber(7), &r);
  EXPECT_EQ(r, 1);
  BVNumber::lshr(8, QNumber(0x81), QNumber(9), &r);
  EXPECT_EQ(r, 0);
  BVNumber::lshr(128, BVNumber::pow2(100), QNumber(98), &r);
  EXPECT_EQ(r, 4);
}

TEST(BVNumber, BitOpInBothForms) {
  QNumber r;
  // The caller passes the operation twice, for machine words and for GMP integers, and the two
  // must agree.
  BVNumber::bit_op(QNumber(12), QNumber(10), BVNumber::bit_and_l, mpz_and, &r);
  EXPECT_EQ(r, 8);
  BVNumber::bit_op(QNumber(12), QNumber(10), BVNumber::bit_or_l, mpz_ior, &r);
  EXPECT_EQ(r, 14);
  BVNumber::bit_op(QNumber(12), QNumber(10), BVNumber::bit_xor_l, mpz_xor, &r);
  EXPECT_EQ(r, 6);
  QNumber wide = BVNumber::pow2(70);
  wide += QNumber(12);
  BVNumber::bit_op(wide, QNumber(10), BVNumber::bit_and_l, mpz_and, &r);
  EXPECT_EQ(r, 8);
  EXPECT_TRUE(r.is_small());
  BVNumber::bit_op(wide, QNumber(3), BVNumber::bit_or_l, mpz_ior, &r);
  EXPECT_EQ(r.to_str(), "1180591620717411303439");  // 2^70 + 15
}

}  // namespace
}  // namespace zelk
