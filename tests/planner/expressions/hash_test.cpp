#include "planner/expressions/hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_set>

namespace ruvex {
namespace {

// A symbol applied to neighbouring child identifiers, the shape that gathers
// in clusters under shift-and-add mixing.
std::uint64_t pair_hash(std::uint64_t symbol, std::uint64_t a, std::uint64_t b) {
  return hash_parts(symbol, a, b);
}

TEST(HashCombine, NeighbouringPartsGiveDistinctValues) {
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t symbol = 1; symbol <= 4; ++symbol)
    for (std::uint64_t a = 0; a < 256; ++a)
      for (std::uint64_t b = 0; b < 256; ++b) seen.insert(pair_hash(symbol, a, b));
  EXPECT_EQ(seen.size(), 4u * 256 * 256);
}

TEST(HashCombine, NeighbouringPartsSpreadOverTheUpperBits) {
  // 4096 consecutive parts into 4096 buckets by the top 12 bits: a spread
  // mixer fills most buckets, a clustering one a handful.
  std::unordered_set<std::uint64_t> buckets;
  for (std::uint64_t a = 0; a < 4096; ++a) buckets.insert(hash_parts(7, a) >> 52);
  EXPECT_GT(buckets.size(), 2048u);
}

TEST(HashCombine, OrderOfPartsMatters) {
  EXPECT_NE(pair_hash(1, 2, 3), pair_hash(1, 3, 2));
  EXPECT_NE(hash_parts(0, 1), hash_parts(1, 0));
}

}  // namespace
}  // namespace ruvex
