#include "solver/proofs/proof.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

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

// Letting go of the root of a very deep proof deletes every node without
// recursing once per level: on a 256 KiB stack a recursive release of a
// million-deep chain would overflow it.
TEST(ProofNode, ReleasingADeepChainNeedsNoDeepStack) {
  int deaths = 0;
  constexpr int kDepth = 1000000;
  zelk::proof::Proof* root = nullptr;
  for (int i = 0; i < kDepth; ++i) root = new CountedNode(&deaths, root);
  std::function<void()> release_root = [&] { root->release(); };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* fn) -> void* {
                  (*static_cast<std::function<void()>*>(fn))();
                  return nullptr;
                },
                &release_root),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(deaths, kDepth);
}

}  // namespace
