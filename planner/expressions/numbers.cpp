// The backend of the exact numbers: Boost.Multiprecision cpp_int and its
// rational adaptor, visible only in this file.
#include "planner/expressions/numbers.hpp"

#include <gmp.h>

#include <algorithm>
#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "planner/expressions/hash.hpp"

namespace ruvex {

using BigInt = boost::multiprecision::cpp_int;
using BigRational = boost::multiprecision::cpp_rational;

struct integer::integer_impl {
  BigInt v;
};

struct rational::rational_impl {
  BigRational v;
};

namespace {

const char* const kDecimalError = "Unexpected character encountered in input.";
const char* const kBaseError = "Unexpected content found while parsing character string.";

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Digit runs longer than this are converted by GMP.
constexpr std::size_t kLongDigitRun = 2000;

// The value of a GMP integer, by its 64-bit words.
BigInt from_mpz(const mpz_t z) {
  BigInt v = 0;
  std::size_t count = 0;
  void* words = mpz_export(nullptr, &count, -1, sizeof(std::uint64_t), 0, 0, z);
  if (words != nullptr) {
    const auto* first = static_cast<const std::uint64_t*>(words);
    boost::multiprecision::import_bits(v, first, first + count, 64, false);
    void (*release)(void*, std::size_t) = nullptr;
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(words, count * sizeof(std::uint64_t));
  }
  if (mpz_sgn(z) < 0) v = -v;
  return v;
}

// A GMP integer released with its scope.
struct GmpInteger {
  mpz_t z;
  GmpInteger() { mpz_init(z); }
  ~GmpInteger() { mpz_clear(z); }
  GmpInteger(const GmpInteger&) = delete;
  GmpInteger& operator=(const GmpInteger&) = delete;
};

// The value of a run of digits of `base`, checked before.
BigInt from_gmp_digits(const char* digits, int base) {
  GmpInteger z;
  if (mpz_set_str(z.z, digits, base) != 0)
    throw std::runtime_error(base == 10 ? kDecimalError : kBaseError);
  return from_mpz(z.z);
}

// 10 to the power `n` (a short decimal's scale: longer ones are built in
// lowest terms through GMP).
BigInt power_of_ten(unsigned long n) {
  return boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(n));
}

// Integer text syntax. With `decimal_only`, every digit run is decimal whatever
// zeros it starts with (decimal text of numeric literals).
BigInt parse_integer(const std::string& text, bool decimal_only = false) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  unsigned base = 10;
  if (!decimal_only && i < text.size() && text[i] == '0') {
    if (i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    } else {
      base = 8;
      ++i;
    }
  }
  for (std::size_t k = i; k < text.size(); ++k) {
    if (digit_value(text[k]) >= static_cast<int>(base))
      throw std::runtime_error(base == 10 ? kDecimalError : kBaseError);
  }
  // Folding word by word costs the square of the length: a long run goes
  // through GMP's conversion, which splits the digits in halves.
  if (text.size() - i > kLongDigitRun) {
    BigInt v = from_gmp_digits(text.c_str() + i, static_cast<int>(base));
    if (negative) v = -v;
    return v;
  }
  BigInt v = 0;
  // Digits are gathered in machine words and folded in, one big step per word.
  std::uint64_t chunk = 0;
  std::uint64_t scale = 1;
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 16;
  for (; i < text.size(); ++i) {
    int d = digit_value(text[i]);
    if (d >= static_cast<int>(base))
      throw std::runtime_error(base == 10 ? kDecimalError : kBaseError);
    chunk = chunk * base + static_cast<unsigned>(d);
    scale *= base;
    if (scale > limit) {
      v = v * scale + chunk;
      chunk = 0;
      scale = 1;
    }
  }
  if (scale > 1) v = v * scale + chunk;
  if (negative) v = -v;
  return v;
}

