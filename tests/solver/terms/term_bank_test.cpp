/*
 * Checks that structurally equal terms are stored once, and that numbering, printing and
 * collection work for small, wide, deep and very many terms. The fixture makes symbols over one
 * sort, turns them into terms through the bank, and the tests compare pointers to detect sharing.
 * Collection takes a vector of marks indexed by term id, so the marks a test sets depend on the
 * order in which it creates its terms.
 */
#include "solver/terms/term.hpp"

#include <unordered_set>
#include <vector>

#include "terms_test_util.hpp"

using zelk::Signature;
using zelk::Symbol;
using zelk::Term_;
using zelk::TermBank;
using zelk::Type;
using zelk::TypeUniverse;

namespace {

class TermBankTest : public ::testing::Test {
 protected:
  const Symbol* fun(const char* name, size_t arity) {
    // A function sort is the application marker, one sort per argument and the result. The loop
    // therefore runs arity + 1 times: arity 2 gives the marker and three times S.
    std::vector<const Type*> c{u.get_application_type()};
    for (size_t i = 0; i <= arity; ++i) {
      c.push_back(s);
    }
    return sig.add_symbol(name, u.make_type(c));
  }
  const Term_* constant(const char* name) {
    // Adding a symbol again returns the existing one, so a repeated name leads to the same term. A
    // constant has no children, hence the null argument array.
    return bank.make_term(sig.add_symbol(name, s), nullptr);
  }

  TypeUniverse u;
  Signature sig{&u};
  const Type* s = u.make_type("S");
  // Declared last, so the bank is destroyed before the signature and the sorts its terms refer to.
  TermBank bank;
};

TEST_F(TermBankTest, EqualApplicationsAreOneTermNumberedInCreationOrder) {
  const Term_* a = constant("a");
  const Term_* b = constant("b");
  EXPECT_EQ(a->get_id(), 1u);
  EXPECT_EQ(b->get_id(), 2u);
  EXPECT_EQ(constant("a"), a);

  const Symbol* f = fun("f", 2);
  const Term_* ab[] = {a, b};
  const Term_* ba[] = {b, a};
  const Term_* fab = bank.make_term(f, ab);
  const Term_* fba = bank.make_term(f, ba);
  EXPECT_NE(fab, fba);
  EXPECT_EQ(bank.make_term(f, ab), fab);
  EXPECT_GT(fab->get_id(), b->get_id());
  EXPECT_EQ(fab->to_str(), "(f a b)");
  // The four terms are a, b and the two argument orders of f; repeated requests added none.
  EXPECT_EQ(bank.size(), 4u);
}

TEST_F(TermBankTest, WideTermsAreFoundAgainAndPrintShallowly) {
  const Symbol* g = fun("g", 5);
  const Term_* a = constant("a");
  const Term_* args[] = {a, a, a, a, a};
  const Term_* t = bank.make_term(g, args);
  EXPECT_EQ(bank.make_term(g, args), t);
  EXPECT_EQ(t->get_arity(), 5u);
  EXPECT_EQ(t->get_child(4), a);
  // The shallow form prints one underscore per child and does not descend, as the nested t in the
  // last check shows.
  EXPECT_EQ(t->to_shallow_str(), "(g _ _ _ _ _)");
  EXPECT_EQ(a->to_shallow_str(), "a");
  const Symbol* h = fun("h", 3);
  const Term_* three[] = {a, t, a};
  EXPECT_EQ(bank.make_term(h, three)->to_shallow_str(), "(h _ _ _)");
}

TEST_F(TermBankTest, RemoveUnseenKeepsMarkedTermsAndResumesNumbering) {
  const Symbol* f = fun("f", 1);
  const Term_* a = constant("a");
  // The address of a single pointer serves as a one-element argument array.
  const Term_* fa = bank.make_term(f, &a);
  const Term_* ffa = bank.make_term(f, &fa);
  const Term_* b = constant("b");
  (void)ffa;
  (void)b;
  // Slots 0 to 2 cover ids 1 and 2 only. f(f(a)) has id 3 and b has id 4, so both count as
  // unmarked.
  std::vector<bool> seen(3, false);
  seen[1] = seen[2] = true;  // a and f(a); ids beyond the vector are dead
  EXPECT_EQ(bank.remove_unseen(seen), 2u);
  EXPECT_EQ(bank.size(), 2u);
  // The highest surviving id is 2, so the rebuilt term gets 3 again.
  EXPECT_EQ(bank.make_term(f, &fa)->get_id(), 3u);

  // An empty vector marks nothing, so a, f(a) and the rebuilt f(f(a)) all go and numbering
  // restarts at 1.
  EXPECT_EQ(bank.remove_unseen({}), 3u);
  EXPECT_EQ(bank.size(), 0u);
  EXPECT_EQ(constant("c")->get_id(), 1u);
}

TEST_F(TermBankTest, DeepTermsPrintWithoutRecursion) {
  const Symbol* f = fun("f", 1);
  const Term_* t = constant("a");
  // A nesting of 200000 levels would risk exhausting the call stack if printing recursed once per
  // level.
  for (int i = 0; i < 200000; ++i) {
    t = bank.make_term(f, &t);
  }
  std::string text = t->to_str();
  // Each level adds "(f " and ")", four characters, around the single character of the innermost
  // constant.
  EXPECT_EQ(text.size(), 200000u * 4 + 1);
  EXPECT_EQ(text.substr(0, 6), "(f (f ");
}

// Enough applications to grow the table many times, among them applications
// with equal hashes: each is one term, found again before and after a
// collection that drops every other one; wide (heap) terms included.
TEST_F(TermBankTest, ManyTermsSurviveGrowthCollisionsAndCollection) {
  const Symbol* f = fun("f", 2);
  const Symbol* g = fun("g", 4);
  std::vector<const Term_*> leaves;
  for (int i = 0; i < 300; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'c');
    leaves.push_back(constant(name.c_str()));
  }
  std::vector<const Term_*> made;
  std::unordered_set<uint64_t> hashes;
  for (const Term_* a : leaves) {
    for (const Term_* b : leaves) {
      const Term_* ab[] = {a, b};
      made.push_back(bank.make_term(f, ab));
      hashes.insert(TermBank::Term_hash()(made.back()));
    }
    const Term_* wide[] = {a, a, leaves[0], a};
    made.push_back(bank.make_term(g, wide));
  }
  // A guard on the test itself: if the hash gave distinct values for all these terms, the
  // collision path would go untested unnoticed.
  ASSERT_LT(hashes.size(), made.size()) << "no equal hashes: the case is not exercised";
  EXPECT_EQ(bank.size(), leaves.size() + made.size());
  std::unordered_set<const Term_*> distinct(made.begin(), made.end());
  EXPECT_EQ(distinct.size(), made.size());

