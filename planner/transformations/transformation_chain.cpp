/*
 * Runs a problem through a series of transformers and carries plans across it in both directions.
 * The table overload of apply tests a step and hands the transformer it builds to the other
 * overload, which advances problem_ and appends to transformers_. The two members thus move in
 * step, and both map functions walk the list, map_back in reverse.
 */
#include "planner/transformations/transformation_chain.hpp"

#include "planner/foundation/errors.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/plan.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/basic_transformer.hpp"

namespace ruvex::model {

TransformationChain::TransformationChain(std::shared_ptr<ProblemInstanceImpl> problem)
    : input_(problem), problem_(std::move(problem)) {}

TransformationChain::~TransformationChain() {
  for (auto& t : transformers_) t.reset();
  transformers_.clear();
  problem_.reset();
}

void TransformationChain::apply(std::span<const TransformationStep> steps,
                                std::span<const ProblemRefusal> refusals, bool custom_heuristic) {
  for (const TransformationStep& step : steps) {
    // problem_ is read afresh for each row, so a step is judged on the previous step's result, not
    // on the input.
    if (step.needed != nullptr && !step.needed(*problem_)) continue;
    if (custom_heuristic && step.custom_heuristic_refusal != nullptr)
      throw InternalError(step.custom_heuristic_refusal);
    apply(step.make(problem_));
  }
  for (const ProblemRefusal& refusal : refusals)
    if (refusal.holds(*problem_)) throw InternalError(refusal.message);
}

void TransformationChain::apply(std::shared_ptr<BasicTransformer> transformer) {
  // Computed before the list changes: if this throws, the chain still holds its old problem and
  // transformers.
  auto result = transformer->get_new_problem();
  transformers_.push_back(std::move(transformer));
  problem_ = std::move(result);
}

std::shared_ptr<Plan> TransformationChain::map_back(std::shared_ptr<Plan> plan) const {
  if (!plan) return plan;
  for (auto it = transformers_.rbegin(); it != transformers_.rend(); ++it)
    plan = (*it)->map_back(plan);
  // The plan refers to the input problem's actions and instances, which the
  // caller may release before the plan.
  plan->keep_alive(input_);
  return plan;
}

std::shared_ptr<TimeTriggeredPlan> TransformationChain::map_forward(
    std::shared_ptr<TimeTriggeredPlan> plan) const {
  for (const auto& t : transformers_) plan = t->map_forward(plan);
  return plan;
}

}  // namespace ruvex::model
