// The bound order of IEEE values, the one-step moves that keep the two zeros
// apart, and the extreme finite values of a format.
#include "solver/base/bvnumber.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/base/softfloat.hpp"

namespace zelk {

int IEEEFloat::Packed::compare(const IEEEFloat& a, const IEEEFloat& b) {
  const bool a_nan = a.is_nan();
  const bool b_nan = b.is_nan();
  if (a_nan != b_nan) return a_nan ? -1 : 1;
  const bool sa = a.get_sign();
  const bool sb = b.get_sign();
  if (sa != sb) return sa ? -1 : 1;
  int c;
  if (a.repr_ == NATIVE_FLOAT32 && b.repr_ == NATIVE_FLOAT32) {
    c = a.bits32_ < b.bits32_ ? -1 : (a.bits32_ > b.bits32_ ? 1 : 0);
  } else if (a.repr_ == NATIVE_FLOAT64 && b.repr_ == NATIVE_FLOAT64) {
    c = a.bits64_ < b.bits64_ ? -1 : (a.bits64_ > b.bits64_ ? 1 : 0);
  } else if (a.general() && b.general()) {
    c = *a.bits_ < *b.bits_ ? -1 : (*b.bits_ < *a.bits_ ? 1 : 0);
  } else {
    // Mixed representations of one format only arise from a caller that
    // specialised one value by hand; compare the patterns as integers.
    const QNumber pa = a.get_bits();
    const QNumber pb = b.get_bits();
    c = pa < pb ? -1 : (pb < pa ? 1 : 0);
  }
  // The classification tests of native values run through the software
  // float; no flag they might raise means anything to a caller.
  swflt::float_exception_flags = 0;
  // Among negative values the larger pattern is the larger magnitude.
  return sa ? -c : c;
}

void IEEEFloat::increment(bool signed_zeros) {
  if (signed_zeros && is_zero() && get_sign()) {
    set_sign(false);
    return;
  }
  next_representable(true);
}

void IEEEFloat::decrement(bool signed_zeros) {
  if (signed_zeros && is_zero() && !get_sign()) {
    set_sign(true);
    return;
  }
  next_representable(false);
}

IEEEFloat IEEEFloat::max_value(format f) {
  // Sign clear, exponent field 2^e - 2, fraction all ones.
  QNumber bits = BVNumber::pow2(f.e + f.m);
  bits -= BVNumber::pow2(f.m);
  bits -= QNumber(1);
  return from_bits(bits, f);
}

IEEEFloat IEEEFloat::max_subnormal_value(format f) {
  // Sign clear, exponent field 0, fraction all ones.
  QNumber bits = BVNumber::pow2(f.m);
  bits -= QNumber(1);
  return from_bits(bits, f);
}

}  // namespace zelk
