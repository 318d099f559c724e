// Model values read from the linear solver: numerals answer themselves,
// answers (also missing ones) are remembered until reset, and comparisons
// follow the relation codes.
#include "solver/na/linear_model_evaluator.hpp"

#include <gtest/gtest.h>

#include <map>

#include "solver/base/configuration.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/terms/term_manager.hpp"
#include "na_test_util.hpp"

namespace {

using zelk::l_False;
using zelk::l_True;
using zelk::l_Undef;
using zelk::QNumber;
using zelk::Term_;
using zelk::na::RelOp;

using TableLa = na_test::TableLa;

// Tests how values are read out of a linear solver whose model is a table that the tests fill in.
// The fixture joins one term manager, the table solver and the evaluator; x and y are real
// constants, and b is a Boolean one that gets no entry in the table. Tests change the table
// between calls and use the count in la.asked to tell a remembered answer from a fresh one.
class EvaluatorTest : public ::testing::Test {
 protected:
  EvaluatorTest() : la(&config.theory.la, &tm), ev(&tm, &la) {
    x = tm.make_constant(tm.make_symbol("x", tm.real_type));
    y = tm.make_constant(tm.make_symbol("y", tm.real_type));
    b = tm.make_constant(tm.make_symbol("b", tm.bool_type));
  }
  // The order of these members matters: la takes the addresses of config and tm, and ev those of
  // tm and la, so each must be declared after what it uses.
  zelk::Configuration config;
  zelk::TermManager tm;
  TableLa la;
  zelk::na::LinearModelEvaluator ev;
  const Term_ *x, *y, *b;
};

TEST_F(EvaluatorTest, NumeralsAnswerWithoutTheLinearSolver) {
  QNumber v;
  ASSERT_TRUE(ev.get_model(tm.make_number(QNumber(7, 3)), v));
  EXPECT_EQ(v, QNumber(7, 3));
  EXPECT_EQ(la.asked, 0);
}

TEST_F(EvaluatorTest, AnswersAreRememberedUntilReset) {
  la.model[x] = tm.make_number(-4);
  la.model[y] = b;  // not a numeral: no value
  QNumber v;
  ASSERT_TRUE(ev.get_model(x, v));
  EXPECT_EQ(v, QNumber(-4));
  EXPECT_FALSE(ev.get_model(y, v));
  EXPECT_FALSE(ev.get_model(b, v));
  const int asked = la.asked;
  la.model[x] = tm.make_number(5);
  la.model[y] = tm.make_number(1);
  ASSERT_TRUE(ev.get_model(x, v));
  EXPECT_EQ(v, QNumber(-4));
  // The missing value of y is remembered as well, so the 1 now in the table stays unseen until
  // reset.
  EXPECT_FALSE(ev.get_model(y, v));
  EXPECT_EQ(la.asked, asked);
  ev.reset();
  ASSERT_TRUE(ev.get_model(x, v));
  EXPECT_EQ(v, QNumber(5));
  EXPECT_TRUE(ev.get_model(y, v));
}

TEST_F(EvaluatorTest, ComparisonsFollowTheRelationCodes) {
  la.model[x] = tm.make_number(-3);
  la.model[y] = tm.make_number(2);
  struct Row {
    const Term_ *a, *b;
    int op;
    bool use_abs;
    zelk::lbool expected;
  };
  const Term_* n2 = tm.make_number(2);
  // Absolute values turn −3 against 2 into 3 against 2, which reverses the first answer.
  const Row rows[] = {{x, y, 0, false, l_True},  {x, y, 0, true, l_False},
                      {x, y, 1, false, l_True},  {y, n2, 2, false, l_True},
                      {y, n2, 3, false, l_False}, {y, n2, 4, false, l_True},
                      {x, y, 5, true, l_True},   {x, y, 6, false, l_Undef},
                      {x, b, 1, false, l_Undef}, {b, x, 1, false, l_Undef}};
  for (const Row& r : rows) {
    EXPECT_EQ(ev.cmp_model(r.a, r.b, static_cast<RelOp>(r.op), r.use_abs), r.expected)
        << r.op << " " << r.use_abs;
  }
}

}  // namespace
