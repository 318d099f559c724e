// Bit-vector and floating-point operator families of the term manager.

#include "solver/terms/term_manager.hpp"

#include "terms_test_util.hpp"

using zelk::QNumber;
using zelk::Symbol;
using zelk::SymbolTag;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;

namespace {

// Helpers for constants of a given width or format. Tests compare symbol names because these
// encode the operator and its parameters, and compare sorts by pointer because equal sorts are one
// object.
class FamiliesTest : public ::testing::Test {
 protected:
  const Term_* bv(const std::string& name, unsigned long w) {
    return tm.make_constant(tm.make_symbol(name, tm.get_bv_type(w)));
  }
  const Term_* fp(const std::string& name, unsigned long e, unsigned long m) {
    return tm.make_constant(tm.make_symbol(name, tm.get_fp_type(e, m)));
  }
  static std::string name(const Term_* t) { return t->get_symbol()->get_name(); }
  static const Type* sort_of(const Term_* t) { return TermManager::sort_of(t); }

  TermManager tm;
};

TEST_F(FamiliesTest, WidthKeyedSymbolsAreCachedAndDecoded) {
  const Symbol* add8 = tm.make_bv_add_symbol(8);
  EXPECT_EQ(tm.make_bv_add_symbol(8), add8);
  EXPECT_STREQ(add8->get_name(), "`bvadd_8`");
  EXPECT_EQ(tm.get_tag(add8), SymbolTag::BV_ADD);
  // The sort text lists the arrow marker, the two operand sorts and the result sort.
  EXPECT_EQ(add8->get_type()->to_str(), "<->, <BitVec, 8, >, <BitVec, 8, >, <BitVec, 8, >, >");
  // The value 99 is a sentinel. A successful test overwrites it with the width, while a failed one
  // must leave it alone, as the second use checks.
  unsigned long w = 99;
  EXPECT_TRUE(tm.is_bv_add(add8, &w));
  EXPECT_EQ(w, 8u);
  w = 99;
  EXPECT_FALSE(tm.is_bv_sub(add8, &w));
  EXPECT_EQ(w, 99u);
  // The width is part of the cache key, so the same operator at width 1 is a separate symbol that
  // decodes to 1.
  const Symbol* add1 = tm.make_bv_add_symbol(1);
  EXPECT_NE(add1, add8);
  EXPECT_TRUE(tm.is_bv_add(add1, &w));
  EXPECT_EQ(w, 1u);
}

TEST_F(FamiliesTest, BitVectorBuilders) {
  const Term_* a3 = bv("a3", 3);
  const Term_* b5 = bv("b5", 5);
  const Term_* c = tm.make_bv_concat(a3, b5);
  // Concatenation is keyed by both operand widths in order, and the result has their sum, 3 + 5 =
  // 8.
  EXPECT_EQ(name(c), "`bvconcat_3_5`");
  EXPECT_EQ(sort_of(c), tm.get_bv_type(8));
  unsigned long w1 = 0;
  unsigned long w2 = 0;
  EXPECT_TRUE(tm.is_bv_concat(c->get_symbol(), &w1, &w2));
  EXPECT_EQ(w1, 3u);
  EXPECT_EQ(w2, 5u);

  const Term_* t8 = bv("t8", 8);
  // The range is checked before the argument: the term is not a bit-vector either, but the error
  // is about the range.
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_extract(3, 4, tm.true_term),
                   "bv extraction of an empty range: [3:4]");
  EXPECT_EQ(sort_of(tm.make_bv_extract(7, 0, t8)), tm.get_bv_type(8));
  // Both bounds are inclusive, so [5:2] yields 5 - 2 + 1 = 4 bits. For width 8 the highest valid
  // bit is 7, which is why [8:0] fails next.
  EXPECT_EQ(sort_of(tm.make_bv_extract(5, 2, t8)), tm.get_bv_type(4));
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_extract(8, 0, t8),
                   "range too large in bv extraction. arg has width 8, but range is [8:0]");
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_extract(1, 0, tm.true_term),
                   "type error. term `true` is not a bit-vector");
  // The first operand supplies the width, so it must be a bit-vector before any symbol can be
  // chosen. A bad second operand is instead reported against the width of the first, as with t16
  // below.
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_add(tm.true_term, t8),
                   "type error. term `true` is not a bit vector");
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_concat(t8, tm.true_term),
                   "type error. term `true` is not a bit vector");

  // Extending by zero bits is not simplified away: it yields an application of its own, with the
  // sort of its operand.
  const Term_* z = tm.make_bv_zero_extend(0, t8);
  EXPECT_EQ(name(z), "`bvzext_0_8`");
  EXPECT_EQ(sort_of(z), tm.get_bv_type(8));
  EXPECT_EQ(sort_of(tm.make_bv_sign_extend(4, t8)), tm.get_bv_type(12));
  // The amount is kept as given rather than reduced modulo the width, so 100 stays in the name and
  // decodes as 100.
  const Term_* r = tm.make_bv_rotate_left(100, t8);
  EXPECT_EQ(name(r), "`bvrol_100_8`");
  unsigned long n = 0;
  EXPECT_TRUE(tm.is_bv_rotate_left(r->get_symbol(), &n, &w1));
  EXPECT_EQ(n, 100u);
  EXPECT_EQ(w1, 8u);

  const Term_* t16 = bv("t16", 16);
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_add(t8, t16),
                   "type error. term t16 has type <BitVec, 16, >, but <BitVec, 8, > was expected. "
                   "(make_bv_add)");
  // The failed addition above still registered its symbol: the symbol for width 8 is made first
  // and the arguments are checked against it afterwards.
  EXPECT_NE(tm.signature->get_symbol("`bvadd_8`"), nullptr);

  const Term_* a4 = bv("a4", 4);
  // This comparison gives a bit-vector of width 1, unlike the ordering predicates below, which
  // give a Boolean.
  EXPECT_EQ(sort_of(tm.make_bv_comp(a4, a4)), tm.get_bv_type(1));
  EXPECT_EQ(sort_of(tm.make_bv_ult(a4, a4)), tm.bool_type);
  EXPECT_EQ(sort_of(tm.make_bv_sle(a4, a4)), tm.bool_type);
  EXPECT_EQ(sort_of(tm.make_int_from_sbv(a4)), tm.int_type);
  EXPECT_EQ(name(tm.make_int_from_ubv(a4)), "`ubv2int_4`");
  // The integer operand carries no width, so the caller names it and it becomes part of the
  // symbol.
  const Term_* i2b = tm.make_int_to_bv(4, tm.make_number(3));
  EXPECT_EQ(sort_of(i2b), tm.get_bv_type(4));
  EXPECT_TRUE(tm.is_int_to_bv(i2b->get_symbol(), &w1));
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_not(tm.make_number(1)),
                   "type error. term 1 is not a bit-vector");
}

