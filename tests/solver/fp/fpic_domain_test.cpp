// The interval domain of the floating-point search: bound elements and their
// entailment order, redundancy removal in learnt clauses, constraint texts,
// value intervals as stacks of bounds, and the trail that undoes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "solver/fp/fp_value_interval.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "tests/solver/fp/fp_folding_manager.hpp"

namespace {

using zelk::IEEEFloat;
using zelk::QNumber;
using zelk::Term_;
using zelk::TheoryLit;
using zelk::fp::FpBoundElement;
using zelk::fp::FpBoundsTrail;
using zelk::fp::FpIntervalDomain;
using zelk::fp::FpTLitConstraint;
using zelk::fp::FpValueElement;
using zelk::fp::FpValueInterval;

// Eight exponent bits and 23 stored fraction bits; with the sign that makes the 32-bit patterns
// listed below.
const IEEEFloat::format kSingle(8, 23);

// Building values from patterns lets a test name -0, +0 and NaN exactly, which comparing floats by
// value would blur: -0 equals +0 and NaN differs from itself.
IEEEFloat dom_f32(std::uint32_t bits) { return IEEEFloat::from_bits(QNumber(static_cast<long>(bits)), kSingle); }

// An all-ones exponent with a nonzero fraction is a NaN. The interval order puts NaN below -inf,
// so the full range runs from NaN up to +inf.
constexpr std::uint32_t kSNaN = 0xff800001u;
constexpr std::uint32_t kSMinusInf = 0xff800000u;
constexpr std::uint32_t kSPlusInf = 0x7f800000u;
constexpr std::uint32_t kSMinusZero = 0x80000000u;
constexpr std::uint32_t kSPlusZero = 0x00000000u;
constexpr std::uint32_t kSHalf = 0x3f000000u;
constexpr std::uint32_t kSOne = 0x3f800000u;
constexpr std::uint32_t kSTwo = 0x40000000u;
constexpr std::uint32_t kSThree = 0x40400000u;
constexpr std::uint32_t kSFive = 0x40a00000u;

// GoogleTest builds a new fixture for each test, so terms, elements and trails from one test
// cannot affect another.
class DomainTest : public ::testing::Test {
 protected:
  DomainTest() : dom(&fm.tm) {
    x = var("x");
    y = var("y");
  }
  const Term_* var(const char* name) {
    return fm.tm.make_constant(fm.tm.make_symbol(name, fm.tm.get_fp_type(8, 23)));
  }
  // The boolean picks the direction: true makes a lower bound, false an upper one. The domain
  // keeps the elements, so tests hold plain pointers and never delete them.
  const FpBoundElement* ge(const Term_* t, std::uint32_t v) { return dom.make_element(t, true, dom_f32(v)); }
  const FpBoundElement* le(const Term_* t, std::uint32_t v) { return dom.make_element(t, false, dom_f32(v)); }

