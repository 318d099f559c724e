/* A run on an environment traced as a C program (debug.api_call_trace 2):
 * sorts, functions (names a C literal must escape), push, pop and
 * assertions over every operator that has a C call, after a level asserting
 * false, a Boolean level decided with and without assumptions and
 * enumerated by all-SAT, a level whose integer is diversified, and a level over uninterpreted functions whose
 * model is queried. Writes the trace to the file named by its first
 * argument and, on standard output, each answer, all-SAT model,
 * diversified model and model value as the traced program prints them (the replay is made to print the
 * values it queries) and the text of every formula still asserted at the
 * end, for comparison with what the replayed trace prints. Used by
 * trace_replay_test.cmake.
 *
 * Terms are made in the order the trace first needs them, so that the
 * replay numbers them alike and construction-time simplification (which
 * orders the operands of commutative operators by number) builds the same
 * terms. */
#include "trace_run_common.h"

/* Prints each model as the traced program's callback does. */
static int allsat_callback(zelk_term* model, int size, void* user_data) {
  static int numcalls = 0;
  int k;
  (void)user_data;
  printf("allsat_callback(%d): ", ++numcalls);
  for (k = 0; k < size; ++k) printf("%lu ", (unsigned long)zelk_term_id(model[k]));
  printf("\n");
  return 1;
}

/* Prints each diversified model as the traced program's callback does. */
static int diversify_callback(zelk_model_iterator it, void* user_data) {
  static int numcalls = 0;
  zelk_term t, v;
  char* s;
  (void)user_data;
  printf("diversify_callback(%d):", ++numcalls);
  while (zelk_model_iterator_has_next(it)) {
    require(zelk_model_iterator_next(it, &t, &v) == 0, "diversified pair");
    s = zelk_term_repr(v);
    printf(" %lu=%s", (unsigned long)zelk_term_id(t), s);
    zelk_free(s);
  }
  printf("\n");
  return 1;
}

