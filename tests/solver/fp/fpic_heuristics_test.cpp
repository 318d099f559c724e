// The choices of the floating-point search over intervals: search frames and
// their relaxation steps, the frames the choice heuristic builds from the
// bounds trail, and the decision heuristic's phases (NaN, infinities, sign,
// mid-point splits) with its fixed-seed generator.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "solver/fp/fp_dec_dep_manager.hpp"
#include "solver/fp/fp_value_interval.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/fp/fpicheuristics.hpp"
#include "solver/fp/fpicutils.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace fpic_heuristics_tests {

using zelk::IEEEFloat;
using zelk::QNumber;
using zelk::Term_;
namespace fp = zelk::fp;

const IEEEFloat::format kF32(8, 23);

IEEEFloat f32(std::uint32_t bits) { return IEEEFloat::from_bits(QNumber(static_cast<long>(bits)), kF32); }

const std::uint32_t kZero = 0x00000000, kMinusZero = 0x80000000,
                    kOne = 0x3f800000, kTwo = 0x40000000, kThree = 0x40400000,
                    kFive = 0x40a00000, kPlusInf = 0x7f800000, kMinusInf = 0xff800000,
                    kPlusMax = 0x7f7fffff, kMinusMax = 0xff7fffff;

std::uint32_t bits_of(const IEEEFloat& v) {
  return static_cast<std::uint32_t>(v.get_bits().to_long());
}

// The limits of a frame as (position, pattern) pairs; NaN as the pattern 1.
std::vector<std::pair<int, std::uint32_t>> limits_of(const fp::FpIntervalSearchFrame& f) {
  std::vector<std::pair<int, std::uint32_t>> out;
  for (const auto& l : f.limits) out.emplace_back(l.first, l.second.is_nan() ? 1u : bits_of(l.second));
  return out;
}

struct HeuristicsFixture {
  HeuristicsFixture() : simp(&tm), domain(&tm), trail(domain), deps(&tm) {
    tm.simplifier = &simp;
    const zelk::Type* sort = tm.get_fp_type(8, 23);
    x = tm.make_constant(tm.make_symbol("x", sort));
    y = tm.make_constant(tm.make_symbol("y", sort));
    z = tm.make_constant(tm.make_symbol("z", sort));
  }
  void push(const Term_* t, bool lower, std::uint32_t bits) {
    trail.push_bound(domain.make_element(t, lower, f32(bits)));
  }
  zelk::TermManager tm;
  zelk::StdTermSimplifier simp;
  fp::FpIntervalDomain domain;
  fp::FpBoundsTrail trail;
  fp::FpDecDepManager deps;
  const Term_ *x, *y, *z;
};

// ---- Frames ------------------------------------------------------------------

TEST(FpSearchFrameTest, FixLimitsShiftsEachValueOnePositionBack) {
  fp::FpIntervalSearchFrame f(true, nullptr, f32(kThree));
  EXPECT_TRUE(f.max_limit.is_nan());
  f.push_limit(9, f32(kThree));
  f.push_limit(5, f32(kTwo));
  f.set_max_limit(f32(kOne));
  f.fix_limits();
  using L = std::vector<std::pair<int, std::uint32_t>>;
  EXPECT_EQ(limits_of(f), (L{{-1, kOne}, {5, kOne}, {9, kTwo}}));
  EXPECT_FALSE(f.max_limit_inf());

  fp::FpIntervalSearchFrame bare(false, nullptr, f32(kTwo));
  bare.set_max_limit(f32(kFive));
  bare.fix_limits();
  EXPECT_EQ(limits_of(bare), (L{{-1, kFive}}));
}

TEST(FpSearchFrameTest, FullRangeEndDependsOnTheDirection) {
  struct Case {
    const char* name;
    bool lower;
    std::uint32_t front;
    bool inf;
  };
  const Case cases[] = {
      {"lower at NaN", true, 0xff800001, true},
      {"lower at -inf", true, kMinusInf, false},
      {"upper at +inf", false, kPlusInf, true},
      {"upper at -inf", false, kMinusInf, false},
  };
  for (const Case& k : cases) {
    fp::FpIntervalSearchFrame f(k.lower, nullptr, f32(kOne));
    f.set_max_limit(f32(k.front));
    f.fix_limits();
    EXPECT_EQ(f.max_limit_inf(), k.inf) << k.name;
    f.set_max_limit_inf();
    f.fix_limits();
    EXPECT_TRUE(f.max_limit_inf()) << k.name;
  }
}

