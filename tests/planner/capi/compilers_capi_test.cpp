// The C functions over the feature compilers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

// Runs the feature compilers and the plan validator through the C interface. Most tests build a
// tiny problem from types, fluents, expressions and one action, while one reads its domain from an
// ANML file. A compiler takes a problem handle and returns another, and both are destroyed
// separately. Parts handed to a problem or plan stay the test's own handles, so they are destroyed
// too, with the environment last. The error message is kept between calls, so each test clears it
// at its start and end.
TEST(CompilersCapiTest, TemporalUncertaintyCompilerReturnsTheCompiledProblem) {
  ruvex_reset_error_message();
  ruvex_env env = ruvex_env_new();
  ruvex_type ints = ruvex_integer_type_lub(env, 0, 9);
  ruvex_fluent f = ruvex_fluent_new(env, "f", ints, nullptr, 0, nullptr, 0);
  // The duration may be anything in the closed interval from 2 to 5. It is the only timing in this
  // problem without a fixed value, so it is what the compiler has to remove.
  ruvex_expr duration = ruvex_expr_make_in_assign(
      env, ruvex_expr_make_duration_anchor(env),
      ruvex_expr_make_closed_interval(env, ruvex_expr_make_integer_constant(env, 2),
                                      ruvex_expr_make_integer_constant(env, 5)));
  // The effect sits at the action's end, so its time moves with the duration: 2 to 5 after the
  // start.
  ruvex_expr effect = ruvex_expr_make_temporal_expression(
      env, ruvex_expr_make_point_interval(env, ruvex_expr_make_end_anchor(env)),
      ruvex_expr_make_assign(env, ruvex_expr_make_fluent_reference(env, f, nullptr, 0),
                             ruvex_expr_make_integer_constant(env, 1)));
  ruvex_expr expressions[] = {duration, effect};
  ruvex_action a = ruvex_action_new(env, "a", nullptr, 0, nullptr, 0, expressions, 2, nullptr, 0);
  ruvex_problem p =
      ruvex_problem_new(env, &a, 1, &f, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();

  ruvex_problem q = ruvex_problem_temporal_uncertainty_compiler(p);
  ASSERT_FALSE(ruvex_problem_is_error(q)) << last_error();
  EXPECT_EQ(ruvex_problem_has_temporal_uncertainty(q), 0);
  std::set<std::string> names;
  // The iterator has no separate end test: an error handle ends the loop. Each handle it returns
  // belongs to the caller and is destroyed once its name has been copied.
  ruvex_fluent_iter it = ruvex_problem_get_fluents(q);
  for (ruvex_fluent x = ruvex_fluent_iter_next(it); !ruvex_fluent_is_error(x);
       x = ruvex_fluent_iter_next(it)) {
    names.insert(ruvex_fluent_get_name(x));
    ruvex_fluent_destroy(x);
  }
  ruvex_fluent_iter_destroy(it);
  // The source problem had f alone, so f_sigma was added by the compiler. Comparing sets leaves
  // the order of the fluents open.
  EXPECT_EQ(names, (std::set<std::string>{"f", "f_sigma"}));
  ruvex_problem_destroy(q);

  // A refusal gives the null handle and the compiler's message.
  ruvex_problem bad = ruvex_problem_temporal_uncertainty_compiler(ruvex_problem{nullptr});
  EXPECT_TRUE(ruvex_problem_is_error(bad));
  EXPECT_NE(ruvex_get_last_error_message(), nullptr);

  ruvex_problem_destroy(p);
  ruvex_action_destroy(a);
  ruvex_fluent_destroy(f);
  ruvex_type_destroy(ints);
  ruvex_env_destroy(env);
  ruvex_reset_error_message();
}

}  // namespace

