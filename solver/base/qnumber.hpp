// The solver's exact rational number.
//
// A QNumber occupies two 64-bit words and is always kept in lowest terms with
// a positive denominator (zero is 0/1). The second word tells its two forms
// apart:
//   - machine form: the first word is the numerator, the second the
//     denominator (at least 1); neither ever holds -2^63;
//   - multi-precision form: the second word is 0 and the first points to an
//     owned heap record holding two GMP integers (numerator, denominator).
// Both forms may hold the same value, and every operation accepts either.
//
// The machine form is the common case on every hot path, so its arithmetic
// and comparisons are inline here and never touch GMP: they compute in
// machine words with overflow checks and only fall back to the
// out-of-line multi-precision code when a result would not fit. The heap
// record and GMP itself stay out of this header; code that must work on the
// GMP integers directly includes "solver/base/qnumber_gmp.hpp".
//
// Scratch state, one set per thread (environments on different threads
// compute at the same time): the GMP scratch integers `QNumber::gmp_tmp`.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace zelk {

// gcd of two magnitudes (gcd(0, b) = b). Binary: shifts and subtractions
// only, since a division costs tens of cycles and the tableau's row
// arithmetic computes a few gcds per coefficient.
inline std::uint64_t gcd_u64(std::uint64_t a, std::uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int shift = __builtin_ctzll(a | b);
  a >>= __builtin_ctzll(a);
  do {
    b >>= __builtin_ctzll(b);
    if (a > b) {
      const std::uint64_t t = a;
      a = b;
      b = t;
    }
    b -= a;
  } while (b != 0);
  return a << shift;
}

template <class T>
struct Hasher;
struct QNumberRaw;

class QNumber {
 public:
  // Heap record of the multi-precision form; defined in qnumber_gmp.hpp.
  struct GmpPair;
  // The four GMP scratch integers of the calling thread; defined in
  // qnumber_gmp.hpp.
  struct GmpTemporaries;
  static thread_local GmpTemporaries gmp_tmp;

  // Constant-initialisable, so that numbers in static storage need no start-up code.
  constexpr QNumber() noexcept : num_(0), den_(1) {}
  constexpr QNumber(int n) noexcept : num_(n), den_(1) {}
  QNumber(long n) : num_(n), den_(1) {
    if (n == kMin) set_big_from_long(n);
  }
  QNumber(long long n) : QNumber(static_cast<long>(n)) {}
  QNumber(unsigned int n) noexcept : num_(n), den_(1) {}
  QNumber(unsigned long n) : num_(static_cast<long>(n)), den_(1) {
    if (n > static_cast<unsigned long>(kMax)) set_big_from_ulong(n);
  }
  // num/den brought to lowest terms; raises zelk::Exception when den is 0.
  QNumber(long num, long den);

  QNumber(const QNumber& o) : num_(o.num_), den_(o.den_) {
    if (o.den_ == 0) copy_big_from(o);
  }
  QNumber(QNumber&& o) noexcept : num_(o.num_), den_(o.den_) {
    o.num_ = 0;
    o.den_ = 1;
  }
  QNumber& operator=(const QNumber& o) {
    if (den_ != 0 && o.den_ != 0) {
      num_ = o.num_;
      den_ = o.den_;
      return *this;
    }
    return assign_slow(o);
  }
  QNumber& operator=(QNumber&& o) noexcept {
    swap(*this, o);
    return *this;
  }
  // n := v; a multi-precision number stays in that form.
  QNumber& operator=(long v) {
    if (den_ != 0 && v != kMin) {
      num_ = v;
      den_ = 1;
      return *this;
    }
    return assign_long_slow(v);
  }
  QNumber& operator=(int v) { return *this = static_cast<long>(v); }
  ~QNumber() {
    if (den_ == 0) free_big();
  }

  // Text conversion.
  static QNumber from_str(const std::string& text);
  std::string to_str() const;
  std::string to_float_str(int prec) const;

  // Form and raw access.
  bool is_small() const { return den_ != 0; }
  std::int64_t small_num() const { return num_; }
  std::int64_t small_den() const { return den_; }
  GmpPair* big() const { return big_; }
  // Moves the value into the multi-precision form (no-op if already there).
  void to_big();
  // Moves a multi-precision value back to the machine form when it fits.
  void to_small_if_fits();

  void normalize();
  bool fix_int_min();

