// A stop asked while a check is still preprocessing its formulas: the
// termination test is polled on the road that sends many formulas down (the
// conjunction of a level, top-level propagation, constraint encoding, the
// clauses), so a test that answers "stop" at its k-th poll ends the check
// undecided after exactly k polls, before every atom has reached the SAT
// engine; the next check, left to run, answers and its model holds.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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
      zelk::Environment* inner = zelk::capi::env_record(e.env)->environment;
      EXPECT_LT(inner->get_dpll()->num_vars(), kFormulas) << where;
      // Left to run, the next check rebuilds what the stop left half done.
      counter.stop_at = 0;
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << where << ": " << zelk_last_error_message(e.env);
      capi_test::expect_model_satisfies(e.env, formulas);
    }
  }
}

// A long input: a read of a chain of writes at numerals (the array pass, and
// the arithmetic solver's walks over atoms that hold the chain), or a sum of
// many constants.
struct LongShape {
  const char* name;
  const char* array_mode;
  std::string script;
};

std::string write_chain(int n) {
  std::string decls = "(declare-fun a () (Array Int Int))(declare-fun k () Int)";
  std::string chain = "a";
  for (int i = 0; i < n; ++i) {
    const std::string v = capi_test::numbered("v", i);
    decls += "(declare-fun " + v + " () Int)";
    chain = "(store " + chain + " " + std::to_string(i) + " " + v + ")";
  }
  return decls + "(assert (= (select " + chain + " k) 7))";
}

std::string long_sum(int n) {
  std::string decls;
  std::string sum = "(+";
  for (int i = 0; i < n; ++i) {
    const std::string v = capi_test::numbered("v", i);
    decls += "(declare-fun " + v + " () Int)";
    sum += " " + v;
  }
  return decls + "(assert (= " + sum + ") 7))";
}

// The stop asked at polls spread over a whole check of a long input (their
// number counted on an unstopped check of the same input): heard at the poll
// it was asked at, and the next check, left to run, answers with a model of
// the formula, whatever pass the stop interrupted.
TEST(CapiPreprocessingStopTest, LongInputsHearTheStopWhereverItComes) {
  const LongShape shapes[] = {
      {"writes, array mode 0", "0", write_chain(60)},
      {"writes, array mode 1", "1", write_chain(60)},
      {"writes, array mode 2", "2", write_chain(60)},
      {"sum", "0", long_sum(1000)},
  };
  for (const LongShape& shape : shapes) {
    long polls = 0;
    {
      capi_test::OptionsEnv e(std::vector<std::pair<const char*, const char*>>{{"theory.arr.mode", shape.array_mode}});
      ASSERT_EQ(zelk_assert_formula(e.env, zelk_from_smtlib2(e.env, shape.script.c_str())), 0)
          << zelk_last_error_message(e.env);
      StopCounter counter;
      ASSERT_EQ(zelk_set_termination_test(e.env, stop_at_poll, &counter), 0);
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << shape.name << ": " << zelk_last_error_message(e.env);
      polls = counter.polls;
    }
    ASSERT_GT(polls, 8) << shape.name;
    for (long stop_at : {1L, polls / 4, polls / 2, 3 * polls / 4, polls - 1}) {
      const std::string where = std::string(shape.name) + " stop at poll " + std::to_string(stop_at) +
                                " of " + std::to_string(polls);
      capi_test::OptionsEnv e(std::vector<std::pair<const char*, const char*>>{{"theory.arr.mode", shape.array_mode}});
      const zelk_term f = zelk_from_smtlib2(e.env, shape.script.c_str());
      ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << where;
      StopCounter counter;
      counter.stop_at = stop_at;
      ASSERT_EQ(zelk_set_termination_test(e.env, stop_at_poll, &counter), 0);
      EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN) << where;
      EXPECT_STREQ(zelk_last_error_message(e.env), "user-requested termination") << where;
      EXPECT_EQ(counter.polls, stop_at) << where;
      counter.stop_at = 0;
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << where << ": " << zelk_last_error_message(e.env);
      capi_test::expect_model_satisfies(e.env, {f});
    }
  }
}

}  // namespace

