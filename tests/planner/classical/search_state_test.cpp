// The classical search state and the order, hash and equality of the search.
#include <gtest/gtest.h>

#include <queue>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/classical/ruzidoz_state.hpp"
#include "planner/expressions/expression_factory.hpp"

namespace ruvex::ruzidoz {
namespace {

TEST(ClassicalSearchState, StartsEmpty) {
  SearchState s(3);
  // An empty state still has its three slots, each holding null; it is not a vector of length
  // zero.
  EXPECT_EQ(s.assignments(), std::vector<Node*>(3, nullptr));
  EXPECT_EQ(s.g(), 0);
  EXPECT_EQ(s.f(0), 0.0);
  EXPECT_EQ(s.parent(), nullptr);
  EXPECT_FALSE(s.last_action());
  EXPECT_TRUE(s.achieved_landmarks().empty());
  EXPECT_EQ(s.achieved_goals(), 0u);
}

TEST(ClassicalSearchState, LandmarksAreASetInIndexOrder) {
  SearchState s(1);
  // The 4 comes twice and out of order, so 4, 1, 4, 2 has to end up as 1, 2, 4 with size 3.
  for (std::size_t i : {4, 1, 4, 2}) s.set_landmark_achieved(i);
  EXPECT_EQ(s.achieved_landmarks().indices(), (std::vector<std::size_t>{1, 2, 4}));
  EXPECT_EQ(s.achieved_landmarks().size(), 3u);
  // Past the 64 of one word.
  s.set_landmark_achieved(130);
  // At 64 to a word, 130 = 2 * 64 + 2 lands in the third word; its neighbour 129 must stay unset.
  EXPECT_TRUE(s.achieved_landmarks().contains(130));
  EXPECT_FALSE(s.achieved_landmarks().contains(129));
  EXPECT_EQ(s.achieved_landmarks().size(), 4u);
}

TEST(ClassicalSearchState, IdentityIsTheValuesOnly) {
  Environment env;
  Interpretation interpretation;
  auto& ef = env.expression_factory;
  SearchState a(1), b(1), c(1);
  Node* x = ef.make_integer_constant(integer(7));
  Node* y = ef.make_integer_constant(integer(8));
  // Any node can stand for the fluent of the only slot.
  Node* slot = ef.make_integer_constant(integer(0));
  interpretation[slot] = 0;
  a.override_value(interpretation, slot, x);
  // Copied before the path fields are set, so a and b share the value 7 and differ only in how
  // they were reached.
  b = a;
  b.set_parent(&c);
  b.set_landmark_achieved(3);
  b.set_achieved_goals(2);
  b.set_g(5);
  b.set_f(9, 0);
  EXPECT_TRUE(SSEquality()(&a, &b));
  // Equal states must hash alike, or a hashed container could miss a state reached again by
  // another path.
  EXPECT_EQ(SSHasher()(&a), SSHasher()(&b));
  c.override_value(interpretation, slot, y);
  EXPECT_FALSE(SSEquality()(&a, &c));
  // A copy carries the path record.
  SearchState d(b);
  EXPECT_EQ(d.parent(), &c);
  EXPECT_TRUE(d.achieved_landmarks().contains(3));
}

TEST(ClassicalSearchState, QueueYieldsSmallestFFirst) {
  std::vector<SearchState> states(3, SearchState(0));
  // std::priority_queue keeps its greatest element on top, so SSLt has to rank a larger f as less.
  // The queue holds raw pointers into states, which must not reallocate meanwhile.
  std::priority_queue<SearchState*, std::vector<SearchState*>, SSLt> queue;
  const double fs[] = {3, 1, 2};
  for (int i = 0; i < 3; ++i) {
    // f is set before the push because the heap does not reorder when a queued state changes.
    states[i].set_f(fs[i], 0);
    queue.push(&states[i]);
  }
  std::vector<double> out;
  while (!queue.empty()) {
    out.push_back(queue.top()->f(0));
    queue.pop();
  }
  EXPECT_EQ(out, (std::vector<double>{1, 2, 3}));
}

}  // namespace
}  // namespace ruvex::ruzidoz
