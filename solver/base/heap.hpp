// An indexed binary min-heap of variables.
//
// The heap array holds 32-bit variable numbers (0-based: the children of
// position i sit at 2i+1 and 2i+2); a second array gives each variable's
// position, or NO_IDX (all 64 bits set) when the variable is absent, so that
// membership is one load and a variable whose key improved can be moved up in
// place. The comparator `lt(x, y)` answers whether x must come out before y.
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
    int v = heap_[pos];
    while (pos != 0) {
      std::size_t parent = (pos - 1) >> 1;
      if (!lt_(v, heap_[parent])) break;
      heap_[pos] = heap_[parent];
      indices_[heap_[pos]] = pos;
      pos = parent;
    }
    heap_[pos] = v;
    indices_[v] = pos;
  }

  void percolate_down(std::size_t pos) {
    int v = heap_[pos];
    std::size_t n = heap_.size();
    while (2 * pos + 1 < n) {
      std::size_t child = 2 * pos + 1;
      if (child + 1 < n && lt_(heap_[child + 1], heap_[child])) ++child;
      if (!lt_(heap_[child], v)) break;
      heap_[pos] = heap_[child];
      indices_[heap_[pos]] = pos;
      pos = child;
    }
    heap_[pos] = v;
    indices_[v] = pos;
  }

 private:
  Comp lt_;
  ReallocVector<int> heap_;
  ReallocVector<std::uint64_t> indices_;
};

}  // namespace zelk
