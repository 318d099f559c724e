#pragma once
// An environment made through the C interface, destroyed with the test, and
// helpers to declare constants, compare messages and check that an
// environment still works.

#include <gtest/gtest.h>

#include <string>

#include "lintova.h"

// The printed form of a term, or "<null>" when printing gives nothing.
inline std::string term_text(zelk_term t) {
  char* s = zelk_term_repr(t);
  std::string r = s != nullptr ? s : "<null>";
  zelk_free(s);
  return r;
}

class CapiFixture : public ::testing::Test {
 protected:
  CapiFixture() {
    zelk_config cfg = zelk_create_config();
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~CapiFixture() override { zelk_destroy_env(env); }

  zelk_term constant(const char* name, zelk_type sort) {
    return zelk_make_constant(env, zelk_declare_function(env, name, sort));
  }
  zelk_type Bool() { return zelk_get_bool_type(env); }
  zelk_type Int() { return zelk_get_integer_type(env); }
  zelk_type Real() { return zelk_get_rational_type(env); }
  std::string last_error() const { return zelk_last_error_message(env); }

  zelk_env env{};
};

inline bool same(zelk_term a, zelk_term b) { return a.impl == b.impl; }

// After a refusal the environment must still build, decide and answer.
inline void expect_usable(zelk_env env) {
  zelk_term p =
      zelk_make_constant(env, zelk_declare_function(env, "usable_p", zelk_get_bool_type(env)));
  ASSERT_FALSE(ZELK_ERROR_TERM(p)) << zelk_last_error_message(env);
  ASSERT_EQ(zelk_push_backtrack_point(env), 0);
  ASSERT_EQ(zelk_assert_formula(env, p), 0);
  EXPECT_EQ(zelk_solve(env), ZELK_SAT);
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_not(env, p)), 0);
  EXPECT_EQ(zelk_solve(env), ZELK_UNSAT);
  ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
}
