#include "solver/la/la_solver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/termination_test.hpp"
#include "solver/la/la_solver_mutation.hpp"

namespace {

using zelk::QNumber;
using namespace zelk::la;

DNumber num(long r, long k = 0) { return DNumber(QNumber(r), QNumber(k)); }
DNumber frac(long n, long d, long k = 0) { return DNumber(QNumber(n, d), QNumber(k)); }

// A row b = sum(c * v), in row form.
Equation row(int b, std::initializer_list<std::pair<int, int>> entries) {
  Equation e;
  for (const auto& [v, c] : entries) e.add_var(QNumber(c), v);
  e.add_var(QNumber(-1), b);
  e.set_basic_var(b);
  return e;
}

std::vector<int> sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(SimplexBounds, UpperThenLowerConflict) {
  Solver s(false, 0);
  s.tell_upper_bound(1, 7, num(5));
  s.tell_lower_bound(2, 7, num(6));
  EXPECT_TRUE(s.push_constraint(1));
  EXPECT_FALSE(s.push_constraint(2));
  EXPECT_EQ(s.conflict_set(), (std::vector<int>{1, 2}));
  EXPECT_EQ(s.constraint_stack_size(), 2u);
  EXPECT_EQ(s.bounds(7).elements().back().constraint, 1);
  EXPECT_EQ(s.bounds(7).to_str(), "{ <1,1,-INF,<5,0>> ; <-1,0,-INF,+INF> } ");
  EXPECT_EQ(s.pop_constraint(), 2);
  EXPECT_FALSE(s.is_inconsistent());
  EXPECT_EQ(s.bounds(7).height(), 2u);  // the failed push appended nothing
  EXPECT_EQ(s.pop_constraint(), 1);
  EXPECT_TRUE(s.bounds(7).lower().is_minus_inf());
  EXPECT_TRUE(s.bounds(7).upper().is_plus_inf());
}

TEST(SimplexBounds, StrictBoundsMeetOnlyWhenNonStrict) {
  struct Case {
    DNumber upper, lower;
    bool consistent;
  };
  const Case cases[] = {
      {num(5, -1), num(5), false}, {num(5), num(5), true}, {num(5), num(5, 1), false}};
  for (const Case& c : cases) {
    Solver s(false, 0);
    s.tell_upper_bound(1, 1, c.upper);
    s.tell_lower_bound(2, 1, c.lower);
    EXPECT_TRUE(s.push_constraint(1));
    EXPECT_EQ(s.push_constraint(2), c.consistent) << c.upper << " " << c.lower;
  }
}

TEST(SimplexBounds, RedundantEqualityAndDisequalityPushes) {
  Solver s(false, 0);
  s.tell_upper_bound(1, 2, num(5));
  s.tell_upper_bound(2, 2, num(8));
  s.tell_equal_bound(3, 3, num(3));
  s.tell_diseq_bound(4, 3, num(1));
  s.push_constraint(1);
  EXPECT_TRUE(s.push_constraint(2));  // not tighter
  EXPECT_EQ(s.constraint_stack_begin()[1].variable, -1);
  EXPECT_EQ(s.bounds(2).height(), 2u);
  s.pop_constraint();
  EXPECT_EQ(s.bounds(2).upper().to_str(), "<5,0>");

  EXPECT_TRUE(s.push_constraint(3));  // x3 non-basic at 0 moves to 3
  EXPECT_EQ(s.constraint_stack_size(), 3u);
  EXPECT_EQ(s.constraint_stack_begin()[1].variable, 3);
  EXPECT_EQ(s.constraint_stack_begin()[2].variable, 3);
  EXPECT_EQ(s.value(3).to_str(), "<3,0>");
  EXPECT_EQ(s.bounds(3).to_str(), "{ <3,1,<3,0>,<3,0>> ; <3,0,<3,0>,+INF> ; <-1,0,-INF,+INF> } ");
  EXPECT_TRUE(s.push_constraint(4));
  EXPECT_EQ(s.pending_diseqs(), (std::vector<int>{4}));
  EXPECT_EQ(s.get_constraints_on_stack(), (std::vector<int>{1, 3, 4}));
  s.pop_constraint();
  EXPECT_TRUE(s.pending_diseqs().empty());
  EXPECT_EQ(s.pop_constraint(), 3);  // both entries of the equality
  EXPECT_EQ(s.constraint_stack_size(), 1u);
  EXPECT_EQ(s.bounds(3).height(), 1u);
}

TEST(SimplexBounds, EqualityWhoseLowerHalfConflicts) {
  Solver s(false, 0);
  s.tell_upper_bound(1, 1, num(2));
  s.tell_equal_bound(2, 1, num(3));
  s.push_constraint(1);
  EXPECT_FALSE(s.push_constraint(2));
  EXPECT_EQ(s.constraint_stack_begin()[1].variable, -1);
  EXPECT_EQ(s.constraint_stack_begin()[2].variable, -1);
  EXPECT_EQ(s.pop_constraint(), 2);
  EXPECT_EQ(s.constraint_stack_size(), 1u);
}

TEST(SimplexBounds, RetractingTheLastBoundResetsANonBasicVariable) {
  Solver s(false, 0);
  s.tell_equation(-1, row(3, {{1, 1}, {2, 2}}));
  s.tell_lower_bound(1, 1, num(4));
  s.tell_upper_bound(2, 3, num(100));
  s.tell_upper_bound(5, 2, num(50));  // keeps x2 in the tableau
  s.push_constraint(1);
  s.push_constraint(2);
  ASSERT_TRUE(s.check(false));
  EXPECT_EQ(s.value(3).to_str(), "<4,0>");
  s.pop_constraint();
  s.pop_constraint();
  s.retract_bound(1);
  EXPECT_EQ(s.value(1).to_str(), "<0,0>");
  EXPECT_EQ(s.value(3).to_str(), "<0,0>");
  EXPECT_EQ(s.saved_beta().get(3).to_str(), "<0,0>");
}

TEST(SimplexCheck, RowConflictWithTwoCombinationNodes) {
  // x1 = s - t with s <= 1, t >= 2 and x1 >= 0.
  Solver s(true, 0);
  s.tell_equation(-1, row(1, {{2, 1}, {3, -1}}));
  s.tell_upper_bound(1, 2, num(1));
  s.tell_lower_bound(2, 3, num(2));
  s.tell_lower_bound(3, 1, num(0));
  EXPECT_TRUE(s.push_constraint(1));
  EXPECT_TRUE(s.push_constraint(2));
  EXPECT_TRUE(s.push_constraint(3));
  EXPECT_FALSE(s.check(false));
  EXPECT_EQ(s.num_pivots(), 1);
  const std::vector<int> conflict = s.conflict_set();
  ASSERT_EQ(conflict.size(), 3u);
  EXPECT_EQ(sorted(conflict), (std::vector<int>{1, 2, 3}));
  // After one pivot s is basic above its bound: its bound comes first, then
  // the blocking bounds of its row x1 = ... in row order.
  EXPECT_EQ(conflict, (std::vector<int>{1, 3, 2}));
  zelk::proof::Proof* p = s.get_conflict_proof();
  auto top = dynamic_cast<LaComb*>(p);
  ASSERT_NE(top, nullptr);
  auto inner = dynamic_cast<LaComb*>(top->proof1);
  ASSERT_NE(inner, nullptr);
  auto first = dynamic_cast<LaHyp*>(inner->proof1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->constraint, conflict[0]);
  EXPECT_EQ(dynamic_cast<LaHyp*>(inner->proof2)->constraint, conflict[1]);
  EXPECT_EQ(dynamic_cast<LaHyp*>(top->proof2)->constraint, conflict[2]);
  for (LaComb* node : {top, inner}) {
    EXPECT_EQ(node->factor1(), QNumber(1));
    EXPECT_EQ(node->factor2(), QNumber(1));
  }
  p->release();
  // A failed check restores the saved values and keeps failing until a pop.
  EXPECT_EQ(s.value(2).to_str(), s.saved_beta().get(2).to_str());
  EXPECT_FALSE(s.check(false));
  EXPECT_EQ(s.num_pivots(), 1);
}

TEST(SimplexCheck, StrictBoundIsMetExactly) {
  Solver s(false, 0);
  s.tell_equation(-1, row(3, {{1, 1}, {2, 1}}));
  s.tell_lower_bound(1, 3, num(1, 1));
  s.tell_lower_bound(2, 1, num(0));
  s.tell_lower_bound(3, 2, num(0));
  s.push_constraint(1);
  s.push_constraint(2);
  ASSERT_TRUE(s.check(false));
  EXPECT_EQ(s.value(3).to_str(), "<1,1>");
  EXPECT_TRUE(s.to_check().empty());
}

// Stops the search at its second iteration, to look at the first pivot.
class StopAtSecondIteration : public zelk::TerminationTest {
 public:
  void operator()() const override {
    if (++calls_ == 2) throw terminated("stop");
  }
  mutable int calls_ = 0;
};

TEST(SimplexCheck, GreedyAndBlandChoices) {
  // Rows of equal length; x10 is violated by 5, x11 by 2: the greedy rule
  // repairs x11 first, Bland's rule x10.
  for (bool bland : {false, true}) {
    Solver s(false, 0);
    s.tell_equation(-1, row(10, {{1, 1}, {2, 1}}));
    s.tell_equation(-2, row(11, {{3, 1}, {4, 1}}));
    s.tell_lower_bound(1, 10, num(5));
    s.tell_lower_bound(2, 11, num(2));
    for (int v = 1; v <= 4; ++v) s.tell_upper_bound(10 + v, v, num(100));
    for (int c : {1, 2, 11, 12, 13, 14}) ASSERT_TRUE(s.push_constraint(c));
    if (bland) s.set_greedy_threshold(1);
    StopAtSecondIteration stop;
    s.set_termination_test(&stop);
    EXPECT_THROW(s.check(false), zelk::TerminationTest::terminated);
    EXPECT_EQ(s.tableau().is_basic(10), !bland);
    EXPECT_EQ(s.tableau().is_basic(11), bland);
    // Both rules take the smallest suitable entering variable here.
    EXPECT_TRUE(s.tableau().is_basic(bland ? 1 : 3));
  }
}

TEST(SimplexCheck, NegativeGreedyThresholdCountsAsZero) {
  Solver s(false, 0);
  s.set_greedy_threshold(-5);
  EXPECT_EQ(s.greedy_threshold(), 0u);
  s.set_greedy_threshold(7);
  EXPECT_EQ(s.greedy_threshold(), 7u);
}

TEST(SimplexImplications, TrivialImplications) {
  Solver s(false, 0);
  s.set_deduction_level(2);
  s.tell_lower_bound(1, 1, num(5));
  s.tell_lower_bound(2, 1, num(3));
  s.tell_lower_bound(3, 1, num(7));
  s.tell_diseq_bound(4, 1, num(4));
  s.tell_diseq_bound(5, 1, num(5));
  s.push_constraint(1);
  std::vector<int> implied;
  while (s.has_unreported_implications()) implied.push_back(s.next_implied());
  EXPECT_EQ(implied, (std::vector<int>{2, 4}));
  EXPECT_EQ(s.implication_reason(0), (std::vector<int>{1}));
  EXPECT_TRUE(s.constraint(2).implied);
  s.pop_constraint();
  EXPECT_EQ(s.num_implications(), 0u);
  EXPECT_EQ(s.num_reported_implications(), 0u);
  EXPECT_FALSE(s.constraint(2).implied);
}

TEST(SimplexImplications, EqualityHalvesUnderProofs) {
  for (bool proofs : {false, true}) {
    Solver s(proofs, 0);
    s.set_deduction_level(2);
    s.tell_equal_bound(1, 1, num(5));
    s.tell_lower_bound(2, 1, num(3));
    s.tell_upper_bound(3, 1, num(8));
    s.tell_equal_bound(4, 1, num(5));
    s.tell_diseq_bound(5, 1, num(4));
    s.push_constraint(1);
    std::vector<int> implied;
    for (std::size_t i = 0; i < s.num_implications(); ++i)
      implied.push_back(s.implication_constraint(i));
    if (!proofs) {
      EXPECT_EQ(sorted(implied), (std::vector<int>{2, 3, 4, 5}));
    } else {
      // The lower push (lower_half false) implies the upper bound first.
      EXPECT_EQ(implied, (std::vector<int>{3, 2}));
      auto imp = dynamic_cast<LaCombImp*>(s.get_implication_proof(2));
      ASSERT_NE(imp, nullptr);
      EXPECT_EQ(dynamic_cast<LaHyp*>(imp->reason)->side, 1);  // the lower half
      imp->release();
    }
  }
}

TEST(SimplexImplications, RowRange) {
  // b = x + y with 0 <= x <= 2 and 1 <= y <= 3: L = 1, U = 5.
  Solver s(false, 0);
  s.set_deduction_level(2);
  s.tell_equation(-1, row(5, {{1, 1}, {2, 1}}));
  s.tell_lower_bound(1, 1, num(0));
  s.tell_upper_bound(2, 1, num(2));
  s.tell_lower_bound(3, 2, num(1));
  s.tell_upper_bound(4, 2, num(3));
  s.tell_lower_bound(10, 5, num(1));
  s.tell_upper_bound(11, 5, num(5));
  s.tell_lower_bound(12, 5, num(2));
  s.tell_upper_bound(13, 5, num(4));
  s.tell_diseq_bound(14, 5, num(7));
  for (int c = 1; c <= 4; ++c) ASSERT_TRUE(s.push_constraint(c));
  ASSERT_TRUE(s.check(false));
  std::vector<std::pair<int, std::vector<int>>> implied;
  for (std::size_t i = 0; i < s.num_implications(); ++i)
    implied.emplace_back(s.implication_constraint(i), s.implication_reason(i));
  // b != 7 would need b's own upper bound at 5 or below: not implied.
  EXPECT_EQ(implied, (std::vector<std::pair<int, std::vector<int>>>{{10, {1, 3}}, {11, {2, 4}}}));
}

TEST(SimplexImplications, NegativeCoefficient) {
  // b = -x with 1 <= x <= 4: L = -4 from x's upper bound, U = -1 from its lower.
  Solver s(false, 0);
  s.set_deduction_level(2);
  s.tell_equation(-1, row(5, {{1, -1}}));
  s.tell_lower_bound(1, 1, num(1));
  s.tell_upper_bound(2, 1, num(4));
  s.tell_lower_bound(10, 5, num(-4));
  s.tell_upper_bound(11, 5, num(-1));
  s.push_constraint(1);
  s.push_constraint(2);
  ASSERT_TRUE(s.check(false));
  ASSERT_EQ(s.num_implications(), 2u);
  EXPECT_EQ(s.implication_constraint(0), 10);
  EXPECT_EQ(s.implication_reason(0), (std::vector<int>{2}));
  EXPECT_EQ(s.implication_reason(1), (std::vector<int>{1}));
}

TEST(SimplexImplications, RowMembersGetTheRangeOfTheOthers) {
  // b = x + y with b <= 5 and y >= 1: x = b - y <= 4 although x itself has no
  // bound; b is basic and x never moves, so only the row can tell. The owner
  // turns this search on (for integer problems); proofs keep it off.
  const std::pair<bool, bool> settings[] = {{false, true}, {true, true}, {false, false}};
  for (const auto& [proofs, wide] : settings) {
    Solver s(proofs, 0);
    s.set_deduction_level(2);
    s.set_wide_implications(wide);
    s.tell_equation(-1, row(5, {{1, 1}, {2, 1}}));
    s.tell_upper_bound(1, 5, num(5));
    s.tell_lower_bound(2, 2, num(1));
    s.tell_upper_bound(10, 1, num(4));
    s.tell_upper_bound(11, 1, num(6));
    s.tell_upper_bound(12, 1, num(3));   // tighter than the row gives
    s.tell_lower_bound(13, 1, num(-9));  // x is unbounded below
    s.tell_upper_bound(14, 1, num(4, -1));  // x < 4 does not follow either
    ASSERT_TRUE(s.push_constraint(1));
    ASSERT_TRUE(s.push_constraint(2));
    ASSERT_TRUE(s.check(false));
    std::vector<std::pair<int, std::vector<int>>> implied;
    for (std::size_t i = 0; i < s.num_implications(); ++i)
      implied.emplace_back(s.implication_constraint(i), s.implication_reason(i));
    // With proofs on no proof node could be given for them: none is made.
    const std::vector<std::pair<int, std::vector<int>>> expected =
        proofs || !wide
            ? std::vector<std::pair<int, std::vector<int>>>{}
            : std::vector<std::pair<int, std::vector<int>>>{{10, {1, 2}}, {11, {1, 2}}};
    EXPECT_EQ(implied, expected) << "proofs " << proofs << ", wide " << wide;
    s.pop_constraint();
    EXPECT_EQ(s.num_implications(), 0u);
    EXPECT_FALSE(s.constraint(10).implied);
  }
}

TEST(SimplexImplications, EveryImplicationFollowsFromItsReason) {
  // Seeded random tableaux over six variables with bounds told on every
  // variable: whatever is implied after each check must be entailed by its
  // reason alone, which a fresh simplex confirms by refuting the reason
  // together with the implied bound's negation.
  std::mt19937 rng(20261215);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int implications_seen = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<Equation> rows;
    for (int b = 7; b <= 9; ++b) {
      std::vector<std::pair<int, int>> entries;
      for (int v = 1; v <= 6; ++v) {
        const int c = draw(-2, 2);
        if (c != 0) entries.emplace_back(v, c);
      }
      if (entries.empty()) entries.emplace_back(b - 6, 1);
      Equation e;
      for (const auto& [v, c] : entries) e.add_var(QNumber(c), v);
      e.add_var(QNumber(-1), b);
      e.set_basic_var(b);
      rows.push_back(e);
    }
    struct Told {
      int index, var;
      bool upper;
      long value;
    };
    // A box around zero on every variable, so that most checks succeed and
    // rows get bounded on all sides, then bounds anywhere.
    std::vector<Told> told;
    for (int v = 1; v <= 9; ++v) {
      const long low = draw(-6, 0);
      told.push_back({2 * v - 1, v, false, low});
      const long high = draw(0, 6);
      told.push_back({2 * v, v, true, high});
    }
    for (int i = 19; i <= 30; ++i) {
      const int var = draw(1, 9);
      const bool upper = draw(0, 1) == 1;
      const long value = draw(-6, 6);
      told.push_back({i, var, upper, value});
    }
    auto tell_all = [&](Solver& t) {
      for (const Equation& e : rows) t.tell_equation(-1, e);
      for (const Told& c : told) {
        if (c.upper)
          t.tell_upper_bound(c.index, c.var, num(c.value));
        else
          t.tell_lower_bound(c.index, c.var, num(c.value));
      }
    };
    Solver s(false, 0);
    s.set_deduction_level(2);
    s.set_wide_implications(true);
    tell_all(s);
    for (int step = 0; step < 20; ++step) {
      const int c = draw(1, 30);
      if (!s.constraint(c).inactive) continue;
      if (!s.push_constraint(c) || !s.check(false)) break;
      for (std::size_t i = 0; i < s.num_implications(); ++i) {
        const int implied = s.implication_constraint(i);
        const RangeConstraint& rc = s.constraint(implied);
        Solver oracle(false, 0);
        tell_all(oracle);
        bool refuted = false;
        for (int r : s.implication_reason(i)) {
          ASSERT_TRUE(r >= 1 && r <= 30) << "round " << round << ": reason " << r;
          refuted = refuted || !oracle.push_constraint(r);
        }
        // The negation of x >= w is x <= w - delta, of x <= w it is x >= w + delta.
        const bool lower = rc.kind == RangeConstraint::LOWER;
        ASSERT_TRUE(lower || rc.kind == RangeConstraint::UPPER);
        const long w = told[implied - 1].value;
        if (lower)
          oracle.tell_upper_bound(100, rc.variable, num(w, -1));
        else
          oracle.tell_lower_bound(100, rc.variable, num(w, 1));
        refuted = refuted || !oracle.push_constraint(100) || !oracle.check(false);
        EXPECT_TRUE(refuted) << "round " << round << ": constraint " << implied
                             << " does not follow from its reason";
        ++implications_seen;
      }
    }
  }
  EXPECT_GT(implications_seen, 100);
}

