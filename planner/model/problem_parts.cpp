/*
 * Copies a problem's contents into a loose record and swaps expressions in that record for their
 * rewrites. The usual path is to take the parts, replace lists, run the rewrite helpers and then
 * append a rebuilt cost metric. The record holds shared pointers to the same model objects, so
 * changing its lists leaves the source problem as it was.
 */
#include "planner/model/problem_parts.hpp"

#include "planner/model/problem_instance.hpp"

namespace ruvex::model {

namespace {

// A final-value metric over the rewrite of its expression, or the metric
// itself without a rewrite.
template <typename Metric>
std::shared_ptr<PlanQualityMetric> rewritten_final_value(
    const std::shared_ptr<PlanQualityMetric>& metric, const ProblemParts::Rewrite& rewrite) {
  // An empty function means nothing to rewrite, so the existing metric object is shared rather
  // than rebuilt.
  if (!rewrite) return metric;
  // The static cast is unchecked: the caller must pick `Metric` from the metric's kind, as the
  // switch in rewrite_metrics does.
  return std::make_shared<Metric>(rewrite(static_cast<const Metric&>(*metric).expression()));
}

}  // namespace

ProblemParts ProblemParts::of(const ProblemInstanceImpl& problem) {
  ProblemParts parts;
  for (const auto& [name, type] : problem.get_user_types()) parts.user_types.push_back(type);
  for (const auto& [name, instance] : problem.get_instances()) parts.instances.push_back(instance);
  // Taken along with the list filled just above, which walks this same table and so matches it in
  // content and order.
  parts.instance_table = problem.instance_table();
  for (const auto& [name, fluent] : problem.get_fluents()) parts.fluents.push_back(fluent);
  for (const auto& [name, constant] : problem.get_constants()) parts.constants.push_back(constant);
  for (const auto& [name, action] : problem.get_actions()) parts.actions.push_back(action);
  parts.expressions.assign(problem.get_expressions().begin(), problem.get_expressions().end());
  parts.metrics = problem.get_metrics();
  parts.orderings.assign(problem.get_labels_orderings().begin(),
                         problem.get_labels_orderings().end());
  return parts;
}

// Works in place and keeps duplicates: two expressions rewritten to one node leave that node in
// the list twice. The rewrite must not be empty here, unlike in rewrite_metrics.
void ProblemParts::rewrite_expressions(const Rewrite& rewrite) {
  for (Node*& e : expressions) e = rewrite(e);
}

// Pairs are collected aside and moved in at the end, so a rewrite that throws leaves the old
// orderings whole.
void ProblemParts::rewrite_orderings(const Rewrite& rewrite) {
  std::vector<std::pair<Node*, Node*>> result;
  result.reserve(orderings.size());
  for (const auto& [first, second] : orderings)
    result.emplace_back(rewrite(first), rewrite(second));
  orderings = std::move(result);
}

void ProblemParts::rewrite_metrics(const Rewrite& rewrite,
                                   const MinimizeActionCost::CostMap* costs) {
  std::vector<std::shared_ptr<PlanQualityMetric>> result;
  for (const auto& metric : metrics) {
    switch (metric->kind()) {
      case MINIMIZE_ACTION_COST:
        // With null `costs` the metric is dropped, so the metrics after it move up one place.
        if (costs != nullptr) result.push_back(std::make_shared<MinimizeActionCost>(*costs));
        break;
      case MINIMIZE_EXPRESSION_ON_FINAL_VALUE:
        result.push_back(rewritten_final_value<MinimizeExpressionOnFinalValue>(metric, rewrite));
        break;
      case MAXIMIZE_EXPRESSION_ON_FINAL_VALUE:
        result.push_back(rewritten_final_value<MaximizeExpressionOnFinalValue>(metric, rewrite));
        break;
      default: result.push_back(metric); break;
    }
  }
  metrics = std::move(result);
}

void ProblemParts::add_cost_metric(MinimizeActionCost::CostMap costs) {
  metrics.push_back(std::make_shared<MinimizeActionCost>(std::move(costs)));
}

}  // namespace ruvex::model
