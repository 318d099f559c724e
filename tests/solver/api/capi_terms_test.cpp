// Sorts, declarations, term construction and queries through the C
// interface: the texts of the refusals, numerals from text and GMP numbers,
// and taking terms apart.
#include <gmp.h>
#include <gtest/gtest.h>

#include <string>

#include "capi_fixture.hpp"
#include "solver/api/capi_internal.hpp"

namespace {

class CapiTermsTest : public CapiFixture {
 protected:
  // The message of a call that gives the error term.
  std::string refusal(zelk_term t) {
    // The argument, and with it the refused call, is evaluated before the body runs, so
    // last_error() here reads the message which that call left.
    EXPECT_TRUE(ZELK_ERROR_TERM(t));
    return last_error();
  }
  // The text is copied and then freed. A null text becomes "<null>", so that a comparison fails
  // visibly instead of building a string from a null pointer.
  std::string repr(zelk_type t) {
    char* text = zelk_type_repr(t);
    std::string out = text != nullptr ? text : "<null>";
    zelk_free(text);
    return out;
  }
  std::string repr(zelk_decl d) {
    char* text = zelk_decl_repr(d);
    std::string out = text != nullptr ? text : "<null>";
    zelk_free(text);
    return out;
  }
};

TEST_F(CapiTermsTest, SortsAreHashConsedAndTested) {
  zelk_type bv32 = zelk_get_bv_type(env, 32);
  EXPECT_EQ(zelk_type_equals(bv32, zelk_get_bv_type(env, 32)), 1);
  EXPECT_EQ(zelk_type_equals(bv32, zelk_get_bv_type(env, 8)), 0);
  // The preset 99 shows whether the output is written: it becomes 32 on a match and must stay 99
  // when the type is not a bit-vector.
  size_t width = 99;
  EXPECT_EQ(zelk_is_bv_type(env, bv32, &width), 1);
  EXPECT_EQ(width, 32u);
  width = 99;
  EXPECT_EQ(zelk_is_bv_type(env, Int(), &width), 0);
  EXPECT_EQ(width, 99u);
  // The output pointer may be null when only the yes or no matters. The array and floating-point
  // tests below allow the same.
  EXPECT_EQ(zelk_is_bv_type(env, bv32, nullptr), 1);

  zelk_type arr = zelk_get_array_type(env, Int(), Real());
  zelk_type index{nullptr}, element{nullptr};
  EXPECT_EQ(zelk_is_array_type(env, arr, &index, &element), 1);
  EXPECT_EQ(zelk_type_equals(index, Int()), 1);
  EXPECT_EQ(zelk_type_equals(element, Real()), 1);
  EXPECT_EQ(zelk_is_array_type(env, arr, nullptr, nullptr), 1);
  EXPECT_EQ(zelk_is_array_type(env, bv32, nullptr, nullptr), 0);

  zelk_type fp = zelk_get_fp_type(env, 8, 23);
  size_t e = 0, m = 0;
  EXPECT_EQ(zelk_is_fp_type(env, fp, &e, &m), 1);
  EXPECT_EQ(e, 8u);
  EXPECT_EQ(m, 23u);
  EXPECT_EQ(zelk_is_fp_type(env, fp, nullptr, nullptr), 1);
  EXPECT_EQ(zelk_is_fp_type(env, bv32, nullptr, nullptr), 0);
  EXPECT_EQ(zelk_is_fp_roundingmode_type(env, zelk_get_fp_roundingmode_type(env)), 1);

  EXPECT_EQ(zelk_is_bool_type(env, Bool()), 1);
  EXPECT_EQ(zelk_is_integer_type(env, Int()), 1);
  EXPECT_EQ(zelk_is_rational_type(env, Real()), 1);
  // Integers and rationals are separate sorts here: Int does not pass as a rational type.
  EXPECT_EQ(zelk_is_rational_type(env, Int()), 0);

  // Simple types are identified by their name, so asking for "S" again gives an equal type.
  zelk_type s = zelk_get_simple_type(env, "S");
  EXPECT_EQ(zelk_type_equals(s, zelk_get_simple_type(env, "S")), 1);
  EXPECT_EQ(repr(s), "S");
}

TEST_F(CapiTermsTest, SortRefusals) {
  // The exponent width 1 is below the minimum of 2 while the mantissa width 5 is not. One bad
  // width is enough for the refusal, and the message names both.
  EXPECT_TRUE(ZELK_ERROR_TYPE(zelk_get_fp_type(env, 1, 5)));
  EXPECT_EQ(last_error(),
            "too small exponent and/or mantissa width for FP numbers: 1, 5 (min is 2, 2)");

  zelk_type b = Bool();
  // Bool is refused as a parameter, whereas the last line of this test accepts it as the result
  // type.
  EXPECT_TRUE(ZELK_ERROR_TYPE(zelk_get_function_type(env, &b, 1, Int())));
  EXPECT_EQ(last_error(), "Functions with Bool arguments not supported");
  EXPECT_TRUE(ZELK_ERROR_TYPE(zelk_get_array_type(env, Int(), b)));
  EXPECT_EQ(last_error(), "Arrays with Bool as argument are not supported");

  // No parameters: refused, saying so.
  EXPECT_TRUE(ZELK_ERROR_TYPE(zelk_get_function_type(env, nullptr, 0, Int())));
  EXPECT_EQ(last_error(), "a function type needs at least one parameter type (n is 0)");

  zelk_type i = Int();
  EXPECT_FALSE(ZELK_ERROR_TYPE(zelk_get_function_type(env, &i, 1, b)));
}

TEST_F(CapiTermsTest, Declarations) {
  zelk_type params[2] = {Int(), Real()};
  zelk_type ft = zelk_get_function_type(env, params, 2, Bool());
  zelk_decl f = zelk_declare_function(env, "f", ft);
  ASSERT_FALSE(ZELK_ERROR_DECL(f));
  // Declaring the same name again with the same type is not an error and returns the existing
  // symbol. With another type it is refused, and the message shows the type already on record.
  EXPECT_EQ(zelk_declare_function(env, "f", ft).impl, f.impl);
  EXPECT_TRUE(ZELK_ERROR_DECL(zelk_declare_function(env, "f", Int())));
  EXPECT_EQ(last_error(), "A symbol with name `f' already exists, with type: " + repr(ft));
  EXPECT_TRUE(ZELK_ERROR_DECL(zelk_declare_function(env, "", Int())));
  EXPECT_EQ(last_error(), "Empty name for symbol");

  EXPECT_EQ(zelk_find_decl(env, "f").impl, f.impl);
  // The failed lookup leaves no message of its own, so last_error() still gives the text of the
  // empty-name refusal above. A refused call placed between the two would change what is expected
  // here.
  EXPECT_TRUE(ZELK_ERROR_DECL(zelk_find_decl(env, "nowhere")));
  EXPECT_EQ(last_error(), "Empty name for symbol");

  EXPECT_EQ(zelk_decl_get_arity(f), 2u);
  EXPECT_EQ(zelk_type_equals(zelk_decl_get_arg_type(f, 0), Int()), 1);
  EXPECT_EQ(zelk_type_equals(zelk_decl_get_arg_type(f, 1), Real()), 1);
  // Parameter positions count from 0, so with arity 2 the position 2 is already out of range and
  // gives the error type.
  EXPECT_TRUE(ZELK_ERROR_TYPE(zelk_decl_get_arg_type(f, 2)));
  EXPECT_EQ(zelk_type_equals(zelk_decl_get_return_type(f), Bool()), 1);
  // A declared function has no built-in meaning and so no tag of its own, in contrast to the
  // symbol of the bit-vector sum at the end of this test.
  EXPECT_EQ(zelk_decl_get_tag(env, f), ZELK_TAG_UNKNOWN);
  char* name = zelk_decl_get_name(f);
  EXPECT_STREQ(name, "f");
  zelk_free(name);

  zelk_decl x = zelk_declare_function(env, "x", Int());
  // A declaration prints as its name, a colon and its type. The type part is taken from
  // repr(Int()), so the test does not fix how the sort itself is spelled.
  EXPECT_EQ(repr(x), "x:" + repr(Int()));
  EXPECT_NE(zelk_decl_id(x), zelk_decl_id(f));

  zelk_term bx = constant("bx", zelk_get_bv_type(env, 8));
  zelk_term by = constant("by", zelk_get_bv_type(env, 8));
  zelk_term sum = zelk_make_bv_plus(env, bx, by);
  EXPECT_EQ(zelk_decl_get_tag(env, zelk_term_get_decl(sum)), ZELK_TAG_BV_ADD);
}

TEST_F(CapiTermsTest, EqualityOverBooleansIsTheEquivalence) {
  zelk_term p = constant("p", Bool());
  zelk_term q = constant("q", Bool());
  zelk_term x = constant("x", Int());
  zelk_term y = constant("y", Int());
  // zelk_make_eq chooses by the sort of its arguments: the equivalence for Booleans, the ordinary
  // equality for integers. zelk_make_equal makes no such choice and refuses Booleans.
  EXPECT_TRUE(same(zelk_make_eq(env, p, q), zelk_make_iff(env, p, q)));
  EXPECT_TRUE(same(zelk_make_eq(env, x, y), zelk_make_equal(env, x, y)));
  EXPECT_EQ(refusal(zelk_make_equal(env, p, q)), "Equality arguments can't be Boolean");
}

TEST_F(CapiTermsTest, NumeralsFromTextAndGmp) {
  // Fractions and decimals meet in one value, so both spellings give the same term. The empty text
  // is read as zero and is not refused.
  EXPECT_TRUE(same(zelk_make_number(env, "1/2"), zelk_make_number(env, "0.5")));
  EXPECT_TRUE(same(zelk_make_number(env, ""), zelk_make_int_number(env, 0)));
  EXPECT_TRUE(same(zelk_make_number(env, "-12"), zelk_make_int_number(env, -12)));
  EXPECT_EQ(refusal(zelk_make_number(env, "abc")), "invalid argument to Number::from_str: abc");

  mpq_t q;
  mpq_init(q);
  mpq_set_si(q, -6, 8);  // not canonical on purpose
  // mpq_set_si does not reduce the fraction, so the call has to bring -6/8 to -3/4 itself;
  // otherwise equal values would become different terms.
  EXPECT_TRUE(same(zelk_make_mpq_number(env, q), zelk_make_number(env, "-3/4")));
  mpq_set_si(q, 2, 4);
  EXPECT_TRUE(same(zelk_make_mpq_number(env, q), zelk_make_number(env, "1/2")));

  // Reading the value back.
  zelk_term half = zelk_make_number(env, "1/2");
  // `q` still holds the 2/4 from above, which GMP has not reduced. The comparison with 1/2 relies
  // on the call writing a reduced value.
  EXPECT_EQ(zelk_term_to_number(env, half, q), 0);
  EXPECT_EQ(mpq_cmp_si(q, 1, 2), 0);
  // The numerator has 30 digits and does not fit into 64 bits. It is odd, so the fraction over 2
  // cannot be reduced and must come back digit for digit.
  zelk_term big = zelk_make_number(env, "123456789012345678901234567891/2");
  EXPECT_EQ(zelk_term_to_number(env, big, q), 0);
  // Given a null buffer, GMP allocates the string with its own allocation function, which is
  // malloc unless replaced. That is why plain free releases it, and not zelk_free.
  char* text = mpq_get_str(nullptr, 10, q);
  EXPECT_STREQ(text, "123456789012345678901234567891/2");
  free(text);
  // Refused on purpose, to leave a known message. The next call fails on a constant that is no
  // numeral; it must return -1, leave q at 5 and not replace this message.
  zelk_make_number(env, "abc");
  mpq_set_si(q, 5, 1);
  EXPECT_EQ(zelk_term_to_number(env, constant("x", Int()), q), -1);
  EXPECT_EQ(mpq_cmp_si(q, 5, 1), 0);
  EXPECT_EQ(last_error(), "invalid argument to Number::from_str: abc");
  mpq_clear(q);

  mpz_t m;
  mpz_init_set_si(m, 7);
  zelk_term x = constant("y", Int());
  zelk_term congr = zelk_make_int_modular_congruence(env, m, x, zelk_make_int_number(env, 2));
  ASSERT_FALSE(ZELK_ERROR_TERM(congr));
  // Cleared first, so that the 7 found afterwards can only come from the call reading the modulus
  // out of the term.
  mpz_set_si(m, 0);
  EXPECT_EQ(zelk_term_is_int_modular_congruence(env, congr, m), 1);
  EXPECT_EQ(mpz_cmp_si(m, 7), 0);
  // A term of another kind answers 0, which is a plain no and not an error.
  EXPECT_EQ(zelk_term_is_int_modular_congruence(env, x, m), 0);
  mpz_set_si(m, -7);
  EXPECT_EQ(refusal(zelk_make_int_modular_congruence(env, m, x, x)),
            "invalid modulus in make_int_modular_congruence_symbol: -7");
  mpz_clear(m);
}

TEST_F(CapiTermsTest, BitVectorNumeralsByBase) {
  zelk_term ff = zelk_make_bv_int_number(env, 255, 8);
  EXPECT_TRUE(same(zelk_make_bv_number(env, "ff", 8, 16), ff));
  EXPECT_TRUE(same(zelk_make_bv_number(env, "FF", 8, 16), ff));
  EXPECT_TRUE(same(zelk_make_bv_number(env, "11111111", 8, 2), ff));
  EXPECT_TRUE(same(zelk_make_bv_number(env, "255", 8, 10), ff));
  // The width comes from the argument and not from the number of digits: "00ff" in 16 bits is 255
  // with leading zeros, the same term as the one built from the integer.
  EXPECT_TRUE(
      same(zelk_make_bv_number(env, "00ff", 16, 16), zelk_make_bv_int_number(env, 255, 16)));
  // As with plain numerals, an empty text stands for zero.
  EXPECT_TRUE(same(zelk_make_bv_number(env, "", 4, 2), zelk_make_bv_int_number(env, 0, 4)));
  EXPECT_EQ(refusal(zelk_make_bv_number(env, "fg", 8, 16)), "bad value for number in base 16: fg");
  // A base prefix is not stripped: the x counts as a bad digit, and the message repeats the whole
  // text.
  EXPECT_EQ(refusal(zelk_make_bv_number(env, "0xFF", 8, 16)),
            "bad value for number in base 16: 0xFF");
  EXPECT_EQ(refusal(zelk_make_bv_number(env, "102", 3, 2)), "bad value for number in base 2: 102");
  // 7 would fit into 3 bits and is a valid octal digit, so the base alone causes this refusal.
  // Bases 2, 10 and 16 are accepted above.
  EXPECT_EQ(refusal(zelk_make_bv_number(env, "7", 3, 8)), "unsupported base for number: 8");

  // 40 hexadecimal digits: exact beyond 64 bits.
  const char* digits = "123456789abcdef0123456789abcdef012345678";
  // Each hexadecimal digit gives 4 bits, so 40 digits need exactly the 160 bits asked for. GMP
  // parses the same text on its own as a reference.
  zelk_term wide = zelk_make_bv_number(env, digits, 160, 16);
  mpz_t v;
  mpz_init_set_str(v, digits, 16);
  EXPECT_TRUE(same(zelk_make_bv_mpz_number(env, v, 160), wide));
  mpq_t back;
  mpq_init(back);
  EXPECT_EQ(zelk_term_to_number(env, wide, back), 0);
  // The value is an integer, so comparing the numerator with the reference is enough.
  EXPECT_EQ(mpz_cmp(mpq_numref(back), v), 0);
  mpq_clear(back);
  mpz_clear(v);
}

TEST_F(CapiTermsTest, ApplicationsReadTheDeclaredArity) {
  zelk_type params[2] = {Int(), Int()};
  zelk_decl g = zelk_declare_function(env, "g", zelk_get_function_type(env, params, 2, Int()));
  zelk_term args[3] = {constant("a", Int()), constant("b", Int()), zelk_term{nullptr}};
  // The third entry is never read.
  zelk_term ga = zelk_make_uf(env, g, args);
  ASSERT_FALSE(ZELK_ERROR_TERM(ga));
  EXPECT_TRUE(same(zelk_make_term(env, g, args), ga));
  EXPECT_EQ(zelk_term_arity(ga), 2u);
  EXPECT_TRUE(same(zelk_term_get_arg(ga, 1), args[1]));
  EXPECT_EQ(zelk_term_is_uf(env, ga), 1);

  zelk_decl c = zelk_declare_function(env, "c", Int());
  // With arity 0 there is nothing to read and a null array is fine; the result is the constant
  // itself.
  EXPECT_TRUE(same(zelk_make_uf(env, c, nullptr), zelk_make_constant(env, c)));
  EXPECT_EQ(zelk_term_is_constant(env, zelk_make_constant(env, c)), 1);

  // The general builder takes interpreted symbols too.
  zelk_term sum = zelk_make_plus(env, args[0], args[1]);
  // Feeding the symbol of an existing sum back with the same arguments must yield the identical
  // term, not merely an equivalent one.
  EXPECT_TRUE(same(zelk_make_term(env, zelk_term_get_decl(sum), args), sum));
}

TEST_F(CapiTermsTest, VariablesAndQuantifiers) {
  zelk_term v1 = zelk_make_variable(env, "v", Int());
  zelk_term v2 = zelk_make_variable(env, "v", Int());
  // Each call makes a new variable even under a name already used, unlike declared functions,
  // where the same name and type give the same symbol. A body must therefore use the very handle
  // that is then bound.
  EXPECT_FALSE(same(v1, v2));
  EXPECT_EQ(zelk_term_is_variable(env, v1), 1);
  EXPECT_EQ(zelk_term_is_constant(env, v1), 0);
  EXPECT_EQ(refusal(zelk_make_variable(env, "1v", Int())),
            "Variable names can't start with a number");

  zelk_term body = zelk_make_leq(env, v1, zelk_make_int_number(env, 0));
  zelk_term all = zelk_make_forall(env, v1, body);
  EXPECT_EQ(zelk_term_is_forall(env, all), 1);
  EXPECT_EQ(zelk_term_is_quantifier(env, all), 1);
  EXPECT_EQ(zelk_term_is_exists(env, all), 0);
  // A quantified formula counts as one atom, although it has a formula inside.
  EXPECT_EQ(zelk_term_is_atom(env, all), 1);
  zelk_term x = constant("x", Int());
  // x is a declared constant and cannot be bound directly. Only the start and a later part of the
  // message are compared, so the text between them is left open.
  std::string text = refusal(zelk_make_exists(env, x, body));
  EXPECT_EQ(text.rfind("type error. term ", 0), 0u) << text;
  EXPECT_NE(text.find(" is not a variable"), std::string::npos) << text;

  zelk_term formula = zelk_make_leq(env, x, zelk_make_int_number(env, 1));
  // This is the way to bind a constant: it is replaced by a variable throughout the formula.
  // Argument 0 of the result is that variable and argument 1 the rewritten body.
  zelk_term ex = zelk_existentially_quantify(env, formula, &x, 1);
  EXPECT_EQ(zelk_term_is_exists(env, ex), 1);
  zelk_term bound = zelk_term_get_arg(ex, 0);
  EXPECT_EQ(zelk_term_is_variable(env, bound), 1);
  // Building x <= 1 by hand with the bound variable in place of x gives the same term, which shows
  // that the replacement reached the body.
  EXPECT_TRUE(
      same(zelk_term_get_arg(ex, 1), zelk_make_leq(env, bound, zelk_make_int_number(env, 1))));
}

TEST_F(CapiTermsTest, OperatorTestsAndIndices) {
  zelk_term p = constant("p", Bool());
  zelk_term q = constant("q", Bool());
  zelk_term x = constant("x", Int());
  zelk_term y = constant("y", Int());
  zelk_term r = constant("r", Real());
  zelk_term s = constant("s", Real());
  zelk_term conj = zelk_make_and(env, p, q);
  EXPECT_EQ(zelk_term_arity(conj), 2u);
  EXPECT_TRUE(same(zelk_term_get_arg(conj, 0), p));
  EXPECT_TRUE(same(zelk_term_get_arg(conj, 1), q));
  // The conjunction has arity 2, so position 2 is past the end and gives the error term.
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_term_get_arg(conj, 2)));
  EXPECT_EQ(zelk_term_is_and(env, conj), 1);
  EXPECT_EQ(zelk_term_is_atom(env, conj), 0);
  EXPECT_EQ(zelk_term_is_atom(env, p), 1);
  EXPECT_EQ(zelk_term_is_atom(env, zelk_make_equal(env, x, y)), 1);
  // The truth value is neither an atom nor a Boolean constant in the sense of these tests. A
  // Boolean constant is a declared symbol such as p, and the integer constant x does not count
  // either.
  EXPECT_EQ(zelk_term_is_atom(env, zelk_make_true(env)), 0);
  EXPECT_EQ(zelk_term_is_boolean_constant(env, p), 1);
  EXPECT_EQ(zelk_term_is_boolean_constant(env, zelk_make_true(env)), 0);
  EXPECT_EQ(zelk_term_is_boolean_constant(env, x), 0);
  EXPECT_EQ(zelk_term_is_true(env, zelk_make_true(env)), 1);
  EXPECT_EQ(zelk_term_is_false(env, zelk_make_false(env)), 1);
  EXPECT_EQ(zelk_term_is_leq(env, zelk_make_leq(env, x, y)), 1);
  EXPECT_EQ(zelk_term_is_leq(env, zelk_make_leq(env, r, s)), 1);
  EXPECT_EQ(zelk_type_equals(zelk_term_get_type(zelk_make_leq(env, r, s)), Bool()), 1);
  EXPECT_NE(zelk_term_id(p), zelk_term_id(q));

  zelk_term b8 = constant("b8", zelk_get_bv_type(env, 8));
  // The high index comes first. Bits 7 down to 4 are both included, so the slice is 4 bits wide,
  // and both indices are read back as given.
  zelk_term slice = zelk_make_bv_extract(env, 7, 4, b8);
  size_t high = 0, low = 0;
  EXPECT_EQ(zelk_term_is_bv_extract(env, slice, &high, &low), 1);
  EXPECT_EQ(high, 7u);
  EXPECT_EQ(low, 4u);
  EXPECT_EQ(zelk_term_is_bv_extract(env, slice, nullptr, nullptr), 1);
  size_t amount = 0;
  EXPECT_EQ(zelk_term_is_bv_sext(env, zelk_make_bv_sext(env, 3, b8), &amount), 1);
  // The value read back is the 3 passed to the builder, the number of bits added to the 8 of the
  // operand.
  EXPECT_EQ(amount, 3u);
  // The slice is an extraction, so the test for zero extension says no.
  EXPECT_EQ(zelk_term_is_bv_zext(env, slice, &amount), 0);

  // Without construction-time simplification every builder gives its own
  // operator.
  {
    zelk_term v8 = constant("v8", zelk_get_bv_type(env, 8));
    zelk::TermManager& tm = zelk::capi::env_record(env)->tm();
    // The switch belongs to the term manager of this environment and has no effect on others.
    // While it is off, even x <= x stays an inequality instead of becoming true.
    tm.simplification_enabled = false;
    EXPECT_EQ(zelk_term_is_bv_minus(env, zelk_make_bv_minus(env, b8, v8)), 1);
    EXPECT_EQ(zelk_term_is_bv_uleq(env, zelk_make_bv_uleq(env, b8, v8)), 1);
    EXPECT_EQ(zelk_term_is_bv_sleq(env, zelk_make_bv_sleq(env, b8, v8)), 1);
    EXPECT_EQ(zelk_term_is_leq(env, zelk_make_leq(env, x, x)), 1);
    // Has to be switched on again, since the rest of the test builds terms in the same
    // environment. The check uses y <= y, which has not been built before, so it does not depend
    // on a term made while the switch was off.
    tm.simplification_enabled = true;
    EXPECT_EQ(zelk_term_is_true(env, zelk_make_leq(env, y, y)), 1);
  }

  zelk_term rm = zelk_make_fp_roundingmode_zero(env);
  zelk_term f = constant("f", zelk_get_fp_type(env, 5, 10));
  zelk_term to_bv = zelk_make_fp_to_bv(env, 16, rm, f);
  // The conversion without a sign in its name is the signed one: both builders give the same term,
  // and both tests accept it. The unsigned conversion below is a different operator that neither
  // test accepts.
  EXPECT_TRUE(same(to_bv, zelk_make_fp_to_sbv(env, 16, rm, f)));
  EXPECT_EQ(zelk_term_is_fp_to_bv(env, to_bv), 1);
  EXPECT_EQ(zelk_term_is_fp_to_sbv(env, to_bv), 1);
  zelk_term to_ubv = zelk_make_fp_to_ubv(env, 16, rm, f);
  EXPECT_EQ(zelk_term_is_fp_to_bv(env, to_ubv), 0);
  EXPECT_EQ(zelk_term_is_fp_to_sbv(env, to_ubv), 0);
  EXPECT_EQ(zelk_term_is_fp_roundingmode_zero(env, rm), 1);
  // A rounding mode has its own test function, but its symbol reports no specific tag.
  EXPECT_EQ(zelk_decl_get_tag(env, zelk_term_get_decl(rm)), ZELK_TAG_UNKNOWN);
  // x is an integer constant, so the builder refuses it with a type error. As above, only the
  // fixed parts of the message are compared.
  std::string text = refusal(zelk_make_fp_neg(env, x));
  EXPECT_EQ(text.rfind("type error. term ", 0), 0u) << text;
  EXPECT_NE(text.find(" is not a FP"), std::string::npos) << text;
}

}  // namespace
