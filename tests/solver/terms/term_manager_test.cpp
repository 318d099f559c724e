/*
 * Exercises the term manager through its own interface: built-in symbols and sorts, sort checks
 * with their exact messages, hash-consing, numerals, naming, freeing and collection, bound
 * variables, sort constructors, arrays and the simplifier hook. The test framework builds a new
 * fixture, and so a new manager, for every test; identifiers, generated names and declarations are
 * state of that manager, which is why literal values such as '3 or v_1 can be expected. Terms and
 * sorts are compared by pointer, because building the same thing twice must return the same
 * object. Inside a test the order of calls matters: earlier declarations and switches decide what
 * later calls return or throw.
 */
#include "solver/terms/term_manager.hpp"

#include <unordered_set>

#include "terms_test_util.hpp"

using zelk::QNumber;
using zelk::Symbol;
using zelk::SymbolTag;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;

namespace {

class TermManagerTest : public ::testing::Test {
 protected:
  // Declares the symbol first and then wraps it in a term. Repeating a name with the same sort
  // gives the same symbol again, while another sort for a taken name throws from make_symbol.
  const Term_* constant(const std::string& name, const Type* sort) {
    return tm.make_constant(tm.make_symbol(name, sort));
  }
  const Type* sort_of(const Term_* t) { return TermManager::sort_of(t); }

