// The bound order of IEEE values, the one-step moves that keep the two zeros
// apart, and the extreme finite values of a format.
#include <cstdint>

#include "solver/base/bvnumber.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/base/softfloat.hpp"

namespace zelk {

namespace {

// Bound order of two patterns of a format narrower than a machine word.
int compare_small_patterns(std::uint64_t pa, std::uint64_t pb, std::uint64_t e, std::uint64_t m) {
  const std::uint64_t sign = std::uint64_t{1} << (e + m);
  const std::uint64_t inf = ((std::uint64_t{1} << e) - 1) << m;
  const bool a_nan = (pa & ~sign) > inf;
  const bool b_nan = (pb & ~sign) > inf;
  if (a_nan != b_nan) return a_nan ? -1 : 1;
  const bool sa = (pa & sign) != 0;
  if (sa != ((pb & sign) != 0)) return sa ? -1 : 1;
  const int c = pa < pb ? -1 : (pa > pb ? 1 : 0);
  return sa ? -c : c;
}

}  // namespace

int IEEEFloat::Packed::compare(const IEEEFloat& a, const IEEEFloat& b) {
  // Small formats held as exact numbers (half precision and the like) are
  // compared on machine words: the classification tests of the general
  // representation unpack the pattern into fresh numbers every time.
  if (a.general() && b.general() && a.format_.e + a.format_.m < 62 && a.bits_->is_long() &&
      b.bits_->is_long()) {
    return compare_small_patterns(static_cast<std::uint64_t>(a.bits_->to_long()),
                                  static_cast<std::uint64_t>(b.bits_->to_long()), a.format_.e,
                                  a.format_.m);
  }
  // Native single and double precision likewise: the interval search
  // compares bounds at every narrowing, and the classification calls of the
  // general path below were an eighth of its time.
  if (a.repr_ == NATIVE_FLOAT32 && b.repr_ == NATIVE_FLOAT32) {
    swflt::float_exception_flags = 0;
    return compare_small_patterns(a.bits32_, b.bits32_, 8, 23);
  }
  if (a.repr_ == NATIVE_FLOAT64 && b.repr_ == NATIVE_FLOAT64) {
    swflt::float_exception_flags = 0;
    return compare_small_patterns(a.bits64_, b.bits64_, 11, 52);
  }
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

// The propagation asks for these values at every classification step, so the
// native formats get their patterns without a detour through exact numbers.
IEEEFloat IEEEFloat::all_ones_fraction(format f, bool largest_exponent) {
  IEEEFloat r(f, ROUND_NEAREST_EVEN);
  if (!r.general()) {
    const std::uint64_t field = largest_exponent ? (std::uint64_t{1} << f.e) - 2 : 0;
    const std::uint64_t bits = (field << f.m) | ((std::uint64_t{1} << f.m) - 1);
    if (r.repr_ == NATIVE_FLOAT32)
      r.bits32_ = static_cast<std::uint32_t>(bits);
    else
      r.bits64_ = bits;
    return r;
  }
  QNumber bits = BVNumber::pow2(f.m);
  bits -= QNumber(1);
  if (largest_exponent) {
    QNumber field = BVNumber::pow2(f.e);
    field -= QNumber(2);
    field *= BVNumber::pow2(f.m);
    bits += field;
  }
  return from_bits(bits, f);
}

// Sign clear, exponent field 2^e - 2, fraction all ones.
IEEEFloat IEEEFloat::max_value(format f) { return all_ones_fraction(f, true); }

// Sign clear, exponent field 0, fraction all ones.
IEEEFloat IEEEFloat::max_subnormal_value(format f) { return all_ones_fraction(f, false); }

}  // namespace zelk