TEST_F(FamiliesTest, BitVectorNumeralsAreCheckedOrReduced) {
  // A numeral is named by value and width, so 5 in 16 bits and 5 in 8 bits are different terms.
  // The plain integer and QNumber overloads lead to the same one.
  const Term_* n255 = tm.make_bv_number(255, 8);
  EXPECT_EQ(name(n255), "255_8");
  EXPECT_EQ(tm.make_bv_number(QNumber(255L), 8), n255);
  EXPECT_NE(tm.make_bv_number(5, 16), tm.make_bv_number(5, 8));
  // 256 is 2^8, the first value that does not fit. While checks are on it is rejected rather than
  // wrapped.
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_number(256, 8),
                   "the number 256 doesn't fit in 8 bits");
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_number(-1, 8),
                   "can't make a bv number from a negative number: -1");
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_number(QNumber(1L, 2L), 8),
                   "can't make a bv number from a fractional number: 1/2");
  EXPECT_NO_THROW(tm.make_bv_number(QNumber(9223372036854775807L), 64));

  // Without the range checks values are reduced modulo 2^w: -1 and 255 in
  // 8 bits are one numeral, with value 255.
  tm.typecheck_enabled = false;
  EXPECT_EQ(tm.make_bv_number(-1, 8), n255);
  // 511 - 256 = 255, so this wraps to the same numeral.
  EXPECT_EQ(tm.make_bv_number(511, 8), n255);
  // The value is -(2^64 + 1), which is congruent to -1 modulo 2^64 and so becomes 2^64 - 1. It
  // needs more than 64 bits before reduction, so the arithmetic cannot go through a machine word.
  const Term_* big = tm.make_bv_number(QNumber::from_str("-18446744073709551617"), 64);
  EXPECT_EQ(name(big), "18446744073709551615_64");
  // A fraction is refused even with checks off, because the reduction is defined for integers
  // only.
  EXPECT_THROW(tm.make_bv_number(QNumber(1L, 2L), 8), TermManager::error);
  tm.typecheck_enabled = true;

  QNumber v;
  EXPECT_TRUE(tm.is_number(n255->get_symbol(), &v));
  EXPECT_EQ(v, QNumber(255L));
  // Numerals share the name space of ordinary symbols. With 5_9 already taken at sort Int, the
  // numeral cannot be made and the clash is reported.
  tm.make_symbol("5_9", tm.int_type);
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_number(5, 9),
                   "a symbol for 5_9 already exists, but it has the wrong type: Int");
}

