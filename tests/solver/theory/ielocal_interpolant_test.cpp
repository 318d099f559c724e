// A refutation that resolves on an equality mixing the sides: x = y, with
// x A-local and y B-local, made by one EUF lemma and used by another. The
// rewriting leaves the mixed step between the two lemmas, the interpolator
// splits x = y at the common c, and the interpolant is checked by a fresh
// environment against A and B.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "solver/api/environment.hpp"
#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/euf/euf_proof.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/preprocessing/term_aig_simplifier.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/refutations/ielocalproofbuilder.hpp"
#include "solver/refutations/interpolator.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/theory_manager.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryManager;
using zelk::dpll::Lit;
using zelk::dpll::mk_lit;
using zelk::dpll::proof::BooleanResolutionChain;
using zelk::dpll::proof::ClauseHyp;
using zelk::dpll::proof::TheoryLemma;
using zelk::dpll::proof::TheoryProof;
namespace euf = zelk::euf;

zelk::TheorySolver* make_mixed_euf(zelk::Configuration::Theory* c, zelk::TermManager* tm,
                                   zelk::DpllSolver*, TheoryManager&) {
  return new zelk::EufSolverInterface(&c->euf, tm);
}

struct MixedFixture : ::testing::Test {
  MixedFixture() {
    const TheoryManager::SlotFactory slots[TheoryManager::NUM_SLOTS] = {
        make_mixed_euf, nullptr, nullptr, nullptr, nullptr, nullptr};
    dpll = new zelk::DpllSolver(&config.dpll, &tm);
    dpll->set_proof_logging(true);
    manager = new TheoryManager(&config.theory, &tm, dpll, slots);
    dpll->set_theory_manager(manager);
    groups->set_dpll(dpll);
    manager->set_classifier(&*groups);
    arena = std::shared_ptr<zelk::dpll::ClauseArena>(std::shared_ptr<void>(), &dpll->arena());
    groups->new_group_index();
    groups->new_group_index();
  }
  ~MixedFixture() override {
    manager->set_classifier(nullptr);
    dpll->set_theory_manager(nullptr);
    delete manager;
    // The classifier gives its clause references back to the engine's
    // arena, so it goes before the engine, as in the environment.
    groups.reset();
    delete dpll;
  }
  const Term_* k(const char* name) { return tm.make_constant(tm.make_symbol(name, U)); }
  // The variable of an atom, recorded in `group` (-1: in none).
  int var(const Term_* atom, int group) {
    int v = -1;
    dpll->make_proxy(atom, v);
    if (group >= 0) groups->add_atom(v, group);
    return v;
  }
  zelk::dpll::CRef clause(std::vector<Lit> lits) {
    return dpll->arena().alloc(false, 0, lits.data(), lits.size(), false, false);
  }
  ClauseHyp* unit(Lit l, int group) {
    const zelk::dpll::CRef c = clause({l});
    groups->add_clause(c, group);
    return new ClauseHyp(arena, c);
  }
  TheoryLemma* lemma(std::vector<Lit> lits, euf::EqProof* p) {
    return new TheoryLemma(arena, clause(lits), new TheoryProof(manager->solver(TheoryManager::EUF), p));
  }

  zelk::Configuration config;
  zelk::TermManager tm;
  zelk::DpllSolver* dpll = nullptr;
  TheoryManager* manager = nullptr;
  std::optional<zelk::itp::AtomClassifier> groups{std::in_place};
  std::shared_ptr<zelk::dpll::ClauseArena> arena;
  const zelk::Type* U = tm.get_simple_type("U", false);
};

