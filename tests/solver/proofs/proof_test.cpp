#include "solver/proofs/proof.hpp"

#include <gtest/gtest.h>

namespace {

// A node holding another one, counting destructions in order.
struct CountedNode : zelk::proof::Proof {
  CountedNode(int* deaths, zelk::proof::Proof* child) : deaths_(deaths), child_(child) {}
  ~CountedNode() override {
    ++*deaths_;
    zelk::proof::release(child_);
  }
  int* deaths_;
  zelk::proof::Proof* child_;
};

TEST(ProofNode, SharedNodeLivesUntilItsLastHolderLetsGo) {
  int deaths = 0;
  auto* leaf = new CountedNode(&deaths, nullptr);
  EXPECT_EQ(leaf->refcount(), 1);
  leaf->keep();  // a second parent
  auto* left = new CountedNode(&deaths, leaf);
  auto* right = new CountedNode(&deaths, leaf);
  left->release();
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(leaf->refcount(), 1);
  right->release();
  EXPECT_EQ(deaths, 3);
}

}  // namespace
