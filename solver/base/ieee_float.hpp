// The solver's floating-point constant: one value of an IEEE-style binary
// format of any exponent width e and significand width m (without the hidden
// bit), together with the rounding mode that operations on it use.
//
// Three representations share one object of four words:
//   - native binary32 (e, m) = (8, 23): the pattern in a 32-bit word;
//   - native binary64 (11, 52): the pattern in a 64-bit word;
//   - general, every other format: the pattern as a non-negative integer in
//     an owned, heap-allocated QNumber.
// The two native formats, the common case, never touch the heap: they are
// computed by the software float (softfloat.hpp), whose exception flags are
// cleared after every operation. The general representation is computed
// exactly on integers and rounded once by `round_and_pack_float`; both kinds
// give the same results for the same format.
//
// Bit pattern of a value of format (e, m): sign at bit e + m, biased exponent
// field in bits m .. e + m - 1, fraction in bits 0 .. m - 1. Every NaN this
// code creates is the canonical NaN (sign 1, exponent all ones, fraction 1).
//
// Not reentrant within one thread: native operations share the thread's
// software float flag byte and general ones the thread's seven scratch
// numbers of TempNumProvider.
#pragma once

#include <cstdint>
#include <string>

#include "solver/base/exception.hpp"
#include "solver/base/qnumber.hpp"

namespace zelk {

class IEEEFloat {
 public:
  struct format {
    std::uint64_t e = 0;  // exponent width in bits
    std::uint64_t m = 0;  // significand width in bits, without the hidden bit

    format() = default;
    format(std::uint64_t e_width, std::uint64_t m_width) : e(e_width), m(m_width) {}
    friend bool operator==(const format& a, const format& b) { return a.e == b.e && a.m == b.m; }

    QNumber bias() const;          // 2^(e-1) - 1
    QNumber max_exponent() const;  // 2^e - 1, the all-ones exponent field
    QNumber max_mantissa() const;  // 2^m - 1
  };

  enum rounding_mode : std::uint32_t {
    ROUND_NEAREST_EVEN = 0,
    ROUND_TOWARD_ZERO = 1,
    ROUND_TOWARD_POSITIVE = 2,
    ROUND_TOWARD_NEGATIVE = 3,
  };

  enum Repr : std::uint32_t {
    NATIVE_FLOAT32 = 0,
    NATIVE_FLOAT64 = 1,
    GENERAL = 2,
  };

  class error : public Exception {
   public:
    using Exception::Exception;
  };

  // A value seen through the bound order of interval reasoning: NaN lowest,
  // then the negative values by decreasing magnitude, -0, +0, the positive
  // values by increasing magnitude, +inf highest. Unlike the IEEE order it is
  // total and tells the zeros apart, so it can order interval bounds; equality
  // is equality of bit patterns. The wrapper is made on the spot around a
  // value that outlives it; both operands have one format.
  struct Packed {
    const IEEEFloat* value;
    explicit Packed(const IEEEFloat& v) : value(&v) {}
    // -1, 0 or 1 as a lies below, equals or lies above b.
    static int compare(const IEEEFloat& a, const IEEEFloat& b);
    friend bool operator<(Packed a, Packed b) { return compare(*a.value, *b.value) < 0; }
    friend bool operator==(Packed a, Packed b) { return compare(*a.value, *b.value) == 0; }
  };

  // Seven scratch numbers of the general algorithms, one set per thread;
  // no value outlives one operation in them.
  struct TempNumProvider {
    static thread_local QNumber exp1;
    static thread_local QNumber mant1;
    static thread_local QNumber exp2;
    static thread_local QNumber mant2;
    static thread_local QNumber tmp1;
    static thread_local QNumber tmp2;
    static thread_local QNumber tmp3;
  };

  IEEEFloat() : mode_(0), repr_(NATIVE_FLOAT32), bits64_(0) {}
  // Positive zero of format f in representation r.
  IEEEFloat(format f, Repr r, rounding_mode rm);
  // Positive zero of format f in its best representation.
  IEEEFloat(format f, rounding_mode rm);
  IEEEFloat(const IEEEFloat& o);
  IEEEFloat& operator=(const IEEEFloat& o);
  ~IEEEFloat();

  static Repr get_best_repr(format f);
  void self_specialize_repr(Repr r);

