// The C functions over expressions: builders with their type check, kind
// tests, getters, positional access and the lists lent to callbacks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

// Gives each test an environment of its own, so the expressions and the warning count start fresh.
// The last error message is not part of the environment and has to be cleared separately.
class ExpressionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvex_reset_error_message();
    env_ = ruvex_env_new();
    // A fatal failure in SetUp skips the test body but still runs TearDown, which then destroys an
    // error handle. That is accepted.
    ASSERT_FALSE(ruvex_env_is_error(env_));
  }
  void TearDown() override {
    ruvex_env_destroy(env_);
    // Many tests end on a failure they expect, so its message is cleared before the next test.
    ruvex_reset_error_message();
  }
  ruvex_expr integer(long v) { return ruvex_expr_make_integer_constant(env_, v); }
  // Takes over the text the library returns: copies it, then frees it. A null result becomes
  // "<null>", because building a std::string from a null pointer is undefined, and a failed
  // comparison then shows what happened.
  std::string anml(ruvex_expr e) {
    char* text = ruvex_expr_get_anml(e);
    if (text == nullptr) return "<null>";
    std::string result(text);
    std::free(text);
    return result;
  }

  // The braces set the pointer to null, which makes this an error handle until SetUp succeeds.
  ruvex_env env_{};
};

TEST_F(ExpressionsTest, EqualExpressionsAreTheSameHandle) {
  ruvex_expr a = ruvex_expr_make_plus(env_, integer(1), integer(2));
  ruvex_expr b = ruvex_expr_make_plus(env_, integer(1), integer(2));
  ASSERT_FALSE(ruvex_expr_is_error(a));
  // The two sums are built separately but share one node, so equality comes down to comparing
  // pointers. The operands are shared in the same way.
  EXPECT_EQ(a.repr, b.repr);
  EXPECT_EQ(ruvex_expr_equality(a, b), 1);
  EXPECT_EQ(ruvex_expr_get_hash(a), ruvex_expr_get_hash(b));
  // Equality follows the structure and not the value: 2 + 1 is another expression than 1 + 2, as
  // operands are not reordered.
  ruvex_expr c = ruvex_expr_make_plus(env_, integer(2), integer(1));
  EXPECT_EQ(ruvex_expr_equality(a, c), 0);
  EXPECT_EQ(anml(a), "(1 + 2)");
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
}

TEST_F(ExpressionsTest, RationalConstantsAreExactAndInterned) {
  // 2/4 is reduced to 1/2 before the lookup, so both calls return the same node.
  ruvex_expr half = ruvex_expr_make_rational_constant(env_, 2, 4);
  EXPECT_EQ(half.repr, ruvex_expr_make_rational_constant(env_, 1, 2).repr);
  long num = 0, den = 0;
  ASSERT_EQ(ruvex_expr_get_rational_constant(env_, half, &num, &den), 0);
  EXPECT_EQ(num, 1);
  EXPECT_EQ(den, 2);
  // The sign moves to the numerator and the common factor 2 is divided out: 6/-4 becomes -3/2. The
  // denominator handed back is therefore positive.
  ASSERT_EQ(ruvex_expr_get_rational_constant(env_, ruvex_expr_make_rational_constant(env_, 6, -4),
                                             &num, &den),
            0);
  EXPECT_EQ(num, -3);
  EXPECT_EQ(den, 2);
  ASSERT_EQ(ruvex_expr_get_rational_constant(
                env_, ruvex_expr_make_rational_constant_from_float(env_, 0.1), &num, &den),
            0);
  // The exact value of the double nearest to 0.1, which is 3602879701896397 divided by 2 to the
  // power 55, and not 1/10. Both parts need a 64-bit long.
  EXPECT_EQ(num, 3602879701896397L);
  EXPECT_EQ(den, 36028797018963968L);
  ASSERT_EQ(ruvex_expr_get_rational_constant(
                env_, ruvex_expr_make_rational_constant_from_float(env_, -2.25), &num, &den),
            0);
  // -2.25 is exact in binary, so it gives the plain fraction -9/4.
  EXPECT_EQ(num, -9);
  EXPECT_EQ(den, 4);
  // A rational and an integer of the same value are different constants.
  ruvex_expr one_rational = ruvex_expr_make_rational_constant(env_, 1, 1);
  // Their text differs too: the rational prints as 1.0, the integer as 1.
  EXPECT_NE(one_rational.repr, integer(1).repr);
  EXPECT_EQ(anml(one_rational), "1.0");
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);

  // The zero denominator is reported before the environment is looked at.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_make_rational_constant(ruvex_env{nullptr}, 1, 0)));
  // The whole text is compared, so this message must come without an error class name in front.
  EXPECT_EQ(last_error(), "Divide by zero.");
  ruvex_reset_error_message();
  // Not-a-number has no exact fraction, so it is refused and no constant is made.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_make_rational_constant_from_float(env_, NAN)));
  EXPECT_EQ(last_error(), "InvalidParameterError: A finite number was expected, got nan");
}

