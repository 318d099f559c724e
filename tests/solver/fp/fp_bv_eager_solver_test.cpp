// The eager floating-point solver on its own over a SAT engine: which atoms
// it takes, atoms whose circuit is a constant, exchanged equalities and
// their labels, model values (checked by evaluating the atoms over them with
// the IEEE folding), retraction and the combination's bits.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "solver/bv/bv_model_values.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/fp/fp_bv_eager_solver.hpp"
#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Configuration;
using zelk::DpllSolver;
using zelk::IEEEFloat;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryEq;
using zelk::TheoryLit;
using zelk::fp::FpBvEagerSolver;

class EagerFpTest : public ::testing::Test {
 protected:
  EagerFpTest() { tm.simplifier = &simplifier; }
  ~EagerFpTest() override { tm.simplifier = nullptr; }

  const Term_* var(const char* name, unsigned e, unsigned m) {
    return tm.make_constant(tm.make_symbol(name, tm.get_fp_type(e, m)));
  }
  const Term_* bits(uint64_t b, unsigned e, unsigned m) {
    return tm.make_fp_bits_number(QNumber(static_cast<long>(b)), e, m);
  }
  int var_of(const Term_* atom) { return dpll.proxy_for_term(atom); }
  void assert_lit(const Term_* atom, bool positive) {
    std::vector<zelk::dpll::Lit> c{2 * var_of(atom) + (positive ? 0 : 1)};
    dpll.add_clause_inplace(c);
  }
  bool model_true(const Term_* atom) {
    return dpll.get_model_value(var_of(atom)) == zelk::l_True;
  }

  Configuration cfg;
  TermManager tm;
  zelk::StdTermSimplifier simplifier{&tm};
  DpllSolver dpll{&cfg.dpll, &tm};
  FpBvEagerSolver s{&cfg.theory.fp, &tm, &dpll};
};

TEST_F(EagerFpTest, TakesOnlyFloatingPointAtoms) {
  const Term_* x = var("x", 3, 3);
  const Term_* b = tm.make_constant(tm.make_symbol("b", tm.get_bv_type(4)));
  EXPECT_FALSE(s.tell_atom(tm.make_equal(b, b)).first);
  EXPECT_FALSE(s.tell_atom(tm.make_bv_ult(b, b)).first);
  EXPECT_FALSE(s.tell_atom(tm.make_and(tm.true_term, tm.true_term)).first);
  EXPECT_TRUE(s.tell_atom(tm.make_fp_isnan(x)).first);
  EXPECT_FALSE(s.has_lemmas());
}

TEST_F(EagerFpTest, ConstantCircuitsFixTheirAtoms) {
  const Term_* x = var("x", 3, 3);
  const Term_* nan = tm.make_fp_nan(3, 3);
  const Term_* always = tm.make_fp_isnan(nan);
  const Term_* never = tm.make_fp_equal(nan, nan);
  const Term_* free = tm.make_fp_lt(x, bits(0, 3, 3));
  for (const Term_* a : {always, never, free}) ASSERT_TRUE(s.tell_atom(a).first);
  ASSERT_TRUE(dpll.solve());
  EXPECT_TRUE(model_true(always));
  EXPECT_FALSE(model_true(never));
  assert_lit(always, false);
  EXPECT_FALSE(dpll.solve());
}

TEST_F(EagerFpTest, ProofGenerationIsRefusedAtTheFirstAtom) {
  cfg.proof_generation = true;
  try {
    s.tell_atom(tm.make_fp_isnan(var("x", 3, 3)));
    FAIL() << "no refusal";
  } catch (const zelk::Exception& e) {
    EXPECT_STREQ(e.what(), "eager fp solver does not support proof generation");
  }
}

TEST_F(EagerFpTest, ExchangedEqualities) {
  tm.simplification_enabled = true;
  const Term_* x = var("x", 3, 3);
  const Term_* y = var("y", 3, 3);
  const Term_* b = tm.make_constant(tm.make_symbol("b", tm.get_bv_type(4)));
  TheoryEq xy(x, y);
  // Before any interface term: ignored.
  EXPECT_TRUE(s.assume(&xy));
  EXPECT_EQ(s.get_next_implied(), zelk::tlit_Undef);
  s.tell_atom(tm.make_fp_lt(x, y));
  s.notify_interface_term(x);
  s.notify_interface_term(y);
  // Another sort, and x = x: nothing to do, no label.
  TheoryEq bb(b, tm.make_bv_number(1, 4));
  EXPECT_TRUE(s.assume(&bb));
  TheoryEq xx(x, x);
  EXPECT_TRUE(s.assume(&xx));
  EXPECT_EQ(s.get_next_implied(), zelk::tlit_Undef);
  // Two different numerals can never be equal: a conflict with no label.
  TheoryEq nums(bits(1, 3, 3), bits(2, 3, 3));
  EXPECT_FALSE(s.assume(&nums));
  EXPECT_FALSE(s.check(false));
  std::vector<TheoryLit> conflict;
  s.get_conflict(conflict);
  EXPECT_TRUE(conflict.empty());
  EXPECT_TRUE(s.check(false));
  // x = y gets a frozen label that is implied and never decided.
  EXPECT_TRUE(s.assume(&xy));
  const TheoryLit label = s.get_next_implied();
  ASSERT_FALSE(label.is_undef());
  EXPECT_EQ(label.atom()->get_symbol()->get_name(),
            ".fpteq" + std::to_string(zelk::make_interface_equality(&tm, x, y)->get_id()));
  const int v = var_of(label.atom());
  EXPECT_FALSE(dpll.is_decision_var(v));
  std::vector<TheoryLit> why;
  EXPECT_FALSE(s.get_explanation(label, false, why));
  EXPECT_TRUE(s.get_explanation(label, true, why));
  // The label says the encodings are equal: with x < y it cannot hold.
  std::vector<zelk::dpll::Lit> unit{2 * v};
  dpll.add_clause_inplace(unit);
  assert_lit(tm.make_fp_lt(x, y), true);
  EXPECT_FALSE(dpll.solve());
}

