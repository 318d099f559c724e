// Mid points for splitting intervals, and the interval queries that the
// projections share.
#include "solver/fp/fpicutils.hpp"

#include "solver/base/bvnumber.hpp"
#include "solver/fp/fpicp.hpp"

namespace zelk {
namespace fp {
namespace utils {

namespace {

IEEEFloat mid_plus_zero(const IEEEFloat::format& f) {
  return IEEEFloat(f, IEEEFloat::ROUND_NEAREST_EVEN);
}

QNumber mid_floor_half(QNumber x) {
  x /= QNumber(2);
  return x.floor();
}

}  // namespace

IEEEFloat pick_mid_avg(IEEEFloat a, IEEEFloat b) {
  if (a.is_nan() || b.is_nan()) return pick_mid_packed(a, b);
  if (a < b) std::swap(a, b);
  const IEEEFloat::format f = a.get_format();
  if (a.is_inf() && b.is_inf()) return mid_plus_zero(f);
  if (a.is_inf()) a = IEEEFloat::max_value(f);
  // Every step below runs in a, so every step rounds toward -inf.
  a.set_rounding_mode(IEEEFloat::ROUND_TOWARD_NEGATIVE);
  if (b.is_inf()) {
    b = IEEEFloat::max_value(f);
    b.self_neg();
  }
  a -= b;
  if (a.is_inf()) return mid_plus_zero(f);
  a /= IEEEFloat::from_number(QNumber(2), f, IEEEFloat::ROUND_NEAREST_EVEN);
  a += b;
  return a;
}

IEEEFloat pick_mid_packed(const IEEEFloat& a, const IEEEFloat& b) {
  const IEEEFloat::format f = a.get_format();
  const unsigned long sign_index = f.e + f.m;
  const bool reversed = IEEEFloat::Packed(b) < IEEEFloat::Packed(a);
  const bool sa = a.get_sign();
  const bool sb = b.get_sign();
  QNumber ma = a.get_bits();
  QNumber mb = b.get_bits();
  BVNumber::set_bit(ma, sign_index, false);
  BVNumber::set_bit(mb, sign_index, false);
  if (sa != sb) {
    if (ma == mb) return mid_plus_zero(f);
    // Across the zeros (a choice of this code): count the two zeros as one
    // step, walk half the range up from its lower end, and step at least
    // once so that a range of several values yields one above its lower end.
    const bool lower_is_a = !reversed;
    const QNumber& ml = lower_is_a ? ma : mb;  // magnitude of the negative end
    const QNumber& mh = lower_is_a ? mb : ma;
    QNumber sum(ml);
    sum += mh;
    QNumber d = mid_floor_half(sum);
    if (d.sign() == 0) d = QNumber(1);
    QNumber r;
    bool negative;
    if (!(ml < d)) {
      r = ml;
      r -= d;
      negative = true;
    } else {
      r = d;
      r -= ml;
      negative = false;
    }
    BVNumber::set_bit(r, sign_index, negative);
    return IEEEFloat::from_bits(r, f);
  }
  const QNumber& lo_m = ma < mb ? ma : mb;
  const QNumber& hi_m = ma < mb ? mb : ma;
  QNumber diff(hi_m);
  diff -= lo_m;
  QNumber d = mid_floor_half(diff);
  QNumber r;
  if (reversed) {
    r = b.get_bits();
  } else {
    r = a.get_bits();
    if (d.sign() == 0) d = QNumber(1);
  }
  if (!sa) {
    r += d;
  } else if ((reversed ? mb : ma).sign() == 0) {
    // Only -0 with itself gets here, stepping once: one step up from -0 is
    // +0 (the pattern of -0 minus one would be a NaN pattern).
    return mid_plus_zero(f);
  } else {
    r -= d;
  }
  return IEEEFloat::from_bits(r, f);
}

}  // namespace utils

bool FpIcp::is_nan(const FpValueInterval& iv) { return iv.get_nan() == l_True; }

lbool FpIcp::get_sign(const FpValueInterval& iv) {
  if (iv.get_nan() != l_False) return l_Undef;
  const bool sl = iv.lo().get_sign();
  if (sl != iv.hi().get_sign()) return l_Undef;
  return lbool(sl);
}

lbool FpIcp::is_inf(const FpValueInterval& iv) {
  if (IEEEFloat::Packed(iv.lo()) == IEEEFloat::Packed(iv.hi())) return lbool(iv.lo().is_inf());
  if (iv.lo().is_nan() || iv.lo().is_inf() || iv.hi().is_inf()) return l_Undef;
  return l_False;
}

bool FpIcp::contains_zero(const IEEEFloat& lo, const IEEEFloat& hi) {
  return lo.get_sign() != hi.get_sign() || lo.is_zero() || hi.is_zero();
}

IEEEFloat FpIcp::get_min(const IEEEFloat& x, const IEEEFloat& y) {
  return IEEEFloat::Packed(x) < IEEEFloat::Packed(y) ? x : y;
}

IEEEFloat FpIcp::get_max(const IEEEFloat& x, const IEEEFloat& y) {
  return IEEEFloat::Packed(y) < IEEEFloat::Packed(x) ? x : y;
}

}  // namespace fp
}  // namespace zelk
