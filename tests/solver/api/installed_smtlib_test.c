/* Reads SMT-LIB through the installed C interface, as an outside C program
 * does: a script from an open FILE and from text, its named and annotated
 * terms, a v1 benchmark and a term text, each compared with the terms the
 * builders make; then the refusals. Everything returned is released, so a
 * leak checker sees nothing left. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "installed_check.h"

static int same(zelk_term a, zelk_term b) { return a.impl == b.impl; }

static const char* script =
    "(declare-fun a () Bool)\n"
    "(declare-fun b () Bool)\n"
    "(assert (! a :named first))\n"
    "(check-sat)\n"
    "(assert (! (or a b) :named second :rank 2))\n";

int main(void) {
  zelk_config cfg = zelk_create_config();
  env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  CHECK(!ZELK_ERROR_ENV(env));

  FILE* f = tmpfile();
  CHECK(f != NULL);
  fputs(script, f);
  rewind(f);
  zelk_term from_file = zelk_from_smtlib2_file(env, f);
  CHECK(!ZELK_ERROR_TERM(from_file));
  zelk_term a = zelk_from_string(env, "a");
  zelk_term b = zelk_from_string(env, "b");
  zelk_term a_or_b = zelk_make_or(env, a, b);
  CHECK(same(from_file, zelk_make_and(env, zelk_make_and(env, zelk_make_true(env), a), a_or_b)));
  CHECK(same(zelk_from_smtlib2(env, script), from_file));
  CHECK(same(zelk_from_string(env, "(or a b)"), a_or_b));

  size_t n = 0;
  char** names = NULL;
  zelk_term* terms = NULL;
  rewind(f);
  CHECK(zelk_named_list_from_smtlib2_file(env, f, &n, &names, &terms) == 0);
  CHECK(n == 2);
  if (n == 2) {
    CHECK(strcmp(names[0], "first") == 0 && same(terms[0], a));
    CHECK(strcmp(names[1], "second") == 0 && same(terms[1], a_or_b));
  }
  for (size_t i = 0; i < n; ++i) zelk_free(names[i]);
  zelk_free(names);
  zelk_free(terms);

  char** annots = NULL;
  CHECK(zelk_annotated_list_from_smtlib2(env, script, &n, &terms, &annots) == 0);
  CHECK(n == 3);
  if (n == 3) {
    CHECK(same(terms[0], a) && strcmp(annots[0], "named") == 0 && strcmp(annots[1], "first") == 0);
    CHECK(same(terms[1], a_or_b) && strcmp(annots[2], "named") == 0 &&
          strcmp(annots[3], "second") == 0);
    CHECK(same(terms[2], a_or_b) && strcmp(annots[4], "rank") == 0 &&
          strcmp(annots[5], "2") == 0);
  }
  for (size_t i = 0; i < 2 * n; ++i) zelk_free(annots[i]);
  zelk_free(annots);
  zelk_free(terms);
  fclose(f);

  CHECK(same(zelk_from_smtlib1(env, "(benchmark v1 :formula (and a (not b)))"),
             zelk_make_and(env, a, zelk_make_not(env, b))));

  CHECK(ZELK_ERROR_TERM(zelk_from_string(env, "a) (declare-fun c () Bool) (assert c")));
  CHECK(strcmp(zelk_last_error_message(env),
               "a term text holds terms only: unmatched ')' (line: 1)") == 0);
  CHECK(ZELK_ERROR_TERM(zelk_from_smtlib2_file(env, NULL)));
  CHECK(strcmp(zelk_last_error_message(env), "null stream where SMT-LIB input is required") == 0);
  CHECK(ZELK_ERROR_TERM(zelk_from_smtlib1(env, NULL)));
  CHECK(zelk_named_list_from_smtlib2(env, "(assert (! a :named first)", &n, &names, &terms) == -1);

  zelk_destroy_env(env);
  return failures == 0 ? 0 : 1;
}
