/*
 * Builds time-triggered plans and writes them as text. Steps enter through add_step, which groups
 * them by exact start time in an ordered map; size and print then walk that map. Because the map
 * is ordered, print emits rising start times without sorting. The two free helpers format a number
 * and an execution, and hold no plan state.
 */
#include "planner/plans/time_triggered_plan.hpp"

#include <iterator>
#include <ostream>

#include "planner/foundation/environment.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/action.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex {

// A duration of 0 passed here still counts as a duration: print tests has_duration, not the value,
// so the brackets appear.
TimeTriggeredStep::TimeTriggeredStep(const rational& start_time,
                                     std::shared_ptr<model::ActionImpl> action,
                                     const std::vector<Node*>& parameters, const rational& duration,
                                     Node* post_condition,
                                     std::shared_ptr<model::InstanceImpl> instance)
    : start_time(start_time),
      action(std::move(action)),
      parameters(parameters),
      duration(duration),
      has_duration(true),
      post_condition(post_condition),
      instance(std::move(instance)) {}

TimeTriggeredStep::TimeTriggeredStep(const rational& start_time,
                                     std::shared_ptr<model::ActionImpl> action,
                                     const std::vector<Node*>& parameters, Node* post_condition,
                                     std::shared_ptr<model::InstanceImpl> instance)
    : start_time(start_time),
      action(std::move(action)),
      parameters(parameters),
      duration(0),
      has_duration(false),
      post_condition(post_condition),
      instance(std::move(instance)) {}

// The step must not be null, since its start time is read at once. The reference t stays valid
// after the move because the plan then owns the step.
void TimeTriggeredPlan::add_step(StepPtr step) {
  const rational& t = step->start_time;
  // Planners, the reader and conversions mostly add steps in time order:
  // check the latest time first instead of searching the map (an exact
  // rational order test is costly).
  if (!steps_.empty()) {
    auto last = std::prev(steps_.end());
    if (last->first == t) {
      last->second.push_back(std::move(step));
      return;
    }
    if (last->first < t) {
      steps_.emplace_hint(steps_.end(), t, std::vector<StepPtr>{std::move(step)});
      return;
    }
  }
  // Only a time before the latest gets here. With steps added at 0, 5, 5 and 3, just the last one
  // searches the map, creating its group if that time is new.
  steps_[t].push_back(std::move(step));
}

// Counts steps, not distinct times: steps at 0, 5 and 5 give 3.
std::uint64_t TimeTriggeredPlan::size() const {
  std::uint64_t n = 0;
  for (const auto& [time, steps] : steps_) n += steps.size();
  return n;
}

void print_plan_number(std::ostream& out, const rational& value, bool exact) {
  if (exact) {
    out << value;
  } else {
    // Rounding happens on the exact value before the conversion, so 1/3 becomes 33/100 and then
    // prints as 0.33 under default stream formatting.
    out << static_cast<double>(round(value, 2));
  }
}

void print_plan_execution(std::ostream& out, const model::ActionImpl& action,
                          const std::vector<Node*>& parameters,
                          const model::InstanceImpl* instance) {
  if (instance != nullptr) out << instance->name() << ".";
  out << action.name() << "(";
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) out << ", ";
    out << print_expression(parameters[i]);
  }
  out << ")";
}

std::ostream& TimeTriggeredPlan::print(std::ostream& out) const {
  for (const auto& [time, steps] : steps_) {
    for (const StepPtr& step : steps) {
      // Read per number: printing must follow the option as it is now.
      print_plan_number(out, time, env_.configuration.options().rational_precision);
      out << ": ";
      // Each step needs a non-null action here, while a null instance just drops the object
      // prefix.
      print_plan_execution(out, *step->action, step->parameters, step->instance.get());
      if (step->has_duration) {
        out << " [";
        print_plan_number(out, step->duration,
                          env_.configuration.options().rational_precision);
        out << "]";
      }
      out << std::endl;
    }
  }
  return out;
}

}  // namespace ruvex
