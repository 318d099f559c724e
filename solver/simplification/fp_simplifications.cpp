// Constant folding of the floating-point operators. An application of
// numerals (and of a rounding-mode constant where the operator takes one) is
// evaluated as IEEE 754 prescribes; otherwise it is built as it is, except
// that the arguments of addition, multiplication and equality are ordered by
// term identifier. A numeral's value is its IEEE bit pattern.

#include "solver/base/bvnumber.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/simplification/simplifier_support.hpp"
#include "solver/simplification/term_simplifications.hpp"

namespace zelk::termsimpl {

namespace {

using Format = IEEEFloat::format;

// The rounding-mode code of a rounding-mode constant.
bool fpf_rounding(const TermManager* tm, const Term_* rm, IEEEFloat::rounding_mode* code) {
  // The constant is recognised by the identity of its symbol.
  const Symbol* s = rm->get_symbol();
  if (s == tm->fprounding_even_symbol) {
    *code = IEEEFloat::ROUND_NEAREST_EVEN;
  } else if (s == tm->fprounding_zero_symbol) {
    *code = IEEEFloat::ROUND_TOWARD_ZERO;
  } else if (s == tm->fprounding_plus_inf_symbol) {
    *code = IEEEFloat::ROUND_TOWARD_POSITIVE;
  } else if (s == tm->fprounding_minus_inf_symbol) {
    *code = IEEEFloat::ROUND_TOWARD_NEGATIVE;
  } else {
    // Any other term, such as a rounding-mode variable, leaves *code unset, so callers must give
    // up folding before they read it.
    return false;
  }
  return true;
}

// The format of a floating-point term's sort.
Format fpf_format(const TermManager* tm, const Term_* t) {
  // The term must have a floating-point sort, as the result of is_fp_type is not checked. Here e
  // counts the exponent bits and m the stored fraction bits; with the sign bit the pattern has e +
  // m + 1 bits, so binary32 is (8, 23).
  unsigned long e = 0, m = 0;
  tm->is_fp_type(TermManager::sort_of(t), &e, &m);
  return Format(e, m);
}

// The value of a numeral in format f.
bool fp_get_number(const TermManager* tm, const Term_* t, Format f, IEEEFloat& out) {
  // The pattern alone does not tell where exponent and fraction begin, so f must be the format of
  // the term's sort. When t is no numeral, out is left as it was.
  QNumber bits;
  if (!numeral_value(tm, t, &bits)) return false;
  out = IEEEFloat::from_bits(bits, f);
  return true;
}

const Term_* fpf_numeral(TermManager* tm, const IEEEFloat& v) {
  // The sort of the new numeral comes from the value itself, so after a change of format the
  // result gets the target sort.
  const Format& f = v.get_format();
  return tm->make_fp_bits_number(v.get_bits(), f.e, f.m);
}

const Term_* fpf_bool(const TermManager* tm, bool v) { return v ? tm->true_term : tm->false_term; }

// Evaluates an operation on numerals (b null for the unary ones), or null.
const Term_* fp_eval_bin_op(SymbolTag::tag op, TermManager* tm, Format f, const Term_* rm,
                            const Term_* a, const Term_* b) {
  // Null means "not folded", and the caller then builds the application; it is returned for a
  // symbolic mode or operand.
  IEEEFloat::rounding_mode code;
  if (!fpf_rounding(tm, rm, &code)) return nullptr;
  IEEEFloat x;
  IEEEFloat y;
  if (!fp_get_number(tm, a, f, x)) return nullptr;
  if (b != nullptr && !fp_get_number(tm, b, f, y)) return nullptr;
  // Each operation below works on x and stores its result there, so the mode is set on x before it
  // runs; y gets none.
  x.set_rounding_mode(code);
  switch (op) {
    case SymbolTag::FP_ADD: x += y; break;
    case SymbolTag::FP_SUB: x -= y; break;
    case SymbolTag::FP_MUL: x *= y; break;
    case SymbolTag::FP_DIV: x /= y; break;
    case SymbolTag::FP_SQRT: x.sqrt(); break;
    case SymbolTag::FP_ROUND_TO_INT: x = round(x); break;
    default: return nullptr;
  }
  return fpf_numeral(tm, x);
}

// The folds of the operators that take a rounding mode and one or two
// operands; `ordered` sorts the two operands of a commutative one when it
// does not fold.
const Term_* fpf_rounded(SymbolTag::tag op, TermManager* tm, const Symbol* s,
                         const std::vector<const Term_*>& args, bool ordered) {
  // The rounding mode comes first. Square root and rounding to an integer have two arguments, so b
  // is null for them.
  const Term_* rm = args[0];
  const Term_* a = args[1];
  const Term_* b = args.size() > 2 ? args[2] : nullptr;
  if (const Term_* r = fp_eval_bin_op(op, tm, fpf_format(tm, a), rm, a, b)) return r;
  if (b == nullptr) return build(tm, s, rm, a);
  // Sorting gives x + y and y + x the same argument list; the rounding mode keeps its place. With
  // identifiers 9 and 4 the result is (rm, 4, 9).
  if (ordered && b->get_id() < a->get_id()) std::swap(a, b);
  return build(tm, s, rm, a, b);
}

// Folds of a predicate of one numeral.
template <class Pred>
const Term_* fpf_classify(TermManager* tm, const Symbol* s, const std::vector<const Term_*>& args,
                          Pred pred) {
  // The predicate runs only on a decoded numeral, so it need not deal with symbolic arguments.
  IEEEFloat x;
  if (!fp_get_number(tm, args[0], fpf_format(tm, args[0]), x)) return tm->do_make_term(s, args);
  return fpf_bool(tm, pred(x));
}

// Folds of the conversions to bit-vectors: only when the value rounded to an
// integer under the term's mode lies in [lo, hi], so that the folded value is
// the one the theory gives; out-of-range values, NaN and infinities stay.
const Term_* fpf_to_bv(TermManager* tm, const Symbol* s, const std::vector<const Term_*>& args,
                       unsigned long w, bool is_signed) {
  IEEEFloat::rounding_mode code;
  IEEEFloat x;
  // The order of the tests matters: x holds a value only once fp_get_number has succeeded, so the
  // NaN and infinity tests come after it.
  if (!fpf_rounding(tm, args[0], &code) ||
      !fp_get_number(tm, args[1], fpf_format(tm, args[1]), x) || x.is_nan() || x.is_inf()) {
    return tm->do_make_term(s, args);
  }
  // From 2^(w+1) on a value is out of range whatever the mode; its exact
  // integer could be far too large to compute in a wide exponent.
  const Format f = fpf_format(tm, args[1]);
  // Isolates the biased exponent: the shift removes the m fraction bits and the trim removes the
  // sign bit. In binary32 300.0 has the field 135, and 135 - 127 = 8.
  QNumber field;
  BVNumber::bit_right_shift(x.get_bits(), f.m, &field);
  BVNumber::trim(field, f.e);
  // With w = 8, 300.0 passes as 8 < 9 and is left to the exact range test below, while 1024.0 has
  // exponent 10 and stays unfolded here. Zero and subnormals have field 0 and pass.
  if (!(field - f.bias() < QNumber(static_cast<long>(w) + 1))) return tm->do_make_term(s, args);
  x.set_rounding_mode(code);
  // The mode must already be set on x, as it decides the integer: 2.5 gives 2 to nearest even and
  // 3 toward positive infinity.
  QNumber r = x.to_integer(0);
  // For w = 8 the range is -128 to 127 signed and 0 to 255 unsigned. The rounded value is what is
  // compared, so unsigned 255.4 folds to 255 toward zero, but gives 256 toward positive infinity
  // and stays.
  QNumber lo = is_signed ? QNumber(0) - BVNumber::pow2(w - 1) : QNumber(0);
  QNumber hi = is_signed ? BVNumber::pow2(w - 1) - 1L : BVNumber::pow2(w) - 1L;
  if (r < lo || hi < r) return tm->do_make_term(s, args);
  // A negative result is stored as its two's complement word: -3 in 8 bits becomes 253.
  if (r.sign() < 0) r += BVNumber::pow2(w);
  return tm->make_bv_number(r, w);
}

}  // namespace

const Term_* FpAddSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  // Addition is commutative, so the operands may be sorted when it does not fold.
  return fpf_rounded(SymbolTag::FP_ADD, tm, s, args, true);
}
const Term_* FpSubSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  // Swapping the operands would change the value, so their order is kept.
  return fpf_rounded(SymbolTag::FP_SUB, tm, s, args, false);
}
const Term_* FpMulSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  return fpf_rounded(SymbolTag::FP_MUL, tm, s, args, true);
}
const Term_* FpDivSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  return fpf_rounded(SymbolTag::FP_DIV, tm, s, args, false);
}
const Term_* FpSqrtSimpl::operator()(TermManager* tm, const Symbol* s,
                                     const std::vector<const Term_*>& args) {
  // With a single operand the ordering flag has no effect.
  return fpf_rounded(SymbolTag::FP_SQRT, tm, s, args, false);
}
const Term_* FpRoundToIntSimpl::operator()(TermManager* tm, const Symbol* s,
                                           const std::vector<const Term_*>& args) {
  return fpf_rounded(SymbolTag::FP_ROUND_TO_INT, tm, s, args, false);
}

