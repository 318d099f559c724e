// The projections of rounded arithmetic: a table of fixed cases over Float32
// (special values, NaN guards, exact evaluation, directed inverse rounding),
// and a property check over a small format: for random operand intervals and
// random points inside them, in every rounding mode, no projection removes
// the point of a satisfied atom, whose result comes from folding the
// operation as a constant term.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fp_folding_manager.hpp"
#include "fpicp_test_values.hpp"
#include "solver/fp/fp_value_interval.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/fp/fpicp.hpp"
#include "solver/fp/fpicp_sqrt.hpp"

namespace zelk::fp {
namespace {

using F = IEEEFloat;
using Proj = const Term_* (FpIcp::*)(const FpIcp::ProjData&);

// The tables write bounds as numbers, fractions such as 1/8, infinities, nan, or a hexadecimal bit
// pattern for a neighbour of a round number: 0x3fffffff is the Float32 value just below 2.
F arith_value(const std::string& text, const F::format& f) { return fpicp_test::value_of(text, f); }

std::string arith_text(const FpValueInterval& iv) {
  return "[" + iv.lo().to_str() + ", " + iv.hi().to_str() + "]";
}

// Equality in the bound order, where NaN equals NaN and -0 differs from +0. Numeric equality would
// reject the first and miss a wrong zero sign.
bool arith_same(const F& a, const F& b) { return F::Packed(a) == F::Packed(b); }

// One engine over three Float32 variables x, y, z and a rounding term.
class ArithFixture {
 public:
  // Members are built in declaration order: the domain takes the address of the manager and the
  // engine refers to the domain, so fm_, domain_ and icp_ must stay declared in that order. The
  // property tests pass a small format in place of Float32.
  explicit ArithFixture(const F::format& f = F::format(8, 23))
      : f_(f), domain_(&fm_.tm), icp_(nullptr, domain_, true, 0) {
    x_ = var("x");
    y_ = var("y");
    z_ = var("z");
    rm_var_ = fm_.tm.make_constant(fm_.tm.make_symbol("r", fm_.tm.get_fprounding_type()));
    icp_.set_base(&base_);
  }

  const Term_* var(const std::string& name) {
    return fm_.tm.make_constant(fm_.tm.make_symbol(name, fm_.tm.get_fp_type(f_.e, f_.m)));
  }
  // This changes the caller's intervals, not the engine's copies. A term the engine has already
  // written keeps its copy until restart, so tests set their intervals first and restart
  // afterwards.
  void set(const Term_* t, const F& lo, const F& hi) { fpicp_test::set_interval(base_, t, lo, hi); }
  void set(const Term_* t, const std::string& lo, const std::string& hi) {
    set(t, arith_value(lo, f_), arith_value(hi, f_));
  }
  // Starts a new propagation over the intervals set so far.
  void restart() { icp_.set_base(&base_); }
  // Describes the atom x = y op z, with term as the result. Tests overwrite single fields for
  // other shapes: a narrower result for conversions, no second operand for roots, and y twice for
  // y - y.
  FpIcp::ProjData data(const Term_* rounding) const {
    FpIcp::ProjData d;
    d.term = x_;
    d.first = y_;
    d.second = z_;
    d.rounding = rounding;
    return d;
  }
  // The codes 0 to 3 are also the values the engine reports for these constants, which the first
  // test checks. Other codes give a rounding variable whose value the engine does not know.
  const Term_* rounding(int code) {
    switch (code) {
      case 0: return fm_.tm.make_fprounding_even();
      case 1: return fm_.tm.make_fprounding_zero();
      case 2: return fm_.tm.make_fprounding_plus_inf();
      case 3: return fm_.tm.make_fprounding_minus_inf();
      default: return rm_var_;
    }
  }

