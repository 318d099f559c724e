// Software IEEE 754 binary32 and binary64 arithmetic on bit patterns.
//
// Every rounding operation takes its rounding direction as an argument, so a
// result never depends on the processor's floating-point state: the solver's
// floating-point constants of the two native formats are computed here, bit
// for bit, under any of the four directions. Values travel as raw patterns in
// unsigned words; nothing is thrown and nothing is allocated. IEEE exceptions
// are recorded in the sticky byte `float_exception_flags`, which only ever
// gains bits here; clearing it is the caller's business.
//
// Rounding-direction codes: 0 nearest (ties to even), 1 toward negative
// infinity, 2 toward positive infinity, 3 toward zero. Any other code rounds
// every inexact magnitude away from zero (and overflows to infinity).
//
// Invalid operations deliver the default NaN 0xFF800001 / 0xFFF0000000000001
// (sign set, quiet bit clear, fraction 1): by the usual classification it is a
// signalling NaN, so used again as an operand it raises invalid and comes out
// quieted.
#pragma once

#include <cstdint>

namespace zelk::swflt {

using float32 = std::uint32_t;
using float64 = std::uint64_t;

enum : int {
  round_nearest_even = 0,
  round_down = 1,
  round_up = 2,
  round_to_zero = 3,
};

enum : std::uint8_t {
  float_flag_invalid = 1,
  float_flag_divbyzero = 4,
  float_flag_overflow = 8,
  float_flag_underflow = 16,
  float_flag_inexact = 32,
};

// Sticky exception flags; both bytes are zero at load. One pair per thread,
// so that environments on different threads never see each other's flags.
extern thread_local std::uint8_t float_exception_flags;
// 0: tininess is detected after rounding; 1: before rounding.
extern thread_local std::uint8_t float_detect_tininess;

void float_raise(std::uint8_t flags);

// binary32
float32 float32_add(float32 a, float32 b, int mode);
float32 float32_sub(float32 a, float32 b, int mode);
float32 float32_mul(float32 a, float32 b, int mode);
float32 float32_div(float32 a, float32 b, int mode);
float32 float32_rem(float32 a, float32 b, int mode);
float32 float32_sqrt(float32 a, int mode);
float32 float32_round_to_int(float32 a, int mode);
float64 float32_to_float64(float32 a);
bool float32_eq(float32 a, float32 b);
bool float32_le(float32 a, float32 b);
bool float32_lt(float32 a, float32 b);
bool float32_eq_signaling(float32 a, float32 b);
bool float32_le_quiet(float32 a, float32 b);
bool float32_lt_quiet(float32 a, float32 b);
bool float32_is_nan(float32 a);
bool float32_is_signaling_nan(float32 a);
bool float32_is_inf(float32 a);
bool float32_is_zero(float32 a);
bool float32_is_subnormal(float32 a);
float32 float32_make_nan();
float32 float32_make_inf();
bool float32_sign(float32 a);
float32 float32_negate(float32 a);
float32 float32_set_sign(float32 a, bool negative);

// binary64
float64 float64_add(float64 a, float64 b, int mode);
float64 float64_sub(float64 a, float64 b, int mode);
float64 float64_mul(float64 a, float64 b, int mode);
float64 float64_div(float64 a, float64 b, int mode);
float64 float64_rem(float64 a, float64 b, int mode);
float64 float64_sqrt(float64 a, int mode);
float64 float64_round_to_int(float64 a, int mode);
float32 float64_to_float32(float64 a, int mode);
bool float64_eq(float64 a, float64 b);
bool float64_le(float64 a, float64 b);
bool float64_lt(float64 a, float64 b);
bool float64_eq_signaling(float64 a, float64 b);
bool float64_le_quiet(float64 a, float64 b);
bool float64_lt_quiet(float64 a, float64 b);
bool float64_is_nan(float64 a);
bool float64_is_signaling_nan(float64 a);
bool float64_is_inf(float64 a);
bool float64_is_zero(float64 a);
bool float64_is_subnormal(float64 a);
float64 float64_make_nan();
float64 float64_make_inf();
bool float64_sign(float64 a);
float64 float64_negate(float64 a);
float64 float64_set_sign(float64 a, bool negative);

}  // namespace zelk::swflt
