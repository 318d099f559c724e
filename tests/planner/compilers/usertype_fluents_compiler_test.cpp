/*
 * Checks the compiler that replaces fluents whose value is an object by boolean fluents with one
 * more parameter, "ut", that holds the object. Each test builds a problem, hands it to the
 * compiler and calls get_new_problem, then looks up the rewritten fluents, actions and expressions
 * by name or by node. Expected expressions are built with the same factory and found by pointer,
 * so they must be the same shared nodes. The last test also takes a plan for the new problem back
 * through map_back, which restores the original actions and object values.
 */
#include "planner/compilers/usertype_fluents_compiler.hpp"

#include <gtest/gtest.h>

#include "planner/model/problem_instance.hpp"
#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex::model {
namespace {

// SetUp gives the type of f and g three instances and the type of g's parameter just one. An
// expansion over the wrong type, or over all four instances, would therefore show in the number of
// expressions.
class UserTypeFluentsCompilerTest : public CompilerTest {
 protected:
  void SetUp() override {
    obj = mf().make_user_type("Obj");
    other = mf().make_user_type("Other");
    a = mf().make_instance("a", obj);
    b = mf().make_instance("b", obj);
    c = mf().make_instance("c", obj);
    o = mf().make_instance("o", other);
    fl = fluent("f", obj);
    gp = fluent("g", obj, {param("x", other)});
    h = bool_fluent("h");
  }
  Node* i(const std::shared_ptr<InstanceImpl>& x) { return ef().make_instance_reference(x); }
  // The expressions passed here belong to the problem itself, such as goals and initial values;
  // those of an action are already inside it. All three fluents and four instances are declared
  // whether or not a test uses them.
  std::shared_ptr<ProblemInstanceImpl> problem_of(std::vector<std::shared_ptr<ActionImpl>> actions,
                                                  std::vector<Node*> expressions) {
    return mf().make_problem_instance(actions, {fl, gp, h}, {}, {a, b, c, o}, {obj, other},
                                      expressions, {}, {});
  }

