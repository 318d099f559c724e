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

// The search orders events with doubles; the plan takes the order it found
// and computes every time and duration in rationals: durations are the
// actions' own, whatever a double can hold, and events the search separates
// lie exactly 1/100 apart however late they come. Both plan builders, every
// plan validated.
TEST_F(FtpPlanTest, StepTimesAndDurationsAreExact) {
  auto followed = [](const std::string& big) {
    const std::string small =
        "action small() { duration := 1; [start] g; [end] h := true; };\n"
        "[start] { g := false; h := false; };\n[end] h;\n";
    return "fluent boolean g; fluent boolean h;\naction big() { duration := " + big +
           "; [end] g := true; };\n" + small;
  };
  const struct {
    const char* name;
    std::string text;
    std::string plan;
  } cases[] = {
      {"a hundredth apart", kTwoSteps, "0: first() [1]\n101/100: second() [1]\n"},
      {"2^53 + 1",
       "fluent boolean g;\naction act() { duration := 9007199254740993; "
       "[end] g := true; };\n[start] g := false;\n[end] g;\n",
       "0: act() [9007199254740993]\n"},
      {"10^30",
       "fluent boolean g;\naction act() { duration := "
       "1000000000000000000000000000000; [end] g := true; };\n"
       "[start] g := false;\n[end] g;\n",
       "0: act() [1000000000000000000000000000000]\n"},
      {"after 10^15", followed("1000000000000000"),
       "0: big() [1000000000000000]\n100000000000000001/100: small() [1]\n"},
      {"after 10^17", followed("100000000000000000"),
       "0: big() [100000000000000000]\n10000000000000000001/100: small() [1]\n"},
      {"an uncertain duration and a third",
       "fluent boolean g; fluent boolean h;\n"
       "action a() { duration :in [2, 4]; [end] g := true; };\n"
       "action b() { duration := 1/3; [start] g; [end] h := true; };\n"
       "[start] { g := false; h := false; };\n[end] h;\n",
       "0: a() [4]\n401/100: b() [1/3]\n"},
      {"a duration read from the state",
       "fluent integer [0, 10] n; fluent boolean g; fluent boolean h;\n"
       "action a() { duration := n + 1/3; [end] g := true; };\n"
       "action b() { duration := 1/7; [start] g; [start + 1/11] h := true; };\n"
       "[start] { g := false; h := false; n := 2; };\n[end] h;\n",
       "0: a() [7/3]\n703/300: b() [1/7]\n"},
  };
  for (const bool deordered : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (deordered ? ", deordered" : ""));
      auto p = planner(c.text);
      options().set_value("rational-precision", true);
      options().set_value("ftp-deordering-plan", deordered);
      auto plan = std::dynamic_pointer_cast<TimeTriggeredPlan>(p->solve());
      ASSERT_TRUE(plan);
      std::ostringstream text;
      plan->print(text);
      EXPECT_EQ(text.str(), c.plan);
      EXPECT_TRUE(validates(plan));
    }
  }
}

// Where exact numbers leave the order found without a schedule, FTP says so
// instead of giving a plan that fails: `act` must end strictly before the
// condition at its very end time, which in doubles is the same instant.
TEST_F(FtpPlanTest, AnOrderWithoutExactScheduleIsRefused) {
  auto p = planner(
      "fluent boolean g;\n"
      "action act() { duration := 9007199254740993; [end] g := true; };\n"
      "[start] g := false;\n[9007199254740993.0] g;\n[end] g;\n");
  try {
    p->solve();
    ADD_FAILURE() << "no error";
  } catch (const TemporalNetworkIsUnsat& e) {
    EXPECT_STREQ(e.what(),
                 "TemporalNetworkIsUnsat: The plan FTP found has no schedule in exact time: its "
                 "temporal constraints are met only within the rounding of the search's "
                 "double-precision times");
  }
}

// A duration read from the state is taken exactly from the opening that
// read it. Two openings that read durations one double cannot tell apart
// (2^53 and 2^53 + 1) leave the plan's durations unknown: refused by name.
TEST_F(FtpPlanTest, DurationsOneDoubleCannotTellApartAreRefused) {
  auto p = planner(
      "fluent integer [0, 9007199254740999] d; fluent boolean g; fluent boolean bumped;\n"
      "action bump() { duration := 1; [end] d := d + 1; [end] bumped := true; };\n"
      "action use() { duration := d; [end] g := true; };\n"
      "[start] { d := 9007199254740992; g := false; bumped := false; };\n[end] g;\n");
  const auto& actions = p->get_problem()->get_actions();
  model::ExpressionFreeVars walker(env());
  auto s0 = p->initial_state();
  ASSERT_TRUE(s0);
  auto early = p->get_new_state(*s0, actions.at("use"), walker, false);
  ASSERT_TRUE(early);
  auto plan = std::dynamic_pointer_cast<TimeTriggeredPlan>(p->build_plan(*early));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->get_steps().begin()->second.at(0)->duration, rational(9007199254740992L));
  // bump's events (its list comes last), which make d 2^53 + 1.
  auto s = p->get_new_state(*s0, actions.at("bump"), walker, false);
  while (s && s->todo().back().front().first->action() == actions.at("bump"))
    s = p->get_new_state(*s, s->todo().back().front(), walker, false);
  ASSERT_TRUE(s);
  auto late = p->get_new_state(*s, actions.at("use"), walker, false);
  ASSERT_TRUE(late);
  try {
    p->build_plan(*late);
    ADD_FAILURE() << "no error";
  } catch (const InvalidParameterError& e) {
    EXPECT_STREQ(e.what(),
                 "InvalidParameterError: FTP cannot give the exact duration of a step of use: "
                 "durations that differ, evaluated in different states, are one and the same "
                 "number in the search's double precision");
  }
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
