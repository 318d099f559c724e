// Mid points, interval queries and the engine's copy-on-write interval
// access.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "solver/fp/fpicp.hpp"
#include "solver/fp/fpicutils.hpp"
#include "tests/solver/fp/fpic_test_support.hpp"

namespace {

using zelk::IEEEFloat;
using zelk::lbool;
using zelk::QNumber;
using zelk::Term_;
using zelk::fp::FpIcp;
using zelk::fp::FpValueElement;
using zelk::fp::FpValueInterval;
using zelk::fp::utils::pick_mid_avg;
using zelk::fp::utils::pick_mid_packed;

// Float32 by its two field widths: 8 exponent bits and 23 stored fraction bits, so a value is a
// 32-bit pattern with the sign on top.
const IEEEFloat::format kUtilF32(8, 23);

// The cases are written as raw patterns, which pins down values that decimal text would blur, such
// as the neighbour of 1 (0x3f800001) or the sign of a zero.
IEEEFloat bits32(std::uint32_t b) { return IEEEFloat::from_bits(QNumber(static_cast<long>(b)), kUtilF32); }
// Results are compared as patterns and not as floats: numeric equality would accept -0 for +0 and
// would never match a NaN.
std::uint32_t pattern_of(const IEEEFloat& v) { return static_cast<std::uint32_t>(v.get_bits().to_long()); }

// Sign bit set, exponent all ones, fraction 1: one pattern past -inf. This mirrors the bound order
// used throughout, in which NaN lies directly below -inf, then come the negatives, -0, +0, the
// positives and +inf.
constexpr std::uint32_t kNaN32 = 0xff800001u;
constexpr std::uint32_t kNegInf32 = 0xff800000u;
constexpr std::uint32_t kPosInf32 = 0x7f800000u;
constexpr std::uint32_t kNegZero32 = 0x80000000u;
constexpr std::uint32_t kMax32 = 0x7f7fffffu;

// Bounds are stored as given, without an order check, so range(2, 1) yields an empty interval, and
// the query table relies on that. The format is set by init before the bounds are overwritten.
FpValueInterval range(std::uint32_t lo, std::uint32_t hi) {
  FpValueInterval iv;
  iv.init(kUtilF32);
  iv.lo() = bits32(lo);
  iv.hi() = bits32(hi);
  return iv;
}

// The numeric mid point is (a + b) / 2 rounded down, which explains two less obvious rows: 1 and
// its upper neighbour average to 1, and -2 with 2 gives -0, not +0. Where an infinity meets zero,
// the largest finite value of that sign takes its place; two infinite arguments give +0.
TEST(FpicMidPoints, AverageMidPoint) {
  struct Case {
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t mid;
  };
  const Case cases[] = {
      {0x3f800000u, 0x40000000u, 0x3fc00000u},  // 1, 2 -> 1.5
      {0x40000000u, 0x3f800000u, 0x3fc00000u},  // either order
      {kNegInf32, kPosInf32, 0x00000000u},      // -inf, +inf -> +0
      {kPosInf32, kPosInf32, 0x00000000u},
      {kNegInf32, 0x00000000u, 0xfeffffffu},    // -max / 2
      {0x00000000u, kNegInf32, 0xfeffffffu},
      {0x3f800000u, 0x3f800001u, 0x3f800000u},  // adjacent: the lower one
      {0xc0000000u, 0x40000000u, 0x80000000u},  // -2, 2: an exact zero rounded down is -0
  };
  for (const Case& c : cases) {
    const IEEEFloat m = pick_mid_avg(bits32(c.a), bits32(c.b));
    EXPECT_EQ(pattern_of(m), c.mid) << std::hex << c.a << " " << c.b;
  }
  // -max/2 is exactly half of the largest finite value, negated.
  IEEEFloat half = IEEEFloat::max_value(kUtilF32);
  // Halving the largest finite value only lowers its exponent, 0x7f7fffff to 0x7effffff, so the
  // division is exact and the rounding mode cannot affect the expected value. The negation then
  // sets the sign bit, giving 0xfeffffff as in the table.
  half /= IEEEFloat::from_number(QNumber(2), kUtilF32, IEEEFloat::ROUND_NEAREST_EVEN);
  half.self_neg();
  EXPECT_EQ(pattern_of(pick_mid_avg(bits32(kNegInf32), bits32(0))), pattern_of(half));
  // A NaN argument hands over to the bound-order mid point.
  for (const std::uint32_t other : {kNaN32, 0x3f800000u, kNegInf32, 0xbf800000u}) {
    EXPECT_EQ(pattern_of(pick_mid_avg(bits32(kNaN32), bits32(other))),
              pattern_of(pick_mid_packed(bits32(kNaN32), bits32(other))));
  }
}

// This mid point counts representable values and not distance: between +0 and 0x00000010 it is
// 0x00000008. For neighbours it returns the second argument, and for two equal arguments the next
// value up, so arguments given in order yield a result strictly above the lower one and a range
// cut there loses values on both sides.
TEST(FpicMidPoints, BoundOrderMidPoint) {
  struct Case {
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t mid;
  };
  const Case cases[] = {
      {kNaN32, kNaN32, kNegInf32},              // one step above NaN
      {0xbf800000u, 0x3f800000u, 0x00000000u},  // -x, +x -> +0
      {0x80000000u, 0x00000000u, 0x00000000u},  // -0, +0
      {0x3f800000u, 0x3f800000u, 0x3f800001u},  // x, x -> next above
      {0x3f800000u, 0x3f800001u, 0x3f800001u},  // adjacent in order
      {0x3f800001u, 0x3f800000u, 0x3f800000u},  // adjacent reversed
      {0x00000000u, 0x00000010u, 0x00000008u},
      {0x80000010u, 0x80000000u, 0x80000008u},  // negatives count upwards
      {kNegZero32, kNegZero32, 0x00000000u},    // -0 steps to +0
  };
  for (const Case& c : cases) {
    const IEEEFloat m = pick_mid_packed(bits32(c.a), bits32(c.b));
    EXPECT_EQ(pattern_of(m), c.mid) << std::hex << c.a << " " << c.b;
  }
}

TEST(FpicMidPoints, MidPointsAcrossZeroStayInsideTheRange) {
  // Lower and upper ends of one range in the bound order, across the zeros.
  const std::uint32_t lows[] = {kNaN32, kNegInf32, 0xc2000000u, 0x80000001u, kNegZero32};
  // At least +0 lies between each low and each high, so no pair is adjacent. That is why the mid
  // point can be required to be strictly above the low end in both argument orders, which does not
  // hold for reversed neighbours.
  const std::uint32_t highs[] = {0x00000001u, 0x3f800000u, kMax32, kPosInf32};
  for (const std::uint32_t lo : lows) {
    for (const std::uint32_t hi : highs) {
      for (const bool reversed : {false, true}) {
        const IEEEFloat a = bits32(reversed ? hi : lo);
        const IEEEFloat b = bits32(reversed ? lo : hi);
        const IEEEFloat m = pick_mid_packed(a, b);
        EXPECT_TRUE(IEEEFloat::Packed(bits32(lo)) < IEEEFloat::Packed(m)) << std::hex << lo << " " << hi;
        EXPECT_FALSE(IEEEFloat::Packed(bits32(hi)) < IEEEFloat::Packed(m)) << std::hex << lo << " " << hi;
      }
    }
  }
}

TEST(FpicMidPoints, EveryPairOfASmallFormatSplitsInsideItsRange) {
  // Six bits in all: sign (32), three exponent bits and two fraction bits. Magnitude 28 is binary
  // 11100, which is infinity; 29 to 31 would be further NaN patterns and are left out, as one NaN
  // stands for them.
  const IEEEFloat::format f(3, 2);
  std::vector<IEEEFloat> vals;  // every value once, in the bound order
  IEEEFloat nan(f, IEEEFloat::ROUND_NEAREST_EVEN);
  nan.self_nan();
  vals.push_back(nan);
  // With the sign bit set, a falling magnitude is a rising value, so this loop runs from -inf to
  // -0 and the next from +0 to +inf. The index in vals is then the rank in the bound order.
  for (long mag = 28; mag >= 0; --mag) vals.push_back(IEEEFloat::from_bits(QNumber(32 + mag), f));
  for (long mag = 0; mag <= 28; ++mag) vals.push_back(IEEEFloat::from_bits(QNumber(mag), f));
  using P = IEEEFloat::Packed;
  for (std::size_t i = 0; i < vals.size(); ++i) {
    for (std::size_t j = 0; j < vals.size(); ++j) {
      // Equal arguments step to the next value above, which is outside the closed range, so the
      // checks below would not apply.
      if (i == j) continue;
      const std::size_t lo = std::min(i, j);
      const std::size_t hi = std::max(i, j);
      // In the bound order: inside the closed range, and above its lower
      // end when the arguments come in order.
      const IEEEFloat m = pick_mid_packed(vals[i], vals[j]);
      EXPECT_FALSE(P(m) < P(vals[lo])) << i << " " << j;
      EXPECT_FALSE(P(vals[hi]) < P(m)) << i << " " << j;
      // Reversed arguments are exempt from the strict check because reversed neighbours return the
      // lower end itself.
      if (i < j) {
        EXPECT_TRUE(P(vals[i]) < P(m)) << i << " " << j;
      }
      // The average, for two numbers, lies between them numerically.
      if (vals[i].is_nan() || vals[j].is_nan()) continue;
      const IEEEFloat avg = pick_mid_avg(vals[i], vals[j]);
      // These comparisons are numeric, so unlike the Packed ones they do not tell -0 from +0.
      EXPECT_TRUE(vals[lo] <= avg && avg <= vals[hi]) << vals[i].to_str() << " " << vals[j].to_str() << " -> " << avg.to_str();
    }
  }
}

// An answer is l_True or l_False when it holds for the whole interval and l_Undef when the
// interval leaves it open. A NaN-only interval has no known sign but is certainly not infinite,
// and the empty [2, 1] still answers l_False throughout, so callers must ask for emptiness
// separately.
TEST(FpicIntervalQueries, SignInfinityAndZero) {
  struct Case {
    FpValueInterval iv;
    lbool nan;
    lbool sign;
    lbool inf;
  };
  FpValueInterval whole;
  whole.init(kUtilF32);
  const Case cases[] = {
      {whole, zelk::l_Undef, zelk::l_Undef, zelk::l_Undef},
      {range(kNegInf32, kNegInf32), zelk::l_False, zelk::l_True, zelk::l_True},
      {range(0xc0400000u, 0x40a00000u), zelk::l_False, zelk::l_Undef, zelk::l_False},  // [-3, 5]
      {range(0x3f800000u, 0x40000000u), zelk::l_False, zelk::l_False, zelk::l_False},  // [1, 2]
      {range(0x3f800000u, kPosInf32), zelk::l_False, zelk::l_False, zelk::l_Undef},
      {range(kNaN32, kNaN32), zelk::l_True, zelk::l_Undef, zelk::l_False},
      {range(0x40000000u, 0x3f800000u), zelk::l_False, zelk::l_False, zelk::l_False},  // empty
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].iv.get_nan(), cases[i].nan) << i;
    // The engine's own query is a plain bool that is true only for certain NaN: an interval that
    // merely may be NaN, such as the whole range, gives false here and l_Undef from get_nan.
    EXPECT_EQ(FpIcp::is_nan(cases[i].iv), cases[i].nan == zelk::l_True) << i;
    EXPECT_EQ(FpIcp::get_sign(cases[i].iv), cases[i].sign) << i;
    EXPECT_EQ(FpIcp::is_inf(cases[i].iv), cases[i].inf) << i;
  }
  EXPECT_TRUE(FpIcp::contains_zero(bits32(kNegZero32), bits32(kNegZero32)));
  EXPECT_FALSE(FpIcp::contains_zero(bits32(0xc0a00000u), bits32(0xbf800000u)));
  EXPECT_TRUE(FpIcp::contains_zero(bits32(0xbf800000u), bits32(0x3f800000u)));
  // Minimum and maximum follow the bound order: the two zeros are distinct, with -0 the smaller,
  // and NaN is smaller than -inf.
  EXPECT_EQ(pattern_of(FpIcp::get_max(bits32(kNegZero32), bits32(0))), 0u);
  EXPECT_EQ(pattern_of(FpIcp::get_min(bits32(kNegZero32), bits32(0))), kNegZero32);
  EXPECT_EQ(pattern_of(FpIcp::get_min(bits32(kNaN32), bits32(kNegInf32))), kNaN32);
}