TEST(SimplexImplications, NoRowRangeImplicationIsMissed) {
  // Seeded random tableaux with bounds pushed on every variable, so that the
  // first check touches every row, then more bounds one check at a time: after
  // each check every told bound that the range of a row gives one of its
  // variables (from the bounds of the others) must be implied, or pushed.
  std::mt19937 rng(20261216);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int basic_seen = 0, member_seen = 0;  // implied by the row alone
  for (int round = 0; round < 300; ++round) {
    Solver s(false, 0);
    s.set_deduction_level(2);
    s.set_wide_implications(true);
    for (int b = 7; b <= 9; ++b) {
      Equation e;
      // Short rows, so that their ranges are narrow enough to imply.
      for (int v = 1; v <= 6; ++v) {
        const int c = draw(-2, 2);
        if (c != 0 && draw(0, 2) == 0) e.add_var(QNumber(c), v);
      }
      if (e.size() == 0) e.add_var(QNumber(1), b - 6);
      e.add_var(QNumber(-1), b);
      e.set_basic_var(b);
      s.tell_equation(-1, e);
    }
    // Constraints 1-18: a box around zero on every variable, 19-30 anywhere.
    for (int v = 1; v <= 9; ++v) {
      const long low = draw(-6, 0);
      s.tell_lower_bound(2 * v - 1, v, num(low));
      const long high = draw(0, 6);
      s.tell_upper_bound(2 * v, v, num(high));
    }
    for (int c = 19; c <= 30; ++c) {
      const int var = draw(1, 9);
      const long value = draw(-6, 6);
      if (draw(0, 1) == 1)
        s.tell_upper_bound(c, var, num(value));
      else
        s.tell_lower_bound(c, var, num(value));
    }
    // Half the rounds leave one variable open below, so that rows with one
    // infinite term are met too.
    const int open_var = round % 2 == 0 ? draw(1, 9) : 0;
    bool ok = true;
    for (int c = 1; c <= 18 && ok; ++c)
      if (c != 2 * open_var - 1) ok = s.push_constraint(c);
    for (int step = 0; ok && step < 12; ++step) {
      if (!s.check(false)) break;
      for (int b = 1; b <= 9; ++b) {
        if (!s.tableau().is_basic(b)) continue;
        const Equation& r = s.tableau().row(b);
        for (const Equation::VarCoeff& target : r) {
          // a v = -(sum of the other terms a_j x_j), the basic one read as -b.
          DNumber others_min, others_max;
          bool min_inf = false, max_inf = false;
          for (const Equation::VarCoeff& o : r) {
            if (o.var == target.var) continue;
            const VariableBounds& bo = s.bounds(o.var);
            const bool pos = o.coeff.sign() > 0;
            const DNumber& at_min = pos ? bo.lower() : bo.upper();
            const DNumber& at_max = pos ? bo.upper() : bo.lower();
            if (at_min.is_inf())
              min_inf = true;
            else
              others_min += at_min * o.coeff;
            if (at_max.is_inf())
              max_inf = true;
            else
              others_max += at_max * o.coeff;
          }
          QNumber scale(-1);
          scale /= target.coeff;
          const bool pos = scale.sign() > 0;  // v = scale * others
          const bool lo_inf = pos ? min_inf : max_inf, hi_inf = pos ? max_inf : min_inf;
          const DNumber lo = (pos ? others_min : others_max) * scale;
          const DNumber hi = (pos ? others_max : others_min) * scale;
          const VariableBounds& own = s.bounds(target.var);
          for (int c = 1; c <= 30; ++c) {
            const RangeConstraint& rc = s.constraint(c);
            if (rc.variable != target.var || !rc.inactive) continue;
            const bool lower = rc.kind == RangeConstraint::LOWER;
            const bool by_own = lower ? cmp(own.lower(), rc.bound, true) >= 0
                                      : cmp(own.upper(), rc.bound, true) <= 0;
            const bool by_row = lower ? !lo_inf && cmp(lo, rc.bound, true) >= 0
                                      : !hi_inf && cmp(hi, rc.bound, true) <= 0;
            // A bound past the other side of the variable's own range is a
            // conflict to the search, not an implication.
            const bool fits = lower ? cmp(rc.bound, own.upper(), true) <= 0
                                    : cmp(rc.bound, own.lower(), true) >= 0;
            if (!(by_own || by_row) || !fits) continue;
            if (by_row && !by_own) ++(s.tableau().is_basic(target.var) ? basic_seen : member_seen);
            EXPECT_TRUE(rc.implied) << "round " << round << ", step " << step << ": constraint "
                                    << c << " follows from the row of " << b;
          }
        }
      }
      const int c = draw(19, 30);
      if (s.constraint(c).inactive) ok = s.push_constraint(c);
    }
  }
  EXPECT_GT(basic_seen, 20);
  EXPECT_GT(member_seen, 20);
}

