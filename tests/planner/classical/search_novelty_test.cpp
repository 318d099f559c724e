// The novelty trie and the tuple record of width-limited search, and the
// planner's own novelty test measured against the trie.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/classical/novelty_trie.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "search_problems.hpp"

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

// The planner keeps the tuples it has met as value ids of the slots some
// action changes; its answers must be the trie's over every slot of the
// state (statics included), width by width, along seeded random walks that
// revisit states, for whole states and for the tuples through a changed slot.
TEST(PlannerNovelty, AnswersAsTheTrieOverEverySlot) {
  struct Case {
    const char* family;
    std::size_t width;
  };
  // The grid has one slot (no tuple of two), the others statics beside
  // their changeable slots.
  const Case cases[] = {{"grid", 1},       {"logistics", 1}, {"logistics", 2}, {"logistics", 3},
                        {"logistics", 4},  {"roads", 1},     {"roads", 2},     {"unsolvable", 1},
                        {"unsolvable", 2}, {"unsolvable", 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.family) + " width " + std::to_string(k.width));
    Environment env;
    std::shared_ptr<model::ProblemInstanceImpl> problem;
    const std::string family = k.family;
    if (family == "grid")
      problem = test::grid_problem(env, 3);
    else if (family == "logistics")  // drives checked against a static road fluent
      problem = test::logistics_problem(env, 4, 2, 2, true);
    else if (family == "roads")
      problem = test::roads_problem(env, 3);
    else
      problem = test::unsolvable_problem(env, 4);
    // Width 0: making and applying states records nothing by itself.
    ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
    NoveltyTrie reference;
    std::vector<std::size_t> scratch;
    std::size_t answers[2] = {0, 0};
    ruzidoz::RUzidozPlanner* ours_of = &planner;
    auto same = [&](const ruzidoz::SearchState& s, std::size_t index, Node* value) {
      const bool ours = ours_of->add_all_tuple_combinations(&s, k.width, index, value);
      const bool trie = record_tuples(reference, s.assignments(), k.width, index, value, scratch);
      EXPECT_EQ(ours, trie) << "slot " << index;
      ++answers[trie];
    };
    std::vector<std::unique_ptr<ruzidoz::SearchState>> path;
    path.emplace_back(planner.initial_state());
    same(*path.back(), 0, nullptr);
    same(*path.back(), 0, nullptr);
    std::vector<bool> changed(path.back()->assignments().size(), false);
    std::mt19937 draw(17);
    for (int step = 0; step < 80; ++step) {
      const ruzidoz::SearchState& s = *path.back();
      ExpressionEvaluator evaluator(env, planner.get_interpretation(), s);
      std::vector<const ClassicalAction*> applicable;
      for (const ClassicalAction& a : planner.get_actions())
        if (planner.is_applicable(a, evaluator)) applicable.push_back(&a);
      if (applicable.empty()) break;
      const std::size_t pick = draw() % applicable.size();
      std::unique_ptr<ruzidoz::SearchState> next(planner.apply(*applicable[pick], &s, evaluator));
      ASSERT_TRUE(next);
      for (std::size_t d = 0; d < next->assignments().size(); ++d)
        if (next->value(d) != s.value(d)) {
          same(*next, d, next->value(d));
          changed[d] = true;
        }
      if (step % 5 == 0) same(*next, 0, nullptr);
      path.push_back(std::move(next));
    }
    // A whole state whose tuples of changeable slots have all been met
    // through pieces still holds the new tuples of its statics.
    ruzidoz::RUzidozPlanner fresh(env, problem, 0, {});
    ours_of = &fresh;
    reference = NoveltyTrie();
    const ruzidoz::SearchState& s0 = *path.front();
    for (std::size_t d = 0; d < changed.size(); ++d)
      if (changed[d]) same(s0, d, s0.value(d));
    same(s0, 0, nullptr);
    // Both answers came up, so the walk tested something.
    EXPECT_GT(answers[0], 0u);
    EXPECT_GT(answers[1], 0u);
  }
}

// Under a width bound a successor is kept exactly when a tuple through one of
// its changed slots is new; tuples through two changed slots come up through
// each of them. A width-0 planner walks the states, a bounded one answers
// for each step, the trie over every slot is the reference.
TEST(PlannerNovelty, SuccessorKeptWhenATupleThroughAChangedSlotIsNew) {
  struct Case {
    const char* family;
    std::size_t width;
  };
  const Case cases[] = {{"logistics", 1}, {"logistics", 2}, {"logistics", 3},
                        {"roads", 1},     {"roads", 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.family) + " width " + std::to_string(k.width));
    Environment env;
    const std::string family = k.family;
    std::shared_ptr<model::ProblemInstanceImpl> problem =
        family == "logistics" ? test::logistics_problem(env, 4, 2, 2, true)
                              : test::roads_problem(env, 3);
    ruzidoz::RUzidozPlanner walker(env, problem, 0, {});
    ruzidoz::RUzidozPlanner bounded(env, problem, k.width, {});
    ASSERT_EQ(walker.get_actions().size(), bounded.get_actions().size());
    NoveltyTrie reference;
    std::vector<std::size_t> scratch;
    std::unique_ptr<ruzidoz::SearchState> s(walker.initial_state());
    std::unique_ptr<ruzidoz::SearchState> first(bounded.initial_state());
    record_tuples(reference, s->assignments(), k.width, 0, nullptr, scratch);
    std::size_t answers[2] = {0, 0};
    std::mt19937 draw(29);
    for (int step = 0; step < 120; ++step) {
      ExpressionEvaluator evaluator(env, walker.get_interpretation(), *s);
      std::vector<std::size_t> applicable;
      for (std::size_t i = 0; i < walker.get_actions().size(); ++i)
        if (walker.is_applicable(walker.get_actions()[i], evaluator)) applicable.push_back(i);
      if (applicable.empty()) break;
      const std::size_t pick = applicable[draw() % applicable.size()];
      std::unique_ptr<ruzidoz::SearchState> next(
          walker.apply(walker.get_actions()[pick], s.get(), evaluator));
      ASSERT_TRUE(next);
      bool expected = false;
      std::size_t changes = 0;
      for (std::size_t d = 0; d < next->assignments().size(); ++d)
        if (next->value(d) != s->value(d)) {
          ++changes;
          const bool fresh =
              record_tuples(reference, next->assignments(), k.width, d, next->value(d), scratch);
          expected = fresh || expected;
        }
      // These families' actions change every slot they write.
      ASSERT_GT(changes, 0u);
      std::unique_ptr<ruzidoz::SearchState> kept(
          bounded.apply(bounded.get_actions()[pick], s.get(), evaluator));
      EXPECT_EQ(kept != nullptr, expected) << "step " << step;
      ++answers[expected];
      s = std::move(next);
    }
    EXPECT_GT(answers[0], 0u);
    EXPECT_GT(answers[1], 0u);
  }
}

// Width 0 has one tuple, of no pieces: new once, and never through a piece.
TEST(PlannerNovelty, WidthZeroHasOneEmptyTuple) {
  Environment env;
  ruzidoz::RUzidozPlanner planner(env, test::logistics_problem(env, 4, 2, 2, true), 0, {});
  std::unique_ptr<ruzidoz::SearchState> s(planner.initial_state());
  EXPECT_FALSE(planner.add_all_tuple_combinations(s.get(), 0, 0, s->value(0)));
  EXPECT_TRUE(planner.add_all_tuple_combinations(s.get(), 0, 0, nullptr));
  EXPECT_FALSE(planner.add_all_tuple_combinations(s.get(), 0, 0, nullptr));
}

}  // namespace
}  // namespace ruvex
