// Constant folding of bit-vector and floating-point applications.

#include "simplification_test_util.hpp"
#include "solver/base/bvnumber.hpp"

namespace zelk_test {
namespace {

using FoldingTest = SimplifierTest;

// Operands are numerals, so each application should fold while it is built. Terms are shared,
// which lets a pointer comparison with the expected numeral check both value and width.
TEST_F(FoldingTest, BitVectorOperators) {
  const unsigned long w = 8;
  struct Case {
    const char* what;
    const Term_* got;
    // The expected value is written as the unsigned reading of the bits, so -3 in 8 bits appears
    // as 253.
    long want;
    // Width of the result, which differs from the operands' width for concatenation, extraction,
    // extension and comparison to a bit.
    unsigned long width;
  };
  // Results wrap modulo 2^width: 200 + 100 is 300 - 256 = 44. Signed division truncates toward
  // zero, so -7 / 2 is -3, or 253, and the remainder takes the dividend's sign, giving -1, or 255.
  // Shifting out the whole width leaves zeros, or copies of the sign bit for the arithmetic shift.
  // Concatenating 10 and 3 gives 10 * 16 + 3 = 163. The huge rotation is 2^64 - 1, which is 7
  // modulo 8; turning 129 left by 7 equals turning it right by 1, hence 192.
  const Case cases[] = {
      {"200 + 100", tm.make_bv_add(bvn(200, w), bvn(100, w)), 44, w},
      {"5 - 7", tm.make_bv_sub(bvn(5, w), bvn(7, w)), 254, w},
      {"16 * 17", tm.make_bv_mul(bvn(16, w), bvn(17, w)), 16, w},
      {"neg 0", tm.make_bv_neg(bvn(0, w)), 0, w},
      {"neg 1", tm.make_bv_neg(bvn(1, w)), 255, w},
      {"not 0", tm.make_bv_not(bvn(0, w)), 255, w},
      {"7 udiv 2", tm.make_bv_udiv(bvn(7, w), bvn(2, w)), 3, w},
      {"7 urem 2", tm.make_bv_urem(bvn(7, w), bvn(2, w)), 1, w},
      {"-7 sdiv 2", tm.make_bv_sdiv(bvn(249, w), bvn(2, w)), 253, w},
      {"7 sdiv -2", tm.make_bv_sdiv(bvn(7, w), bvn(254, w)), 253, w},
      {"-7 sdiv -2", tm.make_bv_sdiv(bvn(249, w), bvn(254, w)), 3, w},
      {"-7 srem 2", tm.make_bv_srem(bvn(249, w), bvn(2, w)), 255, w},
      {"7 srem -2", tm.make_bv_srem(bvn(7, w), bvn(254, w)), 1, w},
      {"1 << 8", tm.make_bv_lshl(bvn(1, w), bvn(8, w)), 0, w},
      {"128 >> 7", tm.make_bv_lshr(bvn(128, w), bvn(7, w)), 1, w},
      {"128 ashr 7", tm.make_bv_ashr(bvn(128, w), bvn(7, w)), 255, w},
      {"128 ashr 9", tm.make_bv_ashr(bvn(128, w), bvn(9, w)), 255, w},
      {"64 ashr 1", tm.make_bv_ashr(bvn(64, w), bvn(1, w)), 32, w},
      {"and", tm.make_bv_and(bvn(12, w), bvn(10, w)), 8, w},
      {"or", tm.make_bv_or(bvn(12, w), bvn(10, w)), 14, w},
      {"xor", tm.make_bv_xor(bvn(12, w), bvn(10, w)), 6, w},
      {"concat", tm.make_bv_concat(bvn(10, 4), bvn(3, 4)), 163, 8},
      {"extract", tm.make_bv_extract(7, 4, bvn(163, w)), 10, 4},
      {"rol 1", tm.make_bv_rotate_left(1, bvn(129, w)), 3, w},
      {"ror 1", tm.make_bv_rotate_right(1, bvn(129, w)), 192, w},
      {"rol 9", tm.make_bv_rotate_left(9, bvn(129, w)), 3, w},
      // An amount near 2^64 rotates once by its remainder.
      {"rol huge", tm.make_bv_rotate_left(~0ul, bvn(129, w)), 192, w},
      {"sext", tm.make_bv_sign_extend(4, bvn(8, 4)), 248, 8},
      {"zext", tm.make_bv_zero_extend(4, bvn(8, 4)), 8, 8},
      {"sext 0", tm.make_bv_sign_extend(0, bvn(8, 4)), 8, 4},
      {"int2bv 300", tm.make_int_to_bv(w, num(300)), 44, w},
      {"int2bv -1", tm.make_int_to_bv(w, num(-1)), 255, w},
      {"int2bv -256", tm.make_int_to_bv(w, num(-256)), 0, w},
      {"comp", tm.make_bv_comp(bvn(5, w), bvn(5, w)), 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, bvn(c.want, c.width)) << c.what;

  // The same bits order differently by signedness: 128 is -128 when signed and so below 1, but
  // above 1 when unsigned.
  EXPECT_EQ(tm.make_bv_slt(bvn(128, w), bvn(1, w)), tm.true_term);
  EXPECT_EQ(tm.make_bv_slt(bvn(1, w), bvn(128, w)), tm.false_term);
  EXPECT_EQ(tm.make_bv_ult(bvn(128, w), bvn(1, w)), tm.false_term);
  EXPECT_EQ(tm.make_bv_sle(bvn(5, w), bvn(5, w)), tm.true_term);
  EXPECT_EQ(tm.make_int_from_sbv(bvn(255, w)), num(-1));
  EXPECT_EQ(tm.make_int_from_ubv(bvn(255, w)), num(255));
}

TEST_F(FoldingTest, DivisionByZeroAndOpenOperandsStay) {
  const Term_* seven = bvn(7, 8);
  const Term_* zero = bvn(0, 8);
  // Arity 2 means the application was kept; a folded numeral would have no arguments.
  EXPECT_EQ(tm.make_bv_udiv(seven, zero)->get_arity(), 2u);
  EXPECT_EQ(tm.make_bv_urem(seven, zero)->get_arity(), 2u);
  EXPECT_EQ(tm.make_bv_sdiv(seven, zero)->get_arity(), 2u);
  EXPECT_EQ(tm.make_bv_srem(seven, zero)->get_arity(), 2u);
  const Term_* y4 = bv("y4", 4);
  const Term_* y8 = bv("y8", 8);
  // Reading 4 bits as a signed integer and writing 8 bits back is a sign extension by 4. The
  // narrowing round trip on the next line is left alone, so y8 is still found under both
  // conversions.
  EXPECT_EQ(tm.make_int_to_bv(8, tm.make_int_from_sbv(y4)), tm.make_bv_sign_extend(4, y4));
  EXPECT_EQ(tm.make_int_to_bv(4, tm.make_int_from_ubv(y8))->get_child(0)->get_child(0), y8);
  const Term_* x = bv("x", 8);
  // One numeral operand is not enough to fold, and the operands must keep their places because
  // concatenation does not commute.
  const Term_* c = tm.make_bv_concat(x, seven);
  EXPECT_EQ(c->get_child(0), x);
  EXPECT_EQ(c->get_child(1), seven);
}

class FpFoldingTest : public SimplifierTest {
 protected:
  // Rounds p/q to the nearest value, ties to even, with 8 exponent and 23 fraction bits, which is
  // IEEE single precision.
  const Term_* fp(long p, long q = 1) { return tm.make_fp_rat_number(QNumber(p, q), 8, 23, rne); }
  // Takes the raw IEEE pattern, which can express values a rational cannot, such as negative zero.
  const Term_* bits(long pattern) { return tm.make_fp_bits_number(QNumber(pattern), 8, 23); }
  const Term_* rne = tm.make_fprounding_even();
  const Term_* rtz = tm.make_fprounding_zero();
  const Term_* rtp = tm.make_fprounding_plus_inf();
};

TEST_F(FpFoldingTest, Arithmetic) {
  EXPECT_EQ(tm.make_fp_add(rne, fp(1), fp(2)), fp(3));
  EXPECT_EQ(tm.make_fp_div(rne, fp(1), fp(0)), tm.make_fp_plus_inf(8, 23));
  EXPECT_EQ(tm.make_fp_div(rne, fp(0), fp(0)), tm.make_fp_nan(8, 23));
  EXPECT_EQ(tm.make_fp_sqrt(rne, fp(-1)), tm.make_fp_nan(8, 23));
  // 2^-30 is far below half the gap of 2^-23 between 1 and the next float. Nearest and toward-zero
  // rounding therefore return 1, while rounding toward plus infinity moves up to the next pattern,
  // 1065353216 + 1.
  const Term_* tiny = fp(1, 1L << 30);
  EXPECT_EQ(tm.make_fp_add(rne, fp(1), tiny), fp(1));
  EXPECT_EQ(tm.make_fp_add(rtz, fp(1), tiny), fp(1));
  EXPECT_EQ(tm.make_fp_add(rtp, fp(1), tiny), bits(1065353216 + 1));
  const Term_* m = var("m", tm.fprounding_type);
  // The sum is exact in every rounding mode, yet with a variable mode the application stays,
  // holding the mode and both operands.
  EXPECT_EQ(tm.make_fp_add(m, fp(1), fp(2))->get_arity(), 3u);
  const Term_* x = var("x", tm.get_fp_type(8, 23));
  const Term_* y = var("y", tm.get_fp_type(8, 23));
  const Term_* sum = tm.make_fp_add(rne, y, x);
  // Child 0 is the rounding mode. Addition commutes, so x, created first, moves ahead of y; the
  // subtraction below must keep y first.
  EXPECT_EQ(sum->get_child(1), x);
  const Term_* diff = tm.make_fp_sub(rne, y, x);
  EXPECT_EQ(diff->get_child(1), y);
  // A cast to the format the term already has changes nothing, so it disappears even with an
  // unknown rounding mode.
  EXPECT_EQ(tm.make_fp_cast(8, 23, m, x), x);
}

TEST_F(FpFoldingTest, SignsMinMaxAndComparisons) {
  const Term_* nan = tm.make_fp_nan(8, 23);
  const Term_* pz = bits(0);
  // Only the sign bit is set: this is negative zero, a different term from pz although the two
  // compare equal below.
  const Term_* nz = bits(0x80000000L);
  EXPECT_EQ(tm.make_fp_neg(nan), nan);
  EXPECT_EQ(tm.make_fp_neg(pz), nz);
  EXPECT_EQ(tm.make_fp_abs(nz), pz);
  // For zeros of opposite sign the standard lets either one be the result, so choosing one here
  // would be wrong and the application stays.
  EXPECT_EQ(tm.make_fp_min(pz, nz)->get_arity(), 2u);
  EXPECT_EQ(tm.make_fp_max(nz, pz)->get_arity(), 2u);
  EXPECT_EQ(tm.make_fp_min(fp(1), nan), fp(1));
  EXPECT_EQ(tm.make_fp_max(nan, fp(2)), fp(2));
  EXPECT_EQ(tm.make_fp_min(fp(3), fp(3)), fp(3));
  // This is the IEEE comparison, not term identity: NaN differs from itself, and the two zeros are
  // equal.
  EXPECT_EQ(tm.make_fp_equal(nan, nan), tm.false_term);
  EXPECT_EQ(tm.make_fp_equal(pz, nz), tm.true_term);
  EXPECT_EQ(tm.make_fp_lt(fp(1), fp(2)), tm.true_term);
  EXPECT_EQ(tm.make_fp_le(nan, nan), tm.false_term);
  // The test looks at the sign bit, so negative zero counts as negative, whereas NaN is neither
  // negative nor positive.
  EXPECT_EQ(tm.make_fp_isneg(nz), tm.true_term);
  EXPECT_EQ(tm.make_fp_ispos(nan), tm.false_term);
  EXPECT_EQ(tm.make_fp_isneg(nan), tm.false_term);
  EXPECT_EQ(tm.make_fp_iszero(nz), tm.true_term);
}

TEST_F(FpFoldingTest, ConversionsFoldOnlyInRange) {
  // The rounded value must lie in the target range, so folding and the
  // bit-vector theory agree.
  EXPECT_EQ(tm.make_fp_to_sbv(8, rtz, fp(1274, 10)), bvn(127, 8));
  // -128 is the lowest signed 8-bit value and has the bit pattern 128; +128 on the next line is
  // one too many.
  EXPECT_EQ(tm.make_fp_to_sbv(8, rne, fp(-128)), bvn(128, 8));
  EXPECT_EQ(tm.make_fp_to_sbv(8, rne, fp(128))->get_arity(), 2u);
  EXPECT_EQ(tm.make_fp_to_sbv(8, rne, tm.make_fp_nan(8, 23))->get_arity(), 2u);
  // 127.6 rounds to 128 under nearest and leaves the range, but to 127 toward zero, so the
  // rounding mode decides whether this folds.
  EXPECT_EQ(tm.make_fp_to_sbv(8, rne, fp(1276, 10))->get_arity(), 2u);
  EXPECT_EQ(tm.make_fp_to_sbv(8, rtz, fp(1276, 10)), bvn(127, 8));
  EXPECT_EQ(tm.make_fp_to_ubv(8, rne, bits(0x80000000L)), bvn(0, 8));
  EXPECT_EQ(tm.make_fp_to_ubv(8, rne, fp(-1))->get_arity(), 2u);
  // 254.6 rounds to 255 and fits; 255.6 rounds to 256 and does not.
  EXPECT_EQ(tm.make_fp_to_ubv(8, rne, fp(2546, 10)), bvn(255, 8));
  EXPECT_EQ(tm.make_fp_to_ubv(8, rne, fp(2556, 10))->get_arity(), 2u);
  EXPECT_EQ(tm.make_fp_from_sbv(8, 23, rne, bvn(255, 8)), fp(-1));
  EXPECT_EQ(tm.make_fp_from_ubv(8, 23, rne, bvn(255, 8)), fp(255));
  // 1.0 has biased exponent 127 and a zero fraction, so its pattern is 127 * 2^23 = 1065353216, in
  // 1 + 8 + 23 = 32 bits.
  EXPECT_EQ(tm.make_fp_as_ieeebv(fp(1)), tm.make_bv_number(QNumber(1065353216L), 32));
  EXPECT_EQ(tm.make_fp_from_ieeebv(8, 23, tm.make_bv_number(QNumber(1065353216L), 32)), fp(1));
  EXPECT_EQ(tm.make_fp_cast(11, 52, rne, fp(3)), tm.make_fp_rat_number(QNumber(3), 11, 52, rne));
}

// In an exponent wider than a machine word the largest values are integers
// of 2^52 bits: conversions to bit-vectors leave them out of range, and
// rounding to an integral value keeps them, without computing them.
TEST_F(FpFoldingTest, WideExponentsFoldWithoutTheirIntegers) {
  // With 53 exponent and 10 fraction bits, plus infinity has the pattern 2^63 - 2^10. One less,
  // 2^63 - 1025, is the largest finite value.
  const Term_* max =
      tm.make_fp_bits_number(zelk::BVNumber::pow2(63) - QNumber(1025L), 53, 10);
  const Term_* two_hundred = tm.make_fp_rat_number(QNumber(200), 53, 10, rne);
  EXPECT_EQ(tm.make_fp_to_ubv(8, rne, max)->get_arity(), 2u);
  EXPECT_EQ(tm.make_fp_to_sbv(64, rtz, tm.make_fp_neg(max))->get_arity(), 2u);
  EXPECT_EQ(tm.make_fp_to_ubv(8, rne, two_hundred), bvn(200, 8));
  EXPECT_EQ(tm.make_fp_round_to_int(rne, max), max);
  // 2.5 is a tie, and ties go to the even neighbour, 2.
  EXPECT_EQ(tm.make_fp_round_to_int(rne, tm.make_fp_rat_number(QNumber(5, 2), 53, 10, rne)),
            tm.make_fp_rat_number(QNumber(2), 53, 10, rne));
  // The sum overflows, but rounding toward zero stops at the largest finite value instead of
  // infinity.
  EXPECT_EQ(tm.make_fp_add(rtz, max, max), max);
}

}  // namespace
}  // namespace zelk_test
