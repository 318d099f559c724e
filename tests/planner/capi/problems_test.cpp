// The C functions over problems: assembling, structural queries, iterators
// and name clashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

// Exercises assembling and querying of problems through C handles, checking both returned values
// and the exact text of the last error. Each test starts from a fresh environment and boolean
// type, makes member handles with the small helpers, hands them to the assembler as pointer and
// count pairs, and then asks the resulting problem. Iterators are pulled until they give an error
// handle, and items taken from them are released by the test. The last error message is state
// outside the environment, so it is reset around each test and between expected failures.
class ProblemsTest : public ::testing::Test {
 protected:
  // The message is reset first because a text left by an earlier test would otherwise be taken for
  // one of this test's own. A failed assertion here stops before the boolean type is requested
  // from a bad environment, and the test body is then skipped.
  void SetUp() override {
    ruvex_reset_error_message();
    env_ = ruvex_env_new();
    ASSERT_FALSE(ruvex_env_is_error(env_));
    boolean_ = ruvex_boolean_type(env_);
  }
  // The type handle came from the environment, so it is released before the environment is.
  void TearDown() override {
    ruvex_type_destroy(boolean_);
    ruvex_env_destroy(env_);
    ruvex_reset_error_message();
  }
  // The vectors are taken by value and stay alive for the length of the call, which keeps their
  // data pointers valid. An empty vector gives a count of 0. Constants are fixed at null and 0, so
  // a test that wants one has to attach it to a user type or call the C function itself.
  ruvex_problem problem(std::vector<ruvex_action> actions, std::vector<ruvex_fluent> fluents,
                        std::vector<ruvex_instance> instances, std::vector<ruvex_type> types,
                        std::vector<ruvex_expr> expressions) {
    return ruvex_problem_new(env_, actions.data(), static_cast<int>(actions.size()), fluents.data(),
                             static_cast<int>(fluents.size()), nullptr, 0, instances.data(),
                             static_cast<int>(instances.size()), types.data(),
                             static_cast<int>(types.size()), expressions.data(),
                             static_cast<int>(expressions.size()));
  }
  ruvex_action action(const char* name) {
    return ruvex_action_new(env_, name, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  }
  // Uses boolean_, so it works only once SetUp has run.
  ruvex_fluent fluent(const char* name) {
    return ruvex_fluent_new(env_, name, boolean_, nullptr, 0, nullptr, 0);
  }

  ruvex_env env_{};
  ruvex_type boolean_{};
};

TEST_F(ProblemsTest, EmptyProblemIsFlatCertainAndEmpty) {
  // Null arrays are accepted here because each count is 0; the name clash test covers null with a
  // positive count.
  ruvex_problem p = ruvex_problem_new(env_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                      0, nullptr, 0);
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  EXPECT_EQ(ruvex_problem_is_flat(p), 1);
  EXPECT_EQ(ruvex_problem_has_temporal_uncertainty(p), 0);
  ruvex_action_iter ai = ruvex_problem_get_actions(p);
  ruvex_fluent_iter fi = ruvex_problem_get_fluents(p);
  ruvex_constant_iter ci = ruvex_problem_get_constants(p);
  ruvex_instance_iter ii = ruvex_problem_get_instances(p);
  ruvex_expr_iter ei = ruvex_problem_get_expressions(p);
  // The end of an iteration is an error handle, the same kind of value a failure gives. Only the
  // message tells them apart, which is why it is checked after the iterators have run out.
  EXPECT_TRUE(ruvex_action_is_error(ruvex_action_iter_next(ai)));
  EXPECT_TRUE(ruvex_fluent_is_error(ruvex_fluent_iter_next(fi)));
  EXPECT_TRUE(ruvex_constant_is_error(ruvex_constant_iter_next(ci)));
  EXPECT_TRUE(ruvex_instance_is_error(ruvex_instance_iter_next(ii)));
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_iter_next(ei)));
  // Asking again past the end is allowed and gives the end once more.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_iter_next(ei)));
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
  ruvex_action_iter_destroy(ai);
  ruvex_fluent_iter_destroy(fi);
  ruvex_constant_iter_destroy(ci);
  ruvex_instance_iter_destroy(ii);
  ruvex_expr_iter_destroy(ei);
  char* text = ruvex_problem_get_anml(p);
  // With no members the text is still one newline, not an empty string or null.
  EXPECT_STREQ(text, "\n");
  std::free(text);
  // The same arrays give back the same problem.
  ruvex_problem q = ruvex_problem_new(env_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                      0, nullptr, 0);
  // The comparison goes through the cells to the objects behind the handles. Each handle is still
  // released separately below.
  EXPECT_EQ(ruvex::capi::cell_of(p)->object, ruvex::capi::cell_of(q)->object);
  ruvex_problem_destroy(p);
  ruvex_problem_destroy(q);
}

