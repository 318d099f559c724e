#include "solver/terms/term.hpp"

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
    std::vector<const Type*> c{u.get_application_type()};
    for (size_t i = 0; i <= arity; ++i) {
      c.push_back(s);
    }
    return sig.add_symbol(name, u.make_type(c));
  }
  const Term_* constant(const char* name) {
    return bank.make_term(sig.add_symbol(name, s), nullptr);
  }

  TypeUniverse u;
  Signature sig{&u};
  const Type* s = u.make_type("S");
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
  EXPECT_EQ(t->to_shallow_str(), "(g _ _ _ _ _)");
  EXPECT_EQ(a->to_shallow_str(), "a");
  const Symbol* h = fun("h", 3);
  const Term_* three[] = {a, t, a};
  EXPECT_EQ(bank.make_term(h, three)->to_shallow_str(), "(h _ _ _)");
}

TEST_F(TermBankTest, RemoveUnseenKeepsMarkedTermsAndResumesNumbering) {
  const Symbol* f = fun("f", 1);
  const Term_* a = constant("a");
  const Term_* fa = bank.make_term(f, &a);
  const Term_* ffa = bank.make_term(f, &fa);
  const Term_* b = constant("b");
  (void)ffa;
  (void)b;
  std::vector<bool> seen(3, false);
  seen[1] = seen[2] = true;  // a and f(a); ids beyond the vector are dead
  EXPECT_EQ(bank.remove_unseen(seen), 2u);
  EXPECT_EQ(bank.size(), 2u);
  EXPECT_EQ(bank.make_term(f, &fa)->get_id(), 3u);

  EXPECT_EQ(bank.remove_unseen({}), 3u);
  EXPECT_EQ(bank.size(), 0u);
  EXPECT_EQ(constant("c")->get_id(), 1u);
}

TEST_F(TermBankTest, DeepTermsPrintWithoutRecursion) {
  const Symbol* f = fun("f", 1);
  const Term_* t = constant("a");
  for (int i = 0; i < 200000; ++i) {
    t = bank.make_term(f, &t);
  }
  std::string text = t->to_str();
  EXPECT_EQ(text.size(), 200000u * 4 + 1);
  EXPECT_EQ(text.substr(0, 6), "(f (f ");
}

}  // namespace
