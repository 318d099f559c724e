// Floating-point values: representations, classification, comparison,
// stepping, arithmetic and conversions. Native binary32/binary64 values go to
// the software float; general values are computed exactly on integers and
// rounded once by round_and_pack_float.
#include "solver/base/ieee_float.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "solver/base/bvnumber.hpp"
#include "solver/base/qnumber_gmp.hpp"
#include "solver/base/softfloat.hpp"

namespace zelk {

// Scratch numbers, one set per thread, so the general routines do not allocate fresh ones on each
// call. Their contents last only until the next general operation or conversion in the same
// thread: a value needed across such a call must be copied out first, as to_integer does by
// keeping x and m in locals.
thread_local QNumber IEEEFloat::TempNumProvider::exp1;
thread_local QNumber IEEEFloat::TempNumProvider::mant1;
thread_local QNumber IEEEFloat::TempNumProvider::exp2;
thread_local QNumber IEEEFloat::TempNumProvider::mant2;
thread_local QNumber IEEEFloat::TempNumProvider::tmp1;
thread_local QNumber IEEEFloat::TempNumProvider::tmp2;
thread_local QNumber IEEEFloat::TempNumProvider::tmp3;

namespace {

using Provider = IEEEFloat::TempNumProvider;
using format = IEEEFloat::format;

const char* const kPrecisionLimit = "reached limit on float precision";

// Being noreturn, it can end a switch case that leaves its result unset, as the rounding-mode
// switch in round_and_pack_float relies on.
[[noreturn]] void raise(const std::string& msg) { throw IEEEFloat::error(msg, true); }

QNumber pow2(unsigned long n) { return BVNumber::pow2(n); }

QNumber sum(const QNumber& a, const QNumber& b) {
  QNumber r(a);
  r += b;
  return r;
}

QNumber from_u64(std::uint64_t v) { return QNumber(static_cast<unsigned long>(v)); }

// The low 64 bits of a non-negative integer.
std::uint64_t low_u64(const QNumber& q) {
  // A small number is held inline; for a big one GMP returns the least significant word of the
  // magnitude, which is the pattern's own low word because patterns are non-negative.
  if (q.is_small()) return static_cast<std::uint64_t>(q.small_num());
  return mpz_get_ui(q.big()->num);
}

// A shift or exponent that must fit a signed 64-bit word.
long to_long_or_raise(const QNumber& q) {
  // Converting without this test would shift by a wrapped count, so a wide exponent is refused
  // with an error instead.
  if (!q.is_long()) raise(kPrecisionLimit);
  return q.to_long();
}

// The exact rational or decimal text of a value takes about |X| bits for
// its unbiased exponent X. Every value of an exponent width up to 31 stays
// within this bound; beyond it (wide exponents, values far from 1) the exact
// forms are refused rather than computed on numbers of billions of bits.
const long kExactExponentLimit = 1L << 30;

bool beyond_exact_limit(const QNumber& x) {
  // The two bounds themselves are still accepted: an exponent of exactly 2^30 or -2^30 passes.
  return QNumber(kExactExponentLimit) < x || x < QNumber(-kExactExponentLimit);
}

QNumber shifted_left(const QNumber& x, unsigned long s) {
  QNumber r;
  BVNumber::bit_left_shift(x, s, &r);
  return r;
}

// Whether any bit below bit k of the non-negative x is set.
bool low_bits_set(const QNumber& x, unsigned long k) {
  // No bit lies below bit 0. Otherwise the test works on a copy, because trim cuts its argument in
  // place and the caller still has to shift x.
  if (k == 0) return false;
  QNumber low(x);
  BVNumber::trim(low, k);
  return low.sign() != 0;
}

// ---- Pattern routines of the general representation ----

void unpack_components(const format& f, const QNumber& p, bool& sign, QNumber& field,
                       QNumber& frac) {
  // A pattern holds the fraction in bits 0 to m-1, the exponent field in the next e bits and the
  // sign at bit e+m. With e = 8 and m = 23 the sign is bit 31, and 1.0 unpacks to field 127 and
  // fraction 0.
  sign = BVNumber::test_bit(p, f.e + f.m);
  frac = p;
  BVNumber::trim(frac, f.m);
  BVNumber::bit_right_shift(p, f.m, &field);
  // The shift leaves the sign sitting above the field, so the result must still be cut to e bits.
  BVNumber::trim(field, f.e);
}

struct Flags {
  bool inf;
  bool nan;
  bool zero;
};

Flags get_flags(const format& f, const QNumber& field, const QNumber& frac) {
  // An all-ones field is reserved for infinity (fraction zero) and NaN (fraction non-zero). At
  // most one flag is set, and for a finite non-zero value, subnormals included, none is.
  const bool top = field == f.max_exponent();
  const bool frac_zero = frac.sign() == 0;
  return {top && frac_zero, top && !frac_zero, field.sign() == 0 && frac_zero};
}

// X and M of a finite pattern: the value is (-1)^s * M * 2^(X - m). The bias
// is read from tmp1.
void get_unbiased(const format& f, const QNumber& field, const QNumber& frac, QNumber& x,
                  QNumber& m) {
  // Field 0 has no hidden bit and shares the exponent of field 1. The caller must have put the
  // bias of this same format into tmp1. With e = 8 and m = 23, 1.0 gives X = 0 and M = 2^23, while
  // the smallest subnormal gives X = -126 and M = 1, which is 2^-149.
  if (field.sign() == 0) {
    x = QNumber(1);
    x -= Provider::tmp1;
    m = frac;
  } else {
    x = field;
    x -= Provider::tmp1;
    m = frac;
    m += pow2(f.m);
  }
}

QNumber sign_bit(const format& f) { return pow2(f.e + f.m); }

void do_make_inf(const format& f, bool negative, QNumber& p) {
  p = shifted_left(f.max_exponent(), f.m);
  if (negative) p += sign_bit(f);
}

void do_make_nan(const format& f, QNumber& p) {
  // The one NaN pattern used by the general representation: sign set, field all ones, fraction 1.
  // Infinity leaves the fraction zero, so adding 1 sets just its lowest bit.
  do_make_inf(f, true, p);
  p += QNumber(1);
}

// A subnormal significand moved up so that its top bit is bit m.
void normalize_subnormal(const format& f, QNumber& x, QNumber& m) {
  // The exponent drops by as much as the significand is shifted, so the value is unchanged. With m
  // = 23 and M = 1 there are 22 leading zeros: M moves up 23 places to 2^23 and X goes from -126
  // to -149. M must not be zero; division and square root deal with zeros before coming here.
  const unsigned long c = BVNumber::count_leading_zeros(m, f.m);
  x -= QNumber(static_cast<long>(c + 1));
  BVNumber::bit_left_shift(m, c + 1, &m);
}

// Software-float direction codes for the value's rounding-mode codes.
int soft_mode_of(std::uint32_t rm) {
  switch (rm) {
    case IEEEFloat::ROUND_NEAREST_EVEN: return swflt::round_nearest_even;
    case IEEEFloat::ROUND_TOWARD_ZERO: return swflt::round_to_zero;
    case IEEEFloat::ROUND_TOWARD_POSITIVE: return swflt::round_up;
    case IEEEFloat::ROUND_TOWARD_NEGATIVE: return swflt::round_down;
    // A mode without a direction listed here becomes -1. The general path treats such a mode
    // differently: round_and_pack_float raises, and only when non-zero bits are being dropped.
    default: return -1;
  }
}

}  // namespace

// ---- Formats ----

QNumber IEEEFloat::format::bias() const {
  // For e = 8 this is 127. The width must be at least 1; set_format, to_float_str and to_str
  // handle a value of exponent width 0 before they need a bias.
  QNumber b = pow2(e - 1);
  b -= QNumber(1);
  return b;
}

QNumber IEEEFloat::format::max_exponent() const {
  // The all-ones field, 255 for e = 8, which infinity and NaN use; the largest field of a finite
  // value is one less.
  QNumber b = pow2(e);
  b -= QNumber(1);
  return b;
}

QNumber IEEEFloat::format::max_mantissa() const {
  QNumber b = pow2(m);
  b -= QNumber(1);
  return b;
}

// ---- Construction and ownership ----

IEEEFloat::IEEEFloat(format f, Repr r, rounding_mode rm)
    : format_(f), mode_(rm & kModeMask), repr_(r), bits64_(0) {
  // bits_ is owned by the value and is valid only while repr_ is GENERAL. The fresh pattern is
  // zero, which reads as +0.
  if (r == GENERAL) bits_ = new QNumber();
}

IEEEFloat::IEEEFloat(format f, rounding_mode rm) : IEEEFloat(f, get_best_repr(f), rm) {}

IEEEFloat::IEEEFloat(const IEEEFloat& o)
    : format_(o.format_), mode_(o.mode_), repr_(o.repr_), bits64_(o.bits64_) {
  // A deep copy, since each value deletes its own number when destroyed.
  if (o.general()) bits_ = new QNumber(*o.bits_);
}

IEEEFloat& IEEEFloat::operator=(const IEEEFloat& o) {
  if (this == &o) return *this;
  // The copy is made before anything of the old value is released, so a failed allocation leaves
  // this value intact.
  QNumber* copy = o.general() ? new QNumber(*o.bits_) : nullptr;
  if (general()) delete bits_;
  format_ = o.format_;
  mode_ = o.mode_;
  repr_ = o.repr_;
  if (copy != nullptr) {
    bits_ = copy;
  } else {
    // Copying the 64-bit word also carries a binary32 value, whose pattern lies within it.
    bits64_ = o.bits64_;
  }
  return *this;
}

IEEEFloat::~IEEEFloat() {
  if (general()) delete bits_;
}

IEEEFloat::Repr IEEEFloat::get_best_repr(format f) {
  // The operators pick their path from the left operand's representation and read the matching
  // member of the right one. Both operands must therefore have the same format, and values of
  // these two formats must be kept native.
  if (f.e == 8 && f.m == 23) return NATIVE_FLOAT32;
  if (f.e == 11 && f.m == 52) return NATIVE_FLOAT64;
  return GENERAL;
}

void IEEEFloat::self_specialize_repr(Repr r) {
  // Works only from the general form to a native one; a value that is already native is left
  // alone. The requested form must be the one get_best_repr gives for the format, since the
  // pattern is copied without conversion.
  if (repr_ == r || !general()) return;
  // The pattern has to be read before its number is freed and the native word takes over.
  const std::uint64_t low = low_u64(*bits_);
  delete bits_;
  if (r == NATIVE_FLOAT32) {
    // The full word is cleared first so that no old bits stay beside the 32-bit pattern.
    bits64_ = 0;
    bits32_ = static_cast<std::uint32_t>(low);
  } else {
    bits64_ = low;
  }
  repr_ = r;
}

int IEEEFloat::soft_mode() const { return soft_mode_of(mode_); }

void IEEEFloat::pattern_into(QNumber& out) const {
  switch (repr_) {
    case NATIVE_FLOAT32: out = QNumber(static_cast<long>(bits32_)); break;
    case NATIVE_FLOAT64: out = from_u64(bits64_); break;
    default: out = *bits_; break;
  }
}

// Requires the general representation, because a native value has no number to write to.
void IEEEFloat::set_pattern(const QNumber& p) { *bits_ = p; }

void IEEEFloat::to_general() {
  if (general()) return;
  // The native word is read into a local before bits_ is set, and repr_ changes last, because
  // pattern_into chooses what to read by repr_.
  QNumber p;
  pattern_into(p);
  bits_ = new QNumber(std::move(p));
  repr_ = GENERAL;
}

// ---- Sign and bits ----

bool IEEEFloat::get_sign() const {
  switch (repr_) {
    case NATIVE_FLOAT32: return swflt::float32_sign(bits32_);
    case NATIVE_FLOAT64: return swflt::float64_sign(bits64_);
    default: return BVNumber::test_bit(*bits_, format_.e + format_.m);
  }
}

void IEEEFloat::set_sign(bool negative) {
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = swflt::float32_set_sign(bits32_, negative); break;
    case NATIVE_FLOAT64: bits64_ = swflt::float64_set_sign(bits64_, negative); break;
    default: BVNumber::set_bit(*bits_, format_.e + format_.m, negative); break;
  }
}

