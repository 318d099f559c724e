// Checks of an optimising environment after the objective cuts of an
// earlier check were taken back: a cut's bound on an objective variable
// goes, and a later check whose simplex meets a conflict falls back to the
// assignment saved before it. Each answer is checked, not compared: a
// satisfiable one has a model making every assertion and assumption true,
// and every answer is a fresh plain environment's over the same formulas;
// the last check, repeated, answers the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "optilintova.h"

namespace {

using capi_test::expect_model_satisfies;
using capi_test::fresh_answer;

enum class Op { kAssert, kMinimize, kCheck };

struct Step {
  Op op;
  // The formula or objective; for a check, its assumptions.
  std::vector<const char*> terms;
};

struct FallbackCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> options;
  std::vector<const char*> bools;
  std::vector<const char*> reals;
  std::vector<Step> steps;
};

// Cut down from a call sequence that answered sat, with a model breaking an
// assertion, after a check under assumptions had refuted them.
const FallbackCase kFallbackCases[] = {
    {"lex_cuts_taken_back_before_assumption_check",
     {{"opt.priority", "lex"}},
     {"b2"},
     {"r0", "r1", "r2", "r3", "r4"},
     {{Op::kAssert, {"(<= (- 20.0) r0)"}},
      {Op::kMinimize, {"(+ (* (- 1.0) r0) (* (- 4.0) r4) (* (- 2.0) r2))"}},
      {Op::kMinimize, {"(+ (* (- 3.0) r1) (* 3.0 r2))"}},
      {Op::kMinimize, {"(* (- 2.0) r2)"}},
      {Op::kAssert,
       {"(not (=> (= (+ (* (/ 3 3) r4) r0 (* (/ 4 3) r3)) (- 5.0)) "
        "(>= (+ (* 4.0 r4) (* (- 2.0) r2) (* (- 1.0) r4)) (- 10.0))))"}},
      {Op::kAssert,
       {"(and b2 (=> (< r0 r4) (< (+ (* (- 3.0) r1) (* (- (/ 3 3)) r3) (* 2.0 r0)) 9.0)))"}},
      {Op::kAssert, {"(>= (+ (* (- 3.0) r1) (* (- (/ 3 3)) r0)) (- 6.0))"}},
      {Op::kCheck, {"(not b2)"}},
      {Op::kAssert, {"(not (< r2 r1))"}},
      {Op::kAssert, {"(or (not b2) (>= (+ r3 (* (- (/ 2 3)) r2)) (- 1.0)))"}},
      {Op::kCheck, {}},
      {Op::kAssert, {"(not (<= (+ (* (- 2.0) r0) (* (/ 2 3) r0) (* 4.0 r1)) (- 2.0)))"}},
      {Op::kCheck, {"(>= (+ (* (- 1.0) r0) (* (- 3.0) r3)) 4.0)"}}}},
};

class OptSimplexFallback : public ::testing::TestWithParam<FallbackCase> {};

zelk_term parse(zelk_env env, const char* text) {
  zelk_term t = zelk_from_string(env, text);
  EXPECT_FALSE(ZELK_ERROR_TERM(t)) << text << ": " << zelk_last_error_message(env);
  return t;
}

zelk_result checked_answer(zelk_env env, const std::vector<zelk_term>& asserted,
                           const std::vector<zelk_term>& assumed) {
  std::vector<zelk_term> a(assumed);
  const zelk_result r =
      a.empty() ? zelk_solve(env) : zelk_solve_with_assumptions(env, a.data(), a.size());
  std::vector<zelk_term> all(asserted);
  all.insert(all.end(), assumed.begin(), assumed.end());
  EXPECT_EQ(r, fresh_answer(env, all));
  if (r == ZELK_SAT) expect_model_satisfies(env, all);
  return r;
}

TEST_P(OptSimplexFallback, EveryAnswerHoldsUp) {
  const FallbackCase& c = GetParam();
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  for (const auto& [name, value] : c.options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0) << name;
  zelk_env env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  for (const char* b : c.bools) zelk_declare_function(env, b, zelk_get_bool_type(env));
  for (const char* r : c.reals) zelk_declare_function(env, r, zelk_get_rational_type(env));
  std::vector<zelk_term> asserted;
  std::vector<zelk_term> last_assumed;
  zelk_result last = ZELK_UNKNOWN;
  for (const Step& s : c.steps) {
    switch (s.op) {
      case Op::kAssert:
        asserted.push_back(parse(env, s.terms[0]));
        ASSERT_EQ(zelk_assert_formula(env, asserted.back()), 0) << zelk_last_error_message(env);
        break;
      case Op::kMinimize:
        ASSERT_EQ(zelk_assert_objective(env, zelk_make_minimize(env, parse(env, s.terms[0]))), 0)
            << zelk_last_error_message(env);
        break;
      case Op::kCheck:
        last_assumed.clear();
        for (const char* t : s.terms) last_assumed.push_back(parse(env, t));
        last = checked_answer(env, asserted, last_assumed);
        break;
    }
  }
  EXPECT_EQ(checked_answer(env, asserted, last_assumed), last);
  zelk_destroy_env(env);
}

INSTANTIATE_TEST_SUITE_P(Cases, OptSimplexFallback, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
