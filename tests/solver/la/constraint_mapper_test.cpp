#include "solver/la/constraint_mapper.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "solver/la/la_solver.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::QNumber;
using zelk::TermManager;
using namespace zelk::la;

LinearTerm lt(std::initializer_list<std::pair<int, int>> sum, LinearTerm::op rel, long k) {
  LinearTerm t;
  for (const auto& [v, a] : sum) t.equation.add_var(QNumber(a), v);
  t.relation = rel;
  t.constant = QNumber(k);
  return t;
}

class ConstraintMapperTest : public ::testing::Test {
 protected:
  ConstraintMapperTest() : mapper(&tm), cmap(&mapper), solver(false, 0) {
    for (const char* name : {"x", "y"})
      mapper.variable(tm.make_constant(tm.make_symbol(name, tm.real_type)), false);
  }
  // "kind bound" of a told bound constraint, e.g. "3 <5,1>".
  std::string bound_of(int c) {
    const RangeConstraint& rc = solver.constraint(c);
    return std::to_string(rc.variable) + " " + std::to_string(rc.kind) + " " + rc.bound.to_str();
  }

  TermManager tm;
  LinearTermMapper mapper;
  ConstraintMapper cmap;
  Solver solver;
};

TEST_F(ConstraintMapperTest, RowsAreSharedAndBoundsNormalised) {
  struct Case {
    int c;
    LinearTerm t;
    bool integral;
    const char* bound;  // variable, kind, bound
  };
  const Case cases[] = {
      {1, lt({{1, 1}, {2, -1}}, LinearTerm::LE, 3), false, "3 3 <3,0>"},   // x - y <= 3: s = 3
      {2, lt({{1, 1}, {2, -1}}, LinearTerm::GT, 5), false, "3 1 <5,1>"},   // x - y > 5
      {3, lt({{1, -1}, {2, 1}}, LinearTerm::LT, 2), false, "3 1 <-2,1>"},  // y - x < 2: s > -2
      {4, lt({{1, -1}}, LinearTerm::GE, 4), false, "1 3 <-4,0>"},          // -x >= 4: x <= -4
      {5, lt({{1, 1}}, LinearTerm::EQ, 4), false, "1 2 <4,0>"},
      {6, lt({{1, 1}, {2, 1}}, LinearTerm::LT, 7), true, "4 3 <6,0>"},  // integral: 6
      {7, lt({{1, 1}, {2, 1}}, LinearTerm::LT, 7), false, "4 3 <7,-1>"},
      {8, lt({{1, 1}, {2, 1}}, LinearTerm::NE, 1), false, "4 4 <1,0>"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(cmap.tell_constraint(&solver, c.c, c.t, c.integral));
    EXPECT_EQ(bound_of(c.c), c.bound) << "constraint " << c.c;
  }
  EXPECT_FALSE(cmap.tell_constraint(&solver, 1, cases[0].t, false));  // known already
  EXPECT_EQ(mapper.next_var(), 5);
  EXPECT_TRUE(cmap.is_equation_var(3));
  EXPECT_EQ(cmap.get_constraint(3), -1);
  EXPECT_EQ(cmap.get_constraint(4), -2);
  EXPECT_TRUE(solver.is_told_equation(-1));
  EXPECT_EQ(cmap.get_all_vars(), (std::vector<int>{1, 2}));

  // x - y <= 3 then x - y > 5 clash on the shared row's variable alone.
  EXPECT_TRUE(solver.push_constraint(1));
  EXPECT_FALSE(solver.push_constraint(2));
  EXPECT_EQ(solver.conflict_set(), (std::vector<int>{1, 2}));
  solver.pop_constraint();
  solver.pop_constraint();

  // Retracting in reverse order: the creator of a row takes the row and
  // every later variable with it; a constraint that only shared it does not.
  for (int c = 8; c >= 6; --c) cmap.retract_constraint(&solver, c);
  EXPECT_FALSE(cmap.is_equation_var(4));
  EXPECT_EQ(mapper.next_var(), 4);
  for (int c = 5; c >= 2; --c) cmap.retract_constraint(&solver, c);
  EXPECT_TRUE(cmap.is_equation_var(3));
  EXPECT_TRUE(solver.is_told_equation(-1));
  cmap.retract_constraint(&solver, 1);
  EXPECT_FALSE(cmap.is_equation_var(3));
  EXPECT_FALSE(solver.is_told_equation(-1));
  EXPECT_FALSE(solver.has_constraint(1));
  EXPECT_EQ(mapper.next_var(), 3);
  // The next row reuses the freed numbers.
  EXPECT_EQ(cmap.map_constraint(9, lt({{1, 2}, {2, 1}}, LinearTerm::LE, 0)), 3);
  EXPECT_EQ(cmap.get_constraint(3), -1);
}

TEST_F(ConstraintMapperTest, ProofLoggingGivesEqualitiesRowsOfTheirOwn) {
  cmap.set_proof_logging(true);
  EXPECT_TRUE(cmap.tell_constraint(&solver, 1, lt({{1, 1}}, LinearTerm::EQ, 4), false));
  EXPECT_EQ(bound_of(1), "3 2 <4,0>");
  // The negated sum is not shared for an equality either.
  EXPECT_EQ(cmap.map_constraint(2, lt({{1, -1}}, LinearTerm::NE, 4)), 4);
  // Inequalities still use the unit sum directly.
  EXPECT_EQ(cmap.map_constraint(3, lt({{1, 1}}, LinearTerm::LE, 4)), 0);
}

TEST_F(ConstraintMapperTest, IntegerAtoms) {
  const zelk::Term_* i = tm.make_constant(tm.make_symbol("i", tm.int_type));
  const zelk::Term_* r = tm.make_constant(tm.make_symbol("r", tm.real_type));
  LinearTerm t = mapper.make_linear(tm.make_leq(i, tm.make_number(QNumber(3))), false);
  EXPECT_TRUE(cmap.constraint_is_int(t));
  LinearTerm u = mapper.make_linear(tm.make_leq(i, r), false);
  EXPECT_FALSE(cmap.constraint_is_int(u));
  EXPECT_FALSE(cmap.constraint_is_int(lt({{1, 1}}, LinearTerm::LE, 0)));
}

}  // namespace
