// Conversion between the two plan kinds.
//
// Partial-order to time-triggered is a scheduling problem, solved with the
// rational temporal network: each step has a release point (from which its
// delay counts) and an end point (release + delay + duration); a precedence
// puts the successor's release at least "plan-epsilon" after the
// predecessor's end. The earliest schedule gives every start time: release
// plus delay. A precedence cycle makes the network inconsistent, and reading
// its schedule raises TemporalNetworkIsUnsat. Steps that start at the same
// time keep the partial-order plan's step order.
//
// Time-triggered to partial-order needs no scheduling: start times become
// delays, and no precedence is kept.
#include <memory>
#include <unordered_map>
#include <utility>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/temporal_network.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace ruvex {

namespace {

// The environment of a plan that must not be null.
Environment& environment_of(const std::shared_ptr<Plan>& plan) {
  if (!plan) throw InternalError("A plan was expected, got none");
  return plan->environment();
}

// A point of the scheduling network: (step, true) is its release, (step,
// false) its end.
using StepPoint = std::pair<std::shared_ptr<POTStep>, bool>;
using ScheduleNetwork = TemporalNetwork<StepPoint, rational>;

}  // namespace

TimeTriggeredPlan::TimeTriggeredPlan(const std::shared_ptr<Plan>& plan)
    : Plan(environment_of(plan)) {
  keep_alive_as(*plan);
  if (auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan)) {
    for (const auto& [time, steps] : tt->get_steps()) {
      for (const StepPtr& step : steps) add_step(step);
    }
    return;
  }
  auto pot = std::dynamic_pointer_cast<POTPlan>(plan);
  if (!pot) throw InternalError("No known conversion to TimeTriggeredPlan from the specified plan");

  const rational separation =
      rational_from_string(env_.configuration.options().plan_epsilon);
  ScheduleNetwork::Interpreter interpreter;
  ScheduleNetwork network;
  for (const POTPlan::StepPtr& s : pot->get_steps()) {
    const rational r = s->delay + s->duration;
    network.add_le(interpreter, {s, true}, {s, false}, -r);
    network.add_le(interpreter, {s, false}, {s, true}, r);
  }
  const rational minus_separation = -separation;
  for (const POTPlan::StepPtr& s : pot->get_steps()) {
    for (const POTPlan::StepPtr& p : pot->get_predecessors(s)) {
      network.add_le(interpreter, {p, false}, {s, true}, minus_separation);
    }
  }
  const auto solution = network.get_min_makespan_solution(interpreter);
  // In the plan's step order, so that steps starting at the same time keep
  // it (the solution's own order follows addresses).
  for (const POTPlan::StepPtr& s : pot->get_steps()) {
    const rational& release = solution.at({s, true});
    add_step(std::make_shared<TimeTriggeredStep>(release + s->delay, s->action, s->parameters,
                                                 s->duration, s->post_condition, s->instance));
  }
}

POTPlan::POTPlan(const std::shared_ptr<Plan>& plan) : Plan(environment_of(plan)) {
  keep_alive_as(*plan);
  if (auto pot = std::dynamic_pointer_cast<POTPlan>(plan)) {
    std::unordered_map<StepPtr, StepPtr> copy_of;
    for (const StepPtr& s : pot->get_steps()) {
      copy_of[s] =
          add_step(s->delay, s->action, s->parameters, s->duration, s->post_condition, s->instance);
    }
    for (const StepPtr& s : pot->get_steps()) {
      for (const StepPtr& p : pot->get_predecessors(s)) add_precedence(copy_of[p], copy_of[s]);
    }
    return;
  }
  auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan);
  if (!tt) throw InternalError("No known conversion to POTPlan from the specified plan");
  for (const auto& [time, steps] : tt->get_steps()) {
    for (const TimeTriggeredPlan::StepPtr& t : steps) {
      add_step(t->start_time, t->action, t->parameters, t->duration, t->post_condition,
               t->instance);
    }
  }
}

}  // namespace ruvex