TEST_F(ExpressionsTest, IntegerConstantsAreNotRationalOnes) {
  ruvex_expr three = integer(3);
  EXPECT_EQ(ruvex_expr_is_integer_constant(env_, three), 1);
  EXPECT_EQ(ruvex_expr_is_rational_constant(env_, three), 0);
  long v = 0;
  ASSERT_EQ(ruvex_expr_get_integer_constant(env_, three, &v), 0);
  EXPECT_EQ(v, 3);
  // LONG_MIN must survive the way in and out. Its magnitude is one more than LONG_MAX, so a
  // conversion that negated it as a long would overflow.
  ASSERT_EQ(ruvex_expr_get_integer_constant(env_, integer(LONG_MIN), &v), 0);
  EXPECT_EQ(v, LONG_MIN);
  // 11 and 12 are markers: a getter that fails must leave both outputs as they were. An integer is
  // refused here even though 3 could be written as 3/1.
  long num = 11, den = 12;
  EXPECT_EQ(ruvex_expr_get_rational_constant(env_, three, &num, &den), -1);
  EXPECT_EQ(last_error(), "InvalidParameterError: A rational constant was expected, got 3");
  EXPECT_EQ(num, 11);
  EXPECT_EQ(den, 12);
}

TEST_F(ExpressionsTest, ValuesBeyondALongFailWithAnOverflowMessage) {
  // The C builder takes a long, so a larger value can only be made through the C++ factory. The
  // node it returns is then wrapped in a handle by hand.
  auto& factory = ruvex::capi::environment_of_handle(env_.repr)->expression_factory;
  // This is 2 to the power 64, plus 5. Cut down to 64 bits it would read as 5, a believable wrong
  // answer, so the getter has to notice the overflow. The marker 7 must remain.
  ruvex_expr big{factory.make_integer_constant(ruvex::integer("18446744073709551621"))};
  long v = 7;
  EXPECT_EQ(ruvex_expr_get_integer_constant(env_, big, &v), -1);
  EXPECT_EQ(last_error(), "The value 18446744073709551621 does not fit in a C long");
  EXPECT_EQ(v, 7);
  ruvex_reset_error_message();
  // The numerator 1 fits, while the denominator, 2 to the power 65, does not. Since num must keep
  // its marker, both parts have to be checked before either is written.
  ruvex_expr huge_den{factory.make_rational_constant(
      ruvex::rational(ruvex::integer(1), ruvex::integer("36893488147419103232")))};
  long num = 5, den = 6;
  EXPECT_EQ(ruvex_expr_get_rational_constant(env_, huge_den, &num, &den), -1);
  EXPECT_EQ(last_error(), "The value 36893488147419103232 does not fit in a C long");
  EXPECT_EQ(num, 5);
  EXPECT_EQ(den, 6);
}