void IEEEFloat::self_neg() {
  // NaN has no meaningful sign here; flipping it would create a second NaN pattern beside the
  // canonical one.
  if (is_nan()) return;
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = swflt::float32_negate(bits32_); break;
    case NATIVE_FLOAT64: bits64_ = swflt::float64_negate(bits64_); break;
    default: set_sign(!get_sign()); break;
  }
}

QNumber IEEEFloat::get_bits() const {
  QNumber p;
  pattern_into(p);
  return p;
}

IEEEFloat IEEEFloat::from_bits(const QNumber& bits, format f) {
  // Built in the general form first, so that the NaN test reads the given bits through the
  // format's own field widths. Any NaN pattern is replaced by the canonical one before the value
  // turns native. The bits must be a non-negative number of at most e + m + 1 bits, as nothing
  // here masks them.
  IEEEFloat r(f, GENERAL, ROUND_NEAREST_EVEN);
  *r.bits_ = bits;
  if (r.is_nan()) do_make_nan(f, *r.bits_);
  r.self_specialize_repr(get_best_repr(f));
  return r;
}

// ---- Classification ----

bool IEEEFloat::is_inf() const {
  switch (repr_) {
    case NATIVE_FLOAT32: return swflt::float32_is_inf(bits32_);
    case NATIVE_FLOAT64: return swflt::float64_is_inf(bits64_);
    default: {
      bool s;
      QNumber field, frac;
      unpack_components(format_, *bits_, s, field, frac);
      return get_flags(format_, field, frac).inf;
    }
  }
}

bool IEEEFloat::is_nan() const {
  switch (repr_) {
    case NATIVE_FLOAT32: return swflt::float32_is_nan(bits32_);
    case NATIVE_FLOAT64: return swflt::float64_is_nan(bits64_);
    default: {
      bool s;
      QNumber field, frac;
      unpack_components(format_, *bits_, s, field, frac);
      return get_flags(format_, field, frac).nan;
    }
  }
}

bool IEEEFloat::is_zero() const {
  switch (repr_) {
    case NATIVE_FLOAT32: return swflt::float32_is_zero(bits32_);
    case NATIVE_FLOAT64: return swflt::float64_is_zero(bits64_);
    default: {
      // Only the bits under the sign count, so -0 is a zero as well.
      QNumber mag(*bits_);
      BVNumber::trim(mag, format_.e + format_.m);
      return mag.sign() == 0;
    }
  }
}

