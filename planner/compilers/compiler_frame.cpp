/*
 * Rebuilds plans step by step through a caller's rule, and gathers the names a problem declares.
 * map_plan picks a mapper by the plan's dynamic type; the mapper copies each step into a StepData,
 * hands it to the rule and builds a new step from the answer, so the input plan is only read.
 * map_time_triggered_forward reuses the time-triggered mapper with a rule that looks actions up
 * through mapped_action. The name gathering is independent of this and walks nested scopes
 * recursively.
 */
#include "planner/compilers/compiler_frame.hpp"

#include <string>

#include "planner/expressions/errors.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace ruvex::model {

namespace {

std::shared_ptr<Plan> map_pot_plan(const POTPlan& plan, const StepRule& rule) {
  auto result = std::make_shared<POTPlan>(plan.environment());
  std::unordered_map<POTPlan::StepPtr, POTPlan::StepPtr> image;
  for (const auto& step : plan.get_steps()) {
    StepData in{step->action,       step->parameters,     step->duration,
                step->has_duration, step->post_condition, step->instance};
    StepData out = rule(in, false);
    image.emplace(step, result->add_step(step->delay, out.action, out.arguments, out.duration,
                                         out.post_condition, out.instance));
  }
  // Precedences need a second pass, because a predecessor may be visited after its successor. If b
  // is visited first and a must precede it, linking in the first loop would find no image for a
  // and silently lose the edge.
  for (const auto& step : plan.get_steps()) {
    auto mapped = image.find(step);
    if (mapped == image.end()) continue;
    for (const auto& predecessor : plan.get_predecessors(step)) {
      auto before = image.find(predecessor);
      if (before != image.end()) result->add_precedence(before->second, mapped->second);
    }
  }
  return result;
}

std::shared_ptr<TimeTriggeredPlan> map_tt_plan(const TimeTriggeredPlan& plan,
                                               const StepRule& rule) {
  auto result = std::make_shared<TimeTriggeredPlan>(plan.environment());
  for (const auto& [start, steps] : plan.get_steps()) {
    for (const auto& step : steps) {
      StepData in{step->action,       step->parameters,     step->duration,
                  step->has_duration, step->post_condition, step->instance};
      StepData out = rule(in, true);
      // The choice of constructor is what carries has_duration: a rule that sets a duration but
      // leaves the flag false gets a step built without it.
      if (out.has_duration)
        result->add_step(std::make_shared<TimeTriggeredStep>(
            start, out.action, out.arguments, out.duration, out.post_condition, out.instance));
      else
        result->add_step(std::make_shared<TimeTriggeredStep>(start, out.action, out.arguments,
                                                             out.post_condition, out.instance));
    }
  }
  return result;
}

}  // namespace

std::shared_ptr<Plan> map_plan(const std::shared_ptr<Plan>& plan, const StepRule& rule,
                               const char* unknown_kind) {
  // A null plan skips both casts and reaches the throw, like a plan of neither kind.
  if (plan) {
    if (auto* pot = dynamic_cast<const POTPlan*>(plan.get())) return map_pot_plan(*pot, rule);
    if (auto* tt = dynamic_cast<const TimeTriggeredPlan*>(plan.get()))
      return map_tt_plan(*tt, rule);
  }
  throw InternalError(unknown_kind);
}

std::shared_ptr<TimeTriggeredPlan> map_time_triggered_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan, const ActionMap& forward,
    const char* unknown_action) {
  // The plan must not be null here. The flag has to be copied with the duration, since a default
  // StepData has it false.
  return map_tt_plan(*plan, [&](const StepData& in, bool) {
    StepData out;
    out.action = mapped_action(forward, in.action, unknown_action);
    out.arguments = in.arguments;
    out.duration = in.duration;
    out.has_duration = in.has_duration;
    return out;
  });
}

// The result refers into the map, so it lasts only while that entry does.
const std::shared_ptr<ActionImpl>& mapped_action(const ActionMap& map,
                                                 const std::shared_ptr<ActionImpl>& action,
                                                 const char* unknown_action) {
  auto it = map.find(action);
  if (it == map.end()) throw InternalError(unknown_action);
  return it->second;
}

namespace {

// Names are appended unqualified, so one declared in two scopes appears twice.
void scope_names(const TypeScope& scope, std::vector<std::string>& names) {
  for (const auto& [name, x] : scope.get_fluents()) names.push_back(name);
  for (const auto& [name, x] : scope.get_constants()) names.push_back(name);
  for (const auto& [name, x] : scope.get_actions()) names.push_back(name);
  for (const auto& [name, type] : scope.get_user_types()) {
    names.push_back(name);
    scope_names(*type, names);
  }
}

}  // namespace

std::vector<std::string> problem_names(const ProblemInstanceImpl& problem) {
  std::vector<std::string> names;
  scope_names(problem, names);
  // Instances are read from the problem itself, as the scope walk does not visit them.
  for (const auto& [name, x] : problem.get_instances()) names.push_back(name);
  return names;
}

}  // namespace ruvex::model
