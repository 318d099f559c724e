/*
 * Checks exact integer and rational numbers: arithmetic, conversions, parsing, printing, rounding
 * and hashing. Expected values come as decimal text compared with str(), or as a second value
 * built from plain integer operations, so a wrong sign or an unreduced fraction shows up directly.
 * The integer tests come first because the rational ones rely on integer products, powers and text
 * to build their expectations. Values thousands of digits long repeat what the short cases check,
 * since length can select a different path. Refused input is checked through one helper that turns
 * an exception into its message. The tests share no state, so their order does not matter.
 */
#include "planner/expressions/numbers.hpp"

#include <gtest/gtest.h>

#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ruvex {
namespace {

// E is named by the caller and F is deduced. Catching by const reference also accepts classes
// derived from E, so asking for std::runtime_error would match a std::overflow_error too. An
// exception of an unrelated type is not caught here and makes the test fail.
template <typename E, typename F>
std::string error_text(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  // Reached only when f returns normally; the marker differs from every expected message, so a
  // missing exception fails the comparison.
  return "<no error>";
}

TEST(Integer, ArithmeticTruncatesAndChecksZero) {
  // The exact quotient is -3.5: truncation gives -3 where flooring would give -4. The next line
  // puts the sign on the divisor instead.
  EXPECT_EQ((integer(-7) / integer(2)).str(), "-3");
  EXPECT_EQ((integer(7) / integer(-2)).str(), "-3");
  EXPECT_EQ(error_text<std::overflow_error>([] { (void)(integer(-7) / integer(0)); }),
            "Integer Division by zero.");
  integer x(5);
  // The compound operator is checked apart from the binary one, as each must refuse a zero divisor
  // with the same message.
  EXPECT_EQ(error_text<std::overflow_error>([&] { x /= integer(0); }), "Integer Division by zero.");
  EXPECT_EQ((integer(3) * integer(-4) + integer(2) - integer(1)).str(), "-11");
  integer y(1);
  // Postfix ++ hands back the old value 1 and leaves 2 behind; prefix -- then returns the updated
  // value, 1 again.
  EXPECT_EQ((y++).str(), "1");
  EXPECT_EQ(y.str(), "2");
  EXPECT_EQ((--y).str(), "1");
  // 2^100 needs 101 bits, so the result is right only if no machine word limits it.
  EXPECT_EQ(integer(2).pow(100).str(), "1267650600228229401496703205376");
  EXPECT_EQ(integer(7).pow(0).str(), "1");
}

TEST(Integer, CopyAndAssignmentAreIndependentValues) {
  integer a(10);
  integer b(a);
  // Changes the copy only: b becomes 11 while a must still read 10. The same check follows for
  // assignment, where b moves on to 12 and a stays at 11.
  b += integer(1);
  EXPECT_EQ(a.str(), "10");
  a = b;
  b += integer(1);
  EXPECT_EQ(a.str(), "11");
  const integer& same = a;  // through a reference, so compilers do not flag the self-assignment
  a = same;                 // self-assignment changes nothing
  EXPECT_EQ(a.str(), "11");
  integer moved(std::move(a));
  a = b;  // a moved-from integer can be assigned again
  EXPECT_EQ(a.str(), "12");
  EXPECT_EQ(moved.str(), "11");
}

TEST(Integer, ConversionsKeepLowBitsOfTheMagnitude) {
  // 2^32 + 5 has only the 5 in its low 32 bits, so narrowing to int drops the upper part. The
  // shift needs a long wider than 32 bits.
  integer two32 = integer(1L << 32) + integer(5);
  EXPECT_EQ(static_cast<int>(two32), 5);
  // The magnitude is 2^64 + 3, whose low 64 bits are 3; the sign is put back afterwards, giving
  // -3.
  integer big = -(integer(2).pow(64) + integer(3));
  EXPECT_EQ(static_cast<long>(big), -3);
  EXPECT_EQ(static_cast<int>(integer(-7)), -7);
  EXPECT_EQ(static_cast<unsigned long>(integer(2).pow(64) + integer(9)), 9ul);
  // A negative value is refused for an unsigned target rather than wrapped modulo 2^64.
  EXPECT_EQ(error_text<std::range_error>([] { (void)static_cast<unsigned long>(integer(-1)); }),
            "Attempt to assign a negative value to an unsigned type.");
  // 2^53 + 1 has no double of its own, and 2^53 is the expected neighbour. 2^2000 on the next line
  // lies beyond the largest double and becomes infinity instead of an error.
  EXPECT_EQ(static_cast<double>(integer(1L << 53) + integer(1)), 9007199254740992.0);
  EXPECT_EQ(static_cast<double>(integer(2).pow(2000)), std::numeric_limits<double>::infinity());
}

TEST(Integer, TextSyntax) {
  // A leading 0 selects octal and 0x or 0X hexadecimal, after an optional minus: 017 is 8 + 7 =
  // 15, and -010 is -8. Empty text and a lone minus read as zero, which callers must rule out
  // themselves if they want an error.
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"", "0"},       {"-", "0"},
      {"42", "42"},    {"-42", "-42"},
      {"017", "15"},   {"0x1F", "31"},
      {"0XfF", "255"}, {"-010", "-8"},
      {"0", "0"},      {"123456789012345678901234567890", "123456789012345678901234567890"}};
  for (const Case& c : cases) EXPECT_EQ(integer(std::string(c.text)).str(), c.value) << c.text;
  // The message depends on the base: a bad character in decimal text, or at the very start, is an
  // unexpected character, while a bad digit after an octal or hexadecimal prefix is unexpected
  // content. So 08 fails as octal, not as a decimal 8.
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {{"12a", "Unexpected character encountered in input."},
             {"+5", "Unexpected character encountered in input."},
             {" 5", "Unexpected character encountered in input."},
             {"08", "Unexpected content found while parsing character string."},
             {"0x1g", "Unexpected content found while parsing character string."}};
  for (const Bad& b : bad) {
    EXPECT_EQ(error_text<std::runtime_error>([&] { integer(std::string(b.text)); }), b.message)
        << b.text;
  }
}

