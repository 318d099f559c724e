// Running the SMT planner through its C function: a plan that validates, no
// plan without an error message, the bound kept in "smt-max-horizon", a
// plan outliving its problem handle and a failure's text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "ruvex.h"
#include "tests/planner/smt/smt_test_support.hpp"

namespace ruvex {
namespace {

using smt_test::kOverlap;
using smt_test::kUnsolvable;

class SmtPlanningCapiTest : public ::testing::Test {
 protected:
  Environment env;

  ruvex_problem read(const std::string& text) {
    std::istringstream in(text);
    AnmlParser parser(env);
    return capi::make_handle<ruvex_problem>(parser.parse(in));
  }
  std::int64_t max_horizon() const { return env.configuration.options().smt_max_horizon; }
  static std::string last_error() {
    const char* message = ruvex_get_last_error_message();
    return message == nullptr ? "" : message;
  }
};

TEST_F(SmtPlanningCapiTest, OverlappingActionsGetAPlanThatOutlivesItsProblem) {
  ruvex_problem problem = read(kOverlap);
  ruvex_reset_error_message();
  ruvex_ttplan plan = ruvex_do_smt_planning(problem, 8);
  ASSERT_FALSE(ruvex_ttplan_is_error(plan)) << last_error();
  EXPECT_EQ(ruvex_ttplan_validate(problem, plan), 1);
  EXPECT_EQ(max_horizon(), 8);
  ruvex_problem_destroy(problem);
  auto tt = capi::cell_of(plan)->object;
  std::vector<std::string> names;
  for (const auto& [time, steps] : tt->get_steps())
    for (const auto& step : steps) names.push_back(step->action->name());
  EXPECT_EQ(names, (std::vector<std::string>{"strike", "mend"}));
  ruvex_ttplan_destroy(plan);
}

TEST_F(SmtPlanningCapiTest, NoPlanIsTheNullHandleWithoutAnError) {
  const struct {
    const char* text;
    long bound;
  } cases[] = {
      // Unsolvable at every horizon.
      {kUnsolvable, 6},
      // Solvable, but not with fewer than five time points.
      {kOverlap, 5},
      {kOverlap, 0},
  };
  for (const auto& c : cases) {
    ruvex_problem problem = read(c.text);
    ruvex_reset_error_message();
    ruvex_ttplan plan = ruvex_do_smt_planning(problem, c.bound);
    EXPECT_TRUE(ruvex_ttplan_is_error(plan));
    EXPECT_EQ(last_error(), "");
    EXPECT_EQ(max_horizon(), c.bound);
    ruvex_problem_destroy(problem);
  }
}

TEST_F(SmtPlanningCapiTest, AFailureKeepsTheBoundAndReportsItsText) {
  // An effect over an interval has no step to happen at.
  ruvex_problem problem = read(
      "fluent boolean p;\n"
      "action a() { duration := 1; [start, end] p := true; };\n"
      "[start] p := false;\n"
      "[end] p;\n");
  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_ttplan_is_error(ruvex_do_smt_planning(problem, 7)));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: The SMT planner cannot plan action a: its effect [all] (p := "
            "true) is timed over an interval, and an effect happens at one time point (such as "
            "[start], [end] or [start + 1])");
  EXPECT_EQ(max_horizon(), 7);
  ruvex_problem_destroy(problem);
}

// With "smt-optimal" the C function gives the optimal plan, and still the
// null handle without an error when there is none.
TEST_F(SmtPlanningCapiTest, OptimalPlanning) {
  const std::string makespan = ":: (\"metric\", \"minimize-makespan\");\n";
  env.configuration.set_value("smt-optimal", true);
  ruvex_problem problem = read(std::string(kOverlap) + makespan);
  ruvex_reset_error_message();
  ruvex_ttplan plan = ruvex_do_smt_planning(problem, 10);
  ASSERT_FALSE(ruvex_ttplan_is_error(plan)) << last_error();
  EXPECT_EQ(ruvex_ttplan_validate(problem, plan), 1);
  ruvex_ttplan_destroy(plan);
  ruvex_problem_destroy(problem);
  problem = read(std::string(kUnsolvable) + makespan);
  EXPECT_TRUE(ruvex_ttplan_is_error(ruvex_do_smt_planning(problem, 10)));
  EXPECT_EQ(last_error(), "");
  ruvex_problem_destroy(problem);
}

}  // namespace
}  // namespace ruvex
