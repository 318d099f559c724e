// The transitions of the forward temporal search: the initial state, events
// applied one at a time or in simultaneous runs, and actions opened alone or
// in sets.
#include <gtest/gtest.h>

#include "planner/expressions/analysis_walkers.hpp"
#include "tests/planner/temporal/ftp_fixture.hpp"

namespace ruvex::tp::ftp::test {
namespace {

// Problems are written as short texts: build parses one into planner_ and creates walker_, so it
// has to run before either is used. A test then takes the initial state, and the transition tests
// pass it to get_new_state with an action, a set of actions or a pending event picked from that
// state's own to-do list. A null result means the step was refused; otherwise g, the to-do lists,
// the event times and goal_eval show what the step did. Tests that need several problems call
// SetUp and build again for each one.
class FtpTransitionsTest : public FtpTest {
 protected:
  void build(const std::string& text) {
    planner_ = planner(text);
    walker_ = std::make_unique<model::ExpressionFreeVars>(env());
  }
  std::shared_ptr<model::ActionImpl> action(const std::string& name) {
    return planner_->get_problem()->get_actions().at(name);
  }
  double time_of(const SearchState& s, const EventInstance& e) {
    // The value comes from the network's minimum-makespan solution, so a test compares it with a
    // constant only for a pinned event and otherwise takes the difference of two events.
    return s.tn().get_min_makespan_solution_value(planner_->tn_interpreter(), e);
  }
  std::unique_ptr<FtpPlanner> planner_;
  std::unique_ptr<model::ExpressionFreeVars> walker_;
};

TEST_F(FtpTransitionsTest, ConditionsAtThePlanStartAreCheckedInTheInitialState) {
  struct Case {
    const char* condition;
    bool holds;
  };
  // Nothing changes p after the start, so the left-open interval, which skips the start itself,
  // still sees p true and gets the same answer as the closed one.
  const Case cases[] = {{"[start, end] p;", true},      {"(start, end] p;", true},
                        {"[start] p;", true},           {"[start, end] not p;", false},
                        {"(start, end] not p;", false}, {"[start] not p;", false}};
  for (const Case& c : cases) {
    // gtest runs SetUp once for the whole test, so the loop calls it again for each case before
    // building the next planner.
    SetUp();
    build(std::string("fluent boolean p;\n[start] p := true;\n") + c.condition + "\n");
    auto s0 = planner_->initial_state();
    EXPECT_EQ(static_cast<bool>(s0), c.holds) << c.condition;
  }
}

TEST_F(FtpTransitionsTest, TimedProblemEffectsArePinnedAndProblemsWithoutThemAreGoals) {
  build(
      "fluent boolean p; fluent boolean q;\n[start] p := false; [0] q := false;\n[5] p := true;\n");
  auto s0 = planner_->initial_state();
  ASSERT_TRUE(s0);
  // The effects at start and at 0 are already part of the initial state; only the one at 5 is
  // still pending.
  ASSERT_EQ(s0->todo().size(), 1u);
  ASSERT_EQ(s0->todo()[0].size(), 1u);
  EXPECT_EQ(time_of(*s0, s0->todo()[0][0]), 5.0);
  EXPECT_FALSE(s0->goal_eval());

  SetUp();
  build("fluent boolean p;\n[start] p := false;\n");
  auto empty = planner_->initial_state();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->todo().size(), 0u);
  EXPECT_TRUE(empty->goal_eval());
}

// An action whose only statements are checked at its start has no pending
// event: it gets no to-do list, and only its end stays in the network.
TEST_F(FtpTransitionsTest, ActionsWithoutInnerEventsLeaveNoEmptyList) {
  build(R"(
fluent boolean p;
action wait() { duration := 3; [start] p; };
[start] p := true;
)");
  auto s0 = planner_->initial_state();
  for (bool simultaneity : {false, true}) {
    options().set_value("simultaneity", simultaneity);
    auto s1 = planner_->get_new_state(*s0, action("wait"), *walker_, false);
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->todo().size(), 0u);
    EXPECT_TRUE(s1->goal_eval());
    const auto [start_event, end_event] = planner_->action_start_end().at(action("wait"));
    const EventInstance start = s1->path()->event_instance();
    EXPECT_EQ(start.first, start_event);
    // The end's instance number is one above the start's, and the distance between the two is the
    // duration.
    EXPECT_EQ(time_of(*s1, {end_event, start.second + 1}) - time_of(*s1, start), 3.0);
  }
}

