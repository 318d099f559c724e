// Equality substitution and the record of split equalities.
#include "solver/euf/eqsubstinterpolator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryLit;
using zelk::itp::TheoryAtomClassifier;

// The classifier is given a bare pointer to the engine's solver. Members are destroyed in reverse
// order, so with engine declared first the solver outlives the classifier.
struct SubstFixture {
  zelk::dpll_test::TermEngine engine;
  zelk::itp::AtomClassifier groups;
  const zelk::Type* u;
  SubstFixture() {
    groups.set_dpll(engine.s.get());
    u = engine.tm.get_simple_type("U", false);
  }
  const Term_* k(const char* name) { return engine.tm.make_constant(engine.tm.make_symbol(name, u)); }
};

// Every atom of a conjunction of literals.
void subst_atoms(zelk::TermManager& tm, const Term_* t, std::vector<const Term_*>& out) {
  // Nested conjunctions are flattened and true is dropped, so (p and (true and q)) gives p, q. A
  // negated equality is kept whole, as one entry.
  if (t->get_symbol() == tm.and_symbol) {
    for (std::uint64_t i = 0; i < t->get_arity(); ++i) subst_atoms(tm, t->get_child(i), out);
  } else if (t != tm.true_term) {
    out.push_back(t);
  }
}

TEST(EqSubstInterpolator, AnALocalConstantEqualToTwoCommonOnesGivesTheirEquality) {
  SubstFixture f;
  zelk::TermManager& tm = f.engine.tm;
  const Term_ *x = f.k("x"), *c1 = f.k("c1"), *c2 = f.k("c2"), *y = f.k("y");
  TheoryAtomClassifier tc(&f.groups);
  const Term_* xc1 = tm.make_equal(x, c1);
  const Term_* xc2 = tm.make_equal(x, c2);
  // The side of each constant follows from the atoms it occurs in: x appears in A atoms only, y in
  // B atoms only, and c1 and c2 in both.
  tc.add_A_atom(xc1);
  tc.add_A_atom(xc2);
  tc.add_B_atom(tm.make_equal(c1, c2));
  tc.add_B_atom(tm.make_equal(y, c1));
  zelk::itp::EqSubstInterpolator itp(&tm, &tc);
  // A says x = c1 and x = c2, B denies c1 = c2. Replacing x by one of the common constants leaves
  // c1 = c2, which follows from A and contradicts B.
  const Term_* out = itp.get_interpolant({TheoryLit(xc1), TheoryLit(xc2)},
                                         {TheoryLit(tm.make_equal(c1, c2), true)});
  ASSERT_NE(out, nullptr);
  std::vector<const Term_*> atoms;
  subst_atoms(tm, out, atoms);
  // Only equalities over c1 and c2 remain (x is gone), c1 = c2 among them.
  std::set<const Term_*> allowed{tm.make_equal(c1, c2), tm.make_equal(c1, c1), tm.make_equal(c2, c2)};
  for (const Term_* t : atoms) EXPECT_EQ(allowed.count(t), 1u) << out->to_str();
  EXPECT_NE(std::find(atoms.begin(), atoms.end(), tm.make_equal(c1, c2)), atoms.end());

  // A negative literal is never merged: it stays, rewritten, when common;
  // a literal over an A-local term no substitution removes gives nothing.
  const Term_* with_neq =
      itp.inline_equalities({TheoryLit(xc1), TheoryLit(tm.make_equal(x, c2), true)});
  ASSERT_NE(with_neq, nullptr);
  // subst_atoms appends, so the atoms of the first result have to be cleared.
  atoms.clear();
  subst_atoms(tm, with_neq, atoms);
  // With x replaced by c1, the literal x != c2 becomes c1 != c2.
  EXPECT_NE(std::find(atoms.begin(), atoms.end(), tm.make_not(tm.make_equal(c1, c2))), atoms.end())
      << with_neq->to_str();
  // Here x is local to A and y to B, so the equality offers no common term to put in place of x.
  EXPECT_EQ(itp.inline_equalities({TheoryLit(tm.make_equal(x, y))}), nullptr);
}

TEST(EqItpMap, SplitsReachTheAttachedViewOnce) {
  SubstFixture f;
  zelk::TermManager& tm = f.engine.tm;
  const Term_ *a = f.k("a"), *b = f.k("b"), *c = f.k("c");
  zelk::itp::EqItpMap map(&tm);
  const Term_* ab = tm.make_equal(a, b);
  // The entry says that a = b is split at c, into a = c and b = c.
  map.insert(ab, {a, b, c});
  ASSERT_NE(map.find(ab), nullptr);
  EXPECT_EQ(map.find(ab)->c, c);
  EXPECT_EQ(map.find(tm.make_equal(a, c)), nullptr);
  TheoryAtomClassifier tc(&f.groups);
  const Term_* ac = zelk::make_interface_equality(&tm, a, c);
  const Term_* bc = zelk::make_interface_equality(&tm, b, c);
  // The split is already recorded, but this view has not been attached yet and knows nothing of
  // the halves.
  EXPECT_EQ(tc.classify_atom(ac), TheoryAtomClassifier::UNKNOWN);
  // Attaching passes on the splits recorded earlier: a = c goes to A and b = c to B, which makes c
  // common to both.
  map.set_classifier(&tc);
  EXPECT_EQ(tc.classify_atom(ac), TheoryAtomClassifier::A_LOCAL);
  EXPECT_EQ(tc.classify_atom(bc), TheoryAtomClassifier::B_LOCAL);
  EXPECT_EQ(tc.classify(c, true), TheoryAtomClassifier::AB_COMMON);
  testing::internal::CaptureStdout();
  map.debug_dump();
  const std::string dump = testing::internal::GetCapturedStdout();
  // Finding the text at position 0 is a starts-with check, and the heading has to match letter for
  // letter, spelling included.
  EXPECT_EQ(dump.rfind("BEGING EQ ITP MAP\n", 0), 0u);
  EXPECT_NE(dump.find("    C: c\n"), std::string::npos) << dump;
}

}  // namespace