// boost::rational keeps its fields private and reduces whatever it is handed
// by a greatest common divisor whose cost is the square of the length, even
// when the caller knows the value is in lowest terms already. An explicit
// instantiation may name private members, so these give the fields' pointers
// to `in_lowest_terms`, which alone stores through them.
using RationalFields = boost::rational<BigInt>;
using FieldPointer = BigInt RationalFields::*;
struct NumeratorField {
  friend FieldPointer field_of(NumeratorField);
};
struct DenominatorField {
  friend FieldPointer field_of(DenominatorField);
};
template <typename Tag, FieldPointer Pointer>
struct FieldAccess {
  friend FieldPointer field_of(Tag) { return Pointer; }
};
template struct FieldAccess<NumeratorField, &RationalFields::num>;
template struct FieldAccess<DenominatorField, &RationalFields::den>;

// The fields themselves: the backend's numerator() and denominator() copy
// them, which for long values costs more than the work done with them.
const BigInt& numerator_of(const BigRational& v) { return v.backend().data().numerator(); }
const BigInt& denominator_of(const BigRational& v) { return v.backend().data().denominator(); }

// n/d stored as it is: the caller guarantees that d is positive and shares no
// factor with n.
BigRational in_lowest_terms(BigInt n, BigInt d) {
  BigRational r;
  RationalFields& fields = r.backend().data();
  fields.*field_of(NumeratorField{}) = std::move(n);
  fields.*field_of(DenominatorField{}) = std::move(d);
  return r;
}

BigRational make_normalised(const BigInt& n, const BigInt& d) {
  if (d == 0) throw std::domain_error("bad rational: zero denominator");
  // The sign goes to the numerator first: the backend refuses 0 over a
  // negative denominator.
  if (n == 0) return BigRational(0);
  // A whole number needs no reduction: the backend's reduction by the
  // greatest common divisor costs the square of the length even against 1.
  if (d == 1) return BigRational(n);
  if (d.sign() < 0) return BigRational(BigInt(-n), BigInt(-d));
  return BigRational(n, d);
}

// The decimal digits `digits` (checked before) over 10^k, negated when
// `negative`, in lowest terms. 10^k has no prime factors but 2 and 5, so the
// lowest terms only take those out of both sides: GMP counts the numerator's
// trailing zero bits and removes its factors 5 (dividing by squared powers of
// 5 in turn), where a general reduction would cost the square of the length.
BigRational decimal_in_lowest_terms(const std::string& digits, unsigned long k, bool negative) {
  if (digits.find_first_not_of('0') == std::string::npos) return BigRational(0);
  GmpInteger n, d, rest;
  if (mpz_set_str(n.z, digits.c_str(), 10) != 0) throw std::runtime_error(kDecimalError);
  if (k == 0) {
    // A whole number: nothing to cancel.
    BigInt whole_value = from_mpz(n.z);
    if (negative) whole_value = -whole_value;
    return BigRational(std::move(whole_value));
  }
  const unsigned long twos = std::min<unsigned long>(mpz_scan1(n.z, 0), k);
  mpz_fdiv_q_2exp(n.z, n.z, twos);
  unsigned long fives = 0;
  if (mpz_divisible_ui_p(n.z, 5) != 0) {
    mpz_set_ui(d.z, 5);
    fives = mpz_remove(rest.z, n.z, d.z);
    if (fives > k) {
      // Only k of them cancel: the others go back.
      mpz_ui_pow_ui(d.z, 5, fives - k);
      mpz_mul(rest.z, rest.z, d.z);
      fives = k;
    }
    mpz_swap(n.z, rest.z);
  }
  mpz_ui_pow_ui(d.z, 5, k - fives);
  mpz_mul_2exp(d.z, d.z, k - twos);
  BigInt numerator = from_mpz(n.z);
  if (negative) numerator = -numerator;
  return in_lowest_terms(std::move(numerator), from_mpz(d.z));
}

