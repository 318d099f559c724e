/* Builds terms of every theory through the installed C interface, as an
 * outside C program does, and takes each apart again with its operator test
 * and the readers: arguments, indices, numerals. The operands are distinct
 * constants declared in argument order, so construction-time simplification
 * leaves the applications as asked, except for the rewrites noted in the
 * table. Everything made is released, so a leak checker sees nothing left. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "installed_check.h"

/* The signature shared by operator tests without extra outputs. Tests that also report indices or
   a modulus have other signatures, so they stay out of the table and are exercised one by one in
   terms_of_every_theory. */
typedef int (*term_test)(zelk_env, zelk_term);

/* One built term: the test that must recognise it and its arguments. */
typedef struct {
  /* Used in failure reports alone. It names the maker called, which may differ from the operator
     expected: the row "eq" on Booleans expects an iff. */
  const char* name;
  zelk_term term;
  /* The test for the operator the term ends up with, after any rewrite during construction. */
  term_test test;
  /* Counts term arguments. Indices such as a target width or a floating-point format are not
     arguments, so int_to_bv has arity 1. */
  size_t arity;
  /* Only the first arity entries are compared; the rest are zero from the initialiser. Three slots
     fit the widest operators used, such as term_ite and array_write. */
  zelk_term args[3];
} row;

/* Identity of the underlying object, not a structural comparison. It works on separately built
   terms because the environment gives equal terms one object, which the numeral checks further
   down rely on. */
static int same(zelk_term a, zelk_term b) { return a.impl == b.impl; }

static zelk_term constant(const char* name, zelk_type t) {
  return zelk_make_constant(env, zelk_declare_function(env, name, t));
}

/* Every test of this list answers 0 on a term of another operator. */
static term_test all_tests[] = {zelk_term_is_and,
                                zelk_term_is_or,
                                zelk_term_is_not,
                                zelk_term_is_iff,
                                zelk_term_is_term_ite,
                                zelk_term_is_equal,
                                zelk_term_is_leq,
                                zelk_term_is_plus,
                                zelk_term_is_times,
                                zelk_term_is_divide,
                                zelk_term_is_floor,
                                zelk_term_is_pi,
                                zelk_term_is_exp,
                                zelk_term_is_sin,
                                zelk_term_is_log,
                                zelk_term_is_pow,
                                zelk_term_is_asin,
                                zelk_term_is_forall,
                                zelk_term_is_exists,
                                zelk_term_is_array_read,
                                zelk_term_is_array_write,
                                zelk_term_is_array_const,
                                zelk_term_is_bv_concat,
                                zelk_term_is_bv_or,
                                zelk_term_is_bv_xor,
                                zelk_term_is_bv_and,
                                zelk_term_is_bv_not,
                                zelk_term_is_bv_plus,
                                zelk_term_is_bv_minus,
                                zelk_term_is_bv_times,
                                zelk_term_is_bv_neg,
                                zelk_term_is_bv_udiv,
                                zelk_term_is_bv_urem,
                                zelk_term_is_bv_sdiv,
                                zelk_term_is_bv_srem,
                                zelk_term_is_bv_ult,
                                zelk_term_is_bv_uleq,
                                zelk_term_is_bv_slt,
                                zelk_term_is_bv_sleq,
                                zelk_term_is_bv_lshl,
                                zelk_term_is_bv_lshr,
                                zelk_term_is_bv_ashr,
                                zelk_term_is_bv_comp,
                                zelk_term_is_fp_equal,
                                zelk_term_is_fp_lt,
                                zelk_term_is_fp_leq,
                                zelk_term_is_fp_neg,
                                zelk_term_is_fp_plus,
                                zelk_term_is_fp_minus,
                                zelk_term_is_fp_times,
                                zelk_term_is_fp_div,
                                zelk_term_is_fp_sqrt,
                                zelk_term_is_fp_abs,
                                zelk_term_is_fp_min,
                                zelk_term_is_fp_max,
                                zelk_term_is_fp_round_to_int,
                                zelk_term_is_fp_cast,
                                zelk_term_is_fp_to_sbv,
                                zelk_term_is_fp_to_ubv,
                                zelk_term_is_fp_from_sbv,
                                zelk_term_is_fp_from_ubv,
                                zelk_term_is_fp_as_ieeebv,
                                zelk_term_is_fp_from_ieeebv,
                                zelk_term_is_fp_isnan,
                                zelk_term_is_fp_isinf,
                                zelk_term_is_fp_iszero,
                                zelk_term_is_fp_issubnormal,
                                zelk_term_is_fp_isnormal,
                                zelk_term_is_fp_isneg,
                                zelk_term_is_fp_ispos,
                                zelk_term_is_int_to_bv,
                                zelk_term_is_int_from_ubv,
                                zelk_term_is_int_from_sbv,
                                zelk_term_is_uf};
