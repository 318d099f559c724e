// Explanations of conflict analysis: the naive ones, the syntactic
// generalisation of learnt reasons and the search-based generalisation of
// atom reasons. Every generalised explanation is checked to still refute
// the reason with interval propagation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/fp/fp_value_interval.hpp"
#include "solver/fp/fpicabduction.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/fp/fpicheuristics.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::IEEEFloat;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
namespace fp = zelk::fp;

const IEEEFloat::format kAbdF32(8, 23);

// Small positive integers as binary32 values.
IEEEFloat abd_num(int n) {
  IEEEFloat v = IEEEFloat::from_number(QNumber(static_cast<long>(n)), kAbdF32,
                                       IEEEFloat::ROUND_NEAREST_EVEN);
  return v;
}
IEEEFloat abd_step(IEEEFloat v, bool up) {
  v.packed_next(up);
  return v;
}

struct AbductionFixture {
  explicit AbductionFixture(int level, bool cheap = true)
      : domain(&tm), trail(domain), choice(domain, trail),
        abd(nullptr, domain, level, false, cheap, 0, false) {
    const zelk::Type* s = tm.get_fp_type(8, 23);
    x = tm.make_constant(tm.make_symbol("x", s));
    y = tm.make_constant(tm.make_symbol("y", s));
    two = tm.make_fp_bits_number(abd_num(2).get_bits(), 8, 23);
    abd.set_stats(stats);
  }
  const fp::FpBoundElement* el(const Term_* t, bool lower, const IEEEFloat& v) {
    return domain.make_element(t, lower, v);
  }
  void push(const Term_* t, bool lower, const IEEEFloat& v) { trail.push_bound(el(t, lower, v)); }
  fp::FpBoundsConstraint clause(std::vector<const fp::FpBoundElement*> es) {
    fp::FpBoundsConstraint c;
    for (const fp::FpBoundElement* e : es) c.elements.push_back(*e);
    return c;
  }
  std::vector<std::string> explain(const fp::FpBoundElement* e, const fp::FpConstraint& c) {
    std::vector<const fp::FpBoundElement*> out;
    abd.abduce(choice, trail, 0, e, c, false, out);
    std::vector<std::string> texts;
    for (const fp::FpBoundElement* o : out) texts.push_back(o->to_str());
    return texts;
  }
  std::string text(const Term_* t, bool lower, const IEEEFloat& v) { return el(t, lower, v)->to_str(); }

  TermManager tm;
  fp::FpIntervalDomain domain;
  fp::FpBoundsTrail trail;
  fp::FpIntervalChoiceHeuristic choice;
  fp::FpIntervalAbductionManager abd;
  fp::FpIntervalAbductionManager::stats stats;
  const Term_ *x, *y, *two;
};

TEST(FpicAbduction, LearntReasonsAreExplainedByComplements) {
  // Without generalisation: [x >= 5, y <= 2] explaining x >= 5 gives the
  // complement of y <= 2 only; explaining bottom complements both.
  AbductionFixture f(0);
  f.push(f.x, true, abd_num(5));
  f.push(f.y, true, abd_num(3));
  fp::FpBoundsConstraint c = f.clause({f.el(f.x, true, abd_num(5)), f.el(f.y, false, abd_num(2))});
  EXPECT_EQ(f.explain(f.el(f.x, true, abd_num(5)), c),
            std::vector<std::string>{f.text(f.y, true, abd_step(abd_num(2), true))});
  EXPECT_EQ(f.explain(f.domain.bottom(), c),
            (std::vector<std::string>{f.text(f.x, false, abd_step(abd_num(5), false)),
                                      f.text(f.y, true, abd_step(abd_num(2), true))}));
  EXPECT_EQ(f.stats.calls, 2u);
  EXPECT_EQ(f.stats.syntactic_generalizations, 0u);

  // With generalisation the trail's y >= 3 is weakened to the complement,
  // and counted; a trail bound already at the complement is not.
  struct Case {
    IEEEFloat trail_y;
    std::uint64_t counted;
  };
  for (const Case& k : {Case{abd_num(3), 1}, Case{abd_step(abd_num(2), true), 0}}) {
    AbductionFixture g(1);
    g.push(g.x, true, abd_num(5));
    g.push(g.y, true, k.trail_y);
    fp::FpBoundsConstraint d = g.clause({g.el(g.x, true, abd_num(5)), g.el(g.y, false, abd_num(2))});
    EXPECT_EQ(g.explain(g.el(g.x, true, abd_num(5)), d),
              std::vector<std::string>{g.text(g.y, true, abd_step(abd_num(2), true))});
    EXPECT_EQ(g.stats.syntactic_generalizations, k.counted);
  }
}