TEST(SimplexImplications, RowsKeptBetweenChecksImplyAsSummedAnew) {
  // Long rows keep their range sums between checks and re-add only the
  // bounds that moved (here every row does, short ones included). Two
  // simplexes take the same pushes, checks and pops (bounds undone by
  // backtracking, rows changed by pivots): one sums every row anew, the
  // other keeps every row's sums; they must imply the same constraints in
  // the same order with the same reasons.
  std::mt19937 rng(20261217);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Implications of a member with more than one bound in its reason: given
  // by a row.
  int implied_total = 0, pops = 0, member_rows = 0;
  for (int round = 0; round < 200; ++round) {
    Solver fresh(false, 0), kept(false, 0);
    fresh.set_cached_row_length(1000000);
    kept.set_cached_row_length(0);
    std::vector<Equation> rows;
    for (int b = 13; b <= 15; ++b) {
      Equation e;
      // One row sums every member (a cost row), the others take a few
      // random members with coefficients of both signs, so that their
      // ranges are narrow enough to imply.
      for (int v = 1; v <= 12; ++v) {
        const int c = b == 13 ? 1 : draw(-2, 2);
        if (c != 0 && (b == 13 ? v <= 8 : draw(0, 2) == 0)) e.add_var(QNumber(c), v);
      }
      if (e.size() == 0) e.add_var(QNumber(1), 1);
      e.add_var(QNumber(-1), b);
      e.set_basic_var(b);
      rows.push_back(e);
    }
    const int next = 1;
    std::vector<std::pair<int, std::pair<bool, long>>> told;  // variable, upper?, value
    for (int v = 1; v <= 12; ++v) {
      told.push_back({v, {false, 0}});
      told.push_back({v, {true, draw(2, 6)}});
      told.push_back({v, {draw(0, 1) == 1, draw(0, 6)}});
    }
    // Bounds on each basic variable near either end of the range its row
    // has under the boxes (where they squeeze the members up or down), and
    // anywhere in it.
    for (int b = 13; b <= 15; ++b) {
      long lowest = 0, highest = 0;
      for (const Equation::VarCoeff& e : rows[static_cast<std::size_t>(b - 13)]) {
        if (e.var == b) continue;
        const long a = e.coeff.sign() > 0 ? (e.coeff == 1 ? 1 : 2) : (e.coeff == -1 ? -1 : -2);
        const long top = told[static_cast<std::size_t>(3 * e.var - 2)].second.second;
        (a > 0 ? highest : lowest) += a * top;
      }
      for (int i = 0; i < 6; ++i) {
        const int where = draw(0, 2);
        const long value = where == 0   ? lowest + draw(0, 4)
                           : where == 1 ? highest - draw(0, 4)
                                        : draw(static_cast<int>(lowest), static_cast<int>(highest));
        told.push_back({b, {draw(0, 1) == 1, value}});
      }
    }
    for (Solver* s : {&fresh, &kept}) {
      for (const Equation& e : rows) s->tell_equation(-1, e);
      int c = next;
      for (const auto& [var, bound] : told) {
        if (bound.first)
          s->tell_upper_bound(c++, var, num(bound.second));
        else
          s->tell_lower_bound(c++, var, num(bound.second));
      }
    }
    const int last = next + static_cast<int>(told.size()) - 1;
    for (Solver* s : {&fresh, &kept}) {
      s->set_deduction_level(2);
      s->set_wide_implications(true);
    }
    // After every check: the same implications, in the same order.
    auto same = [&](int step) {
      ASSERT_EQ(fresh.num_implications(), kept.num_implications())
          << "round " << round << ", step " << step;
      for (std::size_t i = 0; i < fresh.num_implications(); ++i) {
        ASSERT_EQ(fresh.implication_constraint(i), kept.implication_constraint(i))
            << "round " << round << ", step " << step << ", implication " << i;
        ASSERT_EQ(fresh.implication_reason(i), kept.implication_reason(i))
            << "round " << round << ", step " << step << ", implication " << i;
      }
    };
    // The boxes first (two of each three constraints 1-36: every member
    // bounded on both sides), so that the rows have ranges from the start.
    for (int c = 1; c <= 36; ++c)
      if (c % 3 != 0) {
        ASSERT_EQ(fresh.push_constraint(c), kept.push_constraint(c));
      }
    // and one bound on each basic variable.
    for (int b = 0; b < 3; ++b) {
      const int c = 37 + 6 * b + draw(0, 5);
      ASSERT_EQ(fresh.push_constraint(c), kept.push_constraint(c));
    }
    std::size_t seen = 0;
    for (int step = 0; step < 60; ++step) {
      const int action = draw(0, 9);
      if (action < 7) {
        const int c = draw(next, last);
        if (!fresh.constraint(c).inactive) continue;
        const bool ok_fresh = fresh.push_constraint(c) && fresh.check(false);
        const bool ok_kept = kept.push_constraint(c) && kept.check(false);
        ASSERT_EQ(ok_fresh, ok_kept) << "round " << round << ", step " << step;
        same(step);
        if (fresh.num_implications() > seen)
          implied_total += static_cast<int>(fresh.num_implications() - seen);
        for (std::size_t i = seen; i < fresh.num_implications(); ++i)
          if (fresh.constraint(fresh.implication_constraint(i)).variable <= 12 &&
              fresh.implication_reason(i).size() > 1)
            ++member_rows;
        seen = fresh.num_implications();
        if (ok_fresh) continue;
      }
      // Backtrack a few levels (after a conflict, or by choice).
      const std::size_t depth = static_cast<std::size_t>(draw(1, 4));
      const std::size_t height = fresh.constraint_stack_size();
      const std::size_t keep = height - std::min(height, depth);
      while (fresh.constraint_stack_size() > keep) fresh.pop_constraint();
      while (kept.constraint_stack_size() > keep) kept.pop_constraint();
      ++pops;
      const bool ok_fresh = fresh.check(false);
      ASSERT_EQ(ok_fresh, kept.check(false)) << "round " << round << ", step " << step;
      same(step);
      seen = std::min<std::size_t>(seen, fresh.num_implications());
      if (!ok_fresh) break;
    }
  }
  EXPECT_GT(implied_total, 100);
  EXPECT_GT(pops, 100);
  EXPECT_GT(member_rows, 100);
}