#define NUM_TESTS (sizeof(all_tests) / sizeof(all_tests[0]))

/* Checks one row from both sides: the expected test must say yes and the rest of the list no, then
   arity and arguments must read back as built. Mismatches are counted, and checking goes on, so
   one run reports every difference in a row. */
static void check_row(const row* r) {
  size_t i;
  int matches = 0;
  if (ZELK_ERROR_TERM(r->term)) {
    fprintf(stderr, "%s: not built (%s)\n", r->name, zelk_last_error_message(env));
    failures++;
    /* An unbuilt term has no operator or arguments to inspect, so the remaining checks are
       skipped. */
    return;
  }
  if (r->test(env, r->term) != 1) {
    fprintf(stderr, "%s: its test answers no\n", r->name);
    failures++;
  }
  /* With tests that answer 0 or 1 the sum is the number of operators recognised. Exactly 1 is
     required, so 0 means no listed test knows the term and 2 means two tests overlap. For the
     rewritten bv_minus row the one hit must come from zelk_term_is_bv_plus, and
     zelk_term_is_bv_minus has to answer no. */
  for (i = 0; i < NUM_TESTS; ++i) matches += all_tests[i](env, r->term);
  if (matches != 1) {
    fprintf(stderr, "%s: %d tests answer yes\n", r->name, matches);
    failures++;
  }
  if (zelk_term_arity(r->term) != r->arity) {
    fprintf(stderr, "%s: arity %zu\n", r->name, zelk_term_arity(r->term));
    failures++;
  }
  for (i = 0; i < r->arity; ++i) {
    /* Position matters as well as presence: a term built from u and v that reads back as v and u
       gives two mismatches, since the operands are distinct constants. */
    if (!same(zelk_term_get_arg(r->term, i), r->args[i])) {
      fprintf(stderr, "%s: argument %zu differs\n", r->name, i);
      failures++;
    }
  }
  /* One past the last argument must give the error term. For pi, with arity 0, this already
     refuses index 0. */
  CHECK(ZELK_ERROR_TERM(zelk_term_get_arg(r->term, r->arity)));
}

/* Reads a numeral back as a GMP rational and compares its base 10 text. Expected texts must be in
   lowest terms, and integers are written without a denominator: "-3/4" and "42", not "-6/8" or
   "42/1". */
static void check_numeral(zelk_term t, const char* expected) {
  mpq_t q;
  char* text;
  mpq_init(q);
  CHECK(zelk_term_is_number(env, t) == 1);
  CHECK(zelk_term_to_number(env, t, q) == 0);
  /* Given NULL, GMP allocates the string with its own allocator, malloc by default, so it is
     released with free and not with zelk_free. */
  text = mpq_get_str(NULL, 10, q);
  if (strcmp(text, expected) != 0) {
    fprintf(stderr, "numeral %s, expected %s\n", text, expected);
    failures++;
  }
  free(text);
  mpq_clear(q);
}

