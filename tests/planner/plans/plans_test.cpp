/*
 * Tests plans whose steps have fixed start times, plans whose steps are ordered by precedences,
 * and the conversions between the two. Many tests build a plan, print it and compare the text.
 * Converting a partial-order plan derives each start time from the step's delay, the ends of its
 * predecessors and a configured separation, and raises if no schedule exists. The other direction
 * turns start times into delays and adds no precedences. The separation is taken into account when
 * the conversion runs, so it must be set before that.
 */
#include <algorithm>
#include <sstream>

#include "plan_fixture.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/temporal_network.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace ruvex {
namespace {

using TTStep = TimeTriggeredStep;

class TimeTriggeredPlanTest : public PlanTest {
 protected:
  // A step with a duration. The constructor form for a step without one takes two trailing
  // arguments after the parameters instead of three, as the next test shows.
  std::shared_ptr<TTStep> step(const rational& start, const rational& duration) {
    return std::make_shared<TTStep>(start, act, std::vector<Node*>{ref(x1), ref(x2)}, duration,
                                    nullptr, nullptr);
  }
};

TEST_F(TimeTriggeredPlanTest, EmptyPlanPrintsNothing) {
  TimeTriggeredPlan plan(*env);
  EXPECT_EQ(plan.size(), 0u);
  EXPECT_EQ(text(plan), "");
  EXPECT_EQ(plan.kind(), "Time-Triggered Plan");
}

// The later step is added first, yet the plan prints by start time. The step at 0 has no duration
// and so no bracket, while its instance obj becomes a prefix of the action name.
TEST_F(TimeTriggeredPlanTest, WorkedExampleInBothModes) {
  TimeTriggeredPlan plan(*env);
  plan.add_step(step(q(3, 2), q(5)));
  plan.add_step(
      std::make_shared<TTStep>(q(0), act, std::vector<Node*>{ref(x1), ref(x2)}, nullptr, obj));
  exact(true);
  EXPECT_EQ(text(plan), "0: obj.act(x1, x2)\n3/2: act(x1, x2) [5]\n");
  exact(false);
  EXPECT_EQ(text(plan), "0: obj.act(x1, x2)\n1.5: act(x1, x2) [5]\n");
}

TEST_F(TimeTriggeredPlanTest, DecimalModeRoundsToHundredths) {
  struct Case {
    rational value;
    const char* decimal;
    const char* exact;
  };
  // Decimals are rounded to hundredths with halves going up: 2.675 becomes 2.68 and 0.005 becomes
  // 0.01, while 0.004 drops to 0. Trailing zeros are not printed. A large value is further cut to
  // six significant digits, so 1234567.891 prints as 1.23457e+06.
  const Case cases[] = {
      {q(3, 2), "1.5", "3/2"},
      {q(2), "2", "2"},
      {q(1, 3), "0.33", "1/3"},
      {q(2675, 1000), "2.68", "107/40"},
      {q(5, 1000), "0.01", "1/200"},
      {q(4, 1000), "0", "1/250"},
      {q(1234567891, 1000), "1.23457e+06", "1234567891/1000"},
      {q(0), "0", "0"},
  };
  for (const Case& c : cases) {
    TimeTriggeredPlan plan(*env);
    // The value serves as both start and duration, so each row checks both places where a number
    // is printed.
    plan.add_step(
        std::make_shared<TTStep>(c.value, act2, std::vector<Node*>{}, c.value, nullptr, nullptr));
    exact(false);
    EXPECT_EQ(text(plan), std::string(c.decimal) + ": act2() [" + c.decimal + "]\n");
    exact(true);
    EXPECT_EQ(text(plan), std::string(c.exact) + ": act2() [" + c.exact + "]\n");
  }
}

TEST_F(TimeTriggeredPlanTest, StepsGroupByExactTimeInInsertionOrder) {
  TimeTriggeredPlan plan(*env);
  auto a =
      std::make_shared<TTStep>(q(3, 2), act1, std::vector<Node*>{ref(x1)}, q(1), nullptr, nullptr);
  // The text 1.5 is read as exactly 3/2, so this step lands in the same time group as a.
  auto b = std::make_shared<TTStep>(rational_from_string("1.5"), act1, std::vector<Node*>{ref(x2)},
                                    q(0), nullptr, nullptr);
  auto c = std::make_shared<TTStep>(q(1), act2, std::vector<Node*>{}, nullptr, nullptr);
  plan.add_step(a);
  plan.add_step(b);
  plan.add_step(c);
  plan.add_step(a);  // the same object twice counts twice
  EXPECT_EQ(plan.size(), 4u);
  // size() counts steps, while get_steps() has one entry for each distinct start time: here 1 and
  // 3/2.
  EXPECT_EQ(plan.get_steps().size(), 2u);
  exact(true);
  // Within the group at 3/2 the steps keep the order a, b, a. A duration of zero still prints as
  // [0]; only c, which has none, lacks the bracket.
  EXPECT_EQ(text(plan),
            "1: act2()\n"
            "3/2: act1(x1) [1]\n"
            "3/2: act1(x2) [0]\n"
            "3/2: act1(x1) [1]\n");
}

TEST_F(TimeTriggeredPlanTest, PrintFlushesAndKeepsStreamFormatting) {
  TimeTriggeredPlan plan(*env);
  plan.add_step(step(q(1, 3), q(2, 3)));
  // The stream is made here rather than by the text helper, so that its precision can be changed
  // before printing.
  std::ostringstream out;
  out.precision(2);
  plan.print(out);
  EXPECT_EQ(out.str(), "0.33: act(x1, x2) [0.67]\n");
}

// Adds nothing to the fixture; it only gives these tests their own suite name.
class POTPlanTest : public PlanTest {};

TEST_F(POTPlanTest, EmptyPlanPrintsTwoHeadings) {
  POTPlan plan(*env);
  EXPECT_EQ(plan.size(), 0u);
  EXPECT_EQ(text(plan), "Steps to execute:\nSubject to:\n");
  EXPECT_EQ(plan.kind(), "Partial-Order Temporal Plan");
}

TEST_F(POTPlanTest, WorkedExample) {
  POTPlan plan(*env);
  auto s1 = plan.add_step(q(0), act1, {ref(x1)}, q(2), nullptr, nullptr);
  auto s2 = plan.add_step(q(1, 2), act2, {}, q(3), nullptr, obj);
  // A negative delay is accepted, and like a delay of 0 it is left out of the printed step. Only
  // the delay 1/2 of s2 shows up.
  auto s3 = plan.add_step(q(-1), act2, {}, q(0), nullptr, nullptr);
  EXPECT_EQ(s1->id, 1u);
  EXPECT_EQ(s2->id, 2u);
  EXPECT_EQ(s3->id, 3u);
  // The first argument must come before the second. Printing turns this round: the line "2 > 1, 3"
  // lists the steps that precede step 2.
  plan.add_precedence(s1, s2);
  plan.add_precedence(s3, s2);
  plan.add_precedence(s1, s2);  // no further effect
  plan.add_precedence(s1, s3);
  // Steps in order of addition, each step's predecessors in the order the
  // precedences were added: never the order of addresses.
  EXPECT_EQ(text(plan),
            "Steps to execute:\n"
            " 1) act1(x1) with duration 2\n"
            " 2) obj.act2() with delay 1/2 with duration 3\n"
            " 3) act2() with duration 0\n"
            "Subject to:\n"
            " 2 > 1, 3\n"
            " 3 > 1\n");
  std::vector<std::uint64_t> ids;
  for (const auto& step : plan.get_steps()) ids.push_back(step->id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST_F(POTPlanTest, PrecedenceWithForeignStepRaisesAndChangesNothing) {
  POTPlan plan(*env), other(*env);
  auto a = plan.add_step(q(0), act2, {}, q(1), nullptr, nullptr);
  auto foreign = other.add_step(q(0), act2, {}, q(1), nullptr, nullptr);
  // The foreign step is tried on either side of the precedence, since both arguments must belong
  // to the plan.
  for (auto [first, second] : {std::pair{foreign, a}, std::pair{a, foreign}}) {
    try {
      plan.add_precedence(first, second);
      // FAIL returns from the test, so it is reached only if the call above did not raise.
      FAIL();
    } catch (const InternalError& e) {
      EXPECT_STREQ(e.what(),
                   "InternalError: Trying to set the precedence of a node that does not belong to "
                   "this POTPlan");
    }
  }
  // Neither plan may have gained a predecessor, so membership has to be checked before anything is
  // stored.
  EXPECT_TRUE(plan.get_predecessors(a).empty());
  EXPECT_TRUE(other.get_predecessors(foreign).empty());
  // Asking about a step of another plan raises too, instead of giving an empty answer that would
  // look like "no predecessors".
  try {
    plan.get_predecessors(foreign);
    FAIL();
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "InternalError: Trying to access precedences of a non-existing step!");
  }
}

TEST_F(POTPlanTest, SchedulableSteps) {
  POTPlan plan(*env);
  auto a = plan.add_step(q(0), act2, {}, q(1), nullptr, nullptr);
  auto b = plan.add_step(q(0), act2, {}, q(1), nullptr, nullptr);
  auto c = plan.add_step(q(0), act2, {}, q(1), nullptr, nullptr);
  auto d = plan.add_step(q(0), act2, {}, q(1), nullptr, nullptr);
  plan.add_precedence(a, c);
  plan.add_precedence(b, c);
  plan.add_precedence(d, d);  // accepted; never schedulable
  // The argument holds the steps already done. A step is offered when it is not among them and all
  // its predecessors are: a and b at once, c only after both.
  auto ready = plan.schedulable_steps({});
  // Compared as sets, whose equality ignores order, so the test does not fix the order in which
  // ready steps are returned.
  EXPECT_EQ(POTPlan::StepSet(ready.begin(), ready.end()), (POTPlan::StepSet{a, b}));
  ready = plan.schedulable_steps({a});
  EXPECT_EQ(POTPlan::StepSet(ready.begin(), ready.end()), (POTPlan::StepSet{b}));
  ready = plan.schedulable_steps({a, b});
  EXPECT_EQ(POTPlan::StepSet(ready.begin(), ready.end()), (POTPlan::StepSet{c}));
  // With d marked as done, its precedence on itself is met, but a step that is already done is not
  // offered again.
  EXPECT_TRUE(plan.schedulable_steps({a, b, c, d}).empty());
}

// Step sets of every size up to well past the point where membership moves
// from a scan to a hash set: each insertion (every step twice, the second
// time refused) answers as a reference set does, iteration keeps the order
// of first insertion, and equality ignores the order.
TEST_F(POTPlanTest, StepSetsAnswerAlikeAtEverySize) {
  POTPlan plan(*env);
  std::vector<POTPlan::StepPtr> steps;
  for (int i = 0; i < 20; ++i)
    steps.push_back(plan.add_step(q(0), act2, {}, q(1), nullptr, nullptr));
  // Starts at 0 so that the empty set is covered as well.
  for (std::size_t n = 0; n <= steps.size(); ++n) {
    POTPlan::StepSet set;
    std::vector<POTPlan::StepPtr> order;
    for (std::size_t i = 0; i < n; ++i) {
      // From both ends inwards: 0, n - 1, 1, n - 2, ...
      const POTPlan::StepPtr& s = steps[i % 2 == 0 ? i / 2 : n - 1 - i / 2];
      EXPECT_TRUE(set.insert(s)) << n << " " << i;
      order.push_back(s);
      // i / 2 is never greater than i, so this step is already in the set. The refused insertion
      // must also leave the size at i + 1.
      EXPECT_FALSE(set.insert(order[i / 2])) << n << " " << i;
      EXPECT_EQ(set.size(), i + 1) << n;
    }
    // Runs over all twenty steps, so those left out of this set are checked to have a count of 0.
    for (const auto& s : steps)
      EXPECT_EQ(set.count(s), std::count(order.begin(), order.end(), s)) << n;
    EXPECT_EQ(std::vector<POTPlan::StepPtr>(set.begin(), set.end()), order) << n;
    EXPECT_EQ(set, POTPlan::StepSet(order.rbegin(), order.rend())) << n;
    // The shorter set lacks the last step inserted. For n = 0 there is no last step, and end() - 1
    // would be invalid.
    if (n > 0) {
      EXPECT_NE(set, POTPlan::StepSet(order.begin(), order.end() - 1)) << n;
    }
  }
}

class ConversionTest : public PlanTest {
 protected:
  // Start times of a time-triggered plan, by the action's first parameter or,
  // without parameters, in the plan's order.
  static std::vector<std::string> starts(const TimeTriggeredPlan& plan) {
    std::vector<std::string> out;
    // Adds one entry per step, not per time: two steps that both start at 0 give {"0", "0"}.
    for (const auto& [time, steps] : plan.get_steps())
      for (size_t i = 0; i < steps.size(); ++i) out.push_back(time.str());
    return out;
  }
};

TEST_F(ConversionTest, EmptyPlansConvert) {
  auto pot = std::make_shared<POTPlan>(*env);
  EXPECT_EQ(TimeTriggeredPlan(pot).size(), 0u);
  auto tt = std::make_shared<TimeTriggeredPlan>(*env);
  EXPECT_EQ(POTPlan(tt).size(), 0u);
}

// The default separation is 1/100. s1 runs from 0 to 2, so s2, with its delay of 1/2, starts at 2
// + 1/100 + 1/2 = 251/100.
TEST_F(ConversionTest, PrecedenceSchedulesAfterEndPlusSeparation) {
  auto pot = std::make_shared<POTPlan>(*env);
  auto s1 = pot->add_step(q(0), act1, {ref(x1)}, q(2), nullptr, nullptr);
  auto s2 = pot->add_step(q(1, 2), act2, {}, q(3), nullptr, nullptr);
  pot->add_precedence(s1, s2);
  TimeTriggeredPlan tt(pot);
  exact(true);
  EXPECT_EQ(text(tt), "0: act1(x1) [2]\n251/100: act2() [3]\n");
  exact(false);
  EXPECT_EQ(text(tt), "0: act1(x1) [2]\n2.51: act2() [3]\n");
}

TEST_F(ConversionTest, StepWaitsForTheLatestPredecessor) {
  auto pot = std::make_shared<POTPlan>(*env);
  auto a = pot->add_step(q(0), act1, {ref(x1)}, q(3), nullptr, nullptr);
  auto b = pot->add_step(q(1), act1, {ref(x2)}, q(4), nullptr, nullptr);
  auto c = pot->add_step(q(1, 4), act2, {}, q(1), nullptr, nullptr);
  // By itself this precedence would let c start at 3 + 1/100 + 1/4 = 3.26. The one from b asks for
  // more, and c must satisfy both.
  pot->add_precedence(a, c);
  pot->add_precedence(b, c);
  TimeTriggeredPlan tt(pot);
  exact(true);
  // b starts at its delay 1 and ends at 5; c starts at 5 + 1/100 + 1/4.
  EXPECT_EQ(text(tt), "0: act1(x1) [3]\n1: act1(x2) [4]\n263/50: act2() [1]\n");
}

TEST_F(ConversionTest, RoundTripKeepsStartTimesAndGivesEveryStepADuration) {
  auto tt = std::make_shared<TimeTriggeredPlan>(*env);
  // Added before the step at 1, although it starts later, so that numbering by time can be told
  // from numbering by insertion.
  tt->add_step(
      std::make_shared<TTStep>(q(7, 3), act1, std::vector<Node*>{ref(x1)}, q(1), nullptr, nullptr));
  tt->add_step(std::make_shared<TTStep>(q(1), act2, std::vector<Node*>{}, nullptr, obj));
  // Each start time becomes the delay of a step without predecessors, which is enough to get the
  // same times on the way back.
  auto pot = std::make_shared<POTPlan>(tt);
  ASSERT_EQ(pot->size(), 2u);
  for (const auto& s : pot->get_steps()) {
    EXPECT_TRUE(pot->get_predecessors(s).empty());
    EXPECT_TRUE(s->has_duration);
    // Ids follow time order: the step at 1 is number 1.
    EXPECT_EQ(s->id, s->delay == q(1) ? 1u : 2u);
  }
  TimeTriggeredPlan back(pot);
  exact(true);
  // The step that had no duration was given 0 in the partial-order plan, so it now prints with
  // [0].
  EXPECT_EQ(text(back), "1: obj.act2() [0]\n7/3: act1(x1) [1]\n");
}

TEST_F(ConversionTest, CopiesShareStepsOrRenumberThem) {
  auto tt = std::make_shared<TimeTriggeredPlan>(*env);
  auto step = std::make_shared<TTStep>(q(1), act2, std::vector<Node*>{}, nullptr, nullptr);
  tt->add_step(step);
  // Passed as a general plan pointer that holds a plan of the same kind, this makes a copy. The
  // copy has its own step table but points to the same step objects.
  TimeTriggeredPlan copy(std::static_pointer_cast<Plan>(tt));
  EXPECT_EQ(copy.get_steps().begin()->second.front(), step);

  auto pot = std::make_shared<POTPlan>(*env);
  auto a = pot->add_step(q(0), act2, {}, q(1), nullptr, nullptr);
  auto b = pot->add_step(q(0), act1, {ref(x1)}, q(1), nullptr, nullptr);
  auto c = pot->add_step(q(0), act1, {ref(x2)}, q(1), nullptr, nullptr);
  pot->add_precedence(a, b);
  pot->add_precedence(c, b);
  // A partial-order copy makes new steps instead, so the precedences have to be carried over from
  // the old objects to the new ones.
  POTPlan pcopy(std::static_pointer_cast<Plan>(pot));
  ASSERT_EQ(pcopy.size(), 3u);
  std::vector<std::uint64_t> ids;
  for (const auto& s : pcopy.get_steps()) {
    EXPECT_EQ(pot->get_steps().count(s), 0u);  // new objects
    ids.push_back(s->id);
    // The action is tested first because act2 steps have no parameters[0]. The second test relies
    // on ref(x1) giving the same node each time.
    if (s->action == act1 && s->parameters[0] == ref(x1)) {
      std::vector<std::string> names;
      for (const auto& p : pcopy.get_predecessors(s))
        names.push_back(p->action->name() + (p->parameters.empty() ? "" : "x2"));
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"act1x2", "act2"}));
    } else {
      EXPECT_TRUE(pcopy.get_predecessors(s).empty());
    }
  }
  // Only the set of numbers is checked, not which copied step received which number.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3}));
}

