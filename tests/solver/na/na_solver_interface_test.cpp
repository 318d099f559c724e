// The non-linear solver driven as the theory manager drives it, over a
// linear solver whose model is a table: monomial bookkeeping of told and
// retracted atoms, the lemma queue (last in, first out, with its flags and
// proofs), the trail, and tangent points around the model.
#include "solver/na/na_solver_interface.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "na_test_util.hpp"
#include "solver/base/configuration.hpp"
#include "solver/base/logger.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::NaSolverInterface;
using zelk::QNumber;
using zelk::Term_;
using zelk::TheoryLit;

class NaIfaceTest : public ::testing::Test {
 protected:
  NaIfaceTest() {
    la = std::make_unique<na_test::TableLa>(&config.theory.la, &tm);
    x = var("x");
    y = var("y");
    z = var("z");
  }
  NaSolverInterface& solver() {
    if (!na) na = std::make_unique<NaSolverInterface>(&config.theory.na, &tm, la.get());
    return *na;
  }
  const Term_* var(const char* name) {
    return tm.make_constant(tm.make_symbol(name, tm.real_type));
  }
  void model(const Term_* t, long n, long d = 1) { la->model[t] = tm.make_number(QNumber(n, d)); }
  // x·y = 6 told and assumed, with x = 0 in the model: false under the
  // true values, so a complete check must refine.
  void assume_wrong_product(bool abstract_model = true) {
    const Term_* xy = tm.make_times(x, y);
    const Term_* atom = tm.make_equal(xy, tm.make_number(6));
    solver().tell_atom(atom);
    solver().new_decision_level();
    solver().assume(TheoryLit(atom));
    model(x, 0), model(y, 3), model(xy, 6);
    if (abstract_model) solver().build_abstract_model();
  }

  zelk::Configuration config;
  zelk::TermManager tm;
  std::unique_ptr<na_test::TableLa> la;
  std::unique_ptr<NaSolverInterface> na;
  const Term_ *x, *y, *z;
};

TEST_F(NaIfaceTest, ToldAtomsRegisterMonomialsUntilRetracted) {
  const Term_* xy = tm.make_times(x, y);
  const Term_* atom = tm.make_leq(xy, tm.make_number(3));
  auto [taken, wants] = solver().tell_atom(atom);
  EXPECT_FALSE(taken);
  EXPECT_TRUE(wants);
  ASSERT_EQ(solver().get_monomials().size(), 1u);
  const auto& info = solver().get_monomials().find(xy)->second;
  EXPECT_TRUE(info.linear_occurrence);
  EXPECT_EQ(info.atoms.count(atom), 1u);
  EXPECT_EQ(solver().get_var2monomial().find(x)->second.count(xy), 1u);
  EXPECT_EQ(solver().get_var2monomial().find(y)->second.count(xy), 1u);
  solver().tell_atom(atom);
  EXPECT_EQ(solver().get_monomials().find(xy)->second.atoms.count(atom), 2u);
  solver().retract_atom(atom);
  EXPECT_EQ(solver().get_monomials().size(), 1u);
  solver().retract_atom(atom);
  EXPECT_TRUE(solver().get_monomials().empty());
  EXPECT_TRUE(solver().get_var2monomial().empty());
}

TEST_F(NaIfaceTest, NestedProductsSquaresNumeralsAndDivisions) {
  const Term_* xx = tm.make_times(x, x);
  solver().tell_atom(tm.make_equal(xx, tm.make_number(2)));
  EXPECT_EQ(solver().get_var2monomial().find(x)->second.count(xx), 2u);
  const Term_* xy = tm.make_times(x, y);
  const Term_* xyz = tm.make_times(xy, z);
  solver().tell_atom(tm.make_leq(tm.make_number(1), xyz));
  EXPECT_FALSE(solver().get_monomials().find(xy)->second.linear_occurrence);
  EXPECT_TRUE(solver().get_monomials().find(xyz)->second.linear_occurrence);
  // A numeral multiple is no monomial.
  const std::size_t before = solver().get_monomials().size();
  solver().tell_atom(tm.make_leq(tm.make_times(tm.make_number(3), z), y));
  EXPECT_EQ(solver().get_monomials().size(), before);
  const Term_* q = tm.make_divide(x, y);
  solver().tell_atom(tm.make_leq(q, z));
  EXPECT_EQ(solver().get_divisions().count(q), 1u);
  EXPECT_EQ(solver().get_monomials().find(q), solver().get_monomials().end());
}

