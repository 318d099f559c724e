#include "planner/transformations/plan_mapping.hpp"

#include <unordered_map>

#include "planner/capi/environment.hpp"
#include "planner/expressions/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/bounder.hpp"
#include "planner/transformations/flattener.hpp"
#include "planner/transformations/grounder.hpp"

namespace ruvex::model {

namespace {

std::shared_ptr<POTPlan> map_pot_steps(const POTPlan& plan, const StepFunction& map) {
  auto result = std::make_shared<POTPlan>(plan.environment());
  std::unordered_map<POTPlan::StepPtr, POTPlan::StepPtr> images;
  for (const auto& step : plan.get_steps()) {
    StepImage image = map({step->action, step->parameters, step->post_condition, step->instance});
    const std::uint64_t id = result->size() + 1;
    auto fresh =
        step->has_duration
            ? std::make_shared<POTStep>(id, step->delay, image.action, image.arguments,
                                        step->duration, image.post_condition, image.instance)
            : std::make_shared<POTStep>(id, step->delay, image.action, image.arguments,
                                        image.post_condition, image.instance);
    result->add_step(fresh);
    images[step] = fresh;
  }
  for (const auto& step : plan.get_steps()) {
    const auto& successor = images.at(step);
    for (const auto& predecessor : plan.get_predecessors(step)) {
      auto it = images.find(predecessor);
      result->add_precedence(it == images.end() ? nullptr : it->second, successor);
    }
  }
  return result;
}

}  // namespace

std::shared_ptr<TimeTriggeredPlan> map_time_triggered_steps(const TimeTriggeredPlan& plan,
                                                            const StepFunction& map) {
  auto result = std::make_shared<TimeTriggeredPlan>(plan.environment());
  for (const auto& [time, steps] : plan.get_steps()) {
    for (const auto& step : steps) {
      StepImage image = map({step->action, step->parameters, step->post_condition, step->instance});
      result->add_step(step->has_duration ? std::make_shared<TimeTriggeredStep>(
                                                time, image.action, image.arguments, step->duration,
                                                image.post_condition, image.instance)
                                          : std::make_shared<TimeTriggeredStep>(
                                                time, image.action, image.arguments,
                                                image.post_condition, image.instance));
    }
  }
  return result;
}

std::shared_ptr<Plan> map_plan_steps(const std::shared_ptr<Plan>& plan, const StepFunction& map,
                                     const char* unknown_kind) {
  if (auto pot = std::dynamic_pointer_cast<POTPlan>(plan)) return map_pot_steps(*pot, map);
  if (auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan)) {
    return map_time_triggered_steps(*tt, map);
  }
  throw InternalError(unknown_kind);
}

// ---------------------------------------------------------------------------
// Grounder

std::shared_ptr<Plan> Grounder::map_back(const std::shared_ptr<Plan>& plan) const {
  ExpressionSubstituter restore(problem->environment(), lifted_fluent_references, {}, false);
  return map_plan_steps(
      plan,
      [&](const StepImage& step) {
        const auto& entry = lifted(step.action, "Found an action that is unknown to the grounder!");
        return StepImage{entry.first, merge_arguments(entry, step.arguments),
                         step.post_condition ? restore(step.post_condition) : nullptr, nullptr};
      },
      "Unknown plan kind to be converted by grounder");
}

std::shared_ptr<TimeTriggeredPlan> Grounder::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan) const {
  if (!plan) throw InternalError("Unknown plan kind to be converted by grounder");
  return map_time_triggered_steps(*plan, [&](const StepImage& step) {
    const auto& parameters = step.action->parameters();
    if (step.arguments.size() != parameters.size()) {
      throw InternalError("Wrong number of arguments for action ")
          << step.action->name() << " in grounder map forward";
    }
    GroundKey<ActionImpl> key{step.action, {}};
    std::vector<Node*> remaining;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      (parameters[i]->type()->is_finite_domain() ? key.second : remaining)
          .push_back(step.arguments[i]);
    }
    auto it = ground_actions.find(key);
    if (it == ground_actions.end()) {
      throw InternalError("Found an action that is unknown to the grounder!");
    }
    return StepImage{it->second, remaining, nullptr, nullptr};
  });
}

// ---------------------------------------------------------------------------
// Flattener

std::shared_ptr<Plan> Flattener::map_back(const std::shared_ptr<Plan>& plan) const {
  return map_plan_steps(
      plan,
      [&](const StepImage& step) {
        auto [instance, action, arguments] = action_back(step.action, step.arguments);
        return StepImage{action, arguments, post_condition_back(step.post_condition), instance};
      },
      "Unknown plan kind to be converted by flattener");
}

std::shared_ptr<TimeTriggeredPlan> Flattener::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan) const {
  if (!plan) throw InternalError("Unknown plan kind to be converted by flattener");
  return map_time_triggered_steps(*plan, [&](const StepImage& step) {
    auto mapped = map_forward(step.instance, step.action, step.arguments);
    return StepImage{std::get<1>(mapped[0]), std::get<2>(mapped[0]), nullptr, nullptr};
  });
}

// ---------------------------------------------------------------------------
// Bounder

std::shared_ptr<Plan> Bounder::map_back(const std::shared_ptr<Plan>& plan) const {
  return map_plan_steps(
      plan,
      [&](const StepImage& step) {
        return StepImage{source_action(step.action), step.arguments,
                         post_condition_back(step.post_condition), step.instance};
      },
      "Unknown plan kind to be converted by bounder");
}

}  // namespace ruvex::model
