/*
 * Exercises linear equations, sums of coefficient times variable plus an optional constant equal
 * to zero, from printing and building up to solving for a basic variable and substitution. Most
 * cases build a row with eq, change it in place, and compare the pairs that entries reads back, or
 * the printed text.
 */
#include "solver/la/la_equation.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using zelk::QNumber;
using zelk::la::Equation;

Equation eq(std::initializer_list<std::pair<int, QNumber>> entries) {
  Equation e;
  for (const auto& [v, c] : entries) e.add_var(c, v);
  return e;
}

// Comparing the resulting vectors checks the iteration order as well as the values; the expected
// lists run by ascending variable.
std::vector<std::pair<int, QNumber>> entries(const Equation& e) {
  std::vector<std::pair<int, QNumber>> out;
  for (const auto& vc : e) out.emplace_back(vc.var, vc.coeff);
  return out;
}

TEST(Equation, Text) {
  EXPECT_EQ(Equation().to_str(true), "EMPTY");
  Equation c;
  c.add_const(QNumber(3));
  EXPECT_EQ(c.to_str(false), "3 = 0");
  Equation row = eq({{1, QNumber(2)}, {4, QNumber(-1)}});
  row.set_basic_var(4);
  EXPECT_EQ(row.to_str(true), "2*x1 + -1*x4 = 0");
  // With false the basic variable's term is left out, so x4 disappears.
  EXPECT_EQ(row.to_str(false), "2*x1 = 0");
  Equation lin = eq({{1, QNumber(2)}, {5, QNumber(-1, 3)}});
  lin.add_const(QNumber(7));
  EXPECT_EQ(lin.to_str(false), "2*x1 + -1/3*x5 + 7 = 0");
  // -1 means that no basic variable has been set.
  EXPECT_EQ(lin.get_basic_var(), -1);
}

TEST(Equation, AddVarAddConstMult) {
  Equation e = eq({{3, QNumber(2)}});
  e.add_var(QNumber(0), 7);
  EXPECT_EQ(e.size(), 1u);
  // 2 + -2 cancels, and the entry is removed rather than kept with a zero coefficient.
  e.add_var(QNumber(-2), 3);
  EXPECT_TRUE(e.empty());

  Equation k;
  k.add_const(QNumber(0));  // an explicit zero constant
  EXPECT_TRUE(k.has_const());
  EXPECT_EQ(k.to_str(false), "0 = 0");
  Equation f;
  f.add_const(QNumber(5));
  f.add_const(QNumber(-5));
  // A constant that cancels to zero is dropped, unlike the explicit zero above.
  EXPECT_FALSE(f.has_const());

  Equation m = eq({{1, QNumber(1)}, {2, QNumber(-3)}});
  m.add_const(QNumber(4));
  m.mult(QNumber(-1));
  EXPECT_EQ(m.to_str(false), "-1*x1 + 3*x2 + -4 = 0");
  Equation copy = m;
  EXPECT_EQ(copy.to_str(false), m.to_str(false));
}

TEST(Equation, ChangeBasicVar) {
  Equation e = eq({{1, QNumber(2)}, {3, QNumber(4)}});
  // Solving for x3 divides the row by -4, so 2 becomes -1/2 and the basic variable ends with
  // coefficient -1.
  e.change_basic_var(3);
  EXPECT_EQ(entries(e),
            (std::vector<std::pair<int, QNumber>>{{1, QNumber(-1, 2)}, {3, QNumber(-1)}}));
  EXPECT_EQ(e.get_basic_var(), 3);
  e.change_basic_var(3);  // already basic: unchanged
  EXPECT_EQ(e.get_coeff(1), QNumber(-1, 2));
  EXPECT_EQ(e.get_coeff(2), Equation::coeff_zero);
}

TEST(Equation, SubstitutionAndCancellation) {
  struct Case {
    Equation def;
    std::vector<std::pair<int, QNumber>> result;
    std::vector<int> cancelled;
  };
  const Equation self = eq({{1, QNumber(1)}, {3, QNumber(2)}, {5, QNumber(1)}});
  // Each definition holds x3 with coefficient -1, so adding it twice removes the 2*x3 of self. In
  // the first case x1 becomes 1 + 2 = 3; in the second x5 becomes 1 - 1 = 0 and is reported as
  // cancelled, while x3 itself is not.
  const Case cases[] = {
      {eq({{1, QNumber(1)}, {2, QNumber(1)}, {3, QNumber(-1)}}),
       {{1, QNumber(3)}, {2, QNumber(2)}, {5, QNumber(1)}},
       {}},
      {eq({{2, QNumber(1)}, {3, QNumber(-1)}, {5, QNumber(-1, 2)}}),
       {{1, QNumber(1)}, {2, QNumber(2)}},
       {5}},
  };
  for (const Case& c : cases) {
    Equation e = self;
    std::vector<int> cancelled;
    e.substitute_var(3, c.def, &cancelled);
    EXPECT_EQ(entries(e), c.result);
    EXPECT_EQ(cancelled, c.cancelled);
  }
  // Coefficients 1 and -1 of the substituted variable take the short paths.
  Equation one = eq({{2, QNumber(1)}, {4, QNumber(1)}});
  one.substitute_var(2, eq({{1, QNumber(3)}, {2, QNumber(-1)}, {4, QNumber(-1)}}));
  EXPECT_EQ(entries(one), (std::vector<std::pair<int, QNumber>>{{1, QNumber(3)}}));
  Equation minus = eq({{2, QNumber(-1)}, {4, QNumber(1)}});
  // Here the definition is subtracted: x4 gives 1 - 1 = 0 and x1 gives -3.
  minus.substitute_var(2, eq({{1, QNumber(3)}, {2, QNumber(-1)}, {4, QNumber(1)}}));
  EXPECT_EQ(entries(minus), (std::vector<std::pair<int, QNumber>>{{1, QNumber(-3)}}));
}

TEST(Equation, SimpleAndGuessedBasic) {
  Equation s = eq({{7, QNumber(-1)}});
  s.add_const(QNumber(5));
  EXPECT_TRUE(s.is_simple());
  EXPECT_FALSE(eq({{7, QNumber(2)}}).is_simple());
  EXPECT_FALSE(eq({{1, QNumber(1)}, {2, QNumber(1)}}).is_simple());

  Equation g = eq({{2, QNumber(1)}, {5, QNumber(1)}});
  EXPECT_EQ(g.guess_basic_var(0), 2);
  EXPECT_EQ(entries(g), (std::vector<std::pair<int, QNumber>>{{2, QNumber(-1)}, {5, QNumber(-1)}}));
  // The argument is a lower bound, exclusive: after 2 comes 5, and after 5 nothing is left, hence
  // -1.
  EXPECT_EQ(g.guess_basic_var(2), 5);
  EXPECT_EQ(g.guess_basic_var(5), -1);
  Equation h = eq({{2, QNumber(3)}});
  EXPECT_EQ(h.guess_basic_var(0), -1);
  // The guess failed because 3 is not a unit coefficient, yet the row was negated: a result of -1
  // does not mean the equation is unchanged.
  EXPECT_EQ(h.get_coeff(2), QNumber(-3));
}

}  // namespace