namespace {

// x * y = 77 over `width` bits.
std::string wide_product(int width) {
  const std::string w = std::to_string(width);
  return "(declare-fun x () (_ BitVec " + w + "))(declare-fun y () (_ BitVec " + w +
         "))(assert (= (bvmul x y) (_ bv77 " + w + ")))";
}

// The bit-blaster's multiplier grows with the square of the width: it polls
// once per row, so a wide product hears the stop while its circuit is being
// built (before, the stop waited for the next term: a handful of polls in
// all, whatever the width). A stop anywhere among those polls ends the check
// at that poll, and the next one, left to run, answers with a model whose
// product is 77.
TEST(CapiPreprocessingStopTest, WideProductsPollWhileTheirCircuitIsBuilt) {
  constexpr int kWidth = 96;
  for (const char* eager : {"true", "false"}) {
    const std::vector<std::pair<const char*, const char*>> options{{"theory.bv.eager", eager}};
    long polls = 0;
    {
      capi_test::OptionsEnv e(options);
      ASSERT_EQ(zelk_assert_formula(e.env, zelk_from_smtlib2(e.env, wide_product(kWidth).c_str())),
                0)
          << zelk_last_error_message(e.env);
      StopCounter counter;
      ASSERT_EQ(zelk_set_termination_test(e.env, stop_at_poll, &counter), 0);
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << eager << ": " << zelk_last_error_message(e.env);
      polls = counter.polls;
    }
    EXPECT_GE(polls, kWidth) << "eager " << eager;
    for (long stop_at : {1L, polls / 3, polls / 2, polls - 1}) {
      const std::string where = std::string("eager ") + eager + " stop at poll " +
                                std::to_string(stop_at) + " of " + std::to_string(polls);
      capi_test::OptionsEnv e(options);
      const zelk_term f = zelk_from_smtlib2(e.env, wide_product(kWidth).c_str());
      ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << where;
      StopCounter counter;
      counter.stop_at = stop_at;
      ASSERT_EQ(zelk_set_termination_test(e.env, stop_at_poll, &counter), 0);
      EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN) << where;
      EXPECT_STREQ(zelk_last_error_message(e.env), "user-requested termination") << where;
      EXPECT_EQ(counter.polls, stop_at) << where;
      counter.stop_at = 0;
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << where << ": " << zelk_last_error_message(e.env);
      capi_test::expect_model_satisfies(e.env, {f});
    }
  }
}

}  // namespace

namespace {

// A long sum handed in as the one assumption: the arithmetic and equality
// solvers are told it inside the check, node by node. A stop at any poll of
// the check ends it there, and the next check, left to run, answers with a
// model of the sum.
TEST(CapiPreprocessingStopTest, ALongSumAssumedHearsTheStopWhereverItComes) {
  const std::string script = long_sum(10000);
  long polls = 0;
  {
    capi_test::OptionsEnv e({});
    zelk_term f = zelk_from_smtlib2(e.env, script.c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(e.env);
    StopCounter counter;
    ASSERT_EQ(zelk_set_termination_test(e.env, stop_at_poll, &counter), 0);
    ASSERT_EQ(zelk_solve_with_assumptions(e.env, &f, 1), ZELK_SAT) << zelk_last_error_message(e.env);
    polls = counter.polls;
  }
  ASSERT_GT(polls, 2);
  for (long stop_at : {1L, polls / 3, polls / 2, polls - 1}) {
    const std::string where = "stop at poll " + std::to_string(stop_at) + " of " + std::to_string(polls);
    capi_test::OptionsEnv e({});
    zelk_term f = zelk_from_smtlib2(e.env, script.c_str());
    StopCounter counter;
    counter.stop_at = stop_at;
    ASSERT_EQ(zelk_set_termination_test(e.env, stop_at_poll, &counter), 0);
    EXPECT_EQ(zelk_solve_with_assumptions(e.env, &f, 1), ZELK_UNKNOWN) << where;
    EXPECT_STREQ(zelk_last_error_message(e.env), "user-requested termination") << where;
    EXPECT_EQ(counter.polls, stop_at) << where;
    counter.stop_at = 0;
    ASSERT_EQ(zelk_solve_with_assumptions(e.env, &f, 1), ZELK_SAT)
        << where << ": " << zelk_last_error_message(e.env);
    capi_test::expect_model_satisfies(e.env, {f});
  }
}

}  // namespace
