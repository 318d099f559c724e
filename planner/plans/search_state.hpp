// The state every planner searches over: one value node per ground fluent,
// a path cost and one number per heuristic.
//
// A state does not know which fluent a slot belongs to. That mapping, the
// interpretation, is built once per planner (ground fluent reference -> slot)
// and passed by reference to every operation that addresses a slot by fluent;
// states never own or copy it. A state's identity is its value vector alone:
// hashing and equality ignore g and f, which may be written on a state that is
// otherwise treated as constant. Value nodes belong to the environment's node
// store, never to the state.
//
// A plain class: no base, no virtual operations (a derived temporal state puts
// its own virtual table in front).
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "planner/expressions/node.hpp"

namespace ruvex {

namespace model {
class ExpressionFactory;
}

// Ground fluent reference -> slot. Keys hash by node identifier and compare
// by identity.
using Interpretation = std::unordered_map<Node*, std::size_t>;

class SearchState {
 public:
  SearchState(std::size_t num_values, std::size_t num_heuristics)
      : values(num_values, nullptr), f_values(num_heuristics, 0.0) {}
  SearchState(const SearchState&) = default;
  SearchState& operator=(const SearchState&) = default;
  SearchState(SearchState&&) = default;
  SearchState& operator=(SearchState&&) = default;

  Node* value(std::size_t slot) const { return values[slot]; }
  const std::vector<Node*>& assignments() const { return values; }

  double f(std::size_t i) const { return f_values[i]; }
  void set_f(double v, std::size_t i) { f_values[i] = v; }
  void override_f(double v, std::size_t i) const { f_values[i] = v; }
  double g() const { return g_value; }
  void set_g(double v) { g_value = v; }

  // The value of a ground fluent; an unknown or unset fluent raises.
  Node* value(const Interpretation& interpretation, Node* fluent) const;
  // First assignment of a slot; assigning it twice raises.
  void set_value(const Interpretation& interpretation, Node* fluent, Node* value);
  // Unconditional assignment (effects applied to a copy of a state).
  void override_value(const Interpretation& interpretation, Node* fluent, Node* value);
  // The same by slot, for callers that resolved the fluent once.
  void override_slot(std::size_t slot, Node* value) { values[slot] = value; }
  // The whole value vector at once, into the storage this state already has.
  void assign_values(const std::vector<Node*>& v) { values = v; }
  // Gives the value vector's memory back (a state kept only for its g, f and
  // the rest of a derived state); assign_values fills it again.
  void release_values() { std::vector<Node*>().swap(values); }

  std::size_t hash() const;
  bool operator==(const SearchState& other) const;

  // The state as one conjunction: fluent = value for every interpretation
  // entry, in the map's order, then tag = tag (which keeps states with equal
  // values but different tags apart).
  Node* as_expression(const Interpretation& interpretation, model::ExpressionFactory& factory,
                      int tag) const;

 private:
  std::vector<Node*> values;
  double g_value = 0;
  mutable std::vector<double> f_values;
};

struct SearchStateHash {
  std::size_t operator()(const SearchState& s) const { return s.hash(); }
};

}  // namespace ruvex
