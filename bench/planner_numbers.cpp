// Cost of the exact numbers, each value owning one heap record: arithmetic
// that builds new values, in-place compound assignment, and comparisons.
#include <benchmark/benchmark.h>

#include <vector>

#include "planner/expressions/numbers.hpp"

namespace {

using ruvex::integer;
using ruvex::rational;

// a + b builds a new record per result.
void BM_RationalSumNewValues(benchmark::State& state) {
  std::vector<rational> terms;
  for (int k = 1; k <= 64; ++k) terms.emplace_back(integer(1), integer(k % 7 + 1));
  for (auto _ : state) {
    rational sum;
    for (const rational& t : terms) sum = sum + t;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_RationalSumNewValues);

// += works in the existing record.
void BM_RationalSumInPlace(benchmark::State& state) {
  std::vector<rational> terms;
  for (int k = 1; k <= 64; ++k) terms.emplace_back(integer(1), integer(k % 7 + 1));
  for (auto _ : state) {
    rational sum;
    for (const rational& t : terms) sum += t;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_RationalSumInPlace);

void BM_IntegerCompare(benchmark::State& state) {
  std::vector<integer> values;
  for (int k = 0; k < 64; ++k) values.emplace_back(k * 37 % 101);
  for (auto _ : state) {
    int below = 0;
    for (const integer& v : values) below += v < values[0];
    benchmark::DoNotOptimize(below);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_IntegerCompare);

void BM_RationalFromDecimalText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ruvex::rational_from_string("1234.0625"));
}
BENCHMARK(BM_RationalFromDecimalText);

}  // namespace