TEST_F(FamiliesTest, FloatingPointSortsAndFamilies) {
  // The second parameter counts the stored fraction bits only: 1 sign + 8 + 23 = 32 bits.
  const Type* single = tm.get_fp_type(8, 23);
  EXPECT_EQ(tm.get_fp_type(8, 23), single);
  EXPECT_EQ(single->to_str(), "<FP, 8:23, >");
  unsigned long e = 0;
  unsigned long m = 0;
  EXPECT_TRUE(tm.is_fp_type(single, &e, &m));
  EXPECT_EQ(e, 8u);
  EXPECT_EQ(m, 23u);
  // Null outputs are accepted when only the answer matters. The rounding sort is not itself a
  // floating-point sort.
  EXPECT_FALSE(tm.is_fp_type(tm.get_bv_type(32), nullptr, nullptr));
  EXPECT_FALSE(tm.is_fp_type(tm.bool_type, nullptr, nullptr));
  EXPECT_FALSE(tm.is_fp_type(tm.fprounding_type, nullptr, nullptr));
  EXPECT_THROW_MSG(TermManager::error, tm.get_fp_type(1, 23),
                   "too small exponent and/or mantissa width for FP numbers: 1, 23 (min is 2, 2)");
  // The minimum widths belong to the optional checks, so switching them off lets an exponent width
  // of 1 through.
  tm.typecheck_enabled = false;
  EXPECT_EQ(tm.get_fp_type(1, 23)->to_str(), "<FP, 1:23, >");
  tm.typecheck_enabled = true;

  const Term_* rm = tm.make_fprounding_even();
  EXPECT_EQ(tm.make_fprounding_even(), rm);
  EXPECT_TRUE(tm.is_fprounding_even(rm->get_symbol()));
  EXPECT_FALSE(tm.is_fprounding_zero(rm->get_symbol()));

  const Term_* x = fp("x", 8, 23);
  const Term_* add = tm.make_fp_add(rm, x, x);
  EXPECT_EQ(name(add), "`fpadd_8_23`");
  // Arithmetic that rounds takes the rounding mode as its first argument, ahead of the two
  // operands.
  EXPECT_EQ(add->get_symbol()->get_type()->to_str(),
            "<->, FPRounding, <FP, 8:23, >, <FP, 8:23, >, <FP, 8:23, >, >");
  EXPECT_TRUE(tm.is_fp_add(add->get_symbol(), &e, &m));
  EXPECT_FALSE(tm.is_fp_sub(add->get_symbol(), nullptr, nullptr));

  // The target format comes first in the call, but the name lists the source format first: 8_23,
  // then 11_52. The decoder returns the four values in the order of the name.
  const Term_* cast = tm.make_fp_cast(11, 52, rm, x);
  EXPECT_EQ(name(cast), "`fpcast__8_23_11_52`");
  EXPECT_EQ(sort_of(cast), tm.get_fp_type(11, 52));
  unsigned long e2 = 0;
  unsigned long m2 = 0;
  EXPECT_TRUE(tm.is_fp_cast(cast->get_symbol(), &e, &m, &e2, &m2));
  EXPECT_EQ(std::vector<unsigned long>({e, m, e2, m2}),
            std::vector<unsigned long>({8, 23, 11, 52}));

  // Conversions to and from bit-vectors also put the source first: the format before the width
  // here, and the width before the format in the next one.
  EXPECT_EQ(name(tm.make_fp_to_sbv(32, rm, x)), "`fptosbv__8_23_32`");
  const Term_* b16 = bv("b16", 16);
  EXPECT_EQ(name(tm.make_fp_from_ubv(8, 23, rm, b16)), "`fpfromubv__16_8_23`");
  const Term_* d = fp("d", 11, 52);
  const Term_* asbv = tm.make_fp_as_ieeebv(d);
  // The width is derived from the format: 1 + 11 + 52 = 64.
  EXPECT_EQ(name(asbv), "`fpasbv__11_52_64`");
  EXPECT_EQ(sort_of(asbv), tm.get_bv_type(64));
  // The format 8:23 needs exactly 32 bits, so a 16-bit operand is refused although it is a
  // bit-vector.
  EXPECT_THROW_MSG(TermManager::error, tm.make_fp_from_ieeebv(8, 23, b16),
                   "type error. term b16 is not of the correct BV type");
  EXPECT_EQ(name(tm.make_fp_from_ieeebv(8, 23, bv("b32", 32))), "`fpfromieeebv__32_8_23`");
  EXPECT_THROW_MSG(TermManager::error, tm.make_fp_from_sbv(8, 23, rm, x),
                   "type error. term x is not a BV");
  EXPECT_THROW_MSG(TermManager::error, tm.make_fp_neg(b16), "type error. term b16 is not a FP");

  EXPECT_EQ(sort_of(tm.make_fp_isnan(x)), tm.bool_type);
  EXPECT_EQ(sort_of(tm.make_fp_neg(x)), sort_of(x));
  EXPECT_EQ(sort_of(tm.make_fp_abs(x)), sort_of(x));
  EXPECT_EQ(sort_of(tm.make_fp_lt(x, x)), tm.bool_type);
  EXPECT_EQ(sort_of(tm.make_fp_round_to_int(rm, x)), sort_of(x));
  // Here x stands where the rounding mode belongs, so the error names the first argument.
  EXPECT_THROW_MSG(
      TermManager::error, tm.make_fp_add(x, x, x),
      "type error. term x has type <FP, 8:23, >, but FPRounding was expected. (make_fp_add)");
}

