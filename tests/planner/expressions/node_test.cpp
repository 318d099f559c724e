#include "planner/expressions/node.hpp"
#include "planner/expressions/node_map.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>
#include <vector>

namespace ruvex {
namespace {

struct TestPayload : Payload {};

TEST(NodeManager, HashConsesAndNumbersDensely) {
  NodeManager nm;
  TestPayload leaf, op;
  Node* a = nm.make_node(&leaf);
  EXPECT_EQ(a->id, 0u);
  EXPECT_EQ(nm.make_node(&leaf), a);  // a leaf exists once per payload
  Node* b = nm.make_node(&op, a);
  Node* c = nm.make_node(&op, a, b);
  Node* d = nm.make_node(&op, b, a);
  EXPECT_NE(c, d);                        // operand order matters
  EXPECT_NE(nm.make_node(&op, a), c);     // one child vs two children
  EXPECT_EQ(nm.make_node(&op, a, b), c);  // a duplicate request consumes no id
  EXPECT_EQ(nm.make_node(&op, a), b);
  EXPECT_EQ(b->id, 1u);
  EXPECT_EQ(c->id, 2u);
  EXPECT_EQ(d->id, 3u);
  EXPECT_EQ(nm.next_id(), 4u);
  Node* e = nm.make_node(&op, a, b, c, d);
  EXPECT_EQ(e->id, 4u);
  EXPECT_EQ(nm.make_node(&op, a, b, c, d), e);
  EXPECT_EQ(nm.make_node(&op, a, b, c), nm.make_node(&op, a, b, c));
  EXPECT_EQ(e->num_children, 4u);
  EXPECT_EQ(e->children[3], d);
  EXPECT_EQ(e->payload, &op);
}

TEST(NodeManager, PayloadsCompareByAddressOnly) {
  NodeManager nm;
  TestPayload p1, p2;  // equal content, different objects
  EXPECT_NE(nm.make_node(&p1), nm.make_node(&p2));
}

TEST(NodeManager, NullChildHashesAsZeroButEqualsOnlyNull) {
  NodeManager nm;
  TestPayload leaf, op;
  Node* zero = nm.make_node(&leaf);  // id 0 hashes like a null slot
  ASSERT_EQ(zero->id, 0u);
  Node* with_null = nm.make_node(&op, nullptr);
  Node* with_zero = nm.make_node(&op, zero);
  EXPECT_NE(with_null, with_zero);
  EXPECT_EQ(NodeManager::NodeHash()(with_null), NodeManager::NodeHash()(with_zero));
  EXPECT_EQ(nm.make_node(&op, nullptr), with_null);
}

TEST(NodeManager, ListNodesThroughAllocAndCache) {
  NodeManager nm;
  TestPayload leaf, op;
  Node* a = nm.make_node(&leaf);
  std::vector<Node*> kids(10, a);
  auto build = [&] {
    Node* n = nm.alloc(&op, kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) n->children[i] = kids[i];
    return nm.cache_node(n);
  };
  Node* first = build();
  EXPECT_EQ(build(), first);
  EXPECT_EQ(first->num_children, 10u);
  EXPECT_EQ(nm.next_id(), 2u);
  // A duplicate's block is given back: the next node takes its place and
  // nothing already registered is overwritten.
  Node* next = nm.make_node(&op, a, first);
  EXPECT_EQ(reinterpret_cast<char*>(next),
            reinterpret_cast<char*>(first) + sizeof(Node) + first->num_children * sizeof(Node*));
  // Nodes far larger than a chunk's share, built twice, and small nodes
  // around them keep their children.
  kids.assign(20000, first);
  Node* large = build();
  EXPECT_EQ(build(), large);
  Node* after = nm.make_node(&op, large, next);
  kids.assign(30000, next);
  Node* larger = build();
  EXPECT_EQ(build(), larger);
  EXPECT_EQ(large->children[19999], first);
  EXPECT_EQ(larger->children[29999], next);
  EXPECT_EQ(after->children[0], large);
  EXPECT_EQ(nm.make_node(&op, large, next), after);
  EXPECT_EQ(nm.next_id(), 6u);
}

// A payload remembers its leaf for one store only: another store, or a new
// store where a dead one lay, makes and numbers its own; a copy has none.
TEST(NodeManager, LeafOfAPayloadBelongsToItsStore) {
  TestPayload leaf, op;
  NodeManager first;
  Node* a = first.make_node(&leaf);
  for (int round = 0; round < 2; ++round) {  // the second store may reuse the first's memory
    auto second = std::make_unique<NodeManager>();
    second->make_node(&op);
    Node* b = second->make_node(&leaf);
    EXPECT_EQ(second->next_id(), 2u);  // made here, not remembered from elsewhere
    EXPECT_NE(b, a);
    EXPECT_EQ(b->id, 1u);
    EXPECT_EQ(second->make_node(&leaf, static_cast<Node* const*>(nullptr), 0), b);
    EXPECT_EQ(b->payload, &leaf);
  }
  EXPECT_EQ(first.make_node(&leaf), a);
  TestPayload copy = leaf;
  Node* c = first.make_node(&copy);
  EXPECT_NE(c, a);
  EXPECT_EQ(c->payload, &copy);
}

// 300,000 nodes outgrow tables of several MiB, whose memory then holds
// nodes: every node keeps its children and is found again.
TEST(NodeManager, GrowsWithoutLosingNodes) {
  for (int count : {20000, 300000}) {
    NodeManager nm;
    TestPayload leaf, op;
    std::vector<Node*> made{nm.make_node(&leaf)};
    for (int i = 0; i < count; ++i) {
      Node* last = made.back();
      made.push_back(i % 3 == 0 ? nm.make_node(&op, last) : nm.make_node(&op, last, made[i / 2]));
    }
    for (std::size_t i = 1; i < made.size(); ++i) {
      const std::size_t k = i - 1;
      ASSERT_EQ(made[i]->id, i);
      ASSERT_EQ(made[i]->children[0], made[k]);
      if (k % 3 == 0) {
        ASSERT_EQ(made[i]->num_children, 1u);
        ASSERT_EQ(nm.make_node(&op, made[k]), made[i]);
      } else {
        ASSERT_EQ(made[i]->children[1], made[k / 2]);
        ASSERT_EQ(nm.make_node(&op, made[k], made[k / 2]), made[i]);
      }
    }
    EXPECT_EQ(nm.next_id(), made.size());
  }
}

TEST(NodePtrHash, IsTheIdentifier) {
  NodeManager nm;
  TestPayload leaf, op;
  Node* a = nm.make_node(&leaf);
  Node* b = nm.make_node(&op, a);
  EXPECT_EQ(std::hash<Node*>()(a), 0u);
  EXPECT_EQ(std::hash<Node*>()(b), 1u);
  EXPECT_EQ(std::hash<Node*>()(nullptr), 0u);
  EXPECT_EQ(std::hash<const Node*>()(b), 1u);
  NodeSet set{a, b};
  EXPECT_EQ(set.hash_function()(b), 1u);
}

}  // namespace
}  // namespace ruvex

