#include "solver/base/qnumber.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <iostream>
#include <sstream>

#include "solver/base/exception.hpp"
#include "solver/base/qnumber_gmp.hpp"

namespace zelk {

QNumber::GmpTemporaries::GmpTemporaries() {
  for (auto& t : tmp) mpz_init(t);
}

QNumber::GmpTemporaries::~GmpTemporaries() {
  for (int i = 3; i >= 0; --i) mpz_clear(tmp[i]);
}

thread_local QNumber::GmpTemporaries QNumber::gmp_tmp;

namespace {

// Scratch integers of the multi-precision arithmetic, so that the slow paths
// allocate only when a value outgrows them; one set per thread.
struct ArithScratch {
  mpz_t an, ad, bn, bd, rn, rd, g, t, u, pn, pd;
  ArithScratch() {
    for (mpz_ptr z : {an, ad, bn, bd, rn, rd, g, t, u, pn, pd}) mpz_init(z);
  }
  ~ArithScratch() {
    for (mpz_ptr z : {pd, pn, u, t, g, rd, rn, bd, bn, ad, an}) mpz_clear(z);
  }
};
thread_local ArithScratch scratch;

bool fits_machine(mpz_srcptr z) { return mpz_fits_slong_p(z) && mpz_cmp_si(z, LONG_MIN) != 0; }

// The numerator (or denominator) of q as a GMP integer: the record's own for
// the multi-precision form, else the machine word loaded into `tmp`.
mpz_srcptr num_of(const QNumber& q, mpz_ptr tmp) {
  if (!q.is_small()) return q.big()->num;
  mpz_set_si(tmp, q.small_num());
  return tmp;
}
mpz_srcptr den_of(const QNumber& q, mpz_ptr tmp) {
  if (!q.is_small()) return q.big()->den;
  mpz_set_si(tmp, q.small_den());
  return tmp;
}

std::string mpz_to_string(mpz_srcptr z) {
  std::string buf(mpz_sizeinbase(z, 10) + 2, '\0');
  mpz_get_str(buf.data(), 10, z);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

Exception division_by_zero() { return Exception("division by zero", true); }

}  // namespace

// Raw access for the code in this file: sets forms without normalising.
struct QNumberRaw {
  static QNumber::GmpPair* new_pair() {
    auto* p = new QNumber::GmpPair;
    mpz_init(p->num);
    mpz_init_set_ui(p->den, 1);
    return p;
  }
  static void set_small(QNumber& q, long n, long d) {
    if (q.den_ == 0) q.free_big();
    q.num_ = n;
    q.den_ = d;
  }
  static QNumber make_small(long n, long d) {
    QNumber q;
    q.num_ = n;
    q.den_ = d;
    return q;
  }
  // Stores n/d (already in lowest terms, d > 0). The machine form is chosen
  // when both parts fit in `machine_bits` bits (32 or 64, never -2^63).
  static void store(QNumber& q, mpz_srcptr n, mpz_srcptr d, int machine_bits) {
    bool fits = machine_bits == 32 ? (mpz_fits_sint_p(n) && mpz_fits_sint_p(d))
                                   : (fits_machine(n) && fits_machine(d));
    if (fits) {
      set_small(q, mpz_get_si(n), mpz_get_si(d));
      return;
    }
    if (q.den_ != 0) {
      QNumber::GmpPair* p = new_pair();
      q.big_ = p;
      q.den_ = 0;
    }
    // n or d may alias the record's own integers; mpz_set copes with that.
    mpz_set(q.big_->num, n);
    mpz_set(q.big_->den, d);
  }
  // Both operands of the two steps below are in lowest terms, so the gcds
  // run on the operands' parts, not on the larger result: for a sum only
  // the common factor g of the denominators can cancel (none when g is 1);
  // for a product each numerator cancels against the other denominator.
  // On long rows these gcds are most of the cost of a multi-precision step.