TEST_F(FamiliesTest, FloatingPointConstants) {
  // The number is the bit pattern read as an unsigned integer, not the value it represents. The
  // name adds the exponent and fraction widths.
  const Term_* zero = tm.make_fp_bits_number(QNumber(0L), 8, 23);
  EXPECT_EQ(name(zero), "0_8_23");
  EXPECT_EQ(tm.make_fp_bits_number(QNumber(0L), 8, 23), zero);
  EXPECT_EQ(sort_of(zero), tm.get_fp_type(8, 23));
  // The pattern has 1 + 8 + 23 = 32 bits, so 2^32 is the first one too large.
  EXPECT_THROW_MSG(TermManager::error, tm.make_fp_bits_number(zelk::BVNumber::pow2(32), 8, 23),
                   "the number 4294967296 doesn't fit in 32 bits");
  EXPECT_THROW_MSG(TermManager::error, tm.make_fp_bits_number(QNumber(-1L), 8, 23),
                   "can't make a FP number from a negative number: -1");
  EXPECT_THROW_MSG(TermManager::error, tm.make_fp_bits_number(QNumber(1L, 2L), 8, 23),
                   "can't make a FP number from a fractional number: 1/2");

  // Infinity has all exponent bits set and a zero fraction: 255 * 2^23 = 2139095040. The sign bit
  // adds 2^31 for minus infinity, and the wider format gives 2047 * 2^52.
  EXPECT_EQ(name(tm.make_fp_plus_inf(8, 23)), "2139095040_8_23");
  EXPECT_EQ(name(tm.make_fp_minus_inf(8, 23)), "4286578688_8_23");
  EXPECT_EQ(name(tm.make_fp_plus_inf(11, 52)), "9218868437227405312_11_52");

  QNumber down;
  QNumber up;
  ASSERT_TRUE(tm.is_number(
      tm.make_fp_rat_number(QNumber(1L, 3L), 8, 23, tm.make_fprounding_zero())->get_symbol(),
      &down));
  ASSERT_TRUE(tm.is_number(
      tm.make_fp_rat_number(QNumber(1L, 3L), 8, 23, tm.make_fprounding_plus_inf())->get_symbol(),
      &up));
  // 1/3 has no exact binary form, so rounding toward zero and toward plus infinity give its two
  // neighbours. Neighbouring positive floats have consecutive bit patterns, so they differ by
  // exactly one.
  down += QNumber(1L);
  EXPECT_EQ(down, up);
  // 1/2 is exact, with a biased exponent of 126 and a zero fraction: 126 * 2^23 = 1056964608.
  EXPECT_EQ(tm.make_fp_rat_number(QNumber(1L, 2L), 8, 23, tm.make_fprounding_even()),
            tm.make_fp_bits_number(QNumber(1056964608L), 8, 23));
  // A constant of the rounding sort has no known mode, so the number cannot be rounded and the
  // call must fail.
  const Term_* r = tm.make_constant(tm.make_symbol("r", tm.fprounding_type));
  EXPECT_THROW_MSG(TermManager::error, tm.make_fp_rat_number(QNumber(1L, 3L), 8, 23, r),
                   "unsupported rounding mode: r");
}

