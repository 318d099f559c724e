/*
 * Builds partial-order plans, answers which steps may start next, and prints the result. Inserting
 * a step also creates its entry in the predecessor map, and the other methods lean on that
 * pairing: get_predecessors treats a missing entry as a foreign step, while schedulable_steps and
 * print look up every member of steps_ through it. Steps must therefore be inserted before a
 * precedence can name them.
 */
#include "planner/plans/pot_plan.hpp"

#include <ostream>

#include "planner/foundation/errors.hpp"
#include "planner/model/action.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace ruvex {

POTStep::POTStep(std::uint64_t id, const rational& delay, std::shared_ptr<model::ActionImpl> action,
                 const std::vector<Node*>& parameters, const rational& duration,
                 Node* post_condition, std::shared_ptr<model::InstanceImpl> instance)
    : delay(delay),
      action(std::move(action)),
      parameters(parameters),
      duration(duration),
      has_duration(true),
      post_condition(post_condition),
      id(id),
      instance(std::move(instance)) {}

POTStep::POTStep(std::uint64_t id, const rational& delay, std::shared_ptr<model::ActionImpl> action,
                 const std::vector<Node*>& parameters, Node* post_condition,
                 std::shared_ptr<model::InstanceImpl> instance)
    : delay(delay),
      action(std::move(action)),
      parameters(parameters),
      duration(0),
      has_duration(false),
      post_condition(post_condition),
      id(id),
      instance(std::move(instance)) {}

POTPlan::StepPtr POTPlan::add_step(const rational& delay, std::shared_ptr<model::ActionImpl> action,
                                   const std::vector<Node*>& parameters, const rational& duration,
                                   Node* post_condition,
                                   std::shared_ptr<model::InstanceImpl> instance) {
  // The id is taken before the insertion, so the first step gets 1 and a plan holding three steps
  // gives the next one 4. Steps inserted ready-made count towards the size but keep their own id.
  auto step = std::make_shared<POTStep>(steps_.size() + 1, delay, std::move(action), parameters,
                                        duration, post_condition, std::move(instance));
  insert_step(step);
  return step;
}

void POTPlan::insert_step(const StepPtr& step) {
  steps_.insert(step);
  // Indexing creates an empty set only where none exists, so inserting a member again keeps its
  // precedences. The raw address is a valid key because steps_ holds a reference to the step.
  predecessors_[step.get()];
}

void POTPlan::add_precedence(const StepPtr& a, const StepPtr& b) {
  // Tested before the write below, whose indexing would otherwise create an entry for a step
  // outside steps_.
  if (steps_.count(b) == 0 || steps_.count(a) == 0) {
    throw InternalError(
        "Trying to set the precedence of a node that does not belong to this POTPlan");
  }
  // The edge is stored under the later step: add_precedence(s1, s2) puts s1 among the predecessors
  // of s2 and prints as "2 > 1" when those are their ids. Repeating it changes nothing.
  predecessors_[b.get()].insert(a);
}

const POTPlan::StepSet& POTPlan::get_predecessors(const StepPtr& step) const {
  auto it = predecessors_.find(step.get());
  if (it == predecessors_.end()) {
    throw InternalError("Trying to access precedences of a non-existing step!");
  }
  return it->second;
}

// Looks at precedences only; delays and durations play no part. With 1 before both 2 and 3, an
// empty `done` yields 1, and a `done` of 1 yields 2 and 3.
std::vector<POTPlan::StepPtr> POTPlan::schedulable_steps(StepSet done) const {
  std::vector<StepPtr> result;
  for (const StepPtr& step : steps_) {
    if (done.count(step) != 0) continue;
    bool ready = true;
    for (const StepPtr& p : get_predecessors(step)) {
      if (done.count(p) == 0) {
        ready = false;
        break;
      }
    }
    if (ready) result.push_back(step);
  }
  return result;
}

std::ostream& POTPlan::print(std::ostream& out) const {
  out << "Steps to execute:" << std::endl;
  for (const StepPtr& step : steps_) {
    out << " " << step->id << ") ";
    print_plan_execution(out, *step->action, step->parameters, step->instance.get());
    if (step->delay > rational(0)) out << " with delay " << step->delay;
    // Tests the flag rather than the value, so a step made with an explicit duration of 0 still
    // prints it.
    if (step->has_duration) out << " with duration " << step->duration;
    out << std::endl;
  }
  out << "Subject to:" << std::endl;
  for (const StepPtr& step : steps_) {
    const StepSet& preds = get_predecessors(step);
    if (preds.empty()) continue;
    out << " " << step->id << " > ";
    bool first = true;
    for (const StepPtr& p : preds) {
      if (!first) out << ", ";
      first = false;
      out << p->id;
    }
    out << std::endl;
  }
  return out;
}

}  // namespace ruvex