  fp_test::FoldingManager fm_;
  F::format f_;
  FpIntervalDomain domain_;
  FpIcp icp_;
  FpValueElement base_;
  const Term_* x_;
  const Term_* y_;
  const Term_* z_;
  const Term_* rm_var_;
};

TEST(FpIcpArithTest, RoundingOfAnAtom) {
  ArithFixture fx;
  for (int code = 0; code < 4; ++code) {
    // The flag tells whether the mode is wanted for a lower or an upper bound; for a constant
    // rounding term it makes no difference.
    EXPECT_EQ(fx.icp_.get_rounding(fx.rounding(code), true), code);
    EXPECT_EQ(fx.icp_.get_rounding(fx.rounding(code), false), code);
  }
  // Not known: lower bounds round down, upper bounds up.
  EXPECT_EQ(fx.icp_.get_rounding(fx.rm_var_, true), F::ROUND_TOWARD_NEGATIVE);
  EXPECT_EQ(fx.icp_.get_rounding(fx.rm_var_, false), F::ROUND_TOWARD_POSITIVE);
  // Once the term has a value, the directed fallback no longer applies and both bounds use that
  // value.
  fx.icp_.set_rounding_value(fx.rm_var_, F::ROUND_TOWARD_ZERO);
  EXPECT_EQ(fx.icp_.get_rounding(fx.rm_var_, true), F::ROUND_TOWARD_ZERO);
  EXPECT_EQ(fx.icp_.get_rounding(fx.rm_var_, false), F::ROUND_TOWARD_ZERO);
}

// To bound an operand from a result, theta_round first moves the result one value outwards, since
// rounding may have hidden that much, then applies the inverse operation. If that is exact, the
// moved bound itself is excluded and the answer goes one value back inwards. In the first row
// 0.99999994 - 0.5 is exactly 0x3efffffe, so the bound is 0x3effffff.
TEST(FpIcpArithTest, DirectedInverseRounding) {
  ArithFixture fx;
  const F::format f32(8, 23);
  const F one = arith_value("1", f32);
  const F half = arith_value("1/2", f32);
  struct Case {
    FpIcp::operation op;
    // True asks for a lower bound: the first operand steps down and the result is rounded up.
    // False mirrors this for an upper bound.
    bool up;
    F a;
    F b;
    long expected_bits;
  };
  const Case cases[] = {
      // 1 steps to 0.99999994, minus 0.5 is exact: one value above it.
      {FpIcp::OP_SUB, true, one, half, 0x3effffffL},
      // 1 steps to 1.00000012, minus 0.5 is exact: one value below it.
      {FpIcp::OP_SUB, false, one, half, 0x3f000001L},
      // A zero operand of a sum takes no step.
      {FpIcp::OP_ADD, true, arith_value("0", f32), arith_value("3", f32), 0x40400000L},
      // A zero product bound is stepped past both zeros: -least subnormal / 2.
      {FpIcp::OP_DIV, true, arith_value("0", f32), arith_value("2", f32), 0x80000000L},
  };
  for (const Case& c : cases) {
    const F r = fx.icp_.theta_round(c.op, c.up, c.a, c.b, true);
    // Bits are compared because the division row expects -0, which is numerically equal to +0.
    EXPECT_EQ(r.get_bits(), QNumber(c.expected_bits))
        << c.op << " " << c.up << " " << c.a.to_str() << " " << c.b.to_str() << " -> "
        << r.to_str();
  }
}

// One projection applied to fixed intervals; "=" keeps an interval, "empty"
// expects an emptied one.
struct ArithCase {
  const char* name;
  Proj proj;
  int rounding;  // 0-3 a constant, 4 an unknown rounding term
  // Each pair is a lower and an upper bound, in the text form that arith_value reads.
  const char* x[2];
  const char* y[2];
  const char* z[2];
  const char* x_after[2];
  const char* y_after[2];
  const char* z_after[2];
};

// clang-format off
#define KEEP {"=", "="}
// The full range: NaN is the least bound, so this interval still allows NaN as well as every
// number.
#define ALL {"nan", "+inf"}
// Each row changes at most one interval, the one its projection is for. In "addend from sum", x is
// [4, 6] and z is [1, 2]. The lower bound of y starts from 4, stepped down to 4 - 2^-22; minus 2
// this is exactly 0x3ffffffe, and one value up gives 0x3fffffff. The upper bound starts from 6
// stepped up, minus 1 is exactly 0x40a00001, and one value down gives 5.
const ArithCase kArithCases[] = {
    {"inf plus -inf is NaN", &FpIcp::proj_add_direct, 4, ALL, {"+inf", "+inf"}, {"-inf", "-inf"},
     {"nan", "nan"}, KEEP, KEEP},
    {"inf plus finite is inf", &FpIcp::proj_add_direct, 4, ALL, {"+inf", "+inf"}, {"1", "2"},
     {"+inf", "+inf"}, KEEP, KEEP},
    {"inf plus maybe -inf computes bounds", &FpIcp::proj_add_direct, 4, ALL, {"+inf", "+inf"},
     {"-inf", "5"}, KEEP, KEEP, KEEP},
    {"opposite infinities keep NaN", &FpIcp::proj_add_direct, 4, ALL, {"-inf", "0"}, {"0", "+inf"},
     KEEP, KEEP, KEEP},
    {"sum of finite ranges", &FpIcp::proj_add_direct, 0, ALL, {"1", "2"}, {"3", "4"}, {"4", "6"},
     KEEP, KEEP},
    {"difference may be NaN", &FpIcp::proj_sub_direct, 4, ALL, {"1", "+inf"}, {"1", "+inf"},
     KEEP, KEEP, KEEP},
    {"difference bounded below", &FpIcp::proj_sub_direct, 4, ALL, {"1", "+inf"}, {"-inf", "-1"},
     {"2", "+inf"}, KEEP, KEEP},
    {"product may be NaN", &FpIcp::proj_mul_direct, 4, ALL, {"1", "+inf"}, {"-1", "1"},
     KEEP, KEEP, KEEP},
    {"product of finite ranges", &FpIcp::proj_mul_direct, 4, ALL, {"1", "2"}, {"-1", "1"},
     {"-2", "2"}, KEEP, KEEP},
    {"inf times zero is NaN", &FpIcp::proj_mul_direct, 4, ALL, {"+inf", "+inf"}, {"0", "0"},
     {"nan", "nan"}, KEEP, KEEP},
    {"inf times positive is inf", &FpIcp::proj_mul_direct, 4, ALL, {"+inf", "+inf"}, {"2", "3"},
     {"+inf", "+inf"}, KEEP, KEEP},
    {"-0 times positive is -0", &FpIcp::proj_mul_direct, 4, ALL, {"-0", "-0"}, {"1", "5"},
     {"-0", "-0"}, KEEP, KEEP},
    {"division by +0", &FpIcp::proj_div_direct, 4, ALL, {"1", "2"}, {"0", "0"}, {"+inf", "+inf"},
     KEEP, KEEP},
    {"zero over zero", &FpIcp::proj_div_direct, 4, ALL, {"-0", "0"}, {"0", "0"}, {"nan", "nan"},
     KEEP, KEEP},
    {"divisor holding zero", &FpIcp::proj_div_direct, 4, ALL, {"1", "2"}, {"-1", "1"}, KEEP, KEEP,
     KEEP},
    {"finite over inf is zero", &FpIcp::proj_div_direct, 4, ALL, {"1", "2"}, {"-inf", "-inf"},
     {"-0", "-0"}, KEEP, KEEP},
    {"quotient of positive ranges", &FpIcp::proj_div_direct, 0, ALL, {"1", "4"}, {"2", "8"},
     {"1/8", "2"}, KEEP, KEEP},
    {"inverse with maybe-NaN operand", &FpIcp::proj_add_inv1, 4, ALL, ALL, {"1", "2"}, KEEP, KEEP,
     KEEP},
    {"inverse of a NaN result", &FpIcp::proj_add_inv1, 0, {"nan", "nan"}, ALL, {"1", "1"}, KEEP,
     KEEP, KEEP},
    {"addend from sum", &FpIcp::proj_add_inv1, 0, {"4", "6"}, ALL, {"1", "2"}, KEEP,
     {"0x3fffffff", "5"}, KEEP},
    {"second addend from sum", &FpIcp::proj_add_inv2, 0, {"4", "6"}, {"1", "2"}, ALL, KEEP, KEEP,
     {"0x3fffffff", "5"}},
    {"zero sum and zero addend", &FpIcp::proj_add_inv1, 0, {"0", "0"}, ALL, {"0", "0"}, KEEP,
     {"-0", "0"}, KEEP},
    {"minuend from difference", &FpIcp::proj_sub_inv1, 0, {"1", "2"}, ALL, {"3", "4"}, KEEP,
     {"4", "6"}, KEEP},
    {"subtrahend from difference", &FpIcp::proj_sub_inv2, 0, {"1", "2"}, {"3", "4"}, ALL, KEEP,
     KEEP, {"0x3f7ffffb", "0x40400001"}},
    {"factor from product", &FpIcp::proj_mul_inv1, 0, {"4", "8"}, ALL, {"2", "2"}, KEEP,
     {"2", "4"}, KEEP},
    {"factor beside a zero", &FpIcp::proj_mul_inv1, 0, {"4", "8"}, ALL, {"-1", "2"}, KEEP, KEEP,
     KEEP},
    {"factor beside an infinity", &FpIcp::proj_mul_inv1, 0, {"+inf", "+inf"}, ALL,
     {"1", "+inf"}, KEEP, KEEP, KEEP},
    {"dividend from quotient", &FpIcp::proj_div_inv1, 0, {"2", "3"}, ALL, {"2", "2"}, KEEP,
     {"4", "6"}, KEEP},
    {"divisor from quotient", &FpIcp::proj_div_inv2, 0, {"2", "4"}, {"8", "8"}, ALL, KEEP, KEEP,
     {"0x3ffffffe", "0x40800001"}},
    {"divisor beside an infinite quotient", &FpIcp::proj_div_inv2, 0, {"1", "+inf"}, {"8", "8"},
     ALL, KEEP, KEEP, KEEP},
    {"exact sum outside the result", &FpIcp::proj_add_direct, 0, {"0", "4"}, {"2", "2"},
     {"3", "3"}, {"empty", ""}, KEEP, KEEP},
    {"exact sum fixes the result", &FpIcp::proj_add_direct, 0, {"0", "10"}, {"2", "2"},
     {"3", "3"}, {"5", "5"}, KEEP, KEEP},
    {"exact sum checked from an inverse", &FpIcp::proj_add_inv1, 0, {"0", "10"}, {"2", "2"},
     {"3", "3"}, KEEP, KEEP, KEEP},
    {"exact sum refutes from an inverse", &FpIcp::proj_add_inv1, 0, {"6", "10"}, {"2", "2"},
     {"3", "3"}, KEEP, {"empty", ""}, KEEP},
    {"negation of maybe-NaN", &FpIcp::proj_neg_direct, 4, ALL, {"nan", "5"}, ALL, KEEP, KEEP, KEEP},
    {"negation of a range", &FpIcp::proj_neg_direct, 4, ALL, {"-inf", "5"}, ALL, {"-5", "+inf"},
     KEEP, KEEP},
    {"conversion keeps the range without NaN", &FpIcp::proj_cast_direct, 4, ALL, {"1", "2"}, ALL,
     {"1", "2"}, KEEP, KEEP},
    {"conversion backwards one step outwards", &FpIcp::proj_cast_inv, 0, {"1", "2"}, ALL, ALL, KEEP,
     {"0x3f7fffff", "0x40000001"}, KEEP},
    {"conversion of NaN", &FpIcp::proj_cast_direct, 0, ALL, {"nan", "nan"}, ALL, {"nan", "nan"},
     KEEP, KEEP},
    // A NaN operand makes the result NaN; a result that cannot be NaN
    // is then empty, not widened back to NaN.
    {"sum of NaN into a result without NaN", &FpIcp::proj_add_direct, 0, {"1", "2"},
     {"nan", "nan"}, ALL, {"empty", ""}, KEEP, KEEP},
    {"negation of NaN into a result without NaN", &FpIcp::proj_neg_direct, 4, {"1", "2"},
     {"nan", "nan"}, ALL, {"empty", ""}, KEEP, KEEP},
    {"conversion of NaN into a result without NaN", &FpIcp::proj_cast_direct, 0, {"-inf", "2"},
     {"nan", "nan"}, ALL, {"empty", ""}, KEEP, KEEP},
    {"negation backwards", &FpIcp::proj_neg_inv, 4, {"1", "3"}, ALL, ALL, KEEP, {"-3", "-1"},
     KEEP},
};
#undef KEEP
#undef ALL
// clang-format on

TEST(FpIcpArithTest, ProjectionCases) {
  for (const ArithCase& c : kArithCases) {
    // A fresh engine for each row, so no narrowed copy from an earlier row can hide or cause a
    // change.
    ArithFixture fx;
    fx.set(fx.x_, c.x[0], c.x[1]);
    fx.set(fx.y_, c.y[0], c.y[1]);
    fx.set(fx.z_, c.z[0], c.z[1]);
    fx.restart();
    const FpIcp::ProjData d = fx.data(fx.rounding(c.rounding));
    // A projection returns the term whose interval it changed, or null if it changed none; the
    // checks below compare this with the intervals themselves.
    const Term_* changed = (fx.icp_.*(c.proj))(d);
    const Term_* terms[3] = {fx.x_, fx.y_, fx.z_};
    const char* const* before[3] = {c.x, c.y, c.z};
    const char* const* after[3] = {c.x_after, c.y_after, c.z_after};
    int narrowed = 0;
    for (int i = 0; i < 3; ++i) {
      const FpValueInterval& iv = fx.icp_.domain(terms[i]);
      const std::string want = after[i][0];
      SCOPED_TRACE(std::string(c.name) + " term " + std::to_string(i) + " " + arith_text(iv));
      // This must come before the bounds are read as values: an "empty" row has no bounds, only
      // the marker and an empty text.
      if (want == "empty") {
        EXPECT_TRUE(iv.is_empty());
        EXPECT_EQ(changed, terms[i]);
        ++narrowed;
        continue;
      }
      const bool keep = want == "=";
      // A kept interval is compared with its starting bounds, so a projection that also touches
      // another term fails here even when the term it returns is right.
      const char* const* bounds = keep ? before[i] : after[i];
      EXPECT_TRUE(arith_same(iv.lo(), arith_value(bounds[0], fx.f_)));
      EXPECT_TRUE(arith_same(iv.hi(), arith_value(bounds[1], fx.f_)));
      if (!keep) {
        EXPECT_EQ(changed, terms[i]);
        ++narrowed;
      }
    }
    // When the row expects no change, a returned term would be a false report of progress.
    if (narrowed == 0) {
      EXPECT_EQ(changed, nullptr) << c.name;
    }
  }
}

TEST(FpIcpArithTest, FixingASpecialValue) {
  ArithFixture fx;
  fx.set(fx.x_, "-1", "1");
  fx.restart();
  // -0 lies inside [-1, 1], so the interval shrinks to that one value and the term is reported as
  // changed.
  EXPECT_EQ(fx.icp_.check_set_special(fx.x_, FpIcp::SV_MINUS_ZERO), fx.x_);
  EXPECT_TRUE(arith_same(fx.icp_.domain(fx.x_).lo(), arith_value("-0", fx.f_)));
  EXPECT_TRUE(arith_same(fx.icp_.domain(fx.x_).hi(), arith_value("-0", fx.f_)));
  // Already that value: nothing changes.
  EXPECT_EQ(fx.icp_.check_set_special(fx.x_, FpIcp::SV_MINUS_ZERO), nullptr);
  // In the bound order -0 is below +0, so [0, 1] does not hold it and fixing x to -0 must empty
  // the interval. Numerically the two zeros are equal, which is the mistake this guards against.
  fx.set(fx.x_, "0", "1");
  // Without the restart the engine would still use its copy [-0, -0] from the first part.
  fx.restart();
  EXPECT_EQ(fx.icp_.check_set_special(fx.x_, FpIcp::SV_MINUS_ZERO), fx.x_);
  EXPECT_TRUE(fx.icp_.domain(fx.x_).is_empty());
}

using RootProj = const Term_* (*)(FpIcp&, const FpIcp::ProjData&);

// The direct projection narrows the root x from y and the inverse one narrows y from x. Both are
// free functions that take the engine, hence the separate pointer type.
TEST(FpIcpArithTest, SquareRootCases) {
  struct Case {
    const char* name;
    RootProj proj;
    int rounding;
    const char* x[2];
    const char* y[2];
    const char* x_after[2];  // "=" keeps, "empty" expects an emptied interval
    const char* y_after[2];
  };
  // The zero rows follow from IEEE roots: the root of -0 is -0 and not NaN. So a NaN root allows y
  // to be NaN or at most the negative subnormal nearest zero, and a root in [-2, -1] is
  // impossible. Squaring [2, 3] under an unknown mode gives one value more on each side than [4,
  // 9]: 0x407fffff lies just below 4 and 0x41100001 just above 9.
  const Case cases[] = {
      // clang-format off
      {"root of a range", &project_sqrt_direct, 4, {"nan", "+inf"}, {"4", "9"}, {"2", "3"},
       {"=", "="}},
      {"root of negatives is NaN", &project_sqrt_direct, 4, {"nan", "+inf"}, {"-9", "-4"},
       {"nan", "nan"}, {"=", "="}},
      {"root of maybe-negative keeps NaN", &project_sqrt_direct, 4, {"nan", "+inf"}, {"-4", "9"},
       {"nan", "3"}, {"=", "="}},
      {"root of -0", &project_sqrt_direct, 0, {"nan", "+inf"}, {"-0", "-0"}, {"-0", "-0"},
       {"=", "="}},
      {"exact root refutes", &project_sqrt_direct, 0, {"3", "5"}, {"4", "4"}, {"empty", ""},
       {"=", "="}},
      {"square of a range", &project_sqrt_inverse, 4, {"2", "3"}, {"nan", "+inf"}, {"=", "="},
       {"0x407fffff", "0x41100001"}},
      {"root at zero", &project_sqrt_inverse, 4, {"0", "0"}, {"nan", "+inf"}, {"=", "="},
       {"0", "0"}},
      {"NaN root", &project_sqrt_inverse, 4, {"nan", "nan"}, {"nan", "+inf"}, {"=", "="},
       {"nan", "-0x00000001"}},
      {"negative root impossible", &project_sqrt_inverse, 4, {"-2", "-1"}, {"nan", "+inf"},
       {"=", "="}, {"empty", ""}},
      // clang-format on
  };
  for (const Case& c : cases) {
    ArithFixture fx;
    fx.set(fx.x_, c.x[0], c.x[1]);
    fx.set(fx.y_, c.y[0], c.y[1]);
    fx.restart();
    FpIcp::ProjData d = fx.data(fx.rounding(c.rounding));
    // A root has one operand, so the z that data filled in is removed.
    d.second = nullptr;
    const Term_* changed = c.proj(fx.icp_, d);
    const Term_* terms[2] = {fx.x_, fx.y_};
    const char* const* before[2] = {c.x, c.y};
    const char* const* after[2] = {c.x_after, c.y_after};
    for (int i = 0; i < 2; ++i) {
      const FpValueInterval& iv = fx.icp_.domain(terms[i]);
      SCOPED_TRACE(std::string(c.name) + " term " + std::to_string(i) + " " + arith_text(iv));
      const std::string want = after[i][0];
      if (want == "empty") {
        EXPECT_TRUE(iv.is_empty());
        EXPECT_EQ(changed, terms[i]);
        continue;
      }
      const char* const* bounds = want == "=" ? before[i] : after[i];
      EXPECT_TRUE(arith_same(iv.lo(), arith_value(bounds[0], fx.f_)));
      EXPECT_TRUE(arith_same(iv.hi(), arith_value(bounds[1], fx.f_)));
      // Only a changed interval is tied to the returned term; a kept one says nothing about it,
      // because the other term may have changed.
      if (want != "=") {
        EXPECT_EQ(changed, terms[i]);
      }
    }
  }
}

// ---- Property over a small format ------------------------------------------

const F::format kArithSmall(3, 3);
// The target of conversions: one significand bit fewer.
const F::format kArithNarrow(3, 2);

// A random non-empty interval in the bound order; sometimes with a NaN lower
// bound (the term may be NaN), sometimes a single value.
void random_interval(std::mt19937& rng, F& lo, F& hi, const F::format& f = kArithSmall) {
  // One sign bit beside the exponent and fraction: the 3, 3 format has 7 bits and so 128 patterns,
  // few enough for random draws to hit zeros, subnormals, infinities and NaN often.
  const long patterns = 1L << (f.e + f.m + 1);
  std::uniform_int_distribution<long> pick(0, patterns - 1);
  const long a = pick(rng);
  lo = F::from_bits(QNumber(a), f);
  const long b = pick(rng);
  hi = F::from_bits(QNumber(b), f);
  // NaN is the least value in the bound order and belongs only at the lower end, so a NaN drawn as
  // the upper bound is replaced by an infinity before the two are sorted.
  if (hi.is_nan()) hi.self_inf(false);
  if (F::Packed(hi) < F::Packed(lo)) std::swap(lo, hi);
  // Many patterns are NaN; this reduces the lower bound to a single one, as random_point and the
  // property loop do for points.
  if (lo.is_nan()) lo.self_nan();
  const int shape = static_cast<int>(rng() % 4);
  // One draw in four becomes a single value, which is [NaN, NaN] if the lower bound was NaN. This
  // reaches the paths for fixed operands, such as exact evaluation.
  if (shape == 0) hi = lo;
  // Another draw in four gets NaN as its lower bound, which also lets in the numbers below the old
  // lower bound.
  if (shape == 1 && !lo.is_nan()) lo.self_nan();
}

// A random value of [lo, hi] in the bound order.
F random_point(std::mt19937& rng, const F& lo, const F& hi) {
  // Draws patterns until one falls inside. The bounds must be ordered and of the small format:
  // then lo itself is among the candidates and the loop ends, while an empty interval would keep
  // it running for ever.
  for (;;) {
    const long patterns = 1L << (kArithSmall.e + kArithSmall.m + 1);
    const long p = static_cast<long>(rng() % static_cast<unsigned long>(patterns));
    F v = F::from_bits(QNumber(p), kArithSmall);
    if (v.is_nan()) v.self_nan();
    if (!(F::Packed(v) < F::Packed(lo)) && !(F::Packed(hi) < F::Packed(v))) return v;
  }
}

// Membership in the closed interval by the bound order. NaN is therefore a member only when the
// lower bound is NaN, and [0, 1] does not hold -0.
bool arith_holds(const FpValueInterval& iv, const F& v) {
  return !(F::Packed(v) < F::Packed(iv.lo())) && !(F::Packed(iv.hi()) < F::Packed(v));
}

// The folded value of the operation on constants.
F folded(ArithFixture& fx, int op, const Term_* rm, const F& y, const F& z) {
  TermManager& tm = fx.fm_.tm;
  const Term_* ty = tm.make_fp_bits_number(y.get_bits(), kArithSmall.e, kArithSmall.m);
  const Term_* tz = tm.make_fp_bits_number(z.get_bits(), kArithSmall.e, kArithSmall.m);
  const Term_* r = nullptr;
  // The numbers 0 to 5 are also indices into the ops table of the property test, with 4 (negation)
  // handled by the default branch, so the two must be changed together. Number 6, the square root,
  // is used only by the root test. A conversion alone returns a value of the narrower format.
  switch (op) {
    case 0: r = tm.make_fp_add(rm, ty, tz); break;
    case 1: r = tm.make_fp_sub(rm, ty, tz); break;
    case 2: r = tm.make_fp_mul(rm, ty, tz); break;
    case 3: r = tm.make_fp_div(rm, ty, tz); break;
    case 5: r = tm.make_fp_cast(kArithNarrow.e, kArithNarrow.m, rm, ty); break;
    case 6: r = tm.make_fp_sqrt(rm, ty); break;
    default: r = tm.make_fp_neg(ty); break;
  }
  // The expected value comes from the term manager's constant folding, independent of the
  // projections under test. A result with arguments was not folded and would give no single value
  // to read below.
  EXPECT_EQ(r->get_arity(), 0u) << "not folded: " << r->to_str();
  FpValueInterval iv;
  iv.init(&tm, r);
  // The interval of a constant holds just that value, so either bound would do.
  return iv.lo();
}

TEST(FpIcpArithTest, NoProjectionRemovesASatisfyingPoint) {
  struct OpProjections {
    Proj direct;
    Proj inv1;
    Proj inv2;
  };
  // The row number is the operation number understood by folded. Negation and conversion have one
  // operand and so no second inverse.
  const OpProjections ops[6] = {
      {&FpIcp::proj_add_direct, &FpIcp::proj_add_inv1, &FpIcp::proj_add_inv2},
      {&FpIcp::proj_sub_direct, &FpIcp::proj_sub_inv1, &FpIcp::proj_sub_inv2},
      {&FpIcp::proj_mul_direct, &FpIcp::proj_mul_inv1, &FpIcp::proj_mul_inv2},
      {&FpIcp::proj_div_direct, &FpIcp::proj_div_inv1, &FpIcp::proj_div_inv2},
      {&FpIcp::proj_neg_direct, &FpIcp::proj_neg_inv, nullptr},
      {&FpIcp::proj_cast_direct, &FpIcp::proj_cast_inv, nullptr},
  };
  // A fixed seed repeats the same draws on each run, so a failing round can be reproduced.
  std::mt19937 rng(60103);
  ArithFixture fx(kArithSmall);
  TermManager& tm = fx.fm_.tm;
  // Conversions produce a result with one fraction bit fewer, so x, of the wider format, cannot
  // stand for it.
  const Term_* narrow =
      tm.make_constant(tm.make_symbol("w", tm.get_fp_type(kArithNarrow.e, kArithNarrow.m)));
  for (int round = 0; round < 6000; ++round) {
    const int op = static_cast<int>(rng() % 6);
    const bool conversion = op == 5;
    const int mode = static_cast<int>(rng() % 4);
    // Half the atoms round by a term the engine knows nothing about.
    const bool unknown = rng() % 2 == 0;
    // Folding always uses this concrete mode, even in rounds where the engine is given the unknown
    // rounding variable. There the projection must keep the point whichever mode the variable
    // stands for.
    const Term_* rm = fx.rounding(mode);
    F lo[3], hi[3];
    // The interval of the result must have the format of the result, which for a conversion is the
    // narrow one.
    random_interval(rng, lo[0], hi[0], conversion ? kArithNarrow : kArithSmall);
    for (int i = 1; i < 3; ++i) random_interval(rng, lo[i], hi[i]);
    const F y = random_point(rng, lo[1], hi[1]);
    const F z = random_point(rng, lo[2], hi[2]);
    const F x = folded(fx, op, rm, y, z);
    // The result joins x's interval: the atom holds at the point.
    if (!(F::Packed(x) < F::Packed(lo[0]))) {
      if (F::Packed(hi[0]) < F::Packed(x)) hi[0] = x;
    } else {
      lo[0] = x;
    }
    const Term_* terms[3] = {conversion ? narrow : fx.x_, fx.y_, fx.z_};
    const F point[3] = {x, y, z};
    const Proj projs[3] = {ops[op].direct, ops[op].inv1, ops[op].inv2};
    for (Proj p : projs) {
      if (p == nullptr) continue;
      // Each projection starts again from the same three intervals. Otherwise a later one would
      // work on what an earlier one had narrowed, and a lost point could not be traced to its
      // cause.
      for (int i = 0; i < 3; ++i) fx.set(terms[i], lo[i], hi[i]);
      fx.restart();
      FpIcp::ProjData d = fx.data(unknown ? fx.rm_var_ : rm);
      // For a conversion this replaces x by the narrow variable; for the other operations it sets
      // the same term again.
      d.term = terms[0];
      (fx.icp_.*p)(d);
      // The operands are checked too, and z even for operations that do not use it: a projection
      // must not cut the point out of any of the three.
      for (int i = 0; i < 3; ++i) {
        const FpValueInterval& iv = fx.icp_.domain(terms[i]);
        EXPECT_TRUE(arith_holds(iv, point[i]))
            << "op " << op << " mode " << mode << " unknown " << unknown << " term " << i << " x "
            << x.to_str() << " y " << y.to_str() << " z " << z.to_str() << " interval "
            << arith_text(iv) << " from [" << lo[i].to_str() << ", " << hi[i].to_str() << "]";
      }
    }
  }
}

// x = y - y over the small format: the direct projection keeps every value
// the difference takes at a point of y's interval (a zero, or NaN for an
// infinite y) and, once y is finite, narrows x to the zero of the mode, so
// an x that excludes the zeros is emptied at once.
TEST(FpIcpArithTest, DifferenceOfATermWithItselfIsAZero) {
  std::mt19937 rng(60109);
  ArithFixture fx(kArithSmall);
  for (int round = 0; round < 3000; ++round) {
    const int mode = static_cast<int>(rng() % 4);
    const bool unknown = rng() % 2 == 0;
    const Term_* rm = fx.rounding(mode);
    F lo[2], hi[2];
    random_interval(rng, lo[0], hi[0]);
    random_interval(rng, lo[1], hi[1]);
    const F y = random_point(rng, lo[1], hi[1]);
    // The same value on both sides, subtracted in the concrete mode: a zero for a finite y, NaN
    // for an infinite or NaN one.
    const F x = folded(fx, 1, rm, y, y);
    if (!(F::Packed(x) < F::Packed(lo[0]))) {
      if (F::Packed(hi[0]) < F::Packed(x)) hi[0] = x;
    } else {
      lo[0] = x;
    }
    fx.set(fx.x_, lo[0], hi[0]);
    fx.set(fx.y_, lo[1], hi[1]);
    fx.restart();
    FpIcp::ProjData d = fx.data(unknown ? fx.rm_var_ : rm);
    // Passing the same term twice is what marks the atom as y - y. Taken as independent operands,
    // y in [1, 2] would only give a difference in [-1, 1].
    d.second = fx.y_;
    fx.icp_.proj_sub_direct(d);
    const FpValueInterval& iv = fx.icp_.domain(fx.x_);
    EXPECT_TRUE(arith_holds(iv, x)) << "mode " << mode << " unknown " << unknown << " y "
                                    << y.to_str() << " x " << x.to_str() << " interval "
                                    << arith_text(iv);
  }
  struct Row {
    int rounding;  // 4: a rounding term the engine knows nothing about
    const char* x_lo;
    const char* x_hi;
    bool empty;
    const char* lo;
    const char* hi;
  };
  // An exact zero difference is +0 under mode 0 and -0 when rounding towards minus infinity (3),
  // so an unknown mode has to keep both, [-0, 0]. The last two rows start x at or beyond -1 and 1,
  // where neither zero lies, and must end up empty.
  const Row rows[] = {
      {0, "-inf", "+inf", false, "0", "0"},
      {3, "-inf", "+inf", false, "-0", "-0"},
      {4, "-inf", "+inf", false, "-0", "0"},
      {0, "-inf", "-1", true, "", ""},
      {4, "1", "+inf", true, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.rounding) + " [" + r.x_lo + ", " + r.x_hi + "]");
    // These rows need Float32 and a clean engine, not the small-format one shared by the random
    // rounds above.
    ArithFixture f32;
    f32.set(f32.x_, r.x_lo, r.x_hi);
    f32.set(f32.y_, "1", "2");
    f32.restart();
    FpIcp::ProjData d = f32.data(f32.rounding(r.rounding));
    d.second = f32.y_;
    // Each row narrows or empties x, so the call must report x even when nothing is left of it.
    EXPECT_EQ(f32.icp_.proj_sub_direct(d), f32.x_);
    const FpValueInterval& iv = f32.icp_.domain(f32.x_);
    if (r.empty) {
      EXPECT_TRUE(iv.is_empty()) << arith_text(iv);
    } else {
      EXPECT_TRUE(arith_same(iv.lo(), arith_value(r.lo, f32.f_))) << arith_text(iv);
      EXPECT_TRUE(arith_same(iv.hi(), arith_value(r.hi, f32.f_))) << arith_text(iv);
    }
  }
}

TEST(FpIcpArithTest, NoSquareRootProjectionRemovesASatisfyingPoint) {
  std::mt19937 rng(60104);
  ArithFixture fx(kArithSmall);
  for (int round = 0; round < 3000; ++round) {
    const int mode = static_cast<int>(rng() % 4);
    const bool unknown = rng() % 2 == 0;
    const Term_* rm = fx.rounding(mode);
    F lo[2], hi[2];
    for (int i = 0; i < 2; ++i) random_interval(rng, lo[i], hi[i]);
    const F y = random_point(rng, lo[1], hi[1]);
    // The root ignores the last argument; y is passed again only to fill it.
    const F x = folded(fx, 6, rm, y, y);
    // Stretches the drawn interval to hold the root, as in the test above. The second check cannot
    // undo the first: a value below the lower bound is not above the upper one.
    if (F::Packed(x) < F::Packed(lo[0])) lo[0] = x;
    if (F::Packed(hi[0]) < F::Packed(x)) hi[0] = x;
    const Term_* terms[2] = {fx.x_, fx.y_};
    const F point[2] = {x, y};
    for (RootProj p : {&project_sqrt_direct, &project_sqrt_inverse}) {
      // Both intervals are set anew for each direction, so the inverse projection does not profit
      // from what the direct one narrowed.
      for (int i = 0; i < 2; ++i) fx.set(terms[i], lo[i], hi[i]);
      fx.restart();
      FpIcp::ProjData d = fx.data(unknown ? fx.rm_var_ : rm);
      d.second = nullptr;
      p(fx.icp_, d);
      for (int i = 0; i < 2; ++i) {
        const FpValueInterval& iv = fx.icp_.domain(terms[i]);
        // Both the root and its argument must survive, whichever of the two the projection was
        // meant to narrow.
        EXPECT_TRUE(arith_holds(iv, point[i]))
            << "mode " << mode << " unknown " << unknown << " term " << i << " x " << x.to_str()
            << " y " << y.to_str() << " interval " << arith_text(iv);
      }
    }
  }
}

}  // namespace
}  // namespace zelk::fp
