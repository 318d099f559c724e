// What the feature compilers share: the mapping of whole plans through a
// step rule, and the common pieces of rebuilding a problem.
//
// A compiler keeps, per action, the action of the other problem it stands for
// (back map: new to input; forward map: input to new), keyed by identity. A
// plan mapping never shares steps with the plan it maps: each step becomes a
// new step with its time kept and its action, arguments, duration,
// post-condition and instance given by the compiler's step rule. A
// partial-order plan is renumbered 1, 2, ... in the order its step set is
// visited and keeps every precedence between mapped steps; a time-triggered
// plan keeps its start times and, under one start time, the order of steps.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/expressions/numbers.hpp"

namespace ruvex {

class Plan;
class TimeTriggeredPlan;

namespace model {

class ActionImpl;
class InstanceImpl;
class ProblemInstanceImpl;

using ActionMap = std::unordered_map<std::shared_ptr<ActionImpl>, std::shared_ptr<ActionImpl>>;

// One step of a plan, in the form a step rule reads and writes.
struct StepData {
  std::shared_ptr<ActionImpl> action;
  std::vector<Node*> arguments;
  rational duration;
  bool has_duration = false;
  Node* post_condition = nullptr;
  std::shared_ptr<InstanceImpl> instance;
};

// The rule receives the step and whether it belongs to a time-triggered plan.
using StepRule = std::function<StepData(const StepData&, bool time_triggered)>;

// A new plan of the same kind; no plan, or a plan of another kind, raises
// InternalError with `unknown_kind`.
std::shared_ptr<Plan> map_plan(const std::shared_ptr<Plan>& plan, const StepRule& rule,
                               const char* unknown_kind);

// The time-triggered plan with each action exchanged through `forward`;
// post-conditions and instances are dropped, durations kept. An action
// without entry raises InternalError with `unknown_action`.
std::shared_ptr<TimeTriggeredPlan> map_time_triggered_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan, const ActionMap& forward,
    const char* unknown_action);

// The action `map` holds for `action`; InternalError with the message otherwise.
const std::shared_ptr<ActionImpl>& mapped_action(const ActionMap& map,
                                                 const std::shared_ptr<ActionImpl>& action,
                                                 const char* unknown_action);

// Every name the problem declares (fluents, constants, actions, user types,
// instances, and the members of its user types): fresh names are checked
// against these so that they never clash with an input name.
std::vector<std::string> problem_names(const ProblemInstanceImpl& problem);

}  // namespace model
}  // namespace ruvex