// Rational text syntax: numerator run, optional "/" and denominator run, no
// trailing text.
BigRational parse_rational(const std::string& text, bool decimal_only = false) {
  auto run_end = [&text](std::size_t i) {
    bool hex = false;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if ((c >= '0' && c <= '9') || c == '-' || c == '+') continue;
      if (c == 'x' || c == 'X') {
        hex = true;
        continue;
      }
      if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) continue;
      break;
    }
    return i;
  };
  std::size_t e1 = run_end(0);
  BigInt n = parse_integer(text.substr(0, e1), decimal_only);
  BigInt d = 1;
  std::size_t end = e1;
  if (e1 < text.size() && text[e1] == '/') {
    std::size_t e2 = run_end(e1 + 1);
    d = parse_integer(text.substr(e1 + 1, e2 - e1 - 1), decimal_only);
    end = e2;
  }
  if (end != text.size()) {
    throw std::runtime_error("Could not parse the string \"" + text +
                             "\" as a valid rational number.");
  }
  return make_normalised(n, d);
}

// Low 64 bits of the magnitude.
std::uint64_t low_bits(const BigInt& v) {
  BigInt m = boost::multiprecision::abs(v);
  m &= BigInt(std::numeric_limits<std::uint64_t>::max());
  return m.convert_to<std::uint64_t>();
}

int to_int(const BigInt& v) {
  std::uint32_t low = static_cast<std::uint32_t>(low_bits(v));
  if (v.sign() < 0) low = 0u - low;
  return static_cast<int>(low);
}

long to_long(const BigInt& v) {
  std::uint64_t low = low_bits(v);
  if (v.sign() < 0) low = 0u - low;
  return static_cast<long>(low);
}

unsigned long to_ulong(const BigInt& v) {
  if (v.sign() < 0)
    throw std::range_error("Attempt to assign a negative value to an unsigned type.");
  return static_cast<unsigned long>(low_bits(v));
}

// Text of one number in the stream's base and sign flags (no padding).
std::string format(std::ostream& out, const BigInt& v) {
  const std::ios_base::fmtflags f = out.flags();
  const std::ios_base::fmtflags base = f & std::ios_base::basefield;
  if (base == std::ios_base::oct || base == std::ios_base::hex) {
    if (v.sign() < 0) {
      throw std::runtime_error("Base 8 or 16 printing of negative numbers is not supported.");
    }
    const bool hex = base == std::ios_base::hex;
    std::string digits =
        v.str(0, hex ? (std::ios_base::hex | std::ios_base::uppercase) : std::ios_base::oct);
    if (f & std::ios_base::showbase) {
      if (hex) return "0x" + digits;
      if (v != 0) return "0" + digits;
    }
    return digits;
  }
  std::string digits = v.str();
  if ((f & std::ios_base::showpos) && v.sign() >= 0) return "+" + digits;
  return digits;
}

void write_padded(std::ostream& out, const std::string& text) {
  const std::streamsize w = out.width();
  out.width(0);
  if (w > static_cast<std::streamsize>(text.size())) {
    std::string pad(static_cast<std::size_t>(w) - text.size(), out.fill());
    if ((out.flags() & std::ios_base::adjustfield) == std::ios_base::left) {
      out << text << pad;
    } else {
      out << pad << text;
    }
  } else {
    out << text;
  }
}

std::size_t hash_big(const BigInt& v) {
  const auto& b = v.backend();
  std::size_t h = hash_parts(v.sign() < 0 ? 1 : 0);
  const auto* limbs = b.limbs();
  for (std::size_t i = 0; i < b.size(); ++i)
    h = hash_combine(h, static_cast<std::size_t>(limbs[i]));
  return h;
}

// n/d rounded to the nearest double (or float), ties to even: a 64-bit
// quotient with a sticky bit for the remainder is rounded once by the
// hardware conversion, then scaled.
template <typename F>
F to_floating(const BigRational& r) {
  BigInt n = boost::multiprecision::numerator(r);
  BigInt d = boost::multiprecision::denominator(r);
  if (n == 0) return F(0);
  const bool negative = n.sign() < 0;
  if (negative) n = -n;
  // Shift so that the quotient has 64 significant bits.
  long shift = 64 - (static_cast<long>(boost::multiprecision::msb(n)) -
                     static_cast<long>(boost::multiprecision::msb(d)));
  BigInt q, rem;
  if (shift >= 0) {
    boost::multiprecision::divide_qr(BigInt(n << shift), d, q, rem);
  } else {
    boost::multiprecision::divide_qr(n, BigInt(d << -shift), q, rem);
  }
  while (boost::multiprecision::msb(q) > 63) {
    if (boost::multiprecision::bit_test(q, 0)) rem = 1;
    q >>= 1;
    --shift;
  }
  std::uint64_t m = q.convert_to<std::uint64_t>();
  if (rem != 0) m |= 1;
  F value = std::ldexp(static_cast<F>(m), static_cast<int>(-shift));
  return negative ? -value : value;
}

}  // namespace