  // q := q + bn/bd (or q - bn/bd); bn/bd in lowest terms, not aliasing the
  // scratch integers an, ad, rn, rd, g, t, u.
  static void add(QNumber& q, mpz_srcptr bn, mpz_srcptr bd, bool subtract) {
    mpz_srcptr an = num_of(q, scratch.an);
    mpz_srcptr ad = den_of(q, scratch.ad);
    if (mpz_cmp(ad, bd) == 0) {
      if (subtract)
        mpz_sub(scratch.rn, an, bn);
      else
        mpz_add(scratch.rn, an, bn);
      mpz_set(scratch.rd, ad);
      canonicalize(scratch.rn, scratch.rd);
      store(q, scratch.rn, scratch.rd, 64);
      return;
    }
    mpz_gcd(scratch.g, ad, bd);
    mpz_divexact(scratch.t, bd, scratch.g);  // bd / g
    mpz_divexact(scratch.u, ad, scratch.g);  // ad / g
    mpz_mul(scratch.rn, an, scratch.t);
    mpz_mul(scratch.u, bn, scratch.u);
    if (subtract)
      mpz_sub(scratch.rn, scratch.rn, scratch.u);
    else
      mpz_add(scratch.rn, scratch.rn, scratch.u);
    mpz_mul(scratch.rd, ad, scratch.t);
    if (mpz_cmp_ui(scratch.g, 1) != 0) {
      mpz_gcd(scratch.g, scratch.rn, scratch.g);
      if (mpz_cmp_ui(scratch.g, 1) != 0) {
        mpz_divexact(scratch.rn, scratch.rn, scratch.g);
        mpz_divexact(scratch.rd, scratch.rd, scratch.g);
      }
    }
    store(q, scratch.rn, scratch.rd, 64);
  }

  // rn/rd := a * b for non-zero a and b, in lowest terms; rn and rd are
  // scratch integers other than an, ad, bn, bd, g, t, u.
  static void multiply(const QNumber& a, const QNumber& b, mpz_ptr rn, mpz_ptr rd) {
    mpz_srcptr an = num_of(a, scratch.an);
    mpz_srcptr ad = den_of(a, scratch.ad);
    mpz_srcptr bn = num_of(b, scratch.bn);
    mpz_srcptr bd = den_of(b, scratch.bd);
    mpz_gcd(scratch.g, an, bd);
    mpz_gcd(scratch.t, bn, ad);
    mpz_divexact(rn, an, scratch.g);
    mpz_divexact(scratch.u, bn, scratch.t);
    mpz_mul(rn, rn, scratch.u);
    mpz_divexact(rd, ad, scratch.t);
    mpz_divexact(scratch.u, bd, scratch.g);
    mpz_mul(rd, rd, scratch.u);
  }

