// The projections of the floating-point predicates: each case sets the
// operands' intervals, runs one projection and checks the projected
// interval; then a sweep over a small format checks, for random intervals
// and random points, that no projection ever removes a point satisfying its
// atom (the atom is decided by the term manager's IEEE folding).

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "solver/fp/fpicp.hpp"
#include "tests/solver/fp/fpic_test_support.hpp"

namespace {

using zelk::IEEEFloat;
using zelk::QNumber;
using zelk::Term_;
using zelk::fp::FpIcp;
using zelk::fp::FpValueElement;
using zelk::fp::FpValueInterval;
using Packed = IEEEFloat::Packed;
using Proj = FpIcp::ProjFn;

// The 23 counts only the stored fraction bits, not the hidden one, so a value takes 1 + 8 + 23 =
// 32 bits and each landmark below is a full 32-bit pattern.
const IEEEFloat::format kCmpF32(8, 23);

// Values are built from their pattern, never by rounding a number, so -0, the subnormals and the
// neighbours of a bound are hit exactly.
IEEEFloat cmp_value(std::uint32_t b) {
  return IEEEFloat::from_bits(QNumber(static_cast<long>(b)), kCmpF32);
}

// Float32 landmarks by pattern.
constexpr std::uint32_t NAN_ = 0xff800001u;
constexpr std::uint32_t NINF = 0xff800000u;
constexpr std::uint32_t PINF = 0x7f800000u;
constexpr std::uint32_t NZ = 0x80000000u;
constexpr std::uint32_t PZ = 0x00000000u;
constexpr std::uint32_t S = 0x00000001u;    // least positive subnormal
// For negative values a larger pattern means a lower value: 0x80000001 is the negative number
// nearest zero, while 0xff7fffff is the finite one farthest from it.
constexpr std::uint32_t NS = 0x80000001u;
constexpr std::uint32_t MS = 0x007fffffu;   // largest subnormal
constexpr std::uint32_t NMS = 0x807fffffu;
constexpr std::uint32_t MN = 0x00800000u;   // least normal
constexpr std::uint32_t NMN = 0x80800000u;
constexpr std::uint32_t MX = 0x7f7fffffu;   // largest finite
constexpr std::uint32_t NMX = 0xff7fffffu;
constexpr std::uint32_t N5 = 0xc0a00000u;
constexpr std::uint32_t N3 = 0xc0400000u;
constexpr std::uint32_t N2 = 0xc0000000u;
constexpr std::uint32_t N1 = 0xbf800000u;
constexpr std::uint32_t P1 = 0x3f800000u;
constexpr std::uint32_t P2 = 0x40000000u;
constexpr std::uint32_t P3 = 0x40400000u;
constexpr std::uint32_t P4 = 0x40800000u;
constexpr std::uint32_t P5 = 0x40a00000u;
constexpr std::uint32_t P7 = 0x40e00000u;
constexpr std::uint32_t P10 = 0x41200000u;
constexpr std::uint32_t P1_UP = 0x3f800001u;  // next above 1
// One less than the pattern of 2 borrows from the exponent field and leaves an all-ones fraction,
// which is the largest value below 2. Steps by one pattern therefore work across powers of two as
// well.
constexpr std::uint32_t P2_DOWN = 0x3fffffffu;
constexpr std::uint32_t P3_UP = 0x40400001u;

// Closed interval given by the patterns of its two bounds. The bounds follow the order NaN, -inf,
// negative values, -0, +0, positive values, +inf, so the two zeros are separate points and NaN is
// the least one.
struct Span {
  std::uint32_t lo;
  std::uint32_t hi;
};
constexpr Span WHOLE{NAN_, PINF};
// Differs from WHOLE in the lower bound alone: since NaN sits just below -inf, excluding NaN means
// raising the lower bound to -inf.
constexpr Span NOT_NAN{NINF, PINF};
constexpr Span ONLY_NAN{NAN_, NAN_};
// Marks an expected interval that must come out empty (upper below lower),
// whatever its bounds.
constexpr Span EMPTY{PINF, NAN_};

// One row of the table: the intervals given to a and b, the projection to run, and what must be
// left of its target. Rows for one-operand predicates still give b an interval, so that the test
// can see it stays unwritten.
struct ProjCase {
  const char* what;
  Proj fn;
  Span first;
  Span second;
  bool onto_second;  // the projection narrows the second operand
  Span expect;       // the projected interval afterwards
  // Decides the expected return value: the target term if the projection narrowed it, null if it
  // left the interval alone.
  bool changed;
};

class FpicCompareTest : public ::testing::Test, protected fpic_test::IcpBench {
 protected:
  // Starts from a fresh interval and assigns both bounds instead of tightening them, so the
  // operand holds exactly the given span, with nothing left from an earlier row.
  void set(const Term_* t, Span s) {
    FpValueInterval& iv = base[t];
    iv = FpValueInterval();
    iv.init(kCmpF32);
    iv.lo() = cmp_value(s.lo);
    iv.hi() = cmp_value(s.hi);
  }

