// The C functions that ground, flatten and bound a problem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

// Builds a small problem through the C interface and runs the functions that ground, flatten,
// bound or compile it. The problem has two robots, three locations, a Boolean fluent at over both,
// and an action move that requires at(r, l) to be false and then sets it. Derived problems go
// through keep, so that the teardown releases them together with the handles of the setup. A
// refused call returns an error handle and leaves a message that stays pending, so the tests reset
// it before they read the next one.
class TransformationsCapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvex_reset_error_message();
    env = ruvex_env_new();
    robot = ruvex_user_type_new(env, "Robot");
    location = ruvex_user_type_new(env, "Location");
    boolean = ruvex_boolean_type(env);
    for (const char* n : {"r1", "r2"}) instances.push_back(ruvex_instance_new(env, n, robot));
    for (const char* n : {"l1", "l2", "l3"}) {
      instances.push_back(ruvex_instance_new(env, n, location));
    }
    // The fluent gets parameter handles of its own. The action's r and l below have the same names
    // but are separate handles, and the action's body refers to those.
    params = {ruvex_parameter_new("r", robot), ruvex_parameter_new("l", location)};
    at = ruvex_fluent_new(env, "at", boolean, nullptr, 0, params.data(), 2);
    ruvex_param r = ruvex_parameter_new("r", robot);
    ruvex_param l = ruvex_parameter_new("l", location);
    ruvex_expr args[] = {ruvex_expr_make_parameter_reference(env, r),
                         ruvex_expr_make_parameter_reference(env, l)};
    ruvex_expr at_rl = ruvex_expr_make_fluent_reference(env, at, args, 2);
    // The first expression is the condition that the robot is not yet there, the second the
    // assignment that puts it there. Both use the one reference at_rl.
    ruvex_expr body[] = {ruvex_expr_make_not(env, at_rl),
                         ruvex_expr_make_assign(env, at_rl, ruvex_expr_make_true(env))};
    ruvex_param action_params[] = {r, l};
    move = ruvex_action_new(env, "move", nullptr, 0, action_params, 2, body, 2, nullptr, 0);
    // The teardown destroys what is in params, so r and l join it once the action has been made
    // from them.
    params.push_back(r);
    params.push_back(l);
    ruvex_type types[] = {robot, location};
    problem = ruvex_problem_new(env, &move, 1, &at, 1, nullptr, 0, instances.data(),
                                static_cast<int>(instances.size()), types, 2, nullptr, 0);
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_FALSE(ruvex_problem_is_error(problem));
  }
  void TearDown() override {
    // The environment goes last, after the handles that were made in it.
    for (ruvex_problem p : problems) ruvex_problem_destroy(p);
    ruvex_problem_destroy(problem);
    ruvex_action_destroy(move);
    ruvex_fluent_destroy(at);
    for (ruvex_param p : params) ruvex_parameter_destroy(p);
    for (ruvex_instance i : instances) ruvex_instance_destroy(i);
    ruvex_type_destroy(robot);
    ruvex_type_destroy(location);
    ruvex_type_destroy(boolean);
    ruvex_env_destroy(env);
    ruvex_reset_error_message();
  }
  // Returns the handle unchanged so that a call can be wrapped in place. It does not check for an
  // error handle; the tests do that afterwards.
  ruvex_problem keep(ruvex_problem p) {
    problems.push_back(p);
    return p;
  }
  static std::vector<std::string> action_names(ruvex_problem p) {
    std::vector<std::string> names;
    ruvex_action_iter it = ruvex_problem_get_actions(p);
    // The iterator has no separate end test: the error handle it returns after the last action
    // ends the loop. Each action it yields is a handle to destroy, and its name is copied into a
    // string before that.
    for (ruvex_action a = ruvex_action_iter_next(it); !ruvex_action_is_error(a);
         a = ruvex_action_iter_next(it)) {
      names.push_back(ruvex_action_get_name(a));
      ruvex_action_destroy(a);
    }
    ruvex_action_iter_destroy(it);
    // Clears the message that may be pending after the error handle that ended the loop, so that a
    // caller's later check does not see it.
    ruvex_reset_error_message();
    return names;
  }
  static std::vector<std::string> fluent_names(ruvex_problem p) {
    std::vector<std::string> names;
    ruvex_fluent_iter it = ruvex_problem_get_fluents(p);
    for (ruvex_fluent f = ruvex_fluent_iter_next(it); !ruvex_fluent_is_error(f);
         f = ruvex_fluent_iter_next(it)) {
      names.push_back(ruvex_fluent_get_name(f));
      ruvex_fluent_destroy(f);
    }
    ruvex_fluent_iter_destroy(it);
    ruvex_reset_error_message();
    return names;
  }

  ruvex_env env{};
  ruvex_type robot{}, location{}, boolean{};
  std::vector<ruvex_instance> instances;
  std::vector<ruvex_param> params;
  ruvex_fluent at{};
  ruvex_action move{};
  ruvex_problem problem{};
  std::vector<ruvex_problem> problems;
};

