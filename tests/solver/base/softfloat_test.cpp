// The software float against fixed special cases and, bit for bit with its
// exception flags, against the machine's own binary32/binary64 arithmetic
// under each rounding direction.
#include "solver/base/softfloat.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>

namespace zelk::swflt {
namespace {

// The library's default NaN: sign set, fraction 1 and the quiet bit clear, which makes it a
// signalling pattern. Invalid operations return it, and using it as an operand raises invalid
// again.
constexpr float32 kNaN32 = 0xFF800001u;
constexpr float64 kNaN64 = 0xFFF0000000000001ull;
constexpr float32 kOne32 = 0x3F800000u;
constexpr float32 kTwo32 = 0x40000000u;
constexpr float32 kThree32 = 0x40400000u;
constexpr float32 kInf32 = 0x7F800000u;
// Exponent field 254 with a full fraction, one pattern below infinity. Adding one unit in the last
// place gives kInf32.
constexpr float32 kMax32 = 0x7F7FFFFFu;
constexpr float32 kMinNormal32 = 0x00800000u;
constexpr float32 kQNaN32 = 0x7FC00000u;

// The library's floats are integers holding bit patterns, so a literal 1u means the smallest
// subnormal and not 1.0. These helpers turn an ordinary literal into its pattern without changing
// a bit.
float32 f32(float x) { return std::bit_cast<float32>(x); }
float64 f64(double x) { return std::bit_cast<float64>(x); }

// Runs one operation with cleared flags and returns its result and flags.
template <class F>
std::pair<std::uint64_t, int> run(F f) {
  // The flags are a global that operations add to, so they are cleared first to isolate this call.
  // They are cleared again afterwards so that nothing leaks into the next check.
  float_exception_flags = 0;
  const std::uint64_t r = f();
  const int flags = float_exception_flags;
  float_exception_flags = 0;
  return {r, flags};
}

// The operation runs while the table is being built, and its outcome lands in got. The loop over
// the table then does nothing but compare.
struct Case32 {
  const char* what;
  float32 result;
  int flags;
  std::pair<std::uint64_t, int> got;
};

// The last argument is the rounding code: 0 nearest, 1 down, 2 up, 3 towards zero; the two rows
// with -1 expect the same as nearest. Overflow depends on it: twice the largest float gives
// infinity under nearest and up, but stays at the largest float under down and towards zero, with
// the same flags.
TEST(SoftFloat, SpecialCasesOfBinary32) {
  const float32 negOne = f32(-1.0f);
  const float32 negZero = 0x80000000u;
  const float32 x = f32(1.375f);
  const float32 nx = f32(-1.375f);
  // Two kinds of row need working out. The smallest normal is 0x00800000, and a third of it is
  // 2796202.67 units, which rounds to 0x002AAAAB. The remainder uses the quotient rounded to
  // nearest, ties to even: 5/3 goes to 2, leaving 5 - 6 = -1; 7/2 goes to 4, leaving -1; 5/2 goes
  // to 2, leaving 1.
  const Case32 cases[] = {
      {"1/0", kInf32, float_flag_divbyzero, run([&] { return float32_div(kOne32, 0, 0); })},
      {"-1/0", 0xFF800000u, float_flag_divbyzero, run([&] { return float32_div(negOne, 0, 0); })},
      {"0/0", kNaN32, float_flag_invalid, run([&] { return float32_div(0, 0, 0); })},
      {"inf/inf", kNaN32, float_flag_invalid, run([&] { return float32_div(kInf32, kInf32, 0); })},
      {"inf-inf", kNaN32, float_flag_invalid, run([&] { return float32_sub(kInf32, kInf32, 0); })},
      {"0*inf", kNaN32, float_flag_invalid, run([&] { return float32_mul(0, kInf32, 0); })},
      {"sqrt(-1)", kNaN32, float_flag_invalid, run([&] { return float32_sqrt(negOne, 0); })},
      {"sqrt(-inf)", kNaN32, float_flag_invalid, run([&] { return float32_sqrt(0xFF800000u, 0); })},
      {"sqrt(-0)", negZero, 0, run([&] { return float32_sqrt(negZero, 0); })},
      {"sqrt(+inf)", kInf32, 0, run([&] { return float32_sqrt(kInf32, 0); })},
      {"x+-x nearest", 0, 0, run([&] { return float32_add(x, nx, 0); })},
      {"x+-x down", negZero, 0, run([&] { return float32_add(x, nx, 1); })},
      {"x+-x up", 0, 0, run([&] { return float32_add(x, nx, 2); })},
      {"x+-x zero", 0, 0, run([&] { return float32_add(x, nx, 3); })},
      {"x-x down", negZero, 0, run([&] { return float32_sub(x, x, 1); })},
      {"x+-x code -1", 0, 0, run([&] { return float32_add(x, nx, -1); })},
      {"+0+-0 down", negZero, 0, run([&] { return float32_add(0, negZero, 1); })},
      {"+0+-0 up", 0, 0, run([&] { return float32_add(0, negZero, 2); })},
      {"-0+-0 nearest", negZero, 0, run([&] { return float32_add(negZero, negZero, 0); })},
      {"-0+-0 up", negZero, 0, run([&] { return float32_add(negZero, negZero, 2); })},
      {"-0--0 up", 0, 0, run([&] { return float32_sub(negZero, negZero, 2); })},
      {"max*2 nearest", kInf32, float_flag_overflow | float_flag_inexact,
       run([&] { return float32_mul(kMax32, kTwo32, 0); })},
      {"max*2 up", kInf32, float_flag_overflow | float_flag_inexact,
       run([&] { return float32_mul(kMax32, kTwo32, 2); })},
      {"max*2 down", kMax32, float_flag_overflow | float_flag_inexact,
       run([&] { return float32_mul(kMax32, kTwo32, 1); })},
      {"max*2 zero", kMax32, float_flag_overflow | float_flag_inexact,
       run([&] { return float32_mul(kMax32, kTwo32, 3); })},
      {"-max*2 nearest", 0xFF800000u, float_flag_overflow | float_flag_inexact,
       run([&] { return float32_mul(kMax32 | 0x80000000u, kTwo32, 0); })},
      {"-max*2 down", 0xFF800000u, float_flag_overflow | float_flag_inexact,
       run([&] { return float32_mul(kMax32 | 0x80000000u, kTwo32, 1); })},
      {"-max*2 up", 0xFF7FFFFFu, float_flag_overflow | float_flag_inexact,
       run([&] { return float32_mul(kMax32 | 0x80000000u, kTwo32, 2); })},
      {"max*2 code -1", kInf32, float_flag_overflow | float_flag_inexact,
       run([&] { return float32_mul(kMax32, kTwo32, -1); })},
      {"minnormal/3", 0x002AAAABu, float_flag_underflow | float_flag_inexact,
       run([&] { return float32_div(kMinNormal32, kThree32, 0); })},
      {"minnormal/2 exact", 0x00400000u, 0,
       run([&] { return float32_div(kMinNormal32, kTwo32, 0); })},
      // Rounds up to the smallest normal number: not tiny after rounding.
      {"(minnormal-ulp)*(1+2^-23) up", kMinNormal32, float_flag_inexact,
       run([&] { return float32_mul(0x007FFFFFu, 0x3F800001u, 2); })},
      {"rem(5,3)", f32(-1.0f), 0, run([&] { return float32_rem(f32(5.0f), kThree32, 0); })},
      {"rem(7,2)", f32(-1.0f), 0, run([&] { return float32_rem(f32(7.0f), kTwo32, 0); })},
      {"rem(5,2)", kOne32, 0, run([&] { return float32_rem(f32(5.0f), kTwo32, 0); })},
      {"rem(-4,2)", negZero, 0, run([&] { return float32_rem(f32(-4.0f), kTwo32, 0); })},
      {"rem(x,0)", kNaN32, float_flag_invalid, run([&] { return float32_rem(x, 0, 0); })},
      {"rem(inf,x)", kNaN32, float_flag_invalid, run([&] { return float32_rem(kInf32, x, 0); })},
      {"rem(x,inf)", x, 0, run([&] { return float32_rem(x, kInf32, 0); })},
      {"rem(0,x)", negZero, 0, run([&] { return float32_rem(negZero, x, 0); })},
      {"qnan+1", kQNaN32, 0, run([&] { return float32_add(kQNaN32, kOne32, 0); })},
      {"1+qnan", kQNaN32, 0, run([&] { return float32_add(kOne32, kQNaN32, 0); })},
      {"defaultnan+1", 0xFFC00001u, float_flag_invalid,
       run([&] { return float32_add(kNaN32, kOne32, 0); })},
      // Two quiet NaNs: the larger magnitude wins, then the positive one.
      {"qnan(5)+qnan(3)", 0x7FC00005u, 0,
       run([&] { return float32_add(0x7FC00003u, 0x7FC00005u, 0); })},
      {"-qnan+qnan", 0x7FC00000u, 0, run([&] { return float32_add(0xFFC00000u, 0x7FC00000u, 0); })},
      // A signalling first operand yields to a quiet NaN second operand.
      {"snan+qnan", 0x7FC00009u, float_flag_invalid,
       run([&] { return float32_mul(0x7F800001u, 0x7FC00009u, 0); })},
      {"qnan+snan", 0x7FC00009u, float_flag_invalid,
       run([&] { return float32_mul(0x7FC00009u, 0x7F800001u, 0); })},
      {"snan+snan", 0x7FC00009u, float_flag_invalid,
       run([&] { return float32_mul(0x7F800001u, 0x7F800009u, 0); })},
      {"sqrt(snan)", 0x7FC00002u, float_flag_invalid,
       run([&] { return float32_sqrt(0x7F800002u, 0); })},
      {"rint(0.5) nearest", 0, float_flag_inexact,
       run([&] { return float32_round_to_int(f32(0.5f), 0); })},
      {"rint(1.5) nearest", kTwo32, float_flag_inexact,
       run([&] { return float32_round_to_int(f32(1.5f), 0); })},
      {"rint(2.5) nearest", kTwo32, float_flag_inexact,
       run([&] { return float32_round_to_int(f32(2.5f), 0); })},
      {"rint(0.75) nearest", kOne32, float_flag_inexact,
       run([&] { return float32_round_to_int(f32(0.75f), 0); })},
      {"rint(-0.5) nearest", negZero, float_flag_inexact,
       run([&] { return float32_round_to_int(f32(-0.5f), 0); })},
      {"rint(-0.5) down", negOne, float_flag_inexact,
       run([&] { return float32_round_to_int(f32(-0.5f), 1); })},
      {"rint(0.5) down", 0, float_flag_inexact,
       run([&] { return float32_round_to_int(f32(0.5f), 1); })},
      {"rint(0.5) up", kOne32, float_flag_inexact,
       run([&] { return float32_round_to_int(f32(0.5f), 2); })},
      {"rint(-0.5) up", negZero, float_flag_inexact,
       run([&] { return float32_round_to_int(f32(-0.5f), 2); })},
      {"rint(1.5) zero", kOne32, float_flag_inexact,
       run([&] { return float32_round_to_int(f32(1.5f), 3); })},
      {"rint(2.0) up", kTwo32, 0, run([&] { return float32_round_to_int(kTwo32, 2); })},
      {"rint(2^23+1)", 0x4B000001u, 0, run([&] { return float32_round_to_int(0x4B000001u, 1); })},
      {"narrow nan", 0xFFC00000u | 0x12345u, 0,
       run([&] { return float64_to_float32(0xFFF8000000000000ull | (0x12345ull << 29), 0); })},
      {"narrow 2^200 down", kMax32, float_flag_overflow | float_flag_inexact,
       run([&] { return float64_to_float32(f64(std::ldexp(1.0, 200)), 1); })},
      {"narrow 2^200 nearest", kInf32, float_flag_overflow | float_flag_inexact,
       run([&] { return float64_to_float32(f64(std::ldexp(1.0, 200)), 0); })},
  };
  for (const auto& c : cases) {
    // Results are compared as patterns, so +0 and -0 count as different and NaN payloads must
    // match exactly.
    EXPECT_EQ(c.got.first, c.result) << c.what << std::hex << " got 0x" << c.got.first;
    EXPECT_EQ(c.got.second, c.flags) << c.what;
  }
  // Widening a signalling NaN quiets it and raises invalid.
  auto w = run([] { return float32_to_float64(0x7F800001u); });
  // The fraction moves up by 52 - 23 = 29 bits, so payload 1 becomes 0x20000000, and the quiet bit
  // is set on top.
  EXPECT_EQ(w.first, 0x7FF8000020000000ull);
  EXPECT_EQ(w.second, float_flag_invalid);
  // A subnormal widens to a normal binary64 exactly.
  w = run([] { return float32_to_float64(1u); });
  // Pattern 1 is 2^-149, far above binary64's smallest normal 2^-1022, so it gains a normal
  // exponent and no flag is raised.
  EXPECT_EQ(w.first, f64(std::ldexp(1.0, -149)));
  EXPECT_EQ(w.second, 0);
  auto d = run([] { return float64_div(0, 0, 0); });
  EXPECT_EQ(d.first, kNaN64);
  EXPECT_EQ(d.second, float_flag_invalid);
  d = run([] { return float64_add(kNaN64, f64(1.0), 0); });
  // The default NaN is signalling, so as an operand it comes back with the quiet bit set and the
  // rest of its pattern kept.
  EXPECT_EQ(d.first, 0xFFF8000000000001ull);
  EXPECT_EQ(d.second, float_flag_invalid);
  d = run([] { return float64_rem(f64(5.0), f64(3.0), 0); });
  EXPECT_EQ(d.first, f64(-1.0));
  EXPECT_EQ(float64_make_nan(), kNaN64);
  EXPECT_EQ(float32_make_nan(), kNaN32);
  EXPECT_EQ(float64_make_inf(), 0x7FF0000000000000ull);
}

TEST(SoftFloat, ComparisonsAndClassesRaiseOnlyWhereAsked) {
  const float32 negZero = 0x80000000u;
  // The two zeros have different patterns but equal values, so a comparison of raw bits would fail
  // these three checks.
  EXPECT_TRUE(float32_eq(0, negZero));
  EXPECT_FALSE(float32_lt(negZero, 0));
  EXPECT_TRUE(float32_le(negZero, 0));
  EXPECT_TRUE(float32_lt(f32(-2.0f), f32(-1.0f)));
  EXPECT_FALSE(float32_lt(f32(-1.0f), f32(-2.0f)));
  EXPECT_TRUE(float32_le(f32(-1.0f), f32(0.5f)));

  // Plain equality stays silent on quiet NaNs, while the ordering comparisons raise invalid on
  // them. The eq_signaling and le_quiet variants swap that behaviour.
  auto r = run([] { return std::uint64_t(float32_eq(kQNaN32, kQNaN32)); });
  EXPECT_EQ(r, std::make_pair(std::uint64_t(0), 0));
  r = run([] { return std::uint64_t(float32_lt(kQNaN32, kQNaN32)); });
  EXPECT_EQ(r, std::make_pair(std::uint64_t(0), int(float_flag_invalid)));
  r = run([] { return std::uint64_t(float32_eq_signaling(kQNaN32, kOne32)); });
  EXPECT_EQ(r, std::make_pair(std::uint64_t(0), int(float_flag_invalid)));
  r = run([] { return std::uint64_t(float32_le_quiet(kQNaN32, kOne32)); });
  EXPECT_EQ(r, std::make_pair(std::uint64_t(0), 0));
  // Even a quiet comparison raises invalid here, because the operand is a signalling NaN.
  r = run([] { return std::uint64_t(float32_lt_quiet(kNaN32, kOne32)); });
  EXPECT_EQ(r, std::make_pair(std::uint64_t(0), int(float_flag_invalid)));
  r = run([] { return std::uint64_t(float64_eq(kNaN64, f64(1.0))); });
  EXPECT_EQ(r, std::make_pair(std::uint64_t(0), int(float_flag_invalid)));

  EXPECT_FALSE(float32_is_subnormal(0));
  EXPECT_TRUE(float32_is_subnormal(1));
  EXPECT_TRUE(float32_is_zero(negZero));
  EXPECT_TRUE(float32_is_inf(0xFF800000u));
  EXPECT_TRUE(float32_is_signaling_nan(kNaN32));
  EXPECT_FALSE(float32_is_signaling_nan(kQNaN32));
  EXPECT_TRUE(float64_is_signaling_nan(kNaN64));
  // Sign operations touch the top bit alone: a NaN keeps its payload, and a signalling one is
  // neither quieted nor reported.
  EXPECT_EQ(float32_negate(kQNaN32), 0xFFC00000u);
  EXPECT_EQ(float32_set_sign(kNaN32, false), 0x7F800001u);
  EXPECT_EQ(float64_set_sign(1, true), 0x8000000000000001ull);
  EXPECT_TRUE(float64_sign(float64_negate(0)));
  // run leaves the flags at zero, so a nonzero value here would come from the direct calls above,
  // none of which may raise anything.
  EXPECT_EQ(float_exception_flags, 0);
}

// ---- Differential test against the machine -------------------------------

constexpr int kHardwareMode[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};

// Translates the machine's sticky flags into the library's bits. It reads without clearing, so
// callers clear first and call this straight after the operation.
int machine_flags() {
  const int e = std::fetestexcept(FE_ALL_EXCEPT);
  int f = 0;
  if (e & FE_INVALID) f |= float_flag_invalid;
  if (e & FE_DIVBYZERO) f |= float_flag_divbyzero;
  if (e & FE_OVERFLOW) f |= float_flag_overflow;
  if (e & FE_UNDERFLOW) f |= float_flag_underflow;
  if (e & FE_INEXACT) f |= float_flag_inexact;
  return f;
}

// Operands pass through volatile objects and the operations are out of line,
// so the compiler can neither fold them nor move them across fesetround.
template <class T>
T launder(T x) {
  volatile T v = x;
  return v;
}

// Patterns rich in the cases that break float code: specials, subnormals,
// extreme exponents, short significands, and neighbours of the other operand.
template <class U, int EB, int FB>
class PatternSource {
 public:
  // A fixed seed repeats the same operands on each run, so a reported failure can be reproduced.
  explicit PatternSource(std::uint64_t seed) : rng_(seed) {}

