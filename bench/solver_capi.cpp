// The cost of building terms through the C interface: 10^6 distinct terms
// (integer sums, conjunctions and 32-bit additions over 1000 leaves each)
// through zelk_make_*, through the term manager directly, and, when z3 was
// found at configure time, through z3's C API on the same shapes. The
// argument of the zelk runs switches construction-time simplification off (0)
// or leaves it as the environment sets it (1). Then push, assert and pop
// cycles without decisions, over a stack that already holds many formulas:
// the cost of a cycle must not depend on either count.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/terms/term_manager.hpp"

#ifdef ZELK_BENCH_WITH_Z3
#include <z3.h>
#endif

namespace {

// Times the building of binary terms over prepared leaves, and the upkeep of the assertion stack.
// The term benchmarks set up a fresh environment or context with the timer paused, then run the
// same loop, where the index alone picks the kind and both operands, so every run asks for the
// same shapes in the same order. The stack benchmark instead keeps one environment for all its
// iterations, which works because each cycle undoes its own push.
constexpr int kLeaves = 1000;
// The square of kLeaves, so that the loops use each ordered pair of leaf indices exactly once.
constexpr int kTerms = 1000000;

// Handles of one environment, used only while it lives; entry i of each vector comes from the same
// index.
struct CapiLeaves {
  std::vector<zelk_term> ints, bools, bvs;
};

zelk_env new_env(bool simplification) {
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  // Simplification is only ever switched off here, before the first leaf is made; true keeps what
  // the environment was created with. The caller has to destroy the result.
  if (!simplification) {
    zelk::capi::env_record(env)->tm().simplification_enabled = false;
  }
  return env;
}

CapiLeaves capi_leaves(zelk_env env) {
  CapiLeaves l;
  zelk_type I = zelk_get_integer_type(env);
  zelk_type B = zelk_get_bool_type(env);
  zelk_type BV = zelk_get_bv_type(env, 32);
  for (int i = 0; i < kLeaves; ++i) {
    std::string n = std::to_string(i);
    // The prefixes keep the symbols of the three types apart: index 7 gives x7, p7 and b7.
    l.ints.push_back(zelk_make_constant(env, zelk_declare_function(env, ("x" + n).c_str(), I)));
    l.bools.push_back(zelk_make_constant(env, zelk_declare_function(env, ("p" + n).c_str(), B)));
    l.bvs.push_back(zelk_make_constant(env, zelk_declare_function(env, ("b" + n).c_str(), BV)));
  }
  return l;
}

void BM_CapiMakeTerms(benchmark::State& state) {
  for (auto _ : state) {
    // A new environment per iteration, so that none starts with the terms of the one before.
    state.PauseTiming();
    zelk_env env = new_env(state.range(0) != 0);
    CapiLeaves l = capi_leaves(env);
    state.ResumeTiming();
    for (int i = 0; i < kTerms; ++i) {
      // i = 1000 * b + a: 2005 gives a = 5 and b = 2, and 2005 % 3 = 1 makes it a conjunction.
      int a = i % kLeaves;
      int b = (i / kLeaves) % kLeaves;
      zelk_term t;
      switch (i % 3) {
        case 0: t = zelk_make_plus(env, l.ints[a], l.ints[b]); break;
        case 1: t = zelk_make_and(env, l.bools[a], l.bools[b]); break;
        default: t = zelk_make_bv_plus(env, l.bvs[a], l.bvs[b]); break;
      }
      benchmark::DoNotOptimize(t);
    }
    // Tearing down a million terms must not count as building them.
    state.PauseTiming();
    zelk_destroy_env(env);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTerms);
}
BENCHMARK(BM_CapiMakeTerms)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TermManagerMakeTerms(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    zelk_env env = new_env(state.range(0) != 0);
    // A reference into the environment's record, not to be used after zelk_destroy_env.
    zelk::TermManager& tm = zelk::capi::env_record(env)->tm();
    CapiLeaves cl = capi_leaves(env);
    std::vector<const zelk::Term_*> ints, bools, bvs;
    for (int i = 0; i < kLeaves; ++i) {
      // The handles are unwrapped before the clock starts, so the timed loop calls the term
      // manager on bare pointers.
      ints.push_back(static_cast<const zelk::Term_*>(cl.ints[i].impl));
      bools.push_back(static_cast<const zelk::Term_*>(cl.bools[i].impl));
      bvs.push_back(static_cast<const zelk::Term_*>(cl.bvs[i].impl));
    }
    state.ResumeTiming();
    for (int i = 0; i < kTerms; ++i) {
      int a = i % kLeaves;
      int b = (i / kLeaves) % kLeaves;
      const zelk::Term_* t;
      switch (i % 3) {
        case 0: t = tm.make_plus(ints[a], ints[b]); break;
        case 1: t = tm.make_and(bools[a], bools[b]); break;
        default: t = tm.make_bv_add(bvs[a], bvs[b]); break;
      }
      benchmark::DoNotOptimize(t);
    }
    state.PauseTiming();
    zelk_destroy_env(env);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTerms);
}
BENCHMARK(BM_TermManagerMakeTerms)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef ZELK_BENCH_WITH_Z3
void BM_Z3MakeTerms(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Z3_config cfg = Z3_mk_config();
    // Such a context keeps its terms until it is deleted, unlike one from Z3_mk_context_rc, so the
    // loop needs no reference counting calls.
    Z3_context ctx = Z3_mk_context(cfg);
    Z3_del_config(cfg);
    Z3_sort I = Z3_mk_int_sort(ctx);
    Z3_sort B = Z3_mk_bool_sort(ctx);
    Z3_sort BV = Z3_mk_bv_sort(ctx, 32);
    std::vector<Z3_ast> ints, bools, bvs;
    for (int i = 0; i < kLeaves; ++i) {
      std::string n = std::to_string(i);
      ints.push_back(Z3_mk_const(ctx, Z3_mk_string_symbol(ctx, ("x" + n).c_str()), I));
      bools.push_back(Z3_mk_const(ctx, Z3_mk_string_symbol(ctx, ("p" + n).c_str()), B));
      bvs.push_back(Z3_mk_const(ctx, Z3_mk_string_symbol(ctx, ("b" + n).c_str()), BV));
    }
    state.ResumeTiming();
    for (int i = 0; i < kTerms; ++i) {
      int a = i % kLeaves;
      int b = (i / kLeaves) % kLeaves;
      Z3_ast t;
      switch (i % 3) {
        case 0: {
          Z3_ast args[2] = {ints[a], ints[b]};
          t = Z3_mk_add(ctx, 2, args);
          break;
        }
        case 1: {
          Z3_ast args[2] = {bools[a], bools[b]};
          t = Z3_mk_and(ctx, 2, args);
          break;
        }
        default: t = Z3_mk_bvadd(ctx, bvs[a], bvs[b]); break;
      }
      benchmark::DoNotOptimize(t);
    }
    state.PauseTiming();
    Z3_del_context(ctx);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTerms);
}
BENCHMARK(BM_Z3MakeTerms)->Unit(benchmark::kMillisecond);
#endif

