// The action sets the forward temporal search may open in one step, the
// mutex between two actions, and the running-action test.
#include <gtest/gtest.h>

#include "planner/expressions/analysis_walkers.hpp"
#include "tests/planner/temporal/ftp_fixture.hpp"

namespace ruvex::tp::ftp::test {
namespace {

// Each test builds a planner from a small ANML text and compares its answers with expected values.
// The two table tests call SetUp again for every row before they make that row's planner, and
// check the captured log beside the result, so the wording of those log lines is part of what is
// tested. The last test instead steps from the initial state to a successor and asks both about
// the same action.
class FtpActionSetsTest : public FtpTest {
 protected:
  // Joins the names in each set's own iteration order, so the expected strings fix the order
  // inside a set as well as the order of the sets.
  static std::vector<std::string> names(const std::vector<ActionSet>& sets) {
    std::vector<std::string> out;
    for (const ActionSet& set : sets) {
      std::string text;
      for (const auto& a : set) text += (text.empty() ? "" : ",") + a->name();
      out.push_back(text);
    }
    return out;
  }
};

// Each action writes a fluent of its own, so no mutex removes a set and only the size limit does:
// without one there are 3 + 3 + 1 = 7 sets.
const char* const kThreeCompatible = R"(
fluent boolean p; fluent boolean q; fluent boolean r;
action a() { duration := 1; [start] p := true; };
action b() { duration := 1; [start] q := true; };
action c() { duration := 1; [start] r := true; };
[start] { p := false; q := false; r := false; };
)";

TEST_F(FtpActionSetsTest, SetsComeDepthFirstFromTheLastActionWithinTheSizeLimit) {
  struct Case {
    // Negative gives no sets, 0 sets no size limit, and a positive value is the largest size: 2
    // keeps the pairs but drops "a,b,c".
    std::int64_t diamond;
    std::vector<std::string> sets;
  };
  // clang-format off
  const Case cases[] = {
      {-1, {}},
      {1,  {"c", "b", "a"}},
      {2,  {"c", "b", "b,c", "a", "a,c", "a,b"}},
      {0,  {"c", "b", "b,c", "a", "a,c", "a,b", "a,b,c"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SetUp();
    // Has to come before the planner is made, since the log captured while making it already
    // reports the option's effect.
    options().set_value("ftp-diamond", c.diamond);
    std::unique_ptr<FtpPlanner> p;
    const std::string log = logged(3, [&] { p = planner(kThreeCompatible); });
    EXPECT_EQ(names(p->openable_sets()), c.sets) << c.diamond;
    if (c.diamond < 0) {
      EXPECT_EQ(log.find("Diamond"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("INFO:  -> FTP Diamond is enabled!"), std::string::npos) << log;
      EXPECT_NE(log.find("INFO:  -> The compressed branching factor for action opening will be " +
                         std::to_string(c.sets.size()) + "."),
                std::string::npos)
          << log;
    }
  }
}

TEST_F(FtpActionSetsTest, MutexComparesEffectsAtEqualOffsetsFromTheStarts) {
  struct Case {
    const char* a;
    const char* b;
    bool mutex;
    const char* reason;  // the DEBUG line naming the shared fluent
  };
  // clang-format off
  const Case cases[] = {
      {"[start] p := true;", "[start] p := false;", true, "because of p is affected at time [start]"},
      {"[end] p := true;", "[end] p := false;", false, nullptr},
      {"[start + 2] { p := true; q := true; };", "[start + 2] q := false;", true, "because of q is affected at time [(start + 2)]"},
      {"[start + 2] p := true;", "[start + 2] q := false;", false, nullptr},
      {"[start + 2] p := true;", "[start + 3] p := true;", false, nullptr},
      // The durative condition's opening is paired with the other start
      // effect: both lists advance and the two start effects never meet.
      {"[start, end] q; [start] p := true;", "[start] p := false;", false, nullptr},
      {"[start] q;", "[start] p := true;", false, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    SetUp();
    // Both actions last 4, so their end effects would coincide if opened together, yet the [end]
    // row expects no mutex.
    auto p =
        planner(std::string("fluent boolean p; fluent boolean q; fluent boolean r;\n") +
                "action a() { duration := 4; " + c.a + " };\n" + "action b() { duration := 4; " +
                c.b + " };\n" + "[start] { p := false; q := true; r := false; };\n");
    const auto& actions = p->get_problem()->get_actions();
    model::ExpressionFreeVars walker(env());
    bool mutex = false;
    const std::string log = logged(
        4, [&] { mutex = p->action_mutex_relation(actions.at("a"), actions.at("b"), walker); });
    EXPECT_EQ(mutex, c.mutex) << c.a << " / " << c.b;
    EXPECT_NE(log.find("DEBUG:    -> Comparing actions a and b"), std::string::npos) << log;
    // The reason is read only for mutex rows; in the others it is null and must not be turned into
    // a string.
    if (c.mutex) {
      EXPECT_NE(log.find(std::string("DEBUG:      -> They are mutex ") + c.reason),
                std::string::npos)
          << log;
    } else {
      EXPECT_NE(log.find("DEBUG:    -> They are NOT mutex!"), std::string::npos) << log;
    }
  }
}

TEST_F(FtpActionSetsTest, RunningActionsCannotBeOpenedAgain) {
  // `a` has no condition and changes p only at its end, so nothing but its still running can
  // refuse the second opening.
  auto p = planner(R"(
fluent boolean p;
action a() { duration := 4; [end] p := true; };
action idle() { duration := 1; [start] p; };
[start] p := false;
)");
  const auto& actions = p->get_problem()->get_actions();
  model::ExpressionFreeVars walker(env());
  auto s0 = p->initial_state();
  ASSERT_TRUE(s0);
  EXPECT_FALSE(p->is_parallel_action(*s0, actions.at("a")));
  auto s1 = p->get_new_state(*s0, actions.at("a"), walker, false);
  ASSERT_TRUE(s1);
  EXPECT_TRUE(p->is_parallel_action(*s1, actions.at("a")));
  // Refusal shows as a null state, not as an exception.
  EXPECT_FALSE(p->get_new_state(*s1, actions.at("a"), walker, false));
}

}  // namespace
}  // namespace ruvex::tp::ftp::test
