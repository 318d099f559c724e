#include "solver/la/tableau.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace tableau_test {
namespace {

using zelk::QNumber;
using zelk::la::Equation;
using zelk::la::Tableau;
using zelk::la::VarSet;

// A row in row form: the basic variable b gets the coefficient -1.
Equation row(int b, std::initializer_list<std::pair<int, int>> entries) {
  Equation e;
  for (const auto& [v, c] : entries) e.add_var(QNumber(c), v);
  e.add_var(QNumber(-1), b);
  e.set_basic_var(b);
  return e;
}

std::vector<std::pair<int, QNumber>> entries(const Equation& e) {
  std::vector<std::pair<int, QNumber>> out;
  for (const auto& vc : e) out.emplace_back(vc.var, vc.coeff);
  return out;
}

std::vector<int> column(const Tableau& t, int v) {
  return std::vector<int>(t.basics_of_begin(v), t.basics_of_end(v));
}

VarSet set_of(std::initializer_list<int> vs) {
  VarSet s;
  for (int v : vs) s.insert(v);
  return s;
}

TEST(Tableau, Text) {
  Tableau t(0);
  EXPECT_EQ(t.to_str(), "ROWS:\n\nCOLS:\n");
  t.add_equation(row(3, {{1, 1}, {2, 1}}), false);
  t.check();
  t.check();  // builds once
  EXPECT_EQ(t.to_str(), "ROWS:\ns: 3 <--> 1*x1 + 1*x2 = 0\n\nCOLS:\n");
  EXPECT_EQ(t.num_rows(), 1u);
}

TEST(Tableau, Pivot) {
  Tableau t(0);
  t.add_equation(row(3, {{1, 1}, {2, 1}}), false);
  t.add_equation(row(4, {{1, 1}, {2, -1}}), false);
  t.check();
  EXPECT_EQ(column(t, 1), (std::vector<int>{3, 4}));
  t.pivot(3, 1);
  EXPECT_TRUE(t.is_basic(1));
  EXPECT_FALSE(t.is_basic(3));
  using E = std::vector<std::pair<int, QNumber>>;
  EXPECT_EQ(entries(t.row(1)), (E{{1, QNumber(-1)}, {2, QNumber(-1)}, {3, QNumber(1)}}));
  EXPECT_EQ(entries(t.row(4)), (E{{2, QNumber(-2)}, {3, QNumber(1)}, {4, QNumber(-1)}}));
  EXPECT_EQ(column(t, 2), (std::vector<int>{1, 4}));
  EXPECT_EQ(column(t, 3), (std::vector<int>{1, 4}));
  EXPECT_TRUE(column(t, 1).empty());
  EXPECT_EQ(t.get_num_variables(), 4u);  // rows 1, 4; columns 2, 3
}

TEST(Tableau, CancellationLeavesTheColumn) {
  Tableau t(0);
  t.add_equation(row(3, {{1, 1}, {2, 1}}), false);
  t.add_equation(row(4, {{1, 1}, {2, 1}, {5, 1}}), false);
  t.check();
  t.pivot(3, 1);  // row 4 becomes 3 + 5: variable 2 cancels there
  EXPECT_EQ(column(t, 2), (std::vector<int>{1}));
  t.substitute_var(9, t.row(1));  // occurs nowhere: nothing changes
  EXPECT_EQ(column(t, 5), (std::vector<int>{4}));
}

TEST(Tableau, EliminationPicksTheShortestRow) {
  Tableau t(0);
  t.add_equation(row(10, {{1, 1}, {2, 1}}), false);  // 3 entries
  t.add_equation(row(11, {{1, 2}}), false);          // 2 entries
  t.add_equation(row(12, {{3, 1}}), false);
  t.check();
  t.eliminate_variables(set_of({1, 12, 7}));
  EXPECT_TRUE(t.is_eliminated(1));
  EXPECT_FALSE(t.is_basic(11));               // pivoted on the row of 2 entries
  EXPECT_TRUE(t.is_eliminated(12));           // basic: its row goes directly
  EXPECT_FALSE(t.is_eliminated(7));           // occurs nowhere: nothing recorded
  EXPECT_FALSE(t.is_elimination_integral());  // 1 = 1/2 * x11
  EXPECT_EQ(t.elimination_records().size(), 2u);

  Tableau u(0);
  u.add_equation(row(10, {{1, 1}, {2, 1}}), false);
  u.add_equation(row(11, {{1, 1}, {3, 1}}), false);
  u.check();
  u.eliminate_variables(set_of({1}));  // equal lengths: the smaller basic variable
  EXPECT_FALSE(u.is_basic(10));
  EXPECT_TRUE(u.is_basic(11));
  EXPECT_TRUE(u.is_elimination_integral());
}

TEST(Tableau, NewEquationRestoresLaterEliminationsFirst) {
  Tableau t(0);
  t.add_equation(row(10, {{1, 1}, {2, 1}}), false);
  t.add_equation(row(11, {{2, 1}, {3, 1}}), false);
  t.check();
  t.eliminate_variables(set_of({10}));  // u: record 0
  t.eliminate_variables(set_of({11}));  // w: record 1
  std::vector<int> unelim;
  t.add_equation(row(20, {{10, 1}, {11, 1}}), true, &unelim);
  EXPECT_EQ(unelim, (std::vector<int>{11, 10}));
  EXPECT_TRUE(t.is_basic(10));
  EXPECT_TRUE(t.is_basic(11));
  using E = std::vector<std::pair<int, QNumber>>;
  EXPECT_EQ(entries(t.row(20)),
            (E{{1, QNumber(1)}, {2, QNumber(2)}, {3, QNumber(1)}, {20, QNumber(-1)}}));
}

// After every pivot of a random sequence, each variable's column lists
// exactly the rows that contain it, and the rows still say what the
// original equations say (checked at random integer points).
TEST(Tableau, ColumnsFollowTheRowsThroughPivots) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    Tableau t(0);
    const int num_x = 12;
    std::map<int, std::map<int, int>> original;  // slack -> x -> coefficient
    for (int b = 100; b < 110; ++b) {
      Equation e;
      for (int x = 1; x <= num_x; ++x) {
        if (rng() % 3 != 0) continue;
        const int c = static_cast<int>(rng() % 7) - 3;
        if (c == 0) continue;
        e.add_var(QNumber(c), x);
        original[b][x] = c;
      }
      if (e.empty()) {
        e.add_var(QNumber(1), 1);
        original[b][1] = 1;
      }
      e.add_var(QNumber(-1), b);
      e.set_basic_var(b);
      t.add_equation(e, false);
    }
    t.check();
    for (int step = 0; step < 25; ++step) {
      std::vector<int> basics = t.get_basic_variables();
      const int leaving = basics[rng() % basics.size()];
      const Equation& r = t.row(leaving);
      std::vector<int> candidates;
      for (const auto& vc : r)
        if (vc.var != leaving) candidates.push_back(vc.var);
      if (candidates.empty()) continue;
      t.pivot(leaving, candidates[rng() % candidates.size()]);
      std::map<int, std::set<int>> expect;
      for (int b : t.get_basic_variables())
        for (const auto& vc : t.row(b))
          if (vc.var != b) expect[vc.var].insert(b);
      for (int v = 1; v < 110; ++v) {
        const std::set<int>& rows = expect[v];
        ASSERT_EQ(column(t, v), std::vector<int>(rows.begin(), rows.end()))
            << "variable " << v << " after pivot " << step;
        ASSERT_EQ(t.column_size(v), rows.size());
      }
    }
    // Values of the original variables; every row then gives the value of
    // its basic variable, which must agree with the original equations.
    std::map<int, QNumber> value;
    for (int x = 1; x <= num_x; ++x) value[x] = QNumber(static_cast<long>(rng() % 21) - 10);
    for (const auto& [b, sum] : original) {
      QNumber v;
      for (const auto& [x, c] : sum) {
        QNumber term(c);
        term *= value[x];
        v += term;
      }
      value[b] = v;
    }
    for (int b : t.get_basic_variables()) {
      QNumber v;
      for (const auto& vc : t.row(b)) {
        if (vc.var == b) continue;
        QNumber term = vc.coeff;
        term *= value[vc.var];
        v += term;
      }
      ASSERT_EQ(v, value[b]) << "row of " << b;
    }
  }
}

