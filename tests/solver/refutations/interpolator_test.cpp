// The propositional systems on hand-made refutations: how a pivot shared by
// A and B, a backtrack pivot and a shared assumption are interpolated.
#include "solver/refutations/interpolator.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "solver/dpll/dpllproof.hpp"
#include "lintova.h"
#include "solver/classifiers/classifier.hpp"
#include "solver/smtlib/debug_scripts.hpp"
#include "solver/theory/theory_manager.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace {

using zelk::Term_;
using zelk::dpll::Lit;
using zelk::dpll::mk_lit;
using zelk::dpll::proof::AssumptionHyp;
using zelk::dpll::proof::BooleanResolutionChain;
using zelk::dpll::proof::ClauseHyp;
using zelk::itp::Interpolator;

struct SystemsFixture {
  zelk::dpll_test::TermEngine engine;
  zelk::itp::AtomClassifier groups;
  // The engine's arena, not owned by the leaves.
  std::shared_ptr<zelk::dpll::ClauseArena> arena;
  int a = -1, s = -1, bt = -1;
  SystemsFixture() {
    engine.s->set_proof_logging(true);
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
    const zelk::dpll::CRef c = clause(lits);
    if (group >= 0) groups.add_clause(c, group);
    return new ClauseHyp(arena, c);
  }
  AssumptionHyp* assumption(Lit l) { return new AssumptionHyp(arena, clause({l})); }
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
    root->add_to_chain(mk_lit(f.s, true), f.hyp({mk_lit(f.s, true)}, 1));
    const Term_* i = f.interpolant(root, k.alg);
    EXPECT_EQ(i->get_symbol(), k.conjunction ? f.engine.tm.and_symbol : f.engine.tm.or_symbol)
        << i->to_str();
    if (k.alg == Interpolator::SYMMETRIC) {
      // (not l or I) and (l or J), both sides disjunctions.
      EXPECT_EQ(i->get_child(0)->get_symbol(), f.engine.tm.or_symbol);
      EXPECT_EQ(i->get_child(1)->get_symbol(), f.engine.tm.or_symbol);
    }
    EXPECT_TRUE(f.truth(i, true));
    EXPECT_FALSE(f.truth(i, false));
    root->release();
  }
}

TEST(Interpolator, ABacktrackPivotIsADisjunctionInEverySystem) {
  for (auto alg : {Interpolator::MCMILLAN, Interpolator::SYMMETRIC, Interpolator::MCMILLAN_PRIME}) {
    SCOPED_TRACE(alg);
    SystemsFixture f;
    auto* root = new BooleanResolutionChain(f.assumption(mk_lit(f.bt)));
    root->add_to_chain(mk_lit(f.bt, true), f.hyp({mk_lit(f.bt, true)}, 0));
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
    auto* root = new BooleanResolutionChain(f.assumption(mk_lit(f.s)));
    root->add_to_chain(mk_lit(f.s, true), f.hyp({mk_lit(f.s, true)}, 1));
    if (alg == Interpolator::SYMMETRIC) {
      try {
        f.interpolant(root, alg);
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
    stray->release();
    root->release();
  }
}

}  // namespace

TEST(InterpolatorDiagnostics, ResolutionSetsFollowTheChainAndDumpInCodeOrder) {
  SystemsFixture f;
  const int x = f.engine.var("x");
  ClauseHyp* start = f.hyp({mk_lit(f.a), mk_lit(f.s)}, 0);
  ClauseHyp* step = f.hyp({mk_lit(f.s, true), mk_lit(x)}, 1);
  ClauseHyp* unknown = f.hyp({mk_lit(x, true)}, 1);
  auto* root = new BooleanResolutionChain(start);
  root->add_to_chain(mk_lit(f.s, true), step);
  root->add_to_chain(mk_lit(x, true), unknown);
  zelk::hsh::HashMap<zelk::proof::Proof*, Interpolator::LitSet> sets;
  sets[start] = Interpolator::get_lit_set(start->clause());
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
  for (Lit l : {mk_lit(3, true), mk_lit(1), mk_lit(12), mk_lit(0, true)}) shown.insert(l);
  testing::internal::CaptureStdout();
  Interpolator::dump_lit_set(shown);
  Interpolator::dump_lit_set(Interpolator::LitSet());
  Interpolator::debug_dump_contra_check(nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "~0 1 ~3 12 \n\n");
  root->release();
}

namespace {

// The truth of a Boolean combination of the fixture's atoms a and s.
bool diag_truth(SystemsFixture& f, const Term_* t, bool a, bool s) {
  zelk::TermManager& tm = f.engine.tm;
  if (t == tm.true_term) return true;
  if (t == tm.false_term) return false;
  if (t == f.engine.atom("a")) return a;
  if (t == f.engine.atom("s")) return s;
  const zelk::Symbol* sym = t->get_symbol();
  if (sym == tm.not_symbol) return !diag_truth(f, t->get_child(0), a, s);
  const bool l = diag_truth(f, t->get_child(0), a, s), r = diag_truth(f, t->get_child(1), a, s);
  EXPECT_TRUE(sym == tm.and_symbol || sym == tm.or_symbol) << t->to_str();
  return sym == tm.and_symbol ? l && r : l || r;
}

}  // namespace

// A clause reads as the disjunction of its literals (a backtrack label left
// out); the hypotheses below a chain split into A and B by their groups,
// lemmas and stray clauses in neither.
TEST(InterpolatorDiagnostics, ClausesAndSidesBelowAChainReadAsFormulas) {
  SystemsFixture f;
  Interpolator itp(f.engine.s.get(), nullptr, &f.groups);
  f.groups.set_A_groups({0});
  ClauseHyp* a_side = f.hyp({mk_lit(f.a), mk_lit(f.s), mk_lit(f.bt, true)}, 0);
  ClauseHyp* b_side = f.hyp({mk_lit(f.s, true)}, 1);
  ClauseHyp* stray = f.hyp({mk_lit(f.a, true)}, -1);
  EXPECT_EQ(itp.get_term(f.engine.s->arena()[f.clause({})]), f.engine.tm.false_term);
  const Term_* clause = itp.get_term(a_side->clause());
  for (int m = 0; m < 4; ++m)
    EXPECT_EQ(diag_truth(f, clause, m & 1, m & 2), (m & 1) || (m & 2)) << m;

  auto* inner = new BooleanResolutionChain(a_side);
  inner->add_to_chain(mk_lit(f.s, true), b_side);
  b_side->keep();
  auto* root = new BooleanResolutionChain(inner);
  root->add_to_chain(mk_lit(f.s, true), b_side);
  root->add_to_chain(mk_lit(f.a, true), stray);
  const auto [a, b] = itp.get_AB(root);
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(diag_truth(f, a, m & 1, m & 2), (m & 1) || (m & 2));
    EXPECT_EQ(diag_truth(f, b, m & 1, m & 2), !(m & 2));
  }

  // Without a theory manager (and so no printer) nothing is written; the
  // chain's clause is still inserted, empty.
  zelk::hsh::HashMap<zelk::proof::Proof*, Interpolator::LitSet> sets;
  EXPECT_NO_THROW(itp.debug_dump_res_check(a, b, root, sets, f.engine.tm.false_term));
  EXPECT_TRUE(sets.find(root) != sets.end());
  root->release();
}

