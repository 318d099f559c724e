// The C functions for plans, driven through handles only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

// Takes an owned C text.
std::string take(char* text) {
  // A visible marker lets a null result fail a text comparison with a readable message instead of
  // crashing the string constructor.
  if (text == nullptr) return "<null>";
  std::string s(text);
  // The text is copied first, since the caller owns the C buffer and must release it with free.
  std::free(text);
  return s;
}

// Fixture with one environment, three instances of one type and two actions, all made through the
// C functions. The handles live for the whole test, and the destructor releases them.
class PlansCapiTest : public ::testing::Test {
 protected:
  PlansCapiTest() {
    env = ruvex_env_new();
    thing = ruvex_user_type_new(env, "thing");
    x1 = ruvex_instance_new(env, "x1", thing);
    x2 = ruvex_instance_new(env, "x2", thing);
    obj = ruvex_instance_new(env, "obj", thing);
    // The parameter handles are needed only until the action has been created, so they are
    // destroyed right after it.
    ruvex_param params[2] = {ruvex_parameter_new("p", thing), ruvex_parameter_new("q", thing)};
    // act takes two parameters and act2 takes none; an empty list is passed as a null pointer with
    // count zero.
    act = ruvex_action_new(env, "act", nullptr, 0, params, 2, nullptr, 0, nullptr, 0);
    act2 = ruvex_action_new(env, "act2", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    ruvex_parameter_destroy(params[0]);
    ruvex_parameter_destroy(params[1]);
    // The order matters to the printed plans: args[0] is x1 and args[1] is x2, which gives
    // "act(x1, x2)".
    args[0] = ruvex_expr_make_instance_reference(env, x1);
    args[1] = ruvex_expr_make_instance_reference(env, x2);
    ruvex_reset_error_message();
  }
  ~PlansCapiTest() override {
    for (ruvex_action a : {act, act2}) ruvex_action_destroy(a);
    for (ruvex_instance i : {x1, x2, obj}) ruvex_instance_destroy(i);
    ruvex_type_destroy(thing);
    // The environment goes last, after the actions, instances and type that were created in it.
    ruvex_env_destroy(env);
    ruvex_reset_error_message();
  }

  // Builds a step of act2 without arguments or post-condition. The caller owns the result, which
  // is an error handle when a time text is refused.
  ruvex_ttplan_step tt_step(const char* start, const char* duration) {
    return ruvex_ttplan_step_new(start, act2, nullptr, 0, duration, ruvex_expr{nullptr});
  }
  // Start times of a plan in iteration order.
  std::vector<std::string> starts(ruvex_ttplan plan) {
    std::vector<std::string> out;
    ruvex_ttplan_step_iter it = ruvex_ttplan_get_steps(plan);
    // The end of the iteration is an error step, the same value a failure gives. Tests therefore
    // check last_error separately to tell the two apart.
    for (ruvex_ttplan_step s = ruvex_ttplan_step_iter_next(it); !ruvex_ttplan_step_is_error(s);
         s = ruvex_ttplan_step_iter_next(it)) {
      out.push_back(take(ruvex_ttplan_step_get_start_time(s)));
      // Each step from the iterator is a handle of its own and has to be destroyed, as does the
      // iterator after the loop.
      ruvex_ttplan_step_destroy(s);
    }
    ruvex_ttplan_step_iter_destroy(it);
    return out;
  }

  ruvex_env env;
  ruvex_type thing;
  ruvex_instance x1, x2, obj;
  ruvex_action act, act2;
  ruvex_expr args[2];
};

TEST_F(PlansCapiTest, TimeTriggeredPlanBuildIterateAndPrint) {
  ruvex_ttplan plan = ruvex_ttplan_new(env);
  // The times are out of order, and 2/4 equals 1/2. The plan has to sort them by start and still
  // keep both equal steps, so five go in and five come out.
  const char* texts[] = {"3", "1", "2", "1/2", "2/4"};
  for (const char* t : texts) {
    ruvex_ttplan_step s = tt_step(t, "0");
    EXPECT_EQ(ruvex_ttplan_add_step(plan, s), 0);
    ruvex_ttplan_step_destroy(s);  // the plan keeps the step
  }
  EXPECT_EQ(ruvex_ttplan_get_size(plan), 5);
  EXPECT_EQ(starts(plan), (std::vector<std::string>{"1/2", "1/2", "1", "2", "3"}));
  // The option is read when the plan is printed: the same plan gives "1/2" with it on and "0.5"
  // with it off.
  ruvex_env_set_boolean_option(env, "rational-precision", 1);
  EXPECT_EQ(take(ruvex_ttplan_get_string(plan)),
            "1/2: act2() [0]\n1/2: act2() [0]\n1: act2() [0]\n2: act2() [0]\n3: act2() [0]\n");
  ruvex_env_set_boolean_option(env, "rational-precision", 0);
  EXPECT_EQ(take(ruvex_ttplan_get_string(plan)),
            "0.5: act2() [0]\n0.5: act2() [0]\n1: act2() [0]\n2: act2() [0]\n3: act2() [0]\n");
  EXPECT_EQ(last_error(), "<none>");
  ruvex_ttplan_destroy(plan);
}

TEST_F(PlansCapiTest, StepGettersAndTimeTexts) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each text is used as both start and duration. Fractions are reduced, so 6/4 gives 3/2 and 0/5
  // gives 0. A leading 0 means octal, so 010 is 8, and 0x means hexadecimal, so 0x10 is 16.
  const Case cases[] = {{"6/4", "3/2"}, {"-2", "-2"}, {"0/5", "0"}, {"010", "8"}, {"0x10", "16"}};
  for (const Case& c : cases) {
    ruvex_ttplan_step s = ruvex_ttplan_step_new(c.in, act, args, 2, c.in, ruvex_expr{nullptr});
    ASSERT_FALSE(ruvex_ttplan_step_is_error(s)) << last_error();
    EXPECT_EQ(take(ruvex_ttplan_step_get_start_time(s)), c.out);
    EXPECT_EQ(take(ruvex_ttplan_step_get_duration(s)), c.out);
    ruvex_ttplan_step_destroy(s);
  }
  ruvex_expr post = ruvex_expr_make_true(env);
  ruvex_ttplan_step s = ruvex_ttplan_step_new_object_action("1", act, args, 2, "2", post, obj);
  ruvex_action a = ruvex_ttplan_step_get_action(s);
  EXPECT_STREQ(ruvex_action_get_name(a), "act");
  // The getter hands out a separate handle. Destroying it leaves the fixture's act usable, which
  // the destructor still has to release.
  ruvex_action_destroy(a);
  EXPECT_EQ(ruvex_ttplan_step_get_num_parameters(s), 2);
  // Comparing repr checks for the very same expression, not merely one that prints alike.
  EXPECT_EQ(ruvex_ttplan_step_get_parameter(s, 1).repr, args[1].repr);
  EXPECT_EQ(ruvex_ttplan_step_get_post_condition(s).repr, post.repr);
  ruvex_instance i = ruvex_ttplan_step_get_instance(s);
  EXPECT_STREQ(ruvex_instance_get_name(i), "obj");
  ruvex_instance_destroy(i);
  EXPECT_EQ(last_error(), "<none>");