  std::shared_ptr<UserTypeImpl> obj, other;
  std::shared_ptr<InstanceImpl> a, b, c, o;
  std::shared_ptr<FluentImpl> fl, gp, h;
};

// A condition f = b becomes a single conjunction that fixes the boolean of each instance: false
// for a, true for b, false for c. An assignment f := b becomes three separate assignments with
// those same values, so the old object is cleared as the new one is set.
TEST_F(UserTypeFluentsCompilerTest, EqualitiesAndAssignmentsBecomeOneBooleanPerInstance) {
  Node* goal = at_end(ef().make_equals(ref(fl), i(b)));
  Node* init = at_start(ef().make_assign(ref(fl), i(b)));
  Node* reversed = at_start(ef().make_equals(i(a), ref(gp, {i(o)})));
  auto act = action("act", {},
                    {reversed, at_end(ef().make_assign(ref(gp, {i(o)}), i(c))),
                     at_end(ef().make_assign(ref(h), t()))});
  auto problem = problem_of({act}, {goal, init});
  UserTypeFluentsCompiler compiler(problem);
  auto result = compiler.get_new_problem();

  auto nf = result->get_fluents().at("f");
  auto ng = result->get_fluents().at("g");
  EXPECT_EQ(nf->type()->kind(), TypeBase::BOOLEAN_TYPE);
  ASSERT_EQ(nf->parameters().size(), 1u);
  EXPECT_EQ(nf->parameters()[0]->name(), "ut");
  ASSERT_EQ(ng->parameters().size(), 2u);
  EXPECT_EQ(ng->parameters()[0]->name(), "x");  // parameters stay before "ut"
  EXPECT_EQ(ng->parameters()[1]->name(), "ut");
  // A fluent that is boolean already is carried over as the same object, not copied.
  EXPECT_EQ(result->get_fluents().at("h"), h);
  EXPECT_EQ(result->get_instances().size(), 4u);

  auto fis = [&](const std::shared_ptr<InstanceImpl>& x) { return ref(nf, {i(x)}); };
  const auto& expressions = result->get_expressions();
  EXPECT_TRUE(expressions.count(
      at_end(ef().make_and({ef().make_equals(fis(a), f()), ef().make_equals(fis(b), t()),
                            ef().make_equals(fis(c), f())}))));
  // The initial assignment is split into one expression per instance.
  for (auto [x, v] : {std::pair{a, false}, {b, true}, {c, false}})
    EXPECT_TRUE(
        expressions.count(at_start(ef().make_assign(fis(x), ef().make_boolean_constant(v)))));
  // One conjunction for the goal plus three assignments for the initial value make four.
  EXPECT_EQ(expressions.size(), 4u);

  auto made = result->get_actions().at("act");
  // The original argument o comes first and the object value last, matching the parameter order x,
  // "ut".
  auto gis = [&](const std::shared_ptr<InstanceImpl>& x) { return ref(ng, {i(o), i(x)}); };
  const auto& action_expressions = made->get_expressions();
  // The instance on the left is rewritten like the fluent on the left.
  EXPECT_TRUE(action_expressions.count(
      at_start(ef().make_and({ef().make_equals(gis(a), t()), ef().make_equals(gis(b), f()),
                              ef().make_equals(gis(c), f())}))));
  EXPECT_TRUE(action_expressions.count(at_end(ef().make_assign(gis(c), t()))));
  EXPECT_TRUE(action_expressions.count(at_end(ef().make_assign(gis(a), f()))));
  EXPECT_TRUE(action_expressions.count(at_end(ef().make_assign(ref(h), t()))));
  // One conjunction for the condition, three assignments for g and the unchanged assignment of h
  // make five.
  EXPECT_EQ(action_expressions.size(), 5u);
  // The input is untouched.
  EXPECT_EQ(problem->get_fluents().at("f"), fl);
}

TEST_F(UserTypeFluentsCompilerTest, Refusals) {
  // Giving the action a parameter is enough for the first refusal, even with no expressions to
  // rewrite.
  auto p = param("p", obj);
  auto fl2 = fluent("f2", obj);
  auto ints = mf().make_integer_type(integer(0), integer(3));
  // Both the value and the parameter of n are integers, so n(n(1)) is well typed and yet has an
  // argument that is not a constant. It is refused although n has no user type.
  auto n = fluent("n", ints, {param("x", ints)});
  struct Case {
    std::vector<Node*> expressions;
    std::vector<std::shared_ptr<ParameterImpl>> parameters;
    const char* message;
  };
  const Case cases[] = {
      {{}, {p}, "UserTypeFluentsCompiler transformer only works with ground actions!"},
      {{at_start(ef().make_equals(ref(n, {ref(n, {integer_constant(1)})}), integer_constant(0)))},
       {},
       "The UserTypeFluentsSubstituter works only with fluents with constant parameters!"},
      {{at_end(ef().make_assign(ref(fl), ref(fl2)))},
       {},
       "The UserTypeFluentsSubstituter supports only constant value as right-value assignment!"},
      // Compared with another fluent, f would lose its "ut" argument.
      {{at_start(ef().make_equals(ref(fl), ref(fl2)))},
       {},
       "The UserTypeFluentsSubstituter supports a fluent of a user type only compared with or "
       "assigned an instance!"},
  };
  for (const auto& x : cases) {
    auto act = action("act", x.parameters, x.expressions);
    auto problem = mf().make_problem_instance({act}, {fl, fl2, n}, {}, {a, b}, {obj}, {}, {}, {});
    // Construction and compilation both run inside the lambda, so the check holds whichever of the
    // two raises the error.
    EXPECT_EQ(error_text([&] { UserTypeFluentsCompiler(problem).get_new_problem(); }),
              std::string("InternalError: ") + x.message);
  }
}

TEST_F(UserTypeFluentsCompilerTest, CostsAreRewrittenAndPlansMapBackWithTheirState) {
  auto act = action("act", {}, {at_end(ef().make_assign(ref(fl), i(b)))});
  auto cost = std::make_shared<MinimizeActionCost>();
  cost->add_cost(act, integer_constant(2));
  // With only a and b declared, f expands to two booleans here.
  auto problem = mf().make_problem_instance({act}, {fl, h}, {}, {a, b}, {obj}, {}, {}, {cost});
  UserTypeFluentsCompiler compiler(problem);
  auto result = compiler.get_new_problem();
  auto made = result->get_actions().at("act");
  ASSERT_EQ(result->get_metrics().size(), 1u);
  // The static cast below does not check the type itself, so the kind has to be asserted first.
  ASSERT_EQ(result->get_metrics()[0]->kind(), MINIMIZE_ACTION_COST);
  auto metric = std::static_pointer_cast<MinimizeActionCost>(result->get_metrics()[0]);
  ASSERT_NE(metric, nullptr);
  // The cost is now keyed by the rewritten action, and its constant value 2 is unchanged.
  EXPECT_EQ(metric->costs().at(made), integer_constant(2));

  auto nf = result->get_fluents().at("f");
  // A state of the compiled problem: f(b) true, f(a) false, h true. Mapping back turns the true
  // entry into f = b, drops the false one, which that already implies, and keeps h as it is.
  Node* state =
      ef().make_and({ef().make_equals(ref(nf, {i(b)}), t()), ef().make_equals(ref(nf, {i(a)}), f()),
                     ef().make_equals(ref(h), t())});
  POTPlan plan(*env_);
  plan.add_step(rational(0), made, {}, rational(0), state, nullptr);
  auto back =
      std::dynamic_pointer_cast<POTPlan>(compiler.map_back(std::make_shared<POTPlan>(plan)));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->size(), 1u);
  const auto& step = *back->get_steps().begin();
  // The step must point to the original action object itself, not to an equal copy.
  EXPECT_EQ(step->action, act);
  EXPECT_EQ(step->post_condition,
            ef().make_and({ef().make_equals(ref(fl), i(b)), ef().make_equals(ref(h), t())}));

  // This step uses act, the action given to the compiler, whereas map_back knows only the actions
  // it made itself. The step is refused rather than passed through.
  TimeTriggeredPlan unknown(*env_);
  unknown.add_step(std::make_shared<TimeTriggeredStep>(rational(0), act, std::vector<Node*>{},
                                                       nullptr, nullptr));
  EXPECT_EQ(error_text([&] { compiler.map_back(std::make_shared<TimeTriggeredPlan>(unknown)); }),
            "InternalError: Found an action that is unknown to the usertype fluents compiler!");
}

}  // namespace
}  // namespace ruvex::model
