// The base of every planner.
//
// A planner works in an environment on one problem. Its constructor applies
// the planner's table of transformation steps to its chain (see
// transformation_chain.hpp): each applying step's transformer is built over
// the current problem, its new problem becomes the current one, and the
// transformer is kept, in order of application. `solve` searches on the final
// problem and maps the plan it finds back through the chain, from the last
// transformer to the first, so that the caller receives a plan over the
// problem it gave. A null plan means that no plan was found; it is not an
// error.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "planner/foundation/env_object.hpp"
#include "planner/transformations/transformation_chain.hpp"

namespace ruvex {

class Plan;
struct Node;

// A problem condition without a time is a goal or a constraint that no
// planner can place; every planner refuses it with this error.
[[noreturn]] void refuse_untimed_condition(Node* condition);

// An effect happens at one time point; one timed over an interval (of an
// action, `[start, end] p := true`, or of the problem) has no meaning for any
// planner. Refused naming the planner, the action as written (`type.action`
// for one of a user type) and the effect.
void refuse_effects_over_intervals(const model::ProblemInstanceImpl& problem, const char* planner);

// A contains condition with a duration (`[all] contains [1] p`: p holds
// unbroken for 1 somewhere in the window) is planned by no planner, of an
// action or of the problem; the validator judges it. Refused naming the
// planner, the action as written (or the problem) and the condition.
void refuse_contains_with_duration(const model::ProblemInstanceImpl& problem, const char* planner);

class Planner : public EnvObject {
 public:
  Planner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem);
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;
  virtual ~Planner();

  virtual std::string name() const = 0;
  virtual std::shared_ptr<Plan> solve() = 0;

  const std::shared_ptr<model::ProblemInstanceImpl>& get_problem() const { return problem; }
  const std::vector<std::shared_ptr<model::BasicTransformer>>& get_transformers() const {
    return chain.transformers();
  }

 protected:
  // Applies a table of steps to the chain (TransformationChain::apply) and
  // makes its result the current problem.
  void apply(std::span<const model::TransformationStep> steps,
             std::span<const model::ProblemRefusal> refusals, bool custom_heuristic = false);
  // Applies one transformer built over the current problem, as a step would.
  void apply(std::shared_ptr<model::BasicTransformer> transformer);
  // A plan of the final problem mapped back onto the problem given; a null
  // plan stays null.
  std::shared_ptr<Plan> map_back(std::shared_ptr<Plan> plan) const { return chain.map_back(plan); }

  // The current problem (the chain's); declared first, so that the chain,
  // with its transformers, is released before it.
  std::shared_ptr<model::ProblemInstanceImpl> problem;
  model::TransformationChain chain;
};

}  // namespace ruvex
