#pragma once
// Exact rational stand-ins for irrational values.
//
// `RationalApproximator` shortens a rational to a convergent of its
// continued fraction (optionally one at or above, or at or below, the
// number), so that tangent and secant coefficients stay small.
// `PowerSeriesApproximator` encloses exp(x), sin(x), their derivatives and π
// between two rationals at most 1/10^n apart, from Maclaurin series with
// exact remainder bounds and Machin's formula; the series are summed at the
// point itself. No floating-point value takes part anywhere. Both memoise
// every answer for their lifetime.
#include <cstdint>
#include <utility>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/base/qnumber.hpp"

namespace zelk {
class TerminationTest;
}

namespace zelk::na {

using QPair = std::pair<QNumber, QNumber>;
using QKey = std::pair<QNumber, std::uint32_t>;

// A (number, precision) key: the number's hash in the high half, the
// precision in the low half.
struct pair_hash_eq {
  std::uint64_t operator()(const QKey& k) const { return (k.first.hash() << 32) | k.second; }
  bool operator()(const QKey& a, const QKey& b) const {
    return a.second == b.second && a.first == b.first;
  }
};

struct qnumber_hash_eq {
  std::uint64_t operator()(const QNumber& q) const { return q.hash(); }
  bool operator()(const QNumber& a, const QNumber& b) const { return a == b; }
};

class RationalApproximator {
 public:
  struct ContinuedFraction {
    QNumber value;
    std::vector<QNumber> quotients;
    QNumber remainder;
  };

  // The convergent of x of order n; with dir > 0 the first convergent at or
  // above x from order n on, with dir < 0 the first at or below it.
  QNumber approx(const QNumber& x, unsigned n, int dir);
  QNumber do_approx(const QNumber& x, unsigned n);
  ContinuedFraction get_cf(const QNumber& x, unsigned n);

 private:
  hsh::HashMap<QKey, QNumber, pair_hash_eq, pair_hash_eq> approx_cache;
  hsh::HashMap<QNumber, ContinuedFraction, qnumber_hash_eq, qnumber_hash_eq> cf_cache;
};

class PowerSeriesApproximator {
 public:
  struct ApproxData {
    QPair bounds;
    QPair der_bounds;
    std::int32_t order = -1;
  };

  explicit PowerSeriesApproximator(RationalApproximator& ra) : rational_approximator(ra) {}
  // Polled at every term: at an argument of large magnitude the series
  // runs to millions of terms of millions of digits.
  void set_termination_test(const TerminationTest* t) { termination_test = t; }

  QPair maclaurin_exp_bounds(const QNumber& x, unsigned n);
  // For x < 0 the larger partial sum comes first (the slope of a tangent).
  QPair maclaurin_exp_der_bounds(const QNumber& x, unsigned n);
  // Precondition: x = 0 or 0 < |x| < π.
  QPair maclaurin_sin_bounds(const QNumber& x, unsigned n);
  QPair maclaurin_sin_der_bounds(const QNumber& x, unsigned n);
  QPair machin_pi_bounds(unsigned n);

  const ApproxData& exp_data(const QNumber& x, unsigned n);
  const ApproxData& sin_data(const QNumber& x, unsigned n);

  // 1/10^n, exactly.
  static QNumber tolerance(unsigned n);

 private:
  void maclaurin_exp_compute(const QNumber& x, unsigned n);
  void maclaurin_sin_compute(const QNumber& x, unsigned n);
  void machin_pi_compute(unsigned n);

  hsh::HashMap<QKey, ApproxData, pair_hash_eq, pair_hash_eq> exp_cache;
  hsh::HashMap<QKey, ApproxData, pair_hash_eq, pair_hash_eq> sin_cache;
  hsh::HashMap<std::uint32_t, QPair> pi_cache;
  RationalApproximator& rational_approximator;
  const TerminationTest* termination_test = nullptr;
};

}  // namespace zelk::na