TEST_F(ProblemsTest, MembersComeByNameAndExpressionsOnce) {
  // "b" is created first and also passed first, so getting "a", "b" back shows ordering by name
  // and not by creation or array position.
  ruvex_action b = action("b"), a = action("a");
  ruvex_fluent f = fluent("f");
  ruvex_expr goal = ruvex_expr_make_fluent_reference(env_, f, nullptr, 0);
  // The goal is given twice, and the iterator below gives it once before it ends.
  ruvex_problem p = problem({b, a}, {f}, {}, {}, {goal, goal});
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  ruvex_action_iter it = ruvex_problem_get_actions(p);
  std::vector<std::string> names;
  for (ruvex_action x = ruvex_action_iter_next(it); !ruvex_action_is_error(x);
       x = ruvex_action_iter_next(it)) {
    // The name is copied into a string before the action handle it was read from is released.
    names.push_back(ruvex_action_get_name(x));
    ruvex_action_destroy(x);
  }
  ruvex_action_iter_destroy(it);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  ruvex_expr_iter ei = ruvex_problem_get_expressions(p);
  // Expression handles are compared by their repr directly: the iterator gives back the same
  // pointer that the test put in.
  EXPECT_EQ(ruvex_expr_iter_next(ei).repr, goal.repr);
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_expr_iter_next(ei)));
  ruvex_expr_iter_destroy(ei);
  // The problem holds its members: releasing the handles keeps them alive.
  ruvex_action_destroy(a);
  ruvex_action_destroy(b);
  ruvex_fluent_destroy(f);
  ruvex_fluent_iter fi = ruvex_problem_get_fluents(p);
  ruvex_fluent again = ruvex_fluent_iter_next(fi);
  EXPECT_STREQ(ruvex_fluent_get_name(again), "f");
  ruvex_fluent_destroy(again);
  ruvex_fluent_iter_destroy(fi);
  ruvex_problem_destroy(p);
}

TEST_F(ProblemsTest, NameClashesAreReportedInInsertionOrder) {
  ruvex_action x = action("x");
  ruvex_fluent fx = fluent("x");
  ruvex_type t = ruvex_user_type_new(env_, "t");
  ruvex_instance ix = ruvex_instance_new(env_, "x", t);
  // An action and a fluent share one scope of names, so "x" for both is refused even though they
  // are different kinds.
  EXPECT_TRUE(ruvex_problem_is_error(problem({x}, {fx}, {}, {}, {})));
  EXPECT_EQ(last_error(), "RedefinitionError: Name 'x' already defined in this scope");
  ruvex_reset_error_message();
  // The same action now meets an instance. The action goes in first, so the clash is found at the
  // instance and the message speaks of an instance.
  EXPECT_TRUE(ruvex_problem_is_error(problem({x}, {}, {ix}, {}, {})));
  EXPECT_EQ(last_error(), "RedefinitionError: Instance 'x' already defined");
  ruvex_reset_error_message();

  // A labelled contains given twice registers its label twice.
  ruvex_expr interval = ruvex_expr_make_closed_interval(env_, ruvex_expr_make_start_anchor(env_),
                                                        ruvex_expr_make_end_anchor(env_));
  // Unlike the plain goal that could be repeated in the previous test, this expression carries a
  // label, and a repeated label is an error even when both array entries are the same expression.
  ruvex_expr labelled = ruvex_expr_make_temporal_expression(
      env_, ruvex_expr_make_contains_with_label(env_, interval, "l1"), ruvex_expr_make_true(env_));
  ASSERT_FALSE(ruvex_expr_is_error(labelled)) << last_error();
  EXPECT_TRUE(ruvex_problem_is_error(problem({}, {}, {}, {}, {labelled, labelled})));
  EXPECT_EQ(last_error(), "RedefinitionError: Label 'l1' already defined");
  ruvex_reset_error_message();

  // Types of another kind are not taken for user types; bad handles anywhere
  // leave nothing behind.
  EXPECT_TRUE(ruvex_problem_is_error(problem({}, {}, {}, {boolean_}, {})));
  EXPECT_EQ(last_error(), "InvalidParameterError: A user type was expected, got boolean");
  ruvex_reset_error_message();
  // The message gives the position of the bad handle, counted from 0, and the name of the array
  // parameter.
  EXPECT_TRUE(ruvex_problem_is_error(problem({}, {}, {}, {}, {ruvex_expr{nullptr}})));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: An error handle was given for the handle 0 of the parameter 'expressions'");
  // A missing array with a positive count is refused instead of read.
  for (int which = 0; which < 6; ++which) {
    ruvex_reset_error_message();
    int counts[6] = {0, 0, 0, 0, 0, 0};
    counts[which] = 2;
    EXPECT_TRUE(ruvex_problem_is_error(
        ruvex_problem_new(env_, nullptr, counts[0], nullptr, counts[1], nullptr, counts[2], nullptr,
                          counts[3], nullptr, counts[4], nullptr, counts[5])))
        << which;
    // The names stand in the order in which ruvex_problem_new takes its arrays, so the index of
    // the raised count also picks the expected name.
    const char* const arrays[6] = {"actions",   "fluents",    "constants",
                                   "instances", "user_types", "expressions"};
    EXPECT_EQ(last_error(), std::string("InvalidParameterError: A null pointer was given for the "
                                        "parameter '") +
                                arrays[which] + "'")
        << which;
  }

  ruvex_instance_destroy(ix);
  ruvex_type_destroy(t);
  ruvex_fluent_destroy(fx);
  ruvex_action_destroy(x);
}