// ---------------------------------------------------------------- integer

integer::integer() : impl_(new integer_impl{}) {}
integer::integer(int v) : impl_(new integer_impl{BigInt(v)}) {}
integer::integer(long v) : impl_(new integer_impl{BigInt(v)}) {}
integer::integer(unsigned long v) : impl_(new integer_impl{BigInt(v)}) {}
integer::integer(const std::string& text) : impl_(new integer_impl{parse_integer(text)}) {}
integer::integer(const integer& other) : impl_(new integer_impl{other.impl_->v}) {}

integer& integer::operator=(const integer& other) {
  if (this == &other) return *this;
  if (impl_ == nullptr) {
    impl_ = new integer_impl{other.impl_->v};
  } else {
    impl_->v = other.impl_->v;
  }
  return *this;
}

integer& integer::operator=(integer&& other) noexcept {
  std::swap(impl_, other.impl_);
  return *this;
}

integer::~integer() { delete impl_; }

integer& integer::operator+=(const integer& o) {
  impl_->v += o.impl_->v;
  return *this;
}
integer& integer::operator-=(const integer& o) {
  impl_->v -= o.impl_->v;
  return *this;
}
integer& integer::operator*=(const integer& o) {
  impl_->v *= o.impl_->v;
  return *this;
}
integer& integer::operator/=(const integer& o) {
  if (o.impl_->v == 0) throw std::overflow_error("Integer Division by zero.");
  impl_->v /= o.impl_->v;
  return *this;
}
integer& integer::operator++() {
  ++impl_->v;
  return *this;
}
integer& integer::operator--() {
  --impl_->v;
  return *this;
}
integer integer::operator++(int) {
  integer old(*this);
  ++impl_->v;
  return old;
}
integer integer::operator--(int) {
  integer old(*this);
  --impl_->v;
  return old;
}
integer integer::operator-() const { return integer(new integer_impl{BigInt(-impl_->v)}); }

integer integer::pow(unsigned long e) const {
  if (e > std::numeric_limits<std::uint32_t>::max()) {
    throw std::overflow_error("Exponent too large.");
  }
  return integer(
      new integer_impl{BigInt(boost::multiprecision::pow(impl_->v, static_cast<unsigned>(e)))});
}

integer::operator int() const { return to_int(impl_->v); }
integer::operator long() const { return to_long(impl_->v); }
integer::operator unsigned long() const { return to_ulong(impl_->v); }
integer::operator double() const { return impl_->v.convert_to<double>(); }
integer::operator float() const { return impl_->v.convert_to<float>(); }

std::string integer::str() const { return impl_->v.str(); }
int integer::sign() const { return impl_->v.sign(); }
std::size_t integer::hash() const { return hash_big(impl_->v); }

integer operator+(const integer& a, const integer& b) {
  return integer(new integer::integer_impl{BigInt(a.impl_->v + b.impl_->v)});
}
integer operator-(const integer& a, const integer& b) {
  return integer(new integer::integer_impl{BigInt(a.impl_->v - b.impl_->v)});
}
integer operator*(const integer& a, const integer& b) {
  return integer(new integer::integer_impl{BigInt(a.impl_->v * b.impl_->v)});
}
integer operator/(const integer& a, const integer& b) {
  if (b.impl_->v == 0) throw std::overflow_error("Integer Division by zero.");
  return integer(new integer::integer_impl{BigInt(a.impl_->v / b.impl_->v)});
}
bool operator==(const integer& a, const integer& b) { return a.impl_->v == b.impl_->v; }
bool operator!=(const integer& a, const integer& b) { return a.impl_->v != b.impl_->v; }
bool operator<(const integer& a, const integer& b) { return a.impl_->v < b.impl_->v; }
bool operator>(const integer& a, const integer& b) { return a.impl_->v > b.impl_->v; }
bool operator<=(const integer& a, const integer& b) { return a.impl_->v <= b.impl_->v; }
bool operator>=(const integer& a, const integer& b) { return a.impl_->v >= b.impl_->v; }

