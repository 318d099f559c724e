// The registry of the states one classical search has met.
//
// A state is a small integer id. Its values live packed in one pool, one
// value node per slot that some action can change, in a fixed order; slots no
// action changes (statics) keep their initial value in every state and are
// not stored. Duplicates are found through an open-addressing table of ids
// that keeps each id's hash, so growing the table reads no state. Anything
// else the search knows about a state (g, f, parent, action, records) lives
// in side tables indexed by id, kept by the search.
//
// A state is read through a full-width SearchState the caller owns and
// reuses: unpack() writes only the packed slots into it, whose statics were
// filled once from the initial state. Registering a state allocates only
// when the pool or the table grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "planner/plans/search_state.hpp"

namespace ruvex::ruzidoz {

using StateId = std::uint32_t;
inline constexpr StateId kNoState = UINT32_MAX;

class StateRegistry {
 public:
  // `packed`: the slots a state stores, ascending.
  explicit StateRegistry(std::vector<std::uint32_t> packed);

  // The id of the state holding `state`'s values in the packed slots, and
  // whether it is new.
  std::pair<StateId, bool> insert(const ruvex::SearchState& state);
  // Writes the packed slots of state `id` into `into`.
  void unpack(StateId id, ruvex::SearchState& into) const {
    if (packed_.empty()) return;
    const Node* const* v = pool_.data() + static_cast<std::size_t>(id) * packed_.size();
    for (std::size_t k = 0; k < packed_.size(); ++k)
      into.override_slot(packed_[k], const_cast<Node*>(v[k]));
  }
  std::size_t size() const { return hashes_.size(); }
  std::size_t packed_slots() const { return packed_.size(); }

 private:
  std::uint64_t hash(const ruvex::SearchState& state) const;
  bool equal(StateId id, const ruvex::SearchState& state) const;
  void grow();

  std::vector<std::uint32_t> packed_;
  std::vector<Node*> pool_;
  std::vector<std::uint64_t> hashes_;  // by id
  std::vector<StateId> table_;         // kNoState marks an empty entry
  std::size_t mask_ = 0;
};

}  // namespace ruvex::ruzidoz
