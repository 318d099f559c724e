/*
 * Computes rational convergents by continued fractions, and encloses exp, sin, their derivatives
 * and π by summing series in exact arithmetic. The bound getters look in a cache first; on a miss
 * the matching compute method sums terms until its stopping test holds and stores the result under
 * the same key, where the getter then reads it. The π ends are also shortened through the shared
 * RationalApproximator, which must outlive its user.
 */
#include "solver/na/approximators.hpp"

#include "solver/base/termination_test.hpp"
#include "solver/na/qarith.hpp"

namespace zelk::na {

RationalApproximator::ContinuedFraction RationalApproximator::get_cf(const QNumber& x,
                                                                     unsigned n) {
  ContinuedFraction cf;
  auto it = cf_cache.find(x);
  const bool cached = it != cf_cache.end();
  if (cached) {
    cf = it->second;
  } else {
    cf.value = x;
    cf.remainder = x;
  }
  // The remainder is the reciprocal of the last fractional part, or zero once the expansion is
  // complete, so a cached expansion resumes where it stopped.
  while (cf.quotients.size() < n && cf.remainder.sign() != 0) {
    // The integer part is the floor in both number forms, so that the
    // fractional part always lies in [0, 1) and the convergents of a
    // negative number alternate around it as those of a positive one do.
    QNumber a = cf.remainder.floor();
    cf.remainder -= a;
    cf.quotients.push_back(std::move(a));
    if (cf.remainder.sign() != 0) cf.remainder = cf.remainder.inv();
  }
  // The first expansion stays cached; a longer request extends a copy.
  if (!cached) cf_cache.insert({x, cf});
  return cf;
}

QNumber RationalApproximator::do_approx(const QNumber& x, unsigned n) {
  if (x.is_integer()) return x;
  const QKey key(x, n);
  auto it = approx_cache.find(key);
  if (it != approx_cache.end()) return it->second;
  const ContinuedFraction cf = get_cf(x, n);
  // A complete expansion may be shorter than n, and the fold then yields x itself. n must be at
  // least 1, as the fold starts at index m - 1. For 415/93 = [4; 2, 6, 7] and n = 2 the result is
  // 4 + 1/2 = 9/2.
  const std::size_t m = std::min<std::size_t>(n, cf.quotients.size());
  QNumber r = cf.quotients[m - 1];
  for (std::size_t i = m - 1; i-- > 0;) r = qadd(cf.quotients[i], r.inv());
  approx_cache.insert({key, r});
  return r;
}

QNumber RationalApproximator::approx(const QNumber& x, unsigned n, int dir) {
  QNumber r = do_approx(x, n);
  // Raising n ends at the latest when the expansion is complete, where the convergent equals x.
  if (dir > 0) {
    while (r < x) r = do_approx(x, ++n);
  } else if (dir < 0) {
    while (r > x) r = do_approx(x, ++n);
  }
  return r;
}

QNumber PowerSeriesApproximator::tolerance(unsigned n) {
  QNumber p(1);
  for (unsigned i = 0; i < n; ++i) p *= QNumber(10);
  return p.inv();
}

const PowerSeriesApproximator::ApproxData& PowerSeriesApproximator::exp_data(const QNumber& x,
                                                                             unsigned n) {
  const QKey key(x, n);
  if (exp_cache.find(key) == exp_cache.end()) maclaurin_exp_compute(x, n);
  return exp_cache[key];
}

const PowerSeriesApproximator::ApproxData& PowerSeriesApproximator::sin_data(const QNumber& x,
                                                                             unsigned n) {
  const QKey key(x, n);
  if (sin_cache.find(key) == sin_cache.end()) maclaurin_sin_compute(x, n);
  return sin_cache[key];
}

QPair PowerSeriesApproximator::maclaurin_exp_bounds(const QNumber& x, unsigned n) {
  return exp_data(x, n).bounds;
}
QPair PowerSeriesApproximator::maclaurin_exp_der_bounds(const QNumber& x, unsigned n) {
  return exp_data(x, n).der_bounds;
}
QPair PowerSeriesApproximator::maclaurin_sin_bounds(const QNumber& x, unsigned n) {
  return sin_data(x, n).bounds;
}
QPair PowerSeriesApproximator::maclaurin_sin_der_bounds(const QNumber& x, unsigned n) {
  return sin_data(x, n).der_bounds;
}

QPair PowerSeriesApproximator::machin_pi_bounds(unsigned n) {
  auto it = pi_cache.find(n);
  if (it == pi_cache.end()) machin_pi_compute(n);
  return pi_cache[n];
}

void PowerSeriesApproximator::maclaurin_exp_compute(const QNumber& x, unsigned n) {
  ApproxData d;
  if (x.sign() == 0) {
    d.bounds = {QNumber(1), QNumber(1)};
    d.der_bounds = d.bounds;
    d.order = 0;
    exp_cache[QKey(x, n)] = d;
    return;
  }
  const QNumber eps = tolerance(n);
  // After a step: S = P_{k-1}, T = t_k, S1 = P_{k-2}, T1 = t_{k-1},
  // S2 = P_{k-3}, with t_i = x^i/i! and P_j the partial sums.
  QNumber S(1), T(x), S1, S2, T1(1);
  long k = 1;
  const bool positive = x.sign() > 0;
  const QNumber one(1);
  for (;;) {
    S2 = S1;
    S1 = S;
    S += T;
    ++k;
    T1 = T;
    T = qdiv(qmul(T, x), QNumber(k));
    if (termination_test != nullptr) (*termination_test)();
    if (positive) {
      // Tail of the series ≤ e^x·t_k, so e^x ≤ P_{k-1}/(1 − t_k).
      if (T < one && S2.sign() > 0) {
        // T below 1 keeps this divisor positive.
        const QNumber upper = qdiv(S, one - T);
        if (upper - S < eps) {
          d.bounds = {S, upper};
          d.der_bounds = {S1, qdiv(S1, one - T1)};
          break;
        }
      }
    } else if (k % 2 == 0) {
      // For x < 0 the error is t_k times a factor between 0 and 1, so e^x lies between S and S +
      // T; with k even, T is positive and S is the lower end. The sign test waits out early sums
      // that are not positive, such as P_1 = 0 for x = -1.
      if (S2.sign() > 0 && abs(T) < eps) {
        d.bounds = {S, qadd(S, T)};
        d.der_bounds = {S1, qadd(S1, T1)};
        break;
      }
    } else if (S1.sign() > 0 && abs(T) < eps) {
      // With k odd T is negative, so the ends swap. For x = -1 and n = 1 this stops at k = 5 with
      // S = 3/8 and T = -1/120, giving [11/30, 3/8].
      d.bounds = {qadd(S, T), S};
      d.der_bounds = {qadd(S1, T1), S1};
      break;
    }
  }
  d.order = static_cast<std::int32_t>(k);
  exp_cache[QKey(x, n)] = d;
}

void PowerSeriesApproximator::maclaurin_sin_compute(const QNumber& x, unsigned n) {
  ApproxData d;
  if (x.sign() == 0) {
    d.bounds = {QNumber(0), QNumber(0)};
    d.der_bounds = {QNumber(1), QNumber(1)};
    d.order = 0;
    sin_cache[QKey(x, n)] = d;
    return;
  }
  const QNumber eps = tolerance(n);
  // A: sine series, B: cosine series (the derivative), C: series of −sin
  // (the second derivative), each with its Lagrange remainder bound.
  int s = 1;
  // Each pass starts with p = x^k/k! and with q and r one and two degrees lower; r is zero at k =
  // 1.
  QNumber p(x), q(1), r(0), A, B, C, eQ, eP, eT;
  long k = 1;
  const bool positive = x.sign() > 0;
  for (;;) {
    if (s > 0) {
      C += r;
      B += q;
      A += p;
    } else {
      C -= r;
      B -= q;
      A -= p;
    }
    eQ = abs(q);
    eP = abs(p);
    eT = abs(qdiv(qmul(p, x), QNumber(k + 1)));
    s = -s;
    // The order matters: r and q need the old p, and p needs the new q.
    r = p;
    q = qdiv(qmul(p, x), QNumber(k + 1));
    p = qdiv(qmul(q, x), QNumber(k + 2));
    // Also waits until −sin has a proven sign, opposite to that of x. This relies on |x| < π: for
    // x between π and 2π the test could never pass.
    const bool sign_known = positive ? qadd(C, eQ).sign() < 0 : (C - eQ).sign() > 0;
    if (sign_known && eT < eps) break;
    k += 2;
    if (termination_test != nullptr) (*termination_test)();
  }
  // For x = 1 and n = 1 the loop stops at k = 3 with A = 5/6 and eT = 1/24, giving [19/24, 7/8].
  d.bounds = {A - eT, qadd(A, eT)};
  d.der_bounds = {B - eP, qadd(B, eP)};
  d.order = static_cast<std::int32_t>(k);
  sin_cache[QKey(x, n)] = d;
}

void PowerSeriesApproximator::machin_pi_compute(unsigned n) {
  const QNumber eps = tolerance(n);
  // π = 16·atan(1/5) − 4·atan(1/239) as one alternating series.
  QNumber a(16, 5), b(4, 239);
  QNumber t = a - b;
  QNumber S;
  int sign = 1;
  long d = 3;
  long j = 0;
  const QNumber f5(1, 25), f239(1, 239L * 239L);
  for (;;) {
    if (sign > 0) {
      S += t;
    } else {
      S -= t;
    }
    if (t <= eps) break;
    ++j;
    a *= f5;
    b *= f239;
    t = qdiv(a - b, QNumber(d));
    sign = -sign;
    d += 2;
  }
  // After an even j the last term was added, so S is above π and the previous sum S - t is below;
  // after an odd j S is the lower end.
  const QNumber L = j % 2 == 0 ? S - t : S;
  const QNumber U = j % 2 == 0 ? S : qadd(S, t);
  // Shortened to the smallest convergents that keep the enclosure.
  for (unsigned p = 1;; ++p) {
    // Direction 0 accepts a convergent on either side, so the test below must check both. The loop
    // ends because l and u finally equal L and U, which are t ≤ eps apart.
    QNumber l = rational_approximator.approx(L, p, 0);
    QNumber u = rational_approximator.approx(U, p, 0);
    if (l <= L && u >= U && u - l <= eps) {
      pi_cache[n] = {l, u};
      return;
    }
  }
}

}  // namespace zelk::na