std::ostream& operator<<(std::ostream& out, const integer& v) {
  write_padded(out, format(out, v.impl_->v));
  return out;
}

namespace {

// The longest run of sign characters and digits of the stream's base, with
// the base prefix supplied for octal and hexadecimal streams.
bool read_integer_word(std::istream& in, std::string& word) {
  std::istream::sentry guard(in);  // skips white space
  if (!guard) return false;
  const std::ios_base::fmtflags base = in.flags() & std::ios_base::basefield;
  const bool hex = base == std::ios_base::hex;
  const bool oct = base == std::ios_base::oct;
  std::string run;
  for (;;) {
    int c = in.peek();
    if (c == std::char_traits<char>::eof()) break;
    char ch = static_cast<char>(c);
    bool ok = ch == '-' || ch == '+';
    if (!ok) {
      int d = digit_value(ch);
      ok = d < (hex ? 16 : oct ? 8 : 10) || (hex && (ch == 'x' || ch == 'X'));
    }
    if (!ok) break;
    run.push_back(ch);
    in.get();
  }
  if (run.empty()) return false;
  if (hex || oct) {
    std::size_t s = (run[0] == '-') ? 1 : 0;
    const bool has_hex_prefix =
        run.size() >= s + 2 && run[s] == '0' && (run[s + 1] == 'x' || run[s + 1] == 'X');
    const bool has_oct_prefix = run.size() >= s + 1 && run[s] == '0';
    if (hex && !has_hex_prefix) run.insert(s, "0x");
    if (oct && !has_oct_prefix) run.insert(s, "0");
  }
  word = run;
  return true;
}

}  // namespace

std::istream& operator>>(std::istream& in, integer& v) {
  std::string word;
  if (!read_integer_word(in, word)) {
    in.setstate(std::ios_base::failbit);
    return in;
  }
  v = integer(word);
  return in;
}

// ---------------------------------------------------------------- rational

rational::rational() : impl_(new rational_impl{}) {}
rational::rational(int v) : impl_(new rational_impl{BigRational(v)}) {}
rational::rational(long v) : impl_(new rational_impl{BigRational(v)}) {}
rational::rational(unsigned long v) : impl_(new rational_impl{BigRational(v)}) {}
rational::rational(const integer& v) : impl_(new rational_impl{BigRational(v.impl()->v)}) {}
rational::rational(const integer& n, const integer& d)
    : impl_(new rational_impl{make_normalised(n.impl()->v, d.impl()->v)}) {}

rational::rational(double x) : impl_(nullptr) {
  if (!std::isfinite(x))
    throw std::domain_error("Cannot convert a non-finite double to a rational.");
  int exponent = 0;
  double mantissa = std::frexp(x, &exponent);  // |mantissa| in [0.5, 1)
  // 53 bits hold the whole significand exactly.
  auto m = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
  exponent -= 53;
  BigInt n(m);
  BigInt d(1);
  if (exponent > 0) {
    n <<= exponent;
  } else {
    d <<= -exponent;
  }
  impl_ = new rational_impl{BigRational(n, d)};
}

rational::rational(const std::string& text) : impl_(new rational_impl{parse_rational(text)}) {}
rational::rational(const char* text) : rational(std::string(text)) {}
rational::rational(const rational& other) : impl_(new rational_impl{other.impl_->v}) {}

rational& rational::operator=(const rational& other) {
  if (this == &other) return *this;
  if (impl_ == nullptr) {
    impl_ = new rational_impl{other.impl_->v};
  } else {
    impl_->v = other.impl_->v;
  }
  return *this;
}

rational& rational::operator=(rational&& other) noexcept {
  std::swap(impl_, other.impl_);
  return *this;
}

rational::~rational() { delete impl_; }

