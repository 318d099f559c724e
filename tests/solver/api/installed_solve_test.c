/* Decides through the installed C interface, as an outside C program does:
 * the models of p | q | r by all-SAT, checks with and without assumptions,
 * the failed assumptions and the statistics text. Everything made is
 * released, so a leak checker sees nothing left. */
#include <stdio.h>
#include <string.h>

#include "installed_check.h"

static zelk_term atoms[3];
static unsigned seen_models = 0; /* bit m set: model m reported */

/* Each model as a bit set over p, q, r; it must satisfy p | q | r. */
static int take_model(zelk_term* model, int n, void* user_data) {
  unsigned m = 0;
  int i, k;
  (void)user_data;
  CHECK(n == 3);
  for (i = 0; i < n; i++) {
    for (k = 0; k < 3; k++) {
      if (model[i].impl == atoms[k].impl) m |= 1u << k;
    }
  }
  CHECK(m != 0);
  CHECK((seen_models & (1u << m)) == 0);
  seen_models |= 1u << m;
  return 1;
}

int main(void) {
  zelk_config cfg = zelk_create_config();
  zelk_type b;
  zelk_term assumptions[2];
  zelk_term* failed;
  size_t n = 0;
  char* stats;
  env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  b = zelk_get_bool_type(env);
  atoms[0] = zelk_make_constant(env, zelk_declare_function(env, "p", b));
  atoms[1] = zelk_make_constant(env, zelk_declare_function(env, "q", b));
  atoms[2] = zelk_make_constant(env, zelk_declare_function(env, "r", b));

  CHECK(zelk_assert_formula(
            env, zelk_make_or(env, atoms[0], zelk_make_or(env, atoms[1], atoms[2]))) == 0);
  CHECK(zelk_solve(env) == ZELK_SAT);

  assumptions[0] = zelk_make_not(env, atoms[0]);
  assumptions[1] = zelk_make_not(env, atoms[1]);
  CHECK(zelk_solve_with_assumptions(env, assumptions, 2) == ZELK_SAT);
  CHECK(zelk_assert_formula(env, zelk_make_not(env, atoms[2])) == 0);
  CHECK(zelk_solve_with_assumptions(env, assumptions, 2) == ZELK_UNSAT);
  failed = zelk_get_unsat_assumptions(env, &n);
  CHECK(failed != NULL && n == 2);
  if (failed != NULL) zelk_free(failed);
  CHECK(zelk_solve(env) == ZELK_SAT);

  CHECK(zelk_push_backtrack_point(env) == 0);
  CHECK(zelk_all_sat(env, atoms, 3, take_model, NULL) == 3);
  CHECK(seen_models == ((1u << 1) | (1u << 2) | (1u << 3)));
  CHECK(zelk_solve(env) == ZELK_UNSAT);
  CHECK(zelk_pop_backtrack_point(env) == 0);
  CHECK(zelk_solve(env) == ZELK_SAT);

  stats = zelk_get_search_stats(env);
  CHECK(stats != NULL && strstr(stats, ":sat-checks ") != NULL);
  if (stats != NULL) zelk_free(stats);

  zelk_destroy_env(env);
  if (failures != 0) fprintf(stderr, "%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