TEST(FpicAbduction, AtomReasonsWithoutGeneralisationGiveTheCurrentBounds) {
  AbductionFixture f(0);
  const Term_* lt = f.tm.make_fp_lt(f.x, f.two);
  fp::FpTLitConstraint c(zelk::TheoryLit{lt});
  // x in [NaN, +inf] excludes nothing.
  (void)f.trail.get_interval(f.x);
  EXPECT_TRUE(f.explain(f.domain.bottom(), c).empty());
  // x in [-inf, +inf]: only the lower bound; the numeral never appears.
  IEEEFloat minf = abd_num(1);
  minf.self_inf(true);
  f.push(f.x, true, minf);
  EXPECT_EQ(f.explain(f.domain.bottom(), c), std::vector<std::string>{f.text(f.x, true, minf)});
  // Both polarities share one set of leaves.
  fp::FpTLitConstraint neg(zelk::TheoryLit(lt, true));
  EXPECT_EQ(&f.abd.get_dependencies(&c), &f.abd.get_dependencies(&neg));
  EXPECT_EQ(f.abd.get_dependencies(&c).size(), 2u);  // x and the numeral
}

TEST(FpicAbduction, SearchRelaxesBoundsTowardsEarlierValues) {
  // x < 2 fails under x >= 5; on the trail x had the bound 3 before 5.
  for (int level : {1, 3}) {
    AbductionFixture f(1, level != 3);
    f.push(f.x, true, abd_num(3));
    f.push(f.x, true, abd_num(5));
    fp::FpTLitConstraint c(zelk::TheoryLit{f.tm.make_fp_lt(f.x, f.two)});
    std::vector<const fp::FpBoundElement*> out;
    f.abd.abduce(f.choice, f.trail, 0, f.domain.bottom(), c, false, out);
    ASSERT_EQ(out.size(), 1u) << level;
    ASSERT_TRUE(out[0]->is_lower());
    const IEEEFloat& v = out[0]->value;
    // Relaxed below 5, never past 2, where x < 2 would become satisfiable.
    EXPECT_TRUE(IEEEFloat::Packed(v) < IEEEFloat::Packed(abd_num(5))) << level;
    EXPECT_FALSE(IEEEFloat::Packed(v) < IEEEFloat::Packed(abd_num(2))) << level;
    if (level == 1) {
      EXPECT_TRUE(IEEEFloat::Packed(v) == IEEEFloat::Packed(abd_num(3)));
    }
    EXPECT_GT(f.stats.search_generalizations, 0u);
    EXPECT_GT(f.stats.search_attempts, f.stats.search_generalizations);
    // The explanation still refutes the atom.
    fp::FpValueElement value;
    std::vector<fp::FpIntervalSearchFrame> frames{fp::FpIntervalSearchFrame(true, f.x, v)};
    EXPECT_TRUE(f.abd.debug_is_conflict(frames, value));
    EXPECT_TRUE(f.abd.debug_is_generalization(frames, f.trail.values));
  }
}

TEST(FpicAbduction, TryingCandidatesLeavesValuesAsTheyWere) {
  AbductionFixture f(1);
  fp::FpTLitConstraint c(zelk::TheoryLit{f.tm.make_fp_lt(f.x, f.two)});
  std::vector<const fp::FpBoundElement*> out;
  f.abd.abduce(f.choice, f.trail, 0, f.domain.bottom(), c, false, out);  // sets the constraint
  fp::FpValueElement value;
  value[f.x].init(kAbdF32);
  value[f.x].tighten_lower(abd_num(1));
  // Propagation may add the full range of a term it meets (the numeral); the
  // intervals the candidates were pushed onto are restored exactly.
  const std::string before = value[f.x].to_str();
  std::vector<fp::FpIntervalSearchFrame> frames{fp::FpIntervalSearchFrame(true, f.x, abd_num(4)),
                                                fp::FpIntervalSearchFrame(true, f.x, abd_num(0))};
  EXPECT_TRUE(f.abd.debug_is_conflict(frames, value));
  EXPECT_EQ(value[f.x].to_str(), before);
  std::vector<fp::FpIntervalSearchFrame> none;
  EXPECT_TRUE(f.abd.debug_is_generalization(none, value));
}

}  // namespace