integer rational::numerator() const {
  return integer(new integer::integer_impl{boost::multiprecision::numerator(impl_->v)});
}
integer rational::denominator() const {
  return integer(new integer::integer_impl{boost::multiprecision::denominator(impl_->v)});
}

namespace {

// The backend reduces every result by a greatest common divisor, at a cost
// of the square of the length even when both operands are whole numbers
// (then the result is whole and there is nothing to reduce), or when one is
// whole and the other a fraction with a long denominator (a long decimal
// time, rounded to decimal places by a multiplication and a division). Those
// are worked out here through the integers, in lowest terms by construction.
bool whole(const BigRational& v) { return denominator_of(v) == 1; }

// A whole factor of at most this many bits meets a long value through the
// remainder of that value by it, not through a full reduction.
constexpr unsigned kShortFactorBits = 4096;

// gcd(|c|, v) into g, for a nonzero c of at most kShortFactorBits bits; false
// for any other c.
bool short_gcd(BigInt& g, const BigInt& c, const BigInt& v) {
  if (c == 0) return false;
  BigInt m = boost::multiprecision::abs(c);
  if (boost::multiprecision::msb(m) >= kShortFactorBits) return false;
  g = boost::multiprecision::gcd(m, BigInt(boost::multiprecision::abs(v) % m));
  return true;
}

// a + b, or a - b with `subtract`. With one whole operand the numerator over
// the other's denominator d keeps its remainder modulo d, which shares no
// factor with d: the result is in lowest terms as it stands.
bool quick_add(BigRational& out, const BigRational& a, const BigRational& b, bool subtract) {
  const bool wa = whole(a);
  const bool wb = whole(b);
  if (wa && wb) {
    BigInt n = numerator_of(a);
    if (subtract) {
      n -= numerator_of(b);
    } else {
      n += numerator_of(b);
    }
    out = BigRational(std::move(n));
    return true;
  }
  if (wa == wb) return false;
  BigInt d = denominator_of(wa ? b : a);
  BigInt left = wa ? BigInt(numerator_of(a) * d) : numerator_of(a);
  BigInt right = wb ? BigInt(numerator_of(b) * d) : numerator_of(b);
  if (subtract) {
    left -= right;
  } else {
    left += right;
  }
  out = in_lowest_terms(std::move(left), std::move(d));
  return true;
}

// a · b. A fraction n/d times a short whole c is n·(c/g) over d/g with
// g = gcd(c, d), in lowest terms since n shares no factor with d.
bool quick_multiply(BigRational& out, const BigRational& a, const BigRational& b) {
  const bool wa = whole(a);
  const bool wb = whole(b);
  if (wa && wb) {
    out = BigRational(BigInt(numerator_of(a) * numerator_of(b)));
    return true;
  }
  if (wa == wb) return false;
  const BigRational& fraction = wa ? b : a;
  const BigInt& c = numerator_of(wa ? a : b);
  if (c == 0) {
    out = BigRational(0);
    return true;
  }
  const BigInt& d = denominator_of(fraction);
  BigInt g;
  if (!short_gcd(g, c, d)) return false;
  out = in_lowest_terms(BigInt(numerator_of(fraction) * (c / g)), BigInt(d / g));
  return true;
}

// a / b for a nonzero b. A whole number over a divisor of it is whole
// (rounding to decimal places divides so). A fraction n/d over a short whole
// c is (n/g) over d·|c/g| with g = gcd(c, n), the sign of c moved up.
bool quick_divide(BigRational& out, const BigRational& a, const BigRational& b) {
  const bool wa = whole(a);
  const bool wb = whole(b);
  if (wa && wb) {
    BigInt q, rem;
    boost::multiprecision::divide_qr(numerator_of(a), numerator_of(b), q, rem);
    if (rem != 0) return false;
    out = BigRational(std::move(q));
    return true;
  }
  if (wa || !wb) return false;
  const BigInt& c = numerator_of(b);
  const BigInt& n = numerator_of(a);
  BigInt g;
  if (!short_gcd(g, c, n)) return false;
  const BigInt q = c / g;
  BigInt num = n / g;
  if (q.sign() < 0) num = -num;
  out = in_lowest_terms(std::move(num),
                        BigInt(denominator_of(a) * boost::multiprecision::abs(q)));
  return true;
}

}  // namespace