namespace {

TEST(CompilersCapiTest, ValidateAnswersOneZeroOrMinusOne) {
  ruvex_reset_error_message();
  ruvex_env env = ruvex_env_new();
  ruvex_type ints = ruvex_integer_type_lub(env, 0, 9);
  ruvex_fluent f = ruvex_fluent_new(env, "f", ints, nullptr, 0, nullptr, 0);
  ruvex_expr fr = ruvex_expr_make_fluent_reference(env, f, nullptr, 0);
  // Sets f to 1, the value the goal asks for. The initial value is 0, so a plan needs this action
  // to be valid.
  ruvex_expr set1 = ruvex_expr_make_assign(env, fr, ruvex_expr_make_integer_constant(env, 1));
  ruvex_action a = ruvex_action_new(env, "a", nullptr, 0, nullptr, 0, &set1, 1, nullptr, 0);
  ruvex_expr start = ruvex_expr_make_point_interval(env, ruvex_expr_make_start_anchor(env));
  ruvex_expr end = ruvex_expr_make_point_interval(env, ruvex_expr_make_end_anchor(env));
  ruvex_expr init = ruvex_expr_make_temporal_expression(
      env, start, ruvex_expr_make_assign(env, fr, ruvex_expr_make_integer_constant(env, 0)));
  ruvex_expr goal = ruvex_expr_make_temporal_expression(
      env, end, ruvex_expr_make_equals(env, fr, ruvex_expr_make_integer_constant(env, 1)));
  ruvex_expr expressions[] = {init, goal};
  ruvex_problem p =
      ruvex_problem_new(env, &a, 1, &f, 1, nullptr, 0, nullptr, 0, nullptr, 0, expressions, 2);
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();

  ruvex_ttplan empty = ruvex_ttplan_new(env);
  // With no step f stays 0 and the goal f = 1 fails. That is an answer and not an error, so the
  // result is 0 and no message is set.
  EXPECT_EQ(ruvex_ttplan_validate(p, empty), 0);
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
  ruvex_ttplan plan = ruvex_ttplan_new(env);
  // Starts the action at time 1 with duration 0; the action itself states no duration.
  ruvex_ttplan_step step = ruvex_ttplan_step_new("1", a, nullptr, 0, "0", ruvex_expr{nullptr});
  ASSERT_FALSE(ruvex_ttplan_step_is_error(step)) << last_error();
  ruvex_ttplan_add_step(plan, step);
  EXPECT_EQ(ruvex_ttplan_validate(p, plan), 1) << last_error();
  // A null plan cannot be judged at all. It gives -1 with a message, which callers must keep apart
  // from the 0 of an invalid plan.
  EXPECT_EQ(ruvex_ttplan_validate(p, ruvex_ttplan{nullptr}), -1);
  EXPECT_NE(ruvex_get_last_error_message(), nullptr);

  ruvex_ttplan_step_destroy(step);
  ruvex_ttplan_destroy(plan);
  ruvex_ttplan_destroy(empty);
  ruvex_problem_destroy(p);
  ruvex_action_destroy(a);
  ruvex_fluent_destroy(f);
  ruvex_type_destroy(ints);
  ruvex_env_destroy(env);
  ruvex_reset_error_message();
}

// A plan runs from time 0: a step before it is refused by the plan reader,
// and the same step made through the API makes the plan invalid.
TEST(CompilersCapiTest, StepsBeforeTimeZeroMakeNoValidPlan) {
  ruvex_reset_error_message();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("ruvex_negative_start_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  const std::string domain = (dir / "oven.anml").string();
  // A bake started at s turns hot on at s, sets dough_in at s + 2, needs hot until s + 9 and sets
  // baked at s + 10. For s = 3/2 these times are 3/2, 7/2, 21/2 and 23/2, and both goals hold at
  // the end.
  std::ofstream(domain) << "fluent boolean hot;\nfluent boolean dough_in;\nfluent boolean baked;\n"
                           "action bake() {\n  duration := 10;\n  [start] hot := true;\n"
                           "  [start + 2] dough_in := true;\n  [start + 2, end - 1] hot;\n"
                           "  [end] { baked := true; hot := false; };\n};\n"
                           "[start] { hot := false; dough_in := false; baked := false; };\n"
                           "[end] { baked; dough_in; };\n";
  ruvex_env env = ruvex_env_new();
  ruvex_problem oven = ruvex_parse_anml(env, domain.c_str());
  ASSERT_FALSE(ruvex_problem_is_error(oven)) << last_error();
  ruvex_action_iter actions = ruvex_problem_get_actions(oven);
  // The domain has one action, so the first handle is bake. It stays usable after the iterator is
  // destroyed and needs its own destroy.
  ruvex_action bake = ruvex_action_iter_next(actions);
  ruvex_action_iter_destroy(actions);
  ASSERT_FALSE(ruvex_action_is_error(bake)) << last_error();
  struct Row {
    const char* start;
    int valid;
  };
  // Start times are passed as text and may be fractions. The -1/3 row lies so close to the bound
  // that a check cutting it to a whole number would see 0 and accept it.
  const Row rows[] = {{"0", 1}, {"3/2", 1}, {"-5", 0}, {"-1/3", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    // A new plan for each row keeps an invalid step from spoiling the rows after it.
    ruvex_ttplan plan = ruvex_ttplan_new(env);
    ruvex_ttplan_step step =
        ruvex_ttplan_step_new(row.start, bake, nullptr, 0, "10", ruvex_expr{nullptr});
    // Even a negative start makes a proper step that can be added to a plan; the refusal comes
    // from validation alone.
    ASSERT_FALSE(ruvex_ttplan_step_is_error(step)) << last_error();
    ASSERT_EQ(ruvex_ttplan_add_step(plan, step), 0);
    // The negative rows expect 0 and not -1: the plan is well formed but invalid.
    EXPECT_EQ(ruvex_ttplan_validate(oven, plan), row.valid) << last_error();
    ruvex_ttplan_step_destroy(step);
    ruvex_ttplan_destroy(plan);
  }
  // The reader's side of the same rule.
  const std::string text = (dir / "plan.txt").string();
  // The same start of -5 and duration of 10 as in the rows above, in the text form of a plan.
  std::ofstream(text) << "-5: bake() [10]\n";
  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_ttplan_is_error(ruvex_parse_ttplan(oven, text.c_str())));
  EXPECT_NE(last_error(), "<none>");
  ruvex_reset_error_message();
  ruvex_action_destroy(bake);
  ruvex_problem_destroy(oven);
  ruvex_env_destroy(env);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The names of the problem's actions.
std::set<std::string> action_names(ruvex_problem p) {
  std::set<std::string> names;
  ruvex_action_iter it = ruvex_problem_get_actions(p);
  for (ruvex_action x = ruvex_action_iter_next(it); !ruvex_action_is_error(x);
       x = ruvex_action_iter_next(it)) {
    names.insert(ruvex_action_get_name(x));
    ruvex_action_destroy(x);
  }
  ruvex_action_iter_destroy(it);
  return names;
}

TEST(CompilersCapiTest, IntermediateEffectsCompilerReadsTheEpsilonOptionAndReportsRefusals) {
  ruvex_reset_error_message();
  ruvex_env env = ruvex_env_new();
  ruvex_type boolean = ruvex_boolean_type(env);
  ruvex_fluent f = ruvex_fluent_new(env, "f", boolean, nullptr, 0, nullptr, 0);
  // The effect falls 2 after the start of an action that lasts 5, so it is at neither end. This is
  // the case the compiler splits up.
  ruvex_expr at_two = ruvex_expr_make_point_interval(
      env, ruvex_expr_make_plus(env, ruvex_expr_make_start_anchor(env),
                                ruvex_expr_make_integer_constant(env, 2)));
  ruvex_expr expressions[] = {
      ruvex_expr_make_assign(env, ruvex_expr_make_duration_anchor(env),
                             ruvex_expr_make_integer_constant(env, 5)),
      ruvex_expr_make_temporal_expression(
          env, at_two,
          ruvex_expr_make_assign(env, ruvex_expr_make_fluent_reference(env, f, nullptr, 0),
                                 ruvex_expr_make_true(env)))};
  ruvex_action a = ruvex_action_new(env, "a", nullptr, 0, nullptr, 0, expressions, 2, nullptr, 0);
  ruvex_problem p =
      ruvex_problem_new(env, &a, 1, &f, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();

  ASSERT_EQ(ruvex_env_set_string_option(env, "plan-epsilon", "0.5"), 0);
  ruvex_problem q = ruvex_problem_intermediate_effects_compiler(p);
  ASSERT_FALSE(ruvex_problem_is_error(q)) << last_error();
  // One action becomes three, and the original name is gone from the compiled problem.
  EXPECT_EQ(action_names(q), (std::set<std::string>{"a_s", "a_c", "a_e"}));
  char* raw = ruvex_problem_get_anml(q);
  const std::string text = raw;
  free(raw);
  // The source's times are 2 and 5, with 3 between them. A duration of 1 is twice the epsilon of
  // 0.5, so finding it shows that the option was read.
  EXPECT_NE(text.find("duration := 1"), std::string::npos) << text;
  // Compiling leaves the source problem as it was, which lets p be used again below.
  EXPECT_EQ(action_names(p), (std::set<std::string>{"a"}));
  ruvex_problem_destroy(q);

  // The setter refuses an epsilon that cannot be read; one that reaches the
  // option from inside the planner fails the compiler with a message.
  EXPECT_EQ(ruvex_env_set_string_option(env, "plan-epsilon", "x"), -1);
  // Writes to the configuration behind the handle and so passes by the check in the C setter. The
  // same p compiled above, so the changed option is what makes the next call fail.
  ruvex::capi::environment_of_handle(env.repr)->configuration.set_value("plan-epsilon", "x");
  EXPECT_TRUE(ruvex_problem_is_error(ruvex_problem_intermediate_effects_compiler(p)));
  EXPECT_NE(ruvex_get_last_error_message(), nullptr);

  // The user-type compiler refuses nothing here and keeps the actions.
  ruvex_problem u = ruvex_problem_usertype_fluents_compiler(p);
  ASSERT_FALSE(ruvex_problem_is_error(u)) << last_error();
  EXPECT_EQ(action_names(u), (std::set<std::string>{"a"}));
  ruvex_problem_destroy(u);
  // Cleared so that the message checked next can only come from the call with the null handle.
  ruvex_reset_error_message();
  EXPECT_TRUE(
      ruvex_problem_is_error(ruvex_problem_usertype_fluents_compiler(ruvex_problem{nullptr})));
  EXPECT_NE(ruvex_get_last_error_message(), nullptr);

  ruvex_problem_destroy(p);
  ruvex_action_destroy(a);
  ruvex_fluent_destroy(f);
  ruvex_type_destroy(boolean);
  ruvex_env_destroy(env);
  ruvex_reset_error_message();
}

}  // namespace
