// The ordering constraints the forward temporal search adds when it
// applies an event or opens an action, in both regimes, and the pruning of
// openings whose interfering effects cannot be told apart in time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "planner/expressions/analysis_walkers.hpp"
#include "tests/planner/temporal/ftp_fixture.hpp"

namespace ruvex::tp::ftp::test {
namespace {

// b opens first and waits on r over (start + 2, end], on q at start + 3 and
// on p at its end; a then changes p at start + 1; c never mentions p.
const char* const kRunning = R"(
fluent boolean p; fluent boolean q; fluent boolean r;
action a() { duration := 4; [start + 1] p := true; };
action b() { duration := 6; [start + 3] q; (start + 2, end] r; [end] p; };
action c() { duration := 5; [start + 2] q; };
action d() { duration := 2; [start] p; [start] r := false; };
[start] { p := false; q := true; r := true; };
)";

class FtpConstraintsTest : public FtpTest {
 protected:
  void open(const std::vector<std::string>& names, const char* problem = kRunning) {
    planner_ = planner(problem);
    walker_ = std::make_unique<model::ExpressionFreeVars>(env());
    state_ = planner_->initial_state();
    for (const std::string& n : names) {
      state_ = planner_->get_new_state(*state_, action(n), *walker_, false);
      ASSERT_TRUE(state_) << n;
    }
  }
  std::shared_ptr<model::ActionImpl> action(const std::string& name) {
    return planner_->get_problem()->get_actions().at(name);
  }
  // The pending instance of `name`'s list at `index`.
  EventInstance pending(const std::string& name, std::size_t index) {
    for (const auto& list : state_->todo())
      if (list.front().first->action() && list.front().first->action()->name() == name)
        return list[index];
    ADD_FAILURE() << "no list of " << name;
    return {};
  }
  // The tightest recorded bound of time(x) - time(y), or NaN for none.
  double bound(const SearchState& s, const EventInstance& x, const EventInstance& y) {
    auto& interp = planner_->tn_interpreter();
    double best = std::numeric_limits<double>::quiet_NaN();
    const auto target = interp.get_id(y);
    for (auto* n = s.tn().constraints_of(interp.get_id(x)); n != nullptr; n = n->next)
      if (n->target == target && (std::isnan(best) || n->value < best)) best = n->value;
    return best;
  }
  void apply_front_of(const std::string& name) {
    const EventInstance e = pending(name, 0);
    applied_ = e;
    before_ = std::make_unique<SearchState>(*state_);
    state_ = planner_->get_new_state(*state_, e, *walker_, false);
    ASSERT_TRUE(state_);
  }