rational& rational::operator+=(const rational& o) {
  if (!quick_add(impl_->v, impl_->v, o.impl_->v, false)) impl_->v += o.impl_->v;
  return *this;
}
rational& rational::operator-=(const rational& o) {
  if (!quick_add(impl_->v, impl_->v, o.impl_->v, true)) impl_->v -= o.impl_->v;
  return *this;
}
rational& rational::operator*=(const rational& o) {
  if (!quick_multiply(impl_->v, impl_->v, o.impl_->v)) impl_->v *= o.impl_->v;
  return *this;
}
rational& rational::operator/=(const rational& o) {
  if (o.impl_->v == 0) throw std::overflow_error("Divide by zero.");
  if (!quick_divide(impl_->v, impl_->v, o.impl_->v)) impl_->v /= o.impl_->v;
  return *this;
}
rational& rational::operator++() {
  impl_->v += 1;
  return *this;
}
rational& rational::operator--() {
  impl_->v -= 1;
  return *this;
}
rational rational::operator++(int) {
  rational old(*this);
  impl_->v += 1;
  return old;
}
rational rational::operator--(int) {
  rational old(*this);
  impl_->v -= 1;
  return old;
}
rational rational::operator-() const { return rational(new rational_impl{BigRational(-impl_->v)}); }

namespace {
BigInt truncated(const BigRational& r) {
  return BigInt(boost::multiprecision::numerator(r) / boost::multiprecision::denominator(r));
}
}  // namespace

rational::operator int() const { return to_int(truncated(impl_->v)); }
rational::operator long() const { return to_long(truncated(impl_->v)); }
rational::operator unsigned long() const { return to_ulong(truncated(impl_->v)); }
rational::operator double() const { return to_floating<double>(impl_->v); }
rational::operator float() const { return to_floating<float>(impl_->v); }

std::string rational::str() const {
  const BigInt& d = boost::multiprecision::denominator(impl_->v);
  std::string s = boost::multiprecision::numerator(impl_->v).str();
  if (d != 1) s += "/" + d.str();
  return s;
}

int rational::sign() const { return impl_->v.sign(); }

std::size_t rational::hash() const {
  return hash_combine(hash_big(boost::multiprecision::numerator(impl_->v)),
                      hash_big(boost::multiprecision::denominator(impl_->v)));
}

rational operator+(const rational& a, const rational& b) {
  BigRational r;
  if (!quick_add(r, a.impl_->v, b.impl_->v, false)) r = a.impl_->v + b.impl_->v;
  return rational(new rational::rational_impl{std::move(r)});
}
rational operator-(const rational& a, const rational& b) {
  BigRational r;
  if (!quick_add(r, a.impl_->v, b.impl_->v, true)) r = a.impl_->v - b.impl_->v;
  return rational(new rational::rational_impl{std::move(r)});
}
rational operator*(const rational& a, const rational& b) {
  BigRational r;
  if (!quick_multiply(r, a.impl_->v, b.impl_->v)) r = a.impl_->v * b.impl_->v;
  return rational(new rational::rational_impl{std::move(r)});
}
rational operator/(const rational& a, const rational& b) {
  if (b.impl_->v == 0) throw std::overflow_error("Divide by zero.");
  BigRational r;
  if (!quick_divide(r, a.impl_->v, b.impl_->v)) r = a.impl_->v / b.impl_->v;
  return rational(new rational::rational_impl{std::move(r)});
}
namespace {

// The backend's own rational comparisons cost about ten times these: values
// are kept normalised with a positive denominator, so equality is a field
// comparison and order needs a cross product only when the denominators differ.
bool rational_equal(const BigRational& a, const BigRational& b) {
  return denominator_of(a) == denominator_of(b) && numerator_of(a) == numerator_of(b);
}

int rational_compare(const BigRational& a, const BigRational& b) {
  const BigInt& ad = denominator_of(a);
  const BigInt& bd = denominator_of(b);
  if (ad == bd) return numerator_of(a).compare(numerator_of(b));
  const BigInt left = numerator_of(a) * bd;
  const BigInt right = numerator_of(b) * ad;
  return left.compare(right);
}

}  // namespace