bool IEEEFloat::is_subnormal() const {
  switch (repr_) {
    case NATIVE_FLOAT32: return swflt::float32_is_subnormal(bits32_);
    case NATIVE_FLOAT64: return swflt::float64_is_subnormal(bits64_);
    default: {
      bool s;
      QNumber field, frac;
      unpack_components(format_, *bits_, s, field, frac);
      return field.sign() == 0 && frac.sign() != 0;
    }
  }
}

bool IEEEFloat::is_normal() const {
  return !is_inf() && !is_nan() && !is_zero() && !is_subnormal();
}

// ---- Special values ----

void IEEEFloat::self_nan() {
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = swflt::float32_make_nan(); break;
    case NATIVE_FLOAT64: bits64_ = swflt::float64_make_nan(); break;
    default: do_make_nan(format_, *bits_); break;
  }
}

void IEEEFloat::self_zero(bool negative) {
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = swflt::float32_set_sign(0, negative); break;
    case NATIVE_FLOAT64: bits64_ = swflt::float64_set_sign(0, negative); break;
    default: *bits_ = negative ? sign_bit(format_) : QNumber(); break;
  }
}

void IEEEFloat::self_inf(bool negative) {
  switch (repr_) {
    case NATIVE_FLOAT32:
      bits32_ = swflt::float32_set_sign(swflt::float32_make_inf(), negative);
      break;
    case NATIVE_FLOAT64:
      bits64_ = swflt::float64_set_sign(swflt::float64_make_inf(), negative);
      break;
    default: do_make_inf(format_, negative, *bits_); break;
  }
}

// ---- Stepping ----

void IEEEFloat::next_representable(bool up) {
  if (is_nan()) return;
  const bool s = get_sign();
  // Both zeros step to the smallest subnormal, pattern 1, with the sign given by the direction: up
  // gives the positive one, down the negative one.
  if (is_zero()) {
    switch (repr_) {
      case NATIVE_FLOAT32: bits32_ = 1; break;
      case NATIVE_FLOAT64: bits64_ = 1; break;
      default: *bits_ = QNumber(1); break;
    }
    set_sign(!up);
    return;
  }
  if (is_inf()) {
    // Moving further out from an infinity changes nothing: +inf going up and -inf going down
    // return here. The other two cases step back to the largest finite magnitude, 0x7f7fffff
    // before the sign for e = 8 and m = 23.
    if (s != up) return;
    // Exponent field 2^e - 2 and fraction all ones.
    QNumber mag = pow2(format_.e + format_.m);
    mag -= QNumber(1);
    mag -= pow2(format_.m);
    *this = from_bits(mag, format_);
    set_sign(s);
    return;
  }
  // With the sign cleared, consecutive patterns are consecutive magnitudes, even across exponent
  // boundaries, so a step is plus or minus one. Stepping out from the largest finite value gives
  // infinity (0x7f7fffff + 1 = 0x7f800000), and stepping in from the smallest subnormal gives a
  // zero that keeps its sign.
  set_sign(false);
  const bool outward = up != s;
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = outward ? bits32_ + 1 : bits32_ - 1; break;
    case NATIVE_FLOAT64: bits64_ = outward ? bits64_ + 1 : bits64_ - 1; break;
    default: *bits_ += QNumber(outward ? 1 : -1); break;
  }
  set_sign(s);
}

void IEEEFloat::packed_next(bool up) {
  const bool s = get_sign();
  // Unlike next_representable, this walk counts the two zeros as separate neighbours: -0 going up
  // becomes +0 and +0 going down becomes -0. Infinities and NaN get no special case.
  if (is_zero() && s == up) {
    set_sign(!s);
    return;
  }
  // A pattern grows with the magnitude, so moving up shrinks a negative one and enlarges a
  // positive one. The sign bit is left undisturbed because the zero that would borrow from it has
  // returned above.
  const bool decrement = up == s;
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = decrement ? bits32_ - 1 : bits32_ + 1; break;
    case NATIVE_FLOAT64: bits64_ = decrement ? bits64_ - 1 : bits64_ + 1; break;
    default: *bits_ += QNumber(decrement ? -1 : 1); break;
  }
}

// ---- Comparisons ----

bool operator<(const IEEEFloat& a, const IEEEFloat& b) {
  switch (a.get_repr()) {
    case IEEEFloat::NATIVE_FLOAT32: {
      const bool r = swflt::float32_lt(a.bits32_, b.bits32_);
      // The software float collects exception flags in a shared variable; they are cleared after
      // each operation so that none carries over into the next one.
      swflt::float_exception_flags = 0;
      return r;
    }
    case IEEEFloat::NATIVE_FLOAT64: {
      const bool r = swflt::float64_lt(a.bits64_, b.bits64_);
      swflt::float_exception_flags = 0;
      return r;
    }
    default: break;
  }
  if (a.is_nan() || b.is_nan()) return false;
  const bool sa = a.get_sign();
  const bool sb = b.get_sign();
  // With different signs the negative operand is the smaller, except that -0 and +0 are equal.
  if (sa != sb) return sa && !(a.is_zero() && b.is_zero());
  const QNumber pa = a.get_bits();
  const QNumber pb = b.get_bits();
  // With equal signs the patterns order like the magnitudes, so negative values compare the other
  // way round. Infinity needs no case, having the largest pattern that is not a NaN.
  return sa ? pb < pa : pa < pb;
}

bool operator<=(const IEEEFloat& a, const IEEEFloat& b) {
  switch (a.get_repr()) {
    case IEEEFloat::NATIVE_FLOAT32: {
      const bool r = swflt::float32_le(a.bits32_, b.bits32_);
      swflt::float_exception_flags = 0;
      return r;
    }
    case IEEEFloat::NATIVE_FLOAT64: {
      const bool r = swflt::float64_le(a.bits64_, b.bits64_);
      swflt::float_exception_flags = 0;
      return r;
    }
    default: break;
  }
  if (a.is_nan() || b.is_nan()) return false;
  const bool sa = a.get_sign();
  const bool sb = b.get_sign();
  // Here the pair of zeros must answer true in both orders, which is why +0 <= -0 needs its own
  // test.
  if (sa != sb) return sa || (a.is_zero() && b.is_zero());
  const QNumber pa = a.get_bits();
  const QNumber pb = b.get_bits();
  if (pa == pb) return true;
  return sa ? pb < pa : pa < pb;
}

bool operator==(const IEEEFloat& a, const IEEEFloat& b) {
  switch (a.get_repr()) {
    case IEEEFloat::NATIVE_FLOAT32: {
      const bool r = swflt::float32_eq_signaling(a.bits32_, b.bits32_);
      swflt::float_exception_flags = 0;
      return r;
    }
    case IEEEFloat::NATIVE_FLOAT64: {
      const bool r = swflt::float64_eq_signaling(a.bits64_, b.bits64_);
      swflt::float_exception_flags = 0;
      return r;
    }
    default: break;
  }
  if (a.is_nan() || b.is_nan()) return false;
  // Finite values and infinities have one pattern each, so equal patterns decide; the two zeros
  // are the exception.
  return a.get_bits() == b.get_bits() || (a.is_zero() && b.is_zero());
}

int ieee_cmp(const IEEEFloat& a, const IEEEFloat& b) {
  if (a < b) return -1;
  if (b < a) return 1;
  if (a == b) return 0;
  // Reached when none of the three relations holds, which happens when an operand is NaN.
  return -2;
}

// ---- Rounding ----

