// The linear-arithmetic theory solver driven directly, as the theory manager
// drives it: the treatment of atoms and equalities, the EUF fragment, checks
// with conflicts and lazy explanations, split and unit lemmas, retraction,
// received equalities, models and the refusal of integer problems.
#include "solver/la/la_solver_interface.hpp"
#include "solver/simplification/std_term_simplifier.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/la/la_proof.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_eq.hpp"

namespace {

using zelk::LaSolverInterface;
using zelk::QNumber;
using zelk::Term_;
using zelk::TheoryLit;

// A received equality whose owner explains it by one literal.
class ExplainedEq : public zelk::TheoryEq {
 public:
  ExplainedEq(const Term_* a, const Term_* b, TheoryLit why) : TheoryEq(a, b), why_(why) {}
  bool explain(std::vector<TheoryLit>& out, zelk::dpll::proof::TheoryProof**) override {
    out.push_back(why_);
    return true;
  }
  TheoryEq* new_copy() const override { return new ExplainedEq(*this); }
  void destroy() override { delete this; }

 private:
  TheoryLit why_;
};

class LaIfaceTest : public ::testing::Test {
 protected:
  LaIfaceTest() { config.theory.la.deduction_enabled = true; }

  LaSolverInterface& solver() {
    if (!la) la = std::make_unique<LaSolverInterface>(&config.theory.la, &tm);
    return *la;
  }
  const Term_* var(const char* name, const zelk::Type* sort = nullptr) {
    return tm.make_constant(tm.make_symbol(name, sort != nullptr ? sort : tm.real_type));
  }
  const Term_* n(int v) { return tm.make_number(QNumber(v)); }
  const Term_* plus(const Term_* a, const Term_* b) { return tm.make_plus(a, b); }
  const Term_* leq(const Term_* a, const Term_* b) { return tm.make_leq(a, b); }
  const Term_* eq(const Term_* a, const Term_* b) { return tm.make_equal(a, b); }
  void tell(const Term_* atom) {
    auto [taken, wants] = solver().tell_atom(atom);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(wants);
  }
  std::string lits(const std::vector<TheoryLit>& ls) {
    std::string s;
    for (TheoryLit l : ls) {
      if (l.sign()) s += '~';
      s += l.atom()->to_str();
      s += ' ';
    }
    return s;
  }

