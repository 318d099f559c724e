/* What the traced-run drivers share: the environment, a check that stops
 * the run with the environment's message, and the printing of answers,
 * model values and the formulas left asserted, each as the replayed trace
 * prints them (trace_replay_test.cmake). Each driver is one C file that
 * includes this once. */
#ifndef TRACE_RUN_COMMON_H
#define TRACE_RUN_COMMON_H

#include <stdio.h>
#include <stdlib.h>

#include "lintova.h"

static zelk_env env;

static void require(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "%s failed: %s\n", what, zelk_last_error_message(env));
    exit(1);
  }
}

static inline void print_result(zelk_result res) {
  printf("%s\n", res == ZELK_SAT ? "sat" : res == ZELK_UNSAT ? "unsat" : "unknown");
}

/* Prints a queried model value as the replay is made to print it. */
static inline void print_value(zelk_term t) {
  zelk_term v = zelk_get_model_value(env, t);
  char* text;
  require(!ZELK_ERROR_TERM(v), "model value");
  text = zelk_term_repr(v);
  printf("%s\n", text);
  zelk_free(text);
}

static inline zelk_term constant(const char* name, zelk_type t) {
  zelk_term c = zelk_make_constant(env, zelk_declare_function(env, name, t));
  require(!ZELK_ERROR_TERM(c), name);
  return c;
}

static inline zelk_term num(const char* text) { return zelk_make_number(env, text); }

/* Prints every formula still asserted, then destroys the environment. */
static inline void print_asserted_and_destroy(void) {
  size_t n, k;
  zelk_term* asserted = zelk_get_asserted_formulas(env, &n);
  require(asserted != NULL, "asserted formulas");
  for (k = 0; k < n; ++k) {
    char* text = zelk_term_repr(asserted[k]);
    printf("%s\n", text);
    zelk_free(text);
  }
  zelk_free(asserted);
  zelk_destroy_env(env);
}

#endif