  const format& get_format() const { return format_; }
  rounding_mode get_rounding_mode() const { return static_cast<rounding_mode>(mode_); }
  void set_rounding_mode(rounding_mode rm) { mode_ = rm & kModeMask; }
  Repr get_repr() const { return static_cast<Repr>(repr_); }

  // Sign and bits.
  bool get_sign() const;
  void set_sign(bool negative);
  void self_neg();
  QNumber get_bits() const;
  static IEEEFloat from_bits(const QNumber& bits, format f);

  // Classification.
  bool is_inf() const;
  bool is_nan() const;
  bool is_zero() const;
  bool is_subnormal() const;
  bool is_normal() const;

  // Special values.
  void self_nan();
  void self_zero(bool negative);
  void self_inf(bool negative);

  // Steps to the adjacent value toward +inf (up) or -inf.
  void next_representable(bool up);
  // Steps the pattern as an integer, passing through both zeros.
  void packed_next(bool up);
  // One step up or down; with signed_zeros the two zeros are adjacent points
  // (-0 below +0), without it either zero steps straight to the smallest
  // subnormal of the direction.
  void increment(bool signed_zeros);
  void decrement(bool signed_zeros);

  // Largest finite positive value and largest positive subnormal of format f
  // (rounding mode 0).
  static IEEEFloat max_value(format f);
  static IEEEFloat max_subnormal_value(format f);

  // Arithmetic in place under the value's own rounding mode; the operand
  // has the same format and representation.
  IEEEFloat& operator+=(const IEEEFloat& y);
  IEEEFloat& operator-=(const IEEEFloat& y);
  IEEEFloat& operator*=(const IEEEFloat& y);
  IEEEFloat& operator/=(const IEEEFloat& y);
  IEEEFloat& sqrt();
  void set_format(format f);

  // Rounds (-1)^sign * significand * 2^(exponent - m) into format f; changes
  // exponent and significand, then writes the pattern into out.
  static void round_and_pack_float(TempNumProvider& p, const format& f, rounding_mode r, bool sign,
                                   QNumber& exponent, QNumber& significand, QNumber& out);
  // x := x + y (x - y when subtract) on general patterns of format f.
  static void add_sub_float(bool subtract, TempNumProvider& p, const format& f, rounding_mode r,
                            QNumber& x, const QNumber& y);
  // x := x * y, x / y and sqrt(x) on general patterns of format f.
  static void mul_float(TempNumProvider& p, const format& f, rounding_mode r, QNumber& x,
                        const QNumber& y);
  static void div_float(TempNumProvider& p, const format& f, rounding_mode r, QNumber& x,
                        const QNumber& y);
  static void sqrt_float(TempNumProvider& p, const format& f, rounding_mode r, QNumber& x);

  // Conversions and text.
  static IEEEFloat from_number(const QNumber& q, format f, rounding_mode r);
  QNumber to_number() const;
  QNumber to_integer(unsigned long w) const;
  std::string to_float_str() const;
  std::string to_str() const;

 private:
  friend bool operator<(const IEEEFloat& a, const IEEEFloat& b);
  friend bool operator<=(const IEEEFloat& a, const IEEEFloat& b);
  friend bool operator==(const IEEEFloat& a, const IEEEFloat& b);

  static constexpr std::uint32_t kModeMask = (1u << 30) - 1;

  bool general() const { return repr_ == GENERAL; }
  int soft_mode() const;
  // The pattern as an integer (native words copied into `out`).
  void pattern_into(QNumber& out) const;
  void set_pattern(const QNumber& p);  // for the general representation
  void to_general();
  // The positive value with all fraction bits set and the exponent field
  // 2^e - 2 (largest_exponent) or 0.
  static IEEEFloat all_ones_fraction(format f, bool largest_exponent);

  format format_;
  std::uint32_t mode_ : 30;
  std::uint32_t repr_ : 2;
  union {
    std::uint32_t bits32_;
    std::uint64_t bits64_;
    QNumber* bits_;
  };
};

bool operator<(const IEEEFloat& a, const IEEEFloat& b);
bool operator<=(const IEEEFloat& a, const IEEEFloat& b);
bool operator==(const IEEEFloat& a, const IEEEFloat& b);
// -1 when a < b, 1 when b < a, 0 when equal, -2 when unordered (a NaN).
int ieee_cmp(const IEEEFloat& a, const IEEEFloat& b);
// x rounded to an integral value of its format under its own mode.
IEEEFloat round(const IEEEFloat& x);

}  // namespace zelk
