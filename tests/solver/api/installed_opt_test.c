/* Optimises through the installed optimising interface, as an outside C
 * program does: a knapsack-like Int problem with a maximised profit and a
 * minimised weight under box priority, each answered with its own model. */
#include <stdlib.h>
#include <string.h>

#include "installed_check.h"
#include "optilintova.h"

static zelk_term num(const char* text) { return zelk_make_number(env, text); }

/* Compares the printed form exactly, so a value matches only if it is written as expected. The
   string belongs to the caller and is released here, which lets callers pass a fresh term inside a
   CHECK. */
static int repr_is(zelk_term t, const char* expected) {
  char* s = zelk_term_repr(t);
  int same = s != NULL && strcmp(s, expected) == 0;
  zelk_free(s);
  return same;
}

int main(void) {
  zelk_config cfg = zelk_create_config();
  zelk_type i;
  /* none is the null term, passed for the two trailing term arguments of
     zelk_objective_value_term. */
  zelk_term a, b, profit, weight, none = {NULL};
  zelk_objective best, light, it_obj;
  zelk_objective_iterator it;
  char* stats;
  int k;
  zelk_set_option(cfg, "model_generation", "true");
  env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  CHECK(!ZELK_ERROR_ENV(env));
  i = zelk_get_integer_type(env);
  a = zelk_make_constant(env, zelk_declare_function(env, "a", i));
  b = zelk_make_constant(env, zelk_declare_function(env, "b", i));
  /* 0 <= a, b <= 3; weight 2a + 3b <= 8; profit 3a + 4b. */
  zelk_assert_formula(env, zelk_make_leq(env, num("0"), a));
  zelk_assert_formula(env, zelk_make_leq(env, num("0"), b));
  zelk_assert_formula(env, zelk_make_leq(env, a, num("3")));
  zelk_assert_formula(env, zelk_make_leq(env, b, num("3")));
  /* The same weight term serves as the bounded side of a constraint and as the minimised
     objective. */
  weight = zelk_make_plus(env, zelk_make_times(env, num("2"), a), zelk_make_times(env, num("3"), b));
  profit = zelk_make_plus(env, zelk_make_times(env, num("3"), a), zelk_make_times(env, num("4"), b));
  zelk_assert_formula(env, zelk_make_leq(env, weight, num("8")));
  best = zelk_make_maximize(env, profit);
  light = zelk_make_minimize(env, weight);
  /* Before the objective is asserted and solved there is no result, which reads as -1. */
  CHECK(zelk_objective_result(env, best) == -1);
  CHECK(zelk_assert_objective(env, best) == 0);
  CHECK(zelk_assert_objective(env, light) == 0);
  CHECK(zelk_solve(env) == ZELK_SAT);
  CHECK(zelk_objective_result(env, best) == 3);
  /* The best choice is a = 1, b = 2: weight 2 + 6 = 8, profit 3 + 8 = 11. With a = 3 only b = 0
     fits, for a profit of 9. */
  CHECK(repr_is(zelk_objective_value_term(env, best, ZELK_OPTIMUM, none, none), "11"));
  /* Weight 0 needs a = b = 0, where the profit is 0, so no single model reaches both optima. The
     two results hold together because each objective is optimised on its own. */
  CHECK(repr_is(zelk_objective_value_term(env, light, ZELK_OPTIMUM, none, none), "0"));
  CHECK(zelk_load_objective_model(env, best) == 0);
  /* Reads the model loaded just above. Under the model of light the profit would be 0, so 11 shows
     that the right one was loaded. */
  CHECK(repr_is(zelk_get_model_value(env, profit), "11"));
  stats = zelk_objective_get_search_stats(env, best);
  /* The leading blank keeps a longer number that ends in 11 from matching. */
  CHECK(stats != NULL && strstr(stats, " 11)") != NULL);
  zelk_free(stats);
  it = zelk_create_objective_iterator(env);
  for (k = 0; zelk_objective_iterator_next(it, &it_obj) == 0; k++) {
  }
  CHECK(k == 2);
  /* The loop stops on any nonzero result; this call pins the value to -1 and shows that an
     exhausted iterator stays exhausted. */
  CHECK(zelk_objective_iterator_next(it, &it_obj) == -1);
  zelk_destroy_objective_iterator(it);
  zelk_destroy_objective(env, best);
  zelk_destroy_objective(env, light);
  zelk_destroy_env(env);
  return failures;
}
