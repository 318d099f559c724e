/* Decides SMT-LIB v2 scripts (and SMT-LIB 1 benchmarks, files named *.smt)
 * one after another, as a user of the C interface would, and prints for each
 * what a differential run needs to judge it:
 *
 *   smtlib_check [-t SECONDS] [-g SECONDS] [-o NAME=VALUE]... FILE...
 *
 * A file named *.inc.smt2 is an incremental script with one command a line:
 * declarations (and set-logic) first, then assert, push, pop and check-sat
 * in any order, each applied through the C interface as it comes. Its block
 * holds one group of answer, reason, eval and value lines per check-sat,
 * each group opened by a line "check N" (N from 1); eval is the conjunction
 * of the assertions of the open levels under our model.
 *
 * Per file, a block of lines:
 *   @ FILE
 *   answer sat|unsat|unknown|error
 *   reason TEXT                      (error or unknown: the last message)
 *   eval true|false|error            (sat: the query under our own model)
 *   value TERM VALUE                 (sat: every pair of the model; an
 *                                     integral value of a Real term as a
 *                                     decimal, 13.0 or (- 13.0))
 *   late SECONDS                     (the check returned this long past
 *                                     its time limit)
 *   stats TEXT                       (the search statistics, on one line)
 *   end
 * TERM and VALUE are SMT-LIB v2 terms on one line each joined by a tab, so a
 * peer can be asked whether the query holds together with these values. A
 * search that runs past the time limit is an unknown: the termination test
 * asks the solver to stop once the limit (-t, default 10 s) is reached. A
 * check that has not returned -g SECONDS (default 5) after that request
 * ignored it: the block ends with "answer overrun" and the driver exits
 * with status 3 without reading the remaining files. An option the solver
 * refuses ends the run with status 2 before any file is read. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "lintova.h"

typedef struct {
  struct timespec end;
} check_deadline;

static int check_expired(void* self) {
  const check_deadline* d = (const check_deadline*)self;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > d->end.tv_sec || (now.tv_sec == d->end.tv_sec && now.tv_nsec > d->end.tv_nsec);
}

/* The watchdog of a check that ignores its stop request: armed for the
 * grace period past the deadline, it ends the block itself (stdout was
 * flushed before the check began) and the process with it. */
static double grace_seconds = 5;

static void overrun(int sig) {
  (void)sig;
  static const char text[] = "answer overrun\nreason the check ignored its stop request\nend\n";
  if (write(STDOUT_FILENO, text, sizeof text - 1) < 0) _exit(4);
  _exit(3);
}

static void arm_watchdog(const check_deadline* d) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  double left = (double)(d->end.tv_sec - now.tv_sec) + (double)(d->end.tv_nsec - now.tv_nsec) / 1e9;
  if (left < 0) left = 0;
  left += grace_seconds;
  struct itimerval t;
  memset(&t, 0, sizeof t);
  t.it_value.tv_sec = (time_t)left;
  t.it_value.tv_usec = (suseconds_t)((left - (double)(time_t)left) * 1e6);
  if (t.it_value.tv_sec == 0 && t.it_value.tv_usec == 0) t.it_value.tv_usec = 1;
  fflush(stdout);
  signal(SIGALRM, overrun);
  setitimer(ITIMER_REAL, &t, NULL);
}

static void disarm_watchdog(void) {
  struct itimerval t;
  memset(&t, 0, sizeof t);
  setitimer(ITIMER_REAL, &t, NULL);
}

/* Seconds from the deadline to now: negative while it is still ahead. */
static double past_deadline(const check_deadline* d) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - d->end.tv_sec) + (double)(now.tv_nsec - d->end.tv_nsec) / 1e9;
}

static void print_late(double late) {
  if (late > 0) printf("late %.3f\n", late);
}

/* Newlines inside a printed term would break the one-line format. */
static void print_flat(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) putchar(*c == '\n' || *c == '\t' ? ' ' : *c);
}

/* The value of a Real term: an integral one is an Int numeral (the term
 * manager keeps every integral numeral an Int), which a peer would refuse
 * where a Real stands, as in (define-fun r () Real (- 13)); it is written as
 * a decimal instead, 13.0 or (- 13.0). Other values are written as they
 * print. */
static void print_value(zelk_env env, zelk_term term, zelk_term value, const char* text) {
  const size_t n = strlen(text);
  const int decimal = zelk_is_rational_type(env, zelk_term_get_type(term)) &&
                      zelk_is_integer_type(env, zelk_term_get_type(value)) &&
                      zelk_term_is_number(env, value) && n > 0;
  if (!decimal) {
    print_flat(text);
  } else if (text[n - 1] == ')') {
    /* (- 13): the digits end before the closing parenthesis. */
    fwrite(text, 1, n - 1, stdout);
    fputs(".0)", stdout);
  } else {
    fputs(text, stdout);
    fputs(".0", stdout);
  }
}

