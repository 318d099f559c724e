#include "planner/transformations/planner.hpp"

#include <sstream>

#include "planner/foundation/errors.hpp"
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

Planner::Planner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> given)
    : EnvObject(env), problem(given), chain(std::move(given)) {}

Planner::~Planner() = default;

void Planner::apply(std::span<const model::TransformationStep> steps,
                    std::span<const model::ProblemRefusal> refusals, bool custom_heuristic) {
  chain.apply(steps, refusals, custom_heuristic);
  problem = chain.problem();
}

void Planner::apply(std::shared_ptr<model::BasicTransformer> transformer) {
  chain.apply(std::move(transformer));
  problem = chain.problem();
}

}  // namespace ruvex