  std::unique_ptr<FtpPlanner> planner_;
  std::unique_ptr<model::ExpressionFreeVars> walker_;
  StatePtr state_;
  StatePtr before_;
  EventInstance applied_;
};

// Whether the network still allows y at the time of x or earlier.
bool can_coincide(FtpPlanner& planner, const SearchState& s, const EventInstance& x,
                  const EventInstance& y) {
  EventNetwork copy = s.tn();
  copy.add_le(planner.tn_interpreter(), y, x, 0.0);
  return copy.consistent;
}

TEST_F(FtpConstraintsTest, AnAppliedEffectSeparatesConditionsButNotOpenIntervalStarts) {
  open({"b", "a"});
  const EventInstance r_opens = pending("b", 0);
  const EventInstance q = pending("b", 1);
  const EventInstance p_at_end = pending("b", 3);
  // Before the effect, a's start + 1 may meet any of them.
  const EventInstance effect = pending("a", 0);
  EXPECT_TRUE(can_coincide(*planner_, *state_, effect, q));
  apply_front_of("a");
  // After it, b's conditions lie at least 0.01 later, the opening of its
  // open interval only not earlier.
  EXPECT_FALSE(can_coincide(*planner_, *state_, applied_, q));
  EXPECT_FALSE(can_coincide(*planner_, *state_, applied_, p_at_end));
  EXPECT_TRUE(can_coincide(*planner_, *state_, applied_, r_opens));
  auto& interp = planner_->tn_interpreter();
  const double t_effect = state_->tn().get_min_makespan_solution_value(interp, applied_);
  const double t_q = state_->tn().get_min_makespan_solution_value(interp, q);
  EXPECT_GE(t_q - t_effect, 0.01 - 1e-9);
  // Of one list's instances pinned to one anchor only the binding
  // constraint is recorded: here the open start (2) binds before q (3 - 0.01).
  EXPECT_EQ(bound(*state_, applied_, r_opens), 0.0);
  EXPECT_TRUE(std::isnan(bound(*state_, applied_, q)));
}

TEST_F(FtpConstraintsTest, AnAppliedConditionOrdersEveryPendingInstanceWithoutSeparation) {
  open({"c", "a"});
  const EventInstance effect = pending("a", 0);
  apply_front_of("c");
  EXPECT_EQ(bound(*state_, applied_, effect), 0.0);
}

TEST_F(FtpConstraintsTest, DeorderedEffectsConstrainOnlyListsThatMentionTheirFluent) {
  options().set_value("ftp-deordering", true);
  open({"b", "c", "a"});
  const EventInstance c_pending = pending("c", 0);
  const EventInstance q = pending("b", 1);
  const EventInstance p_at_end = pending("b", 3);
  apply_front_of("a");
  // b's list is ordered by its first instance on p, and by nothing else;
  // c's list never mentions p.
  EXPECT_EQ(bound(*state_, applied_, p_at_end), -0.01);
  EXPECT_TRUE(std::isnan(bound(*state_, applied_, q)));
  EXPECT_TRUE(std::isnan(bound(*state_, applied_, c_pending)));
  EXPECT_EQ(state_->tn().constraints_of(planner_->tn_interpreter().get_id(applied_)) == nullptr,
            false);
}

// a makes g, which b reads at its start and c over (start, end]; u makes s
// at its start + 2 and reads it from just after.
const char* const kSupports = R"(
fluent boolean g; fluent boolean s;
action a() { duration := 1; [end] g := true; };
action b() { duration := 1; [start] g; };
action c() { duration := 1; (start, end] g; };
action u() { duration := 4; [start + 2] s := true; (start + 2, end] s; };
[start] { g := false; s := false; };
)";

// Deordered, a new action's condition reads what the latest effect on its
// fluent made, however many conditions the path applied since (here b's
// start): it lies strictly after that effect.
TEST_F(FtpConstraintsTest, DeorderedConditionsComeAfterTheEffectTheyReadPastConditions) {
  options().set_value("ftp-deordering", true);
  open({"a"}, kSupports);
  apply_front_of("a");
  const EventInstance effect = applied_;
  for (const char* name : {"b", "c"}) {
    state_ = planner_->get_new_state(*state_, action(name), *walker_, false);
    ASSERT_TRUE(state_) << name;
  }
  EXPECT_EQ(bound(*state_, effect, pending("c", 0)), -0.01);
}

// An interval that excludes its first point opens, in both regimes, no
// earlier than the effect that makes it hold, which may be its own action's
// at that very instant.
TEST_F(FtpConstraintsTest, AnEffectMayOpenAnIntervalThatExcludesItsFirstPointAtOnce) {
  for (bool deordering : {false, true}) {
    SetUp();
    options().set_value("ftp-deordering", deordering);
    open({"u"}, kSupports);
    const EventInstance opens = pending("u", 1);
    ASSERT_NO_FATAL_FAILURE(apply_front_of("u")) << deordering;
    EXPECT_EQ(bound(*state_, applied_, opens), 0.0) << deordering;
  }
}

TEST_F(FtpConstraintsTest, OpeningsComeAfterThePlanStartAndTheLatestEffectOnWhatTheyRead) {
  for (bool deordering : {false, true}) {
    SetUp();
    options().set_value("ftp-deordering", deordering);
    open({"c", "a"});
    apply_front_of("a");  // p := true at a's start + 1
    const EventInstance effect = applied_;
    apply_front_of("c");  // the condition on q
    const EventInstance condition = applied_;
    state_ = planner_->get_new_state(*state_, action("d"), *walker_, false);
    ASSERT_TRUE(state_);
    const EventInstance start = state_->path()->event_instance();
    const EventInstance plan_start{planner_->start_plan_event(), 0};
    EXPECT_EQ(bound(*state_, plan_start, start), 0.0) << deordering;
    // d reads p at its start (its start condition): strictly after the
    // effect on p in both regimes; after the condition on q only in the
    // default one.
    EXPECT_EQ(bound(*state_, effect, start), -0.01) << deordering;
    if (deordering)
      EXPECT_TRUE(std::isnan(bound(*state_, condition, start)));
    else
      EXPECT_EQ(bound(*state_, condition, start), 0.0);
  }
}

