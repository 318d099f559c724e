/* What the C tests against the installed interface share: the environment
 * under test and CHECK, which reports a failed condition with that
 * environment's last error and counts it; main exits with the count. */
#ifndef RUVEX_TESTS_INSTALLED_CHECK_H
#define RUVEX_TESTS_INSTALLED_CHECK_H

#include <stdio.h>

#include "lintova.h"

static int failures = 0;
static zelk_env env;

#define CHECK(cond)                                                                            \
  do {                                                                                         \
    if (!(cond)) {                                                                             \
      fprintf(stderr, "%s:%d: check failed: %s (last error: %s)\n", __FILE__, __LINE__, #cond, \
              zelk_last_error_message(env));                                                   \
      failures++;                                                                              \
    }                                                                                          \
  } while (0)

#endif
