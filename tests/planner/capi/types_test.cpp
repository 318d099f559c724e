// The C functions over value types: interning, names, bounds and their
// refusals, finiteness, and filling user types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

// Checks how the C interface makes, compares, names and queries value types, and how it fills user
// types with members. Each test works in a fresh environment and passes the types it makes through
// keep, so that the teardown can release them before the environment. Results come back as return
// values or through output pointers, while the reason for a failure is read from the last error
// message. That message stays until it is reset, which is why resets stand between one expected
// failure and the next.
class TypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvex_reset_error_message();
    env_ = ruvex_env_new();
    ASSERT_FALSE(ruvex_env_is_error(env_));
  }
  void TearDown() override {
    for (ruvex_type t : types_) ruvex_type_destroy(t);
    ruvex_env_destroy(env_);
    ruvex_reset_error_message();
  }
  // Keeps the handle for release at the end of the test.
  ruvex_type keep(ruvex_type t) {
    types_.push_back(t);
    return t;
  }
  static std::string name(ruvex_type t) {
    // A null name becomes visible text, since a std::string must not be built from a null pointer.
    const char* n = ruvex_type_get_name(t);
    return n == nullptr ? std::string("<null>") : std::string(n);
  }

  ruvex_env env_{};
  std::vector<ruvex_type> types_;
};

TEST_F(TypesTest, TypesAreInternedAndNamed) {
  ruvex_type a = keep(ruvex_integer_type_lub(env_, 0, 10));
  ruvex_type b = keep(ruvex_integer_type_lub(env_, 0, 10));
  EXPECT_NE(a.repr, b.repr);                // two handles ...
  EXPECT_EQ(ruvex_type_equality(a, b), 1);  // ... to one type
  // Equal types must have equal hashes, or a hash table keyed by type would miss entries made
  // through another handle.
  EXPECT_EQ(ruvex_type_get_hash(a), ruvex_type_get_hash(b));
  // A single differing bound, 11 instead of 10, is enough to make another type.
  EXPECT_EQ(ruvex_type_equality(a, keep(ruvex_integer_type_lub(env_, 0, 11))), 0);

  // An absent bound is printed as infinity on its side, but an integer type without bounds is just
  // "integer". The bounds 5 and 1 are accepted and printed in the order given. Float bounds are
  // printed as reduced fractions: 0.5 becomes 1/2, 2.0 becomes 2 and -1.5 becomes -3/2.
  const std::pair<ruvex_type, const char*> names[] = {
      {keep(ruvex_boolean_type(env_)), "boolean"},
      {keep(ruvex_integer_type(env_)), "integer"},
      {a, "integer [0, 10]"},
      {keep(ruvex_integer_type_lb(env_, 0)), "integer [0, infinity]"},
      {keep(ruvex_integer_type_ub(env_, -4)), "integer [-infinity, -4]"},
      {keep(ruvex_integer_type_lub(env_, 5, 1)), "integer [5, 1]"},
      {keep(ruvex_rational_type(env_)), "float"},
      {keep(ruvex_rational_type_lub(env_, 0.5f, 2.0f)), "float [1/2, 2]"},
      {keep(ruvex_rational_type_ub(env_, -1.5f)), "float [-infinity, -3/2]"},
      {keep(ruvex_user_type_new(env_, "robot")), "robot"},
  };
  for (const auto& [type, expected] : names) EXPECT_EQ(name(type), expected);
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
}

