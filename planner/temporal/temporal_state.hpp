// The base of the temporal planners' search states, and the three operations
// that apply an event's condition or effect to one.
//
// A temporal state keeps its fluent values, path cost and heuristic values in
// the plain search state and adds its temporal bookkeeping in derived classes
// (the forward planner's state holds to-do lists, active conditions, a path
// and a temporal network). The base only fixes what every temporal state can
// tell: how many actions are open and how many events each still waits for.
//
// `check` and `apply` take the bodies of ground timed expressions (the second
// child of an event's expression) and resolve every fluent reference through
// the planner's interpretation. `apply` reads every value and every argument
// in the state as it was before the call and writes only when every assigned
// value lies within its fluent's bounds, so a conjunction of assignments
// happens all at once or not at all; a value out of bounds is no error, the
// caller drops the state.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "planner/expressions/node.hpp"
#include "planner/plans/search_state.hpp"

namespace ruvex {

class Environment;

namespace model {
class ActionImpl;
class FluentImpl;
}  // namespace model

namespace tp {

class SearchState : public ruvex::SearchState {
 public:
  SearchState(std::size_t num_values, std::size_t num_heuristics)
      : ruvex::SearchState(num_values, num_heuristics) {}
  SearchState(const SearchState&) = default;
  SearchState& operator=(const SearchState&) = delete;
  virtual ~SearchState() = default;

  // The number of open to-do lists.
  virtual std::size_t open_actions() const = 0;
  // For each action with an open to-do list, the events left in it.
  virtual std::unordered_map<std::shared_ptr<model::ActionImpl>, unsigned long> todo_sizes()
      const = 0;
};

// Whether a constant value lies within the bounds of the fluent's integer or
// rational type (bounds included; integrality is not tested). Other types
// accept every value; a numeric fluent given a non-numeric value raises.
bool check_bounds(Environment& env, std::shared_ptr<model::FluentImpl> fluent, Node* value);

// Writes an assignment, or a conjunction of assignments, into the state's
// values; false, with nothing written, when a value leaves its fluent's
// bounds or a fluent read or written has an argument outside its
// parameter's. Any other effect body raises InternalError.
bool apply(Environment& env, SearchState& state, Node* effect,
           const Interpretation& interpretation);

}  // namespace tp
}  // namespace ruvex
