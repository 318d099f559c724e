#include "planner/expressions/flat_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace ruvex {
namespace {

struct Entry {
  std::uint64_t key = 0;
  int value = 0;  // 0 marks a free slot
};
struct EntryKeys {
  static std::uint64_t key(const Entry& e) { return e.key; }
  static bool empty(const Entry& e) { return e.value == 0; }
};
using Table = FlatTable<Entry, EntryKeys>;

// The values stored under `key`, found one by one as a registry does (each
// find skips the values already seen).
std::set<int> values_of(Table& table, std::uint64_t key) {
  std::set<int> seen;
  while (Entry* e = table.find(key, [&](const Entry& x) { return seen.count(x.value) == 0; }))
    seen.insert(e->value);
  return seen;
}

// Inserts and erasures against a reference multimap, over few keys (long
// probe runs of equal and of different keys sharing a home, runs that wrap
// around the end of the array) and through several growths: erasing in the
// middle of a run must leave every other record findable.
TEST(FlatTable, FindsEveryRecordThroughInsertionsAndErasures) {
  for (std::uint64_t distinct : {3u, 40u, 1000u}) {
    Table table;
    std::multimap<std::uint64_t, int> reference;
    std::mt19937_64 random(distinct);
    int next = 1;
    for (int step = 0; step < 6000; ++step) {
      const std::uint64_t key = random() % distinct;
      if (random() % 3 != 0 || reference.empty()) {
        table.insert(Entry{key, next});
        reference.emplace(key, next++);
        continue;
      }
      auto victim = reference.lower_bound(key);
      if (victim == reference.end()) victim = reference.begin();
      const int value = victim->second;
      Entry* e = table.find(victim->first, [value](const Entry& x) { return x.value == value; });
      ASSERT_NE(e, nullptr);
      table.erase(e);
      reference.erase(victim);
    }
    ASSERT_EQ(table.size(), reference.size());
    for (std::uint64_t key = 0; key < distinct; ++key) {
      std::set<int> expected;
      for (auto [it, end] = reference.equal_range(key); it != end; ++it)
        expected.insert(it->second);
      EXPECT_EQ(values_of(table, key), expected) << "key " << key;
    }
    std::size_t visited = 0;
    table.for_each([&](const Entry&) { ++visited; });
    EXPECT_EQ(visited, reference.size());
  }
}

}  // namespace
}  // namespace ruvex
