// Lemmas for exp, sin and pi on small models: which clause each producer
// builds, when it stays silent, and the statistics keys.
#include "solver/na/trans_axioms.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "na_test_util.hpp"
#include "solver/na/approximators.hpp"
#include "solver/preprocessing/internal_symbols.hpp"

namespace {

using na_test::TableEvaluator;
using zelk::QNumber;
using zelk::Term_;
using zelk::TheoryLit;
using zelk::na::LemmaSink;
using zelk::na::ProofSink;
using zelk::na::QPair;
using zelk::na::RelOp;

class TransTest : public ::testing::Test {
 protected:
  TransTest()
      : eval(tm),
        shift(zelk::declare_internal_symbol(
            &tm, ".{sin.shift}", tm.get_function_type({tm.real_type}, tm.real_type))),
        exp_ax(&tm, &eval, &ra),
        sin_ax(&tm, &eval, &ra, shift, tm.make_pi()->get_symbol()),
        pi_ax(&tm, &eval) {
    x = tm.make_constant(tm.make_symbol("x", tm.real_type));
    ex = tm.make_exp(x);
    sx = tm.make_sin(x);
  }
  ~TransTest() override {
    for (auto* p : proofs) p->release();
  }
  void set(const Term_* t, long n, long d = 1) { eval.values[t] = QNumber(n, d); }
  TheoryLit leq(const Term_* a, const Term_* b) { return TheoryLit(tm.make_leq(a, b)); }

  zelk::TermManager tm;
  TableEvaluator eval;
  zelk::na::RationalApproximator ra;
  const zelk::Symbol* shift;
  zelk::na::ExpAxioms exp_ax;
  zelk::na::SinAxioms sin_ax;
  zelk::na::PiAxioms pi_ax;
  LemmaSink out;
  ProofSink proofs;
  const Term_ *x, *ex, *sx;
};

TEST_F(TransTest, ExpIsPositiveOnlyWhenTheModelSaysOtherwise) {
  set(x, 1), set(ex, 0);
  ASSERT_GE(exp_ax.make_initial_lemma(ex, out, &proofs), 1u);
  EXPECT_EQ(out[0], std::vector<TheoryLit>{exp_ax.make_op(RelOp::GT, ex, tm.make_number(0))});
  EXPECT_EQ(exp_ax.num_initial_lemmas, out.size());
  auto* p = dynamic_cast<zelk::na::NaProof*>(proofs[0]);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->get_external_name(), "na-exp");
  out.clear();
  eval.values.erase(ex);  // undefined: no positivity lemma
  exp_ax.make_initial_lemma(ex, out, &proofs);
  for (const auto& c : out) {
    EXPECT_NE(c, std::vector<TheoryLit>{exp_ax.make_op(RelOp::GT, ex, tm.make_number(0))});
  }
}

TEST_F(TransTest, TangentAtZeroTouchesExp) {
  set(x, 0), set(ex, 0);
  EXPECT_EQ(exp_ax.make_tangent_lemma(ex, QNumber(0), {QNumber(1), QNumber(1)},
                                      {QNumber(1), QNumber(1)}, 0, out, &proofs),
            1u);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 1u);
  EXPECT_FALSE(out[0][0].sign());  // x + 1 ≤ exp(x), not strict
  out.clear();
  set(ex, 5);  // already above the line
  EXPECT_EQ(exp_ax.make_tangent_lemma(ex, QNumber(0), {QNumber(1), QNumber(1)},
                                      {QNumber(1), QNumber(1)}, 0, out, &proofs),
            0u);
}

TEST_F(TransTest, LinesBelowExp) {
  EXPECT_FALSE(exp_ax.no_exp_intersection(QNumber(0), QNumber(-5)));
  EXPECT_FALSE(exp_ax.no_exp_intersection(QNumber(-1), QNumber(0)));
  EXPECT_FALSE(exp_ax.no_exp_intersection(QNumber(1), QNumber(1)));  // the tangent at 0
  EXPECT_TRUE(exp_ax.no_exp_intersection(QNumber(1), QNumber(1, 2)));
  // g > 1 is compared with the lower end too: 7x − 8 stays below exp,
  // 8x − 8 crosses it near x = 2.
  EXPECT_TRUE(exp_ax.no_exp_intersection(QNumber(7), QNumber(-8)));
  EXPECT_FALSE(exp_ax.no_exp_intersection(QNumber(8), QNumber(-8)));
}