TEST_F(MixedFixture, AMixedEqualityBetweenTwoLemmasIsSplitAtTheCommonTerm) {
  const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({U}, U));
  const Term_ *x = k("x"), *u = k("u"), *c = k("c"), *y = k("y"), *d = k("d");
  const Term_* fx = tm.make_term(f, {x});
  const Term_* fy = tm.make_term(f, {y});
  const Term_ *xu = tm.make_equal(x, u), *uc = tm.make_equal(u, c), *cy = tm.make_equal(c, y);
  const Term_ *xy = tm.make_equal(x, y), *q = tm.make_equal(fx, d), *r = tm.make_equal(fy, d);
  // A: x = u, u = c, f(x) = d; B: c = y, f(y) != d.
  const int e1 = var(xu, 0), e2 = var(uc, 0), e3 = var(cy, 1), vq = var(q, 0), vr = var(r, 1);
  const int m = var(xy, -1);
  // x = u, u = c, c = y give x = y.
  auto* chain = new euf::EqTrans(x, y);
  chain->add_step(new euf::EqHyp(x, u, xu));
  chain->add_step(new euf::EqHyp(u, c, uc));
  chain->add_step(new euf::EqHyp(c, y, cy));
  TheoryLemma* l1 = lemma({mk_lit(e1, true), mk_lit(e2, true), mk_lit(e3, true), mk_lit(m)},
                          new euf::EqNeq(xy, chain, nullptr));
  // x = y and f(x) = d give f(y) = d.
  auto* congr = new euf::EqCongr(fy, fx);
  congr->add_arg(new euf::EqHyp(y, x, xy));
  auto* fchain = new euf::EqTrans(fy, d);
  fchain->add_step(congr);
  fchain->add_step(new euf::EqHyp(fx, d, q));
  TheoryLemma* l2 = lemma({mk_lit(m, true), mk_lit(vq, true), mk_lit(vr)}, new euf::EqNeq(r, fchain, nullptr));

  auto* root = new BooleanResolutionChain(l2);
  root->add_to_chain(mk_lit(m), l1);
  root->add_to_chain(mk_lit(vq), unit(mk_lit(vq), 0));
  root->add_to_chain(mk_lit(vr, true), unit(mk_lit(vr, true), 1));
  root->add_to_chain(mk_lit(e1), unit(mk_lit(e1), 0));
  root->add_to_chain(mk_lit(e2), unit(mk_lit(e2), 0));
  root->add_to_chain(mk_lit(e3), unit(mk_lit(e3), 1));

  zelk::itp::IeLocalProofBuilder builder(&*groups);
  ASSERT_TRUE(builder.must_raise(mk_lit(m)));
  zelk::proof::Proof* rewritten = builder.make_ie_local(root);
  for (auto alg : {zelk::itp::Interpolator::MCMILLAN, zelk::itp::Interpolator::SYMMETRIC,
                   zelk::itp::Interpolator::MCMILLAN_PRIME}) {
    SCOPED_TRACE(alg);
    groups->set_A_groups({0});
    zelk::itp::Interpolator itp(dpll, manager, &*groups);
    const Term_* raw = itp.get_interpolant(rewritten, alg);
    ASSERT_NE(raw, nullptr);
    // Folded as the environment folds it (no constants left inside).
    const Term_* i = zelk::TermAigSimplifier(&tm, nullptr)(raw);
    // A and not I, and B and I, are both unsatisfiable; I names neither x,
    // u nor y.
    for (bool a_side : {true, false}) {
      zelk::Configuration plain;
      plain.preprocessor.simplification = 0;
      zelk::Environment env(&plain, &tm, false);
      if (a_side) {
        for (const Term_* t : {xu, uc, q}) env.assert_formula(t);
        env.assert_formula(tm.make_not(i));
      } else {
        env.assert_formula(cy);
        env.assert_formula(tm.make_not(r));
        env.assert_formula(i);
      }
      EXPECT_EQ(env.check(), 0) << (a_side ? "A" : "B") << ": " << i->to_str();
    }
    const std::string text = i->to_str();
    for (const char* local : {" x", " u", " y", "(x", "(u", "(y"})
      EXPECT_EQ(text.find(local), std::string::npos) << text;
  }
  rewritten->release();
  root->release();
}

}  // namespace