// Runs every kind test on every sample, so a test that answers yes too widely is caught as well as
// one that misses its own kind.
TEST_F(ExpressionsTest, EachKindTestAnswersForItsOwnKindOnly) {
  ruvex_expr t = ruvex_expr_make_true(env_);
  ruvex_expr f = ruvex_expr_make_false(env_);
  ruvex_expr one = integer(1), two = integer(2);
  ruvex_expr start = ruvex_expr_make_start_anchor(env_);
  ruvex_expr end = ruvex_expr_make_end_anchor(env_);
  // Used twice: as a sample of its own and as the interval of the temporal expression.
  ruvex_expr point = ruvex_expr_make_point_interval(env_, start);

  // The kind is the key that is matched against the names in the table of tests, so both tables
  // must spell it alike.
  struct Sample {
    const char* kind;
    ruvex_expr e;
  };
  // The operands must pass the type check, for a refused build would put an error handle in the
  // table. The loop asserts on that before it tests a sample.
  const std::vector<Sample> samples = {
      {"or", ruvex_expr_make_or(env_, t, f)},
      {"and", ruvex_expr_make_and(env_, t, f)},
      {"not", ruvex_expr_make_not(env_, t)},
      {"imply", ruvex_expr_make_imply(env_, t, f)},
      {"iff", ruvex_expr_make_iff(env_, t, f)},
      {"equals", ruvex_expr_make_equals(env_, one, two)},
      {"lt", ruvex_expr_make_lt(env_, one, two)},
      {"le", ruvex_expr_make_le(env_, one, two)},
      {"gt", ruvex_expr_make_gt(env_, one, two)},
      {"ge", ruvex_expr_make_ge(env_, one, two)},
      {"times", ruvex_expr_make_times(env_, one, two)},
      {"plus", ruvex_expr_make_plus(env_, one, two)},
      {"div", ruvex_expr_make_div(env_, one, two)},
      {"minus", ruvex_expr_make_minus(env_, one, two)},
      {"in_assign",
       ruvex_expr_make_in_assign(env_, ruvex_expr_make_duration_anchor(env_),
                                 ruvex_expr_make_closed_interval(env_, two, integer(5)))},
      {"open_interval", ruvex_expr_make_open_interval(env_, start, end)},
      {"closed_interval", ruvex_expr_make_closed_interval(env_, start, end)},
      {"left_open_interval", ruvex_expr_make_left_open_interval(env_, start, end)},
      {"right_open_interval", ruvex_expr_make_right_open_interval(env_, start, end)},
      {"point_interval", point},
      {"temporal_expression", ruvex_expr_make_temporal_expression(env_, point, t)},
      {"start_anchor", start},
      {"end_anchor", end},
      {"duration_anchor", ruvex_expr_make_duration_anchor(env_)},
      {"boolean_constant", f},
      {"rational_constant", ruvex_expr_make_rational_constant(env_, 1, 3)},
      {"integer_constant", one},
      {"contains",
       ruvex_expr_make_contains(env_, ruvex_expr_make_closed_interval(env_, start, end))},
  };
  using Test = int (*)(ruvex_env, ruvex_expr);
  // Five of these tests have no sample: assign and the references to a fluent, a constant, a
  // parameter and an instance. For them only the answer no is checked. A new kind needs an entry
  // here and, to check its yes, a sample above.
  const std::vector<std::pair<const char*, Test>> tests = {
      {"or", ruvex_expr_is_or},
      {"and", ruvex_expr_is_and},
      {"not", ruvex_expr_is_not},
      {"imply", ruvex_expr_is_imply},
      {"iff", ruvex_expr_is_iff},
      {"equals", ruvex_expr_is_equals},
      {"lt", ruvex_expr_is_lt},
      {"le", ruvex_expr_is_le},
      {"gt", ruvex_expr_is_gt},
      {"ge", ruvex_expr_is_ge},
      {"times", ruvex_expr_is_times},
      {"plus", ruvex_expr_is_plus},
      {"div", ruvex_expr_is_div},
      {"minus", ruvex_expr_is_minus},
      {"assign", ruvex_expr_is_assign},
      {"in_assign", ruvex_expr_is_in_assign},
      {"open_interval", ruvex_expr_is_open_interval},
      {"closed_interval", ruvex_expr_is_closed_interval},
      {"left_open_interval", ruvex_expr_is_left_open_interval},
      {"right_open_interval", ruvex_expr_is_right_open_interval},
      {"point_interval", ruvex_expr_is_point_interval},
      {"temporal_expression", ruvex_expr_is_temporal_expression},
      {"start_anchor", ruvex_expr_is_start_anchor},
      {"end_anchor", ruvex_expr_is_end_anchor},
      {"duration_anchor", ruvex_expr_is_duration_anchor},
      {"boolean_constant", ruvex_expr_is_boolean_constant},
      {"rational_constant", ruvex_expr_is_rational_constant},
      {"integer_constant", ruvex_expr_is_integer_constant},
      {"fluent_reference", ruvex_expr_is_fluent_reference},
      {"constant_reference", ruvex_expr_is_constant_reference},
      {"parameter_reference", ruvex_expr_is_parameter_reference},
      {"instance_reference", ruvex_expr_is_instance_reference},
      {"contains", ruvex_expr_is_contains},
  };
  for (const Sample& s : samples) {
    ASSERT_FALSE(ruvex_expr_is_error(s.e)) << s.kind << ": " << last_error();
    for (const auto& [name, is_kind] : tests) {
      // A point interval is also a closed interval.
      const bool expected =
          std::string(name) == s.kind ||
          (std::string(s.kind) == "point_interval" && std::string(name) == "closed_interval");
      // Compares with exactly 1 or 0. A plain truth test would take the failure value -1 for a
      // yes.
      EXPECT_EQ(is_kind(env_, s.e), expected ? 1 : 0) << s.kind << " tested as " << name;
    }
  }
  // With an error handle the answer is neither yes nor no but -1, and the message names the
  // parameter at fault.
  EXPECT_EQ(ruvex_expr_is_or(env_, ruvex_expr{nullptr}), -1);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'e'");
  ruvex_reset_error_message();
  // The same holds for the environment, and the expression passed here is valid, so the message
  // must name 'env'.
  EXPECT_EQ(ruvex_expr_is_or(ruvex_env{nullptr}, t), -1);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'env'");
}

