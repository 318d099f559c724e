// Mapping plans step by step: the frame that every transformer's plan
// mapping shares.
//
// A mapping turns each step's action, arguments, post-condition and owning
// instance into new ones and keeps times, delays and durations (a step without
// a duration stays without). A partial-order plan is rebuilt with its steps
// renumbered 1, 2, 3 ... in the order its step set enumerates them and every
// precedence carried over between the new steps; a time-triggered plan keeps
// its start times and, under one time, the order of its steps.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "planner/expressions/node.hpp"

namespace ruvex {

class Plan;
class TimeTriggeredPlan;

namespace model {

class ActionImpl;
class InstanceImpl;

struct StepImage {
  std::shared_ptr<ActionImpl> action;
  std::vector<Node*> arguments;
  Node* post_condition = nullptr;
  std::shared_ptr<InstanceImpl> instance;
};

using StepFunction = std::function<StepImage(const StepImage&)>;

// A new plan of the same kind; any other kind (or no plan) raises
// InternalError with `unknown_kind`.
std::shared_ptr<Plan> map_plan_steps(const std::shared_ptr<Plan>& plan, const StepFunction& map,
                                     const char* unknown_kind);

std::shared_ptr<TimeTriggeredPlan> map_time_triggered_steps(const TimeTriggeredPlan& plan,
                                                            const StepFunction& map);

}  // namespace model
}  // namespace ruvex