  // Out-of-range parameter index: an error value and a message, not a crash.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_ttplan_step_get_parameter(s, 2)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: Parameter index 2 is out of range for a step with 2 "
            "parameters");
  ruvex_reset_error_message();
  ruvex_ttplan_step_destroy(s);

  // No post-condition, no instance.
  s = tt_step("1", "1");
  // A missing post-condition is an error value without a message, so absence is not reported as a
  // failure.
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_ttplan_step_get_post_condition(s)));
  EXPECT_EQ(last_error(), "<none>");
  i = ruvex_ttplan_step_get_instance(s);
  // A missing instance is different: the handle itself is not an error, and only asking for its
  // name fails. A caller cannot detect the absence with ruvex_instance_is_error.
  EXPECT_FALSE(ruvex_instance_is_error(i));
  EXPECT_EQ(ruvex_instance_get_name(i), nullptr);
  EXPECT_EQ(last_error(), "InternalError: Error-object passed to deref function");
  ruvex_instance_destroy(i);
  ruvex_ttplan_step_destroy(s);
}

TEST_F(PlansCapiTest, BadInputsFailThroughTheConvention) {
  // Step times must be integers or fractions. Decimals such as 0.5 are accepted in plan files, as
  // ReadsAPlanFile shows, but not here.
  ruvex_ttplan_step s = tt_step("1.5", "1");
  EXPECT_TRUE(ruvex_ttplan_step_is_error(s));
  EXPECT_EQ(last_error(), "Could not parse the string \"1.5\" as a valid rational number.");

  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_ttplan_step_is_error(tt_step(nullptr, "1")));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: A null pointer was given for the parameter 'start'");

  const ruvex_ttplan bad_plan{nullptr};
  const std::string deref =
      "InternalError: Error-object passed to deref function: an error handle was given for the "
      "parameter ";
  // Reading an error plan says no plan was found, after the handle text.
  const std::string no_plan = deref +
                              "'plan'; no plan was found (this plan handle is the error a "
                              "planner returns when it finds none)";
  const ruvex_potplan bad_pot{nullptr};
  // Each reader returns true when its function gives its own kind of error value: -1 for a size,
  // null for a text, an error iterator for steps.
  const std::function<bool()> readers[] = {
      [&] { return ruvex_ttplan_get_size(bad_plan) == -1; },
      [&] { return ruvex_ttplan_get_string(bad_plan) == nullptr; },
      [&] { return ruvex_ttplan_step_iter_is_error(ruvex_ttplan_get_steps(bad_plan)); },
      [&] { return ruvex_potplan_get_size(bad_pot) == -1; },
      [&] { return ruvex_potplan_get_string(bad_pot) == nullptr; },
      [&] { return ruvex_potplan_step_iter_is_error(ruvex_potplan_get_steps(bad_pot)); },
      [&] {
        // Both handles are errors here, yet the expected message names the plan, so the plan has
        // to be checked before the step.
        return ruvex_potplan_step_iter_is_error(
            ruvex_potplan_get_predecessors(bad_pot, ruvex_potplan_step{nullptr}));
      },
  };
  for (std::size_t i = 0; i < std::size(readers); ++i) {
    // Clearing the message each time proves that the reader under test wrote it, not the one
    // before.
    ruvex_reset_error_message();
    EXPECT_TRUE(readers[i]()) << i;
    EXPECT_EQ(last_error(), no_plan) << i;
  }
  ruvex_reset_error_message();
  EXPECT_TRUE(
      ruvex_ttplan_step_is_error(ruvex_ttplan_step_iter_next(ruvex_ttplan_step_iter{nullptr})));
  // An iterator is not a planner result, so the message ends at the parameter name without the "no
  // plan was found" part.
  EXPECT_EQ(last_error(), deref + "'it'");
  ruvex_reset_error_message();
  EXPECT_TRUE(
      ruvex_potplan_step_is_error(ruvex_potplan_step_iter_next(ruvex_potplan_step_iter{nullptr})));
  EXPECT_EQ(last_error(), deref + "'it'");
  ruvex_reset_error_message();
  // Unlike the readers above, asking an error step for its id gives -1 and leaves no message.
  EXPECT_EQ(ruvex_potplan_step_get_id(ruvex_potplan_step{nullptr}), -1);
  EXPECT_EQ(last_error(), "<none>");
  // Destroying an error handle counts as success, so clean-up code need not test handles first.
  for (int (*destroy)(ruvex_ttplan) : {ruvex_ttplan_destroy}) EXPECT_EQ(destroy(bad_plan), 0);
  EXPECT_EQ(ruvex_potplan_destroy(ruvex_potplan{nullptr}), 0);
  EXPECT_EQ(ruvex_ttplan_step_iter_destroy(ruvex_ttplan_step_iter{nullptr}), 0);
}

