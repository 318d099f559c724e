// Exact rationals: text reading and comparison per second, in the machine
// form (fast paths without GMP) and in the multi-precision form.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "solver/base/qnumber.hpp"

namespace {

using zelk::QNumber;

// The fixed seed yields the same 1024 strings on every run. BM_FromStr wraps its index with &
// 1023, so the count and that mask must change together.
std::vector<std::string> texts(int kind) {
  std::mt19937_64 rng(7);
  std::vector<std::string> out;
  for (int i = 0; i < 1024; ++i) {
    switch (kind) {
      // The shift leaves 61 bits, so the cast to a 64-bit long cannot turn negative.
      case 0: out.push_back(std::to_string(static_cast<long>(rng() >> 3))); break;
      case 1:
        // Adding 1 keeps the denominator within 1..999, so it is never zero.
        out.push_back(std::to_string(rng() % 100000) + "/" + std::to_string(rng() % 999 + 1));
        break;
      case 2:
        out.push_back(std::to_string(rng() % 1000) + "." + std::to_string(rng() % 1000));
        break;
      // Three 64-bit draws joined as digits, up to 60 of them.
      default: out.push_back(std::to_string(rng()) + std::to_string(rng()) + std::to_string(rng()));
    }
  }
  return out;
}

void BM_FromStr(benchmark::State& state) {
  std::vector<std::string> in = texts(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    QNumber q = QNumber::from_str(in[i++ & 1023]);
    benchmark::DoNotOptimize(q);
  }
  state.SetItemsProcessed(state.iterations());
}
// 0: machine-word integers, 1: fractions, 2: decimals, 3: wide integers.
BENCHMARK(BM_FromStr)->DenseRange(0, 3);

std::vector<QNumber> values(bool big, bool integers) {
  std::mt19937_64 rng(11);
  std::vector<QNumber> out;
  for (int i = 0; i < 1024; ++i) {
    // Integers span -2^61..2^61-1; fractions have numerators -1000000..999999 over denominators
    // 1..1000.
    QNumber q = integers ? QNumber(static_cast<long>(rng() >> 2) - (1L << 61))
                         : QNumber(static_cast<long>(rng() % 2000000) - 1000000,
                                   static_cast<long>(rng() % 1000 + 1));
    // Converted here, before any timed loop, so the conversion is not measured.
    if (big) q.to_big();
    out.push_back(q);
  }
  return out;
}

void BM_Less(benchmark::State& state) {
  std::vector<QNumber> v = values(state.range(0) != 0, state.range(1) != 0);
  std::size_t i = 0;
  for (auto _ : state) {
    // Neighbours are compared, and the mask wraps the pair: at i = 1023 it is v[1023] against
    // v[0].
    bool b = v[i & 1023] < v[(i + 1) & 1023];
    ++i;
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations());
}
// {form (0 machine, 1 GMP), integers}
BENCHMARK(BM_Less)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0});

void BM_AddMul(benchmark::State& state) {
  std::vector<QNumber> v = values(state.range(0) != 0, false);
  std::size_t i = 0;
  for (auto _ : state) {
    // A fresh copy each time keeps operand sizes bounded; one running value would grow with every
    // product. The copy is part of the measured time.
    QNumber a = v[i & 1023];
    a += v[(i + 1) & 1023];
    a *= v[(i + 2) & 1023];
    ++i;
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddMul)->Arg(0)->Arg(1);

}  // namespace