  zelk::TermManager tm;
  zelk::Configuration config;
  std::unique_ptr<LaSolverInterface> la;
};

TEST_F(LaIfaceTest, ClaimsArithmeticAtomsOnly) {
  const Term_* x = var("x");
  const Term_* y = var("y");
  const Term_* u = var("u", tm.get_simple_type("U", false));
  const Term_* v = var("v", tm.get_simple_type("U", false));
  EXPECT_TRUE(solver().should_handle(leq(x, y)));
  EXPECT_TRUE(solver().should_handle(eq(x, plus(y, n(1)))));
  EXPECT_FALSE(solver().should_handle(eq(u, v)));
  EXPECT_FALSE(solver().tell_atom(eq(u, v)).first);
  // An equality over another sort is alien exactly when a side is.
  EXPECT_TRUE(solver().is_alien(eq(u, v)));
  EXPECT_FALSE(solver().is_alien(eq(x, y)));
  EXPECT_STREQ(solver().get_name(), "la");
}

TEST_F(LaIfaceTest, EqualityTreatmentFollowsTheOptions) {
  const Term_* x = var("x");
  const Term_* y = var("y");
  const Term_* e = eq(x, y);
  // Rational equality with splitting on: split-managed, one constraint,
  // queued for a split.
  tell(e);
  EXPECT_EQ(solver().split_info(e), LaSolverInterface::kSplitManaged);
  EXPECT_EQ(solver().eqs_to_split().size(), 1u);
  EXPECT_EQ(solver().term_mapper().next_constraint(), 2);
  solver().retract_atom(e);
  EXPECT_EQ(solver().term_mapper().next_constraint(), 1);
  EXPECT_TRUE(solver().eqs_to_split().empty());
  // Splitting off: a disequality-capable pair, never split.
  config.theory.la.split_rat_eq = false;
  tell(e);
  EXPECT_EQ(solver().split_info(e), 0u);
  EXPECT_EQ(solver().term_mapper().next_constraint(), 3);
  solver().retract_atom(e);
  // An integer equality with both the integer layer and splitting off is
  // undecided.
  config.theory.la.laz_enabled = false;
  const Term_* i = var("i", tm.int_type);
  const Term_* j = var("j", tm.int_type);
  tell(eq(i, j));
  ASSERT_EQ(solver().undecided_eqs().size(), 1u);
  EXPECT_TRUE(solver().has_int_constraints());
  solver().retract_atom(eq(i, j));
  EXPECT_TRUE(solver().undecided_eqs().empty());
  // Integer constraints, once seen, keep the integer layer.
  EXPECT_TRUE(solver().has_int_constraints());
  EXPECT_EQ(solver().term_mapper().next_var(), 1);
  // Made split-managed later (the integer layer switched on), it still
  // holds its negation's constraint, which its retraction releases too.
  tell(eq(i, j));
  const int c = solver().term_mapper().lit_to_constraint(TheoryLit(eq(i, j)));
  const int c2 = solver().term_mapper().lit_to_constraint(TheoryLit(eq(i, j), true));
  config.theory.la.laz_enabled = true;
  solver().check_split_eqs();
  EXPECT_TRUE(solver().undecided_eqs().empty());
  EXPECT_EQ(solver().split_info(eq(i, j)),
            LaSolverInterface::kSplitManaged | LaSolverInterface::kSplitDelayed);
  solver().retract_atom(eq(i, j));
  EXPECT_FALSE(solver().simplex().has_constraint(c));
  EXPECT_FALSE(solver().simplex().has_constraint(c2));
  EXPECT_EQ(solver().term_mapper().next_constraint(), c);
}

// Integer equalities left undecided are made split-managed once the integer
// layer runs; one that mixes the two sides of an interpolation query is kept
// back when mixed splits are refused, and also when they are allowed but
// nothing needs its split: its negation is not held as a disequality. Once
// the negation is held and no integer model shows the sides apart, it is
// split.
TEST_F(LaIfaceTest, MixedIntegerEqualitiesStayUnsplitWhenMixedSplitsAreRefused) {
  const Term_* i = var("i", tm.int_type);
  const Term_* j = var("j", tm.int_type);
  const Term_* h = var("h", tm.int_type);
  const Term_* mixed = eq(i, j);
  const Term_* pure = eq(i, h);
  struct Case {
    bool split_mixed;
    bool negation_held;
    bool mixed_kept;
  };
  for (const Case k : {Case{true, false, true}, Case{true, true, false}, Case{false, false, true},
                       Case{false, true, true}}) {
    SCOPED_TRACE(std::to_string(k.split_mixed) + " " + std::to_string(k.negation_held));
    la.reset();
    config.theory.la.interpolation_laz_split_mixed_eq = k.split_mixed;
    // Both equalities are left undecided while the integer layer is off.
    config.theory.la.laz_enabled = false;
    config.theory.la.split_rat_eq = false;
    // Side A speaks of i and h only, side B of j only.
    zelk::DpllSolver dpll(&config.dpll, &tm);
    zelk::itp::AtomClassifier classifier;
    classifier.set_dpll(&dpll);
    classifier.new_group_index();
    classifier.new_group_index();
    int a_atom = -1, b_atom = -1;
    dpll.make_proxy(leq(plus(i, h), n(0)), a_atom);
    dpll.make_proxy(leq(j, n(0)), b_atom);
    classifier.add_atom(a_atom, 0);
    classifier.add_atom(b_atom, 1);
    classifier.set_A_groups({0});
    ASSERT_TRUE(classifier.term_is_mixed(mixed));
    ASSERT_FALSE(classifier.term_is_mixed(pure));
    solver().set_classifier(&classifier);
    tell(mixed);
    tell(pure);
    ASSERT_EQ(solver().undecided_eqs().size(), 2u);
    if (k.negation_held) {
      ASSERT_TRUE(solver().assume(TheoryLit(mixed, true)));
      ASSERT_TRUE(solver().check(false));
    }
    config.theory.la.laz_enabled = true;
    solver().check_split_eqs();
    EXPECT_EQ(solver().split_info(pure),
              LaSolverInterface::kSplitManaged | LaSolverInterface::kSplitDelayed);
    EXPECT_EQ(solver().split_info(mixed),
              k.mixed_kept ? 0u
                           : LaSolverInterface::kSplitManaged | LaSolverInterface::kSplitDelayed);
    EXPECT_EQ(solver().undecided_eqs(),
              k.mixed_kept ? std::vector<const Term_*>{mixed} : std::vector<const Term_*>{});
    // The next round queues the managed ones; the kept one is not queued
    // while its negation stays as it is.
    solver().check_split_eqs();
    EXPECT_EQ(solver().eqs_to_split().size(), k.mixed_kept ? 1u : 2u);
    EXPECT_EQ(solver().undecided_eqs().size(), k.mixed_kept ? 1u : 0u);
    la.reset();
  }
}

TEST_F(LaIfaceTest, PositiveOnlyEqualitiesStayDelayed) {
  const Term_* x = var("x");
  const Term_* y = var("y");
  const Term_* e = eq(x, y);
  zelk::PolarityChecker polarity(&tm);
  polarity.add_literal(e, false);
  solver().set_polarity_checker(&polarity);
  tell(e);
  EXPECT_EQ(solver().split_info(e),
            LaSolverInterface::kSplitManaged | LaSolverInterface::kSplitDelayed);
  EXPECT_TRUE(solver().eqs_to_split().empty());
  // Its negation assumed: ignored, and still not queued.
  EXPECT_TRUE(solver().assume(TheoryLit(e, true)));
  EXPECT_TRUE(solver().eqs_to_split().empty());
  EXPECT_TRUE(solver().check(false));
}

TEST_F(LaIfaceTest, TrivialAtomsBecomeUnitLemmas) {
  config.proof_generation = true;
  const Term_* x = var("x");
  // Built without simplification, so that the atoms reach the solver.
  tm.simplification_enabled = false;
  const Term_* t = leq(plus(x, n(1)), plus(x, n(2)));
  const Term_* f = leq(plus(x, n(3)), plus(x, n(2)));
  tm.simplification_enabled = true;
  tell(t);
  tell(f);
  ASSERT_TRUE(solver().check(true));
  ASSERT_TRUE(solver().has_lemmas());
  std::vector<TheoryLit> out;
  auto d1 = solver().get_lemma(out);
  EXPECT_EQ(lits(out), lits({TheoryLit(f, true)}));
  EXPECT_EQ(d1.flags, 0u);
  zelk::proof::Proof* p = solver().get_lemma_proof(d1.handle);
  ASSERT_NE(dynamic_cast<zelk::la::LaUnitLemma*>(p), nullptr);
  zelk::proof::release(p);
  solver().get_lemma(out);
  EXPECT_EQ(lits(out), lits({TheoryLit(t)}));
  EXPECT_FALSE(solver().has_lemmas());
}

TEST_F(LaIfaceTest, SplitLemmaReusesExistingAtomsAndComesBackWhenRetracted) {
  config.proof_generation = true;
  const Term_* x = var("x");
  const Term_* y = var("y");
  const Term_* e = eq(x, y);
  const Term_* xy = leq(x, y);
  tell(xy);
  tell(e);
  ASSERT_TRUE(solver().check(false));
  ASSERT_TRUE(solver().has_lemmas());
  std::vector<TheoryLit> out;
  auto d = solver().get_lemma(out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], TheoryLit(e));
  EXPECT_EQ(out[1], TheoryLit(xy, true));
  const Term_* yx = out[2].atom();
  EXPECT_EQ(d.flags, 15u);
  EXPECT_EQ(d.dep_term, e);
  // x <= y was an input atom: not a split atom; y <= x is one.
  EXPECT_TRUE(solver().split_atoms().find(TheoryLit(xy)) == solver().split_atoms().end());
  EXPECT_FALSE(solver().split_atoms().find(TheoryLit(yx)) == solver().split_atoms().end());
  EXPECT_EQ(solver().split_info(yx), reinterpret_cast<std::uint64_t>(e));
  EXPECT_EQ(solver().num_equalities_split(), 1u);
  zelk::proof::Proof* p = solver().get_lemma_proof(d.handle);
  auto* split = dynamic_cast<zelk::la::LaEqSplitLemma*>(p);
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->leq_atom2, yx);
  zelk::proof::release(p);
  EXPECT_FALSE(solver().has_lemmas());
  solver().retract_lemma(d.handle);
  EXPECT_TRUE(solver().has_lemmas());
  EXPECT_EQ(solver().get_stats().front(),
            (std::pair<std::string, std::string>("num equalities split", "1")));
}