  // Ids start at 1, so the vector needs one slot more than there are terms.
  std::vector<bool> seen(leaves.size() + made.size() + 1, false);
  for (const Term_* c : leaves) seen[c->get_id()] = true;
  for (size_t i = 0; i < made.size(); i += 2) seen[made[i]->get_id()] = true;
  // There are 300 * 300 + 300 = 90300 applications, an even number, so keeping the even positions
  // drops exactly half.
  EXPECT_EQ(bank.remove_unseen(seen), made.size() / 2);
  size_t k = 0;
  for (const Term_* a : leaves) {
    for (const Term_* b : leaves) {
      const Term_* ab[] = {a, b};
      const Term_* t = bank.make_term(f, ab);
      // k follows the order in which made was filled. Only even positions survived; an odd one is
      // built anew here, and its old pointer in made is dangling, so it is not compared.
      if (k % 2 == 0) {
        EXPECT_EQ(t, made[k]);
      }
      ++k;
    }
    const Term_* wide[] = {a, a, leaves[0], a};
    const Term_* t = bank.make_term(g, wide);
    if (k % 2 == 0) {
      EXPECT_EQ(t, made[k]);
    }
    EXPECT_EQ(t->get_child(2), leaves[0]);
    ++k;
  }
  // The dropped half has been made again exactly once, so the count is back to its value before
  // the collection.
  EXPECT_EQ(bank.size(), leaves.size() + made.size());
  size_t visited = 0;
  for (const Term_* t : bank) {
    (void)t;
    ++visited;
  }
  EXPECT_EQ(visited, bank.size());
}

}  // namespace