const Term_* FpNegSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  IEEEFloat x;
  if (!fp_get_number(tm, args[0], fpf_format(tm, args[0]), x)) return tm->do_make_term(s, args);
  // A NaN numeral is returned as the same term, so negation creates no second NaN pattern. Zeros
  // do change: +0 becomes -0.
  if (x.is_nan()) return args[0];
  x.self_neg();
  return fpf_numeral(tm, x);
}

const Term_* FpAbsSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  IEEEFloat x;
  if (!fp_get_number(tm, args[0], fpf_format(tm, args[0]), x)) return tm->do_make_term(s, args);
  if (x.is_nan()) return args[0];
  // False is the positive sign, so -0 becomes +0 and negative infinity becomes positive infinity.
  x.set_sign(false);
  return fpf_numeral(tm, x);
}

const Term_* FpMinSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  Format f = fpf_format(tm, a);
  IEEEFloat x, y;
  // Both operands must be numerals, even when they are the same term.
  if (!fp_get_number(tm, a, f, x) || !fp_get_number(tm, b, f, y)) return build(tm, s, a, b);
  // Without this test two equal operands would satisfy neither strict comparison below and the
  // term would stay unfolded.
  if (a == b) return a;
  // A comparison with NaN is false, so NaN needs its own test, and the other operand wins: for NaN
  // and 3 this line fails and the next returns 3. If both are NaN, a is returned.
  if (x < y || y.is_nan()) return a;
  if (y < x || x.is_nan()) return b;
  return build(tm, s, a, b);  // +0 and -0: either may be the minimum
}