TEST(SimplexImplications, RangeConflictHasItsOwnProof) {
  // b = x + y with x, y in [0, 1] and b >= 5 pushed without a check: a told
  // b <= 3 is implied by the row but clashes with b's lower bound.
  Solver s(true, 0);
  s.set_deduction_level(2);
  s.tell_equation(-1, row(5, {{1, 1}, {2, 1}}));
  s.tell_lower_bound(1, 1, num(0));
  s.tell_upper_bound(2, 1, num(1));
  s.tell_lower_bound(3, 2, num(0));
  s.tell_upper_bound(4, 2, num(1));
  s.tell_lower_bound(5, 5, num(5));
  s.tell_upper_bound(6, 5, num(3));
  for (int c = 1; c <= 5; ++c) ASSERT_TRUE(s.push_constraint(c));
  // An earlier conflict leaves a proof behind.
  s.tell_upper_bound(7, 1, num(-1));
  ASSERT_FALSE(s.push_constraint(7));
  zelk::proof::Proof* earlier = s.get_conflict_proof();
  s.pop_constraint();
  EXPECT_FALSE(s.try_range_implications(5));
  EXPECT_EQ(s.conflict_set(), (std::vector<int>{2, 4, 5}));
  zelk::proof::Proof* p = s.get_conflict_proof();
  EXPECT_NE(p, earlier);
  auto comb = dynamic_cast<LaComb*>(p);
  ASSERT_NE(comb, nullptr);
  EXPECT_EQ(dynamic_cast<LaHyp*>(comb->proof2)->constraint, 5);
  p->release();
  earlier->release();
}

