// The deduction step of the interval search: what one examined constraint
// implies under the trail's intervals, as bound elements of leaf terms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/fp/fp_value_interval.hpp"
#include "solver/fp/fpicdeduction.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::IEEEFloat;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
namespace fp = zelk::fp;

const IEEEFloat::format kDedF32(8, 23);

IEEEFloat ded_f32(std::uint32_t bits) { return IEEEFloat::from_bits(QNumber(static_cast<long>(bits)), kDedF32); }

struct DeductionFixture {
  DeductionFixture() : domain(&tm), trail(domain), manager(nullptr, domain, 0) {
    const zelk::Type* s = tm.get_fp_type(8, 23);
    x = tm.make_constant(tm.make_symbol("x", s));
    y = tm.make_constant(tm.make_symbol("y", s));
    two = tm.make_fp_bits_number(QNumber(0x40000000L), 8, 23);
    manager.set_stats(stats);
  }
  fp::FpBoundsConstraint bounds(std::vector<const fp::FpBoundElement*> elems) {
    fp::FpBoundsConstraint c;
    for (const fp::FpBoundElement* e : elems) c.elements.push_back(*e);
    return c;
  }
  std::string texts(const std::vector<const fp::FpBoundElement*>& out) {
    std::string s;
    for (const fp::FpBoundElement* e : out) s += e->to_str() + ";";
    return s;
  }
  TermManager tm;
  fp::FpIntervalDomain domain;
  fp::FpBoundsTrail trail;
  fp::FpIntervalDeductionManager manager;
  fp::FpIcp::stats stats;
  const Term_ *x, *y, *two;
};

TEST(FpicDeduction, ConflictOnTheTrailIsCountedAndLeavesTheOutputAlone) {
  DeductionFixture f;
  f.trail.push_bound(f.domain.make_element(f.x, true, ded_f32(0x40400000)));   // x >= 3
  f.trail.push_bound(f.domain.make_element(f.x, false, ded_f32(0x40000000)));  // x <= 2
  ASSERT_EQ(f.trail.empty_term, f.x);
  std::vector<const fp::FpBoundElement*> out{f.domain.top()};
  fp::FpBoundsConstraint c = f.bounds({f.domain.make_element(f.y, true, ded_f32(0))});
  EXPECT_FALSE(f.manager.deduce(f.trail, c, out));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(f.stats.calls, 1u);
  EXPECT_FALSE(f.manager.is_unit(f.trail, c));
}

TEST(FpicDeduction, ReportsMovedBoundsOfLeavesLowerFirst) {
  DeductionFixture f;
  std::vector<const fp::FpBoundElement*> out;
  // x fp.eq 2.0 narrows both bounds of x: two elements, the lower first.
  fp::FpTLitConstraint eq(zelk::TheoryLit(f.tm.make_fp_equal(f.x, f.two)));
  ASSERT_TRUE(f.manager.deduce(f.trail, eq, out));
  EXPECT_EQ(f.texts(out), "MI(x >= " + ded_f32(0x40000000).to_str() + ");MI(x <= " +
                              ded_f32(0x40000000).to_str() + ");");

  // not isNaN(y) moves only the lower bound, from NaN to -inf.
  DeductionFixture g;
  fp::FpTLitConstraint notnan(zelk::TheoryLit(g.tm.make_fp_isnan(g.y), true));
  ASSERT_TRUE(g.manager.deduce(g.trail, notnan, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0]->is_lower());
  EXPECT_TRUE(out[0]->value.is_inf() && out[0]->value.get_sign());
  // y was unknown to the trail: comparing added its full range.
  EXPECT_NE(g.trail.values.find(g.y), g.trail.values.end());
}

TEST(FpicDeduction, BoundsConstraintsAndSignedZeros) {
  DeductionFixture f;
  std::vector<const fp::FpBoundElement*> out;
  IEEEFloat plus_zero = ded_f32(0);
  IEEEFloat minus_zero = ded_f32(0x80000000u);
  f.trail.push_bound(f.domain.make_element(f.x, false, plus_zero));  // x <= +0
  // [x <= -0]: the move from +0 to -0 differs in its pattern and is reported.
  fp::FpBoundsConstraint c = f.bounds({f.domain.make_element(f.x, false, minus_zero)});
  EXPECT_TRUE(f.manager.is_unit(f.trail, c));
  ASSERT_TRUE(f.manager.deduce(f.trail, c, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0]->is_lower());
  EXPECT_TRUE(IEEEFloat::Packed(out[0]->value) == IEEEFloat::Packed(minus_zero));

  // A constraint that already holds narrows nothing.
  fp::FpBoundsConstraint holds = f.bounds({f.domain.make_element(f.x, false, ded_f32(0x40000000))});
  out.assign(1, f.domain.top());
  ASSERT_TRUE(f.manager.deduce(f.trail, holds, out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(f.stats.calls, 2u);
}

}  // namespace
