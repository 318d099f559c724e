// Lemma lifting through the C interface, with the tests' MaxSAT engine
// behind the callback record: what the MaxSAT engine is told and asked, the
// refusals, and answers that hold up across checks and interruptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "optilintova.h"
#include "test_maxsat.hpp"

namespace capi_lemlift {

using testmaxsat::TestMaxSat;

std::string text(zelk_term t) { return term_text(t); }

// An optimising environment whose soft-formula objectives go to `maxsat`.
struct LemLift {
  explicit LemLift(bool share_learnt = false, bool set_engine = true) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "opt.maxsmt_engine", "ext");
    if (share_learnt) zelk_set_option(cfg, "maxdpll.share_learnt_clauses", "true");
    env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    engine = zelk_create_ext_maxsat_engine(maxsat.callbacks());
    if (set_engine) {
      EXPECT_EQ(zelk_set_ext_maxsat_engine(env, engine), 0);
    }
  }
  ~LemLift() {
    if (objective.impl != nullptr) zelk_destroy_objective(env, objective);
    zelk_destroy_env(env);
    zelk_destroy_ext_maxsat_engine(engine);
  }
  zelk_term constant(const char* name, zelk_type t) {
    return zelk_make_constant(env, zelk_declare_function(env, name, t));
  }
  zelk_term num(const char* v) { return zelk_make_number(env, v); }
  zelk_term leq(zelk_term a, zelk_term b) { return zelk_make_leq(env, a, b); }
  void soft(zelk_term f, const char* w) {
    ASSERT_EQ(zelk_assert_soft_formula(env, f, num(w), "cost"), 0) << zelk_last_error_message(env);
  }
  void objective_on_cost(bool maximize = false) {
    zelk_term id = zelk_make_constant(env, zelk_find_decl(env, "cost"));
    objective = maximize ? zelk_make_maximize(env, id) : zelk_make_minimize(env, id);
    ASSERT_EQ(zelk_assert_objective(env, objective), 0);
  }
  std::string optimum() {
    return text(zelk_objective_value_term(env, objective, ZELK_OPTIMUM, zelk_term{}, zelk_term{}));
  }

  TestMaxSat maxsat;
  zelk_env env;
  zelk_ext_maxsat_engine engine;
  zelk_objective objective{nullptr};
};

