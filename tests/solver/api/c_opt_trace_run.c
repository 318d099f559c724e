/* An optimising run traced as a C program (debug.api_call_trace 2): Int and
 * Real objectives (minimise, maximise, min-max) asserted at two levels, the
 * checks, and each objective's optimum read from its own model. Writes the
 * trace to the file named by its first argument and prints, on standard
 * output, the answers and the queried values as the replayed program prints
 * them, then every formula still asserted. Used by trace_replay_test.cmake.
 * Terms are made in the order the trace first needs them, so that the
 * replay numbers them alike. */
#include "optilintova.h"
#include "trace_run_common.h"

int main(int argc, char** argv) {
  zelk_config cfg;
  zelk_term x, y, r, sum, pair[2];
  zelk_objective lo, hi, mm;
  if (argc < 2) return 2;
  cfg = zelk_create_config();
  require(zelk_set_option(cfg, "debug.api_call_trace", "2") == 0, "option");
  require(zelk_set_option(cfg, "debug.api_call_trace_filename", argv[1]) == 0, "option");
  require(zelk_set_option(cfg, "model_generation", "true") == 0, "option");
  require(zelk_set_option(cfg, "opt.box.shuffle", "false") == 0, "option");
  env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  require(!ZELK_ERROR_ENV(env), "environment");

  x = constant("x", zelk_get_integer_type(env));
  y = constant("y", zelk_get_integer_type(env));
  r = constant("r", zelk_get_rational_type(env));
  require(zelk_assert_formula(env, zelk_make_leq(env, num("0"), x)) == 0, "assert");
  require(zelk_assert_formula(env, zelk_make_leq(env, num("0"), y)) == 0, "assert");
  sum = zelk_make_plus(env, x, y);
  require(zelk_assert_formula(env, zelk_make_leq(env, sum, num("7"))) == 0, "assert");
  require(zelk_assert_formula(env, zelk_make_leq(env, r, num("5/2"))) == 0, "assert");
  hi = zelk_make_maximize(env, zelk_make_plus(env, x, zelk_make_times(env, num("2"), y)));
  require(!ZELK_ERROR_OBJECTIVE(hi), "maximize");
  require(zelk_assert_objective(env, hi) == 0, "assert objective");
  print_result(zelk_solve(env));
  require(zelk_load_objective_model(env, hi) == 0, "load");
  print_value(y);

  require(zelk_push_backtrack_point(env) == 0, "push");
  lo = zelk_make_minimize(env, zelk_make_plus(env, r, y));
  require(zelk_assert_objective(env, lo) == 0, "assert objective");
  pair[0] = x;
  pair[1] = r;
  mm = zelk_make_minmax(env, 2, pair);
  require(zelk_assert_objective(env, mm) == 0, "assert objective");
  require(zelk_assert_formula(env, zelk_make_leq(env, num("1"), r)) == 0, "assert");
  print_result(zelk_solve(env));
  require(zelk_load_objective_model(env, lo) == 0, "load");
  print_value(r);
  require(zelk_load_objective_model(env, mm) == 0, "load");
  print_value(x);
  print_value(r);
  require(zelk_pop_backtrack_point(env) == 0, "pop");
  print_result(zelk_solve(env));
  zelk_destroy_objective(env, lo);
  zelk_destroy_objective(env, mm);
  zelk_destroy_objective(env, hi);

  print_asserted_and_destroy();
  return 0;
}