// Long digit runs go through a conversion of their own; they must read as
// the short ones do, in every base, with the same refusals.
TEST(Integer, LongDigitRunsReadAsShortOnes) {
  // 3000 zeros after a leading 1 give a power of the base, so the expected value comes from pow
  // without parsing: 10^3000, 8^3000 or 16^3000 depending on the prefix.
  const std::string zeros(3000, '0');
  struct Case {
    std::string text;
    integer value;
  };
  const Case cases[] = {
      {"1" + zeros, integer(10).pow(3000)},
      {"-1" + zeros, -integer(10).pow(3000)},
      {"01" + zeros, integer(8).pow(3000)},
      {"0x1" + zeros, integer(16).pow(3000)},
      {"0X" + std::string(2999, 'f'), integer(16).pow(2999) - integer(1)},
      {std::string(2999, '0') + "7", integer(7)},
      {std::string(3001, '9'), integer(10).pow(3001) - integer(1)}};
  // Only the first 8 characters go into the failure message, as the whole text would run to
  // thousands.
  for (const Case& c : cases) EXPECT_TRUE(integer(c.text) == c.value) << c.text.substr(0, 8);
  EXPECT_EQ(error_text<std::runtime_error>([&] { integer("1" + zeros + "a"); }),
            "Unexpected character encountered in input.");
  // The 8 is the very last character, so the octal check has to cover the run to its end.
  EXPECT_EQ(error_text<std::runtime_error>([&] { integer("01" + zeros + "8"); }),
            "Unexpected content found while parsing character string.");
  EXPECT_EQ(error_text<std::runtime_error>([&] { integer("1" + zeros + " "); }),
            "Unexpected character encountered in input.");
  // Decimal text with a long run on either side of the point.
  EXPECT_TRUE(rational_from_string("0." + zeros + "1") ==
              rational(integer(1), integer(10).pow(3001)));
  EXPECT_TRUE(rational_from_string("1" + zeros + ".5") ==
              rational(integer(10).pow(3000)) + rational(integer(1), integer(2)));
  // The trailing zeros only scale both sides by ten, so the value must reduce to -1/2.
  EXPECT_TRUE(rational_from_string("-0.5" + zeros) == rational(integer(-1), integer(2)));
}

