// Literal sets of proof nodes: ordered contents after each operation, and
// copies that share one record until one of them changes.
#include "solver/proofs/proof_lit_set.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using zelk::dpll::Lit;
using zelk::proof::ProofLitSet;

// Inserts the literals one by one, so the list may be unsorted or hold duplicates: {7, 2, 6} gives
// a set that reads 2, 6, 7.
ProofLitSet lit_set(std::initializer_list<Lit> lits) {
  ProofLitSet s;
  for (Lit l : lits) s.insert(l);
  return s;
}

// One operation sequence and its result. run builds its set from scratch, so the cases do not
// depend on each other; expected must be ascending and free of duplicates because it is compared
// with to_vector() element by element.
struct ContentCase {
  std::string name;
  std::function<ProofLitSet()> run;
  std::vector<Lit> expected;
};

TEST(ProofLitSet, OperationsGiveAscendingContents) {
  const std::vector<ContentCase> cases = {
      {"insert 7, 2, 6", [] { return lit_set({7, 2, 6}); }, {2, 6, 7}},
      {"insert a present literal", [] { return lit_set({2, 5, 5, 2}); }, {2, 5}},
      {"union", [] {
         ProofLitSet s = lit_set({2, 6});
         s.insert(lit_set({3, 6, 9}));
         return s;
       }, {2, 3, 6, 9}},
      {"union with empty", [] {
         ProofLitSet s = lit_set({2, 6});
         s.insert(ProofLitSet());
         return s;
       }, {2, 6}},
      {"intersect keeps l past the end of other", [] {
         ProofLitSet s = lit_set({2, 5, 9});
         // Intersection keeps what both sets hold, and also l if this set has it. Here 2 is
         // common, 5 goes, and 9 stays although the other set ends at 2.
         s.intersect(lit_set({2}), 9);
         return s;
       }, {2, 9}},
      {"intersect with empty other keeps l", [] {
         ProofLitSet s = lit_set({2, 5, 9});
         s.intersect(ProofLitSet(), 5);
         return s;
       }, {5}},
      {"intersect with empty other, l absent", [] {
         ProofLitSet s = lit_set({2, 5, 9});
         // l is kept but not added: 4 was not in the set, so nothing remains.
         s.intersect(ProofLitSet(), 4);
         return s;
       }, {}},
      {"intersect of the empty set", [] {
         ProofLitSet s;
         // The literal 2 is both l and in the other set, yet an empty set stays empty.
         s.intersect(lit_set({2, 3}), 2);
         return s;
       }, {}},
      {"erase", [] {
         ProofLitSet s = lit_set({2, 5, 9});
         s.erase(5);
         // Erasing an absent literal leaves the set as it is.
         s.erase(4);
         return s;
       }, {2, 9}},
      {"clear", [] {
         ProofLitSet s = lit_set({2, 5});
         s.clear();
         return s;
       }, {}},
  };
  for (const auto& c : cases) {
    ProofLitSet s = c.run();
    EXPECT_EQ(s.to_vector(), c.expected) << c.name;
    EXPECT_EQ(s.empty(), c.expected.empty()) << c.name;
    for (Lit l : c.expected) EXPECT_TRUE(s.find(l)) << c.name << " " << l;
    // 1 serves as the absent literal, so a new case must not have it in its result.
    EXPECT_FALSE(s.find(1)) << c.name;
  }
}

// One change applied to a set that shares its record with others. stays_shared is true for changes
// without effect, which must not make a private copy.
struct ShareCase {
  std::string name;
  std::function<void(ProofLitSet&)> change;
  bool stays_shared;  // the change leaves the contents as they were
};

TEST(ProofLitSet, CopiesShareUntilOneChanges) {
  // The changes are chosen for the set {2, 5, 9}: 5 and 9 are present, 4 is absent, and 3 and 11
  // are new.
  const std::vector<ShareCase> cases = {
      {"insert new", [](ProofLitSet& s) { s.insert(4); }, false},
      {"insert present", [](ProofLitSet& s) { s.insert(5); }, true},
      {"union", [](ProofLitSet& s) { s.insert(lit_set({3, 11})); }, false},
      {"union with empty", [](ProofLitSet& s) { s.insert(ProofLitSet()); }, true},
      {"erase present", [](ProofLitSet& s) { s.erase(9); }, false},
      {"erase absent", [](ProofLitSet& s) { s.erase(4); }, true},
      {"intersect", [](ProofLitSet& s) { s.intersect(lit_set({2}), 9); }, false},
      {"clear", [](ProofLitSet& s) { s.clear(); }, false},
  };
  for (const auto& c : cases) {
    ProofLitSet source = lit_set({2, 5, 9});
    ProofLitSet copy = source;
    ProofLitSet assigned;
    // Covers sharing through assignment, next to the copy constructor above.
    assigned = source;
    EXPECT_TRUE(copy.shares_with(source)) << c.name;
    EXPECT_TRUE(assigned.shares_with(source)) << c.name;
    c.change(copy);
    // The change to copy must not show through the two other holders of the record.
    EXPECT_EQ(source.to_vector(), (std::vector<Lit>{2, 5, 9})) << c.name;
    EXPECT_EQ(assigned.to_vector(), (std::vector<Lit>{2, 5, 9})) << c.name;
    EXPECT_EQ(copy.shares_with(source), c.stays_shared) << c.name;
    // The same change on the source leaves the copy alone.
    ProofLitSet second = source;
    c.change(source);
    EXPECT_EQ(second.to_vector(), (std::vector<Lit>{2, 5, 9})) << c.name;
  }
}

TEST(ProofLitSet, UnionIntoEmptySharesAndSwapExchanges) {
  ProofLitSet other = lit_set({3, 6});
  ProofLitSet empty;
  // A union into an empty set takes over the other's record instead of copying its literals.
  empty.insert(other);
  EXPECT_TRUE(empty.shares_with(other));
  ProofLitSet a = lit_set({1});
  a.swap(other);
  EXPECT_EQ(a.to_vector(), (std::vector<Lit>{3, 6}));
  EXPECT_EQ(other.to_vector(), (std::vector<Lit>{1}));
  // a now holds the record that empty shares, so the swap exchanged the records themselves and not
  // just equal contents.
  EXPECT_TRUE(a.shares_with(empty));
}

}  // namespace
