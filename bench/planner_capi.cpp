// The cost of one call of the C interface's expression builders, as a caller
// pays it: the error reset, the handle conversions, the factory lookup or
// build, the type check and the returned handle.
#include <benchmark/benchmark.h>

#include "ruvex.h"

namespace {

// Building an expression that already exists: hash-consing hit plus a
// memoised type check.
void BM_MakeExistingSum(benchmark::State& state) {
  ruvex_env env = ruvex_env_new();
  ruvex_expr one = ruvex_expr_make_integer_constant(env, 1);
  ruvex_expr two = ruvex_expr_make_integer_constant(env, 2);
  for (auto _ : state) {
    ruvex_reset_error_message();
    benchmark::DoNotOptimize(ruvex_expr_make_plus(env, one, two));
  }
  ruvex_env_destroy(env);
}
BENCHMARK(BM_MakeExistingSum);

// Building a new node each time: a fresh constant and a fresh sum over it.
void BM_MakeNewSum(benchmark::State& state) {
  ruvex_env env = ruvex_env_new();
  ruvex_expr one = ruvex_expr_make_integer_constant(env, 1);
  long i = 0;
  for (auto _ : state) {
    ruvex_reset_error_message();
    ruvex_expr c = ruvex_expr_make_integer_constant(env, ++i);
    benchmark::DoNotOptimize(ruvex_expr_make_plus(env, one, c));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  ruvex_env_destroy(env);
}
BENCHMARK(BM_MakeNewSum);

// A refused build: the type checker's error travels to the last error message.
void BM_MakeIllTyped(benchmark::State& state) {
  ruvex_env env = ruvex_env_new();
  ruvex_expr t = ruvex_expr_make_true(env);
  ruvex_expr three = ruvex_expr_make_integer_constant(env, 3);
  for (auto _ : state) {
    ruvex_reset_error_message();
    benchmark::DoNotOptimize(ruvex_expr_make_and(env, t, three));
  }
  ruvex_reset_error_message();
  ruvex_env_destroy(env);
}
BENCHMARK(BM_MakeIllTyped);

}  // namespace
