// The solver's hash map against std::unordered_map: inserting and looking up
// 10^6 integer keys.
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "solver/base/hashtable.hpp"

namespace {

constexpr std::size_t kKeys = 1000000;

// The list is built on the first call and then shared; the fixed seed gives both maps the same
// keys in the same order.
const std::vector<long>& keys() {
  static std::vector<long> k = [] {
    std::mt19937_64 rng(3);
    std::vector<long> v(kKeys);
    // The shift clears the top bit, so with a 64-bit long the largest draw, 2^64-1, becomes 2^63-1
    // and no key is negative.
    for (long& x : v) x = static_cast<long>(rng() >> 1);
    return v;
  }();
  return k;
}

void BM_ZelkInsert(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh map per iteration, with no reserve, puts growth and destruction into the measured
    // time.
    zelk::hsh::HashMap<long, long> m;
    for (long k : keys()) m[k] = k;
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_ZelkInsert)->Unit(benchmark::kMillisecond);

void BM_StdInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<long, long> m;
    for (long k : keys()) m[k] = k;
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdInsert)->Unit(benchmark::kMillisecond);

void BM_ZelkLookup(benchmark::State& state) {
  zelk::hsh::HashMap<long, long> m;
  for (long k : keys()) m[k] = k;
  for (auto _ : state) {
    long sum = 0;
    // The iterator is dereferenced without an end check, which holds because the map was filled
    // from this same list.
    for (long k : keys()) sum += m.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_ZelkLookup)->Unit(benchmark::kMillisecond);

void BM_StdLookup(benchmark::State& state) {
  std::unordered_map<long, long> m;
  for (long k : keys()) m[k] = k;
  for (auto _ : state) {
    // Summing the values and passing the sum on keeps the lookups from being optimised away.
    long sum = 0;
    for (long k : keys()) sum += m.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdLookup)->Unit(benchmark::kMillisecond);

}  // namespace