// The MaxSAT engine's preference per variable (weight when false less
// weight when true), sorted, zeros left out: the soft literals' weights and,
// for each open backtrack point, more than all of them together.
std::vector<std::int64_t> preferences(const TestMaxSat& m) {
  std::map<int, std::int64_t> net = m.if_false;
  for (const auto& [v, w] : m.if_true) net[v] -= w;
  std::vector<std::int64_t> out;
  for (const auto& [v, w] : net) {
    if (w != 0) out.push_back(w);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// x, y in 0..3 with x + y <= 3 and soft wishes that pull apart: the
// optimum needs the arithmetic, so the SMT search refutes proposals and
// lemmas are lifted.
void pulled_apart(LemLift& l) {
  zelk_term x = l.constant("x", zelk_get_integer_type(l.env));
  zelk_term y = l.constant("y", zelk_get_integer_type(l.env));
  for (zelk_term v : {x, y}) {
    zelk_assert_formula(l.env, l.leq(l.num("0"), v));
    zelk_assert_formula(l.env, l.leq(v, l.num("3")));
  }
  zelk_assert_formula(l.env, l.leq(zelk_make_plus(l.env, x, y), l.num("3")));
  l.soft(l.leq(l.num("3"), x), "4");
  l.soft(l.leq(l.num("2"), y), "3");
  l.soft(l.leq(zelk_make_plus(l.env, y, l.num("1")), x), "2");
  l.objective_on_cost();
}

TEST(CapiLemLift, SatisfiableSoftLiteralsNeedNoMaxSatCall) {
  LemLift l;
  zelk_term x = l.constant("x", zelk_get_integer_type(l.env));
  zelk_assert_formula(l.env, l.leq(x, l.num("5")));
  l.soft(l.leq(l.num("2"), x), "3");
  l.soft(l.leq(x, l.num("4")), "1");
  l.objective_on_cost();
  ASSERT_EQ(zelk_solve(l.env), ZELK_SAT) << zelk_last_error_message(l.env);
  capi_test::expect_model_satisfies_assertions(l.env);
  EXPECT_EQ(l.optimum(), "0");
  EXPECT_EQ(l.maxsat.solve_calls, 0);
  // The soft units and the problem's clauses were told all the same.
  const std::vector<std::int64_t> p = preferences(l.maxsat);
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 3);
  for (std::size_t i = 2; i < p.size(); ++i) EXPECT_EQ(p[i], 5);
  EXPECT_FALSE(l.maxsat.hard.empty());
}

TEST(CapiLemLift, RefutedProposalsLiftLemmasAndTwoChecksAgree) {
  LemLift l;
  pulled_apart(l);
  // Best: x = 3, y = 0 pays y >= 2 (3); x = 1, y = 2 pays 4 + 2.
  ASSERT_EQ(zelk_solve(l.env), ZELK_SAT) << zelk_last_error_message(l.env);
  capi_test::expect_model_satisfies_assertions(l.env);
  EXPECT_EQ(l.optimum(), "3");
  EXPECT_GE(l.maxsat.solve_calls, 1);
  const std::vector<std::int64_t> first = preferences(l.maxsat);
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0], 2);
  ASSERT_EQ(zelk_solve(l.env), ZELK_SAT) << zelk_last_error_message(l.env);
  EXPECT_EQ(l.optimum(), "3");
  // Nothing changed: the MaxSAT engine holds each weight once, not twice.
  EXPECT_EQ(preferences(l.maxsat), first);
  ASSERT_EQ(zelk_load_objective_model(l.env, l.objective), 0);
  zelk_term x = zelk_make_constant(l.env, zelk_find_decl(l.env, "x"));
  EXPECT_EQ(text(zelk_get_model_value(l.env, x)), "3");
}

TEST(CapiLemLift, BacktrackPointsTakeTheirClausesAlong) {
  LemLift l;
  pulled_apart(l);
  zelk_term x = zelk_make_constant(l.env, zelk_find_decl(l.env, "x"));
  zelk_term y = zelk_make_constant(l.env, zelk_find_decl(l.env, "y"));
  ASSERT_EQ(zelk_solve(l.env), ZELK_SAT) << zelk_last_error_message(l.env);
  capi_test::expect_model_satisfies_assertions(l.env);
  EXPECT_EQ(l.optimum(), "3");
  // Inside a point: x <= 1 costs 4 + 2 at best; a new soft formula y <= 0
  // of weight 1 adds 1 unless y = 0 (x = 1, y = 0 pays 4 + 3).
  ASSERT_EQ(zelk_push_backtrack_point(l.env), 0);
  zelk_assert_formula(l.env, l.leq(x, l.num("1")));
  ASSERT_EQ(zelk_solve(l.env), ZELK_SAT) << zelk_last_error_message(l.env);
  capi_test::expect_model_satisfies_assertions(l.env);
  EXPECT_EQ(l.optimum(), "6");
  l.soft(l.leq(y, l.num("0")), "1");
  ASSERT_EQ(zelk_solve(l.env), ZELK_SAT) << zelk_last_error_message(l.env);
  capi_test::expect_model_satisfies_assertions(l.env);
  EXPECT_EQ(l.optimum(), "7");
  zelk_assert_formula(l.env, l.leq(l.num("2"), x));
  EXPECT_EQ(zelk_solve(l.env), ZELK_UNSAT);
  ASSERT_EQ(zelk_pop_backtrack_point(l.env), 0);
  // Gone with the point: the bound on x and the soft formula.
  ASSERT_EQ(zelk_solve(l.env), ZELK_SAT) << zelk_last_error_message(l.env);
  capi_test::expect_model_satisfies_assertions(l.env);
  EXPECT_EQ(l.optimum(), "3");
}

