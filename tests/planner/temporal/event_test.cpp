/*
 * Checks how a planner event prints itself, what a default one holds, how the interval of its
 * condition is classified and which fluents it reports. The events are built by hand, with
 * arguments in the order kind, expression, action, simulated effect, position, opening flag and
 * opening event. Each absent part is passed as null, so the tests also fix what the accessors do
 * when there is no expression, action or simulated effect to read.
 */
#include "planner/temporal/event.hpp"

#include <sstream>

#include "planner/expressions/analysis_walkers.hpp"
#include "planner/model/action.hpp"
#include "tests/planner/classical/classical_fixture.hpp"

namespace ruvex::temporal_events_test {
namespace {

using tp::Event;
using tp::EventKind;

class EventTest : public ClassicalTest {
 protected:
  // Goes through the stream operator, so the strings compared below are exactly what any stream
  // receives.
  static std::string text(const Event& e) {
    std::ostringstream out;
    out << e;
    return out.str();
  }
  Node* timed(Node* interval, Node* body) { return ef().make_temporal_expression(interval, body); }
  Node* start() { return ef().make_start_anchor(); }
  Node* end() { return ef().make_end_anchor(); }
};

// A part that is null leaves no gap in the text: the effect has no action here, so its text ends
// after the expression.
TEST_F(EventTest, PrintedForms) {
  auto act = action("load", {});
  Node* ready = atom("ready");
  Node* over_all = timed(ef().make_closed_interval(start(), end()), ready);
  auto sim =
      std::make_shared<model::SimulatedEffectImpl>(end(), std::vector<Node*>{ready}, nullptr);
  Event opening(EventKind::CONDITION, over_all, act, nullptr, 1, true, nullptr);
  // The closing event refers to its opening one by raw pointer, so the opening event is declared
  // first and outlives it. Its flag is false, which is why its text lacks the trailing "start"
  // although both events share one expression.
  Event closing(EventKind::CONDITION, over_all, act, nullptr, 2, false, &opening);
  Event effect(EventKind::EFFECT, at_end(assign(ready, no())), nullptr, nullptr, 0, false, nullptr);
  Event simulated(EventKind::SIMULATED_EFFECT, nullptr, act, sim, 3, false, nullptr);
  Event action_end(EventKind::END_ACTION, nullptr, act, nullptr, 0, false, nullptr);
  Event plan_end(EventKind::END_PLAN, nullptr, nullptr, nullptr, 0, false, nullptr);
  Event plan_start;
  struct Case {
    const Event* event;
    const char* text;
  };
  const Case cases[] = {
      {&plan_start, "(START_PLAN)"},
      {&plan_end, "(END_PLAN)"},
      {&action_end, "(END_ACTION, load)"},
      {&opening, "(CONDITION, [all] ready, load, start)"},
      {&closing, "(CONDITION, [all] ready, load)"},
      {&effect, "(EFFECT, [end] (ready := false))"},
      {&simulated, "(, load)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(*c.event), c.text);
}

// The state tests build on these defaults when they declare bare events as placeholders: such an
// event has no action and no opening event.
TEST_F(EventTest, DefaultEventIsThePlanStart) {
  Event e;
  EXPECT_EQ(e.kind(), EventKind::START_PLAN);
  EXPECT_EQ(e.expression(), nullptr);
  EXPECT_EQ(e.action(), nullptr);
  EXPECT_EQ(e.simulated_effect(), nullptr);
  EXPECT_EQ(e.pos(), 0u);
  EXPECT_FALSE(e.is_start_durative());
  EXPECT_EQ(e.start_time_point(), nullptr);
}

// The interval counts only when the kind is CONDITION. An open interval from start to end makes a
// condition durative and open on both sides, while the same interval on an effect gives false
// three times.
TEST_F(EventTest, ConditionClassesReadOnlyTheIntervalOfConditions) {
  Node* p = atom("p");
  Node* five = integer_constant(5);
  struct Case {
    EventKind kind;
    Node* interval;
    bool durative, left_open, right_open;
  };
  // The flags are independent: left-open sets only the second, right-open only the third, and a
  // point interval sets none because it has no extent.
  const Case cases[] = {
      {EventKind::CONDITION, ef().make_point_interval(start()), false, false, false},
      {EventKind::CONDITION, ef().make_closed_interval(start(), end()), true, false, false},
      {EventKind::CONDITION, ef().make_left_open_interval(start(), end()), true, true, false},
      {EventKind::CONDITION, ef().make_right_open_interval(start(), five), true, false, true},
      {EventKind::CONDITION, ef().make_open_interval(start(), end()), true, true, true},
      {EventKind::EFFECT, ef().make_open_interval(start(), end()), false, false, false},
      {EventKind::EFFECT, ef().make_point_interval(end()), false, false, false},
  };
  for (const auto& c : cases) {
    Event e(c.kind, timed(c.interval, p), nullptr, nullptr, 0, false, nullptr);
    // The rows share the same expectation lines, so the printed event is what tells a failing row
    // apart.
    SCOPED_TRACE(text(e));
    EXPECT_EQ(e.is_durative_condition(ef()), c.durative);
    EXPECT_EQ(e.is_left_open_condition(ef()), c.left_open);
    EXPECT_EQ(e.is_right_open_condition(ef()), c.right_open);
  }
  // With no expression there is no interval to look at, and the answer must be false without
  // reading through the null.
  Event no_expression(EventKind::CONDITION, nullptr, nullptr, nullptr, 0, false, nullptr);
  EXPECT_FALSE(no_expression.is_durative_condition(ef()));
}

// The result is one set joined from two sources, the expression and the simulated effect's list.
// Here at(r), at(r), p and then p, q come down to three entries.
TEST_F(EventTest, FluentsOfExpressionAndSimulatedEffectEachOnce) {
  auto obj = mf().make_user_type("obj");
  auto r = mf().make_instance("r", obj);
  // Stored in the fixture's list, so r stays alive past this function's own local for as long as
  // that list does.
  kept_.push_back(r);
  Node* r_ref = ef().make_instance_reference(r);
  auto at =
      fluent("at", mf().make_boolean_type(), {std::make_shared<model::ParameterImpl>("x", obj)});
  Node* at_r = ef().make_fluent_reference(at, {r_ref});
  Node* p = atom("p");
  Node* q = atom("q");
  // at(r) twice, p once in the body and once in the simulated effect's list.
  Node* body = ef().make_and(std::vector<Node*>{at_r, ef().make_not(at_r), p});
  auto sim = std::make_shared<model::SimulatedEffectImpl>(end(), std::vector<Node*>{p, q}, nullptr);
  model::ExpressionFreeVars walker(*env_);

  // The simulated effect is read even though the kind is EFFECT: q can come only from its list.
  Event both(EventKind::EFFECT, at_end(body), nullptr, sim, 1, false, nullptr);
  EXPECT_EQ(both.fluent(ef(), walker), (std::set<Node*>{at_r, p, q}));
  Event only_sim(EventKind::SIMULATED_EFFECT, nullptr, nullptr, sim, 1, false, nullptr);
  EXPECT_EQ(only_sim.fluent(ef(), walker), (std::set<Node*>{p, q}));
  // These kinds carry neither an expression nor a simulated effect here, so the set is empty.
  for (EventKind k : {EventKind::START_PLAN, EventKind::END_PLAN, EventKind::END_ACTION}) {
    Event e(k, nullptr, nullptr, nullptr, 0, false, nullptr);
    EXPECT_TRUE(e.fluent(ef(), walker).empty());
  }
}

}  // namespace
}  // namespace ruvex::temporal_events_test
