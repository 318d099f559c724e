// Floating-point values of any format: the general algorithms against an
// exact brute-force rounding on small formats and against the native
// binary32/binary64 ones, plus the fixed cases of classification, stepping,
// conversion and text.
#include "solver/base/ieee_float.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "solver/base/bvnumber.hpp"
#include "solver/base/softfloat.hpp"

namespace zelk {
namespace {

using F = IEEEFloat;
using RM = IEEEFloat::rounding_mode;
const F::format kF32(8, 23);
const F::format kF64(11, 52);
const F::format kHalf(5, 10);

constexpr RM kModes[4] = {F::ROUND_NEAREST_EVEN, F::ROUND_TOWARD_ZERO, F::ROUND_TOWARD_POSITIVE,
                          F::ROUND_TOWARD_NEGATIVE};

// Goes through unsigned long because patterns with the top bit set, such as 0xFFF0000000000001,
// would turn negative as a long.
QNumber QB(std::uint64_t v) { return QNumber(static_cast<unsigned long>(v)); }
QNumber Q(long n, long d = 1) { return QNumber(n, d); }
QNumber mul(const QNumber& a, const QNumber& b) {
  QNumber r(a);
  r *= b;
  return r;
}
// pow2 gets the magnitude of the exponent and the inverse handles negative ones, so P2(-11) is
// exactly 1/2048.
QNumber P2(long n) { return n >= 0 ? BVNumber::pow2(n) : BVNumber::pow2(-n).inv(); }
std::uint64_t bits64(const F& x) {
  // to_long is signed, so a binary64 pattern is read as two 32-bit halves. The high half must be
  // shifted out before trim cuts b down to its low 32 bits.
  QNumber b = x.get_bits();
  QNumber hi;
  BVNumber::bit_right_shift(b, 32, &hi);
  BVNumber::trim(b, 32);
  return (static_cast<std::uint64_t>(hi.to_long()) << 32) | static_cast<std::uint64_t>(b.to_long());
}
F from32(std::uint32_t bits, RM rm = F::ROUND_NEAREST_EVEN) {
  F x = F::from_bits(QB(bits), kF32);
  x.set_rounding_mode(rm);
  return x;
}
F num(const QNumber& q, F::format f, RM rm = F::ROUND_NEAREST_EVEN) {
  return F::from_number(q, f, rm);
}

// ---- Exact reference rounding over every value of a small format ----------

class SmallFormat {
 public:
  // Tabulates the exact value of each finite non-negative pattern, indexed by the pattern itself.
  // In (3,2) the bias is 3 and 7 << 2 = 28 patterns lie below infinity; pattern 27 has field 6 and
  // fraction 3, so its value is (3 + 4) * 2^(6 - 3 - 2) = 14.
  explicit SmallFormat(F::format f) : f_(f) {
    const long bias = (1L << (f.e - 1)) - 1;
    const long finite = ((1L << f.e) - 1) << f.m;  // magnitude patterns below infinity
    for (long p = 0; p < finite; ++p) {
      const long field = p >> f.m;
      const long frac = p & ((1L << f.m) - 1);
      // A zero exponent field has no hidden leading bit and shares the scale of field 1, which
      // keeps the spacing equal across the step from subnormal to normal.
      QNumber v = field == 0 ? Q(frac) : Q(frac + (1L << f.m));
      v *= P2((field == 0 ? 1 : field) - bias - static_cast<long>(f.m));
      values_.push_back(v);
    }
    // round takes this as the upper neighbour of the largest finite value; in (3,2) it is 2^(7 -
    // 3) = 16.
    beyond_ = P2((1L << f.e) - 1 - bias);  // where the next binade would start
    inf_ = finite;
    sign_ = 1L << (f.e + f.m);
  }

  long patterns() const { return 2 * sign_; }
  long inf() const { return inf_; }
  long sign() const { return sign_; }
  bool is_nan(long p) const { return (p & ~sign_) > inf_; }
  bool is_inf(long p) const { return (p & ~sign_) == inf_; }
  bool is_zero(long p) const { return (p & ~sign_) == 0; }
  bool neg(long p) const { return (p & sign_) != 0; }
  // Valid for finite patterns only: values_ ends just before the infinity pattern, so callers sort
  // out infinities and NaNs first.
  QNumber value(long p) const {
    QNumber v = values_[p & ~sign_];
    if (neg(p)) v.self_neg();
    return v;
  }

  // The pattern of the exact magnitude described by cmp (the sign of
  // target - v for a candidate v >= 0), rounded under rm for a value of the
  // given sign.
  long round(const std::function<int(const QNumber&)>& cmp, bool negative, RM rm) const {
    // Values grow with their patterns, so this linear walk ends with values_[lo] at or below the
    // target and the next value above it. The target must not be negative. If it exceeds the
    // finite values, lo stops at the largest one.
    long lo = 0;
    while (lo + 1 < inf_ && cmp(values_[lo + 1]) >= 0) ++lo;
    const long s = negative ? sign_ : 0;
    if (cmp(values_[lo]) == 0) return s | lo;
    const long hi = lo + 1;
    // When lo is the largest finite pattern, hi is the infinity pattern, since infinity follows it
    // directly. In (3,2) the neighbours are then 14 and 16 with midpoint 15; 15 itself goes to
    // infinity because pattern 28 is even and 27 is odd.
    const QNumber vhi = hi < inf_ ? values_[hi] : beyond_;
    long pick;
    const bool away = (rm == F::ROUND_TOWARD_POSITIVE && !negative) ||
                      (rm == F::ROUND_TOWARD_NEGATIVE && negative);
    if (rm == F::ROUND_NEAREST_EVEN) {
      QNumber mid = values_[lo];
      mid += vhi;
      mid /= Q(2);
      const int c = cmp(mid);
      // On a tie the pattern with a clear last bit wins; adjacent patterns differ in parity, so
      // exactly one qualifies.
      pick = c < 0 ? lo : c > 0 ? hi : ((lo & 1) == 0 ? lo : hi);
    } else {
      pick = away ? hi : lo;
    }
    return s | pick;
  }
  // zero_negative decides the sign of an exact zero and nothing else: a nonzero q that rounds to
  // zero keeps its own sign.
  long round_rational(const QNumber& q, RM rm, bool zero_negative) const {
    if (q.sign() == 0) return zero_negative ? sign_ : 0;
    const QNumber a = abs(q);
    return round([&](const QNumber& v) { return (a - v).sign(); }, q.sign() < 0, rm);
  }