void IEEEFloat::round_and_pack_float(TempNumProvider&, const format& f, rounding_mode r, bool sign,
                                     QNumber& x, QNumber& m, QNumber& out) {
  // On entry the value is (-1)^sign * m * 2^(x - f.m), with m of any length and either sign; x and
  // m are used as work space and do not keep their values. A negative m flips the sign, which lets
  // from_number pass a signed integer directly.
  if (m.sign() < 0) {
    m.self_neg();
    sign = !sign;
  }
  if (m.sign() == 0) {
    x = QNumber();
    out = sign ? sign_bit(f) : QNumber();
    return;
  }
  const QNumber bias = f.bias();
  const QNumber max_field = f.max_exponent();
  // The number of low bits to drop so that f.m + 1 remain; negative when m is too short. A product
  // of 48 bits with f.m = 23 gives 48 - 24 = 24. Adding the shift and the bias to x gives the
  // exponent field the result would have before rounding.
  long shift = static_cast<long>(m.bit_length()) - static_cast<long>(f.m + 1);
  QNumber biased(x);
  biased += QNumber(shift);
  biased += bias;
  bool overflow = !(biased < max_field);
  if (!overflow && biased.sign() <= 0) {
    // Below the normal range: the shift that gives the subnormals' exponent.
    // Past every bit of the significand and its rounding bit, a longer shift
    // changes nothing (no rounding bit, a sticky bit, a zero significand),
    // so the shift stops there however wide the exponent is.
    QNumber sub(1);
    sub -= bias;
    sub -= x;
    const QNumber past(static_cast<long>(m.bit_length()) + 1);
    shift = to_long_or_raise(past < sub ? past : sub);
  }
  // Raising the exponent by the shift keeps the value the same. When the shift was cut short, x is
  // no longer the subnormals' exponent, but the significand left is then 0 or 1 and x is not used
  // for the field.
  x += QNumber(shift);
  if (shift > 0) {
    const auto s = static_cast<unsigned long>(shift);
    // Both are read before the shift discards them: guard is the highest dropped bit, sticky tells
    // whether anything lies below it. Dropping 3 bits of 10110 keeps 10, with guard 1 and sticky
    // set, so the lost part is more than half a unit.
    const bool guard = BVNumber::test_bit(m, s - 1);
    const bool sticky = low_bits_set(m, s - 1);
    BVNumber::bit_right_shift(m, s, &m);
    if (guard || sticky) {
      bool add;
      switch (r) {
        // Rounds up when the lost part is above a half, or exactly a half with an odd kept part:
        // 101 becomes 110 while 100 stays.
        case ROUND_NEAREST_EVEN: add = guard && (sticky || BVNumber::test_bit(m, 0)); break;
        case ROUND_TOWARD_ZERO: add = false; break;
        // The significand is a magnitude, so a directed mode adds a unit only when growing the
        // magnitude moves the value in its direction.
        case ROUND_TOWARD_POSITIVE: add = !sign; break;
        case ROUND_TOWARD_NEGATIVE: add = sign; break;
        default: raise("bad rounding mode: " + std::to_string(static_cast<std::uint32_t>(r)));
      }
      if (add) {
        m += QNumber(1);
        // A significand of all ones carries into bit f.m + 1 and is halved again, with the
        // exponent one higher, which can itself overflow. A subnormal that rounds up to 2^f.m
        // needs no step here: its hidden bit is now set and x + bias gives field 1, the lowest
        // normal value.
        if (BVNumber::test_bit(m, f.m + 1)) {
          biased += QNumber(1);
          if (!(biased < max_field)) {
            overflow = true;
          } else {
            x += QNumber(1);
            BVNumber::bit_right_shift(m, 1, &m);
          }
        }
      }
    }
  } else if (shift < 0) {
    BVNumber::bit_left_shift(m, static_cast<unsigned long>(-shift), &m);
  }
  QNumber p;
  if (!overflow) {
    // The hidden bit is not stored. Its presence decides between a normal result, with field x +
    // bias, and a subnormal or zero one, with field 0.
    const bool hidden = BVNumber::test_bit(m, f.m);
    BVNumber::set_bit(m, f.m, false);
    if (hidden) {
      QNumber field(x);
      field += bias;
      BVNumber::bit_left_shift(field, f.m, &p);
    }
    p += m;
  } else {
    p = shifted_left(max_field, f.m);
    // Overflow gives infinity, except in the modes that point back toward zero for this sign.
    // Those give the largest finite value, one below infinity's pattern: 0x7f800000 - 1 =
    // 0x7f7fffff.
    if (r == ROUND_TOWARD_ZERO || (r == ROUND_TOWARD_NEGATIVE && !sign) ||
        (r == ROUND_TOWARD_POSITIVE && sign))
      p -= QNumber(1);
  }
  if (sign) p += sign_bit(f);
  out = std::move(p);
}

// ---- General arithmetic ----

void IEEEFloat::add_sub_float(bool subtract, TempNumProvider& pr, const format& f, rounding_mode r,
                              QNumber& x, const QNumber& y) {
  bool s1, s2;
  QNumber field1, frac1, field2, frac2;
  unpack_components(f, x, s1, field1, frac1);
  unpack_components(f, y, s2, field2, frac2);
  // Subtraction is addition of the negated second operand; from here on only s2 carries that sign,
  // so wherever y is returned its sign bit has to be rewritten.
  if (subtract) s2 = !s2;
  const Flags f1 = get_flags(f, field1, frac1);
  const Flags f2 = get_flags(f, field2, frac2);
  if (f1.nan) return;
  if (f2.nan) {
    x = y;
    return;
  }
  if (f1.inf) {
    if (f2.inf && s1 != s2) do_make_nan(f, x);
    return;
  }
  if (f2.inf) {
    x = y;
    BVNumber::set_bit(x, f.e + f.m, s2);
    return;
  }
  if (f1.zero && f2.zero) {
    // Zeros of equal sign keep that sign. Opposite ones give +0, or -0 when rounding toward
    // negative.
    if (s1 != s2) x = r == ROUND_TOWARD_NEGATIVE ? sign_bit(f) : QNumber();
    return;
  }
  pr.tmp1 = f.bias();
  get_unbiased(f, field1, frac1, pr.exp1, pr.mant1);
  get_unbiased(f, field2, frac2, pr.exp2, pr.mant2);
  // A zero operand takes the other's exponent. An operand wholly below the
  // other's last bit by more than m + 4 places (the other is then normal:
  // only a normal value has an exponent above another's) is less than an
  // eighth of that bit, and any non-zero value there rounds the sum alike in
  // every mode: it becomes the value a sixteenth of that bit. So no
  // alignment below grows with the exponent width.
  const QNumber reach(static_cast<long>(f.m) + 4);
  auto shrink_far = [&](const QNumber& big_exp, QNumber& exp, QNumber& mant) {
    if (mant.sign() == 0) {
      exp = big_exp;
    } else if (reach < big_exp - exp) {
      // With m = 23 an exponent gap of 28 or more is replaced by a gap of 4 with significand 1, so
      // that the sum stays inexact on the correct side without a long shift.
      exp = big_exp;
      exp -= QNumber(4);
      mant = QNumber(1);
    }
  };
  shrink_far(pr.exp1, pr.exp2, pr.mant2);
  // At most one operand is replaced: once the second one sits 4 below the first, the first is no
  // longer below it and this call leaves it alone.
  shrink_far(pr.exp2, pr.exp1, pr.mant1);
  // Align to the smaller exponent; the sum is then exact.
  if (pr.exp2 < pr.exp1) {
    // After the step above the gap is at most m + 4, so the shift stays short. The operand with
    // the larger exponent is scaled up, which loses no bits, and exp1 ends up as the common
    // exponent.
    const long d = to_long_or_raise(pr.exp1 - pr.exp2);
    BVNumber::bit_left_shift(pr.mant1, static_cast<unsigned long>(d), &pr.mant1);
    pr.exp1 = pr.exp2;
  } else if (pr.exp1 < pr.exp2) {
    const long d = to_long_or_raise(pr.exp2 - pr.exp1);
    BVNumber::bit_left_shift(pr.mant2, static_cast<unsigned long>(d), &pr.mant2);
  }
  // The significands become signed so that one addition covers both cases; the sign of the sum is
  // then split off again for rounding.
  if (s1) pr.mant1.self_neg();
  if (s2) pr.mant2.self_neg();
  pr.mant1 += pr.mant2;
  bool sign = s1;
  if (pr.mant1.sign() < 0) {
    sign = true;
    pr.mant1.self_neg();
  } else if (pr.mant1.sign() > 0) {
    sign = false;
  }
  QNumber out;
  round_and_pack_float(pr, f, r, sign, pr.exp1, pr.mant1, out);
  QNumber mag(out);
  BVNumber::trim(mag, f.e + f.m);
  // A zero reaching this point comes from operands that cancel exactly, such as 1 - 1. Rounding
  // would have given it the first operand's sign, whereas it has to be +0, or -0 when rounding
  // toward negative.
  if (mag.sign() == 0) out = r == ROUND_TOWARD_NEGATIVE ? sign_bit(f) : QNumber();
  x = std::move(out);
}