// With a separation of 1/100, each step of the mutual pair would have to start after the other has
// ended, which no schedule allows. The step that precedes itself would have to start after its own
// end.
TEST_F(ConversionTest, CyclesAreUnschedulableUnderTheDefaultSeparation) {
  auto mutual = std::make_shared<POTPlan>(*env);
  auto a = mutual->add_step(q(0), act2, {}, q(0), nullptr, nullptr);
  auto b = mutual->add_step(q(0), act2, {}, q(0), nullptr, nullptr);
  mutual->add_precedence(a, b);
  mutual->add_precedence(b, a);
  auto self = std::make_shared<POTPlan>(*env);
  auto s = self->add_step(q(0), act2, {}, q(1), nullptr, nullptr);
  self->add_precedence(s, s);
  for (const auto& pot : {mutual, self}) {
    try {
      TimeTriggeredPlan tt(pot);
      FAIL();
    } catch (const TemporalNetworkIsUnsat& e) {
      EXPECT_STREQ(e.what(), "TemporalNetworkIsUnsat: ");
    }
  }
  // Without separation a cycle of instantaneous steps is accepted.
  env->configuration.set_value("plan-epsilon", std::string("0"));
  TimeTriggeredPlan tt(mutual);
  EXPECT_EQ(starts(tt), (std::vector<std::string>{"0", "0"}));
}

