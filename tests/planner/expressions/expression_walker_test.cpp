/*
 * Tests the engine that walks expression graphs, using one walker that logs its calls and another
 * that changes what gets stored. Children are finished before their parent, and each result goes
 * into a memo that the parent then reads. The memo lasts from one call to the next until it is
 * cleared, so a later walk computes only nodes that have no entry yet.
 */
#include "planner/expressions/expression_walker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"

namespace ruvex::model {
namespace {

// Records the order of walk calls; a node's value is the number of nodes below
// it (itself included), read from its children's entries.
class RecordingWalker : public UniformWalker<int, RecordingWalker> {
 public:
  explicit RecordingWalker(Environment& env) : UniformWalker(env) {}
  // Mutable because walk_default is const yet has to log its calls.
  mutable std::vector<Node*> order;
  Node* fail_on = nullptr;

  int walk_default(Node* e) const {
    // Raised before the node is logged, so a refused node leaves no trace in order.
    if (e == fail_on) throw InvalidParameterError("refused");
    order.push_back(e);
    // Counts occurrences, not distinct nodes: for x and x the sum is 1 + 1 + 1 = 3, although x is
    // walked once.
    int total = 1;
    for (Node* c : *e) total += memoized_value(c);
    return total;
  }
};

// Stores 100 in place of every computed value of a leaf.
class OverridingWalker : public RecordingWalker {
 public:
  using RecordingWalker::RecordingWalker;
  void do_memoize_value(Node* e, int value) const override {
    // Passes the changed value on to the base, which does the storing; without this call parents
    // would find no entry.
    RecordingWalker::do_memoize_value(e, e->num_children == 0 ? 100 : value);
  }
};

class ExpressionWalkerTest : public ::testing::Test {
 protected:
  Environment env;
  ExpressionFactory& f = env.expression_factory;
  Node* sym(const char* name) { return f.make_unresolved_symbol(name); }

