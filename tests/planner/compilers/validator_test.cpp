#include "planner/compilers/validator.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "planner/expressions/numbers.hpp"
#include "planner/foundation/log.hpp"
#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex {
namespace {

using model::ActionImpl;
using model::FluentImpl;

class ValidatorTest : public model::CompilerTest {
 protected:
  void SetUp() override {
    ints = mf().make_integer_type(integer(0), integer(10));
    x = fluent("x", ints);
    init = at_start(ef().make_assign(ref(x), integer_constant(0)));
    // set1: duration 5, needs x = 0 at start, sets x := 1 at end.
    set1 = action("set1", {},
                  {ef().make_assign(ef().make_duration_anchor(), integer_constant(5)),
                   at_start(ef().make_equals(ref(x), integer_constant(0))),
                   at_end(ef().make_assign(ref(x), integer_constant(1)))});
    // Instantaneous: assign 2 / 3, and a test of x = 2.
    put2 = action("put2", {}, {ef().make_assign(ref(x), integer_constant(2))});
    put3 = action("put3", {}, {ef().make_assign(ref(x), integer_constant(3))});
    is2 = action("is2", {}, {at_start(ef().make_equals(ref(x), integer_constant(2)))});
    saved_level = Log::reporting_level_;
    saved_stream = Log::stream_;
    Log::reporting_level_ = 4;
    Log::stream_ = &log;
  }
  void TearDown() override {
    Log::reporting_level_ = saved_level;
    Log::stream_ = saved_stream;
  }
  std::shared_ptr<model::ProblemInstanceImpl> problem(std::vector<Node*> extra = {}) {
    std::vector<Node*> expressions{init};
    expressions.insert(expressions.end(), extra.begin(), extra.end());
    return mf().make_problem_instance({set1, put2, put3, is2}, {x}, {}, {}, {}, expressions, {},
                                      {});
  }
  std::shared_ptr<TimeTriggeredPlan> plan(
      std::vector<std::tuple<rational, std::shared_ptr<ActionImpl>, rational>> steps) {
    auto p = std::make_shared<TimeTriggeredPlan>(*env_);
    for (const auto& [start, a, d] : steps)
      p->add_step(
          std::make_shared<TimeTriggeredStep>(start, a, std::vector<Node*>{}, d, nullptr, nullptr));
    return p;
  }
  bool valid(const std::shared_ptr<model::ProblemInstanceImpl>& p,
             const std::shared_ptr<TimeTriggeredPlan>& steps) {
    log.str("");
    return TTValidator(*env_, p).check_validity(steps);
  }
  // The DEBUG lines that give a verdict (not the progress of time).
  std::vector<std::string> reasons() const {
    std::vector<std::string> lines;
    std::istringstream in(log.str());
    for (std::string line; std::getline(in, line);)
      if (line.find("Simulation Time") == std::string::npos &&
          line.find("Assigning") == std::string::npos)
        lines.push_back(line.substr(line.find(": ") + 2));
    return lines;
  }
  static rational r(const char* text) { return rational(std::string(text)); }

