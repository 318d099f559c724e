/* Plans the bundled oven example (its file is the first argument) with the
 * forward temporal planner and with the SMT planner, which reaches the
 * solver: linked against the static libraries with the flags of
 * `pkg-config --static ruvex`, the program needs every library the planner
 * calls. Both plans are validated, and the library's version must be the one
 * its ruvex.pc states (the second argument). Exits with 0 when all holds. */
#include <stdio.h>
#include <string.h>

#include "ruvex.h"

static int failures = 0;

static void check(int holds, const char* what) {
  if (!holds) {
    const char* m = ruvex_get_last_error_message();
    fprintf(stderr, "check failed: %s (last error: %s)\n", what, m ? m : "none");
    failures++;
  }
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  char version[64];
  snprintf(version, sizeof version, "Ruvex v%s", argv[2]);
  check(strcmp(ruvex_get_version(), version) == 0, "the version of ruvex.pc");

  ruvex_env env = ruvex_env_new();
  ruvex_problem problem = ruvex_parse_anml(env, argv[1]);
  check(!ruvex_problem_is_error(problem), "the example reads");
  ruvex_ttplan plans[2] = {ruvex_do_ftp_planning(problem), ruvex_do_smt_planning(problem, 10)};
  for (int i = 0; i < 2; ++i) {
    check(!ruvex_ttplan_is_error(plans[i]), "a plan is found");
    check(ruvex_ttplan_validate(problem, plans[i]) == 1, "the plan is valid");
    ruvex_ttplan_destroy(plans[i]);
  }
  ruvex_problem_destroy(problem);
  ruvex_env_destroy(env);
  return failures == 0 ? 0 : 1;
}
