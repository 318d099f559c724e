// The C functions over parameters, fluents, constants, instances, actions,
// function values and simulated effects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/model/action.hpp"
#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

// Each test runs on its own fixture object, so its environment and its two type handles are fresh.
// The error message lives outside the environment, which is why it is cleared on both sides of a
// test. Whatever else a test creates, it releases itself before TearDown destroys the environment.
class ModelObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing comes first, so that text left by an earlier test cannot upset the checks that
    // expect no message at all.
    ruvex_reset_error_message();
    env_ = ruvex_env_new();
    // A fatal failure here makes gtest skip the test body but still run TearDown, so the handles
    // must hold a defined value even when the lines below did not run.
    ASSERT_FALSE(ruvex_env_is_error(env_));
    boolean_ = ruvex_boolean_type(env_);
    robot_ = ruvex_user_type_new(env_, "robot");
  }
  void TearDown() override {
    // The types are released while the environment they were made from still exists; the
    // environment goes last.
    ruvex_type_destroy(boolean_);
    ruvex_type_destroy(robot_);
    ruvex_env_destroy(env_);
    ruvex_reset_error_message();
  }
  // Takes over a text the caller must free: it is copied, then freed with std::free. A null gives
  // "<null>", because building a std::string from a null pointer is undefined, and a comparison
  // then fails with readable text. It fits the `_get_anml` and `_get_string` results; the names
  // from `_get_name` are compared in place and not freed.
  static std::string take(char* text) {
    if (text == nullptr) return "<null>";
    std::string result(text);
    std::free(text);
    return result;
  }

  // The braces zero the handles, so TearDown passes null handles rather than garbage if SetUp
  // stops early.
  ruvex_env env_{};
  ruvex_type boolean_{};
  ruvex_type robot_{};
};

// Two parameters made from the same name and type stay distinct, while two fluents made from the
// same definition compare equal. The second half of the test shows how the first rule reaches into
// the second, since a parameter is part of a fluent's definition.
TEST_F(ModelObjectsTest, ParametersAreNeverSharedButFluentsAre) {
  ruvex_param p1 = ruvex_parameter_new("r", robot_);
  ruvex_param p2 = ruvex_parameter_new("r", robot_);
  EXPECT_EQ(ruvex_param_equality(p1, p2), 0);
  EXPECT_STREQ(ruvex_param_get_name(p1), "r");
  // The getter gives a handle of its own, released here; `robot_` stays valid for TearDown.
  ruvex_type t = ruvex_param_get_type(p1);
  EXPECT_EQ(ruvex_type_equality(t, robot_), 1);
  ruvex_type_destroy(t);

  ruvex_fluent a = ruvex_fluent_new(env_, "on", boolean_, nullptr, 0, nullptr, 0);
  ruvex_fluent b = ruvex_fluent_new(env_, "on", boolean_, nullptr, 0, nullptr, 0);
  EXPECT_EQ(ruvex_fluent_equality(a, b), 1);
  EXPECT_EQ(ruvex_fluent_get_hash(a), ruvex_fluent_get_hash(b));
  // `c` and `d` would read the same when printed, "at(robot r)". They differ only in the parameter
  // object, `p1` against `p2`, and that is enough to make them different fluents.
  ruvex_fluent c = ruvex_fluent_new(env_, "at", boolean_, nullptr, 0, &p1, 1);
  ruvex_fluent d = ruvex_fluent_new(env_, "at", boolean_, nullptr, 0, &p2, 1);
  EXPECT_EQ(ruvex_fluent_equality(c, d), 0);
  EXPECT_EQ(ruvex_fluent_get_arity(c), 1);
  EXPECT_EQ(ruvex_fluent_get_arity(a), 0);
  EXPECT_STREQ(ruvex_fluent_get_name(c), "at");
  EXPECT_EQ(take(ruvex_fluent_get_anml(c)), "at(robot r)");

  // Destroying one of two handles to the same fluent leaves the other usable.
  ruvex_fluent_destroy(b);
  EXPECT_STREQ(ruvex_fluent_get_name(a), "on");
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);

  // `b` is left out because it was destroyed above; listing it again would release the same handle
  // twice.
  for (ruvex_fluent f : {a, c, d}) ruvex_fluent_destroy(f);
  ruvex_parameter_destroy(p1);
  ruvex_parameter_destroy(p2);
}

