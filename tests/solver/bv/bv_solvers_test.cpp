// The bit-vector theory solvers on their own: the eager clause sink and
// model evaluator, the eager solver's atoms, lemmas and exchanged
// equalities, the atom map, and the lazy solver's checks and statistics.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "solver/bv/bv_model_values.hpp"
#include "solver/bv/eager_bv_solver.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Configuration;
using zelk::DpllSolver;
using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryEq;
using zelk::TheoryLit;
using zelk::bv::BvLit;
using zelk::bv::l_false;
using zelk::bv::l_true;
using zelk::bv::eager::EagerBVModelEvaluator;
using zelk::bv::eager::EagerBVSolverInterface;
using zelk::bv::eager::EagerClauseSink;
using zelk::bv::lazy::AtomMap;
using zelk::bv::lazy::LazyBVSolverInterface;

// A term manager with the standard construction-time simplifier installed
// (switched on where a test needs the folding an environment does).
struct Context {
  Context() { tm.simplifier = &simplifier; }
  ~Context() { tm.simplifier = nullptr; }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  const Term_* bv(const char* name, unsigned w) {
    return tm.make_constant(tm.make_symbol(name, tm.get_bv_type(w)));
  }
  Configuration cfg;
  TermManager tm;
  zelk::StdTermSimplifier simplifier{&tm};
  DpllSolver dpll{&cfg.dpll, &tm};
};

TEST(EagerClauseSinkTest, ConstantsAndLiteralMapping) {
  Context c;
  EagerClauseSink sink(&c.dpll);
  EXPECT_EQ(zelk::bv::to_dpll_lit(BvLit::of_var(5)), 10);
  EXPECT_EQ(zelk::bv::to_dpll_lit(-BvLit::of_var(5)), 11);
  const BvLit x = sink.new_atom();
  const BvLit y = sink.new_atom();
  EXPECT_EQ(x, BvLit::of_var(0));
  // A clause holding true never reaches the engine: x and y stay free.
  sink.clause = {-x, l_true, -y};
  sink.add_clause();
  EXPECT_TRUE(sink.clause.empty());
  sink.clause = {x};
  sink.add_clause();
  sink.clause = {y, l_false};
  sink.add_clause();
  EXPECT_TRUE(c.dpll.solve());
  // Two false literals are the empty clause.
  sink.push(l_false, l_false);
  sink.add_clause();
  EXPECT_FALSE(c.dpll.solve());
}

TEST(EagerClauseSinkTest, ProxiesAreTheAtomsOwnVariables) {
  Context c;
  EagerClauseSink sink(&c.dpll);
  const Term_* atom = c.tm.make_bv_ult(c.bv("x", 4), c.bv("y", 4));
  BvLit p;
  ASSERT_TRUE(sink.get_proxy(atom, &p));
  EXPECT_EQ(p.var(), c.dpll.proxy_for_term(atom));
  sink.enable_proxy(false);
  BvLit q = l_true;
  EXPECT_FALSE(sink.get_proxy(atom, &q));
  EXPECT_EQ(q, l_true);
}

// Bits {true, v, false} read 0b011 with v true and 0b001 with v unassigned.
TEST(EagerModelEvaluatorTest, ReadsBitsAsANumber) {
  Context c;
  EagerClauseSink sink(&c.dpll);
  zelk::bv::WordClausifier wc(&c.tm, &c.cfg.theory.bv);
  const Term_* t = c.bv("t", 3);
  const BvLit v = sink.new_atom();
  wc.set_bits(t, &sink, {l_true, v, l_false});
  EagerBVModelEvaluator eval(&c.tm, &wc, &sink);
  EXPECT_EQ(eval(t, true, false, false), c.tm.make_bv_number(1, 3));
  sink.clause = {v};
  sink.add_clause();
  ASSERT_TRUE(c.dpll.solve());
  c.dpll.build_model();
  EXPECT_EQ(eval(t, true, true, false), c.tm.make_bv_number(3, 3));
  // A numeral without bits is its own value; other sorts have none.
  EXPECT_EQ(eval(c.tm.make_bv_number(6, 3), true, true, false), c.tm.make_bv_number(6, 3));
  EXPECT_EQ(eval(c.tm.true_term, true, true, false), nullptr);
  // A never bit-blasted constant has no value, but reads 0 inside a term.
  const Term_* u = c.bv("u", 3);
  EXPECT_EQ(eval(u, true, true, false), nullptr);
  EXPECT_EQ(eval(c.tm.make_bv_add(t, u), true, true, false), c.tm.make_bv_number(3, 3));
}

