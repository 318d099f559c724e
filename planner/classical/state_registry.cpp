/*
 * Finds or stores fixed-length word strings through linear probing: a lookup ends on an equal key
 * or on the empty entry where the new id goes, and growth places the ids again from their kept
 * hashes.
 */
#include "planner/classical/state_registry.hpp"

#include "planner/expressions/hash.hpp"

namespace ruvex::ruzidoz {

StateRegistry::StateRegistry(std::size_t words)
    : words_(words), table_(1024, kNoState), mask_(1023) {}

std::uint64_t StateRegistry::hash(const std::uint64_t* packed) const {
  if (words_ == 1) return one_word_hash(packed[0]);
  std::uint64_t h = kHashMultiplier;
  for (std::size_t k = 0; k < words_; ++k) h = hash_avalanche(h ^ packed[k]);
  return h;
}

bool StateRegistry::equal(StateId id, const std::uint64_t* packed) const {
  // A state or a tuple is a word or a few: a loop beats a call to memcmp.
  const std::uint64_t* stored = words_of(id);
  for (std::size_t k = 0; k < words_; ++k)
    if (stored[k] != packed[k]) return false;
  return true;
}

void StateRegistry::grow() {
  table_.assign(table_.size() * 2, kNoState);
  // The size starts at 1024 and only doubles, so it stays a power of two and this mask can stand
  // for the modulo.
  mask_ = table_.size() - 1;
  for (StateId id = 0; id < hashes_.size(); ++id) {
    std::size_t i = hashes_[id] & mask_;
    while (table_[i] != kNoState) i = (i + 1) & mask_;
    table_[i] = id;
  }
}

StateId StateRegistry::add(std::uint64_t h, std::size_t i, const std::uint64_t* packed) {
  const auto id = static_cast<StateId>(hashes_.size());
  hashes_.push_back(h);
  pool_.insert(pool_.end(), packed, packed + words_);
  table_[i] = id;
  // At most half the entries stay taken, so a probe always meets an empty one: the 513th key
  // doubles 1024 to 2048. Growing comes last because i indexes the old table.
  if (2 * hashes_.size() > table_.size()) grow();
  return id;
}

std::pair<StateId, bool> StateRegistry::insert_words(const std::uint64_t* packed) {
  const std::uint64_t h = hash(packed);
  std::size_t i = h & mask_;
  for (; table_[i] != kNoState; i = (i + 1) & mask_) {
    const StateId id = table_[i];
    if (hashes_[id] == h && equal(id, packed)) return {id, false};
  }
  return {add(h, i, packed), true};
}

}  // namespace ruvex::ruzidoz