TEST(Integer, StreamOutputFollowsTheStreamFlags) {
  // setup receives the stream before the value is written, so each case can set its own base,
  // width and fill on a fresh stream.
  auto show = [](const integer& v, auto setup) {
    std::ostringstream out;
    setup(out);
    out << v;
    return out.str();
  };
  // Hexadecimal digits come out in capitals even though std::uppercase is not set.
  EXPECT_EQ(show(integer(255), [](std::ostream& o) { o << std::hex; }), "FF");
  EXPECT_EQ(show(integer(255), [](std::ostream& o) { o << std::hex << std::showbase; }), "0xFF");
  EXPECT_EQ(show(integer(8), [](std::ostream& o) { o << std::oct << std::showbase; }), "010");
  EXPECT_EQ(show(integer(5), [](std::ostream& o) { o << std::showpos; }), "+5");
  // Padding goes in front of the sign, giving 00-5 and not -005, because the fill is plain text to
  // the left of the number.
  EXPECT_EQ(show(integer(-5), [](std::ostream& o) { o << std::setw(4) << std::setfill('0'); }),
            "00-5");
  EXPECT_EQ(show(integer(5),
                 [](std::ostream& o) { o << std::left << std::setw(3) << std::setfill('*'); }),
            "5**");
  EXPECT_EQ(error_text<std::runtime_error>(
                [&] { show(integer(-1), [](std::ostream& o) { o << std::hex; }); }),
            "Base 8 or 16 printing of negative numbers is not supported.");
}

TEST(Integer, StreamInput) {
  // Leading blanks are skipped and each number ends at the next blank. 017 still reads as octal 15
  // on a stream with its default decimal base.
  std::istringstream in("  -12 017 rest");
  integer a, b, c(9);
  in >> a >> b;
  EXPECT_EQ(a.str(), "-12");
  EXPECT_EQ(b.str(), "15");
  in >> c;
  EXPECT_TRUE(in.fail());
  // A failed read leaves the target as it was, unlike the built-in integer types, which are set to
  // zero.
  EXPECT_EQ(c.str(), "9");
  std::istringstream hex_in("ff");
  // With std::hex on the stream the digits need no 0x prefix.
  hex_in >> std::hex >> a;
  EXPECT_EQ(a.str(), "255");
}

TEST(Rational, ConstructionNormalises) {
  // The sign moves to the numerator and the common factor 2 goes: 6/-4 becomes -3/2. Comparison
  // and hashing of equal values depend on this single form.
  EXPECT_EQ(rational(integer(6), integer(-4)).str(), "-3/2");
  EXPECT_EQ(rational(integer(4), integer(2)).str(), "2");
  EXPECT_EQ(rational().str(), "0");
  // Zero also has one form, 0/1, whatever denominator it was built with.
  EXPECT_EQ(rational(integer(0), integer(-5)).denominator().str(), "1");
  EXPECT_EQ(error_text<std::domain_error>([] { rational(integer(1), integer(0)); }),
            "bad rational: zero denominator");
  EXPECT_EQ(rational(integer(-7), integer(4)).str(), "-7/4");
  EXPECT_EQ(rational(integer(6), integer(-4)).numerator().str(), "-3");
}