  U any() {
    // The sign sits above the exponent and fraction fields; for binary32 that is bit 8 + 23 = 31.
    const U sign = U(rng_() & 1) << (EB + FB);
    const U frac_mask = (U(1) << FB) - 1;
    const U max_field = (U(1) << EB) - 1;
    U field;
    U frac;
    switch (rng_() % 8) {
      case 0: field = 0; break;                                       // zero / subnormal
      case 1: field = max_field; break;                               // inf / NaN
      case 2: field = U(rng_() % 4) + 1; break;                       // just above subnormal
      case 3: field = max_field - 1 - U(rng_() % 4); break;           // near overflow
      // max_field >> 1 is the exponent bias. For binary32 it is 127, so the field runs from 95 to
      // 158 and magnitudes start at 2^-32 and stay below 2^32.
      case 4: field = (max_field >> 1) + U(rng_() % 64) - 32; break;  // near 1
      default: field = U(rng_()) & max_field; break;
    }
    switch (rng_() % 6) {
      case 0: frac = 0; break;
      case 1: frac = frac_mask; break;
      // Clears a random number of low bits, which yields significands short enough for exact
      // products and ties.
      case 2: frac = (U(rng_()) & frac_mask) & ~((U(1) << (rng_() % FB)) - 1); break;  // short
      case 3: frac = U(rng_() % 4); break;
      default: frac = U(rng_()) & frac_mask; break;
    }
    // With the top exponent field, a zero fraction means infinity and any other a NaN. Three times
    // in four the fraction is cleared, so NaNs do not crowd out infinities.
    if (field == max_field && rng_() % 4 != 0) frac = 0;  // mostly infinities, some NaNs
    return sign | (field << FB) | frac;
  }
  // A second operand, often close to the first one in magnitude.
  U near(U a) {
    switch (rng_() % 4) {
      // Adding to the pattern steps to a float at most two units away, so subtraction cancels
      // almost completely. Around zero the unsigned pattern wraps, which is still a valid input.
      case 0: return a + U(rng_() % 5) - 2;
      // Flipping the sign bit gives the opposite of a, at most one unit off, so that addition
      // cancels in the same way.
      case 1: return (a ^ (U(1) << (EB + FB))) + U(rng_() % 3) - 1;
      default: return any();
    }
  }
  // Gives callers the same generator, so their extra draws stay part of the seeded sequence.
  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

// Counts over a whole run. Failures are counted in full, but messages stop after ten so that one
// broken operation does not flood the output.
struct Tally {
  long checked = 0;
  long failed = 0;
};

template <class U>
void record(Tally& t, const char* op, int mode, std::uint64_t a, std::uint64_t b, U soft, U hard,
            bool hard_nan, int sflags, int hflags, bool check_flags = true) {
  ++t.checked;
  // Only the NaN pattern may differ: the machine's default NaN and its choice
  // between two NaN operands are not ours.
  constexpr U kMag = U(-1) >> 1;
  // Derives infinity's pattern from the width. For 32 bits, 0x7FFFFFFF xor 0x007FFFFF gives
  // 0x7F800000; for 64 bits the shift is 11.
  constexpr U kInf = kMag ^ (kMag >> (sizeof(U) == 4 ? 8 : 11));
  // A magnitude above infinity's pattern is a NaN. If the machine gave a NaN, any NaN is accepted;
  // otherwise the bits must be identical, which also tells -0 from +0.
  bool ok = hard_nan ? (soft & kMag) > kInf : soft == hard;
  if (check_flags && sflags != hflags) ok = false;
  // The increment must stay behind !ok, so that it runs once for each failure and not for passing
  // checks.
  if (!ok && ++t.failed <= 10) {
    ADD_FAILURE() << op << " mode " << mode << std::hex << " a=0x" << a << " b=0x" << b
                  << " soft=0x" << std::uint64_t(soft) << " hard=0x" << std::uint64_t(hard)
                  << std::dec << " flags soft=" << sflags << " hard=" << hflags;
  }
}

// H cannot be deduced from the arguments, since the operands arrive as patterns. It therefore
// comes first and callers name it.
template <class H, class U, class Soft, class Hard>
void compare(Tally& t, const char* op, int mode, U a, U b, Soft soft, Hard hard,
             bool check_flags = true) {
  float_exception_flags = 0;
  const U s = soft(a, b, mode);
  const int sflags = float_exception_flags;
  // The machine flags are sticky, so they are cleared just before the hardware operation and read
  // right after it. Anything done in between could add flags that do not belong to it.
  std::feclearexcept(FE_ALL_EXCEPT);
  const H h = hard(launder(std::bit_cast<H>(a)), launder(std::bit_cast<H>(b)));
  const int hflags = machine_flags();
  record(t, op, mode, a, b, s, std::bit_cast<U>(h), std::isnan(h), sflags, hflags, check_flags);
}

__attribute__((noinline)) float hw_add32(float a, float b) { return a + b; }
__attribute__((noinline)) float hw_sub32(float a, float b) { return a - b; }
__attribute__((noinline)) float hw_mul32(float a, float b) { return a * b; }
__attribute__((noinline)) float hw_div32(float a, float b) { return a / b; }
// The unused second parameter gives one-operand functions the same signature, so compare can call
// them like the rest.
__attribute__((noinline)) float hw_sqrt32(float a, float) { return std::sqrt(a); }
// The C library's remainder is exact but not always right about the sign of a
// zero result, which takes the dividend's sign.
__attribute__((noinline)) float hw_rem32(float a, float b) {
  const float r = std::remainder(a, b);
  return r == 0 ? std::copysign(0.0f, a) : r;
}
// The C library's rint may return -0 for a positive operand under downward
// rounding; this form uses only the machine's rounded addition: adding and
// removing 2^23 (2^52) drops the fraction under the current direction.
__attribute__((noinline)) float hw_rint32(float a, float) {
  // The negated isless also sends NaNs this way. Floats from 2^23 on have no fraction, so adding
  // zero keeps the value, while a signalling NaN is quieted and raises invalid as the library
  // does.
  if (!std::isless(std::fabs(a), 0x1p23f)) return a + 0.0f;
  const float c = std::copysign(0x1p23f, a);
  // At 2^23 neighbouring floats are 1 apart, so the addition does the rounding: 2.5 + 2^23 is a
  // tie that goes to the even 8388610, and subtracting 2^23 leaves 2. copysign restores the sign
  // when the result is zero, so -0.5 gives -0 under nearest.
  return std::copysign(launder(a + c) - c, a);
}
__attribute__((noinline)) double hw_add64(double a, double b) { return a + b; }
__attribute__((noinline)) double hw_sub64(double a, double b) { return a - b; }
__attribute__((noinline)) double hw_mul64(double a, double b) { return a * b; }
__attribute__((noinline)) double hw_div64(double a, double b) { return a / b; }
__attribute__((noinline)) double hw_sqrt64(double a, double) { return std::sqrt(a); }
__attribute__((noinline)) double hw_rem64(double a, double b) {
  const double r = std::remainder(a, b);
  return r == 0 ? std::copysign(0.0, a) : r;
}
__attribute__((noinline)) double hw_rint64(double a, double) {
  // The same method for binary64, where the spacing reaches 1 at 2^52.
  if (!std::isless(std::fabs(a), 0x1p52)) return a + 0.0;
  const double c = std::copysign(0x1p52, a);
  return std::copysign(launder(a + c) - c, a);
}
// The conversion follows the current rounding direction, so the caller must have set it with
// fesetround.
__attribute__((noinline)) float hw_narrow(double a) { return static_cast<float>(a); }
__attribute__((noinline)) double hw_widen(float a) { return static_cast<double>(a); }

constexpr int kRounds = 80000;  // per operation, rounding mode and format

// Runs one format's operations against the machine. The software functions take the rounding code
// as an argument, while the hardware ones follow the direction set by fesetround, so both must
// come from the same mode.
template <class H, class U, int EB, int FB>
void differential(std::uint64_t seed, U (*add)(U, U, int), U (*sub)(U, U, int), U (*mul)(U, U, int),
                  U (*div)(U, U, int), U (*rem)(U, U, int), U (*sqrt)(U, int), U (*rint)(U, int),
                  bool (*eq)(U, U), bool (*lt)(U, U), bool (*le)(U, U), H (*hadd)(H, H),
                  H (*hsub)(H, H), H (*hmul)(H, H), H (*hdiv)(H, H), H (*hsqrt)(H, H),
                  H (*hrem)(H, H), H (*hrint)(H, H)) {
  PatternSource<U, EB, FB> src(seed);
  Tally t;
  // The rounding direction is thread-wide state that would affect later tests. It is restored
  // after the loops, so nothing inside them may return early.
  const int saved = std::fegetround();
  for (int mode = 0; mode < 4; ++mode) {
    std::fesetround(kHardwareMode[mode]);
    for (int i = 0; i < kRounds; ++i) {
      const U a = src.any();
      const U b = src.near(a);
      compare<H>(t, "add", mode, a, b, add, hadd);
      compare<H>(t, "sub", mode, a, b, sub, hsub);
      compare<H>(t, "mul", mode, a, b, mul, hmul);
      compare<H>(t, "div", mode, a, b, div, hdiv);
      // The library's square root takes one operand, so a lambda drops the second to fit compare.
      compare<H>(
          t, "sqrt", mode, a, b, [&](U x, U, int m) { return sqrt(x, m); }, hsqrt);
      // The C library's remainder need not raise the same flags; its value is exact.
      compare<H>(t, "rem", mode, a, b, rem, hrem, false);
      compare<H>(
          t, "rint", mode, a, b, [&](U x, U, int m) { return rint(x, m); }, hrint);
      const H ha = std::bit_cast<H>(a);
      const H hb = std::bit_cast<H>(b);
      // All three comparisons are false when either operand is a NaN, on both sides. Only the
      // truth values are compared here, not the flags.
      const bool cmp_ok = eq(a, b) == (ha == hb) && lt(a, b) == (ha < hb) && le(a, b) == (ha <= hb);
      // With this one there are eight checks per round, so a full run makes 8 * 80000 * 4 =
      // 2560000.
      ++t.checked;
      if (!cmp_ok && ++t.failed <= 10) ADD_FAILURE() << "compare " << std::hex << a << " " << b;
    }
  }
  std::fesetround(saved);
  // The software comparisons above raise invalid on NaN operands and nothing clears it in between,
  // so the global is reset before the next test.
  float_exception_flags = 0;
  EXPECT_EQ(t.failed, 0) << "of " << t.checked;
}

TEST(SoftFloatDifferential, Binary32AgreesWithTheMachineUnderEveryRounding) {
  // The widths must describe the type: 1 sign bit, 8 exponent bits and 23 fraction bits make 32. A
  // wrong pair would misplace the special patterns.
  differential<float, float32, 8, 23>(0x5eed32, float32_add, float32_sub, float32_mul, float32_div,
                                      float32_rem, float32_sqrt, float32_round_to_int, float32_eq,
                                      float32_lt, float32_le, hw_add32, hw_sub32, hw_mul32,
                                      hw_div32, hw_sqrt32, hw_rem32, hw_rint32);
}

TEST(SoftFloatDifferential, Binary64AgreesWithTheMachineUnderEveryRounding) {
  differential<double, float64, 11, 52>(
      0x5eed64, float64_add, float64_sub, float64_mul, float64_div, float64_rem, float64_sqrt,
      float64_round_to_int, float64_eq, float64_lt, float64_le, hw_add64, hw_sub64, hw_mul64,
      hw_div64, hw_sqrt64, hw_rem64, hw_rint64);
}

TEST(SoftFloatDifferential, ConversionsAgreeWithTheMachineUnderEveryRounding) {
  PatternSource<float64, 11, 52> wide(0xc0417);
  PatternSource<float32, 8, 23> narrow(0xc0418);
  Tally t;
  const int saved = std::fegetround();
  for (int mode = 0; mode < 4; ++mode) {
    std::fesetround(kHardwareMode[mode]);
    for (int i = 0; i < 4 * kRounds; ++i) {
      float64 a = wide.any();
      if (i % 2 == 0) {
        // Half of the wide inputs lie around binary32's range, where narrowing rounds.
        const float64 field = 1023 - 160 + wide.rng()() % 300;
        // The mask keeps the sign and fraction and clears the 11 exponent bits, so the new field
        // can be ORed in.
        a = (a & 0x800FFFFFFFFFFFFFull) | (field << 52);
      }
      float_exception_flags = 0;
      const float32 s = float64_to_float32(a, mode);
      const int sflags = float_exception_flags;
      std::feclearexcept(FE_ALL_EXCEPT);
      const float h = hw_narrow(launder(std::bit_cast<double>(a)));
      record(t, "narrow", mode, a, 0, s, std::bit_cast<float32>(h), std::isnan(h), sflags,
             machine_flags());

      const float32 n = narrow.any();
      float_exception_flags = 0;
      // Widening takes no rounding code because each binary32 value is exact in binary64. It still
      // runs under each hardware mode, to show that the direction makes no difference.
      const float64 w = float32_to_float64(n);
      const int wflags = float_exception_flags;
      std::feclearexcept(FE_ALL_EXCEPT);
      const double hw = hw_widen(launder(std::bit_cast<float>(n)));
      record(t, "widen", mode, n, 0, w, std::bit_cast<float64>(hw), std::isnan(hw), wflags,
             machine_flags());
    }
  }
  std::fesetround(saved);
  float_exception_flags = 0;
  EXPECT_EQ(t.failed, 0) << "of " << t.checked;
}

}  // namespace
}  // namespace zelk::swflt
