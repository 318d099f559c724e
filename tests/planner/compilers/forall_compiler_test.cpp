/*
 * Checks the compiler that replaces a forall by copies of its bodies, one set of copies for each
 * combination of parameter values. Expansion of a single forall is tested directly through
 * expand_forall, and the rebuilding of a whole problem, with its actions and metrics, through
 * get_new_problem. The result has new action objects under the old names for actions that are
 * rebuilt, so plans must be translated in both directions. The plan test therefore calls
 * get_new_problem first and then maps steps between the actions of the two problems.
 */
#include "planner/compilers/forall_compiler.hpp"

#include <gtest/gtest.h>

#include "planner/expressions/analysis_walkers.hpp"
#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex::model {
namespace {

class ForallCompilerTest : public CompilerTest {
 protected:
  // Instances a and b belong to Obj itself, while c belongs to Sub, which has Obj as its base.
  // This lets a test tell direct instances from inherited ones.
  void SetUp() override {
    obj = mf().make_user_type("Obj");
    sub = mf().make_user_type("Sub");
    sub->add_base_type(obj);
    a = mf().make_instance("a", obj);
    b = mf().make_instance("b", obj);
    c = mf().make_instance("c", sub);
    range = mf().make_integer_type(integer(1), integer(3));
    g = bool_fluent("g", {param("i", range), param("o", obj)});
    h = bool_fluent("h");
  }
  bool contains_forall(Node* e) {
    CheckContainsWalker walker(*env_, ExpressionKind::FORALL);
    return walker(e);
  }
  // The ground copy g(i, o) that an expansion should yield; it equals the expanded node by
  // pointer, so tests can compare lists and look it up in sets.
  Node* g_of(long i, const std::shared_ptr<InstanceImpl>& o) {
    return ref(g, {integer_constant(i), ef().make_instance_reference(o)});
  }

