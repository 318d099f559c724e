/*
 * Checks that SetCompiler replaces set-typed fluents and constants by boolean ones with the
 * element as an extra first parameter, so that membership becomes a lookup and a set assignment
 * becomes one effect per element. The tests build small problems, compile them with
 * get_new_problem and compare the rebuilt constants, fluents, actions and metrics with expected
 * expressions. Others cover the test that decides whether a planner chain needs this compiler, the
 * inputs it refuses, and the mapping of steps and plans, which goes through the pairs of input and
 * rebuilt actions held by one compiler object.
 */
#include "planner/compilers/set_compiler.hpp"

#include <gtest/gtest.h>

#include "planner/compilers/chain_steps.hpp"

#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex::model {
namespace {

// Both element types used here are finite, two instances of Obj and the integers 0 to 5, because a
// set over an unbounded type is refused.
class SetCompilerTest : public CompilerTest {
 protected:
  void SetUp() override {
    obj = mf().make_user_type("Obj");
    a = mf().make_instance("a", obj);
    b = mf().make_instance("b", obj);
    range = mf().make_integer_type(integer(0), integer(5));
    set_of_obj = mf().make_set_type(obj);
  }
  Node* ia() { return ef().make_instance_reference(a); }
  Node* ib() { return ef().make_instance_reference(b); }
  // Builds a set literal, so ints({1, 3}) is the constant set of 1 and 3 with no declared constant
  // behind it.
  Node* ints(std::vector<long> values) {
    std::vector<Node*> e;
    for (long v : values) e.push_back(integer_constant(v));
    return ef().make_set_constant(e);
  }

