// Long calls against the termination test: each case builds a large input,
// installs a termination test that asks to stop a fixed delay after the
// timed call starts, and times the call. The counter past_stop_s is how
// long the call ran after the stop request (0 when it answered before it);
// a call that runs more than a second past it is flagged as an error.
//
// BM_SolveWrites/N/mode: zelk_solve of
//   (= (select (store ... (store a 0 v0) ... N-1 vN-1) k) 7)
// under "theory.arr.mode" 0, 1 and 2, stop after 2 s.
// BM_SolveSum/N: zelk_solve of (= (+ v0 ... vN-1) 7), stop after 0.3 s.
// BM_SolveUfChain/N: zelk_solve of 0 <= g(g(...g(x))) (depth N), stop
// after 0.3 s.
// BM_WideProduct/W/entry/eager: x * y = 77 over W-bit vectors through
// zelk_solve (entry 0), zelk_solve_with_assumptions (1) and an optimising
// zelk_solve minimising x (2), with the eager (1) or lazy (0) bit-vector
// solver; stop after 0.3 s.
// BM_SumEntries/N/entry: the sum below through the same three entries.
// BM_QuerySum/N: the first zelk_get_model_value after deciding the sum,
// which builds the model's values; stop after 0.5 s.
// BM_QueryUfChain/N: the same over the chain.
//
// Seconds past the stop request, Release build on a shared 8-core machine,
// before the preprocessing, array and arithmetic passes polled and after
// (before, the stop waited for the next poll of the search or the end of
// the call):
//   BM_SolveWrites 5000: 1.8 -> 0.00   10000: 13.4 -> 0.00   20000: 54.3 -> 0.00
//   (each of the three array modes alike; wall clock)
//   BM_SolveSum 400000: 0.7 -> 0.07 (processor time, stop after 0.1 s: the
//   substitution that solves the sum for one constant now polls)
//   BM_QuerySum 400000: 1.2 -> 0.1-0.3 (the rest is the rollback of the
//   stopped query, which frees the model's private engine)
//   BM_WideProduct (wall clock, load about 19 on 8 cores), before the
//   bit-blaster's multiplier, divider and shifters polled per row, the
//   bit-vector objective's set-up per 256 bits and the equality solver's
//   node building of a told term: 2000 bits 18 s past the stop, 100000 bits
//   no return in 300 s; after, every entry and both solvers at 500, 2000
//   and 100000 bits: 0.00-0.44 s.
//   BM_SumEntries 400000: solve 0.03, assumptions over 1 -> 0.50 (the rest is
//   the rollback), optimise 0.06.
// Under a load of three times the cores every wall-clock figure triples.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "lintova.h"
#include "optilintova.h"

namespace {

using Clock = std::chrono::steady_clock;

// Asks to stop once `delay` seconds have passed since `start`.
struct StopAfter {
  Clock::time_point start;
  double delay = 0;
  static int test(void* data) {
    auto* s = static_cast<StopAfter*>(data);
    return std::chrono::duration<double>(Clock::now() - s->start).count() >= s->delay ? 1 : 0;
  }
};

zelk_env make_env(const char* array_mode) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "theory.arr.mode", array_mode);
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

// The entry points a long call may come through: 0 zelk_solve, 1
// zelk_solve_with_assumptions (the formula as the one assumption), 2
// zelk_solve of an optimising environment minimising `objective`.
enum Entry { kSolve = 0, kAssume = 1, kOptimise = 2 };

zelk_env make_entry_env(int entry, bool eager_bv) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "theory.bv.eager", eager_bv ? "true" : "false");
  zelk_env env = entry == kOptimise ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

// Hands `formula` to `env` as the entry asks and returns the timed call.
auto entry_call(zelk_env env, int entry, zelk_term formula, zelk_term objective) {
  if (entry == kOptimise) {
    zelk_objective o = zelk_make_minimize(env, objective);
    zelk_assert_objective(env, o);
  }
  if (entry != kAssume) zelk_assert_formula(env, formula);
  return [env, entry, formula] {
    zelk_term assumption = formula;
    return entry == kAssume ? zelk_solve_with_assumptions(env, &assumption, 1) : zelk_solve(env);
  };
}

zelk_term int_constant(zelk_env env, const std::string& name) {
  return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), zelk_get_integer_type(env)));
}

// "v" and the number k.
std::string v_name(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "v%d", k);
  return name;
}

zelk_term writes(zelk_env env, int n) {
  zelk_type i = zelk_get_integer_type(env);
  zelk_term a = zelk_make_constant(env, zelk_declare_function(env, "a", zelk_get_array_type(env, i, i)));
  for (int k = 0; k < n; ++k) {
    a = zelk_make_array_write(env, a, zelk_make_int_number(env, k),
                              int_constant(env, v_name(k)));
  }
  return zelk_make_equal(env, zelk_make_array_read(env, a, int_constant(env, "k")),
                         zelk_make_int_number(env, 7));
}

zelk_term sum(zelk_env env, int n) {
  zelk_term s = zelk_make_int_number(env, 0);
  for (int k = 0; k < n; ++k) s = zelk_make_plus(env, s, int_constant(env, v_name(k)));
  return zelk_make_equal(env, s, zelk_make_int_number(env, 7));
}

