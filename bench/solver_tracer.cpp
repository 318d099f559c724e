// Cost of API tracing per traced call: 10^5 assertions made on an
// environment without a tracer, with an SMT-LIB v2 trace (global and scoped
// declarations) and with a C-program trace, each written to a file. Every
// assertion applies a function to two of 200 constants and compares it with
// a third, so it brings a few new subterms and shares its leaves with all
// the others; the terms are built before the timed part, so the time is the
// environment's and the tracer's. Each traced call flushes the trace.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "solver/api/environment.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

constexpr int kAssertions = 100000;

void BM_TracedAssertions(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  std::string path = std::to_string(::getpid());
  path.insert(0, "/tmp/zelk_bench_trace_");
  std::size_t trace_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    zelk::Configuration config;
    config.debug.api_call_trace = mode;
    config.debug.api_call_trace_filename = path;
    {
      zelk::Environment env(&config, true);
      zelk::TermManager& tm = *env.get_term_manager();
      std::mt19937 rng(7);
      const zelk::Type* I = tm.int_type;
      const zelk::Symbol* f = env.declare_function("f", tm.get_function_type({I, I}, I));
      std::vector<const zelk::Term_*> leaves;
      for (int i = 0; i < 200; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'x');
        leaves.push_back(tm.make_constant(env.declare_function(name, I)));
      }
      std::vector<const zelk::Term_*> formulas;
      formulas.reserve(kAssertions);
      for (int i = 0; i < kAssertions; ++i) {
        const zelk::Term_* a = leaves[rng() % leaves.size()];
        const zelk::Term_* b = leaves[rng() % leaves.size()];
        const zelk::Term_* fab = tm.make_uninterpreted_function(f, {a, b});
        formulas.push_back(tm.make_not(tm.make_equal(fab, leaves[rng() % leaves.size()])));
      }
      state.ResumeTiming();
      for (const zelk::Term_* t : formulas) env.assert_formula(t);
      state.PauseTiming();
    }
    FILE* trace = std::fopen(path.c_str(), "r");
    if (trace != nullptr) {
      std::fseek(trace, 0, SEEK_END);
      trace_bytes = static_cast<std::size_t>(std::ftell(trace));
      std::fclose(trace);
    }
    std::remove(path.c_str());
    state.ResumeTiming();
  }
  state.counters["ns_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kAssertions,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["trace_bytes"] = static_cast<double>(trace_bytes);
}

}  // namespace

// 0 no tracer, 1 SMT-LIB v2 global declarations, 3 scoped, 2 C program.
BENCHMARK(BM_TracedAssertions)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