  // These initialisers call var() from the bench, which works because a base class is constructed
  // before the members of the derived class.
  const Term_* a = var("a", 8, 23);
  const Term_* b = var("b", 8, 23);
};

TEST_F(FpicCompareTest, ProjectionCases) {
  // The rows fix how far each projection narrows, which may be less than the atom allows. One
  // interval cannot have a hole, so a != 3 leaves [1, 5] alone, whereas a != 5 moves the upper
  // bound one pattern down, from 0x40a00000 to 0x409fffff. The zeros need care: a < b with b at
  // most +0 must skip -0 as well, because -0 < +0 is false, and so ends at the negative subnormal
  // nearest zero. Negated orderings hold on NaN, so an operand that may be NaN blocks the
  // narrowing.
  const ProjCase cases[] = {
      // Term equality.
      {"a = b, B = [2, 2]", &FpIcp::proj_eq_arg1, WHOLE, {P2, P2}, false, {P2, P2}, true},
      {"a = b, B NaN", &FpIcp::proj_eq_arg1, WHOLE, ONLY_NAN, false, ONLY_NAN, true},
      {"a = b, B NaN, A without NaN", &FpIcp::proj_eq_arg1, {P1, P2}, ONLY_NAN, false, EMPTY, true},
      {"a = b, A NaN, B = [1, 3]", &FpIcp::proj_eq_arg1, ONLY_NAN, {P1, P3}, false, EMPTY, true},
      {"a = b, A NaN, B may be NaN", &FpIcp::proj_eq_arg1, ONLY_NAN, WHOLE, false, ONLY_NAN, false},
      {"a = b onto b", &FpIcp::proj_eq_arg2, {P2, P2}, WHOLE, true, {P2, P2}, true},
      {"a = b keeps the zeros apart", &FpIcp::proj_eq_arg1, {N1, P1}, {PZ, P5}, false, {PZ, P1}, true},
      {"a = b, nothing to narrow", &FpIcp::proj_eq_arg1, {P1, P2}, {P1, P3}, false, {P1, P2}, false},
      // IEEE equality.
      {"fp.eq, B = [+0, +0]", &FpIcp::proj_fpeq_arg1, {N1, P1}, {PZ, PZ}, false, {NZ, PZ}, true},
      {"fp.eq, B = [1, 2]", &FpIcp::proj_fpeq_arg1, WHOLE, {P1, P2}, false, {P1, P2}, true},
      {"fp.eq, B NaN", &FpIcp::proj_fpeq_arg1, {P1, P2}, ONLY_NAN, false, EMPTY, true},
      {"fp.eq, A NaN", &FpIcp::proj_fpeq_arg1, ONLY_NAN, {P1, P2}, false, ONLY_NAN, false},
      {"fp.eq onto b", &FpIcp::proj_fpeq_arg2, {N1, NZ}, WHOLE, true, {N1, PZ}, true},
      // Disequalities.
      {"a != +0, A = [-0, 5]", &FpIcp::proj_eq_neg_arg1, {NZ, P5}, {PZ, PZ}, false, {NZ, P5}, false},
      {"a != +0, A = [+0, 5]", &FpIcp::proj_eq_neg_arg1, {PZ, P5}, {PZ, PZ}, false, {S, P5}, true},
      {"a != 5, A = [1, 5]", &FpIcp::proj_eq_neg_arg1, {P1, P5}, {P5, P5}, false, {P1, 0x409fffffu}, true},
      {"a != 3, A = [1, 5]", &FpIcp::proj_eq_neg_arg1, {P1, P5}, {P3, P3}, false, {P1, P5}, false},
      {"a != NaN drops NaN", &FpIcp::proj_eq_neg_arg1, WHOLE, ONLY_NAN, false, NOT_NAN, true},
      {"a != NaN, A NaN", &FpIcp::proj_eq_neg_arg1, ONLY_NAN, ONLY_NAN, false, EMPTY, true},
      {"a != b, B not one value", &FpIcp::proj_eq_neg_arg1, {P1, P5}, {P1, P2}, false, {P1, P5}, false},
      {"a != b onto b", &FpIcp::proj_eq_neg_arg2, {P1, P1}, {P1, P5}, true, {P1_UP, P5}, true},
      {"not fp.eq +0, A = [-0, 5]", &FpIcp::proj_fpeq_neg_arg1, {NZ, P5}, {PZ, PZ}, false, {S, P5}, true},
      {"not fp.eq -0, A = [-5, +0]", &FpIcp::proj_fpeq_neg_arg1, {N5, PZ}, {NZ, NZ}, false, {N5, NS}, true},
      {"not fp.eq +0, A = [-0, +0]", &FpIcp::proj_fpeq_neg_arg1, {NZ, PZ}, {PZ, PZ}, false, EMPTY, true},
      {"not fp.eq, A may be NaN", &FpIcp::proj_fpeq_neg_arg1, WHOLE, {PZ, PZ}, false, WHOLE, false},
      {"not fp.eq onto b", &FpIcp::proj_fpeq_neg_arg2, {PZ, PZ}, {NZ, P1}, true, {S, P1}, true},
      // Orderings, asserted.
      {"a < b, B.hi = +0", &FpIcp::proj_lt_arg1, WHOLE, {N1, PZ}, false, {NINF, NS}, true},
      {"a < b, B.hi = -inf", &FpIcp::proj_lt_arg1, {N1, P1}, {NINF, NINF}, false, {N1, NINF}, true},
      {"a < b, B NaN", &FpIcp::proj_lt_arg1, {P1, P2}, ONLY_NAN, false, EMPTY, true},
      {"a < b, A NaN", &FpIcp::proj_lt_arg1, ONLY_NAN, {P1, P2}, false, ONLY_NAN, false},
      {"a < b onto b", &FpIcp::proj_lt_arg2, {P1, P5}, WHOLE, true, {P1_UP, PINF}, true},
      {"a < b onto b, A.lo = -0", &FpIcp::proj_lt_arg2, {NZ, P5}, {N5, P5}, true, {S, P5}, true},
      {"a <= b, B.hi = -0", &FpIcp::proj_le_arg1, WHOLE, {N1, NZ}, false, {NINF, PZ}, true},
      {"a <= b onto b, A.lo = +0", &FpIcp::proj_le_arg2, {PZ, P5}, WHOLE, true, {NZ, PINF}, true},
      {"a <= b, already below", &FpIcp::proj_le_arg1, {P1, P2}, {P3, P4}, false, {P1, P2}, false},
      // Orderings, negated: b <= a and b < a.
      {"not a < b, A may be NaN", &FpIcp::proj_lt_neg_arg1, WHOLE, {P3, P4}, false, WHOLE, false},
      {"not a < b, B may be NaN", &FpIcp::proj_lt_neg_arg2, {P1, P2}, WHOLE, true, WHOLE, false},
      {"not a < b onto a", &FpIcp::proj_lt_neg_arg1, {PZ, P10}, {P3, P4}, false, {P3, P10}, true},
      {"not a < b onto b", &FpIcp::proj_lt_neg_arg2, {PZ, P2}, {P1, P5}, true, {P1, P2}, true},
      {"not a <= b onto a", &FpIcp::proj_le_neg_arg1, {PZ, P10}, {P3, P4}, false, {P3_UP, P10}, true},
      {"not a <= b onto b", &FpIcp::proj_le_neg_arg2, {PZ, P2}, {P1, P5}, true, {P1, P2_DOWN}, true},
      {"not a <= b, may be NaN", &FpIcp::proj_le_neg_arg2, {PZ, P2}, WHOLE, true, WHOLE, false},
      // Classifications (the operand is the first one).
      {"isNaN on the whole range", &FpIcp::proj_isnan, WHOLE, WHOLE, false, ONLY_NAN, true},
      {"isNaN on [1, 2]", &FpIcp::proj_isnan, {P1, P2}, WHOLE, false, EMPTY, true},
      {"isNaN on NaN", &FpIcp::proj_isnan, ONLY_NAN, WHOLE, false, ONLY_NAN, false},
      {"not isNaN on the whole range", &FpIcp::proj_isnan_neg, WHOLE, WHOLE, false, NOT_NAN, true},
      {"not isNaN on NaN", &FpIcp::proj_isnan_neg, ONLY_NAN, WHOLE, false, EMPTY, true},
      {"isInfinite on [-5, 5]", &FpIcp::proj_isinf, {N5, P5}, WHOLE, false, EMPTY, true},
      {"isInfinite on [-inf, 7]", &FpIcp::proj_isinf, {NINF, P7}, WHOLE, false, {NINF, NINF}, true},
      {"isInfinite on [3, +inf]", &FpIcp::proj_isinf, {P3, PINF}, WHOLE, false, {PINF, PINF}, true},
      {"isInfinite on the whole range", &FpIcp::proj_isinf, WHOLE, WHOLE, false, NOT_NAN, true},
      {"not isInfinite on the whole range", &FpIcp::proj_isinf_neg, WHOLE, WHOLE, false, WHOLE, false},
      {"not isInfinite on [-inf, +inf]", &FpIcp::proj_isinf_neg, NOT_NAN, WHOLE, false, {NMX, MX}, true},
      {"isZero on [-3, 4]", &FpIcp::proj_iszero, {N3, P4}, WHOLE, false, {NZ, PZ}, true},
      {"isZero on [1, 2]", &FpIcp::proj_iszero, {P1, P2}, WHOLE, false, EMPTY, true},
      {"not isZero on [+0, 4]", &FpIcp::proj_iszero_neg, {PZ, P4}, WHOLE, false, {S, P4}, true},
      {"not isZero on [-4, -0]", &FpIcp::proj_iszero_neg, {0xc0800000u, NZ}, WHOLE, false, {0xc0800000u, NS}, true},
      {"isSubnormal on [-0, 1]", &FpIcp::proj_issubnormal, {NZ, P1}, WHOLE, false, {S, MS}, true},
      {"isSubnormal on [-1, +0]", &FpIcp::proj_issubnormal, {N1, PZ}, WHOLE, false, {NMS, NS}, true},
      {"not isSubnormal on [s, 1]", &FpIcp::proj_issubnormal_neg, {S, P1}, WHOLE, false, {MN, P1}, true},
      {"not isSubnormal on [-s, 5]", &FpIcp::proj_issubnormal_neg, {NS, P5}, WHOLE, false, {NZ, P5}, true},
      {"not isSubnormal on [-5, -s]", &FpIcp::proj_issubnormal_neg, {N5, NS}, WHOLE, false, {N5, NMN}, true},
      {"not isSubnormal on [-5, s]", &FpIcp::proj_issubnormal_neg, {N5, S}, WHOLE, false, {N5, PZ}, true},
      {"isNormal on [-0, 5]", &FpIcp::proj_isnormal, {NZ, P5}, WHOLE, false, {MN, P5}, true},
      {"isNormal on [-s, +0]", &FpIcp::proj_isnormal, {NS, PZ}, WHOLE, false, {MN, NMN}, true},
      {"isNormal on the whole range", &FpIcp::proj_isnormal, WHOLE, WHOLE, false, {NMX, MX}, true},
      {"isNormal on [-5, -0]", &FpIcp::proj_isnormal, {N5, NZ}, WHOLE, false, {N5, NMN}, true},
      {"not isNormal on [2, 3]", &FpIcp::proj_isnormal_neg, {P2, P3}, WHOLE, false, {PINF, MS}, true},
      {"not isNormal on [-3, -2]", &FpIcp::proj_isnormal_neg, {N3, N2}, WHOLE, false, {NMS, NINF}, true},
      {"not isNormal on [-inf, +inf]", &FpIcp::proj_isnormal_neg, NOT_NAN, WHOLE, false, NOT_NAN, false},
      {"not isNormal, may be NaN", &FpIcp::proj_isnormal_neg, WHOLE, WHOLE, false, WHOLE, false},
  };
  for (const ProjCase& c : cases) {
    // All rows share one base and one icp object. The check of written() at the end of the loop
    // body relies on no entry surviving from the previous row, which may have projected onto the
    // other operand.
    base.clear();
    set(a, c.first);
    set(b, c.second);
    icp.set_base(&base);
    FpIcp::ProjData d;
    d.first = a;
    d.second = b;
    const Term_* target = c.onto_second ? b : a;
    const Term_* got = (icp.*c.fn)(d);
    EXPECT_EQ(got, c.changed ? target : nullptr) << c.what;
    const FpValueInterval& iv = icp.domain(target);
    if (c.expect.lo == EMPTY.lo && c.expect.hi == EMPTY.hi) {
      EXPECT_TRUE(iv.is_empty()) << c.what << ": " << iv.to_str();
    } else {
      // Bits are compared because IEEE equality would accept -0 for +0 and reject NaN against
      // itself. Some rows expect crossed bounds and pin them exactly here: isNormal on [-s, +0]
      // must end with the least normal as lower bound and its negation as upper bound, which is an
      // empty interval.
      EXPECT_EQ(iv.lo().get_bits(), cmp_value(c.expect.lo).get_bits()) << c.what << ": " << iv.to_str();
      EXPECT_EQ(iv.hi().get_bits(), cmp_value(c.expect.hi).get_bits()) << c.what << ": " << iv.to_str();
    }
    // Only the projected operand is ever written.
    EXPECT_EQ(icp.written().find(c.onto_second ? a : b), icp.written().end()) << c.what;
  }
}

// ---- Soundness over a small format ----

struct Predicate {
  // Also the key by which holds() picks the term to fold, so a new row here needs a matching
  // branch there.
  const char* name;
  int arity;
  // Indexed by the operand projected onto, 0 for the first and 1 for the second. One-operand
  // predicates have null at index 1, which the sweep avoids by using target 0 for them.
  Proj pos[2];
  // The same layout for the negated atom.
  Proj neg[2];
};

const Predicate kPredicates[] = {
    {"=", 2, {&FpIcp::proj_eq_arg1, &FpIcp::proj_eq_arg2}, {&FpIcp::proj_eq_neg_arg1, &FpIcp::proj_eq_neg_arg2}},
    {"fp.eq", 2, {&FpIcp::proj_fpeq_arg1, &FpIcp::proj_fpeq_arg2},
     {&FpIcp::proj_fpeq_neg_arg1, &FpIcp::proj_fpeq_neg_arg2}},
    {"fp.lt", 2, {&FpIcp::proj_lt_arg1, &FpIcp::proj_lt_arg2}, {&FpIcp::proj_lt_neg_arg1, &FpIcp::proj_lt_neg_arg2}},
    {"fp.leq", 2, {&FpIcp::proj_le_arg1, &FpIcp::proj_le_arg2}, {&FpIcp::proj_le_neg_arg1, &FpIcp::proj_le_neg_arg2}},
    {"fp.isNaN", 1, {&FpIcp::proj_isnan, nullptr}, {&FpIcp::proj_isnan_neg, nullptr}},
    {"fp.isInfinite", 1, {&FpIcp::proj_isinf, nullptr}, {&FpIcp::proj_isinf_neg, nullptr}},
    {"fp.isZero", 1, {&FpIcp::proj_iszero, nullptr}, {&FpIcp::proj_iszero_neg, nullptr}},
    {"fp.isSubnormal", 1, {&FpIcp::proj_issubnormal, nullptr}, {&FpIcp::proj_issubnormal_neg, nullptr}},
    {"fp.isNormal", 1, {&FpIcp::proj_isnormal, nullptr}, {&FpIcp::proj_isnormal_neg, nullptr}},
};

// Keeps the whole format as a sorted table, so that an index stands for a value, a pair of indices
// for an interval, and comparing indices for comparing bounds. The term manager supplies the truth
// of each atom independently of the projections.
class FpicCompareSoundness : public ::testing::Test, protected fpic_test::IcpBench {
 protected:
  // With 3 exponent and 2 fraction bits there are 59 entries: one NaN, 29 negative and 29 positive
  // values. Random picks therefore often land on zeros, subnormals and infinities.
  static constexpr unsigned kE = 3;
  static constexpr unsigned kM = 2;