TEST(FpSearchFrameTest, TextShowsBackLimitCountAndBudget) {
  HeuristicsFixture h;
  fp::FpIntervalSearchFrame f(true, h.x, f32(kThree));
  f.push_limit(9, f32(kThree));
  f.set_max_limit(f32(kOne));
  f.fix_limits();
  f.budget = -1;
  EXPECT_EQ(f.to_str(), "S[" + f.bound.to_str() + ", " + f32(kOne).to_str() + ", 9, 2, -1]");
}

// ---- Choice heuristic ----------------------------------------------------------

TEST(FpChoiceHeuristicTest, FramesFollowTheTrailAboveTheRootLevel) {
  using L = std::vector<std::pair<int, std::uint32_t>>;
  struct Case {
    std::uint64_t root;
    L limits;
    bool inf;
  };
  // x >= 0, x >= 1 at positions 1 and 2; x >= 2 and x >= 3 at 5 and 9.
  const Case cases[] = {
      {2, L{{-1, kOne}, {5, kOne}, {9, kTwo}}, false},
      {0, L{{-1, 1u}, {1, 1u}, {2, kZero}, {5, kOne}, {9, kTwo}}, true},
  };
  for (const Case& k : cases) {
    HeuristicsFixture h;
    h.push(h.x, true, kZero);
    h.push(h.x, true, kOne);
    h.push(h.z, true, kOne);
    h.push(h.z, true, kTwo);
    h.push(h.x, true, kTwo);
    for (int i = 0; i < 3; ++i) h.push(h.z, false, kFive);
    h.push(h.x, true, kThree);
    fp::FpIntervalChoiceHeuristic choice(h.domain, h.trail);
    choice.root_length = k.root;
    fp::FpValueElement element;
    element[h.x].init(kF32);
    auto& frames = choice.get_search_candidates(element);
    ASSERT_EQ(frames.size(), 1u) << k.root;
    EXPECT_EQ(frames[0].term(), h.x);
    EXPECT_TRUE(frames[0].is_lower());
    EXPECT_EQ(bits_of(frames[0].bound.value), kThree);
    EXPECT_EQ(limits_of(frames[0]), k.limits) << k.root;
    EXPECT_EQ(frames[0].max_limit_inf(), k.inf) << k.root;
    EXPECT_EQ(frames[0].budget, 0);
  }
}

TEST(FpChoiceHeuristicTest, RootOnlyBoundsAndBothDirections) {
  HeuristicsFixture h;
  h.push(h.y, false, kFive);
  h.push(h.y, false, kThree);
  h.push(h.x, true, kOne);
  h.push(h.x, false, kFive);
  fp::FpIntervalChoiceHeuristic choice(h.domain, h.trail);
  choice.root_length = 2;
  fp::FpValueElement element;
  element[h.x].init(kF32);
  element[h.y].init(kF32);
  auto& frames = choice.get_search_candidates(element);
  // By term id, the upper bound before the lower one.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].term(), h.x);
  EXPECT_FALSE(frames[0].is_lower());
  EXPECT_EQ(frames[1].term(), h.x);
  EXPECT_TRUE(frames[1].is_lower());
  EXPECT_EQ(frames[2].term(), h.y);
  using L = std::vector<std::pair<int, std::uint32_t>>;
  EXPECT_EQ(limits_of(frames[0]), (L{{-1, kPlusInf}, {4, kPlusInf}}));
  EXPECT_EQ(limits_of(frames[1]), (L{{-1, 1u}, {3, 1u}}));
  // Only root-level elements: the newest of them is bound and max limit.
  EXPECT_EQ(bits_of(frames[2].bound.value), kThree);
  EXPECT_EQ(limits_of(frames[2]), (L{{-1, kThree}}));

  // The same call again gives the same frames, even after the caller
  // shortened the vector.
  frames.pop_back();
  auto& again = choice.get_search_candidates(element);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[2].to_str(), fp::FpIntervalSearchFrame(again[2]).to_str());
  EXPECT_EQ(limits_of(again[2]), (L{{-1, kThree}}));
}

TEST(FpChoiceHeuristicTest, NothingToFrame) {
  HeuristicsFixture h;
  fp::FpIntervalChoiceHeuristic choice(h.domain, h.trail);
  fp::FpValueElement element;
  EXPECT_TRUE(choice.get_search_candidates(element).empty());
  h.push(h.z, true, kOne);
  EXPECT_TRUE(choice.get_search_candidates(element).empty());
  element[h.x].init(kF32);
  EXPECT_TRUE(choice.get_search_candidates(element).empty());
}

// ---- Decision heuristic --------------------------------------------------------

struct Decision {
  const Term_* term;
  bool lower;
  std::uint32_t bits;
};

Decision read(const fp::FpBoundElement* e) {
  return {e->term(), e->is_lower(), e->value.is_nan() ? 1u : bits_of(e->value)};
}