  std::shared_ptr<UserTypeImpl> obj;
  std::shared_ptr<InstanceImpl> a, b;
  std::shared_ptr<TypeBase> range, set_of_obj;
};

TEST_F(SetCompilerTest, SetConstantBecomesMembershipTable) {
  // The set {1, 3} over the range 0 to 5 has to come out as a function from an element to true or
  // false.
  auto s = mf().make_constant("s", mf().make_set_type(range), {}, {},
                              {{"", std::make_shared<FunctionValueImpl>(ints({1, 3}))}});
  auto in3 = ef().make_in(integer_constant(3), ef().make_constant_reference(s));
  auto in2 = ef().make_in(integer_constant(2), ef().make_constant_reference(s));
  auto problem = mf().make_problem_instance({}, {}, {s}, {}, {}, {in3, in2}, {}, {});
  auto result = SetCompiler(problem).get_new_problem();
  auto made = result->get_constants().at("s");
  EXPECT_TRUE(made->type()->is_boolean());
  ASSERT_EQ(made->parameters().size(), 1u);
  EXPECT_EQ(made->parameters()[0]->name(), "st");
  auto table = made->value();
  EXPECT_EQ(table->default_value(), f());
  EXPECT_EQ(table->assignment({integer_constant(1)}), t());
  EXPECT_EQ(table->assignment({integer_constant(3)}), t());
  EXPECT_EQ(table->assignment({integer_constant(2)}), f());
  // 3 in s is true, 2 in s false.
  EXPECT_EQ(result->get_expressions(), ExpressionScope::ExpressionSet({t(), f()}));
}

// A problem whose only sets are literals has no set-typed fluent or
// constant, yet the planners' chains must compile it: a set constant or a
// set operator anywhere (problem, action, action of a nested user type)
// calls for the set compiler.
TEST_F(SetCompilerTest, SetLiteralsAloneCallForTheCompiler) {
  // The goal "3 in {1, 3}" uses a set without declaring a fluent or constant of a set type.
  Node* goal = ef().make_in(integer_constant(3), ints({1, 3}));
  auto literal_goal = mf().make_problem_instance({}, {}, {}, {}, {}, {goal}, {}, {});
  EXPECT_FALSE(literal_goal->has_sets());
  EXPECT_TRUE(steps::has_sets(*literal_goal));
  // There is no action in this problem, so the check that also asks for lifted actions has to say
  // no.
  EXPECT_FALSE(steps::has_sets_and_lifted_actions(*literal_goal));
  // Both sides of the membership are constants, so compiling folds the goal to true.
  EXPECT_EQ(SetCompiler(literal_goal).get_new_problem()->get_expressions(),
            ExpressionScope::ExpressionSet({t()}));

  // The parameter o makes the action lifted even though its condition does not use it, so both
  // checks have to say yes.
  auto lifted = action("go", {param("o", obj)}, {ef().make_subset(ints({1}), ints({1, 2}))});
  auto in_action = mf().make_problem_instance({lifted}, {}, {}, {a}, {obj}, {}, {}, {});
  EXPECT_TRUE(steps::has_sets(*in_action));
  EXPECT_TRUE(steps::has_sets_and_lifted_actions(*in_action));

  auto holder = mf().make_user_type("Holder");
  // The set operator sits two levels down, in an action owned by a user type, so a search over the
  // problem's own actions and goals would not find it.
  Node* in_union = ef().make_in(integer_constant(2), ef().make_union(ints({1}), ints({2})));
  holder->add_action(action("look", {}, {in_union}));
  auto nested = mf().make_problem_instance({}, {}, {}, {a}, {obj, holder}, {}, {}, {});
  EXPECT_TRUE(steps::has_sets(*nested));

  // The counterpart without sets: an ordinary action and a negated goal must not call for the
  // compiler, or it would run on problems that do not need it.
  auto plain = mf().make_problem_instance({action("go", {}, {t()})}, {}, {}, {}, {},
                                          {ef().make_not(f())}, {}, {});
  EXPECT_FALSE(steps::has_sets(*plain));
}

// A default set must not answer for tuples that have their own set.
TEST_F(SetCompilerTest, DefaultElementsDoNotLeakIntoOtherTuples) {
  // The default set is {1}, and the tuple (a) has its own set {2}. In the flat table the key is
  // the element followed by the old arguments.
  auto values = std::make_shared<FunctionValueImpl>(ints({1}));
  values->add_assignment({ia()}, ints({2}));
  auto c =
      mf().make_constant("c", mf().make_set_type(range), {}, {param("o", obj)}, {{"", values}});
  auto result = SetCompiler(mf().make_problem_instance({}, {}, {c}, {a, b}, {obj}, {}, {}, {}))
                    .get_new_problem();
  auto table = result->get_constants().at("c")->value();
  // The tuple a has its own set, so the default element 1 must be false for it. The tuple b has
  // none and falls back to {1}, so 1 is true and 2 false there.
  EXPECT_EQ(table->assignment({integer_constant(1), ia()}), f());
  EXPECT_EQ(table->assignment({integer_constant(2), ia()}), t());
  EXPECT_EQ(table->assignment({integer_constant(1), ib()}), t());
  EXPECT_EQ(table->assignment({integer_constant(2), ib()}), f());
}

TEST_F(SetCompilerTest, SetFluentAssignmentsBecomeElementEffects) {
  auto fs = fluent("f", set_of_obj);
  // An initial set has to settle each element of Obj: f := {a} becomes f(a) := true and f(b) :=
  // false. Leaving out the second would leave the value of b open.
  Node* init = at_start(ef().make_assign(ref(fs), ef().make_set_constant({ia()})));
  auto p = param("p", obj);
  // The effect adds b to whatever f holds. Only f(b) := true is expected below, since f(a) keeps
  // its value and needs no effect.
  auto add = action(
      "add", {p},
      {at_end(ef().make_assign(ref(fs), ef().make_union(ref(fs), ef().make_set_constant({ib()})))),
       at_start(ef().make_in(ia(), ref(fs)))});
  auto problem = mf().make_problem_instance({add}, {fs}, {}, {a, b}, {obj}, {init}, {}, {});
  SetCompiler compiler(problem);
  auto result = compiler.get_new_problem();
  auto g = result->get_fluents().at("f");
  EXPECT_TRUE(g->type()->is_boolean());
  EXPECT_EQ(g->parameters()[0]->name(), "_st");
  EXPECT_EQ(result->get_expressions(),
            ExpressionScope::ExpressionSet({at_start(ef().make_assign(ref(g, {ia()}), t())),
                                            at_start(ef().make_assign(ref(g, {ib()}), f()))}));
  // The whole expression set is compared, so an additional effect on f(a) would fail the test as
  // well.
  auto made = result->get_actions().at("add");
  EXPECT_EQ(made->get_expressions(),
            ExpressionScope::ExpressionSet(
                {at_end(ef().make_assign(ref(g, {ib()}), t())), at_start(ref(g, {ia()}))}));
  // The rebuilt action owns new parameter objects, so expressions that still refer to p would
  // point at a parameter of another action.
  EXPECT_NE(made->parameters()[0], p);
  EXPECT_TRUE(made->simulated_effects().empty());
}

TEST_F(SetCompilerTest, RebuiltActionsReferToTheirOwnParameters) {
  // The fluent already has a parameter, which shows the argument order after compiling: the
  // element comes first, then the old argument, as in sf(true, p).
  auto sf = fluent("sf", mf().make_set_type(mf().make_boolean_type()), {param("o", obj)});
  auto p = param("p", obj);
  auto cost = std::make_shared<MinimizeActionCost>();
  auto act = action("act", {p}, {at_start(ef().make_in(t(), ref(sf, {pref(p)})))});
  auto w = fluent("w", range, {param("o", obj)});
  // The cost is stored under the action object and mentions its parameter p, so both the key and
  // the expression must be rewritten.
  cost->add_cost(act, ef().make_plus(integer_constant(1), ref(w, {pref(p)})));
  auto problem = mf().make_problem_instance({act}, {sf}, {}, {a}, {obj}, {}, {},
                                            {std::make_shared<MinimizeMakespan>(), cost});
  auto result = SetCompiler(problem).get_new_problem();
  auto made = result->get_actions().at("act");
  Node* np = pref(made->parameters()[0]);
  // Nodes are compared by pointer here and in the other tests, which works because building an
  // equal expression again yields the same node.
  EXPECT_EQ(*made->get_expressions().begin(),
            at_start(ref(result->get_fluents().at("sf"), {t(), np})));
  // The action-cost metric keeps its place and uses the new parameter.
  ASSERT_EQ(result->get_metrics().size(), 2u);
  auto new_cost = std::static_pointer_cast<MinimizeActionCost>(result->get_metrics()[1]);
  // The lookup uses the rebuilt action as key; at() throws if the cost is still stored under the
  // old one.
  Node* c = new_cost->costs().at(made);
  // Either order of the two summands is accepted, so the test does not depend on how a rebuilt sum
  // arranges them.
  EXPECT_TRUE(c == ef().make_plus(integer_constant(1), ref(w, {np})) ||
              c == ef().make_plus(ref(w, {np}), integer_constant(1)))
      << print_expression(c);
}

// The element parameter's name never repeats a name of the input problem or
// of the object's own parameters.
TEST_F(SetCompilerTest, ElementParameterNamesAvoidTakenNames) {
  // The fluent's own parameter takes the name "_st" and the instance below takes "st", so the new
  // element parameters have to move on to "_st1" and "st1".
  auto own = fluent("g", set_of_obj, {param("_st", obj)});
  auto st = mf().make_instance("st", obj);
  auto c = mf().make_constant(
      "c", set_of_obj, {}, {},
      {{"", std::make_shared<FunctionValueImpl>(ef().make_set_constant({ia()}))}});
  auto result =
      SetCompiler(mf().make_problem_instance({}, {own}, {c}, {a, b, st}, {obj}, {}, {}, {}))
          .get_new_problem();
  EXPECT_EQ(result->get_fluents().at("g")->parameters()[0]->name(), "_st1");
  EXPECT_EQ(result->get_fluents().at("g")->parameters()[1]->name(), "_st");
  EXPECT_EQ(result->get_constants().at("c")->parameters()[0]->name(), "st1");
}

TEST_F(SetCompilerTest, Refusals) {
  // An integer type without bounds has no finite list of elements, so no table or list of effects
  // could be written for it.
  auto unbounded = fluent("u", mf().make_set_type(mf().make_integer_type()));
  EXPECT_EQ(error_text([&] {
              SetCompiler(mf().make_problem_instance({}, {unbounded}, {}, {}, {}, {}, {}, {}))
                  .get_new_problem();
            }),
            "InternalError: Infinite sets are not supported: " + text(unbounded->type()));
  // This constant has no value at all. The refusal is the exception of the standard map lookup,
  // not an InternalError, so it is caught by hand.
  auto no_table = mf().make_constant("nt", mf().make_set_type(range), {}, {}, {});
  try {
    SetCompiler(mf().make_problem_instance({}, {}, {no_table}, {}, {}, {}, {}, {}))
        .get_new_problem();
    // Reached only when nothing was thrown. FAIL() also returns from the test, so the refusals
    // below are then not checked.
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "map::at");
  }
  // The problem has no set at all, yet the simulated effect is enough to refuse it.
  auto h = bool_fluent("h");
  auto sim = mf().make_action(
      "sim", {}, false, {}, {at_start(ref(h))},
      {std::make_shared<SimulatedEffectImpl>(ef().make_point_interval(ef().make_end_anchor()),
                                             std::vector<Node*>{ref(h)}, nullptr)});
  EXPECT_EQ(error_text([&] {
              SetCompiler(mf().make_problem_instance({sim}, {h}, {}, {}, {}, {}, {}, {}))
                  .get_new_problem();
            }),
            "InternalError: Set compiler cannot be applied to problem with simulated effects");
}

