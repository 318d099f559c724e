/* Handles outlive the handle of their environment: every handle made in an
 * environment keeps it alive, a plan keeps its problem alive, and a heuristic
 * may destroy the environment and the problem in the middle of a search.
 * Run under AddressSanitizer, any read of freed memory fails the test. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ruvex.h"

/* Counts failed checks instead of stopping at the first one. main turns any count above zero into
   exit status 1. */
static int failures = 0;

/* Evaluates the condition once, so calls with effects, such as a destroy, may stand inside it. A
   failed check is printed and the function goes on. The printed message can stem from an earlier
   call, because a success does not clear it. */
#define CHECK(cond)                                                                            \
  do {                                                                                         \
    if (!(cond)) {                                                                             \
      const char* m = ruvex_get_last_error_message();                                          \
      fprintf(stderr, "%s:%d: check failed: %s (last error: %s)\n", __FILE__, __LINE__, #cond, \
              m ? m : "none");                                                                 \
      failures++;                                                                              \
    }                                                                                          \
  } while (0)

/* A truck carries a crate around a ring of depots. */
static const char* depots =
    "type depot;\n"
    "type crate;\n"
    "instance depot north, east, south;\n"
    "instance crate c1;\n"
    "fluent depot truck_at;\n"
    "fluent depot crate_at(crate c);\n"
    "fluent boolean loaded(crate c);\n"
    "constant boolean road(depot from, depot to);\n"
    "action drive(depot from, depot to) {\n"
    "  duration := 1; [start] truck_at == from; [start] road(from, to); [end] truck_at := to; };\n"
    "action load(crate c, depot d) {\n"
    "  duration := 1; [start] { truck_at == d; crate_at(c) == d; not loaded(c); };\n"
    "  [end] loaded(c) := true; };\n"
    "action unload(crate c, depot d) {\n"
    "  duration := 1; [start] { truck_at == d; loaded(c); };\n"
    "  [end] { loaded(c) := false; crate_at(c) := d; }; };\n"
    "road(*) := false;\n"
    "road(north, east) := true; road(east, south) := true; road(south, north) := true;\n"
    "[start] { truck_at := north; crate_at(c1) := east; loaded(c1) := false; };\n"
    "[end] crate_at(c1) == south;\n";

/* Filled by write_file before any test reads it. The name has 26 characters and a terminator, so
   it fits well within 64 bytes. */
static char problem_path[64];
static char plan_path[64];

/* Creates a new file and leaves its name in path, which must have room for at least 27 bytes.
   mkstemp overwrites the six X characters in place, so the template is copied into a writable
   buffer first. Failure ends the program, as no test can run without its input. */
static void write_file(char* path, const char* text) {
  strcpy(path, "/tmp/ruvex-lifetime-XXXXXX");
  int fd = mkstemp(path);
  FILE* f = fd >= 0 ? fdopen(fd, "w") : NULL;
  if (f == NULL) {
    fprintf(stderr, "cannot write a temporary file\n");
    exit(1);
  }
  fputs(text, f);
  /* Closes the descriptor from mkstemp too, since fdopen handed it over to the stream. */
  fclose(f);
}

/* Takes ownership of a text returned by the library and frees it. Null is recorded as a failure
   and not read, because the condition stops at its first half, and free accepts null. */
static void check_text(char* text) {
  CHECK(text != NULL && text[0] != '\0');
  free(text);
}

/* Destroy the environment's handle first, then use everything made in it. */
static void handles_outlive_their_environment(void) {
  ruvex_env env = ruvex_env_new();
  ruvex_problem problem = ruvex_parse_anml(env, problem_path);
  CHECK(!ruvex_problem_is_error(problem));
  /* The iterators, the first expression and the plan are all made before the environment's handle
     goes, so each is then used without it. */
  ruvex_expr_iter expressions = ruvex_problem_get_expressions(problem);
  ruvex_fluent_iter fluents = ruvex_problem_get_fluents(problem);
  ruvex_expr first = ruvex_expr_iter_next(expressions);
  ruvex_potplan plan = ruvex_do_ruzidoz_planning(problem);
  CHECK(!ruvex_potplan_is_error(plan));
  /* From here the environment lives only through the other handles made in it. */
  CHECK(ruvex_env_destroy(env) == 0);

  check_text(ruvex_expr_get_anml(first));
  ruvex_expr next = ruvex_expr_iter_next(expressions);
  CHECK(!ruvex_expr_is_error(next));
  check_text(ruvex_expr_get_anml(next));
  ruvex_fluent fluent = ruvex_fluent_iter_next(fluents);
  CHECK(!ruvex_fluent_is_error(fluent));
  CHECK(ruvex_fluent_get_name(fluent) != NULL);
  check_text(ruvex_problem_get_anml(problem));

  /* Grounding, parsing a plan and planning again all create new objects, so the problem must still
     lead to a working environment and not just to data that can be printed. */
  ruvex_problem grounded = ruvex_problem_ground(problem, 1, 1);
  CHECK(!ruvex_problem_is_error(grounded));
  check_text(ruvex_problem_get_anml(grounded));
  ruvex_ttplan read = ruvex_parse_ttplan(problem, plan_path);
  CHECK(!ruvex_ttplan_is_error(read));
  check_text(ruvex_ttplan_get_string(read));
  check_text(ruvex_potplan_get_string(plan));
  ruvex_potplan again = ruvex_do_ruzidoz_planning(problem);
  CHECK(!ruvex_potplan_is_error(again));

  /* Handles go in any order; the environment goes with the last. */
  CHECK(ruvex_problem_destroy(problem) == 0);
  /* The problem's handle is already gone, yet the fluent and both iterators taken from it must
     still be destroyed without touching freed memory. */
  CHECK(ruvex_fluent_destroy(fluent) == 0);
  CHECK(ruvex_expr_iter_destroy(expressions) == 0);
  CHECK(ruvex_fluent_iter_destroy(fluents) == 0);
  CHECK(ruvex_potplan_destroy(again) == 0);
  /* This plan was read against the problem destroyed above, so printing it shows that the plan
     itself keeps the problem alive. */
  check_text(ruvex_ttplan_get_string(read));
  CHECK(ruvex_ttplan_destroy(read) == 0);
  CHECK(ruvex_problem_destroy(grounded) == 0);
  /* The last handle to be destroyed here is the plan's, so its text is taken after the problem,
     the iterators and the other plans are gone. */
  check_text(ruvex_potplan_get_string(plan));
  CHECK(ruvex_potplan_destroy(plan) == 0);
}