namespace ruvex {
namespace {

TEST(NodeMap, EntriesStayPutWhileTheMapGrows) {
  NodeManager nm;
  TestPayload leaf, op;
  std::vector<Node*> nodes{nm.make_node(&leaf)};
  for (int i = 0; i < 5000; ++i) nodes.push_back(nm.make_node(&op, nodes.back()));
  NodeMap<std::vector<int>> map;
  std::vector<int>* first = map.try_emplace(nodes[0], 3, 7).first;
  for (std::size_t i = 1; i < nodes.size(); ++i) map.try_emplace(nodes[i], 1, static_cast<int>(i));
  EXPECT_EQ(map.find(nodes[0]), first);  // same entry after many growths
  EXPECT_EQ(*first, (std::vector<int>{7, 7, 7}));
  auto again = map.try_emplace(nodes[0], 1, 0);
  EXPECT_FALSE(again.second);  // never overwritten
  EXPECT_EQ(again.first, first);
  EXPECT_EQ(map.size(), nodes.size());
  for (std::size_t i = 1; i < nodes.size(); ++i)
    ASSERT_EQ(map.find(nodes[i])->at(0), static_cast<int>(i));
  map.clear();
  EXPECT_EQ(map.find(nodes[0]), nullptr);
  EXPECT_TRUE(map.try_emplace(nodes[0]).second);
}

// Nodes of two stores share identifiers: each keeps its own entry, and a
// strided run of identifiers (every 8th) is found again like a dense one.
TEST(NodeMap, NodesWithOneIdentifierStayApart) {
  NodeManager first, second;
  TestPayload leaf, op;
  std::vector<Node*> a{first.make_node(&leaf)}, b{second.make_node(&leaf)};
  for (int i = 0; i < 200; ++i) {
    a.push_back(first.make_node(&op, a.back()));
    b.push_back(second.make_node(&op, b.back()));
  }
  NodeMap<int> map;
  for (std::size_t i = 0; i < a.size(); i += 8) map.try_emplace(a[i], static_cast<int>(i));
  for (std::size_t i = 0; i < b.size(); ++i) map.try_emplace(b[i], -static_cast<int>(i));
  ASSERT_EQ(a[8]->id, b[8]->id);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 8 == 0) {
      ASSERT_NE(map.find(a[i]), nullptr);
      EXPECT_EQ(*map.find(a[i]), static_cast<int>(i));
    } else {
      EXPECT_EQ(map.find(a[i]), nullptr);
    }
    EXPECT_EQ(*map.find(b[i]), -static_cast<int>(i));
  }
  EXPECT_FALSE(map.try_emplace(b[16], 99).second);
  EXPECT_EQ(map.size(), a.size() / 8 + 1 + b.size());
}

