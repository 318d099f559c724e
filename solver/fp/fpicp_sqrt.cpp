#include "solver/fp/fpicp_sqrt.hpp"

namespace zelk {
namespace fp {

namespace {

using RM = IEEEFloat::rounding_mode;

bool root_below(const IEEEFloat& a, const IEEEFloat& b) {
  return IEEEFloat::Packed(a) < IEEEFloat::Packed(b);
}

IEEEFloat rooted(const IEEEFloat& v, RM rm) {
  IEEEFloat r(v);
  r.set_rounding_mode(rm);
  r.sqrt();
  return r;
}

IEEEFloat minus_zero(const IEEEFloat::format& f) {
  IEEEFloat z(f, IEEEFloat::ROUND_NEAREST_EVEN);
  z.set_sign(true);
  return z;
}

// The exact evaluation once y is one value and the mode is known: x is
// fixed to the root (direct) or refuted.
const Term_* settle_root(FpIcp& icp, const Term_* t, const FpIcp::ProjData& d, bool is_result) {
  const FpValueInterval& y = icp.domain(d.first);
  if (!y.is_set() || !y.singleton()) return nullptr;
  const RM rm = icp.get_rounding(d.rounding, true);
  if (rm != icp.get_rounding(d.rounding, false)) return nullptr;
  const IEEEFloat v = rooted(y.lo(), rm);
  const FpValueInterval& x = icp.domain(d.term);
  if (!root_below(v, x.lo()) && !root_below(x.hi(), v)) {
    if (!is_result || x.singleton()) return nullptr;
    icp.set_lower(t, v);
    icp.set_upper(t, v);
    return t;
  }
  icp.set_empty(t);
  return t;
}

// Writes the candidate bounds that narrow t; NaN candidates are skipped.
const Term_* tighten_root(FpIcp& icp, const Term_* t, const IEEEFloat& lo, const IEEEFloat& hi,
                          bool lower_allowed) {
  bool changed = false;
  if (lower_allowed && !lo.is_nan() && root_below(icp.domain(t).lo(), lo)) {
    icp.set_lower(t, lo);
    changed = true;
  }
  if (!hi.is_nan() && root_below(hi, icp.domain(t).hi())) {
    icp.set_upper(t, hi);
    return t;
  }
  return changed ? t : nullptr;
}

// v * v rounded toward `up`, moved one value further when the square is
// exact (the square of v itself is excluded).
IEEEFloat square_beyond(const IEEEFloat& v, bool up) {
  IEEEFloat hi(v);
  hi.set_rounding_mode(IEEEFloat::ROUND_TOWARD_POSITIVE);
  hi *= v;
  IEEEFloat lo(v);
  lo.set_rounding_mode(IEEEFloat::ROUND_TOWARD_NEGATIVE);
  lo *= v;
  if (IEEEFloat::Packed(hi) == IEEEFloat::Packed(lo)) {
    if (hi.is_inf()) return hi;
    if (up) {
      hi.increment(true);
    } else {
      hi.decrement(true);
    }
    return hi;
  }
  return up ? hi : lo;
}

}  // namespace

const Term_* project_sqrt_direct(FpIcp& icp, const FpIcp::ProjData& d) {
  const Term_* x = d.term;
  const FpValueInterval& xi = icp.domain(x);
  if (FpIcp::is_nan(xi)) return settle_root(icp, x, d, true);
  const FpValueInterval& y = icp.domain(d.first);
  const IEEEFloat::format f = y.lo().get_format();
  const IEEEFloat floor = minus_zero(f);
  // NaN, or below -0, throughout: the root is NaN.
  if (FpIcp::is_nan(y) || root_below(y.hi(), floor)) return icp.check_set_special(x, FpIcp::SV_NAN);
  const bool y_may_be_nan = root_below(y.lo(), floor);
  const IEEEFloat lo = rooted(y_may_be_nan ? floor : y.lo(), icp.get_rounding(d.rounding, true));
  const IEEEFloat hi = rooted(y.hi(), icp.get_rounding(d.rounding, false));
  // A NaN or negative y could still make x NaN.
  const bool lower_allowed = !xi.lo().is_nan() || !y_may_be_nan;
  if (const Term_* r = tighten_root(icp, x, lo, hi, lower_allowed)) return r;
  return settle_root(icp, x, d, true);
}

const Term_* project_sqrt_inverse(FpIcp& icp, const FpIcp::ProjData& d) {
  const Term_* y = d.first;
  const FpValueInterval& yi = icp.domain(y);
  if (FpIcp::is_nan(yi)) return settle_root(icp, y, d, false);
  const FpValueInterval& x = icp.domain(d.term);
  const IEEEFloat::format f = yi.lo().get_format();
  const IEEEFloat floor = minus_zero(f);
  if (FpIcp::is_nan(x)) {
    // Only a NaN or a value below -0 has a NaN root.
    IEEEFloat below_zero(floor);
    below_zero.decrement(true);
    if (const Term_* r = tighten_root(icp, y, below_zero, below_zero, false)) return r;
    return settle_root(icp, y, d, false);
  }
  if (x.get_nan().is_undef()) return nullptr;
  // x is not NaN: y >= -0, and x's zeros come from y's zeros of that sign.
  IEEEFloat lo(floor);
  if (root_below(floor, x.lo()) && !x.lo().is_zero()) {
    IEEEFloat step(x.lo());
    step.decrement(false);
    lo = step.is_zero() ? step : square_beyond(step, true);
    if (step.is_zero()) lo.increment(true);
  } else if (x.lo().is_zero()) {
    lo = x.lo();
  }
  IEEEFloat hi(x.hi());
  if (!root_below(x.hi(), floor) && !x.hi().is_zero() && !x.hi().is_inf()) {
    IEEEFloat step(x.hi());
    step.increment(true);
    hi = square_beyond(step, false);
  }
  if (const Term_* r = tighten_root(icp, y, lo, hi, true)) return r;
  return settle_root(icp, y, d, false);
}

}  // namespace fp
}  // namespace zelk
