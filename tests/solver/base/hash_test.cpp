#include "solver/base/hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_set>

namespace zelk {
namespace {

// Tables keyed with these mixes iterate in bucket order, and that order
// reaches explanations and models: the values are pinned, so changing a
// formula is a deliberate change of the solver's answers.
TEST(SolverHashMixes, KeepTheirValues) {
  EXPECT_EQ(hash_fold_add(0x1234, 0x99), 0x48012ull);
  EXPECT_EQ(hash_id_pair_shifted(5, 7), 0x500000007ull);
  EXPECT_EQ(hash_id_pair_rotated(0x100000005ull, 7), 0x500000006ull);
}

TEST(SolverHashMixes, IdPairsBelowTwoToThe32AreDistinctAndOrdered) {
  std::unordered_set<std::uint64_t> shifted, rotated;
  for (std::uint64_t a = 0; a < 64; ++a)
    for (std::uint64_t b = 0; b < 64; ++b) {
      shifted.insert(hash_id_pair_shifted(a, b));
      rotated.insert(hash_id_pair_rotated(a, b));
    }
  EXPECT_EQ(shifted.size(), 64u * 64);
  EXPECT_EQ(rotated.size(), 64u * 64);
  EXPECT_NE(hash_id_pair_rotated(1, 2), hash_id_pair_rotated(2, 1));
}

}  // namespace
}  // namespace zelk
