// Plans of goal states: scheduled from the goal's own network, or from a
// deordered replay of its path, which falls back to the goal's network when
// a step is refused and leaves the options as it found them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "planner/expressions/analysis_walkers.hpp"
#include "tests/planner/temporal/ftp_fixture.hpp"

namespace ruvex::tp::ftp::test {
namespace {

class FtpPlanTest : public FtpTest {};

const char* const kTwoSteps = R"(
fluent boolean p; fluent boolean q;
action first() { duration := 1; [end] p := true; };
action second() { duration := 1; [start] p; [end] q := true; };
[start] { p := false; q := false; };
[end] q;
)";

TEST_F(FtpPlanTest, AGoalWithoutOpenedActionsGivesTheEmptyPlan) {
  auto p = planner("fluent boolean p;\n[start] p := true;\n[end] p;\n");
  model::ExpressionFreeVars walker(env());
  auto s = p->initial_state();
  ASSERT_TRUE(s);
  while (!s->goal_eval()) s = p->get_new_state(*s, s->todo()[0][0], walker, false);
  auto plan = p->build_plan(*s);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size(), 0u);
}

// Durations are the exact differences of the scheduled doubles: second
// starts 0.01 after first's end effect.
TEST_F(FtpPlanTest, StepTimesAreTheScheduledDoublesExactly) {
  auto p = planner(kTwoSteps);
  auto plan = std::dynamic_pointer_cast<TimeTriggeredPlan>(p->solve());
  ASSERT_TRUE(plan);
  EXPECT_TRUE(validates(plan));
  const auto& by_time = plan->get_steps();
  ASSERT_EQ(by_time.size(), 2u);
  const auto& second = by_time.rbegin()->second.at(0);
  EXPECT_EQ(second->action->name(), "second");
  EXPECT_EQ(second->start_time, rational(1.01));
  EXPECT_EQ(second->duration, rational(2.01) - rational(1.01));
}

// A path whose replay is refused at its first step (the action's start
// condition does not hold initially): the plan comes from the state's own
// network, and the options are back as they were.
TEST_F(FtpPlanTest, ARefusedReplayFallsBackToTheGoalsOwnNetwork) {
  auto p = planner(kTwoSteps);
  options().set_value("simultaneity", true);
  const auto [second_start, second_end] =
      p->action_start_end().at(p->get_problem()->get_actions().at("second"));
  SearchState goal(0, 1);
  goal.add_to_path({second_start, 2});
  EXPECT_FALSE(p->get_plan_from_event_list({second_start}));
  auto plan = p->build_plan_with_deordering(goal);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size(), 0u);
  EXPECT_TRUE(options().get_boolean_value("simultaneity"));
  EXPECT_FALSE(options().get_boolean_value("ftp-deordering"));
}

// A replay that raises (an action the problem does not know) leaves the
// options as they were too.
TEST_F(FtpPlanTest, ARaisingReplayRestoresTheOptions) {
  auto other = planner(
      "fluent boolean x;\naction stranger() { duration := 1; [end] x := true; };\n"
      "[start] x := false;\n");
  Event* stranger =
      other->action_start_end().at(other->get_problem()->get_actions().at("stranger")).first;
  auto p = planner(kTwoSteps);
  options().set_value("simultaneity", true);
  SearchState goal(0, 1);
  goal.add_to_path({stranger, 2});
  try {
    p->build_plan_with_deordering(goal);
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "map::at");
  }
  EXPECT_TRUE(options().get_boolean_value("simultaneity"));
  EXPECT_FALSE(options().get_boolean_value("ftp-deordering"));
}

}  // namespace
}  // namespace ruvex::tp::ftp::test