TEST_F(TypesTest, KindsFinitenessAndBoundPresence) {
  struct Case {
    ruvex_type type;
    // The expected answers of the seven queries, in the order in which the loop below asks them.
    int boolean, integer, rational, user, finite, lower, upper;
  };
  // An integer type is finite only with both bounds, even when they are reversed as in [5, 1]. A
  // rational type with both bounds is finite when they coincide: [1.5, 1.5] holds one value, while
  // [1, 2] holds infinitely many. Boolean and user types are finite but report no bounds.
  const Case cases[] = {
      {keep(ruvex_boolean_type(env_)), 1, 0, 0, 0, 1, 0, 0},
      {keep(ruvex_integer_type(env_)), 0, 1, 0, 0, 0, 0, 0},
      {keep(ruvex_integer_type_lb(env_, 0)), 0, 1, 0, 0, 0, 1, 0},
      {keep(ruvex_integer_type_ub(env_, 0)), 0, 1, 0, 0, 0, 0, 1},
      {keep(ruvex_integer_type_lub(env_, 5, 1)), 0, 1, 0, 0, 1, 1, 1},
      {keep(ruvex_rational_type(env_)), 0, 0, 1, 0, 0, 0, 0},
      {keep(ruvex_rational_type_lub(env_, 1.5f, 1.5f)), 0, 0, 1, 0, 1, 1, 1},
      {keep(ruvex_rational_type_lub(env_, 1.0f, 2.0f)), 0, 0, 1, 0, 0, 1, 1},
      {keep(ruvex_user_type_new(env_, "robot")), 0, 0, 0, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // The printed name tells in a failure message which row of the table was wrong.
    const std::string n = name(c.type);
    EXPECT_EQ(ruvex_type_is_boolean(c.type), c.boolean) << n;
    EXPECT_EQ(ruvex_type_is_integer(c.type), c.integer) << n;
    EXPECT_EQ(ruvex_type_is_rational(c.type), c.rational) << n;
    EXPECT_EQ(ruvex_type_is_user(c.type), c.user) << n;
    EXPECT_EQ(ruvex_type_is_finite_domain(c.type), c.finite) << n;
    EXPECT_EQ(ruvex_type_has_lower_bound(c.type), c.lower) << n;
    EXPECT_EQ(ruvex_type_has_upper_bound(c.type), c.upper) << n;
  }
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
}

TEST_F(TypesTest, BoundsAreWrittenExactly) {
  long lo = 0, num = 0, den = 0;
  // The return value is only the status, 0 for success; the bound itself is written through the
  // pointer.
  ASSERT_EQ(ruvex_type_get_integer_lower_bound(keep(ruvex_integer_type_lub(env_, -3, 7)), &lo), 0);
  EXPECT_EQ(lo, -3);
  ASSERT_EQ(ruvex_type_get_integer_upper_bound(keep(ruvex_integer_type_ub(env_, 9)), &lo), 0);
  EXPECT_EQ(lo, 9);
  // The float 0.1 is exactly 13421773/134217728.
  ASSERT_EQ(
      ruvex_type_get_rational_lower_bound(keep(ruvex_rational_type_lb(env_, 0.1f)), &num, &den), 0);
  // The numerator is odd and the denominator is 2 to the power of 27, so the fraction is already
  // in lowest terms. The result is the value of the float, not the decimal 1/10.
  EXPECT_EQ(num, 13421773);
  EXPECT_EQ(den, 134217728);
  ASSERT_EQ(ruvex_type_get_rational_upper_bound(keep(ruvex_rational_type_lub(env_, -1.0f, -0.75f)),
                                                &num, &den),
            0);
  // -0.75 is reduced to -3/4, with the sign on the numerator and a positive denominator.
  EXPECT_EQ(num, -3);
  EXPECT_EQ(den, 4);
}

TEST_F(TypesTest, BoundRefusalsLeaveTheOutputsAlone) {
  // Three distinct marker values, compared again after the four refused calls, show that no
  // refusal wrote to an output.
  long v = 42, num = 43, den = 44;
  ruvex_type boolean = keep(ruvex_boolean_type(env_));
  EXPECT_EQ(ruvex_type_get_integer_lower_bound(boolean, &v), -1);
  EXPECT_EQ(last_error(), "The given type is not an integer!");
  ruvex_reset_error_message();
  // The type does have a lower bound, 0, but it is an integer type, and the rational query refuses
  // it for its kind.
  EXPECT_EQ(
      ruvex_type_get_rational_lower_bound(keep(ruvex_integer_type_lub(env_, 0, 1)), &num, &den),
      -1);
  EXPECT_EQ(last_error(), "The given type is not an rational!");
  ruvex_reset_error_message();
  // The kind is right this time, but only the lower bound was given, so the refusal is about the
  // missing bound.
  EXPECT_EQ(ruvex_type_get_integer_upper_bound(keep(ruvex_integer_type_lb(env_, 0)), &v), -1);
  EXPECT_EQ(last_error(), "InvalidParameterError: No upper bound exists.");
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_type_get_rational_lower_bound(keep(ruvex_rational_type(env_)), &num, &den), -1);
  EXPECT_EQ(last_error(), "InvalidParameterError: No lower bound exists.");
  EXPECT_EQ(v, 42);
  EXPECT_EQ(num, 43);
  EXPECT_EQ(den, 44);
  // Bound presence on other kinds is simply 0.
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_type_has_lower_bound(boolean), 0);
  EXPECT_EQ(ruvex_type_has_upper_bound(keep(ruvex_user_type_new(env_, "robot"))), 0);
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
  // A non-finite float has no exact value.
  EXPECT_TRUE(ruvex_type_is_error(ruvex_rational_type_lb(env_, INFINITY)));
  // The refused call gave an error handle, so there is no type to keep.
  EXPECT_EQ(last_error(), "InvalidParameterError: A finite bound was expected, got inf");
}

