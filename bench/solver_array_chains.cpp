// Long chains of array writes through the C interface: building the chain
// write by write, and solving b = chain with every written cell read, then
// building the model. The argument is the number of writes (500, 10,000 and
// 100,000 for building; 500 and 2,000 for the model, whose classes are the
// chain's prefixes, each valued by a term of its own).
//
// Shapes: over an array constant `a` with numeral indices and elements (a
// chain that is no value: the write simplifier looks down it for every
// write), and the same over a constant array (a value: every write yields the
// value's one written form). The form writes the greatest index innermost,
// so indices written in ascending order rebuild the whole form on every write
// (k new terms for the k-th): that shape is quadratic by the form itself and
// is run in descending order here; the solve runs over the first shape.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "lintova.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Chain {
  zelk_env env;
  zelk_type array;
  std::vector<zelk_term> indices;
  std::vector<zelk_term> elements;
};

Chain new_chain(int n) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  Chain c{zelk_create_env(cfg), {}, {}, {}};
  zelk_destroy_config(cfg);
  zelk_type I = zelk_get_integer_type(c.env);
  c.array = zelk_get_array_type(c.env, I, I);
  for (int k = 0; k < n; ++k) {
    c.indices.push_back(zelk_make_int_number(c.env, k));
    c.elements.push_back(zelk_make_int_number(c.env, k + 1));
  }
  return c;
}

zelk_term over_constant(const Chain& c) {
  zelk_term t = zelk_make_constant(c.env, zelk_declare_function(c.env, "a", c.array));
  for (std::size_t k = 0; k < c.indices.size(); ++k) {
    t = zelk_make_array_write(c.env, t, c.indices[k], c.elements[k]);
  }
  return t;
}

void BM_WriteChainOverConstant(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Chain c = new_chain(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(over_constant(c));
    state.PauseTiming();
    zelk_destroy_env(c.env);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WriteChainOverConstant)
    ->Arg(500)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

void BM_WriteChainValueDescending(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Chain c = new_chain(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    zelk_term t = zelk_make_array_const(c.env, c.array, zelk_make_int_number(c.env, 0));
    for (std::size_t k = c.indices.size(); k-- > 0;) {
      t = zelk_make_array_write(c.env, t, c.indices[k], c.elements[k]);
    }
    benchmark::DoNotOptimize(t);
    state.PauseTiming();
    zelk_destroy_env(c.env);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WriteChainValueDescending)
    ->Arg(500)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The solve is timed apart from the model: the counters give each its share
// (seconds per iteration).
void BM_WriteChainModel(benchmark::State& state) {
  double solve = 0;
  double model = 0;
  for (auto _ : state) {
    Chain c = new_chain(static_cast<int>(state.range(0)));
    zelk_term b = zelk_make_constant(c.env, zelk_declare_function(c.env, "b", c.array));
    zelk_assert_formula(c.env, zelk_make_equal(c.env, b, over_constant(c)));
    zelk_term one = zelk_make_int_number(c.env, 1);
    std::vector<zelk_term> reads;
    for (zelk_term i : c.indices) {
      reads.push_back(zelk_make_array_read(c.env, b, i));
      zelk_assert_formula(c.env, zelk_make_leq(c.env, one, reads.back()));
    }
    auto t0 = now();
    if (zelk_solve(c.env) != ZELK_SAT) state.SkipWithError("not satisfiable");
    auto t1 = now();
    zelk_model m = zelk_get_model(c.env);
    for (zelk_term r : reads) benchmark::DoNotOptimize(zelk_model_eval(m, r));
    auto t2 = now();
    solve += t1 - t0;
    model += t2 - t1;
    zelk_destroy_model(m);
    zelk_destroy_env(c.env);
  }
  state.counters["solve_s"] = benchmark::Counter(solve, benchmark::Counter::kAvgIterations);
  state.counters["model_s"] = benchmark::Counter(model, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WriteChainModel)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