TEST_F(TransTest, SecantsWithAZeroEndUseTheStrictRange) {
  set(x, 1, 2), set(ex, 3);
  const QPair at0{QNumber(1), QNumber(1)};
  const QPair at1{QNumber(65, 24), QNumber(325, 119)};
  ASSERT_EQ(exp_ax.make_secant_lemma(ex, QNumber(0), at0, QNumber(1), at1, 0, out, &proofs),
            1u);
  // The lower end 0: the negated range literal is x ≤ 0.
  EXPECT_EQ(out[0][0], leq(x, tm.make_number(0)));
  out.clear();
  EXPECT_EQ(sin_ax.make_secant_lemma(sx, QNumber(1), at0, QNumber(1), at0, 0, out, &proofs), 0u);
  EXPECT_EQ(sin_ax.make_secant_lemma(sx, QNumber(-1), at0, QNumber(1), at0, 0, out, &proofs),
            0u);
  EXPECT_TRUE(out.empty());
}

// A sine tangent must stay on its side of the sine over the whole range
// −π ≤ y < π, whatever the precision its slope and intercept are shortened
// to: at every sample point the clause holds for some value of the
// enclosure of sin y (the clause is monotone in sin y, so failing at both
// ends means failing for the true value).
TEST_F(TransTest, SineTangentsKeepTheirSideAcrossTheRange) {
  zelk::na::PowerSeriesApproximator ps(ra);
  const QNumber points[] = {QNumber(-9, 4), QNumber(-3), QNumber(-2), QNumber(-1, 2),
                            QNumber(1, 2), QNumber(2), QNumber(3), QNumber(-31, 10)};
  for (const QNumber& p : points) {
    for (int precision = 0; precision <= 6; ++precision) {
      SCOPED_TRACE("point " + p.to_str() + ", precision " + std::to_string(precision));
      // A model far on the wrong side, so that the lemma is built.
      eval.values[x] = p;
      eval.values[sx] = QNumber(p.sign() < 0 ? -5 : 5);
      out.clear();
      const auto& d = ps.sin_data(p, 12);
      ASSERT_EQ(sin_ax.make_tangent_lemma(sx, p, d.bounds, d.der_bounds, precision, out, &proofs),
                1u);
      for (int k = -50; k < 50; ++k) {
        const QNumber y(k, 16);  // −3.125 … 3.0625, inside (−π, π)
        const zelk::na::QPair b = ps.maclaurin_sin_bounds(y, 12);
        const bool holds = na_test::eval_clause(tm, out[0], {{x, y}, {sx, b.first}}) ||
                           na_test::eval_clause(tm, out[0], {{x, y}, {sx, b.second}});
        EXPECT_TRUE(holds) << "the tangent crosses the sine at y = " << y.to_str();
      }
    }
  }
}

TEST_F(TransTest, ShiftLemmasNeedAShiftApplication) {
  set(x, 1), set(sx, 0);
  EXPECT_EQ(sin_ax.make_shift_initial_lemma(sx, out, &proofs), 0u);
  const Term_* y = tm.make_term(shift, {x});
  const Term_* sy = tm.make_sin(y);
  set(y, 1), set(sy, -1), set(tm.make_pi(), 3);
  EXPECT_GT(sin_ax.make_shift_initial_lemma(sy, out, &proofs), 0u);
  EXPECT_EQ(sin_ax.num_shift_initial_lemmas, out.size());
}

TEST_F(TransTest, PiBoundsOnlyForFalseComparisons) {
  const Term_* pi = tm.make_pi();
  const QPair b{QNumber(333, 106), QNumber(355, 113)};
  EXPECT_EQ(pi_ax.make_bounds(pi, b, out, &proofs), 0u);  // no value: nothing
  set(pi, 4);
  EXPECT_EQ(pi_ax.make_bounds(pi, b, out, &proofs), 1u);
  set(pi, 3);
  EXPECT_EQ(pi_ax.make_bounds(pi, b, out, &proofs), 1u);
  EXPECT_EQ(pi_ax.get_stats(), (zelk::na::Stats{{"trans_pi_num_bound_lemmas", "2"}}));
}

TEST_F(TransTest, StatisticsKeys) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : sin_ax.get_stats()) {
    keys.push_back(k);
    EXPECT_EQ(v, "0");
  }
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "trans_sin_num_initial_lemmas", "trans_sin_num_shift_initial_lemmas",
                      "trans_sin_num_shift_invariant_lemmas", "trans_sin_num_shift_lemmas",
                      "trans_sin_num_monotonicity_lemmas", "trans_sin_num_tangent_lemmas",
                      "trans_sin_num_secant_lemmas"}));
  EXPECT_EQ(exp_ax.get_stats().size(), 4u);
}

}  // namespace
