// The events of the forward temporal planner.
//
// The planner breaks a grounded problem into events: the start and end of the
// plan and of every action, one event per timed effect and per condition at a
// point, an opening and a closing event per condition over an interval, and
// one event per simulated effect that no effect event carries. A search state
// advances one event at a time.
//
// Events are made once by the planner, live on its heap until it dies and
// never change; everything else (to-do lists, active conditions, paths, the
// keys of the temporal networks) names an event by its address, so two events
// are the same only when they are the same object. One occurrence of an
// event on one search branch is an event instance: the event with an instance
// id handed out by the state (`fresh_id`), so the same event applied at two
// different times is two time points of the network.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <utility>

#include "planner/expressions/node.hpp"

namespace ruvex {

namespace model {
class ActionImpl;
class ExpressionFactory;
class ExpressionFreeVars;
class SimulatedEffectImpl;
}  // namespace model

namespace tp {

enum class EventKind : std::int32_t {
  START_PLAN = 0,
  END_PLAN = 1,
  START_ACTION = 2,
  END_ACTION = 3,
  CONDITION = 4,         // at a point, or the opening or closing of one over an interval
  EFFECT = 5,            // a timed effect, possibly with the simulated effect of its point
  SIMULATED_EFFECT = 6,  // a simulated effect that no effect event carries
};

class Event {
 public:
  // The plan start: no expression, no action.
  Event() = default;
  Event(EventKind kind, Node* expression, std::shared_ptr<model::ActionImpl> action,
        std::shared_ptr<model::SimulatedEffectImpl> simulated_effect, unsigned long pos,
        bool start_durative, Event* start_time_point)
      : kind_(kind),
        expression_(expression),
        action_(std::move(action)),
        simulated_effect_(std::move(simulated_effect)),
        pos_(pos),
        start_durative_(start_durative),
        start_time_point_(start_time_point) {}

  // Identity is the address: an event is never copied.
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  EventKind kind() const { return kind_; }
  // The timed condition or effect (interval first, body second), or null.
  Node* expression() const { return expression_; }
  // Empty for the problem's own events.
  std::shared_ptr<model::ActionImpl> action() const { return action_; }
  std::shared_ptr<model::SimulatedEffectImpl> simulated_effect() const { return simulated_effect_; }
  // Position among the events of its action (from 1) or of the problem (from 0).
  unsigned long pos() const { return pos_; }
  // True for the event that opens a condition over an interval.
  bool is_start_durative() const { return start_durative_; }
  // For the event that closes a condition over an interval, its opening event.
  Event* start_time_point() const { return start_time_point_; }

  // A condition over an interval rather than at a point.
  bool is_durative_condition(model::ExpressionFactory& factory) const;
  // A condition whose interval excludes its lower end: it is activated
  // without being tested when it opens.
  bool is_left_open_condition(model::ExpressionFactory& factory) const;
  bool is_right_open_condition(model::ExpressionFactory& factory) const;

  // The fluent references the event reads or writes: those of its expression
  // and those its simulated effect sets. The walker is the caller's so that
  // its memo serves many events.
  std::set<Node*> fluent(model::ExpressionFactory& factory,
                         model::ExpressionFreeVars& free_vars) const;

 private:
  EventKind kind_ = EventKind::START_PLAN;
  Node* expression_ = nullptr;
  std::shared_ptr<model::ActionImpl> action_;
  std::shared_ptr<model::SimulatedEffectImpl> simulated_effect_;
  unsigned long pos_ = 0;
  bool start_durative_ = false;
  Event* start_time_point_ = nullptr;
};

// One occurrence of an event on one search branch.
using EventInstance = std::pair<Event*, unsigned long>;

// "(KIND, expression, action[, start])"; a simulated-effect event has no
// kind name.
std::ostream& operator<<(std::ostream& out, const EventKind& kind);
std::ostream& operator<<(std::ostream& out, const Event& event);

}  // namespace tp
}  // namespace ruvex
