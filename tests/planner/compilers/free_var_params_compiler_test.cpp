/*
 * Checks the compiler that takes fluent reads out of places where a plain value is wanted, such as
 * the arguments of another fluent or the right side of a boolean assignment. Such a read is
 * replaced by a fresh action parameter, and an equality under the same time qualifier ties that
 * parameter to the read. An action with nothing to replace is passed on as the same object. Plan
 * mapping follows from this: going back drops the values of the fresh parameters, and going
 * forward works just for actions that gained none.
 */
#include "planner/compilers/free_var_params_compiler.hpp"

#include <gtest/gtest.h>

#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex::model {
namespace {

class FreeVarParamsCompilerTest : public CompilerTest {
 protected:
  void SetUp() override {
    obj = mf().make_user_type("Obj");
    a = mf().make_instance("a", obj);
    ints = mf().make_integer_type(integer(0), integer(3));
    fi = fluent("f", ints, {param("o", obj)});
    g = fluent("g", obj, {param("o", obj)});
    h = fluent("h", obj, {param("o", obj)});
    bb = bool_fluent("b", {param("o", obj)});
    d = bool_fluent("d", {param("o", obj)});
  }
  Node* ia() { return ef().make_instance_reference(a); }
  // An action keeps its expressions as a set, so the expected ones are compared without regard to
  // order.
  ExpressionScope::ExpressionSet set(std::vector<Node*> e) { return {e.begin(), e.end()}; }
  // All five fluents are declared whichever ones the action uses, so the tests can share one
  // problem shape.
  std::shared_ptr<ProblemInstanceImpl> with(std::shared_ptr<ActionImpl> act) {
    return mf().make_problem_instance({act}, {fi, g, h, bb, d}, {}, {a}, {obj}, {}, {}, {});
  }

