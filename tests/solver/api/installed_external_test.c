/* The external SAT engine record as an outside C program writes it: its
 * engine state after the ten functions, installation through the installed
 * interface, and the callbacks' refusals of a handle that points nowhere. */
#include <stdio.h>

#include "lintova.h"

typedef struct {
  zelk_external_dpll_engine functions;
  int resets;
  zelk_dpll_callback callback;
} my_engine;

static int new_var(zelk_external_dpll_engine* self, int f1, int f2) {
  (void)self;
  (void)f1;
  (void)f2;
  return 1;
}
static int two_ints(zelk_external_dpll_engine* self, int a, int b) {
  (void)self;
  (void)a;
  (void)b;
  return 0;
}
static int add_clause(zelk_external_dpll_engine* self, int* lits, int g, int c) {
  (void)self;
  (void)lits;
  (void)g;
  (void)c;
  return 0;
}
static int solve(zelk_external_dpll_engine* self, int* assumptions, int** answer) {
  static int none[1] = {0};
  (void)self;
  (void)assumptions;
  *answer = none;
  return 0;
}
static int one_int(zelk_external_dpll_engine* self, int a) {
  (void)self;
  (void)a;
  return 0;
}
static int reset(zelk_external_dpll_engine* self) {
  ((my_engine*)self)->resets++;
  return 0;
}
static int set_callback(zelk_external_dpll_engine* self, zelk_dpll_callback cb) {
  ((my_engine*)self)->callback = cb;
  return 0;
}

int main(void) {
  int failures = 0;
  int status = 0;
  int* out = NULL;
  zelk_dpll_callback nowhere;
  my_engine engine;
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  engine.functions.new_var = new_var;
  engine.functions.set_decision_var = two_ints;
  engine.functions.set_frozen = two_ints;
  engine.functions.add_clause = add_clause;
  engine.functions.solve = solve;
  engine.functions.model_value = one_int;
  engine.functions.enqueue_assignment = one_int;
  engine.functions.remove_clauses_containing = one_int;
  engine.functions.reset = reset;
  engine.functions.set_callback = set_callback;
  engine.resets = 0;
  engine.callback.impl = NULL;
  if (zelk_set_external_dpll_engine(env, &engine.functions) != 0) {
    fprintf(stderr, "install failed: %s\n", zelk_last_error_message(env));
    failures++;
  }
  if (zelk_reset_env(env) != 0 || engine.resets != 1) {
    fprintf(stderr, "reset did not reach the engine\n");
    failures++;
  }
  nowhere.impl = NULL;
  if (zelk_dpll_callback_notify_assignment(nowhere, 1) != -1) failures++;
  if (zelk_dpll_callback_notify_new_level(nowhere) != -1) failures++;
  if (zelk_dpll_callback_notify_backtrack(nowhere, 0) != -1) failures++;
  if (zelk_dpll_callback_ask_theory_reason(nowhere, 1, &out) != -1) failures++;
  if (zelk_dpll_callback_model_found(nowhere, &status, &out) != -1) failures++;
  if (zelk_dpll_callback_no_conflict_after_bcp(nowhere, &status, &out) != -1) failures++;
  zelk_destroy_env(env);
  if (failures != 0) fprintf(stderr, "%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