TEST(Rational, FromDoubleIsExact) {
  EXPECT_EQ(rational(0.5).str(), "1/2");
  EXPECT_EQ(rational(0.375).str(), "3/8");
  EXPECT_EQ(rational(-0.0).str(), "0");
  EXPECT_EQ(rational(-3.0).str(), "-3");
  // The result is the exact value of the double nearest to 0.1, with denominator 2^55, and not
  // 1/10. Use decimal text where 1/10 is meant.
  EXPECT_EQ(rational(0.1).str(), "3602879701896397/36028797018963968");
  EXPECT_EQ(rational(1e20).str(), "100000000000000000000");
  EXPECT_EQ(static_cast<double>(rational(0.1)), 0.1);
}

TEST(Rational, ArithmeticAndComparison) {
  rational a(integer(1), integer(3));
  rational b(integer(1), integer(6));
  EXPECT_EQ((a + b).str(), "1/2");
  EXPECT_EQ((a - b).str(), "1/6");
  EXPECT_EQ((a * b).str(), "1/18");
  EXPECT_EQ((a / b).str(), "2");
  // The zero check is made for both the binary and the compound form, and the message differs from
  // the one for integer division.
  EXPECT_EQ(error_text<std::overflow_error>([&] { (void)(a / rational(0)); }), "Divide by zero.");
  EXPECT_EQ(error_text<std::overflow_error>([&] { a /= rational(); }), "Divide by zero.");
  EXPECT_TRUE(b < a);
  EXPECT_TRUE(rational(integer(2), integer(4)) == rational(integer(1), integer(2)));
  EXPECT_EQ((-a).str(), "-1/3");
  rational c = a;
  // Increment adds one whole, so 1/3 becomes 4/3 while the old value is returned.
  EXPECT_EQ((c++).str(), "1/3");
  EXPECT_EQ(c.str(), "4/3");
}