TEST(SimplexDisequalities, BothSidesFail) {
  for (bool proofs : {false, true}) {
    Solver s(proofs, 0);
    s.tell_lower_bound(1, 1, num(3));
    s.tell_upper_bound(2, 1, num(3));
    s.tell_diseq_bound(3, 1, num(3));
    for (int c = 1; c <= 3; ++c) ASSERT_TRUE(s.push_constraint(c));
    EXPECT_TRUE(s.check(true));  // the approximate check does not look
    EXPECT_FALSE(s.check(false));
    EXPECT_EQ(s.conflict_set(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s.bounds(1).height(), 3u);  // the tentative bounds are gone
    if (proofs) {
      auto neq = dynamic_cast<LaNeq*>(s.get_conflict_proof());
      ASSERT_NE(neq, nullptr);
      EXPECT_EQ(neq->constraint, 3);
      EXPECT_NE(neq->proof1, nullptr);
      EXPECT_NE(neq->proof2, nullptr);
      neq->release();
    }
  }
}

TEST(SimplexDisequalities, OneSideSucceedsAndValuesStay) {
  Solver s(false, 0);
  s.tell_lower_bound(1, 1, num(0));
  s.tell_upper_bound(2, 1, num(10));
  s.tell_lower_bound(3, 1, num(3));
  s.tell_diseq_bound(4, 1, num(3));
  for (int c = 1; c <= 4; ++c) ASSERT_TRUE(s.push_constraint(c));
  s.pop_constraint();
  s.pop_constraint();
  s.push_constraint(4);  // x stays at 3
  EXPECT_EQ(s.value(1).to_str(), "<3,0>");
  EXPECT_TRUE(s.check(false));
  EXPECT_EQ(s.value(1).to_str(), "<3,0>");
  EXPECT_EQ(s.bounds(1).height(), 3u);
}

TEST(SimplexModels, DisequalityPushesTheModelAway) {
  Solver s(false, 0);
  s.tell_lower_bound(1, 1, num(0));
  s.tell_upper_bound(2, 1, num(5));
  s.tell_lower_bound(3, 1, num(3));
  s.tell_diseq_bound(4, 1, num(3));
  for (int c = 1; c <= 3; ++c) ASSERT_TRUE(s.push_constraint(c));
  s.pop_constraint();
  s.push_constraint(4);
  ASSERT_TRUE(s.check(false));
  QNumber v;
  EXPECT_FALSE(s.get_value(1, &v));  // no model yet
  s.build_model({});
  ASSERT_TRUE(s.get_value(1, &v));
  EXPECT_EQ(v, QNumber(5));  // 3 + delta with delta = (5 - 3) / 1
  EXPECT_EQ(s.bounds(1).height(), 3u);
}

TEST(SimplexModels, DeltaIsHalvedUntilValuesStayApart) {
  // x = 1 + delta with x <= 3/2, y = 2 - delta: delta 1/2 would give both 3/2.
  Solver s(false, 0);
  s.tell_lower_bound(1, 1, num(1, 1));
  s.tell_upper_bound(2, 1, frac(3, 2));
  s.tell_lower_bound(3, 2, num(2, -1));
  s.tell_upper_bound(4, 2, num(2, -1));
  for (int c = 1; c <= 4; ++c) ASSERT_TRUE(s.push_constraint(c));
  ASSERT_TRUE(s.check(false));
  s.build_model({});
  QNumber x, y;
  ASSERT_TRUE(s.get_value(1, &x));
  ASSERT_TRUE(s.get_value(2, &y));
  EXPECT_EQ(x, QNumber(5, 4));
  EXPECT_EQ(y, QNumber(7, 4));

  // A requested equation that is not zero must not become zero either.
  Solver t(false, 0);
  t.tell_lower_bound(1, 1, num(1, 1));
  t.tell_upper_bound(2, 1, frac(3, 2));
  t.push_constraint(1);
  t.push_constraint(2);
  ASSERT_TRUE(t.check(false));
  Equation e;
  e.add_var(QNumber(1), 1);
  e.add_const(QNumber(-3, 2));
  t.build_model({e});
  ASSERT_TRUE(t.get_value(1, &x));
  EXPECT_EQ(x, QNumber(5, 4));
}

TEST(SimplexModels, AdjustmentSearchStopsAtItsFirstFrame) {
  // y != 0 can be met, x != 3 cannot (3 <= x <= 3): the search fails, takes
  // its bounds back and keeps the assignment that met y != 0.
  Solver s(false, 0);
  s.tell_lower_bound(1, 1, num(3));
  s.tell_upper_bound(2, 1, num(3));
  s.tell_lower_bound(3, 2, num(-1));
  s.tell_upper_bound(4, 2, num(1));
  s.tell_diseq_bound(5, 2, num(0));
  s.tell_diseq_bound(6, 1, num(3));
  for (int c = 1; c <= 6; ++c) ASSERT_TRUE(s.push_constraint(c));
  ASSERT_TRUE(s.check(true));
  s.adjust_model_for_disequalities();
  EXPECT_EQ(s.bounds(1).height(), 3u);
  EXPECT_EQ(s.bounds(2).height(), 3u);
  EXPECT_NE(zelk::la::cmp(s.value(2), DNumber()), 0);
  EXPECT_EQ(s.value(1).to_str(), "<3,0>");
  EXPECT_FALSE(s.is_inconsistent());
}

TEST(SimplexModels, AbstractValuesOfEliminatedVariables) {
  // x3 = x1 + 2 x2 carries no bound: it is eliminated and valued through its row.
  Solver s(false, 0);
  s.tell_equation(-1, row(3, {{1, 1}, {2, 2}}));
  s.tell_lower_bound(1, 1, num(1));
  s.tell_lower_bound(2, 2, frac(1, 2));
  s.push_constraint(1);
  s.push_constraint(2);
  ASSERT_TRUE(s.check(false));
  EXPECT_TRUE(s.tableau().is_eliminated(3));
  DNumber v;
  ASSERT_TRUE(s.get_abstract_value(3, &v));
  EXPECT_EQ(v.to_str(), "<2,0>");
  EXPECT_FALSE(s.get_abstract_value(50, &v));
  s.build_model({});
  QNumber m;
  ASSERT_TRUE(s.get_value(3, &m));
  EXPECT_EQ(m, QNumber(2));
  // A bound on it brings it back, with its value.
  s.tell_upper_bound(3, 3, num(1));
  EXPECT_TRUE(s.tableau().is_basic(3));
  EXPECT_EQ(s.value(3).to_str(), "<2,0>");
  EXPECT_FALSE(s.push_constraint(3) && s.check(false));
}

TEST(SimplexModels, MutationGivesSharedInterfaceValuesTheirOwn) {
  // x in [0, 10] and y unbounded, both at 0: x moves to a fresh value.
  struct AllInt {
    bool operator()(int) const { return integers; }
    bool integers;
  };
  for (bool integers : {true, false}) {
    Solver s(false, 0);
    s.tell_lower_bound(1, 1, num(0));
    s.tell_upper_bound(2, 1, num(10));
    s.tell_lower_bound(3, 2, num(-100));  // told, never pushed: y stays unbounded
    for (int c = 1; c <= 2; ++c) ASSERT_TRUE(s.push_constraint(c));
    ASSERT_TRUE(s.check(false));
    s.interface_vars().insert(1);
    s.interface_vars().insert(2);
    s.do_model_mutation(AllInt{integers});
    EXPECT_EQ(s.value(1).to_str(), integers ? "<1,0>" : "<0,1>");
    EXPECT_EQ(s.value(2).to_str(), "<0,0>");
    EXPECT_EQ(s.saved_beta().get(1).to_str(), s.value(1).to_str());
  }
}

TEST(SimplexModels, MutationKeepsHeldDisequalitiesMet) {
  // x3 = x1 - x2 with x3 != 1 held, x1 in [0, 10], x2 unbounded, both at 0:
  // a move of either to a fresh value one step away gives x3 the value 1.
  // Left so, the disequality would be mended by an infinitesimal step
  // afterwards, which an integer model cannot take.
  struct AllInt {
    bool operator()(int) const { return integers; }
    bool integers;
  };
  for (bool integers : {true, false}) {
    Solver s(false, 0);
    s.tell_equation(-1, row(3, {{1, 1}, {2, -1}}));
    s.tell_lower_bound(1, 1, num(0));
    s.tell_upper_bound(2, 1, num(10));
    s.tell_diseq_bound(3, 3, num(1));
    s.tell_lower_bound(4, 2, num(-100));  // told, never pushed: x2 stays unbounded
    ASSERT_TRUE(s.push_constraint(1));
    ASSERT_TRUE(s.push_constraint(2));
    ASSERT_TRUE(s.push_constraint(3));
    ASSERT_TRUE(s.check(false));
    ASSERT_EQ(s.value(1).to_str(), "<0,0>");
    ASSERT_EQ(s.value(2).to_str(), "<0,0>");
    s.interface_vars().insert(1);
    s.interface_vars().insert(2);
    s.do_model_mutation(AllInt{integers});
    const std::string what = integers ? "integers" : "rationals";
    EXPECT_NE(s.value(1).to_str(), s.value(2).to_str()) << what;
    EXPECT_NE(s.value(3).to_str(), "<1,0>") << what;
    DNumber x3;
    ASSERT_TRUE(s.get_abstract_value(3, &x3));
    EXPECT_NE(x3.to_str(), "<1,0>") << what;
  }
}

TEST(SimplexDebug, StatisticsAndScript) {
  Solver s(false, 0);
  std::vector<std::pair<std::string, std::string>> stats;
  s.get_stats(stats);
  EXPECT_EQ(stats.size(), 2u);
  std::ostringstream empty;
  s.print_stats(empty);
  EXPECT_EQ(empty.str(), "Num of rows in the tableau: 0\nNum of variables: 0\n");

  s.tell_equation(-1, row(3, {{1, 1}, {2, -2}}));
  s.tell_lower_bound(1, 3, num(1));
  s.tell_upper_bound(2, 3, num(5, -1));
  s.tell_lower_bound(3, 1, num(0));
  s.tell_lower_bound(4, 2, num(0));
  s.push_constraint(1);  // not checked: the script shows the bounds as pushed
  s.push_constraint(2);
  std::ostringstream script;
  s.debug_dump_smtlib(script);
  const std::string text = script.str();
  EXPECT_NE(text.find("(assert (= x3 (+ (* (/ 1 1) x1) (* (- (/ 2 1)) x2))))"), std::string::npos)
      << text;
  EXPECT_NE(text.find("(assert (>= x3 (+ (/ 1 1) (* epsilon (/ 0 1)))))"), std::string::npos);
  EXPECT_NE(text.find("(assert (<= x3 (+ (/ 5 1) (* epsilon (- (/ 1 1))))))"), std::string::npos);
  EXPECT_EQ(text.find("(assert (>= x1"), std::string::npos);
  std::ostringstream lines;
  s.print_stats(lines);
  EXPECT_EQ(
      lines.str(),
      "Num of rows in the tableau: 1\nNum of variables: 3\nAvg num of variables in a row: "
      "3\nMax num of variables in a row: 3\nProblem density: 1\nNum of pivot operations: 0\n");
}

}  // namespace