TEST_F(ExpressionsTest, InAssignAcceptsOnlyTheDurationAndAClosedInterval) {
  ruvex_expr two = integer(2), five = integer(5);
  ruvex_expr closed = ruvex_expr_make_closed_interval(env_, two, five);
  ruvex_expr ok = ruvex_expr_make_in_assign(env_, ruvex_expr_make_duration_anchor(env_), closed);
  EXPECT_FALSE(ruvex_expr_is_error(ok)) << last_error();
  EXPECT_EQ(anml(ok), "(duration :in [2, 5])");
  // The interval is the one accepted above, so the refusal comes from the left operand. The
  // message still shows only the right one, [2, 5].
  EXPECT_TRUE(ruvex_expr_is_error(
      ruvex_expr_make_in_assign(env_, ruvex_expr_make_start_anchor(env_), closed)));
  EXPECT_EQ(last_error(),
            "InternalError: Found an :in assign having non-compatible operands: [2, 5]");
  ruvex_reset_error_message();
  // Now the left operand is right and the interval is open, which its text shows by round
  // brackets: (2, 5).
  EXPECT_TRUE(ruvex_expr_is_error(
      ruvex_expr_make_in_assign(env_, ruvex_expr_make_duration_anchor(env_),
                                ruvex_expr_make_open_interval(env_, two, five))));
  EXPECT_EQ(last_error(),
            "InternalError: Found an :in assign having non-compatible operands: (2, 5)");
}

TEST_F(ExpressionsTest, ContainsWithLabelAndDuration) {
  ruvex_expr interval = ruvex_expr_make_closed_interval(env_, ruvex_expr_make_start_anchor(env_),
                                                        ruvex_expr_make_end_anchor(env_));
  ruvex_expr plain = ruvex_expr_make_contains(env_, interval);
  ruvex_expr labelled = ruvex_expr_make_contains_with_label(env_, interval, "l1");
  ruvex_expr timed = ruvex_expr_make_contains_with_duration(env_, interval, integer(4));
  ASSERT_FALSE(ruvex_expr_is_error(timed)) << last_error();
  // The label is part of what makes the node, so the same interval with and without one gives two
  // expressions.
  EXPECT_NE(plain.repr, labelled.repr);
  EXPECT_EQ(ruvex_expr_get_arity(plain), 1);
  // The duration is stored as a second child after the interval, so the arity tells a timed
  // contains from a plain one.
  EXPECT_EQ(ruvex_expr_get_arity(timed), 2);
  EXPECT_EQ(ruvex_expr_get_child(timed, 1).repr, integer(4).repr);
  // The closed interval from the start to the end anchor is printed in its short form, [all].
  EXPECT_EQ(anml(labelled), "[all] contains l1:");
  // A null label is refused with a message that names the parameter and is not treated as having
  // no label.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_make_contains_with_label(env_, interval, nullptr)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: A null pointer was given for the parameter 'label'");
}