  // Integer access.
  bool is_integer() const { return den_ == 1 || (den_ == 0 && big_is_integer()); }
  bool is_int() const;   // an integer that fits a signed 32-bit word
  bool is_long() const;  // an integer that fits a signed 64-bit word
  int to_int() const { return static_cast<int>(to_long()); }
  long to_long() const;  // of an integer that fits (is_long())
  int sign() const {
    if (den_ != 0) return (num_ > 0) - (num_ < 0);
    return big_sign();
  }
  unsigned long bit_length() const;  // of the magnitude of an integer

  QNumber get_num() const;
  QNumber get_den() const;
  QNumber inv() const;
  QNumber floor() const;
  // Splits the number into an integer part, returned, and a fraction, left in
  // the number. The machine form truncates toward zero (the fraction keeps
  // the sign of the number); the multi-precision form takes the floor (the
  // fraction lies in [0, 1)).
  QNumber self_decompose();
  void divmod(const QNumber& d, QNumber& q, QNumber& r) const;
  std::uint64_t hash() const {
    if (den_ != 0) return small_hash(num_, den_);
    return big_hash();
  }

  // Arithmetic in place.
  QNumber& operator+=(const QNumber& o) {
    if (den_ != 0 && o.den_ != 0 && add_small(num_, den_, o.num_, o.den_)) return *this;
    return add_slow(o, false);
  }
  QNumber& operator-=(const QNumber& o) {
    if (den_ != 0 && o.den_ != 0 && add_small(num_, den_, -o.num_, o.den_)) return *this;
    return add_slow(o, true);
  }
  QNumber& operator*=(const QNumber& o) {
    if (den_ != 0 && o.den_ != 0 && mul_small(num_, den_, o.num_, o.den_)) return *this;
    return mul_slow(o);
  }
  QNumber& operator/=(const QNumber& o) {
    if (den_ != 0 && o.den_ != 0 && o.num_ != 0 &&
        mul_small(num_, den_, o.num_ < 0 ? -o.den_ : o.den_, o.num_ < 0 ? -o.num_ : o.num_))
      return *this;
    return div_slow(o);
  }
  QNumber& operator+=(long v) {
    if (den_ == 1 && v != kMin) {
      long r;
      if (!__builtin_add_overflow(num_, v, &r) && r != kMin) {
        num_ = r;
        return *this;
      }
    }
    return *this += QNumber(v);
  }
  QNumber& operator-=(long v) { return *this -= QNumber(v); }
  QNumber& self_neg() {
    if (den_ != 0) {
      num_ = -num_;  // never -2^63 in the machine form
      return *this;
    }
    big_neg();
    return *this;
  }
  // The negated value; this number is unchanged.
  QNumber neg() const {
    QNumber r(*this);
    r.self_neg();
    return r;
  }
  // this += a * b; returns this.
  QNumber& self_addmul(const QNumber& a, const QNumber& b);

  friend bool operator==(const QNumber& a, const QNumber& b) {
    if (a.den_ != 0 && b.den_ != 0) return a.num_ == b.num_ && a.den_ == b.den_;
    return eq_slow(a, b);
  }
  friend bool operator<(const QNumber& a, const QNumber& b) {
    if (a.den_ != 0 && b.den_ != 0) {
      if (a.den_ == 1 && b.den_ == 1) return a.num_ < b.num_;
      // Exact cross products: two 64-bit factors always fit 128 bits.
      return static_cast<__int128>(a.num_) * b.den_ < static_cast<__int128>(b.num_) * a.den_;
    }
    return lt_slow(a, b);
  }

 private:
  static constexpr long kMax = 0x7fffffffffffffffL;
  static constexpr long kMin = -kMax - 1;

