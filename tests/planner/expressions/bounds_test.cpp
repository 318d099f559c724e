/*
 * Pins down the arithmetic and ordering of rational bounds that may be plus or minus infinity.
 * Results are turned into text by one helper and error messages are captured by another, so the
 * tables compare plain strings. The max and min checks compare addresses instead, because there it
 * matters which operand comes back and not just its value.
 */
#include "planner/expressions/bounds.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "planner/foundation/errors.hpp"

namespace ruvex {
namespace {

using PIR = PossiblyInfiniteRational;

// Named objects and not temporaries, since the max and min test takes their addresses.
const PIR kPlus = PIR::plus_infinity();
const PIR kMinus = PIR::minus_infinity();

PIR fin(long n, long d = 1) { return PIR(rational(integer(n), integer(d))); }

// A readable text of a bound, so a failing case shows what came out.
std::string show(const PIR& v) {
  // The infinity test has to come first, because num() raises on an infinite value.
  if (v.is_infinite()) return v.is_positive() ? "+inf" : "-inf";
  return v.num().str();
}

// Runs f and returns the text of the InternalError it raises, or a marker when it returns
// normally. An exception of an unrelated type is not caught here and fails the test.
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const InternalError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(PossiblyInfiniteRational, FiniteZeroCountsAsPositive) {
  // Zero has no sign of its own, so this fixes the convention that is_positive() means "not below
  // zero" for finite values.
  PIR zero(rational(0));
  EXPECT_FALSE(zero.is_infinite());
  EXPECT_TRUE(zero.is_positive());
  EXPECT_EQ(zero.num(), rational(0));
  EXPECT_FALSE(fin(-1, 2).is_positive());
}

TEST(PossiblyInfiniteRational, NumOnInfinityRaises) {
  const std::string text =
      "InternalError: Accessing num() on an infinite PossiblyInfiniteRational instance";
  EXPECT_EQ(message_of([] { (void)kMinus.num(); }), text);
  EXPECT_EQ(message_of([] { (void)kPlus.num(); }), text);
}

struct Case {
  PIR a;
  char op;
  PIR b;
  std::string expected;
};

// Any operator other than the three listed falls through to division, so a mistyped one in the
// table would be computed as a quotient.
PIR apply(const PIR& a, char op, const PIR& b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return a / b;
  }
}

TEST(PossiblyInfiniteRational, ArithmeticTable) {
  // Finite results are exact and reduced: 1/2 + 1/3 = 3/6 + 2/6 = 5/6, and -3/2 * 4 = -12/2 = -6.
  // Zero times either infinity is 0 here, not an error. For the other products and quotients with
  // an infinity, the signs decide: -inf / (-1/3) gives +inf.
  const std::vector<Case> cases = {
      {fin(1, 2), '+', fin(1, 3), "5/6"}, {fin(7), '+', kPlus, "+inf"},
      {kMinus, '+', fin(7), "-inf"},      {kMinus, '+', kMinus, "-inf"},
      {kPlus, '+', kPlus, "+inf"},        {fin(7), '-', kPlus, "-inf"},
      {fin(7), '-', kMinus, "+inf"},      {kPlus, '-', fin(7), "+inf"},
      {kPlus, '-', kMinus, "+inf"},       {kMinus, '-', kPlus, "-inf"},
      {fin(3), '-', fin(5), "-2"},        {fin(0), '*', kPlus, "0"},
      {kMinus, '*', fin(0), "0"},         {fin(2), '*', kPlus, "+inf"},
      {fin(-2), '*', kPlus, "-inf"},      {kPlus, '*', fin(-3), "-inf"},
      {kMinus, '*', kMinus, "+inf"},      {fin(1, 2), '*', kMinus, "-inf"},
      {fin(-3, 2), '*', fin(4), "-6"},    {fin(7), '/', fin(2), "7/2"},
      {kPlus, '/', fin(2), "+inf"},       {kPlus, '/', fin(-2), "-inf"},
      {kMinus, '/', fin(-1, 3), "+inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(apply(c.a, c.op, c.b)), c.expected)
        << show(c.a) << ' ' << c.op << ' ' << show(c.b);
  }
}

TEST(PossiblyInfiniteRational, ArithmeticErrors) {
  EXPECT_EQ(message_of([] { (void)(kMinus + kPlus); }),
            "InternalError: Sum between -inf and +inf is not possible");
  EXPECT_EQ(message_of([] { (void)(kPlus + kMinus); }),
            "InternalError: Sum between -inf and +inf is not possible");
  // Subtraction fails for infinities of the same sign, whereas addition fails for opposite signs;
  // the two errors carry different texts.
  const std::string sub =
      "InternalError: Subtraction between -inf and -inf or between +inf and +inf "
      "is not possible";
  EXPECT_EQ(message_of([] { (void)(kPlus - kPlus); }), sub);
  EXPECT_EQ(message_of([] { (void)(kMinus - kMinus); }), sub);
  // The infinite divisor is tested before the zero divisor, the zero divisor
  // before an infinite dividend.
  EXPECT_EQ(message_of([] { (void)(fin(5) / kPlus); }),
            "InternalError: Division having the divisor not finite is not allowed");
  EXPECT_EQ(message_of([] { (void)(kPlus / fin(0)); }),
            "InternalError: Division having the divisor equal to 0 is not possible");
  EXPECT_EQ(message_of([] { (void)(fin(1) / fin(0)); }),
            "InternalError: Division having the divisor equal to 0 is not possible");
}

TEST(PossiblyInfiniteRational, MaxAndMinReturnOneOfTheOperands) {
  const PIR two = fin(2);
  // Equal in value to two but a separate object, so the address shows which operand was returned.
  // As max and min return references to their operands, a result must not outlive them.
  const PIR other_two = fin(2);
  const PIR three = fin(3);
  const PIR plus2 = PIR::plus_infinity();
  const PIR minus2 = PIR::minus_infinity();
  // Equal finite values: both answer this operand.
  EXPECT_EQ(&two.max(other_two), &two);
  EXPECT_EQ(&two.min(other_two), &two);
  EXPECT_EQ(&two.max(three), &three);
  EXPECT_EQ(&two.min(three), &two);
  // With one infinite operand, the infinity wins or loses by its sign, whichever side it stands
  // on.
  EXPECT_EQ(&two.max(kPlus), &kPlus);
  EXPECT_EQ(&two.min(kPlus), &two);
  EXPECT_EQ(&two.max(kMinus), &two);
  EXPECT_EQ(&two.min(kMinus), &kMinus);
  EXPECT_EQ(&kPlus.max(two), &kPlus);
  EXPECT_EQ(&kMinus.max(two), &two);
  EXPECT_EQ(&kMinus.min(two), &kMinus);
  // Between infinities of the same sign the argument is returned.
  EXPECT_EQ(&kPlus.max(plus2), &plus2);
  EXPECT_EQ(&kPlus.min(plus2), &plus2);
  EXPECT_EQ(&kMinus.max(minus2), &minus2);
  EXPECT_EQ(&kMinus.min(minus2), &minus2);
  EXPECT_EQ(&kPlus.max(kMinus), &kPlus);
  EXPECT_EQ(&kPlus.min(kMinus), &kMinus);
  EXPECT_EQ(&kMinus.max(kPlus), &kPlus);
  EXPECT_EQ(&kMinus.min(kPlus), &kMinus);
}

}  // namespace
}  // namespace ruvex