TEST_F(ExpressionsTest, PositionalAccessChecksTheIndex) {
  ruvex_expr sum = ruvex_expr_make_plus(env_, integer(1), integer(2));
  EXPECT_EQ(ruvex_expr_get_arity(sum), 2);
  EXPECT_EQ(ruvex_expr_get_child(sum, 0).repr, integer(1).repr);
  EXPECT_EQ(ruvex_expr_get_child(sum, 1).repr, integer(2).repr);
  // A constant has no children, and 0 is a proper answer that sets no message.
  EXPECT_EQ(ruvex_expr_get_arity(integer(1)), 0);
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);

  // Index 2 equals the number of children, the first value out of range, which catches a check
  // that is off by one.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_get_child(sum, 2)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: Child index 2 is out of range for an expression with 2 "
            "children");
  ruvex_reset_error_message();
  // Combines the largest index with an expression that has no children, where computing count - 1
  // in unsigned arithmetic would wrap to the same large number.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_get_child(integer(1), UINT_MAX)));
  EXPECT_NE(ruvex_get_last_error_message(), nullptr);
  ruvex_reset_error_message();
  // Failure is -1, which keeps it apart from the 0 of a constant.
  EXPECT_EQ(ruvex_expr_get_arity(ruvex_expr{nullptr}), -1);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'e'");
}

TEST_F(ExpressionsTest, HashAndEqualityOfAnErrorHandleFailWithTheDerefMessage) {
  // 0 is the failure value here, but nothing in the number marks it as one. A caller has to look
  // at the pending message.
  EXPECT_EQ(ruvex_expr_get_hash(ruvex_expr{nullptr}), 0u);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'e'");
  ruvex_reset_error_message();
  // Two error handles do not count as equal, although both pointers are null. The result 0 looks
  // the same as an ordinary "different", so only the message reveals the failure. It names 'b'
  // even though both operands are bad.
  EXPECT_EQ(ruvex_expr_equality(ruvex_expr{nullptr}, ruvex_expr{nullptr}), 0);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'b'");
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_expr_equality(integer(1), ruvex_expr{nullptr}), 0);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'b'");
}

TEST_F(ExpressionsTest, GettersRefuseOtherKinds) {
  ruvex_expr three = integer(3);
  ruvex_expr t = ruvex_expr_make_true(env_);
  // This getter returns the value itself, 1 or 0, and keeps -1 for failure. It needs no output
  // parameter, unlike the integer getter.
  EXPECT_EQ(ruvex_expr_get_boolean_constant(env_, t), 1);
  EXPECT_EQ(ruvex_expr_get_boolean_constant(env_, ruvex_expr_make_false(env_)), 0);
  // The call is stored as a function so that it runs inside the loop, after the reset. Calls made
  // while the table is built would overwrite each other's message.
  struct Case {
    const char* what;
    std::function<bool()> fails;
    const char* message;
  };
  // Declared before the table because the integer case captures it by reference.
  long v = 0;
  const Case cases[] = {
      {"boolean", [&] { return ruvex_expr_get_boolean_constant(env_, three) == -1; },
       "InvalidParameterError: A boolean constant was expected"},
      {"integer", [&] { return ruvex_expr_get_integer_constant(env_, t, &v) == -1; },
       "InvalidParameterError: An integer constant was expected"},
      {"fluent", [&] { return ruvex_fluent_is_error(ruvex_expr_get_fluent(env_, three)); },
       "InvalidParameterError: A fluent reference was expected"},
      {"constant", [&] { return ruvex_constant_is_error(ruvex_expr_get_constant(env_, three)); },
       "InvalidParameterError: A constant reference was expected"},
      {"parameter", [&] { return ruvex_param_is_error(ruvex_expr_get_parameter(env_, three)); },
       "InvalidParameterError: A parameter reference was expected"},
      {"instance", [&] { return ruvex_instance_is_error(ruvex_expr_get_instance(env_, three)); },
       "InvalidParameterError: An instance reference was expected"},
  };
  for (const Case& c : cases) {
    // Without this reset, a getter that failed silently could pass on the message of the case
    // before it.
    ruvex_reset_error_message();
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(last_error(), c.message) << c.what;
  }
}

