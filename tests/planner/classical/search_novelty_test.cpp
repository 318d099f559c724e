// The novelty trie and the tuple record of width-limited search.
#include <gtest/gtest.h>

#include <vector>

#include "planner/capi/environment.hpp"
#include "planner/classical/novelty_trie.hpp"
#include "planner/expressions/expression_factory.hpp"

namespace ruvex {
namespace {

class NoveltyTest : public ::testing::Test {
 protected:
  Environment env;
  Node* c(long v) { return env.expression_factory.make_integer_constant(integer(v)); }
  std::vector<std::size_t> scratch;

  bool record(const std::vector<Node*>& values, std::size_t width, std::size_t index = 0,
              Node* value = nullptr) {
    return record_tuples(trie, values, width, index, value, scratch);
  }
  // Whether the tuple spelled by `pieces` has been marked seen.
  bool seen(const std::vector<NoveltyPiece>& pieces) {
    const NoveltyTrie* node = &trie;
    for (const auto& p : pieces) {
      auto it = node->children.find(p);
      if (it == node->children.end()) return false;
      node = it->second.get();
    }
    return node->seen;
  }
  // Number of tuples marked seen in the whole trie.
  static std::size_t count_seen(const NoveltyTrie& node) {
    std::size_t n = node.seen ? 1 : 0;
    for (const auto& [piece, child] : node.children) n += count_seen(*child);
    return n;
  }
  NoveltyTrie trie;
};

TEST_F(NoveltyTest, InsertPieceFindsOrCreatesChildrenInSlotOrder) {
  Node* v = c(1);
  Node* w = c(2);
  Node* x = c(3);
  auto a = trie.insert_piece({2, v});
  EXPECT_FALSE(a->seen);
  EXPECT_EQ(a, trie.insert_piece({2, v}));
  EXPECT_NE(a, trie.insert_piece({2, w}));
  trie.insert_piece({1, x});
  ASSERT_EQ(trie.children.size(), 3u);
  EXPECT_EQ(trie.children.begin()->first, NoveltyPiece(1, x));
}

TEST_F(NoveltyTest, WidthOneRecordsEachSlotValueOnce) {
  std::vector<Node*> s = {c(0), c(0), c(0)};
  EXPECT_TRUE(record(s, 1));
  EXPECT_EQ(count_seen(trie), 3u);
  EXPECT_FALSE(record(s, 1));
  // Slot 1 gets a new value: only the tuple through the changed piece is new.
  std::vector<Node*> t = {c(0), c(1), c(0)};
  EXPECT_TRUE(record(t, 1, 1, t[1]));
  EXPECT_FALSE(record(t, 1, 1, t[1]));
  // A different state whose changed slot holds an already seen value is not novel.
  std::vector<Node*> u = {c(1), c(1), c(0)};
  EXPECT_FALSE(record(u, 1, 1, u[1]));
}

TEST_F(NoveltyTest, TupleCountsAreBinomial) {
  struct Case {
    std::size_t slots, width;
    bool with_value;
    std::size_t tuples;
  };
  // C(n, w) without a piece, C(n - 1, w - 1) through a piece.
  const Case cases[] = {{4, 2, false, 6}, {5, 3, false, 10}, {4, 0, false, 1}, {4, 2, true, 3},
                        {5, 3, true, 6},  {4, 1, true, 1},   {2, 3, false, 0}, {3, 5, true, 0}};
  for (const auto& k : cases) {
    reset_trie(trie);
    std::vector<Node*> s;
    for (std::size_t i = 0; i < k.slots; ++i) s.push_back(c(static_cast<long>(i)));
    bool fresh = k.with_value ? record(s, k.width, 1, s[1]) : record(s, k.width);
    EXPECT_EQ(fresh, k.tuples > 0) << k.slots << " " << k.width;
    EXPECT_EQ(count_seen(trie), k.tuples) << k.slots << " " << k.width << " " << k.with_value;
  }
}

TEST_F(NoveltyTest, PieceIsPlacedInSlotOrder) {
  std::vector<Node*> s = {c(10), c(11), c(12), c(13)};
  EXPECT_TRUE(record(s, 2, 2, s[2]));
  // Pairs through slot 2: (0,2), (1,2), (2,3) with the piece at its place.
  EXPECT_TRUE(seen({{0, s[0]}, {2, s[2]}}));
  EXPECT_TRUE(seen({{1, s[1]}, {2, s[2]}}));
  EXPECT_TRUE(seen({{2, s[2]}, {3, s[3]}}));
  EXPECT_FALSE(seen({{0, s[0]}, {1, s[1]}}));
  EXPECT_EQ(count_seen(trie), 3u);
}

TEST_F(NoveltyTest, ResetForgetsEverything) {
  std::vector<Node*> s = {c(0), c(1)};
  EXPECT_TRUE(record(s, 2));
  EXPECT_FALSE(record(s, 2));
  trie.seen = true;
  reset_trie(trie);
  EXPECT_FALSE(trie.seen);
  EXPECT_TRUE(trie.children.empty());
  EXPECT_TRUE(record(s, 2));
}

}  // namespace
}  // namespace ruvex