TEST_F(SetCompilerTest, StepsAndPlansMapBothWays) {
  auto fs = fluent("f", set_of_obj);
  auto p = param("p", obj);
  auto act = action("act", {p}, {at_start(ef().make_in(ia(), ref(fs)))});
  auto problem = mf().make_problem_instance({act}, {fs}, {}, {a, b}, {obj}, {}, {}, {});
  SetCompiler compiler(problem);
  auto made = compiler.get_new_problem()->get_actions().at("act");
  // The executing instance a is given here, but the mapped step comes back with a null instance.
  // The arguments pass through unchanged.
  auto forward = compiler.map_forward(a, act, {ib()});
  ASSERT_EQ(forward.size(), 1u);
  EXPECT_EQ(std::get<0>(forward[0]), nullptr);
  EXPECT_EQ(std::get<1>(forward[0]), made);
  EXPECT_EQ(std::get<2>(forward[0]), std::vector<Node*>{ib()});
  auto back = compiler.map_back(a, made, {ib()});
  EXPECT_EQ(std::get<0>(back), nullptr);
  EXPECT_EQ(std::get<1>(back), act);
  // Both directions look the action up among the known pairs, so an action from neither problem is
  // an error and not passed on as it is.
  auto stranger = action("stranger", {}, {});
  EXPECT_EQ(error_text([&] { compiler.map_forward(nullptr, stranger, {}); }),
            "InternalError: Found an action that is unknown to the set compiler!");
  EXPECT_EQ(error_text([&] { compiler.map_back(nullptr, stranger, {}); }),
            "InternalError: Found an action that is unknown to the set compiler!");

  // The later step is added first, yet the text below begins with the one at 0: steps are walked
  // by start time. A step built without a duration prints as [0].
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(2), act, std::vector<Node*>{ia()},
                                                     nullptr, nullptr));
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(0), act, std::vector<Node*>{ib()},
                                                     rational(1), nullptr, nullptr));
  auto there = compiler.map_forward(plan);
  auto again = std::dynamic_pointer_cast<TimeTriggeredPlan>(compiler.map_back(there));
  ASSERT_TRUE(again);
  EXPECT_EQ(steps_text(*again), "0 act(b,)[1];2 act(a,)[0];");
  for (const auto& [start, steps] : again->get_steps()) EXPECT_EQ(steps[0]->action, act);
  // This plan still uses the input actions, and the way back knows just the rebuilt ones, so a
  // plan mapped in the wrong direction is noticed.
  EXPECT_EQ(error_text([&] { compiler.map_back(plan); }),
            "InternalError: Found an action that is unknown to the set compiler!");
  EXPECT_EQ(error_text([&] { compiler.map_back(nullptr); }),
            "InternalError: Unknown plan kind to be converted by the set compiler");
}

}  // namespace
}  // namespace ruvex::model
