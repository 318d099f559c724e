// Software floating point against the machine: operations per second for
// each binary32/binary64 operation (items_per_second), and the cost of the
// same operations on values of a general format.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "solver/base/ieee_float.hpp"
#include "solver/base/softfloat.hpp"

namespace {

using namespace zelk::swflt;

constexpr std::size_t kN = 1024;

// Finite operands of moderate magnitude, the common case for constant folding.
template <class H>
const std::vector<H>& operands(int which) {
  // Each H has its own pair of vectors, filled on first use and unchanged after, so the returned
  // reference stays valid and the soft and hard runs of a type read the same numbers. The seeds, 1
  // and 2, make the two operands differ but repeat from run to run.
  static std::vector<H> v[2];
  if (v[which].empty()) {
    std::mt19937_64 rng(which + 1);
    std::uniform_real_distribution<H> d(-1000, 1000);
    for (std::size_t i = 0; i < kN; ++i) v[which].push_back(d(rng));
  }
  return v[which];
}

// U must be as wide as H, since bit_cast hands the software operation the raw bit pattern of each
// operand. Op is a template parameter, so the lambda can be inlined into the timed loop.
template <class H, class U, class Op>
void soft_binary(benchmark::State& st, Op op) {
  const auto& a = operands<H>(0);
  const auto& b = operands<H>(1);
  for (auto _ : st) {
    for (std::size_t i = 0; i < kN; ++i)
      benchmark::DoNotOptimize(op(std::bit_cast<U>(a[i]), std::bit_cast<U>(b[i])));
  }
  // The operations share this global, so it is cleared before the next benchmark starts.
  float_exception_flags = 0;
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * kN));
}

template <class H, class Op>
void hard_binary(benchmark::State& st, Op op) {
  const auto& a = operands<H>(0);
  const auto& b = operands<H>(1);
  for (auto _ : st) {
    for (std::size_t i = 0; i < kN; ++i) {
      H x = a[i];
      H y = b[i];
      // Passing the operands through DoNotOptimize hides their values from the compiler, which
      // would otherwise be free to vectorise the loop and time something other than single
      // operations.
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
      benchmark::DoNotOptimize(op(x, y));
    }
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * kN));
}

// The expressions are pasted into lambdas whose parameters are a and b, so they must use those
// names. Unary operations discard b with a void cast.
#define SOFT_HARD(name, H, U, soft_expr, hard_expr)            \
  void BM_soft_##name(benchmark::State& st) {                  \
    soft_binary<H, U>(st, [](U a, U b) { return soft_expr; }); \
  }                                                            \
  void BM_hard_##name(benchmark::State& st) {                  \
    hard_binary<H>(st, [](H a, H b) { return hard_expr; });    \
  }                                                            \
  BENCHMARK(BM_soft_##name);                                   \
  BENCHMARK(BM_hard_##name);

// The square roots clear the sign bit to keep the operand non-negative, as fabs does on the
// hardware side: -4.0f is 0xC0800000, masked to 0x40800000, which is 4.0f. The rem rows pair with
// std::remainder, not fmod, because the IEEE remainder rounds the quotient to nearest.
SOFT_HARD(add32, float, float32, float32_add(a, b, 0), a + b)
SOFT_HARD(mul32, float, float32, float32_mul(a, b, 0), a* b)
SOFT_HARD(div32, float, float32, float32_div(a, b, 0), a / b)
SOFT_HARD(sqrt32, float, float32, ((void)b, float32_sqrt(a & 0x7FFFFFFFu, 0)),
          ((void)b, std::sqrt(std::fabs(a))))
SOFT_HARD(rem32, float, float32, float32_rem(a, b, 0), std::remainder(a, b))
SOFT_HARD(rint32, float, float32, ((void)b, float32_round_to_int(a, 0)),
          ((void)b, std::nearbyint(a)))
SOFT_HARD(lt32, float, float32, float32_lt(a, b), a < b)
SOFT_HARD(add64, double, float64, float64_add(a, b, 0), a + b)
SOFT_HARD(mul64, double, float64, float64_mul(a, b, 0), a* b)
SOFT_HARD(div64, double, float64, float64_div(a, b, 0), a / b)
SOFT_HARD(sqrt64, double, float64, ((void)b, float64_sqrt(a & 0x7FFFFFFFFFFFFFFFull, 0)),
          ((void)b, std::sqrt(std::fabs(a))))
SOFT_HARD(rem64, double, float64, float64_rem(a, b, 0), std::remainder(a, b))
SOFT_HARD(rint64, double, float64, ((void)b, float64_round_to_int(a, 0)),
          ((void)b, std::nearbyint(a)))
SOFT_HARD(lt64, double, float64, float64_lt(a, b), a < b)
SOFT_HARD(narrow, double, float64, ((void)b, float64_to_float32(a, 0)),
          ((void)b, static_cast<float>(a)))

// Values of the solver's type: native binary64 against the general
// representation of half precision and of a 15/112 format.
void BM_value_ops(benchmark::State& st) {
  const zelk::IEEEFloat::format f(static_cast<std::uint64_t>(st.range(0)),
                                  static_cast<std::uint64_t>(st.range(1)));
  std::vector<zelk::IEEEFloat> xs;
  std::mt19937_64 rng(9);
  // Numerators run from -1000 to 999 and denominators from 1 to 97; the added 1 rules out a zero
  // denominator.
  for (std::size_t i = 0; i < 64; ++i) {
    xs.push_back(zelk::IEEEFloat::from_number(
        zelk::QNumber(static_cast<long>(rng() % 2000) - 1000, static_cast<long>(rng() % 97) + 1), f,
        zelk::IEEEFloat::ROUND_NEAREST_EVEN));
  }
  for (auto _ : st) {
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      // Working on a copy leaves the pool unchanged for later iterations; the copy is part of the
      // measured time.
      zelk::IEEEFloat x(xs[i]);
      x += xs[i + 1];
      x *= xs[i + 1];
      x /= xs[i + 1];
      benchmark::DoNotOptimize(x);
    }
  }
  // 64 values give 63 neighbouring pairs with three operations each, so one iteration counts 189
  // items.
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * (xs.size() - 1) * 3));
}
BENCHMARK(BM_value_ops)->Args({11, 52})->Args({5, 10})->Args({15, 112});

}  // namespace
