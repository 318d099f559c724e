/* Interpolates the named assertions of an SMT-LIB v2 script and checks the
 * interpolant in fresh environments:
 *
 *   itp_check FILE LA_MODE [FLOOR [NAME=VALUE...]]
 *
 * Assertions whose name starts with "a" form A (group 0), the others B.
 * LA_MODE is "theory.la.interpolation_mode" (0, 1 or 2); FLOOR (default 1)
 * is "theory.la.interpolation_laz_use_floor"; each NAME=VALUE sets one more
 * option (e.g. "theory.bv.interpolation_mode=2"). Prints "answer sat|unsat|..."
 * "read_seconds S" and "solve_seconds S" (reading the script, deciding it), and
 * for unsat "itp_seconds S" (the interpolant alone), "dag N" (distinct
 * subterms), "check_a" and "check_b" (A and not I, I and B decided in fresh
 * environments sharing the terms: both must be unsat), "check_seconds S"
 * (the two checks together: verification, not part of the answer),
 * "patterns K" (the largest remainder enumeration) and "itp TEXT" (the
 * interpolant in SMT-LIB v2, on one line). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "lintova.h"

static const char* answer_text(zelk_result r) {
  return r == ZELK_UNSAT ? "unsat" : r == ZELK_SAT ? "sat" : "unknown";
}

static double seconds_since(const struct timespec* t0) {
  struct timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  return (double)(t1.tv_sec - t0->tv_sec) + 1e-9 * (double)(t1.tv_nsec - t0->tv_nsec);
}

static size_t dag_size(zelk_term t) {
  size_t cap = 1024, top = 0, seen_n = 0, seen_cap = 1024;
  zelk_term* stack = malloc(cap * sizeof *stack);
  void** seen = malloc(seen_cap * sizeof *seen);
  stack[top++] = t;
  while (top > 0) {
    zelk_term u = stack[--top];
    int known = 0;
    for (size_t i = 0; i < seen_n && !known; ++i) known = seen[i] == u.impl;
    if (known) continue;
    if (seen_n == seen_cap) seen = realloc(seen, (seen_cap *= 2) * sizeof *seen);
    seen[seen_n++] = u.impl;
    for (size_t i = 0; i < zelk_term_arity(u); ++i) {
      if (top == cap) stack = realloc(stack, (cap *= 2) * sizeof *stack);
      stack[top++] = zelk_term_get_arg(u, i);
    }
  }
  free(stack);
  free(seen);
  return seen_n;
}

/* Terms already rewritten by plain(), by identity: an interpolant is a DAG,
 * and walking it as a tree costs the number of its paths. Open addressing
 * over a power-of-two table, at most half full. */
typedef struct {
  void** keys;
  zelk_term* values;
  size_t cap, n;
} memo;

static size_t memo_slot(const memo* m, const void* key) {
  size_t h = ((size_t)key >> 4) * 0x9E3779B97F4A7C15ull;
  size_t i = h & (m->cap - 1);
  while (m->keys[i] != NULL && m->keys[i] != key) i = (i + 1) & (m->cap - 1);
  return i;
}

static const zelk_term* memo_find(const memo* m, zelk_term t) {
  size_t i = memo_slot(m, t.impl);
  return m->keys[i] != NULL ? &m->values[i] : NULL;
}

static void memo_put(memo* m, zelk_term t, zelk_term v) {
  if (2 * (m->n + 1) > m->cap) {
    memo bigger = {calloc(2 * m->cap, sizeof(void*)), calloc(2 * m->cap, sizeof(zelk_term)),
                   2 * m->cap, 0};
    for (size_t i = 0; i < m->cap; ++i)
      if (m->keys[i] != NULL) {
        size_t j = memo_slot(&bigger, m->keys[i]);
        bigger.keys[j] = m->keys[i];
        bigger.values[j] = m->values[i];
        ++bigger.n;
      }
    free(m->keys);
    free(m->values);
    *m = bigger;
  }
  size_t i = memo_slot(m, t.impl);
  if (m->keys[i] == NULL) ++m->n;
  m->keys[i] = t.impl;
  m->values[i] = v;
}

