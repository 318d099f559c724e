// The interpolation groups: the dump, the choice of the A side, purity of
// terms, and memberships across backtracking levels.
#include "solver/classifiers/classifier.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "solver/classifiers/tclassifier.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace {

using zelk::dpll::mk_lit;
using zelk::itp::AtomClassifier;
using zelk::itp::TheoryAtomClassifier;

// The classifier holds counted references to clauses in the engine's arena. It is declared after
// the engine and is therefore destroyed first, while the arena still exists.
struct GroupsFixture {
  zelk::dpll_test::TermEngine engine;
  AtomClassifier c;
  GroupsFixture() {
    engine.s->set_proof_logging(true);
    c.set_dpll(engine.s.get());
  }
  // Atoms a in group 0, b in group 1 and s in both; group 0 is A.
  struct SharedAtoms {
    int a, b, s;
  };
  // Meant for one call on a new fixture: it relies on the two new groups getting the indices 0 and
  // 1, which it then uses as fixed numbers.
  SharedAtoms shared_atoms() {
    c.new_group_index();
    c.new_group_index();
    const SharedAtoms v{engine.var("a"), engine.var("b"), engine.var("s")};
    c.add_atom(v.a, 0);
    c.add_atom(v.s, 0);
    c.add_atom(v.b, 1);
    c.add_atom(v.s, 1);
    c.set_A_groups({0});
    return v;
  }
  // The clause is allocated straight in the arena and not added to the solver. The caller owns the
  // reference that comes with it and gives it back with release.
  zelk::dpll::CRef clause(std::vector<zelk::dpll::Lit> lits) {
    return engine.s->arena().alloc(false, 0, lits.data(), lits.size(), false, 0);
  }
};

TEST(AtomClassifier, DumpListsTheAIndicesAndEachGroupsSortedAtoms) {
  GroupsFixture f;
  f.c.new_group_index();
  f.c.new_group_index();
  // The atoms are added as 3, then 1, so that the sorted "1 3" in the output cannot come from
  // insertion order. Group 1 stays empty and must still get its line.
  f.c.add_atom(3, 0);
  f.c.add_atom(1, 0);
  f.c.set_A_groups({0});
  testing::internal::CaptureStdout();
  f.c.debug_dump();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "BEGIN CLASSIFIER DUMP\nA INDICES: 0 \nGROUPS:\n#0: 1 3 \n#1: \nEND CLASSIFIER DUMP\n");
}

TEST(AtomClassifier, TheASideIsChosenByGroupsOrByFrontier) {
  struct Case {
    int groups;
    std::vector<int> a_groups;  // used when frontier is below -1
    int frontier;
    int groups_after;
    std::vector<bool> is_a;
  };
  // A frontier of 3 puts groups 0 to 3 on the A side and creates the two that do not exist yet,
  // while -1 leaves A empty. In a list of groups the unknown index 7 is ignored and creates
  // nothing.
  const Case cases[] = {
      {2, {}, 3, 4, {true, true, true, true}},
      {2, {}, -1, 2, {false, false}},
      {3, {0, 7}, -2, 3, {true, false, false}},
      {3, {}, -2, 3, {false, false, false}},
  };
  for (const Case& k : cases) {
    GroupsFixture f;
    for (int g = 0; g < k.groups; ++g) f.c.new_group_index();
    const int atom = f.engine.var("p");
    f.c.add_atom(atom, k.groups - 1);
    if (k.frontier >= -1) {
      f.c.set_frontier(k.frontier);
    } else {
      f.c.set_A_groups(k.a_groups);
    }
    // The count is asserted first because the loop below asks about each of these groups.
    ASSERT_EQ(f.c.num_groups(), k.groups_after);
    for (int g = 0; g < k.groups_after; ++g) EXPECT_EQ(f.c.is_A_group(g), k.is_a[g]) << g;
    // The atom lies in the last original group.
    EXPECT_EQ(f.c.atom_is_of_A(atom), static_cast<bool>(k.is_a[k.groups - 1]));
    // The atom is in one group only, so it belongs to exactly one side. A shared atom would be on
    // both.
    EXPECT_EQ(f.c.atom_is_of_B(atom), !k.is_a[k.groups - 1]);
  }
}

