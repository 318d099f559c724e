// The formula preprocessing stages on generated formulas.
//
// Every stage runs on formulas of about n distinct nodes (n = 10^3, 10^4,
// 10^5), of two shapes: a shared DAG (each new node combines two earlier
// ones, picked at random) and a deep chain (each node combines the previous
// one with a fresh atom, so the depth is n). Each iteration builds the
// formula in a fresh term manager (not timed) and runs the stage once;
// items per second are distinct nodes per second, so the time per node
// should stay flat as n grows. Under valgrind --tool=callgrind with
// --toggle-collect on the stage's entry point the instruction counts per
// node show the same. Every walk is iterative, so the chains of 10^5 nodes
// also show that no stage recurses on deep formulas.
//
// BM_PropagateEqualityChain/n: top-level propagation of x1 = x2 + 1, ...,
// x(n-1) = xn + 1, xn = 0 (one iteration composes the whole chain).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "solver/preprocessing/constraint_encoder.hpp"
#include "solver/preprocessing/freecoder.hpp"
#include "solver/preprocessing/nnf_generator.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/preprocessing/term_aig_simplifier.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;

std::string bench_name(char kind, long i) {
  std::string s(1, kind);
  s += std::to_string(i);
  return s;
}

// A term manager with the construction-time simplifier, as the solver runs.
struct Context {
  TermManager tm;
  zelk::StdTermSimplifier simp{&tm};
  Context() {
    tm.simplifier = &simp;
    tm.simplification_enabled = true;
  }
  const Term_* constant(char kind, long i, const zelk::Type* sort) {
    return tm.make_constant(tm.make_symbol(bench_name(kind, i), sort));
  }
};

// Boolean structure over Boolean constants and 8-bit comparisons.
const Term_* boolean_formula(Context& c, long n, bool chain) {
  TermManager& tm = c.tm;
  std::mt19937 rng(1);
  auto atom = [&](long i) {
    if (i % 3 != 0) return c.constant('p', i, tm.bool_type);
    const Term_* x = c.constant('x', i, tm.get_bv_type(8));
    return tm.make_bv_ult(x, tm.make_bv_number(static_cast<int>(i % 200) + 1, 8));
  };
  auto combine = [&](const Term_* a, const Term_* b, unsigned op) {
    switch (op % 5) {
      case 0:
        return tm.make_and(a, b);
      case 1:
        return tm.make_or(a, b);
      case 2:
        return tm.make_and(tm.make_not(a), b);
      case 3:
        return tm.make_iff(a, b);
      default:
        return tm.make_or(a, tm.make_not(b));
    }
  };
  if (chain) {
    const Term_* f = atom(0);
    for (long k = 1; k < n; ++k) f = combine(f, atom(k), static_cast<unsigned>(rng()));
    return f;
  }
  std::vector<const Term_*> pool;
  for (long i = 0; i < 64; ++i) pool.push_back(atom(i));
  for (long k = 64; k < n; ++k) {
    size_t m = pool.size();
    const Term_* a = pool[m - 1 - rng() % std::min<size_t>(m, 32)];
    const Term_* b = pool[rng() % m];
    pool.push_back(combine(a, b, static_cast<unsigned>(rng())));
  }
  // The last nodes, each reachable: a conjunction of the newest 64.
  const Term_* f = pool.back();
  for (size_t i = pool.size() - 64; i + 1 < pool.size(); ++i) f = tm.make_and(f, pool[i]);
  return f;
}

// Integer if-then-else terms: a chain t(k) = ite(c(k), t(k-1) + 1, x(k)),
// compared with a bound every tenth step (DAG: the operands of each step are
// earlier terms picked at random).
const Term_* ite_formula(Context& c, long n, bool chain) {
  TermManager& tm = c.tm;
  std::mt19937 rng(2);
  long steps = n / 4;
  std::vector<const Term_*> terms{c.constant('x', 0, tm.int_type)};
  const Term_* f = tm.true_term;
  for (long k = 1; k <= steps; ++k) {
    const Term_* prev = chain ? terms.back() : terms[rng() % terms.size()];
    const Term_* cond = c.constant('c', k, tm.bool_type);
    const Term_* t = tm.make_term_ite(cond, tm.make_plus(prev, tm.make_number(QNumber(1))),
                                      c.constant('x', k, tm.int_type));
    terms.push_back(t);
    if (k % 10 == 0) f = tm.make_and(f, tm.make_leq(t, tm.make_number(QNumber(k))));
  }
  return tm.make_and(f, tm.make_leq(terms.back(), tm.make_number(QNumber(0))));
}

