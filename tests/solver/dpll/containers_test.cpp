// The shared growable array, the indexed heap and the solver's own sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "solver/base/heap.hpp"
#include "solver/base/realloc_vector.hpp"
#include "solver/base/sort.hpp"
#include "solver/dpll/dpllsolver.hpp"

namespace zelk {
namespace {

TEST(ReallocVectorTest, GrowsByHalfFromTwo) {
  ReallocVector<int> v;
  std::vector<std::size_t> caps;
  for (int i = 0; i < 20; ++i) {
    v.push(i);
    if (caps.empty() || caps.back() != v.capacity()) caps.push_back(v.capacity());
  }
  EXPECT_EQ(caps, (std::vector<std::size_t>{2, 3, 5, 8, 12, 18, 27}));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(v[i], i);
  v.shrink(5);
  EXPECT_EQ(v.size(), 15u);
  ReallocVector<int> w(std::move(v));
  EXPECT_EQ(w.size(), 15u);
  EXPECT_EQ(v.size(), 0u);
}

TEST(ReallocVectorTest, PushOfOwnElementWhileGrowing) {
  ReallocVector<int> v;
  v.push(7);
  v.push(8);
  v.push(v[0]);  // the argument lives in the block that grows
  EXPECT_EQ(v[2], 7);
}

struct ByKey {
  const std::vector<double>* key;
  bool operator()(int x, int y) const {
    return (*key)[x] > (*key)[y] || ((*key)[x] == (*key)[y] && x < y);
  }
};

TEST(HeapTest, YieldsByComparatorAndFilters) {
  std::vector<double> key = {1, 5, 3, 5, 0, 2};
  Heap<ByKey> h(ByKey{&key});
  for (int v = 0; v < 6; ++v) h.insert(v);
  key[4] = 9;
  h.decrease(4);
  std::vector<int> out;
  while (!h.empty()) out.push_back(h.remove_min());
  EXPECT_EQ(out, (std::vector<int>{4, 1, 3, 2, 5, 0}));
  for (int v = 0; v < 6; ++v) h.insert(v);
  h.filter([](int v) { return v % 2 == 0; });
  EXPECT_FALSE(h.in_heap(1));
  EXPECT_TRUE(h.in_heap(2));
  out.clear();
  while (!h.empty()) out.push_back(h.remove_min());
  EXPECT_EQ(out, (std::vector<int>{4, 2, 0}));
  EXPECT_FALSE(h.in_heap(100));
}

// The cheaper removal must leave the same array and positions as the plain
// one, step for step, under the branching order: its random picks read
// positions.
TEST(HeapTest, TotalOrderRemovalKeepsTheLayout) {
  std::mt19937 rng(11);
  for (int keys : {1, 3, 1000}) {  // few keys: most comparisons are ties by number
    std::vector<double> key(300);
    for (double& k : key) k = static_cast<double>(rng() % keys);
    Heap<DpllSolver::VarOrderLt> plain(DpllSolver::VarOrderLt{&key});
    Heap<DpllSolver::VarOrderLt> total(DpllSolver::VarOrderLt{&key});
    for (int step = 0; step < 5000; ++step) {
      const int v = static_cast<int>(rng() % key.size());
      // Inserts outweigh removals so that the heap grows several levels.
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2:
        case 3:
          if (!plain.in_heap(v)) {
            plain.insert(v);
            total.insert(v);
          }
          break;
        case 4:
        case 5:
          key[v] += static_cast<double>(rng() % 3);
          if (plain.in_heap(v)) {
            plain.decrease(v);
            total.decrease(v);
          }
          break;
        default:
          if (!plain.empty()) {
            ASSERT_EQ(plain.remove_min(), total.remove_min_total());
          }
      }
      ASSERT_EQ(plain.size(), total.size());
      for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], total[i]) << step;
      for (int u = 0; u < static_cast<int>(key.size()); ++u)
        ASSERT_EQ(plain.in_heap(u), total.in_heap(u));
    }
    while (!plain.empty()) ASSERT_EQ(plain.remove_min(), total.remove_min_total());
    EXPECT_TRUE(total.empty());
  }
}

TEST(OwnSortTest, AgreesWithStdSortOnStrictOrders) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 15, 16, 17, 100, 1000, 5000}) {
    for (int rep = 0; rep < 5; ++rep) {
      std::vector<int> a(n);
      for (int& x : a) x = static_cast<int>(rng() % (rep == 0 ? 3 : 1000));
      std::vector<int> b = a;
      sortimpl::sort(a.data(), a.size(), std::less<int>());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b) << n;
    }
  }
  // Already sorted and reversed runs that a naive quicksort degrades on.
  std::vector<int> asc(3000), desc(3000);
  for (int i = 0; i < 3000; ++i) asc[i] = i, desc[i] = 3000 - i;
  sortimpl::sort(desc.data(), desc.size(), std::less<int>());
  EXPECT_EQ(desc.front(), 1);
  EXPECT_TRUE(std::is_sorted(desc.begin(), desc.end()));
}

TEST(OwnSortTest, StaysInBoundsUnderOrdersThatAreNotStrictWeak) {
  // Orders of the kind the engine sorts with: incomparable pairs, and an
  // element that compares less than nothing and greater than nothing.
  std::mt19937 rng(11);
  auto partial = [](int x, int y) {
    if (x % 3 == 0 || y % 3 == 0) return false;  // unordered with everything
    return x < y;
  };
  auto cyclic = [](int x, int y) { return (x + 1) % 3 == y % 3; };
  for (int n : {16, 40, 500, 4000}) {
    std::vector<int> a(n);
    for (int& x : a) x = static_cast<int>(rng() % 50);
    std::vector<int> before = a;
    sortimpl::sort(a.data(), a.size(), partial);
    std::sort(before.begin(), before.end());
    std::vector<int> after = a;
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);  // a permutation, nothing lost or duplicated
    sortimpl::sort(a.data(), a.size(), cyclic);
    after = a;
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
  }
}

}  // namespace
}  // namespace zelk