class EagerSolverTest : public ::testing::Test {
 protected:
  EagerSolverTest() { c.cfg.theory.bv.bit_blast_mode = 1; }
  Context c;
  EagerBVSolverInterface s{&c.cfg.theory.bv, &c.tm, &c.dpll};
};

TEST_F(EagerSolverTest, AtomsItDoesNotHandleAreRefused) {
  const Term_* f = c.tm.make_constant(c.tm.make_symbol("f", c.tm.get_fp_type(8, 23)));
  EXPECT_FALSE(s.tell_atom(c.tm.make_equal(f, f)).first);
  EXPECT_FALSE(s.tell_atom(c.tm.make_and(c.tm.true_term, c.tm.true_term)).first);
  EXPECT_TRUE(s.tell_atom(c.tm.make_bv_sle(c.bv("x", 4), c.bv("y", 4))).first);
}

TEST_F(EagerSolverTest, AConstantCircuitIsAUnitLemmaUntilTaken) {
  const Term_* x = c.bv("x", 4);
  const Term_* never = c.tm.make_bv_ult(x, c.tm.make_bv_number(0, 4));
  EXPECT_TRUE(s.tell_atom(never).second);
  EXPECT_TRUE(s.has_lemmas());
  s.new_decision_level();
  s.cancel_until(0);
  ASSERT_TRUE(s.has_lemmas());
  std::vector<TheoryLit> clause;
  const auto desc = s.get_lemma(clause);
  EXPECT_EQ(clause, std::vector<TheoryLit>{TheoryLit(never, true)});
  EXPECT_EQ(desc.flags, 1u);
  EXPECT_FALSE(s.has_lemmas());
  // Told again: cached, no second lemma.
  EXPECT_TRUE(s.tell_atom(never).first);
  EXPECT_FALSE(s.has_lemmas());
}

TEST_F(EagerSolverTest, ExchangedEqualities) {
  c.tm.simplification_enabled = true;
  const Term_* x = c.bv("x", 4);
  const Term_* y = c.bv("y", 4);
  TheoryEq xy(x, y);
  // Before any interface term: ignored.
  EXPECT_TRUE(s.assume(&xy));
  EXPECT_EQ(s.get_next_implied(), zelk::tlit_Undef);
  s.tell_atom(c.tm.make_bv_ult(x, y));
  s.notify_interface_term(x);
  s.notify_interface_term(y);
  // x = x is a unit lemma; two numerals conflict with no label.
  TheoryEq xx(x, x);
  EXPECT_TRUE(s.assume(&xx));
  EXPECT_TRUE(s.has_lemmas());
  TheoryEq nums(c.tm.make_bv_number(1, 4), c.tm.make_bv_number(2, 4));
  EXPECT_FALSE(s.assume(&nums));
  EXPECT_FALSE(s.check(false));
  std::vector<TheoryLit> conflict;
  s.get_conflict(conflict);
  EXPECT_TRUE(conflict.empty());
  EXPECT_TRUE(s.check(false));
  // x = y gets a label that is implied, frozen and never decided.
  EXPECT_TRUE(s.assume(&xy));
  const TheoryLit label = s.get_next_implied();
  ASSERT_FALSE(label.is_undef());
  EXPECT_EQ(label.atom()->get_symbol()->get_name(), std::string(".bvteq") +
                std::to_string(zelk::make_interface_equality(&c.tm, x, y)->get_id()));
  std::vector<TheoryLit> why;
  EXPECT_FALSE(s.get_explanation(label, false, why));
  EXPECT_TRUE(s.get_explanation(label, true, why));
  EXPECT_FALSE(c.dpll.is_decision_var(c.dpll.proxy_for_term(label.atom())));
  EXPECT_EQ(std::string(s.get_name()), "bv");
}

