// The bound order of IEEE values, the one-step moves that keep the zeros
// apart and the extreme finite values, in the native formats and in a small
// format held as exact numbers.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "solver/base/bvnumber.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/base/qnumber.hpp"

namespace {

using zelk::IEEEFloat;
using zelk::QNumber;
using Packed = IEEEFloat::Packed;

const IEEEFloat::format kF32(8, 23);
const IEEEFloat::format kF64(11, 52);
const IEEEFloat::format kTiny(3, 2);

IEEEFloat pattern(std::uint64_t bits, IEEEFloat::format f) {
  return IEEEFloat::from_bits(QNumber(static_cast<long>(bits)), f);
}

std::uint64_t bits_of(const IEEEFloat& v) {
  return static_cast<std::uint64_t>(v.get_bits().to_long());
}

// Every non-NaN pattern of a format, plus the canonical NaN, listed in the
// bound order: NaN, -inf, negatives by decreasing magnitude, -0, +0,
// positives by increasing magnitude, +inf.
std::vector<IEEEFloat> ordered_values(IEEEFloat::format f) {
  const std::uint64_t sign = std::uint64_t{1} << (f.e + f.m);
  const std::uint64_t inf = ((std::uint64_t{1} << f.e) - 1) << f.m;
  std::vector<IEEEFloat> out;
  IEEEFloat nan(f, IEEEFloat::ROUND_NEAREST_EVEN);
  nan.self_nan();
  out.push_back(nan);
  for (std::uint64_t mag = inf + 1; mag-- > 0;) out.push_back(pattern(sign | mag, f));
  for (std::uint64_t mag = 0; mag <= inf; ++mag) out.push_back(pattern(mag, f));
  return out;
}

TEST(IeeeFloatPacked, OrdersEveryValueOfASmallFormatTotally) {
  for (const IEEEFloat::format& f : {kTiny, IEEEFloat::format(2, 3)}) {
    const std::vector<IEEEFloat> vals = ordered_values(f);
    for (std::size_t i = 0; i < vals.size(); ++i) {
      for (std::size_t j = 0; j < vals.size(); ++j) {
        EXPECT_EQ(Packed(vals[i]) < Packed(vals[j]), i < j) << i << " " << j;
        EXPECT_EQ(Packed(vals[i]) == Packed(vals[j]), i == j) << i << " " << j;
      }
    }
  }
}

TEST(IeeeFloatPacked, NativeFormatsAgreeWithTheExactRepresentation) {
  // Landmarks of binary32 by pattern, in bound order.
  const std::vector<std::uint64_t> f32 = {0xff800001u, 0xff800000u, 0xbf800000u, 0x80000001u,
                                          0x80000000u, 0x00000000u, 0x00000001u, 0x3f800000u,
                                          0x7f7fffffu, 0x7f800000u};
  for (std::size_t i = 0; i < f32.size(); ++i) {
    for (std::size_t j = 0; j < f32.size(); ++j) {
      const IEEEFloat a = pattern(f32[i], kF32);
      const IEEEFloat b = pattern(f32[j], kF32);
      ASSERT_EQ(a.get_repr(), IEEEFloat::NATIVE_FLOAT32);
      IEEEFloat ga = a;
      IEEEFloat gb = b;
      ga.self_specialize_repr(IEEEFloat::GENERAL);
      gb.self_specialize_repr(IEEEFloat::GENERAL);
      EXPECT_EQ(Packed(a) < Packed(b), i < j);
      EXPECT_EQ(Packed(ga) < Packed(gb), i < j);
      EXPECT_EQ(Packed(a) == Packed(b), i == j);
    }
  }
  const IEEEFloat m0 = pattern(0x8000000000000000ull, kF64);
  const IEEEFloat p0 = pattern(0, kF64);
  EXPECT_TRUE(Packed(m0) < Packed(p0));
  EXPECT_FALSE(Packed(p0) < Packed(m0));
}

// NaN (every NaN pattern reads as the one NaN), the infinities, zeros and
// extremes of both native formats, listed in bound order: the native and the
// general representation of each pair compare as their places in the list do.
TEST(IeeeFloatPacked, NativeComparisonsOrderNaNsInfinitiesAndZerosAsTheGeneralOnes) {
  struct Row {
    IEEEFloat::format format;
    IEEEFloat::Repr repr;
    std::vector<std::uint64_t> ordered;
  };
  const Row rows[] = {
      {kF32, IEEEFloat::NATIVE_FLOAT32,
       {0xff800001u, 0xff800000u, 0xff7fffffu,
        0x80000001u, 0x80000000u, 0x00000000u, 0x00000001u, 0x7f7fffffu, 0x7f800000u}},
      {kF64, IEEEFloat::NATIVE_FLOAT64,
       {0xfff0000000000001ull, 0xfff0000000000000ull, 0xffefffffffffffffull, 0xbff0000000000000ull,
        0x8000000000000001ull, 0x8000000000000000ull, 0x0000000000000000ull,
        0x0000000000000001ull, 0x3ff0000000000000ull, 0x7fefffffffffffffull,
        0x7ff0000000000000ull}},
  };
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.ordered.size(); ++i) {
      for (std::size_t j = 0; j < row.ordered.size(); ++j) {
        const IEEEFloat a = pattern(row.ordered[i], row.format);
        const IEEEFloat b = pattern(row.ordered[j], row.format);
        ASSERT_EQ(a.get_repr(), row.repr);
        IEEEFloat ga = a;
        IEEEFloat gb = b;
        ga.self_specialize_repr(IEEEFloat::GENERAL);
        gb.self_specialize_repr(IEEEFloat::GENERAL);
        const int want = i < j ? -1 : (i == j ? 0 : 1);
        EXPECT_EQ(Packed::compare(a, b), want) << std::hex << row.ordered[i] << " " << row.ordered[j];
        EXPECT_EQ(Packed::compare(ga, gb), want) << std::hex << row.ordered[i] << " " << row.ordered[j];
      }
    }
  }
}