/* A planner's plan, and its conversion, outlive the problem and the
 * environment handles. */
static void plans_outlive_their_problem(void) {
  ruvex_env env = ruvex_env_new();
  ruvex_problem problem = ruvex_parse_anml(env, problem_path);
  ruvex_potplan plan = ruvex_do_ruzidoz_planning(problem);
  CHECK(!ruvex_potplan_is_error(plan));
  /* The conversion is made while everything is alive. Afterwards the problem goes before the
     environment, leaving just the two plans. */
  ruvex_ttplan timed = ruvex_ttplan_from_potplan(plan);
  CHECK(!ruvex_ttplan_is_error(timed));
  CHECK(ruvex_problem_destroy(problem) == 0);
  CHECK(ruvex_env_destroy(env) == 0);
  /* Clears any older message, so that a failed check below does not print one that has nothing to
     do with it. */
  ruvex_reset_error_message();
  check_text(ruvex_potplan_get_string(plan));
  check_text(ruvex_ttplan_get_string(timed));
  CHECK(ruvex_potplan_destroy(plan) == 0);
  /* Converts back when only the timed plan is left. That plan is then destroyed as well, so the
     result has to stand alone when it is printed. */
  ruvex_potplan back = ruvex_potplan_from_ttplan(timed);
  CHECK(ruvex_ttplan_destroy(timed) == 0);
  check_text(ruvex_potplan_get_string(back));
  CHECK(ruvex_potplan_destroy(back) == 0);
}

/* Carries the handles to the callback through its void pointer. It lives on the caller's stack,
   which is enough because the callback runs during the planning call. */
struct Doomed {
  ruvex_env env;
  ruvex_problem problem;
  int calls;
};

static double destroy_everything(ruvex_classical_state s, ruvex_interpretation i, void* data) {
  struct Doomed* doomed = (struct Doomed*)data;
  (void)s;
  (void)i;
  /* The increment yields the old count: the first call sees 0 and destroys, the second sees 1 and
     skips. Without this guard each further state would destroy the same handles again. */
  if (doomed->calls++ == 0) {
    ruvex_problem_destroy(doomed->problem);
    ruvex_env_destroy(doomed->env);
  }
  /* The same estimate for every state, so the heuristic itself needs nothing from the problem it
     has destroyed. */
  return 0.0;
}

/* A heuristic that destroys the environment and the problem during the search:
 * the search finishes on what the call holds, and its plan stays usable. */
static void heuristic_destroys_the_environment(void) {
  struct Doomed doomed;
  doomed.env = ruvex_env_new();
  doomed.problem = ruvex_parse_anml(doomed.env, problem_path);
  doomed.calls = 0;
  ruvex_potplan plan =
      ruvex_do_ruzidoz_planning_with_custom_heuristic(doomed.problem, destroy_everything, &doomed);
  /* More than one call proves that the search went on after the first had destroyed the handles. A
     single call would not show that. */
  CHECK(doomed.calls > 1);
  CHECK(!ruvex_potplan_is_error(plan));
  check_text(ruvex_potplan_get_string(plan));
  /* Only the plan is destroyed here. The callback has already destroyed the problem and the
     environment, and a second destroy would use stale handles. */
  CHECK(ruvex_potplan_destroy(plan) == 0);
}

int main(void) {
  write_file(problem_path, depots);
  /* Follows the problem's start: the truck drives from north to east during 0 to 1, then loads c1,
     which waits at east. It stops short of the goal, crate_at(c1) == south, which does not matter
     because the plan is only parsed and printed. */
  write_file(plan_path, "0: drive(north, east) [1]\n1: load(c1, east) [1]\n");
  handles_outlive_their_environment();
  plans_outlive_their_problem();
  heuristic_destroys_the_environment();
  /* Both files are removed last, since each test parses the problem file anew. */
  remove(problem_path);
  remove(plan_path);
  return failures == 0 ? 0 : 1;
}