  FpicCompareSoundness() : fmt(kE, kM) {
    // Every value of the format once, in the bound order.
    const std::uint64_t sign = std::uint64_t{1} << (kE + kM);
    // All-ones exponent with a zero fraction, here 7 << 2 = 28. Greater magnitudes encode NaN, so
    // both loops stop at this one.
    const std::uint64_t inf = ((std::uint64_t{1} << kE) - 1) << kM;
    // A single NaN represents them all and must come first, because index 0 has to be the least
    // value in the bound order.
    IEEEFloat nan(fmt, IEEEFloat::ROUND_NEAREST_EVEN);
    nan.self_nan();
    values.push_back(nan);
    // The test decrements before the body runs, so mag goes from 28 down to 0 and the unsigned
    // counter ends the loop without missing zero. This puts -inf at index 1 and -0 at index 29;
    // the next loop puts +0 at index 30 and +inf at 58.
    for (std::uint64_t mag = inf + 1; mag-- > 0;) values.push_back(pattern(sign | mag));
    for (std::uint64_t mag = 0; mag <= inf; ++mag) values.push_back(pattern(mag));
    // Parallel to values: the same index names the float and its term, which holds() and
    // contains() depend on.
    for (const IEEEFloat& v : values) numerals.push_back(fm.tm.make_fp_bits_number(v.get_bits(), kE, kM));
  }
  IEEEFloat pattern(std::uint64_t bits) {
    return IEEEFloat::from_bits(QNumber(static_cast<long>(bits)), fmt);
  }
  // The atom over two values, folded by the term manager.
  bool holds(const char* name, std::size_t i, std::size_t j) {
    // A string is needed so that the comparisons below look at the text and not at the pointers.
    const std::string n = name;
    const Term_* u = numerals[i];
    const Term_* v = numerals[j];
    const Term_* r = nullptr;
    if (n == "=") r = fm.tm.make_equal(u, v);
    if (n == "fp.eq") r = fm.tm.make_fp_equal(u, v);
    if (n == "fp.lt") r = fm.tm.make_fp_lt(u, v);
    if (n == "fp.leq") r = fm.tm.make_fp_le(u, v);
    if (n == "fp.isNaN") r = fm.tm.make_fp_isnan(u);
    if (n == "fp.isInfinite") r = fm.tm.make_fp_isinf(u);
    if (n == "fp.isZero") r = fm.tm.make_fp_iszero(u);
    if (n == "fp.isSubnormal") r = fm.tm.make_fp_issubnormal(u);
    if (n == "fp.isNormal") r = fm.tm.make_fp_isnormal(u);
    // A name without a branch leaves r null and is reported here too. The check is an EXPECT
    // because the fatal ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(r == fm.tm.true_term || r == fm.tm.false_term) << n << " did not fold";
    return r == fm.tm.true_term;
  }
  bool contains(const FpValueInterval& iv, std::size_t i) {
    // Tests lo <= value <= hi in the bound order. IEEE comparisons would not do, since they are
    // false for NaN and treat the two zeros as equal.
    return !(Packed(values[i]) < Packed(iv.lo())) && !(Packed(iv.hi()) < Packed(values[i]));
  }