void IEEEFloat::mul_float(TempNumProvider& pr, const format& f, rounding_mode r, QNumber& x,
                          const QNumber& y) {
  bool s1, s2;
  QNumber field1, frac1, field2, frac2;
  unpack_components(f, x, s1, field1, frac1);
  unpack_components(f, y, s2, field2, frac2);
  const Flags f1 = get_flags(f, field1, frac1);
  const Flags f2 = get_flags(f, field2, frac2);
  if (f1.nan) return;
  if (f2.nan) {
    x = y;
    return;
  }
  const bool s = s1 != s2;
  if (f1.inf || f2.inf) {
    if (f1.zero || f2.zero) {
      do_make_nan(f, x);
      return;
    }
    // Makes x the infinite operand if it was the finite one; the sign is then set from both
    // operands.
    if (!f1.inf) x = y;
    BVNumber::set_bit(x, f.e + f.m, s);
    return;
  }
  pr.tmp1 = f.bias();
  get_unbiased(f, field1, frac1, pr.exp1, pr.mant1);
  get_unbiased(f, field2, frac2, pr.exp2, pr.mant2);
  pr.exp1 += pr.exp2;
  // Both operands carry a factor 2^-m and the packed form has just one, so the other goes into the
  // exponent. For 1.5 * 1.5 with m = 23 the product is 9 * 2^44 with exponent -23, and 9 * 2^(44 -
  // 23 - 23) = 2.25. A zero operand gives a zero product, which rounding returns with the sign s.
  pr.exp1 -= QNumber(static_cast<long>(f.m));
  pr.mant1 *= pr.mant2;
  QNumber out;
  IEEEFloat::round_and_pack_float(pr, f, r, s, pr.exp1, pr.mant1, out);
  x = std::move(out);
}

void IEEEFloat::div_float(TempNumProvider& pr, const format& f, rounding_mode r, QNumber& x,
                          const QNumber& y) {
  bool s1, s2;
  QNumber field1, frac1, field2, frac2;
  unpack_components(f, x, s1, field1, frac1);
  unpack_components(f, y, s2, field2, frac2);
  const Flags f1 = get_flags(f, field1, frac1);
  const Flags f2 = get_flags(f, field2, frac2);
  if (f1.nan) return;
  if (f2.nan) {
    x = y;
    return;
  }
  const bool s = s1 != s2;
  if (f2.zero) {
    // 0/0 is NaN, and anything else that is not NaN divided by zero is an infinity with the
    // combined sign.
    if (f1.zero) {
      do_make_nan(f, x);
    } else {
      do_make_inf(f, s, x);
    }
    return;
  }
  if (f2.inf) {
    if (f1.inf) {
      do_make_nan(f, x);
    } else {
      x = s ? sign_bit(f) : QNumber();
    }
    return;
  }
  if (f1.inf) {
    do_make_inf(f, s, x);
    return;
  }
  if (f1.zero) {
    BVNumber::set_bit(x, f.e + f.m, s);
    return;
  }
  pr.tmp1 = f.bias();
  get_unbiased(f, field1, frac1, pr.exp1, pr.mant1);
  get_unbiased(f, field2, frac2, pr.exp2, pr.mant2);
  if (field1.sign() == 0) normalize_subnormal(f, pr.exp1, pr.mant1);
  if (field2.sign() == 0) normalize_subnormal(f, pr.exp2, pr.mant2);
  // Both significands now have m + 1 bits; scaling the dividend by 2^k gives
  // a quotient of at least k bits, which must exceed the m + 1 kept bits by
  // a rounding bit before the sticky bit is appended.
  const unsigned long k = std::max(2 * f.m, f.m + 2);
  pr.exp1 -= pr.exp2;
  // The quotient's two factors 2^-m cancel, so m is added back for the packed form, and k is taken
  // off for the scaling of the dividend.
  pr.exp1 += QNumber(static_cast<long>(f.m));
  pr.exp1 -= QNumber(static_cast<long>(k));
  BVNumber::bit_left_shift(pr.mant1, k, &pr.tmp2);
  pr.tmp2.divmod(pr.mant2, pr.mant1, pr.tmp3);
  if (pr.tmp3.sign() != 0) {
    // The exact quotient lies strictly between Q and Q + 1. Replacing it by Q + 1/2, written as 2Q
    // + 1 with an exponent one lower, rounds the same way because Q already has a bit beyond the
    // kept ones.
    pr.exp1 -= QNumber(1);
    BVNumber::bit_left_shift(pr.mant1, 1, &pr.mant1);
    pr.mant1 += QNumber(1);
  }
  QNumber out;
  IEEEFloat::round_and_pack_float(pr, f, r, s, pr.exp1, pr.mant1, out);
  x = std::move(out);
}