/* `t` with every congruence t1 = t2 (mod m) replaced by r = 0, where fresh
 * integers q and r satisfy t1 - t2 = m*q + r and 0 <= r < m, asserted in
 * `env`: the solver decides congruences through such remainders. */
static zelk_term plain(zelk_env env, zelk_env sibling, zelk_term t, int* fresh, memo* seen) {
  const zelk_term* known = memo_find(seen, t);
  if (known != NULL) return *known;
  mpz_t m;
  mpz_init(m);
  zelk_term out = t;
  if (zelk_term_is_int_modular_congruence(sibling, t, m)) {
    char name[48];
    snprintf(name, sizeof name, "itp_check_q%d", (*fresh)++);
    zelk_term q = zelk_make_constant(sibling, zelk_declare_function(sibling, name, zelk_get_integer_type(sibling)));
    snprintf(name, sizeof name, "itp_check_r%d", (*fresh)++);
    zelk_term r = zelk_make_constant(sibling, zelk_declare_function(sibling, name, zelk_get_integer_type(sibling)));
    char* text = mpz_get_str(NULL, 10, m);
    zelk_term mod = zelk_make_number(sibling, text);
    mpz_sub_ui(m, m, 1);
    char* below = mpz_get_str(NULL, 10, m);
    zelk_term top = zelk_make_number(sibling, below);
    void (*free_fn)(void*, size_t);
    mp_get_memory_functions(NULL, NULL, &free_fn);
    free_fn(text, strlen(text) + 1);
    free_fn(below, strlen(below) + 1);
    zelk_term diff = zelk_make_plus(sibling, zelk_term_get_arg(t, 0),
                                    zelk_make_times(sibling, zelk_make_number(sibling, "-1"),
                                                    zelk_term_get_arg(t, 1)));
    zelk_assert_formula(env, zelk_make_equal(sibling, diff, zelk_make_plus(sibling, zelk_make_times(sibling, mod, q), r)));
    zelk_assert_formula(env, zelk_make_leq(sibling, zelk_make_number(sibling, "0"), r));
    zelk_assert_formula(env, zelk_make_leq(sibling, r, top));
    out = zelk_make_equal(sibling, r, zelk_make_number(sibling, "0"));
  } else if (zelk_term_is_and(sibling, t)) {
    out = zelk_make_and(sibling, plain(env, sibling, zelk_term_get_arg(t, 0), fresh, seen),
                        plain(env, sibling, zelk_term_get_arg(t, 1), fresh, seen));
  } else if (zelk_term_is_or(sibling, t)) {
    out = zelk_make_or(sibling, plain(env, sibling, zelk_term_get_arg(t, 0), fresh, seen),
                       plain(env, sibling, zelk_term_get_arg(t, 1), fresh, seen));
  } else if (zelk_term_is_not(sibling, t)) {
    out = zelk_make_not(sibling, plain(env, sibling, zelk_term_get_arg(t, 0), fresh, seen));
  }
  mpz_clear(m);
  memo_put(seen, t, out);
  return out;
}

/* Decides the terms of `side` (A when `a`) with the interpolant (negated
 * for A) in a fresh environment sharing the terms of `env`. */