// The bench is a base class, so its term manager and engine exist before the member initialisers
// below call var. The second variable has another format, so that the empty write is checked for
// more than Float32.
class FpicAccessTest : public ::testing::Test, protected fpic_test::IcpBench {
 protected:
  const Term_* x = var("x", 8, 23);
  const Term_* h = var("h", 5, 10);
};

TEST_F(FpicAccessTest, ReadsAddFullRangesAndWritesCopyOnce) {
  EXPECT_EQ(base.size(), 0u);
  FpValueInterval whole;
  whole.init(kUtilF32);
  EXPECT_EQ(icp.domain(x).to_str(), whole.to_str());
  // The read itself stored the full range in the caller's value, yet it does not count as a write.
  EXPECT_EQ(base.size(), 1u);
  EXPECT_TRUE(icp.written().empty());
  icp.set_upper(x, bits32(0x40400000u));
  EXPECT_EQ(icp.written().size(), 1u);
  EXPECT_EQ(pattern_of(icp.domain(x).hi()), 0x40400000u);
  EXPECT_EQ(base[x].to_str(), whole.to_str());  // the caller's value is only read
  icp.set_lower(x, bits32(0x3f800000u));
  // The second write reuses the copy made by the first, so the term is listed once and the upper
  // bound 3 is kept beside the new lower bound 1.
  EXPECT_EQ(icp.written().size(), 1u);
  EXPECT_EQ(pattern_of(icp.domain(x).lo()), 0x3f800000u);
  EXPECT_EQ(&icp.get_base_interval(x), &base[x]);
  // A new propagation starts from the caller's value again.
  icp.set_base(&base);
  EXPECT_TRUE(icp.written().empty());
  EXPECT_EQ(icp.domain(x).to_str(), whole.to_str());
}

