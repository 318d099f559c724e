// The term manager's hot constructors: 10^6 term builds of which half repeat
// an earlier term (hash-consing hits), and bit-vector numeral creation, where
// a repeated (value, width) is found without formatting its name.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "solver/terms/term_manager.hpp"

namespace {

constexpr int kLeaves = 1000;
constexpr int kDistinct = 500000;

std::string leaf_name(int i) {
  std::string s(1, 'c');
  s += std::to_string(i);
  return s;
}

void BM_MakeTermHalfDuplicates(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tm = std::make_unique<zelk::TermManager>();
    const zelk::Type* I = tm->int_type;
    const zelk::Symbol* f = tm->make_symbol("f", tm->get_function_type({I, I}, I));
    std::vector<const zelk::Term_*> leaves;
    for (int i = 0; i < kLeaves; ++i) {
      leaves.push_back(tm->make_constant(tm->make_symbol(leaf_name(i), I)));
    }
    std::vector<const zelk::Term_*> args(2);
    state.ResumeTiming();
    // The first pass makes 500000 distinct terms, the second asks for each
    // of them again.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < kDistinct; ++i) {
        args[0] = leaves[i % kLeaves];
        args[1] = leaves[i / kLeaves];
        benchmark::DoNotOptimize(tm->make_term(f, args));
      }
    }
    state.PauseTiming();
    tm.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kDistinct);
}
BENCHMARK(BM_MakeTermHalfDuplicates)->Unit(benchmark::kMillisecond);

void BM_BvNumbers(benchmark::State& state) {
  zelk::TermManager tm;
  std::mt19937_64 rng(7);
  std::vector<long> values(4096);
  for (long& v : values) {
    v = static_cast<long>(rng() & 0xffff);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tm.make_bv_number(zelk::QNumber(values[i++ & 4095]), 32));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BvNumbers);

// The same requests through the name of the numeral: values beyond a machine
// word take this path on every call (format the text, look the name up).
void BM_BvNumbersByName(benchmark::State& state) {
  zelk::TermManager tm;
  std::mt19937_64 rng(7);
  std::vector<zelk::QNumber> values;
  zelk::QNumber base = zelk::BVNumber::pow2(64);
  for (int i = 0; i < 4096; ++i) {
    zelk::QNumber v = base;
    v += zelk::QNumber(static_cast<long>(rng() & 0xffff));
    values.push_back(v);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tm.make_bv_number(values[i++ & 4095], 96));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BvNumbersByName);

}  // namespace