  // Has to stay ahead of B, R and I: members are initialised in declaration order, and those three
  // read their sorts out of tm.
  TermManager tm;
  const Type* B = tm.bool_type;
  const Type* R = tm.real_type;
  const Type* I = tm.int_type;
};

TEST_F(TermManagerTest, StandardSignature) {
  // A new manager numbers true and false first, so the first term a test builds gets 3. The
  // visitor tests count on this numbering.
  EXPECT_EQ(tm.true_term->get_id(), 1u);
  EXPECT_EQ(tm.false_term->get_id(), 2u);
  std::vector<const Term_*> none;
  // An application without arguments goes through the same lookup as any other, so it finds the
  // existing true term and makes no second one.
  EXPECT_EQ(tm.make_term(tm.true_symbol, none), tm.true_term);
  EXPECT_STREQ(tm.and_symbol->get_name(), "`and`");
  EXPECT_EQ(tm.get_tag(tm.and_symbol), SymbolTag::AND);
  // UNKNOWN does not mean uninterpreted: numerals are interpreted and carry this tag too, so
  // is_interpreted is the call that settles the question.
  EXPECT_EQ(tm.get_tag(tm.fprounding_even_symbol), SymbolTag::UNKNOWN);
  EXPECT_EQ(tm.get_tag(tm.int_equal_symbol), SymbolTag::EQ);
  EXPECT_STREQ(tm.rat_equal_symbol->get_name(), "`=_rat`");
  EXPECT_EQ(tm.make_equality_symbol(R), tm.rat_equal_symbol);
  EXPECT_EQ(tm.exp_symbol->get_type(), tm.asin_symbol->get_type());
  // The printed form lists the argument sorts first and the result sort last, so this one reads as
  // Int to Bool.
  EXPECT_EQ(tm.get_function_type({I}, B)->to_str(), "<->, Int, Bool, >");
  EXPECT_TRUE(tm.is_subtype(I, R));
  // The order of the two sorts makes no difference when one is a subtype of the other; for sorts
  // with no such relation there is no answer and the call throws.
  EXPECT_EQ(tm.get_supertype(I, R), R);
  EXPECT_EQ(tm.get_supertype(R, I), R);
  EXPECT_THROW_MSG(TermManager::error, tm.get_supertype(B, I), "unrelated types: Bool and Int");
}

TEST_F(TermManagerTest, TypeErrorsNameTheBuilderOrTheSymbol) {
  // The label in parentheses tells where the bad argument came in: the builder's name for a make_
  // function, the symbol's name for a direct make_term.
  EXPECT_THROW_MSG(TermManager::error, tm.make_floor(tm.true_term),
                   "type error. term `true` has type Bool, but Real was expected. (make_floor)");
  std::vector<const Term_*> args{tm.true_term};
  EXPECT_THROW_MSG(TermManager::error, tm.make_term(tm.floor_symbol, args),
                   "type error. term `true` has type Bool, but Real was expected. (`floor`)");
  // Both arguments are now Bool as well as one too many. The arity message is the one expected, so
  // the count is checked before the sorts.
  args.push_back(tm.true_term);
  EXPECT_THROW_MSG(TermManager::error, tm.make_term(tm.floor_symbol, args),
                   "wrong arity for symbol `floor`. expected 1, got 2");
  const Term_* x = constant("x", I);
  const Term_* r = constant("r", R);
  EXPECT_EQ(tm.make_floor(x)->get_symbol(), tm.floor_symbol);  // Int where Real is declared
  const Symbol* fi = tm.make_symbol("fi", tm.get_function_type({I}, I));
  // Subtyping works in one direction only: Int was accepted for Real just above, but Real is
  // refused where Int is declared.
  EXPECT_THROW_MSG(
      TermManager::error, tm.make_uninterpreted_function(fi, {r}),
      "type error. term r has type Real, but Int was expected. (make_uninterpreted_function)");
}

TEST_F(TermManagerTest, FailedBuildDoesNotLeaveItsNameBehind) {
  // Type checking off: nothing is checked, but the builder's name must not
  // survive to label a later error of a direct make_term.
  tm.typecheck_enabled = false;
  // Ill-sorted on purpose. With checking off this must build without throwing, which is the path
  // where no error would clear the builder's name.
  tm.make_floor(tm.true_term);
  tm.typecheck_enabled = true;
  std::vector<const Term_*> args{tm.true_term};
  EXPECT_THROW_MSG(TermManager::error, tm.make_term(tm.exp_symbol, args),
                   "type error. term `true` has type Bool, but Real was expected. (`exp`)");
  // A failed build does not leave its name either.
  EXPECT_THROW(tm.make_sin(tm.true_term), TermManager::error);
  // If the name of the failed sine builder were still set, this message would end in (make_sin)
  // and not in the symbol's own name.
  EXPECT_THROW_MSG(TermManager::error, tm.make_term(tm.log_symbol, args),
                   "type error. term `true` has type Bool, but Real was expected. (`log`)");
}

TEST_F(TermManagerTest, ArithmeticPicksTheIntOrRealOperator) {
  const Term_* x = constant("x", I);
  const Term_* y = constant("y", I);
  const Term_* r = constant("r", R);
  EXPECT_EQ(tm.make_plus(x, y)->get_symbol(), tm.int_plus_symbol);
  // One Real argument is enough to select the Real operator; the Int argument is then accepted as
  // a subtype.
  EXPECT_EQ(tm.make_plus(x, r)->get_symbol(), tm.rat_plus_symbol);
  EXPECT_EQ(tm.make_times(r, r)->get_symbol(), tm.rat_times_symbol);
  EXPECT_EQ(tm.make_leq(x, y)->get_symbol(), tm.int_leq_symbol);
  // Division gives Real even for two Int arguments, unlike plus, which stays in Int for the same
  // pair.
  EXPECT_EQ(sort_of(tm.make_divide(x, y)), R);
  EXPECT_EQ(tm.make_equal(x, y)->get_symbol(), tm.int_equal_symbol);
  EXPECT_EQ(tm.make_equal(x, r)->get_symbol(), tm.rat_equal_symbol);
  // The result sort is the common supertype of the two branches: Int with Real gives Real, Int
  // with Int stays Int.
  EXPECT_EQ(sort_of(tm.make_term_ite(tm.true_term, x, r)), R);
  EXPECT_EQ(sort_of(tm.make_term_ite(tm.true_term, x, y)), I);
  EXPECT_THROW_MSG(TermManager::error, tm.make_equal(tm.true_term, tm.false_term),
                   "Equality arguments can't be Boolean");
  EXPECT_THROW_MSG(TermManager::error, tm.make_term_ite(tm.true_term, tm.true_term, tm.false_term),
                   "Term-ITE arguments can't be Boolean");
  // Only one side is Bool here, so the message about Boolean equality does not apply. The pair is
  // not Int with Int either, so the sort asked for is Real, although x itself is Int.
  EXPECT_THROW_MSG(TermManager::error, tm.make_equal(x, tm.true_term),
                   "type error. term `true` has type Bool, but Real was expected. (make_equal)");
  // Hash-consing: building again gives the same term.
  EXPECT_EQ(tm.make_plus(x, y), tm.make_plus(x, y));
  // Arguments are not reordered, even for a commutative operator, so code that wants x + y and y +
  // x to be one term has to order them itself.
  EXPECT_NE(tm.make_plus(x, y), tm.make_plus(y, x));
}

TEST_F(TermManagerTest, NumeralsAreUniquePerValue) {
  // The value decides the sort: 1/2 is not integral and becomes Real, while -3 becomes Int.
  const Term_* half = tm.make_number(QNumber(1L, 2L));
  EXPECT_EQ(sort_of(half), R);
  EXPECT_STREQ(half->get_symbol()->get_name(), "1/2");
  const Term_* m3 = tm.make_number(-3);
  EXPECT_EQ(sort_of(m3), I);
  EXPECT_STREQ(m3->get_symbol()->get_name(), "-3");
  // An integral rational and a machine integer of the same value lead to the same term, so
  // numerals may be compared by pointer.
  EXPECT_EQ(tm.make_number(QNumber(-3L)), m3);
  QNumber v;
  // The value comes back through the pointer, which spares callers from parsing the symbol's name.
  EXPECT_TRUE(tm.is_number(half->get_symbol(), &v));
  EXPECT_EQ(v, QNumber(1L, 2L));
  EXPECT_TRUE(tm.is_interpreted(half->get_symbol()));
  // A numeral takes no arguments but is no constant: is_constant holds for declared symbols such
  // as x, not for interpreted ones.
  EXPECT_FALSE(tm.is_constant(half->get_symbol()));
  EXPECT_EQ(tm.get_tag(half->get_symbol()), SymbolTag::UNKNOWN);
}

TEST_F(TermManagerTest, UserSymbolsNeverStandForNumeralsAndDotNamesAreReserved) {
  // A user constant named like a numeral does not become the numeral.
  constant("7", I);
  EXPECT_THROW_MSG(TermManager::error, tm.make_number(7),
                   "a symbol for 7 already exists, but it is not a numeral");
  // A numeral's name is not handed out as a user symbol.
  tm.make_number(8);
  EXPECT_THROW_MSG(TermManager::error, tm.make_symbol("8", I), "a numeral named 8 already exists");
  // A bit-vector numeral is named by value and width, here 5_8, so it can clash with a user symbol
  // just as a plain numeral can.
  tm.make_bv_number(5, 8);
  EXPECT_THROW_MSG(TermManager::error, tm.make_symbol("5_8", tm.get_bv_type(8)),
                   "a numeral named 5_8 already exists");
  // The same clash in the opposite order: whichever of the two takes the name first keeps it, and
  // the later request throws.
  tm.make_symbol("6_8", tm.get_bv_type(8));
  EXPECT_THROW_MSG(TermManager::error, tm.make_bv_number(6, 8),
                   "a symbol for 6_8 already exists, but it is not a numeral");

  // The three refused first characters belong to generated names: dots to the solver's own
  // symbols, backquotes to built-in ones such as `and`, and quotes to variables such as 'x.
  EXPECT_THROW_MSG(TermManager::error, tm.make_symbol(".tmp", I),
                   "Symbols can't start with the \".\" character");
  EXPECT_THROW_MSG(TermManager::error, tm.make_symbol("`and`", I),
                   "Symbols can't start with the \"`\" character");
  EXPECT_THROW_MSG(TermManager::error, tm.make_symbol("'v", I),
                   "Symbols can't start with the \"'\" character");
  EXPECT_THROW_MSG(TermManager::error, tm.make_symbol("", I), "Empty name for symbol");
  // The solver's own symbols take dot names through make_unique_symbol.
  EXPECT_STREQ(tm.make_unique_symbol(".tmp", I)->get_name(), ".tmp");
  // The bare name is handed out while it is free; suffixes start at _0 once it is taken.
  EXPECT_STREQ(tm.make_unique_symbol(".tmp", I)->get_name(), ".tmp_0");
}

TEST_F(TermManagerTest, SymbolDeclarationAndNaming) {
  const Symbol* x = tm.make_symbol("x", I);
  EXPECT_EQ(tm.make_symbol("x", I), x);
  // This error is of the signature's type, not the manager's, which matters to a caller that
  // catches by type.
  EXPECT_THROW_MSG(zelk::Signature::error, tm.make_symbol("x", R),
                   "A symbol with name `x' already exists, with type: Int");
  // Takes the first suffix by hand, so that the unique name below has to step over it to x_1.
  tm.make_symbol("x_0", I);
  EXPECT_STREQ(tm.make_unique_symbol("x", I)->get_name(), "x_1");
  EXPECT_TRUE(tm.is_constant(x));
  EXPECT_FALSE(tm.is_interpreted(x));
  const Symbol* f = tm.make_symbol("f", tm.get_function_type({I}, I));
  EXPECT_TRUE(tm.is_uninterpreted_function(f));
  EXPECT_FALSE(tm.is_uninterpreted_function(tm.and_symbol));
  EXPECT_TRUE(tm.is_interpreted(tm.fprounding_zero_symbol));
}

TEST_F(TermManagerTest, FreedSymbolsAndSortsLeaveTheirNamesFree) {
  // With false the sort is created when it is absent; with true the call only looks it up and
  // gives null if there is none.
  const Type* u = tm.get_simple_type("U", false);
  const Symbol* c = tm.make_symbol("c", u);
  tm.free_symbol(c);
  EXPECT_EQ(tm.signature->get_symbol("c"), nullptr);
  EXPECT_EQ(tm.make_symbol("c", u), c);  // same sort: the pending symbol comes back
  tm.free_symbol(c);
  tm.free_type(u);
  EXPECT_EQ(tm.get_simple_type("U", true), nullptr);
  const Type* u2 = tm.get_simple_type("U", false);
  // Freeing U gave up its name, not its identity: the new U is another sort with its own
  // identifier. The old object is still read here, so it has to outlive free_type.
  EXPECT_NE(u2->get_id(), u->get_id());
  // The pending c has the old sort u, so it can't be revived for u2 and a new symbol is made.
  EXPECT_NE(tm.make_symbol("c", u2), c);
  // Nothing is listed to be kept, so even u2, which was never freed by hand, loses its name.
  tm.gc({}, {}, {});
  EXPECT_EQ(tm.get_simple_type("U", true), nullptr);
}

// A unique name takes the least free suffix of its base, whatever names
// were taken meanwhile by other routes or freed by a removal or a collection.
TEST_F(TermManagerTest, UniqueNamesTakeTheLeastFreeSuffix) {
  // Copies the name into a string, so the comparison doesn't depend on the symbol staying alive.
  auto unique = [&] { return std::string(tm.make_unique_symbol("v", I)->get_name()); };
  const Symbol* v = tm.make_symbol("v", I);
  EXPECT_EQ(unique(), "v_0");
  // Occupies a suffix without going through make_unique_symbol. The next names are therefore v_1
  // and, past the taken v_2, v_3.
  tm.make_symbol("v_2", I);
  EXPECT_EQ(unique(), "v_1");
  EXPECT_EQ(unique(), "v_3");
  // Opens a hole below the highest suffix. It must be filled before v_4 is used, so a counter that
  // only moves forward would fail here.
  tm.free_symbol(tm.signature->get_symbol("v_1"));
  EXPECT_EQ(unique(), "v_1");
  EXPECT_EQ(unique(), "v_4");
  // A collection that keeps v and v_3 frees v_0 again.
  const Symbol* v3 = tm.signature->get_symbol("v_3");
  // Of v and v_0 to v_4 only v and v_3 survive. The next four names then fill 0, 1 and 2, step
  // over 3 and end at 4.
  tm.gc({}, {v, v3}, {});
  EXPECT_EQ(unique(), "v_0");
  EXPECT_EQ(unique(), "v_1");
  EXPECT_EQ(unique(), "v_2");
  EXPECT_EQ(unique(), "v_4");
}

TEST_F(TermManagerTest, BoundVariables) {
  const Term_* v1 = tm.make_fresh_variable(I);
  EXPECT_STREQ(v1->get_symbol()->get_name(), "'1");
  EXPECT_THROW_MSG(TermManager::error, tm.make_fresh_variable(tm.get_function_type({I}, I)),
                   "Higher-order variables are not supported");
  // The refused call in between used up number 2, so numbers of fresh variables can have gaps and
  // must not be taken as a count.
  EXPECT_STREQ(tm.make_fresh_variable(I)->get_symbol()->get_name(), "'3");
  const Term_* x1 = tm.make_named_variable("x", I);
  // Asking twice for one name gives two different variables, unlike make_symbol, which returns the
  // first one again.
  const Term_* x2 = tm.make_named_variable("x", I);
  EXPECT_STREQ(x1->get_symbol()->get_name(), "'x");
  EXPECT_STREQ(x2->get_symbol()->get_name(), "'x_0");
  EXPECT_THROW_MSG(TermManager::error, tm.make_named_variable("7x", I),
                   "Variable names can't start with a number");
  EXPECT_TRUE(tm.is_variable(x1->get_symbol()));
  EXPECT_FALSE(tm.is_constant(x1->get_symbol()));

  const Term_* body = tm.make_leq(x1, tm.make_number(0));
  // The variable becomes the first child of the quantifier and the body the second.
  const Term_* q = tm.make_forall(x1, body);
  const Type* bound = nullptr;
  // The sort of the bound variable is reported through the pointer, which may be null when only
  // the answer is wanted, as in the calls below.
  EXPECT_TRUE(tm.is_forall(q->get_symbol(), &bound));
  EXPECT_EQ(bound, I);
  EXPECT_FALSE(tm.is_exists(q->get_symbol(), nullptr));
  EXPECT_TRUE(tm.is_quantifier(q->get_symbol(), nullptr));
  const Term_* c = constant("c", I);
  // The constant has a fitting sort, but only a variable can be bound, so matching sorts are not
  // enough.
  EXPECT_THROW_MSG(TermManager::error, tm.make_exists(c, body),
                   "type error. term c is not a variable");
}

TEST_F(TermManagerTest, SortConstructorsAndTheirRefusals) {
  const Type* w32 = tm.get_type_from_width(32);
  EXPECT_EQ(tm.get_type_from_width(32), w32);
  EXPECT_EQ(tm.get_width_from_type(w32), 32u);
  const Type* bv32 = tm.get_bv_type(32);
  // The width appears as a parameter of the sort, so bit-vector sorts of different widths are
  // different sorts.
  EXPECT_EQ(bv32->to_str(), "<BitVec, 32, >");
  unsigned long w = 0;
  EXPECT_TRUE(tm.is_bv_type(bv32, &w));
  EXPECT_EQ(w, 32u);

  EXPECT_THROW_MSG(TermManager::error, tm.get_array_type(B, I),
                   "Arrays with Bool as argument are not supported");
  EXPECT_THROW_MSG(TermManager::error, tm.get_function_type({B}, I),
                   "Functions with Bool arguments not supported");
  // Bool is refused as an argument but allowed as a result; otherwise no predicate could be
  // declared.
  EXPECT_NO_THROW(tm.get_function_type({I}, B));
  const Type* fn = tm.get_function_type({I}, I);
  EXPECT_THROW_MSG(TermManager::error, tm.get_function_type({fn}, I),
                   "Higher-order functions not supported");
  EXPECT_THROW_MSG(TermManager::error, tm.get_function_type({I}, fn),
                   "Higher-order functions not supported");
  EXPECT_THROW_MSG(TermManager::error, tm.get_array_type(fn, I),
                   "Arrays with functions as arguments are not supported");
  // A Bool parameter alone brings this message; no function sort is involved.
  EXPECT_THROW_MSG(TermManager::error, tm.get_compound_type({tm.get_simple_type("List", false), B}),
                   "Higher-order compound types not supported");
  // Lifts the ban on Bool for array indices and function arguments alike. It is a switch of this
  // manager, so it stays off for the rest of the test.
  tm.bool_arguments_forbidden = false;
  EXPECT_NO_THROW(tm.get_array_type(B, I));
  EXPECT_NO_THROW(tm.get_function_type({B}, I));

  // With no arguments the result does not count as a function sort, so callers need not expect an
  // empty argument list from is_function_type.
  EXPECT_FALSE(tm.is_function_type(tm.get_function_type({}, I), nullptr, nullptr));
  EXPECT_FALSE(tm.is_function_type(bv32, nullptr, nullptr));
  std::vector<const Type*> args;
  const Type* res = nullptr;
  EXPECT_TRUE(tm.is_function_type(fn, &args, &res));
  EXPECT_EQ(args, std::vector<const Type*>{I});
  EXPECT_EQ(res, I);

  EXPECT_EQ(tm.get_simple_type("U", true), nullptr);
  const Type* u = tm.get_simple_type("U", false);
  EXPECT_EQ(tm.get_simple_type("U", true), u);
  // A user sort may share the printed name of the built-in Bool and is still a separate sort, so
  // sorts must not be identified by name.
  EXPECT_NE(tm.get_simple_type("Bool", false), B);

  QNumber count;
  EXPECT_TRUE(tm.is_finite_domain_type(B, &count));
  EXPECT_EQ(count, QNumber(2L));
  EXPECT_TRUE(tm.is_finite_domain_type(tm.get_bv_type(64), &count));
  // Two to the 64th is one more than a 64-bit integer can hold, which is why the count is a
  // QNumber and is compared as text.
  EXPECT_EQ(count.to_str(), "18446744073709551616");
  EXPECT_TRUE(tm.is_finite_domain_type(tm.fprounding_type, &count));
  EXPECT_EQ(count, QNumber(4L));
  EXPECT_FALSE(tm.is_finite_domain_type(I, nullptr));
  EXPECT_FALSE(tm.is_finite_domain_type(u, nullptr));
}

TEST_F(TermManagerTest, CongruencesAndArrays) {
  // A modulus has to be a positive integer: zero, a negative number and a fraction are each
  // refused.
  EXPECT_THROW_MSG(TermManager::error, tm.make_int_modular_congruence_symbol(QNumber(0L)),
                   "invalid modulus in make_int_modular_congruence_symbol: 0");
  EXPECT_THROW(tm.make_int_modular_congruence_symbol(QNumber(-2L)), TermManager::error);
  EXPECT_THROW(tm.make_int_modular_congruence_symbol(QNumber(1L, 2L)), TermManager::error);
  const Symbol* c5 = tm.make_int_modular_congruence_symbol(QNumber(5L));
  EXPECT_EQ(tm.make_int_modular_congruence_symbol(QNumber(5L)), c5);
  EXPECT_STREQ(c5->get_name(), "`int_mod_congr_5`");
  QNumber m;
  EXPECT_TRUE(tm.is_int_modular_congruence(c5, &m));
  EXPECT_EQ(m, QNumber(5L));

  const Term_* x = constant("x", I);
  EXPECT_THROW_MSG(TermManager::error, tm.make_array_read(x, x),
                   "type error. term x is not an array");
  EXPECT_THROW_MSG(TermManager::error, tm.make_array_const(I, x),
                   "type error. type Int is not an array");
  const Type* A = tm.get_array_type(I, R);
  const Term_* a = constant("a", A);
  const Term_* rd = tm.make_array_read(a, x);
  const Term_* wr = tm.make_array_write(a, x, tm.make_number(QNumber(1L, 2L)));
  // The first argument is the sort of the whole array, not of its elements. The value x is Int
  // while the elements are Real, which subtyping allows.
  const Term_* cst = tm.make_array_const(A, x);
  // The symbol's name carries the index sort and then the element sort, so each pair of sorts has
  // a read symbol of its own.
  EXPECT_STREQ(rd->get_symbol()->get_name(), "`read_int_rat`");
  EXPECT_EQ(sort_of(rd), R);
  EXPECT_EQ(sort_of(wr), A);
  EXPECT_EQ(sort_of(cst), A);
  const Type* idx = nullptr;
  const Type* elem = nullptr;
  EXPECT_TRUE(tm.is_array_write(wr->get_symbol(), &idx, &elem));
  EXPECT_EQ(idx, I);
  EXPECT_EQ(elem, R);
  EXPECT_TRUE(tm.is_array_const(cst->get_symbol(), &idx, &elem));
  EXPECT_FALSE(tm.is_array_read(wr->get_symbol(), nullptr, nullptr));
  const Term_* eq = tm.make_equal(a, a);
  EXPECT_STREQ(eq->get_symbol()->get_name(), "`=_<Array, Int, Real, >`");
  // The sort reported is that of the compared arguments, here the whole array sort, and it
  // overwrites the index sort left in idx.
  EXPECT_TRUE(tm.is_equality(eq->get_symbol(), &idx));
  EXPECT_EQ(idx, A);
}

// A toy simplifier: and(a, true) becomes or(a, a); everything else is left to
// the manager. It reads its arguments before building, as the hook requires.
class AndTrueSimplifier final : public zelk::TermSimplifier {
 public:
  explicit AndTrueSimplifier(TermManager& tm) : tm_(tm) {}
  // Returning null declines the application, and the manager then builds it as asked.
  const Term_* operator()(const Symbol* s, const std::vector<const Term_*>& args) override {
    // Counted before the test below, so declined offers are included in the number.
    ++calls;
    // Only the second argument is compared with true, so and(true, a) is declined.
    if (s == tm_.and_symbol && args[1] == tm_.true_term) {
      const Term_* a = args[0];
      // The nested build can be offered to this object again. It comes back with the or symbol, is
      // declined, and so the recursion ends.
      return tm_.make_or(a, a);  // builds through the manager again
    }
    return nullptr;
  }
  int calls = 0;

