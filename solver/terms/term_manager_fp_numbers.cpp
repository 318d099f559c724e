// Floating-point constants of the term manager: from a bit pattern, from a
// rational under a rounding mode, and the infinities and NaN of a format.

#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

// Whether the pattern (a non-negative integer of at most e + m + 1 bits) is a
// NaN of format (e, m): exponent field all ones and a non-zero fraction.
bool is_nan_pattern(const QNumber& bits, unsigned long e, unsigned long m) {
  QNumber high;
  QNumber fraction;
  bits.divmod(BVNumber::pow2(m), high, fraction);
  if (fraction.sign() == 0) {
    return false;
  }
  QNumber sign;
  QNumber exponent;
  high.divmod(BVNumber::pow2(e), sign, exponent);
  return exponent == BVNumber::pow2(e) - 1L;
}

}  // namespace

const Term_* TermManager::make_fp_bits_number(const QNumber& bits, unsigned long e,
                                              unsigned long m) {
  // The format is checked first: e + m + 1 may wrap, and the software
  // floating point computes with numbers of up to 2^e bits.
  get_fp_type(e, m);
  unsigned long n = e + m + 1;
  bool valid_pattern = bits.is_integer() && bits.sign() >= 0 && bits.bit_length() <= n;
  if (typecheck_enabled) {
    if (!bits.is_integer()) {
      throw error("can't make a FP number from a fractional number: " + bits.to_str());
    }
    if (bits.sign() < 0) {
      throw error("can't make a FP number from a negative number: " + bits.to_str());
    }
    if (!valid_pattern) {
      throw error("the number " + bits.to_str() + " doesn't fit in " + std::to_string(n) + " bits");
    }
    try {
      IEEEFloat::from_bits(bits, IEEEFloat::format(e, m));
    } catch (const Exception& ex) {
      throw error(ex.get_msg());
    }
  }
  if (valid_pattern && e > 0 && is_nan_pattern(bits, e, m)) {
    // Every NaN pattern of a format denotes the one NaN constant.
    return make_fp_nan(e, m);
  }
  return fp_bits_term(bits, e, m);
}

const Term_* TermManager::fp_special(unsigned long e, unsigned long m, int which) {
  get_fp_type(e, m);
  QNumber bits;
  try {
    IEEEFloat v(IEEEFloat::format(e, m), IEEEFloat::ROUND_NEAREST_EVEN);
    if (which == 0) {
      v.self_nan();
    } else {
      v.self_inf(which < 0);
    }
    bits = v.get_bits();
  } catch (const TermManager::error&) {
    throw;
  } catch (const Exception& ex) {
    throw error(ex.get_msg());
  }
  if (which == 0) {
    return fp_bits_term(bits, e, m);
  }
  return make_fp_bits_number(bits, e, m);
}

const Term_* TermManager::make_fp_plus_inf(unsigned long e, unsigned long m) {
  return fp_special(e, m, 1);
}
const Term_* TermManager::make_fp_minus_inf(unsigned long e, unsigned long m) {
  return fp_special(e, m, -1);
}
const Term_* TermManager::make_fp_nan(unsigned long e, unsigned long m) {
  return fp_special(e, m, 0);
}

const Term_* TermManager::make_fp_rat_number(const QNumber& value, unsigned long e, unsigned long m,
                                             const Term_* rounding_mode) {
  get_fp_type(e, m);
  const Symbol* s = rounding_mode->get_symbol();
  IEEEFloat::rounding_mode code;
  if (s == fprounding_even_symbol) {
    code = IEEEFloat::ROUND_NEAREST_EVEN;
  } else if (s == fprounding_zero_symbol) {
    code = IEEEFloat::ROUND_TOWARD_ZERO;
  } else if (s == fprounding_plus_inf_symbol) {
    code = IEEEFloat::ROUND_TOWARD_POSITIVE;
  } else if (s == fprounding_minus_inf_symbol) {
    code = IEEEFloat::ROUND_TOWARD_NEGATIVE;
  } else {
    throw error("unsupported rounding mode: " + rounding_mode->to_shallow_str());
  }
  QNumber bits = IEEEFloat::from_number(value, IEEEFloat::format(e, m), code).get_bits();
  return make_fp_bits_number(bits, e, m);
}

}  // namespace zelk
