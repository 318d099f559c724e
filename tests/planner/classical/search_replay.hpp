// Checks a partial-order plan against its problem by replaying it.
//
// Every order of the steps that respects the plan's precedences must work, so
// the replay takes two: the steps made schedulable first in the plan's own
// order, and the same with the schedulable steps reversed. Each step checks
// every condition of its action (parameters replaced by the step's arguments)
// in the state before it and then applies every assignment; the goals must
// hold in the final state. `check_plan` also schedules the plan into a
// time-triggered plan and asks the plan validator. Each returns an empty text
// for a valid plan, else what failed.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/validator.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex::test {

// `after`, when given, is asked after each step with the values reached and
// answers what is wrong with the step then (empty when nothing).
using StepCheck = std::function<std::string(const POTStep&, ExpressionEvaluatorFromMap&)>;

inline std::string replay_order(Environment& env, const model::ProblemInstanceImpl& problem,
                                const std::vector<POTPlan::StepPtr>& order,
                                const StepCheck& after = nullptr) {
  model::ExpressionFactory& ef = env.expression_factory;
  ExpressionEvaluatorFromMap::ValueMap values;
  std::vector<Node*> goals;
  {
    ExpressionEvaluatorFromMap init(env, values);
    for (Node* x : problem.get_expressions()) {
      if (auto e = get_effect(ef, x, nullptr)) {
        std::vector<Node*> args;
        for (Node* a : e->arguments) args.push_back(init(a));
        values[ef.make_fluent_reference(e->fluent, args)] = init(e->value);
      } else if (ef.is_temporal_expression(x) && ef.is_point_interval(x->children[0]) &&
                 ef.is_end_anchor(x->children[0]->children[0])) {
        goals.push_back(x->children[1]);
      }
    }
  }
  for (const auto& step : order) {
    model::ExpressionSubstituter::Substitution binding;
    const auto& params = step->action->parameters();
    if (params.size() != step->parameters.size()) return "wrong argument count";
    for (std::size_t i = 0; i < params.size(); ++i)
      binding[ef.make_parameter_reference(params[i])] = step->parameters[i];
    model::ExpressionSubstituter substitute(env, binding, {}, true);
    ExpressionEvaluatorFromMap before(env, values);
    std::vector<std::pair<Node*, Node*>> writes;
    for (Node* raw : step->action->get_expressions()) {
      Node* x = substitute(raw);
      if (auto e = get_effect(ef, x, step->action)) {
        std::vector<Node*> args;
        for (Node* a : e->arguments) args.push_back(before(a));
        writes.emplace_back(ef.make_fluent_reference(e->fluent, args), before(e->value));
      } else if (ef.is_temporal_expression(x)) {
        Node* v = before(x->children[1]);
        if (!ef.is_boolean_constant(v) || !ef.get_boolean_constant(v)) {
          std::ostringstream out;
          out << "condition " << print_expression(x) << " fails for " << step->action->name();
          return out.str();
        }
      }
    }
    for (const auto& [ref, v] : writes) values[ref] = v;
    if (after) {
      ExpressionEvaluatorFromMap reached(env, values);
      std::string failure = after(*step, reached);
      if (!failure.empty()) return failure;
    }
  }
  ExpressionEvaluatorFromMap end(env, values);
  for (Node* g : goals) {
    Node* v = end(g);
    if (!ef.is_boolean_constant(v) || !ef.get_boolean_constant(v)) {
      std::ostringstream out;
      out << "goal " << print_expression(g) << " fails";
      return out.str();
    }
  }
  return "";
}

inline std::string replay_plan(Environment& env, const model::ProblemInstanceImpl& problem,
                               const POTPlan& plan) {
  for (bool reversed : {false, true}) {
    POTPlan::StepSet done;
    std::vector<POTPlan::StepPtr> order;
    while (done.size() < plan.get_steps().size()) {
      auto ready = plan.schedulable_steps(done);
      if (ready.empty()) return "the precedences have a cycle";
      auto& next = reversed ? ready.back() : ready.front();
      done.insert(next);
      order.push_back(next);
    }
    std::string failure = replay_order(env, problem, order);
    if (!failure.empty()) return failure;
  }
  return "";
}

inline std::string check_plan(Environment& env,
                              const std::shared_ptr<model::ProblemInstanceImpl>& problem,
                              const std::shared_ptr<POTPlan>& plan) {
  std::string failure = replay_plan(env, *problem, *plan);
  if (!failure.empty()) return failure;
  auto schedule = std::make_shared<TimeTriggeredPlan>(std::shared_ptr<Plan>(plan));
  if (!TTValidator(env, problem).check_validity(schedule)) return "the validator refuses the plan";
  return "";
}

}  // namespace ruvex::test