  // Brings num/den (den non-zero) to lowest terms with a positive denominator.
  static void canonicalize(mpz_ptr num, mpz_ptr den) {
    if (mpz_cmpabs_ui(den, 1) != 0) {
      mpz_gcd(scratch.g, num, den);
      mpz_divexact(num, num, scratch.g);
      mpz_divexact(den, den, scratch.g);
    }
    if (mpz_sgn(den) < 0) {
      mpz_neg(num, num);
      mpz_neg(den, den);
    }
  }
};

void qnumber_get_mpz(const QNumber& q, mpz_ptr num, mpz_ptr den) {
  if (q.is_small()) {
    mpz_set_si(num, q.small_num());
    mpz_set_si(den, q.small_den());
  } else {
    mpz_set(num, q.big()->num);
    mpz_set(den, q.big()->den);
  }
}

void qnumber_set_mpz(QNumber& q, mpz_srcptr num, mpz_srcptr den) {
  if (mpz_sgn(den) == 0) throw division_by_zero();
  mpz_set(scratch.rn, num);
  mpz_set(scratch.rd, den);
  QNumberRaw::canonicalize(scratch.rn, scratch.rd);
  QNumberRaw::store(q, scratch.rn, scratch.rd, 64);
}

void qnumber_set_mpz(QNumber& q, mpz_srcptr v) {
  mpz_set_ui(scratch.rd, 1);
  QNumberRaw::store(q, v, scratch.rd, 64);
}

QNumber::QNumber(long num, long den) : num_(num), den_(den) {
  if (den == 0) throw division_by_zero();
  if (num == kMin || den == kMin) {
    den_ = 1;
    mpz_set_si(scratch.rn, num);
    mpz_set_si(scratch.rd, den);
    QNumberRaw::canonicalize(scratch.rn, scratch.rd);
    QNumberRaw::store(*this, scratch.rn, scratch.rd, 64);
    return;
  }
  normalize();
}

void QNumber::set_big_from_long(long v) {
  GmpPair* p = QNumberRaw::new_pair();
  mpz_set_si(p->num, v);
  big_ = p;
  den_ = 0;
}

void QNumber::set_big_from_ulong(unsigned long v) {
  GmpPair* p = QNumberRaw::new_pair();
  mpz_set_ui(p->num, v);
  big_ = p;
  den_ = 0;
}

void QNumber::copy_big_from(const QNumber& o) {
  auto* p = new GmpPair;
  mpz_init_set(p->num, o.big_->num);
  mpz_init_set(p->den, o.big_->den);
  big_ = p;
  den_ = 0;
}

void QNumber::free_big() {
  mpz_clear(big_->num);
  mpz_clear(big_->den);
  delete big_;
  num_ = 0;
  den_ = 1;
}

QNumber& QNumber::assign_slow(const QNumber& o) {
  if (this == &o) return *this;
  if (den_ != 0) {  // machine destination, multi-precision source
    copy_big_from(o);
  } else if (o.den_ != 0) {  // the destination keeps its multi-precision form
    mpz_set_si(big_->num, o.num_);
    mpz_set_si(big_->den, o.den_);
  } else {
    mpz_set(big_->num, o.big_->num);
    mpz_set(big_->den, o.big_->den);
  }
  return *this;
}

QNumber& QNumber::assign_long_slow(long v) {
  if (den_ == 0) {
    mpz_set_si(big_->num, v);
    mpz_set_ui(big_->den, 1);
  } else {
    set_big_from_long(v);
  }
  return *this;
}

void QNumber::to_big() {
  if (den_ == 0) return;
  GmpPair* p = QNumberRaw::new_pair();
  mpz_set_si(p->num, num_);
  mpz_set_si(p->den, den_);
  big_ = p;
  den_ = 0;
}

void QNumber::to_small_if_fits() {
  if (den_ != 0 || !fits_machine(big_->num) || !fits_machine(big_->den)) return;
  QNumberRaw::set_small(*this, mpz_get_si(big_->num), mpz_get_si(big_->den));
}

void QNumber::normalize() {
  if (den_ != 0) {
    std::uint64_t g = gcd_u64(magnitude(num_), magnitude(den_));
    if (g > 1) {
      num_ /= static_cast<long>(g);
      den_ /= static_cast<long>(g);
    }
    if (den_ < 0) {
      num_ = -num_;
      den_ = -den_;
    }
    return;
  }
  QNumberRaw::canonicalize(big_->num, big_->den);
}

bool QNumber::fix_int_min() {
  if (den_ == 0 || (num_ != kMin && den_ != kMin)) return false;
  long n = num_, d = den_;
  GmpPair* p = QNumberRaw::new_pair();
  mpz_set_si(p->num, n);
  mpz_set_si(p->den, d);
  big_ = p;
  den_ = 0;
  return true;
}

bool QNumber::is_int() const {
  if (den_ != 0) return den_ == 1 && num_ >= INT_MIN && num_ <= INT_MAX;
  return big_is_integer() && mpz_fits_sint_p(big_->num);
}

bool QNumber::is_long() const {
  if (den_ != 0) return den_ == 1;
  return big_is_integer() && mpz_fits_slong_p(big_->num);
}

long QNumber::to_long() const { return den_ != 0 ? num_ : mpz_get_si(big_->num); }

unsigned long QNumber::bit_length() const {
  if (den_ != 0)
    return num_ == 0 ? 0 : 64 - static_cast<unsigned long>(__builtin_clzll(magnitude(num_)));
  return mpz_sgn(big_->num) == 0 ? 0 : mpz_sizeinbase(big_->num, 2);
}

QNumber QNumber::get_num() const {
  if (den_ != 0) return QNumber(static_cast<long>(num_));
  QNumber r;
  qnumber_set_mpz(r, big_->num);
  return r;
}

QNumber QNumber::get_den() const {
  if (den_ != 0) return QNumber(static_cast<long>(den_));
  QNumber r;
  qnumber_set_mpz(r, big_->den);
  return r;
}

QNumber QNumber::inv() const {
  if (sign() == 0) throw division_by_zero();
  if (den_ != 0)
    return num_ < 0 ? QNumberRaw::make_small(-den_, -num_) : QNumberRaw::make_small(den_, num_);
  mpz_set(scratch.rn, big_->den);
  mpz_set(scratch.rd, big_->num);
  QNumberRaw::canonicalize(scratch.rn, scratch.rd);
  QNumber r;
  QNumberRaw::store(r, scratch.rn, scratch.rd, 64);
  return r;
}

QNumber QNumber::floor() const {
  if (den_ == 1) return *this;
  if (den_ != 0) {
    long q = num_ / den_;
    if (num_ % den_ != 0 && num_ < 0) --q;
    return QNumber(q);
  }
  mpz_fdiv_q(scratch.rn, big_->num, big_->den);
  QNumber r;
  qnumber_set_mpz(r, scratch.rn);
  return r;
}

QNumber QNumber::self_decompose() {
  if (den_ != 0) {
    QNumber whole(num_ / den_);  // truncating; never -2^63 in this form
    num_ %= den_;
    if (num_ == 0) den_ = 1;
    return whole;
  }
  QNumber whole = floor();
  *this -= whole;
  return whole;
}

QNumber gcd(const QNumber& a, const QNumber& b) {
  if (a.is_small() && b.is_small()) {
    auto mag = [](std::int64_t v) {
      return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    };
    return QNumber(static_cast<unsigned long>(gcd_u64(mag(a.small_num()), mag(b.small_num()))));
  }
  qnumber_get_mpz(a, scratch.an, scratch.ad);
  qnumber_get_mpz(b, scratch.bn, scratch.bd);
  mpz_gcd(scratch.g, scratch.an, scratch.bn);
  QNumber r;
  qnumber_set_mpz(r, scratch.g);
  return r;
}

void QNumber::divmod(const QNumber& d, QNumber& q, QNumber& r) const {
  if (d.sign() == 0) throw division_by_zero();
  if (!is_integer() || !d.is_integer()) throw Exception("integer division of a non-integer", true);
  if (den_ != 0 && d.den_ != 0) {
    long qq = num_ / d.num_;  // truncating; no operand is -2^63
    long rr = num_ % d.num_;
    q = qq;
    r = rr;
    return;
  }
  mpz_srcptr a = num_of(*this, scratch.an);
  mpz_srcptr b = num_of(d, scratch.bn);
  mpz_fdiv_qr(scratch.rn, scratch.rd, a, b);
  mpz_set_ui(scratch.g, 1);
  QNumberRaw::store(q, scratch.rn, scratch.g, 64);
  QNumberRaw::store(r, scratch.rd, scratch.g, 64);
}

QNumber& QNumber::self_addmul(const QNumber& a, const QNumber& b) {
  if (a.den_ == 1 && b.den_ == 1 && den_ == 1) {
    long p, s;
    if (!__builtin_mul_overflow(a.num_, b.num_, &p) && !__builtin_add_overflow(num_, p, &s) &&
        s != kMin) {
      num_ = s;
      return *this;
    }
  }
  if (a.is_small() && b.is_small()) {
    QNumber t(a);
    t *= b;
    return *this += t;
  }
  // A multi-precision factor: the product stays in scratch integers instead
  // of a temporary number with its own heap record.
  if (a.sign() == 0 || b.sign() == 0) return *this;
  QNumberRaw::multiply(a, b, scratch.pn, scratch.pd);
  QNumberRaw::add(*this, scratch.pn, scratch.pd, false);
  return *this;
}

QNumber& QNumber::add_slow(const QNumber& o, bool subtract) {
  QNumberRaw::add(*this, num_of(o, scratch.bn), den_of(o, scratch.bd), subtract);
  return *this;
}

QNumber& QNumber::mul_slow(const QNumber& o) {
  if (sign() == 0 || o.sign() == 0) {
    QNumberRaw::set_small(*this, 0, 1);
    return *this;
  }
  QNumberRaw::multiply(*this, o, scratch.rn, scratch.rd);
  QNumberRaw::store(*this, scratch.rn, scratch.rd, 64);
  return *this;
}

QNumber& QNumber::div_slow(const QNumber& o) {
  if (o.sign() == 0) throw division_by_zero();
  mpz_srcptr an = num_of(*this, scratch.an);
  mpz_srcptr ad = den_of(*this, scratch.ad);
  mpz_srcptr bn = num_of(o, scratch.bn);
  mpz_srcptr bd = den_of(o, scratch.bd);
  mpz_mul(scratch.rn, an, bd);
  mpz_mul(scratch.rd, ad, bn);
  QNumberRaw::canonicalize(scratch.rn, scratch.rd);
  QNumberRaw::store(*this, scratch.rn, scratch.rd, 64);
  return *this;
}

void QNumber::big_neg() { mpz_neg(big_->num, big_->num); }
bool QNumber::big_is_integer() const { return mpz_cmp_ui(big_->den, 1) == 0; }
int QNumber::big_sign() const { return mpz_sgn(big_->num); }

std::uint64_t QNumber::big_hash() const {
  // A value that the machine form could hold hashes as in that form, so that
  // equal values hash equally whatever their form.
  if (fits_machine(big_->num) && fits_machine(big_->den))
    return small_hash(mpz_get_si(big_->num), mpz_get_si(big_->den));
  std::uint64_t h = 0;
  for (mpz_srcptr z : {static_cast<mpz_srcptr>(big_->num), static_cast<mpz_srcptr>(big_->den)}) {
    std::size_t n = mpz_size(z);
    for (std::size_t i = 0; i < n; ++i)
      h ^= h * 64 + h / 4 + static_cast<std::uint64_t>(mpz_getlimbn(z, i));
  }
  return h;
}

bool QNumber::eq_slow(const QNumber& a, const QNumber& b) {
  mpz_srcptr an = num_of(a, gmp_tmp.tmp[0]);
  mpz_srcptr ad = den_of(a, gmp_tmp.tmp[1]);
  mpz_srcptr bn = num_of(b, gmp_tmp.tmp[2]);
  mpz_srcptr bd = den_of(b, gmp_tmp.tmp[3]);
  return mpz_cmp(an, bn) == 0 && mpz_cmp(ad, bd) == 0;
}

bool QNumber::lt_slow(const QNumber& a, const QNumber& b) {
  int sa = a.sign(), sb = b.sign();
  if (sa < 0 && sb >= 0) return true;
  if (sa >= 0 && sb <= 0) return false;
  mpz_srcptr an = num_of(a, gmp_tmp.tmp[2]);
  mpz_srcptr bn = num_of(b, gmp_tmp.tmp[3]);
  if (a.is_integer() && b.is_integer()) return mpz_cmp(an, bn) < 0;
  // Cross products a.num * b.den against b.num * a.den.
  if (b.den_ != 0)
    mpz_mul_si(gmp_tmp.tmp[0], an, b.den_);
  else
    mpz_mul(gmp_tmp.tmp[0], an, b.big_->den);
  if (a.den_ != 0)
    mpz_mul_si(gmp_tmp.tmp[1], bn, a.den_);
  else
    mpz_mul(gmp_tmp.tmp[1], bn, a.big_->den);
  return mpz_cmp(gmp_tmp.tmp[0], gmp_tmp.tmp[1]) < 0;
}

std::string QNumber::to_str() const {
  if (den_ != 0) {
    if (den_ == 1) return std::to_string(num_);
    return std::to_string(num_) + "/" + std::to_string(den_);
  }
  if (big_is_integer()) return mpz_to_string(big_->num);
  return mpz_to_string(big_->num) + "/" + mpz_to_string(big_->den);
}

std::string QNumber::to_float_str(int prec) const {
  mpq_t q;
  mpq_init(q);
  qnumber_get_mpz(*this, mpq_numref(q), mpq_denref(q));
  mpf_t f;
  mpf_init(f);
  mpf_set_q(f, q);
  std::ostringstream out;
  out.precision(prec);
  out << static_cast<mpf_srcptr>(f);
  mpf_clear(f);
  mpq_clear(q);
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const QNumber& q) { return out << q.to_str(); }

namespace {

// Largest exponent magnitude accepted in decimal text: 10^100000 already has
// over 330000 bits, far beyond any literal a formula needs, while an
// unbounded exponent would let one short text exhaust the host's memory.
constexpr long kMaxDecimalExponent = 100000;

[[noreturn]] void bad_number_text(const std::string& text) {
  throw Exception("invalid argument to Number::from_str: " + text, true);
}

// Reads a fraction text ("n" or "n/d") into scratch.rn / scratch.rd.
void read_fraction(const std::string& fraction, const std::string& text) {
  std::string::size_type slash = fraction.find('/');
  if (slash == std::string::npos) {
    if (mpz_set_str(scratch.rn, fraction.c_str(), 10) != 0) bad_number_text(text);
    mpz_set_ui(scratch.rd, 1);
    return;
  }
  std::string n = fraction.substr(0, slash), d = fraction.substr(slash + 1);
  if (mpz_set_str(scratch.rn, n.c_str(), 10) != 0 || mpz_set_str(scratch.rd, d.c_str(), 10) != 0)
    bad_number_text(text);
  if (mpz_sgn(scratch.rd) == 0) bad_number_text(text);
}

}  // namespace

QNumber QNumber::from_str(const std::string& text) {
  // Fast path: a plain decimal integer that fits 64 bits, without GMP.
  {
    std::size_t i = 0, n = text.size();
    bool negative = false;
    if (i < n && text[i] == '-') {
      negative = true;
      ++i;
    }
    if (i == n) return QNumber();
    if (text[i] >= '0' && text[i] <= '9') {
      std::uint64_t v = 0;
      bool ok = true;
      for (; i < n; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
          ok = false;
          break;
        }
        unsigned digit = static_cast<unsigned>(c - '0');
        if (v > 922337203685477580ULL ||
            (v == 922337203685477580ULL && digit > (negative ? 8u : 7u))) {
          ok = false;
          break;
        }
        v = v * 10 + digit;
      }
      if (ok) {
        if (negative) {
          if (v == 9223372036854775808ULL) return QNumber(kMin);
          return QNumber(-static_cast<long>(v));
        }
        return QNumber(static_cast<long>(v));
      }
    }
  }