const Term_* FpMaxSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  Format f = fpf_format(tm, a);
  IEEEFloat x, y;
  if (!fp_get_number(tm, a, f, x) || !fp_get_number(tm, b, f, y)) return build(tm, s, a, b);
  if (a == b) return a;
  // Mirrors the minimum with the comparisons exchanged: a single NaN loses to the other operand,
  // and zeros of opposite sign are left unfolded.
  if (y < x || y.is_nan()) return a;
  if (x < y || x.is_nan()) return b;
  return build(tm, s, a, b);
}

const Term_* FpCastSimpl::operator()(TermManager* tm, const Symbol* s,
                                     const std::vector<const Term_*>& args) {
  const Term_* rm = args[0];
  const Term_* a = args[1];
  unsigned long e1 = 0, m1 = 0, e2 = 0, m2 = 0;
  tm->is_fp_cast(s, &e1, &m1, &e2, &m2);
  // A cast to the same format changes nothing, so it disappears before mode and operand are
  // examined, even when both are symbolic.
  if (e1 == e2 && m1 == m2) return a;
  IEEEFloat::rounding_mode code;
  IEEEFloat x;
  if (!fpf_rounding(tm, rm, &code) || !fp_get_number(tm, a, Format(e1, m1), x)) {
    return build(tm, s, rm, a);
  }
  // The mode has to be in place before the format changes, because a target with fewer fraction
  // bits forces rounding, as when 0.1 goes from binary64 to binary32.
  x.set_rounding_mode(code);
  x.set_format(Format(e2, m2));
  return fpf_numeral(tm, x);
}