static zelk_result decide(zelk_env env, size_t n, char** names, zelk_term* terms, int a,
                          zelk_term itp) {
  zelk_config cfg = zelk_create_config();
  zelk_env fresh = zelk_create_shared_env(cfg, env);
  zelk_destroy_config(cfg);
  for (size_t i = 0; i < n; ++i)
    if ((names[i][0] == 'a') == a) zelk_assert_formula(fresh, terms[i]);
  int count = 0;
  memo seen = {calloc(64, sizeof(void*)), calloc(64, sizeof(zelk_term)), 64, 0};
  zelk_term p = plain(fresh, env, itp, &count, &seen);
  free(seen.keys);
  free(seen.values);
  zelk_assert_formula(fresh, a ? zelk_make_not(env, p) : p);
  zelk_result r = zelk_solve(fresh);
  zelk_destroy_env(fresh);
  return r;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: itp_check FILE LA_MODE [FLOOR [NAME=VALUE...]]\n");
    return 2;
  }
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "interpolation", "true");
  zelk_set_option(cfg, "theory.la.interpolation_mode", argv[2]);
  if (argc > 3 && strcmp(argv[3], "0") == 0)
    zelk_set_option(cfg, "theory.la.interpolation_laz_use_floor", "false");
  for (int i = 4; i < argc; ++i) {
    char name[128];
    const char* eq = strchr(argv[i], '=');
    const size_t len = eq != NULL ? (size_t)(eq - argv[i]) : 0;
    if (len > 0 && len < sizeof name) {
      memcpy(name, argv[i], len);
      name[len] = '\0';
    }
    if (len == 0 || len >= sizeof name || zelk_set_option(cfg, name, eq + 1) != 0) {
      fprintf(stderr, "itp_check: bad option %s\n", argv[i]);
      zelk_destroy_config(cfg);
      return 2;
    }
  }
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_create_itp_group(env);
  zelk_create_itp_group(env);
  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  FILE* f = fopen(argv[1], "r");
  size_t n = 0;
  char** names = NULL;
  zelk_term* terms = NULL;
  if (f == NULL || zelk_named_list_from_smtlib2_file(env, f, &n, &names, &terms) != 0) {
    printf("answer error\n");
    if (f != NULL) fclose(f);
    zelk_destroy_env(env);
    return 1;
  }
  fclose(f);
  for (size_t i = 0; i < n; ++i) {
    zelk_set_itp_group(env, names[i][0] == 'a' ? 0 : 1);
    zelk_assert_formula(env, terms[i]);
  }
  printf("read_seconds %.6f\n", seconds_since(&t0));
  clock_gettime(CLOCK_MONOTONIC, &t0);
  zelk_result r = zelk_solve(env);
  printf("solve_seconds %.6f\n", seconds_since(&t0));
  printf("answer %s\n", answer_text(r));
  if (r == ZELK_UNSAT) {
    int a = 0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    zelk_term itp = zelk_get_interpolant(env, &a, 1);
    const double itp_seconds = seconds_since(&t0);
    if (ZELK_ERROR_TERM(itp)) {
      printf("itp error %s\n", zelk_last_error_message(env));
    } else {
      printf("itp_seconds %.6f\n", itp_seconds);
      printf("dag %zu\n", dag_size(itp));
      clock_gettime(CLOCK_MONOTONIC, &t0);
      const zelk_result check_a = decide(env, n, names, terms, 1, itp);
      const zelk_result check_b = decide(env, n, names, terms, 0, itp);
      printf("check_seconds %.6f\n", seconds_since(&t0));
      printf("check_a %s\n", answer_text(check_a));
      printf("check_b %s\n", answer_text(check_b));
      char* stats = zelk_get_search_stats(env);
      const char* p = stats != NULL ? strstr(stats, ":la-interpolation-integer-patterns ") : NULL;
      printf("patterns %ld\n", p != NULL ? strtol(p + 35, NULL, 10) : 0L);
      zelk_free(stats);
      char* text = zelk_to_smtlib2_term(env, itp);
      if (text != NULL) {
        for (char* c = text; *c != '\0'; ++c)
          if (*c == '\n') *c = ' ';
        printf("itp %s\n", text);
        zelk_free(text);
      }
    }
  }
  for (size_t i = 0; i < n; ++i) zelk_free(names[i]);
  zelk_free(names);
  zelk_free(terms);
  zelk_destroy_env(env);
  return 0;
}