TEST_F(ExpressionsTest, ARefusedBuildKeepsItsMessageUntilReset) {
  // The build is refused because 3 is not boolean. The message shows the expression that was
  // tried, although no handle for it is returned.
  ruvex_expr bad = ruvex_expr_make_and(env_, ruvex_expr_make_true(env_), integer(3));
  EXPECT_TRUE(ruvex_expr_is_error(bad));
  const std::string message = last_error();
  EXPECT_EQ(message, "TypeCheckingError: Found an and having a non-boolean operand: (true and 3)");
  // The same ill-typed expression fails again with the same message.
  ruvex_reset_error_message();
  // A second attempt must be checked again. If the refused node had stayed behind as a shared
  // expression, this build could find it and succeed.
  EXPECT_TRUE(
      ruvex_expr_is_error(ruvex_expr_make_and(env_, ruvex_expr_make_true(env_), integer(3))));
  EXPECT_EQ(last_error(), message);
  // A later success does not clear it.
  EXPECT_FALSE(ruvex_expr_is_error(ruvex_expr_make_not(env_, ruvex_expr_make_true(env_))));
  EXPECT_EQ(last_error(), message);
  // A null operand fails with the conversion message.
  ruvex_reset_error_message();
  // The message names the operand, so the handle is rejected before there is anything to type
  // check.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_make_not(env_, ruvex_expr{nullptr})));
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'operand'");
}

TEST_F(ExpressionsTest, ReferencesAreCheckedAgainstTheirParametersAndWarningsCollected) {
  ruvex_type robot = ruvex_user_type_new(env_, "robot");
  ruvex_type boolean = ruvex_boolean_type(env_);
  // The bounds 0 and 3 matter below, where 5 is compared with x and then assigned to it.
  ruvex_type small = ruvex_integer_type_lub(env_, 0, 3);
  ruvex_param r = ruvex_parameter_new("r", robot);
  // ready takes one robot, so a reference to it needs exactly one argument. x, below, takes none.
  ruvex_fluent ready = ruvex_fluent_new(env_, "ready", boolean, nullptr, 0, &r, 1);
  ruvex_fluent x = ruvex_fluent_new(env_, "x", small, nullptr, 0, nullptr, 0);
  ruvex_instance r1 = ruvex_instance_new(env_, "r1", robot);

  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_make_fluent_reference(env_, ready, nullptr, 0)));
  EXPECT_EQ(last_error(),
            "TypeCheckingError: Found a fluent reference having wrong number of parameters");
  ruvex_reset_error_message();
  // The second entry is an error handle on purpose. With a count of 2 the list is refused at
  // position 1, counting from 0, before the wrong number of arguments is noticed. With a count of
  // 1 only r1 is read and the reference is built.
  ruvex_expr args[2] = {ruvex_expr_make_instance_reference(env_, r1), ruvex_expr{nullptr}};
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_make_fluent_reference(env_, ready, args, 2)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: An error handle was given for the handle 1 of the parameter "
            "'arguments'");
  ruvex_reset_error_message();
  ruvex_expr ready_r1 = ruvex_expr_make_fluent_reference(env_, ready, args, 1);
  ASSERT_FALSE(ruvex_expr_is_error(ready_r1)) << last_error();
  EXPECT_EQ(anml(ready_r1), "ready(r1)");
  // Returns a handle that is destroyed on its own, apart from ready. The two are therefore
  // compared with the equality function and not by pointer.
  ruvex_fluent back = ruvex_expr_get_fluent(env_, ready_r1);
  EXPECT_EQ(ruvex_fluent_equality(back, ready), 1);
  ruvex_fluent_destroy(back);

  // An equality whose bounds cannot meet is accepted with one warning.
  ruvex_expr x_ref = ruvex_expr_make_fluent_reference(env_, x, nullptr, 0);
  // The references refused above were errors and must not have been collected as warnings, so the
  // count of 1 below comes from the equality alone.
  EXPECT_EQ(ruvex_env_get_warnings_num(env_), 0);
  // The constant 5 is typed as integer [5, 5] and x as integer [0, 3]. The ranges do not meet, so
  // the comparison can never hold, but it is still well formed and only earns a warning.
  EXPECT_FALSE(ruvex_expr_is_error(ruvex_expr_make_equals(env_, x_ref, integer(5))));
  ASSERT_EQ(ruvex_env_get_warnings_num(env_), 1);
  EXPECT_STREQ(ruvex_env_get_warning(env_, 0),
               "Equality operands bounds not compatible: integer [0, 3] and integer [5, 5]");
  // The assignment of the same value is refused.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_make_assign(env_, x_ref, integer(5))));
  EXPECT_EQ(last_error(),
            "TypeCheckingError: Found an assign having non-compatible operands: (x := 5)");

  // The handles of types, parameters, fluents and instances are destroyed one by one. Expression
  // handles get no destroy call, and TearDown gives up the environment afterwards.
  ruvex_instance_destroy(r1);
  ruvex_fluent_destroy(x);
  ruvex_fluent_destroy(ready);
  ruvex_parameter_destroy(r);
  ruvex_type_destroy(small);
  ruvex_type_destroy(boolean);
  ruvex_type_destroy(robot);
}