int main(int argc, char** argv) {
  zelk_config cfg;
  zelk_type i, u, v, bv8, arr, sig[2], fu;
  zelk_decl g;
  zelk_term e1, e2, ge1, gge1, k_int;
  zelk_model_iterator it;
  zelk_term* failed;
  size_t n;
  zelk_term x, y, z, w, c, b, d, h, p, a, q, f1, f2, args[2], t, u1, u2, u3, u4, u5, bools[2];
  mpz_t three;
  if (argc < 2) return 2;
  cfg = zelk_create_config();
  require(zelk_set_option(cfg, "debug.api_call_trace", "2") == 0, "option");
  require(zelk_set_option(cfg, "debug.api_call_trace_filename", argv[1]) == 0, "option");
  require(zelk_set_option(cfg, "model_generation", "true") == 0, "option");
  require(zelk_set_option(cfg, "printer.defines_prefix", "odd \"prefix\"\\\?\?/\n") == 0, "option");
  env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  require(!ZELK_ERROR_ENV(env), "environment");

  require(zelk_push_backtrack_point(env) == 0, "push");
  require(zelk_assert_formula(env, zelk_make_false(env)) == 0, "assert false");
  print_result(zelk_solve(env));
  require(zelk_pop_backtrack_point(env) == 0, "pop");

  bools[0] = constant("r", zelk_get_bool_type(env));
  bools[1] = constant("s", zelk_get_bool_type(env));
  require(zelk_push_backtrack_point(env) == 0, "push");
  require(zelk_assert_formula(env, zelk_make_or(env, bools[0], bools[1])) == 0, "assert 0");
  print_result(zelk_solve(env));
  args[0] = zelk_make_not(env, bools[0]);
  args[1] = zelk_make_not(env, bools[1]);
  print_result(zelk_solve_with_assumptions(env, args, 2));
  failed = zelk_get_unsat_assumptions(env, &n);
  require(failed != NULL, "failed assumptions");
  zelk_free(failed);
  n = (size_t)zelk_all_sat(env, bools, 2, allsat_callback, NULL);
  require(n == 3, "all-SAT");
  /* A trace reports an enumeration that found models as "sat". */
  printf("sat\n");
  print_result(zelk_solve(env));
  require(zelk_pop_backtrack_point(env) == 0, "pop");

  /* Three models, one per value; their clauses leave with the level. */
  require(zelk_push_backtrack_point(env) == 0, "push");
  k_int = constant("k", zelk_get_integer_type(env));
  require(zelk_assert_formula(
              env, zelk_make_and(env, zelk_make_leq(env, zelk_make_int_number(env, 0), k_int),
                                 zelk_make_leq(env, k_int, zelk_make_int_number(env, 2)))) == 0,
          "assert bounded");
  printf("diversify: %d\n", zelk_solve_diversify(env, &k_int, 1, diversify_callback, NULL));
  require(zelk_pop_backtrack_point(env) == 0, "pop");

  v = zelk_get_simple_type(env, "V");
  g = zelk_declare_function(env, "g", zelk_get_function_type(env, &v, 1, v));
  e1 = constant("e1", v);
  e2 = constant("e2", v);
  ge1 = zelk_make_uf(env, g, &e1);
  gge1 = zelk_make_uf(env, g, &ge1);
  require(zelk_push_backtrack_point(env) == 0, "push");
  require(zelk_assert_formula(env, zelk_make_not(env, zelk_make_equal(env, ge1, e1))) == 0,
          "assert uf 1");
  require(zelk_assert_formula(env, zelk_make_equal(env, gge1, e2)) == 0, "assert uf 2");
  print_result(zelk_solve(env));
  print_value(ge1);
  print_value(e2);
  print_value(zelk_make_equal(env, e1, e2));
  /* The model as the traced program walks it. */
  it = zelk_create_model_iterator(env);
  require(!ZELK_ERROR_MODEL_ITERATOR(it), "model iterator");
  while (zelk_model_iterator_has_next(it)) {
    zelk_term mt, mv;
    require(zelk_model_iterator_next(it, &mt, &mv) == 0, "model pair");
  }
  zelk_destroy_model_iterator(it);
  require(zelk_pop_backtrack_point(env) == 0, "pop");

  i = zelk_get_integer_type(env);
  u = zelk_get_simple_type(env, "U s\"ort");
  bv8 = zelk_get_bv_type(env, 8);
  arr = zelk_get_array_type(env, i, bv8);
  sig[0] = u;
  sig[1] = i;
  fu = zelk_get_function_type(env, sig, 2, i);
  x = constant("x", i);
  y = constant("y", i);
  c = constant("c", u);
  p = constant("p\t\"q\"", zelk_get_bool_type(env));

  args[0] = c;
  args[1] = x;
  f2 = zelk_make_uf(env, zelk_declare_function(env, "f", fu), args);
  require(zelk_push_backtrack_point(env) == 0, "push");
  t = zelk_make_leq(env, f2, zelk_make_plus(env, y, zelk_make_number(env, "-1/3")));
  require(zelk_assert_formula(env, zelk_make_or(env, p, t)) == 0, "assert 1");
  require(zelk_pop_backtrack_point(env) == 0, "pop");
  f1 = constant("x\\1", i);
  mpz_init_set_ui(three, 3);
  t = zelk_make_int_modular_congruence(env, three, zelk_make_times(env, x, f1), y);
  mpz_clear(three);
  require(zelk_assert_formula(env, t) == 0, "assert 2");
  b = constant("b", bv8);
  t = zelk_make_bv_ult(
      env, zelk_make_bv_extract(env, 7, 0, zelk_make_bv_concat(env, b, b)),
      zelk_make_bv_rol(env, 3, zelk_make_bv_plus(env, b, zelk_make_bv_int_number(env, 5, 8))));
  require(zelk_push_backtrack_point(env) == 0, "push");
  require(zelk_assert_formula(env, zelk_make_not(env, t)) == 0, "assert 3");
  a = constant("a", arr);
  q = zelk_make_array_read(env, zelk_make_array_write(env, a, x, b), y);
  t = zelk_make_equal(env, q, zelk_make_array_read(env, zelk_make_array_const(env, arr, b), x));
  require(zelk_assert_formula(
              env, zelk_make_and(env, t, zelk_make_iff(env, p, zelk_make_true(env)))) == 0,
          "assert 4");
  t = zelk_make_term_ite(env, p,
                         zelk_make_floor(env, zelk_make_divide(env, zelk_make_number(env, "7"),
                                                               zelk_make_number(env, "2"))),
                         y);
  require(zelk_assert_formula(env, zelk_make_equal(env, t, x)) == 0, "assert 5");

  d = constant("d", bv8);
  h = constant("h", zelk_get_bv_type(env, 4));
  u1 = zelk_make_bv_slt(env, zelk_make_bv_not(env, b), zelk_make_bv_neg(env, d));
  u2 = zelk_make_bv_uleq(
      env, zelk_make_bv_and(env, b, d),
      zelk_make_bv_or(env, zelk_make_bv_xor(env, b, d), zelk_make_bv_minus(env, b, d)));
  u3 = zelk_make_bv_sleq(
      env, zelk_make_bv_times(env, zelk_make_bv_udiv(env, b, d), zelk_make_bv_sdiv(env, d, b)),
      zelk_make_bv_urem(env, zelk_make_bv_srem(env, b, d), d));
  u4 = zelk_make_equal(
      env, zelk_make_bv_comp(env, zelk_make_bv_lshl(env, b, d), zelk_make_bv_lshr(env, d, b)),
      zelk_make_bv_extract(env, 0, 0, zelk_make_bv_ashr(env, b, d)));
  u5 = zelk_make_equal(env, zelk_make_bv_ror(env, 2, zelk_make_bv_zext(env, 4, h)),
                       zelk_make_bv_sext(env, 4, h));
  t = zelk_make_and(env, u1,
                    zelk_make_and(env, u2, zelk_make_and(env, u3, zelk_make_and(env, u4, u5))));
  require(zelk_assert_formula(env, t) == 0, "assert 6");

  /* Operators that construction keeps only in these shapes. */
  z = constant("z", zelk_get_rational_type(env));
  w = constant("w", zelk_get_rational_type(env));
  u1 = zelk_make_iff(env, p, bools[0]);
  u2 = zelk_make_leq(env, zelk_make_floor(env, zelk_make_divide(env, z, w)), x);
  u3 = zelk_make_equal(env, zelk_make_bv_concat(env, b, d), zelk_make_bv_concat(env, d, b));
  u4 = zelk_make_equal(env, a, zelk_make_array_const(env, arr, d));
  t = zelk_make_and(env, u1, zelk_make_and(env, u2, zelk_make_and(env, u3, u4)));
  require(zelk_assert_formula(env, t) == 0, "assert 7");
  require(zelk_assert_formula(env, zelk_make_true(env)) == 0, "assert 8");

  print_asserted_and_destroy();
  return 0;
}