TEST_F(FamiliesTest, EveryNaNPatternIsTheOneNaNConstant) {
  const Term_* nan = tm.make_fp_nan(8, 23);
  // A pattern is NaN when its exponent bits are all set and its fraction is not zero, whatever the
  // sign. The list covers the smallest and largest fractions with both signs; without one shared
  // constant, equal NaNs would be different terms.
  for (long pattern : {0x7fc00000L, 0x7f800001L, 0xffffffffL, 0xff800001L, 0x7fffffffL}) {
    EXPECT_EQ(tm.make_fp_bits_number(QNumber(pattern), 8, 23), nan) << pattern;
  }
  EXPECT_NE(tm.make_fp_bits_number(QNumber(0x7f800000L), 8, 23), nan);  // +infinity
  const Term_* half_nan = tm.make_fp_nan(5, 10);
  // In this format the exponent mask is 0x7c00. 0x7c01 has fraction 1, and 0xfe00 has the sign and
  // the top fraction bit set.
  EXPECT_EQ(tm.make_fp_bits_number(QNumber(0x7c01L), 5, 10), half_nan);
  EXPECT_EQ(tm.make_fp_bits_number(QNumber(0xfe00L), 5, 10), half_nan);
  // Merging NaNs is not one of the optional checks, so it must still happen while they are off.
  tm.typecheck_enabled = false;
  EXPECT_EQ(tm.make_fp_bits_number(QNumber(0x7fc00001L), 8, 23), nan);
  tm.typecheck_enabled = true;
}

}  // namespace
