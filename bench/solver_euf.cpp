// The congruence closure on generated workloads.
//
// Chains: constants a0 .. a(n-1) with f(ai) and g(ai, a(i+1)) over them; the
// equalities ai = a(i+1) are asserted in a fixed shuffled order, so classes
// of every size meet and every merge re-signs applications (f(ai) and the
// g terms follow by congruence). Deep terms: f^n(a) and f^n(b); asserting
// a = b closes n nested congruences, and explaining f^n(a) = f^n(b) recurses
// n levels deep.
//
// Through the theory solver: the same chain with a predicate p over the
// constants, driven as the theory manager drives it (a decision level per 16
// literals, assume, approximate check, implied literals pulled, the last 64
// implications explained latest first as conflict analysis asks, back to
// level 0); a bare engine repeats the same descent in the same iteration, so
// the solver's own share is reported as a ratio of one run.
//
// Reported: merges, explanations and undos per second, and the number of
// allocations inside the timed region after the first descent (the undo
// blocks, pools and tables are sized by then, so it must stay 0). The
// descents are separate functions so that callgrind can count their
// instructions alone (one line):
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*chain_descent*'
//   ./bench_solver_euf --benchmark_filter='BM_EufChainMerge/16384' --benchmark_min_time=0

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <chrono>

#include "solver/euf/euf_solver.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/terms/term_manager.hpp"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace {
// Counts every allocation of the process (operator new ends here too).
std::size_t g_allocations = 0;
}  // namespace

extern "C" void* malloc(std::size_t n) {
  ++g_allocations;
  return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t m) {
  ++g_allocations;
  return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, std::size_t n) {
  ++g_allocations;
  return __libc_realloc(p, n);
}

namespace {

using zelk::Term_;
using zelk::TermManager;
using zelk::euf::Solver;

struct Chain {
  TermManager tm;
  Solver engine{&tm};
  std::vector<const Term_*> a;
  std::vector<const Term_*> eqs;  // in assertion order

  explicit Chain(std::size_t n) {
    const zelk::Type* U = tm.get_simple_type("U", false);
    const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({U}, U));
    const zelk::Symbol* g = tm.make_symbol("g", tm.get_function_type({U, U}, U));
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = "a";
      name += std::to_string(i);
      a.push_back(tm.make_constant(tm.make_symbol(name, U)));
    }
    for (std::size_t i = 0; i < n; ++i) {
      engine.tell_atom(tm.make_term(f, {a[i]}));
      if (i + 1 < n) {
        engine.tell_atom(tm.make_term(g, {a[i], a[i + 1]}));
        eqs.push_back(tm.make_equal(a[i], a[i + 1]));
        engine.tell_atom(eqs.back());
      }
    }
    std::mt19937 rng(7);
    std::shuffle(eqs.begin(), eqs.end(), rng);
  }
};

__attribute__((noinline)) void chain_descent(Chain& c) {
  c.engine.push_checkpoint();
  for (const Term_* e : c.eqs) c.engine.push_constraint(e, true);
}

__attribute__((noinline)) void chain_undo(Chain& c) { c.engine.backtrack(1); }

void BM_EufChainMerge(benchmark::State& state) {
  Chain c(static_cast<std::size_t>(state.range(0)));
  chain_descent(c);
  chain_undo(c);
  const auto merges_before = c.engine.get_stats().merges;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = g_allocations;
    chain_descent(c);
    allocations += g_allocations - before;
    state.PauseTiming();
    chain_undo(c);
    state.ResumeTiming();
  }
  const double merges = static_cast<double>(c.engine.get_stats().merges - merges_before);
  state.counters["merges/s"] = benchmark::Counter(merges, benchmark::Counter::kIsRate);
  state.counters["merges/iter"] = merges / static_cast<double>(state.iterations());
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_EufChainMerge)->RangeMultiplier(4)->Range(1024, 65536)->Unit(benchmark::kMillisecond);