// range(0) cycles of push, assert, pop over a stack holding range(1)
// formulas at the outermost level.
void BM_PushAssertPop(benchmark::State& state) {
  const int64_t cycles = state.range(0);
  const int64_t base = state.range(1);
  zelk_env env = new_env(true);
  CapiLeaves l = capi_leaves(env);
  // Asserted before any push, so no pop below removes them. The leaves are taken in turn: a base
  // of 1000000 asserts each of the 1000 constants 1000 times.
  for (int64_t i = 0; i < base; ++i) zelk_assert_formula(env, l.bools[i % kLeaves]);
  for (auto _ : state) {
    for (int64_t i = 0; i < cycles; ++i) {
      zelk_push_backtrack_point(env);
      zelk_assert_formula(env, l.bools[i % kLeaves]);
      zelk_pop_backtrack_point(env);
    }
    benchmark::DoNotOptimize(zelk_num_backtrack_points(env));
  }
  zelk_destroy_env(env);
  // Counts whole cycles, so the rates of runs with different cycle counts can be compared.
  state.SetItemsProcessed(state.iterations() * cycles);
}
// The first two rows differ only in the number of cycles, the last three only in the formulas
// already on the stack.
BENCHMARK(BM_PushAssertPop)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({100000, 100000})
    ->Args({100000, 1000000});

}  // namespace