TEST_F(LaIfaceTest, ConflictsImplicationsAndLazyExplanations) {
  const Term_* x = var("x");
  const Term_* y = var("y");
  const Term_* a1 = leq(x, n(1));
  const Term_* a2 = leq(y, n(2));
  const Term_* a3 = leq(plus(x, y), n(3));
  const Term_* a4 = leq(x, n(5));
  const Term_* a5 = leq(n(4), plus(x, y));
  for (const Term_* a : {a1, a2, a3, a4, a5}) tell(a);
  solver().new_decision_level();
  solver().assume(TheoryLit(a1));
  solver().assume(TheoryLit(a2));
  ASSERT_TRUE(solver().check(true));
  // x <= 5 follows from x <= 1, and x + y <= 3 (not 4 <= x + y) from both;
  // each is explained as the manager asks, right after it is handed out.
  std::vector<std::pair<TheoryLit, std::size_t>> implied;
  for (TheoryLit l = solver().get_next_implied(); !l.is_undef(); l = solver().get_next_implied()) {
    std::vector<TheoryLit> why;
    ASSERT_TRUE(solver().get_explanation(l, true, why));
    for (TheoryLit r : why) EXPECT_TRUE(r == TheoryLit(a1) || r == TheoryLit(a2)) << lits(why);
    implied.emplace_back(l, why.size());
  }
  std::string all;
  for (const auto& [l, size] : implied) all += lits({l});
  EXPECT_NE(all.find(lits({TheoryLit(a4)})), std::string::npos) << all;
  // A threshold of 1 refuses a two-reason explanation unless required.
  config.theory.la.lazy_expl_threshold = 1;
  for (const auto& [l, size] : implied) {
    std::vector<TheoryLit> why;
    EXPECT_EQ(solver().get_explanation(l, false, why), size <= 1) << lits({l});
    EXPECT_TRUE(solver().get_explanation(l, true, why));
    EXPECT_EQ(why.size(), size);
  }
  // The conflict of the two levels.
  solver().new_decision_level();
  solver().assume(TheoryLit(a5));
  ASSERT_FALSE(solver().check(true));
  std::vector<TheoryLit> conflict;
  solver().get_conflict(conflict);
  EXPECT_EQ(conflict.size(), 3u) << lits(conflict);
  // Backtracking pops exactly the last level.
  solver().cancel_until(1);
  EXPECT_EQ(solver().simplex().constraint_stack_size(), 2u);
  EXPECT_TRUE(solver().check(false));
  solver().cancel_until(0);
  EXPECT_EQ(solver().simplex().constraint_stack_size(), 0u);
}

