// An open-addressing table of small records that carry their own key.
//
// The interning tables of the planner (names to payloads, model objects by
// structural hash, objects by address) each hold one record per entry. Kept
// in node-based standard containers, an entry costs one or two allocations
// and a lookup two or three scattered reads (bucket, the node before, the
// node). Here records lie in one array: a lookup reads the home slot and its
// neighbours, and an entry costs no allocation.
//
// A record type R provides, through the traits K:
//   static std::uint64_t key(const R&)  the 64-bit key the record is found by
//                                       (already a spread hash, or mixed here);
//   static bool empty(const R&)         whether the slot is free (a
//                                       value-initialised R must be free).
// Several records may share a key: `find` visits those with the key in probe
// order until the caller's test accepts one. Linear probing from the top bits
// of the key times the Fibonacci multiplier; at most half full; erasing
// shifts later records of the probe run back, so no tombstones accumulate.
// Positions are not stable: a pointer returned by `find` is valid until the
// next insertion or erasure. A large array sits in huge pages (see
// take_large_block): its accesses are random.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "planner/expressions/hash.hpp"
#include "planner/expressions/scratch_pool.hpp"

namespace ruvex {

template <typename R, typename K>
class FlatTable {
 public:
  FlatTable() = default;
  FlatTable(const FlatTable&) = delete;
  FlatTable& operator=(const FlatTable&) = delete;
  ~FlatTable() { release(slots_, capacity()); }

  std::size_t size() const { return size_; }

  // The first record with `key` that `accept` takes, or null.
  template <typename Accept>
  R* find(std::uint64_t key, Accept&& accept) {
    if (size_ == 0) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      R& r = slots_[i];
      if (K::empty(r)) return nullptr;
      if (K::key(r) == key && accept(r)) return &r;
    }
  }
  template <typename Accept>
  const R* find(std::uint64_t key, Accept&& accept) const {
    return const_cast<FlatTable*>(this)->find(key, std::forward<Accept>(accept));
  }

  // Calls `visit` on every record, in slot order (which depends on the keys:
  // use it only where the order cannot show, such as freeing).
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (std::size_t i = 0; i < capacity(); ++i)
      if (!K::empty(slots_[i])) visit(slots_[i]);
  }

  // Adds a record (whether others have its key is the caller's business).
  void insert(R record) {
    if ((size_ + 1) * 2 > capacity()) grow();
    std::size_t i = home(K::key(record));
    while (!K::empty(slots_[i])) i = (i + 1) & mask_;
    slots_[i] = std::move(record);
    ++size_;
  }

  // Removes the record `r` points at (a result of find).
  void erase(R* r) {
    std::size_t hole = static_cast<std::size_t>(r - slots_);
    slots_[hole] = R();
    --size_;
    // Moves back every later record of the run whose home does not lie
    // between the hole and its own slot (cyclically).
    for (std::size_t i = (hole + 1) & mask_; !K::empty(slots_[i]); i = (i + 1) & mask_) {
      const std::size_t h = home(K::key(slots_[i]));
      const bool stays = hole <= i ? (hole < h && h <= i) : (hole < h || h <= i);
      if (stays) continue;
      slots_[hole] = std::move(slots_[i]);
      slots_[i] = R();
      hole = i;
    }
  }

 private:
  std::size_t capacity() const { return slots_ == nullptr ? 0 : mask_ + 1; }
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * kHashMultiplier) >> shift_);
  }

  static void release(R* slots, std::size_t n) noexcept {
    if (slots == nullptr) return;
    for (std::size_t i = 0; i < n; ++i) slots[i].~R();
    release_large_block(slots);
  }

  void grow() {
    static_assert(
        std::is_nothrow_default_constructible_v<R> && std::is_nothrow_move_assignable_v<R>,
        "growing and erasing move records and must not fail halfway");
    const std::size_t old_capacity = capacity();
    const std::size_t cap = old_capacity == 0 ? 16 : old_capacity * 2;
    R* fresh =
        static_cast<R*>(take_large_block(cap * sizeof(R), alignof(R) < 16 ? 16 : alignof(R)));
    for (std::size_t i = 0; i < cap; ++i)
      new (fresh + i) R();  // records construct without throwing
    R* old = slots_;
    slots_ = fresh;
    mask_ = cap - 1;
    shift_ = static_cast<unsigned>(std::countl_zero(static_cast<std::uint64_t>(mask_)));
    for (std::size_t j = 0; j < old_capacity; ++j) {
      if (K::empty(old[j])) continue;
      std::size_t i = home(K::key(old[j]));
      while (!K::empty(slots_[i])) i = (i + 1) & mask_;
      slots_[i] = std::move(old[j]);
    }
    release(old, old_capacity);
  }

  R* slots_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
};

}  // namespace ruvex