 private:
  TermManager& tm_;
};

TEST_F(TermManagerTest, ApplicationsAreOfferedToTheInstalledSimplifierWhenSwitchedOn) {
  AndTrueSimplifier simp(tm);
  const Term_* p = constant("p", B);
  // The manager is given a pointer to a local object, which has to stay alive for as long as terms
  // are built with simplification on.
  tm.simplifier = &simp;
  const Term_* plain = tm.make_and(p, tm.true_term);  // switched off: not offered
  EXPECT_EQ(plain->get_symbol(), tm.and_symbol);
  EXPECT_EQ(simp.calls, 0);
  tm.simplification_enabled = true;
  // The plain conjunction already exists from the build above, yet it must be rewritten now:
  // finding an existing term may not bypass the simplifier.
  const Term_* rewritten = tm.make_and(p, tm.true_term);
  EXPECT_EQ(rewritten, tm.make_or(p, p));
  EXPECT_GT(simp.calls, 0);
  // Declined applications are built plainly; type errors come first.
  EXPECT_EQ(tm.make_and(p, p)->get_symbol(), tm.and_symbol);
  // Sampled afresh because the declined conjunction above was counted too. Neither the numeral nor
  // the ill-sorted conjunction below may add to it.
  int before = simp.calls;
  EXPECT_THROW(tm.make_and(p, tm.make_number(1)), TermManager::error);
  EXPECT_EQ(simp.calls, before);
}

TEST_F(TermManagerTest, TermsOverNeighbouringChildrenHashApart) {
  // f applied to every pair of 300 constants made one after another: their
  // identifiers are neighbours, and every one of the 90000 terms must still
  // get a hash of its own, so that the bank's chains stay short.
  const Symbol* f = tm.make_symbol("f", tm.get_function_type({I, I}, I));
  std::vector<const Term_*> leaves;
  for (int i = 0; i < 300; ++i) {
    std::string name(1, 'c');
    name += std::to_string(i);
    leaves.push_back(constant(name, I));
  }
  std::unordered_set<uint64_t> hashes;
  zelk::TermBank::Term_hash hash;
  for (const Term_* a : leaves)
    for (const Term_* b : leaves) hashes.insert(hash(tm.make_term(f, {a, b})));
  // The set drops equal values, so a single collision among the 90000 terms would make it smaller
  // than 300 times 300.
  EXPECT_EQ(hashes.size(), 300u * 300u);
}

}  // namespace
