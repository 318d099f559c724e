/*
 * Checks how TemporalUncertaintyCompiler removes durations that are known just as a range. An
 * action lasting between 2 and 5 gets the fixed duration 5, and each fluent it sets at its end
 * gets a twin, named with "_sigma", that takes the new value at the earliest possible end.
 * Conditions on the fluent are then required of both, so they hold whether the action ends early
 * or late. Further tests cover fresh names, certain durations, refusals, and the mapping of plans,
 * which has to hide the twins again.
 */
#include "planner/compilers/temporal_uncertainty_compiler.hpp"

#include <gtest/gtest.h>

#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex::model {
namespace {

class TemporalUncertaintyCompilerTest : public CompilerTest {
 protected:
  void SetUp() override {
    ints = mf().make_integer_type(integer(0), integer(9));
    fl = fluent("f", ints);
    // An in-assignment marks the duration as uncertain: any value from 2 to 5 may turn up, and the
    // plan cannot choose it.
    Node* duration =
        ef().make_in_assign(ef().make_duration_anchor(),
                            ef().make_closed_interval(integer_constant(2), integer_constant(5)));
    a = action("a", {}, {duration, at_end(ef().make_assign(ref(fl), integer_constant(1)))});
    b = action("b", {}, {at_start(ef().make_equals(ref(fl), integer_constant(0)))});
    init = at_start(ef().make_assign(ref(fl), integer_constant(0)));
  }
  // The earliest possible end of action a, its start plus the lower bound 2.
  Node* start_plus_2() { return ef().make_plus(ef().make_start_anchor(), integer_constant(2)); }
  // Puts the expressions into the container type that actions use, so that a comparison does not
  // depend on the order in which a test lists them.
  ExpressionScope::ExpressionSet set(std::vector<Node*> e) { return {e.begin(), e.end()}; }