TEST_F(LaIfaceTest, EufFragmentHoldsAssumptionsBackUntilItEnds) {
  config.theory.la.detect_euf_fragment = true;
  const Term_* x = var("x");
  const Term_* y = var("y");
  tell(eq(x, n(3)));
  tell(eq(x, y));
  EXPECT_TRUE(solver().in_euf_fragment());
  solver().new_decision_level();
  solver().assume(TheoryLit(eq(x, n(3))));
  EXPECT_TRUE(solver().check(false));
  EXPECT_EQ(solver().simplex().constraint_stack_size(), 0u);
  EXPECT_EQ(solver().get_model_value(x), nullptr);
  // A sum ends the fragment: the held assumption reaches the simplex.
  const Term_* s = leq(plus(x, y), n(1));
  tell(s);
  EXPECT_FALSE(solver().in_euf_fragment());
  EXPECT_NE(solver().simplex().constraint_stack_size(), 0u);
  EXPECT_EQ(solver().eqs_to_split().size(), 2u);
  // Retracting the atom that ended it brings the fragment back.
  solver().cancel_until(0);
  solver().retract_atom(s);
  EXPECT_TRUE(solver().in_euf_fragment());
}

TEST_F(LaIfaceTest, ModelsAndEqualityInTheModel) {
  const Term_* x = var("x");
  const Term_* y = var("y");
  const Term_* lo = leq(n(1), x);
  const Term_* hi = leq(x, n(1));
  const Term_* yb = leq(y, n(5));
  for (const Term_* a : {lo, hi, yb}) tell(a);
  solver().new_decision_level();
  solver().assume(TheoryLit(lo));
  solver().assume(TheoryLit(hi));
  solver().assume(TheoryLit(yb, true));
  ASSERT_TRUE(solver().check(false));
  solver().build_abstract_model();
  solver().build_model();
  EXPECT_EQ(solver().get_model_value(x), n(1));
  // A compound term without a variable of its own is evaluated.
  EXPECT_EQ(solver().get_model_value(plus(x, n(2))), n(3));
  EXPECT_EQ(solver().equal_in_model(x, n(1)), zelk::l_True);
  // y > 5: y and 5 + 0 differ by delta only; the difference is recorded.
  EXPECT_EQ(solver().equal_in_model(y, n(5)), zelk::l_False);
  EXPECT_EQ(solver().model_equations().size(), 1u);
  solver().build_model();
  const Term_* vy = solver().get_model_value(y);
  QNumber q;
  ASSERT_TRUE(tm.is_number(vy->get_symbol(), &q));
  EXPECT_TRUE(QNumber(5) < q);
  EXPECT_TRUE(solver().is_interesting_interface_equality(
      n(2),
      tm.make_term(tm.make_symbol("g", tm.get_function_type({tm.real_type}, tm.real_type)), {x})));
}