// Steps that start together come in the partial-order plan's step order,
// whatever the addresses of the steps (the schedule's table follows them).
TEST_F(ConversionTest, StepsStartingTogetherKeepThePlansStepOrder) {
  auto pot = std::make_shared<POTPlan>(*env);
  std::vector<POTPlan::StepPtr> first;
  std::string expected;
  for (int i = 0; i < 12; ++i) {
    const auto& x = i % 2 == 0 ? x1 : x2;
    // Durations run 1, 2, 3, 1, 2, 3 and so on, so steps that start together differ in their end
    // times. The expected text is built in the order of addition.
    first.push_back(pot->add_step(q(0), act1, {ref(x)}, q(1 + i % 3), nullptr, nullptr));
    expected += "0: act1(" + x->name() + ") [" + std::to_string(1 + i % 3) + "]\n";
  }
  // Twelve more after the longest of the first (3 + 1/100), all together.
  for (int i = 0; i < 12; ++i) {
    auto later = pot->add_step(q(0), i % 2 == 0 ? act2 : act1,
                               i % 2 == 0 ? std::vector<Node*>{} : std::vector<Node*>{ref(x1)},
                               q(1), nullptr, nullptr);
    // j takes the values 2, 5, 8 and 11, the steps with duration 3. Every later step therefore
    // starts at 3 + 1/100 = 301/100.
    for (int j = 2; j < 12; j += 3) pot->add_precedence(first[j], later);
  }
  for (int i = 0; i < 12; ++i)
    expected += std::string("301/100: ") + (i % 2 == 0 ? "act2()" : "act1(x1)") + " [1]\n";
  exact(true);
  EXPECT_EQ(text(TimeTriggeredPlan(pot)), expected);
}

TEST_F(ConversionTest, SeparationIsReadAsExactDecimal) {
  env->configuration.set_value("plan-epsilon", std::string("0.25"));
  auto pot = std::make_shared<POTPlan>(*env);
  auto a = pot->add_step(q(0), act1, {ref(x1)}, q(1), nullptr, nullptr);
  auto b = pot->add_step(q(0), act1, {ref(x2)}, q(1), nullptr, nullptr);
  pot->add_precedence(a, b);
  // a ends at 1, so b starts at 1 + 1/4, exactly 5/4.
  EXPECT_EQ(starts(TimeTriggeredPlan(pot)), (std::vector<std::string>{"0", "5/4"}));
}

}  // namespace
}  // namespace ruvex