static void print_model(zelk_env env, zelk_term query) {
  zelk_model m = zelk_get_model(env);
  if (ZELK_ERROR_MODEL(m)) {
    printf("eval error\nreason %s\n", zelk_last_error_message(env));
    return;
  }
  zelk_term v = zelk_model_eval(m, query);
  printf("eval %s\n", ZELK_ERROR_TERM(v) ? "error" : zelk_term_is_true(env, v) ? "true" : "false");
  if (ZELK_ERROR_TERM(v)) printf("reason %s\n", zelk_last_error_message(env));
  zelk_model_iterator it = zelk_model_create_iterator(m);
  if (!ZELK_ERROR_MODEL_ITERATOR(it)) {
    zelk_term t;
    zelk_term value;
    while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &t, &value) == 0) {
      char* ts = zelk_to_smtlib2_term(env, t);
      char* vs = zelk_to_smtlib2_term(env, value);
      if (ts != NULL && vs != NULL) {
        fputs("value ", stdout);
        print_flat(ts);
        putchar('\t');
        print_value(env, t, value, vs);
        putchar('\n');
      }
      zelk_free(ts);
      zelk_free(vs);
    }
    zelk_destroy_model_iterator(it);
  }
  zelk_destroy_model(m);
}

/* Sets each NAME=VALUE of `options`; the index of the first one refused (no
 * "=", an unknown name or a value that does not fit), or -1. */
static int set_options(zelk_config cfg, char** options, int n_options) {
  int refused = -1;
  for (int i = 0; i < n_options; ++i) {
    char* eq = strchr(options[i], '=');
    int ok = 0;
    if (eq != NULL) {
      *eq = '\0';
      ok = zelk_set_option(cfg, options[i], eq + 1) == 0;
      *eq = '=';
    }
    if (!ok && refused < 0) refused = i;
  }
  return refused;
}

/* The language follows the file name as SMT-LIB's own suites use it: a
 * benchmark of version 1 is a .smt file, a script of version 2 a .smt2 one. */
static int is_smtlib1(const char* path) {
  const size_t n = strlen(path);
  return n >= 4 && strcmp(path + n - 4, ".smt") == 0;
}

static void check_file(const char* path, double seconds, char** options, int n_options) {
  printf("@ %s\n", path);
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  set_options(cfg, options, n_options);
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  check_deadline deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline.end);
  deadline.end.tv_sec += (time_t)seconds;
  zelk_set_termination_test(env, check_expired, &deadline);
  FILE* f = fopen(path, "r");
  zelk_term query;
  query.impl = NULL;
  if (f != NULL) {
    query = is_smtlib1(path) ? zelk_from_smtlib1_file(env, f) : zelk_from_smtlib2_file(env, f);
    fclose(f);
  }
  if (f == NULL || ZELK_ERROR_TERM(query)) {
    printf("answer error\nreason %s\nend\n", f == NULL ? "cannot open" : zelk_last_error_message(env));
  } else if (zelk_assert_formula(env, query) != 0) {
    printf("answer error\nreason %s\nend\n", zelk_last_error_message(env));
  } else {
    arm_watchdog(&deadline);
    const zelk_result r = zelk_solve(env);
    disarm_watchdog();
    const double late = past_deadline(&deadline);
    if (r == ZELK_SAT) {
      puts("answer sat");
      print_model(env, query);
    } else if (r == ZELK_UNSAT) {
      puts("answer unsat");
    } else {
      printf("answer unknown\nreason %s\n", zelk_last_error_message(env));
    }
    print_late(late);
    char* stats = zelk_get_search_stats(env);
    if (stats != NULL) {
      fputs("stats ", stdout);
      print_flat(stats);
      putchar('\n');
    }
    zelk_free(stats);
    puts("end");
  }
  zelk_destroy_env(env);
  fflush(stdout);
}

static int starts_with(const char* line, const char* word) {
  return strncmp(line, word, strlen(word)) == 0;
}

/* The term of "(assert TERM)": TERM is the line past the keyword, less the
 * last closing parenthesis. */
static char* assert_body(const char* line) {
  const char* b = line + strlen("(assert");
  const char* e = strrchr(line, ')');
  if (e == NULL || e < b) e = b;
  char* out = malloc((size_t)(e - b) + 1);
  memcpy(out, b, (size_t)(e - b));
  out[e - b] = '\0';
  return out;
}