TEST_F(LaIfaceTest, ReceivedEqualitiesJoinOnlyWithAlienTerms) {
  const zelk::Type* rr = tm.get_function_type({tm.real_type}, tm.real_type);
  const Term_* x = var("x");
  const Term_* y = var("y");
  const Term_* fx = tm.make_term(tm.make_symbol("f", rr), {x});
  zelk::TheoryEq plain(x, y);
  tell(leq(x, y));
  EXPECT_TRUE(solver().assume(&plain));
  EXPECT_EQ(solver().term_mapper().next_constraint(), 3);
  // f(x) is alien: from now on equalities are mapped, once each.
  const Term_* a = leq(fx, n(0));
  tell(a);
  solver().new_decision_level();
  const Term_* p = tm.make_constant(tm.make_symbol("p", tm.bool_type));
  ExplainedEq e1(fx, n(2), TheoryLit(p));
  EXPECT_TRUE(solver().assume(&e1));
  EXPECT_EQ(solver().term_mapper().next_constraint(), 6);
  solver().assume(TheoryLit(a));
  EXPECT_FALSE(solver().check(true));
  std::vector<TheoryLit> conflict;
  solver().get_conflict(conflict);
  // The received equality stands as its owner's reason.
  ASSERT_EQ(conflict.size(), 2u);
  EXPECT_TRUE((conflict[0] == TheoryLit(a) && conflict[1] == TheoryLit(p)) ||
              (conflict[1] == TheoryLit(a) && conflict[0] == TheoryLit(p)))
      << lits(conflict);
  solver().cancel_until(0);
  // Two different numerals: a conflict at once, until backtracking.
  solver().new_decision_level();
  zelk::TheoryEq bad(n(1), n(2));
  EXPECT_FALSE(solver().assume(&bad));
  EXPECT_FALSE(solver().check(true));
  EXPECT_FALSE(solver().check(true));
  ExplainedEq bad_copy_check(n(1), n(2), TheoryLit(p));
  solver().cancel_until(0);
  solver().new_decision_level();
  EXPECT_FALSE(solver().assume(&bad_copy_check));
  solver().get_conflict(conflict);
  EXPECT_EQ(lits(conflict), lits({TheoryLit(p)}));
  solver().cancel_until(0);
  EXPECT_TRUE(solver().check(true));
  // Retracting the alien atom releases the equality's constraint.
  solver().retract_atom(a);
  EXPECT_EQ(solver().term_mapper().next_constraint(), 3);
}

