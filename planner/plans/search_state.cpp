/*
 * Reads and writes a state's values by fluent, finding the slot through the interpretation each
 * time, and hashes, compares and renders whole states. A null pointer marks an unset slot: value
 * and as_expression raise on it, set_value requires it, and override_value writes regardless.
 * Hashing and equality see only the vector in slot order, so comparing two states is meaningful
 * only under one interpretation.
 */
#include "planner/plans/search_state.hpp"

#include <cstdint>
#include <cstring>

#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/hash.hpp"

namespace ruvex {

namespace {

[[noreturn]] void unexpected_fluent(Node* fluent) {
  throw InternalError("Found an unexpected fluent: ") << print_expression(fluent);
}

// Kept small (the error is raised elsewhere) so that it inlines into the
// accessors, which the search calls per fluent read.
inline std::size_t slot_of(const Interpretation& interpretation, Node* fluent) {
  auto it = interpretation.find(fluent);
  if (it == interpretation.end()) unexpected_fluent(fluent);
  return it->second;
}

}  // namespace

Node* SearchState::value(const Interpretation& interpretation, Node* fluent) const {
  Node* v = values.at(slot_of(interpretation, fluent));
  if (v == nullptr)
    throw InternalError("Found an uninitialized fluent: ") << print_expression(fluent);
  return v;
}

void SearchState::set_value(const Interpretation& interpretation, Node* fluent, Node* value) {
  Node*& slot = values.at(slot_of(interpretation, fluent));
  // The check comes before the write, so a refused second assignment leaves the first value in
  // place.
  if (slot != nullptr) {
    throw InternalError("Found a double-initialization of fluent: ") << print_expression(fluent);
  }
  slot = value;
}

void SearchState::override_value(const Interpretation& interpretation, Node* fluent, Node* value) {
  // Unlike the accessors above, this indexes without a range check: after release_values the
  // vector is empty and has to be refilled by assign_values first.
  values[slot_of(interpretation, fluent)] = value;
}

std::size_t SearchState::hash() const {
  std::uint64_t h = 0;
  for (const Node* n : values) h = hash_combine(h, NodePtrHash()(n));
  return static_cast<std::size_t>(h);
}

bool SearchState::operator==(const SearchState& other) const {
  // Slots compare by node address, so equal values must be the same node. The size test keeps
  // memcmp inside both arrays, and the empty case is split off because data() may then be null,
  // which memcmp must not receive.
  return values.size() == other.values.size() &&
         (values.empty() ||
          std::memcmp(values.data(), other.values.data(), values.size() * sizeof(Node*)) == 0);
}

Node* SearchState::as_expression(const Interpretation& interpretation,
                                 model::ExpressionFactory& factory, int tag) const {
  std::vector<Node*> conjuncts;
  // One more than the fluents, for the tag conjunct added last.
  conjuncts.reserve(interpretation.size() + 1);
  for (const auto& [fluent, slot] : interpretation) {
    Node* v = values.at(slot);
    // An unset slot has no value to compare with; the factory must not see a
    // missing operand.
    if (v == nullptr)
      throw InternalError("Found an uninitialized fluent: ") << print_expression(fluent);
    conjuncts.push_back(factory.make_equals(fluent, v));
  }
  Node* c = factory.make_integer_constant(integer(tag));
  conjuncts.push_back(factory.make_equals(c, c));
  return factory.make_and(conjuncts);
}

}  // namespace ruvex