TEST(AtomClassifier, TermsArePureOnASideOrMixed) {
  GroupsFixture f;
  const auto [a, b, s] = f.shared_atoms();
  zelk::TermManager& tm = f.engine.tm;
  const zelk::Term_* ab = tm.make_and(f.engine.atom("a"), f.engine.atom("b"));
  const zelk::Term_* as = tm.make_and(f.engine.atom("a"), f.engine.atom("s"));
  // a is only in group 0 and b only in group 1, so no single side holds both. s is in both groups,
  // so a term over a and s still fits group 0.
  EXPECT_TRUE(f.c.term_is_mixed(ab));
  EXPECT_FALSE(f.c.term_is_mixed(as));
  EXPECT_FALSE(f.c.term_is_mixed(f.engine.atom("a")));
  // The status is 0 for a term that fits only the A side, 1 for the shared s, and 2 for a mixed
  // term.
  EXPECT_EQ(f.c.get_term_status(as), 0);
  EXPECT_EQ(f.c.get_term_status(f.engine.atom("s")), 1);
  EXPECT_EQ(f.c.get_term_status(ab), 2);
  EXPECT_EQ(f.c.get_compatible_groups(as, false), std::vector<int>{0});
  EXPECT_FALSE(f.c.are_compatible(f.engine.atom("a"), f.engine.atom("b"), false));
  EXPECT_TRUE(f.c.atom_is_of_A(s) && f.c.atom_is_of_B(s));

  // The lemma view: a shared atom is B unless A is preferred.
  std::vector<zelk::dpll::Lit> lits{mk_lit(a), mk_lit(s, true)};
  // The clause holds a and s but not b, which is why b is UNKNOWN to the lemma view below although
  // the groups know it.
  const zelk::dpll::CRef cl = f.clause(lits);
  for (bool prefer_a : {false, true}) {
    TheoryAtomClassifier t(&f.c, prefer_a);
    t.add_clause(f.engine.s->arena()[cl], false);
    EXPECT_EQ(t.classify_atom(f.engine.atom("a")), TheoryAtomClassifier::A_LOCAL);
    EXPECT_EQ(t.classify_atom(f.engine.atom("s")),
              prefer_a ? TheoryAtomClassifier::A_LOCAL : TheoryAtomClassifier::B_LOCAL);
    EXPECT_EQ(t.classify(f.engine.atom("b"), true), TheoryAtomClassifier::UNKNOWN);
    EXPECT_EQ(t.flip().classify_atom(f.engine.atom("a")), TheoryAtomClassifier::B_LOCAL);
  }
  // Two different local sides have nothing in common and give UNKNOWN. AB_COMMON gives way to the
  // other status, and AB_MIXED prevails even over UNKNOWN.
  EXPECT_EQ(TheoryAtomClassifier::get_common_status(TheoryAtomClassifier::A_LOCAL,
                                                    TheoryAtomClassifier::B_LOCAL),
            TheoryAtomClassifier::UNKNOWN);
  EXPECT_EQ(TheoryAtomClassifier::get_common_status(TheoryAtomClassifier::AB_COMMON,
                                                    TheoryAtomClassifier::B_LOCAL),
            TheoryAtomClassifier::B_LOCAL);
  EXPECT_EQ(TheoryAtomClassifier::get_common_status(TheoryAtomClassifier::UNKNOWN,
                                                    TheoryAtomClassifier::AB_MIXED),
            TheoryAtomClassifier::AB_MIXED);
  f.engine.s->arena().release(cl);
}