TEST_F(PlansCapiTest, EmptyIterationsEndWithoutError) {
  ruvex_ttplan tt = ruvex_ttplan_new(env);
  ruvex_potplan pot = ruvex_potplan_new(env);
  ruvex_ttplan_step_iter ti = ruvex_ttplan_get_steps(tt);
  ruvex_potplan_step_iter pi = ruvex_potplan_get_steps(pot);
  // The second round checks that an iterator already at its end keeps answering with the end and
  // sets no message.
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(ruvex_ttplan_step_is_error(ruvex_ttplan_step_iter_next(ti)));
    EXPECT_TRUE(ruvex_potplan_step_is_error(ruvex_potplan_step_iter_next(pi)));
  }
  EXPECT_EQ(last_error(), "<none>");
  ruvex_ttplan_step_iter_destroy(ti);
  ruvex_potplan_step_iter_destroy(pi);
  ruvex_ttplan_destroy(tt);
  ruvex_potplan_destroy(pot);
}

TEST_F(PlansCapiTest, PartialOrderPlanAndConversions) {
  ruvex_potplan pot = ruvex_potplan_new(env);
  // Adding a step returns a handle to it, and ids count from 1 in the order of adding, so s1 gets
  // 1 and s2 gets 2.
  ruvex_potplan_step s1 = ruvex_potplan_add_step(pot, "0", act, args, 2, "2", ruvex_expr{nullptr});
  ruvex_potplan_step s2 = ruvex_potplan_add_step_object_action(pot, "1/2", act2, nullptr, 0, "3",
                                                               ruvex_expr{nullptr}, obj);
  EXPECT_EQ(ruvex_potplan_step_get_id(s1), 1);
  EXPECT_EQ(ruvex_potplan_step_get_id(s2), 2);
  EXPECT_EQ(take(ruvex_potplan_step_get_delay_time(s2)), "1/2");
  EXPECT_EQ(take(ruvex_potplan_step_get_duration(s2)), "3");
  EXPECT_EQ(ruvex_potplan_step_get_num_parameters(s1), 2);
  EXPECT_EQ(ruvex_potplan_step_get_parameter(s1, 0).repr, args[0].repr);
  EXPECT_TRUE(ruvex_expr_is_error(ruvex_potplan_step_get_parameter(s2, 0)));
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_potplan_get_size(pot), 2);

  // A fresh step has no predecessors.
  ruvex_potplan_step_iter preds = ruvex_potplan_get_predecessors(pot, s2);
  EXPECT_TRUE(ruvex_potplan_step_is_error(ruvex_potplan_step_iter_next(preds)));
  ruvex_potplan_step_iter_destroy(preds);

  // Steps iterate as the same objects; both come back.
  std::vector<long> ids;
  ruvex_potplan_step_iter it = ruvex_potplan_get_steps(pot);
  for (ruvex_potplan_step s = ruvex_potplan_step_iter_next(it); !ruvex_potplan_step_is_error(s);
       s = ruvex_potplan_step_iter_next(it)) {
    ids.push_back(ruvex_potplan_step_get_id(s));
    ruvex_potplan_step_destroy(s);
  }
  ruvex_potplan_step_iter_destroy(it);
  // Sorting the ids keeps the test independent of the order in which the plan hands out its steps.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<long>{1, 2}));
  EXPECT_EQ(last_error(), "<none>");

  // No precedence: every step starts at its delay.
  ruvex_ttplan tt = ruvex_ttplan_from_potplan(pot);
  ASSERT_FALSE(ruvex_ttplan_is_error(tt)) << last_error();
  // Needed for the exact text below; with the option off, the start 1/2 would print as 0.5.
  ruvex_env_set_boolean_option(env, "rational-precision", 1);
  EXPECT_EQ(take(ruvex_ttplan_get_string(tt)), "0: act(x1, x2) [2]\n1/2: obj.act2() [3]\n");
  ruvex_potplan back = ruvex_potplan_from_ttplan(tt);
  EXPECT_EQ(ruvex_potplan_get_size(back), 2);
  // The two lines are searched for separately, so their order does not matter. A delay of zero is
  // left out of the text: step 1 shows none, while step 2 shows 1/2.
  const std::string text = take(ruvex_potplan_get_string(back));
  EXPECT_NE(text.find(" 2) obj.act2() with delay 1/2 with duration 3\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" 1) act(x1, x2) with duration 2\n"), std::string::npos) << text;

  // A step of another plan has no precedence entry here.
  ruvex_potplan other = ruvex_potplan_new(env);
  ruvex_potplan_step foreign =
      ruvex_potplan_add_step(other, "0", act2, nullptr, 0, "0", ruvex_expr{nullptr});
  EXPECT_TRUE(ruvex_potplan_step_iter_is_error(ruvex_potplan_get_predecessors(pot, foreign)));
  EXPECT_EQ(last_error(), "InternalError: Trying to access precedences of a non-existing step!");

  // Step handles are owned apart from their plans, so each needs its own destroy call besides
  // those of the plans.
  for (ruvex_potplan_step s : {s1, s2, foreign}) ruvex_potplan_step_destroy(s);
  for (ruvex_potplan p : {pot, back, other}) ruvex_potplan_destroy(p);
  ruvex_ttplan_destroy(tt);
}