TEST(AtomMapTest, FollowsBacktrackPoints) {
  Context c;
  AtomMap m;
  const Term_* a = c.tm.make_bv_ult(c.bv("a", 2), c.bv("b", 2));
  const Term_* b = c.tm.make_bv_ule(c.bv("a", 2), c.bv("b", 2));
  const Term_* d = c.tm.make_bv_slt(c.bv("a", 2), c.bv("b", 2));
  const Term_* k = c.tm.make_bv_sle(c.bv("a", 2), c.bv("b", 2));
  m.add_atom(a, BvLit(5));  // variable 3
  m.add_atom(a, BvLit(-5));
  EXPECT_EQ(m.lit_of(a), BvLit(5));
  m.add_atom(k, l_true);
  m.push_backtrack_point();
  m.add_atom(b, BvLit(-7));
  m.add_atom(d, BvLit(8));
  EXPECT_EQ(m.theory_lit_to_satlit(TheoryLit(b, true)), BvLit(7));
  m.pop_backtrack_point();
  EXPECT_TRUE(m.has(a));
  EXPECT_TRUE(m.has(k));
  EXPECT_FALSE(m.has(b));
  EXPECT_FALSE(m.has(d));
  EXPECT_EQ(m.atom_of(5), nullptr);
  EXPECT_EQ(m.highest_var(), 3);
  m.remove_atom(b);
  m.remove_atom(a);
  EXPECT_EQ(m.size(), 1u);
}

TEST(LazySolverTest, ChecksConflictsAndStatistics) {
  Context c;
  c.cfg.theory.bv.eager = false;
  LazyBVSolverInterface s(&c.cfg.theory.bv, &c.tm);
  const Term_* x = c.bv("x", 4);
  const Term_* y = c.bv("y", 4);
  // No atoms yet: consistent whatever is assumed.
  s.assume(TheoryLit(c.tm.make_bv_ult(x, y)));
  EXPECT_TRUE(s.check(false));
  const Term_* never = c.tm.make_bv_ult(x, c.tm.make_bv_number(0, 4));
  const Term_* lt = c.tm.make_bv_ult(x, y);
  const Term_* gt = c.tm.make_bv_ult(y, x);
  for (const Term_* a : {never, lt, gt}) EXPECT_TRUE(s.tell_atom(a).second);
  s.new_decision_level();
  s.assume(TheoryLit(lt));
  s.assume(TheoryLit(gt));
  EXPECT_TRUE(s.check(true));
  EXPECT_FALSE(s.check(false));
  std::vector<TheoryLit> conflict;
  s.get_conflict(conflict);
  std::sort(conflict.begin(), conflict.end(),
            [](TheoryLit p, TheoryLit q) { return p.word() < q.word(); });
  std::vector<TheoryLit> want{TheoryLit(lt), TheoryLit(gt)};
  std::sort(want.begin(), want.end(), [](TheoryLit p, TheoryLit q) { return p.word() < q.word(); });
  EXPECT_EQ(conflict, want);
  s.cancel_until(0);
  s.new_decision_level();
  s.assume(TheoryLit(never));
  EXPECT_FALSE(s.check(false));
  s.get_conflict(conflict);
  EXPECT_EQ(conflict, std::vector<TheoryLit>{TheoryLit(never)});
  s.cancel_until(0);
  EXPECT_TRUE(s.check(false));
  // Told twice, retracted once: still mapped.
  s.tell_atom(lt);
  s.retract_atom(lt);
  EXPECT_TRUE(s.atom_map().has(lt));
  s.retract_atom(lt);
  EXPECT_FALSE(s.atom_map().has(lt));
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.get_stats()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"num sat vars", "num sat clauses", "dpll restarts",
                                            "dpll decisions", "dpll propagations",
                                            "dpll conflicts"}));
  EXPECT_THROW(s.fp_bv_comb_notify_tell(x), zelk::Exception);
}

// An equality from another theory that is false here is held until the
// conflict that reports it is asked for. When another solver's conflict
// comes first and the search cancels the equality's level (or pops its
// backtrack point), the equality left with the merge that sent it: a later
// check reporting it gave a conflict on reasons no longer there (an empty
// one, and a wrong unsat). On a level that stays it is still reported.
TEST(LazySolverTest, AFalseEqualityLeavesWithItsLevel) {
  Context c;
  c.cfg.theory.bv.eager = false;
  LazyBVSolverInterface s(&c.cfg.theory.bv, &c.tm);
  const Term_* x = c.bv("x", 4);
  const Term_* y = c.bv("y", 4);
  s.tell_atom(c.tm.make_bv_ult(x, y));
  s.notify_interface_term(x);
  TheoryEq nums(c.tm.make_bv_number(1, 4), c.tm.make_bv_number(2, 4));
  s.new_decision_level();
  s.new_decision_level();
  EXPECT_FALSE(s.assume(&nums));
  s.cancel_until(1);
  EXPECT_TRUE(s.check(false));
  EXPECT_FALSE(s.assume(&nums));
  s.cancel_until(1);  // its own level stays
  EXPECT_FALSE(s.check(false));
  std::vector<TheoryLit> conflict;
  s.get_conflict(conflict);
  EXPECT_TRUE(s.check(false));
  s.cancel_until(0);
  s.push_backtrack_point();
  EXPECT_FALSE(s.assume(&nums));
  s.pop_backtrack_point();
  EXPECT_TRUE(s.check(false));
}