  std::shared_ptr<UserTypeImpl> obj;
  std::shared_ptr<InstanceImpl> a;
  std::shared_ptr<TypeBase> ints;
  std::shared_ptr<FluentImpl> fi, g, h, bb, d;
};

TEST_F(FreeVarParamsCompilerTest, NestedReadsBecomeParametersOuterFirst) {
  Node* c = integer_constant(2);
  // In f(g(h(a))) = 2 the argument g(h(a)) is met first and becomes _p0; its own argument h(a)
  // then becomes _p1. That leaves f(_p0) = 2, g(_p1) = _p0 and h(a) = _p1, all at the start. The
  // read of f stays, as it is compared and not used as an argument.
  auto act =
      action("act", {}, {at_start(ef().make_equals(ref(fi, {ref(g, {ref(h, {ia()})})}), c))});
  auto result = FreeVarParamsCompiler(with(act)).get_new_problem();
  auto made = result->get_actions().at("act");
  ASSERT_EQ(made->parameters().size(), 2u);
  EXPECT_EQ(made->parameters()[0]->name(), "_p0");
  EXPECT_EQ(made->parameters()[1]->name(), "_p1");
  Node* p0 = pref(made->parameters()[0]);
  Node* p1 = pref(made->parameters()[1]);
  EXPECT_EQ(made->get_expressions(), set({at_start(ef().make_equals(ref(fi, {p0}), c)),
                                          at_start(ef().make_equals(ref(g, {p1}), p0)),
                                          at_start(ef().make_equals(ref(h, {ia()}), p1))}));
}

TEST_F(FreeVarParamsCompilerTest, BooleanEffectsCopyParameterValues) {
  // The value read from d goes through the parameter: the effect assigns _p0, and the added
  // condition d(a) = _p0 takes the effect's own end qualifier.
  auto copy = action("copy", {}, {at_end(ef().make_assign(ref(bb, {ia()}), ref(d, {ia()})))});
  auto made = FreeVarParamsCompiler(with(copy)).get_new_problem()->get_actions().at("copy");
  Node* p0 = pref(made->parameters()[0]);
  EXPECT_EQ(made->get_expressions(), set({at_end(ef().make_assign(ref(bb, {ia()}), p0)),
                                          at_end(ef().make_equals(ref(d, {ia()}), p0))}));

  // The same reference b(a) is written on the left and read on the right. Just the read is
  // replaced, inside its negation; the target of the assignment must remain a fluent.
  auto flip = action("flip", {},
                     {at_end(ef().make_assign(ref(bb, {ia()}), ef().make_not(ref(bb, {ia()}))))});
  auto flipped = FreeVarParamsCompiler(with(flip)).get_new_problem()->get_actions().at("flip");
  Node* q0 = pref(flipped->parameters()[0]);
  EXPECT_EQ(flipped->get_expressions(),
            set({at_end(ef().make_assign(ref(bb, {ia()}), ef().make_not(q0))),
                 at_end(ef().make_equals(ref(bb, {ia()}), q0))}));
}

// A nested read is found however deep or late it sits in a body, also after
// a wide subexpression, and in an assignment's right side; an action with
// none is left as it is.
TEST_F(FreeVarParamsCompilerTest, NestedReadsFoundAtAnyDepthAndWidth) {
  auto& e = ef();
  std::vector<Node*> terms;
  // With 300 operands this sum makes a body with one very wide node, so that the cases can place a
  // nested read before it or after it.
  for (int k = 0; k < 300; ++k) terms.push_back(integer_constant(k));
  Node* wide = e.make_equals(ref(fi, {ia()}), e.make_plus(terms));
  Node* nested = ref(bb, {ref(g, {ia()})});
  const struct {
    const char* name;
    Node* body;
    // The number of parameters the compiler should add. Reads that stand directly in a condition
    // count 0, a read used as an argument counts 1, and a boolean read in an assigned value counts
    // 1 although it is nobody's argument.
    std::size_t fresh;
  } cases[] = {
      {"plain", at_start(e.make_and(ref(bb, {ia()}), e.make_not(ref(d, {ia()})))), 0},
      {"deep", at_start(e.make_and(ref(bb, {ia()}), e.make_not(e.make_or(ref(d, {ia()}), nested)))),
       1},
      {"assigned", at_end(e.make_assign(ref(bb, {ia()}), e.make_or(e.make_not(ref(d, {ia()})),
                                                                    e.make_boolean_constant(false)))),
       1},
      {"wide", at_start(wide), 0},
      {"after wide", at_start(e.make_and(nested, wide)), 1},
      {"before wide", at_start(e.make_and(wide, nested)), 1},
  };
  for (const auto& c : cases) {
    auto act = action(c.name, {}, {c.body});
    auto made = FreeVarParamsCompiler(with(act)).get_new_problem()->get_actions().at(c.name);
    EXPECT_EQ(made->parameters().size(), c.fresh) << c.name;
    // Compares action pointers: with no fresh parameter the input object itself must come back,
    // and otherwise a new one.
    EXPECT_EQ(made == act, c.fresh == 0) << c.name;
  }
}

// A fresh name never repeats the name of one of the action's own parameters.
TEST_F(FreeVarParamsCompilerTest, FreshNamesSkipTheActionsOwnParameterNames) {
  // The action already owns the name _p0, so the counter has to move on and the read of g becomes
  // _p1, placed after the action's own parameter.
  auto own = param("_p0", obj);
  auto act = action("act", {own}, {at_start(ref(bb, {ref(g, {pref(own)})}))});
  auto made = FreeVarParamsCompiler(with(act)).get_new_problem()->get_actions().at("act");
  ASSERT_EQ(made->parameters().size(), 2u);
  EXPECT_EQ(made->parameters()[1]->name(), "_p1");
}

TEST_F(FreeVarParamsCompilerTest, UntouchedActionsAndPlanMapping) {
  auto p = param("p", obj);
  auto plain = action("plain", {p}, {at_start(ref(bb, {pref(p)}))});
  auto reads = action("reads", {p}, {at_start(ref(bb, {ref(g, {pref(p)})}))});
  auto problem =
      mf().make_problem_instance({plain, reads}, {fi, g, h, bb, d}, {}, {a}, {obj}, {}, {}, {});
  FreeVarParamsCompiler compiler(problem);
  auto result = compiler.get_new_problem();
  EXPECT_EQ(result->get_actions().at("plain"), plain);
  auto made = result->get_actions().at("reads");
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  // The rebuilt action takes two values, first the one for p and then the one for the fresh
  // parameter that stands for g(p).
  plan->add_step(std::make_shared<TimeTriggeredStep>(
      rational(1), made, std::vector<Node*>{ia(), ia()}, nullptr, nullptr));
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(0), plain, std::vector<Node*>{ia()},
                                                     rational(2), nullptr, nullptr));
  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(compiler.map_back(plan));
  // The trailing fresh value is cut off, so reads(a, a) comes back as reads(a). The missing
  // duration stays missing, and the duration 2 of the other step is kept.
  EXPECT_EQ(steps_text(*back), "0 plain(a,)[2];1 reads(a,);");
  EXPECT_EQ(back->get_steps().at(rational(1))[0]->action, reads);
  // A single step can be mapped back too: the instance passes through unchanged and the values are
  // cut to the input action's own parameters.
  auto step = compiler.map_back(a, made, {ia(), ia()});
  EXPECT_EQ(std::get<0>(step), a);
  EXPECT_EQ(std::get<2>(step), std::vector<Node*>{ia()});
  EXPECT_EQ(error_text([&] { compiler.map_forward(plan); }), "InternalError: Not supported!");
  // Forward, a plan maps when no action of it gained a fresh parameter.
  auto input_plan = std::make_shared<TimeTriggeredPlan>(*env_);
  input_plan->add_step(std::make_shared<TimeTriggeredStep>(
      rational(0), plain, std::vector<Node*>{ia()}, rational(2), nullptr, nullptr));
  auto forward = compiler.map_forward(input_plan);
  EXPECT_EQ(steps_text(*forward), "0 plain(a,)[2];");
  EXPECT_EQ(forward->get_steps().at(rational(0))[0]->action, plain);
  // One step of an action with a fresh parameter is enough to refuse the whole plan. Its value
  // would be that of g(a) in the state where the step runs, which the plan does not state.
  input_plan->add_step(std::make_shared<TimeTriggeredStep>(
      rational(1), reads, std::vector<Node*>{ia()}, rational(1), nullptr, nullptr));
  EXPECT_EQ(error_text([&] { compiler.map_forward(input_plan); }), "InternalError: Not supported!");
  // The step-by-step form is refused going forward even for an action that was left as it is.
  EXPECT_EQ(error_text([&] { compiler.map_forward(nullptr, plain, {}); }),
            "InternalError: Not supported!");
  EXPECT_EQ(error_text([&] { compiler.map_back(nullptr, action("x", {}, {}), {}); }),
            "InternalError: Found an action that is unknown to the transformer!");

  auto timed = mf().make_problem_instance({plain}, {bb}, {}, {a}, {obj}, {}, {},
                                          {std::make_shared<MinimizeMakespan>()});
  EXPECT_EQ(error_text([&] { FreeVarParamsCompiler(timed).get_new_problem(); }),
            "InvalidParameterError: The free var params compiler does not support metrics: "
            "none of the planners RUzidoz, IW and FTP plans a problem that states a metric; "
            "leave the metric (the ANML \"metric\" annotation) out of the problem");
}

}  // namespace
}  // namespace ruvex::model