  IEEEFloat::format fmt;
  const Term_* x = var("x", kE, kM);
  const Term_* y = var("y", kE, kM);
  std::vector<IEEEFloat> values;
  std::vector<const Term_*> numerals;
};

TEST_F(FpicCompareSoundness, NoProjectionRemovesAPointThatSatisfiesItsAtom) {
  // The fixed seed, with plain remainders in place of library distributions, whose results may
  // differ between implementations, makes a failing trial repeatable.
  std::mt19937 rng(6010);
  const std::size_t n = values.size();
  int checked = 0;
  for (int trial = 0; trial < 40000; ++trial) {
    const Predicate& p = kPredicates[rng() % std::size(kPredicates)];
    const bool positive = rng() % 2 == 0;
    const int target = p.arity == 2 ? static_cast<int>(rng() % 2) : 0;
    // Random intervals by index in the bound order, and a point in each.
    std::size_t bounds[4];
    for (std::size_t& k : bounds) k = rng() % n;
    // Some whole ranges and single NaNs, which random pairs rarely give.
    const unsigned shape = rng() % 8;
    // Index 0 is NaN, so zeroing either draw makes x start at NaN while its upper bound stays
    // random. This happens in about a quarter of the trials; y is left as drawn.
    if (shape == 0) bounds[0] = 0;
    if (shape == 1) bounds[1] = 0;
    const std::size_t xlo = std::min(bounds[0], bounds[1]);
    const std::size_t xhi = std::max(bounds[0], bounds[1]);
    const std::size_t ylo = std::min(bounds[2], bounds[3]);
    const std::size_t yhi = std::max(bounds[2], bounds[3]);
    // The + 1 includes the upper end and keeps the divisor from being zero: for xlo = xhi = 3 the
    // remainder is taken by 1 and px is 3.
    const std::size_t px = xlo + rng() % (xhi - xlo + 1);
    const std::size_t py = ylo + rng() % (yhi - ylo + 1);
    // Only points that satisfy the atom in the chosen polarity must survive, so the others prove
    // nothing and are skipped. For one-operand predicates py has no influence.
    if (holds(p.name, px, py) != positive) continue;
    base.clear();
    FpValueInterval& xi = base[x];
    xi.init(fmt);
    xi.lo() = values[xlo];
    xi.hi() = values[xhi];
    FpValueInterval& yi = base[y];
    yi.init(fmt);
    yi.lo() = values[ylo];
    yi.hi() = values[yhi];
    icp.set_base(&base);
    FpIcp::ProjData d;
    d.first = x;
    d.second = p.arity == 2 ? y : nullptr;
    const Proj fn = positive ? p.pos[target] : p.neg[target];
    const Term_* got = (icp.*fn)(d);
    const Term_* projected = target == 0 ? x : y;
    // The sweep accepts a projection that narrows nothing, since how tight the result is gets
    // checked by the table of cases.
    ASSERT_TRUE(got == nullptr || got == projected) << p.name;
    const std::string where = std::string(positive ? "" : "not ") + p.name + " onto " +
                              (target == 0 ? "first" : "second") + ": x in [" + values[xlo].to_str() +
                              ", " + values[xhi].to_str() + "] at " + values[px].to_str() + ", y in [" +
                              values[ylo].to_str() + ", " + values[yhi].to_str() + "] at " +
                              values[py].to_str();
    // Both operands are checked, not just the target, so a projection that damages the other
    // interval is caught as well.
    ASSERT_TRUE(contains(icp.domain(x), px)) << where << " -> " << icp.domain(x).to_str();
    if (p.arity == 2) {
      ASSERT_TRUE(contains(icp.domain(y), py)) << where << " -> " << icp.domain(y).to_str();
    }
    ++checked;
  }
  // Guards against a sweep that passes by skipping everything. A point satisfies exactly one
  // polarity and the polarity is drawn evenly, so about 20000 of the 40000 trials should count,
  // well above this floor.
  EXPECT_GT(checked, 10000);
}

}  // namespace