void IEEEFloat::sqrt_float(TempNumProvider& pr, const format& f, rounding_mode r, QNumber& x) {
  bool s;
  QNumber field, frac;
  unpack_components(f, x, s, field, frac);
  const Flags fl = get_flags(f, field, frac);
  // NaN, both zeros and +inf are their own roots. What is left with a negative sign, -inf
  // included, has no root and becomes NaN.
  if (fl.nan || fl.zero || (fl.inf && !s)) return;
  if (s) {
    do_make_nan(f, x);
    return;
  }
  pr.tmp1 = f.bias();
  get_unbiased(f, field, frac, pr.exp1, pr.mant1);
  if (field.sign() == 0) normalize_subnormal(f, pr.exp1, pr.mant1);
  // Halve the exponent rounding toward -inf; an odd one doubles M.
  QNumber half(pr.exp1);
  // For X = -3 the floor is -2, and 2 * -2 differs from -3, so M is doubled. The radicand is then
  // at least 1 and below 4, and its root at least 1 and below 2.
  half /= QNumber(2);
  half = half.floor();
  const bool odd = !(sum(half, half) == pr.exp1);
  pr.exp1 = half;
  if (odd) BVNumber::bit_left_shift(pr.mant1, 1, &pr.mant1);
  // Digit-by-digit root: Q gains one bit per step below its leading one.
  QNumber b = pow2(f.m + 2);
  QNumber q = b;
  QNumber rem;
  BVNumber::bit_left_shift(pr.mant1, 2, &rem);
  // Everything is scaled by 2^(m+2), so q starts as 1 and rem as the radicand minus 1.
  rem -= b;
  pr.exp1 -= QNumber(2);
  for (unsigned long i = 0; i < f.m + 2; ++i) {
    BVNumber::bit_right_shift(b, 1, &b);
    QNumber t;
    BVNumber::bit_left_shift(rem, 1, &t);
    QNumber u;
    BVNumber::bit_left_shift(q, 1, &u);
    u += b;
    // After step i, rem is 2^i times (radicand - q^2). The next bit b fits when the doubled
    // remainder reaches 2q + b. For 2.25 the first step compares 2 * 1.25 with 2 * 1 + 0.5; they
    // are equal, so the bit is taken, and q = 1.5 with remainder 0.
    if (t < u) {
      rem = std::move(t);
    } else {
      q += b;
      rem = t - u;
    }
  }
  pr.mant1 = q;
  // The root has m + 3 bits, two more than are kept, so a non-zero remainder needs only one
  // further sticky bit to round correctly.
  if (rem.sign() != 0) {
    pr.exp1 -= QNumber(1);
    BVNumber::bit_left_shift(q, 1, &pr.mant1);
    pr.mant1 += QNumber(1);
  }
  QNumber out;
  IEEEFloat::round_and_pack_float(pr, f, r, false, pr.exp1, pr.mant1, out);
  x = std::move(out);
}

namespace {
// Passed to the general routines by the operators and conversions; the numbers reached through it
// are the thread-local ones defined at the top.
Provider provider;
}

IEEEFloat& IEEEFloat::operator+=(const IEEEFloat& y) {
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = swflt::float32_add(bits32_, y.bits32_, soft_mode()); break;
    case NATIVE_FLOAT64: bits64_ = swflt::float64_add(bits64_, y.bits64_, soft_mode()); break;
    default:
      // The rounding mode and the format come from the left operand. The routine unpacks both
      // patterns before it writes the first, so a value may be added to itself.
      add_sub_float(false, provider, format_, get_rounding_mode(), *bits_, *y.bits_);
      return *this;
  }
  swflt::float_exception_flags = 0;
  // The software float may return a NaN with another pattern; it is replaced by the single one
  // self_nan uses.
  if (is_nan()) self_nan();
  return *this;
}

IEEEFloat& IEEEFloat::operator-=(const IEEEFloat& y) {
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = swflt::float32_sub(bits32_, y.bits32_, soft_mode()); break;
    case NATIVE_FLOAT64: bits64_ = swflt::float64_sub(bits64_, y.bits64_, soft_mode()); break;
    default:
      add_sub_float(true, provider, format_, get_rounding_mode(), *bits_, *y.bits_);
      return *this;
  }
  swflt::float_exception_flags = 0;
  if (is_nan()) self_nan();
  return *this;
}

IEEEFloat& IEEEFloat::operator*=(const IEEEFloat& y) {
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = swflt::float32_mul(bits32_, y.bits32_, soft_mode()); break;
    case NATIVE_FLOAT64: bits64_ = swflt::float64_mul(bits64_, y.bits64_, soft_mode()); break;
    default: mul_float(provider, format_, get_rounding_mode(), *bits_, *y.bits_); return *this;
  }
  swflt::float_exception_flags = 0;
  if (is_nan()) self_nan();
  return *this;
}

IEEEFloat& IEEEFloat::operator/=(const IEEEFloat& y) {
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = swflt::float32_div(bits32_, y.bits32_, soft_mode()); break;
    case NATIVE_FLOAT64: bits64_ = swflt::float64_div(bits64_, y.bits64_, soft_mode()); break;
    default: div_float(provider, format_, get_rounding_mode(), *bits_, *y.bits_); return *this;
  }
  swflt::float_exception_flags = 0;
  if (is_nan()) self_nan();
  return *this;
}

IEEEFloat& IEEEFloat::sqrt() {
  switch (repr_) {
    case NATIVE_FLOAT32: bits32_ = swflt::float32_sqrt(bits32_, soft_mode()); break;
    case NATIVE_FLOAT64: bits64_ = swflt::float64_sqrt(bits64_, soft_mode()); break;
    default: sqrt_float(provider, format_, get_rounding_mode(), *bits_); return *this;
  }
  swflt::float_exception_flags = 0;
  if (is_nan()) self_nan();
  return *this;
}

void IEEEFloat::set_format(format f) {
  if (f == format_) return;
  if (format_.e == 0) {
    // A value with no format stands for +0.
    *this = IEEEFloat(f, get_rounding_mode());
    return;
  }
  const Repr d = get_best_repr(f);
  if (repr_ == NATIVE_FLOAT64 && d == NATIVE_FLOAT32) {
    // The result goes to a local because clearing the 64-bit word would destroy the source.
    const std::uint32_t r = swflt::float64_to_float32(bits64_, soft_mode());
    swflt::float_exception_flags = 0;
    bits64_ = 0;
    bits32_ = r;
    format_ = f;
    // repr_ has to change before is_nan, which picks the member to read by it.
    repr_ = NATIVE_FLOAT32;
    if (is_nan()) self_nan();
    return;
  }
  if (repr_ == NATIVE_FLOAT32 && d == NATIVE_FLOAT64) {
    // Widening is exact, so it takes no rounding mode.
    bits64_ = swflt::float32_to_float64(bits32_);
    swflt::float_exception_flags = 0;
    format_ = f;
    repr_ = NATIVE_FLOAT64;
    if (is_nan()) self_nan();
    return;
  }
  // Computed aside and committed at the end: a raise leaves the value as it was.
  QNumber p;
  pattern_into(p);
  bool s;
  QNumber field, frac;
  unpack_components(format_, p, s, field, frac);
  const Flags fl = get_flags(format_, field, frac);
  QNumber out;
  if (fl.nan) {
    do_make_nan(f, out);
  } else if (fl.inf) {
    do_make_inf(f, s, out);
  } else {
    // The bias here is that of the source format, while round_and_pack_float works out the
    // target's own.
    provider.tmp1 = format_.bias();
    get_unbiased(format_, field, frac, provider.exp1, provider.mant1);
    // The significand is scaled by the source's m and the packed form expects the target's.
    // Converting 1.0 from m = 23 to m = 10 gives M = 2^23 and exponent -13; dropping 13 bits
    // brings the exponent back to 0.
    provider.exp1 -= QNumber(static_cast<long>(format_.m));
    provider.exp1 += QNumber(static_cast<long>(f.m));
    round_and_pack_float(provider, f, get_rounding_mode(), s, provider.exp1, provider.mant1, out);
  }
  // Gives the value a number to receive the result and the general state self_specialize_repr
  // starts from.
  to_general();
  *bits_ = std::move(out);
  format_ = f;
  self_specialize_repr(d);
}

// ---- Conversions ----