TEST_F(NaIfaceTest, LemmasLeaveLastFirstWithTheirFlags) {
  for (bool permanent : {true, false}) {
    config.theory.na.permanent_lemmas = permanent;
    na.reset();
    assume_wrong_product();
    ASSERT_TRUE(solver().check(false));
    const auto queued = solver().pending_lemmas();
    ASSERT_GE(queued.size(), 1u);
    EXPECT_TRUE(solver().has_lemmas());
    for (std::size_t i = queued.size(); i-- > 0;) {
      std::vector<TheoryLit> out;
      const auto desc = solver().get_lemma(out);
      EXPECT_EQ(out, queued[i]);
      EXPECT_EQ(desc.flags, permanent ? 3u : 19u);
    }
    EXPECT_FALSE(solver().has_lemmas());
  }
}

TEST_F(NaIfaceTest, LemmasWaitForTheAbstractModelOfTheLevel) {
  assume_wrong_product(false);
  EXPECT_TRUE(solver().check(false));
  EXPECT_TRUE(solver().pending_lemmas().empty());  // no abstract model yet
  solver().build_abstract_model();
  solver().check(false);
  ASSERT_FALSE(solver().pending_lemmas().empty());
  solver().new_decision_level();
  EXPECT_FALSE(solver().has_lemmas());
  solver().build_abstract_model();
  EXPECT_TRUE(solver().has_lemmas());
  // Backtracking restores the trail.
  solver().assume(TheoryLit(tm.make_leq(x, y)));
  solver().cancel_until(0);
  solver().new_decision_level();
  solver().cancel_until(5);
}

TEST_F(NaIfaceTest, ProofsFollowTheirLemmas) {
  config.proof_generation = true;
  assume_wrong_product();
  solver().check(false);
  while (solver().has_lemmas()) {
    std::vector<TheoryLit> out;
    solver().get_lemma(out);
    zelk::proof::Proof* p = solver().get_lemma_proof(nullptr);
    auto* np = dynamic_cast<zelk::na::NaProof*>(p);
    ASSERT_NE(np, nullptr);
    EXPECT_EQ(np->clause, out);
    p->release();
  }
}

TEST_F(NaIfaceTest, TangentPointsFollowTheModel) {
  config.theory.na.enable_tangent_lemmas_frontier = false;
  const Term_* xy = tm.make_times(x, y);
  solver().tell_atom(tm.make_leq(xy, tm.make_number(3)));
  // (2.5, 3): b's denominator is smaller, so a is rounded both ways.
  model(x, 5, 2), model(y, 3), model(xy, 5);
  EXPECT_GT(solver().add_tangent_mul_lemmas(xy), 0u);
  const std::set<QNumber>& px = solver().points_x(xy);
  EXPECT_TRUE(px.count(QNumber(2)) == 1 && px.count(QNumber(3)) == 1);
  EXPECT_EQ(solver().points_y(xy).count(QNumber(3)), 1u);
  EXPECT_EQ(px.count(QNumber(5, 2)), 0u);
  na_test::expect_valid(tm, solver().pending_lemmas(), {x, y}, 70);
  EXPECT_TRUE(solver().get_frontiers().empty());
}

TEST_F(NaIfaceTest, TangentFrontierCoversTheUsedPoints) {
  const Term_* xy = tm.make_times(x, y);
  solver().tell_atom(tm.make_leq(xy, tm.make_number(3)));
  model(x, 5, 2), model(y, 7, 2), model(xy, 5);
  EXPECT_GT(solver().add_tangent_mul_lemmas(xy), 0u);
  // Equal denominators: b is rounded, so the points are (2.5, 3), (2.5, 4).
  ASSERT_EQ(solver().get_frontiers().size(), 1u);
  const auto& F = solver().get_frontiers().find(xy)->second;
  EXPECT_EQ(F.x_lo, QNumber(5, 2));
  EXPECT_EQ(F.y_lo, QNumber(3));
  EXPECT_EQ(F.y_hi, QNumber(4));
  na_test::expect_valid(tm, solver().pending_lemmas(), {x, y}, 71);
}

