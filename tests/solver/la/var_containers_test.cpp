/*
 * Exercises two integer sets that iterate in ascending order and a map indexed by integer keys,
 * against contents worked out by hand or a std::set given the same updates. VarSet marks erased
 * members and keeps their places until few live ones are left, so its tests watch both size, which
 * counts live members, and num_entries, which counts places. The random generators have fixed
 * seeds, so a failing sequence repeats.
 */
#include "solver/la/var_containers.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "solver/base/delta_number.hpp"

namespace {

using zelk::la::VarMap;
using zelk::la::VarSet;
using zelk::la::VarSparseSet;

std::vector<int> members(const VarSet& s) { return std::vector<int>(s.begin(), s.end()); }

TEST(VarSet, InsertEraseRevive) {
  VarSet s;
  EXPECT_TRUE(s.insert(5).second);
  EXPECT_TRUE(s.insert(3).second);
  EXPECT_TRUE(s.insert(9).second);
  EXPECT_EQ(members(s), (std::vector<int>{3, 5, 9}));
  EXPECT_FALSE(s.insert(5).second);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_TRUE(s.erase(5));
  EXPECT_EQ(s.size(), 2u);
  // Erasing a marked member and erasing a number that was never inserted both report false.
  EXPECT_FALSE(s.erase(5));
  EXPECT_FALSE(s.erase(4));
  EXPECT_EQ(s.num_entries(), 3u);  // 5 keeps its place, marked
  auto [it, added] = s.insert(5);
  // Reviving a marked member counts as an insertion, although no place is added.
  EXPECT_TRUE(added);
  EXPECT_EQ(*it, 5);
  EXPECT_EQ(s.num_entries(), 3u);
  EXPECT_EQ(members(s), (std::vector<int>{3, 5, 9}));
}

TEST(VarSet, CompactsWhenErasedEntriesOutnumberLiveOnesThreeToOne) {
  VarSet s;
  for (int v = 1; v <= 8; ++v) s.insert(v);
  // After six erasures 2 live members hold 8 places; 4 * 2 < 8 is false, so the set is not yet
  // compacted.
  for (int v = 1; v <= 6; ++v) {
    s.erase(v);
    EXPECT_EQ(s.num_entries(), 8u) << "after erasing " << v;
  }
  s.erase(7);  // live 1: 4 * 1 < 8
  EXPECT_EQ(s.num_entries(), 1u);
  EXPECT_EQ(members(s), (std::vector<int>{8}));
  s.erase(8);
  EXPECT_EQ(s.num_entries(), 0u);
  EXPECT_TRUE(s.empty());
}

TEST(VarSet, UnionAgreesWithStdSet) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    VarSet a, b;
    std::set<int> expect;
    for (int i = 0; i < 30; ++i) {
      int v = static_cast<int>(rng() % 40);
      if (rng() % 3 == 0) {
        a.erase(v);
        expect.erase(v);
      } else {
        a.insert(v);
        expect.insert(v);
      }
      // Members are erased from b too, so it may hold marked entries, which the union must not
      // carry into a.
      int w = static_cast<int>(rng() % 40);
      if (rng() % 4 == 0)
        b.erase(w);
      else
        b.insert(w);
    }
    for (int v : b) expect.insert(v);
    a.insert_all(b);
    EXPECT_EQ(members(a), std::vector<int>(expect.begin(), expect.end()));
    EXPECT_EQ(a.size(), expect.size());
  }
}

// Batch insertion and removal of ascending lists against one-by-one
// std::set updates, over sets that keep erased entries in place (revival)
// and compact.
TEST(VarSet, SortedBatchesAgreeWithStdSet) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    VarSet a;
    std::set<int> expect;
    for (int step = 0; step < 12; ++step) {
      std::set<int> batch;
      const int n = static_cast<int>(rng() % 8);
      for (int i = 0; i < n; ++i) batch.insert(static_cast<int>(rng() % 30));
      // Going through a std::set makes the list ascending and free of duplicates. It may be empty,
      // and a removal list may name numbers that are not in the set.
      const std::vector<int> list(batch.begin(), batch.end());
      if (rng() % 2 == 0) {
        a.insert_sorted(list);
        expect.insert(list.begin(), list.end());
      } else {
        a.erase_sorted(list);
        for (int v : list) expect.erase(v);
      }
      ASSERT_EQ(members(a), std::vector<int>(expect.begin(), expect.end()));
      ASSERT_EQ(a.size(), expect.size());
      // The bound that compaction keeps after each batch: 2 live members in 8 places may stay, 1
      // in 8 may not.
      ASSERT_FALSE(a.num_entries() > 0 && 4 * a.size() < a.num_entries());
    }
  }
}

