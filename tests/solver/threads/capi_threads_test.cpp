// Environments on different threads at the same time, through the public
// interface only: each thread makes its own configuration and environment
// and runs the whole cycle (terms built and read from SMT-LIB text over
// Int, Real with large numbers, bit-vectors and floating point; a
// satisfiable check whose model satisfies every assertion; an unsatisfiable
// check under a backtrack point with its core; a refused call whose message
// names this thread's own symbol). Built on its own so that a
// ThreadSanitizer build of the library runs it quickly.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lintova.h"

namespace {

// Why the cycle of thread `id` failed, or "" when it passed.
std::string run_cycle(int id) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "unsat_core_generation", "3");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  if (ZELK_ERROR_ENV(env)) return "no environment";
  std::string failure;
  auto fail = [&](const std::string& what) {
    if (failure.empty()) failure = what + ": " + zelk_last_error_message(env);
  };
  const std::string k = std::to_string(id);
  const std::string script =
      "(declare-fun x () Int)(declare-fun y () Int)(declare-fun r () Real)"
      "(declare-fun b () (_ BitVec 16))(declare-fun f () (_ FloatingPoint 8 24))"
      "(declare-fun c" + k + " () Bool)"
      "(assert (= (+ x y) " + std::to_string(10 + id) + "))"
      "(assert (<= (+ 2 " + k + ") (- x y)))"
      "(assert (= (* 7 r) (/ 100000000000000000000000000001 3)))"
      "(assert (= (bvadd b #x0010) (bvmul #x0003 ((_ zero_extend 8) ((_ extract 7 0) b)))))"
      "(assert (fp.eq (fp.add RNE f ((_ to_fp 8 24) RNE 1.5)) ((_ to_fp 8 24) RNE 4.25)))"
      "(assert (or c" + k + " (< x 100)))";
  std::vector<zelk_term> assertions;
  zelk_term all = zelk_from_smtlib2(env, script.c_str());
  if (ZELK_ERROR_TERM(all)) fail("script");
  if (failure.empty()) {
    // One assertion built here besides those read.
    zelk_decl x = zelk_find_decl(env, "x");
    zelk_term bound = zelk_make_leq(env, zelk_make_constant(env, x), zelk_make_int_number(env, 50));
    assertions = {all, bound};
    for (zelk_term a : assertions) {
      if (zelk_assert_formula(env, a) != 0) fail("assert");
    }
  }
  if (failure.empty() && zelk_solve(env) != ZELK_SAT) fail("first check");
  if (failure.empty()) {
    zelk_model model = zelk_get_model(env);
    for (zelk_term a : assertions) {
      zelk_term v = zelk_model_eval(model, a);
      if (ZELK_ERROR_TERM(v) || zelk_term_is_true(env, v) != 1) fail("model check");
    }
    zelk_destroy_model(model);
  }
  if (failure.empty()) {
    zelk_push_backtrack_point(env);
    zelk_term negative = zelk_from_smtlib2(env, "(assert (< (+ x y) 0))");
    if (zelk_assert_formula(env, negative) != 0) fail("assert under the point");
    if (failure.empty() && zelk_solve(env) != ZELK_UNSAT) fail("second check");
    size_t n = 0;
    zelk_term* core = failure.empty() ? zelk_get_unsat_core(env, &n) : nullptr;
    if (failure.empty() && (core == nullptr || n == 0)) fail("core");
    zelk_free(core);
    if (zelk_pop_backtrack_point(env) != 0) fail("pop");
    if (failure.empty() && zelk_solve(env) != ZELK_SAT) fail("check after the pop");
  }
  if (failure.empty()) {
    // A refusal on this environment: the message read back is this
    // thread's, naming its own constant.
    const std::string name = "c" + k;
    zelk_decl d = zelk_declare_function(env, name.c_str(), zelk_get_integer_type(env));
    const std::string message = zelk_last_error_message(env);
    if (!ZELK_ERROR_DECL(d)) {
      failure = "redeclaration accepted";
    } else if (message.find("`" + name + "'") == std::string::npos) {
      failure = "message of another thread: " + message;
    }
  }
  zelk_destroy_env(env);
  return failure;
}

