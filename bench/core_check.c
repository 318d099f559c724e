/* Decides the named assertions of an SMT-LIB v2 script and prints an unsat
 * core, checked by deciding the core alone in a fresh environment:
 *
 *   core_check FILE
 *
 * prints "answer sat|unsat|unknown|error", then for unsat "core K" (the
 * number of named assertions in the core), "recheck unsat|sat|..." and
 * "seconds S" (decision plus core, the recheck not counted). */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "lintova.h"

static const char* answer_text(zelk_result r) {
  return r == ZELK_UNSAT ? "unsat" : r == ZELK_SAT ? "sat" : "unknown";
}

static zelk_env core_env(void) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "unsat_core_generation", "1");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

/* The named terms of `path` in a new environment; 0 on success. */
static int read_named(const char* path, zelk_env env, size_t* n, char*** names, zelk_term** terms) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return -1;
  int rc = zelk_named_list_from_smtlib2_file(env, f, n, names, terms);
  fclose(f);
  return rc;
}

static void release(size_t n, char** names, zelk_term* terms) {
  for (size_t i = 0; i < n; ++i) zelk_free(names[i]);
  zelk_free(names);
  zelk_free(terms);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: core_check FILE\n");
    return 2;
  }
  zelk_env env = core_env();
  size_t n = 0;
  char** names = NULL;
  zelk_term* terms = NULL;
  if (read_named(argv[1], env, &n, &names, &terms) != 0) {
    printf("answer error\n");
    zelk_destroy_env(env);
    return 1;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (size_t i = 0; i < n; ++i) zelk_assert_formula(env, terms[i]);
  zelk_result r = zelk_solve(env);
  size_t k = 0;
  zelk_term* core = r == ZELK_UNSAT ? zelk_get_unsat_core(env, &k) : NULL;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  printf("answer %s\n", answer_text(r));
  if (r == ZELK_UNSAT) {
    /* Which names the core holds, by term. */
    char in_core[100000];
    memset(in_core, 0, sizeof in_core);
    for (size_t j = 0; core != NULL && j < k; ++j)
      for (size_t i = 0; i < n && i < sizeof in_core; ++i)
        if (terms[i].impl == core[j].impl) in_core[i] = 1;
    printf("core %zu\n", k);
    zelk_env fresh = core_env();
    size_t n2 = 0;
    char** names2 = NULL;
    zelk_term* terms2 = NULL;
    if (core != NULL && read_named(argv[1], fresh, &n2, &names2, &terms2) == 0 && n2 == n) {
      for (size_t i = 0; i < n2 && i < sizeof in_core; ++i)
        if (in_core[i]) zelk_assert_formula(fresh, terms2[i]);
      printf("recheck %s\n", answer_text(zelk_solve(fresh)));
      release(n2, names2, terms2);
    } else {
      printf("recheck error\n");
    }
    zelk_destroy_env(fresh);
    zelk_free(core);
  }
  printf("seconds %.4f\n", (double)(t1.tv_sec - t0.tv_sec) + 1e-9 * (double)(t1.tv_nsec - t0.tv_nsec));
  release(n, names, terms);
  zelk_destroy_env(env);
  return 0;
}