  template <typename E, typename Fn>
  std::string error_text(Fn&& fn) {
    try {
      fn();
    } catch (const E& e) {
      return e.what();
    }
    return "<no error>";
  }
};

TEST_F(ExpressionWalkerTest, LeafRootIsOneCall) {
  RecordingWalker w(env);
  Node* x = sym("x");
  EXPECT_EQ(w(x), 1);
  EXPECT_EQ(w.order, std::vector<Node*>{x});
}

TEST_F(ExpressionWalkerTest, ChildrenFinishLastToFirst) {
  Node* a1 = sym("a1");
  Node* a = f.make_not(a1);
  Node* b1 = sym("b1");
  Node* b = f.make_not(b1);
  Node* c = sym("c");
  Node* root = f.make_and({a, b, c});
  RecordingWalker w(env);
  // The root counts 1, the two negations 2 each and c 1, which makes 6.
  EXPECT_EQ(w(root), 6);
  EXPECT_EQ(w.order, (std::vector<Node*>{c, b1, b, a1, a, root}));
}

TEST_F(ExpressionWalkerTest, SecondWalkIsALookupOfTheSameEntry) {
  Node* root = f.make_or(sym("x"), sym("y"));
  RecordingWalker w(env);
  // Held as references so that the addresses can show both calls return one stored entry and not
  // two equal values.
  const int& first = w(root);
  std::size_t calls = w.order.size();
  const int& second = w(root);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(w.order.size(), calls);
}

TEST_F(ExpressionWalkerTest, SharedNodesAreWalkedOnce) {
  Node* x = sym("x");
  Node* twice = f.make_and(x, x);
  RecordingWalker w(env);
  EXPECT_EQ(w(twice), 3);  // reads x's entry twice
  EXPECT_EQ(w.order.size(), 2u);
  Node* other = f.make_or(twice, sym("z"));
  w(other);
  EXPECT_EQ(w.order.size(), 4u);  // only z and the new root
  w.clear_memoization();
  w.order.clear();
  // With the memo empty, all four nodes are walked again: x, twice, z and the root.
  w(other);
  EXPECT_EQ(w.order.size(), 4u);
}

TEST_F(ExpressionWalkerTest, UnknownKindAndMissingEntryAreInternalErrors) {
  RecordingWalker w(env);
  // Code 45 comes right after FORALL, which is 44. The node is made through the node manager,
  // where the payload can be supplied directly.
  ExpressionPayload bogus(static_cast<ExpressionKind>(45));
  Node* odd = f.node_manager().make_node(&bogus);
  EXPECT_EQ(error_text<InternalError>([&] { w(odd); }),
            "InternalError: Unknown node type encountered in walking (bug in "
            "expression_walker.template)");
  EXPECT_FALSE(w.is_memoized(odd));
  // This node was not walked, and reading its value raises instead of starting a walk.
  Node* never = f.make_not(sym("q"));
  EXPECT_EQ(
      error_text<InternalError>([&] { w.memoized_value(never); }),
      "InternalError: Unexplored expression queried to 'memoized_value': (not unresolved<q>)");
}

TEST_F(ExpressionWalkerTest, ErrorKeepsEarlierEntries) {
  Node* good = sym("good");
  Node* bad = sym("bad");
  Node* root = f.make_and(bad, good);  // good (last child) is finished first
  RecordingWalker w(env);
  w.fail_on = bad;
  EXPECT_THROW(w(root), InvalidParameterError);
  EXPECT_TRUE(w.is_memoized(good));
  EXPECT_FALSE(w.is_memoized(root));
  w.fail_on = nullptr;
  w.order.clear();
  // The retry finds good in the memo and walks just the two nodes left without an entry.
  EXPECT_EQ(w(root), 3);
  EXPECT_EQ(w.order, (std::vector<Node*>{bad, root}));
}

TEST_F(ExpressionWalkerTest, StoredValueIsWhatParentsSee) {
  Node* root = f.make_plus(sym("x"), sym("y"));
  OverridingWalker w(env);
  // Each leaf is stored as 100, so the root gets 1 + 100 + 100.
  EXPECT_EQ(w(root), 201);
  EXPECT_EQ(w.memoized_value(root->children[0]), 100);
}

// A child repeated right after itself is walked where its last occurrence
// puts it, as when every occurrence is visited.
TEST_F(ExpressionWalkerTest, RepeatedChildrenKeepTheOrder) {
  Node* a = sym("a");
  Node* p = f.make_not(a);
  Node* b = sym("b");
  Node* q = f.make_not(b);
  Node* root = f.make_and({q, q, p, q, q});
  RecordingWalker w(env);
  EXPECT_EQ(w(root), 1 + 4 * 2 + 2);
  EXPECT_EQ(w.order, (std::vector<Node*>{b, q, a, p, root}));
  // x + x over 20 levels: 2^21 - 1 paths below the top, each node walked once.
  Node* chain = a;
  // Each level doubles the count and adds one: 1, 3, 7 and so on, reaching 2^21 - 1 after 20
  // levels.
  for (int i = 0; i < 20; ++i) chain = f.make_plus(chain, chain);
  RecordingWalker paths(env);
  EXPECT_EQ(paths(f.make_plus(chain, p)), 1 + ((1 << 21) - 1) + 2);
  // The symbol a, the 20 sums, p and the root make 23 nodes.
  EXPECT_EQ(paths.order.size(), 23u);
  EXPECT_EQ(paths.order[0], a);
  EXPECT_EQ(paths.order[1], p);
}

TEST_F(ExpressionWalkerTest, DeepChainsDoNotUseTheCallStack) {
  Node* e = sym("x");
  // Builds 200000 negations over one symbol; a walk that recursed once per level could exhaust the
  // stack.
  for (int i = 0; i < 200000; ++i) e = f.make_not(e);
  RecordingWalker w(env);
  EXPECT_EQ(w(e), 200001);
}

}  // namespace
}  // namespace ruvex::model