TEST_F(ExpressionsTest, CallbackListsAppendAndCheckTheIndex) {
  std::vector<ruvex::Node*> list;
  // Lends the list to the C functions, as is done for a callback. It was given the list's address,
  // so it must be declared after the list to be destroyed before it, and it has to live as long as
  // the vector handle is used.
  const ruvex::capi::Lent lent(ruvex::capi::LentKind::vector, &list);
  ruvex_vector_expr vector{lent.ticket()};
  // Appends straight to the C++ list above, whose size is checked at the end.
  EXPECT_EQ(ruvex_vector_add_expr(vector, integer(4)), 0);
  EXPECT_EQ(ruvex_vector_add_expr(vector, integer(5)), 0);
  EXPECT_EQ(ruvex_vector_get_expr(vector, 1).repr, integer(5).repr);
  // Two elements have the indices 0 and 1, so 2 is the first one refused.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_vector_get_expr(vector, 2)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: Element index 2 is out of range for a vector with 2 elements");
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_vector_add_expr(vector, ruvex_expr{nullptr}), -1);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'e'");
  // The refused append must not have left a null entry behind, so the size is still 2.
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(ExpressionsTest, ScopingTakesTheObjectThenTheMember) {
  ruvex_type robot = ruvex_user_type_new(env_, "robot");
  ruvex_type boolean = ruvex_boolean_type(env_);
  ruvex_instance r1 = ruvex_instance_new(env_, "r1", robot);
  ruvex_fluent on = ruvex_fluent_new(env_, "on", boolean, nullptr, 0, nullptr, 0);
  ruvex_expr object = ruvex_expr_make_instance_reference(env_, r1);
  // The fluent takes no parameters, so it can be referenced alone and then placed under the
  // object.
  ruvex_expr member = ruvex_expr_make_fluent_reference(env_, on, nullptr, 0);

  ruvex_expr dot = ruvex_expr_make_scoping(env_, object, member);
  ASSERT_FALSE(ruvex_expr_is_error(dot)) << last_error();
  {
    // A frame of its own, so that naming the environment here leaves no
    // call environment behind for later calls.
    const ruvex::capi::CallFrame frame;
    // Asks the C++ factory for the kind of the node, with both handles converted back to C++
    // objects.
    EXPECT_TRUE(ruvex::capi::TO_CXX_PTR(env_, "env_")
                    .expression_factory.is_scoping(ruvex::capi::TO_CXX_PTR(dot, "dot")));
  }
  EXPECT_EQ(ruvex_expr_get_arity(dot), 2);
  // The object is child 0 and the member child 1, the same order as in the builder and in the text
  // r1.on.
  EXPECT_EQ(ruvex_expr_get_child(dot, 0).repr, object.repr);
  EXPECT_EQ(ruvex_expr_get_child(dot, 1).repr, member.repr);
  EXPECT_EQ(anml(dot), "r1.on");
  EXPECT_EQ(ruvex_expr_make_scoping(env_, object, member).repr, dot.repr);
  // The order of the operands is part of the expression, so swapping them must not lead back to
  // the same node.
  EXPECT_NE(ruvex_expr_make_scoping(env_, member, object).repr, dot.repr);
  // The access has the member's type: it may stand where a boolean does.
  EXPECT_FALSE(ruvex_expr_is_error(ruvex_expr_make_and(env_, dot, ruvex_expr_make_true(env_))))
      << last_error();
  // Covers every call since SetUp, so none of the builds, the swapped one included, may have set a
  // message.
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);

  // The object is valid here, so the message has to name 'member', the operand that is at fault.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_make_scoping(env_, object, ruvex_expr{nullptr})));
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'member'");
  ruvex_reset_error_message();
  // Both operands are valid and only the environment is an error handle, which the message must
  // show.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_make_scoping(ruvex_env{nullptr}, object, member)));
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'env'");

  ruvex_fluent_destroy(on);
  ruvex_instance_destroy(r1);
  ruvex_type_destroy(boolean);
  ruvex_type_destroy(robot);
}

}  // namespace