TEST(CapiLemLift, RefusalsInTheSystemsWords) {
  const std::string long_weights =
      "external maxsat engine requires weights that can be represented with a long variable.";
  {
    // A fractional weight is refused before the MaxSAT engine is asked.
    LemLift l;
    zelk_term a = l.constant("a", zelk_get_bool_type(l.env));
    zelk_assert_formula(l.env, zelk_make_not(l.env, a));
    l.soft(a, "1/2");
    l.objective_on_cost();
    EXPECT_EQ(zelk_solve(l.env), ZELK_UNKNOWN);
    EXPECT_EQ(zelk_last_error_message(l.env), long_weights);
    EXPECT_EQ(l.maxsat.solve_calls, 0);
    EXPECT_EQ(l.maxsat.soft_calls, 0);
  }
  {
    LemLift l(false, false);
    zelk_term a = l.constant("a", zelk_get_bool_type(l.env));
    l.soft(a, "1");
    l.objective_on_cost();
    EXPECT_EQ(zelk_solve(l.env), ZELK_UNKNOWN);
    EXPECT_EQ(std::string(zelk_last_error_message(l.env)), "external maxsat engine not set");
    // Too late now: the engine would miss what is asserted.
    EXPECT_EQ(zelk_set_ext_maxsat_engine(l.env, l.engine), -1);
    EXPECT_EQ(std::string(zelk_last_error_message(l.env)),
              "can't set maxsat assistent, assertion stack is not empty");
    EXPECT_EQ(zelk_unset_ext_maxsat_engine(l.env), -1);
  }
  EXPECT_TRUE(ZELK_ERROR_EXT_MAXSAT_ENGINE(zelk_create_ext_maxsat_engine(nullptr)));
}

TEST(CapiLemLift, LearntClausesReachTheEngineOnlyWhenShared) {
  for (const bool share : {false, true}) {
    LemLift l(share);
    pulled_apart(l);
    ASSERT_EQ(zelk_solve(l.env), ZELK_SAT) << zelk_last_error_message(l.env);
    capi_test::expect_model_satisfies_assertions(l.env);
    EXPECT_EQ(l.optimum(), "3");
    int learnt = 0;
    for (int f : l.maxsat.flags) learnt += f == 0 ? 1 : 0;
    if (share) {
      EXPECT_GT(learnt, 0);
    } else {
      EXPECT_EQ(learnt, 0);
    }
  }
}

int stop_after(void* data) {
  int* left = static_cast<int*>(data);
  return --*left < 0 ? 1 : 0;
}

TEST(CapiLemLift, AnInterruptedCheckLeavesTheDepthAsBefore) {
  for (int budget : {0, 1, 3, 8}) {
    LemLift l;
    pulled_apart(l);
    const std::size_t before = zelk_num_backtrack_points(l.env);
    int left = budget;
    zelk_set_termination_test(l.env, stop_after, &left);
    const zelk_result r = zelk_solve(l.env);
    zelk_set_termination_test(l.env, nullptr, nullptr);
    const std::size_t after_stop = zelk_num_backtrack_points(l.env);
    ASSERT_EQ(zelk_solve(l.env), ZELK_SAT) << budget << " " << zelk_last_error_message(l.env);
    capi_test::expect_model_satisfies_assertions(l.env);
    EXPECT_EQ(l.optimum(), "3") << budget;
    // Only the soft-formula manager's own point stays open after a check,
    // interrupted or not.
    EXPECT_EQ(after_stop, zelk_num_backtrack_points(l.env)) << budget << " " << r;
    EXPECT_LE(after_stop, before + 1) << budget;
  }
}

}  // namespace capi_lemlift
