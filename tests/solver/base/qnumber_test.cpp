/*
 * Checks an exact rational number that holds its value in one of two forms, a machine form with
 * long parts or a multi-precision GMP form, and must act as the same number in both. Fixed cases
 * come first: parsing, printing, ordering, arithmetic at the edges of long, copying and hashing.
 * Seeded random tests then set results against GMP's own rationals, and the machine form against
 * the GMP form. Many checks compare printed text, which also shows that a fraction is in lowest
 * terms with its sign on the numerator.
 */
#include "solver/base/qnumber.hpp"

#include <gtest/gtest.h>
#include <gmp.h>

#include <climits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>

#include "solver/base/exception.hpp"
#include "solver/base/qnumber_gmp.hpp"

namespace zelk {
namespace {

const std::string kBadText = "invalid argument to Number::from_str: ";

// Takes its argument by value, so the caller's number keeps its form and a test can set the two
// forms of one value side by side.
QNumber big_form(QNumber q) {
  q.to_big();
  return q;
}

// Decimals become exact fractions: 12.345 is 12345/1000, and dividing both parts by 5 gives
// 2469/200. An empty text or a lone minus reads as 0, and text after the exponent digits is
// ignored, as in 1e5x.
TEST(QNumberFromStr, AcceptedTexts) {
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {"", "0"},
      {"-", "0"},
      {"-0", "0"},
      {"007", "7"},
      {"3/4", "3/4"},
      {"-6/8", "-3/4"},
      {"6/-8", "-3/4"},
      {"12.345", "2469/200"},
      {".5", "1/2"},
      {"5.", "5"},
      {"1.5e2", "150"},
      {"1.5E-2", "3/200"},
      {"12e3", "12000"},
      {"12e-1", "6/5"},
      {"1e5x", "100000"},
      {"-.5", "-1/2"},
      {"1e+2", "100"},
      {"0.000", "0"},
      {"10/5", "2"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854775808"},
      {"123456789012345678901234567890/10", "12345678901234567890123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QNumber::from_str(c.text).to_str(), c.value);
  }
}

TEST(QNumberFromStr, RejectedTextsCarryTheWholeInput) {
  const char* texts[] = {"1/0",
                         "+5",
                         "1e",
                         "1ex",
                         ".",
                         "1.2.3",
                         "1/2e3",
                         "abc",
                         "1e999999999999",
                         "1e-999999999999",
                         "1e99999999999999999999",
                         "2/",
                         "/2"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    // The exception is caught by hand because its message is checked too. ADD_FAILURE does not end
    // the test, so the remaining texts still run after one is wrongly accepted.
    try {
      QNumber::from_str(t);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.get_msg(), kBadText + t);
    }
  }
}

// LONG_MAX fits the machine form but LONG_MIN does not, although it is a valid long: its negation
// would overflow.
TEST(QNumberFromStr, FormChoice) {
  EXPECT_TRUE(QNumber::from_str("9223372036854775807").is_small());
  EXPECT_FALSE(QNumber::from_str("-9223372036854775808").is_small());
  EXPECT_FALSE(QNumber::from_str("9223372036854775808").is_small());
  // Values read through GMP take the machine form only when both parts fit 32 bits.
  EXPECT_TRUE(QNumber::from_str("3/4").is_small());
  // 8589934592 is 2^33, too wide for the 32-bit limit on values read through GMP. The next check
  // shows that equality goes by value, however the number was built.
  EXPECT_FALSE(QNumber::from_str("8589934592/3").is_small());
  EXPECT_EQ(QNumber::from_str("8589934592/3"), QNumber(8589934592L, 3));
}

TEST(QNumberText, ToStr) {
  EXPECT_EQ(QNumber().to_str(), "0");
  EXPECT_EQ(QNumber(-3, 4).to_str(), "-3/4");
  EXPECT_EQ(QNumber(5, 1).to_str(), "5");
  EXPECT_EQ(QNumber(6, -8).to_str(), "-3/4");
  EXPECT_EQ(big_form(QNumber(-3, 4)).to_str(), "-3/4");
  EXPECT_EQ(big_form(QNumber(42)).to_str(), "42");
  std::ostringstream out;
  out << QNumber(7, 2);
  EXPECT_EQ(out.str(), "7/2");
  EXPECT_EQ(QNumber(1, 4).to_float_str(3), "0.25");
}

TEST(QNumberOrder, Cases) {
  EXPECT_FALSE(QNumber(0) < QNumber(0));
  EXPECT_TRUE(QNumber(-1, 2) < QNumber(0));
  EXPECT_FALSE(QNumber(0) < QNumber(-1, 2));
  EXPECT_TRUE(QNumber(1, 3) < QNumber(1, 2));
  const long m = LONG_MAX;
  // Comparing by cross products needs 2m and 3(m - 2), which are both beyond a 64-bit long.
  // Multiplying in plain long would overflow and could reverse the order.
  EXPECT_TRUE(QNumber(m, 3) < QNumber(m - 2, 2));
  EXPECT_FALSE(QNumber(m - 2, 2) < QNumber(m, 3));
  QNumber x(5, 7);
  // One value in two forms must be equal and not less in either direction, or sorted containers
  // would treat the two as different keys.
  EXPECT_FALSE(x < big_form(x));
  EXPECT_FALSE(big_form(x) < x);
  EXPECT_TRUE(x == big_form(x));
  EXPECT_TRUE(3L < QNumber(7, 2));
}

TEST(QNumberArith, NormalisationAndSpecialValues) {
  EXPECT_EQ(QNumber(0, -5).to_str(), "0");
  // Zero has one representation, 0/1, whatever denominator it was given.
  EXPECT_EQ(QNumber(0, -5).small_den(), 1);
  EXPECT_FALSE(QNumber(LONG_MIN, 1).is_small());
  // LONG_MIN/2 reduces to -2^62, while 1/LONG_MIN needs the denominator 2^63, which no long can
  // hold. The sign must therefore move to the numerator without negating LONG_MIN as a long.
  EXPECT_EQ(QNumber(LONG_MIN, 2).to_str(), "-4611686018427387904");
  EXPECT_EQ(QNumber(1, LONG_MIN).to_str(), "-1/9223372036854775808");
  QNumber n(LONG_MAX);
  n += 1L;
  EXPECT_EQ(n.to_str(), "9223372036854775808");
  QNumber k(-LONG_MAX);
  k -= 1L;
  EXPECT_FALSE(k.is_small());
  EXPECT_EQ(k.to_str(), "-9223372036854775808");
  // is_long and is_small ask different questions: -2^63 fits a long, yet it is kept out of the
  // machine form. Negating it gives 2^63, which fits neither.
  EXPECT_TRUE(k.is_long());
  EXPECT_EQ(k.to_long(), LONG_MIN);
  k.self_neg();
  EXPECT_EQ(k.to_str(), "9223372036854775808");
  EXPECT_FALSE(k.is_long());
  // Unsigned values above LONG_MAX must not pass through a signed long, where 2^64 - 1 would turn
  // into -1.
  EXPECT_EQ(QNumber(~0UL).to_str(), "18446744073709551615");
  EXPECT_FALSE(QNumber(~0UL).is_small());
  EXPECT_TRUE(QNumber(7UL).is_small());
  EXPECT_EQ(QNumber(4000000000U).to_str(), "4000000000");
  EXPECT_THROW(QNumber(1, 0), Exception);
  QNumber z(3);
  EXPECT_THROW(z /= QNumber(0), Exception);
  EXPECT_THROW(QNumber(0).inv(), Exception);
}

TEST(QNumberArith, IntegerAccess) {
  // floor rounds towards minus infinity, so -3.5 gives -4 where plain integer division would give
  // -3. The GMP form has to agree.
  EXPECT_EQ(QNumber(-7, 2).floor().to_str(), "-4");
  EXPECT_EQ(QNumber(7, 2).floor().to_str(), "3");
  EXPECT_EQ(big_form(QNumber(-7, 2)).floor().to_str(), "-4");
  EXPECT_EQ(QNumber(-3, 4).inv().to_str(), "-4/3");
  EXPECT_EQ(QNumber(-3, 4).get_num().to_str(), "-3");
  EXPECT_EQ(QNumber(-3, 4).get_den().to_str(), "4");
  EXPECT_TRUE(QNumber(INT_MAX).is_int());
  EXPECT_FALSE(QNumber(static_cast<long>(INT_MAX) + 1).is_int());
  EXPECT_FALSE(QNumber(1, 2).is_int());
  // The bit length of zero is 0; 255 is 2^8 - 1 and takes 8 bits, and 2^64 takes 65.
  EXPECT_EQ(QNumber(0).bit_length(), 0u);
  EXPECT_EQ(QNumber(255).bit_length(), 8u);
  EXPECT_EQ(QNumber::from_str("18446744073709551616").bit_length(), 65u);
  QNumber q, r;
  QNumber(7).divmod(QNumber(2), q, r);
  EXPECT_EQ(q, 3);
  EXPECT_EQ(r, 1);
  QNumber(-7).divmod(QNumber(2), q, r);  // truncating in the machine form
  // Quotient and remainder must rebuild the dividend: 2 * -3 + -1 = -7.
  EXPECT_EQ(q.to_str(), "-3");
  EXPECT_EQ(r.to_str(), "-1");
  big_form(QNumber(7)).divmod(QNumber(2), q, r);
  EXPECT_EQ(q, 3);
  EXPECT_EQ(r, 1);
  QNumber a(2);
  // Adds the product of the two arguments in place: 2 + 3 * 1/3 = 3.
  a.self_addmul(QNumber(3), QNumber(1, 3));
  EXPECT_EQ(a, 3);
  EXPECT_EQ((QNumber(5) - 7L).to_str(), "-2");
  EXPECT_EQ(abs(QNumber(-5, 3)).to_str(), "5/3");
}

TEST(QNumberCopy, FormsAndSelfAssignment) {
  QNumber b = QNumber::from_str("123456789012345678901234567890");
  QNumber c(b);
  c += QNumber(1);
  EXPECT_EQ(b.to_str(), "123456789012345678901234567890");  // no shared storage
  QNumber& self = b;
  // Source and destination are the same object here. Releasing or clearing the destination's
  // digits before reading the source would lose the value.
  b = self;
  EXPECT_EQ(b.to_str(), "123456789012345678901234567890");
  QNumber big_dst = big_form(QNumber(9));
  const QNumber four(4);
  big_dst = four;
  EXPECT_FALSE(big_dst.is_small());  // the destination keeps its form
  EXPECT_EQ(big_dst, 4);
  big_dst = 11L;
  EXPECT_FALSE(big_dst.is_small());
  EXPECT_EQ(big_dst, 11);
  QNumber m;
  // A plain assignment of LONG_MIN must also leave the machine form, just as the constructor does.
  m = LONG_MIN;
  EXPECT_FALSE(m.is_small());
  EXPECT_FALSE(m.fix_int_min());
}

TEST(QNumberHash, EqualValuesHashEquallyInBothForms) {
  // The last two entries have numerators wider than 32 bits, so a hash that looked at the low half
  // alone in one form would show up here.
  const long vals[][2] = {{0, 1}, {1, 1}, {-1, 1}, {3, 4}, {-5, 7}, {1L << 40, 3}, {LONG_MAX, 2}};
  for (const auto& v : vals) {
    QNumber q(v[0], v[1]);
    EXPECT_EQ(q.hash(), big_form(q).hash()) << q;
  }
  QNumber one(1);
  // Pins the exact hash of 1, so a changed formula fails here even if both forms still agree with
  // each other.
  EXPECT_EQ(one.hash(), (1ULL << 32) + 2);
}

// The binary gcd against known values and std::gcd, up to 2^64 - 1.
TEST(Gcd, AgreesWithEuclid) {
  // The table covers zero operands, equal operands and the top bit. For example 2^63 and 6 share
  // just the factor 2, and 2^64 - 1 is divisible by 3 but coprime to its predecessor.
  const std::uint64_t top = 1ULL << 63;
  const std::uint64_t cases[][3] = {
      {0, 0, 0},       {0, 7, 7},          {7, 0, 7},          {1, 1, 1},
      {12, 18, 6},     {1024, 96, 32},     {17, 289, 17},      {top, top, top},
      {top, 6, 2},     {~0ULL, 3, 3},      {~0ULL, ~0ULL - 1, 1}, {1023, 1023, 1023},
  };
  for (const auto& c : cases) EXPECT_EQ(gcd_u64(c[0], c[1]), c[2]) << c[0] << " " << c[1];
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // Shared powers of two and shared odd factors, over all magnitudes.
    const std::uint64_t f = (rng() >> (rng() % 64)) | 1;
    const int shift = static_cast<int>(rng() % 20);
    // The product may wrap modulo 2^64. That does no harm, since both gcd functions get the same
    // wrapped operands, and a zero operand is a valid case as well.
    const std::uint64_t a = (rng() >> (rng() % 64)) * f << shift;
    const std::uint64_t b = (rng() >> (rng() % 64)) * f << shift;
    ASSERT_EQ(gcd_u64(a, b), std::gcd(a, b)) << a << " " << b;
  }
}

// Multi-precision sums, differences, products and sums of products against
// GMP's own rationals, on operands of one to four machine words whose
// denominators share factors, are coprime, or are equal.
TEST(QNumberRandom, MultiPrecisionArithmeticAgreesWithGmpRationals) {
  std::mt19937_64 rng(99);
  mpz_t part;
  mpz_init(part);
  mpq_t qa, qb, qr, qs;
  mpq_inits(qa, qb, qr, qs, nullptr);
  // Multiplies up to four random factors. One is added to each factor inside GMP, so 2^64 - 1
  // becomes 2^64 without wrapping and no factor is zero; the result can therefore serve as a
  // denominator.
  auto draw = [&](mpz_ptr z, int words) {
    mpz_set_ui(z, 1);
    for (int w = 0; w < words; ++w) {
      mpz_set_ui(part, rng() >> (rng() % 40));
      mpz_add_ui(part, part, 1);
      mpz_mul(z, z, part);
    }
  };
  auto to_qnumber = [&](mpq_srcptr q) {
    QNumber r;
    qnumber_set_mpz(r, mpq_numref(q), mpq_denref(q));
    return r;
  };
  for (int i = 0; i < 3000; ++i) {
    draw(mpq_numref(qa), 1 + static_cast<int>(rng() % 4));
    draw(mpq_denref(qa), 1 + static_cast<int>(rng() % 4));
    draw(mpq_numref(qb), 1 + static_cast<int>(rng() % 4));
    // Picks how the denominators relate: equal, one six times the other, or drawn independently.
    switch (rng() % 3) {
      case 0: mpz_set(mpq_denref(qb), mpq_denref(qa)); break;
      case 1: mpz_mul_ui(mpq_denref(qb), mpq_denref(qa), 6); break;
      default: draw(mpq_denref(qb), 1 + static_cast<int>(rng() % 4));
    }
    if (rng() & 1) mpz_neg(mpq_numref(qa), mpq_numref(qa));
    // With equal denominators as well, this makes both operands the same number, so the difference
    // is exactly zero and must shrink back to the machine form.
    if (rng() % 8 == 0) mpz_set(mpq_numref(qb), mpq_numref(qa));
    // GMP's rational arithmetic requires canonical operands, so both must be reduced before the
    // first mpq call.
    mpq_canonicalize(qa);
    mpq_canonicalize(qb);
    const QNumber a = to_qnumber(qa), b = to_qnumber(qb);
    QNumber s = a, d = a, p = a;
    s += b;
    d -= b;
    p *= b;
    mpq_add(qr, qa, qb);
    ASSERT_EQ(s, to_qnumber(qr)) << a << " + " << b;
    ASSERT_EQ(s.to_str(), to_qnumber(qr).to_str());
    mpq_sub(qr, qa, qb);
    ASSERT_EQ(d, to_qnumber(qr)) << a << " - " << b;
    ASSERT_EQ(d.to_str(), to_qnumber(qr).to_str());
    // The form must match too: a result that has become small has to take the same form as when it
    // is read directly.
    ASSERT_EQ(d.is_small(), to_qnumber(qr).is_small());
    mpq_mul(qr, qa, qb);
    ASSERT_EQ(p, to_qnumber(qr)) << a << " * " << b;
    ASSERT_EQ(p.to_str(), to_qnumber(qr).to_str());
    // The product added in one step, also into one of its own factors.
    QNumber m = s, own = a;
    m.self_addmul(a, b);
    // The target is also a factor, so its old value has to be read before the sum is written. The
    // expected result is a + a * b.
    own.self_addmul(own, b);
    mpq_add(qs, qa, qb);
    // qr still holds the product a * b from mpq_mul above, so no other mpq call may overwrite it
    // in between.
    mpq_add(qs, qs, qr);
    ASSERT_EQ(m.to_str(), to_qnumber(qs).to_str()) << a << " + " << b << " + " << a << " * " << b;
    ASSERT_EQ(m.is_small(), to_qnumber(qs).is_small());
    mpq_add(qs, qa, qr);
    ASSERT_EQ(own.to_str(), to_qnumber(qs).to_str()) << a << " + " << a << " * " << b;
  }
  mpq_clears(qa, qb, qr, qs, nullptr);
  mpz_clear(part);
}

// The machine-form fast paths against the same operations done entirely in
// the multi-precision form, on values around the 64-bit boundary.
TEST(QNumberRandom, MachineAndGmpFormsAgree) {
  std::mt19937_64 rng(12345);
  // No branch returns LONG_MIN: the random magnitude is at most LONG_MAX, so its negation is at
  // least -LONG_MAX.
  auto pick = [&]() -> long {
    switch (rng() % 5) {
      case 0: return static_cast<long>(rng() % 2001) - 1000;
      case 1: {  // near 2^63
        const long magnitude = static_cast<long>(rng() >> 1);
        return (rng() & 1) ? magnitude : -magnitude;
      }
      case 2: return static_cast<long>(rng() >> 32) - (1L << 31);
      case 3: return LONG_MAX - static_cast<long>(rng() % 5);
      default: return static_cast<long>(rng() >> 20);
    }
  };
  // A zero denominator would throw, so it becomes 1. About a third of the results are 1 to
  // exercise integers, and negative ones make the constructor move the sign.
  auto pick_den = [&]() -> long {
    long d = pick();
    if (d == 0) d = 1;
    return (rng() % 3 == 0) ? 1 : d;
  };
  for (int i = 0; i < 20000; ++i) {
    // The numerator is drawn in its own statement because the evaluation order of constructor
    // arguments is unspecified, and the seeded sequence would then depend on the compiler.
    const long an = pick();
    QNumber a(an, pick_den());
    const long bn = pick();
    QNumber b(bn, pick_den());
    QNumber ga = big_form(a), gb = big_form(b);
    ASSERT_EQ(a < b, ga < gb) << a << " " << b;
    ASSERT_EQ(b < a, gb < ga) << a << " " << b;
    ASSERT_EQ(a == b, ga == gb);
    ASSERT_EQ(a < b, a < gb);
    QNumber s = a, gs = ga;
    s += b;
    gs += gb;
    ASSERT_EQ(s, gs) << a << " + " << b;
    ASSERT_EQ(s.to_str(), gs.to_str());
    ASSERT_EQ(s.hash(), gs.hash());
    QNumber d = a, gd = ga;
    d -= b;
    gd -= gb;
    ASSERT_EQ(d, gd) << a << " - " << b;
    QNumber p = a, gp = ga;
    p *= b;
    gp *= gb;
    ASSERT_EQ(p, gp) << a << " * " << b;
    // Division by zero throws, so it is skipped here. Otherwise q * b must give back a exactly, as
    // nothing is rounded.
    if (b.sign() != 0) {
      QNumber q = a, gq = ga;
      q /= b;
      gq /= gb;
      ASSERT_EQ(q, gq) << a << " / " << b;
      QNumber back = q;
      back *= b;
      ASSERT_EQ(back, a);
    }
    // Results that fit the machine form come back to it.
    if (s.is_small()) {
      // A machine-form numerator of LONG_MIN would break the rule that it can be negated within
      // long.
      ASSERT_NE(s.small_num(), LONG_MIN);
    }
  }
}

}  // namespace
}  // namespace zelk
