/* Misuse of the installed C interface, as an outside C program commits it:
 * sizes out of range for every sized maker, option values out of range,
 * handles of another environment, and model handles kept over a reset or
 * past the destruction of their environment. Each call must give its error
 * value (with a message where it has an environment), the environment must
 * keep working, and nothing may end the process. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "installed_check.h"

/* What a swept size is: a bit-vector width, or a floating-point exponent
 * width (the significand width is then 5). */
enum size_kind { BV_WIDTH, EXP_WIDTH };

/* Well-formed operands, built once by sweep_sizes and shared by all the calls, so that a refusal
   is owed to the swept size. The slot rne is filled with the round-toward-zero mode. */
typedef struct {
  zelk_term rne, fp, bv8, i;
} operands;

/* One maker under test. The name serves the failure report, and kind decides in sweep_sizes which
   of the sizes ought to succeed. */
typedef struct {
  const char* name;
  enum size_kind kind;
  /* 1 when the maker gave a live handle. */
  int (*call)(const operands* o, size_t w);
} sized_call;

/* Gives exactly 0 or 1, which matters because sweep_sizes compares the result with its expected 0
   or 1 by !=. */
static int live_term(zelk_term t) { return !ZELK_ERROR_TERM(t); }

/* This and the following adapters bring makers with different parameter lists to one signature, so
   that a single table can drive them. Those that need no operand ignore o. */
static int bv_type(const operands* o, size_t w) {
  (void)o;
  return !ZELK_ERROR_TYPE(zelk_get_bv_type(env, w));
}
static int bv_int(const operands* o, size_t w) {
  (void)o;
  /* The value 1 fits in a single bit, so width 1 must succeed here and any refusal concerns the
     width, not the value. */
  return live_term(zelk_make_bv_int_number(env, 1, w));
}
static int bv_text(const operands* o, size_t w) {
  (void)o;
  return live_term(zelk_make_bv_number(env, "1", w, 2));
}
static int int_to_bv(const operands* o, size_t w) {
  return live_term(zelk_make_int_to_bv(env, w, o->i));
}
static int fp_to_ubv(const operands* o, size_t w) {
  return live_term(zelk_make_fp_to_ubv(env, w, o->rne, o->fp));
}
static int fp_type(const operands* o, size_t w) {
  (void)o;
  return !ZELK_ERROR_TYPE(zelk_get_fp_type(env, w, 5));
}
static int fp_inf(const operands* o, size_t w) {
  (void)o;
  return live_term(zelk_make_fp_plus_inf(env, w, 5));
}
static int fp_nan(const operands* o, size_t w) {
  (void)o;
  return live_term(zelk_make_fp_nan(env, w, 5));
}
static int fp_rat(const operands* o, size_t w) {
  return live_term(zelk_make_fp_rat_number(env, "0.1", w, 5, o->rne));
}
static int fp_bits(const operands* o, size_t w) {
  (void)o;
  return live_term(zelk_make_fp_bits_number(env, "1", w, 5));
}
static int fp_cast(const operands* o, size_t w) {
  return live_term(zelk_make_fp_cast(env, w, 5, o->rne, o->fp));
}
static int fp_from_sbv(const operands* o, size_t w) {
  return live_term(zelk_make_fp_from_sbv(env, w, 5, o->rne, o->bv8));
}
static int fp_from_ieeebv(const operands* o, size_t w) {
  return live_term(zelk_make_fp_from_ieeebv(env, w, 5, o->bv8));
}

/* The order counts at the end of the table: sweep_sizes compares the message left by the last row
   with an exact text, so a row appended here changes what that check sees. */