// Every pair of small fractions, signs mixed, against cross products of plain
// integers: equal and unequal denominators, negatives and big magnitudes.
// Whole operands take a way of their own through the integers: the results
// must be those of exact arithmetic, in lowest terms with a positive
// denominator, also for long values and when a quotient is no whole number.
TEST(Rational, WholeOperandsGiveExactResults) {
  const integer big = integer(10).pow(2500) + integer(7);
  struct Case {
    rational a, b;
    const char* sum;
    const char* difference;
    const char* product;
    const char* quotient;
  };
  const Case cases[] = {{rational(12), rational(4), "16", "8", "48", "3"},
                        {rational(12), rational(-8), "4", "20", "-96", "-3/2"},
                        {rational(-7), rational(2), "-5", "-9", "-14", "-7/2"},
                        {rational(0), rational(5), "5", "-5", "0", "0"},
                        {rational(-12), rational(-4), "-16", "-8", "48", "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.str() + " " + c.b.str());
    EXPECT_EQ((c.a + c.b).str(), c.sum);
    EXPECT_EQ((c.a - c.b).str(), c.difference);
    EXPECT_EQ((c.a * c.b).str(), c.product);
    EXPECT_EQ((c.a / c.b).str(), c.quotient);
    // r is reloaded from c.a before each compound operator, because the previous one has changed
    // it.
    rational r = c.a;
    r += c.b;
    EXPECT_EQ(r.str(), c.sum);
    r = c.a;
    r -= c.b;
    EXPECT_EQ(r.str(), c.difference);
    r = c.a;
    r *= c.b;
    EXPECT_EQ(r.str(), c.product);
  }
  const rational whole_big(big);
  EXPECT_TRUE(whole_big * rational(100000) / rational(100000) == whole_big);
  EXPECT_TRUE(whole_big + rational(1) - whole_big == rational(1));
  EXPECT_TRUE(round(whole_big, 5) == whole_big);
  // The last digit of big is 7, so it shares no factor with 10 and the quotient must stay a
  // fraction over 10.
  EXPECT_TRUE(whole_big / rational(10) == rational(big, integer(10)));
  EXPECT_EQ((rational(integer(1), integer(2)) + rational(1)).str(), "3/2");
}

// One whole operand and one fraction take a way of their own, which builds
// the result in lowest terms without reducing it: each result must equal the
// fully reduced n/d built from plain integer arithmetic, in both orders, for
// short and long denominators, and for whole factors past the short limit.
TEST(Rational, WholeAndFractionOperandsGiveReducedResults) {
  const integer long_den = integer(10).pow(3000);
  const integer huge = integer(3).pow(3000) + integer(1);  // past the short-factor limit
  // Each fraction is already in lowest terms. The fourth is 3 + 7/10^3000, and the last has an odd
  // numerator over a power of two.
  const rational fractions[] = {rational(integer(1), integer(2)),
                                rational(integer(-3), integer(4)),
                                rational(integer(5), integer(6)),
                                rational(integer(7) + long_den * integer(3), long_den),
                                rational(integer(-21), integer(2).pow(3000))};
  // The factors are chosen to cancel partly or not at all: 5/6 times 243 must give 405/2, while
  // 1/2 times -1 cancels nothing. Zero must collapse the product to 0 with denominator 1.
  const integer wholes[] = {integer(0), integer(1),  integer(-1),   integer(2),
                            integer(-6), integer(10), integer(243), huge};
  for (const rational& f : fractions) {
    const integer n = f.numerator();
    const integer d = f.denominator();
    for (const integer& c : wholes) {
      const rational w(c);
      SCOPED_TRACE(f.str().substr(0, 12) + " with " + c.str().substr(0, 12));
      // The expected side uses n/d + c = (n + c·d)/d and lets the two-argument constructor reduce
      // it. Comparing text also catches a result that is right in value but not in lowest terms.
      EXPECT_EQ((f + w).str(), rational(n + c * d, d).str());
      EXPECT_EQ((w + f).str(), rational(n + c * d, d).str());
      EXPECT_EQ((f - w).str(), rational(n - c * d, d).str());
      EXPECT_EQ((w - f).str(), rational(c * d - n, d).str());
      EXPECT_EQ((f * w).str(), rational(n * c, d).str());
      EXPECT_EQ((w * f).str(), rational(n * c, d).str());
      rational r = f;
      r += w;
      EXPECT_EQ(r.str(), rational(n + c * d, d).str());
      r = f;
      r -= w;
      EXPECT_EQ(r.str(), rational(n - c * d, d).str());
      r = f;
      r *= w;
      EXPECT_EQ(r.str(), rational(n * c, d).str());
      // A zero whole cannot be a divisor, so the quotients are skipped for it.
      if (c.sign() == 0) continue;
      EXPECT_EQ((f / w).str(), rational(n, d * c).str());
      // Dividing by f turns it over, so a negative numerator would land in the denominator; the
      // sign must move back to the top.
      EXPECT_EQ((w / f).str(), rational(c * d, n).str());
      r = f;
      r /= w;
      EXPECT_EQ(r.str(), rational(n, d * c).str());
    }
  }
  // Rounding a long decimal to places multiplies and divides by a power of ten.
  EXPECT_EQ(round(rational_from_string("1." + std::string(3000, '7')), 3).str(), "889/500");
  // -2.555... at two places is -255.55... hundredths, which rounds to -256, and -256/100 reduces
  // to -64/25.
  EXPECT_EQ(round(rational_from_string("-2." + std::string(3000, '5')), 2).str(), "-64/25");
}

TEST(Rational, ComparisonsAgreeWithCrossProducts) {
  const long values[] = {-7, -3, -1, 0, 1, 2, 3, 5, 8};
  const long dens[] = {1, 2, 3, 4, 6};
  for (long an : values)
    for (long ad : dens)
      for (long bn : values)
        for (long bd : dens) {
          const rational a{integer(an), integer(ad)};
          const rational b{integer(bn), integer(bd)};
          // Cross multiplication keeps the order only because every denominator in dens is
          // positive. For 2/4 and 1/2 both products are 4, so the pair must compare equal.
          const long l = an * bd;
          const long r = bn * ad;
          SCOPED_TRACE(a.str() + " vs " + b.str());
          EXPECT_EQ(a == b, l == r);
          EXPECT_EQ(a != b, l != r);
          EXPECT_EQ(a < b, l < r);
          EXPECT_EQ(a > b, l > r);
          EXPECT_EQ(a <= b, l <= r);
          EXPECT_EQ(a >= b, l >= r);
        }
  // These two differ by 1/7 at a size near 1.8·10^28, far finer than a double can tell apart, so
  // the comparison has to be exact.
  const rational big(integer("123456789012345678901234567890"), integer(7));
  const rational bigger(integer("123456789012345678901234567891"), integer(7));
  EXPECT_TRUE(big < bigger);
  EXPECT_TRUE(-bigger < -big);
  EXPECT_FALSE(big == rational(integer("123456789012345678901234567890"), integer(11)));
}

TEST(Rational, Conversions) {
  EXPECT_EQ(static_cast<int>(rational(integer(-7), integer(2))), -3);
  EXPECT_EQ(static_cast<long>(rational(integer(7), integer(2))), 3);
  // Truncation comes first: -1/2 becomes 0 and converts without complaint, whereas -1 stays
  // negative and throws.
  EXPECT_EQ(static_cast<unsigned long>(rational(integer(-1), integer(2))), 0ul);
  EXPECT_THROW((void)static_cast<unsigned long>(rational(-1)), std::range_error);
  EXPECT_EQ(static_cast<double>(rational(integer(1), integer(3))), 1.0 / 3.0);
  EXPECT_EQ(static_cast<double>(rational(integer(-2), integer(3))), -2.0 / 3.0);
  EXPECT_EQ(static_cast<float>(rational(integer(1), integer(3))), 1.0f / 3.0f);
  // 2^53 + 1 is a tie between 2^53 and 2^53 + 2: to even.
  EXPECT_EQ(static_cast<double>(rational(integer(1L << 53) + integer(1))), 9007199254740992.0);
  // 2^53 + 3 lies halfway between 2^53 + 2 and 2^53 + 4 and goes up to the even one. Cutting off
  // the low bit would give 2^53 + 2, so this case tells rounding from truncation.
  EXPECT_EQ(static_cast<double>(rational(integer(1L << 53) + integer(3))), 9007199254740996.0);
}

TEST(Rational, TextSyntax) {
  EXPECT_EQ(rational("3/4").str(), "3/4");
  EXPECT_EQ(rational("-6/4").str(), "-3/2");
  // Both parts follow the integer prefix rules here, unlike in rational_from_string: 017 is 15,
  // and 0x10/4 is 16/4 = 4.
  EXPECT_EQ(rational("017").str(), "15");
  EXPECT_EQ(rational("0x10/4").str(), "4");
  EXPECT_EQ(rational(std::string("7")).str(), "7");
  EXPECT_EQ(error_text<std::runtime_error>([] { rational("7."); }),
            "Could not parse the string \"7.\" as a valid rational number.");
  EXPECT_EQ(error_text<std::runtime_error>([] { rational("1/2 "); }),
            "Could not parse the string \"1/2 \" as a valid rational number.");
  // The text itself is well formed, so the refusal is the constructor's zero denominator error and
  // not a parse error.
  EXPECT_EQ(error_text<std::domain_error>([] { rational("1/0"); }),
            "bad rational: zero denominator");
}

TEST(Rational, StreamOutputAndInput) {
  std::ostringstream hex;
  hex << std::hex << rational(integer(255), integer(16));
  EXPECT_EQ(hex.str(), "FF/10");
  std::ostringstream padded;
  // Width and fill apply to the fraction as a whole: 255/16 has 6 characters and gets 2 stars at
  // the end, none before the slash.
  padded << std::left << std::setw(8) << std::setfill('*') << rational(integer(255), integer(16));
  EXPECT_EQ(padded.str(), "255/16**");
  std::ostringstream right;
  right << std::setw(6) << rational(integer(-1), integer(2));
  EXPECT_EQ(right.str(), "  -1/2");

  std::istringstream in("  -3/6 ");
  rational r(5);
  in >> r;
  EXPECT_EQ(r.str(), "-1/2");
  in >> r;
  // Only a blank is left after the first fraction, so the second read fails and r keeps -1/2.
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(r.str(), "-1/2");
}

TEST(RationalFromString, ReadsDecimalText) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {{".5", "1/2"},
               {"10.50", "21/2"},
               {"0.000", "0"},
               {"-0.5", "-1/2"},
               {"0.25", "1/4"},
               {"1.05", "21/20"},
               {"3.000", "3"},
               {"-1.5", "-3/2"},
               {"7", "7"},
               {"3/4", "3/4"},
               {"-.5", "-1/2"},
               {"00.05", "1/20"},
               // Leading zeros never select octal: every digit is decimal.
               {"010", "10"},
               {"08", "8"},
               {"010/04", "5/2"},
               {"09.5", "19/2"}};
  for (const Case& c : cases) EXPECT_EQ(rational_from_string(c.text).str(), c.value) << c.text;
}

