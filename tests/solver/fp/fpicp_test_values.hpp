#pragma once
// Interval bounds written as text in the propagation tests, and the base
// intervals they set.

#include <string>

#include "solver/base/ieee_float.hpp"
#include "solver/fp/fp_value_interval.hpp"

namespace fpicp_test {

// "nan", "+inf", "-inf", "-0", a bit pattern "0x..." ("-0x..." with the sign
// bit set) or an exact number text ("n" or "n/d") in format f.
inline zelk::IEEEFloat value_of(const std::string& text, const zelk::IEEEFloat::format& f) {
  using zelk::IEEEFloat;
  IEEEFloat v(f, IEEEFloat::ROUND_NEAREST_EVEN);
  if (text == "nan") {
    v.self_nan();
  } else if (text == "+inf" || text == "-inf") {
    v.self_inf(text[0] == '-');
  } else if (text.rfind("0x", 0) == 0 || text.rfind("-0x", 0) == 0) {
    const bool negative = text[0] == '-';
    v = IEEEFloat::from_bits(zelk::QNumber(std::stol(text.substr(negative ? 3 : 2), nullptr, 16)),
                             f);
    if (negative) v.set_sign(true);
  } else if (text == "-0") {
    v.set_sign(true);
  } else {
    v = IEEEFloat::from_number(zelk::QNumber::from_str(text), f, IEEEFloat::ROUND_NEAREST_EVEN);
  }
  return v;
}

// Makes [lo, hi] the interval of t in base, as one entry.
inline void set_interval(zelk::fp::FpValueElement& base, const zelk::Term_* t,
                         const zelk::IEEEFloat& lo, const zelk::IEEEFloat& hi) {
  zelk::fp::FpValueInterval& iv = base[t];
  iv.lower.clear();
  iv.upper.clear();
  iv.info.clear();
  iv.init(lo.get_format());
  iv.lo() = lo;
  iv.hi() = hi;
}

}  // namespace fpicp_test
