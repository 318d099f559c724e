/*
 * Refuses problems that no planner can handle, by throwing InvalidParameterError with a readable
 * message, and keeps a planner's current problem in step with its transformation chain. The two
 * problem-wide checks test the problem's own expressions first, then those of the actions, scope
 * by scope, and stop at the first offender. Both overloads of apply hand the work to the chain and
 * then read the resulting problem back from it.
 */
#include "planner/transformations/planner.hpp"

#include <sstream>
#include <utility>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/user_type.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/plan.hpp"

namespace ruvex {

void refuse_untimed_condition(Node* condition) {
  std::ostringstream text;
  text << "Found an untimed condition in the problem: " << print_expression(condition)
       << ": a problem condition needs a time, such as [end] for a goal";
  throw InvalidParameterError(text.str());
}

void refuse_effects_over_intervals(const model::ProblemInstanceImpl& problem, const char* planner) {
  model::ExpressionFactory& ef = problem.environment().expression_factory;
  // Child 0 of a temporal expression is its time and child 1 its body. Only an assignment in the
  // body counts, so conditions over an interval pass.
  auto over_interval = [&](Node* x) {
    return ef.is_temporal_expression(x) && !ef.is_point_interval(x->children[0]) &&
           !ef.is_contains(x->children[0]) && ef.is_assign(x->children[1]);
  };
  auto refuse = [&](const std::string& what, Node* x) {
    std::ostringstream text;
    text << planner << " cannot plan " << what << ": its effect " << print_expression(x)
         << " is timed over an interval, and an effect happens at one time point (such as "
            "[start], [end] or [start + 1])";
    throw InvalidParameterError(text.str());
  };
  for (Node* x : problem.get_expressions())
    if (over_interval(x)) refuse("the problem", x);
  // A worklist that grows while it is walked, so user types nested at whatever depth are reached,
  // outer scopes first. An action move of type B inside type A is reported as "A.B.move".
  std::vector<std::pair<std::string, const model::TypeScope*>> scopes{{"", &problem}};
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    // Copies the pair instead of binding a reference: the emplace_back below may reallocate the
    // vector while prefix is still in use.
    const auto [prefix, scope] = scopes[i];
    for (const auto& [name, action] : scope->get_actions())
      for (Node* x : action->get_expressions())
        if (over_interval(x)) refuse("action " + prefix + name, x);
    for (const auto& [name, type] : scope->get_user_types())
      scopes.emplace_back(prefix + name + ".", type.get());
  }
}

void refuse_contains_with_duration(const model::ProblemInstanceImpl& problem, const char* planner) {
  model::ExpressionFactory& ef = problem.environment().expression_factory;
  auto with_duration = [&](Node* x) {
    if (!ef.is_temporal_expression(x) || !ef.is_contains(x->children[0])) return false;
    Node* contains = x->children[0];
    // The duration is an optional second child, which may be absent or null; both count as no
    // duration.
    return contains->num_children > 1 && contains->children[1] != nullptr;
  };
  auto refuse = [&](const std::string& what, Node* x) {
    std::ostringstream text;
    text << planner << " cannot plan " << what << ": its contains condition with a duration ("
         << print_expression(x) << ") is planned by no planner";
    throw InvalidParameterError(text.str());
  };
  for (Node* x : problem.get_expressions())
    if (with_duration(x)) refuse("the problem", x);
  std::vector<std::pair<std::string, const model::TypeScope*>> scopes{{"", &problem}};
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    const auto [prefix, scope] = scopes[i];
    for (const auto& [name, action] : scope->get_actions())
      for (Node* x : action->get_expressions())
        if (with_duration(x)) refuse("action " + prefix + name, x);
    for (const auto& [name, type] : scope->get_user_types())
      scopes.emplace_back(prefix + name + ".", type.get());
  }
}

// Relies on problem being declared before chain: problem copies the pointer first, then chain
// takes it by move. The reverse order would leave problem null.
Planner::Planner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> given)
    : EnvObject(env), problem(given), chain(std::move(given)) {}

Planner::~Planner() = default;

void Planner::apply(std::span<const model::TransformationStep> steps,
                    std::span<const model::ProblemRefusal> refusals, bool custom_heuristic) {
  chain.apply(steps, refusals, custom_heuristic);
  // Reached only if the chain did not throw; otherwise problem still points to the earlier one.
  problem = chain.problem();
}

void Planner::apply(std::shared_ptr<model::BasicTransformer> transformer) {
  chain.apply(std::move(transformer));
  problem = chain.problem();
}

}  // namespace ruvex