TEST_F(FpicAccessTest, NanAndEmptyWrites) {
  // The engine was given base by address in the bench's constructor, and x has not been written
  // yet, so this assignment is what the next access finds.
  base[x] = range(kNaN32, 0x40400000u);  // [NaN, 3]
  icp.set_nan(x, false);
  // Excluding NaN moves the lower bound one place up the bound order, from NaN to -inf, and leaves
  // the upper bound alone.
  EXPECT_EQ(pattern_of(icp.domain(x).lo()), kNegInf32);
  EXPECT_EQ(pattern_of(icp.domain(x).hi()), 0x40400000u);
  icp.set_nan(x, false);  // no NaN left: nothing changes
  EXPECT_EQ(pattern_of(icp.domain(x).lo()), kNegInf32);
  // x can no longer be NaN: "x is NaN" leaves nothing, it does not widen x.
  icp.set_nan(x, true);
  EXPECT_TRUE(icp.domain(x).is_empty());
  EXPECT_EQ(icp.domain(x).get_nan(), zelk::l_False);
  // From the caller's [NaN, 3] again, the same write keeps NaN only.
  icp.set_base(&base);
  icp.set_nan(x, true);
  EXPECT_TRUE(FpIcp::is_nan(icp.domain(x)));
  EXPECT_TRUE(icp.domain(x).singleton());
  for (const Term_* t : {x, h}) {
    icp.set_empty(t);
    const FpValueInterval& iv = icp.domain(t);
    EXPECT_TRUE(iv.hi().is_zero());
    EXPECT_FALSE(iv.hi().get_sign());
    // The empty interval has one fixed form, [least positive subnormal, +0]: its lower bound is a
    // single step above its upper one. The expected lower bound is found by stepping up from +0,
    // which works for either format.
    IEEEFloat tiny = iv.hi();
    tiny.next_representable(true);
    EXPECT_TRUE(IEEEFloat::Packed(iv.lo()) == IEEEFloat::Packed(tiny));
    EXPECT_TRUE(iv.is_empty());
    // Neither bound is NaN, so an emptied term cannot be mistaken for one that may still be NaN.
    EXPECT_EQ(iv.get_nan(), zelk::l_False);
  }
}

}  // namespace