const Term_* FpEqSimpl::operator()(TermManager* tm, const Symbol* s,
                                   const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  Format f = fpf_format(tm, a);
  IEEEFloat x, y;
  // This is IEEE equality, not equality of patterns or terms: +0 equals -0, and NaN is not equal
  // to itself. A shortcut returning true for a == b would therefore be wrong for NaN.
  if (fp_get_number(tm, a, f, x) && fp_get_number(tm, b, f, y)) return fpf_bool(tm, x == y);
  return build_ordered(tm, s, a, b);
}

const Term_* FpLtSimpl::operator()(TermManager* tm, const Symbol* s,
                                   const std::vector<const Term_*>& args) {
  Format f = fpf_format(tm, args[0]);
  IEEEFloat x, y;
  if (fp_get_number(tm, args[0], f, x) && fp_get_number(tm, args[1], f, y)) {
    // False whenever an operand is NaN, so this must not be rewritten as the negation of y <= x.
    return fpf_bool(tm, x < y);
  }
  return tm->do_make_term(s, args);
}

const Term_* FpLeSimpl::operator()(TermManager* tm, const Symbol* s,
                                   const std::vector<const Term_*>& args) {
  Format f = fpf_format(tm, args[0]);
  IEEEFloat x, y;
  if (fp_get_number(tm, args[0], f, x) && fp_get_number(tm, args[1], f, y)) {
    // NaN makes this false too, even for identical operands, while +0 <= -0 holds in both
    // directions.
    return fpf_bool(tm, x <= y);
  }
  return tm->do_make_term(s, args);
}

const Term_* FpToSBvSimpl::operator()(TermManager* tm, const Symbol* s,
                                      const std::vector<const Term_*>& args) {
  unsigned long e = 0, m = 0, w = 0;
  tm->is_fp_to_sbv(s, &e, &m, &w);
  // Only the target width is taken from the symbol's data; fpf_to_bv reads the source format from
  // the operand's sort.
  return fpf_to_bv(tm, s, args, w, true);
}

const Term_* FpToUBvSimpl::operator()(TermManager* tm, const Symbol* s,
                                      const std::vector<const Term_*>& args) {
  unsigned long e = 0, m = 0, w = 0;
  tm->is_fp_to_ubv(s, &e, &m, &w);
  // The unsigned range starts at 0, so a value rounding to -1 stays a term, while -0.5 toward zero
  // gives 0 and folds.
  return fpf_to_bv(tm, s, args, w, false);
}

const Term_* FpFromSBvSimpl::operator()(TermManager* tm, const Symbol* s,
                                        const std::vector<const Term_*>& args) {
  IEEEFloat::rounding_mode code;
  QNumber v;
  if (!fpf_rounding(tm, args[0], &code) || !numeral_value(tm, args[1], &v)) {
    return tm->do_make_term(s, args);
  }
  unsigned long w = 0, e = 0, m = 0;
  tm->is_fp_from_sbv(s, &w, &e, &m);
  // Recovers the signed integer before the conversion: the 8-bit word 253 becomes -3.
  if (BVNumber::test_bit(v, w - 1)) v -= BVNumber::pow2(w);
  // Large integers may not fit the fraction, so the mode matters here too: 16777217 in binary32
  // becomes 16777216 to nearest even.
  return fpf_numeral(tm, IEEEFloat::from_number(v, Format(e, m), code));
}

