// The solver's own array sort.
//
// Selection sort below 16 elements; otherwise quicksort with a median-of-three
// pivot down to runs of at most 15 elements, heap sort for a run once 32
// levels of recursion are used up, and one insertion-sort pass over the whole
// array at the end. The orders that the solver states (clause literals,
// learnt clauses for reduction, model terms) are sorted with it, so that the
// order of equivalent elements is the same on every platform.
//
// Some of those orders are not strict weak orders (the theory-clause order
// leaves a true and a false literal unordered; the reduction order makes
// clauses of two literals incomparable in one direction). Every scan here is
// therefore bounded by the run's ends and never relies on a sentinel that
// such an order may fail to provide: the result is then some permutation,
// never a read or write outside the array.
#pragma once

#include <cstddef>
#include <utility>

namespace zelk::sortimpl {

template <class T, class LessThan>
void selection_sort(T* a, std::size_t n, LessThan lt) {
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < n; ++j)
      if (lt(a[j], a[best])) best = j;
    if (best != i) std::swap(a[i], a[best]);
  }
}

template <class T, class LessThan>
void sift_down(T* a, std::size_t root, std::size_t n, LessThan& lt) {
  for (;;) {
    std::size_t child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && lt(a[child], a[child + 1])) ++child;
    if (!lt(a[root], a[child])) return;
    std::swap(a[root], a[child]);
    root = child;
  }
}

template <class T, class LessThan>
void heap_sort(T* a, std::size_t n, LessThan& lt) {
  if (n < 2) return;
  for (std::size_t i = n / 2; i-- > 0;) sift_down(a, i, n, lt);
  for (std::size_t end = n - 1; end > 0; --end) {
    std::swap(a[0], a[end]);
    sift_down(a, 0, end, lt);
  }
}

// Quicksort of a[lo, hi) down to runs of at most 15 elements.
template <class T, class LessThan>
void quick_sort(T* a, std::size_t lo, std::size_t hi, int depth, LessThan& lt) {
  while (hi - lo > 15) {
    if (depth == 0) {
      heap_sort(a + lo, hi - lo, lt);
      return;
    }
    --depth;
    std::size_t mid = lo + (hi - lo) / 2;
    std::size_t last = hi - 1;
    // Median of three into a[mid]; a[lo] <= a[mid] <= a[last] afterwards
    // under a consistent order.
    if (lt(a[mid], a[lo])) std::swap(a[mid], a[lo]);
    if (lt(a[last], a[mid])) {
      std::swap(a[last], a[mid]);
      if (lt(a[mid], a[lo])) std::swap(a[mid], a[lo]);
    }
    T pivot = a[mid];
    std::size_t i = lo;
    std::size_t j = last;
    // Hoare partition; both scans stop at the run's ends.
    for (;;) {
      while (i < last && lt(a[i], pivot)) ++i;
      while (j > lo && lt(pivot, a[j])) --j;
      if (i >= j) break;
      std::swap(a[i], a[j]);
      ++i;
      --j;
    }
    // [lo, j] and [j + 1, hi); keep both non-empty.
    std::size_t split = j + 1;
    if (split <= lo) split = lo + 1;
    if (split >= hi) split = hi - 1;
    // Recurse into the smaller part, loop on the larger.
    if (split - lo < hi - split) {
      quick_sort(a, lo, split, depth, lt);
      lo = split;
    } else {
      quick_sort(a, split, hi, depth, lt);
      hi = split;
    }
  }
}

template <class T, class LessThan>
void insertion_sort(T* a, std::size_t n, LessThan& lt) {
  for (std::size_t i = 1; i < n; ++i) {
    T x = a[i];
    std::size_t j = i;
    while (j > 0 && lt(x, a[j - 1])) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = x;
  }
}

template <class T, class LessThan>
void sort(T* a, std::size_t n, LessThan lt) {
  if (n < 16) {
    selection_sort(a, n, lt);
    return;
  }
  quick_sort(a, 0, n, 32, lt);
  insertion_sort(a, n, lt);
}

template <class Vec, class LessThan>
void sort(Vec& v, LessThan lt) {
  sort(v.data(), v.size(), lt);
}

}  // namespace zelk::sortimpl