  std::shared_ptr<model::TypeBase> ints;
  std::shared_ptr<FluentImpl> x;
  Node* init = nullptr;
  std::shared_ptr<ActionImpl> set1, put2, put3, is2;
  std::ostringstream log;
  int saved_level = 0;
  std::ostream* saved_stream = nullptr;
};

TEST_F(ValidatorTest, GoalsHoldOnlyAfterThePlan) {
  Node* goal = at_end(ef().make_equals(ref(x), integer_constant(1)));
  EXPECT_TRUE(valid(problem({goal}), plan({{rational(0), set1, rational(5)}})));
  EXPECT_FALSE(valid(problem({goal}), plan({})));
  ASSERT_EQ(reasons().size(), 1u);
  EXPECT_EQ(reasons()[0],
            "Condition " + text(print_expression(ef().make_equals(ref(x), integer_constant(1)))) +
                " is violated!");
}

TEST_F(ValidatorTest, ThePlanEndsAfterTheProblemsTimedEffects) {
  // x := 1 at 3, x := 2 at 7: an empty plan ends after both, like a short one.
  auto at = [&](int t, int value) {
    return ef().make_temporal_expression(ef().make_point_interval(integer_constant(t)),
                                         ef().make_assign(ref(x), integer_constant(value)));
  };
  Node* is1 = at_end(ef().make_equals(ref(x), integer_constant(1)));
  Node* is2_at_end = at_end(ef().make_equals(ref(x), integer_constant(2)));
  EXPECT_TRUE(valid(problem({at(3, 1), is1}), plan({})));
  EXPECT_FALSE(valid(problem({at(3, 1), at(7, 2), is1}), plan({})));
  EXPECT_TRUE(valid(problem({at(3, 1), at(7, 2), is2_at_end}), plan({})));
  EXPECT_TRUE(valid(problem({at(3, 1), at(7, 2), is2_at_end}),
                    plan({{rational(0), put2, rational(0)}})));
}

TEST_F(ValidatorTest, DurationToleranceIsOneHundredThousandth) {
  EXPECT_TRUE(valid(problem(), plan({{rational(0), set1, r("5000001/1000000")}})));
  EXPECT_FALSE(valid(problem(), plan({{rational(0), set1, r("50001/10000")}})));
  EXPECT_EQ(reasons().size(), 1u);
  EXPECT_FALSE(valid(problem(), plan({{rational(0), set1, r("49999/10000")}})));
}

TEST_F(ValidatorTest, StartTimesAreRoundedToFiveDecimals) {
  // 0.000004 rounds to 0: two assignments of x at one time.
  EXPECT_FALSE(valid(
      problem(), plan({{rational(0), put2, rational(0)}, {r("4/1000000"), put3, rational(0)}})));
  ASSERT_EQ(reasons().size(), 1u);
  EXPECT_EQ(reasons()[0],
            "Double effect on " + text(print_expression(ref(x))) + " at the same time!");
  // 0.000005 rounds up to 0.00001: a later time.
  EXPECT_TRUE(valid(problem(),
                    plan({{rational(0), put2, rational(0)}, {r("5/1000000"), put3, rational(0)}})));
  // The same with start times of thousands of decimals, just under and just
  // over the half.
  const std::string under = "0.000004" + std::string(3000, '9');
  const std::string over = "0.000005" + std::string(3000, '0') + "1";
  EXPECT_FALSE(valid(problem(), plan({{rational(0), put2, rational(0)},
                                      {rational_from_string(under), put3, rational(0)}})));
  EXPECT_TRUE(valid(problem(), plan({{rational(0), put2, rational(0)},
                                     {rational_from_string(over), put3, rational(0)}})));
}

TEST_F(ValidatorTest, ConditionsDoNotSeeEffectsOfTheirOwnTime) {
  EXPECT_FALSE(
      valid(problem(), plan({{rational(1), put2, rational(0)}, {rational(1), is2, rational(0)}})));
  EXPECT_EQ(reasons().size(), 1u);
  EXPECT_TRUE(
      valid(problem(), plan({{rational(1), put2, rational(0)}, {rational(2), is2, rational(0)}})));
}

TEST_F(ValidatorTest, DurativeConditionsAndTheirOpenStart) {
  // (start, end] x = 0 of a 5-long action: broken by an effect inside.
  auto hold =
      action("hold", {},
             {ef().make_assign(ef().make_duration_anchor(), integer_constant(5)),
              ef().make_temporal_expression(
                  ef().make_left_open_interval(ef().make_start_anchor(), ef().make_end_anchor()),
                  ef().make_equals(ref(x), integer_constant(0)))});
  auto p = mf().make_problem_instance({hold, put2}, {x}, {}, {}, {}, {init}, {}, {});
  EXPECT_TRUE(valid(p, plan({{rational(0), hold, rational(5)}, {rational(5), put2, rational(0)}})));
  EXPECT_FALSE(valid(p, plan({{rational(0), hold, rational(5)},
                              {rational(2), put2, rational(0)},
                              {rational(3), put2, rational(0)}})));
  ASSERT_EQ(reasons().size(), 1u);
  EXPECT_NE(reasons()[0].find("Durative Condition "), std::string::npos);
  EXPECT_NE(reasons()[0].find(" is violated at time 3"), std::string::npos);
  // The last change inside the interval breaks it too: the state it leaves
  // lasts up to the end.
  EXPECT_FALSE(valid(p, plan({{rational(0), hold, rational(5)}, {rational(2), put2, rational(0)}})));
  ASSERT_EQ(reasons().size(), 1u);
  EXPECT_EQ(reasons()[0], "Durative Condition " +
                              text(print_expression(ef().make_equals(ref(x), integer_constant(0)))) +
                              " is violated at time 5");
}

// A problem-level "contains" condition must hold at one event time inside its
// window; reaching the window's end first makes the plan invalid.
TEST_F(ValidatorTest, ContainsConditionsNeedOneMomentInsideTheirWindow) {
  Node* window =
      ef().make_contains(ef().make_closed_interval(rational_constant(1), rational_constant(4)));
  Node* sometime2 =
      ef().make_temporal_expression(window, ef().make_equals(ref(x), integer_constant(2)));
  Node* late = ef().make_temporal_expression(ef().make_point_interval(rational_constant(6)),
                                             ef().make_equals(ref(x), integer_constant(3)));
  auto p =
      mf().make_problem_instance({put2, put3}, {x}, {}, {}, {}, {init, sometime2, late}, {}, {});
  EXPECT_TRUE(valid(p, plan({{rational(2), put2, rational(0)}, {rational(3), put3, rational(0)}})));
  EXPECT_FALSE(
      valid(p, plan({{rational(3), put3, rational(0)}, {rational(5), put2, rational(0)}})));
  ASSERT_EQ(reasons().size(), 1u);
  EXPECT_EQ(reasons()[0],
            "Contains condition " +
                text(print_expression(ef().make_equals(ref(x), integer_constant(2)))) +
                " is violated!");
}

// A contains over a closed window of one instant ([2, 2], or [start + 1,
// end] of an action lasting 1) reads the state at that instant, before its
// effects, as a condition at that point does.
TEST_F(ValidatorTest, ContainsOverOneInstantReadsTheStateThere) {
  Node* instant =
      ef().make_contains(ef().make_closed_interval(rational_constant(2), rational_constant(2)));
  Node* sometime2 =
      ef().make_temporal_expression(instant, ef().make_equals(ref(x), integer_constant(2)));
  auto p = mf().make_problem_instance({put2, put3}, {x}, {}, {}, {}, {init, sometime2}, {}, {});
  const struct {
    long put2_at;
    bool valid;
  } cases[] = {{1, true}, {2, false}, {3, false}};
  for (const auto& c : cases)
    EXPECT_EQ(valid(p, plan({{rational(c.put2_at), put2, rational(0)}})), c.valid) << c.put2_at;
  // Changed again at the instant: the state before that change counts.
  EXPECT_TRUE(valid(p, plan({{rational(1), put2, rational(0)}, {rational(2), put3, rational(0)}})));
}

// A time written whole (`[6] x == 2`) reads as an integer constant: the
// problem's conditions take it as their effects do, at a point and as the
// bounds of an interval; a bound that is no number is refused.
TEST_F(ValidatorTest, ProblemConditionTimesMayBeWholeNumbers) {
  Node* is2 = ef().make_equals(ref(x), integer_constant(2));
  Node* at6 = ef().make_temporal_expression(ef().make_point_interval(integer_constant(6)), is2);
  Node* over = ef().make_temporal_expression(
      ef().make_closed_interval(integer_constant(3), integer_constant(6)), is2);
  struct Case {
    Node* condition;
    rational put_at;  // when put2 sets x to 2
    bool valid;
  };
  for (const Case& c : {Case{at6, rational(2), true}, Case{at6, rational(6), false},
                        Case{over, rational(2), true}, Case{over, rational(4), false}}) {
    auto p = mf().make_problem_instance({put2}, {x}, {}, {}, {}, {init, c.condition}, {}, {});
    EXPECT_EQ(valid(p, plan({{c.put_at, put2, rational(0)}})), c.valid)
        << print_expression(c.condition) << " with put2 at " << c.put_at;
  }
  Node* at_fluent = ef().make_temporal_expression(ef().make_point_interval(ref(x)), is2);
  auto p = mf().make_problem_instance({put2}, {x}, {}, {}, {}, {init, at_fluent}, {}, {});
  EXPECT_EQ(error_text([&] { valid(p, plan({})); }),
            "InvalidParameterError: A rational constant was expected, got x");
}

TEST_F(ValidatorTest, UntimedProblemAssignmentsHaveNoConstantTime) {
  Node* untimed = ef().make_assign(ref(x), integer_constant(4));
  auto p = mf().make_problem_instance({put2}, {x}, {}, {}, {}, {init, untimed}, {}, {});
  EXPECT_EQ(error_text([&] { valid(p, plan({})); }),
            "InvalidParameterError: Unsupported timing for expression: " +
                text(print_expression(untimed)));
}

TEST_F(ValidatorTest, IncreaseEffectsCannotBeEvaluated) {
  auto inc = action("inc", {}, {ef().make_increase(ref(x), integer_constant(1))});
  auto p = mf().make_problem_instance({inc}, {x}, {}, {}, {}, {init}, {}, {});
  std::string message = error_text([&] { valid(p, plan({{rational(0), inc, rational(0)}})); });
  EXPECT_EQ(message.rfind("InvalidParameterError: Unable to simplify to a constant! ", 0), 0u)
      << message;
}

TEST_F(ValidatorTest, LiftedStepsAreInstantiatedAndForallsCompiled) {
  auto obj = mf().make_user_type("Obj");
  auto a = mf().make_instance("a", obj);
  auto b = mf().make_instance("b", obj);
  auto on = bool_fluent("on", {param("o", obj)});
  auto o = param("o", obj);
  auto light = action("light", {o}, {ef().make_assign(ref(on, {pref(o)}), t())});
  auto q = param("q", obj);
  Node* all_on = at_end(ef().make_forall({q}, {ref(on, {pref(q)})}));
  std::vector<Node*> inits{
      at_start(ef().make_assign(ref(on, {ef().make_instance_reference(a)}), f())),
      at_start(ef().make_assign(ref(on, {ef().make_instance_reference(b)}), f())), all_on};
  auto p = mf().make_problem_instance({light}, {on}, {}, {a, b}, {obj}, inits, {}, {});
  auto steps = std::make_shared<TimeTriggeredPlan>(*env_);
  steps->add_step(std::make_shared<TimeTriggeredStep>(
      rational(0), light, std::vector<Node*>{ef().make_instance_reference(a)}, nullptr, nullptr));
  EXPECT_FALSE(valid(p, steps));
  steps->add_step(std::make_shared<TimeTriggeredStep>(
      rational(1), light, std::vector<Node*>{ef().make_instance_reference(b)}, nullptr, nullptr));
  EXPECT_TRUE(valid(p, steps));
}

// A step is an execution of its action only with one argument of each
// parameter's type: an object of exactly the parameter's user type, a number
// within its bounds. Any other step makes the plan invalid, named in one
// line, even where nothing would read the argument or it names a ground
// fluent the problem lacks.
TEST_F(ValidatorTest, StepsOutsideTheirParameterTypesAreInvalid) {
  auto t0 = mf().make_user_type("t0");
  auto t1 = mf().make_user_type("t1");
  auto t2 = mf().make_user_type("t2");
  t2->add_base_type(t1);
  auto a = mf().make_instance("a", t0);
  auto b = mf().make_instance("b", t1);
  auto c = mf().make_instance("c", t2);
  auto small = mf().make_integer_type(integer(0), integer(3));
  auto g = bool_fluent("g");
  auto h = bool_fluent("h", {param("y", t1)});
  auto x = param("x", t1);
  auto i = param("i", small);
  auto go = action("go", {x, i},
                   {ef().make_assign(ef().make_duration_anchor(), integer_constant(1)),
                    at_end(ef().make_assign(ref(h, {pref(x)}), t())),
                    at_end(ef().make_assign(ref(g), t()))});
  auto p = mf().make_problem_instance(
      {go}, {g, h}, {}, {a, b, c}, {t0, t1, t2},
      {at_start(ef().make_assign(ref(g), f())),
       at_start(ef().make_assign(ref(h, {ef().make_instance_reference(b)}), f())), at_end(ref(g))},
      {}, {});
  Node* obj_a = ef().make_instance_reference(a);
  Node* obj_b = ef().make_instance_reference(b);
  Node* obj_c = ef().make_instance_reference(c);
  const std::string x_type = ", for its parameter x of type t1";
  const std::string i_type = ", for its parameter i of type " + text(small);
  const struct {
    std::vector<Node*> arguments;
    std::string reason;  // empty: the plan is valid
  } cases[] = {
      {{obj_b, integer_constant(2)}, ""},
      {{obj_a, integer_constant(2)}, "The step go(a, 2) passes a, of type t0" + x_type},
      {{obj_c, integer_constant(3)}, "The step go(c, 3) passes c, of type t2" + x_type},
      {{obj_b, integer_constant(4)},
       "The step go(b, 4) passes 4, of type " +
           text(mf().make_integer_type(integer(4), integer(4))) + i_type},
      {{obj_b, t()}, "The step go(b, true) passes true, of type boolean" + i_type},
      {{obj_b}, "The step go(b) has 1 argument for the 2 parameters of its action"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.reason);
    auto steps = std::make_shared<TimeTriggeredPlan>(*env_);
    steps->add_step(std::make_shared<TimeTriggeredStep>(rational(0), go, row.arguments,
                                                        rational(1), nullptr, nullptr));
    EXPECT_EQ(valid(p, steps), row.reason.empty());
    if (row.reason.empty()) continue;
    ASSERT_EQ(reasons().size(), 1u);
    EXPECT_EQ(reasons()[0], row.reason);
  }
}

// The validator replays values as the steps write them: it holds an effect
// to no bounds, neither its fluent's (x is an integer [0, 10]) nor those of
// the fluent's parameters (seen's i is an integer [0, 3]).
TEST_F(ValidatorTest, EffectsAreNotHeldToTheBoundsOfTheirFluent) {
  auto seen = bool_fluent("seen", {param("i", mf().make_integer_type(integer(0), integer(3)))});
  auto over = action("over", {},
                     {ef().make_assign(ref(x), integer_constant(11)),
                      ef().make_assign(ref(seen, {integer_constant(4)}), t())});
  auto p = mf().make_problem_instance({over}, {x, seen}, {}, {}, {}, {init}, {}, {});
  EXPECT_TRUE(valid(p, plan({{rational(1), over, rational(0)}})));
}

TEST_F(ValidatorTest, EventOrder) {
  Event open{rational(1), rational(2), nullptr, nullptr, nullptr, false, false, false};
  Event condition{rational(1), rational(1), nullptr, nullptr, nullptr, true, false, false};
  Event effect{rational(1), rational(1), nullptr, nullptr, nullptr, true, true, false};
  Event earlier{rational(0), rational(0), nullptr, nullptr, nullptr, true, true, false};
  EXPECT_TRUE(event_cmp(earlier, open));
  EXPECT_TRUE(event_cmp(open, condition));
  EXPECT_TRUE(event_cmp(condition, effect));
  EXPECT_FALSE(event_cmp(effect, condition));
  EXPECT_FALSE(event_cmp(effect, effect));
}

}  // namespace
}  // namespace ruvex