TEST(FpDecisionHeuristicTest, TriesNaNThenCutsInfinitiesThenSignThenSplits) {
  HeuristicsFixture h;
  h.deps.order = {h.x};
  h.deps.order_split = 1;
  fp::FpIntervalDecisionHeuristic dh(h.domain, h.trail, h.deps);
  // NaN is tried first (x <= NaN leaves only NaN); the search learns the
  // complement, x >= -inf, when NaN fails, and that is what the trail gets.
  Decision nan = read(dh.decide());
  EXPECT_EQ(nan.term, h.x);
  EXPECT_FALSE(nan.lower);
  EXPECT_EQ(nan.bits, 1u);
  h.push(h.x, true, kMinusInf);
  const Decision expected[] = {
      {h.x, true, kMinusMax},
      {h.x, false, kPlusMax},
      {h.x, true, kZero},
  };
  for (const Decision& want : expected) {
    const fp::FpBoundElement* e = dh.decide();
    ASSERT_NE(e, h.domain.top());
    Decision got = read(e);
    EXPECT_EQ(got.term, want.term);
    EXPECT_EQ(got.lower, want.lower);
    EXPECT_EQ(got.bits, want.bits);
    h.trail.push_bound(e);  // stands for the propagation of the decision
  }
  // Now [+0, +max]: a split at the average mid point.
  const fp::FpBoundElement* e = dh.decide();
  IEEEFloat mid = fp::utils::pick_mid_avg(f32(kZero), f32(kPlusMax));
  EXPECT_EQ(bits_of(e->value), bits_of(mid));
}

TEST(FpDecisionHeuristicTest, ZerosAreCutBySign) {
  HeuristicsFixture h;
  h.push(h.x, true, kMinusZero);
  h.push(h.x, false, kZero);
  h.deps.order = {h.x};
  h.deps.order_split = 1;
  fp::FpIntervalDecisionHeuristic dh(h.domain, h.trail, h.deps);
  Decision got = read(dh.decide());
  EXPECT_TRUE(got.lower);
  EXPECT_EQ(got.bits, kZero);
}

TEST(FpDecisionHeuristicTest, SecondGroupOnlyWhenTheFirstIsSettled) {
  HeuristicsFixture h;
  h.deps.order = {h.x, h.y};
  h.deps.order_split = 1;
  fp::FpIntervalDecisionHeuristic dh(h.domain, h.trail, h.deps);
  EXPECT_EQ(read(dh.decide()).term, h.x);
  h.push(h.x, true, kOne);
  h.push(h.x, false, kOne);
  EXPECT_EQ(read(dh.decide()).term, h.y);
  h.push(h.y, false, 0xff800001);  // y <= NaN: only NaN is left
  EXPECT_EQ(dh.decide(), h.domain.top());
  // A numeral is settled from the start and never a candidate.
  h.deps.order.push_back(h.tm.make_fp_bits_number(QNumber(static_cast<long>(kOne)), 8, 23));
  EXPECT_EQ(dh.decide(), h.domain.top());
}

TEST(FpDecisionHeuristicTest, SplitsDrawFromSeedThenGoRoundRobin) {
  HeuristicsFixture h;
  for (const Term_* t : {h.x, h.y, h.z}) {
    h.push(t, true, kOne);
    h.push(t, false, kFive);
  }
  h.deps.order = {h.x, h.y, h.z};
  h.deps.order_split = 3;
  fp::FpIntervalDecisionHeuristic dh(h.domain, h.trail, h.deps);
  // First draw 16159453 % 3 = 1 picks y; the second, 3013487599, is odd:
  // a lower bound at the mid point 3.
  Decision first = read(dh.decide());
  EXPECT_EQ(first.term, h.y);
  EXPECT_TRUE(first.lower);
  EXPECT_EQ(first.bits, kThree);
  // Then the next candidate after y, with the third draw 3954661394 (even):
  // an upper bound.
  Decision second = read(dh.decide());
  EXPECT_EQ(second.term, h.z);
  EXPECT_FALSE(second.lower);
  // After the last candidate it wraps to the first.
  EXPECT_EQ(read(dh.decide()).term, h.x);
}

TEST(FpDecisionHeuristicTest, AdjacentValuesSplitAtTheLowerOne) {
  HeuristicsFixture h;
  h.push(h.x, true, kOne);
  h.push(h.x, false, kOne + 1);
  h.deps.order = {h.x};
  h.deps.order_split = 1;
  fp::FpIntervalDecisionHeuristic dh(h.domain, h.trail, h.deps);
  EXPECT_EQ(bits_of(dh.pick_mid_point(h.x)), kOne);
  EXPECT_EQ(read(dh.decide()).bits, kOne);
}

}  // namespace fpic_heuristics_tests
