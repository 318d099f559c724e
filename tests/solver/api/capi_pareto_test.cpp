// Pareto fronts through the C interface, one point per incremental check.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "optilintova.h"

namespace capi_pareto {

std::string text(zelk_term t) {
  char* s = zelk_term_repr(t);
  std::string r = s != nullptr ? s : "<null>";
  zelk_free(s);
  return r;
}

struct ParetoEnv {
  ParetoEnv() {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "opt.priority", "par");
    env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~ParetoEnv() { zelk_destroy_env(env); }
  zelk_term int_var(const char* name, int lo, int hi) {
    zelk_term v = zelk_make_constant(env, zelk_declare_function(env, name, zelk_get_integer_type(env)));
    zelk_assert_formula(env, zelk_make_leq(env, num(lo), v));
    zelk_assert_formula(env, zelk_make_leq(env, v, num(hi)));
    return v;
  }
  zelk_term num(int v) { return zelk_make_number(env, std::to_string(v).c_str()); }
  zelk_env env;
};

TEST(CapiPareto, IncrementalChecksWalkTheFront) {
  ParetoEnv p;
  zelk_term x = p.int_var("x", 0, 3);
  zelk_term y = p.int_var("y", 0, 3);
  zelk_assert_formula(p.env, zelk_make_leq(p.env, zelk_make_plus(p.env, x, y), p.num(3)));
  zelk_objective ox = zelk_make_maximize(p.env, x);
  zelk_objective oy = zelk_make_maximize(p.env, y);
  ASSERT_EQ(zelk_assert_objective(p.env, ox), 0);
  ASSERT_EQ(zelk_assert_objective(p.env, oy), 0);
  const std::set<std::pair<std::string, std::string>> front = {
      {"0", "3"}, {"1", "2"}, {"2", "1"}, {"3", "0"}};
  for (int round = 0; round < 2; ++round) {
    std::set<std::pair<std::string, std::string>> seen;
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(zelk_solve(p.env), ZELK_SAT) << zelk_last_error_message(p.env);
      const auto point = std::make_pair(text(zelk_get_model_value(p.env, x)),
                                        text(zelk_get_model_value(p.env, y)));
      EXPECT_TRUE(seen.insert(point).second) << point.first << "," << point.second;
      EXPECT_EQ(text(zelk_objective_value_term(p.env, ox, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
                point.first);
    }
    EXPECT_EQ(seen, front);
    // Exhausted: unsat, then the next check starts over.
    EXPECT_EQ(zelk_solve(p.env), ZELK_UNSAT);
  }
  // A new formula restarts the enumeration: after one point, x >= 2 leaves
  // the two points with x >= 2, both found again.
  ASSERT_EQ(zelk_solve(p.env), ZELK_SAT);
  zelk_assert_formula(p.env, zelk_make_leq(p.env, p.num(2), x));
  std::set<std::string> xs;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(zelk_solve(p.env), ZELK_SAT);
    xs.insert(text(zelk_get_model_value(p.env, x)));
  }
  EXPECT_EQ(xs, (std::set<std::string>{"2", "3"}));
  EXPECT_EQ(zelk_solve(p.env), ZELK_UNSAT);
  zelk_destroy_objective(p.env, ox);
  zelk_destroy_objective(p.env, oy);
}

TEST(CapiPareto, OneObjectiveAnswersItsOptimumThenUnsat) {
  ParetoEnv p;
  zelk_term x = p.int_var("x", 0, 3);
  zelk_objective ox = zelk_make_maximize(p.env, x);
  ASSERT_EQ(zelk_assert_objective(p.env, ox), 0);
  for (zelk_result expected : {ZELK_SAT, ZELK_UNSAT, ZELK_SAT}) {
    EXPECT_EQ(zelk_solve(p.env), expected) << zelk_last_error_message(p.env);
  }
  EXPECT_EQ(text(zelk_get_model_value(p.env, x)), "3");
  zelk_destroy_objective(p.env, ox);
}

}  // namespace capi_pareto
