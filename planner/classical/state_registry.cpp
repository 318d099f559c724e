#include "planner/classical/state_registry.hpp"

#include "planner/expressions/hash.hpp"

namespace ruvex::ruzidoz {

StateRegistry::StateRegistry(std::vector<std::uint32_t> packed)
    : packed_(std::move(packed)), table_(1024, kNoState), mask_(1023) {}

std::uint64_t StateRegistry::hash(const ruvex::SearchState& state) const {
  std::uint64_t h = kHashMultiplier;
  for (std::uint32_t slot : packed_)
    h = hash_avalanche(h ^ reinterpret_cast<std::uintptr_t>(state.value(slot)));
  return h;
}

bool StateRegistry::equal(StateId id, const ruvex::SearchState& state) const {
  if (packed_.empty()) return true;  // every state holds the same values
  const Node* const* v = pool_.data() + static_cast<std::size_t>(id) * packed_.size();
  for (std::size_t k = 0; k < packed_.size(); ++k)
    if (v[k] != state.value(packed_[k])) return false;
  return true;
}

void StateRegistry::grow() {
  table_.assign(table_.size() * 2, kNoState);
  mask_ = table_.size() - 1;
  for (StateId id = 0; id < hashes_.size(); ++id) {
    std::size_t i = hashes_[id] & mask_;
    while (table_[i] != kNoState) i = (i + 1) & mask_;
    table_[i] = id;
  }
}

std::pair<StateId, bool> StateRegistry::insert(const ruvex::SearchState& state) {
  const std::uint64_t h = hash(state);
  std::size_t i = h & mask_;
  for (; table_[i] != kNoState; i = (i + 1) & mask_) {
    const StateId id = table_[i];
    if (hashes_[id] == h && equal(id, state)) return {id, false};
  }
  const auto id = static_cast<StateId>(hashes_.size());
  hashes_.push_back(h);
  for (std::uint32_t slot : packed_) pool_.push_back(state.value(slot));
  table_[i] = id;
  if (2 * hashes_.size() > table_.size()) grow();
  return {id, true};
}

}  // namespace ruvex::ruzidoz
