// The propositional systems on hand-made refutations: how a pivot shared by
// A and B, a backtrack pivot and a shared assumption are interpolated.
#include "solver/proofs/interpolator.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "solver/dpll/dpllproof.hpp"
#include "solver/proofs/classifier.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace {

using zelk::Term_;
using zelk::dpll::Lit;
using zelk::dpll::mk_lit;
using zelk::dpll::proof::AssumptionHyp;
using zelk::dpll::proof::BooleanResolutionChain;
using zelk::dpll::proof::ClauseHyp;
using zelk::itp::Interpolator;

// Builds small refutations by hand on a real engine. Variable a belongs to group 0, s to groups 0
// and 1, and bt is a backtrack-point atom. Since interpolant() names group 0 as A, a is local to
// A, s is shared, and a clause of group 1 counts as B.
struct SystemsFixture {
  zelk::dpll_test::TermEngine engine;
  zelk::itp::AtomClassifier groups;
  // The engine's arena, not owned by the leaves.
  std::shared_ptr<zelk::dpll::ClauseArena> arena;
  int a = -1, s = -1, bt = -1;
  SystemsFixture() {
    engine.s->set_proof_logging(true);
    // The aliasing constructor with an empty owner yields a pointer without a reference count, so
    // dropping the leaves' copies cannot delete the arena. The engine must therefore outlive the
    // proof nodes.
    arena = std::shared_ptr<zelk::dpll::ClauseArena>(std::shared_ptr<void>(), &engine.s->arena());
    groups.set_dpll(engine.s.get());
    groups.new_group_index();
    groups.new_group_index();
    a = engine.var("a");
    s = engine.var("s");
    bt = engine.s->new_var();
    groups.add_atom(a, 0);
    groups.add_atom(s, 0);
    groups.add_atom(s, 1);
    groups.add_btpoint_atom(bt);
  }
  zelk::dpll::CRef clause(std::vector<Lit> lits) {
    return engine.s->arena().alloc(false, 0, lits.data(), lits.size(), false, false);
  }
  // A clause of `group` (-1: of none).
  ClauseHyp* hyp(std::vector<Lit> lits, int group) {
    // With a negative group the clause is allocated but not registered with the classifier, so it
    // has no side.
    const zelk::dpll::CRef c = clause(lits);
    if (group >= 0) groups.add_clause(c, group);
    return new ClauseHyp(arena, c);
  }
  AssumptionHyp* assumption(Lit l) { return new AssumptionHyp(arena, clause({l})); }
  // A new Interpolator is made for each call, so one fixture can ask about several roots without
  // sharing that object's state.
  const Term_* interpolant(zelk::proof::Proof* root, Interpolator::Algorithm alg) {
    groups.set_A_groups({0});
    Interpolator itp(engine.s.get(), nullptr, &groups);
    return itp.get_interpolant(root, alg);
  }
  // The truth of a Boolean combination of s alone.
  bool truth(const Term_* t, bool s_value) {
    zelk::TermManager& tm = engine.tm;
    if (t == tm.true_term) return true;
    if (t == tm.false_term) return false;
    if (t == engine.atom("s")) return s_value;
    const zelk::Symbol* sym = t->get_symbol();
    if (sym == tm.not_symbol) return !truth(t->get_child(0), s_value);
    const bool l = truth(t->get_child(0), s_value), r = truth(t->get_child(1), s_value);
    EXPECT_TRUE(sym == tm.and_symbol || sym == tm.or_symbol) << t->to_str();
    return sym == tm.and_symbol ? l && r : l || r;
  }
};

TEST(Interpolator, ASharedPivotIsJoinedAsEachSystemColoursIt) {
  struct Case {
    Interpolator::Algorithm alg;
    bool conjunction;  // the connective the pivot's step makes
  };
  const Case cases[] = {{Interpolator::MCMILLAN, true},
                        {Interpolator::SYMMETRIC, true},
                        {Interpolator::MCMILLAN_PRIME, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.alg);
    SystemsFixture f;
    // A: {s}; B: {not s}; resolved on the shared s.
    auto* root = new BooleanResolutionChain(f.hyp({mk_lit(f.s)}, 0));
    // The pivot is given as it occurs in the added premise, here not s, while the chain so far
    // holds s. The other chains follow the same convention.
    root->add_to_chain(mk_lit(f.s, true), f.hyp({mk_lit(f.s, true)}, 1));
    const Term_* i = f.interpolant(root, k.alg);
    EXPECT_EQ(i->get_symbol(), k.conjunction ? f.engine.tm.and_symbol : f.engine.tm.or_symbol)
        << i->to_str();
    if (k.alg == Interpolator::SYMMETRIC) {
      // (not l or I) and (l or J), both sides disjunctions.
      EXPECT_EQ(i->get_child(0)->get_symbol(), f.engine.tm.or_symbol);
      EXPECT_EQ(i->get_child(1)->get_symbol(), f.engine.tm.or_symbol);
    }
    // A says s, so the interpolant must hold when s is true; B says not s, so it must fail when s
    // is false. Whatever connective a system makes, the result is equivalent to s.
    EXPECT_TRUE(f.truth(i, true));
    EXPECT_FALSE(f.truth(i, false));
    // Released while f is alive, because the leaves point into its arena.
    root->release();
  }
}

