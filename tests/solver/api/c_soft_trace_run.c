/* A weighted soft-formula run traced as a C program (debug.api_call_trace
 * 2): soft formulas in a named group and in the unnamed one, the group's
 * constant minimised, a soft formula added under a backtrack point and
 * popped again. Writes the trace to the file named by its first argument and
 * prints, on standard output, the answers and the optimum cost read from
 * each model as the replayed program prints them, then every formula still
 * asserted. Used by trace_replay_test.cmake: a trace that wrote the
 * encoding of the soft formulas instead of the formulas would not give the
 * same costs back. With the second argument "expand" the trace writes that
 * encoding ("opt.debug.expand_soft"): then it must state it whole, the
 * solver's own constants and backtrack points included. */
#include <string.h>

#include "optilintova.h"
#include "trace_run_common.h"

static void soft(zelk_term f, const char* weight, const char* id) {
  require(zelk_assert_soft_formula(env, f, num(weight), id) == 0, "assert soft");
}

int main(int argc, char** argv) {
  zelk_config cfg;
  zelk_term x, y, g;
  zelk_objective cost;
  int expand;
  if (argc < 2) return 2;
  cfg = zelk_create_config();
  require(zelk_set_option(cfg, "debug.api_call_trace", "2") == 0, "option");
  require(zelk_set_option(cfg, "debug.api_call_trace_filename", argv[1]) == 0, "option");
  require(zelk_set_option(cfg, "model_generation", "true") == 0, "option");
  expand = argc > 2 && strcmp(argv[2], "expand") == 0;
  if (expand) require(zelk_set_option(cfg, "opt.debug.expand_soft", "true") == 0, "option");
  env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  require(!ZELK_ERROR_ENV(env), "environment");

  x = constant("x", zelk_get_integer_type(env));
  y = constant("y", zelk_get_integer_type(env));
  g = constant("g", zelk_get_rational_type(env));
  require(zelk_assert_formula(env, zelk_make_leq(env, num("0"), x)) == 0, "assert");
  require(zelk_assert_formula(env, zelk_make_leq(env, num("0"), y)) == 0, "assert");
  require(zelk_assert_formula(env, zelk_make_leq(env, zelk_make_plus(env, x, y), num("4"))) == 0,
          "assert");
  soft(zelk_make_leq(env, num("3"), x), "2", "g");
  soft(zelk_make_leq(env, num("3"), y), "3", "g");
  soft(zelk_make_equal(env, x, y), "1", "g");
  /* The unnamed group: counted apart from g. */
  soft(zelk_make_leq(env, x, num("0")), "7/2", NULL);
  cost = zelk_make_minimize(env, g);
  require(!ZELK_ERROR_OBJECTIVE(cost), "minimize");
  require(zelk_assert_objective(env, cost) == 0, "assert objective");
  print_result(zelk_solve(env));
  require(zelk_load_objective_model(env, cost) == 0, "load");
  print_value(g);

  require(zelk_push_backtrack_point(env) == 0, "push");
  soft(zelk_make_leq(env, y, num("1")), "5", "g");
  print_result(zelk_solve(env));
  require(zelk_load_objective_model(env, cost) == 0, "load");
  print_value(g);
  require(zelk_pop_backtrack_point(env) == 0, "pop");
  print_result(zelk_solve(env));
  require(zelk_load_objective_model(env, cost) == 0, "load");
  print_value(g);
  zelk_destroy_objective(env, cost);

  /* The encodings of the last check stand under the solver's own backtrack
   * point, with its own constants; a new assertion takes them back (in the
   * trace too), so that what is left asserted is the caller's alone. */
  if (expand) require(zelk_assert_formula(env, zelk_make_true(env)) == 0, "assert");
  print_asserted_and_destroy();
  return 0;
}