TEST_F(TransformationsCapiTest, GroundingFlagsAreOnOnlyWhenOne) {
  // Two robots times three locations give six ground actions, numbered from 0 to 5.
  const std::vector<std::string> six{"move_0", "move_1", "move_2", "move_3", "move_4", "move_5"};
  // With the first flag at 0 the action is split into six while the fluent keeps its parameters
  // and its name.
  ruvex_problem plain = keep(ruvex_problem_ground(problem, 0, 1));
  ASSERT_FALSE(ruvex_problem_is_error(plain));
  EXPECT_EQ(action_names(plain), six);
  EXPECT_EQ(fluent_names(plain), std::vector<std::string>{"at"});
  // A first flag of 2 counts as off, not as true: the fluent stays whole just as it does with 0.
  ruvex_problem two = keep(ruvex_problem_ground(problem, 2, 1));
  EXPECT_EQ(action_names(two), six);
  EXPECT_EQ(fluent_names(two), std::vector<std::string>{"at"});
  // Only a first flag of 1 splits the fluent, again into 2 * 3 = 6. The second flag is -1 here and
  // the six actions still appear.
  ruvex_problem all = keep(ruvex_problem_ground(problem, 1, -1));
  EXPECT_EQ(fluent_names(all),
            (std::vector<std::string>{"at_0", "at_1", "at_2", "at_3", "at_4", "at_5"}));
  EXPECT_EQ(action_names(all), six);
  EXPECT_EQ(last_error(), "<none>");
}

TEST_F(TransformationsCapiTest, FlattenAndBoundGiveNewHandles) {
  ruvex_problem flat = keep(ruvex_problem_flatten(problem));
  ASSERT_FALSE(ruvex_problem_is_error(flat));
  EXPECT_NE(flat.repr, problem.repr);
  ruvex_problem bounded = keep(ruvex_problem_bound(flat, flat));
  ASSERT_FALSE(ruvex_problem_is_error(bounded));
  // The input handle may go first; the results stay usable.
  ruvex_problem_destroy(problem);
  // Without this the teardown would pass on a handle that was already destroyed.
  problem = ruvex_problem{nullptr};
  // Neither step grounds anything, so move is still a single action in both results.
  EXPECT_EQ(action_names(flat), std::vector<std::string>{"move"});
  EXPECT_EQ(action_names(bounded), std::vector<std::string>{"move"});
  ruvex_constant_iter it = ruvex_problem_get_constants(bounded);
  std::vector<std::string> constants;
  for (ruvex_constant c = ruvex_constant_iter_next(it); !ruvex_constant_is_error(c);
       c = ruvex_constant_iter_next(it)) {
    constants.push_back(ruvex_constant_get_name(c));
    ruvex_constant_destroy(c);
  }
  ruvex_constant_iter_destroy(it);
  // The problem was made without constants, so bounding has added one for each user type. Location
  // comes first although Robot was passed first.
  EXPECT_EQ(constants, (std::vector<std::string>{"_is_active__Location", "_is_active__Robot"}));
}

