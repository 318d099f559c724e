// The registry of the states one classical search has met.
//
// A state is a small integer id. Its values live packed in one pool: the
// packer's words, a few bits per slot that some action can change; slots no
// action changes (statics) keep their initial value in every state and are
// not stored. Duplicates are found through an open-addressing table of ids
// that keeps each id's hash, so growing the table reads no state. Anything
// else the search knows about a state (g, f, parent, action, records) lives
// in side tables indexed by id, kept by the search.
//
// The search reads a state by copying its words out: its applicability
// tests, candidate index and goal tests read value ids there. Only what
// needs value nodes (an open body, the evaluator, a heuristic of full
// states) unpacks them into a full-width SearchState the search owns and
// reuses, whose statics were filled once from the initial state.
// Registering a state allocates only when the pool or the table grows.
//
// Nothing here is particular to states: the registry is a set of strings of
// a fixed number of words, so the novelty test keeps its tuples of value ids
// in registries too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "planner/expressions/hash.hpp"

namespace ruvex::ruzidoz {

using StateId = std::uint32_t;
inline constexpr StateId kNoState = UINT32_MAX;

class StateRegistry {
 public:
  // `words`: the packed words of one state.
  explicit StateRegistry(std::size_t words);

  // The id of the state packed as `packed`, and whether it is new.
  std::pair<StateId, bool> insert(const std::uint64_t* packed) {
    if (words_ != 1) return insert_words(packed);
    // A one-word key (the novelty tuples, a small task's states), the
    // novelty test's inner loop: the probe inline, and equal keys need no
    // hash comparison.
    const std::uint64_t key = packed[0];
    const std::uint64_t h = one_word_hash(key);
    std::size_t i = h & mask_;
    for (; table_[i] != kNoState; i = (i + 1) & mask_)
      if (pool_[table_[i]] == key) return {table_[i], false};
    return {add(h, i, packed), true};
  }
  // The packed words of state `id`.
  const std::uint64_t* words_of(StateId id) const {
    return pool_.data() + static_cast<std::size_t>(id) * words_;
  }
  std::size_t size() const { return hashes_.size(); }
  std::size_t words() const { return words_; }

 private:
  static std::uint64_t one_word_hash(std::uint64_t key) {
    return hash_avalanche(kHashMultiplier ^ key);
  }
  std::uint64_t hash(const std::uint64_t* packed) const;
  bool equal(StateId id, const std::uint64_t* packed) const;
  void grow();
  std::pair<StateId, bool> insert_words(const std::uint64_t* packed);
  // A new key at the empty entry `i` its probe for hash `h` ended on. Out
  // of line: most inserts find their key, and the probe then saves and
  // restores no registers for this path.
  [[gnu::noinline]] StateId add(std::uint64_t h, std::size_t i, const std::uint64_t* packed);

  std::size_t words_;
  std::vector<std::uint64_t> pool_;
  std::vector<std::uint64_t> hashes_;  // by id
  std::vector<StateId> table_;         // kNoState marks an empty entry
  std::size_t mask_ = 0;
};

}  // namespace ruvex::ruzidoz
