// Software binary32/binary64 arithmetic. One template carries both formats:
// a value is unpacked into an integer significand and the exponent of its
// lowest bit, the operation is computed exactly (or exactly up to a sticky
// bit jammed into the lowest bit of a result that is at least two bits longer
// than the destination precision), and `round_and_pack` rounds it once.
#include "solver/base/softfloat.hpp"

#include <algorithm>

namespace zelk::swflt {

thread_local std::uint8_t float_exception_flags = 0;
thread_local std::uint8_t float_detect_tininess = 0;

void float_raise(std::uint8_t flags) { float_exception_flags |= flags; }

namespace {

using u128 = unsigned __int128;

int bitlen(std::uint64_t x) { return x ? 64 - __builtin_clzll(x) : 0; }
int bitlen(u128 x) {
  const auto hi = static_cast<std::uint64_t>(x >> 64);
  return hi ? 128 - __builtin_clzll(hi) : bitlen(static_cast<std::uint64_t>(x));
}

// Whether the discarded bits (guard = the first discarded bit, sticky = any
// lower one) make the kept magnitude grow by one unit.
bool round_increment(int mode, bool negative, bool guard, bool sticky, bool lsb) {
  switch (mode) {
    case round_nearest_even: return guard && (sticky || lsb);
    case round_down: return (guard || sticky) && negative;
    case round_up: return (guard || sticky) && !negative;
    case round_to_zero: return false;
    default: return guard || sticky;  // unknown codes round away from zero
  }
}

// Whether a rounding that overflows gives infinity (otherwise the largest
// finite magnitude).
bool overflow_to_infinity(int mode, bool negative) {
  switch (mode) {
    case round_down: return negative;
    case round_up: return !negative;
    case round_to_zero: return false;
    default: return true;
  }
}

// x shifted right by `shift` (at least 1) and rounded under the mode; sets
// `inexact` when a non-zero bit was discarded.
template <class W>
W shift_round(W x, int shift, bool negative, int mode, bool& inexact) {
  constexpr int kBits = sizeof(W) * 8;
  W kept;
  bool guard;
  bool sticky;
  if (shift > kBits) {
    kept = 0;
    guard = false;
    sticky = x != 0;
  } else if (shift == kBits) {
    kept = 0;
    guard = (x >> (kBits - 1)) & 1;
    sticky = (x << 1) != 0;
  } else {
    kept = x >> shift;
    guard = (x >> (shift - 1)) & 1;
    sticky = (x & ((W(1) << (shift - 1)) - 1)) != 0;
  }
  inexact = guard || sticky;
  if (round_increment(mode, negative, guard, sticky, kept & 1)) ++kept;
  return kept;
}

// x shifted right with every discarded bit OR-ed into the lowest kept bit.
template <class W>
W shift_jam(W x, int shift) {
  constexpr int kBits = sizeof(W) * 8;
  if (shift <= 0) return x;
  if (shift >= kBits) return x != 0;
  return (x >> shift) | ((x & ((W(1) << shift) - 1)) != 0);
}

// floor(sqrt(x)); x becomes the remainder x - root^2.
template <class W>
W isqrt(W& x) {
  W root = 0;
  W bit = W(1) << ((bitlen(x) - 1) & ~1);
  while (bit != 0) {
    if (x >= root + bit) {
      x -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

// One binary format: U the pattern word, W a working integer wide enough for
// the exact product of two significands.
template <class U, class W, int EB, int FB>
struct Fmt {
  static constexpr int kBits = sizeof(U) * 8;
  static constexpr int kBias = (1 << (EB - 1)) - 1;
  static constexpr int kMaxField = (1 << EB) - 1;
  static constexpr int kMinLsbExp = 1 - kBias - FB;  // exponent of a subnormal's lowest bit
  static constexpr U kSign = U(1) << (kBits - 1);
  static constexpr U kFracMask = (U(1) << FB) - 1;
  static constexpr U kInf = U(kMaxField) << FB;
  static constexpr U kMaxFinite = kInf - 1;
  static constexpr U kQuiet = U(1) << (FB - 1);
  static constexpr U kDefaultNaN = kSign | kInf | 1;

  static bool sign(U a) { return (a >> (kBits - 1)) != 0; }
  static int field(U a) { return static_cast<int>((a >> FB) & kMaxField); }
  static U mag(U a) { return a & ~kSign; }
  static U with_sign(U a, bool negative) { return negative ? (a | kSign) : mag(a); }
  static bool is_nan(U a) { return mag(a) > kInf; }
  static bool is_snan(U a) { return is_nan(a) && (a & kQuiet) == 0; }
  static bool is_inf(U a) { return mag(a) == kInf; }
  static bool is_zero(U a) { return mag(a) == 0; }
  static bool is_subnormal(U a) { return field(a) == 0 && (a & kFracMask) != 0; }

  // A finite non-zero value as sig * 2^exp.
  static void unpack(U a, W& sig, int& exp) {
    const int f = field(a);
    sig = a & kFracMask;
    if (f == 0) {
      exp = kMinLsbExp;
    } else {
      sig |= W(1) << FB;
      exp = f - kBias - FB;
    }
  }
  // Same, with the significand's top bit moved to bit FB.
  static void unpack_normalized(U a, W& sig, int& exp) {
    unpack(a, sig, exp);
    const int lift = FB + 1 - bitlen(sig);
    sig <<= lift;
    exp -= lift;
  }

  // Rounds (-1)^negative * sig * 2^exp to the format under the mode.
  static U round_and_pack(bool negative, int exp, W sig, int mode) {
    const U s = negative ? kSign : 0;
    if (sig == 0) return s;
    const int n = bitlen(sig);
    int biased = exp + n - 1 + kBias;
    if (biased >= 1) {
      W m;
      bool inexact = false;
      const int shift = n - (FB + 1);
      if (shift > 0) {
        m = shift_round(sig, shift, negative, mode, inexact);
        if ((m >> (FB + 1)) != 0) {
          m >>= 1;
          ++biased;
        }
      } else {
        m = sig << -shift;
      }
      if (biased >= kMaxField) {
        float_raise(float_flag_overflow | float_flag_inexact);
        return s | (overflow_to_infinity(mode, negative) ? kInf : kMaxFinite);
      }
      if (inexact) float_raise(float_flag_inexact);
      return s | ((U(biased - 1) << FB) + U(m));
    }
    // Below the normal range: round at the subnormals' lowest bit.
    const int shift = kMinLsbExp - exp;
    if (shift <= 0) return s | U(sig << -shift);
    bool inexact = false;
    const W m = shift_round(sig, shift, negative, mode, inexact);
    if (inexact) {
      bool tiny = true;
      if (float_detect_tininess == 0 && biased == 0) {
        // Tiny only if rounding to full precision with an unbounded exponent
        // stays below the smallest normal number.
        bool ignored = false;
        const int nshift = n - (FB + 1);
        if (nshift > 0 && (shift_round(sig, nshift, negative, mode, ignored) >> (FB + 1)) != 0)
          tiny = false;
      }
      float_raise(tiny ? (float_flag_underflow | float_flag_inexact) : float_flag_inexact);
    }
    return s | U(m);  // m == 2^FB packs as the smallest normal number
  }

  static U quiet(U a) { return a | kQuiet; }

  static U propagate_nan(U a) {
    if (is_snan(a)) float_raise(float_flag_invalid);
    return quiet(a);
  }

  static U propagate_nan(U a, U b) {
    const bool a_snan = is_snan(a);
    const bool b_snan = is_snan(b);
    if (a_snan || b_snan) float_raise(float_flag_invalid);
    const U qa = quiet(a);
    const U qb = quiet(b);
    auto larger = [&] {
      if (mag(qa) != mag(qb)) return mag(qa) > mag(qb) ? qa : qb;
      return std::min(qa, qb);
    };
    if (a_snan) {
      if (b_snan) return larger();
      return is_nan(b) ? qb : qa;
    }
    if (is_nan(a)) {
      if (b_snan || !is_nan(b)) return qa;
      return larger();
    }
    return qb;
  }

  static U invalid() {
    float_raise(float_flag_invalid);
    return kDefaultNaN;
  }

  static U add(U a, U b, bool subtract, int mode) {
    if (is_nan(a) || is_nan(b)) return propagate_nan(a, b);
    bool sa = sign(a);
    bool sb = sign(b) != subtract;
    if (is_inf(a)) return (is_inf(b) && sa != sb) ? invalid() : a;
    if (is_inf(b)) return with_sign(b, sb);
    if (is_zero(b)) {
      if (is_zero(a) && sa != sb) return mode == round_down ? kSign : 0;
      return a;
    }
    if (is_zero(a)) return with_sign(b, sb);
    W ma;
    W mb;
    int ea;
    int eb;
    unpack(a, ma, ea);
    unpack(b, mb, eb);
    if (ea < eb) {
      std::swap(ma, mb);
      std::swap(ea, eb);
      std::swap(sa, sb);
    }
    // Up to kAlign bits the alignment is exact; beyond, the smaller operand
    // lies far below the rounding position and collapses into a sticky bit.
    constexpr int kAlign = FB + 5;
    const int d = ea - eb;
    int exp;
    if (d <= kAlign) {
      ma <<= d;
      exp = eb;
    } else {
      ma <<= kAlign;
      mb = shift_jam(mb, d - kAlign);
      exp = ea - kAlign;
    }
    if (sa == sb) return round_and_pack(sa, exp, ma + mb, mode);
    if (ma == mb) return mode == round_down ? kSign : 0;
    if (ma > mb) return round_and_pack(sa, exp, ma - mb, mode);
    return round_and_pack(sb, exp, mb - ma, mode);
  }

  static U mul(U a, U b, int mode) {
    if (is_nan(a) || is_nan(b)) return propagate_nan(a, b);
    const bool s = sign(a) != sign(b);
    if (is_inf(a) || is_inf(b)) {
      if (is_zero(a) || is_zero(b)) return invalid();
      return with_sign(kInf, s);
    }
    if (is_zero(a) || is_zero(b)) return s ? kSign : 0;
    W ma;
    W mb;
    int ea;
    int eb;
    unpack(a, ma, ea);
    unpack(b, mb, eb);
    return round_and_pack(s, ea + eb, ma * mb, mode);
  }

  static U div(U a, U b, int mode) {
    if (is_nan(a) || is_nan(b)) return propagate_nan(a, b);
    const bool s = sign(a) != sign(b);
    if (is_inf(a)) return is_inf(b) ? invalid() : with_sign(kInf, s);
    if (is_inf(b)) return s ? kSign : 0;
    if (is_zero(b)) {
      if (is_zero(a)) return invalid();
      float_raise(float_flag_divbyzero);
      return with_sign(kInf, s);
    }
    if (is_zero(a)) return s ? kSign : 0;
    W ma;
    W mb;
    int ea;
    int eb;
    unpack_normalized(a, ma, ea);
    unpack_normalized(b, mb, eb);
    // The quotient gets at least FB + 3 bits, two more than kept.
    constexpr int kScale = FB + 3;
    const W num = ma << kScale;
    W q = num / mb;
    if (num % mb != 0) q |= 1;
    return round_and_pack(s, ea - eb - kScale, q, mode);
  }

  static U rem(U a, U b, int mode) {
    if (is_nan(a) || is_nan(b)) return propagate_nan(a, b);
    if (is_inf(a) || is_zero(b)) return invalid();
    if (is_inf(b) || is_zero(a)) return a;
    W ma;
    W mb;
    int ea;
    int eb;
    unpack(a, ma, ea);
    unpack(b, mb, eb);
    // b is normal when its exponent is above a's; two or more steps above,
    // |a| < |b| / 2 and the nearest quotient is 0.
    if (eb - ea >= 2) return a;
    int d = 0;
    if (eb > ea) {
      mb <<= eb - ea;
    } else {
      d = ea - eb;
    }
    const int exp = std::min(ea, eb);
    // Long division of ma * 2^d by mb, keeping the remainder and the parity
    // of the quotient.
    W r = ma % mb;
    bool odd = ((ma / mb) & 1) != 0;
    constexpr int kStep = static_cast<int>(sizeof(W) * 8) - FB - 4;
    while (d > 0) {
      const int step = std::min(d, kStep);
      const W t = r << step;
      odd = ((t / mb) & 1) != 0;
      r = t % mb;
      d -= step;
    }
    bool negative = sign(a);
    if (2 * r > mb || (2 * r == mb && odd)) {
      r = mb - r;
      negative = !negative;
    }
    if (r == 0) return sign(a) ? kSign : 0;
    return round_and_pack(negative, exp, r, mode);
  }

  static U sqrt(U a, int mode) {
    if (is_nan(a)) return propagate_nan(a);
    if (is_zero(a)) return a;
    if (sign(a)) return invalid();
    if (is_inf(a)) return a;
    W m;
    int e;
    unpack_normalized(a, m, e);
    if ((e & 1) != 0) {
      m <<= 1;
      --e;
    }
    // Scale by an even power so that the root has at least FB + 3 bits.
    constexpr int kScale = (FB + 7) & ~1;
    W x = m << kScale;
    W root = isqrt(x);
    if (x != 0) root |= 1;
    return round_and_pack(false, (e - kScale) / 2, root, mode);
  }

  static U round_to_int(U a, int mode) {
    if (is_nan(a)) return propagate_nan(a);
    if (is_inf(a) || is_zero(a) || field(a) >= kBias + FB) return a;
    W m;
    int e;
    unpack(a, m, e);  // e < 0 here
    bool inexact = false;
    const bool negative = sign(a);
    const W n = shift_round(m, -e, negative, mode, inexact);
    if (inexact) float_raise(float_flag_inexact);
    if (n == 0) return negative ? kSign : 0;
    return round_and_pack(negative, 0, n, mode);
  }

  static bool any_nan_signaling(U a, U b) {
    if (is_nan(a) || is_nan(b)) {
      float_raise(float_flag_invalid);
      return true;
    }
    return false;
  }
  static bool any_nan_quiet(U a, U b) {
    if (is_nan(a) || is_nan(b)) {
      if (is_snan(a) || is_snan(b)) float_raise(float_flag_invalid);
      return true;
    }
    return false;
  }
  static bool eq_core(U a, U b) { return a == b || mag(a | b) == 0; }
  static bool lt_core(U a, U b) {
    const bool sa = sign(a);
    if (sa != sign(b)) return sa && mag(a | b) != 0;
    return a != b && (sa != (a < b));
  }
  static bool le_core(U a, U b) {
    const bool sa = sign(a);
    if (sa != sign(b)) return sa || mag(a | b) == 0;
    return a == b || (sa != (a < b));
  }
};

using F32 = Fmt<float32, std::uint64_t, 8, 23>;
using F64 = Fmt<float64, u128, 11, 52>;

}  // namespace

float32 float32_add(float32 a, float32 b, int mode) { return F32::add(a, b, false, mode); }
float32 float32_sub(float32 a, float32 b, int mode) { return F32::add(a, b, true, mode); }
float32 float32_mul(float32 a, float32 b, int mode) { return F32::mul(a, b, mode); }
float32 float32_div(float32 a, float32 b, int mode) { return F32::div(a, b, mode); }
float32 float32_rem(float32 a, float32 b, int mode) { return F32::rem(a, b, mode); }
float32 float32_sqrt(float32 a, int mode) { return F32::sqrt(a, mode); }
float32 float32_round_to_int(float32 a, int mode) { return F32::round_to_int(a, mode); }
bool float32_eq(float32 a, float32 b) { return !F32::any_nan_quiet(a, b) && F32::eq_core(a, b); }
bool float32_le(float32 a, float32 b) {
  return !F32::any_nan_signaling(a, b) && F32::le_core(a, b);
}
bool float32_lt(float32 a, float32 b) {
  return !F32::any_nan_signaling(a, b) && F32::lt_core(a, b);
}
bool float32_eq_signaling(float32 a, float32 b) {
  return !F32::any_nan_signaling(a, b) && F32::eq_core(a, b);
}
bool float32_le_quiet(float32 a, float32 b) {
  return !F32::any_nan_quiet(a, b) && F32::le_core(a, b);
}
bool float32_lt_quiet(float32 a, float32 b) {
  return !F32::any_nan_quiet(a, b) && F32::lt_core(a, b);
}
bool float32_is_nan(float32 a) { return F32::is_nan(a); }
bool float32_is_signaling_nan(float32 a) { return F32::is_snan(a); }
bool float32_is_inf(float32 a) { return F32::is_inf(a); }
bool float32_is_zero(float32 a) { return F32::is_zero(a); }
bool float32_is_subnormal(float32 a) { return F32::is_subnormal(a); }
float32 float32_make_nan() { return F32::kDefaultNaN; }
float32 float32_make_inf() { return F32::kInf; }
bool float32_sign(float32 a) { return F32::sign(a); }
float32 float32_negate(float32 a) { return a ^ F32::kSign; }
float32 float32_set_sign(float32 a, bool negative) { return F32::with_sign(a, negative); }

float64 float64_add(float64 a, float64 b, int mode) { return F64::add(a, b, false, mode); }
float64 float64_sub(float64 a, float64 b, int mode) { return F64::add(a, b, true, mode); }
float64 float64_mul(float64 a, float64 b, int mode) { return F64::mul(a, b, mode); }
float64 float64_div(float64 a, float64 b, int mode) { return F64::div(a, b, mode); }
float64 float64_rem(float64 a, float64 b, int mode) { return F64::rem(a, b, mode); }
float64 float64_sqrt(float64 a, int mode) { return F64::sqrt(a, mode); }
float64 float64_round_to_int(float64 a, int mode) { return F64::round_to_int(a, mode); }
bool float64_eq(float64 a, float64 b) { return !F64::any_nan_quiet(a, b) && F64::eq_core(a, b); }
bool float64_le(float64 a, float64 b) {
  return !F64::any_nan_signaling(a, b) && F64::le_core(a, b);
}
bool float64_lt(float64 a, float64 b) {
  return !F64::any_nan_signaling(a, b) && F64::lt_core(a, b);
}
bool float64_eq_signaling(float64 a, float64 b) {
  return !F64::any_nan_signaling(a, b) && F64::eq_core(a, b);
}
bool float64_le_quiet(float64 a, float64 b) {
  return !F64::any_nan_quiet(a, b) && F64::le_core(a, b);
}
bool float64_lt_quiet(float64 a, float64 b) {
  return !F64::any_nan_quiet(a, b) && F64::lt_core(a, b);
}
bool float64_is_nan(float64 a) { return F64::is_nan(a); }
bool float64_is_signaling_nan(float64 a) { return F64::is_snan(a); }
bool float64_is_inf(float64 a) { return F64::is_inf(a); }
bool float64_is_zero(float64 a) { return F64::is_zero(a); }
bool float64_is_subnormal(float64 a) { return F64::is_subnormal(a); }
float64 float64_make_nan() { return F64::kDefaultNaN; }
float64 float64_make_inf() { return F64::kInf; }
bool float64_sign(float64 a) { return F64::sign(a); }
float64 float64_negate(float64 a) { return a ^ F64::kSign; }
float64 float64_set_sign(float64 a, bool negative) { return F64::with_sign(a, negative); }

float64 float32_to_float64(float32 a) {
  const bool s = F32::sign(a);
  if (F32::is_nan(a)) {
    if (F32::is_snan(a)) float_raise(float_flag_invalid);
    return F64::with_sign(F64::kInf | (float64(a & F32::kFracMask) << 29) | F64::kQuiet, s);
  }
  if (F32::is_inf(a)) return F64::with_sign(F64::kInf, s);
  if (F32::is_zero(a)) return F64::with_sign(0, s);
  std::uint64_t m;
  int e;
  F32::unpack(a, m, e);
  return F64::round_and_pack(s, e, m, round_nearest_even);  // exact
}

float32 float64_to_float32(float64 a, int mode) {
  const bool s = F64::sign(a);
  if (F64::is_nan(a)) {
    if (F64::is_snan(a)) float_raise(float_flag_invalid);
    return F32::with_sign(F32::kInf | float32((a & F64::kFracMask) >> 29) | F32::kQuiet, s);
  }
  if (F64::is_inf(a)) return F32::with_sign(F32::kInf, s);
  if (F64::is_zero(a)) return F32::with_sign(0, s);
  u128 m;
  int e;
  F64::unpack(a, m, e);
  return F32::round_and_pack(s, e, static_cast<std::uint64_t>(m), mode);
}

}  // namespace zelk::swflt
