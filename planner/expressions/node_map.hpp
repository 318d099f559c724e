// A hash map from nodes to values, the memo of every expression walker.
//
// Keys are node pointers hashed by node identifier (the system-wide node hash,
// mixed so that any stride of identifiers spreads) in an open-addressing table
// of (node, value pointer) slots. Values live in a deque in insertion order:
// they never move once inserted, so references to them stay valid while the
// map grows, and growing only moves the small slots. No allocation happens per
// entry beyond the deque's blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "planner/expressions/hash.hpp"
#include "planner/expressions/node.hpp"

namespace ruvex {

template <typename T>
class NodeMap {
 public:
  NodeMap() = default;
  NodeMap(const NodeMap&) = delete;
  NodeMap& operator=(const NodeMap&) = delete;

  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }

  T* find(const Node* key) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.key == key) return s.value;
      if (s.key == nullptr) return nullptr;
    }
  }
  const T* find(const Node* key) const { return const_cast<NodeMap*>(this)->find(key); }
  bool contains(const Node* key) const { return find(key) != nullptr; }

  // Inserts a value built from args unless the key is present; returns the
  // entry and whether it was inserted.
  template <typename... Args>
  std::pair<T*, bool> try_emplace(const Node* key, Args&&... args) {
    if ((values_.size() + 1) * 2 > slots_.size()) grow();
    std::size_t i = home(key);
    for (;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == key) return {s.value, false};
      if (s.key == nullptr) break;
    }
    values_.emplace_back(std::forward<Args>(args)...);
    slots_[i] = Slot{key, &values_.back()};
    return {&values_.back(), true};
  }

  // Removes every entry and destroys the values; the map stays usable.
  void clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    mask_ = 0;
    std::deque<T>().swap(values_);
  }

 private:
  struct Slot {
    const Node* key;
    T* value;
  };

  std::size_t home(const Node* key) const {
    return static_cast<std::size_t>((NodePtrHash()(key) * kHashMultiplier) >> 17) & mask_;
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    std::size_t cap = old.empty() ? 16 : old.size() * 2;
    slots_.assign(cap, Slot{nullptr, nullptr});
    mask_ = cap - 1;
    for (const Slot& s : old) {
      if (s.key == nullptr) continue;
      std::size_t i = home(s.key);
      while (slots_[i].key != nullptr) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::deque<T> values_;
};

}  // namespace ruvex
