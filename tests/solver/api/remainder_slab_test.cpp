// Integer problems over div and mod, decided through the C interface within
// a fixed number of termination polls (a count, not a clock). The remainder
// of x by k is x - k * (div x k), held between 0 and k - 1: a sum with k
// values whose variables may run off together without bound, so splits on
// single variables alone never end. One recorded formula and a seeded family
// of the same shape, each with a planted solution; every model must make the
// whole formula true.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capi_test_support.hpp"

namespace {

// A small fixed generator, so that every platform builds the same formulas.
class FormulaDice {
 public:
  explicit FormulaDice(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}
  long between(long low, long high) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return low + static_cast<long>((state_ >> 33) % static_cast<std::uint64_t>(high - low + 1));
  }

 private:
  std::uint64_t state_;
};

std::string numeral(long n) { return n < 0 ? "(- " + std::to_string(-n) + ")" : std::to_string(n); }

// The recorded formula's shape with other divisors and constants; the first
// disjunct and the last assertion hold at a point drawn first.
std::string remainder_formula(std::uint64_t seed) {
  FormulaDice dice(seed);
  long x[5];
  for (long& v : x) v = dice.between(-6, 6);
  const long k1 = dice.between(2, 5), k2 = dice.between(2, 5), k3 = dice.between(2, 5);
  const long c1 = 2 * x[0] - 2 * x[2] - x[3];
  const long c2 = 2 * x[3] + dice.between(0, 3);
  std::string s;
  for (int i = 0; i < 5; ++i) s += "(declare-fun x" + std::to_string(i) + " () Int)";
  s += "(assert (or (= (+ (+ x2 x3) (+ x2 " + numeral(c1) + ")) (* 1 (+ x0 x0)))"
       " (and (distinct (div x2 " + numeral(k1) + ") (* 3 x1))"
       " (and (distinct (+ (div x0 " + numeral(k2) + ") (mod x4 " + numeral(k3) + ")) x0)"
       " (< (+ x1 x0) (* (- 2) (ite (not (< (+ 2 (+ x1 x2)) (+ (mod x0 " + numeral(k2) +
       ") (+ x2 x0)))) (- 4) x2)))))))";
  s += "(assert (<= (+ x3 x3) " + numeral(c2) + "))";
  return s;
}

TEST(RemainderSlabs, RecordedFormulaIsDecidedWithinAFewThousandPolls) {
  capi_test::expect_decided_within_polls(
      "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
      "(declare-fun x3 () Int)(declare-fun x4 () Int)"
      "(assert (or (= (+ (+ x2 x3) (+ x2 3)) (* 1 (+ x0 x0))) (and (distinct (div x2 3) (* 3 x1))"
      " (and (distinct (+ (div x0 4) (mod x4 4)) x0) (< (+ x1 x0) (* (- 2) (ite (not (< (+ 2"
      " (+ x1 x2)) (+ (mod x0 4) (+ x2 x0)))) (- 4) x2)))))))"
      "(assert (<= (+ x3 x3) 2))",
      5000, ZELK_SAT);
}

TEST(RemainderSlabs, SeededFamilyIsDecidedWithinAFewThousandPolls) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const std::string script = remainder_formula(seed);
    SCOPED_TRACE(script);
    capi_test::expect_decided_within_polls(script, 5000, ZELK_SAT);
  }
}

}  // namespace
