/*
 * Pins how a theory literal packs an atom and a sign into one word: negating twice gives the
 * literal back, the hash is the word itself, and a negated atom prints inside (not ...).
 */
#include "solver/terms/theory_lit.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace {

TEST(TheoryLit, WordCarriesAtomAndSign) {
  zelk::TermManager tm;
  const zelk::Term_* p = tm.make_constant(tm.make_symbol("p", tm.bool_type));
  const zelk::TheoryLit pos(p);
  const zelk::TheoryLit neg = ~pos;
  EXPECT_EQ(neg.atom(), p);
  EXPECT_TRUE(neg.sign());
  EXPECT_FALSE(pos.sign());
  EXPECT_EQ(~neg, pos);
  // The sign is bit 0, clear in the positive literal.
  EXPECT_EQ(neg.word(), pos.word() | 1);
  EXPECT_EQ(zelk::TheoryLit(p, true), neg);
  EXPECT_TRUE(zelk::tlit_Undef.is_undef());
  EXPECT_EQ(zelk::hsh::hash<zelk::TheoryLit>()(neg), neg.word());

  std::ostringstream os;
  os << zelk::outtlit(&tm, neg) << " " << zelk::outtlit(&tm, pos);
  std::ostringstream atom;
  atom << zelk::outterm(&tm, p);
  EXPECT_EQ(os.str(), "(not " + atom.str() + ") " + atom.str());
}

}  // namespace
