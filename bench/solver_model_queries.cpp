// The first value query of a model over one deep term, measured through
// lintova.h: the check decides the formula, and the first query builds the
// model's classes and values before it evaluates the term.
//
// BM_UfChainValue: zelk_get_model_value of g(g(...g(x))) under 0 <= that
// term, the depth given; every level is a class the check decided. Linear
// in the depth: the model order of the classes is found without walking
// from each class down to the others, and the normal forms of one walk
// serve the next while the classes stay as they are.
//
// BM_UfChainEval: the same through a model handle (zelk_model_eval).
//
// BM_ArrayWritesValue: zelk_get_model_value of an array made by the given
// number of writes (x + k at k) under read(array, x) = 7: each write's
// class is valued from the one below, rebuilt as a canonical value.
//
// Only the query is timed; the check before it is not.
//
// CPU time of one query (ms), Release build on a shared 8-core machine,
// before the model order was indexed, the normal forms kept while the
// classes stay and array values checked against their chain's top, and
// after:
//   BM_UfChainValue   1000: 320 -> 10   3000: 1624 -> 33
//                     5000: 5988 -> 57  10000: 20703 -> 150
//   BM_UfChainEval    5000: 5048 -> 62
//   BM_ArrayWritesValue 300: 318 -> 255  600: 1877 -> 1135  1200: 13830 -> 5882
// Array values stay quadratic in the writes: each write's class gets a
// value chain as long as itself, every one of them a term of its own.
#include <benchmark/benchmark.h>

#include "lintova.h"

namespace {

struct Decided {
  zelk_env env;
  zelk_term deep;
  Decided(int depth, bool array) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_type int_type = zelk_get_integer_type(env);
    zelk_term x = zelk_make_constant(env, zelk_declare_function(env, "x", int_type));
    zelk_term f;
    if (array) {
      zelk_term a = zelk_make_constant(
          env, zelk_declare_function(env, "a", zelk_get_array_type(env, int_type, int_type)));
      for (int k = 0; k < depth; ++k) {
        a = zelk_make_array_write(env, a, zelk_make_int_number(env, k),
                                  zelk_make_plus(env, x, zelk_make_int_number(env, k)));
      }
      deep = a;
      f = zelk_make_equal(env, zelk_make_array_read(env, a, x), zelk_make_int_number(env, 7));
    } else {
      zelk_decl g =
          zelk_declare_function(env, "g", zelk_get_function_type(env, &int_type, 1, int_type));
      deep = x;
      for (int i = 0; i < depth; ++i) deep = zelk_make_uf(env, g, &deep);
      f = zelk_make_leq(env, zelk_make_int_number(env, 0), deep);
    }
    zelk_assert_formula(env, f);
    zelk_solve(env);
  }
  ~Decided() { zelk_destroy_env(env); }
  Decided(const Decided&) = delete;
  Decided& operator=(const Decided&) = delete;
};

// One iteration each: the first query is the one measured, and a second
// query of the same model would find every value made.
void BM_UfChainValue(benchmark::State& state) {
  Decided d(static_cast<int>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(zelk_get_model_value(d.env, d.deep));
}
BENCHMARK(BM_UfChainValue)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_UfChainEval(benchmark::State& state) {
  Decided d(static_cast<int>(state.range(0)), false);
  zelk_model m = zelk_get_model(d.env);
  for (auto _ : state) benchmark::DoNotOptimize(zelk_model_eval(m, d.deep));
  zelk_destroy_model(m);
}
BENCHMARK(BM_UfChainEval)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ArrayWritesValue(benchmark::State& state) {
  Decided d(static_cast<int>(state.range(0)), true);
  for (auto _ : state) benchmark::DoNotOptimize(zelk_get_model_value(d.env, d.deep));
}
BENCHMARK(BM_ArrayWritesValue)
    ->Arg(300)
    ->Arg(600)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