  // Multi-precision path.
  std::string::size_type p = text.find('.');
  std::string::size_type e = text.find_first_of("eE", p == std::string::npos ? 0 : p + 1);
  long exponent = 0;
  if (p == std::string::npos && e == std::string::npos) {
    read_fraction(text, text);
  } else {
    if (e != std::string::npos) {
      std::istringstream in(text.substr(e + 1));
      long long x;
      if (!(in >> x)) bad_number_text(text);
      if (x > kMaxDecimalExponent || x < -kMaxDecimalExponent) bad_number_text(text);
      exponent = static_cast<long>(x);
    }
    std::string digits;
    std::size_t k = 0;
    if (p != std::string::npos) {
      std::size_t stop = e == std::string::npos ? text.size() : e;
      digits = text.substr(0, p) + text.substr(p + 1, stop - p - 1);
      // The fraction's denominator has one zero per digit after the point:
      // white space there is skipped, as GMP skips it in the digits, and
      // adds no decimal place ("1.5 " is 1.5, not 0.15).
      k = static_cast<std::size_t>(
          std::count_if(text.begin() + static_cast<std::ptrdiff_t>(p + 1),
                        text.begin() + static_cast<std::ptrdiff_t>(stop),
                        [](char c) { return std::isspace(static_cast<unsigned char>(c)) == 0; }));
    } else {
      digits = text.substr(0, e);
    }
    read_fraction(digits + "/1" + std::string(k, '0'), text);
    if (exponent != 0) {
      mpz_ui_pow_ui(scratch.g, 10, static_cast<unsigned long>(exponent < 0 ? -exponent : exponent));
      if (exponent > 0)
        mpz_mul(scratch.rn, scratch.rn, scratch.g);
      else
        mpz_mul(scratch.rd, scratch.rd, scratch.g);
    }
  }
  QNumberRaw::canonicalize(scratch.rn, scratch.rd);
  QNumber r;
  QNumberRaw::store(r, scratch.rn, scratch.rd, 32);
  return r;
}

}  // namespace zelk