// Handles made and destroyed again and again in an environment of thread
// `id`: each destroyed one is refused, the live ones answer, while the
// other threads do the same in theirs (every thread looks its handles up
// in the one register). Why it failed, or "" when it passed.
std::string churn_handles(int id) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  if (ZELK_ERROR_ENV(env)) return "no environment";
  std::string failure;
  zelk_term x =
      zelk_make_constant(env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
  zelk_term value = zelk_make_int_number(env, id);
  zelk_assert_formula(env, zelk_make_equal(env, x, value));
  if (zelk_solve(env) != ZELK_SAT) failure = "check";
  for (int round = 0; round < 200 && failure.empty(); ++round) {
    zelk_model old = zelk_get_model(env);
    zelk_model_iterator old_it = zelk_model_create_iterator(old);
    zelk_config old_cfg = zelk_create_config();
    zelk_destroy_model_iterator(old_it);
    zelk_destroy_model(old);
    zelk_destroy_config(old_cfg);
    zelk_model model = zelk_get_model(env);
    zelk_model_iterator it = zelk_model_create_iterator(model);
    zelk_config live_cfg = zelk_create_config();
    if (!ZELK_ERROR_TERM(zelk_model_eval(old, x)) || zelk_model_iterator_has_next(old_it) != 0 ||
        zelk_set_option(old_cfg, "model_generation", "true") != -1) {
      failure = "a destroyed handle answered";
    } else if (zelk_model_eval(model, x).impl != value.impl ||
               zelk_model_iterator_has_next(it) != 1 ||
               zelk_set_option(live_cfg, "model_generation", "true") != 0) {
      failure = "a live handle was refused";
    }
    zelk_destroy_config(live_cfg);
    zelk_destroy_model_iterator(it);
    zelk_destroy_model(model);
  }
  zelk_destroy_env(env);
  if (failure.empty() && !ZELK_ERROR_TERM(zelk_make_true(env))) failure = "destroyed environment";
  return failure;
}

void run_threads(int threads, int repetitions,
                 std::string (*cycle)(int) = run_cycle) {
  for (int rep = 0; rep < repetitions; ++rep) {
    std::vector<std::string> failures(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    std::atomic<int> ready{0};
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i] {
        // Start together, so that the cycles overlap.
        ready.fetch_add(1);
        while (ready.load() < threads) std::this_thread::yield();
        failures[static_cast<size_t>(i)] = cycle(i);
      });
    }
    for (std::thread& t : pool) t.join();
    for (int i = 0; i < threads; ++i) {
      EXPECT_EQ(failures[static_cast<size_t>(i)], "")
          << "thread " << i << " of " << threads << ", repetition " << rep;
    }
  }
}

TEST(CapiThreads, TwoEnvironmentsOnTwoThreads) { run_threads(2, 20); }

TEST(CapiThreads, EightEnvironmentsOnEightThreads) { run_threads(8, 20); }

TEST(CapiThreads, HandlesMadeAndDestroyedOnEightThreadsAtOnce) {
  run_threads(8, 3, churn_handles);
}

TEST(CapiThreads, OneEnvironmentHandedFromThreadToThread) {
  // An environment used from one thread at a time may change threads: what
  // a thread that ended made (numbers of its pools among them) stays valid.
  std::string failure = "not run";
  std::thread([&] { failure = run_cycle(1); }).join();
  EXPECT_EQ(failure, "");
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  ASSERT_FALSE(ZELK_ERROR_ENV(env));
  std::thread([&] {
    zelk_term f = zelk_from_smtlib2(env,
                                    "(declare-fun r () Real)(declare-fun s () Real)"
                                    "(assert (and (< (* 3 r) s) (< s 1) (< 0 r)))");
    zelk_assert_formula(env, f);
    EXPECT_EQ(zelk_solve(env), ZELK_SAT);
  }).join();
  std::thread([&] {
    zelk_term more = zelk_from_smtlib2(env, "(assert (< (/ 1 3) r))");
    zelk_assert_formula(env, more);
    EXPECT_EQ(zelk_solve(env), ZELK_UNSAT);
  }).join();
  zelk_destroy_env(env);
}

}  // namespace