// Decimal text is n/10^k, whose lowest terms only take factors 2 and 5 out
// of both sides: short and long texts (past the length where GMP converts
// them) must give the fully reduced value, whether twos or fives cancel, all
// k of them or more, a long whole part or none.
TEST(RationalFromString, DecimalsReduceToLowestTerms) {
  const std::size_t k = 3000;
  // The digits of v, zeros in front up to `width`.
  auto padded = [](const integer& v, std::size_t width) {
    // v must not be negative or have more digits than width: the subtraction is unsigned and would
    // wrap to a huge length. The largest use, 5^(k+3), has about 2100 digits against a width of
    // 3000.
    const std::string digits = v.str();
    return std::string(width - digits.size(), '0') + digits;
  };
  const integer ten_k = integer(10).pow(k);
  const std::string zeros(k, '0');
  struct Case {
    std::string text;
    rational value;
  };
  // Expected values are worked out by hand or from powers. For instance -12.3456 is -123456/10000,
  // and dividing both by 16 gives -7716/625. In the 7·5^(k-2) case the fraction part is
  // 7/(25·2^k), so adding 7 gives (175·2^k + 7)/(25·2^k).
  const Case cases[] = {
      {"0.5", rational(integer(1), integer(2))},
      {"1.25", rational(integer(5), integer(4))},
      {"2.50", rational(integer(5), integer(2))},
      {"0.1", rational(integer(1), integer(10))},
      {"3.000", rational(3)},
      {"-0.75", rational(integer(-3), integer(4))},
      {"0.0625", rational(integer(1), integer(16))},
      {"0.04", rational(integer(1), integer(25))},
      {"-12.3456", rational(integer(-7716), integer(625))},
      {"0.5" + zeros, rational(integer(1), integer(2))},
      {"-2.50" + zeros, rational(integer(-5), integer(2))},
      {"3." + zeros, rational(3)},
      {"0." + zeros, rational(0)},
      {"-" + zeros + "." + zeros, rational(0)},
      {"1" + zeros + ".25", rational(integer(4) * ten_k + integer(1), integer(4))},
      {"1" + zeros, rational(ten_k)},
      // Twos cancel: 2^k / 10^k and 2^(k+5) / 10^k.
      {"0." + padded(integer(2).pow(k), k), rational(integer(1), integer(5).pow(k))},
      {"0." + padded(integer(2).pow(k + 5), k), rational(integer(32), integer(5).pow(k))},
      {"-0." + padded(integer(2).pow(k - 1) * integer(3), k),
       rational(integer(-3), integer(2) * integer(5).pow(k))},
      // Fives cancel: 5^k / 10^k, 5^(k+3) / 10^k, 7·5^(k-2) / 10^k.
      {"0." + padded(integer(5).pow(k), k), rational(integer(1), integer(2).pow(k))},
      {"0." + padded(integer(5).pow(k + 3), k), rational(integer(125), integer(2).pow(k))},
      {"7." + padded(integer(5).pow(k - 2) * integer(7), k) + "000",
       rational(integer(175) * integer(2).pow(k) + integer(7), integer(25) * integer(2).pow(k))},
      // Nothing cancels.
      {"1." + std::string(k, '7'), rational(integer("1" + std::string(k, '7')), ten_k)},
      {"0." + zeros + "3", rational(integer(3), ten_k * integer(10))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12) + "..." + std::to_string(c.text.size()));
    const rational read = rational_from_string(c.text);
    // The text shows whether the value is fully reduced, and the hash must agree as well, since
    // equal values have to land in the same bucket.
    EXPECT_EQ(read.str(), c.value.str());
    EXPECT_TRUE(read == c.value);
    EXPECT_EQ(read.hash(), c.value.hash());
  }
}