static void terms_of_every_theory(void) {
  zelk_type B = zelk_get_bool_type(env), I = zelk_get_integer_type(env);
  zelk_type R = zelk_get_rational_type(env), BV8 = zelk_get_bv_type(env, 8);
  /* FP has 5 exponent and 10 significand bits, 16 with the sign. ARR maps integers to rationals,
     so the array rows index with x and store r. */
  zelk_type FP = zelk_get_fp_type(env, 5, 10), ARR = zelk_get_array_type(env, I, R);
  zelk_type fargs[2];
  zelk_term p = constant("p", B), q = constant("q", B);
  zelk_term x = constant("x", I), y = constant("y", I);
  zelk_term r = constant("r", R), s = constant("s", R);
  zelk_term u = constant("u", BV8), v = constant("v", BV8);
  zelk_term f = constant("f", FP), g = constant("g", FP);
  zelk_term a = constant("a", ARR);
  zelk_term rm = zelk_make_fp_roundingmode_nearest_even(env);
  /* A variable for the quantifiers to bind, made without a declaration, unlike the constants
     above. Both quantifier rows share it and the body w <= x. */
  zelk_term var = zelk_make_variable(env, "w", I);
  zelk_term body = zelk_make_leq(env, var, x);
  zelk_term args2[2];
  zelk_decl h;
  size_t i, hi, lo, amount;
  mpz_t m;

  /* The terms are built by the initialisers themselves, at run time, so all rows exist before the
     first is checked and a refused one shows up as an error term in check_row. Formats must fit
     their operands: fp_from_ieeebv uses 3 and 4 because 1 sign bit, 3 exponent bits and 4
     significand bits make the 8 bits of u. */
  row rows[] = {
      {"and", zelk_make_and(env, p, q), zelk_term_is_and, 2, {p, q}},
      {"or", zelk_make_or(env, p, q), zelk_term_is_or, 2, {p, q}},
      {"not", zelk_make_not(env, p), zelk_term_is_not, 1, {p}},
      {"iff", zelk_make_iff(env, p, q), zelk_term_is_iff, 2, {p, q}},
      {"eq", zelk_make_eq(env, p, q), zelk_term_is_iff, 2, {p, q}},
      {"equal", zelk_make_equal(env, x, y), zelk_term_is_equal, 2, {x, y}},
      {"term_ite", zelk_make_term_ite(env, p, x, y), zelk_term_is_term_ite, 3, {p, x, y}},
      {"leq", zelk_make_leq(env, r, s), zelk_term_is_leq, 2, {r, s}},
      {"plus", zelk_make_plus(env, x, y), zelk_term_is_plus, 2, {x, y}},
      {"times", zelk_make_times(env, r, s), zelk_term_is_times, 2, {r, s}},
      {"divide", zelk_make_divide(env, r, s), zelk_term_is_divide, 2, {r, s}},
      {"floor", zelk_make_floor(env, r), zelk_term_is_floor, 1, {r}},
      {"pi", zelk_make_pi(env), zelk_term_is_pi, 0, {{NULL}}},
      {"exp", zelk_make_exp(env, r), zelk_term_is_exp, 1, {r}},
      {"sin", zelk_make_sin(env, r), zelk_term_is_sin, 1, {r}},
      {"log", zelk_make_log(env, r), zelk_term_is_log, 1, {r}},
      {"pow", zelk_make_pow(env, r, s), zelk_term_is_pow, 2, {r, s}},
      {"asin", zelk_make_asin(env, r), zelk_term_is_asin, 1, {r}},
      {"forall", zelk_make_forall(env, var, body), zelk_term_is_forall, 2, {var, body}},
      {"exists", zelk_make_exists(env, var, body), zelk_term_is_exists, 2, {var, body}},
      {"array_read", zelk_make_array_read(env, a, x), zelk_term_is_array_read, 2, {a, x}},
      {"array_write", zelk_make_array_write(env, a, x, r), zelk_term_is_array_write, 3, {a, x, r}},
      {"array_const", zelk_make_array_const(env, ARR, r), zelk_term_is_array_const, 1, {r}},
      {"bv_concat", zelk_make_bv_concat(env, u, v), zelk_term_is_bv_concat, 2, {u, v}},
      {"bv_or", zelk_make_bv_or(env, u, v), zelk_term_is_bv_or, 2, {u, v}},
      {"bv_xor", zelk_make_bv_xor(env, u, v), zelk_term_is_bv_xor, 2, {u, v}},
      {"bv_and", zelk_make_bv_and(env, u, v), zelk_term_is_bv_and, 2, {u, v}},
      {"bv_not", zelk_make_bv_not(env, u), zelk_term_is_bv_not, 1, {u}},
      {"bv_lshl", zelk_make_bv_lshl(env, u, v), zelk_term_is_bv_lshl, 2, {u, v}},
      {"bv_lshr", zelk_make_bv_lshr(env, u, v), zelk_term_is_bv_lshr, 2, {u, v}},
      {"bv_ashr", zelk_make_bv_ashr(env, u, v), zelk_term_is_bv_ashr, 2, {u, v}},
      {"bv_plus", zelk_make_bv_plus(env, u, v), zelk_term_is_bv_plus, 2, {u, v}},
      /* Construction-time simplification writes u - v as u + (-v) and the
       * non-strict comparisons as negated strict ones. */
      {"bv_minus",
       zelk_make_bv_minus(env, u, v),
       zelk_term_is_bv_plus,
       2,
       {u, zelk_make_bv_neg(env, v)}},
      {"bv_neg", zelk_make_bv_neg(env, u), zelk_term_is_bv_neg, 1, {u}},
      {"bv_times", zelk_make_bv_times(env, u, v), zelk_term_is_bv_times, 2, {u, v}},
      {"bv_udiv", zelk_make_bv_udiv(env, u, v), zelk_term_is_bv_udiv, 2, {u, v}},
      {"bv_urem", zelk_make_bv_urem(env, u, v), zelk_term_is_bv_urem, 2, {u, v}},
      {"bv_sdiv", zelk_make_bv_sdiv(env, u, v), zelk_term_is_bv_sdiv, 2, {u, v}},
      {"bv_srem", zelk_make_bv_srem(env, u, v), zelk_term_is_bv_srem, 2, {u, v}},
      {"bv_ult", zelk_make_bv_ult(env, u, v), zelk_term_is_bv_ult, 2, {u, v}},
      {"bv_uleq", zelk_make_bv_uleq(env, u, v), zelk_term_is_not, 1, {zelk_make_bv_ult(env, v, u)}},
      {"bv_slt", zelk_make_bv_slt(env, u, v), zelk_term_is_bv_slt, 2, {u, v}},
      {"bv_sleq", zelk_make_bv_sleq(env, u, v), zelk_term_is_not, 1, {zelk_make_bv_slt(env, v, u)}},
      {"bv_comp", zelk_make_bv_comp(env, u, v), zelk_term_is_bv_comp, 2, {u, v}},
      {"int_to_bv", zelk_make_int_to_bv(env, 8, x), zelk_term_is_int_to_bv, 1, {x}},
      {"int_from_ubv", zelk_make_int_from_ubv(env, u), zelk_term_is_int_from_ubv, 1, {u}},
      {"int_from_sbv", zelk_make_int_from_sbv(env, u), zelk_term_is_int_from_sbv, 1, {u}},
      {"fp_equal", zelk_make_fp_equal(env, f, g), zelk_term_is_fp_equal, 2, {f, g}},
      {"fp_lt", zelk_make_fp_lt(env, f, g), zelk_term_is_fp_lt, 2, {f, g}},
      {"fp_leq", zelk_make_fp_leq(env, f, g), zelk_term_is_fp_leq, 2, {f, g}},
      {"fp_neg", zelk_make_fp_neg(env, f), zelk_term_is_fp_neg, 1, {f}},
      {"fp_plus", zelk_make_fp_plus(env, rm, f, g), zelk_term_is_fp_plus, 3, {rm, f, g}},
      {"fp_minus", zelk_make_fp_minus(env, rm, f, g), zelk_term_is_fp_minus, 3, {rm, f, g}},
      {"fp_times", zelk_make_fp_times(env, rm, f, g), zelk_term_is_fp_times, 3, {rm, f, g}},
      {"fp_div", zelk_make_fp_div(env, rm, f, g), zelk_term_is_fp_div, 3, {rm, f, g}},
      {"fp_sqrt", zelk_make_fp_sqrt(env, rm, f), zelk_term_is_fp_sqrt, 2, {rm, f}},
      {"fp_min", zelk_make_fp_min(env, f, g), zelk_term_is_fp_min, 2, {f, g}},
      {"fp_max", zelk_make_fp_max(env, f, g), zelk_term_is_fp_max, 2, {f, g}},
      {"fp_round_to_int",
       zelk_make_fp_round_to_int(env, rm, f),
       zelk_term_is_fp_round_to_int,
       2,
       {rm, f}},
      {"fp_abs", zelk_make_fp_abs(env, f), zelk_term_is_fp_abs, 1, {f}},
      {"fp_cast", zelk_make_fp_cast(env, 8, 23, rm, f), zelk_term_is_fp_cast, 2, {rm, f}},
      {"fp_to_sbv", zelk_make_fp_to_sbv(env, 8, rm, f), zelk_term_is_fp_to_sbv, 2, {rm, f}},
      {"fp_to_ubv", zelk_make_fp_to_ubv(env, 8, rm, f), zelk_term_is_fp_to_ubv, 2, {rm, f}},
      {"fp_to_bv", zelk_make_fp_to_bv(env, 8, rm, f), zelk_term_is_fp_to_bv, 2, {rm, f}},
      {"fp_from_sbv",
       zelk_make_fp_from_sbv(env, 5, 10, rm, u),
       zelk_term_is_fp_from_sbv,
       2,
       {rm, u}},
      {"fp_from_ubv",
       zelk_make_fp_from_ubv(env, 5, 10, rm, u),
       zelk_term_is_fp_from_ubv,
       2,
       {rm, u}},
      {"fp_as_ieeebv", zelk_make_fp_as_ieeebv(env, f), zelk_term_is_fp_as_ieeebv, 1, {f}},
      {"fp_from_ieeebv",
       zelk_make_fp_from_ieeebv(env, 3, 4, u),
       zelk_term_is_fp_from_ieeebv,
       1,
       {u}},
      {"fp_isnan", zelk_make_fp_isnan(env, f), zelk_term_is_fp_isnan, 1, {f}},
      {"fp_isinf", zelk_make_fp_isinf(env, f), zelk_term_is_fp_isinf, 1, {f}},
      {"fp_iszero", zelk_make_fp_iszero(env, f), zelk_term_is_fp_iszero, 1, {f}},
      {"fp_issubnormal", zelk_make_fp_issubnormal(env, f), zelk_term_is_fp_issubnormal, 1, {f}},
      {"fp_isnormal", zelk_make_fp_isnormal(env, f), zelk_term_is_fp_isnormal, 1, {f}},
      {"fp_isneg", zelk_make_fp_isneg(env, f), zelk_term_is_fp_isneg, 1, {f}},
      {"fp_ispos", zelk_make_fp_ispos(env, f), zelk_term_is_fp_ispos, 1, {f}},
  };

  for (i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) check_row(&rows[i]);

  /* Operators with indices. */
  {
    /* Bits 6 down to 2 of u, five bits in all. The bounds are indices of the operator, so u is
       argument 0. */
    zelk_term t = zelk_make_bv_extract(env, 6, 2, u);
    /* Cleared first, so that the 6 and 2 seen below must have been written by the test. The two
       values differ, so swapped outputs would be noticed. */
    hi = lo = 0;
    CHECK(zelk_term_is_bv_extract(env, t, &hi, &lo) == 1 && hi == 6 && lo == 2);
    CHECK(same(zelk_term_get_arg(t, 0), u));
  }
  {
    /* The two arrays run in parallel: make[k] builds the operator that test[k] recognises, so an
       addition must go at the same position in both. */
    zelk_term (*make[4])(zelk_env, size_t, zelk_term) = {zelk_make_bv_zext, zelk_make_bv_sext,
                                                         zelk_make_bv_rol, zelk_make_bv_ror};
    int (*test[4])(zelk_env, zelk_term, size_t*) = {zelk_term_is_bv_zext, zelk_term_is_bv_sext,
                                                    zelk_term_is_bv_rol, zelk_term_is_bv_ror};
    size_t k, j;
    for (k = 0; k < 4; ++k) {
      zelk_term t = make[k](env, 3, u);
      /* Reset in each round; otherwise the 3 left by the previous operator would satisfy the check
         even if this test wrote nothing. */
      amount = 0;
      CHECK(test[k](env, t, &amount) == 1 && amount == 3);
      CHECK(same(zelk_term_get_arg(t, 0), u));
      /* The other three tests must reject the term, which tells zero extension from sign extension
         and left rotation from right. The amount is not wanted here, so NULL is passed for it. */
      for (j = 0; j < 4; ++j) CHECK(j == k || test[j](env, t, NULL) == 0);
    }
  }
  /* m is initialised once and then reused, as the modulus here and as a wide numeral later, and
     cleared after its last use. */
  mpz_init_set_ui(m, 5);
  {
    /* Against 0: the form construction keeps (x - y against 0 otherwise). */
    zelk_term zero = zelk_make_int_number(env, 0);
    /* States that x is congruent to 0 modulo 5. */
    zelk_term t = zelk_make_int_modular_congruence(env, m, x, zero);
    /* Overwriting the modulus makes the 5 read back below come from the term. It also shows that
       the term does not depend on the caller's m once it is built. */
    mpz_set_ui(m, 0);
    CHECK(zelk_term_is_int_modular_congruence(env, t, m) == 1 && mpz_cmp_ui(m, 5) == 0);
    CHECK(same(zelk_term_get_arg(t, 0), x) && same(zelk_term_get_arg(t, 1), zero));
  }

  /* Rounding modes, special values and floating-point numerals. */
  CHECK(zelk_term_is_fp_roundingmode_nearest_even(env, rm) == 1);
  CHECK(zelk_term_is_fp_roundingmode_zero(env, zelk_make_fp_roundingmode_zero(env)) == 1);
  CHECK(zelk_term_is_fp_roundingmode_plus_inf(env, zelk_make_fp_roundingmode_plus_inf(env)));
  CHECK(zelk_term_is_fp_roundingmode_minus_inf(env, zelk_make_fp_roundingmode_minus_inf(env)));
  /* A different mode must be rejected, so a test that accepted every rounding mode would fail
     here. */
  CHECK(zelk_term_is_fp_roundingmode_zero(env, rm) == 0);
  CHECK(!ZELK_ERROR_TERM(zelk_make_fp_plus_inf(env, 5, 10)));
  CHECK(!ZELK_ERROR_TERM(zelk_make_fp_minus_inf(env, 5, 10)));
  CHECK(!ZELK_ERROR_TERM(zelk_make_fp_nan(env, 5, 10)));
  /* 1.0 in half precision: sign 0, biased exponent 15, significand 0. */
  CHECK(same(zelk_make_fp_rat_number(env, "1", 5, 10, rm),
             zelk_make_fp_bits_number(env, "15360", 5, 10)));
  /* A type made from the same two widths must compare equal to FP, although the NaN was built from
     the widths and not from FP itself. */
  CHECK(zelk_type_equals(zelk_term_get_type(zelk_make_fp_nan(env, 5, 10)), FP));

  /* Numerals. */
  check_numeral(zelk_make_number(env, "-6/8"), "-3/4");
  /* An integer comes back through the same rational reader, with denominator 1 left out of the
     text. */
  check_numeral(zelk_make_int_number(env, 42), "42");
  /* Hexadecimal a5 is 10 * 16 + 5 = 165. Its top bit is set in 8 bits, so the result also shows
     that bit-vector numerals are read as unsigned; a signed reading would give -91. */
  check_numeral(zelk_make_bv_number(env, "a5", 8, 16), "165");
  /* Base 2 text of exactly the given width: 4 + 1 = 5. */
  check_numeral(zelk_make_bv_number(env, "101", 3, 2), "5");
  check_numeral(zelk_make_bv_int_number(env, 7, 4), "7");
  /* This is 2^128 - 1, the largest value of 128 bits. It does not fit a machine word, so it shows
     that neither the maker nor the reader narrows the number. */
  mpz_set_str(m, "340282366920938463463374607431768211455", 10);
  check_numeral(zelk_make_bv_mpz_number(env, m, 128), "340282366920938463463374607431768211455");
  mpz_clear(m);
  {
    mpq_t q;
    mpq_init(q);
    /* mpq_set_si does not reduce the fraction, so the maker receives -6/8 as it stands and must
       still give the very term that the text "-3/4" gives. */
    mpq_set_si(q, -6, 8);
    CHECK(same(zelk_make_mpq_number(env, q), zelk_make_number(env, "-3/4")));
    mpq_clear(q);
  }

  /* Applications of declared symbols. */
  fargs[0] = I;
  fargs[1] = R;
  /* h takes an integer and a rational and returns a Boolean. The 2 is the length of fargs. */
  h = zelk_declare_function(env, "h", zelk_get_function_type(env, fargs, 2, B));
  args2[0] = x;
  args2[1] = r;
  {
    /* No argument count is passed, so args2 must hold as many terms as h has parameters, in the
       declared order and types: x is an integer, r a rational. */
    zelk_term t = zelk_make_uf(env, h, args2);
    row ufrow = {"uf", t, zelk_term_is_uf, 2, {x, r}};
    /* The name is the caller's to release, which happens at the end of this block. It must be the
       plain symbol, without the arguments. */
    char* name = zelk_decl_get_name(zelk_term_get_decl(t));
    check_row(&ufrow);
    /* The application is Boolean and has no Boolean structure of its own, hence an atom. */
    CHECK(zelk_term_is_atom(env, t) == 1);
    CHECK(name != NULL && strcmp(name, "h") == 0);
    zelk_free(name);
  }
  CHECK(zelk_term_is_constant(env, x) == 1 && zelk_term_is_boolean_constant(env, p) == 1);
  /* A variable made for binding is not itself a quantifier; that answer belongs to the forall and
     exists terms. */
  CHECK(zelk_term_is_variable(env, var) == 1 && zelk_term_is_quantifier(env, var) == 0);
  CHECK(zelk_term_is_true(env, zelk_make_true(env)) &&
        zelk_term_is_false(env, zelk_make_false(env)));
}

