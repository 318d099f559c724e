// The transformer interface shared by every problem-to-problem transformation.
//
// A transformer is built over an input problem and computes its new problem
// once, on the first request (get_new_problem), through the model factory; the
// input problem is never changed. Afterwards it translates between the two
// problems: a plan of the new problem back into a plan of the input problem,
// a time-triggered plan of the input problem forward into the new one, and a
// single action instance in either direction. The mapping operations read the
// tables that do_computation fills and change nothing.
//
// Planners and the plan validator keep their transformers in a chain
// (transformation_chain.hpp), which maps a plan back from the last to the
// first and forward in order of application. An operation a transformer does
// not offer raises InternalError with a fixed message.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "planner/expressions/node.hpp"

namespace ruvex {

class Plan;
class TimeTriggeredPlan;

namespace model {

class ActionImpl;
class InstanceImpl;
class ProblemInstanceImpl;

// (owning instance or null, action, arguments in parameter order)
using ActionInstance =
    std::tuple<std::shared_ptr<InstanceImpl>, std::shared_ptr<ActionImpl>, std::vector<Node*>>;
// An action instance of the new problem with the node the transformer
// attaches to it (null where it has none).
using MappedActionInstance = std::tuple<std::shared_ptr<InstanceImpl>, std::shared_ptr<ActionImpl>,
                                        std::vector<Node*>, Node*>;

class BasicTransformer {
 public:
  explicit BasicTransformer(std::shared_ptr<ProblemInstanceImpl> problem);
  BasicTransformer(const BasicTransformer&) = delete;
  BasicTransformer& operator=(const BasicTransformer&) = delete;
  virtual ~BasicTransformer();

  // A new plan of the input problem for a plan of the new problem.
  virtual std::shared_ptr<Plan> map_back(const std::shared_ptr<Plan>& plan) const = 0;
  virtual ActionInstance map_back(std::shared_ptr<InstanceImpl> instance,
                                  std::shared_ptr<ActionImpl> action,
                                  std::vector<Node*> arguments) const = 0;
  virtual std::vector<MappedActionInstance> map_forward(std::shared_ptr<InstanceImpl> instance,
                                                        std::shared_ptr<ActionImpl> action,
                                                        std::vector<Node*> arguments) const = 0;
  // A new time-triggered plan of the new problem for one of the input problem.
  virtual std::shared_ptr<TimeTriggeredPlan> map_forward(
      const std::shared_ptr<TimeTriggeredPlan>& plan) const = 0;
  // Builds the new problem and the mapping tables; leaves new_problem empty
  // when it raises. Called once, while new_problem is empty.
  virtual void do_computation() = 0;

  // The new problem, computed on the first request.
  std::shared_ptr<ProblemInstanceImpl> get_new_problem();
  const std::shared_ptr<ProblemInstanceImpl>& get_problem() const { return problem; }

 protected:
  // Declared in this order so that the input problem is released first.
  std::shared_ptr<ProblemInstanceImpl> new_problem;
  std::shared_ptr<ProblemInstanceImpl> problem;
};

// Declares, inside a transformer class, its overrides of the five operations
// above.
#define RUVEX_TRANSFORMER_OVERRIDES                                                              \
  std::shared_ptr<Plan> map_back(const std::shared_ptr<Plan>& plan) const override;              \
  ActionInstance map_back(std::shared_ptr<InstanceImpl> instance,                                \
                          std::shared_ptr<ActionImpl> action, std::vector<Node*> arguments)      \
      const override;                                                                            \
  std::vector<MappedActionInstance> map_forward(std::shared_ptr<InstanceImpl> instance,          \
                                                std::shared_ptr<ActionImpl> action,              \
                                                std::vector<Node*> arguments) const override;    \
  std::shared_ptr<TimeTriggeredPlan> map_forward(const std::shared_ptr<TimeTriggeredPlan>& plan) \
      const override;                                                                            \
  void do_computation() override;

// Writes one line at level DEBUG when the reporting level lets it through.
void log_debug(const std::string& message);

}  // namespace model
}  // namespace ruvex