TEST(Interpolator, ABacktrackPivotIsADisjunctionInEverySystem) {
  for (auto alg : {Interpolator::MCMILLAN, Interpolator::SYMMETRIC, Interpolator::MCMILLAN_PRIME}) {
    SCOPED_TRACE(alg);
    SystemsFixture f;
    auto* root = new BooleanResolutionChain(f.assumption(mk_lit(f.bt)));
    root->add_to_chain(mk_lit(f.bt, true), f.hyp({mk_lit(f.bt, true)}, 0));
    // The single clause {not bt} is in A and nothing comes from B, so the interpolant has to be
    // false. The symbol check also wants the term kept as a disjunction and not folded to the
    // constant.
    const Term_* i = f.interpolant(root, alg);
    EXPECT_EQ(i->get_symbol(), f.engine.tm.or_symbol) << i->to_str();
    EXPECT_FALSE(f.truth(i, true));
    root->release();
  }
}

TEST(Interpolator, ASharedAssumptionIsRefusedOnlyByTheSymmetricSystem) {
  for (auto alg : {Interpolator::MCMILLAN, Interpolator::SYMMETRIC, Interpolator::MCMILLAN_PRIME}) {
    SCOPED_TRACE(alg);
    SystemsFixture f;
    // The assumption s is resolved with the B clause {not s}, so the assumed literal's variable
    // occurs in both groups.
    auto* root = new BooleanResolutionChain(f.assumption(mk_lit(f.s)));
    root->add_to_chain(mk_lit(f.s, true), f.hyp({mk_lit(f.s, true)}, 1));
    if (alg == Interpolator::SYMMETRIC) {
      try {
        f.interpolant(root, alg);
        // Reached just when nothing was thrown; it records the failure without throwing, so the
        // releases below still run.
        ADD_FAILURE() << "no refusal";
      } catch (const zelk::Exception& e) {
        EXPECT_STREQ(e.what(), "Assumption literal shared by A and B");
      }
    } else {
      EXPECT_NO_THROW(f.interpolant(root, alg));
    }
    // A hypothesis of no group and no assumption has no side.
    auto* stray = f.hyp({mk_lit(f.a)}, -1);
    EXPECT_THROW(f.interpolant(stray, alg), zelk::Exception);
    // stray is in no chain, so it needs a release of its own.
    stray->release();
    root->release();
  }
}

}  // namespace

TEST(InterpolatorDiagnostics, ResolutionSetsFollowTheChainAndDumpInCodeOrder) {
  SystemsFixture f;
  // x is put in no group, which is enough here: get_resolution is called without an instance and
  // receives just the chain and the sets.
  const int x = f.engine.var("x");
  ClauseHyp* start = f.hyp({mk_lit(f.a), mk_lit(f.s)}, 0);
  ClauseHyp* step = f.hyp({mk_lit(f.s, true), mk_lit(x)}, 1);
  ClauseHyp* unknown = f.hyp({mk_lit(x, true)}, 1);
  auto* root = new BooleanResolutionChain(start);
  // {a, s} with {not s, x} on s leaves {a, x}; the next step on x leaves {a}.
  root->add_to_chain(mk_lit(f.s, true), step);
  root->add_to_chain(mk_lit(x, true), unknown);
  zelk::hsh::HashMap<zelk::proof::Proof*, Interpolator::LitSet> sets;
  sets[start] = Interpolator::get_lit_set(start->clause());
  // unknown is left out of the map on purpose, to exercise a premise without a set.
  sets[step] = Interpolator::get_lit_set(step->clause());
  EXPECT_EQ(sets[start].size(), 2u);
  // The last premise has no set: it counts as empty, so x stays out only
  // because its negation is the pivot; the premise gets an empty entry.
  const Interpolator::LitSet res = Interpolator::get_resolution(root, sets);
  EXPECT_TRUE(sets.find(unknown) != sets.end());
  EXPECT_TRUE(sets[unknown].empty());
  std::vector<Lit> got;
  for (Lit l : res) got.push_back(l);
  EXPECT_EQ(got, std::vector<Lit>{mk_lit(f.a)});
  // The premises' sets are untouched.
  EXPECT_EQ(sets[start].size(), 2u);

  Interpolator::LitSet shown;
  // Inserted out of order so that the dump has to sort. Having 12 after ~3 shows that the order is
  // numeric, since a text sort would put 12 before 3.
  for (Lit l : {mk_lit(3, true), mk_lit(1), mk_lit(12), mk_lit(0, true)}) shown.insert(l);
  testing::internal::CaptureStdout();
  Interpolator::dump_lit_set(shown);
  Interpolator::dump_lit_set(Interpolator::LitSet());
  Interpolator::debug_dump_contra_check(nullptr, nullptr);
  // The first set prints its literals with a space after each and then a newline, the empty set
  // prints a bare newline, and the check with two null arguments adds nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "~0 1 ~3 12 \n\n");
  root->release();
}