TEST_F(TypesTest, UserTypesPerNameAndPerEnvironment) {
  ruvex_type a = keep(ruvex_user_type_new(env_, "robot"));
  // Asking for a name again in the same environment is no redefinition: it gives another handle to
  // the same type.
  EXPECT_EQ(ruvex_type_equality(a, keep(ruvex_user_type_new(env_, "robot"))), 1);
  ruvex_env other = ruvex_env_new();
  // This handle is not kept, because its environment is destroyed within the test, before the
  // teardown releases the kept types.
  ruvex_type b = ruvex_user_type_new(other, "robot");
  // The same name in another environment is a different type.
  EXPECT_EQ(ruvex_type_equality(a, b), 0);
  ruvex_type_destroy(b);
  ruvex_env_destroy(other);
  EXPECT_TRUE(ruvex_type_is_error(ruvex_user_type_new(env_, nullptr)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: A null pointer was given for the parameter 'name'");
}

TEST_F(TypesTest, FillingAUserTypeRefusesClashesAndOtherKinds) {
  ruvex_type robot = keep(ruvex_user_type_new(env_, "robot"));
  ruvex_type boolean = keep(ruvex_boolean_type(env_));
  ruvex_fluent ready = ruvex_fluent_new(env_, "ready", boolean, nullptr, 0, nullptr, 0);
  // Two fluents may share a name as long as they stand alone; the clash arises only when both are
  // added to one user type.
  ruvex_fluent ready_int =
      ruvex_fluent_new(env_, "ready", keep(ruvex_integer_type(env_)), nullptr, 0, nullptr, 0);
  ruvex_action ready_action =
      ruvex_action_new(env_, "ready", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  ASSERT_FALSE(ruvex_fluent_is_error(ready_int)) << last_error();

  EXPECT_EQ(ruvex_user_type_add_fluent(robot, ready), 0);
  // The name alone decides: a different value type does not make the second fluent acceptable.
  EXPECT_EQ(ruvex_user_type_add_fluent(robot, ready_int), -1);
  EXPECT_EQ(last_error(), "RedefinitionError: Name 'ready' already defined in this scope");
  ruvex_reset_error_message();
  // Fluents and actions of a user type share one scope, so the action clashes with the fluent that
  // was added first.
  EXPECT_EQ(ruvex_user_type_add_action(robot, ready_action), -1);
  EXPECT_EQ(last_error(), "RedefinitionError: Name 'ready' already defined in this scope");

  ruvex_type object = keep(ruvex_user_type_new(env_, "object"));
  EXPECT_EQ(ruvex_user_type_add_base_type(robot, object), 0);
  // Adding the same base type again succeeds, unlike adding a second member of the same name.
  EXPECT_EQ(ruvex_user_type_add_base_type(robot, object), 0);

  // A type of another kind is not taken for a user type.
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_user_type_add_fluent(boolean, ready), -1);
  EXPECT_EQ(last_error(), "InvalidParameterError: A user type was expected, got boolean");
  ruvex_reset_error_message();
  // Here the outer type is a user type and the inner one is not, so the check covers the nested
  // argument too.
  EXPECT_EQ(ruvex_user_type_add_user_type(robot, boolean), -1);
  EXPECT_EQ(last_error(), "InvalidParameterError: A user type was expected, got boolean");
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_user_type_add_fluent(ruvex_type{nullptr}, ready), -1);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'user_type'");

  ruvex_fluent_destroy(ready);
  ruvex_fluent_destroy(ready_int);
  ruvex_action_destroy(ready_action);
}

// A type that contained itself had the printers and the flattener recurse
// without end: such a nesting is refused, whatever the path back.
TEST_F(TypesTest, NestingThatWouldMakeATypeContainItselfIsRefused) {
  ruvex_type garage = keep(ruvex_user_type_new(env_, "garage"));
  ruvex_type bay = keep(ruvex_user_type_new(env_, "bay"));
  ruvex_type lift = keep(ruvex_user_type_new(env_, "lift"));
  // Builds the chain garage, bay, lift, each type containing the next, which the refused cases
  // below try to close.
  ASSERT_EQ(ruvex_user_type_add_user_type(garage, bay), 0) << last_error();
  ASSERT_EQ(ruvex_user_type_add_user_type(bay, lift), 0) << last_error();
  // The cases close the cycle at three distances: garage in itself, garage in the bay it contains
  // directly, and garage in lift, which it contains only through bay. The last one is found only
  // by following the nesting down more than one level.
  const struct {
    ruvex_type outer, inner;
    const char* message;
  } refused[] = {
      {garage, garage, "InvalidParameterError: User type 'garage' cannot be nested in itself"},
      {bay, garage,
       "InvalidParameterError: User type 'garage' cannot be nested in user type 'bay': 'garage' "
       "contains 'bay', which would then contain itself"},
      {lift, garage,
       "InvalidParameterError: User type 'garage' cannot be nested in user type 'lift': 'garage' "
       "contains 'lift', which would then contain itself"},
  };
  for (const auto& r : refused) {
    ruvex_reset_error_message();
    EXPECT_EQ(ruvex_user_type_add_user_type(r.outer, r.inner), -1);
    EXPECT_EQ(last_error(), r.message);
  }
  // A type nested in two places is no cycle.
  ruvex_type depot = keep(ruvex_user_type_new(env_, "depot"));
  ruvex_reset_error_message();
  // lift now sits in both bay and depot, but neither path leads from lift back to itself.
  EXPECT_EQ(ruvex_user_type_add_user_type(depot, lift), 0) << last_error();

  // What was accepted prints and plans.
  ruvex_problem problem = ruvex_problem_new(env_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                            &garage, 1, nullptr, 0);
  ASSERT_FALSE(ruvex_problem_is_error(problem)) << last_error();
  char* text = ruvex_problem_get_anml(problem);
  // The assertion must come before the next line, which builds a string from the pointer. The text
  // belongs to the caller, who releases it with free.
  ASSERT_NE(text, nullptr) << last_error();
  EXPECT_EQ(std::string(text), "type garage with {\ntype bay with {\ntype lift;\n};\n};\n\n");
  std::free(text);
  ruvex_ttplan plan = ruvex_do_ftp_planning(problem);
  // Only the absence of an error message is checked here, not what the plan contains.
  EXPECT_EQ(last_error(), "<none>");
  ruvex_ttplan_destroy(plan);
  ruvex_problem_destroy(problem);
}

TEST_F(TypesTest, HashAndEqualityOfAnErrorHandleFail) {
  ruvex_type boolean = keep(ruvex_boolean_type(env_));
  // A failed hash returns 0, so the message is what shows that the call failed.
  EXPECT_EQ(ruvex_type_get_hash(ruvex_type{nullptr}), 0u);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 't'");
  ruvex_reset_error_message();
  // Here 0 could equally mean that the types differ; only the message tells the error from that
  // answer. It names 'b', the second parameter, as the one at fault.
  EXPECT_EQ(ruvex_type_equality(boolean, ruvex_type{nullptr}), 0);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'b'");
}

}  // namespace