  std::shared_ptr<TypeBase> ints;
  std::shared_ptr<FluentImpl> fl;
  std::shared_ptr<ActionImpl> a, b;
  Node* init = nullptr;
};

TEST_F(TemporalUncertaintyCompilerTest, UncertainEndBecomesSigmaFluentFixedDurationAndConditions) {
  auto problem = mf().make_problem_instance({a, b}, {fl}, {}, {}, {}, {init}, {}, {});
  TemporalUncertaintyCompiler compiler(problem);
  auto result = compiler.get_new_problem();
  ASSERT_TRUE(result->has_fluent("f_sigma"));
  auto sigma = result->get_fluents().at("f_sigma");
  // The twin takes the same values as f, so it needs the same type.
  EXPECT_EQ(sigma->type(), fl->type());
  // From the start of a: the twin becomes 1 at time 2, the earliest end, and f becomes 1 at time
  // 5, the latest. The condition on the twin over (start + 2, end] demands that it stays 1 in
  // between, so another action cannot change it while the end is still open.
  EXPECT_EQ(result->get_actions().at("a")->get_expressions(),
            set({ef().make_assign(ef().make_duration_anchor(), integer_constant(5)),
                 ef().make_temporal_expression(ef().make_point_interval(start_plus_2()),
                                               ef().make_assign(ref(sigma), integer_constant(1))),
                 at_end(ef().make_assign(ref(fl), integer_constant(1))),
                 ef().make_temporal_expression(
                     ef().make_left_open_interval(start_plus_2(), ef().make_end_anchor()),
                     ef().make_equals(ref(sigma), integer_constant(1)))}));
  // b needs f = 0 and now the twin = 0 too. With a started at 0, f is still 0 at time 3 but the
  // twin is already 1, so b cannot start there.
  EXPECT_EQ(result->get_actions().at("b")->get_expressions(),
            set({at_start(ef().make_equals(ref(fl), integer_constant(0))),
                 at_start(ef().make_equals(ref(sigma), integer_constant(0)))}));
  // The twin starts with the same value as f; otherwise the doubled condition of b would not hold
  // at the beginning.
  EXPECT_EQ(result->get_expressions(),
            set({init, at_start(ef().make_assign(ref(sigma), integer_constant(0)))}));
}

// Fresh names avoid every name of the input problem, not only fluent names.
TEST_F(TemporalUncertaintyCompilerTest, SigmaNamesAvoidEveryInputName) {
  auto taken = fluent("f_sigma", ints);
  auto result = TemporalUncertaintyCompiler(
                    mf().make_problem_instance({a}, {fl, taken}, {}, {}, {}, {}, {}, {}))
                    .get_new_problem();
  // "f_sigma" is a fluent of the input already, so the twin gets a number.
  EXPECT_TRUE(result->has_fluent("f_sigma1"));

  auto clash = action("f_sigma", {}, {});
  auto other = TemporalUncertaintyCompiler(
                   mf().make_problem_instance({a, clash}, {fl}, {}, {}, {}, {}, {}, {}))
                   .get_new_problem();
  EXPECT_TRUE(other->has_fluent("f_sigma1"));
  // The action keeps its name; the new fluent is the one that gives way.
  EXPECT_TRUE(other->has_action("f_sigma"));
}

TEST_F(TemporalUncertaintyCompilerTest, CertainDurationsAndParametersAndRefusals) {
  auto obj = mf().make_user_type("Obj");
  auto p = param("p", obj);
  // The interval from 5 to 5 holds one value, so this duration is certain although it is written
  // as a range.
  Node* five =
      ef().make_in_assign(ef().make_duration_anchor(),
                          ef().make_closed_interval(integer_constant(5), integer_constant(5)));
  auto g = fluent("g", ints, {param("o", obj)});
  // The duration is wrapped in a condition at the start here, and the compiler still has to find
  // it.
  auto c = action(
      "c", {p}, {at_start(five), at_end(ef().make_assign(ref(g, {pref(p)}), integer_constant(2)))});
  auto cost = std::make_shared<MinimizeActionCost>();
  cost->add_cost(c, ref(g, {pref(p)}));
  auto result = TemporalUncertaintyCompiler(
                    mf().make_problem_instance({c}, {g}, {}, {}, {obj}, {}, {}, {cost}))
                    .get_new_problem();
  auto made = result->get_actions().at("c");
  Node* np = pref(made->parameters()[0]);
  EXPECT_NE(made->parameters()[0], p);
  // The comparison is exact: a plain duration of 5 and the old effect, with no twin and no added
  // condition. The effect refers to the new parameter.
  EXPECT_EQ(made->get_expressions(),
            set({ef().make_assign(ef().make_duration_anchor(), integer_constant(5)),
                 at_end(ef().make_assign(ref(g, {np}), integer_constant(2)))}));
  auto new_cost = std::static_pointer_cast<MinimizeActionCost>(result->get_metrics().back());
  // The cost has moved to the rebuilt action and its parameter; a lookup with a stale key would
  // throw.
  EXPECT_EQ(new_cost->costs().at(made), ref(g, {np}));

  // A user type with an action of its own means that the problem has not been flattened.
  auto owner = mf().make_user_type("Owner");
  owner->add_action(action("inner", {}, {}));
  EXPECT_EQ(
      error_text([&] {
        TemporalUncertaintyCompiler(mf().make_problem_instance({}, {}, {}, {}, {owner}, {}, {}, {}))
            .get_new_problem();
      }),
      "InternalError: The compile away uncertainty phase can be only applied to flattened models!");
  auto h = bool_fluent("h");
  // A simulated effect is refused even on an action without any duration range.
  auto sim = mf().make_action(
      "sim", {}, false, {}, {},
      {std::make_shared<SimulatedEffectImpl>(ef().make_point_interval(ef().make_end_anchor()),
                                             std::vector<Node*>{ref(h)}, nullptr)});
  EXPECT_EQ(
      error_text([&] {
        TemporalUncertaintyCompiler(mf().make_problem_instance({sim}, {h}, {}, {}, {}, {}, {}, {}))
            .get_new_problem();
      }),
      "InternalError: Temporal uncertainty compiler cannot be applied to problem with "
      "simulated effects");
}

TEST_F(TemporalUncertaintyCompilerTest, PlansAndStepsMapBothWays) {
  auto problem = mf().make_problem_instance({a, b}, {fl}, {}, {}, {}, {init}, {}, {});
  TemporalUncertaintyCompiler compiler(problem);
  auto result = compiler.get_new_problem();
  auto sigma = result->get_fluents().at("f_sigma");
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  // No duration is given for a, as its length is not the plan's to decide. The step of b at 6
  // comes after the latest end of a, 0 + 5.
  plan->add_step(
      std::make_shared<TimeTriggeredStep>(rational(0), a, std::vector<Node*>{}, nullptr, nullptr));
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(6), b, std::vector<Node*>{},
                                                     rational(0), nullptr, nullptr));
  auto forward = compiler.map_forward(plan);
  EXPECT_EQ(forward->get_steps().at(rational(0))[0]->action, result->get_actions().at("a"));
  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(compiler.map_back(forward));
  ASSERT_TRUE(back);
  EXPECT_EQ(steps_text(*back), steps_text(*plan));
  EXPECT_EQ(back->get_steps().at(rational(0))[0]->action, a);

  // A step the compiled problem planned for the uncertain action keeps its
  // duration, the upper bound, so that its text reads back and validates;
  // only the sigma conjuncts of a post-condition are dropped, a classical
  // search's step tag (no fluent on its left) stays.
  Node* tag = ef().make_equals(integer_constant(0), integer_constant(0));
  // The post-condition mixes three parts: one on f, one on its twin, and a tag without any fluent.
  // Only the second belongs to the compiled problem alone.
  Node* post = ef().make_and({ef().make_equals(ref(fl), integer_constant(1)),
                              ef().make_equals(ref(sigma), integer_constant(1)), tag});
  auto found = std::make_shared<TimeTriggeredPlan>(*env_);
  found->add_step(std::make_shared<TimeTriggeredStep>(rational(0), result->get_actions().at("a"),
                                                      std::vector<Node*>{}, rational(5), post,
                                                      nullptr));
  auto mapped = std::dynamic_pointer_cast<TimeTriggeredPlan>(compiler.map_back(found));
  const auto& step = mapped->get_steps().at(rational(0))[0];
  // The step carries the duration 5 of the compiled action, unlike the hand-made step above, which
  // had none.
  EXPECT_TRUE(step->has_duration);
  EXPECT_EQ(step->duration, rational(5));
  EXPECT_EQ(step->post_condition,
            ef().make_and({ef().make_equals(ref(fl), integer_constant(1)), tag}));

  // A single step maps to a list, which here has one entry, the rebuilt counterpart of b.
  auto entries = compiler.map_forward(nullptr, b, {});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::get<1>(entries[0]), result->get_actions().at("b"));
  EXPECT_EQ(std::get<1>(compiler.map_back(nullptr, result->get_actions().at("b"), {})), b);
  auto stranger = action("stranger", {}, {});
  EXPECT_EQ(error_text([&] { compiler.map_forward(nullptr, stranger, {}); }),
            "InternalError: Found an action that is unknown to the temporal uncertainty compiler!");
  // The plan holds the input's actions, which are unknown on the way back; it should have been
  // mapped forward first.
  EXPECT_EQ(error_text([&] { compiler.map_back(plan); }),
            "InternalError: Found an action that is unknown to the temporal uncertainty compiler!");
  EXPECT_EQ(
      error_text([&] { compiler.map_back(nullptr); }),
      "InternalError: Unknown plan kind to be converted by the temporal uncertainty compiler");
}

}  // namespace
}  // namespace ruvex::model