// Proofs: the eager solver refuses them at its first atom; the lazy one
// gives each conflict a proof of the literals it blamed, handed out once.
TEST(BvProofsTest, EagerRefusesLazyRecordsConflicts) {
  Context c;
  c.cfg.proof_generation = true;
  EagerBVSolverInterface eager(&c.cfg.theory.bv, &c.tm, &c.dpll);
  const Term_* x = c.bv("x", 3);
  const Term_* y = c.bv("y", 3);
  const Term_* lt = c.tm.make_bv_ult(x, y);
  const Term_* gt = c.tm.make_bv_ult(y, x);
  try {
    eager.tell_atom(lt);
    FAIL();
  } catch (const zelk::Exception& e) {
    EXPECT_STREQ(e.what(), "eager bv solver does not support proof generation");
  }
  LazyBVSolverInterface lazy(&c.cfg.theory.bv, &c.tm);
  lazy.tell_atom(lt);
  lazy.tell_atom(gt);
  lazy.new_decision_level();
  lazy.assume(TheoryLit(lt));
  lazy.assume(TheoryLit(gt));
  ASSERT_FALSE(lazy.check(false));
  std::vector<TheoryLit> conflict;
  lazy.get_conflict(conflict);
  zelk::proof::Proof* p = lazy.get_conflict_proof();
  auto* bvp = dynamic_cast<zelk::bv::lazy::BvProof*>(p);
  ASSERT_NE(bvp, nullptr);
  EXPECT_EQ(bvp->lits(), conflict);
  EXPECT_EQ(lazy.get_conflict_proof(), nullptr);
  p->release();
}

// A listener that owns every term's bits: fixed literals, and a record of
// what it was told.
class FixedListener : public zelk::FpBvCombListener {
 public:
  void set_fp_bv_combination(zelk::FpBvCombination*) override {}
  void fp_bv_comb_notify_tell(const Term_* t) override { told.push_back(t); }
  void fp_bv_comb_get_bits(const Term_* t, std::vector<BvLit>& bits) override {
    bits.assign(2, BvLit(static_cast<int32_t>(t->get_id()) + 2));
  }
  std::vector<const Term_*> told;
};

TEST(FpBvCombinationTest, TellsOwnersCachesBitsAndForgetsOnPop) {
  Context c;
  zelk::FpBvDpllCombination comb(&c.tm, &c.dpll, nullptr);
  FixedListener bv_side;
  comb.set_bv_listener(&bv_side);
  const Term_* t0 = c.bv("t0", 2);
  const Term_* t1 = c.bv("t1", 2);
  const Term_* t2 = c.bv("t2", 2);
  comb.tell_term(t0);
  comb.push_backtrack_point();
  comb.tell_term(t1);
  comb.tell_term(t2);
  comb.tell_term(c.tm.true_term);  // no owner: nothing cached
  std::vector<BvLit> bits;
  comb.get_bits(t2, bits);
  EXPECT_EQ(bits, std::vector<BvLit>(2, BvLit(static_cast<int32_t>(t2->get_id()) + 2)));
  EXPECT_EQ(bv_side.told, (std::vector<const Term_*>{t0, t1, t2}));
  comb.pop_backtrack_point();
  comb.get_bits(t1, bits);
  EXPECT_TRUE(bits.empty());
  comb.get_bits(t0, bits);
  EXPECT_EQ(bits.size(), 2u);
  // Floating-point values and rounding modes are owned by the
  // floating-point side.
  FixedListener fp_side;
  comb.set_fp_listener(&fp_side);
  const Term_* f = c.tm.make_constant(c.tm.make_symbol("f", c.tm.get_fp_type(3, 3)));
  const Term_* r = c.tm.make_constant(c.tm.make_symbol("r", c.tm.get_fprounding_type()));
  comb.tell_term(f);
  comb.tell_term(r);
  EXPECT_EQ(fp_side.told, (std::vector<const Term_*>{f, r}));
  comb.get_bits(r, bits);
  EXPECT_EQ(bits.size(), 2u);
  comb.set_both_eager(false);
  try {
    comb.tell_term(t1);
    FAIL();
  } catch (const zelk::FpBvCombination::error& e) {
    EXPECT_STREQ(e.what(), "FP<->BV combination unsupported by the current configuration");
  }
}

}  // namespace
