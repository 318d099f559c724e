/* The external SAT engine record as an outside C program writes it: its
 * engine state after the ten functions, installation through the installed
 * interface, decisions that reach it, its failures as error values, and the
 * callbacks' refusals of a handle that points nowhere. */
#include <stdio.h>
#include <string.h>

#include "lintova.h"

/* The function record must stay the first member: the solver passes back a pointer to it, and the
   functions cast that pointer to my_engine to reach the counters. */
typedef struct {
  zelk_external_dpll_engine functions;
  int resets;
  int vars;
  int solves;
  int solve_answer; /* what solve returns */
  int refuse_frozen;
  zelk_dpll_callback callback;
} my_engine;

/* Variables are numbered from 1, so 0 stays free to end a list. */
static int new_var(zelk_external_dpll_engine* self, int f1, int f2) {
  (void)f1;
  (void)f2;
  return ++((my_engine*)self)->vars;
}
/* Stands in for set_decision_var, whose arguments this engine ignores; 0 reports success. */
static int two_ints(zelk_external_dpll_engine* self, int a, int b) {
  (void)self;
  (void)a;
  (void)b;
  return 0;
}
/* A nonzero result reports failure, so main can make this call fail by setting refuse_frozen. */
static int set_frozen(zelk_external_dpll_engine* self, int var, int flag) {
  (void)var;
  (void)flag;
  return ((my_engine*)self)->refuse_frozen;
}
static int add_clause(zelk_external_dpll_engine* self, int* lits, int g, int c) {
  (void)self;
  (void)lits;
  (void)g;
  (void)c;
  return 0;
}
/* Ignores the clauses and gives the result main has chosen: 0 for unsatisfiable, 1 for
   satisfiable, -1 for unknown. The answer list is a lone 0, and it is static because the caller
   reads it after the return. */
static int solve(zelk_external_dpll_engine* self, int* assumptions, int** answer) {
  static int none[1] = {0};
  my_engine* e = (my_engine*)self;
  (void)assumptions;
  *answer = none;
  e->solves++;
  return e->solve_answer;
}
/* Serves both enqueue_assignment and remove_clauses_containing, which have the same signature. */
static int one_int(zelk_external_dpll_engine* self, int a) {
  (void)self;
  (void)a;
  return 0;
}
/* Every variable true in the model. */
static int model_value(zelk_external_dpll_engine* self, int var) {
  (void)self;
  (void)var;
  return 1;
}
static int reset(zelk_external_dpll_engine* self) {
  ((my_engine*)self)->resets++;
  return 0;
}
/* Keeps the handle so that main can tell whether the solver supplied one. */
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
  /* The environment goes on working without the configuration, so it can be destroyed at once. */
  zelk_destroy_config(cfg);
  /* The engine is a local variable with indeterminate contents, so all ten functions and every
     counter are set before it is installed. */
  engine.functions.new_var = new_var;
  engine.functions.set_decision_var = two_ints;
  engine.functions.set_frozen = set_frozen;
  engine.functions.add_clause = add_clause;
  engine.functions.solve = solve;
  engine.functions.model_value = model_value;
  engine.functions.enqueue_assignment = one_int;
  engine.functions.remove_clauses_containing = one_int;
  engine.functions.reset = reset;
  engine.functions.set_callback = set_callback;
  engine.resets = 0;
  engine.vars = 0;
  engine.solves = 0;
  engine.solve_answer = 0;
  engine.refuse_frozen = 0;
  /* Starts as null so that a handle seen later can only have come through set_callback. */
  engine.callback.impl = NULL;
  if (zelk_set_external_dpll_engine(env, &engine.functions) != 0) {
    fprintf(stderr, "install failed: %s\n", zelk_last_error_message(env));
    failures++;
  }
  /* The count must be exactly 1: the reset reaches the engine once, and installing it has not
     already done so. */
  if (zelk_reset_env(env) != 0 || engine.resets != 1) {
    fprintf(stderr, "reset did not reach the engine\n");
    failures++;
  }
  if (engine.callback.impl == NULL) {
    fprintf(stderr, "no callback handle given to the engine\n");
    failures++;
  }
  {
    zelk_term p = zelk_make_constant(env, zelk_declare_function(env, "p", zelk_get_bool_type(env)));
    zelk_term q = zelk_make_constant(env, zelk_declare_function(env, "q", zelk_get_bool_type(env)));
    zelk_assert_formula(env, zelk_make_or(env, p, q));
    /* The engine's answers, as the solver gives them back. */
    if (zelk_solve(env) != ZELK_UNSAT || engine.solves != 1 || engine.vars == 0) {
      fprintf(stderr, "unsatisfiable answer not passed on\n");
      failures++;
    }
    /* Drops the unsatisfiable result along with the formula, which is therefore asserted again
       below. */
    zelk_reset_env(env);
    zelk_assert_formula(env, zelk_make_or(env, p, q));
    /* With model_value answering true for each variable, p or q holds, so the claimed model fits
       the formula. */
    engine.solve_answer = 1;
    if (zelk_solve(env) != ZELK_SAT || engine.solves != 2) {
      fprintf(stderr, "satisfiable answer not passed on\n");
      failures++;
    }
    /* From here solve reports neither answer. The solver must return unknown and leave a message
       that names the cause. */
    engine.solve_answer = -1;
    zelk_push_backtrack_point(env);
    if (zelk_solve(env) != ZELK_UNKNOWN ||
        strcmp(zelk_last_error_message(env), "external SAT solver returned unknown") != 0) {
      fprintf(stderr, "unknown answer: %s\n", zelk_last_error_message(env));
      failures++;
    }
    engine.refuse_frozen = 1;
    /* A fresh constant needs a new variable, which the engine refuses. */
    zelk_assert_formula(
        env, zelk_make_or(env, q,
                          zelk_make_constant(
                              env, zelk_declare_function(env, "r", zelk_get_bool_type(env)))));
    if (zelk_solve(env) != ZELK_UNKNOWN ||
        strcmp(zelk_last_error_message(env),
               "error reported by the external SAT solver on set_frozen") != 0) {
      fprintf(stderr, "set_frozen failure: %s\n", zelk_last_error_message(env));
      failures++;
    }
    /* Cleared before the reset, so that the engine accepts variables again. */
    engine.refuse_frozen = 0;
    zelk_reset_env(env);
  }
  /* Each callback must notice the null handle and return -1 instead of following it. The other
     arguments are ordinary values, so the handle alone is the reason for the refusal. */
  nowhere.impl = NULL;
  if (zelk_dpll_callback_notify_assignment(nowhere, 1) != -1) failures++;
  if (zelk_dpll_callback_notify_new_level(nowhere) != -1) failures++;
  if (zelk_dpll_callback_notify_backtrack(nowhere, 0) != -1) failures++;
  if (zelk_dpll_callback_ask_theory_reason(nowhere, 1, &out) != -1) failures++;
  if (zelk_dpll_callback_model_found(nowhere, &status, &out) != -1) failures++;
  if (zelk_dpll_callback_no_conflict_after_bcp(nowhere, &status, &out) != -1) failures++;
  zelk_destroy_env(env);
  if (failures != 0) fprintf(stderr, "%d failures\n", failures);
  /* The exit status is only 0 or 1; the number of failures goes to stderr. */
  return failures == 0 ? 0 : 1;
}
