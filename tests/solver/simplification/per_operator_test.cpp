// The per-operator simplifiers behind the term manager's hook: Boolean
// connectives, if-then-else, equalities and inequalities in the linear normal
// form, arithmetic, uninterpreted-function arguments and arrays.

#include <random>
#include <utility>
#include <vector>

#include "simplification_test_util.hpp"
#include "solver/simplification/term_simplifications.hpp"

namespace zelk_test {
namespace {

using PerOperatorTest = SimplifierTest;

// A null result from the simplifier means it offers no replacement, so the application is built as
// given.
TEST_F(PerOperatorTest, ConstantsAreLeftToTheManager) {
  std::vector<const Term_*> none;
  EXPECT_EQ(simp(tm.true_symbol, none), nullptr);
  const Term_* x = ivar("x");
  EXPECT_EQ(str(x), "x");
  // Without the switch the manager builds applications plainly.
  const Term_* p = pvar("p");
  // The switch is read at every construction. The plain conjunction built here does not get in the
  // way later: once the switch is back on, the same call with the same arguments returns p instead
  // of that earlier term.
  tm.simplification_enabled = false;
  const Term_* plain = tm.make_and(p, tm.true_term);
  EXPECT_EQ(plain->get_symbol(), tm.and_symbol);
  tm.simplification_enabled = true;
  EXPECT_EQ(tm.make_and(p, tm.true_term), p);
}

TEST_F(PerOperatorTest, BooleanConnectives) {
  const Term_* x = pvar("x");
  const Term_* y = pvar("y");
  const Term_* nx = tm.make_not(x);
  // The checks compare pointers. They work because structurally equal terms are one object in the
  // manager, so a rewrite must produce the very term expected and not merely an equivalent one.
  EXPECT_EQ(tm.make_and(x, x), x);
  EXPECT_EQ(tm.make_and(x, nx), tm.false_term);
  EXPECT_EQ(tm.make_and(nx, x), tm.false_term);
  EXPECT_EQ(tm.make_or(x, nx), tm.true_term);
  // Arguments of a commutative connective are put in identifier order. x was made before y, so
  // both spellings end as the conjunction of x and y.
  EXPECT_EQ(tm.make_and(y, x), raw(tm.and_symbol, {x, y}));
  EXPECT_EQ(tm.make_and(x, tm.false_term), tm.false_term);
  EXPECT_EQ(tm.make_or(tm.false_term, y), y);
  EXPECT_EQ(tm.make_and(nx, nx), nx);
  const Term_* ny = tm.make_not(y);
  // The order follows the identifiers of the arguments themselves: nx was made before ny, so it
  // comes first.
  EXPECT_EQ(tm.make_and(ny, nx), raw(tm.and_symbol, {nx, ny}));
  EXPECT_EQ(tm.make_iff(x, tm.false_term), nx);
  EXPECT_EQ(tm.make_iff(nx, nx), tm.true_term);
  EXPECT_EQ(tm.make_iff(x, nx), tm.false_term);
  EXPECT_EQ(tm.make_not(nx), x);
  EXPECT_EQ(tm.make_not(tm.true_term), tm.false_term);
}

TEST_F(PerOperatorTest, TermIte) {
  const Term_* c = pvar("c");
  const Term_* t = ivar("t");
  const Term_* e = ivar("e");
  EXPECT_EQ(tm.make_term_ite(c, t, t), t);
  EXPECT_EQ(tm.make_term_ite(tm.true_term, t, e), t);
  EXPECT_EQ(tm.make_term_ite(tm.false_term, t, e), e);
  const Term_* nc = tm.make_not(c);
  // A negated condition is kept. The simplifier does not strip the negation and swap the branches,
  // so t stays the first branch.
  const Term_* r = tm.make_term_ite(nc, t, e);
  EXPECT_EQ(r->get_child(0), nc);
  EXPECT_EQ(r->get_child(1), t);
}

// Arithmetic atoms in the linear normal form, as text. Variables x, y are
// made in that order, so x has the smaller identifier.
TEST_F(PerOperatorTest, ArithmeticAtoms) {
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Term_* rx = rvar("rx");
  const Term_* ry = rvar("ry");
  struct Case {
    const Term_* got;
    const char* want;
  };
  // Constants are gathered on one side and coefficients divided out, with rounding over Int: 2x <=
  // 3 becomes x <= 1, since floor(3/2) is 1, while over the rationals the bound stays 3/2. An
  // equality with no integer solution, such as 2x = 3, folds to false. x + 1 = y turns into x - y
  // = -1, and rx/2 <= ry is scaled by 2 into rx - 2ry <= 0. A plain difference compared with 0
  // goes back to two bare sides.
  const Case cases[] = {
      {tm.make_leq(num(3), num(5)), "`true`"},
      {tm.make_leq(num(5), num(3)), "`false`"},
      {tm.make_equal(num(3), num(5)), "`false`"},
      {tm.make_equal(num(4), num(4)), "`true`"},
      {tm.make_equal(x, num(5, 2)), "`false`"},
      {tm.make_equal(tm.make_times(num(2), x), num(3)), "`false`"},
      {tm.make_leq(tm.make_times(num(2), x), num(3)), "(`<=_int` x 1)"},
      // 3 <= 2x over Int: 2 <= x, numeral first.
      {tm.make_leq(num(3), tm.make_times(num(2), x)), "(`<=_int` 2 x)"},
      {tm.make_leq(tm.make_times(num(2), rx), num(3)), "(`<=_rat` rx 3/2)"},
      {tm.make_leq(tm.make_divide(rx, num(2)), ry), "(`<=_rat` (`+_rat` rx (`*_rat` -2 ry)) 0)"},
      {tm.make_leq(y, x), "(`<=_int` y x)"},
      {tm.make_leq(tm.make_plus(x, tm.make_times(num(-1), y)), num(0)), "(`<=_int` x y)"},
      {tm.make_leq(tm.make_plus(y, tm.make_times(num(-1), x)), num(0)), "(`<=_int` y x)"},
      {tm.make_equal(tm.make_plus(x, num(1)), y), "(`=_int` (`+_int` x (`*_int` -1 y)) -1)"},
      {tm.make_leq(tm.make_plus(x, num(1)), tm.make_plus(x, num(3))), "`true`"},
      {tm.make_leq(tm.make_plus(x, num(3)), tm.make_plus(x, num(1))), "`false`"},
      {tm.make_equal(num(7), x), "(`=_int` x 7)"},
      {tm.make_equal(y, x), "(`=_int` x y)"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(c.got), c.want);
}

TEST_F(PerOperatorTest, EqualitiesOfOtherSorts) {
  const Term_* a = bv("a", 8);
  const Term_* b = bv("b", 8);
  // Two different numerals of one width are decided at once, whereas an equality with a variable
  // in it only has its sides ordered.
  EXPECT_EQ(tm.make_equal(bvn(1, 8), bvn(2, 8)), tm.false_term);
  EXPECT_EQ(str(tm.make_equal(bvn(3, 8), a)), "(`=_<BitVec, 8, >` a 3_8)");
  EXPECT_EQ(tm.make_equal(b, a), raw(tm.make_equality_symbol(tm.get_bv_type(8)), {a, b}));
  // Rounding modes and uninterpreted constants are not decided.
  const Term_* rne = tm.make_fprounding_even();
  const Term_* rtz = tm.make_fprounding_zero();
  const Term_* rm = tm.make_equal(rtz, rne);
  EXPECT_EQ(rm->get_symbol(), tm.make_equality_symbol(tm.fprounding_type));
  // Only the relative order of the two children is checked, so the test does not depend on which
  // rounding mode received its identifier first.
  EXPECT_EQ(rm->get_child(0)->get_id() < rm->get_child(1)->get_id(), true);
  const Type* u = tm.get_simple_type("U", false);
  const Term_* u1 = var("u1", u);
  const Term_* u2 = var("u2", u);
  // u1 was made first and moves to the front, so both spellings of the equality share one term.
  EXPECT_EQ(tm.make_equal(u2, u1)->get_child(0), u1);
}

TEST_F(PerOperatorTest, Arithmetic) {
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Term_* r = rvar("r");
  const Term_* s = rvar("s");
  struct Case {
    const Term_* got;
    const char* want;
  };
  // Floor pulls integer parts out: floor(x + 1/2) is x + floor(1/2), which is x, while x + r
  // leaves floor(r) behind. It rounds down for negatives too, so -7/2 gives -4. Division by a
  // nonzero numeral becomes multiplication by its inverse, but r/0 stays as written. Modulo 1
  // everything is congruent; modulo 5, 7 and 2 differ by 5 and are congruent, 7 and 3 differ by 4
  // and are not.
  const Case cases[] = {
      {tm.make_plus(num(2), num(3)), "5"},
      {tm.make_plus(num(0), x), "x"},
      {tm.make_plus(x, num(0)), "x"},
      {tm.make_plus(x, num(2)), "(`+_int` x 2)"},
      {tm.make_times(num(0), x), "0"},
      {tm.make_times(num(1), x), "x"},
      {tm.make_times(x, num(3)), "(`*_int` 3 x)"},
      {tm.make_times(y, x), "(`*_int` x y)"},
      {tm.make_divide(num(6), num(4)), "3/2"},
      {tm.make_divide(r, num(1)), "r"},
      {tm.make_divide(r, num(2)), "(`*_rat` 1/2 r)"},
      {tm.make_divide(r, num(0)), "(`/_rat` r 0)"},
      {tm.make_divide(r, s), "(`/_rat` r s)"},
      {tm.make_floor(num(7, 2)), "3"},
      {tm.make_floor(num(-7, 2)), "-4"},
      {tm.make_floor(x), "x"},
      {tm.make_floor(tm.make_plus(x, num(1, 2))), "x"},
      {tm.make_floor(tm.make_plus(x, r)), "(`+_int` x (`floor` r))"},
      {tm.make_floor(tm.make_plus(r, s)), "(`floor` (`+_rat` r s))"},
      {tm.make_pow(r, num(0)), "1"},
      {tm.make_pow(r, num(1)), "r"},
      {tm.make_pow(r, num(2)), "(`*_rat` r r)"},
      {tm.make_pow(r, num(-1)), "(`/_rat` 1 r)"},
      {tm.make_pow(num(2), num(3)), "8"},
      {tm.make_pow(r, num(1, 2)), "(`pow` r 1/2)"},
      {tm.make_pow(r, s), "(`pow` r s)"},
      // Large exponents stay pow terms rather than unfolding into products.
      {tm.make_pow(r, num(1000000)), "(`pow` r 1000000)"},
      {tm.make_pow(r, num(-2147483648L)), "(`pow` r -2147483648)"},
      {tm.make_int_modular_congruence(QNumber(1), x, y), "`true`"},
      {tm.make_int_modular_congruence(QNumber(5), num(7), num(2)), "`true`"},
      {tm.make_int_modular_congruence(QNumber(5), num(7), num(3)), "`false`"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(c.got), c.want);
  // x + 7 = y (mod 5): x - y = -7, remainder of -7 by 5 as divmod gives it.
  QNumber q, rem;
  // The expected remainder is computed with the same divmod instead of being written out, so the
  // test does not settle whether -7 by 5 leaves -2 or 3.
  QNumber(-7).divmod(QNumber(5), q, rem);
  EXPECT_EQ(str(tm.make_int_modular_congruence(QNumber(5), tm.make_plus(x, num(7)), y)),
            "(`int_mod_congr_5` (`+_int` x (`*_int` -1 y)) " + rem.to_str() + ")");
}

TEST_F(PerOperatorTest, UninterpretedFunctionArgumentsShareOneForm) {
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Symbol* f = tm.make_symbol("f", tm.get_function_type({tm.int_type}, tm.int_type));
  // Nothing is known about f, so two applications are the same term only if their arguments are.
  // That makes app a probe for whether two sums reached one normal form.
  auto app = [&](const Term_* a) { return tm.make_uninterpreted_function(f, {a}); };
  EXPECT_EQ(app(tm.make_plus(y, x)), app(tm.make_plus(x, y)));
  EXPECT_EQ(app(tm.make_plus(x, num(1))), app(tm.make_plus(num(1), x)));
  // The constants 2 and -1 are merged across the nesting, leaving x + 1.
  EXPECT_EQ(app(tm.make_plus(x, num(1))), app(tm.make_plus(tm.make_plus(x, num(2)), num(-1))));
  EXPECT_EQ(app(tm.make_plus(num(3), num(-3))), app(num(0)));
  // The common factor 2 must stay: an argument's value matters, so it cannot be scaled down the
  // way both sides of an atom can.
  EXPECT_EQ(str(app(tm.make_plus(tm.make_times(num(2), x), num(4)))),
            "(f (`+_int` (`*_int` 2 x) 4))");
}

TEST_F(PerOperatorTest, Arrays) {
  const Type* A = tm.get_array_type(tm.int_type, tm.int_type);
  const Term_* c0 = tm.make_array_const(A, num(0));
  const Term_* c5 = tm.make_array_const(A, num(5));
  const Term_* i = ivar("i");
  // A constant array answers a read at any index, even a symbolic one.
  EXPECT_EQ(tm.make_array_read(c5, i), num(5));
  const Term_* w = tm.make_array_write(tm.make_array_write(c0, num(1), num(10)), num(2), num(20));
  // Numeral indices can be told apart, so the read skips writes at other indices and falls through
  // to the default 0 when none matches, as for index 3.
  EXPECT_EQ(tm.make_array_read(w, num(1)), num(10));
  EXPECT_EQ(tm.make_array_read(w, num(2)), num(20));
  EXPECT_EQ(tm.make_array_read(w, num(3)), num(0));
  const Term_* a = var("a", A);
  const Term_* wa = tm.make_array_write(a, num(1), num(10));
  // Over a variable base the read stays a read, even though the index matches the write exactly.
  EXPECT_EQ(tm.make_array_read(wa, num(1))->get_symbol(),
            tm.make_array_read_symbol(tm.int_type, tm.int_type));

  // Writing the element the array already holds at that index changes nothing, so the array itself
  // comes back.
  EXPECT_EQ(tm.make_array_write(c0, num(1), num(0)), c0);
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Term_* wax = tm.make_array_write(a, i, x);
  // A second write at the same index replaces the first, even when the index is symbolic, because
  // both writes use the identical term i.
  EXPECT_EQ(tm.make_array_write(wax, i, y), tm.make_array_write(a, i, y));
  EXPECT_EQ(tm.make_array_write(wax, i, x), wax);
  // Storing back what was just read from the same array and index gives the array unchanged.
  EXPECT_EQ(tm.make_array_write(a, i, tm.make_array_read(a, i)), a);
  const Term_* two = tm.make_array_write(tm.make_array_write(a, num(1), x), num(2), y);
  // Child 0 of a write is the array beneath it and child 1 the index, so this checks that the
  // write at 1 is still the inner one.
  EXPECT_EQ(two->get_child(0)->get_child(1), num(1));

  // Values and their comparison.
  const Term_* w15 = tm.make_array_write(c0, num(1), num(5));
  const Term_* w25 = tm.make_array_write(c0, num(2), num(5));
  EXPECT_EQ(tm.make_equal(w15, tm.make_array_write(c0, num(1), num(5))), tm.true_term);
  // The two arrays differ at index 1, where w15 holds 5 and w25 the default 0.
  EXPECT_EQ(tm.make_equal(w15, w25), tm.false_term);
  EXPECT_EQ(tm.make_equal(c0, tm.make_array_const(A, num(1))), tm.false_term);
  EXPECT_EQ(tm.make_equal(c0, tm.make_array_const(A, num(0))), tm.true_term);
}

TEST_F(PerOperatorTest, EqualArrayValuesAreOneTerm) {
  // Functions are applied to values by their terms, so every way of writing
  // one array value gives the same term: each index once, the latest write
  // winning, no write of the default element, and a fixed order of indices.
  const Type* A = tm.get_array_type(tm.int_type, tm.int_type);
  const Term_* c0 = tm.make_array_const(A, num(0));
  auto w = [&](const Term_* a, long i, long v) { return tm.make_array_write(a, num(i), num(v)); };
  const Term_* v12 = w(w(c0, 1, 5), 2, 6);
  const Term_* v21 = w(w(c0, 2, 6), 1, 5);
  // The 7 at index 2 is overwritten by the last write and must leave no trace in the term.
  const Term_* overwritten = w(w(w(c0, 2, 7), 1, 5), 2, 6);
  const Term_* with_default = w(w(w(c0, 3, 9), 2, 6), 1, 5);
  EXPECT_EQ(v12, v21);
  EXPECT_EQ(overwritten, v12);
  // Writing the default 0 at index 3 removes the entry 9 there, which leaves just the writes at 1
  // and 2.
  EXPECT_EQ(w(with_default, 3, 0), v12);
  EXPECT_EQ(tm.make_array_read(v12, num(1)), num(5));
  EXPECT_EQ(tm.make_array_read(v12, num(2)), num(6));
  // Chains over a non-value keep their writes as written.
  const Term_* a = var("a", A);
  EXPECT_NE(w(w(a, 1, 5), 2, 6), w(w(a, 2, 6), 1, 5));
}

// Over a finite index sort a value's writes may name every index, or half
// of them, and then its constant array decides nothing or is not the only
// default: store(const(3), 0, 1) and store(const(1), 1, 3) over 1-bit
// indices are one array. Seeded chains of numeral writes over constant
// arrays, compared with their tables of elements: two values are one term
// exactly when their tables agree, and their equality folds to the answer.
TEST_F(PerOperatorTest, ArrayValuesOverFiniteIndicesAreOneTermPerTable) {
  // The seed is fixed and the engine's sequence is set by the C++ standard, so a failure can be
  // reproduced.
  std::mt19937 rng(7);
  for (unsigned long width : {1ul, 2ul, 3ul}) {
    const unsigned long size = 1ul << width;
    const Type* A = tm.get_array_type(tm.get_bv_type(width), tm.get_bv_type(2));
    // Values of one width are kept for pairwise comparison. The list starts afresh for each width
    // because the index sort, and with it the array sort, changes.
    std::vector<std::pair<std::vector<long>, const Term_*>> seen;
    for (int n = 0; n < 300; ++n) {
      const long base = static_cast<long>(rng() % 4);
      std::vector<long> table(size, base);
      const Term_* value = tm.make_array_const(A, bvn(base, 2));
      // The count runs from 0 to size + 2, so chains may be empty, repeat an index or cover all of
      // them. For width 1 that is up to 4 writes over 2 indices.
      const unsigned long writes = rng() % (size + 3);
      for (unsigned long k = 0; k < writes; ++k) {
        const long i = static_cast<long>(rng() % size);
        const long v = static_cast<long>(rng() % 4);
        // The table is the reference model: it takes the same writes as the term, with the later
        // one winning.
        table[static_cast<std::size_t>(i)] = v;
        value = tm.make_array_write(value, bvn(i, width), bvn(v, 2));
      }
      for (unsigned long i = 0; i < size; ++i) {
        // The term is first checked against its table at every index. A mismatch ends the test,
        // since the pairwise comparison below relies on the tables.
        ASSERT_EQ(tm.make_array_read(value, bvn(static_cast<long>(i), width)), bvn(table[i], 2))
            << str(value);
      }
      for (const auto& [other_table, other] : seen) {
        const bool same = other_table == table;
        // Both directions matter: equal tables must give one pointer, and different tables must
        // give two.
        EXPECT_EQ(other == value, same) << str(other) << " and " << str(value);
        EXPECT_EQ(tm.make_equal(other, value), same ? tm.true_term : tm.false_term)
            << str(other) << " and " << str(value);
      }
      seen.emplace_back(table, value);
    }
  }
  // Built without the simplifier, two chains of one table still compare
  // equal when their writes name every index between them.
  const Type* A = tm.get_array_type(tm.get_bv_type(1), tm.get_bv_type(4));
  const Symbol* write = tm.make_array_write_symbol(tm.get_bv_type(1), tm.get_bv_type(4));
  // Both chains have the table [1, 13]: low takes 13 from its default and writes 1 at index 0,
  // high takes 1 from its default and writes 13 at index 1.
  const Term_* low = raw(write, {tm.make_array_const(A, bvn(13, 4)), bvn(0, 1), bvn(1, 4)});
  const Term_* high = raw(write, {tm.make_array_const(A, bvn(1, 4)), bvn(1, 1), bvn(13, 4)});
  EXPECT_EQ(zelk::termsimpl::eval_array_values(&tm, low, high), 1);
  // The result is 1 for equal, -1 for different and 0 for undecided. Here index 1 holds 13 on one
  // side and 1 on the other.
  EXPECT_EQ(zelk::termsimpl::eval_array_values(&tm, low, tm.make_array_const(A, bvn(1, 4))), -1);
}

TEST_F(PerOperatorTest, ArrayValuesWithAnUndecidedIndexAreNotCompared) {
  // Over rational indices, 3/0 is a value but not a numeral: the comparison
  // of two chains that hold it must stay open (never "different").
  const Type* A = tm.get_array_type(tm.real_type, tm.int_type);
  const Term_* c0 = tm.make_array_const(A, num(0));
  const Term_* three_by_zero = tm.make_divide(num(3), num(0));
  const Term_* w1 = tm.make_array_write(c0, three_by_zero, num(1));
  const Term_* w2 = tm.make_array_write(c0, num(1), num(1));
  EXPECT_TRUE(zelk::termsimpl::is_value(&tm, w1, false));
  // The arrays are equal exactly if 3/0 is 1, which nothing settles, so the answer is 0 although
  // both sides are built from constants.
  EXPECT_EQ(zelk::termsimpl::eval_array_values(&tm, w1, w2), 0);
  const Term_* eq = tm.make_equal(w1, w2);
  EXPECT_NE(eq, tm.false_term);
  EXPECT_NE(eq, tm.true_term);
}

TEST_F(PerOperatorTest, IsValue) {
  using zelk::termsimpl::is_value;
  const Term_* x = rvar("x");
  EXPECT_TRUE(is_value(&tm, tm.true_term, false));
  EXPECT_TRUE(is_value(&tm, num(3), false));
  EXPECT_TRUE(is_value(&tm, num(1, 2), false));
  EXPECT_TRUE(is_value(&tm, bvn(3, 8), false));
  EXPECT_TRUE(is_value(&tm, tm.make_fp_plus_inf(8, 23), false));
  EXPECT_TRUE(is_value(&tm, tm.make_fprounding_even(), false));
  EXPECT_TRUE(is_value(&tm, tm.make_divide(num(3), num(0)), false));
  EXPECT_FALSE(is_value(&tm, tm.make_divide(num(3), x), false));
  EXPECT_FALSE(is_value(&tm, tm.make_plus(x, num(1)), false));
  const Type* A = tm.get_array_type(tm.int_type, tm.int_type);
  EXPECT_TRUE(
      is_value(&tm, tm.make_array_write(tm.make_array_const(A, num(0)), num(1), num(2)), false));
  EXPECT_FALSE(is_value(&tm, tm.make_array_write(var("a", A), num(1), num(2)), false));
  const Term_* model_const = var("@u!0", tm.get_simple_type("U", false));
  EXPECT_FALSE(is_value(&tm, model_const, false));
  // The last argument decides whether a constant of an uninterpreted sort such as this one counts
  // as a value.
  EXPECT_TRUE(is_value(&tm, model_const, true));
}

TEST_F(PerOperatorTest, OperatorsWithoutSimplifierAreBuiltPlainly) {
  const Term_* r = rvar("r");
  EXPECT_EQ(str(tm.make_exp(r)), "(`exp` r)");
  const Type* A = tm.get_array_type(tm.int_type, tm.int_type);
  EXPECT_EQ(tm.make_array_const(A, num(0))->get_arity(), 1u);
}

TEST_F(PerOperatorTest, SecondSimplifierForATagIsRefused) {
  // A refused registration leaves ownership with the caller, which is why extra is deleted below,
  // after checking that the table does not hold it.
  auto* extra = new zelk::termsimpl::AndSimpl();
  try {
    simp.register_simplification(SymbolTag::AND, extra);
    ADD_FAILURE() << "no error";
  } catch (const zelk::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "simplification for SymbolTag::AND already registered");
  }
  EXPECT_NE(simp.get_simplification(SymbolTag::AND), extra);
  delete extra;
  const Term_* p = pvar("p");
  EXPECT_EQ(tm.make_and(p, p), p);
}

TEST_F(PerOperatorTest, ReplacingTheSimplifierStartsWithAnEmptyCache) {
  const Term_* x = bv("x", 8);
  // The subtraction goes through the simplifier's normaliser, which leaves entries in its cache.
  const Term_* r = tm.make_bv_sub(x, bvn(1, 8));
  EXPECT_GT(simp.get_normalizer().cache_size(), 0u);
  StdTermSimplifier fresh(&tm);
  EXPECT_EQ(fresh.get_normalizer().cache_size(), 0u);
  tm.simplifier = &fresh;
  // The same term comes back from an empty cache, so the result does not depend on what was
  // normalised earlier.
  EXPECT_EQ(tm.make_bv_sub(x, bvn(1, 8)), r);
  // The manager holds a plain pointer, so the old simplifier must be put back before fresh goes
  // out of scope.
  tm.simplifier = &simp;
}

}  // namespace
}  // namespace zelk_test
