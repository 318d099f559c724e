// Interpolants through the C interface on two growing families.
//
// Chains: A holds x0 = x1, ..., x(n-1) = xn and f(xn) = d; B holds
// xn = y0 ... = yn and f(y0) != d (every link its own formula), so the
// refutation runs the whole chain and crosses from A to B once at xn.
// Random 3-SAT: 4.3 n clauses over n variables until unsatisfiable, each
// clause in A or B by coin; the refutation has thousands of resolutions.
//
// Each iteration decides the problem afresh and asks one interpolant under
// the system named by the second argument (0 McMillan, 1 symmetric, 2
// inverse McMillan). Reported: the interpolant's DAG size after
// simplification, and the time of the interpolant alone beside the check.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/itp_families.hpp"
#include "lintova.h"

namespace {

using bench_itp::assert_in;
using bench_itp::build_chain;

std::size_t dag_size(zelk_term t) {
  std::set<void*> seen;
  std::vector<zelk_term> stack{t};
  while (!stack.empty()) {
    zelk_term u = stack.back();
    stack.pop_back();
    if (!seen.insert(u.impl).second) continue;
    for (std::size_t i = 0; i < zelk_term_arity(u); ++i) stack.push_back(zelk_term_get_arg(u, i));
  }
  return seen.size();
}



void build_3sat(zelk_env env, int n) { bench_itp::build_3sat(env, n, 43); }

template <class Build>
void run(benchmark::State& state, Build build) {
  const int n = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  double itp_seconds = 0;
  std::size_t size = 0;
  int unsat = 0;
  for (auto _ : state) {
    zelk_env env = bench_itp::make_env(mode, false);
    build(env, n);
    if (zelk_solve(env) == ZELK_UNSAT) {
      ++unsat;
      const int a = 0;
      const auto t0 = std::chrono::steady_clock::now();
      zelk_term itp = zelk_get_interpolant(env, &a, 1);
      itp_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (!ZELK_ERROR_TERM(itp)) size = dag_size(itp);
    }
    zelk_destroy_env(env);
  }
  state.counters["unsat"] = unsat;
  state.counters["itp_dag"] = static_cast<double>(size);
  state.counters["itp_ms"] = 1000.0 * itp_seconds / static_cast<double>(state.iterations());
}

void BM_ItpChain(benchmark::State& state) { run(state, build_chain); }
void BM_Itp3Sat(benchmark::State& state) { run(state, build_3sat); }

BENCHMARK(BM_ItpChain)
    ->ArgsProduct({{256, 1024, 4096}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Itp3Sat)->ArgsProduct({{60, 90, 120}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