// An equality whose circuit exists already (the same equality told as an
// atom) still ties its label: the label true with the atom false is
// impossible.
TEST_F(EagerFpTest, LabelOfAnEncodedEqualityIsTied) {
  const Term_* x = var("x", 3, 2);
  const Term_* y = var("y", 3, 2);
  const Term_* same = zelk::make_interface_equality(&tm, x, y);
  ASSERT_TRUE(s.tell_atom(same).first);
  s.notify_interface_term(x);
  s.notify_interface_term(y);
  TheoryEq xy(x, y);
  ASSERT_TRUE(s.assume(&xy));
  const TheoryLit label = s.get_next_implied();
  ASSERT_FALSE(label.is_undef());
  std::vector<zelk::dpll::Lit> unit{2 * var_of(label.atom())};
  dpll.add_clause_inplace(unit);
  ASSERT_TRUE(dpll.solve());
  assert_lit(same, false);
  EXPECT_FALSE(dpll.solve());
}

TEST_F(EagerFpTest, LabelAlreadyAssigned) {
  const Term_* x = var("x", 2, 3);
  const Term_* y = var("y", 2, 3);
  s.tell_atom(tm.make_fp_le(x, y));
  s.notify_interface_term(x);
  s.notify_interface_term(y);
  TheoryEq xy(x, y);
  ASSERT_TRUE(s.assume(&xy));
  const TheoryLit label = s.get_next_implied();
  ASSERT_FALSE(label.is_undef());
  const int v = var_of(label.atom());
  // True already: nothing is queued.
  dpll.new_decision_level();
  dpll.unchecked_enqueue(2 * v, zelk::dpll::CRef_Undef);
  s.new_decision_level();
  EXPECT_TRUE(s.assume(&xy));
  EXPECT_EQ(s.get_next_implied(), zelk::tlit_Undef);
  // False: the next check fails with the label in the conflict.
  dpll.cancel_until(0);
  s.cancel_until(0);
  dpll.new_decision_level();
  dpll.unchecked_enqueue(2 * v + 1, zelk::dpll::CRef_Undef);
  s.new_decision_level();
  EXPECT_TRUE(s.assume(&xy));
  EXPECT_FALSE(s.check(false));
  std::vector<TheoryLit> conflict;
  s.get_conflict(conflict);
  ASSERT_EQ(conflict.size(), 1u);
  EXPECT_EQ(conflict[0], ~label);
  dpll.cancel_until(0);
  s.cancel_until(0);
}

TEST_F(EagerFpTest, ModelValues) {
  const Term_* x = var("x", 5, 10);
  const Term_* r = tm.make_constant(tm.make_symbol("r", tm.get_fprounding_type()));
  const Term_* unused_r = tm.make_constant(tm.make_symbol("q", tm.get_fprounding_type()));
  s.notify_interface_term(x);
  // Bits all false read +0.0.
  std::vector<zelk::bv::BvLit> xb;
  s.fp_bv_comb_get_bits(x, xb);
  ASSERT_EQ(xb.size(), 16u);
  for (zelk::bv::BvLit b : xb) {
    std::vector<zelk::dpll::Lit> c{zelk::bv::to_dpll_lit(-b)};
    dpll.add_clause_inplace(c);
  }
  const Term_* y = var("y", 5, 10);
  const Term_* atom = tm.make_fp_equal(tm.make_fp_add(r, y, y), bits(0x4000, 5, 10));  // 2.0
  s.tell_atom(atom);
  assert_lit(atom, true);
  ASSERT_TRUE(dpll.solve());
  EXPECT_EQ(s.get_model_value(x), bits(0, 5, 10));
  EXPECT_EQ(s.get_model_value(y), bits(0x3c00, 5, 10));  // 1.0 in every mode
  const Term_* rv = s.get_model_value(r);
  ASSERT_NE(rv, nullptr);
  EXPECT_TRUE(zelk::fp::is_concrete_rounding(&tm, rv));
  EXPECT_EQ(s.get_model_value(unused_r), nullptr);
  // Equality in the model reads the current assignment; a term without
  // an encoding has no value.
  EXPECT_EQ(s.equal_in_model(y, y), zelk::l_True);
  EXPECT_EQ(s.equal_in_model(x, var("z", 5, 10)), zelk::l_Undef);
  // Retracting an atom that was never encoded changes nothing.
  s.retract_atom(tm.make_fp_isinf(var("w", 5, 10)));
  EXPECT_EQ(s.get_model_value(y), bits(0x3c00, 5, 10));
  EXPECT_FALSE(s.has_lemmas());
}