TEST_F(FtpTransitionsTest, SimultaneityAppliesRunsOfEventsAtOneTimeNode) {
  const char* const text = R"(
fluent boolean p; fluent boolean q; fluent boolean r;
action a() { duration := 4; [start] p := true; [start] q; [end] r := true; [end] p; };
[start] { p := false; q := true; r := false; };
)";
  for (bool simultaneity : {false, true}) {
    SetUp();
    // The option is set between SetUp and build, so it is in place when the planner is
    // constructed.
    options().set_value("simultaneity", simultaneity);
    build(text);
    auto s0 = planner_->initial_state();
    auto s1 = planner_->get_new_state(*s0, action("a"), *walker_, false);
    ASSERT_TRUE(s1);
    if (simultaneity) {
      // The start effect happened with the opening; the end condition and
      // the end effect (one time node) are left, and go in one step.
      EXPECT_EQ(s1->g(), 2);
      ASSERT_EQ(s1->todo().size(), 1u);
      EXPECT_EQ(s1->todo()[0].size(), 2u);
      auto s2 = planner_->get_new_state(*s1, s1->todo()[0][0], *walker_, false);
      ASSERT_TRUE(s2);
      // g counts applied events, not calls: 2 after the opening plus the two end events gives 4.
      EXPECT_EQ(s2->g(), 4);
      EXPECT_TRUE(s2->goal_eval());
    } else {
      // Opening alone counts 1. The condition on q was checked then and is not listed, which
      // leaves the start effect, the end condition and the end effect.
      EXPECT_EQ(s1->g(), 1);
      ASSERT_EQ(s1->todo().size(), 1u);
      EXPECT_EQ(s1->todo()[0].size(), 3u);
      auto s2 = planner_->get_new_state(*s1, s1->todo()[0][0], *walker_, false);
      ASSERT_TRUE(s2);
      EXPECT_EQ(s2->g(), 2);
      EXPECT_EQ(s2->todo()[0].size(), 2u);
    }
  }
}

TEST_F(FtpTransitionsTest, FailedConditionsAndUnmetStartConditionsGiveNoState) {
  build(R"(
fluent boolean p; fluent boolean q;
action a() { duration := 2; [start] q; };
action b() { duration := 2; [start + 1] q; [end] p := true; };
[start] { p := false; q := false; };
)");
  auto s0 = planner_->initial_state();
  EXPECT_FALSE(planner_->is_applicable(*s0, action("a")));
  EXPECT_FALSE(planner_->get_new_state(*s0, action("a"), *walker_, false));
  // The condition of b lies one unit after its start, so opening succeeds although q is false; the
  // refusal comes when that condition is applied as the first pending event.
  auto s1 = planner_->get_new_state(*s0, action("b"), *walker_, false);
  ASSERT_TRUE(s1);
  EXPECT_FALSE(planner_->get_new_state(*s1, s1->todo()[0][0], *walker_, false));
}

TEST_F(FtpTransitionsTest, OpeningASetAppliesTheStartEffectsHeadingLists) {
  options().set_value("ftp-diamond", std::int64_t{0});
  build(R"(
fluent boolean p; fluent boolean q;
action a() { duration := 2; [start] p := true; };
action b() { duration := 2; [start] q := true; };
[start] { p := false; q := false; };
)");
  // Two actions give three non-empty sets: each alone, and the pair at index 2.
  ASSERT_EQ(planner_->openable_sets().size(), 3u);
  const ActionSet& both = planner_->openable_sets()[2];
  ASSERT_EQ(both.size(), 2u);
  auto s0 = planner_->initial_state();
  auto s = planner_->get_new_state(*s0, both, *walker_, false);
  ASSERT_TRUE(s);
  // Two openings and two start effects make 4, and nothing is left pending.
  EXPECT_EQ(s->g(), 4);
  EXPECT_TRUE(s->goal_eval());
}

}  // namespace
}  // namespace ruvex::tp::ftp::test