  std::shared_ptr<UserTypeImpl> obj, sub;
  std::shared_ptr<InstanceImpl> a, b, c;
  std::shared_ptr<TypeBase> range;
  std::shared_ptr<FluentImpl> g, h;
};

TEST_F(ForallCompilerTest, ExpandsCombinationsFirstParameterFastest) {
  auto i = param("i", range);
  auto o = param("o", obj);
  Node* forall = ef().make_forall({i, o}, {ref(g, {pref(i), pref(o)})});
  auto problem = mf().make_problem_instance({}, {g}, {}, {a, b, c}, {obj, sub}, {forall}, {}, {});
  ForallCompiler compiler(problem);
  // The range 1..3 runs through completely for a before o moves on to b, giving 3 * 2 = 6 copies.
  // Instance c is in the problem but gets no copy, so the domain of a user type here holds its
  // direct instances and not those of derived types.
  std::vector<Node*> expected{g_of(1, a), g_of(2, a), g_of(3, a),
                              g_of(1, b), g_of(2, b), g_of(3, b)};
  EXPECT_EQ(compiler.expand_forall(forall), expected);
  // Under a qualifier each copy keeps the qualifier; bodies stay in order.
  auto x = param("x", mf().make_boolean_type());
  // The boolean domain is walked as true, then false, and both bodies are written for one value
  // before the next. The first body does not use x, yet it appears twice: expand_forall does not
  // merge equal copies.
  Node* two = at_start(ef().make_forall({x}, {ref(h), ef().make_equals(ref(h), pref(x))}));
  std::vector<Node*> timed{at_start(ref(h)), at_start(ef().make_equals(ref(h), t())),
                           at_start(ref(h)), at_start(ef().make_equals(ref(h), f()))};
  EXPECT_EQ(compiler.expand_forall(two), timed);
}

TEST_F(ForallCompilerTest, EmptyDomainVanishesAndBadDomainsAreRefused) {
  auto empty = mf().make_user_type("Empty");
  auto e = param("e", empty);
  auto problem = mf().make_problem_instance({}, {h}, {}, {a}, {obj, empty}, {}, {}, {});
  ForallCompiler compiler(problem);
  // The problem has no instance of this type, so there are no combinations and the forall yields
  // an empty list instead of an error.
  EXPECT_TRUE(compiler.expand_forall(ef().make_forall({e}, {ref(h)})).empty());
  // A parameter that is itself a set is not enumerated, even though a set of booleans has finitely
  // many values.
  auto s = param("s", mf().make_set_type(mf().make_boolean_type()));
  EXPECT_EQ(error_text([&] { compiler.expand_forall(ef().make_forall({s}, {ref(h)})); }),
            "InternalError: Found an undefined finite-domain type");
  auto x = param("x", mf().make_boolean_type());
  // One interval stands around the forall and another around its body. A copy could carry just one
  // of them, so the expansion refuses and names the outer interval first, then the inner one.
  Node* doubly = at_start(ef().make_forall({x}, {at_end(ref(h))}));
  EXPECT_EQ(error_text([&] { compiler.expand_forall(doubly); }),
            "InternalError: The forall expression has a double interval definition: " +
                text(print_expression(ef().make_point_interval(ef().make_start_anchor()))) +
                " and " + text(print_expression(ef().make_point_interval(ef().make_end_anchor()))));
}

// Foralls below other operators and inside other foralls are expanded too:
// the result problem has no quantifier left.
TEST_F(ForallCompilerTest, ResultHasNoForallAtAnyDepth) {
  auto i = param("i", range);
  auto o = param("o", obj);
  // The inner body uses i of the outer forall, so the value chosen outside must reach the copies
  // made inside: 3 * 2 = 6 ground references in the end.
  Node* inner = ef().make_forall({o}, {ref(g, {pref(i), pref(o)})});
  Node* nested = ef().make_forall({i}, {inner});
  // Below a negation the copies can't become separate expressions, since the negation of a
  // conjunction is not the conjunction of the negations. The forall has to become one operand in
  // its place.
  Node* in_conjunction = ef().make_and(
      ref(h), ef().make_not(ef().make_forall({o}, {ref(g, {integer_constant(1), pref(o)})})));
  auto p = param("p", obj);
  // Here the body mixes the bound i with p, a parameter of the action. The expansion may replace i
  // alone; p has to stay open until the action is used in a plan.
  Node* deep_condition =
      at_start(ef().make_or(ref(h), ef().make_forall({i}, {ref(g, {pref(i), pref(p)})})));
  auto act = action("act", {p}, {deep_condition});
  auto problem = mf().make_problem_instance({act}, {g, h}, {}, {a, b}, {obj},
                                            {nested, in_conjunction}, {}, {});
  // Shows that the input does count as having a forall, so that the opposite answer for the result
  // below means something.
  ASSERT_TRUE(problem->has_forall());
  ForallCompiler compiler(problem);
  auto result = compiler.get_new_problem();
  EXPECT_FALSE(result->has_forall());
  for (Node* e : result->get_expressions()) EXPECT_FALSE(contains_forall(e));
  // The nested top-level forall became its six ground copies.
  for (long k = 1; k <= 3; ++k)
    for (const auto& x : {a, b}) EXPECT_TRUE(result->get_expressions().count(g_of(k, x)));
  // Inside the disjunction the forall turns into a conjunction of its three copies, while the
  // start qualifier stays outside. The copies refer to the same p as the input action.
  auto made = result->get_actions().at("act");
  Node* expected =
      at_start(ef().make_or(ref(h), ef().make_and({ref(g, {integer_constant(1), pref(p)}),
                                                   ref(g, {integer_constant(2), pref(p)}),
                                                   ref(g, {integer_constant(3), pref(p)})})));
  EXPECT_EQ(*made->get_expressions().begin(), expected);
}

TEST_F(ForallCompilerTest, RefusesNonFlatProblemsAndPutsTheCostMetricLast) {
  // A fluent that belongs to a user type makes the model non-flat, and get_new_problem refuses it
  // even though there is no forall or action to compile.
  auto owner = mf().make_user_type("Owner");
  owner->add_fluent(bool_fluent("member"));
  EXPECT_EQ(error_text([&] {
              ForallCompiler(mf().make_problem_instance({}, {}, {}, {}, {owner}, {}, {}, {}))
                  .get_new_problem();
            }),
            "InternalError: The forall compiler can be only applied to flattened models!");

  auto act = action("act", {}, {at_end(ef().make_assign(ref(h), t()))});
  // The cost metric is given first and the makespan second, so the order found in the result shows
  // that the cost metric was moved to the end.
  auto cost = std::make_shared<MinimizeActionCost>();
  cost->add_cost(act, integer_constant(4));
  auto makespan = std::make_shared<MinimizeMakespan>();
  auto problem = mf().make_problem_instance({act}, {h}, {}, {}, {}, {}, {}, {cost, makespan});
  auto result = ForallCompiler(problem).get_new_problem();
  ASSERT_EQ(result->get_metrics().size(), 2u);
  // The makespan is carried over as the same object. The cost metric is looked up by action, so it
  // needs a table whose keys are the actions of the result.
  EXPECT_EQ(result->get_metrics()[0], makespan);
  auto new_cost = std::static_pointer_cast<MinimizeActionCost>(result->get_metrics()[1]);
  EXPECT_EQ(new_cost->costs().at(result->get_actions().at("act")), integer_constant(4));

  // Two cost metrics are refused, even when the second one is empty.
  auto two = mf().make_problem_instance({act}, {h}, {}, {}, {}, {}, {},
                                        {cost, std::make_shared<MinimizeActionCost>()});
  EXPECT_EQ(error_text([&] { ForallCompiler(two).get_new_problem(); }),
            "InternalError: Multiple MINIMIZE_ACTION_COST metrics");
  // Once a cost metric exists, an action without an entry in it is an error and is not taken to
  // cost 0.
  auto other = action("other", {}, {at_start(ref(h))});
  auto missing = mf().make_problem_instance({act, other}, {h}, {}, {}, {}, {}, {}, {cost});
  EXPECT_EQ(error_text([&] { ForallCompiler(missing).get_new_problem(); }),
            "InternalError: The following action does not have a cost: other");
}

TEST_F(ForallCompilerTest, PlansMapForwardAndBack) {
  auto x = param("x", mf().make_boolean_type());
  auto p = param("p", obj);
  // The forall in the condition forces this action to be rebuilt, so that mapping has to switch
  // between two action objects with the same name.
  auto act =
      action("act", {p}, {at_start(ef().make_forall({x}, {ef().make_equals(ref(h), pref(x))}))});
  auto quick = action("quick", {}, {ef().make_assign(ref(h), t())});
  auto problem = mf().make_problem_instance({act, quick}, {h}, {}, {a, b}, {obj}, {}, {}, {});
  ForallCompiler compiler(problem);
  auto result = compiler.get_new_problem();

  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  plan->add_step(std::make_shared<TimeTriggeredStep>(
      rational(1), act, std::vector<Node*>{ef().make_instance_reference(a)}, rational(2), nullptr,
      nullptr));
  // This step has no duration and carries a post-condition; the durative steps around it have the
  // opposite, which covers both kinds of step in one plan.
  plan->add_step(
      std::make_shared<TimeTriggeredStep>(rational(1), quick, std::vector<Node*>{}, t(), nullptr));
  plan->add_step(std::make_shared<TimeTriggeredStep>(
      rational(0), act, std::vector<Node*>{ef().make_instance_reference(b)}, rational(3), nullptr,
      nullptr));
  auto forward = compiler.map_forward(plan);
  for (const auto& [start, steps] : forward->get_steps())
    for (const auto& s : steps) EXPECT_EQ(s->action, result->get_actions().at(s->action->name()));
  // Index 1 is the quick step, which was added after the act step of the same time. Its
  // post-condition is dropped by the forward mapping.
  EXPECT_EQ(forward->get_steps().at(rational(1))[1]->post_condition, nullptr);
  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(compiler.map_back(forward));
  ASSERT_TRUE(back);
  for (const auto& [start, steps] : back->get_steps())
    for (const auto& s : steps) {
      EXPECT_EQ(s->action, problem->get_actions().at(s->action->name()));
      EXPECT_TRUE(s->has_duration);
    }
  // The instantaneous step comes back with its stored duration 0 and the flag set.
  EXPECT_EQ(steps_text(*back), "0 act(b,)[3];1 act(a,)[2];1 quick()[0];");

  // Partial-order plans: renumbered in step-set order, precedences kept.
  auto pot = std::make_shared<POTPlan>(*env_);
  // These steps use the actions of the result, because the plan is meant for the backward
  // direction alone.
  auto s1 = pot->add_step(rational(0), result->get_actions().at("act"),
                          {ef().make_instance_reference(a)}, rational(2), nullptr, nullptr);
  auto s2 = pot->add_step(rational(1), result->get_actions().at("quick"), {}, rational(0), nullptr,
                          nullptr);
  pot->add_precedence(s1, s2);
  auto pot_back = std::dynamic_pointer_cast<POTPlan>(compiler.map_back(pot));
  ASSERT_TRUE(pot_back);
  ASSERT_EQ(pot_back->size(), 2u);
  for (const auto& s : pot_back->get_steps()) {
    EXPECT_EQ(s->action, problem->get_actions().at(s->action->name()));
    if (s->action->name() == "quick") {
      // The precedence must join the newly made steps: the one predecessor of quick is the step of
      // act, found by its name since the step objects differ from s1 and s2.
      ASSERT_EQ(pot_back->get_predecessors(s).size(), 1u);
      EXPECT_EQ((*pot_back->get_predecessors(s).begin())->action->name(), "act");
    }
  }

  EXPECT_EQ(error_text([&] { compiler.map_back(nullptr); }),
            "InternalError: Unknown plan kind to be converted by the transformer");
  // This plan holds the input's actions, whereas map_back looks for actions of the result, so
  // mapping in the wrong direction is reported.
  EXPECT_EQ(error_text([&] { compiler.map_back(plan); }),
            "InternalError: Found an action that is unknown to the compiler!");
  // Mapping one step at a time is refused in both directions, whatever the action; whole plans are
  // the supported route.
  EXPECT_EQ(error_text([&] { compiler.map_back(nullptr, act, {}); }),
            "InternalError: Not implemented yet!");
  EXPECT_EQ(error_text([&] { compiler.map_forward(nullptr, act, {}); }),
            "InternalError: Not implemented yet!");
  // A plan without steps is still of a known kind and maps to another empty plan.
  auto empty = std::make_shared<TimeTriggeredPlan>(*env_);
  EXPECT_EQ(compiler.map_back(empty)->size(), 0u);
}

}  // namespace
}  // namespace ruvex::model
