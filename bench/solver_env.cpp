// The environment's check road, measured through lintova.h.
//
// BM_SendDown: the clauses of one random 3-SAT formula (clause ratio 4.26)
// asserted as disjunctions of constants and sent down the whole road
// (top-level propagation, normalisation, encoding, polarity recording,
// clause recognition), against the same clauses given straight to the SAT
// engine: what the road costs per clause.
//
// BM_IncrementalCycles: over a base of random clauses, cycles of push,
// assert two random clauses, solve (every fourth one under two assumptions),
// pop. Reported per cycle for growing cycle counts, in both backtracking
// modes: with backtrack points the cost per cycle stays flat; shallow mode
// keeps every level's definitions for good (one label, its unit clause and
// the Tseitin definitions per cycle), so its search grows with the cycles.
//
// BM_UnsatLiaChecks: integer bounds over a set of constants asserted once,
// then checks under one assumption each that contradicts a bound: every
// answer is unsat. What an unsat answer costs beyond the search itself
// (answers that look at the assertions again) grows with the assertions.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/dpll/dpllsolver.hpp"

namespace {

struct RandomCnf {
  int vars;
  std::vector<std::vector<int>> clauses;  // +v / -v, v from 1
};

RandomCnf random_3sat(int vars, double ratio, unsigned seed) {
  RandomCnf f{vars, {}};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> var(1, vars);
  int n = static_cast<int>(vars * ratio);
  for (int i = 0; i < n; ++i) {
    std::vector<int> c;
    while (c.size() < 3) {
      int v = var(rng);
      bool dup = false;
      for (int l : c) dup = dup || l == v || l == -v;
      if (!dup) c.push_back(rng() % 2 == 0 ? v : -v);
    }
    f.clauses.push_back(c);
  }
  return f;
}

struct Env {
  zelk_env env;
  std::vector<zelk_term> atoms;
  Env(int vars, bool shallow) {
    zelk_config cfg = zelk_create_config();
    zelk::capi::config_record(cfg)->config->shallow_incrementality = shallow;
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_type b = zelk_get_bool_type(env);
    for (int v = 1; v <= vars; ++v) {
      std::string name = "x";
      name += std::to_string(v);
      atoms.push_back(zelk_make_constant(env, zelk_declare_function(env, name.c_str(), b)));
    }
  }
  ~Env() { zelk_destroy_env(env); }
  zelk_term lit(int l) {
    zelk_term a = atoms[(l > 0 ? l : -l) - 1];
    return l > 0 ? a : zelk_make_not(env, a);
  }
  zelk_term clause(const std::vector<int>& c) {
    zelk_term t = lit(c[0]);
    for (size_t i = 1; i < c.size(); ++i) t = zelk_make_or(env, t, lit(c[i]));
    return t;
  }
};

void BM_SendDown(benchmark::State& state) {
  const bool road = state.range(0) != 0;
  const int vars = static_cast<int>(state.range(1));
  RandomCnf f = random_3sat(vars, 4.26, 1);
  for (auto _ : state) {
    if (road) {
      state.PauseTiming();
      auto e = std::make_unique<Env>(vars, false);
      state.ResumeTiming();
      for (const auto& c : f.clauses) zelk_assert_formula(e->env, e->clause(c));
      zelk::capi::env_record(e->env)->environment->do_assert_stack();
      state.PauseTiming();
      e.reset();
      state.ResumeTiming();
    } else {
      zelk::Configuration config;
      zelk::DpllSolver s(&config.dpll, nullptr);
      for (int v = 0; v < vars; ++v) s.new_var();
      std::vector<zelk::dpll::Lit> lits;
      for (const auto& c : f.clauses) {
        lits.clear();
        for (int l : c) lits.push_back(zelk::dpll::mk_lit((l > 0 ? l : -l) - 1, l < 0));
        s.add_clause_inplace(lits);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.clauses.size()));
}
BENCHMARK(BM_SendDown)
    ->ArgsProduct({{0, 1}, {1000, 10000, 100000}})
    ->ArgNames({"road", "vars"})
    ->Unit(benchmark::kMillisecond);

void BM_IncrementalCycles(benchmark::State& state) {
  const bool shallow = state.range(0) != 0;
  const int cycles = static_cast<int>(state.range(1));
  const int vars = 300;
  RandomCnf base = random_3sat(vars, 3.0, 7);
  RandomCnf extra = random_3sat(vars, 2.0 * cycles / vars + 1, 11);
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<Env>(vars, shallow);
    for (const auto& c : base.clauses) zelk_assert_formula(e->env, e->clause(c));
    zelk_solve(e->env);
    state.ResumeTiming();
    for (int i = 0; i < cycles; ++i) {
      zelk_push_backtrack_point(e->env);
      zelk_assert_formula(e->env, e->clause(extra.clauses[2 * i]));
      zelk_assert_formula(e->env, e->clause(extra.clauses[2 * i + 1]));
      if (i % 4 == 3) {
        zelk_term as[2] = {e->lit(1 + i % vars), e->lit(-(1 + (7 * i) % vars))};
        zelk_solve_with_assumptions(e->env, as, 2);
      } else {
        zelk_solve(e->env);
      }
      zelk_pop_backtrack_point(e->env);
    }
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * cycles);
}
BENCHMARK(BM_IncrementalCycles)
    ->Args({0, 100})
    ->Args({0, 1000})
    ->Args({0, 10000})
    ->Args({1, 100})
    ->Args({1, 1000})
    ->ArgNames({"shallow", "cycles"})
    ->Unit(benchmark::kMillisecond);

void BM_UnsatLiaChecks(benchmark::State& state) {
  const int assertions = static_cast<int>(state.range(0));
  const int vars = 50;
  const int checks = 200;
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_type int_type = zelk_get_integer_type(env);
  std::vector<zelk_term> xs;
  for (int v = 0; v < vars; ++v) {
    std::string name = "x";
    name += std::to_string(v);
    xs.push_back(zelk_make_constant(env, zelk_declare_function(env, name.c_str(), int_type)));
  }
  // x_v >= k for k below the bound, x_v >= 0 among them: many small
  // assertions, all of them implied by the last ones.
  for (int i = 0; i < assertions; ++i) {
    const int v = i % vars;
    const std::string k = std::to_string(-(i / vars));
    zelk_assert_formula(env, zelk_make_leq(env, zelk_make_number(env, k.c_str()), xs[v]));
  }
  std::vector<zelk_term> below;
  for (int v = 0; v < vars; ++v)
    below.push_back(zelk_make_leq(env, xs[v], zelk_make_number(env, "-1")));
  zelk_solve(env);
  for (auto _ : state) {
    for (int i = 0; i < checks; ++i) {
      zelk_term a = below[static_cast<size_t>(i % vars)];
      if (zelk_solve_with_assumptions(env, &a, 1) != ZELK_UNSAT) state.SkipWithError("not unsat");
    }
  }
  zelk_destroy_env(env);
  state.SetItemsProcessed(state.iterations() * checks);
}
BENCHMARK(BM_UnsatLiaChecks)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgNames({"assertions"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
