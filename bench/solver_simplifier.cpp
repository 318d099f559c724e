// Construction-time simplification and the preprocessing normaliser.
//
// BM_Build/0 and BM_Build/1: 10^6 builds of distinct Boolean, linear
// arithmetic and bit-vector applications over pools of 1000 constants, with
// the standard simplifier off (0) and on (1); items per second give the cost
// per build, and the two runs their ratio.
//
// BM_Normalize/n: the preprocessing normaliser (every family) over a shared
// formula of about n distinct nodes: a conjunction whose conjuncts reach a
// growing sum through if-then-else terms, products of variables every tenth
// step and a growing bit-vector sum. The time per node should not grow with
// n; under valgrind --tool=callgrind the instruction counts of the sizes
// 10^4, 10^5 and 10^6 show the same.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/simplification/normalizer.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;

constexpr int kPool = 1000;
constexpr int kBuilds = 1000000;

std::string pool_name(char kind, int i) {
  std::string s(1, kind);
  s += std::to_string(i);
  return s;
}

struct Pools {
  std::vector<const Term_*> p, x, b;
  Pools(TermManager& tm, int n) {
    for (int i = 0; i < n; ++i) {
      p.push_back(tm.make_constant(tm.make_symbol(pool_name('p', i), tm.bool_type)));
      x.push_back(tm.make_constant(tm.make_symbol(pool_name('x', i), tm.int_type)));
      b.push_back(tm.make_constant(tm.make_symbol(pool_name('b', i), tm.get_bv_type(32))));
    }
  }
};

void BM_Build(benchmark::State& state) {
  const bool simplify = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto tm = std::make_unique<TermManager>();
    auto simp = std::make_unique<zelk::StdTermSimplifier>(tm.get());
    tm->simplifier = simp.get();
    tm->simplification_enabled = simplify;
    Pools pools(*tm, kPool);
    state.ResumeTiming();
    for (int i = 0; i < kBuilds; ++i) {
      int a = i % kPool;
      int c = (i / kPool + a + 1) % kPool;
      switch (i & 3) {
        case 0: benchmark::DoNotOptimize(tm->make_and(pools.p[a], pools.p[c])); break;
        case 1: benchmark::DoNotOptimize(tm->make_plus(pools.x[a], pools.x[c])); break;
        case 2: benchmark::DoNotOptimize(tm->make_leq(pools.x[a], pools.x[c])); break;
        default: benchmark::DoNotOptimize(tm->make_bv_add(pools.b[a], pools.b[c])); break;
      }
    }
    state.PauseTiming();
    simp.reset();
    tm.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBuilds);
}
BENCHMARK(BM_Build)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A formula of about `nodes` distinct nodes with much sharing.
const Term_* shared_formula(TermManager& tm, long nodes) {
  long steps = nodes / 12;
  Pools pools(tm, static_cast<int>(steps + 2));
  const Term_* s = pools.x[0];
  const Term_* bs = pools.b[0];
  const Term_* conj = tm.true_term;
  for (long k = 1; k <= steps; ++k) {
    const Term_* xk = pools.x[static_cast<size_t>(k)];
    const Term_* term = k % 10 == 0 ? tm.make_times(xk, pools.x[static_cast<size_t>(k - 1)])
                                    : tm.make_times(tm.make_number(QNumber(k % 7 + 2)), xk);
    s = tm.make_plus(s, term);
    const Term_* t = tm.make_term_ite(pools.p[static_cast<size_t>(k)], s, xk);
    const Term_* atom1 = tm.make_leq(t, pools.x[static_cast<size_t>(k + 1)]);
    bs = tm.make_bv_add(
        bs, tm.make_bv_mul(pools.b[static_cast<size_t>(k)], pools.b[static_cast<size_t>(k - 1)]));
    const Term_* atom2 = tm.make_equal(bs, pools.b[static_cast<size_t>(k + 1)]);
    conj = tm.make_and(conj, tm.make_or(atom1, atom2));
  }
  return conj;
}

void BM_Normalize(benchmark::State& state) {
  const long nodes = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto tm = std::make_unique<TermManager>();
    auto simp = std::make_unique<zelk::StdTermSimplifier>(tm.get());
    tm->simplifier = simp.get();
    tm->simplification_enabled = true;
    const Term_* f = shared_formula(*tm, nodes);
    zelk::Configuration config;
    config.preprocessor.simplification = 2 | 4 | 8 | 16 | 32;
    zelk::RewriteStack stack;
    auto norm = std::make_unique<zelk::TermNormalizer>(tm.get());
    zelk::register_preprocessing_normalizations(&config, norm.get(), &stack);
    state.ResumeTiming();
    benchmark::DoNotOptimize((*norm)(f));
    state.PauseTiming();
    norm.reset();
    simp.reset();
    tm.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * nodes);
}
BENCHMARK(BM_Normalize)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