TEST(RationalFromString, RejectsMalformedText) {
  EXPECT_EQ(error_text<std::runtime_error>([] { rational_from_string("7."); }),
            "Could not parse the string \"7.\" as a valid rational number.");
  // The message quotes only 5e3: the part after the point is 05e3, reported without its leading
  // zero.
  EXPECT_EQ(error_text<std::runtime_error>([] { rational_from_string("1.05e3"); }),
            "Could not parse the string \"5e3\" as a valid rational number.");
  EXPECT_EQ(error_text<std::runtime_error>([] { rational_from_string("1a.5"); }),
            "Unexpected character encountered in input.");
  // There is no hexadecimal here, so the x is refused as a character that is not a decimal digit.
  EXPECT_EQ(error_text<std::runtime_error>([] { rational_from_string("0x10"); }),
            "Unexpected character encountered in input.");
}

TEST(Rounding, CeilAndRound) {
  auto q = [](int n, int d) { return rational(integer(n), integer(d)); };
  EXPECT_EQ(ceil(q(5, 2)).str(), "3");
  EXPECT_EQ(ceil(q(-5, 2)).str(), "-2");
  EXPECT_EQ(ceil(rational(3)).str(), "3");
  EXPECT_EQ(ceil(rational(-3)).str(), "-3");
  // Ties go towards positive infinity, not away from zero: 5/2 gives 3 but -5/2 gives -2. This
  // matches the floor of x + 1/2, which also takes -8/5 to -2.
  EXPECT_EQ(round(q(5, 2)).str(), "3");
  EXPECT_EQ(round(q(-5, 2)).str(), "-2");
  EXPECT_EQ(round(q(-8, 5)).str(), "-2");
  EXPECT_EQ(round(q(7, 5)).str(), "1");
  // The second argument counts decimal places: 1/3 is 33.3... hundredths, rounded to 33/100. Zero
  // places behaves like the form without it.
  EXPECT_EQ(round(q(1, 3), 2).str(), "33/100");
  EXPECT_EQ(round(q(2, 3), 2).str(), "67/100");
  EXPECT_EQ(round(q(5, 2), 0).str(), "3");
}

TEST(Hashing, EqualValuesHashEqualAndSmallFractionsSpread) {
  EXPECT_EQ(rational(integer(2), integer(4)).hash(), rational(integer(1), integer(2)).hash());
  EXPECT_EQ(integer(std::string("0x10")).hash(), integer(16).hash());
  // The pairs differ only in the denominator, then only in the sign, so both must enter the hash.
  EXPECT_NE(rational(integer(1), integer(2)).hash(), rational(integer(1), integer(3)).hash());
  EXPECT_NE(rational(integer(1), integer(2)).hash(), rational(integer(-1), integer(2)).hash());
}

}  // namespace
}  // namespace ruvex