TEST(AtomClassifier, TheoryDumpListsEachSidesSymbolsAndTerms) {
  GroupsFixture f;
  const auto [a, b, s] = f.shared_atoms();
  // One atom from each side is enough to fill both halves of the dump; the shared s is left out.
  std::vector<zelk::dpll::Lit> lits{mk_lit(a), mk_lit(b, true)};
  const zelk::dpll::CRef cl = f.clause(lits);
  TheoryAtomClassifier t(&f.c, false);
  t.add_clause(f.engine.s->arena()[cl], false);
  testing::internal::CaptureStdout();
  t.debug_dump();
  const std::string out = testing::internal::GetCapturedStdout();
  // Each side's symbols by name, then its terms by id, A before B.
  const std::size_t sym_a = out.find("BEGIN TCLASSIFIER DUMP\nSYMBOLS OF A:\n");
  const std::size_t terms_a = out.find("TERMS OF A:\n");
  const std::size_t sym_b = out.find("\nSYMBOLS OF B:\n");
  const std::size_t terms_b = out.find("TERMS OF B:\n");
  ASSERT_EQ(sym_a, 0u) << out;
  ASSERT_TRUE(sym_a < terms_a && terms_a < sym_b && sym_b < terms_b) << out;
  const auto in = [&](const std::string& text, std::size_t from, std::size_t to) {
    const std::size_t at = out.find(text, from);
    return at != std::string::npos && at < to;
  };
  // Ids depend on the order in which terms were made, so the expected lines are built from the
  // terms themselves.
  const std::string a_id = "<" + std::to_string(f.engine.atom("a")->get_id()) + ">  a\n";
  const std::string b_id = "<" + std::to_string(f.engine.atom("b")->get_id()) + ">  b\n";
  EXPECT_TRUE(in("\n  a\n", sym_a, terms_a)) << out;
  EXPECT_TRUE(in(a_id, terms_a, sym_b)) << out;
  // The search covers everything before B's header, so b's term may not appear anywhere in A's
  // half, and the same holds for a in B's half below.
  EXPECT_FALSE(in(b_id, 0, sym_b)) << out;
  EXPECT_TRUE(in("\n  b\n", sym_b, terms_b)) << out;
  EXPECT_TRUE(in(b_id, terms_b, out.size())) << out;
  EXPECT_FALSE(in(a_id, sym_b, out.size())) << out;
  // 21 is the length of the closing line with its newline, so nothing may follow it.
  EXPECT_EQ(out.substr(out.size() - 21), "END TCLASSIFIER DUMP\n");
  f.engine.s->arena().release(cl);
}

// Memberships are counted per group: a pop takes back only what its level
// recorded, and a permanent record made twice holds one clause reference.
TEST(AtomClassifier, PoppingALevelKeepsWhatWasRecordedBeforeIt) {
  GroupsFixture f;
  f.c.new_group_index();
  const int p = f.engine.var("p"), q = f.engine.var("q");
  const zelk::dpll::CRef kept = f.clause({mk_lit(p), mk_lit(q)});
  const zelk::dpll::CRef level = f.clause({mk_lit(p, true), mk_lit(q)});
  const auto refs = [&](zelk::dpll::CRef c) { return f.engine.s->arena()[c].refs(); };
  // The count before the classifier records anything is the base, so the checks do not depend on
  // how many references a new clause starts with.
  const std::uint32_t base = refs(kept);
  f.c.add_atom(p, 0);
  f.c.add_clause(kept, 0);
  f.c.add_clause(kept, 0);
  EXPECT_EQ(refs(kept), base + 1);

  f.c.push_backtrack_point();
  // p and kept are recorded again although they are already permanent, while q and level are new
  // to this level. The pop has to tell the two kinds apart.
  f.c.add_atom(p, 0);
  f.c.add_atom(q, 0);
  f.c.add_clause(kept, 0);
  f.c.add_clause(level, 0);
  f.c.add_clause(level, 0);
  const int inner = f.c.new_group_index();
  f.c.add_atom(q, inner);
  f.c.add_btpoint_atom(q);
  // kept now has one permanent reference and one from this level. level was recorded twice inside
  // the level and holds a reference for each, unlike the repeated permanent record above.
  EXPECT_EQ(refs(kept), base + 2);
  EXPECT_EQ(refs(level), base + 2);
  f.c.pop_backtrack_point();

  // Group 0 must be on the A side for the is_of_A checks to tell a clause that is still recorded
  // from one that is not.
  f.c.set_A_groups({0});
  EXPECT_TRUE(f.c.has_atom(p, 0));
  EXPECT_FALSE(f.c.has_atom(q, 0));
  EXPECT_FALSE(f.c.has_atom(q, inner));
  EXPECT_FALSE(f.c.is_btpoint_atom(q));
  EXPECT_TRUE(f.c.is_of_A(kept));
  EXPECT_FALSE(f.c.is_of_A(level));
  EXPECT_EQ(refs(kept), base + 1);
  EXPECT_EQ(refs(level), base);
  // The pop empties the inner group but does not give its index back, so the next group gets the
  // following number.
  EXPECT_EQ(f.c.new_group_index(), inner + 1);
  EXPECT_THROW(f.c.add_atom(p, -1), zelk::Exception);
  // The pop has dropped the classifier's references to level, so only the one from its allocation
  // is left to give back.
  f.engine.s->arena().release(level);
}

}  // namespace
