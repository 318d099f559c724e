/*
 * Reads the cost metric, flatness and declared names out of a problem without changing it. A
 * caller finds the metric once and passes it to action_cost for each action; failed checks throw
 * InternalError. Names are gathered recursively, with the problem itself as the outermost scope.
 */
#include "planner/transformations/transformer_support.hpp"

#include "planner/foundation/errors.hpp"
#include "planner/model/action.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::model {

std::shared_ptr<MinimizeActionCost> find_cost_metric(const ProblemInstanceImpl& problem) {
  std::shared_ptr<MinimizeActionCost> found;
  for (const auto& metric : problem.get_metrics()) {
    if (metric->kind() != MINIMIZE_ACTION_COST) continue;
    if (found) throw InternalError("Multiple MINIMIZE_ACTION_COST metrics");
    // The kind test above is what makes this unchecked downcast valid.
    found = std::static_pointer_cast<MinimizeActionCost>(metric);
  }
  return found;
}

Node* action_cost(const MinimizeActionCost& metric, const std::shared_ptr<ActionImpl>& action) {
  auto it = metric.costs().find(action);
  if (it == metric.costs().end()) {
    throw InternalError("The following action does not have a cost: ") << action->name();
  }
  return it->second;
}

void require_flat(const ProblemInstanceImpl& problem, const char* message) {
  if (!problem.is_flat()) throw InternalError(message);
}

namespace {

void scope_names(const TypeScope& scope, std::vector<std::string>& names) {
  for (const auto& [name, x] : scope.get_fluents()) names.push_back(name);
  for (const auto& [name, x] : scope.get_constants()) names.push_back(name);
  for (const auto& [name, x] : scope.get_actions()) names.push_back(name);
  for (const auto& [name, type] : scope.get_user_types()) {
    names.push_back(name);
    // Nested names are added unqualified, so a name declared in two scopes appears twice in the
    // result.
    scope_names(*type, names);
  }
}

}  // namespace

std::vector<std::string> problem_names(const ProblemInstanceImpl& problem) {
  std::vector<std::string> names;
  scope_names(problem, names);
  // Instances are read from the problem alone, outside the recursion over scopes.
  for (const auto& [name, x] : problem.get_instances()) names.push_back(name);
  return names;
}

}  // namespace ruvex::model