zelk_term uf_chain(zelk_env env, int n) {
  zelk_type i = zelk_get_integer_type(env);
  zelk_decl g = zelk_declare_function(env, "g", zelk_get_function_type(env, &i, 1, i));
  zelk_term t = int_constant(env, "x");
  for (int k = 0; k < n; ++k) t = zelk_make_uf(env, g, &t);
  return zelk_make_leq(env, zelk_make_int_number(env, 0), t);
}

// Times `call` under a stop request `delay` seconds after it starts.
template <typename Call>
void timed(benchmark::State& state, zelk_env env, double delay, Call&& call) {
  StopAfter stop;
  stop.delay = delay;
  zelk_set_termination_test(env, &StopAfter::test, &stop);
  for (auto _ : state) {
    stop.start = Clock::now();
    call();
    const double took = std::chrono::duration<double>(Clock::now() - stop.start).count();
    state.SetIterationTime(took);
    const double past = took > delay ? took - delay : 0;
    state.counters["past_stop_s"] = past;
    if (past > 1.0) state.SkipWithError("returned more than a second after the stop request");
  }
}

void BM_SolveWrites(benchmark::State& state) {
  const std::string mode = std::to_string(state.range(1));
  zelk_env env = make_env(mode.c_str());
  zelk_assert_formula(env, writes(env, static_cast<int>(state.range(0))));
  timed(state, env, 2.0, [&] { benchmark::DoNotOptimize(zelk_solve(env)); });
  zelk_destroy_env(env);
}
BENCHMARK(BM_SolveWrites)
    ->ArgsProduct({{5000, 10000, 20000}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// x * y = 77 over `width`-bit vectors: the bit-blaster builds a multiplier
// whose size is the square of the width before the search starts.
void BM_WideProduct(benchmark::State& state) {
  const int entry = static_cast<int>(state.range(1));
  zelk_env env = make_entry_env(entry, state.range(2) != 0);
  const size_t width = static_cast<size_t>(state.range(0));
  zelk_type bv = zelk_get_bv_type(env, width);
  zelk_term x = zelk_make_constant(env, zelk_declare_function(env, "x", bv));
  zelk_term y = zelk_make_constant(env, zelk_declare_function(env, "y", bv));
  zelk_term f = zelk_make_equal(env, zelk_make_bv_times(env, x, y),
                                zelk_make_bv_number(env, "77", width, 10));
  auto call = entry_call(env, entry, f, x);
  timed(state, env, 0.3, [&] { benchmark::DoNotOptimize(call()); });
  zelk_destroy_env(env);
}
// Width; entry (solve, assumptions, optimise); eager bit-vector solver.
BENCHMARK(BM_WideProduct)
    ->ArgsProduct({{500, 2000, 100000}, {kSolve, kAssume, kOptimise}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The sum below through every entry point, minimising v0 when optimising.
void BM_SumEntries(benchmark::State& state) {
  const int entry = static_cast<int>(state.range(1));
  zelk_env env = make_entry_env(entry, true);
  auto call = entry_call(env, entry, sum(env, static_cast<int>(state.range(0))),
                         int_constant(env, "v0"));
  timed(state, env, 0.3, [&] { benchmark::DoNotOptimize(call()); });
  zelk_destroy_env(env);
}
BENCHMARK(BM_SumEntries)
    ->ArgsProduct({{400000}, {kSolve, kAssume, kOptimise}})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_SolveSum(benchmark::State& state) {
  zelk_env env = make_env("0");
  zelk_assert_formula(env, sum(env, static_cast<int>(state.range(0))));
  timed(state, env, 0.3, [&] { benchmark::DoNotOptimize(zelk_solve(env)); });
  zelk_destroy_env(env);
}
BENCHMARK(BM_SolveSum)->Arg(400000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_SolveUfChain(benchmark::State& state) {
  zelk_env env = make_env("0");
  zelk_assert_formula(env, uf_chain(env, static_cast<int>(state.range(0))));
  timed(state, env, 0.3, [&] { benchmark::DoNotOptimize(zelk_solve(env)); });
  zelk_destroy_env(env);
}
BENCHMARK(BM_SolveUfChain)->Arg(200000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The first value query after a satisfiable decision over `formula`.
template <typename Make>
void query(benchmark::State& state, Make&& make, const char* asked) {
  zelk_env env = make_env("0");
  zelk_assert_formula(env, make(env, static_cast<int>(state.range(0))));
  if (zelk_solve(env) != ZELK_SAT) {
    state.SkipWithError(zelk_last_error_message(env));
    zelk_destroy_env(env);
    return;
  }
  const zelk_term t = int_constant(env, asked);
  timed(state, env, 0.5, [&] { benchmark::DoNotOptimize(zelk_get_model_value(env, t)); });
  zelk_destroy_env(env);
}

void BM_QuerySum(benchmark::State& state) { query(state, sum, "v0"); }
BENCHMARK(BM_QuerySum)->Arg(400000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_QueryUfChain(benchmark::State& state) { query(state, uf_chain, "x"); }
BENCHMARK(BM_QueryUfChain)->Arg(200000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
