/*
 * Classifies a condition event by the shape of its interval, collects the fluents an event
 * touches, and prints events and their kinds. The interval tests share one helper that yields null
 * for anything but a condition with an expression, so they answer false for every other event.
 * Nothing here changes an event.
 */
#include "planner/temporal/event.hpp"

#include <ostream>

#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/action.hpp"

namespace ruvex::tp {

namespace {

// The interval of a condition event's timed expression, or null for every
// other event (an expression-less condition has none either).
const Node* condition_interval(const Event& e) {
  if (e.kind() != EventKind::CONDITION || e.expression() == nullptr) return nullptr;
  // Child 0 is read unchecked, so a condition's expression must be a timed one with its interval
  // first.
  return e.expression()->children[0];
}

}  // namespace

bool Event::is_durative_condition(model::ExpressionFactory& factory) const {
  const Node* interval = condition_interval(*this);
  return interval != nullptr && !factory.is_point_interval(interval);
}

bool Event::is_left_open_condition(model::ExpressionFactory& factory) const {
  const Node* interval = condition_interval(*this);
  // Both (a, b] and (a, b) exclude a, so either test passing is enough.
  return interval != nullptr &&
         (factory.is_left_open_interval(interval) || factory.is_open_interval(interval));
}

bool Event::is_right_open_condition(model::ExpressionFactory& factory) const {
  const Node* interval = condition_interval(*this);
  return interval != nullptr &&
         (factory.is_right_open_interval(interval) || factory.is_open_interval(interval));
}

std::set<Node*> Event::fluent(model::ExpressionFactory& factory,
                              model::ExpressionFreeVars& free_vars) const {
  // The set is ordered by node address, so its iteration order can differ between runs; a fluent
  // found both ways below appears once.
  std::set<Node*> result;
  if (expression_ != nullptr) {
    for (Node* n : free_vars(expression_))
      if (factory.is_fluent_reference(n)) result.insert(n);
  }
  if (simulated_effect_) {
    for (Node* n : simulated_effect_->fluents()) result.insert(n);
  }
  return result;
}

std::ostream& operator<<(std::ostream& out, const EventKind& kind) {
  switch (kind) {
    case EventKind::START_PLAN: return out << "START_PLAN";
    case EventKind::END_PLAN: return out << "END_PLAN";
    case EventKind::START_ACTION: return out << "START_ACTION";
    case EventKind::END_ACTION: return out << "END_ACTION";
    case EventKind::CONDITION: return out << "CONDITION";
    case EventKind::EFFECT: return out << "EFFECT";
    case EventKind::SIMULATED_EFFECT: break;  // carried by its action's name alone
  }
  return out;
}

// An effect of action a prints as (EFFECT, expression, a); a simulated effect without an
// expression prints as (, a), its kind being blank.
std::ostream& operator<<(std::ostream& out, const Event& event) {
  out << '(' << event.kind();
  if (event.expression() != nullptr) out << ", " << print_expression(event.expression());
  if (auto action = event.action()) out << ", " << action->name();
  if (event.is_start_durative()) out << ", start";
  return out << ')';
}

}  // namespace ruvex::tp
