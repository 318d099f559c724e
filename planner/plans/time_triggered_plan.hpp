// Time-triggered plans: action executions with absolute, exact start times.
//
// The plan groups its steps by exact start time in an ordered map; under one
// time, steps keep the order in which they were added. Steps are immutable and
// shared by reference, so copies and conversions of a plan may hold the very
// same step objects. A plan only grows.
//
// The text written by `print` is the system's time-triggered plan format, one
// line per step:
//   <start>: [<object>.]<action>(<param>, <param>) [<duration>]
// Numbers are exact rationals when the option "rational-precision" is set;
// otherwise they are rounded to hundredths and written as doubles with the
// stream's formatting (display only: such text need not read back exactly).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/expressions/numbers.hpp"
#include "planner/plans/plan.hpp"

namespace ruvex {

namespace model {
class ActionImpl;
class InstanceImpl;
}  // namespace model

struct TimeTriggeredStep {
  // With a duration.
  TimeTriggeredStep(const rational& start_time, std::shared_ptr<model::ActionImpl> action,
                    const std::vector<Node*>& parameters, const rational& duration,
                    Node* post_condition, std::shared_ptr<model::InstanceImpl> instance);
  // Without a duration: `duration` is 0 and not printed.
  TimeTriggeredStep(const rational& start_time, std::shared_ptr<model::ActionImpl> action,
                    const std::vector<Node*>& parameters, Node* post_condition,
                    std::shared_ptr<model::InstanceImpl> instance);

  const rational start_time;
  const std::shared_ptr<model::ActionImpl> action;
  const std::vector<Node*> parameters;
  const rational duration;
  const bool has_duration;
  // Attached by the step's maker; carried, never interpreted here. May be null.
  Node* const post_condition;
  // The object whose action this is; null for a plain action.
  const std::shared_ptr<model::InstanceImpl> instance;
};

class TimeTriggeredPlan : public Plan {
 public:
  using StepPtr = std::shared_ptr<TimeTriggeredStep>;
  using StepMap = std::map<rational, std::vector<StepPtr>>;

  explicit TimeTriggeredPlan(Environment& env) : Plan(env) {}
  // Copies a time-triggered plan (sharing its steps) or schedules a
  // partial-order plan; any other plan raises InternalError.
  explicit TimeTriggeredPlan(const std::shared_ptr<Plan>& plan);

  // Appends the step under its start time. No check of any kind.
  void add_step(StepPtr step);

  const StepMap& get_steps() const { return steps_; }

  std::uint64_t size() const override;
  std::string kind() const override { return "Time-Triggered Plan"; }
  std::ostream& print(std::ostream& out) const override;

 private:
  StepMap steps_;
};

// Writes a plan time or duration as the plan text does: exact, or rounded to
// hundredths and written as a double with the stream's formatting.
void print_plan_number(std::ostream& out, const rational& value, bool exact);

// Writes "[<object>.]<action>(<params>)", the part of a step line that names
// the execution.
void print_plan_execution(std::ostream& out, const model::ActionImpl& action,
                          const std::vector<Node*>& parameters,
                          const model::InstanceImpl* instance);

}  // namespace ruvex