static const sized_call sized_calls[] = {
    {"zelk_get_bv_type", BV_WIDTH, bv_type},
    {"zelk_make_bv_int_number", BV_WIDTH, bv_int},
    {"zelk_make_bv_number", BV_WIDTH, bv_text},
    {"zelk_make_int_to_bv", BV_WIDTH, int_to_bv},
    {"zelk_make_fp_to_ubv", BV_WIDTH, fp_to_ubv},
    {"zelk_get_fp_type", EXP_WIDTH, fp_type},
    {"zelk_make_fp_plus_inf", EXP_WIDTH, fp_inf},
    {"zelk_make_fp_nan", EXP_WIDTH, fp_nan},
    {"zelk_make_fp_rat_number", EXP_WIDTH, fp_rat},
    {"zelk_make_fp_bits_number", EXP_WIDTH, fp_bits},
    {"zelk_make_fp_cast", EXP_WIDTH, fp_cast},
    {"zelk_make_fp_from_sbv", EXP_WIDTH, fp_from_sbv},
    {"zelk_make_fp_from_ieeebv", EXP_WIDTH, fp_from_ieeebv},
};

static zelk_term constant(zelk_env e, const char* name, zelk_type t) {
  return zelk_make_constant(e, zelk_declare_function(e, name, t));
}

/* The environment still decides: p is satisfiable, p and not p are not. */
static void check_usable(zelk_env e) {
  zelk_term p = constant(e, "usable", zelk_get_bool_type(e));
  /* The backtrack point confines p and not p to this check. Without it the contradiction would
     stay asserted, and every later solve in the same environment would be unsatisfiable. */
  CHECK(zelk_push_backtrack_point(e) == 0);
  CHECK(zelk_assert_formula(e, p) == 0);
  CHECK(zelk_solve(e) == ZELK_SAT);
  CHECK(zelk_assert_formula(e, zelk_make_not(e, p)) == 0);
  CHECK(zelk_solve(e) == ZELK_UNSAT);
  CHECK(zelk_pop_backtrack_point(e) == 0);
}

/* Calls each maker of the table with each size, 13 times 5 calls in all. Five of them, the
   bit-vector rows at width 1, must give a handle; the other 60 must give the error value and leave
   a message. */
static void sweep_sizes(void) {
  /* Zero, the smallest width, two values beyond 32 bits and the largest size_t. A size cut down to
     32 bits on its way in would turn 2^32 and 2^40 into 0, and SIZE_MAX into 2^32 - 1. */
  const size_t sizes[] = {0, 1, (size_t)1 << 32, (size_t)1 << 40, SIZE_MAX};
  operands o;
  size_t i, j;
  o.rne = zelk_make_fp_roundingmode_zero(env);
  o.fp = constant(env, "fp1", zelk_get_fp_type(env, 11, 52));
  o.bv8 = constant(env, "bv8", zelk_get_bv_type(env, 8));
  o.i = constant(env, "i", zelk_get_integer_type(env));
  for (i = 0; i < sizeof sized_calls / sizeof sized_calls[0]; ++i) {
    for (j = 0; j < sizeof sizes / sizeof sizes[0]; ++j) {
      const size_t w = sizes[j];
      /* The comparison binds tighter than the conditional: a bit-vector row expects 1 for w == 1
         and 0 otherwise, while an exponent row expects 0 throughout, even for width 1. */
      const int expected = sized_calls[i].kind == BV_WIDTH ? w == 1 : 0;
      if (sized_calls[i].call(&o, w) != expected) {
        fprintf(stderr, "%s with size %zu: expected %s\n", sized_calls[i].name, w,
                expected ? "a handle" : "the error value");
        failures++;
      }
      if (!expected) CHECK(strlen(zelk_last_error_message(env)) > 0);
    }
  }
  /* This is the message of the last call made, zelk_make_fp_from_ieeebv with SIZE_MAX, which is
     18446744073709551615 where size_t has 64 bits. The check must come before check_usable, whose
     own calls go to the same environment. */
  CHECK(strcmp(zelk_last_error_message(env),
               "floating-point format out of range: exponent width 18446744073709551615, "
               "significand width 5 (at most 4294967295 bits in all)") ==
        0);
  check_usable(env);
}