TEST(Tableau, RemoveVariable) {
  Tableau t(0);
  t.add_equation(row(3, {{1, 1}, {2, 1}}), false);
  t.add_equation(row(4, {{1, 1}}), false);
  t.check();
  t.remove_variable(9);  // occurs nowhere
  EXPECT_EQ(t.num_rows(), 2u);
  t.remove_variable(3);  // basic: its row goes
  EXPECT_FALSE(t.is_basic(3));
  EXPECT_TRUE(column(t, 2).empty());
  t.remove_variable(1);  // non-basic in row 4: pivot, then remove
  EXPECT_EQ(t.num_rows(), 0u);
  EXPECT_EQ(t.get_num_variables(), 0u);
}

// An equation retracted before the matrix is built leaves the store: kept,
// it entered the matrix with a second copy told for the same variable, the
// second row replaced the first while the columns still named it, and the
// elimination then followed a column into a missing row.
TEST(Tableau, RemovedBeforeTheMatrixIsBuiltTheEquationStaysOut) {
  Tableau t(0);
  t.add_equation(row(3, {{1, 1}, {2, 1}}), false);
  t.add_equation(row(4, {{1, 1}}), false);
  t.remove_variable(3);
  t.add_equation(row(3, {{1, 1}, {2, -1}}), false);
  t.remove_variable(4);
  t.check();
  ASSERT_EQ(t.num_rows(), 1u);
  EXPECT_EQ(entries(t.row(3)), (std::vector<std::pair<int, QNumber>>{
                                   {1, QNumber(1)}, {2, QNumber(-1)}, {3, QNumber(-1)}}));
  EXPECT_EQ(column(t, 1), (std::vector<int>{3}));
  EXPECT_EQ(column(t, 2), (std::vector<int>{3}));
  t.eliminate_variables(set_of({1, 2}));
  EXPECT_EQ(t.num_rows(), 0u);
  EXPECT_EQ(t.get_num_variables(), 0u);
}

}  // namespace
}  // namespace tableau_test
