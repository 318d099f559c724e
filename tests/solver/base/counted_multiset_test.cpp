// The counted multiset: occurrences add up, a key leaves with its last one.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "solver/base/counted_multiset.hpp"

namespace {

TEST(CountedMultiset, KeyStaysUntilItsLastOccurrenceGoes) {
  zelk::CountedMultiset<int> s;
  EXPECT_TRUE(s.insert(7).second);
  EXPECT_FALSE(s.insert(7).second);
  EXPECT_TRUE(s.insert(3).second);
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.count(7), 2u);
  std::vector<int> keys;
  for (const auto& [k, n] : s) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<int>{3, 7}));
  EXPECT_TRUE(s.erase(7));
  EXPECT_TRUE(s.contains(7));
  EXPECT_TRUE(s.erase(7));
  EXPECT_FALSE(s.contains(7));
  // An absent key changes nothing.
  EXPECT_FALSE(s.erase(7));
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s.count(3), 1u);
}

}  // namespace