TEST_F(LaIfaceTest, TheIntegerExtensionIsBuiltAtTheFirstCheckAfterAnIntegerAtom) {
  const Term_* i = var("i", tm.int_type);
  const Term_* x = var("x");
  tell(leq(x, n(1)));
  EXPECT_TRUE(solver().check(false));
  // An if-then-else between numerals is no integer variable.
  const Term_* c = tm.make_leq(x, n(0));
  const Term_* ite = tm.make_term_ite(c, n(1), n(2));
  tell(leq(ite, n(1)));
  EXPECT_FALSE(solver().has_int_constraints());
  EXPECT_TRUE(solver().check(false));
  EXPECT_EQ(solver().laz(), nullptr);
  tell(leq(i, n(3)));
  EXPECT_TRUE(solver().has_int_constraints());
  EXPECT_TRUE(solver().check(true));
  ASSERT_NE(solver().laz(), nullptr);
  // It stays once built, also when its atom goes.
  solver().cancel_until(0);
  solver().retract_atom(leq(i, n(3)));
  EXPECT_TRUE(solver().check(false));
  EXPECT_NE(solver().laz(), nullptr);
}

TEST_F(LaIfaceTest, DifferenceAtomsImpliedAlongAPathOfTheGraph) {
  for (const bool deduce : {true, false}) {
    SCOPED_TRACE(deduce);
    la.reset();
    config.theory.la.dl_enabled = true;
    config.theory.la.deduction_enabled = deduce;
    const Term_* x = var("x", tm.int_type);
    const Term_* y = var("y", tm.int_type);
    const Term_* z = var("z", tm.int_type);
    // Bounds that the graph's values meet with equality, so that each new
    // edge starts a search.
    const Term_* xy = leq(plus(x, n(2)), y);      // x - y <= -2
    const Term_* yz = leq(plus(y, n(3)), z);      // y - z <= -3
    const Term_* loose = leq(plus(x, n(4)), z);   // x - z <= -4: implied
    const Term_* tight = leq(plus(x, n(6)), z);   // x - z <= -6: open
    const Term_* beyond = leq(z, plus(x, n(4)));  // x - z >= -4: implied false
    for (const Term_* a : {xy, yz, loose, tight, beyond}) tell(a);
    solver().new_decision_level();
    solver().assume(TheoryLit(xy));
    solver().assume(TheoryLit(yz));
    ASSERT_TRUE(solver().check(true));
    // Both back ends may find the same atom; the manager skips the copy.
    std::set<std::string> implied;
    for (TheoryLit l = solver().get_next_implied(); !l.is_undef();
         l = solver().get_next_implied()) {
      std::vector<TheoryLit> why;
      ASSERT_TRUE(solver().get_explanation(l, true, why));
      const std::set<std::string> reasons{lits({why.at(0)}), lits({why.at(1)})};
      EXPECT_EQ(why.size(), 2u) << lits({l});
      EXPECT_EQ(reasons, (std::set<std::string>{lits({TheoryLit(xy)}), lits({TheoryLit(yz)})}));
      implied.insert(lits({l}));
    }
    std::set<std::string> expected;
    if (deduce) expected = {lits({TheoryLit(loose)}), lits({TheoryLit(beyond, true)})};
    EXPECT_EQ(implied, expected);
    // The implied atom, once assumed, is not pushed: its reason holds it.
    // The explanation stays available after the next check.
    solver().new_decision_level();
    solver().assume(TheoryLit(loose));
    ASSERT_TRUE(solver().check(true));
    EXPECT_EQ(solver().simplex().constraint_stack_size(), deduce ? 2u : 3u);
    if (deduce) {
      std::vector<TheoryLit> why;
      ASSERT_TRUE(solver().get_explanation(TheoryLit(beyond, true), true, why));
      EXPECT_EQ(why.size(), 2u);
    }
    // Once its reason is gone, the same atom is pushed like any other.
    solver().cancel_until(0);
    EXPECT_TRUE(solver().get_next_implied().is_undef());
    solver().new_decision_level();
    solver().assume(TheoryLit(loose));
    ASSERT_TRUE(solver().check(true));
    EXPECT_EQ(solver().simplex().constraint_stack_size(), 1u);
    solver().cancel_until(0);
  }
}