// Adds a problem and a scratch directory to the base fixture. The base constructor runs first, so
// its handles are ready here, and its destructor runs last, so the problem goes before its actions
// and instances.
class ParsePlanTest : public PlansCapiTest {
 protected:
  ParsePlanTest() {
    ruvex_type types[] = {thing};
    ruvex_action actions[] = {act, act2};
    ruvex_instance instances[] = {x1, x2, obj};
    problem = ruvex_problem_new(env, actions, 2, nullptr, 0, nullptr, 0, instances, 3, types, 1,
                                nullptr, 0);
    // The fixture's address in the name keeps fixtures that are alive together in one process from
    // sharing a directory.
    dir = std::filesystem::temp_directory_path() /
          ("ruvex_plans_capi_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir);
    ruvex_reset_error_message();
  }
  ~ParsePlanTest() override {
    ruvex_problem_destroy(problem);
    std::filesystem::remove_all(dir);
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path) << text;
    return path;
  }

  ruvex_problem problem;
  std::filesystem::path dir;
};

TEST_F(ParsePlanTest, ReadsAPlanFile) {
  // The file differs from its printed form on purpose. The comment line is skipped, 010 is read as
  // decimal ten, 0.5 and 2/4 both become 1/2, and the steps come out sorted by start time.
  const std::string path =
      write("plan.txt", "; a plan\n010: act(x1, x2) [1]\n0.5: obj.act2() [2/4]\n");
  ruvex_ttplan plan = ruvex_parse_ttplan(problem, path.c_str());
  ASSERT_FALSE(ruvex_ttplan_is_error(plan)) << last_error();
  ruvex_env_set_boolean_option(env, "rational-precision", 1);
  EXPECT_EQ(take(ruvex_ttplan_get_string(plan)), "1/2: obj.act2() [1/2]\n10: act(x1, x2) [1]\n");
  ruvex_ttplan_destroy(plan);
}

TEST_F(ParsePlanTest, FailuresGiveANullPlanAndAMessage) {
  // Nothing creates this file; the full path is kept because the expected message repeats it.
  const std::string missing = (dir / "missing.txt").string();
  EXPECT_TRUE(ruvex_ttplan_is_error(ruvex_parse_ttplan(problem, missing.c_str())));
  EXPECT_EQ(last_error(), "File '" + missing + "' does not exist!");

  const std::string bad = write("bad.txt", "0: act(x1) [1]\n");
  EXPECT_TRUE(ruvex_ttplan_is_error(ruvex_parse_ttplan(problem, bad.c_str())));
  EXPECT_EQ(last_error(), "ParserError: Wrong number of parameters at line 1");

  // A directory opens but cannot be read: an error, not an empty plan.
  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_ttplan_is_error(ruvex_parse_ttplan(problem, dir.string().c_str())));
  EXPECT_EQ(last_error(), "ParserError: Read error at line 1");

  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_ttplan_is_error(ruvex_parse_ttplan(problem, nullptr)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: A null pointer was given for the parameter 'file_name'");
}

}  // namespace