// A lookup that misses remembers the page as absent; an insertion into that
// page right after must still make it (and a later lookup find the entry).
TEST(NodeMap, InsertsRightAfterAMissInTheSamePage) {
  NodeManager nm;
  TestPayload leaf, op;
  std::vector<Node*> nodes{nm.make_node(&leaf)};
  for (int i = 0; i < 40; ++i) nodes.push_back(nm.make_node(&op, nodes.back()));
  NodeMap<int> map;
  for (std::size_t i : {3u, 5u, 17u, 39u, 1u}) {
    EXPECT_EQ(map.find(nodes[i]), nullptr);
    EXPECT_TRUE(map.try_emplace(nodes[i], static_cast<int>(i)).second);
    ASSERT_NE(map.find(nodes[i]), nullptr);
    EXPECT_EQ(*map.find(nodes[i]), static_cast<int>(i));
    EXPECT_EQ(map.find(nodes[i + 1]), nullptr);  // same page, still absent
  }
  EXPECT_EQ(map.size(), 5u);
}

// Maps of one pool give their blocks back when cleared or destroyed and the
// next map takes the same blocks; every value is destroyed exactly once,
// those of nodes sharing an identifier included.
TEST(NodeMap, GivesItsBlocksBackToThePoolAndDestroysEveryValue) {
  NodeManager first, second;
  TestPayload leaf, op;
  std::vector<Node*> a{first.make_node(&leaf)}, b{second.make_node(&leaf)};
  for (int i = 0; i < 3000; ++i) {
    a.push_back(first.make_node(&op, a.back()));
    if (i < 10) b.push_back(second.make_node(&op, b.back()));
  }
  auto counted = std::make_shared<int>(0);
  ScratchPool pool;
  std::size_t held = 0;
  for (int round = 0; round < 3; ++round) {
    {
      NodeMap<std::shared_ptr<int>> map(&pool);
      for (Node* n : a) map.try_emplace(n, counted);
      for (Node* n : b) map.try_emplace(n, counted);
      EXPECT_EQ(counted.use_count(), static_cast<long>(1 + a.size() + b.size()));
      if (round == 1) {
        map.clear();
        EXPECT_EQ(counted.use_count(), 1);
        map.try_emplace(a[5], counted);
      }
    }
    EXPECT_EQ(counted.use_count(), 1);
    if (round == 0) held = pool.idle_bytes();
    EXPECT_EQ(pool.idle_bytes(), held);  // no block made after the first round
  }
  EXPECT_GT(held, 3000u * sizeof(void*));
}

}  // namespace
}  // namespace ruvex
