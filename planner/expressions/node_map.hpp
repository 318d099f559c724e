// A hash map from nodes to values, the memo of every expression walker.
//
// Keys are node pointers placed by node identifier. Identifiers are dense and
// follow the order in which nodes were built, so a walk, which meets children
// before parents, mostly visits neighbouring identifiers. The map keeps that
// locality: eight consecutive identifiers share one page (their keys and
// value pointers side by side), and only pages are hashed, by page number (the
// system-wide node hash of the identifier, shifted, mixed so that any stride
// spreads), in an open-addressing table of (page number, page) slots. A dense
// walk of n nodes thus touches about n/8 table slots and n/8 pages in the
// order they were made, instead of n slots scattered over a table twice the
// size: on large DAGs the per-node cost stays that of a small one, where a
// table of one slot per node falls out of the caches and, being rebuilt at
// every growth, keeps touching fresh memory.
//
// Values live in a deque in insertion order: they never move once inserted,
// so references to them stay valid while the map grows, and growing only
// moves the small table slots (pages never move either). No allocation
// happens per entry beyond the deques' blocks. Two different nodes with one
// identifier (nodes of two stores in one map) are kept exactly as well: the
// later one goes to a side table.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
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
    const std::uint64_t id = NodePtrHash()(key);
    const Page* p = page(id >> kPageBits);
    if (p == nullptr) return nullptr;
    const std::size_t k = static_cast<std::size_t>(id & kPageMask);
    if (p->keys[k] == key) return p->values[k];
    if (p->keys[k] == nullptr || others_.empty()) return nullptr;
    auto it = others_.find(key);
    return it == others_.end() ? nullptr : it->second;
  }
  const T* find(const Node* key) const { return const_cast<NodeMap*>(this)->find(key); }
  bool contains(const Node* key) const { return find(key) != nullptr; }

  // Inserts a value built from args unless the key is present; returns the
  // entry and whether it was inserted.
  template <typename... Args>
  std::pair<T*, bool> try_emplace(const Node* key, Args&&... args) {
    const std::uint64_t id = NodePtrHash()(key);
    Page& p = page_for(id >> kPageBits);
    const std::size_t k = static_cast<std::size_t>(id & kPageMask);
    if (p.keys[k] == key) return {p.values[k], false};
    if (p.keys[k] != nullptr) {
      auto [it, inserted] = others_.try_emplace(key, nullptr);
      if (!inserted) return {it->second, false};
      values_.emplace_back(std::forward<Args>(args)...);
      it->second = &values_.back();
      return {it->second, true};
    }
    values_.emplace_back(std::forward<Args>(args)...);
    p.keys[k] = key;
    p.values[k] = &values_.back();
    return {p.values[k], true};
  }

  // Removes every entry and destroys the values; the map stays usable.
  void clear() {
    std::vector<Slot>().swap(slots_);
    mask_ = 0;
    shift_ = 64;
    std::deque<Page>().swap(pages_);
    std::unordered_map<const Node*, T*>().swap(others_);
    std::deque<T>().swap(values_);
  }

 private:
  static constexpr unsigned kPageBits = 3;
  static constexpr std::uint64_t kPageMask = (std::uint64_t{1} << kPageBits) - 1;

  struct Page {
    const Node* keys[std::size_t{1} << kPageBits] = {};
    T* values[std::size_t{1} << kPageBits] = {};
  };
  struct Slot {
    std::uint64_t number;  // page number + 1; 0 marks an empty slot
    Page* page;
  };

  // Fibonacci hashing: the top bits of the product depend on every bit of
  // the page number, so neighbouring and strided numbers start far apart.
  std::size_t home(std::uint64_t number) const {
    return static_cast<std::size_t>((number * kHashMultiplier) >> shift_);
  }

  Page* page(std::uint64_t number) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(number);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.number == number + 1) return s.page;
      if (s.number == 0) return nullptr;
    }
  }

  Page& page_for(std::uint64_t number) {
    if ((pages_.size() + 1) * 2 > slots_.size()) grow();
    std::size_t i = home(number);
    for (;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.number == number + 1) return *s.page;
      if (s.number == 0) break;
    }
    pages_.emplace_back();
    slots_[i] = Slot{number + 1, &pages_.back()};
    return pages_.back();
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t cap = old.empty() ? 16 : old.size() * 2;
    slots_.assign(cap, Slot{0, nullptr});
    mask_ = cap - 1;
    shift_ = static_cast<unsigned>(std::countl_zero(static_cast<std::uint64_t>(mask_)));
    for (const Slot& s : old) {
      if (s.number == 0) continue;
      std::size_t i = home(s.number - 1);
      while (slots_[i].number != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;  // 64 - log2(capacity): the top bits give a slot's home
  std::deque<Page> pages_;
  // Entries whose identifier's place is held by another node.
  std::unordered_map<const Node*, T*> others_;
  std::deque<T> values_;
};

}  // namespace ruvex