bool operator==(const rational& a, const rational& b) {
  return rational_equal(a.impl_->v, b.impl_->v);
}
bool operator!=(const rational& a, const rational& b) {
  return !rational_equal(a.impl_->v, b.impl_->v);
}
bool operator<(const rational& a, const rational& b) {
  return rational_compare(a.impl_->v, b.impl_->v) < 0;
}
bool operator>(const rational& a, const rational& b) {
  return rational_compare(a.impl_->v, b.impl_->v) > 0;
}
bool operator<=(const rational& a, const rational& b) {
  return rational_compare(a.impl_->v, b.impl_->v) <= 0;
}
bool operator>=(const rational& a, const rational& b) {
  return rational_compare(a.impl_->v, b.impl_->v) >= 0;
}

std::ostream& operator<<(std::ostream& out, const rational& v) {
  const BigInt& d = boost::multiprecision::denominator(v.impl_->v);
  std::string text = format(out, boost::multiprecision::numerator(v.impl_->v));
  if (d != 1) text += "/" + format(out, d);
  write_padded(out, text);
  return out;
}

std::istream& operator>>(std::istream& in, rational& v) {
  std::string word;
  if (!(in >> word) || word.empty()) {
    in.setstate(std::ios_base::failbit);
    return in;
  }
  v = rational(word);
  return in;
}

// ---------------------------------------------------------------- free functions

rational rational_from_string(const std::string& text) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos || point + 1 == text.size()) {
    return rational(new rational::rational_impl{parse_rational(text, /*decimal_only=*/true)});
  }
  std::size_t start = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) start = 1;
  const std::string int_digits = text.substr(start, point - start);
  const std::string frac_digits = text.substr(point + 1);

  const bool whole_part = int_digits.find_first_not_of('0') != std::string::npos;
  if (whole_part) {
    for (char c : int_digits) {
      if (c < '0' || c > '9') throw std::runtime_error(kDecimalError);
    }
  }
  const std::size_t first = frac_digits.find_first_not_of('0');
  if (first != std::string::npos) {
    const std::string significant = frac_digits.substr(first);
    if (significant.find_first_not_of("0123456789") != std::string::npos) {
      throw std::runtime_error("Could not parse the string \"" + significant +
                               "\" as a valid rational number.");
    }
  }
  if (int_digits.size() + frac_digits.size() > kLongDigitRun) {
    // Trailing zeros of the fraction cancel at once.
    const std::size_t k = first == std::string::npos ? 0 : frac_digits.find_last_not_of('0') + 1;
    return rational(new rational::rational_impl{decimal_in_lowest_terms(
        (whole_part ? int_digits : std::string()) + frac_digits.substr(0, k), k, negative)});
  }
  BigRational value = 0;
  if (whole_part) value = parse_integer(int_digits, /*decimal_only=*/true);
  if (first != std::string::npos) {
    BigInt scale = power_of_ten(frac_digits.size());
    value += BigRational(parse_integer(frac_digits.substr(first), /*decimal_only=*/true), scale);
  }
  if (negative) value = -value;
  return rational(new rational::rational_impl{value});
}

integer ceil(const rational& r) {
  const BigRational& v = r.impl()->v;
  const BigInt& n = numerator_of(v);
  const BigInt& d = denominator_of(v);
  BigInt q, rem;
  boost::multiprecision::divide_qr(n, d, q, rem);  // truncates toward zero
  if (rem.sign() < 0) --q;                         // floor
  if (rem != 0) ++q;                               // not integral: the next integer up
  return integer(new integer::integer_impl{q});
}

rational round(const rational& r) {
  rational c(ceil(r));
  rational f = c == r ? c : c - rational(1);
  return (c - r > r - f) ? f : c;
}

rational round(const rational& r, unsigned long digits) {
  rational m(integer(10).pow(digits));
  return round(r * m) / m;
}

}  // namespace ruvex
