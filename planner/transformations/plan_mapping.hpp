// Mapping plans step by step: the frame that every transformer's plan
// mapping shares.
//
// A mapping builds a new plan of the same kind and never shares steps with
// the plan it maps. Each step goes through the transformer's step rule, which
// reads the step (action, arguments, duration and whether it has one,
// post-condition, owning instance) and whether it belongs to a time-triggered
// plan, and returns the new step's. A partial-order plan is rebuilt with its
// steps renumbered 1, 2, 3 ... in the order its step set enumerates them,
// keeping their delays and every precedence between them; a time-triggered
// plan keeps its start times and, under one time, the order of its steps.
//
// Many compilers rebuild actions one for one: they keep, per action, the
// action of the other problem it stands for (back map: new to input; forward
// map: input to new), keyed by identity.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "planner/expressions/numbers.hpp"
#include "planner/transformations/basic_transformer.hpp"

namespace ruvex::model {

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

std::shared_ptr<TimeTriggeredPlan> map_time_triggered(const TimeTriggeredPlan& plan,
                                                      const StepRule& rule);

using ActionMap = std::unordered_map<std::shared_ptr<ActionImpl>, std::shared_ptr<ActionImpl>>;

// The action `map` holds for `action`; InternalError with the message otherwise.
const std::shared_ptr<ActionImpl>& mapped_action(const ActionMap& map,
                                                 const std::shared_ptr<ActionImpl>& action,
                                                 const char* unknown_action);

// The time-triggered plan with each action exchanged through `forward`;
// post-conditions and instances are dropped, durations kept. An action
// without entry raises InternalError with `unknown_action`.
std::shared_ptr<TimeTriggeredPlan> map_time_triggered_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan, const ActionMap& forward,
    const char* unknown_action);

}  // namespace ruvex::model
