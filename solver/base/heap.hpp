// An indexed binary min-heap of variables.
//
// The heap array holds 32-bit variable numbers (0-based: the children of
// position i sit at 2i+1 and 2i+2); a second array gives each variable's
// position, or NO_IDX (all 64 bits set) when the variable is absent, so that
// membership is one load and a variable whose key improved can be moved up in
// place. The comparator `lt(x, y)` answers whether x must come out before y.
// A comparator may also offer `fixed()`, the same order with the addresses
// of its keys taken once: the walks use it so that their stores into the
// heap's arrays do not make the compiler reload the keys' address at every
// level.
// Both arrays are ReallocVectors; the position array grows on demand, new
// slots absent. The SAT engine's branching order and the SAT-level
// preprocessor's elimination order are instances.
#pragma once

#include <cstdint>

#include "solver/base/realloc_vector.hpp"

namespace zelk {

template <class Comp>
class Heap {
 public:
  static constexpr std::uint64_t NO_IDX = ~std::uint64_t{0};

  explicit Heap(const Comp& c) : lt_(c) {}

  std::size_t size() const { return heap_.size(); }
  bool empty() const { return heap_.empty(); }
  bool in_heap(int v) const {
    return static_cast<std::size_t>(v) < indices_.size() && indices_[v] != NO_IDX;
  }
  int operator[](std::size_t pos) const { return heap_[pos]; }

  void insert(int v) {
    if (static_cast<std::size_t>(v) >= indices_.size()) indices_.resize(v + 1, NO_IDX);
    indices_[v] = heap_.size();
    heap_.push(v);
    percolate_up(indices_[v]);
  }

  // Moves a variable whose key got better towards the top.
  void decrease(int v) { percolate_up(indices_[v]); }

  // Restores the order around a variable whose key changed either way: up,
  // then down.
  void update(int v) {
    percolate_up(indices_[v]);
    percolate_down(indices_[v]);
  }

  int remove_min() {
    int v = heap_[0];
    heap_[0] = heap_.last();
    indices_[heap_[0]] = 0;
    indices_[v] = NO_IDX;
    heap_.pop();
    if (heap_.size() > 1) percolate_down(0);
    return v;
  }

  // remove_min for a comparator under which no two different variables
  // are equivalent (a strict total order), with about half its
  // comparisons: the hole left at the top walks down the path of the
  // preceding children to a leaf, one comparison per level, and the last
  // element climbs back up that path. The path is the one remove_min's walk
  // takes and its elements are ordered along it, so with no ties the last
  // element stops where that walk would have put it: the array and the
  // positions come out the same, and so does everything read from them
  // later (random picks by position included). Under a comparator with
  // ties (the elimination order) the two may place equal elements
  // differently, so it is only for total orders.
  int remove_min_total() {
    const int v = heap_[0];
    const int last = heap_.last();
    heap_.pop();
    indices_[v] = NO_IDX;
    const std::size_t n = heap_.size();
    if (n == 0) return v;
    const auto lt = fixed_lt();
    int* h = heap_.data();
    std::uint64_t* idx = indices_.data();
    std::size_t pos = 0;
    while (2 * pos + 1 < n) {
      std::size_t child = 2 * pos + 1;
      if (child + 1 < n && lt(h[child + 1], h[child])) ++child;
      h[pos] = h[child];
      idx[h[pos]] = pos;
      pos = child;
    }
    // percolate_up's walk, written out: as a call per removal it cost a
    // few per cent more instructions on large circuits.
    while (pos != 0) {
      const std::size_t parent = (pos - 1) >> 1;
      if (!lt(last, h[parent])) break;
      h[pos] = h[parent];
      idx[h[pos]] = pos;
      pos = parent;
    }
    h[pos] = last;
    idx[last] = pos;
    return v;
  }

  // Empties the heap: every position becomes NO_IDX.
  void clear() {
    for (std::size_t i = 0; i < heap_.size(); ++i) indices_[heap_[i]] = NO_IDX;
    heap_.clear();
  }

  // Keeps the variables that pass `f`, in order, then rebuilds bottom-up.
  template <class F>
  void filter(const F& f) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < heap_.size(); ++i) {
      int v = heap_[i];
      if (f(v)) {
        indices_[v] = j;
        heap_[j++] = v;
      } else {
        indices_[v] = NO_IDX;
      }
    }
    heap_.shrink_to(j);
    for (std::int64_t i = static_cast<std::int64_t>(j / 2) - 1; i >= 0; --i)
      percolate_down(static_cast<std::size_t>(i));
  }

  void percolate_up(std::size_t pos) {
    const auto lt = fixed_lt();
    int* h = heap_.data();
    std::uint64_t* idx = indices_.data();
    const int v = h[pos];
    while (pos != 0) {
      std::size_t parent = (pos - 1) >> 1;
      if (!lt(v, h[parent])) break;
      h[pos] = h[parent];
      idx[h[pos]] = pos;
      pos = parent;
    }
    h[pos] = v;
    idx[v] = pos;
  }

  void percolate_down(std::size_t pos) {
    const auto lt = fixed_lt();
    int* h = heap_.data();
    std::uint64_t* idx = indices_.data();
    const int v = h[pos];
    const std::size_t n = heap_.size();
    while (2 * pos + 1 < n) {
      std::size_t child = 2 * pos + 1;
      if (child + 1 < n && lt(h[child + 1], h[child])) ++child;
      if (!lt(h[child], v)) break;
      h[pos] = h[child];
      idx[h[pos]] = pos;
      pos = child;
    }
    h[pos] = v;
    idx[v] = pos;
  }

 private:
  auto fixed_lt() const {
    if constexpr (requires(const Comp& c) { c.fixed(); }) {
      return lt_.fixed();
    } else {
      return lt_;
    }
  }

  Comp lt_;
  ReallocVector<int> heap_;
  ReallocVector<std::uint64_t> indices_;
};

}  // namespace zelk
