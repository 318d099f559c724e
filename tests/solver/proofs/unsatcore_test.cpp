// The unsat-core store's pieces that the environment tests cannot reach
// directly: the integer form of clauses and the walk over deep proofs.
#include "solver/proofs/unsatcore.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <vector>

#include "solver/dpll/dpllproof.hpp"

namespace {

using zelk::dpll::Lit;
using zelk::dpll::mk_lit;

TEST(UnsatCoreDimacs, ClausesBecomeSortedSignedListsWithoutBacktrackVariables) {
  struct Case {
    std::vector<Lit> lits;
    std::vector<int> skip;
    std::vector<int> expected;
  };
  const Case cases[] = {
      // Variables 3 (positive), 7 (negative) and a backtrack variable 9.
      {{mk_lit(3), mk_lit(7, true), mk_lit(9, true)}, {9}, {-8, 4}},
      {{mk_lit(0), mk_lit(0, true)}, {}, {-1, 1}},
      {{mk_lit(5, true), mk_lit(2), mk_lit(5, true)}, {}, {-6, 3}},
      {{mk_lit(4)}, {4}, {}},
  };
  for (const Case& c : cases) {
    zelk::hsh::HashSet<int> skip;
    for (int v : c.skip) skip.insert(v);
    std::vector<int> out{42};
    zelk::UnsatCoreStore::clause_to_dimacs(c.lits.data(), c.lits.size(), skip, out);
    EXPECT_EQ(out, c.expected);
  }
}

// Runs `fn` on a thread with a small fixed stack, so that a walk recursing
// once per proof level would overflow it.
template <class Fn>
void run_with_small_core_stack(Fn fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<Fn*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(UnsatCoreProofWalk, DeepSharedProofIsWalkedOnceWithoutRecursion) {
  auto arena = std::make_shared<zelk::dpll::ClauseArena>();
  auto hyp = [&](std::int32_t id) {
    Lit l = mk_lit(id);
    return new zelk::dpll::proof::ClauseHyp(arena, arena->alloc(false, id, &l, 1, false, false));
  };
  // Every level resolves the previous chain with a new hypothesis and with
  // one hypothesis shared by all levels.
  constexpr int kDepth = 20000;
  zelk::proof::Proof* shared = hyp(kDepth + 1);
  zelk::proof::Proof* root = hyp(0);
  for (int i = 1; i <= kDepth; ++i) {
    auto* chain = new zelk::dpll::proof::BooleanResolutionChain(root);
    chain->add_to_chain(mk_lit(i), hyp(i));
    shared->keep();
    chain->add_to_chain(mk_lit(kDepth + 1), shared);
    root = chain;
  }
  shared->release();
  std::vector<std::int32_t> ids;
  run_with_small_core_stack([&] {
    zelk::CNFUnsatCoreStore collector(root);
    ids = collector.clause_ids();
  });
  ASSERT_EQ(ids.size(), static_cast<size_t>(kDepth) + 2);
  std::vector<bool> seen(kDepth + 2, false);
  for (std::int32_t id : ids) {
    ASSERT_FALSE(seen[static_cast<size_t>(id)]) << id;
    seen[static_cast<size_t>(id)] = true;
  }
  root->release();
}

TEST(UnsatCoreProofWalk, MissingPremiseIsRefusedRatherThanLosingClauses) {
  auto arena = std::make_shared<zelk::dpll::ClauseArena>();
  Lit l = mk_lit(1);
  auto* chain = new zelk::dpll::proof::BooleanResolutionChain(
      new zelk::dpll::proof::ClauseHyp(arena, arena->alloc(false, 1, &l, 1, false, false)));
  chain->add_to_chain(mk_lit(1), nullptr);
  zelk::CNFUnsatCoreStore collector(chain);
  chain->release();
  EXPECT_THROW(collector.clause_ids(), zelk::UnsatCoreStore::error);
}

}  // namespace