// The end of an iteration and a failure both give an error handle, and only the message tells them
// apart: running off the end leaves none, while a null iterator sets one. A caller that loops
// until the first error handle has to check the message afterwards to know which it met.
TEST_F(ModelObjectsTest, ParameterIteratorWalksInOrderAndEndsWithoutMessage) {
  ruvex_param params[2] = {ruvex_parameter_new("x", robot_), ruvex_parameter_new("y", boolean_)};
  ruvex_fluent f = ruvex_fluent_new(env_, "f", boolean_, nullptr, 0, params, 2);
  ruvex_param_iter it = ruvex_fluent_get_parameters(f);
  std::vector<std::string> names;
  for (ruvex_param p = ruvex_param_iter_next(it); !ruvex_param_is_error(p);
       p = ruvex_param_iter_next(it)) {
    // The name is copied into the vector before the handle is destroyed, so the list does not
    // depend on how long the returned pointer stays valid.
    names.push_back(ruvex_param_get_name(p));
    // Every step hands out a new handle that the loop releases. The handles in `params` are
    // separate ones and are released at the end of the test.
    ruvex_parameter_destroy(p);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y"}));
  // The loop has already consumed the end once; asking again must give the same answer rather than
  // wrap round or fail.
  EXPECT_TRUE(ruvex_param_is_error(ruvex_param_iter_next(it)));
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
  ruvex_param_iter_destroy(it);

  // With no parameters, the very first step is already the end.
  ruvex_fluent g = ruvex_fluent_new(env_, "g", boolean_, nullptr, 0, nullptr, 0);
  ruvex_param_iter empty = ruvex_fluent_get_parameters(g);
  EXPECT_TRUE(ruvex_param_is_error(ruvex_param_iter_next(empty)));
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
  ruvex_param_iter_destroy(empty);

  EXPECT_TRUE(ruvex_param_is_error(ruvex_param_iter_next(ruvex_param_iter{nullptr})));
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'it'");

  ruvex_fluent_destroy(f);
  ruvex_fluent_destroy(g);
  for (ruvex_param p : params) ruvex_parameter_destroy(p);
}

// Each block makes one call that must be refused and compares the whole message. The resets
// between blocks matter: without them a call that set no message could pass on the text of the
// call before.
TEST_F(ModelObjectsTest, CreatorsRefuseNullTextsAndBadHandles) {
  // The first entry is valid, so the refusal has to come from the second. The message counts from
  // zero and calls it text 1.
  const char* path[] = {"robot", nullptr};
  EXPECT_TRUE(ruvex_fluent_is_error(ruvex_fluent_new(env_, "f", boolean_, path, 2, nullptr, 0)));
  EXPECT_EQ(
      last_error(),
      "InvalidParameterError: A null pointer was given for the text 1 of the parameter 'path'");
  ruvex_reset_error_message();
  // With a count of 1 only "robot" is read from `path`, which leaves the null name as the one
  // thing to refuse.
  EXPECT_TRUE(
      ruvex_fluent_is_error(ruvex_fluent_new(env_, nullptr, boolean_, path, 1, nullptr, 0)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: A null pointer was given for the parameter 'name'");
  ruvex_reset_error_message();
  ruvex_param bad[1] = {ruvex_param{nullptr}};
  EXPECT_TRUE(ruvex_fluent_is_error(ruvex_fluent_new(env_, "f", boolean_, nullptr, 0, bad, 1)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: An error handle was given for the handle 0 of the parameter "
            "'parameters'");
  ruvex_reset_error_message();
  // Missing arrays with positive counts are refused instead of read.
  EXPECT_TRUE(ruvex_fluent_is_error(ruvex_fluent_new(env_, "f", boolean_, nullptr, 1, nullptr, 0)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: A null pointer was given for the parameter 'path'");
  ruvex_reset_error_message();
  // The same rule for the other array: a count of 3 with no array names 'parameters'. A null array
  // with count 0, as passed for `path` here, is accepted throughout these tests.
  EXPECT_TRUE(ruvex_fluent_is_error(ruvex_fluent_new(env_, "f", boolean_, nullptr, 0, nullptr, 3)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: A null pointer was given for the parameter 'parameters'");
  ruvex_reset_error_message();
  // One count covers both the instances and their tables. The table array is present here, so the
  // message must name the missing 'instances'.
  ruvex_function_value table = ruvex_function_value_new();
  EXPECT_TRUE(ruvex_constant_is_error(
      ruvex_constant_field_new(env_, "c", boolean_, nullptr, 0, nullptr, 0, nullptr, &table, 1)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: A null pointer was given for the parameter 'instances'");
  ruvex_function_value_destroy(table);
  ruvex_reset_error_message();
  // Two arguments are bad in this call, the fluent handle and the missing array. The expected text
  // fixes which is reported: the array.
  EXPECT_TRUE(ruvex_expr_is_error(
      ruvex_expr_make_fluent_reference(env_, ruvex_fluent{nullptr}, nullptr, 2)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: A null pointer was given for the parameter 'arguments'");
  ruvex_reset_error_message();
  // An instance needs a user type.
  EXPECT_TRUE(ruvex_instance_is_error(ruvex_instance_new(env_, "i", boolean_)));
  EXPECT_EQ(last_error(), "InvalidParameterError: A user type was expected, got boolean");
  ruvex_reset_error_message();
  // The valid first expression makes sure the check walks the array and reports index 1, not
  // merely the first entry.
  ruvex_expr body[2] = {ruvex_expr_make_true(env_), ruvex_expr{nullptr}};
  EXPECT_TRUE(ruvex_action_is_error(
      ruvex_action_new(env_, "a", nullptr, 0, nullptr, 0, body, 2, nullptr, 0)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: An error handle was given for the handle 1 of the parameter "
            "'expressions'");
}

// Creating an instance twice with the same name and type gives two handles that compare equal,
// unlike parameters, which stay distinct.
TEST_F(ModelObjectsTest, InstancesAndTheirTypes) {
  ruvex_instance r1 = ruvex_instance_new(env_, "r1", robot_);
  ruvex_instance again = ruvex_instance_new(env_, "r1", robot_);
  EXPECT_EQ(ruvex_instance_equality(r1, again), 1);
  EXPECT_STREQ(ruvex_instance_get_name(r1), "r1");
  ruvex_type t = ruvex_instance_get_type(r1);
  EXPECT_EQ(ruvex_type_equality(t, robot_), 1);
  EXPECT_EQ(ruvex_type_is_user(t), 1);
  ruvex_type_destroy(t);
  // The reference node leads back to the instance.
  ruvex_expr ref = ruvex_expr_make_instance_reference(env_, r1);
  EXPECT_EQ(ruvex_expr_is_instance_reference(env_, ref), 1);
  // `back` is a third handle to the same instance and needs its own release, done together with
  // the other two below.
  ruvex_instance back = ruvex_expr_get_instance(env_, ref);
  EXPECT_EQ(ruvex_instance_equality(back, r1), 1);
  EXPECT_EQ(ruvex_instance_get_hash(back), ruvex_instance_get_hash(r1));
  for (ruvex_instance i : {r1, again, back}) ruvex_instance_destroy(i);
}

// The expressions of an action behave as an ordered set. The body is given as second, first,
// second; what comes back is first, second, so the duplicate is gone and the order is that of
// creating the nodes, not that of the array.
TEST_F(ModelObjectsTest, ActionsKeepEachExpressionOnceInCreationOrder) {
  ruvex_expr start = ruvex_expr_make_start_anchor(env_);
  // `first` has to exist before `second`, which contains it. That fixes their creation order, and
  // the array below lists them the other way round so that the two orders cannot be confused.
  ruvex_expr first = ruvex_expr_make_true(env_);
  ruvex_expr second =
      ruvex_expr_make_temporal_expression(env_, ruvex_expr_make_point_interval(env_, start), first);
  ruvex_expr body[3] = {second, first, second};
  ruvex_action a = ruvex_action_new(env_, "a", nullptr, 0, nullptr, 0, body, 3, nullptr, 0);
  // A fatal check, since everything below reads from this action; the message is streamed to say
  // why creation failed.
  ASSERT_FALSE(ruvex_action_is_error(a)) << last_error();
  EXPECT_STREQ(ruvex_action_get_name(a), "a");
  ruvex_expr_iter it = ruvex_action_get_expressions(a);
  // Comparing `repr` compares node pointers, so the action must return the very nodes it was
  // given, not equal copies.
  EXPECT_EQ(ruvex_expr_iter_next(it).repr, first.repr);
  EXPECT_EQ(ruvex_expr_iter_next(it).repr, second.repr);
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_iter_next(it)));
  // A second read past the end checks that the iterator stays at its end.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_iter_next(it)));
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
  ruvex_expr_iter_destroy(it);
  // This action assigns no duration at all, and that alone does not count as uncertain.
  EXPECT_EQ(ruvex_action_is_temporally_uncertain(a), 0);

  // An uncertain duration, even with equal bounds, makes the action uncertain.
  ruvex_expr five = ruvex_expr_make_integer_constant(env_, 5);
  ruvex_expr in = ruvex_expr_make_in_assign(env_, ruvex_expr_make_duration_anchor(env_),
                                            ruvex_expr_make_closed_interval(env_, five, five));
  ruvex_action b = ruvex_action_new(env_, "b", nullptr, 0, nullptr, 0, &in, 1, nullptr, 0);
  EXPECT_EQ(ruvex_action_is_temporally_uncertain(b), 1);
  EXPECT_EQ(ruvex_action_equality(a, b), 0);
  ruvex_action_destroy(a);
  ruvex_action_destroy(b);
}

// A constant keeps a reference to the table it was created with, so entries may be added after
// creation. The test also covers a field constant, which takes one table per instance instead of a
// single one.
TEST_F(ModelObjectsTest, ConstantsShareTheirTablesWithTheHandle) {
  ruvex_instance r1 = ruvex_instance_new(env_, "r1", robot_);
  ruvex_expr r1_ref = ruvex_expr_make_instance_reference(env_, r1);
  ruvex_param r = ruvex_parameter_new("r", robot_);
  ruvex_function_value table = ruvex_function_value_new();
  ruvex_type int_type = ruvex_integer_type(env_);
  // The table is still empty at this point; speed(r1) gets its value only after the constant
  // exists.
  ruvex_constant speed = ruvex_constant_new(env_, "speed", int_type, nullptr, 0, &r, 1, table);
  ASSERT_FALSE(ruvex_constant_is_error(speed)) << last_error();
  // A change through the handle is seen by the constant.
  ASSERT_EQ(ruvex_function_value_add_assignment(table, &r1_ref, 1,
                                                ruvex_expr_make_integer_constant(env_, 5)),
            0);
  // The value is read through a handle obtained from the constant, not through `table`, which is
  // what proves the sharing. Making the integer 5 again gives the same node, so comparing pointers
  // is enough.
  ruvex_function_value values = ruvex_constant_get_value(speed);
  EXPECT_EQ(ruvex_function_value_get_assignment(values, &r1_ref, 1).repr,
            ruvex_expr_make_integer_constant(env_, 5).repr);
  EXPECT_EQ(ruvex_constant_get_arity(speed), 1);
  EXPECT_STREQ(ruvex_constant_get_name(speed), "speed");
  EXPECT_EQ(take(ruvex_constant_get_anml(speed)), "speed(robot r)");
  ruvex_type t = ruvex_constant_get_type(speed);
  EXPECT_EQ(ruvex_type_equality(t, int_type), 1);
  ruvex_type_destroy(t);
  ruvex_function_value_destroy(values);

  // A field constant has no top-level table: its value handle holds none.
  ruvex_function_value other = ruvex_function_value_new();
  // The same instance is listed twice, each time with a different table; the creator is expected
  // to accept this.
  ruvex_instance field_owners[2] = {r1, r1};
  ruvex_function_value field_tables[2] = {table, other};
  ruvex_constant field = ruvex_constant_field_new(env_, "weight", int_type, nullptr, 0, nullptr, 0,
                                                  field_owners, field_tables, 2);
  ASSERT_FALSE(ruvex_constant_is_error(field)) << last_error();
  ruvex_function_value none = ruvex_constant_get_value(field);
  // The handle itself is valid and only its content is absent. Reading the default below therefore
  // fails with a message that names no parameter, unlike the one for a null handle.
  EXPECT_EQ(ruvex_function_value_is_error(none), 0);
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_function_value_get_default_value(none)));
  EXPECT_EQ(last_error(), "InternalError: Error-object passed to deref function");
  ruvex_function_value_destroy(none);

  // The constants are released before the tables, types, parameter and instance they were built
  // from.
  ruvex_constant_destroy(field);
  ruvex_constant_destroy(speed);
  ruvex_function_value_destroy(other);
  ruvex_function_value_destroy(table);
  ruvex_type_destroy(int_type);
  ruvex_parameter_destroy(r);
  ruvex_instance_destroy(r1);
}

// A lookup tries the full argument tuple, then drops arguments from the end until an entry
// matches; the empty tuple is the default. With default 0 and (a) = 5, the tuple (b) gives 0, and
// (a, b) gives 5 through its prefix (a).
TEST_F(ModelObjectsTest, FunctionValueLookupFallsBackThroughPrefixes) {
  ruvex_instance a = ruvex_instance_new(env_, "a", robot_);
  ruvex_instance b = ruvex_instance_new(env_, "b", robot_);
  ruvex_expr ra = ruvex_expr_make_instance_reference(env_, a);
  ruvex_expr rb = ruvex_expr_make_instance_reference(env_, b);
  ruvex_expr zero = ruvex_expr_make_integer_constant(env_, 0);
  ruvex_expr five = ruvex_expr_make_integer_constant(env_, 5);
  ruvex_function_value table = ruvex_function_value_new_default_value(zero);
  // Assigning to an existing tuple is not an error: the call returns 0 again and the later value,
  // 5, wins over true.
  ASSERT_EQ(ruvex_function_value_add_assignment(table, &ra, 1, ruvex_expr_make_true(env_)), 0);
  ASSERT_EQ(ruvex_function_value_add_assignment(table, &ra, 1, five), 0);  // replaces
  EXPECT_EQ(ruvex_function_value_get_assignment(table, &ra, 1).repr, five.repr);
  EXPECT_EQ(ruvex_function_value_get_assignment(table, &rb, 1).repr, zero.repr);
  // No entry exists for (a, b). Dropping b leaves (a), so 5 is found before the default 0 is
  // reached.
  ruvex_expr ab[2] = {ra, rb};
  EXPECT_EQ(ruvex_function_value_get_assignment(table, ab, 2).repr, five.repr);
  EXPECT_EQ(ruvex_function_value_get_default_value(table).repr, zero.repr);
  // A tuple with a non-constant argument has no fallback.
  ruvex_fluent f = ruvex_fluent_new(env_, "f", ruvex_type{boolean_.repr}, nullptr, 0, nullptr, 0);
  ruvex_expr fref = ruvex_expr_make_fluent_reference(env_, f, nullptr, 0);
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_function_value_get_assignment(table, &fref, 1)));
  // Missing a value for such a tuple counts as an ordinary answer, not a failure, so no message
  // may be set.
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);

  // Count 0 sets the default.
  ASSERT_EQ(ruvex_function_value_add_assignment(table, nullptr, 0, five), 0);
  EXPECT_EQ(ruvex_function_value_get_default_value(table).repr, five.repr);
  ASSERT_EQ(ruvex_function_value_set_default_value(table, zero), 0);
  EXPECT_EQ(ruvex_function_value_get_default_value(table).repr, zero.repr);

  // Positional reads: two entries (the default and (a)); past them, no value.
  int found_a = 0;
  // The test does not rely on which of the two entries comes first. It accepts either position and
  // counts the hits on (a), which must come to exactly one.
  for (unsigned int i = 0; i < 2; ++i) {
    ruvex_expr arg = ruvex_function_value_get_jth_param_of_ith_assignment(table, i, 0);
    if (!ruvex_expr_is_error(arg)) {
      EXPECT_EQ(arg.repr, ra.repr);
      ++found_a;
    } else {
      // The default's tuple is empty: its first argument does not exist.
      EXPECT_EQ(last_error(),
                "InvalidParameterError: Argument index 0 is out of range for an assignment "
                "with 0 arguments");
      ruvex_reset_error_message();
    }
  }
  EXPECT_EQ(found_a, 1);
  // Index 2 lies past the last entry and gives an error handle without a message. A bad argument
  // index inside an existing entry, as in the loop above, does set one.
  EXPECT_TRUE(
      ruvex_expr_is_error(ruvex_function_value_get_jth_param_of_ith_assignment(table, 2, 0)));
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);

  // Failures of the two modifying functions return 1.
  ruvex_expr with_null[2] = {ra, ruvex_expr{nullptr}};
  // The modifying functions return a status, not a handle: 0 on success, 1 on failure. The valid
  // first argument makes the message name handle 1.
  EXPECT_EQ(ruvex_function_value_add_assignment(table, with_null, 2, five), 1);
  EXPECT_EQ(last_error(),
            "InvalidParameterError: An error handle was given for the handle 1 of the parameter "
            "'arguments'");
  EXPECT_EQ(ruvex_function_value_set_default_value(ruvex_function_value{nullptr}, five), 1);

  ruvex_fluent_destroy(f);
  ruvex_function_value_destroy(table);
  ruvex_instance_destroy(a);
  ruvex_instance_destroy(b);
}

// A callback that doubles every integer input it is given.
void double_inputs(ruvex_classical_state, ruvex_interpretation, ruvex_vector_expr inputs,
                   ruvex_vector_expr values, void* user_data) {
  // `user_data` must point to a `ruvex_env` that still exists whenever the effect is evaluated.
  ruvex_env env = *static_cast<ruvex_env*>(user_data);
  // The callback is given no count, so it reads until the list answers with an error handle. That
  // last read leaves an error message behind, which the caller has to clear.
  for (unsigned int i = 0;; ++i) {
    ruvex_expr in = ruvex_vector_get_expr(inputs, i);
    if (ruvex_expr_is_error(in)) break;
    long v = 0;
    ruvex_expr_get_integer_constant(env, in, &v);
    // One value is added per input, in input order, so the inputs 3 and 4 give 6 and 8.
    ruvex_vector_add_expr(values, ruvex_expr_make_integer_constant(env, 2 * v));
  }
}

// Sets the effect's one fluent true.
void set_true(ruvex_classical_state, ruvex_interpretation, ruvex_vector_expr,
              ruvex_vector_expr values, void* user_data) {
  // The value is whatever expression `user_data` points to, true or not; later tests use this to
  // inject other values. The pointer is followed on each call, so the variable behind it must
  // outlive every use of the effect. Exactly one value is added, which fits an effect over one
  // fluent.
  ruvex_vector_add_expr(values, *static_cast<ruvex_expr*>(user_data));
}

// The planners read an effect's time from its timing, an interval: a time
// point given alone read past the node (the simulator and FTP ended the
// process). It stands for the point interval at it; what is no time is refused.
TEST_F(ModelObjectsTest, SimulatedEffectTimedByATimePointTakesItsPointInterval) {
  ruvex_fluent ready = ruvex_fluent_new(env_, "ready", boolean_, nullptr, 0, nullptr, 0);
  ruvex_fluent done = ruvex_fluent_new(env_, "done", boolean_, nullptr, 0, nullptr, 0);
  ruvex_expr ready_ref = ruvex_expr_make_fluent_reference(env_, ready, nullptr, 0);
  ruvex_expr done_ref = ruvex_expr_make_fluent_reference(env_, done, nullptr, 0);
  ruvex_expr yes = ruvex_expr_make_true(env_);
  ruvex_expr end = ruvex_expr_make_end_anchor(env_);
  // `end` is passed as the bare anchor, not as an interval; that is the case under test.
  ruvex_simulated_effect effect = ruvex_simulated_effect_new(end, &done_ref, 1, set_true, &yes);
  ASSERT_FALSE(ruvex_simulated_effect_is_error(effect)) << last_error();
  // The public functions used here do not show the timing, so the test looks into the object
  // behind the handle. The stored node must be the same one that building [end] by hand gives.
  EXPECT_EQ(ruvex::capi::cell_of(effect)->object->timing(),
            ruvex_expr_make_point_interval(env_, end).repr);

  ruvex_expr at_start = ruvex_expr_make_point_interval(env_, ruvex_expr_make_start_anchor(env_));
  ruvex_expr at_end = ruvex_expr_make_point_interval(env_, end);
  ruvex_expr no = ruvex_expr_make_false(env_);
  // `go` lasts 1, needs `ready` to be false at its start and makes it true at its end. Nothing in
  // this body touches `done`.
  ruvex_expr body[] = {
      ruvex_expr_make_assign(env_, ruvex_expr_make_duration_anchor(env_),
                             ruvex_expr_make_integer_constant(env_, 1)),
      ruvex_expr_make_temporal_expression(env_, at_start, ruvex_expr_make_not(env_, ready_ref)),
      ruvex_expr_make_temporal_expression(env_, at_end,
                                          ruvex_expr_make_assign(env_, ready_ref, yes))};
  ruvex_action go = ruvex_action_new(env_, "go", nullptr, 0, nullptr, 0, body, 3, &effect, 1);
  ruvex_fluent fluents[] = {ready, done};
  // Both fluents start false and the goal is `done` at the end. Since only the simulated effect
  // writes `done`, a plan exists only if the effect is really applied at the end of `go`.
  ruvex_expr facts[] = {ruvex_expr_make_temporal_expression(
                            env_, at_start, ruvex_expr_make_assign(env_, ready_ref, no)),
                        ruvex_expr_make_temporal_expression(
                            env_, at_start, ruvex_expr_make_assign(env_, done_ref, no)),
                        ruvex_expr_make_temporal_expression(env_, at_end, done_ref)};
  ruvex_problem problem =
      ruvex_problem_new(env_, &go, 1, fluents, 2, nullptr, 0, nullptr, 0, nullptr, 0, facts, 3);
  ASSERT_FALSE(ruvex_problem_is_error(problem)) << last_error();
  // The goal holds only through the effect's value.
  ruvex_ttplan plan = ruvex_do_ftp_planning(problem);
  ASSERT_FALSE(ruvex_ttplan_is_error(plan)) << last_error();
  // One step, starting at 0, with the length 1 that the duration assignment in the body demands.
  EXPECT_EQ(take(ruvex_ttplan_get_string(plan)), "0: go() [1]\n");
  EXPECT_EQ(ruvex_ttplan_validate(problem, plan), 1) << last_error();
  ruvex_simulator sim = ruvex_new_simulator(env_, problem, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10);
  EXPECT_FALSE(ruvex_simulator_is_error(sim)) << last_error();

  ruvex_reset_error_message();
  // A fluent is no time. The message shows it in brackets, [ready], so the refusal speaks of the
  // point interval rather than of the bare expression.
  EXPECT_TRUE(ruvex_simulated_effect_is_error(
      ruvex_simulated_effect_new(ready_ref, &done_ref, 1, set_true, &yes)));
  EXPECT_EQ(last_error(),
            "TypeCheckingError: Found an interval having a non-numeric bound: [ready]");

  ruvex_simulator_destroy(sim);
  ruvex_ttplan_destroy(plan);
  ruvex_problem_destroy(problem);
  ruvex_action_destroy(go);
  ruvex_simulated_effect_destroy(effect);
  ruvex_fluent_destroy(ready);
  ruvex_fluent_destroy(done);
}

// A value the callback gives that its fluent cannot hold (a number, a fluent
// reference, an instance for a Boolean fluent) was stored as it was, and FTP
// then answered the null plan that says no plan exists. Every caller of the
// effect refuses it, naming the fluent; a value of the fluent's type is taken,
// and one outside the fluent's bounds stays a dead end, as for any effect.
TEST_F(ModelObjectsTest, SimulatedEffectValuesOfAnotherTypeAreRefusedNamingTheFluent) {
  // The bounds matter below: 2 lies within [0, 3] and is taken, while 7 at the end of the test
  // lies outside.
  ruvex_type level_type = ruvex_integer_type_lub(env_, 0, 3);
  ruvex_fluent ready = ruvex_fluent_new(env_, "ready", boolean_, nullptr, 0, nullptr, 0);
  ruvex_fluent done = ruvex_fluent_new(env_, "done", boolean_, nullptr, 0, nullptr, 0);
  ruvex_fluent level = ruvex_fluent_new(env_, "level", level_type, nullptr, 0, nullptr, 0);
  ruvex_instance r1 = ruvex_instance_new(env_, "r1", robot_);
  ruvex_expr ready_ref = ruvex_expr_make_fluent_reference(env_, ready, nullptr, 0);
  ruvex_expr done_ref = ruvex_expr_make_fluent_reference(env_, done, nullptr, 0);
  ruvex_expr level_ref = ruvex_expr_make_fluent_reference(env_, level, nullptr, 0);
  ruvex_expr yes = ruvex_expr_make_true(env_);
  ruvex_expr no = ruvex_expr_make_false(env_);
  ruvex_expr at_start = ruvex_expr_make_point_interval(env_, ruvex_expr_make_start_anchor(env_));
  ruvex_expr at_end = ruvex_expr_make_point_interval(env_, ruvex_expr_make_end_anchor(env_));

  // One action `go` whose effect sets `target` to `value`; the goal is `ready`.
  struct Case {
    const char* what;
    // The one fluent the effect writes, in the form of a reference.
    ruvex_expr target;
    ruvex_expr value;
    const char* message;  // "" for a value that is taken
  };
  // The first five values have the wrong type for their target and must be refused with the given
  // text; the last two fit. Each case runs through both planners, the validator and the simulator,
  // which must all agree.
  const Case cases[] = {
      {"an integer", done_ref, ruvex_expr_make_integer_constant(env_, 3),
       "TypeCheckingError: A simulated effect gave the fluent done of type boolean the value 3, "
       "which is not of that type"},
      {"a fluent reference", done_ref, ready_ref,
       "TypeCheckingError: A simulated effect gave the fluent done of type boolean the value "
       "ready, which is not of that type"},
      {"a rational", done_ref, ruvex_expr_make_rational_constant(env_, 1, 2),
       "TypeCheckingError: A simulated effect gave the fluent done of type boolean the value "
       "1/2, which is not of that type"},
      {"an instance", done_ref, ruvex_expr_make_instance_reference(env_, r1),
       "TypeCheckingError: A simulated effect gave the fluent done of type boolean the value r1, "
       "which is not of that type"},
      {"a Boolean for a number", level_ref, yes,
       "TypeCheckingError: A simulated effect gave the fluent level of type integer [0, 3] the "
       "value true, which is not of that type"},
      {"a Boolean", done_ref, yes, ""},
      {"a number in bounds", level_ref, ruvex_expr_make_integer_constant(env_, 2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Copies are needed because `c` is const while the effect takes plain pointers. The callback
    // reads `value` through its address each time it runs, so the variable has to live until the
    // effect is destroyed at the end of this pass.
    ruvex_expr value = c.value;
    ruvex_expr target = c.target;
    ruvex_simulated_effect effect =
        ruvex_simulated_effect_new(at_end, &target, 1, set_true, &value);
    // `ready`, the goal, is set by an ordinary assignment and not by the simulated effect. The
    // goal is thus within reach in every case, and any failure must come from the value the
    // callback gives.
    ruvex_expr body[] = {
        ruvex_expr_make_assign(env_, ruvex_expr_make_duration_anchor(env_),
                               ruvex_expr_make_integer_constant(env_, 1)),
        ruvex_expr_make_temporal_expression(env_, at_start, ruvex_expr_make_not(env_, ready_ref)),
        ruvex_expr_make_temporal_expression(env_, at_end,
                                            ruvex_expr_make_assign(env_, ready_ref, yes))};
    ruvex_action go = ruvex_action_new(env_, "go", nullptr, 0, nullptr, 0, body, 3, &effect, 1);
    ruvex_fluent fluents[] = {ready, done, level};
    // Every fluent gets a starting value: `ready` and `done` are false and `level` is 0. The last
    // fact is the goal.
    ruvex_expr facts[] = {
        ruvex_expr_make_temporal_expression(env_, at_start,
                                            ruvex_expr_make_assign(env_, ready_ref, no)),
        ruvex_expr_make_temporal_expression(env_, at_start,
                                            ruvex_expr_make_assign(env_, done_ref, no)),
        ruvex_expr_make_temporal_expression(
            env_, at_start,
            ruvex_expr_make_assign(env_, level_ref, ruvex_expr_make_integer_constant(env_, 0))),
        ruvex_expr_make_temporal_expression(env_, at_end, ready_ref)};
    ruvex_instance instances[] = {r1};
    ruvex_type types[] = {robot_};
    ruvex_problem problem =
        ruvex_problem_new(env_, &go, 1, fluents, 3, nullptr, 0, instances, 1, types, 1, facts, 4);
    ASSERT_FALSE(ruvex_problem_is_error(problem)) << last_error();
    const std::string expected = *c.message == '\0' ? "<none>" : c.message;

    ruvex_reset_error_message();
    // The message is compared as well as the handle, because an error handle alone could also mean
    // that no plan exists.
    ruvex_ttplan ftp = ruvex_do_ftp_planning(problem);
    EXPECT_EQ(last_error(), expected) << "FTP";
    EXPECT_EQ(ruvex_ttplan_is_error(ftp), *c.message != '\0') << "FTP";
    // In the refused cases this destroys an error handle; the same holds for the other planner's
    // result below.
    ruvex_ttplan_destroy(ftp);

    ruvex_reset_error_message();
    ruvex_potplan ruzidoz = ruvex_do_ruzidoz_planning(problem);
    EXPECT_EQ(last_error(), expected) << "RUzidoz";
    EXPECT_EQ(ruvex_potplan_is_error(ruzidoz), *c.message != '\0') << "RUzidoz";
    ruvex_potplan_destroy(ruzidoz);

    // The plan is built by hand, `go` at 0 with length 1, because in the refused cases the
    // planners return none to validate.
    ruvex_ttplan plan = ruvex_ttplan_new(env_);
    ruvex_ttplan_step step = ruvex_ttplan_step_new("0", go, nullptr, 0, "1", yes);
    ruvex_ttplan_add_step(plan, step);
    ruvex_reset_error_message();
    // The validator answers 1 for a valid plan and -1 when the effect's value is refused; the
    // message tells why.
    EXPECT_EQ(ruvex_ttplan_validate(problem, plan), *c.message != '\0' ? -1 : 1) << "validation";
    EXPECT_EQ(last_error(), expected) << "validation";
    ruvex_ttplan_step_destroy(step);
    ruvex_ttplan_destroy(plan);

    // The simulator: start `go` (index 0), end it (index 2: the front event
    // of its to-do list, the second one), then apply the problem's own list
    // (index 1), the goal.
    ruvex_simulator sim = ruvex_new_simulator(env_, problem, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10);
    ruvex_state initial = ruvex_get_initial_state(sim);
    // Starting `go` must work in every case, even the refused ones: the effect is timed at the
    // end, so its callback has no part in this step.
    ruvex_state started = ruvex_do_step(sim, initial, 0, 0);
    ASSERT_FALSE(ruvex_state_is_error(started)) << last_error();
    // Cleared here so that the message checked next can only come from the step that ends `go`.
    ruvex_reset_error_message();
    ruvex_state ended = ruvex_do_step(sim, started, 2, 0);
    EXPECT_EQ(last_error(), expected) << "simulator";
    // Only a value that was taken leaves a state to continue from; otherwise `ended` is an error
    // handle and the goal step makes no sense.
    if (*c.message == '\0') {
      ruvex_state goal = ruvex_do_step(sim, ended, 1, 0);
      EXPECT_EQ(ruvex_state_goal_eval(goal), 1) << last_error();
      ruvex_state_destroy(goal);
    } else {
      EXPECT_TRUE(ruvex_state_is_error(ended));
    }
    // Removes the text of a refused step, so the next case does not start with it.
    ruvex_reset_error_message();
    ruvex_state_destroy(ended);
    ruvex_state_destroy(started);
    ruvex_state_destroy(initial);
    ruvex_simulator_destroy(sim);

    // The problem goes before the action it contains, and the action before its effect. All three
    // are gone before `value`, which the effect points to, leaves scope.
    ruvex_problem_destroy(problem);
    ruvex_action_destroy(go);
    ruvex_simulated_effect_destroy(effect);
  }
  // Out of its fluent's bounds, a value of the right type is no error: the
  // state is dropped, and no plan is found.
  {
    // 7 is an integer, so its type fits `level`, but it exceeds the upper bound 3.
    ruvex_expr value = ruvex_expr_make_integer_constant(env_, 7);
    ruvex_simulated_effect effect =
        ruvex_simulated_effect_new(at_end, &level_ref, 1, set_true, &value);
    // The body assigns the goal fluent `ready` without any condition. If the state survived the
    // effect, a plan would be found, so the missing plan can only be due to the bound.
    ruvex_expr body[] = {ruvex_expr_make_assign(env_, ruvex_expr_make_duration_anchor(env_),
                                                ruvex_expr_make_integer_constant(env_, 1)),
                         ruvex_expr_make_temporal_expression(
                             env_, at_end, ruvex_expr_make_assign(env_, ready_ref, yes))};
    ruvex_action go = ruvex_action_new(env_, "go", nullptr, 0, nullptr, 0, body, 2, &effect, 1);
    ruvex_fluent fluents[] = {ready, level};
    ruvex_expr facts[] = {
        ruvex_expr_make_temporal_expression(env_, at_start,
                                            ruvex_expr_make_assign(env_, ready_ref, no)),
        ruvex_expr_make_temporal_expression(
            env_, at_start,
            ruvex_expr_make_assign(env_, level_ref, ruvex_expr_make_integer_constant(env_, 0))),
        ruvex_expr_make_temporal_expression(env_, at_end, ready_ref)};
    ruvex_problem problem =
        ruvex_problem_new(env_, &go, 1, fluents, 2, nullptr, 0, nullptr, 0, nullptr, 0, facts, 3);
    ruvex_reset_error_message();
    ruvex_ttplan ftp = ruvex_do_ftp_planning(problem);
    EXPECT_TRUE(ruvex_ttplan_is_error(ftp));
    // An error handle together with no message is how the planner says that no plan exists.
    EXPECT_EQ(last_error(), "<none>");
    ruvex_problem_destroy(problem);
    ruvex_action_destroy(go);
    ruvex_simulated_effect_destroy(effect);
  }
  ruvex_instance_destroy(r1);
  ruvex_fluent_destroy(ready);
  ruvex_fluent_destroy(done);
  ruvex_fluent_destroy(level);
  ruvex_type_destroy(level_type);
}

// Checks the path from the C callback to the internal function object: the list of inputs goes in,
// the callback fills the list of values, and these come back as nodes. The rest of the test covers
// what the creators refuse.
TEST_F(ModelObjectsTest, SimulatedEffectsCallTheCallbackWithLentLists) {
  ruvex_expr timing = ruvex_expr_make_point_interval(env_, ruvex_expr_make_end_anchor(env_));
  // Plain integers stand where fluents would normally go. The creator accepts them here, and they
  // give the callback numbers whose doubles are easy to check.
  ruvex_expr inputs[2] = {ruvex_expr_make_integer_constant(env_, 3),
                          ruvex_expr_make_integer_constant(env_, 4)};
  ruvex_simulated_effect effect =
      ruvex_simulated_effect_new(timing, inputs, 2, double_inputs, &env_);
  ASSERT_FALSE(ruvex_simulated_effect_is_error(effect)) << last_error();
  // This copies the smart pointer from the handle's cell, so the checks below work on the object
  // itself.
  auto impl = ruvex::capi::cell_of(effect)->object;
  EXPECT_EQ(impl->timing(), timing.repr);
  ASSERT_EQ(impl->fluents().size(), 2u);
  // The function is called directly, without a planner. A null state and an empty interpretation
  // are enough because double_inputs ignores both.
  const std::vector<ruvex::Node*> out = impl->function()(nullptr, {}, impl->fluents());
  ruvex_reset_error_message();  // the callback read one past the end
  // Must be fatal, since the next lines index into the vector.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], ruvex_expr_make_integer_constant(env_, 6).repr);
  EXPECT_EQ(out[1], ruvex_expr_make_integer_constant(env_, 8).repr);

  // An action may consist of a simulated effect alone, with no parameters and no expressions.
  ruvex_action a = ruvex_action_new(env_, "a", nullptr, 0, nullptr, 0, nullptr, 0, &effect, 1);
  EXPECT_FALSE(ruvex_action_is_error(a));
  ruvex_action_destroy(a);
  ruvex_simulated_effect_destroy(effect);

  // The null sits between two valid entries, so the check has to go beyond the first one and name
  // handle 1.
  ruvex_expr with_null[3] = {inputs[0], ruvex_expr{nullptr}, inputs[1]};
  EXPECT_TRUE(ruvex_simulated_effect_is_error(
      ruvex_simulated_effect_new(timing, with_null, 3, double_inputs, nullptr)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: An error handle was given for the handle 1 of the parameter "
            "'fluents'");
  ruvex_reset_error_message();
  // All the other arguments are valid here; the missing callback alone is reason enough to refuse
  // the effect.
  EXPECT_TRUE(ruvex_simulated_effect_is_error(
      ruvex_simulated_effect_new(timing, inputs, 2, nullptr, nullptr)));
  EXPECT_EQ(last_error(), "InvalidParameterError: A simulated effect needs a callback function");
  ruvex_reset_error_message();
  ruvex_simulated_effect bad{nullptr};
  EXPECT_TRUE(ruvex_action_is_error(
      ruvex_action_new(env_, "b", nullptr, 0, nullptr, 0, nullptr, 0, &bad, 1)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: An error handle was given for the handle 0 of the parameter "
            "'effects'");
}

// A hash or an equality has no error handle to return, so both answer 0 on failure and only the
// message shows that something went wrong.
TEST_F(ModelObjectsTest, WrongHandleKindsAndHashesOfErrorHandles) {
  EXPECT_EQ(ruvex_fluent_get_hash(ruvex_fluent{nullptr}), 0u);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'f'");
  ruvex_reset_error_message();
  // Two null handles are not equal to each other. With both sides bad, the message names the
  // second one, 'b'.
  EXPECT_EQ(ruvex_action_equality(ruvex_action{nullptr}, ruvex_action{nullptr}), 0);
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'b'");
}

// The low 32 bits of the model object a handle holds.
template <typename H>
unsigned int low_word_of_object(H handle) {
  // The hash is an unsigned int, so where pointers are wider the upper bits are dropped:
  // 0x7f0012345678 becomes 0x12345678. Two different objects may therefore share a hash, which is
  // why the tests do not demand different hashes for different objects.
  return static_cast<unsigned int>(
      reinterpret_cast<std::uintptr_t>(ruvex::capi::cell_of(handle)->object.get()));
}

// Two handles to one object and one to another: the hash is the object's
// address, equality its identity, and a null handle fails on either side.
template <typename H>
void expect_identity(const char* family, H first, H same, H other, unsigned int (*hash)(H),
                     int (*equality)(H, H)) {
  SCOPED_TRACE(family);
  // If both handles had the same holder, the checks below would prove nothing about identity. As
  // this is a helper, a fatal failure leaves only the helper, and the calling test goes on.
  ASSERT_NE(first.repr, same.repr);  // two holders, one object
  EXPECT_EQ(hash(first), low_word_of_object(first));
  EXPECT_EQ(hash(same), hash(first));
  EXPECT_EQ(hash(other), low_word_of_object(other));
  EXPECT_EQ(equality(first, same), 1);
  EXPECT_EQ(equality(same, first), 1);
  EXPECT_EQ(equality(first, other), 0);
  EXPECT_EQ(equality(first, first), 1);
  // None of the successful calls above may have left a message.
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);

  // The refusal names the parameter the error handle was given for.
  const std::string deref =
      "InternalError: Error-object passed to deref function: an error handle was given for the "
      "parameter ";
  EXPECT_EQ(hash(H{nullptr}), 0u);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The rest is left open because the name of the hash function's parameter varies between
  // the families.
  EXPECT_EQ(last_error().rfind(deref, 0), 0u) << last_error();
  ruvex_reset_error_message();
  // Each round has one null side and expects that side's name: (first, null) gives 'b' and (null,
  // first) gives 'a'. Both tuples deduce to the same type, with the text as a const char*, as the
  // braced list requires.
  for (auto [a, b, named] :
       {std::tuple{first, H{nullptr}, "'b'"}, std::tuple{H{nullptr}, first, "'a'"}}) {
    EXPECT_EQ(equality(a, b), 0);
    EXPECT_EQ(last_error(), deref + named);
    ruvex_reset_error_message();
  }
}

// The four families share the checks in expect_identity and differ in how a second handle to one
// object is obtained: from an iterator for parameters, by creating it again for fluents and
// actions, and through a reference expression for constants.
TEST_F(ModelObjectsTest, HashesAreObjectAddressesAndEqualityIsIdentity) {
  ruvex_param p = ruvex_parameter_new("r", robot_);
  ruvex_param twin = ruvex_parameter_new("r", robot_);
  ruvex_fluent on = ruvex_fluent_new(env_, "on", boolean_, nullptr, 0, &p, 1);
  ruvex_param_iter it = ruvex_fluent_get_parameters(on);
  // Creating the parameter again would give a different object, as `twin` shows, so the second
  // handle has to come from the fluent that holds `p`.
  ruvex_param p_again = ruvex_param_iter_next(it);
  expect_identity("param", p, p_again, twin, ruvex_param_get_hash, ruvex_param_equality);

  ruvex_fluent on_again = ruvex_fluent_new(env_, "on", boolean_, nullptr, 0, &p, 1);
  ruvex_fluent off = ruvex_fluent_new(env_, "off", boolean_, nullptr, 0, &p, 1);
  expect_identity("fluent", on, on_again, off, ruvex_fluent_get_hash, ruvex_fluent_equality);

  ruvex_function_value table = ruvex_function_value_new_default_value(ruvex_expr_make_true(env_));
  // `ready` and `done` share type and table and differ only in name, yet they must be different
  // constants.
  ruvex_constant ready = ruvex_constant_new(env_, "ready", boolean_, nullptr, 0, nullptr, 0, table);
  ruvex_constant done = ruvex_constant_new(env_, "done", boolean_, nullptr, 0, nullptr, 0, table);
  ruvex_expr ready_ref = ruvex_expr_make_constant_reference(env_, ready, nullptr, 0);
  ruvex_constant ready_again = ruvex_expr_get_constant(env_, ready_ref);
  expect_identity("constant", ready, ready_again, done, ruvex_constant_get_hash,
                  ruvex_constant_equality);

  // The factory hands back the existing action for an equal definition.
  ruvex_expr body = ruvex_expr_make_temporal_expression(
      env_, ruvex_expr_make_point_interval(env_, ruvex_expr_make_start_anchor(env_)), ready_ref);
  ruvex_action go = ruvex_action_new(env_, "go", nullptr, 0, &p, 1, &body, 1, nullptr, 0);
  ruvex_action go_again = ruvex_action_new(env_, "go", nullptr, 0, &p, 1, &body, 1, nullptr, 0);
  // `stay` has the same parameter and body as `go`; the name alone makes it another action.
  ruvex_action stay = ruvex_action_new(env_, "stay", nullptr, 0, &p, 1, &body, 1, nullptr, 0);
  expect_identity("action", go, go_again, stay, ruvex_action_get_hash, ruvex_action_equality);

  for (ruvex_action a : {go, go_again, stay}) ruvex_action_destroy(a);
  for (ruvex_constant c : {ready, done, ready_again}) ruvex_constant_destroy(c);
  ruvex_function_value_destroy(table);
  for (ruvex_fluent f : {on, on_again, off}) ruvex_fluent_destroy(f);
  ruvex_param_iter_destroy(it);
  for (ruvex_param q : {p, twin, p_again}) ruvex_parameter_destroy(q);
}

// Constants and actions return their parameters through the same kind of iterator as fluents, so
// one table of cases covers both, with three parameters and with none.
TEST_F(ModelObjectsTest, ParameterListsOfConstantsAndActionsInDeclarationOrder) {
  ruvex_type int_type = ruvex_integer_type(env_);
  // The names run a, n, b on purpose of order: sorting them would give a, b, n, so a list returned
  // in sorted order would fail the check below.
  ruvex_param params[3] = {ruvex_parameter_new("a", robot_), ruvex_parameter_new("n", int_type),
                           ruvex_parameter_new("b", boolean_)};
  ruvex_function_value table = ruvex_function_value_new();
  ruvex_constant with3 = ruvex_constant_new(env_, "c3", boolean_, nullptr, 0, params, 3, table);
  ruvex_constant with0 = ruvex_constant_new(env_, "c0", boolean_, nullptr, 0, nullptr, 0, table);
  ruvex_action act3 = ruvex_action_new(env_, "a3", nullptr, 0, params, 3, nullptr, 0, nullptr, 0);
  ruvex_action act0 = ruvex_action_new(env_, "a0", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  ASSERT_FALSE(ruvex_constant_is_error(with3)) << last_error();
  ASSERT_FALSE(ruvex_action_is_error(act3)) << last_error();

  struct Case {
    const char* what;
    // Created in the table below and destroyed at the end of its own pass through the loop.
    ruvex_param_iter it;
    std::size_t count;
  };
  const Case cases[] = {
      {"constant with three", ruvex_constant_get_parameters(with3), 3},
      {"constant with none", ruvex_constant_get_parameters(with0), 0},
      {"action with three", ruvex_action_get_parameters(act3), 3},
      {"action with none", ruvex_action_get_parameters(act0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(ruvex_param_iter_is_error(c.it));
    // Each step hands out the very parameter object given to the creator.
    for (std::size_t i = 0; i < c.count; ++i) {
      ruvex_param p = ruvex_param_iter_next(c.it);
      ASSERT_FALSE(ruvex_param_is_error(p));
      // Parameter equality is identity, so comparing with `params[i]` checks both the object and
      // its position.
      EXPECT_EQ(ruvex_param_equality(p, params[i]), 1);
      ruvex_parameter_destroy(p);
    }
    EXPECT_TRUE(ruvex_param_is_error(ruvex_param_iter_next(c.it)));
    EXPECT_TRUE(ruvex_param_is_error(ruvex_param_iter_next(c.it)));
    EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
    ruvex_param_iter_destroy(c.it);
  }

  // The getters refuse a null handle by returning an error iterator, which differs from the valid
  // but empty iterator of `with0` and `act0`.
  EXPECT_TRUE(ruvex_param_iter_is_error(ruvex_constant_get_parameters(ruvex_constant{nullptr})));
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'c'");
  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_param_iter_is_error(ruvex_action_get_parameters(ruvex_action{nullptr})));
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'a'");

  for (ruvex_action a : {act3, act0}) ruvex_action_destroy(a);
  for (ruvex_constant c : {with3, with0}) ruvex_constant_destroy(c);
  ruvex_function_value_destroy(table);
  for (ruvex_param p : params) ruvex_parameter_destroy(p);
  ruvex_type_destroy(int_type);
}

// Runs over one type of each kind, Boolean, integer, bounded integer, rational and user type, and
// checks that asking a fluent for its type gives a separate handle to an equal type.
TEST_F(ModelObjectsTest, FluentTypeIsANewHandleOfItsValueType) {
  // The first and last entries are borrowed from the fixture; the three in the middle are created
  // here and must be released by this test.
  const ruvex_type value_types[] = {boolean_, ruvex_integer_type(env_),
                                    ruvex_integer_type_lub(env_, 0, 4), ruvex_rational_type(env_),
                                    robot_};
  for (ruvex_type value_type : value_types) {
    SCOPED_TRACE(ruvex_type_get_name(value_type));
    ruvex_fluent f = ruvex_fluent_new(env_, "f", value_type, nullptr, 0, nullptr, 0);
    ASSERT_FALSE(ruvex_fluent_is_error(f)) << last_error();
    ruvex_type got = ruvex_fluent_get_type(f);
    ASSERT_FALSE(ruvex_type_is_error(got)) << last_error();
    // A different holder is what allows `got` to be destroyed without touching the handle in the
    // array.
    EXPECT_NE(got.repr, value_type.repr);
    EXPECT_EQ(ruvex_type_equality(got, value_type), 1);
    // The returned handle is the caller's: it outlives the fluent's.
    ruvex_fluent_destroy(f);
    EXPECT_STREQ(ruvex_type_get_name(got), ruvex_type_get_name(value_type));
    ruvex_type_destroy(got);
  }
  EXPECT_TRUE(ruvex_type_is_error(ruvex_fluent_get_type(ruvex_fluent{nullptr})));
  EXPECT_EQ(last_error(),
            "InternalError: Error-object passed to deref function: an error handle was given for "
            "the parameter 'f'");
  // Only entries 1 to 3 belong to this test. TearDown releases `boolean_` and `robot_`, so
  // including them here would release them twice.
  for (ruvex_type t : {value_types[1], value_types[2], value_types[3]}) ruvex_type_destroy(t);
}

}  // namespace
