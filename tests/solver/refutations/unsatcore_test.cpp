// The unsat-core store's pieces that the environment tests cannot reach
// directly: the integer form of clauses and the walk over deep proofs.
#include "solver/refutations/unsatcore.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "tests/solver/refutations/small_stack.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::dpll::Lit;
using zelk::dpll::mk_lit;

// Variable v becomes the integer v + 1, negated for a negative literal, because 0 could not carry
// a sign. In the first row 3 gives 4, negated 7 gives -8 and the skipped 9 leaves nothing. A
// literal and its negation both stay, while a repeated literal is kept once.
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
    // The stale 42 shows that the output is replaced rather than appended to; the last row, whose
    // only variable is skipped, expects an empty list.
    std::vector<int> out{42};
    zelk::UnsatCoreStore::clause_to_dimacs(c.lits.data(), c.lits.size(), skip, out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(UnsatCoreProofWalk, DeepSharedProofIsWalkedOnceWithoutRecursion) {
  auto arena = std::make_shared<zelk::dpll::ClauseArena>();
  // Makes a unit clause over variable `id` that also carries `id` as its clause number, so the
  // collected numbers tell the hypotheses apart.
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
    // A chain takes over one reference to each premise it is given, so the shared hypothesis needs
    // an extra one per level.
    shared->keep();
    chain->add_to_chain(mk_lit(kDepth + 1), shared);
    root = chain;
  }
  // Gives up the reference from creation; the chains hold the others until the root is released.
  shared->release();
  std::vector<std::int32_t> ids;
  // 20000 levels in 256 KiB leave about 13 bytes per level, too little for a call frame. The
  // thread is joined before the helper returns, so `ids` is complete afterwards.
  zelk_test::run_on_small_stack([&] {
    zelk::CNFUnsatCoreStore collector(root);
    ids = collector.clause_ids();
  });
  // Hypotheses 0 to kDepth plus the shared one make kDepth + 2. If the thread could not start, the
  // helper's own assertion only leaves the helper, and this check then stops the test on an empty
  // list.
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
  // The collector holds its own reference to the proof, so the chain can be released before the
  // walk. The error is expected from clause_ids(), not from the constructor.
  chain->release();
  EXPECT_THROW(collector.clause_ids(), zelk::UnsatCoreStore::error);
}

// A store over an engine of its own, in the given mode.
struct CoreStoreBench {
  explicit CoreStoreBench(int mode) {
    config.unsat_core_generation = mode;
    solver = std::make_unique<zelk::DpllSolver>(&config.dpll, &tm);
    store = std::make_unique<zelk::UnsatCoreStore>(solver.get());
  }
  const zelk::Term_* atom(const char* name) {
    return tm.make_constant(tm.make_symbol(name, tm.bool_type));
  }
  // The label guarding `guarded`, which is (not label) or f.
  static const zelk::Term_* label_of(const zelk::Term_* guarded) {
    return guarded->get_child(0)->get_child(0);
  }

  // The solver points into `config` and `tm`, and the store uses the solver. Members are destroyed
  // in reverse order, so this declaration order keeps the pointed-to objects alive longest.
  zelk::Configuration config;
  zelk::TermManager tm;
  std::unique_ptr<zelk::DpllSolver> solver;
  std::unique_ptr<zelk::UnsatCoreStore> store;
};

// Backtrack points take up positions too: "a" is at 0, the push at 1 and "b" at 2. After the pop
// and a new push, "c" lands on position 2 and gets the very same label term.
TEST(UnsatCoreLabels, LabelsAreNumberedByPositionAndComeBackAfterAPop) {
  CoreStoreBench b(3);
  const zelk::Term_* first = b.store->add_formula(b.atom("a"));
  EXPECT_EQ(CoreStoreBench::label_of(first)->to_str(), ".{uclbl}0");
  b.store->push_backtrack_point();
  const zelk::Term_* second = CoreStoreBench::label_of(b.store->add_formula(b.atom("b")));
  EXPECT_EQ(second->to_str(), ".{uclbl}2");
  b.store->pop_backtrack_point();
  b.store->push_backtrack_point();
  EXPECT_EQ(CoreStoreBench::label_of(b.store->add_formula(b.atom("c"))), second);
  // Every label is assumed true, backtrack points skipped.
  std::vector<Lit> assumptions;
  EXPECT_TRUE(b.store->get_assumptions(assumptions));
  ASSERT_EQ(assumptions.size(), 2u);
  for (Lit l : assumptions) EXPECT_FALSE(zelk::dpll::sign(l));
}