TEST_F(NaIfaceTest, AliensAndStatistics) {
  EXPECT_FALSE(solver().is_alien(tm.make_exp(x)));
  EXPECT_FALSE(solver().is_alien(tm.make_divide(x, y)));
  EXPECT_TRUE(solver().is_alien(tm.make_pi()));
  std::vector<std::string> keys;
  for (const auto& kv : solver().get_stats()) {
    keys.push_back(kv.first);
    EXPECT_EQ(kv.second, "0") << kv.first;
  }
  EXPECT_EQ(keys.size(), 14u);
  EXPECT_EQ(keys.front(), "num_nonlinear_multiplications");
  EXPECT_EQ(keys.back(), "sat_check_time");
  // With a transcendental term the solver's keys follow.
  solver().tell_atom(tm.make_leq(tm.make_exp(x), y));
  EXPECT_EQ(solver().get_stats().size(), 14u + 18u);
}

// Without a model of its own the solver values nothing; once exp, sin or pi
// is told, whose values at rational points are irrational, every value is
// refused, whatever the term.
TEST_F(NaIfaceTest, ModelValuesAreNoneThenRefusedWithTranscendentalTerms) {
  solver().tell_atom(tm.make_leq(tm.make_times(x, y), z));
  EXPECT_EQ(solver().get_model_value(x), nullptr);
  for (const Term_* told : {tm.make_exp(x), tm.make_sin(y), tm.make_pi()}) {
    SCOPED_TRACE(told->to_str());
    na.reset();
    solver().tell_atom(tm.make_leq(told, z));
    for (const Term_* asked : {x, told}) {
      try {
        solver().get_model_value(asked);
        ADD_FAILURE() << "no refusal";
      } catch (const zelk::Exception& e) {
        EXPECT_STREQ(e.what(), "unimplemented: model generation with transcendental functions");
      }
    }
  }
}

// Bounds read from the trail: every non-numeral factor of every summand gets
// the bound "other factors · factor op the other side less the remaining
// summands" (those terms built as they are, zeros and ones kept), the right
// side with the flipped relation; a negated equality becomes the strict
// order that holds in the model. Each bound is read from the level-4 line
// that records it.
TEST_F(NaIfaceTest, BoundsAreExtractedPerFactorOfEverySummand) {
  const Term_* xy = tm.make_times(x, y);
  const Term_* le = tm.make_leq(tm.make_plus(xy, z), tm.make_number(5));
  model(x, 4), model(z, 1);
  const struct {
    TheoryLit lit;
    const char* bounds;
  } rows[] = {
      {TheoryLit(le),
       "z, m = 1, info = [LE (+ (to_real 5) (* (to_real (- 1)) (+ (to_real 0) (* x y))))]\n"
       "x, m = (* (to_real 1) y), info = [LE (+ (to_real 5) (* (to_real (- 1)) (+ (to_real 0) "
       "z)))]\n"
       "y, m = (* (to_real 1) x), info = [LE (+ (to_real 5) (* (to_real (- 1)) (+ (to_real 0) "
       "z)))]\n"},
      {TheoryLit(le, true),
       "z, m = 1, info = [GT (+ (to_real 5) (* (to_real (- 1)) (+ (to_real 0) (* x y))))]\n"
       "x, m = (* (to_real 1) y), info = [GT (+ (to_real 5) (* (to_real (- 1)) (+ (to_real 0) "
       "z)))]\n"
       "y, m = (* (to_real 1) x), info = [GT (+ (to_real 5) (* (to_real (- 1)) (+ (to_real 0) "
       "z)))]\n"},
      // x = 4 > z = 1 in the model: x > z, and from the right side z < x.
      {TheoryLit(tm.make_equal(x, z), true),
       "x, m = 1, info = [GT (+ z (to_real (* (- 1) 0)))]\n"
       "z, m = 1, info = [LT (+ x (to_real (* (- 1) 0)))]\n"},
      // Each occurrence of a square's factor is visited.
      {TheoryLit(tm.make_leq(x, tm.make_times(y, y))),
       "x, m = 1, info = [LE (+ (* y y) (to_real (* (- 1) 0)))]\n"
       "y, m = (* (to_real 1) y), info = [GE (+ x (to_real (* (- 1) 0)))]\n"
       "y, m = (* (to_real 1) y), info = [GE (+ x (to_real (* (- 1) 0)))]\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lit.atom()->to_str());
    std::ostringstream trace;
    zelk::Logger logger;
    logger.set_stream(trace);
    logger.set_verbosity(4);
    logger.enable_section("NA");
    na.reset();
    solver().set_logger(&logger);
    solver().tell_atom(r.lit.atom());
    solver().extract_bounds(r.lit);
    std::string got;
    std::istringstream lines(trace.str());
    const std::string head = "NA - bound: x = ";
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(head, 0) == 0) got += line.substr(head.size()) + "\n";
    EXPECT_EQ(got, r.bounds);
  }
}

}  // namespace