// Bit-vector sums over inputs used once (free) and a few shared ones.
const Term_* bv_formula(Context& c, long n, bool chain) {
  TermManager& tm = c.tm;
  std::mt19937 rng(3);
  const zelk::Type* w = tm.get_bv_type(16);
  const Term_* shared = c.constant('s', 0, w);
  std::vector<const Term_*> terms{c.constant('y', 0, w)};
  const Term_* f = tm.true_term;
  long steps = n / 2;
  for (long k = 1; k <= steps; ++k) {
    const Term_* prev = chain ? terms.back() : terms[rng() % terms.size()];
    const Term_* y = k % 7 == 0 ? shared : c.constant('y', k, w);
    terms.push_back(k % 2 == 0 ? tm.make_bv_add(prev, y) : tm.make_bv_xor(prev, y));
    if (k % 50 == 0) f = tm.make_and(f, tm.make_bv_ult(terms.back(), shared));
  }
  return tm.make_and(f, tm.make_equal(terms.back(), tm.make_bv_number(7, 16)));
}

// Runs `stage` once per iteration on a freshly built formula.
template <class Build, class Stage>
void run(benchmark::State& state, Build build, Stage stage) {
  const long n = state.range(0);
  const bool chain = state.range(1) != 0;
  size_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ctx = std::make_unique<Context>();
    size_t before = ctx->tm.term_bank->size();
    const Term_* f = build(*ctx, n, chain);
    nodes = ctx->tm.term_bank->size() - before;
    state.ResumeTiming();
    benchmark::DoNotOptimize(stage(*ctx, f));
    state.PauseTiming();
    ctx.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nodes));
}

void BM_PartialNnf(benchmark::State& state) {
  run(state, boolean_formula, [](Context& c, const Term_* f) {
    zelk::NNFGenerator nnf(&c.tm);
    return nnf.apply_partial(f);
  });
}

void BM_FullNnf(benchmark::State& state) {
  run(state, boolean_formula, [](Context& c, const Term_* f) {
    zelk::NNFGenerator nnf(&c.tm);
    return nnf(f);
  });
}

void BM_Propagate(benchmark::State& state) {
  run(state, boolean_formula, [](Context& c, const Term_* f) {
    zelk::RewriteStack stack;
    zelk::ToplevelPropagator tp(&c.tm, &stack, false, true, true);
    // Facts at the top: the formula's own conjunction plus a definition.
    const Term_* d = c.constant('d', 0, c.tm.bool_type);
    return tp(c.tm.make_and(c.tm.make_iff(d, f), d), 0);
  });
}

void BM_FreeInputs(benchmark::State& state) {
  run(state, bv_formula, [](Context& c, const Term_* f) {
    zelk::RewriteStack stack;
    zelk::FreeCoder fc(&c.tm, &stack);
    fc.open_session();
    const Term_* r = fc(f);
    const Term_* restored = nullptr;
    fc.close_session(restored);
    return r;
  });
}

void BM_Encode(benchmark::State& state) {
  run(state, ite_formula, [](Context& c, const Term_* f) {
    zelk::RewriteStack stack;
    zelk::ConstraintEncoder::config cfg;
    cfg.ite_simplifications = true;
    zelk::ConstraintEncoder enc(&c.tm, cfg, &stack);
    return enc(f);
  });
}

void BM_AigRoundTrip(benchmark::State& state) {
  run(state, boolean_formula, [](Context& c, const Term_* f) {
    zelk::TermAigSimplifier aig(&c.tm, nullptr);
    return aig(f);
  });
}

void BM_PropagateEqualityChain(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto ctx = std::make_unique<Context>();
    TermManager& tm = ctx->tm;
    std::vector<const Term_*> x;
    for (long i = 0; i <= n; ++i) x.push_back(ctx->constant('x', i, tm.int_type));
    const Term_* f = tm.make_equal(x[n], tm.make_number(QNumber(0)));
    for (long i = n; i-- > 1;) {
      f = tm.make_and(tm.make_equal(x[i], tm.make_plus(x[i + 1], tm.make_number(QNumber(1)))), f);
    }
    state.ResumeTiming();
    zelk::RewriteStack stack;
    zelk::ToplevelPropagator tp(&tm, &stack, false, true, true);
    const Term_* r = tp(f, 0);
    benchmark::DoNotOptimize(r);
    if (r != tm.true_term || tp.get_substitution(x[1]) == nullptr) {
      state.SkipWithError("the chain was not propagated");
    }
    state.PauseTiming();
    ctx.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (long chain : {0, 1}) {
    for (long n : {1000L, 10000L, 100000L}) b->Args({n, chain});
  }
  b->ArgNames({"n", "chain"})->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_PartialNnf)->Apply(sizes);
BENCHMARK(BM_FullNnf)->Apply(sizes);
BENCHMARK(BM_Propagate)->Apply(sizes);
BENCHMARK(BM_FreeInputs)->Apply(sizes);
BENCHMARK(BM_Encode)->Apply(sizes);
BENCHMARK(BM_AigRoundTrip)->Apply(sizes);
BENCHMARK(BM_PropagateEqualityChain)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