TEST(UnsatCoreLabels, OtherModesAssumeNothingAndKeepFormulasAsGiven) {
  for (int mode : {1, 2}) {
    CoreStoreBench b(mode);
    const zelk::Term_* a = b.atom("a");
    EXPECT_EQ(b.store->add_formula(a), a);
    // The 7 is a marker: a false return must leave the caller's vector untouched.
    std::vector<Lit> assumptions{7};
    EXPECT_FALSE(b.store->get_assumptions(assumptions));
    EXPECT_EQ(assumptions, std::vector<Lit>{7});
  }
}

TEST(UnsatCoreTrivial, FalseIsTheCoreUntilThePopThatRemovesIt) {
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    CoreStoreBench b(mode);
    b.store->add_formula(b.atom("a"));
    b.store->push_backtrack_point();
    b.store->add_formula(b.tm.false_term);
    ASSERT_TRUE(b.store->computed());
    // This level opens after false was added, so popping it must keep the core; only the pop of
    // the level holding false clears it.
    b.store->push_backtrack_point();
    b.store->add_formula(b.atom("b"));
    b.store->pop_backtrack_point();
    ASSERT_TRUE(b.store->computed());
    EXPECT_EQ(std::vector<const zelk::Term_*>(b.store->begin(), b.store->end()),
              std::vector<const zelk::Term_*>{b.tm.false_term});
    b.store->pop_backtrack_point();
    EXPECT_FALSE(b.store->computed());
  }
}

// Records what it was handed and answers every formula group.
struct RecordingCoreExtractor : zelk::BooleanUnsatCoreExtractor {
  // Naming every nonzero group makes the core exactly the formulas that reached the extractor with
  // a clause.
  bool operator()(const std::vector<std::vector<int>>& c, const std::vector<int>& g,
                  std::vector<int>& core) override {
    clauses = c;
    groups = g;
    for (int x : g) {
      if (x != 0) core.push_back(x);
    }
    return true;
  }
  std::vector<std::vector<int>> clauses;
  std::vector<int> groups;
};

// Only the clause added right after `a` survives: variables 0 and negated 2 become {-3, 1} in
// group 1. Formula `c` has no clause of its own, so it stays out of the core.
TEST(UnsatCoreClauses, ClausesOfNoFormulaAreDroppedAndOthersGoToTheLatestFormula) {
  CoreStoreBench b(2);
  const zelk::Term_* a = b.atom("a");
  const zelk::Term_* c = b.atom("c");
  b.store->set_trivial_unsat_core();  // nothing recorded: nothing to blame
  EXPECT_FALSE(b.store->computed());
  b.store->add_clause({mk_lit(5)}, zelk::dpll::CRef_Undef);  // before any formula
  b.store->add_formula(a);
  b.store->add_clause({mk_lit(0), mk_lit(2, true)}, zelk::dpll::CRef_Undef);
  b.store->add_clause({}, zelk::dpll::CRef_Undef);  // empty: no clause
  b.store->add_formula(c);
  b.store->push_backtrack_point();
  b.store->add_clause({mk_lit(1)}, zelk::dpll::CRef_Undef);  // after a backtrack point
  RecordingCoreExtractor extractor;
  b.store->set_external_core_extractor(&extractor);
  EXPECT_EQ(std::vector<const zelk::Term_*>(b.store->begin(), b.store->end()),
            std::vector<const zelk::Term_*>{a});
  EXPECT_EQ(extractor.clauses, (std::vector<std::vector<int>>{{-3, 1}}));
  EXPECT_EQ(extractor.groups, std::vector<int>{1});
}

}  // namespace