static void sweep_options(void) {
  static const struct {
    const char *name, *value;
    int result;
  } cases[] = {
      {"debug.api_call_trace", "7", -1},
      {"opt.strategy", "abc", -1},
      {"opt.strategy", "bin", 0},
      {"dpll.restart_strategy", "9", -1},
      {"model_generation", "yes please", -1},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    zelk_config cfg = zelk_create_config();
    zelk_env e;
    /* A mismatch is counted but does not end the round, so the environment is still made and tried
       below. */
    if (zelk_set_option(cfg, cases[i].name, cases[i].value) != cases[i].result) {
      fprintf(stderr, "zelk_set_option %s = %s: expected %d\n", cases[i].name, cases[i].value,
              cases[i].result);
      failures++;
    }
    /* The configuration has just had an option refused in four of the five cases, and it must
       still yield a working environment. */
    e = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    CHECK(!ZELK_ERROR_ENV(e));
    if (!ZELK_ERROR_ENV(e)) {
      check_usable(e);
      zelk_destroy_env(e);
    }
  }
}

static void foreign_handles(void) {
  zelk_config cfg = zelk_create_config();
  /* Made from its own configuration and not derived from env, so the two share no term manager and
     q is foreign to env. */
  zelk_env other = zelk_create_env(cfg);
  zelk_term q = constant(other, "q", zelk_get_bool_type(other));
  char* text;
  zelk_destroy_config(cfg);
  CHECK(zelk_assert_formula(env, q) == -1);
  CHECK(strcmp(zelk_last_error_message(env),
               "term of another environment (one that does not share this term manager)") == 0);
  text = zelk_to_smtlib2_term(env, q);
  CHECK(text == NULL);
  CHECK(ZELK_ERROR_TERM(zelk_simplify(env, q, NULL, 0)));
  /* Bool exists in both environments, yet the type handle is refused: what counts is the
     environment it came from, not which type it denotes. */
  CHECK(ZELK_ERROR_DECL(zelk_declare_function(env, "r", zelk_get_bool_type(other))));
  CHECK(strcmp(zelk_last_error_message(env),
               "type of another environment (one that does not share this term manager)") == 0);
  check_usable(env);
  /* The owner of the refused handles must be unharmed too, so it is tried before it is destroyed. */
  check_usable(other);
  zelk_destroy_env(other);
}

/* A model kept over a reset answers from its own copy; kept past the
 * destruction of its environment it refuses, and releasing it is safe. */
static void kept_models(void) {
  zelk_config cfg = zelk_create_config();
  zelk_env e;
  zelk_term x, formula, value;
  zelk_model m;
  zelk_model_iterator it;
  zelk_term t, v;
  zelk_set_option(cfg, "model_generation", "true");
  e = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  x = constant(e, "x", zelk_get_integer_type(e));
  formula = zelk_make_leq(e, zelk_make_int_number(e, 7), x);
  CHECK(zelk_assert_formula(e, formula) == 0);
  CHECK(zelk_solve(e) == ZELK_SAT);
  m = zelk_get_model(e);
  /* The iterator is made from the environment, the model above separately, so both kinds of handle
     are carried over the reset. */
  it = zelk_create_model_iterator(e);
  CHECK(!ZELK_ERROR_MODEL(m) && !ZELK_ERROR_MODEL_ITERATOR(it));
  CHECK(zelk_reset_env(e) == 0);
  value = zelk_model_eval(m, formula);
  /* The model makes x at least 7, so 7 <= x evaluates to true. The true term is made only after
     the reset, so the comparison also needs formula and the true term to remain valid across it. */
  CHECK(value.impl == zelk_make_true(e).impl);
  CHECK(zelk_model_iterator_has_next(it) == 1);
  CHECK(zelk_model_iterator_next(it, &t, &v) == 0);
  zelk_destroy_env(e);
  CHECK(ZELK_ERROR_MODEL_ITERATOR(zelk_model_create_iterator(m)));
  CHECK(zelk_model_iterator_next(it, &t, &v) == -1);
  /* Both handles are released after their environment is gone; that order is part of what is
     tested. */
  zelk_destroy_model_iterator(it);
  zelk_destroy_model(m);
}

int main(void) {
  zelk_config cfg = zelk_create_config();
  env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  if (ZELK_ERROR_ENV(env)) return 1;
  sweep_sizes();
  sweep_options();
  foreign_handles();
  kept_models();
  /* The shared environment lives until here, because sweep_sizes and foreign_handles both work in
     it. The other two functions create and destroy their own. */
  zelk_destroy_env(env);
  return failures;
}
