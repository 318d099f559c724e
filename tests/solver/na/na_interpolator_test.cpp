// Theory interpolants of non-linear lemmas: the colour of the lemma's atoms
// gives true or false; a lemma over both sides is refused with its
// literals.
#include "solver/na/na_interpolator.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryLit;

// Runs a table of colourings through the interpolator: each letter of a row places one literal's
// atom on side A, on side B, on both or on neither before the interpolant is asked for. Common
// atoms leave the decision to the others, so CB gives true and CA false, while common atoms alone
// give false. A row with both A and B, or with an unclassified atom, ends in an error whose text
// is compared just like a result. The last test prints an empty literal list.
TEST(NaInterpolator, ALemmaIsColouredByItsAtomsOrRefused) {
  const char* const kMixed = "uncolorable NA lemma: [ (not (<= x (to_real 0))) (<= y (to_real 0)) ]";
  struct Row {
    const char* sides;  // per literal: A, B, C(ommon), U(nclassified)
    const char* expected;
  };
  const Row rows[] = {
      {"B", "true"},
      {"A", "false"},
      {"C", "false"},
      {"CB", "true"},
      {"CA", "false"},
      {"CC", "false"},
      {"AB", kMixed},
      {"UC", kMixed},
      {"BU", kMixed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sides);
    zelk::dpll_test::TermEngine engine;
    zelk::TermManager& tm = engine.tm;
    zelk::itp::AtomClassifier groups;
    groups.set_dpll(engine.s.get());
    zelk::itp::TheoryAtomClassifier tc(&groups);
    auto real = [&](const char* n) { return tm.make_constant(tm.make_symbol(n, tm.real_type)); };
    const Term_* zero = tm.make_number(0);
    const std::vector<TheoryLit> all{TheoryLit(tm.make_leq(real("x"), zero), true),
                                     TheoryLit(tm.make_leq(real("y"), zero))};
    // A row uses as many of the two literals as it has letters; the refused rows use both, and
    // kMixed names both.
    const std::vector<TheoryLit> lits(all.begin(), all.begin() + std::string(r.sides).size());
    for (std::size_t k = 0; k < lits.size(); ++k) {
      const char side = r.sides[k];
      if (side == 'A' || side == 'C') tc.add_A_atom(lits[k].atom());
      if (side == 'B' || side == 'C') tc.add_B_atom(lits[k].atom());
    }
    zelk::na::Interpolator itp(&tm);
    std::string got;
    try {
      const Term_* out = itp.get_trivial_interpolant(&tc, lits);
      // The result is compared by address with the manager's true and false terms; any other term
      // is turned into text, so that it shows up in the failure.
      got = out == tm.true_term ? "true" : out == tm.false_term ? "false" : out->to_str();
    } catch (const zelk::na::Interpolator::error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, r.expected);
  }
}

TEST(NaInterpolator, AnEmptyLiteralListPrintsAsBrackets) {
  zelk::TermManager tm;
  std::ostringstream out;
  const std::vector<TheoryLit> none;
  out << zelk::outtlitlist(&tm, none);
  EXPECT_EQ(out.str(), "[ ]");
}

}  // namespace