  // Must stay declared before dom: members are constructed in this order, dom is given the address
  // of fm.tm, and destruction runs in reverse.
  fp_test::FoldingManager fm;
  FpIntervalDomain dom;
  const Term_* x;
  const Term_* y;
};

// Records every redundancy notice as the two elements' texts.
struct NoticeLog {
  // Takes the texts during the call instead of keeping the pointers, because one of the two
  // arguments can be a temporary copy.
  void notify_redundant(const FpBoundElement* dropped, const FpBoundElement* kept) {
    notices.emplace_back(dropped->to_str(), kept->to_str());
  }
  std::vector<std::pair<std::string, std::string>> notices;
};

// leq(a, b) asks whether a entails b, that is, whether each value allowed by a is also allowed by
// b. For lower bounds the larger value is the stronger: x >= 1 entails x >= 0.5, but not the
// reverse. Upper bounds mirror this.
TEST_F(DomainTest, EntailmentOrderOfBoundElements) {
  struct Case {
    const FpBoundElement* a;
    const FpBoundElement* b;
    bool entails;
  };
  // The rows walk the edges of the order NaN < -inf < -0 < +0. So x >= -inf entails x >= NaN,
  // which excludes nothing, and x <= NaN, which leaves only NaN, entails x <= -inf.
  const Case cases[] = {
      {ge(x, kSOne), ge(x, kSHalf), true},
      {ge(x, kSHalf), ge(x, kSOne), false},
      {ge(x, kSPlusZero), ge(x, kSMinusZero), true},
      {ge(x, kSMinusZero), ge(x, kSPlusZero), false},
      {ge(x, kSMinusInf), ge(x, kSNaN), true},
      {ge(x, kSNaN), ge(x, kSMinusInf), false},
      {le(x, kSMinusZero), le(x, kSPlusZero), true},
      {le(x, kSPlusZero), le(x, kSMinusZero), false},
      {le(x, kSNaN), le(x, kSMinusInf), true},
      {le(x, kSMinusInf), le(x, kSNaN), false},
      {ge(x, kSTwo), ge(x, kSTwo), true},
      {le(x, kSTwo), le(x, kSTwo), true},
      {ge(x, kSTwo), ge(y, kSOne), false},  // other term
      {ge(x, kSTwo), le(x, kSFive), false},  // other direction
      {le(x, kSOne), ge(x, kSOne), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dom.leq(c.a, c.b), c.entails) << c.a->to_str() << " |= " << c.b->to_str();
  // Bottom entails each sample and each sample entails top, with top and bottom themselves among
  // the samples; the third check is reflexivity.
  for (const FpBoundElement* e : {ge(x, kSNaN), le(y, kSPlusInf), dom.top(), dom.bottom()}) {
    EXPECT_TRUE(dom.leq(dom.bottom(), e));
    EXPECT_TRUE(dom.leq(e, dom.top()));
    EXPECT_TRUE(dom.leq(e, e));
  }
  EXPECT_FALSE(dom.leq(dom.top(), ge(x, kSOne)));
}

// A clause is a disjunction, so an element that entails another adds nothing: "x >= 2 or x >= 1"
// is just x >= 1. Hence the weakest bound survives, not the tightest.
TEST_F(DomainTest, RemoveRedundantKeepsTheWeakestBoundPerTermAndDirection) {
  struct Case {
    std::vector<const FpBoundElement*> clause;
    std::vector<const FpBoundElement*> kept;
    std::vector<std::pair<const FpBoundElement*, const FpBoundElement*>> notices;
  };
  const FpBoundElement* x1 = ge(x, kSOne);
  const FpBoundElement* x2 = ge(x, kSTwo);
  const FpBoundElement* x5 = le(x, kSFive);
  const FpBoundElement* x3 = le(x, kSThree);
  const FpBoundElement* y0 = ge(y, kSPlusZero);
  // Same term, direction and value as x1, but from a second make_element call, to test how
  // duplicates are treated.
  const FpBoundElement* x1b = ge(x, kSOne);
  const FpBoundElement* xnan_lo = ge(x, kSNaN);
  const FpBoundElement* xnan_hi = le(x, kSNaN);
  // Each row gives the clause, the survivors and the (dropped, kept) notices in order. In the
  // first, x >= 2 yields to x >= 1 and x <= 3 to x <= 5, while y >= +0 has no rival because its
  // term differs.
  const Case cases[] = {
      {{x1, x2, x5, x3, y0}, {x1, x5, y0}, {{x2, x1}, {x3, x5}}},
      // The earlier, stronger element is reported through a copy of it.
      {{x2, x1}, {x1}, {{x2, x1}}},
      // Equal weakest values all stay; the later copy is reported once.
      {{x1, x2, x1b}, {x1, x1b}, {{x2, x1}, {x1b, x1}}},
      // A NaN lower bound is weaker than every other lower bound; an upper
      // bound at NaN is stronger than every other upper bound.
      {{x2, xnan_lo, x1}, {xnan_lo}, {{x2, xnan_lo}, {x1, xnan_lo}}},
      {{xnan_hi, x3}, {x3}, {{xnan_hi, x3}}},
      {{}, {}, {}},
      {{x3}, {x3}, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // remove_redundant edits the vector in place, so it works on a copy and c.clause stays intact
    // for the second run below.
    std::vector<const FpBoundElement*> clause = c.clause;
    NoticeLog log;
    dom.remove_redundant(clause, &log);
    // Compares pointers, so the survivors must be the original elements in their original order,
    // not equal copies.
    EXPECT_EQ(clause, c.kept) << "case " << i;
    // A fatal check, since the loop below indexes the log by the expected count and would read
    // past its end if notices were missing.
    ASSERT_EQ(log.notices.size(), c.notices.size()) << "case " << i;
    for (std::size_t k = 0; k < c.notices.size(); ++k) {
      EXPECT_EQ(log.notices[k].first, c.notices[k].first->to_str()) << "case " << i;
      EXPECT_EQ(log.notices[k].second, c.notices[k].second->to_str()) << "case " << i;
    }
    std::vector<const FpBoundElement*> silent = c.clause;
    // A null listener must change nothing but the reporting: the same elements survive.
    dom.remove_redundant(silent, nullptr);
    EXPECT_EQ(silent, c.kept) << "case " << i;
  }
}

TEST_F(DomainTest, TheFirstNoticeArgumentIsTheDroppedElement) {
  // Dropping a later, stronger element hands the element itself first; a
  // later, weaker element makes the earlier one go through a temporary copy.
  struct Probe {
    void notify_redundant(const FpBoundElement* dropped, const FpBoundElement* kept) {
      // Only the addresses matter here. They are compared but never dereferenced, as a temporary
      // copy may be gone once the call returns.
      seen.emplace_back(dropped, kept);
    }
    std::vector<std::pair<const FpBoundElement*, const FpBoundElement*>> seen;
  };
  const FpBoundElement* x1 = ge(x, kSOne);
  const FpBoundElement* x2 = ge(x, kSTwo);
  std::vector<const FpBoundElement*> clause = {x1, x2};
  Probe p;
  dom.remove_redundant(clause, &p);
  ASSERT_EQ(p.seen.size(), 1u);
  EXPECT_EQ(p.seen[0].first, x2);
  // The kept element arrives through a copy here, so a listener cannot identify it by address.
  EXPECT_NE(p.seen[0].second, x1);
  clause = {x2, x1};
  p.seen.clear();
  dom.remove_redundant(clause, &p);
  ASSERT_EQ(p.seen.size(), 1u);
  // With the order swapped the roles swap too: the dropped x >= 2 is now the copy, and the kept x
  // >= 1 is the element itself.
  EXPECT_NE(p.seen[0].first, x2);
  EXPECT_EQ(p.seen[0].second, x1);
}

TEST_F(DomainTest, ElementAndConstraintTexts) {
  const FpBoundElement* a = ge(x, kSOne);
  const FpBoundElement* b = le(y, kSMinusZero);
  EXPECT_EQ(a->to_str(), "MI(" + x->to_shallow_str() + " >= " + dom_f32(kSOne).to_str() + ")");
  EXPECT_EQ(b->to_str(), "MI(" + y->to_shallow_str() + " <= " + dom_f32(kSMinusZero).to_str() + ")");
  // Top carries no term, so its text starts with a placeholder. The ten characters compared end
  // with the space after it, leaving the direction and value unchecked.
  EXPECT_EQ(dom.top()->to_str().substr(0, 10), "MI(<NULL> ");

  // The caller owns the constraint that get_constraint returns, hence the unique_ptr. With no
  // elements the text keeps a single space between the brackets.
  std::unique_ptr<zelk::fp::FpBoundsConstraint> none(dom.get_constraint({}));
  EXPECT_EQ(none->to_str(), "C[ ]");
  std::unique_ptr<zelk::fp::FpBoundsConstraint> one(dom.get_constraint({a}));
  EXPECT_EQ(one->to_str(), "C[ " + a->to_str() + " ]");
  std::unique_ptr<zelk::fp::FpBoundsConstraint> two(dom.get_constraint({a, b}));
  EXPECT_EQ(two->to_str(), "C[ " + a->to_str() + " " + b->to_str() + " ]");
  // The constraint holds copies: its elements outlive nothing of the list.
  EXPECT_EQ(two->elements[1].word, b->word);

  const Term_* atom = fm.tm.make_fp_lt(x, y);
  const std::string id = std::to_string(atom->get_id());
  // The second TheoryLit argument negates the literal and shows as a leading "!". The number in
  // braces is the atom's term id.
  EXPECT_EQ(FpTLitConstraint(TheoryLit(atom, true)).to_str(), "C[ !" + atom->to_str() + "{" + id + "} ]");
  EXPECT_EQ(FpTLitConstraint(TheoryLit(atom)).to_str(), "C[ " + atom->to_str() + "{" + id + "} ]");
}

TEST_F(DomainTest, PooledElementsStayValidAcrossChunks) {
  std::vector<const FpBoundElement*> made;
  // All 2500 elements are made before any is read back, so a pool that moved or overwrote earlier
  // ones as it grew would be caught. Parity picks the term and divisibility by three the
  // direction, which covers the four combinations.
  for (std::uint32_t i = 0; i < 2500; ++i) made.push_back(dom.make_element(i % 2 ? x : y, i % 3 == 0, dom_f32(i)));
  for (std::uint32_t i = 0; i < 2500; ++i) {
    EXPECT_EQ(made[i]->term(), i % 2 ? x : y);
    EXPECT_EQ(made[i]->is_lower(), i % 3 == 0);
    // Packed forms are compared because the values are +0 and tiny subnormals, where the exact
    // pattern is what has to survive.
    EXPECT_TRUE(IEEEFloat::Packed(made[i]->value) == IEEEFloat::Packed(dom_f32(i)));
  }
  // Top and bottom are shared objects that copying hands back unchanged, so comparing an element's
  // address with top() stays meaningful. Ordinary elements get a new address.
  EXPECT_EQ(dom.copy_element(dom.top()), dom.top());
  EXPECT_EQ(dom.copy_element(dom.bottom()), dom.bottom());
  const FpBoundElement* c = dom.copy_element(made[7]);
  EXPECT_NE(c, made[7]);
  EXPECT_EQ(c->to_str(), made[7]->to_str());
}

// ---- Value intervals ----

TEST_F(DomainTest, IntervalTextsAndQueries) {
  // Three formats of different widths show that the starting range comes from the format passed to
  // init. Before init an interval has no bounds at all, and its NaN status is undefined.
  for (const IEEEFloat::format& f : {kSingle, IEEEFloat::format(5, 10), IEEEFloat::format(3, 2)}) {
    FpValueInterval iv;
    EXPECT_EQ(iv.to_str(), "[EMPTY]");
    EXPECT_EQ(iv.get_nan(), zelk::l_Undef);
    EXPECT_FALSE(iv.singleton());
    iv.init(f);
    IEEEFloat nan(f, IEEEFloat::ROUND_NEAREST_EVEN);
    nan.self_nan();
    IEEEFloat inf(f, IEEEFloat::ROUND_NEAREST_EVEN);
    inf.self_inf(false);
    EXPECT_EQ(iv.to_str(), "[" + nan.to_str() + ":" + inf.to_str() + "]1");
    // Undefined again, but for another reason: the range from NaN to +inf admits NaN along with
    // other values.
    EXPECT_EQ(iv.get_nan(), zelk::l_Undef);
    EXPECT_FALSE(iv.singleton());
  }
  FpValueElement none;
  EXPECT_EQ(none.to_str(), "");
}

TEST_F(DomainTest, NumeralsStartAsOnePoint) {
  const Term_* one = fm.tm.make_fp_bits_number(QNumber(static_cast<long>(kSOne)), 8, 23);
  const Term_* nan = fm.tm.make_fp_nan(8, 23);
  FpValueInterval a;
  a.init(&fm.tm, one);
  EXPECT_TRUE(a.singleton());
  EXPECT_EQ(a.get_nan(), zelk::l_False);
  // One record although both bounds are fixed: the point is the starting state, not the result of
  // two tightenings, which would leave three.
  EXPECT_EQ(a.info.size(), 1u);
  FpValueInterval n;
  n.init(&fm.tm, nan);
  // NaN is unequal to itself in floating-point comparison, so a plain equality test of the two
  // bounds would miss this point.
  EXPECT_TRUE(n.singleton());
  EXPECT_EQ(n.get_nan(), zelk::l_True);
  FpValueInterval v;
  v.init(&fm.tm, x);
  EXPECT_FALSE(v.singleton());
}

// The return value tells whether a bound was pushed. A caller needs it to know how many pops undo
// its work, because a refused bound leaves nothing to pop.
TEST_F(DomainTest, TighteningPushesOnlyStrictlyTighterBounds) {
  FpValueInterval iv;
  iv.init(kSingle);
  EXPECT_FALSE(iv.tighten_lower(dom_f32(kSNaN)));  // a NaN lower bound excludes nothing
  EXPECT_TRUE(iv.tighten_lower(dom_f32(kSMinusZero)));
  EXPECT_TRUE(iv.tighten_lower(dom_f32(kSPlusZero)));
  EXPECT_FALSE(iv.tighten_lower(dom_f32(kSPlusZero)));
  EXPECT_FALSE(iv.tighten_lower(dom_f32(kSMinusZero)));
  // The starting record plus the two accepted bounds, -0 and then +0; the three refused calls
  // added none.
  EXPECT_EQ(iv.info.size(), 3u);
  FpValueInterval up;
  up.init(kSingle);
  EXPECT_TRUE(up.tighten_upper(dom_f32(kSPlusZero)));
  EXPECT_TRUE(up.tighten_upper(dom_f32(kSMinusZero)));
  EXPECT_FALSE(up.tighten_upper(dom_f32(kSOne)));
  EXPECT_EQ(up.info.size(), 3u);
  FpValueInterval zeros;
  zeros.init(kSingle);
  zeros.tighten_lower(dom_f32(kSMinusZero));
  zeros.tighten_upper(dom_f32(kSPlusZero));
  // The zeros compare equal as numbers but are two values here, so [-0, +0] is not yet a point.
  EXPECT_FALSE(zeros.singleton());
  EXPECT_EQ(zeros.get_nan(), zelk::l_False);
  FpValueInterval only_nan;
  only_nan.init(kSingle);
  // The lower bound still sits at NaN, so lowering the upper one to NaN leaves exactly that value.
  EXPECT_TRUE(only_nan.tighten_upper(dom_f32(kSNaN)));
  EXPECT_EQ(only_nan.get_nan(), zelk::l_True);
  EXPECT_TRUE(only_nan.singleton());
  // Popping follows the flags back to the start.
  iv.pop_bound();
  // Two pops match the two accepted bounds above; a third would have no push to undo.
  iv.pop_bound();
  FpValueInterval fresh;
  fresh.init(kSingle);
  EXPECT_EQ(iv.to_str(), fresh.to_str());
}

TEST_F(DomainTest, TrailEmptiesAndRestoresIntervals) {
  FpBoundsTrail trail(dom);
  trail.push_bound(ge(x, kSThree));
  EXPECT_EQ(trail.changed_terms.size(), 1u);
  // The trail, unlike a single interval, records a weaker bound as well, so that each push has its
  // own pop.
  trail.push_bound(ge(x, kSOne));  // weaker: an entry, no change
  EXPECT_EQ(trail.size(), 2u);
  EXPECT_EQ(trail.changed_terms.size(), 1u);
  EXPECT_EQ(trail.empty_term, nullptr);
  const std::string before = trail.get_interval(x).to_str();
  // x >= 3 is in force, so x <= 2 leaves no value. The trail names the term in empty_term and
  // still keeps the new element, as entry 2.
  trail.push_bound(le(x, kSTwo));
  EXPECT_EQ(trail.empty_term, x);
  EXPECT_EQ(trail.get_interval(x).get_nan(), zelk::l_False);
  EXPECT_EQ(trail[2]->term(), x);
  // Removes only the conflicting entry; the bounds x >= 3 and x >= 1 stay, so the interval reads
  // as it did before the conflict.
  trail.pop_bound();
  EXPECT_EQ(trail.empty_term, nullptr);
  EXPECT_EQ(trail.get_interval(x).to_str(), before);
}

TEST_F(DomainTest, PushesFollowedByAsManyPopsRestoreEveryInterval) {
  // A fixed seed makes the sequence repeat, so a failing round can be reproduced.
  std::mt19937 rng(60);
  const Term_* terms[] = {x, y, var("z")};
  FpBoundsTrail trail(dom);
  for (const Term_* t : terms) trail.get_interval(t);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> before;
    for (const Term_* t : terms) before.push_back(trail.get_interval(t).to_str());
    const std::size_t size_before = trail.size();
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const Term_* t = terms[rng() % 3];
      const bool lower = rng() % 2 == 0;
      // Random patterns bring in NaNs, infinities and both signs. Nothing stops at an emptied
      // interval, so pushes on top of a conflict must be undone correctly too.
      const std::uint32_t bits = rng();
      trail.push_bound(dom.make_element(t, lower, dom_f32(bits)));
    }
    // Keep some of the pushes for the next round so the undo marks nest.
    for (int i = 0; i < n; ++i) trail.pop_bound();
    EXPECT_EQ(trail.size(), size_before);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(trail.get_interval(terms[k]).to_str(), before[k]);
    // These extra pushes are never popped, so they pile up over the rounds and later ones start
    // from narrowed or already empty intervals.
    if (rng() % 2 == 0) trail.push_bound(dom.make_element(terms[rng() % 3], rng() % 2 == 0, dom_f32(rng())));
  }
}

// The trail's index answers "which entry first entails this bound" exactly
// as a scan from the start with the domain's order would, under pushes of
// tighter, weaker and repeated values (a numeral's elements never tighten)
// and pops that undo them.
TEST_F(DomainTest, FirstImplyingEntryMatchesAScanOfTheTrail) {
  std::mt19937 rng(69);
  const Term_* two = fm.tm.make_fp_bits_number(QNumber(static_cast<long>(kSTwo)), 8, 23);
  const Term_* terms[] = {x, y, two};
  // Only ten values, so repeats and ties are frequent, and the neighbours NaN and -inf as well as
  // the two zeros come up often.
  const std::uint32_t values[] = {kSNaN, kSMinusInf, kSMinusZero, kSPlusZero, kSHalf,
                                  kSOne, kSTwo,      kSThree,     kSFive,     kSPlusInf};
  auto pick = [&]() { return values[rng() % std::size(values)]; };
  FpBoundsTrail trail(dom);
  // The slow reference answer: the lowest index whose element entails q, or the trail's size when
  // none does. first_implying must use the same "not found" value.
  auto scan = [&](const FpBoundElement* q) {
    for (std::size_t i = 0; i < trail.size(); ++i)
      if (dom.leq(trail[i], q)) return i;
    return trail.size();
  };
  std::size_t found = 0;
  for (int step = 0; step < 3000; ++step) {
    // Pops about one step in three, so the trail gains roughly one entry per three steps and the
    // queries meet both short and long trails.
    if (trail.size() > 0 && rng() % 3 == 0) {
      trail.pop_bound();
    } else {
      const Term_* t = terms[rng() % 3];
      const bool lower = rng() % 2 == 0;
      trail.push_bound(dom.make_element(t, lower, dom_f32(pick())));
    }
    for (int k = 0; k < 4; ++k) {
      const Term_* t = terms[rng() % 3];
      const bool lower = rng() % 2 == 0;
      const FpBoundElement* q = dom.make_element(t, lower, dom_f32(pick()));
      const std::size_t expected = scan(q);
      ASSERT_EQ(trail.first_implying(q), expected) << "step " << step << " " << q->to_str();
      if (expected < trail.size()) ++found;
    }
  }
  if (trail.size() > 0) {
    // Each entry entails top, so the first one is the answer.
    EXPECT_EQ(trail.first_implying(dom.top()), 0u);
  }
  // Only ordinary bounds were pushed and none of them entails bottom, so the answer is the size,
  // meaning "not found".
  EXPECT_EQ(trail.first_implying(dom.bottom()), trail.size());
  // Both outcomes occur, so the comparison above is not vacuous.
  EXPECT_GT(found, 1000u);
}

TEST_F(DomainTest, ValueDumpListsVariablesByIdOrEveryTerm) {
  const Term_* one = fm.tm.make_fp_bits_number(QNumber(static_cast<long>(kSOne)), 8, 23);
  // Switched off before the compound terms are built, so that the sum and the conversion stay as
  // written.
  fm.tm.simplification_enabled = false;
  const Term_* sum = fm.tm.make_fp_add(fm.tm.make_fprounding_even(), x, one);
  const Term_* bv = fm.tm.make_constant(fm.tm.make_symbol("b", fm.tm.get_bv_type(8)));
  const Term_* conv = fm.tm.make_fp_from_sbv(8, 23, fm.tm.make_fprounding_even(), bv);
  FpBoundsTrail trail(dom);
  // Met in an order unlike their ids.
  for (const Term_* t : {conv, sum, one, y, x}) trail.get_interval(t);
  auto line = [&](const Term_* t) {
    return " " + t->to_shallow_str() + " := " + trail.get_interval(t).to_str() + "\n";
  };
  std::vector<const Term_*> all = {x, y, one, sum, conv};
  // The expected text is sorted by id rather than relying on the order in which the terms were
  // created.
  std::sort(all.begin(), all.end(), [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  std::string every = "BEGIN VALUE DOMAIN\n";
  std::string vars = every;
  for (const Term_* t : all) {
    every += line(t);
    // The conversion from a bit-vector is listed with the variables; only the numeral and the sum
    // are left out of the short dump.
    if (t != one && t != sum) vars += line(t);
  }
  every += "END VALUE DOMAIN\n";
  vars += "END VALUE DOMAIN\n";
  ::testing::internal::CaptureStdout();
  trail.debug_dump(true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), vars);
  ::testing::internal::CaptureStdout();
  trail.debug_dump(false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), every);
  // The map prints one line per entry.
  FpValueElement only_x;
  // Indexing creates the entry, which then gets its full range from init. Its text has the id in
  // braces and no leading space, unlike a line of the trail's dump.
  only_x[x].init(kSingle);
  EXPECT_EQ(only_x.to_str(), x->to_shallow_str() + "{" + std::to_string(x->get_id()) + "} := " +
                                 only_x[x].to_str() + "\n");
}

}  // namespace
