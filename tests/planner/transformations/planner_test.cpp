#include "planner/transformations/planner.hpp"

#include <gtest/gtest.h>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/flattener.hpp"
#include "planner/transformations/grounder.hpp"

namespace ruvex {
namespace {

using model::ActionImpl;
using model::ProblemInstanceImpl;

// Flattens when needed, grounds, and "finds" the plan that runs the first
// ground action at time 1.
class FirstActionPlanner : public Planner {
 public:
  FirstActionPlanner(Environment& env, std::shared_ptr<ProblemInstanceImpl> given, bool ground)
      : Planner(env, std::move(given)) {
    // Flattening comes first, and `problem` is read again for the grounder, so that grounding
    // works on the flat task.
    if (!problem->is_flat()) apply(std::make_shared<model::Flattener>(problem));
    if (ground) apply(std::make_shared<model::Grounder>(problem, false, true));
  }
  std::string name() const override { return "first-action"; }
  std::shared_ptr<Plan> solve() override {
    // Without this test, begin() on the empty action map below would be dereferenced.
    if (problem->get_actions().empty()) return nullptr;
    auto plan = std::make_shared<TimeTriggeredPlan>(env_);
    const auto& action = problem->get_actions().begin()->second;
    std::vector<Node*> args;
    // A ground action has no parameters left, so this loop only matters without grounding; it then
    // needs at least one instance in the problem.
    for (const auto& p : action->parameters()) {
      (void)p;
      args.push_back(env_.expression_factory.make_instance_reference(
          problem->get_instances().begin()->second));
    }
    plan->add_step(std::make_shared<TimeTriggeredStep>(rational(1), action, args, rational(2),
                                                       nullptr, nullptr));
    return map_back(plan);
  }
};

class PlannerTest : public ::testing::Test {
 protected:
  Environment env;
  model::ModelFactory& mf() { return *env.model_factory; }
  model::ExpressionFactory& ef() { return env.expression_factory; }
};

TEST_F(PlannerTest, PlansComeBackOverTheGivenProblem) {
  auto robot = mf().make_user_type("Robot");
  auto r1 = mf().make_instance("r1", robot);
  auto moved = mf().make_fluent("moved", mf().make_boolean_type(), {"Robot"}, {});
  robot->add_fluent(moved);
  // The action has no parameters of its own, yet it belongs to `robot`, so the single instance r1
  // leads to the single ground action expected below.
  auto step = mf().make_action(
      "step", {"Robot"}, false, {},
      {ef().make_assign(ef().make_fluent_reference(moved), ef().make_boolean_constant(true))}, {});
  robot->add_action(step);
  auto given = mf().make_problem_instance({}, {}, {}, {r1}, {robot}, {}, {}, {});

  FirstActionPlanner planner(env, given, true);
  EXPECT_EQ(planner.get_transformers().size(), 2u);
  EXPECT_NE(planner.get_problem(), given);
  ASSERT_EQ(planner.get_problem()->get_actions().size(), 1u);
  EXPECT_EQ(planner.get_problem()->get_actions().begin()->first, "_Robot_step_0");
  auto plan = std::dynamic_pointer_cast<TimeTriggeredPlan>(planner.solve());
  ASSERT_TRUE(plan);
  // Steps are grouped by start time; at() throws if mapping back moved the step away from time 1.
  const auto& s = plan->get_steps().at(rational(1))[0];
  EXPECT_EQ(s->action, step);
  // r1 has to return as the step's owning instance and not as an argument, because the original
  // action declares none.
  EXPECT_TRUE(s->parameters.empty());
  EXPECT_EQ(s->instance->name(), "r1");
  EXPECT_EQ(s->duration, rational(2));
}

TEST_F(PlannerTest, NoTransformationAndNoPlan) {
  auto given = mf().make_problem_instance({}, {}, {}, {}, {}, {}, {}, {});
  FirstActionPlanner planner(env, given, false);
  // An empty problem is already flat and grounding is off, so the planner keeps the very same
  // object, compared here by pointer.
  EXPECT_EQ(planner.get_problem(), given);
  EXPECT_TRUE(planner.get_transformers().empty());
  EXPECT_EQ(planner.name(), "first-action");
  EXPECT_EQ(planner.solve(), nullptr);
}

}  // namespace
}  // namespace ruvex
