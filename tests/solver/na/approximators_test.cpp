// Continued-fraction convergents and the series enclosures of exp, sin and
// π, checked against independent long series evaluated exactly.
#include "solver/na/approximators.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "solver/na/qarith.hpp"

namespace {

using zelk::QNumber;
using zelk::na::PowerSeriesApproximator;
using zelk::na::QPair;
using zelk::na::RationalApproximator;
using zelk::na::qadd;
using zelk::na::qdiv;
using zelk::na::qmul;

// Checks rational approximations against fractions worked out by hand and against sums formed
// separately with exact rationals. An enclosure is a pair of rationals. Hand-computed pairs pin
// its exact ends, while the random test asks only that it holds exp_ref or sin_ref up to a slack
// and does not widen as the precision grows. No comparison goes through floating point.
QNumber q(long n, long d = 1) { return QNumber(n, d); }

TEST(RationalApproximatorTest, ConvergentsOfAPositiveNumber) {
  RationalApproximator ra;
  const QNumber x = q(415, 93);  // [4; 2, 6, 7]
  // The recurrence gives 6·9+4 = 58 over 6·2+1 = 13 for the third convergent and 7·58+9 = 415 over
  // 7·13+2 = 93 for the fourth. The expansion ends there, so asking for a fifth must return x
  // again.
  const QNumber expected[] = {q(4), q(9, 2), q(58, 13), x, x};
  for (unsigned n = 1; n <= 5; ++n) EXPECT_EQ(ra.do_approx(x, n), expected[n - 1]) << n;
  EXPECT_EQ(ra.do_approx(q(7), 3), q(7));
  // The sign asks for a bound on one side. Convergent 1 is 4, below x ≈ 4.462, so an upper bound
  // has to come from the next one, 9/2. Convergent 2 lies above x, so a lower bound moves on to
  // 58/13.
  EXPECT_EQ(ra.approx(x, 1, +1), q(9, 2));
  EXPECT_EQ(ra.approx(x, 2, -1), q(58, 13));
  EXPECT_EQ(ra.approx(x, 2, 0), q(9, 2));
}

TEST(RationalApproximatorTest, ConvergentsOfANegativeNumberAlternateAroundIt) {
  RationalApproximator ra;
  const QNumber x = q(-415, 93);
  // Integer parts by floor: [−5; 1, 1, 6, 7].
  const auto cf = ra.get_cf(x, 10);
  EXPECT_EQ(cf.quotients, (std::vector<QNumber>{q(-5), q(1), q(1), q(6), q(7)}));
  const QNumber expected[] = {q(-5), q(-4), q(-9, 2), q(-58, 13), x};
  for (unsigned n = 1; n <= 5; ++n) {
    const QNumber c = ra.do_approx(x, n);
    EXPECT_EQ(c, expected[n - 1]) << n;
    if (n < 5) {
      EXPECT_EQ(c < x, n % 2 == 1) << "convergent " << n << " on the wrong side";
    }
  }
  EXPECT_LE(ra.approx(x, 2, -1), x);
  EXPECT_GE(ra.approx(x, 1, +1), x);
}

TEST(RationalApproximatorTest, LongerExpansionContinuesTheCachedPrefix) {
  RationalApproximator fresh;
  RationalApproximator cached;
  const QNumber x = q(1000003, 7919);
  // Only two quotients are asked for first, so the later request for six has to resume where those
  // ended.
  cached.get_cf(x, 2);
  EXPECT_EQ(cached.get_cf(x, 6).quotients, fresh.get_cf(x, 6).quotients);
}

TEST(PowerSeriesTest, KnownEnclosures) {
  RationalApproximator ra;
  PowerSeriesApproximator ps(ra);
  EXPECT_EQ(ps.maclaurin_exp_bounds(q(0), 3), QPair(q(1), q(1)));
  EXPECT_EQ(ps.maclaurin_exp_der_bounds(q(0), 3), QPair(q(1), q(1)));
  EXPECT_EQ(ps.maclaurin_sin_bounds(q(0), 3), QPair(q(0), q(0)));
  EXPECT_EQ(ps.maclaurin_sin_der_bounds(q(0), 3), QPair(q(1), q(1)));
  // The lower end is 1+1+1/2+1/6+1/24 = 65/24, and the upper end is that divided by 1 − 1/5!, so
  // 65/24 · 120/119 = 325/119. The derivative pair below has one term less: 8/3 and 8/3 · 24/23.
  EXPECT_EQ(ps.maclaurin_exp_bounds(q(1), 1), QPair(q(65, 24), q(325, 119)));
  EXPECT_EQ(ps.maclaurin_exp_der_bounds(q(1), 1), QPair(q(8, 3), q(64, 23)));
  EXPECT_EQ(ps.exp_data(q(1), 1).order, 5);
  EXPECT_EQ(ps.maclaurin_exp_bounds(q(-1), 2), QPair(q(11, 30), q(3, 8)));
  // This pair runs downwards, 3/8 before 1/3, so derivative pairs can't be taken as lower end
  // first.
  EXPECT_EQ(ps.maclaurin_exp_der_bounds(q(-1), 2), QPair(q(3, 8), q(1, 3)));
  // 1 − 1/6 = 5/6, widened by 1/4! on both sides, gives 19/24 and 21/24 = 7/8.
  EXPECT_EQ(ps.maclaurin_sin_bounds(q(1), 1), QPair(q(19, 24), q(7, 8)));
  EXPECT_EQ(ps.maclaurin_sin_der_bounds(q(1), 1), QPair(q(1, 3), q(2, 3)));
  EXPECT_EQ(ps.sin_data(q(1), 1).order, 3);
  EXPECT_EQ(ps.maclaurin_sin_bounds(q(-1), 2), QPair(q(-607, 720), q(-121, 144)));
  EXPECT_EQ(ps.maclaurin_sin_der_bounds(q(-1), 2), QPair(q(8, 15), q(11, 20)));
  EXPECT_EQ(ps.machin_pi_bounds(0), QPair(q(10521, 3350), q(3804, 1195)));
  EXPECT_EQ(ps.machin_pi_bounds(1), QPair(q(10521, 3350), q(3804, 1195)));
}

// Reference values: partial sums far beyond any precision asked here, with
// a margin (remainders at |x| ≤ 3 after 60 terms are below 1e-40).
QNumber exp_ref(const QNumber& x) {
  QNumber s;
  QNumber t(1);
  for (long k = 1; k <= 60; ++k) {
    s += t;
    t = qdiv(qmul(t, x), QNumber(k));
  }
  return s;
}
QNumber sin_ref(const QNumber& x) {
  QNumber s;
  QNumber t(x);
  for (long k = 1; k <= 61; k += 2) {
    s += t;
    // Two factors of x and the negative divisor step from one odd power to the next: at k = 1, x
    // becomes −x³/6.
    t = qdiv(qmul(qmul(t, x), x), QNumber(-(k + 1) * (k + 2)));
  }
  return s;
}
bool inside(const QPair& b, const QNumber& v, const QNumber& slack) {
  return qadd(v, slack) >= b.first && v - slack <= b.second;
}

TEST(PowerSeriesTest, RandomEnclosuresContainTheValueAndNarrow) {
  RationalApproximator ra;
  PowerSeriesApproximator ps(ra);
  std::mt19937 rng(7);
  std::uniform_int_distribution<long> num(-300, 300);
  std::uniform_int_distribution<long> den(1, 100);
  const QNumber slack = PowerSeriesApproximator::tolerance(30);
  for (int r = 0; r < 40; ++r) {
    const long d = den(rng);  // one draw per statement: argument order is unspecified
    QNumber x(num(rng), d);
    if (abs(x) > q(3)) x = qdiv(x, QNumber(100));  // keep |x| < 3 < π
    QNumber last_exp = q(1000000);
    QNumber last_sin = q(1000000);
    for (unsigned n = 1; n <= 6; ++n) {
      const QPair e = ps.maclaurin_exp_bounds(x, n);
      const QPair s = ps.maclaurin_sin_bounds(x, n);
      EXPECT_TRUE(inside(e, exp_ref(x), slack)) << "exp at " << x << " precision " << n;
      EXPECT_TRUE(inside(s, sin_ref(x), slack)) << "sin at " << x << " precision " << n;
      EXPECT_LE(e.first, e.second);
      // Equal widths are allowed, because a single-point enclosure such as the one at x = 0 can't
      // narrow further.
      EXPECT_LE(e.second - e.first, last_exp);
      EXPECT_LE(s.second - s.first, last_sin);
      last_exp = e.second - e.first;
      last_sin = s.second - s.first;
      // The derivative of exp is exp.
      const QPair d = ps.maclaurin_exp_der_bounds(x, n);
      const QNumber lo = d.first < d.second ? d.first : d.second;
      const QNumber hi = d.first < d.second ? d.second : d.first;
      EXPECT_TRUE(inside({lo, hi}, exp_ref(x), slack));
    }
    EXPECT_LT(last_exp, PowerSeriesApproximator::tolerance(5));
  }
}

TEST(PowerSeriesTest, PiEnclosureHoldsPiAndNarrows) {
  RationalApproximator ra;
  PowerSeriesApproximator ps(ra);
  // 3.14159265358979 < π < 3.14159265358980
  const QNumber below = q(314159265358979L, 100000000000000L);
  const QNumber above = q(314159265358980L, 100000000000000L);
  for (unsigned n = 0; n <= 20; ++n) {
    const QPair b = ps.machin_pi_bounds(n);
    EXPECT_LE(b.second - b.first, PowerSeriesApproximator::tolerance(n));
    // Two intervals that both hold π must overlap, which is all that is asked at low precision.
    // From n = 15 on, b must fit strictly inside the reference window.
    EXPECT_LT(b.first, above) << n;
    EXPECT_GT(b.second, below) << n;
    if (n >= 15) {
      EXPECT_GT(b.first, below);
      EXPECT_LT(b.second, above);
    }
  }
  EXPECT_EQ(ps.machin_pi_bounds(20), ps.machin_pi_bounds(20));
}

}  // namespace
