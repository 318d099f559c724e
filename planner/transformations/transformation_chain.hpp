// A chain of problem transformations, and the plan mappings through it.
//
// Every planner, and the plan validator, first turns the problem it is given
// into one it can work on, by a fixed series of transformations of which each
// applies only when the current problem needs it. The series is a table of
// TransformationStep rows, one table per planner: when a step applies, how its
// transformer is built over the current problem, and, for the steps that a
// caller's own heuristic cannot follow, the error raised in its place. After
// the table come the ProblemRefusal rows: properties the final problem must
// not have.
//
// TransformationChain applies tables in order: each applying step's
// transformer is built over the current problem, its new problem is computed
// at once and becomes the current problem, and the transformer is kept. A
// plan of the final problem maps back through the kept transformers from the
// last to the first; a time-triggered plan of the input problem maps forward
// from the first to the last. A planner that prepares a problem for another
// one (iterated width for the best-first planner) applies the other's table
// to its own chain once, so that one chain maps plans through every step.
#pragma once

#include <memory>
#include <span>
#include <vector>

namespace ruvex {

class Plan;
class TimeTriggeredPlan;

namespace model {

class BasicTransformer;
class ProblemInstanceImpl;

struct TransformationStep {
  // Whether the current problem needs the step; null: always.
  bool (*needed)(const ProblemInstanceImpl& problem);
  // The step's transformer over the current problem.
  std::shared_ptr<BasicTransformer> (*make)(std::shared_ptr<ProblemInstanceImpl> problem);
  // Raised (InternalError) in place of a needed step when the chain serves a
  // caller's own heuristic, which cannot follow the step; null: no refusal.
  const char* custom_heuristic_refusal;
};

// A property the final problem must not have, and the InternalError text
// raised when it does.
struct ProblemRefusal {
  bool (*holds)(const ProblemInstanceImpl& problem);
  const char* message;
};

class TransformationChain {
 public:
  explicit TransformationChain(std::shared_ptr<ProblemInstanceImpl> problem);
  TransformationChain(const TransformationChain&) = delete;
  TransformationChain& operator=(const TransformationChain&) = delete;
  // Releases the transformers in the order they were applied, then the
  // current problem.
  ~TransformationChain();

  // Applies the steps in order, each when the current problem needs it (a
  // step with a refusal raises it instead when `custom_heuristic` is set),
  // then raises the message of the first refusal that holds for the result.
  void apply(std::span<const TransformationStep> steps,
             std::span<const ProblemRefusal> refusals = {}, bool custom_heuristic = false);
  // Applies one transformer built over the current problem, as a step would.
  void apply(std::shared_ptr<BasicTransformer> transformer);

  // The problem given.
  const std::shared_ptr<ProblemInstanceImpl>& input() const { return input_; }
  // The problem after every step applied so far.
  const std::shared_ptr<ProblemInstanceImpl>& problem() const { return problem_; }
  // The applied transformers, in order of application.
  const std::vector<std::shared_ptr<BasicTransformer>>& transformers() const {
    return transformers_;
  }

  // A plan of the current problem as a plan of the input problem, which the
  // plan keeps alive; a null plan stays null.
  std::shared_ptr<Plan> map_back(std::shared_ptr<Plan> plan) const;
  // A time-triggered plan of the input problem as one of the current problem.
  std::shared_ptr<TimeTriggeredPlan> map_forward(std::shared_ptr<TimeTriggeredPlan> plan) const;

 private:
  // The problem given; released last.
  std::shared_ptr<ProblemInstanceImpl> input_;
  std::shared_ptr<ProblemInstanceImpl> problem_;
  std::vector<std::shared_ptr<BasicTransformer>> transformers_;
};

}  // namespace model
}  // namespace ruvex
