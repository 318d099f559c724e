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
  explicit ParetoEnv(bool callback = false) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "opt.priority", "par");
    if (callback) zelk_set_option(cfg, "opt.par.mode", "callback");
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

// Counts the points and each point's objectives; stops after `stop_after`.
struct Seen {
  int points = 0;
  int stop_after = 100;
  int objectives = 0;
};

int count_points(zelk_objective_iterator objectives, zelk_model_iterator model, void* data) {
  auto* seen = static_cast<Seen*>(data);
  ++seen->points;
  zelk_objective o;
  while (zelk_objective_iterator_next(objectives, &o) == 0) ++seen->objectives;
  EXPECT_EQ(zelk_model_iterator_has_next(model), 1);
  return seen->points < seen->stop_after ? 1 : 0;
}

TEST(CapiPareto, CallbackModeHandsEveryPointToTheHandler) {
  struct Case {
    int stop_after;
    int points;
  };
  for (const Case c : {Case{1, 1}, Case{100, 4}}) {
    ParetoEnv p(true);
    zelk_term x = p.int_var("x", 0, 3);
    zelk_term y = p.int_var("y", 0, 3);
    zelk_assert_formula(p.env, zelk_make_leq(p.env, zelk_make_plus(p.env, x, y), p.num(3)));
    zelk_objective ox = zelk_make_maximize(p.env, x);
    zelk_objective oy = zelk_make_maximize(p.env, y);
    ASSERT_EQ(zelk_assert_objective(p.env, ox), 0);
    ASSERT_EQ(zelk_assert_objective(p.env, oy), 0);
    // Without a handler the check is refused.
    EXPECT_EQ(zelk_solve(p.env), ZELK_UNKNOWN);
    EXPECT_EQ(std::string(zelk_last_error_message(p.env)),
              "pareto optimizer: pareto handler was not set.");
    Seen seen;
    seen.stop_after = c.stop_after;
    zelk_pareto_model_handler h = zelk_create_pareto_model_handler(count_points, &seen);
    ASSERT_EQ(zelk_set_pareto_model_handler(p.env, h), 0);
    ASSERT_EQ(zelk_solve(p.env), ZELK_SAT) << zelk_last_error_message(p.env);
    EXPECT_EQ(seen.points, c.points);
    EXPECT_EQ(seen.objectives, 2 * c.points);
    if (c.stop_after == 1) {
      // The check keeps the point the handler stopped at.
      const int vx = std::stoi(text(zelk_get_model_value(p.env, x)));
      const int vy = std::stoi(text(zelk_get_model_value(p.env, y)));
      EXPECT_EQ(vx + vy, 3);
    } else {
      EXPECT_EQ(zelk_objective_result(p.env, ox), -1);
    }
    // A handler made without a callback fails the check.
    zelk_pareto_model_handler none = zelk_create_pareto_model_handler(nullptr, nullptr);
    ASSERT_EQ(zelk_set_pareto_model_handler(p.env, none), 0);
    EXPECT_EQ(zelk_solve(p.env), ZELK_UNKNOWN);
    EXPECT_EQ(std::string(zelk_last_error_message(p.env)),
              "a model was found, but no zelk_opt_model_callback was set");
    ASSERT_EQ(zelk_unset_pareto_model_handler(p.env), 0);
    zelk_destroy_pareto_model_handler(none);
    zelk_destroy_pareto_model_handler(h);
    zelk_destroy_objective(p.env, ox);
    zelk_destroy_objective(p.env, oy);
  }
}

}  // namespace capi_pareto