// The same against long sets, where a short batch is placed by binary search
// from the last position instead of a walk over the set: batches at the
// front, the back and spread over the whole range.
TEST(VarSet, ShortBatchesIntoLongSetsAgreeWithStdSet) {
  struct Case {
    int first;  // the batch members are drawn from [first, first + width)
    int width;
  };
  const Case cases[] = {{0, 600}, {0, 20}, {580, 20}, {290, 20}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    for (int round = 0; round < 40; ++round) {
      VarSet a;
      std::set<int> expect;
      std::vector<int> seed;
      // Steps of 1 or 2 leave gaps, so the batches meet both present and absent numbers. The set
      // starts with at least 300 members against at most 8 in a batch.
      for (int v = 0; v < 600; v += 1 + static_cast<int>(rng() % 2)) seed.push_back(v);
      a.insert_sorted(seed);
      expect.insert(seed.begin(), seed.end());
      for (int step = 0; step < 30; ++step) {
        std::set<int> batch;
        const int n = 1 + static_cast<int>(rng() % 8);
        // In the windows of width 20 the 30 steps keep hitting the same numbers, so erased entries
        // are soon inserted again.
        for (int i = 0; i < n; ++i) batch.insert(c.first + static_cast<int>(rng() % c.width));
        const std::vector<int> list(batch.begin(), batch.end());
        if (rng() % 2 == 0) {
          a.insert_sorted(list);
          expect.insert(list.begin(), list.end());
        } else {
          a.erase_sorted(list);
          for (int v : list) expect.erase(v);
        }
        ASSERT_EQ(members(a), std::vector<int>(expect.begin(), expect.end()));
        ASSERT_EQ(a.size(), expect.size());
      }
    }
  }
}

TEST(VarSparseSet, InsertErase) {
  VarSparseSet s;
  EXPECT_TRUE(s.insert(4).second);
  EXPECT_TRUE(s.insert(1).second);
  EXPECT_FALSE(s.insert(4).second);
  EXPECT_FALSE(s.erase(2));
  EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{1, 4}));
  s.insert(7);
  // 5 is not a member and has to be passed over without disturbing the removal of 7 after it.
  s.erase_sorted({1, 5, 7});
  EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{4}));
}

TEST(VarMap, GrowthDoublesAndFillsDefaults) {
  VarMap<int, true, false> m;
  m[0] = 1;
  EXPECT_EQ(m.size(), 1u);
  // Doubling the size 1 would not reach key 5, so the map grows to key + 1 = 6. For key 6 below,
  // doubling 6 to 12 is enough.
  m[5] = 2;
  EXPECT_EQ(m.size(), 6u);
  m[6] = 3;
  EXPECT_EQ(m.size(), 12u);

  VarMap<zelk::la::DNumber, true, false> values;
  // The bare access is enough to create the slots 0 to 10, and all of them must hold the default
  // value.
  values[10];
  EXPECT_EQ(values.size(), 11u);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(values[k].word(), zelk::la::DNumber().word());
}

TEST(VarMap, PresenceTracking) {
  VarMap<int, true, true> m;
  m[2] = 20;
  m[7] = 70;
  // Two keys are present although the map has 8 slots; iteration below steps from 2 straight to 7.
  EXPECT_EQ(m.num_present(), 2u);
  auto it = m.begin();
  EXPECT_EQ((*it).first, 2);
  ++it;
  EXPECT_EQ((*it).first, 7);
  EXPECT_EQ((*it).second, 70);
  ++it;
  auto end = m.end();
  EXPECT_FALSE(it != end);
  // Slot 3 exists because key 7 made the map grow, but the key was never set, so find answers end.
  auto missing = m.find(3);
  EXPECT_FALSE(missing != end);
  EXPECT_TRUE(m.key_erase(2));
  // An erased key reads as the default again, not as its former 20.
  EXPECT_EQ(m.get(2), 0);
  EXPECT_FALSE(m.key_erase(2));
  EXPECT_TRUE(m.key_erase(7));
  auto first = m.begin();
  EXPECT_FALSE(first != end);  // every key erased: begin is end, size stays
  EXPECT_EQ(m.size(), 8u);
}

}  // namespace