namespace {

// The names in `dir` that start with `prefix`, in order.
std::vector<std::string> diag_files(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether the SMT-LIB v1 benchmark in `path` is satisfiable, by a fresh
// environment.
bool diag_benchmark_sat(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  EXPECT_EQ(text.str().rfind("(benchmark", 0), 0u) << text.str();
  zelk_term f = zelk_from_smtlib1(env, text.str().c_str());
  EXPECT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env) << "\n" << text.str();
  zelk_assert_formula(env, f);
  const bool sat = zelk_solve(env) == ZELK_SAT;
  zelk_destroy_env(env);
  return sat;
}

}  // namespace

// A resolution step's check: for the clause a or x derived from the A
// clause a or s and the B clause not s or x, the partial interpolant s makes
// both benchmarks unsatisfiable, with a going to the A part of the clause
// and x to the B part; a wrong interpolant leaves the A benchmark
// satisfiable. The files go into the working directory.
TEST(InterpolatorDiagnostics, ResolutionChecksHoldForAPartialInterpolant) {
  SystemsFixture f;
  const int x = f.engine.var("x");
  f.groups.add_atom(x, 1);
  zelk::TheoryManager manager(&f.engine.config.theory, &f.engine.tm, f.engine.s.get());
  manager.set_benchmark_printer(zelk::print_formula_benchmark);
  Interpolator itp(f.engine.s.get(), &manager, &f.groups);
  f.groups.set_A_groups({0});
  ClauseHyp* c1 = f.hyp({mk_lit(f.a), mk_lit(f.s)}, 0);
  ClauseHyp* c2 = f.hyp({mk_lit(f.s, true), mk_lit(x)}, 1);
  auto* chain = new BooleanResolutionChain(c1);
  chain->add_to_chain(mk_lit(f.s, true), c2);
  const Term_* partial = itp.get_interpolant(chain, Interpolator::MCMILLAN);
  zelk::hsh::HashMap<zelk::proof::Proof*, Interpolator::LitSet> sets;
  sets[c1] = Interpolator::get_lit_set(c1->clause());
  sets[c2] = Interpolator::get_lit_set(c2->clause());
  sets[chain] = Interpolator::get_resolution(chain, sets);
  const auto [a, b] = itp.get_AB(chain);

  char templ[] = "/tmp/res_checks_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  itp.debug_dump_res_check(a, b, chain, sets, partial);
  itp.debug_dump_res_check(a, b, chain, sets, f.engine.tm.false_term);
  ASSERT_EQ(chdir(cwd), 0);
  const std::vector<std::string> res_a = diag_files(dir, "res_a.");
  const std::vector<std::string> res_b = diag_files(dir, "res_b.");
  ASSERT_EQ(res_a.size(), 2u);
  ASSERT_EQ(res_b.size(), 2u);
  // Numbered one after the other, four digits.
  EXPECT_EQ(res_a[0].size(), std::string("res_a.0001.smt").size()) << res_a[0];
  EXPECT_EQ(std::atoi(res_a[1].c_str() + 6), std::atoi(res_a[0].c_str() + 6) + 1);
  EXPECT_EQ(res_b[0].substr(6), res_a[0].substr(6));
  EXPECT_FALSE(diag_benchmark_sat(dir + "/" + res_a[0]));
  EXPECT_FALSE(diag_benchmark_sat(dir + "/" + res_b[0]));
  EXPECT_TRUE(diag_benchmark_sat(dir + "/" + res_a[1]));
  for (const auto& name : diag_files(dir, "res_")) std::remove((dir + "/" + name).c_str());
  rmdir(dir.c_str());
  chain->release();
}