  static std::uint64_t small_hash(std::int64_t n, std::int64_t d) {
    std::uint64_t u = static_cast<std::uint64_t>(n);
    return ((u << 32) | (u >> 32)) + 2 * static_cast<std::uint64_t>(d);
  }
  static std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  }

  // a/b + c/d in machine words (b, d > 0, no operand -2^63); false on overflow.
  // Both operands are in lowest terms, so with g = gcd(b, d) the sum is
  // (a*(d/g) + c*(b/g)) / (b/g*d), and only g's factors can cancel from it:
  // the products stay as small as the result allows, and coprime
  // denominators need no gcd at all.
  bool add_small(long a, long b, long c, long d) {
    long n, den;
    if (b == d) {
      if (__builtin_add_overflow(a, c, &n)) return false;
      den = b;
      if (den == 1) {
        if (n == kMin) return false;
        num_ = n;
        den_ = 1;
        return true;
      }
      if (n == kMin) return false;
      const std::uint64_t g = gcd_u64(magnitude(n), static_cast<std::uint64_t>(den));
      num_ = n / static_cast<long>(g);
      den_ = den / static_cast<long>(g);
      return true;
    }
    const long g = static_cast<long>(gcd_u64(static_cast<std::uint64_t>(b),
                                             static_cast<std::uint64_t>(d)));
    long x, y;
    if (__builtin_mul_overflow(a, d / g, &x) || __builtin_mul_overflow(c, b / g, &y) ||
        __builtin_add_overflow(x, y, &n) || __builtin_mul_overflow(b / g, d, &den) || n == kMin)
      return false;
    if (g != 1) {
      const long h = static_cast<long>(gcd_u64(magnitude(n), static_cast<std::uint64_t>(g)));
      n /= h;
      den /= h;
    }
    num_ = n;
    den_ = den;
    return true;
  }
  // (a/b) * (c/d) in machine words (b, d > 0, no operand -2^63); false on overflow.
  bool mul_small(long a, long b, long c, long d) {
    if (b == 1 && d == 1) {
      long n;
      if (__builtin_mul_overflow(a, c, &n) || n == kMin) return false;
      num_ = n;
      return true;
    }
    if (a == 0 || c == 0) {
      num_ = 0;
      den_ = 1;
      return true;
    }
    // Cancel across before multiplying, so the product is already in lowest terms.
    long g1 = static_cast<long>(gcd_u64(magnitude(a), static_cast<std::uint64_t>(d)));
    long g2 = static_cast<long>(gcd_u64(magnitude(c), static_cast<std::uint64_t>(b)));
    long n, den;
    if (__builtin_mul_overflow(a / g1, c / g2, &n) || n == kMin ||
        __builtin_mul_overflow(b / g2, d / g1, &den))
      return false;
    num_ = n;
    den_ = den;
    return true;
  }

  void set_big_from_long(long v);
  void set_big_from_ulong(unsigned long v);
  void copy_big_from(const QNumber& o);
  void free_big();
  QNumber& assign_slow(const QNumber& o);
  QNumber& assign_long_slow(long v);
  QNumber& add_slow(const QNumber& o, bool subtract);
  QNumber& mul_slow(const QNumber& o);
  QNumber& div_slow(const QNumber& o);
  void big_neg();
  bool big_is_integer() const;
  int big_sign() const;
  std::uint64_t big_hash() const;
  static bool eq_slow(const QNumber& a, const QNumber& b);
  static bool lt_slow(const QNumber& a, const QNumber& b);

  friend struct QNumberRaw;
  friend void swap(QNumber& a, QNumber& b) noexcept {
    std::int64_t n = a.num_, d = a.den_;
    a.num_ = b.num_;
    a.den_ = b.den_;
    b.num_ = n;
    b.den_ = d;
  }

  union {
    std::int64_t num_;
    GmpPair* big_;
  };
  std::int64_t den_;
};

inline bool operator==(const QNumber& a, long b) {
  if (a.is_small()) return a.small_den() == 1 && a.small_num() == b;
  return a == QNumber(b);
}
inline bool operator==(const QNumber& a, int b) { return a == static_cast<long>(b); }
inline bool operator!=(const QNumber& a, const QNumber& b) { return !(a == b); }
inline bool operator<(long a, const QNumber& b) { return QNumber(a) < b; }
inline bool operator>(const QNumber& a, const QNumber& b) { return b < a; }
inline bool operator<=(const QNumber& a, const QNumber& b) { return !(b < a); }
inline bool operator>=(const QNumber& a, const QNumber& b) { return !(a < b); }

inline QNumber operator-(const QNumber& a, const QNumber& b) {
  QNumber r(a);
  r -= b;
  return r;
}
inline QNumber operator+(const QNumber& q, long k) {
  QNumber r(q);
  r += k;
  return r;
}
inline QNumber operator-(const QNumber& q, long k) {
  QNumber r(q);
  r -= k;
  return r;
}
inline QNumber abs(const QNumber& q) {
  QNumber r(q);
  if (r.sign() < 0) r.self_neg();
  return r;
}

// The greatest common divisor of two integers, non-negative; gcd(0, c) = |c|.
QNumber gcd(const QNumber& a, const QNumber& b);

std::ostream& operator<<(std::ostream& out, const QNumber& q);

template <>
struct Hasher<QNumber> {
  std::uint64_t operator()(const QNumber& q) const { return q.hash(); }
};

}  // namespace zelk
