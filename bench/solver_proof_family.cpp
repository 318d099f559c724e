// Growth of the proof passes with the size of the refutation.
//
// Pivot recycling alone over long implication chains (one spine, every node
// used once) at growing depth: time per node should stay flat up to a log
// factor. Then, through the C interface, three refutation families at
// growing size (pigeonhole, unsat random 3-SAT, chained equalities over an
// uninterpreted function): the check, the proof export (its record count),
// the unsat core and one interpolant under the system the second argument
// names (0 McMillan, 1 symmetric, 2 inverse McMillan), with the process's
// peak resident size after the run. Run one size per process
// (--benchmark_filter) for a peak that belongs to that size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/itp_families.hpp"
#include "lintova.h"

#include "solver/dpll/dpllproof.hpp"
#include "solver/proofs/proof_simplifier.hpp"

namespace {

using bench_itp::assert_in;
using bench_itp::build_chain;

using zelk::dpll::Lit;
using zelk::dpll::mk_lit;
using zelk::dpll::neg;
using zelk::proof::Proof;
using Chain = zelk::dpll::proof::BooleanResolutionChain;
using Hyp = zelk::dpll::proof::ClauseHyp;

struct Leaves {
  std::shared_ptr<zelk::dpll::ClauseArena> arena = std::make_shared<zelk::dpll::ClauseArena>();
  Hyp* operator()(std::vector<Lit> lits) {
    return new Hyp(arena, arena->alloc(false, 0, lits.data(), lits.size(), false, false));
  }
};

Chain* chain(Proof* start, Lit pivot, Proof* step) {
  auto* c = new Chain(start);
  c->add_to_chain(pivot, step);
  return c;
}

// x0, x0 -> x1, ..., x(n-1) -> xn, not xn, where x0 is derived through a
// redundant detour: recycling removes two steps and rebuilds the spine.
Proof* implication_chain(Leaves& leaf, int depth) {
  auto x = [](int i) { return mk_lit(i); };
  const Lit a = mk_lit(depth + 1);
  Proof* detour = chain(leaf({neg(x(0)), a}), x(0), leaf({x(0)}));
  Proof* derived = chain(detour, neg(a), leaf({neg(a), x(0)}));
  for (int i = 1; i <= depth; ++i) derived = chain(leaf({neg(x(i - 1)), x(i)}), x(i - 1), derived);
  return chain(leaf({neg(x(depth))}), x(depth), derived);
}

// Frees a proof without a deep destructor recursion: parents go first.
void teardown(Proof* root) {
  std::vector<Proof*> order;
  std::vector<Proof*> stack{root};
  while (!stack.empty()) {
    Proof* p = stack.back();
    stack.pop_back();
    order.push_back(p);
    if (auto* c = dynamic_cast<Chain*>(p)) {
      if (c->start()->refcount() == 1) stack.push_back(c->start());
      for (const auto& s : c->steps())
        if (s.second->refcount() == 1) stack.push_back(s.second);
    }
  }
  for (Proof* p : order) p->keep();
  root->release();
  for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->release();
}

void BM_RecycleImplicationChain(benchmark::State& state) {
  Leaves leaf;
  Proof* root = implication_chain(leaf, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zelk::proof::ProofSimplifier s;
    Proof* out = s.simplify(root);
    state.PauseTiming();
    teardown(out);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  teardown(root);
}
BENCHMARK(BM_RecycleImplicationChain)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Unit(benchmark::kMillisecond);

zelk_term bool_var(zelk_env env, const char* prefix, int i, int j = -1) {
  char name[48];
  if (j < 0)
    std::snprintf(name, sizeof name, "%s%d", prefix, i);
  else
    std::snprintf(name, sizeof name, "%s%d_%d", prefix, i, j);
  return zelk_make_constant(env, zelk_declare_function(env, name, zelk_get_bool_type(env)));
}


// n + 1 pigeons in n holes: "every pigeon sits somewhere" in A, "no two
// pigeons share a hole" in B.
void build_pigeonhole(zelk_env env, int n) {
  std::vector<std::vector<zelk_term>> p(static_cast<std::size_t>(n + 1));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j < n; ++j) p[i].push_back(bool_var(env, "p", i, j));
  for (int i = 0; i <= n; ++i) {
    zelk_term f = p[i][0];
    for (int j = 1; j < n; ++j) f = zelk_make_or(env, f, p[i][j]);
    assert_in(env, 0, f);
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= n; ++i)
      for (int k = i + 1; k <= n; ++k)
        assert_in(env, 1, zelk_make_or(env, zelk_make_not(env, p[i][j]), zelk_make_not(env, p[k][j])));
}

// 4.6 n random clauses of three literals over n variables (mostly unsat),
// each in A or B by coin.
void build_3sat(zelk_env env, int n) { bench_itp::build_3sat(env, n, 46); }

std::size_t record_count(zelk_proof root) {
  std::set<std::size_t> seen;
  std::vector<zelk_proof> stack{root};
  while (!stack.empty()) {
    zelk_proof p = stack.back();
    stack.pop_back();
    if (ZELK_ERROR_PROOF(p) || !seen.insert(zelk_proof_id(p)).second) continue;
    for (std::size_t i = 0; i < zelk_proof_get_arity(p); ++i) stack.push_back(zelk_proof_get_child(p, i));
  }
  return seen.size();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class Build>
void run_family(benchmark::State& state, Build build) {
  const int n = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  double check = 0, exp = 0, core = 0, itp = 0;
  std::size_t records = 0, core_size = 0;
  int unsat = 0;
  for (auto _ : state) {
    zelk_env env = bench_itp::make_env(mode, true);
    build(env, n);
    auto t0 = std::chrono::steady_clock::now();
    const bool refuted = zelk_solve(env) == ZELK_UNSAT;
    check += seconds_since(t0);
    if (refuted) {
      ++unsat;
      t0 = std::chrono::steady_clock::now();
      zelk_proof_manager m = zelk_get_proof_manager(env);
      exp += seconds_since(t0);
      if (!ZELK_ERROR_PROOF_MANAGER(m)) records = record_count(zelk_get_proof(m));
      zelk_destroy_proof_manager(m);
      t0 = std::chrono::steady_clock::now();
      std::size_t k = 0;
      zelk_term* c = zelk_get_unsat_core(env, &k);
      core += seconds_since(t0);
      if (c != nullptr) core_size = k;
      const int a = 0;
      t0 = std::chrono::steady_clock::now();
      zelk_get_interpolant(env, &a, 1);
      itp += seconds_since(t0);
    }
    zelk_destroy_env(env);
  }
  const double it = static_cast<double>(state.iterations());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["unsat"] = unsat;
  state.counters["records"] = static_cast<double>(records);
  state.counters["core"] = static_cast<double>(core_size);
  state.counters["check_ms"] = 1000 * check / it;
  state.counters["export_ms"] = 1000 * exp / it;
  state.counters["core_ms"] = 1000 * core / it;
  state.counters["itp_ms"] = 1000 * itp / it;
  state.counters["peak_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_Pigeonhole(benchmark::State& state) { run_family(state, build_pigeonhole); }
void BM_Random3Sat(benchmark::State& state) { run_family(state, build_3sat); }
void BM_EqualityChain(benchmark::State& state) { run_family(state, build_chain); }

BENCHMARK(BM_Pigeonhole)->ArgsProduct({{6, 7, 8, 9}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random3Sat)->ArgsProduct({{100, 140, 180, 220}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualityChain)
    ->ArgsProduct({{1 << 10, 1 << 12, 1 << 14, 1 << 16}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
