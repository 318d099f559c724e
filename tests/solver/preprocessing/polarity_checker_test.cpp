/*
 * Checks which polarity codes a checker gives to formulas and their subformulas. add_formula walks
 * a formula and merges the sign of each occurrence into the codes, add_literal records a single
 * term, and calling the checker reads a code back. Codes gather over successive additions until a
 * pop restores those of the matching push. Each test has its own term manager and checker, so no
 * code carries over, and asking for the same atom twice yields the same term.
 */
#include "solver/preprocessing/polarity_checker.hpp"

#include <gtest/gtest.h>

#include "preprocessing_fixture.hpp"

using zelk::POLARITY_BOTH;
using zelk::POLARITY_NEGATIVE;
using zelk::POLARITY_NONE;
using zelk::POLARITY_POSITIVE;
using zelk::PolarityChecker;

namespace {

class PolarityCheckerTest : public PreprocessingFixture {
 protected:
  PolarityChecker checker{&tm};
};

TEST_F(PolarityCheckerTest, CodesFollowNegationAndEquivalence) {
  const auto* a = atom('a');
  const auto* b = atom('b');
  const auto* not_b = Not(b);
  const auto* clause = Or(a, not_b);
  checker.add_formula(clause);
  EXPECT_EQ(checker(a), POLARITY_POSITIVE);
  EXPECT_EQ(checker(b), POLARITY_NEGATIVE);
  // The negation itself occurs positively; only the atom below it has the sign flipped.
  EXPECT_EQ(checker(not_b), POLARITY_POSITIVE);
  EXPECT_EQ(checker(clause), POLARITY_POSITIVE);

  const auto* c = atom('c');
  const auto* d = atom('d');
  const auto* iff = Iff(c, d);
  checker.add_formula(Not(iff));
  // Both sides of an equivalence get both signs whatever its own sign is, while the equivalence is
  // just negative here.
  EXPECT_EQ(checker(c), POLARITY_BOTH);
  EXPECT_EQ(checker(d), POLARITY_BOTH);
  EXPECT_EQ(checker(iff), POLARITY_NEGATIVE);
}

TEST_F(PolarityCheckerTest, SharedSubformulaIsWalkedAgainWhenItBecomesBoth) {
  // g occurs positively and negatively: g and everything below it get both.
  const auto* g = Or(atom('a'), And(atom('b'), atom('c')));
  // A walk that stopped at g because it already had a code would leave the atoms with one sign
  // only.
  checker.add_formula(And(g, Not(g)));
  for (const auto* t : {g, atom('a'), atom('b'), atom('c')}) {
    EXPECT_EQ(checker(t), POLARITY_BOTH);
  }
  // An atom met again in a covered polarity keeps its code.
  const auto* x_atom = atom('d');
  const auto* f = And(x_atom, Or(x_atom, atom('e')));
  checker.add_formula(f);
  EXPECT_EQ(checker(x_atom), POLARITY_POSITIVE);
  EXPECT_EQ(checker(atom('e')), POLARITY_POSITIVE);
}

TEST_F(PolarityCheckerTest, PopUndoesChangesSinceItsPushOnly) {
  const auto* a = atom('a');
  const auto* e = atom('e');
  checker.add_formula(a);
  checker.push_backtrack_point();
  checker.add_formula(Not(a));
  checker.add_literal(e, false);
  // The flag true means negated, so e now has both signs, and a single pop must undo the two
  // changes together.
  checker.add_literal(e, true);
  EXPECT_EQ(checker(a), POLARITY_BOTH);
  EXPECT_EQ(checker(e), POLARITY_BOTH);
  checker.pop_backtrack_point();
  EXPECT_EQ(checker(a), POLARITY_POSITIVE);
  EXPECT_EQ(checker(e), POLARITY_NONE);

  // Nested points are undone one at a time.
  checker.push_backtrack_point();
  checker.add_literal(e, true);
  checker.push_backtrack_point();
  checker.add_literal(e, false);
  checker.pop_backtrack_point();
  EXPECT_EQ(checker(e), POLARITY_NEGATIVE);
  checker.pop_backtrack_point();
  EXPECT_EQ(checker(e), POLARITY_NONE);
}

TEST_F(PolarityCheckerTest, AddLiteralRecordsTheTermItselfOnly) {
  const auto* a = atom('a');
  const auto* not_a = Not(a);
  // add_formula would also have marked a as negative.
  checker.add_literal(not_a, false);
  EXPECT_EQ(checker(not_a), POLARITY_POSITIVE);
  EXPECT_EQ(checker(a), POLARITY_NONE);
}

TEST_F(PolarityCheckerTest, DisabledCheckerRecordsNothingButAnswers) {
  const auto* a = atom('a');
  checker.add_formula(a);
  checker.set_enabled(false);
  EXPECT_FALSE(checker.enabled());
  // Were it recorded, this would turn the code of a into both.
  checker.add_formula(Not(a));
  checker.add_literal(atom('b'), true);
  EXPECT_EQ(checker(a), POLARITY_POSITIVE);
  EXPECT_EQ(checker(atom('b')), POLARITY_NONE);
}

TEST_F(PolarityCheckerTest, QueriesOnNonBooleanTermsAreRefused) {
  try {
    checker(x);
    // Reached only if the query did not throw.
    FAIL() << "no error for an integer term";
  } catch (const PolarityChecker::error& e) {
    EXPECT_STREQ(e.what(), "polarity information is meaningful only for terms of type Bool");
  }
  EXPECT_EQ(checker(atom('h')), POLARITY_NONE);
}

}  // namespace