void BM_EufChainUndo(benchmark::State& state) {
  Chain c(static_cast<std::size_t>(state.range(0)));
  chain_descent(c);
  chain_undo(c);
  std::size_t allocations = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    chain_descent(c);
    records += c.engine.undo_size();
    state.ResumeTiming();
    const std::size_t before = g_allocations;
    chain_undo(c);
    allocations += g_allocations - before;
  }
  state.counters["undos/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_EufChainUndo)->RangeMultiplier(4)->Range(1024, 65536)->Unit(benchmark::kMillisecond);

__attribute__((noinline)) std::size_t chain_explain(Chain& c, std::mt19937& rng) {
  std::vector<const Term_*> out;
  std::size_t atoms = 0;
  std::uniform_int_distribution<std::size_t> pick(0, c.a.size() - 1);
  for (int k = 0; k < 64; ++k) {
    out.clear();
    c.engine.get_congruence_reason(c.a[pick(rng)], c.a[pick(rng)], out);
    atoms += out.size();
  }
  return atoms;
}

void BM_EufChainExplain(benchmark::State& state) {
  Chain c(static_cast<std::size_t>(state.range(0)));
  chain_descent(c);
  std::mt19937 rng(11);
  std::size_t atoms = 0;
  for (auto _ : state) atoms += chain_explain(c, rng);
  state.counters["explanations/s"] = benchmark::Counter(
      64.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["atoms/explanation"] =
      static_cast<double>(atoms) / (64.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EufChainExplain)
    ->RangeMultiplier(4)
    ->Range(1024, 65536)
    ->Unit(benchmark::kMillisecond);

struct Deep {
  TermManager tm;
  Solver engine{&tm};
  const Term_* top_a;
  const Term_* top_b;
  const Term_* eq;

  explicit Deep(std::size_t n) {
    const zelk::Type* U = tm.get_simple_type("U", false);
    const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({U}, U));
    const Term_* a = tm.make_constant(tm.make_symbol("a", U));
    const Term_* b = tm.make_constant(tm.make_symbol("b", U));
    top_a = a;
    top_b = b;
    for (std::size_t i = 0; i < n; ++i) {
      top_a = tm.make_term(f, {top_a});
      top_b = tm.make_term(f, {top_b});
    }
    engine.tell_atom(top_a);
    engine.tell_atom(top_b);
    eq = tm.make_equal(a, b);
    engine.tell_atom(eq);
  }
};

__attribute__((noinline)) void deep_descent(Deep& d) {
  d.engine.push_checkpoint();
  d.engine.push_constraint(d.eq, true);
}

void BM_EufDeepCongruence(benchmark::State& state) {
  Deep d(static_cast<std::size_t>(state.range(0)));
  deep_descent(d);
  d.engine.backtrack(1);
  const auto merges_before = d.engine.get_stats().merges;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = g_allocations;
    deep_descent(d);
    d.engine.backtrack(1);
    allocations += g_allocations - before;
  }
  const double merges = static_cast<double>(d.engine.get_stats().merges - merges_before);
  state.counters["merges/s"] = benchmark::Counter(merges, benchmark::Counter::kIsRate);
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_EufDeepCongruence)
    ->RangeMultiplier(4)
    ->Range(1024, 65536)
    ->Unit(benchmark::kMillisecond);

void BM_EufDeepExplain(benchmark::State& state) {
  Deep d(static_cast<std::size_t>(state.range(0)));
  deep_descent(d);
  std::vector<const Term_*> out;
  for (auto _ : state) {
    out.clear();
    d.engine.get_congruence_reason(d.top_a, d.top_b, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["explanations/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EufDeepExplain)->RangeMultiplier(4)->Range(1024, 65536)->Unit(benchmark::kMillisecond);

struct Search {
  TermManager tm;
  zelk::Configuration config;
  zelk::EufSolverInterface solver{&config.theory.euf, &tm};
  Solver bare{&tm};
  std::vector<const Term_*> preds;
  std::vector<const Term_*> eqs;  // in assertion order
  std::vector<zelk::TheoryLit> implied;
  std::vector<zelk::TheoryLit> reasons;

  explicit Search(std::size_t n) {
    const zelk::Type* U = tm.get_simple_type("U", false);
    const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({U}, U));
    const zelk::Symbol* p = tm.make_symbol("p", tm.get_function_type({U}, tm.bool_type));
    std::vector<const Term_*> a;
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = "a";
      name += std::to_string(i);
      a.push_back(tm.make_constant(tm.make_symbol(name, U)));
    }
    auto tell = [&](const Term_* t) {
      solver.tell_atom(t);
      bare.tell_atom(t);
    };
    for (std::size_t i = 0; i < n; ++i) {
      tell(tm.make_term(f, {a[i]}));
      preds.push_back(tm.make_term(p, {a[i]}));
      tell(preds.back());
      if (i + 1 < n) {
        eqs.push_back(tm.make_equal(a[i], a[i + 1]));
        tell(eqs.back());
      }
    }
    std::mt19937 rng(7);
    std::shuffle(eqs.begin(), eqs.end(), rng);
  }
};

__attribute__((noinline)) void search_descent(Search& s) {
  s.implied.clear();
  s.solver.new_decision_level();
  s.solver.assume(zelk::TheoryLit(s.preds[0]));
  for (std::size_t i = 0; i < s.eqs.size(); ++i) {
    if (i % 16 == 0) s.solver.new_decision_level();
    s.solver.assume(zelk::TheoryLit(s.eqs[i]));
    s.solver.check(true);
    for (zelk::TheoryLit l = s.solver.get_next_implied(); !l.is_undef();
         l = s.solver.get_next_implied()) {
      s.implied.push_back(l);
    }
  }
}

// Conflict analysis at the end of the descent, then back to level 0.
__attribute__((noinline)) std::size_t search_explain(Search& s) {
  std::size_t atoms = 0;
  const std::size_t last = s.implied.size() < 64 ? s.implied.size() : 64;
  for (std::size_t k = 0; k < last; ++k) {
    s.solver.get_explanation(s.implied[s.implied.size() - 1 - k], true, s.reasons);
    atoms += s.reasons.size();
  }
  s.solver.cancel_until(0);
  return atoms;
}

__attribute__((noinline)) void bare_descent(Search& s) {
  s.bare.push_checkpoint();
  s.bare.push_constraint(s.preds[0], true);
  for (std::size_t i = 0; i < s.eqs.size(); ++i) {
    if (i % 16 == 0) s.bare.push_checkpoint();
    s.bare.push_constraint(s.eqs[i], true);
  }
}

void BM_EufSolverSearch(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Search s(static_cast<std::size_t>(state.range(0)));
  search_descent(s);
  search_explain(s);
  bare_descent(s);
  s.bare.backtrack(s.bare.get_open_checkpoints());
  std::size_t allocations = 0;
  std::size_t literals = 0;
  std::size_t atoms = 0;
  double descent = 0;
  double explain = 0;
  double bare = 0;
  for (auto _ : state) {
    const std::size_t before = g_allocations;
    const auto t0 = Clock::now();
    search_descent(s);
    const auto t1 = Clock::now();
    atoms += search_explain(s);
    const auto t2 = Clock::now();
    allocations += g_allocations - before;
    literals += s.eqs.size() + 1;
    state.PauseTiming();
    const auto t3 = Clock::now();
    bare_descent(s);
    const auto t4 = Clock::now();
    s.bare.backtrack(s.bare.get_open_checkpoints());
    descent += std::chrono::duration<double>(t1 - t0).count();
    explain += std::chrono::duration<double>(t2 - t1).count();
    bare += std::chrono::duration<double>(t4 - t3).count();
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["literals/s"] =
      benchmark::Counter(static_cast<double>(literals) / descent, benchmark::Counter::kDefaults);
  state.counters["descent/bare"] = descent / bare;
  state.counters["bare ms"] = 1000.0 * bare / iterations;
  state.counters["explain ms"] = 1000.0 * explain / iterations;
  state.counters["atoms/expl"] = static_cast<double>(atoms) / (64.0 * iterations);
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_EufSolverSearch)
    ->RangeMultiplier(4)
    ->Range(1024, 65536)
    ->Unit(benchmark::kMillisecond);

}  // namespace
