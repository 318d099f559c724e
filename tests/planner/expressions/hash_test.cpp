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

// The searches' own mixes pick the buckets of tables whose order can show
// (plan steps in hash order): their values are pinned, so a change to one is
// a deliberate change of the searches' behaviour.
TEST(SearchMixes, KeepTheirValues) {
  const std::uint32_t words[] = {1, 2, 3};
  EXPECT_EQ(hash_words(words, 3), 0x0284d54fdc543278ull);
  EXPECT_EQ(hash_words(words, 2), 0xf9e5c0552315550eull);
  EXPECT_EQ(hash_words(words, 0), 0x243f6a8885a308d3ull);
  EXPECT_EQ(hash_avalanche(1), 0xb456bcfc34c2cb2cull);
  EXPECT_EQ(hash_avalanche(kHashMultiplier ^ 0x1000), 0xce2310305a40bc00ull);
  EXPECT_EQ(hash_fold_add_golden(0x7f0012345670ull, 3), 0x001fa0c53dee7d28ull);
}

TEST(SearchMixes, KeysThatArePrefixesDiffer) {
  const std::uint32_t words[] = {0, 0, 0, 0};
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t n = 0; n <= 4; ++n) seen.insert(hash_words(words, n));
  EXPECT_EQ(seen.size(), 5u);
}

}  // namespace
}  // namespace ruvex
