// Truth values, literals and the clause block.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/dpll/clause.hpp"

namespace zelk::dpll {
namespace {

// These tests pin down the literal encoding and the clause block's memory layout, text form and
// reference counting. Clauses are allocated in a ClauseArena and addressed by CRef, which is
// looked up in the arena again at each use. The helper prints a clause through outclause, so one
// string comparison covers id, flags, literals, state and level together.
std::string text(const ClauseArena& ca, CRef c) {
  std::ostringstream os;
  os << outclause(ca[c]);
  return os.str();
}

TEST(LiteralTest, ValuesAndText) {
  EXPECT_EQ(mk_lit(7, true), 15);
  EXPECT_EQ(var(15), 7);
  EXPECT_TRUE(sign(15));
  EXPECT_EQ(neg(14), 15);
  // An unassigned variable's negated literal has value 3: still undefined.
  lbool v = l_Undef ^ true;
  EXPECT_EQ(v.value(), 3);
  EXPECT_TRUE(v.is_undef());
  EXPECT_EQ(v, l_Undef);
  EXPECT_EQ(l_True ^ true, l_False);
  std::ostringstream os;
  os << outlit(15) << ' ' << outlit(14);
  EXPECT_EQ(os.str(), "~7 7");
}

TEST(ClauseTest, LayoutAndText) {
  ClauseArena ca;
  std::vector<Lit> lits = {mk_lit(3, true), mk_lit(5)};
  CRef c = ca.alloc(false, 12, lits.data(), lits.size(), true, true);
  EXPECT_EQ(text(ca, c), "C12LT(~3 5 S:A L:-1 lrnt:1)");
  EXPECT_EQ(ca[c].refs(), 1u);
  EXPECT_EQ(ca[c].lbd(), 0u);
  EXPECT_EQ(ca[c].activity(), 0.0f);
  // The byte saturates: 300 reads back as 255, not as the 44 that wrapping would give.
  ca[c].set_lbd(300);
  EXPECT_EQ(ca[c].lbd(), 255u);
  EXPECT_EQ(ca[c].size(), 2u);  // the glue byte leaves the size alone

  CRef e = ca.alloc(false, 4, nullptr, 0, false, false);
  EXPECT_EQ(ca[e].words(), 4u);
  EXPECT_EQ(text(ca, e), "C4( S:A L:-1 lrnt:0)");

  std::vector<Lit> l3 = {mk_lit(1), mk_lit(33, true), mk_lit(2)};
  CRef x = ca.alloc(true, 5, l3.data(), l3.size(), false, false);
  // Four header words, three literals and two words that only an extended clause has.
  EXPECT_EQ(ca[x].words(), 9u);
  // Variables count modulo 32: 33 shares bit 1 with variable 1.
  EXPECT_EQ(ca[x].abstraction(), (1u << 1) | (1u << 2));
  EXPECT_EQ(ca[x].btvar(), -1);
  ca[x].set_btvar(2);
  // Variable 2 is now the clause's btvar and is left out, so only bit 1 remains.
  ca[x].compute_abstraction(2);
  EXPECT_EQ(ca[x].abstraction(), 1u << 1);
  ca[x].set_state_word(3);
  EXPECT_EQ(text(ca, x), "C5(1 ~33 2 S:L L:2 lrnt:0)");
}

TEST(ClauseTest, SizeLimit) {
  ClauseArena ca;
  std::vector<Lit> big(max_clause_size, mk_lit(1));
  CRef c = ca.alloc(false, 0, big.data(), big.size(), false, false);
  EXPECT_EQ(ca[c].size(), max_clause_size);
  big.push_back(mk_lit(2));
  try {
    ca.alloc(false, 1, big.data(), big.size(), false, false);
    FAIL() << "no exception";
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "max clause size exceeded (size: 16777216, max: 16777215)");
  }
}

TEST(ClauseTest, ReferenceCountAndCompaction) {
  ClauseArena ca;
  std::vector<Lit> l = {2, 5, 7};
  CRef a = ca.alloc(false, 0, l.data(), 3, false, false);
  CRef b = ca.alloc(false, 1, l.data(), 2, true, false);
  // The count goes 1, 2, 1, 0; only the last release adds the 4 + 3 words to the waste.
  ca.keep(a);
  ca.release(a);
  EXPECT_EQ(ca.wasted(), 0u);
  ca.release(a);
  EXPECT_EQ(ca.wasted(), 7u);
  ClauseArena to;
  CRef b2 = ca.relocate(b, to);
  EXPECT_EQ(ca.relocate(b, to), b2);  // moved once, forwarded afterwards
  ca.take(to);
  EXPECT_EQ(b2, 0u);
  EXPECT_EQ(ca.size(), 6u);
  EXPECT_EQ(ca[b2].id(), 1);
  EXPECT_TRUE(ca[b2].learnt());
  EXPECT_EQ(ca[b2][1], 5);
}

}  // namespace
}  // namespace zelk::dpll
