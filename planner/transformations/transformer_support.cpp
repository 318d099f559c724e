#include "planner/transformations/transformer_support.hpp"

#include "planner/expressions/errors.hpp"
#include "planner/model/action.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_instance.hpp"

namespace ruvex::model {

std::shared_ptr<MinimizeActionCost> find_cost_metric(const ProblemInstanceImpl& problem) {
  std::shared_ptr<MinimizeActionCost> found;
  for (const auto& metric : problem.get_metrics()) {
    if (metric->kind() != MINIMIZE_ACTION_COST) continue;
    if (found) throw InternalError("Multiple MINIMIZE_ACTION_COST metrics");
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

}  // namespace ruvex::model