const Term_* FpFromUBvSimpl::operator()(TermManager* tm, const Symbol* s,
                                        const std::vector<const Term_*>& args) {
  IEEEFloat::rounding_mode code;
  QNumber v;
  if (!fpf_rounding(tm, args[0], &code) || !numeral_value(tm, args[1], &v)) {
    return tm->do_make_term(s, args);
  }
  unsigned long w = 0, e = 0, m = 0;
  tm->is_fp_from_ubv(s, &w, &e, &m);
  // The word already is the unsigned integer, so no sign correction is made: 253 in 8 bits
  // converts to 253.0.
  return fpf_numeral(tm, IEEEFloat::from_number(v, Format(e, m), code));
}

const Term_* FpAsIEEEBvSimpl::operator()(TermManager* tm, const Symbol* s,
                                         const std::vector<const Term_*>& args) {
  QNumber bits;
  if (!numeral_value(tm, args[0], &bits)) return tm->do_make_term(s, args);
  Format f = fpf_format(tm, args[0]);
  // The pattern is reused as it is, without numeric conversion; 1.0 gives its encoding, not 1. The
  // width adds the sign bit, for example 8 + 23 + 1 = 32.
  return tm->make_bv_number(bits, f.e + f.m + 1);
}

const Term_* FpFromIEEEBvSimpl::operator()(TermManager* tm, const Symbol* s,
                                           const std::vector<const Term_*>& args) {
  QNumber bits;
  if (!numeral_value(tm, args[0], &bits)) return tm->do_make_term(s, args);
  unsigned long e = 0, m = 0;
  tm->is_fp_from_ieeebv(s, &e, &m);
  // The inverse reinterpretation takes no rounding mode, as the bits are handed on unchanged.
  return tm->make_fp_bits_number(bits, e, m);
}

const Term_* FpIsNaNSimpl::operator()(TermManager* tm, const Symbol* s,
                                      const std::vector<const Term_*>& args) {
  return fpf_classify(tm, s, args, [](const IEEEFloat& x) { return x.is_nan(); });
}
const Term_* FpIsInfSimpl::operator()(TermManager* tm, const Symbol* s,
                                      const std::vector<const Term_*>& args) {
  return fpf_classify(tm, s, args, [](const IEEEFloat& x) { return x.is_inf(); });
}
const Term_* FpIsZeroSimpl::operator()(TermManager* tm, const Symbol* s,
                                       const std::vector<const Term_*>& args) {
  return fpf_classify(tm, s, args, [](const IEEEFloat& x) { return x.is_zero(); });
}
const Term_* FpIsSubnormalSimpl::operator()(TermManager* tm, const Symbol* s,
                                            const std::vector<const Term_*>& args) {
  return fpf_classify(tm, s, args, [](const IEEEFloat& x) { return x.is_subnormal(); });
}
const Term_* FpIsNormalSimpl::operator()(TermManager* tm, const Symbol* s,
                                         const std::vector<const Term_*>& args) {
  return fpf_classify(tm, s, args, [](const IEEEFloat& x) { return x.is_normal(); });
}
const Term_* FpIsNegSimpl::operator()(TermManager* tm, const Symbol* s,
                                      const std::vector<const Term_*>& args) {
  // NaN is excluded although its pattern has a sign bit, and the test reads the sign rather than
  // comparing with 0, so -0 counts as negative.
  return fpf_classify(tm, s, args, [](const IEEEFloat& x) { return !x.is_nan() && x.get_sign(); });
}
const Term_* FpIsPosSimpl::operator()(TermManager* tm, const Symbol* s,
                                      const std::vector<const Term_*>& args) {
  // This is not the negation of the negative test: NaN fails both, while +0 passes here.
  return fpf_classify(tm, s, args, [](const IEEEFloat& x) { return !x.is_nan() && !x.get_sign(); });
}

}  // namespace zelk::termsimpl