namespace {

TEST(SimplexDebug, TraceLines) {
  Solver s(false, 2);
  testing::internal::CaptureStdout();
  s.tell_equation(-1, row(3, {{1, 1}, {2, 1}}));
  s.tell_upper_bound(1, 7, num(5));
  s.tell_lower_bound(2, 7, num(6));
  s.tell_diseq_bound(3, 7, num(0));
  s.push_constraint(1);
  s.push_constraint(2);
  s.pop_constraint();
  s.push_constraint(3);
  s.check(true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "LA - tell_equation: -1, 1*x1 + 1*x2 + -1*x3 = 0\n"
            "LA - removing unconstrained var 3\n"
            "LA - removing unconstrained var 1\n"
            "LA - removing unconstrained var 2\n"
            "LA - push_upper_bound: 1, var: 7, bound: <5,0>, old: +INF, value: <0,0>\n"
            "LA - push_lower_bound: 2, var: 7, bound: <6,0>, old: -INF, value: <0,0>\n"
            "LA - push_lower_bound: conflict!\nvar: 7, c: <6,0>, constraint_index: 2\n"
            "         l: <5,0>, stored constraint_index: 1\n"
            "LA - pop_constraint: 2\n"
            "LA- push_diseq_bound: 3\n"
            "LA - check\n");
}

// Bounds, a pivot, implications, a refuted disequality and a bound conflict,
// on x3 = x1 + x2, with the simplex's trace at `verbosity`.
std::string traced_run(int verbosity) {
  testing::internal::CaptureStdout();
  {
    Solver s(false, verbosity);
    s.set_deduction_level(2);
    s.tell_equation(-1, row(3, {{1, 1}, {2, 1}}));
    s.tell_upper_bound(1, 1, num(2));
    s.tell_upper_bound(2, 2, num(3));
    s.tell_lower_bound(3, 3, num(5));
    s.tell_upper_bound(6, 3, num(10));
    s.tell_upper_bound(7, 1, num(6));
    s.tell_diseq_bound(4, 3, num(5));
    s.tell_lower_bound(5, 1, num(3));
    s.push_constraint(1);
    s.push_constraint(2);
    s.push_constraint(3);
    s.check(false);
    s.push_constraint(4);
    s.check(false);
    s.pop_constraint();
    s.push_constraint(5);
    while (s.constraint_stack_size() > 0) s.pop_constraint();
  }
  return testing::internal::GetCapturedStdout();
}

TEST(SimplexTrace, QuietAtVerbosityZero) { EXPECT_EQ(traced_run(0), ""); }

TEST(SimplexTrace, StepsAtVerbosityOne) {
  EXPECT_EQ(traced_run(1),
            "LA - tell_equation: -1, 1*x1 + 1*x2 + -1*x3 = 0\n"
            "LA - push_upper_bound: 1\n"
            "LA - try_trivial_implications: 1 -> 7\n"
            "LA - push_upper_bound: 2\n"
            "LA - push_lower_bound: 3\n"
            "LA - check\n"
            "LA - try_range_implications, bounds on 2: lower: <3,0>, upper: +INF\n"
            "LA- push_diseq_bound: 4\n"
            "LA - check\n"
            "LA - do_check_disequalities:\n"
            "LA - push_upper_bound: 4\n"
            "LA - check\n"
            "LA - push_lower_bound: 4\n"
            "LA - check\n"
            "LA - do_check_disequalities, conflict for disequality 4: 1 2 3 4 \n"
            "LA - pop_constraint: 4\n"
            "LA - push_lower_bound: 5\n"
            "LA - pop_constraint: 5\n"
            "LA - pop_constraint: 3\n"
            "LA - pop_constraint: 2\n"
            "LA - pop_constraint: 1\n");
}

TEST(SimplexTrace, DetailsAtVerbosityTwo) {
  EXPECT_EQ(traced_run(2),
            "LA - tell_equation: -1, 1*x1 + 1*x2 + -1*x3 = 0\n"
            "LA - push_upper_bound: 1, var: 1, bound: <2,0>, old: +INF, value: <0,0>\n"
            "LA - try_trivial_implications: 1 -> 7\n"
            "LA - push_upper_bound: 2, var: 2, bound: <3,0>, old: +INF, value: <0,0>\n"
            "LA - push_lower_bound: 3, var: 3, bound: <5,0>, old: -INF, value: <0,0>\n"
            "LA - check\n"
            "LA - pivot_and_update: 3, 1, <5,0>\n"
            "LA - pivot_and_update: 1, 2, <2,0>\n"
            "LA - try_range_implications, bounds on 2: lower: <3,0>, upper: +INF\n"
            "LA- push_diseq_bound: 4\n"
            "LA - check\n"
            "LA - do_check_disequalities:\n"
            "disequality is: 4, var: 3, bound: <5,0>\n"
            "constr: 4, push_upper_bound: <5,-1>\n"
            "LA - push_upper_bound: 4, var: 3, bound: <5,0>, old: +INF, value: <5,0>\n"
            "LA - push_upper_bound: conflict!\n"
            "var: 3, c: <5,-1>, constraint_index: 4\n"
            "         l: <5,0>, stored constraint_index: 3\n"
            "LA - check\n"
            "conflict for upper bound: 3 4 \n"
            "var_bounds[3]: <5,0>, +INF\n"
            "restored bounds: <5,0>, +INF\n"
            "constr: 4, push_lower_bound: <5,1>\n"
            "LA - push_lower_bound: 4, var: 3, bound: <5,0>, old: <5,0>, value: <5,0>\n"
            "LA - update: 3, <5,1>\n"
            "LA - check\n"
            "conflict for lower bound: 3 4 \n"
            "var_bounds[3]: <5,1>, +INF\n"
            "restored bounds: <5,0>, +INF\n"
            "LA - do_check_disequalities, conflict for disequality 4: 1 2 3 4 \n"
            "LA - pop_constraint: 4\n"
            "LA - push_lower_bound: 5, var: 1, bound: <3,0>, old: -INF, value: <2,0>\n"
            "LA - push_lower_bound: conflict!\n"
            "var: 1, c: <3,0>, constraint_index: 5\n"
            "         l: <2,0>, stored constraint_index: 1\n"
            "LA - pop_constraint: 5\n"
            "LA - pop_constraint: 3\n"
            "LA - pop_constraint: 2\n"
            "LA - pop_constraint: 1\n");
}


TEST(SimplexDebug, StatusDumpListsTableauValuesBoundsAndStackInOrder) {
  Solver s(false, 0);
  s.tell_equation(-1, row(3, {{1, 1}, {2, -2}}));
  s.tell_lower_bound(1, 3, num(1));
  s.tell_upper_bound(2, 3, num(5, -1));
  s.tell_lower_bound(3, 1, num(0));
  s.tell_lower_bound(4, 2, num(0));  // every variable constrained: none is eliminated
  s.push_constraint(1);
  s.push_constraint(3);
  std::ostringstream status;
  s.dump_debug_status(status);
  const std::string text = status.str();
  // The sections come in a fixed order, each once.
  std::size_t at = 0;
  for (const char* heading :
       {"\n\nLA SOLVER, BEGIN DEBUG STATUS\nTABLEAU:\n", "\nVAR VALUES:\nBASIC:\nx3: ",
        "\nPARAMETRIC:\nx1: ", "\nVAR BOUNDS:\nBASIC:\nx3: ", "\nPARAMETRIC:\nx1: ",
        "\nCONSTRAINTS ON STACK:\n", "\nLA SOLVER, END DEBUG STATUS\n\n"}) {
    const std::size_t next = text.find(heading, at);
    ASSERT_NE(next, std::string::npos) << heading << "\n" << text;
    at = next + 1;
  }
  EXPECT_EQ(text.find("LA SOLVER, BEGIN DEBUG STATUS"), 2u);
  // The stack is listed newest first: constraint, then its variable.
  EXPECT_NE(text.find("CONSTRAINTS ON STACK:\n3, 1\n1, 3\n"), std::string::npos) << text;
}

}  // namespace