/* Checks the version text, a refusal by type, and the assertion stack. It expects an environment
   with no assertions and no backtrack points, since it compares the exact counts. */
static void frame_and_assertions(void) {
  char* version = zelk_get_version();
  zelk_term p = constant("pa", zelk_get_bool_type(env));
  zelk_term* asserted;
  /* Starts at a value that is not expected, so that the n == 0 below proves the call wrote the
     count. */
  size_t n = 7;
  /* The 17 characters compared include the blank after "version"; what follows is left open, so a
     new version number does not break the check. */
  CHECK(version != NULL && strncmp(version, "Lintova5 version ", 17) == 0);
  zelk_free(version);

  /* Equality is refused on Booleans, even between a term and itself. The rows above use
     zelk_make_iff or zelk_make_eq for them. */
  CHECK(ZELK_ERROR_TERM(zelk_make_equal(env, p, p)));
  CHECK(strcmp(zelk_last_error_message(env), "Equality arguments can't be Boolean") == 0);

  asserted = zelk_get_asserted_formulas(env, &n);
  /* An empty list still comes as a non-null array, so it has to be released like a filled one. */
  CHECK(asserted != NULL && n == 0);
  zelk_free(asserted);
  CHECK(zelk_push_backtrack_point(env) == 0);
  CHECK(zelk_assert_formula(env, p) == 0);
  CHECK(zelk_num_backtrack_points(env) == 1);
  asserted = zelk_get_asserted_formulas(env, &n);
  /* The asserted formula comes back as the same term, not as a rewritten one. */
  CHECK(asserted != NULL && n == 1 && same(asserted[0], p));
  zelk_free(asserted);
  CHECK(zelk_pop_backtrack_point(env) == 0);
  /* The pop takes the count back from 1 to 0, which sets up the refused pop that follows. */
  CHECK(zelk_num_backtrack_points(env) == 0);
  /* Popping with nothing left is an ordinary error: it gives -1 and a message, and the environment
     can still be destroyed normally by main. */
  CHECK(zelk_pop_backtrack_point(env) == -1);
  CHECK(strcmp(zelk_last_error_message(env), "no backtrack points to pop") == 0);
}

int main(void) {
  zelk_config cfg = zelk_create_config();
  if (ZELK_ERROR_CONFIG(cfg)) {
    fprintf(stderr, "no configuration\n");
    return 1;
  }
  env = zelk_create_env(cfg);
  /* The configuration is needed only to create the environment, so it is released at once, before
     the result is examined, and the early return below leaves nothing behind. */
  zelk_destroy_config(cfg);
  if (ZELK_ERROR_ENV(env)) {
    fprintf(stderr, "no environment\n");
    return 1;
  }
  terms_of_every_theory();
  /* Runs second without harm, because terms_of_every_theory builds terms but asserts nothing and
     pushes no backtrack point. */
  frame_and_assertions();
  zelk_destroy_env(env);
  if (failures != 0) fprintf(stderr, "%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