IEEEFloat IEEEFloat::from_number(const QNumber& q, format f, rounding_mode r) {
  IEEEFloat res(f, GENERAL, r);
  QNumber out;
  if (q.is_integer()) {
    // An exponent equal to m makes the scale 2^0, so the integer itself is the significand and its
    // sign is taken over by the rounding.
    provider.exp1 = QNumber(static_cast<long>(f.m));
    provider.mant1 = q;
    round_and_pack_float(provider, f, r, false, provider.exp1, provider.mant1, out);
  } else {
    // |q| = N / D. The quotient of N * 2^k by D gets at least m + 3 bits; a
    // non-zero remainder becomes a sticky bit, and the signed value is rounded
    // once, directly into f.
    const bool negative = q.sign() < 0;
    const QNumber n = abs(q.get_num());
    const QNumber d = q.get_den();
    // For 1/3 with m = 23, k is 23 + 3 + 2 - 1 = 27, and 2^27 / 3 gives 44739242, which has the 26
    // bits wanted, with remainder 2. A numerator that is already long enough is not scaled.
    const long k = std::max(0L, static_cast<long>(f.m) + 3 + static_cast<long>(d.bit_length()) -
                                    static_cast<long>(n.bit_length()));
    BVNumber::bit_left_shift(n, static_cast<unsigned long>(k), &provider.tmp2);
    provider.tmp2.divmod(d, provider.mant1, provider.tmp3);
    provider.exp1 = QNumber(static_cast<long>(f.m) - k);
    if (provider.tmp3.sign() != 0) {
      provider.exp1 -= QNumber(1);
      BVNumber::bit_left_shift(provider.mant1, 1, &provider.mant1);
      provider.mant1 += QNumber(1);
    }
    round_and_pack_float(provider, f, r, negative, provider.exp1, provider.mant1, out);
  }
  *res.bits_ = std::move(out);
  res.self_specialize_repr(get_best_repr(f));
  return res;
}

QNumber IEEEFloat::to_number() const {
  // Both zeros give 0; a rational cannot carry the sign of -0.
  if (is_zero()) return QNumber();
  if (is_nan()) raise("can't convert NaN to a Number");
  if (is_inf()) raise("can't convert infinity to a Number");
  pattern_into(provider.mant2);
  bool s;
  QNumber field, frac;
  unpack_components(format_, provider.mant2, s, field, frac);
  provider.tmp1 = format_.bias();
  get_unbiased(format_, field, frac, provider.exp1, provider.mant1);
  // Tested before the power of two is built, since its size in bits is about that exponent.
  if (beyond_exact_limit(provider.exp1)) raise(kPrecisionLimit);
  provider.exp1 -= QNumber(static_cast<long>(format_.m));
  const long e = to_long_or_raise(provider.exp1);
  QNumber r(provider.mant1);
  if (e >= 0) {
    BVNumber::bit_left_shift(r, static_cast<unsigned long>(e), &r);
  } else {
    // For 0.75 with m = 23, M is 3 * 2^22 and e is -24, so the quotient is 3/4.
    r /= pow2(static_cast<unsigned long>(-e));
  }
  if (s) r.self_neg();
  return r;
}

QNumber IEEEFloat::to_integer(unsigned long w) const {
  // Width 0 asks for the unbounded integer, rounded in the value's own mode; a positive width
  // keeps w bits of the magnitude.
  if (w == 0) {
    if (is_zero() || is_nan() || is_inf()) return QNumber();
    // Below a half (an unbiased exponent under -1) only the directed modes
    // leave 0, by one unit; such a value's exact rational could be far too
    // large to compute in a wide exponent.
    {
      QNumber p, field, frac, x, m;
      bool negative;
      pattern_into(p);
      unpack_components(format_, p, negative, field, frac);
      provider.tmp1 = format_.bias();
      get_unbiased(format_, field, frac, x, m);
      if (x < QNumber(-1)) {
        if (mode_ == ROUND_TOWARD_POSITIVE && !negative) return QNumber(1);
        if (mode_ == ROUND_TOWARD_NEGATIVE && negative) return QNumber(-1);
        return QNumber();
      }
    }
    QNumber v = to_number();
    // Rounding works on the magnitude, so the directed modes consult the saved sign, which is put
    // back at the end.
    const bool negative = v.sign() < 0;
    if (negative) v.self_neg();
    const QNumber den = v.get_den();
    QNumber quot, rem;
    v.get_num().divmod(den, quot, rem);
    if (rem.sign() != 0) {
      bool add = false;
      switch (mode_) {
        case ROUND_TOWARD_POSITIVE: add = !negative; break;
        case ROUND_TOWARD_NEGATIVE: add = negative; break;
        case ROUND_NEAREST_EVEN: {
          // Compares the remainder with what is missing to the next integer instead of halving.
          // For 5/2 both are 1, a tie, and the quotient 2 is even and stays; for 7/2 the quotient
          // 3 goes up to 4.
          const QNumber other = den - rem;
          add = other < rem || (other == rem && BVNumber::test_bit(quot, 0));
          break;
        }
        default: break;
      }
      if (add) quot += QNumber(1);
    }
    if (negative) quot.self_neg();
    return quot;
  }
  // The fixed-width arithmetic of the floating-point to bit-vector conversion.
  QNumber p;
  pattern_into(p);
  bool s;
  QNumber field, frac;
  unpack_components(format_, p, s, field, frac);
  if (field.sign() == 0) return QNumber();
  unsigned long mbits = 0;
  for (std::uint64_t v = format_.m; v != 0; v >>= 1) ++mbits;
  // Exponents are held in k bits, enough for the exponent field and for the number m itself: with
  // e = 8 and m = 23, m takes 5 bits, so k is 8 and the arithmetic is modulo 256.
  const unsigned long k = std::max<unsigned long>(format_.e, mbits);
  const QNumber span = pow2(k);
  auto mod_span = [&](QNumber v) {
    QNumber quot, rem;
    if (v.sign() < 0) {
      v.self_neg();
      v.divmod(span, quot, rem);
      // A negative number becomes its k-bit two's complement, so -3 turns into 253 when k is 8.
      if (rem.sign() != 0) rem = span - rem;
      return rem;
    }
    v.divmod(span, quot, rem);
    return rem;
  };
  const QNumber e = mod_span(field - format_.bias());
  QNumber m = frac;
  m += pow2(format_.m);
  const QNumber sh = mod_span(QNumber(static_cast<long>(format_.m)) - e);
  // The upper half of the range stands for a negative shift, that is, one to the left. For 2^30
  // with m = 23, sh is 23 - 30 = -7, held as 249, and 256 - 249 gives back 7 places.
  if (!(sh < pow2(k - 1))) {
    // Shifted left past the w bits kept, nothing is left of it.
    const QNumber left = span - sh;
    if (!(left < QNumber(static_cast<long>(std::min<unsigned long>(w, 1UL << 62))))) {
      return QNumber();
    }
    BVNumber::bit_left_shift(m, static_cast<unsigned long>(left.to_long()), &m);
  } else if (sh.sign() > 0) {
    if (!sh.is_long()) return QNumber();
    const auto right = static_cast<unsigned long>(sh.to_long());
    // The dropped bits are kept aside before the shift. For 2.5 with m = 23, 22 places go: 2
    // remains and the remainder 2^21 is exactly half a unit, so nearest-even leaves 2.
    QNumber rem(m);
    BVNumber::trim(rem, right);
    BVNumber::bit_right_shift(m, right, &m);
    if (rem.sign() != 0) {
      bool add = false;
      switch (mode_) {
        case ROUND_TOWARD_POSITIVE: add = !s; break;
        case ROUND_TOWARD_NEGATIVE: add = s; break;
        case ROUND_NEAREST_EVEN: {
          // A remainder of the m + 1 significand bits reaches half of the
          // unit only when the shift is at most m + 2 places.
          if (right > format_.m + 2) break;
          const QNumber twice = sum(rem, rem);
          const QNumber unit = pow2(right);
          add = unit < twice || (twice == unit && BVNumber::test_bit(m, 0));
          break;
        }
        default: break;
      }
      if (add) m += QNumber(1);
    }
  }
  // The cut applies to the magnitude, so a negative value is returned as a negative number and not
  // as its w-bit pattern.
  if (!(m < pow2(w))) BVNumber::trim(m, w);
  if (s) m.self_neg();
  return m;
}