TEST_F(ProblemsTest, FlatnessAndInstancesOfDerivedTypes) {
  ruvex_type vehicle = ruvex_user_type_new(env_, "vehicle");
  ruvex_type truck = ruvex_user_type_new(env_, "truck");
  // The derived type comes first and its base second: a truck is a vehicle.
  ASSERT_EQ(ruvex_user_type_add_base_type(truck, vehicle), 0);
  ruvex_instance v1 = ruvex_instance_new(env_, "v1", vehicle);
  ruvex_instance t1 = ruvex_instance_new(env_, "t1", truck);
  ruvex_type int_type = ruvex_integer_type(env_);
  // A function value without assignments, so the constant is declared but no value is given for
  // it.
  ruvex_function_value none = ruvex_function_value_new();
  ruvex_constant c = ruvex_constant_new(env_, "capacity", int_type, nullptr, 0, nullptr, 0, none);
  ASSERT_EQ(ruvex_user_type_add_constant(vehicle, c), 0);

  ruvex_problem p = problem({}, {}, {v1, t1}, {vehicle, truck}, {});
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  EXPECT_EQ(ruvex_problem_is_flat(p), 1);  // constants alone keep it flat

  // Captures p by reference, so it may be called only until p is destroyed below.
  auto instance_names = [&](ruvex_type t) {
    std::vector<std::string> names;
    ruvex_instance_iter it = ruvex_problem_get_user_type_instances(p, t);
    for (ruvex_instance i = ruvex_instance_iter_next(it); !ruvex_instance_is_error(i);
         i = ruvex_instance_iter_next(it)) {
      names.push_back(ruvex_instance_get_name(i));
      ruvex_instance_destroy(i);
    }
    ruvex_instance_iter_destroy(it);
    return names;
  };
  // Instances of derived types count as instances of the base, so t1 appears under vehicle. The
  // names come sorted although v1 was passed first.
  EXPECT_EQ(instance_names(vehicle), (std::vector<std::string>{"t1", "v1"}));
  // The relation does not run the other way: v1 is a vehicle but no truck.
  EXPECT_EQ(instance_names(truck), (std::vector<std::string>{"t1"}));
  // A type that is not a user type yields no instances.
  EXPECT_TRUE(instance_names(boolean_).empty());
  ruvex_problem_destroy(p);

  // One fluent in a user type makes the problem not flat.
  ruvex_fluent f = fluent("loaded");
  // The fluent is added to the derived type only, and the problem is assembled again afterwards
  // from the same type handles. That is enough to turn the answer from 1 to 0.
  ASSERT_EQ(ruvex_user_type_add_fluent(truck, f), 0);
  ruvex_problem q = problem({}, {}, {v1, t1}, {vehicle, truck}, {});
  EXPECT_EQ(ruvex_problem_is_flat(q), 0);
  ruvex_problem_destroy(q);

  ruvex_fluent_destroy(f);
  ruvex_constant_destroy(c);
  ruvex_function_value_destroy(none);
  ruvex_type_destroy(int_type);
  ruvex_instance_destroy(t1);
  ruvex_instance_destroy(v1);
  ruvex_type_destroy(truck);
  ruvex_type_destroy(vehicle);
}

TEST_F(ProblemsTest, TemporalUncertaintyOfActions) {
  ruvex_expr two = ruvex_expr_make_integer_constant(env_, 2);
  // The duration is not assigned but lies in the interval [2, 5], and this open choice is what
  // makes the problem temporally uncertain.
  ruvex_expr in = ruvex_expr_make_in_assign(
      env_, ruvex_expr_make_duration_anchor(env_),
      ruvex_expr_make_closed_interval(env_, two, ruvex_expr_make_integer_constant(env_, 5)));
  ruvex_action uncertain = ruvex_action_new(env_, "u", nullptr, 0, nullptr, 0, &in, 1, nullptr, 0);
  ruvex_problem p = problem({uncertain}, {}, {}, {}, {});
  EXPECT_EQ(ruvex_problem_has_temporal_uncertainty(p), 1);
  // The answer has three values: 1, 0, and -1 for an error, so a caller must not test it as a
  // plain truth value.
  EXPECT_EQ(ruvex_problem_has_temporal_uncertainty(ruvex_problem{nullptr}), -1);
  EXPECT_EQ(last_error(), "InternalError: Error-object passed to deref function: an error handle was given for the parameter 'p'");
  ruvex_problem_destroy(p);
  ruvex_action_destroy(uncertain);
}

}  // namespace
