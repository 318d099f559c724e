// A stop asked while a check is still preprocessing its formulas: the
// termination test is polled on the road that sends many formulas down (the
// conjunction of a level, top-level propagation, constraint encoding, the
// clauses), so a test that answers "stop" at its k-th poll ends the check
// undecided after exactly k polls, before every atom has reached the SAT
// engine; the next check, left to run, answers and its model holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

using capi_test::stop_at_poll;
using capi_test::StopCounter;

constexpr int kFormulas = 400;

// Formulas whose preprocessing is all the work: bounds, one conjunction of
// bounds, and bounds over term if-then-else that the encoder replaces.
struct StopShape {
  const char* name;
  std::string (*formula)(int i);
  bool one_conjunction;
};

std::string bound(int i) { return "(<= v" + std::to_string(i) + " 7)"; }
std::string ite_bound(int i) {
  const std::string k = std::to_string(i);
  return "(<= (ite q" + k + " v" + k + " (- v" + k + ")) 7)";
}

const StopShape kStopShapes[] = {
    {"bounds", bound, false},
    {"one_conjunction", bound, true},
    {"ite_bounds", ite_bound, false},
};

std::string declarations(int i) {
  const std::string k = std::to_string(i);
  return "(declare-fun v" + k + " () Int)(declare-fun q" + k + " () Bool)";
}

// The shape's assertions, as terms of `env`.
std::vector<zelk_term> read_shape(zelk_env env, const StopShape& shape) {
  std::vector<std::string> scripts;
  if (shape.one_conjunction) {
    std::string decls;
    std::string body;
    for (int i = 0; i < kFormulas; ++i) {
      decls += declarations(i);
      body += " " + shape.formula(i);
    }
    scripts.push_back(decls + "(assert (and" + body + "))");
  } else {
    for (int i = 0; i < kFormulas; ++i) {
      scripts.push_back(declarations(i) + "(assert " + shape.formula(i) + ")");
    }
  }
  std::vector<zelk_term> out;
  for (const std::string& script : scripts) {
    zelk_term t = zelk_from_smtlib2(env, script.c_str());
    EXPECT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(env);
    out.push_back(t);
  }
  return out;
}

TEST(CapiPreprocessingStopTest, StopIsHeardBeforeTheAtomsReachTheEngine) {
  for (const StopShape& shape : kStopShapes) {
    for (long stop_at : {1L, kFormulas / 2L, kFormulas + kFormulas / 2L, 2L * kFormulas}) {
      const std::string where = std::string(shape.name) + " stop at poll " + std::to_string(stop_at);
      capi_test::OptionsEnv e({});
      const std::vector<zelk_term> formulas = read_shape(e.env, shape);
      for (zelk_term f : formulas) ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << where;
      StopCounter counter;
      counter.stop_at = stop_at;
      ASSERT_EQ(zelk_set_termination_test(e.env, stop_at_poll, &counter), 0);
      EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN) << where;
      // Heard at once, and before the last bound reached the engine.
      EXPECT_EQ(counter.polls, stop_at) << where;
      zelk::Environment* inner = static_cast<zelk::capi::EnvRecord*>(e.env.impl)->environment;
      EXPECT_LT(inner->get_dpll()->num_vars(), kFormulas) << where;
      // Left to run, the next check rebuilds what the stop left half done.
      counter.stop_at = 0;
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << where << ": " << zelk_last_error_message(e.env);
      capi_test::expect_model_satisfies(e.env, formulas);
    }
  }
}

}  // namespace