TEST(IeeeFloatPacked, WideFormatsAndMixedRepresentationsFollowTheSameOrder) {
  // Quadruple precision: patterns beyond a machine word.
  const IEEEFloat::format quad(15, 112);
  auto make = [&](int which) {
    IEEEFloat v(quad, IEEEFloat::ROUND_NEAREST_EVEN);
    switch (which) {
      case 0: v.self_nan(); break;
      case 1: v.self_inf(true); break;
      case 2: v = IEEEFloat::from_number(QNumber(-3), quad, IEEEFloat::ROUND_NEAREST_EVEN); break;
      case 3: v.self_zero(true); break;
      case 4: v.self_zero(false); break;
      case 5: v = IEEEFloat::max_subnormal_value(quad); break;
      case 6: v = IEEEFloat::max_value(quad); break;
      default: v.self_inf(false); break;
    }
    return v;
  };
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const IEEEFloat a = make(i);
      const IEEEFloat b = make(j);
      EXPECT_EQ(Packed(a) < Packed(b), i < j) << i << " " << j;
      EXPECT_EQ(Packed(a) == Packed(b), i == j) << i << " " << j;
    }
  }
  // A native value against the same format held as an exact number.
  IEEEFloat general_one = pattern(0x3f800000u, kF32);
  general_one.self_specialize_repr(IEEEFloat::GENERAL);
  EXPECT_TRUE(Packed(pattern(0xbf800000u, kF32)) < Packed(general_one));
  EXPECT_TRUE(Packed(pattern(0x3f800000u, kF32)) == Packed(general_one));
}

TEST(IeeeFloatPacked, StepsTellTheZerosApartOnlyWhenAsked) {
  struct Case {
    std::uint64_t from;
    bool up;
    bool signed_zeros;
    std::uint64_t to;
  };
  const Case cases[] = {
      {0x80000000u, true, true, 0x00000000u},   // -0 up to +0
      {0x80000000u, true, false, 0x00000001u},  // -0 up to the least subnormal
      {0x00000000u, false, true, 0x80000000u},  // +0 down to -0
      {0x00000000u, false, false, 0x80000001u},
      {0x7f800000u, true, true, 0x7f800000u},   // +inf stays
      {0xff800001u, true, true, 0xff800001u},   // NaN stays
      {0xff800000u, true, false, 0xff7fffffu},  // -inf up to -max
      {0x7f800000u, false, false, 0x7f7fffffu},
      {0x007fffffu, true, true, 0x00800000u},   // largest subnormal to least normal
      {0x80000001u, true, true, 0x80000000u},   // -least subnormal up to -0
      {0x3f800000u, false, true, 0x3f7fffffu},
  };
  for (const Case& c : cases) {
    for (const IEEEFloat::Repr repr : {IEEEFloat::NATIVE_FLOAT32, IEEEFloat::GENERAL}) {
      IEEEFloat v = pattern(c.from, kF32);
      v.self_specialize_repr(repr);
      if (c.up)
        v.increment(c.signed_zeros);
      else
        v.decrement(c.signed_zeros);
      EXPECT_EQ(bits_of(v), c.to) << std::hex << c.from << " repr " << repr;
    }
  }
}

TEST(IeeeFloatPacked, ExtremeFiniteValuesOfAFormat) {
  const IEEEFloat max32 = IEEEFloat::max_value(kF32);
  EXPECT_EQ(bits_of(max32), 0x7f7fffffu);
  // 3.4028234663852886e38, exactly (2 - 2^-23) * 2^127.
  EXPECT_EQ(max32.to_number(), QNumber::from_str("340282346638528859811704183484516925440"));
  EXPECT_EQ(bits_of(IEEEFloat::max_subnormal_value(kF32)), 0x007fffffu);
  const IEEEFloat max64 = IEEEFloat::max_value(kF64);
  EXPECT_EQ(bits_of(max64), 0x7fefffffffffffffull);
  // 1.7976931348623157e308, exactly (2^53 - 1) * 2^971.
  QNumber max64_exact = zelk::BVNumber::pow2(53);
  max64_exact -= QNumber(1);
  max64_exact *= zelk::BVNumber::pow2(971);
  EXPECT_EQ(max64.to_number(), max64_exact);
  EXPECT_EQ(bits_of(IEEEFloat::max_value(kTiny)), 0x1bu);  // exponent 110, fraction 11
  EXPECT_EQ(bits_of(IEEEFloat::max_subnormal_value(kTiny)), 0x3u);
  EXPECT_EQ(IEEEFloat::max_value(kTiny).to_number(), QNumber(14));
  // One step above the largest finite value is +inf, above the largest
  // subnormal the least normal.
  for (const IEEEFloat::format& f : {kF32, kF64, kTiny}) {
    IEEEFloat v = IEEEFloat::max_value(f);
    v.increment(true);
    EXPECT_TRUE(v.is_inf());
    IEEEFloat s = IEEEFloat::max_subnormal_value(f);
    EXPECT_TRUE(s.is_subnormal());
    s.increment(true);
    EXPECT_TRUE(s.is_normal());
  }
}

}  // namespace