static void check_incremental_file(const char* path, double seconds, char** options,
                                   int n_options) {
  printf("@ %s\n", path);
  FILE* f = fopen(path, "r");
  if (f == NULL) {
    printf("answer error\nreason cannot open\nend\n");
    return;
  }
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  set_options(cfg, options, n_options);
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  check_deadline deadline;
  zelk_set_termination_test(env, check_expired, &deadline);
  /* The assertions of the open levels, oldest first, and where each level
   * starts. */
  zelk_term* active = NULL;
  size_t n_active = 0;
  size_t* starts = NULL;
  size_t n_levels = 0;
  char* decls = NULL;
  size_t decls_len = 0;
  int declared = 0;
  int checks = 0;
  int failed = 0;
  char* line = NULL;
  size_t cap = 0;
  ssize_t len;
  while (!failed && (len = getline(&line, &cap, f)) > 0) {
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
    if (len == 0) continue;
    if (starts_with(line, "(set-logic") || starts_with(line, "(declare-") ||
        starts_with(line, "(define-")) {
      decls = realloc(decls, decls_len + (size_t)len + 1);
      memcpy(decls + decls_len, line, (size_t)len + 1);
      decls_len += (size_t)len;
      continue;
    }
    if (!declared) {
      declared = 1;
      if (decls != NULL && ZELK_ERROR_TERM(zelk_from_smtlib2(env, decls))) {
        printf("answer error\nreason %s\n", zelk_last_error_message(env));
        failed = 1;
        break;
      }
    }
    if (starts_with(line, "(assert")) {
      char* body = assert_body(line);
      zelk_term t = zelk_from_string(env, body);
      free(body);
      if (ZELK_ERROR_TERM(t) || zelk_assert_formula(env, t) != 0) {
        printf("answer error\nreason %s\n", zelk_last_error_message(env));
        failed = 1;
        break;
      }
      active = realloc(active, sizeof(zelk_term) * (n_active + 1));
      active[n_active++] = t;
    } else if (starts_with(line, "(push")) {
      zelk_push_backtrack_point(env);
      starts = realloc(starts, sizeof(size_t) * (n_levels + 1));
      starts[n_levels++] = n_active;
    } else if (starts_with(line, "(pop")) {
      if (n_levels == 0 || zelk_pop_backtrack_point(env) != 0) {
        printf("answer error\nreason pop without push\n");
        failed = 1;
        break;
      }
      n_active = starts[--n_levels];
    } else if (starts_with(line, "(check-sat")) {
      printf("check %d\n", ++checks);
      clock_gettime(CLOCK_MONOTONIC, &deadline.end);
      deadline.end.tv_sec += (time_t)seconds;
      arm_watchdog(&deadline);
      const zelk_result r = zelk_solve(env);
      disarm_watchdog();
      print_late(past_deadline(&deadline));
      if (r == ZELK_SAT) {
        puts("answer sat");
        zelk_term query = zelk_make_true(env);
        for (size_t i = 0; i < n_active; ++i) query = zelk_make_and(env, query, active[i]);
        print_model(env, query);
      } else if (r == ZELK_UNSAT) {
        puts("answer unsat");
      } else {
        printf("answer unknown\nreason %s\n", zelk_last_error_message(env));
      }
    }
  }
  puts("end");
  free(line);
  free(decls);
  free(active);
  free(starts);
  fclose(f);
  zelk_destroy_env(env);
  fflush(stdout);
}

static int is_incremental(const char* path) {
  const size_t n = strlen(path);
  return n >= 9 && strcmp(path + n - 9, ".inc.smt2") == 0;
}

int main(int argc, char** argv) {
  double seconds = 10;
  char** options = malloc(sizeof(char*) * (size_t)(argc > 0 ? argc : 1));
  int n_options = 0;
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
      seconds = atof(argv[++i]);
    } else if (strcmp(argv[i], "-g") == 0 && i + 1 < argc) {
      grace_seconds = atof(argv[++i]);
    } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      options[n_options++] = argv[++i];
    } else {
      break;
    }
  }
  /* A refused option would leave every script decided under the defaults:
   * the run would then compare something other than what was asked. */
  zelk_config probe = zelk_create_config();
  const int refused = set_options(probe, options, n_options);
  zelk_destroy_config(probe);
  if (refused >= 0) {
    fprintf(stderr, "smtlib_check: option refused: %s (NAME=VALUE)\n", options[refused]);
    free(options);
    return 2;
  }
  for (; i < argc; ++i) {
    if (is_incremental(argv[i])) {
      check_incremental_file(argv[i], seconds, options, n_options);
    } else {
      check_file(argv[i], seconds, options, n_options);
    }
  }
  free(options);
  return 0;
}