// A product held between bounds: its model value agrees with the product
// of its factors' values, or the bounds force another value.
TEST_F(LaIfaceTest, NonlinearModelsAreCheckedAgainstTheirFactors) {
  struct Row {
    int product;
    bool agrees;
  };
  for (const Row& r : {Row{6, true}, Row{7, false}}) {
    SCOPED_TRACE(r.product);
    la.reset();
    const Term_* x = var("x");
    const Term_* y = var("y");
    const Term_* xy = tm.make_times(x, y);
    std::vector<const Term_*> atoms{leq(n(2), x), leq(x, n(2)), leq(n(3), y), leq(y, n(3)),
                                    leq(n(r.product), xy), leq(xy, n(r.product))};
    for (const Term_* a : atoms) tell(a);
    solver().new_decision_level();
    for (const Term_* a : atoms) solver().assume(TheoryLit(a));
    ASSERT_TRUE(solver().check(false));
    solver().build_abstract_model();
    // The product of the values is folded as an environment's term manager
    // folds it.
    zelk::StdTermSimplifier folding(&tm);
    tm.simplifier = &folding;
    tm.simplification_enabled = true;
    EXPECT_EQ(solver().check_nonlinear_model(), r.agrees);
    tm.simplifier = nullptr;
    tm.simplification_enabled = false;
    solver().cancel_until(0);
  }
}

// Two terms shown different by the bounds held now, through the tableau's
// rows: the answer names the asserted literals, and those literals with the
// equality are inconsistent; without such bounds the answer is no.
TEST_F(LaIfaceTest, BoundsShowTermsDifferentThroughTheirAssertedLiterals) {
  const zelk::Type* I = tm.int_type;
  const Term_* x[4] = {var("x0", I), var("x1", I), var("x2", I), var("x3", I)};
  const Term_* unknown = var("u", I);
  const Term_* chain[3];
  for (int k = 0; k < 3; ++k) chain[k] = leq(plus(x[k], n(1)), x[k + 1]);  // x_k < x_k+1
  const Term_* below = leq(x[0], n(1));
  const Term_* above = leq(n(2), x[1]);
  const Term_* weak = leq(x[0], x[1]);
  struct Row {
    const char* name;
    std::vector<const Term_*> held;
    const Term_* a;
    const Term_* b;
    std::vector<const Term_*> reasons;  // empty: no answer
  };
  const std::vector<Row> rows = {
      {"chain", {chain[0], chain[1], chain[2]}, x[0], x[3], {chain[0], chain[1], chain[2]}},
      {"chain reversed", {chain[0], chain[1], chain[2]}, x[3], x[0], {chain[0], chain[1], chain[2]}},
      {"inner pair", {chain[0], chain[1], chain[2]}, x[1], x[2], {chain[1]}},
      {"two single bounds", {below, above}, x[0], x[1], {below, above}},
      {"non-strict", {weak}, x[0], x[1], {}},
      {"chain cut short", {chain[0]}, x[0], x[2], {}},
      {"only one side bounded", {below}, x[0], x[1], {}},
      {"same term", {chain[0]}, x[0], x[0], {}},
      {"unmapped term", {chain[0]}, x[0], unknown, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    la.reset();
    for (const Term_* a : r.held) tell(a);
    solver().new_decision_level();
    for (const Term_* a : r.held) solver().assume(TheoryLit(a));
    ASSERT_TRUE(solver().check(true));
    std::vector<TheoryLit> why;
    const bool shown = solver().disequal_by_bounds(r.a, r.b, why);
    ASSERT_EQ(shown, !r.reasons.empty()) << lits(why);
    if (!shown) {
      EXPECT_TRUE(why.empty());
      continue;
    }
    std::set<std::string> named, expected;
    for (TheoryLit l : why) named.insert(lits({l}));
    for (const Term_* a : r.reasons) expected.insert(lits({TheoryLit(a)}));
    EXPECT_EQ(named, expected);
    // The named literals alone refute the equality.
    solver().cancel_until(0);
    const Term_* e = eq(r.a, r.b);
    tell(e);
    solver().new_decision_level();
    for (TheoryLit l : why) solver().assume(l);
    solver().assume(TheoryLit(e));
    EXPECT_FALSE(solver().check(false));
  }
}

}  // namespace
