/*
 * Checks how a signature finds, removes, destroys and numbers symbols whose sorts live in a type
 * universe. Adding a known name with the same sort returns the existing symbol, while removal only
 * hides it from lookup until a collection destroys it. The fixture gives each of its tests a new
 * universe and signature, so expected identifiers count from 1. A separate case pins tag numbers
 * and their texts.
 */
#include "solver/terms/signature.hpp"

#include "terms_test_util.hpp"

using zelk::Signature;
using zelk::Symbol;
using zelk::SymbolTag;
using zelk::Type;
using zelk::TypeUniverse;

namespace {

// The universe is declared before the signature that keeps its address, so it is built first and
// destroyed last.
class SignatureTest : public ::testing::Test {
 protected:
  TypeUniverse u;
  Signature sig{&u};
  const Type* boolean = u.make_type("Bool");
  const Type* real = u.make_type("Real");
  const Type* integer = u.make_type("Int");
};

TEST_F(SignatureTest, SymbolsAreFoundByNameAndKeepTheirSort) {
  const Symbol* x = sig.add_symbol("x", integer);
  EXPECT_EQ(x->get_id(), 1u);
  EXPECT_EQ(sig.add_symbol("x", integer), x);
  EXPECT_EQ(sig.get_symbol("x"), x);
  EXPECT_EQ(sig.get_symbol("y"), nullptr);
  // A live name cannot change its sort. The message reports the sort already held, not the one
  // requested.
  EXPECT_THROW_MSG(Signature::error, sig.add_symbol("x", real),
                   "A symbol with name `x' already exists, with type: Int");
  EXPECT_EQ(sig.add_symbol("", boolean)->get_name(), std::string());
}

TEST_F(SignatureTest, ArityAndResultSortComeFromTheSort) {
  // The first component marks an application and the last is the result, so four components leave
  // an arity of 2.
  const Symbol* p = sig.add_symbol(
      "p", u.make_type(std::vector<const Type*>{u.get_application_type(), integer, real, boolean}));
  EXPECT_EQ(p->get_arity(), 2u);
  EXPECT_EQ(p->get_output_type(), boolean);
  // This sort is also composite but does not start with the application marker. Its symbol is
  // therefore a constant whose result is the whole sort.
  const Type* bv = u.make_type(std::vector<const Type*>{u.make_type("BitVec"), u.make_type("32")});
  const Symbol* c = sig.add_symbol("c", bv);
  EXPECT_EQ(c->get_arity(), 0u);
  EXPECT_EQ(c->get_output_type(), bv);
}

TEST_F(SignatureTest, RemovedSymbolsComeBackWithTheirSortOrStayPending) {
  const Symbol* x = sig.add_symbol("x", integer);
  sig.remove_symbol("x");
  EXPECT_EQ(sig.get_symbol("x"), nullptr);
  // The removed symbol was only pending, so asking for it with the same sort revives the same
  // object.
  EXPECT_EQ(sig.add_symbol("x", integer), x);

  sig.remove_symbol("x");
  // A different sort cannot revive the pending symbol. A second object is made with the next
  // identifier, 2, while the first stays pending.
  const Symbol* x2 = sig.add_symbol("x", real);
  EXPECT_NE(x2, x);
  EXPECT_EQ(x2->get_id(), 2u);
  sig.remove_symbol("x");
  // Both objects named x are pending by now, the Int one and the Real one, hence two.
  EXPECT_EQ(sig.gc_removed(), 2u);

  EXPECT_THROW_MSG(Signature::error, sig.remove_symbol("x"), "No symbol with name `x' is present");
}

TEST_F(SignatureTest, GcKeepsOnlyNamedSymbolsAndRenumbers) {
  const Symbol* a = sig.add_symbol("a", integer);
  sig.add_symbol("b", integer);
  const Symbol* c = sig.add_symbol("c", integer);
  zelk::hsh::HashSet<const Symbol*> keep;
  keep.insert(a);
  EXPECT_EQ(sig.gc(keep), 2u);
  EXPECT_EQ(sig.get_symbol("a"), a);
  // Only a survives, with identifier 1, so numbering resumes at 2 although c had been given 3.
  EXPECT_EQ(sig.add_symbol("d", integer)->get_id(), 2u);
  (void)c;
  zelk::hsh::HashSet<const Symbol*> none;
  sig.gc(none);
  EXPECT_EQ(sig.size(), 0u);
  EXPECT_EQ(sig.add_symbol("e", integer)->get_id(), 1u);
}

// Ownership is by object, not by name or identifier: a symbol of a second
// signature with the same name and identifier is not held, and a symbol
// stops being held when it is destroyed, also when its identifier is reused.
TEST_F(SignatureTest, HoldsOnlyItsOwnLiveSymbols) {
  TypeUniverse u2;
  Signature other{&u2};
  const Symbol* x = sig.add_symbol("x", integer);
  const Symbol* x_there = other.add_symbol("x", u2.make_type("Int"));
  // Equal identifiers are a precondition: without them the checks below could pass by comparing
  // identifiers alone.
  ASSERT_EQ(x->get_id(), x_there->get_id());
  EXPECT_TRUE(sig.holds(x));
  EXPECT_FALSE(sig.holds(x_there));
  EXPECT_FALSE(other.holds(x));

  // Removed but not yet destroyed: terms over it may still exist.
  sig.remove_symbol("x");
  EXPECT_TRUE(sig.holds(x));
  EXPECT_EQ(sig.gc_removed(), 1u);

  const Symbol* y = sig.add_symbol("y", integer);
  zelk::hsh::HashSet<const Symbol*> none;
  sig.gc(none);
  // After the empty collection z starts again at identifier 1, the one x_there has in the other
  // signature, so the last check cannot be decided by number.
  const Symbol* z = sig.add_symbol("z", integer);
  EXPECT_TRUE(sig.holds(z));
  EXPECT_FALSE(other.holds(z));
  (void)y;
}

TEST(SymbolTagTest, TextsOfTheEnds) {
  EXPECT_EQ(SymbolTag::to_str(SymbolTag::UNKNOWN), "SymbolTag::UNKNOWN");
  EXPECT_EQ(SymbolTag::to_str(SymbolTag::BV_ADD), "SymbolTag::BV_ADD");
  // The numeric values are pinned too, so a tag inserted before one of these makes the test fail.
  EXPECT_EQ(static_cast<int>(SymbolTag::BV_ADD), 27);
  EXPECT_EQ(static_cast<int>(SymbolTag::FP_FROM_IEEEBV), 70);
  EXPECT_EQ(SymbolTag::to_str(SymbolTag::EXISTS), "SymbolTag::EXISTS");
  EXPECT_EQ(static_cast<int>(SymbolTag::EXISTS), 81);
  EXPECT_EQ(SymbolTag::to_str(static_cast<SymbolTag::tag>(82)), "");
}

}  // namespace