IEEEFloat round(const IEEEFloat& x) {
  if (x.is_zero() || x.is_nan() || x.is_inf()) return x;
  // From 2^m on every value of the format is an integer already; its exact
  // integer could be far too large to compute in a wide exponent.
  const IEEEFloat::format f = x.get_format();
  QNumber field;
  BVNumber::bit_right_shift(x.get_bits(), f.m, &field);
  BVNumber::trim(field, f.e);
  // With m = 23 the values from 2^23 = 8388608 on are returned unchanged.
  if (!(field - f.bias() < QNumber(static_cast<long>(f.m)))) return x;
  const QNumber n = x.to_integer(0);
  IEEEFloat r = IEEEFloat::from_number(n, x.get_format(), x.get_rounding_mode());
  // The integer 0 has no sign, so a result such as that of -0.3 gets back its argument's sign and
  // becomes -0.
  if (r.is_zero()) r.set_sign(x.get_sign());
  return r;
}

std::string IEEEFloat::to_float_str() const {
  if (format_.e == 0) return "0";
  if (is_nan()) raise("can't convert NaN to float str");
  if (is_zero()) return get_sign() ? "-0" : "0";
  if (is_inf()) raise("can't convert Infinity to float str");
  QNumber p;
  pattern_into(p);
  bool s;
  QNumber field, frac;
  unpack_components(format_, p, s, field, frac);
  provider.tmp1 = format_.bias();
  QNumber x, m;
  get_unbiased(format_, field, frac, x, m);
  if (beyond_exact_limit(x)) raise(kPrecisionLimit);
  x -= QNumber(static_cast<long>(format_.m));
  // The exponent of the last significand bit; unit is the distance from the value to its next
  // larger neighbour in magnitude.
  const long ue = to_long_or_raise(x);
  const QNumber unit =
      ue >= 0 ? pow2(static_cast<unsigned long>(ue)) : pow2(static_cast<unsigned long>(-ue)).inv();
  QNumber v(m);
  v *= unit;
  // Midpoints to the neighbours: the one below is half as far at the
  // bottom of a binade (except the lowest normal one).
  QNumber half_unit(unit);
  half_unit /= QNumber(2);
  QNumber highmid = sum(v, half_unit);
  QNumber lowmid(v);
  // Field 1 is left out because the subnormals below it have the same spacing.
  if (frac.sign() == 0 && QNumber(1) < field) {
    QNumber quarter(half_unit);
    quarter /= QNumber(2);
    lowmid -= quarter;
  } else {
    lowmid -= half_unit;
  }
  // Finds the smallest power of ten, 10^k with k at least 0, that reaches the upper midpoint. k is
  // then the number of digits before the decimal point, 3 for 123, and a value below 1 has k = 0.
  long k = 0;
  QNumber w(1);
  while (w < highmid) {
    w *= QNumber(10);
    ++k;
  }
  std::string digits;
  QNumber f(v);
  f /= w;
  QNumber place(10);
  QNumber acc;
  bool raise_last = false;
  // Before each digit, acc is the value of the digits written and f the part left over, in units
  // of the last place. low and high are the new prefix and the prefix with its last digit one
  // higher. The loop ends as soon as one of them lies strictly between the midpoints; it must end,
  // because low reaches v exactly.
  for (;;) {
    f *= QNumber(10);
    const QNumber d = f.floor();
    f -= d;
    digits.push_back(static_cast<char>('0' + d.to_long()));
    QNumber step(w);
    step /= place;
    QNumber low(acc);
    low.self_addmul(d, step);
    QNumber high(low);
    high += step;
    acc = low;
    const bool lowok = lowmid < low;
    const bool highok = high < highmid;
    if (highok && !lowok) {
      raise_last = true;
      break;
    }
    if (highok && lowok) {
      raise_last = v - low < high - v;
      break;
    }
    // For the binary32 value nearest 0.1, the first digit gives 0.1, above the lower midpoint,
    // while 0.2 is too large, so the text is 0.1.
    if (lowok) break;
    place *= QNumber(10);
  }
  if (raise_last) {
    // Adding one to the last digit turns trailing nines into zeros and carries to the left. If
    // they are all nines, a 1 goes in front and the point moves one place: digits 99 with k = 1
    // become 100 with k = 2.
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      ++k;
    } else {
      ++digits[i - 1];
    }
  }
  std::string out = s ? "-" : "";
  if (k > 0) {
    const auto ku = static_cast<std::size_t>(k);
    // Digits 12 with k = 4 give 1200, digits 123 with k = 1 give 1.23. For k = 0 the zeros after
    // the point are already among the digits.
    if (digits.size() < ku) {
      out += digits;
      out.append(ku - digits.size(), '0');
    } else {
      out.append(digits, 0, ku);
      if (digits.size() > ku) {
        out += '.';
        out.append(digits, ku, std::string::npos);
      }
    }
  } else {
    out += "0.";
    out += digits;
  }
  return out;
}

std::string IEEEFloat::to_str() const {
  std::string out = "[";
  out += std::to_string(format_.e);
  out += ':';
  out += std::to_string(format_.m);
  out += ']';
  if (format_.e == 0) {
    out += "+0{0}";
    return out;
  }
  if (is_nan()) {
    out += "NaN";
  } else if (is_inf()) {
    out += get_sign() ? "-Inf" : "+Inf";
  } else {
    QNumber p;
    pattern_into(p);
    bool s;
    QNumber field, frac, x, m;
    unpack_components(format_, p, s, field, frac);
    provider.tmp1 = format_.bias();
    get_unbiased(format_, field, frac, x, m);
    // Tested here so that text output does not raise where to_float_str would refuse the value.
    if (beyond_exact_limit(x)) {
      // Beyond the decimal text's reach: the significand and the power of two.
      x -= QNumber(static_cast<long>(format_.m));
      if (s) out += '-';
      out += m.to_str();
      out += "*2^";
      out += x.to_str();
    } else {
      out += to_float_str();
    }
  }
  const QNumber p = get_bits();
  out += '{';
  const std::uint64_t top = format_.e + format_.m;
  // The index is unsigned, so it is tested before being decreased and the loop stops after bit 0
  // without wrapping.
  for (std::uint64_t i = top + 1; i-- > 0;) {
    // Separates the sign, the exponent field and the fraction, the first underscore standing
    // before bit e+m-1 and the second before bit m-1.
    if ((i + 1 == top || i + 1 == format_.m) && i != top) out += '_';
    out += BVNumber::test_bit(p, i) ? '1' : '0';
  }
  out += '}';
  return out;
}

}  // namespace zelk