// Seeded random atoms over two small formats: every model the engine finds
// makes each asserted literal true under the IEEE folding of the model's
// values (the seeds take the three bit-blasting modes in turn), and an unsatisfiable answer over a tiny format is confirmed by
// enumerating every value of the variables.
TEST_F(EagerFpTest, RandomAtomsAgreeWithTheFolding) {
  const unsigned e = 2, m = 2;
  std::vector<const Term_*> xs = {var("a", e, m), var("b", e, m)};
  const Term_* rms[] = {tm.make_fprounding_even(), tm.make_fprounding_zero(),
                        tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()};
  int sat = 0, unsat = 0;
  for (unsigned seed = 1; seed <= 36; ++seed) {
    std::mt19937 rng(seed);
    Configuration local_cfg;
    // Every bit-blasting mode, in turn.
    local_cfg.theory.fp.bv.bit_blast_mode = static_cast<int>(seed % 3);
    DpllSolver engine(&local_cfg.dpll, &tm);
    FpBvEagerSolver solver(&local_cfg.theory.fp, &tm, &engine);
    auto leaf = [&]() -> const Term_* {
      if (rng() % 4 == 0) return bits(rng() % 32, e, m);
      return xs[rng() % xs.size()];
    };
    auto term = [&]() -> const Term_* {
      const Term_* a = leaf();
      const Term_* b = leaf();
      const Term_* rm = rms[rng() % 4];
      switch (rng() % 7) {
        case 0: return tm.make_fp_add(rm, a, b);
        case 1: return tm.make_fp_mul(rm, a, b);
        case 2: return tm.make_fp_div(rm, a, b);
        case 3: return tm.make_fp_sqrt(rm, a);
        case 4: return tm.make_fp_min(a, b);
        case 5: return tm.make_fp_round_to_int(rm, a);
        default: return a;
      }
    };
    std::vector<std::pair<const Term_*, bool>> lits;
    for (int i = 0; i < 3; ++i) {
      const Term_* a = term();
      const Term_* b = term();
      const Term_* atom;
      switch (rng() % 4) {
        case 0: atom = tm.make_fp_lt(a, b); break;
        case 1: atom = tm.make_fp_equal(a, b); break;
        case 2: atom = tm.make_equal(a, b); break;
        default: atom = tm.make_fp_isnormal(a); break;
      }
      ASSERT_TRUE(solver.tell_atom(atom).first);
      const bool positive = rng() % 2 == 0;
      std::vector<zelk::dpll::Lit> c{2 * engine.proxy_for_term(atom) + (positive ? 0 : 1)};
      engine.add_clause_inplace(c);
      lits.push_back({atom, positive});
    }
    auto holds = [&](const zelk::hsh::HashMap<const Term_*, IEEEFloat>& model) {
      for (const auto& [atom, positive] : lits) {
        const Term_* v = zelk::fp::evaluate_with_model(&tm, model, atom);
        if (v != (positive ? tm.true_term : tm.false_term)) return false;
      }
      return true;
    };
    if (engine.solve()) {
      ++sat;
      zelk::hsh::HashMap<const Term_*, IEEEFloat> model;
      for (const Term_* x : xs) {
        const Term_* v = solver.get_model_value(x);
        QNumber pattern;
        // A variable in no atom has no value; any value will do.
        if (v == nullptr || !tm.is_number(v->get_symbol(), &pattern)) pattern = QNumber(0L);
        model[x] = IEEEFloat::from_bits(pattern, IEEEFloat::format(e, m));
      }
      EXPECT_TRUE(holds(model)) << "seed " << seed;
    } else {
      ++unsat;
      bool found = false;
      for (uint64_t va = 0; va < 32 && !found; ++va) {
        for (uint64_t vb = 0; vb < 32 && !found; ++vb) {
          zelk::hsh::HashMap<const Term_*, IEEEFloat> model;
          model[xs[0]] = IEEEFloat::from_bits(QNumber(static_cast<long>(va)), IEEEFloat::format(e, m));
          model[xs[1]] = IEEEFloat::from_bits(QNumber(static_cast<long>(vb)), IEEEFloat::format(e, m));
          found = holds(model);
        }
      }
      EXPECT_FALSE(found) << "seed " << seed;
    }
  }
  EXPECT_GT(sat, 0);
  EXPECT_GT(unsat, 0);
}

}  // namespace