TEST_F(TransformationsCapiTest, RefusalsGiveTheErrorHandleAndTheMessage) {
  ruvex_fluent member = ruvex_fluent_new(env, "speed", boolean, nullptr, 0, nullptr, 0);
  ruvex_type vehicle = ruvex_user_type_new(env, "Vehicle");
  // A user type with a fluent of its own makes the model a structured one, which grounding and
  // bounding refuse until it is flattened.
  ruvex_user_type_add_fluent(vehicle, member);
  ruvex_problem structured = keep(ruvex_problem_new(env, nullptr, 0, nullptr, 0, nullptr, 0,
                                                    nullptr, 0, &vehicle, 1, nullptr, 0));
  EXPECT_TRUE(ruvex_problem_is_error(ruvex_problem_ground(structured, 0, 1)));
  EXPECT_EQ(last_error(),
            "InternalError: The grounding phase can be only applied to flattened models!");
  ruvex_reset_error_message();
  // The structured problem is the first argument; the second is the ordinary one of the fixture,
  // whose user types have no members.
  EXPECT_TRUE(ruvex_problem_is_error(ruvex_problem_bound(structured, problem)));
  EXPECT_EQ(last_error(),
            "InternalError: The bounding phase can be only applied to flattened models!");
  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_problem_is_error(ruvex_problem_flatten(ruvex_problem{nullptr})));
  EXPECT_EQ(last_error(), "InternalError: Error-object passed to deref function: an error handle was given for the parameter 'p'");
  ruvex_fluent_destroy(member);
  ruvex_type_destroy(vehicle);
}

// Fills the callback parameter of the simulated effect. No test plans with that effect, so an
// empty body is enough.
void set_nothing(ruvex_classical_state, ruvex_interpretation, ruvex_vector_expr,
                 ruvex_vector_expr, void*) {}

// A simulated effect computes its values outside the problem's
// expressions, so no compiler can rewrite it; each refuses the problem.
TEST_F(TransformationsCapiTest, CompilersRefuseSimulatedEffects) {
  ruvex_fluent h = ruvex_fluent_new(env, "h", boolean, nullptr, 0, nullptr, 0);
  ruvex_expr h_ref = ruvex_expr_make_fluent_reference(env, h, nullptr, 0);
  // The effect takes place at the end of the action and names h as the one fluent it sets.
  ruvex_expr end = ruvex_expr_make_point_interval(env, ruvex_expr_make_end_anchor(env));
  ruvex_simulated_effect effect = ruvex_simulated_effect_new(end, &h_ref, 1, set_nothing, nullptr);
  ruvex_action sim = ruvex_action_new(env, "sim", nullptr, 0, nullptr, 0, nullptr, 0, &effect, 1);
  ruvex_problem simulated =
      keep(ruvex_problem_new(env, &sim, 1, &h, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
  ASSERT_FALSE(ruvex_problem_is_error(simulated)) << last_error();
  // The four functions share one signature, from problem to problem, so a single loop can call
  // them through a pointer. Each message names the compiler that refused.
  const struct {
    ruvex_problem (*compile)(ruvex_problem);
    const char* message;
  } cases[] = {
      {ruvex_problem_temporal_uncertainty_compiler,
       "InternalError: Temporal uncertainty compiler cannot be applied to problem with "
       "simulated effects"},
      {ruvex_problem_intermediate_effects_compiler,
       "InternalError: ICE compiler cannot be applied to problem with simulated effects"},
      {ruvex_problem_usertype_fluents_compiler,
       "InternalError: Usertype fluents compiler cannot be applied to problem with simulated "
       "effects"},
      {ruvex_problem_flatten,
       "InternalError: Flattening cannot be applied to problem with simulated effects"},
  };
  for (const auto& c : cases) {
    // Without the reset, a compiler that failed silently would leave the message of the previous
    // case to be read.
    ruvex_reset_error_message();
    EXPECT_TRUE(ruvex_problem_is_error(c.compile(simulated))) << c.message;
    EXPECT_EQ(last_error(), c.message);
  }
  // These handles go before the problem built from them, which was kept and is released in the
  // teardown.
  ruvex_action_destroy(sim);
  ruvex_simulated_effect_destroy(effect);
  ruvex_fluent_destroy(h);
}

}  // namespace