// Two problem effects on p pinned at time 5 can never be told apart; two
// actions changing p one unit after their starts can (the second opened
// starts later), while a second start effect on p pending at the first
// one's own start cannot move.
TEST_F(FtpConstraintsTest, PruningOnlyWhenNeitherOrderOfInterferingEffectsFits) {
  auto p = planner(R"(
fluent boolean p;
action a() { duration := 1; [start] p := true; };
[start] p := false;
[5] p := true;
[start + 5] p := false;
)");
  model::ExpressionFreeVars walker(env());
  auto s0 = p->initial_state();
  ASSERT_TRUE(s0);
  EXPECT_TRUE(p->to_prune_for_temporal_reason(*s0, walker));

  SetUp();
  planner_ = planner(R"(
fluent boolean p;
action a() { duration := 2; [start + 1] p := true; };
action b() { duration := 2; [start + 1] p := false; };
action c() { duration := 1; [start] p := true; };
action d() { duration := 1; [start] p := false; };
[start] p := false;
)");
  model::ExpressionFreeVars walker2(env());
  const auto& actions = planner_->get_problem()->get_actions();
  auto s = planner_->initial_state();
  auto s1 = planner_->get_new_state(*s, actions.at("a"), walker2, false);
  ASSERT_TRUE(s1);
  auto s2 = planner_->get_new_state(*s1, actions.at("b"), walker2, false);
  ASSERT_TRUE(s2);
  auto& interp = planner_->tn_interpreter();
  EXPECT_EQ(s2->tn().get_min_makespan_solution_value(interp, s2->todo()[0][0]),
            s2->tn().get_min_makespan_solution_value(interp, s2->todo()[1][0]));
  EXPECT_FALSE(planner_->to_prune_for_temporal_reason(*s2, walker2));
  auto s3 = planner_->get_new_state(*s, actions.at("c"), walker2, false);
  ASSERT_TRUE(s3);
  EXPECT_FALSE(planner_->get_new_state(*s3, actions.at("d"), walker2, false));
}

// Openings of one shape from one parent share the network's answers, not
// whether their effects interfere: of three actions with one start effect
// and one duration, opened after c while c's start effect on p is pending,
// those that change p are pruned and the one that changes q is not, in
// whatever order they come; each numbers its end, its start and its effect
// as a built opening does, refused or not.
TEST_F(FtpConstraintsTest, OpeningsOfOneShapeArePrunedByTheirOwnInterference) {
  const std::vector<std::vector<std::string>> orders = {
      {"d", "e", "f"}, {"e", "d", "f"}, {"e", "f", "d"}, {"d", "f", "e"}};
  for (const auto& order : orders) {
    SetUp();
    planner_ = planner(R"(
fluent boolean p; fluent boolean q;
action c() { duration := 1; [start] p := true; };
action d() { duration := 1; [start] p := false; };
action e() { duration := 1; [start] q := true; };
action f() { duration := 1; [start] p := false; };
[start] { p := false; q := false; };
)");
    model::ExpressionFreeVars walker(env());
    auto s = planner_->initial_state();
    ASSERT_TRUE(s);
    auto parent = planner_->get_new_state(*s, action("c"), walker, false);
    ASSERT_TRUE(parent);
    const unsigned long n = parent->next_id();
    for (const std::string& name : order) {
      const auto& keys = planner_->tn_interpreter().keys;
      const std::size_t before = keys.size();
      const bool opened = planner_->get_new_state(*parent, action(name), walker, false) != nullptr;
      EXPECT_EQ(opened, name == "e") << name;
      const auto& [start, end] = planner_->action_start_end().at(action(name));
      ASSERT_EQ(keys.size(), before + 3) << name;
      EXPECT_EQ(keys[before], (EventInstance{end, n + 1})) << name;
      EXPECT_EQ(keys[before + 1], (EventInstance{start, n})) << name;
      EXPECT_EQ(keys[before + 2].first->action(), action(name)) << name;
      EXPECT_EQ(keys[before + 2].second, n + 2) << name;
    }
  }
}

}  // namespace
}  // namespace ruvex::tp::ftp::test
