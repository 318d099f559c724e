#include "planner/plans/planner.hpp"

#include "planner/model/problem_instance.hpp"
#include "planner/plans/plan.hpp"
#include "planner/transformations/basic_transformer.hpp"

namespace ruvex {

Planner::Planner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> given)
    : EnvObject(env), problem(given), given_(std::move(given)) {}

Planner::~Planner() {
  // The transformers go first, in the order they were applied, then the problem.
  for (auto& t : transformers) t.reset();
  transformers.clear();
  problem.reset();
  given_.reset();
}

void Planner::apply(std::shared_ptr<model::BasicTransformer> transformer) {
  auto result = transformer->get_new_problem();
  transformers.push_back(std::move(transformer));
  problem = std::move(result);
}

std::shared_ptr<Plan> Planner::map_back(std::shared_ptr<Plan> plan) const {
  if (!plan) return plan;
  for (auto it = transformers.rbegin(); it != transformers.rend(); ++it)
    plan = (*it)->map_back(plan);
  // The plan refers to the given problem's actions and instances.
  plan->keep_alive(given_);
  return plan;
}

}  // namespace ruvex
