#pragma once
// Small rational helpers the arithmetic interpolator's files share: the
// number type has compound operators only.

#include "solver/base/qnumber.hpp"

namespace zelk::la::itp_numbers {

inline QNumber mul(const QNumber& a, const QNumber& b) {
  QNumber r(a);
  r *= b;
  return r;
}

inline QNumber add(const QNumber& a, const QNumber& b) {
  QNumber r(a);
  r += b;
  return r;
}

inline QNumber inverse(const QNumber& q) {
  QNumber r(1);
  r /= q;
  return r;
}

// Of two integers, non-negative.
inline QNumber lcm(const QNumber& a, const QNumber& b) {
  QNumber r = mul(a, b);
  r /= gcd(a, b);
  return abs(r);
}

inline QNumber floor_div(const QNumber& a, const QNumber& k) {
  QNumber q(a);
  q /= k;
  return q.floor();
}

}  // namespace zelk::la::itp_numbers
