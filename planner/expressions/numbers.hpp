// Exact numbers of the planner: arbitrary-precision integers and rationals.
//
// Every integer and rational constant of an expression, every bound of a
// numeric type, every time, duration and epsilon is one of these. Each value
// owns exactly one heap record holding the arithmetic backend's value; the
// record's type is defined only in numbers.cpp, so code that uses the numbers
// never sees (nor compiles) the backend's headers. Compound assignments and
// ++/-- work in place; every operator that returns a value builds a new record.
//
// Failures are standard exceptions carrying the arithmetic library's texts
// (division by zero, negative to unsigned, malformed text).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace ruvex {

class integer {
 public:
  struct integer_impl;

  integer();
  integer(int v);
  integer(long v);
  integer(unsigned long v);
  // Integer text syntax: optional "-", then "0x"/"0X" hexadecimal, a leading
  // "0" octal, otherwise decimal; the empty text is 0.
  explicit integer(const std::string& text);
  // Adopts a record built elsewhere; the new object owns it.
  explicit integer(integer_impl* impl) noexcept : impl_(impl) {}
  integer(const integer& other);
  // A moved-from integer holds no record: it may only be destroyed or assigned.
  integer(integer&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }
  integer& operator=(const integer& other);
  integer& operator=(integer&& other) noexcept;
  ~integer();

  integer& operator+=(const integer& o);
  integer& operator-=(const integer& o);
  integer& operator*=(const integer& o);
  integer& operator/=(const integer& o);  // truncates toward zero
  integer& operator++();
  integer& operator--();
  integer operator++(int);
  integer operator--(int);
  integer operator-() const;

  // The value raised to the power e (e below 2^32).
  integer pow(unsigned long e) const;

  // Low 32 (int) or 64 (long) bits of the magnitude, negated for a negative
  // value; no range check.
  explicit operator int() const;
  explicit operator long() const;
  // Low 64 bits of the magnitude; a negative value raises std::range_error.
  explicit operator unsigned long() const;
  explicit operator double() const;
  explicit operator float() const;

  // Decimal text, "-" before a negative value.
  std::string str() const;
  // -1, 0 or 1.
  int sign() const;
  // A hash of the exact value (spreads values of equal magnitude class).
  std::size_t hash() const;

  const integer_impl* impl() const { return impl_; }
  integer_impl* impl() { return impl_; }

  friend integer operator+(const integer& a, const integer& b);
  friend integer operator-(const integer& a, const integer& b);
  friend integer operator*(const integer& a, const integer& b);
  friend integer operator/(const integer& a, const integer& b);
  friend bool operator==(const integer& a, const integer& b);
  friend bool operator!=(const integer& a, const integer& b);
  friend bool operator<(const integer& a, const integer& b);
  friend bool operator>(const integer& a, const integer& b);
  friend bool operator<=(const integer& a, const integer& b);
  friend bool operator>=(const integer& a, const integer& b);
  friend std::ostream& operator<<(std::ostream& out, const integer& v);
  friend std::istream& operator>>(std::istream& in, integer& v);

 private:
  integer_impl* impl_;
};

class rational {
 public:
  struct rational_impl;

  rational();
  rational(int v);
  rational(long v);
  rational(unsigned long v);
  rational(const integer& v);
  // n/d in lowest terms with a positive denominator; d = 0 raises.
  rational(const integer& n, const integer& d);
  // Exactly the value the (finite) double holds.
  explicit rational(double v);
  // Rational text syntax: numerator, optionally "/" and denominator, each in
  // the integer text syntax.
  explicit rational(const std::string& text);
  explicit rational(const char* text);
  explicit rational(rational_impl* impl) noexcept : impl_(impl) {}
  rational(const rational& other);
  // A moved-from rational holds no record: it may only be destroyed or assigned.
  rational(rational&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }
  rational& operator=(const rational& other);
  rational& operator=(rational&& other) noexcept;
  ~rational();

  integer numerator() const;
  integer denominator() const;

  rational& operator+=(const rational& o);
  rational& operator-=(const rational& o);
  rational& operator*=(const rational& o);
  rational& operator/=(const rational& o);
  rational& operator++();
  rational& operator--();
  rational operator++(int);
  rational operator--(int);
  rational operator-() const;

  // Numerator divided by denominator truncated toward zero, then converted as
  // the integer conversions.
  explicit operator int() const;
  explicit operator long() const;
  explicit operator unsigned long() const;
  // Nearest representable value, ties to even.
  explicit operator double() const;
  explicit operator float() const;

  // The numerator's text, then "/" and the denominator's unless it is 1.
  std::string str() const;
  int sign() const;
  std::size_t hash() const;

  const rational_impl* impl() const { return impl_; }
  rational_impl* impl() { return impl_; }

  friend rational operator+(const rational& a, const rational& b);
  friend rational operator-(const rational& a, const rational& b);
  friend rational operator*(const rational& a, const rational& b);
  friend rational operator/(const rational& a, const rational& b);
  friend bool operator==(const rational& a, const rational& b);
  friend bool operator!=(const rational& a, const rational& b);
  friend bool operator<(const rational& a, const rational& b);
  friend bool operator>(const rational& a, const rational& b);
  friend bool operator<=(const rational& a, const rational& b);
  friend bool operator>=(const rational& a, const rational& b);
  friend std::ostream& operator<<(std::ostream& out, const rational& v);
  friend std::istream& operator>>(std::istream& in, rational& v);

 private:
  rational_impl* impl_;
};

// The value of decimal text such as "0.25", ".5", "-1.5" or "3/4". Every digit
// is read as a decimal digit: leading zeros never select another base.
rational rational_from_string(const std::string& text);

// The least integer not below r.
integer ceil(const rational& r);
// The nearer of floor and ceiling; an exact half goes to the ceiling.
rational round(const rational& r);
// r rounded to `digits` decimal places.
rational round(const rational& r, unsigned long digits);

}  // namespace ruvex
