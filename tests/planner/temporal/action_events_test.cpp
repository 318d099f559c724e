// How the forward temporal planner turns a problem into events: global and
// action events, their order and keys, the duration estimate and bounds, and
// the value slots.
#include <gtest/gtest.h>

#include "tests/planner/temporal/ftp_fixture.hpp"

namespace ruvex::tp::ftp::test {
namespace {

class FtpEventsTest : public FtpTest {
 protected:
  std::shared_ptr<model::ActionImpl> action(const std::string& name) {
    return planner_->get_problem()->get_actions().at(name);
  }
  // "kind@key" of each inner event of the action, in order.
  std::vector<std::string> inner(const std::string& name) {
    std::vector<std::string> out;
    for (Event* e : planner_->action_events().at(action(name))) {
      std::ostringstream s;
      s << static_cast<int>(e->kind()) << "@" << FtpPlanner::info(e).key;
      out.push_back(s.str());
    }
    return out;
  }
  std::unique_ptr<FtpPlanner> planner_;
};

// An effect at start + 2 and a condition at end - 1: the chain cuts a
// duration range where the two points change order (a0: duration = 3, a1:
// 3 < duration <= 7), and each one gets its bounds, its estimate L and
// its keys (the end - 1 condition at L - 1; conditions before effects).
TEST_F(FtpEventsTest, DurationBoundsAndKeysOfActionsTimedInside) {
  struct Case {
    const char* constraints;
    const char* action;
    const char* lower;
    bool lower_strict;
    const char* upper;
    bool upper_strict;
    std::vector<std::string> events;
  };
  // clang-format off
  const Case cases[] = {
      {"duration >= 3; duration <= 7;", "a1", "3", true,  "7",  false, {"5@2", "4@4"}},
      {"duration >= 3; duration <= 7;", "a0", "3", false, "3",  false, {"4@2", "5@2"}},
      {"duration >= 3;",                "a",  "3", false, "-1", false, {"5@2", "4@3"}},
      {"duration > 3; duration >= 3;",  "a",  "3", true,  "-1", false, {"5@2", "4@3"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    planner_.reset();
    SetUp();
    planner_ = planner(std::string("fluent boolean f; fluent boolean g;\n"
                                   "action a() { ") +
                       c.constraints +
                       " [start + 2] f := true; [end - 1] g; };\n"
                       "[start] { f := false; g := true; };\n");
    const auto& [lower, upper] = planner_->duration_bounds().at(action(c.action));
    EXPECT_EQ(lower.value, rational_from_string(c.lower)) << c.constraints << c.action;
    EXPECT_EQ(lower.strict, c.lower_strict) << c.constraints << c.action;
    EXPECT_EQ(upper.value, rational_from_string(c.upper)) << c.constraints << c.action;
    EXPECT_EQ(upper.strict, c.upper_strict) << c.constraints << c.action;
    EXPECT_EQ(inner(c.action), c.events) << c.constraints << c.action;
    EXPECT_EQ(planner_->duration_constraints().count(action(c.action)), 0u);
  }
}

TEST_F(FtpEventsTest, ActionsTimedOnlyAtTheirEndsKeepTheirConstraints) {
  planner_ = planner(
      "fluent boolean f; fluent boolean g;\n"
      "action a() { duration := 5; [start] f; [start] g := true; [end] f := false; };\n"
      "action b() { duration := 1; [start + 2] f := true; [start + 3] g := false; [end] g; };\n"
      "[start] { f := true; g := false; };\n");
  EXPECT_EQ(planner_->duration_bounds().count(action("a")), 0u);
  ASSERT_EQ(planner_->duration_constraints().at(action("a")).size(), 1u);
  // L = 1: the start effect at key 0, the end effect at key 1; the start
  // condition belongs to the start event.
  EXPECT_EQ(inner("a"), (std::vector<std::string>{"5@0", "5@1"}));
  EXPECT_EQ(text(planner_->action_start_end().at(action("a")).first),
            "(START_ACTION, [start] ((f)), a)");
  // Only offsets from the start: L = 3 + 1, so the end condition sits at 4.
  EXPECT_EQ(inner("b"), (std::vector<std::string>{"5@2", "5@3", "4@4"}));
}

TEST_F(FtpEventsTest, OpenIntervalsBeginEpsilonLaterAndStayOutOfTheStartCondition) {
  planner_ = planner(
      "fluent boolean f; fluent boolean g;\n"
      "action a() { duration := 4; (start, end] f; [start, end] g; };\n"
      "[start] { f := true; g := true; };\n");
  // (start, end]: opening at epsilon, closing at L = 1; [start, end]: both
  // points, conditions before effects at equal keys.
  EXPECT_EQ(inner("a"), (std::vector<std::string>{"4@0", "4@1/100", "4@1", "4@1"}));
  EXPECT_EQ(text(planner_->action_start_end().at(action("a")).first),
            "(START_ACTION, [start] ((g)), a)");
}

TEST_F(FtpEventsTest, GlobalEventsAndInitialValues) {
  planner_ = planner(
      "fluent boolean f; fluent boolean g; fluent boolean h;\n"
      "[start] h := false; [0] g := false;\n"
      "[5] f := true; [5] g := true;\n"
      "[start + 1, end] h; [end] f;\n");
  // Time 0 is an initial value like the start: no event.
  const auto& starts = planner_->start_global_events();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(text(starts[0]), "(CONDITION, [(start + 1), end] (h), start)");
  EXPECT_EQ(text(starts[1]), "(EFFECT, [5] ((f := true) and (g := true)))");
  const auto& ends = planner_->end_global_events();
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(text(ends[0]), "(CONDITION, [(start + 1), end] (h))");
  EXPECT_EQ(text(ends[1]), "(CONDITION, [end] (f))");
}
}  // namespace
}  // namespace ruvex::tp::ftp::test