 private:
  F::format f_;
  std::vector<QNumber> values_;
  QNumber beyond_;
  long inf_ = 0;
  long sign_ = 0;
};

// Expected pattern of one operation, or -1 for "any NaN".
long reference(const SmallFormat& sf, char op, long a, long b, RM rm) {
  const bool na = sf.neg(a);
  // Subtraction is treated as addition of b with its sign flipped, so the cases below read nb as
  // the effective sign.
  const bool nb = sf.neg(b) != (op == '-');
  if (sf.is_nan(a) || (op != 'r' && sf.is_nan(b))) return -1;
  switch (op) {
    case '+':
    case '-':
      if (sf.is_inf(a) && sf.is_inf(b) && na != nb) return -1;
      if (sf.is_inf(a)) return a;
      if (sf.is_inf(b)) return sf.inf() | (nb ? sf.sign() : 0);
      {
        QNumber q = sf.value(a);
        QNumber vb = sf.value(b);
        if (op == '-') vb.self_neg();
        q += vb;
        // Two zeros of the same effective sign keep it; other exact zero sums, such as 1 - 1, are
        // negative under ROUND_TOWARD_NEGATIVE and positive otherwise.
        const bool zneg =
            (sf.is_zero(a) && sf.is_zero(b) && na == nb) ? na : rm == F::ROUND_TOWARD_NEGATIVE;
        return sf.round_rational(q, rm, zneg);
      }
    case '*':
      // Zero times infinity is a NaN and must be caught before the next line, which would make it
      // an infinity.
      if ((sf.is_inf(a) || sf.is_inf(b)) && (sf.is_zero(a) || sf.is_zero(b))) return -1;
      if (sf.is_inf(a) || sf.is_inf(b)) return sf.inf() | (na != nb ? sf.sign() : 0);
      {
        QNumber q = sf.value(a);
        q *= sf.value(b);
        return sf.round_rational(q, rm, na != nb);
      }
    case '/':
      if ((sf.is_zero(a) && sf.is_zero(b)) || (sf.is_inf(a) && sf.is_inf(b))) return -1;
      // 0/0 and inf/inf have already left, so a zero divisor here means a signed infinity. An
      // infinite divisor comes next and gives a signed zero.
      if (sf.is_inf(a) || sf.is_zero(b)) return sf.inf() | (na != nb ? sf.sign() : 0);
      if (sf.is_inf(b)) return na != nb ? sf.sign() : 0;
      {
        QNumber q = sf.value(a);
        q /= sf.value(b);
        return sf.round_rational(q, rm, na != nb);
      }
    default: {  // square root
      // The zero test comes before the sign test because the root of -0 is -0, not NaN.
      if (sf.is_zero(a)) return a;
      if (na) return -1;
      if (sf.is_inf(a)) return a;
      const QNumber q = sf.value(a);
      // The root may be irrational, so it is not formed: for v >= 0 the sign of q - v * v equals
      // that of sqrt(q) - v, which is what round asks for, at midpoints as well.
      return sf.round([&](const QNumber& v) { return (q - mul(v, v)).sign(); }, false, rm);
    }
  }
}

TEST(IEEEFloatGeneral, EveryOperationOfSmallFormatsRoundsExactly) {
  const F::format formats[] = {{2, 1}, {3, 1}, {3, 2}, {2, 3}, {4, 2}, {3, 3}};
  F::TempNumProvider p;
  long failures = 0;
  for (const F::format& f : formats) {
    const SmallFormat sf(f);
    for (RM rm : kModes) {
      for (long a = 0; a < sf.patterns(); ++a) {
        for (char op : {'+', '-', '*', '/', 'r'}) {
          // The square root has one operand, so b takes the single value 0.
          for (long b = 0; b < (op == 'r' ? 1 : sf.patterns()); ++b) {
            // The general routines take the bit pattern as an integer and overwrite it with the
            // pattern of the result, so x is rebuilt for each case.
            QNumber x(a);
            switch (op) {
              case '+': F::add_sub_float(false, p, f, rm, x, Q(b)); break;
              case '-': F::add_sub_float(true, p, f, rm, x, Q(b)); break;
              case '*': F::mul_float(p, f, rm, x, Q(b)); break;
              case '/': F::div_float(p, f, rm, x, Q(b)); break;
              default: F::sqrt_float(p, f, rm, x); break;
            }
            const long want = reference(sf, op, a, b, rm);
            const long got = x.to_long();
            // A negative want accepts whichever NaN pattern comes out; other results must match
            // bit for bit, which also checks the sign of zeros.
            const bool ok = want < 0 ? sf.is_nan(got) : got == want;
            // Failures past the tenth are counted but not printed, so that a broken rounding rule
            // does not flood the output.
            if (!ok && ++failures <= 10) {
              ADD_FAILURE() << "format (" << f.e << "," << f.m << ") mode " << rm << ": " << a
                            << " " << op << " " << b << " gave " << got << ", expected " << want;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(IEEEFloatGeneral, FormatConversionsAndRationalsRoundExactly) {
  const F::format formats[] = {{2, 1}, {3, 2}, {4, 3}, {3, 5}};
  long failures = 0;
  for (const F::format& from : formats) {
    const SmallFormat src(from);
    for (const F::format& to : formats) {
      const SmallFormat dst(to);
      for (RM rm : kModes) {
        for (long a = 0; a < src.patterns(); ++a) {
          F x = F::from_bits(Q(a), from);
          x.set_rounding_mode(rm);
          x.set_format(to);
          ASSERT_EQ(x.get_format(), to);
          bool ok;
          long want = 0;
          if (src.is_nan(a)) {
            ok = x.is_nan();
          } else if (src.is_inf(a)) {
            // Infinity keeps its sign whatever the mode and is handled apart, since src.value has
            // no entry for it.
            want = dst.inf() | (src.neg(a) ? dst.sign() : 0);
            ok = x.get_bits() == Q(want);
          } else {
            want = dst.round_rational(src.value(a), rm, src.neg(a));
            ok = x.get_bits() == Q(want);
          }
          if (!ok && ++failures <= 10)
            ADD_FAILURE() << from.e << "," << from.m << " -> " << to.e << "," << to.m;
        }
      }
    }
  }
  // Rationals with denominators of every size, into every small format.
  std::mt19937_64 rng(42);
  for (const F::format& f : formats) {
    const SmallFormat sf(f);
    for (int i = 0; i < 400; ++i) {
      const long n = static_cast<long>(rng() % 100000) - 50000;
      const long shift = static_cast<long>(rng() % 40);
      // Drawing the denominator below a random power of two spreads it over magnitudes from 1 to
      // 2^39; the factor 2^-10 to 2^9 then varies the scale of the quotient.
      const long d = static_cast<long>(rng() % (1L << shift)) + 1;
      const QNumber q = mul(Q(n, d), P2(static_cast<long>(rng() % 20) - 10));
      for (RM rm : kModes) {
        const F x = num(q, f, rm);
        if (!(x.get_bits() == Q(sf.round_rational(q, rm, false))) && ++failures <= 10) {
          ADD_FAILURE() << "from_number " << q << " mode " << rm;
        }
        EXPECT_EQ(x.get_rounding_mode(), rm);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The general algorithms forced on binary32/binary64 patterns against the
// native software float.
template <class U>
void general_matches_native(F::format f, std::uint64_t seed, int rounds) {
  std::mt19937_64 rng(seed);
  constexpr int kBits = sizeof(U) * 8;
  const int fb = static_cast<int>(f.m);
  // Random patterns rarely land on subnormals, infinities, NaNs or the smallest normal binade, so
  // three of the six cases force them.
  auto pattern = [&]() -> U {
    const U r = static_cast<U>(rng());
    switch (rng() % 6) {
      case 0: return r & ((U(1) << fb) - 1);                        // subnormal
      case 1: return r | (((U(1) << (kBits - 1 - fb)) - 1) << fb);  // inf / NaN
      case 2:
        return (r & ~(((U(1) << (kBits - 1 - fb)) - 1) << fb)) | (U(1) << fb);  // smallest binade
      default: return r;
    }
  };
  F::TempNumProvider p;
  long failures = 0;
  for (RM rm : kModes) {
    for (int i = 0; i < rounds; ++i) {
      const U a = pattern();
      // One draw in three puts b within two patterns of a, which makes a - b cancel nearly all
      // leading bits; unsigned wrap at the ends just yields another pattern.
      const U b = rng() % 3 == 0 ? U(a + U(rng() % 5) - 2) : pattern();
      F na = F::from_bits(QB(a), f);
      F nb = F::from_bits(QB(b), f);
      na.set_rounding_mode(rm);
      for (char op : {'+', '-', '*', '/', 'r'}) {
        // n takes the native path through the operators and g the general routines on the raw
        // pattern, from the same operands and mode.
        F n(na);
        QNumber g = QB(a);
        switch (op) {
          case '+':
            n += nb;
            F::add_sub_float(false, p, f, rm, g, QB(b));
            break;
          case '-':
            n -= nb;
            F::add_sub_float(true, p, f, rm, g, QB(b));
            break;
          case '*':
            n *= nb;
            F::mul_float(p, f, rm, g, QB(b));
            break;
          case '/':
            n /= nb;
            F::div_float(p, f, rm, g, QB(b));
            break;
          default:
            n.sqrt();
            F::sqrt_float(p, f, rm, g);
            break;
        }
        const F general = F::from_bits(g, f);
        // The two paths may return different NaN patterns, so NaNs are compared as a class and
        // other results by their bits.
        const bool ok = n.is_nan() ? general.is_nan() : general.get_bits() == n.get_bits();
        if (!ok && ++failures <= 10) {
          ADD_FAILURE() << "op " << op << " mode " << rm << std::hex << " a=0x" << std::uint64_t(a)
                        << " b=0x" << std::uint64_t(b) << " native=" << n.to_str()
                        << " general=" << general.to_str();
        }
      }
      // Narrowing and widening: native path against the general rounding.
      if (f == kF64) {
        F narrow(na);
        narrow.set_format(kF32);
        // to_number throws for NaN and infinity, so finite values alone are sent through the
        // reference rounding.
        const F ref = na.is_nan() ? narrow : na.is_inf() ? narrow : num(na.to_number(), kF32, rm);
        // The detour through a number turns -0 into +0, so a zero that stayed zero is accepted
        // with either sign.
        const bool ok = narrow.is_nan() ? na.is_nan()
                                        : narrow.get_bits() == ref.get_bits() ||
                                              (na.is_zero() && narrow.is_zero());
        if (!ok && ++failures <= 10) ADD_FAILURE() << "narrow " << na.to_str() << " mode " << rm;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(IEEEFloatGeneral, AgreesWithNativeBinary32) {
  general_matches_native<std::uint32_t>(kF32, 32, 20000);
}
TEST(IEEEFloatGeneral, AgreesWithNativeBinary64) {
  general_matches_native<std::uint64_t>(kF64, 64, 10000);
}

TEST(IEEEFloatGeneral, HalfPrecisionCases) {
  const F one = num(Q(1), kHalf);
  ASSERT_EQ(one.get_repr(), F::GENERAL);
  const QNumber tiny = P2(-11);
  // 1 + 2^-11 is a tie between 1 and 1 + 2^-10.
  F t(one);
  F eps = num(tiny, kHalf);
  t += eps;
  EXPECT_EQ(t.to_number(), Q(1));
  F up = num(Q(1), kHalf, F::ROUND_TOWARD_POSITIVE);
  // The left operand's mode governs: eps carries ROUND_NEAREST_EVEN, yet the sum is rounded up to
  // 1 + 2^-10 = 1025/1024.
  up += eps;
  EXPECT_EQ(up.to_number(), Q(1025, 1024));
  F zero_ward = num(Q(1), kHalf, F::ROUND_TOWARD_ZERO);
  zero_ward += eps;
  EXPECT_EQ(zero_ward.to_number(), Q(1));

  // Overflow of the largest finite value (65504) times 2.
  const QNumber max = Q(65504);
  // Overflow gives infinity when the mode is to nearest or points away from zero for that sign,
  // and otherwise stops at 65504: -131008 becomes -infinity toward negative but -65504 toward
  // positive.
  const struct {
    RM rm;
    bool negative;
    bool to_inf;
  } overflow[] = {{F::ROUND_NEAREST_EVEN, false, true}, {F::ROUND_TOWARD_POSITIVE, false, true},
                  {F::ROUND_TOWARD_ZERO, false, false}, {F::ROUND_TOWARD_NEGATIVE, false, false},
                  {F::ROUND_NEAREST_EVEN, true, true},  {F::ROUND_TOWARD_NEGATIVE, true, true},
                  {F::ROUND_TOWARD_ZERO, true, false},  {F::ROUND_TOWARD_POSITIVE, true, false}};
  for (const auto& c : overflow) {
    F x = num(c.negative ? Q(-65504) : max, kHalf, c.rm);
    x *= num(Q(2), kHalf);
    EXPECT_EQ(x.is_inf(), c.to_inf) << c.rm << c.negative;
    EXPECT_EQ(x.get_sign(), c.negative);
    if (!c.to_inf) {
      EXPECT_EQ(abs(x.to_number()), max);
    }
  }

  // x - x and the zeros.
  for (RM rm : kModes) {
    F x = num(Q(3, 4), kHalf, rm);
    x -= num(Q(3, 4), kHalf);
    EXPECT_TRUE(x.is_zero());
    // The exact difference of equal values is +0, except under ROUND_TOWARD_NEGATIVE, where it is
    // -0. Below, (+0) + (-0) follows the same rule, while (-0) + (-0) stays -0 in each mode.
    EXPECT_EQ(x.get_sign(), rm == F::ROUND_TOWARD_NEGATIVE);
    F pz = num(Q(0), kHalf, rm);
    F nz(pz);
    nz.set_sign(true);
    F s(pz);
    s += nz;
    EXPECT_EQ(s.get_sign(), rm == F::ROUND_TOWARD_NEGATIVE);
    F n2(nz);
    n2 += nz;
    EXPECT_TRUE(n2.get_sign());
  }

  // A subnormal rounded up to the next power of two: the smallest normal.
  F sub = F::from_bits(Q(0x3FF), kHalf);  // largest subnormal
  sub.set_rounding_mode(F::ROUND_TOWARD_POSITIVE);
  sub += F::from_bits(Q(1), kHalf);
  // Patterns carry from the fraction into the exponent field: 0x3FF + 1 = 0x400, which is field 1
  // with fraction 0. The sum itself is exact.
  EXPECT_EQ(sub.get_bits(), Q(0x400));
  EXPECT_TRUE(sub.is_normal());

  // Special operands.
  F inf = num(Q(0), kHalf);
  inf.self_inf(false);
  F ninf(inf);
  ninf.self_neg();
  F nz = num(Q(0), kHalf);
  nz.self_zero(true);
  F x(inf);
  x -= inf;
  EXPECT_TRUE(x.is_nan());
  EXPECT_EQ(x.get_bits(), Q(0xFC01));  // the canonical NaN of (5, 10)
  x = num(Q(0), kHalf);
  x *= inf;
  EXPECT_TRUE(x.is_nan());
  x = one;
  x /= nz;
  EXPECT_TRUE(x.is_inf() && x.get_sign());
  x = num(Q(0), kHalf);
  x /= num(Q(0), kHalf);
  EXPECT_TRUE(x.is_nan());
  x = num(Q(-1), kHalf);
  x /= inf;
  EXPECT_TRUE(x.is_zero() && x.get_sign());
  x = nz;
  x.sqrt();
  EXPECT_TRUE(x.is_zero() && x.get_sign());
  x = num(Q(-1), kHalf);
  x.sqrt();
  EXPECT_EQ(x.get_bits(), Q(0xFC01));
  x = num(Q(1, 8), kHalf);
  x.sqrt();
  // sqrt(1/8) is 0.35355..., and values in [1/4, 1/2) are 2^-12 apart; 0.35355 * 4096 = 1448.15
  // rounds to 1448, and 1448/4096 = 362/1024.
  EXPECT_EQ(x.to_number(), Q(362, 1024));  // 0.353515625
  // A NaN operand comes back as that operand's pattern in the general
  // representation; binary32 delivers the canonical NaN.
  F odd_nan = F::from_bits(Q(0xFC01), kHalf);
  // Clearing the sign gives 0x7C01, a NaN that differs from the canonical 0xFC01, so the result
  // shows whose pattern came back.
  odd_nan.set_sign(false);
  x = one;
  x += odd_nan;
  EXPECT_EQ(x.get_bits(), Q(0x7C01));
  F n32 = from32(0x7F800001u);
  n32.set_sign(false);
  F y32 = from32(0x3F800000u);
  y32 += n32;
  EXPECT_EQ(bits64(y32), 0xFF800001u);

  // A rounding-mode code outside 0..3 is refused only when rounding is needed.
  F bad = num(Q(1), kHalf);
  bad.set_rounding_mode(static_cast<RM>(4));
  F exact(bad);
  // 1 + 1 = 2 is representable, so the invalid mode goes unnoticed here.
  exact += one;
  EXPECT_EQ(exact.to_number(), Q(2));
  F inexact(bad);
  try {
    inexact += eps;
    ADD_FAILURE() << "no error";
  } catch (const F::error& e) {
    EXPECT_STREQ(e.what(), "bad rounding mode: 4");
  }
  // The target still holds 1, so the error must be raised before a result is stored.
  EXPECT_EQ(inexact.to_number(), Q(1));  // unchanged
}

TEST(IEEEFloatGeneral, SetFormatCases) {
  // 2^200 fits binary64 but exceeds binary32's largest value, which is just below 2^128: nearest
  // gives infinity, toward zero the largest finite pattern.
  F big = num(P2(200), kF64, F::ROUND_NEAREST_EVEN);
  F x(big);
  x.set_format(kF32);
  EXPECT_EQ(x.get_repr(), F::NATIVE_FLOAT32);
  EXPECT_EQ(bits64(x), 0x7F800000u);
  x = big;
  x.set_rounding_mode(F::ROUND_TOWARD_ZERO);
  x.set_format(kF32);
  EXPECT_EQ(bits64(x), 0x7F7FFFFFu);

  F third = num(Q(1, 3), kF32);
  F wide(third);
  // (8,24) has one fraction bit more than binary32, so the value passes there and back unrounded.
  // It matches no native format and is therefore held in the general representation.
  wide.set_format(F::format(8, 24));
  EXPECT_EQ(wide.get_repr(), F::GENERAL);
  EXPECT_EQ(wide.to_number(), third.to_number());
  wide.set_format(kF32);
  EXPECT_EQ(wide.get_bits(), third.get_bits());
  wide.set_format(kF64);
  EXPECT_EQ(wide.get_repr(), F::NATIVE_FLOAT64);
  EXPECT_EQ(wide.to_number(), third.to_number());

  F nan = num(Q(0), kF32);
  nan.self_nan();
  nan.set_format(kF64);
  // A NaN is rebuilt as the canonical pattern of the new format: sign set, exponent field of ones,
  // fraction 1.
  EXPECT_EQ(bits64(nan), 0xFFF0000000000001ull);
  nan.set_format(kHalf);
  EXPECT_EQ(nan.get_bits(), Q(0xFC01));
  F ninf = num(Q(0), kHalf);
  ninf.self_inf(true);
  ninf.set_format(kF32);
  EXPECT_EQ(bits64(ninf), 0xFF800000u);
}

// Exponents wider than any machine word: values of magnitude 2^(2^(e-1))
// and 2^(-2^(e-1)), where a computation on numbers of 2^e bits could never
// end. Each operation meets the format's extremes, where the result is
// worked out by hand, and values of moderate size give the results of the
// same operations in (11,10).
TEST(IEEEFloatGeneral, WideExponentsNeverComputeOnExponentSizedNumbers) {
  for (std::uint64_t e : {53u, 100u, 1000u}) {
    SCOPED_TRACE(e);
    const std::uint64_t m = 10;
    const F::format f(e, m);
    // For the larger widths the bias does not fit a machine word, so exponent fields are QNumber
    // values throughout this test.
    const QNumber bias = P2(static_cast<long>(e) - 1) - 1L;
    // Assembles a value from exponent field, fraction and sign; bits(bias, 512) is 1.5, since 512
    // is half of 2^10.
    auto bits = [&](const QNumber& field, long frac, bool negative = false) {
      QNumber p;
      BVNumber::bit_left_shift(field, m, &p);
      p += Q(frac);
      if (negative) p += P2(static_cast<long>(e + m));
      return F::from_bits(p, f);
    };
    const QNumber top = P2(static_cast<long>(e)) - 2L;  // the largest finite field
    const F max = bits(top, 1023), min_sub = bits(Q(0), 1), one = bits(bias, 0);
    F inf = max;
    inf.self_inf(false);
    // x is taken by value, so the table's operands stay intact, and its rounding mode is the one
    // that counts.
    auto op = [&](char o, F x, const F& y, RM rm) {
      x.set_rounding_mode(rm);
      switch (o) {
        case '+': x += y; break;
        case '-': x -= y; break;
        case '*': x *= y; break;
        case '/': x /= y; break;
        default: x.sqrt(); break;
      }
      return x;
    };
    const F zero(f, F::ROUND_NEAREST_EVEN);
    // When two operands lie about 2^e binary places apart, the smaller one acts on a sum through
    // the rounding direction alone: max - min_sub is max to nearest, but one step lower, with
    // fraction 1022, toward zero.
    const struct {
      char op;
      F x, y;
      RM rm;
      F want;
    } rows[] = {
        {'+', max, max, F::ROUND_NEAREST_EVEN, inf},
        {'+', max, max, F::ROUND_TOWARD_ZERO, max},
        {'-', max, min_sub, F::ROUND_NEAREST_EVEN, max},
        {'-', max, min_sub, F::ROUND_TOWARD_ZERO, bits(top, 1022)},
        {'+', one, min_sub, F::ROUND_NEAREST_EVEN, one},
        {'+', one, min_sub, F::ROUND_TOWARD_POSITIVE, bits(bias, 1)},
        {'-', one, min_sub, F::ROUND_TOWARD_NEGATIVE, bits(bias - 1L, 1023)},
        {'+', min_sub, max, F::ROUND_TOWARD_NEGATIVE, max},
        {'+', zero, max, F::ROUND_NEAREST_EVEN, max},
        {'*', min_sub, min_sub, F::ROUND_NEAREST_EVEN, zero},
        {'*', min_sub, min_sub, F::ROUND_TOWARD_POSITIVE, min_sub},
        // (2^11 - 1) 2^(bias - 10) times 2^(1 - bias - 10): exact.
        {'*', max, min_sub, F::ROUND_NEAREST_EVEN, num(Q(2047, 1L << 19), f)},
        {'/', min_sub, max, F::ROUND_TOWARD_POSITIVE, min_sub},
        {'/', min_sub, max, F::ROUND_NEAREST_EVEN, zero},
        {'/', max, min_sub, F::ROUND_TOWARD_ZERO, max},
        // The root of 2^(-2^(e-1) - 8) is 2^(-2^(e-2) - 4).
        {'r', min_sub, min_sub, F::ROUND_NEAREST_EVEN, bits(P2(static_cast<long>(e) - 2) - 5L, 0)},
        // The root of (2^11 - 1) 2^(2^(e-1) - 11) lies just below 2^(2^(e-2)).
        {'r', max, max, F::ROUND_NEAREST_EVEN, bits(P2(static_cast<long>(e) - 2) - (QNumber(0) - bias) - 1L, 1023)},
    };
    for (const auto& r : rows) {
      EXPECT_EQ(op(r.op, r.x, r.y, r.rm).get_bits(), r.want.get_bits())
          << r.op << " mode " << r.rm << ": " << r.x.to_str() << ", " << r.y.to_str();
    }

    // Moderate values give what the narrow exponent gives.
    const F::format narrow(11, 10);
    std::mt19937_64 rng(e);
    for (int i = 0; i < 400; ++i) {
      const QNumber a(static_cast<long>(rng() % 2000001) - 1000000, static_cast<long>(rng() % 999 + 1));
      const QNumber b(static_cast<long>(rng() % 2001) - 1000, 1L << (rng() % 40));
      for (char o : {'+', '-', '*', '/', 'r'}) {
        for (RM rm : kModes) {
          const F in_narrow = op(o, num(a, narrow), num(b, narrow), rm);
          // A subnormal, infinite or NaN result depends on the narrow exponent range or has no
          // number to compare, so normal results and zeros alone carry over to the wide format.
          if (!in_narrow.is_normal() && !in_narrow.is_zero()) continue;
          F wide = num(a, narrow);
          // Both formats have 10 fraction bits, so widening is exact and the two computations
          // start from equal operands.
          wide.set_format(f);
          F other = num(b, narrow);
          other.set_format(f);
          const F got = op(o, wide, other, rm);
          ASSERT_EQ(got.to_number(), in_narrow.to_number()) << o << " " << a << " " << b << " " << rm;
        }
      }
    }

    // Conversions: to binary64 and back, from rationals, to integers, text.
    F x = max;
    x.set_rounding_mode(F::ROUND_TOWARD_ZERO);
    x.set_format(kF64);
    EXPECT_EQ(bits64(x), 0x7FEFFFFFFFFFFFFFull);
    x = max;
    x.set_format(kF64);
    EXPECT_TRUE(x.is_inf());
    x = num(Q(3, 2), kF64);
    x.set_format(f);
    EXPECT_EQ(x.get_bits(), bits(bias, 512).get_bits());
    EXPECT_EQ(num(Q(1, 3), f).to_number(), num(Q(1, 3), narrow).to_number());
    EXPECT_EQ(one.to_number(), Q(1));
    // The exact integer would need about 2^(e-1) bits, so the conversion must refuse instead of
    // building it.
    EXPECT_THROW((void)max.to_number(), F::error);
    EXPECT_THROW((void)min_sub.to_float_str(), F::error);
    // max is 2047 times a huge power of two, so its low 8 bits are 0.
    EXPECT_EQ(max.to_integer(8), Q(0));
    EXPECT_EQ(round(max).get_bits(), max.get_bits());
    EXPECT_EQ(round(num(Q(5, 2), f)).to_number(), Q(2));
    F tiny = min_sub;
    EXPECT_TRUE(round(tiny).is_zero());
    tiny.set_rounding_mode(F::ROUND_TOWARD_POSITIVE);
    // min_sub lies far below 1/2, so nearest gives 0, but rounding toward positive must still go
    // up to 1. After negation the same mode gives 0, and toward negative gives -1.
    EXPECT_EQ(round(tiny).to_number(), Q(1));
    tiny.self_neg();
    EXPECT_EQ(tiny.to_integer(0), Q(0));
    tiny.set_rounding_mode(F::ROUND_TOWARD_NEGATIVE);
    EXPECT_EQ(tiny.to_integer(0), Q(-1));
    // Writing out the decimal digits is out of reach here, so the text gives a significand and a
    // power of two.
    EXPECT_NE(max.to_str().find("2047*2^"), std::string::npos) << max.to_str();
    EXPECT_TRUE(min_sub < max);
    F up = max;
    up.next_representable(true);
    EXPECT_TRUE(up.is_inf());
  }
}

// ---- Representations, classification, comparison, stepping --------------

TEST(IEEEFloat, RepresentationsAndSpecialValues) {
  const F def;
  EXPECT_EQ(def.get_format(), F::format(0, 0));
  EXPECT_EQ(def.to_str(), "[0:0]+0{0}");
  F given(def);
  given.set_format(kHalf);
  EXPECT_TRUE(given.is_zero() && !given.get_sign());
  EXPECT_EQ(F::get_best_repr(kF32), F::NATIVE_FLOAT32);
  EXPECT_EQ(F::get_best_repr(kF64), F::NATIVE_FLOAT64);
  EXPECT_EQ(F::get_best_repr(F::format(8, 24)), F::GENERAL);

  const F q = F::from_bits(QB(0x7FC00000u), kF32);
  EXPECT_EQ(q.get_repr(), F::NATIVE_FLOAT32);
  // 0x7FC00000 is a NaN with another sign and payload; from_bits folds it into the canonical
  // pattern.
  EXPECT_EQ(bits64(q), 0xFF800001u);
  EXPECT_EQ(F::from_bits(QB(0x3FF0000000000000ull), kF64).get_repr(), F::NATIVE_FLOAT64);
  EXPECT_EQ(F::from_bits(Q(1), F::format(8, 24)).get_repr(), F::GENERAL);
  EXPECT_EQ(F::from_bits(Q(0x7E00), kHalf).get_bits(), Q(0xFC01));

  for (F::format f : {kF32, kF64, kHalf}) {
    F z(f, F::ROUND_NEAREST_EVEN);
    EXPECT_TRUE(z.is_zero() && !z.get_sign());
    z.self_zero(true);
    EXPECT_TRUE(z.is_zero() && z.get_sign()) << f.e;
    F n(z);
    n.self_nan();
    EXPECT_TRUE(n.is_nan());
    n.self_neg();
    // Negation leaves the sign of a NaN set, while set_sign(false) clears it and the value is
    // still a NaN.
    EXPECT_TRUE(n.get_sign());
    n.set_sign(false);
    EXPECT_FALSE(n.get_sign());
    EXPECT_TRUE(n.is_nan());
    F i(z);
    i.self_inf(true);
    EXPECT_TRUE(i.is_inf() && i.get_sign() && !i.is_normal());
    F s = F::from_bits(Q(1), f);
    EXPECT_TRUE(s.is_subnormal() && !s.is_normal() && !s.is_zero());
    EXPECT_TRUE(num(Q(1), f).is_normal());
  }
  // The forced general representation of a native format holds the same pattern.
  F g(kF32, F::GENERAL, F::ROUND_NEAREST_EVEN);
  EXPECT_EQ(g.get_repr(), F::GENERAL);
  g.self_inf(true);
  EXPECT_EQ(g.get_bits(), QB(0xFF800000u));
  // Switching the representation keeps the pattern, so -infinity reads 0xFF800000 before and
  // after.
  g.self_specialize_repr(F::NATIVE_FLOAT32);
  EXPECT_EQ(g.get_repr(), F::NATIVE_FLOAT32);
  EXPECT_EQ(bits64(g), 0xFF800000u);
  // Copies of general values own their number.
  F h = num(Q(5), kHalf);
  F c(h);
  // c was copied before this addition and must still read 5; a number shared between the two would
  // change it to 6.
  h += num(Q(1), kHalf);
  EXPECT_EQ(c.to_number(), Q(5));
  c = h;
  const F& same = c;  // through a reference, so compilers do not flag the self-assignment
  c = same;
  EXPECT_EQ(c.to_number(), Q(6));
}

TEST(IEEEFloat, ComparisonsInEveryRepresentation) {
  for (F::format f : {kF32, kF64, kHalf}) {
    F pz(f, F::ROUND_NEAREST_EVEN);
    F nz(pz);
    nz.self_zero(true);
    EXPECT_TRUE(pz == nz);
    EXPECT_FALSE(pz < nz);
    EXPECT_FALSE(nz < pz);
    EXPECT_TRUE(pz <= nz && nz <= pz);
    EXPECT_EQ(ieee_cmp(nz, pz), 0);
    F nan(pz);
    nan.self_nan();
    for (const F& o : {pz, nan, num(Q(1), f)}) {
      EXPECT_FALSE(nan < o || o < nan || nan <= o || nan == o);
      // -2 marks an unordered pair, apart from the -1, 0 and 1 of ordered ones; even a NaN against
      // a NaN gets it.
      EXPECT_EQ(ieee_cmp(nan, o), -2);
    }
    const F m2 = num(Q(-2), f), m1 = num(Q(-1), f), p1 = num(Q(1), f), p2 = num(Q(2), f);
    // One zero stands in the list: with both, two equal entries would contradict the expected i <
    // j.
    const F order[] = {m2, m1, nz, p1, p2};
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(order[i] < order[j], i < j) << f.e << " " << i << " " << j;
        EXPECT_EQ(order[i] <= order[j], i <= j);
        EXPECT_EQ(ieee_cmp(order[i], order[j]), i < j ? -1 : i > j ? 1 : 0);
      }
    }
  }
  // The flag word is shared state that outlives the loop, so a nonzero value means that a
  // comparison, NaN operands included, or earlier code raised a flag.
  EXPECT_EQ(swflt::float_exception_flags, 0);
}

TEST(IEEEFloat, Stepping) {
  for (F::format f : {kF32, kF64, kHalf}) {
    const F tiny = F::from_bits(Q(1), f);
    F z(f, F::ROUND_NEAREST_EVEN);
    z.next_representable(true);
    EXPECT_EQ(z.get_bits(), tiny.get_bits());
    F nz(f, F::ROUND_NEAREST_EVEN);
    nz.self_zero(true);
    // Here the two zeros count as one position: a step up from -0 lands on the smallest subnormal,
    // not on +0.
    nz.next_representable(true);
    EXPECT_EQ(nz.get_bits(), tiny.get_bits());
    F d(f, F::ROUND_NEAREST_EVEN);
    d.next_representable(false);
    EXPECT_TRUE(d.get_sign() && d.is_subnormal());
    F t(tiny);
    t.next_representable(false);
    EXPECT_TRUE(t.is_zero() && !t.get_sign());

    F inf(f, F::ROUND_TOWARD_ZERO);
    inf.self_inf(false);
    F max(inf);
    max.next_representable(false);
    EXPECT_FALSE(max.is_inf());
    // The value started with ROUND_TOWARD_ZERO, so stepping down from infinity also sets the mode
    // to nearest.
    EXPECT_EQ(max.get_rounding_mode(), F::ROUND_NEAREST_EVEN);
    max.next_representable(true);
    EXPECT_TRUE(max.is_inf() && !max.get_sign());
    F ninf(inf);
    ninf.self_inf(true);
    F nmax(ninf);
    nmax.next_representable(true);
    EXPECT_TRUE(nmax.get_sign() && !nmax.is_inf());
    F same(ninf);
    same.next_representable(false);
    EXPECT_TRUE(same.is_inf() && same.get_sign());
    F one = num(Q(1), f);
    // Values just below 1 are spaced half as far apart as those above; the step down crosses into
    // that binade and the step up must undo it exactly.
    one.next_representable(false);
    one.next_representable(true);
    EXPECT_EQ(one.to_number(), Q(1));
    F neg = num(Q(-1), f);
    neg.next_representable(false);
    EXPECT_TRUE(neg.to_number() < Q(-1));

    F pz(f, F::ROUND_NEAREST_EVEN);
    // packed_next gives each zero its own place: from +0 a step down is -0, and going up again
    // passes +0 before it reaches the smallest subnormal.
    pz.packed_next(false);
    EXPECT_TRUE(pz.is_zero() && pz.get_sign());
    pz.packed_next(true);
    EXPECT_TRUE(pz.is_zero() && !pz.get_sign());
    pz.packed_next(true);
    EXPECT_EQ(pz.get_bits(), tiny.get_bits());
    F nzero(f, F::ROUND_NEAREST_EVEN);
    nzero.self_zero(true);
    nzero.packed_next(false);
    EXPECT_TRUE(nzero.get_sign() && nzero.is_subnormal());
  }
}

// ---- Conversions and text --------------------------------------------------

TEST(IEEEFloat, FromNumber) {
  // 1/3 lies between 0x3EAAAAAA and 0x3EAAAAAB and closer to the latter. 16777217 is 2^24 + 1,
  // halfway between neighbours 2 apart, so nearest takes the even pattern 0x4B800000.
  const struct {
    QNumber q;
    RM rm;
    std::uint32_t bits;
  } cases[] = {
      {Q(1, 3), F::ROUND_TOWARD_POSITIVE, 0x3EAAAAABu},
      {Q(-1, 3), F::ROUND_TOWARD_POSITIVE, 0xBEAAAAAAu},
      {Q(1, 3), F::ROUND_TOWARD_NEGATIVE, 0x3EAAAAAAu},
      {Q(-1, 3), F::ROUND_TOWARD_NEGATIVE, 0xBEAAAAABu},
      {Q(1, 3), F::ROUND_NEAREST_EVEN, 0x3EAAAAABu},
      {Q(1, 3), F::ROUND_TOWARD_ZERO, 0x3EAAAAAAu},
      {Q(-7), F::ROUND_NEAREST_EVEN, 0xC0E00000u},
      {P2(200), F::ROUND_NEAREST_EVEN, 0x7F800000u},
      {P2(200), F::ROUND_TOWARD_ZERO, 0x7F7FFFFFu},
      {Q(16777217), F::ROUND_NEAREST_EVEN, 0x4B800000u},
      {Q(16777217), F::ROUND_TOWARD_POSITIVE, 0x4B800001u},
      // Just above the tie between 1 and 1 + 2^-23, by far less than one part
      // in 2^41: rounding the quotient to 42 bits first would make it a tie
      // and round it down to 1.
      {Q((1L << 40) + (1L << 24) + (1L << 16), (1L << 40) + (1L << 24) - 1), F::ROUND_NEAREST_EVEN,
       0x3F800001u},
      // Half of the smallest subnormal plus a little: rounds up to it.
      {mul(Q(3, 5), P2(-149)), F::ROUND_NEAREST_EVEN, 0x00000001u},
      {mul(Q(1, 3), P2(-149)), F::ROUND_NEAREST_EVEN, 0x00000000u},
      {mul(Q(-1, 3), P2(-149)), F::ROUND_TOWARD_NEGATIVE, 0x80000001u},
  };
  for (const auto& c : cases) {
    const F x = num(c.q, kF32, c.rm);
    EXPECT_EQ(bits64(x), c.bits) << c.q << " mode " << c.rm;
    EXPECT_EQ(x.get_rounding_mode(), c.rm);
  }
  for (RM rm : kModes) {
    const F z = num(Q(0), kHalf, rm);
    // A rational zero has no sign, so the result is +0 even under ROUND_TOWARD_NEGATIVE.
    EXPECT_TRUE(z.is_zero() && !z.get_sign());
  }
  // Binary64 against the machine's own conversion of exactly representable values.
  EXPECT_EQ(bits64(num(Q(1, 10), kF64)), 0x3FB999999999999Aull);
  EXPECT_EQ(bits64(num(Q(-123456789, 1000), kF64)), 0xC0FE240C9FBE76C9ull);
}

TEST(IEEEFloat, ToNumberAndToInteger) {
  F nz(kF32, F::ROUND_NEAREST_EVEN);
  nz.self_zero(true);
  EXPECT_EQ(nz.to_number(), Q(0));
  // 134217728 is 2^27: the binary32 value nearest to 1/10 is 13421773 * 2^-27, slightly above it.
  EXPECT_EQ(num(Q(1, 10), kF32).to_number(), Q(13421773, 134217728));
  EXPECT_EQ(F::from_bits(Q(1), kF32).to_number(), P2(-149));
  EXPECT_EQ(num(Q(-3, 8), kHalf).to_number(), Q(-3, 8));
  F nan(kF32, F::ROUND_NEAREST_EVEN);
  nan.self_nan();
  F inf(kHalf, F::ROUND_NEAREST_EVEN);
  inf.self_inf(false);
  const struct {
    const F* x;
    const char* msg;
  } errors[] = {{&nan, "can't convert NaN to a Number"},
                {&inf, "can't convert infinity to a Number"}};
  for (const auto& e : errors) {
    try {
      (void)e.x->to_number();
      ADD_FAILURE() << e.msg;
    } catch (const F::error& err) {
      EXPECT_STREQ(err.what(), e.msg);
    }
  }

  // The values are exact in both formats tested below, so the one rounding is that to an integer:
  // 5/2 is a tie and goes to 2, 7/2 to 4, while 11/4 is no tie and goes to 3.
  const struct {
    QNumber v;
    RM rm;
    long want;
  } ints[] = {{Q(5, 2), F::ROUND_NEAREST_EVEN, 2},   {Q(5, 2), F::ROUND_TOWARD_POSITIVE, 3},
              {Q(5, 2), F::ROUND_TOWARD_ZERO, 2},    {Q(5, 2), F::ROUND_TOWARD_NEGATIVE, 2},
              {Q(-5, 2), F::ROUND_NEAREST_EVEN, -2}, {Q(-5, 2), F::ROUND_TOWARD_POSITIVE, -2},
              {Q(-5, 2), F::ROUND_TOWARD_ZERO, -2},  {Q(-5, 2), F::ROUND_TOWARD_NEGATIVE, -3},
              {Q(7, 2), F::ROUND_NEAREST_EVEN, 4},   {Q(-13, 4), F::ROUND_NEAREST_EVEN, -3},
              {Q(11, 4), F::ROUND_NEAREST_EVEN, 3}};
  for (const auto& c : ints) {
    EXPECT_EQ(num(c.v, kF32, c.rm).to_integer(0), Q(c.want)) << c.v << " " << c.rm;
    EXPECT_EQ(num(c.v, kHalf, c.rm).to_integer(0), Q(c.want));
  }
  EXPECT_EQ(nan.to_integer(0), Q(0));
  EXPECT_EQ(inf.to_integer(0), Q(0));

  // The bit-vector conversion: 300.7 rounds to 301 and wraps to 8 bits.
  EXPECT_EQ(num(Q(3007, 10), kF32).to_integer(8), Q(45));
  EXPECT_EQ(num(Q(3007, 10), kF32).to_integer(16), Q(301));
  // A negative result keeps its sign and is not turned into a 16-bit two's complement pattern:
  // -300.7 gives -301, not 65235.
  EXPECT_EQ(num(Q(-3007, 10), kF32).to_integer(16), Q(-301));
  EXPECT_EQ(num(Q(-3007, 10), kF32, F::ROUND_TOWARD_ZERO).to_integer(16), Q(-300));
  EXPECT_EQ(num(Q(5, 2), kF64).to_integer(8), Q(2));
  EXPECT_EQ(num(Q(7, 2), kF64).to_integer(8), Q(4));
  EXPECT_EQ(num(Q(5, 2), kF64, F::ROUND_TOWARD_POSITIVE).to_integer(8), Q(3));
  EXPECT_EQ(num(Q(-5, 2), kF64, F::ROUND_TOWARD_NEGATIVE).to_integer(8), Q(-3));
  EXPECT_EQ(num(Q(1L << 40), kF64).to_integer(64), Q(1L << 40));
  for (RM rm : kModes) {
    F sub = F::from_bits(Q(5), kF32);
    sub.set_rounding_mode(rm);
    EXPECT_EQ(sub.to_integer(8), Q(0)) << rm;
  }
}

TEST(IEEEFloat, RoundToIntegral) {
  const struct {
    QNumber v;
    RM rm;
    QNumber want;
    // The sign is listed apart from the value because the number 0 cannot tell -0 from +0: -3/10
    // rounds to 0 with the sign still set.
    bool negative;
  } cases[] = {{Q(-3, 10), F::ROUND_NEAREST_EVEN, Q(0), true},
               {Q(7, 2), F::ROUND_NEAREST_EVEN, Q(4), false},
               {Q(5, 2), F::ROUND_NEAREST_EVEN, Q(2), false},
               {Q(-1, 2), F::ROUND_TOWARD_NEGATIVE, Q(-1), true},
               {Q(1, 2), F::ROUND_TOWARD_POSITIVE, Q(1), false},
               {Q(-1, 2), F::ROUND_TOWARD_POSITIVE, Q(0), true},
               {Q(1L << 30), F::ROUND_TOWARD_ZERO, Q(1L << 30), false}};
  for (F::format f : {kF32, kHalf}) {
    for (const auto& c : cases) {
      // 2^30 is beyond half precision's largest value and would already be cut to 65504 before the
      // rounding under test.
      if (f == kHalf && c.v == Q(1L << 30)) continue;
      const F r = round(num(c.v, f, c.rm));
      EXPECT_EQ(r.to_number(), c.want) << c.v;
      EXPECT_EQ(r.get_sign(), c.negative) << c.v;
      EXPECT_EQ(r.get_rounding_mode(), c.rm);
    }
  }
  F nan(kF32, F::ROUND_NEAREST_EVEN);
  nan.self_nan();
  EXPECT_TRUE(round(nan).is_nan());
}

TEST(IEEEFloat, DecimalText) {
  const std::string z37(37, '0');
  // The text has no exponent, so digits are padded with zeros, and it is as short as reading back
  // allows: the smallest subnormal, about 1.4e-45, prints as a 2 in the 45th place, because 2e-45
  // rounds to it again.
  const struct {
    QNumber bits;
    std::string text;
  } cases[] = {
      {num(Q(1), kF32).get_bits(), "1"},
      {num(Q(1, 10), kF32).get_bits(), "0.1"},
      {num(Q(5, 2), kF32).get_bits(), "2.5"},
      {num(Q(123456, 1000), kF32).get_bits(), "123.456"},
      {num(Q(1, 1000), kF32).get_bits(), "0.001"},
      {num(Q(-3, 10), kF32).get_bits(), "-0.3"},
      {num(Q(10000000000L), kF32).get_bits(), "10000000000"},
      {QB(0x7F7FFFFFu), "34028234" + std::string(31, '0')},
      {Q(1), "0." + std::string(44, '0') + "2"},
      {QB(0x00800000u), "0." + z37 + "11754943"},
      {QB(0x04000000u), "0." + std::string(35, '0') + "15046328"},
      {QB(0x80000000u), "-0"},
      {Q(0), "0"},
      {num(Q(99999, 1), kF32).get_bits(), "99999"},
  };
  for (const auto& c : cases) {
    const F x = F::from_bits(c.bits, kF32);
    EXPECT_EQ(x.to_float_str(), c.text);
  }
  // 2^-119 reads back as itself.
  EXPECT_EQ(F::from_bits(QB(0x04000000u), kF32).to_number(), P2(-119));
  // The text has 35 zeros and 8 digits after the point, 43 places in all, hence the 43 divisions
  // by 10.
  QNumber text(15046328);
  for (int i = 0; i < 43; ++i) text /= Q(10);
  EXPECT_EQ(num(text, kF32).to_number(), P2(-119));
  // The shortest text reads back to the same value in every format.
  std::mt19937_64 rng(7);
  for (F::format f : {kF32, kF64, kHalf}) {
    for (int i = 0; i < 300; ++i) {
      const long n = static_cast<long>(rng() % 2000000) - 1000000;
      const QNumber q = Q(n, static_cast<long>(rng() % 5000) + 1);
      const F x = num(q, f);
      // A quotient above half precision's range becomes infinity, which has no decimal text.
      if (x.is_inf()) continue;
      const std::string t = x.to_float_str();
      // The point is dropped, the remaining digits are read as an integer and then divided by 10
      // per decimal place: 2.5 becomes 25/10.
      const std::string::size_type dot = t.find('.');
      QNumber back =
          QNumber::from_str(dot == std::string::npos ? t : t.substr(0, dot) + t.substr(dot + 1));
      if (dot != std::string::npos) {
        QNumber scale(1);
        for (std::size_t k = dot + 1; k < t.size(); ++k) scale *= Q(10);
        back /= scale;
      }
      EXPECT_EQ(num(back, f).get_bits(), x.get_bits()) << t;
    }
  }
  F nan(kF32, F::ROUND_NEAREST_EVEN);
  nan.self_nan();
  F inf(kF32, F::ROUND_NEAREST_EVEN);
  inf.self_inf(true);
  for (const auto& [x, msg] : {std::pair{nan, "can't convert NaN to float str"},
                               std::pair{inf, "can't convert Infinity to float str"}}) {
    try {
      (void)x.to_float_str();
      ADD_FAILURE() << msg;
    } catch (const F::error& e) {
      EXPECT_STREQ(e.what(), msg);
    }
  }
  EXPECT_EQ(F().to_float_str(), "0");
}

TEST(IEEEFloat, DebugText) {
  // The text holds the widths of exponent and fraction in brackets, the decimal value, then the
  // sign, exponent and fraction bits in braces: 1 has the exponent field 127, binary 01111111.
  EXPECT_EQ(num(Q(1), kF32).to_str(), "[8:23]1{0_01111111_00000000000000000000000}");
  F nan(kF32, F::ROUND_NEAREST_EVEN);
  nan.self_nan();
  EXPECT_EQ(nan.to_str(), "[8:23]NaN{1_11111111_00000000000000000000001}");
  F inf(kF32, F::ROUND_NEAREST_EVEN);
  inf.self_inf(true);
  EXPECT_EQ(inf.to_str(), "[8:23]-Inf{1_11111111_00000000000000000000000}");
  inf.self_inf(false);
  EXPECT_EQ(inf.to_str(), "[8:23]+Inf{0_11111111_00000000000000000000000}");
  EXPECT_EQ(num(Q(-3, 2), kHalf).to_str(), "[5:10]-1.5{1_01111_1000000000}");
  F nz(kHalf, F::ROUND_NEAREST_EVEN);
  nz.self_zero(true);
  EXPECT_EQ(nz.to_str(), "[5:10]-0{1_00000_0000000000}");
  EXPECT_EQ(F().to_str(), "[0:0]+0{0}");
}

}  // namespace
}  // namespace zelk
