// Interpolants of interval refutations: a small refutation through each
// system, the rounding-mode roots, and the refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/fp/fp_interval_interpolator.hpp"
#include "solver/fp/fp_interval_proof.hpp"
#include "solver/terms/term_manager.hpp"
#include "tests/solver/classifiers/theory_query_fixture.hpp"

namespace fp_interval_itp_test {
namespace {

using zelk::Term_;
using zelk::TheoryLit;
using zelk::fp::FpBoundLit;
using zelk::fp::FpIntervalHyp;
using zelk::fp::FpIntervalInterpolator;
using zelk::fp::FpIntervalLemma;
using zelk::fp::FpIntervalProof;
using zelk::fp::FpIntervalRes;

// x lives in A, z in B, y in both, w in neither; numerals 3 and 5 in
// Float(3, 4).
struct Query : theory_query_fixture::TheoryQuery {
  Query() {
    const zelk::Type* f = tm.get_fp_type(3, 4);
    x = tm.make_constant(tm.make_symbol("x", f));
    y = tm.make_constant(tm.make_symbol("y", f));
    z = tm.make_constant(tm.make_symbol("z", f));
    w = tm.make_constant(tm.make_symbol("w", f));
    c3 = tm.make_fp_bits_number(zelk::QNumber(0x34), 3, 4);
    c5 = tm.make_fp_bits_number(zelk::QNumber(0x3a), 3, 4);
    tc.add_A_atom(tm.make_fp_le(x, y));
    tc.add_B_atom(tm.make_fp_le(y, z));
  }
  FpBoundLit bound(const Term_* t, const Term_* value, bool negated = false) const {
    return FpBoundLit(t, reinterpret_cast<std::uintptr_t>(value) | (negated ? 1u : 0u));
  }
  std::string error_of(FpIntervalProof* root, int mode) {
    FpIntervalInterpolator itp(&tm, mode % 2 == 0, FpIntervalInterpolator::algorithm_of(mode));
    try {
      itp.get_interpolant(&tc, root);
    } catch (const FpIntervalInterpolator::error& e) {
      return e.what();
    }
    return "no error";
  }
  const Term_* x = nullptr;
  const Term_* y = nullptr;
  const Term_* z = nullptr;
  const Term_* w = nullptr;
  const Term_* c3 = nullptr;
  const Term_* c5 = nullptr;
};

// Truth value of a Boolean combination of the single atom q.
bool eval(const zelk::TermManager& tm, const Term_* t, const Term_* q, bool qv) {
  if (t == q) return qv;
  if (t == tm.true_term) return true;
  if (t == tm.false_term) return false;
  const zelk::Symbol* s = t->get_symbol();
  if (s == tm.not_symbol) return !eval(tm, t->get_child(0), q, qv);
  const bool is_and = s == tm.and_symbol;
  if (!is_and && s != tm.or_symbol) {
    ADD_FAILURE() << "foreign subterm " << t->to_str();
    return false;
  }
  for (std::size_t k = 0; k < t->get_arity(); ++k) {
    if (eval(tm, t->get_child(k), q, qv) != is_and) return !is_and;
  }
  return is_and;
}

// A: x >= 5 and x <= y; B: y < 5. Every system must answer y >= 5 (up to
// Boolean form): A implies it, B contradicts it, and it speaks of y alone.
TEST(FpIntervalInterpolatorTest, EverySystemAnswersTheSharedBound) {
  for (int mode = 0; mode <= 5; ++mode) {
    SCOPED_TRACE(mode);
    Query q;
    const Term_* xy = q.tm.make_fp_le(q.x, q.y);
    const FpBoundLit x5 = q.bound(q.x, q.c5);
    const FpBoundLit y5 = q.bound(q.y, q.c5);
    const Term_* x_ge_5 = x5.to_lit(&q.tm).atom();
    const Term_* y_ge_5 = y5.to_lit(&q.tm).atom();
    q.tc.add_A_atom(x_ge_5);
    q.tc.add_B_atom(y_ge_5);
    auto* h_xy = new FpIntervalHyp(TheoryLit(xy));
    auto* h_x5 = new FpIntervalHyp(TheoryLit(x_ge_5));
    auto* h_y5 = new FpIntervalHyp(TheoryLit(y_ge_5, true));
    // x <= y and x >= 5 give y >= 5.
    auto* lemma = new FpIntervalLemma({FpBoundLit::of_theory_lit(TheoryLit(xy, true)),
                                       x5.complement(), y5});
    auto* root = new FpIntervalRes(lemma, {{FpBoundLit::of_theory_lit(TheoryLit(xy)), h_xy},
                                           {x5, h_x5},
                                           {y5.complement(), h_y5}});
    FpIntervalInterpolator itp(&q.tm, mode % 2 == 0, FpIntervalInterpolator::algorithm_of(mode));
    const Term_* i = itp.get_interpolant(&q.tc, root);
    ASSERT_NE(i, nullptr);
    EXPECT_TRUE(eval(q.tm, i, y_ge_5, true)) << i->to_str();
    EXPECT_FALSE(eval(q.tm, i, y_ge_5, false)) << i->to_str();

    // The check dump names its two scripts and builds A and not I, B and I.
    std::vector<std::string> names;
    std::vector<const Term_*> formulas;
    itp.debug_dump_interpolation_check(root, i, [&](const std::string& n, const Term_* f, bool) {
      names.push_back(n);
      formulas.push_back(f);
    });
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("a_impl_itp_", 0), 0u) << names[0];
    EXPECT_EQ(names[1].rfind("b_and__itp_", 0), 0u) << names[1];
    EXPECT_EQ(names[0].substr(11), names[1].substr(11));
    root->release();
  }
}

TEST(FpIntervalInterpolatorTest, ModesChooseAlgorithm) {
  const FpIntervalInterpolator::Algorithm want[] = {
      FpIntervalInterpolator::MCMILLAN,         FpIntervalInterpolator::MCMILLAN,
      FpIntervalInterpolator::SYMMETRIC,        FpIntervalInterpolator::SYMMETRIC,
      FpIntervalInterpolator::INVERSE_MCMILLAN, FpIntervalInterpolator::INVERSE_MCMILLAN,
      FpIntervalInterpolator::MCMILLAN};
  for (int mode = 0; mode <= 6; ++mode) {
    EXPECT_EQ(FpIntervalInterpolator::algorithm_of(mode), want[mode]) << mode;
  }
}

// The case split on a rounding-mode term: false when the term is A's,
// true when B's or shared, refused when no side knows it.
TEST(FpIntervalInterpolatorTest, RoundingSplitFollowsTheTermsSide) {
  Query q;
  const zelk::Type* rm = q.tm.get_fprounding_type();
  const Term_* ra = q.tm.make_constant(q.tm.make_symbol("ra", rm));
  const Term_* rb = q.tm.make_constant(q.tm.make_symbol("rb", rm));
  const Term_* rs = q.tm.make_constant(q.tm.make_symbol("rs", rm));
  const Term_* rn = q.tm.make_constant(q.tm.make_symbol("rn", rm));
  const Term_* even = q.tm.make_fprounding_even();
  q.tc.add_A_atom(q.tm.make_equal(ra, even));
  q.tc.add_B_atom(q.tm.make_equal(rb, even));
  q.tc.add_A_atom(q.tm.make_equal(rs, even));
  q.tc.add_B_atom(q.tm.make_equal(rs, q.tm.make_fprounding_zero()));
  struct Row {
    const Term_* var;
    const Term_* want;
  };
  const Row rows[] = {{ra, q.tm.false_term}, {rb, q.tm.true_term}, {rs, q.tm.true_term}};
  FpIntervalInterpolator itp(&q.tm, true, FpIntervalInterpolator::MCMILLAN);
  for (const Row& r : rows) {
    zelk::fp::FpRoundingLemma lemma(r.var);
    EXPECT_EQ(itp.get_interpolant(&q.tc, &lemma), r.want) << r.var->to_str();
  }
  zelk::fp::FpRoundingLemma unknown(rn);
  EXPECT_EQ(q.error_of(&unknown, 0), "uncolorable rounding variable");
}

// A refutation that fixed a symbolic rounding mode: its interpolant names
// the mode itself, whichever side of the equality the mode stands on.
TEST(FpIntervalInterpolatorTest, SymbolicRoundingModesAreReplacedByTheirValues) {
  for (bool mode_first : {false, true}) {
    SCOPED_TRACE(mode_first);
    Query q;
    const Term_* r = q.tm.make_constant(q.tm.make_symbol("r", q.tm.get_fprounding_type()));
    const Term_* rtz = q.tm.make_fprounding_zero();
    const Term_* sum = q.tm.make_fp_add(r, q.y, q.y);
    const Term_* atom = q.tm.make_fp_le(sum, q.c5);
    q.tc.add_A_atom(q.tm.make_equal(r, q.tm.make_fprounding_even()));
    q.tc.add_B_atom(atom);
    // Symmetric, no inlining: a B hypothesis over shared symbols gives the
    // complement of its literal.
    FpIntervalInterpolator itp(&q.tm, false, FpIntervalInterpolator::SYMMETRIC);
    auto* hyp = new FpIntervalHyp(TheoryLit(atom));
    const Term_* eq = mode_first ? q.tm.make_equal(rtz, r) : q.tm.make_equal(r, rtz);
    zelk::fp::FpIntervalSymbolicRounding* root =
        new zelk::fp::FpIntervalSymbolicRounding(hyp, {eq});
    const Term_* fixed = q.tm.make_fp_le(q.tm.make_fp_add(rtz, q.y, q.y), q.c5);
    EXPECT_EQ(itp.get_interpolant(&q.tc, root), q.tm.make_not(fixed));
    root->release();
  }
}

// The query hands over A's hypotheses, then B's, shared ones on both sides;
// a hypothesis no side knows is refused.
TEST(FpIntervalInterpolatorTest, QueryListsEachSidesHypotheses) {
  Query q;
  const Term_* a_atom = q.tm.make_fp_le(q.x, q.y);
  const Term_* b_atom = q.tm.make_fp_le(q.y, q.z);
  const Term_* shared = q.tm.make_fp_le(q.c3, q.y);
  q.tc.add_A_atom(shared);
  q.tc.add_B_atom(shared);
  FpIntervalInterpolator itp(&q.tm, false, FpIntervalInterpolator::MCMILLAN);
  zelk::fp::FpRoundingLemma split(q.x);
  itp.get_interpolant(&q.tc, &split);
  auto* root = new FpIntervalRes(new FpIntervalHyp(TheoryLit(a_atom)),
                                 {{q.bound(q.y, q.c3), new FpIntervalHyp(TheoryLit(shared, true))},
                                  {q.bound(q.z, q.c5), new FpIntervalHyp(TheoryLit(b_atom))}});
  std::vector<TheoryLit> a, b;
  itp.debug_dump_interpolation_query(root, [&](const std::vector<TheoryLit>& al,
                                               const std::vector<TheoryLit>& bl) {
    a = al;
    b = bl;
  });
  // The walk meets the last step first.
  EXPECT_EQ(a, (std::vector<TheoryLit>{TheoryLit(shared, true), TheoryLit(a_atom)}));
  EXPECT_EQ(b, (std::vector<TheoryLit>{TheoryLit(b_atom), TheoryLit(shared, true)}));
  root->release();

  itp.get_interpolant(&q.tc, &split);
  FpIntervalHyp unknown(TheoryLit(q.tm.make_fp_le(q.c3, q.w)));
  std::string what = "no error";
  try {
    itp.debug_dump_interpolation_query(&unknown, [](const std::vector<TheoryLit>&,
                                                    const std::vector<TheoryLit>&) {});
  } catch (const FpIntervalInterpolator::error& e) {
    what = e.what();
  }
  EXPECT_EQ(what, "bad status hyp");
}

// Each refusal from the smallest proof that shows it.
TEST(FpIntervalInterpolatorTest, Refusals) {
  enum Shape {
    kCommonHyp,        // a hypothesis both sides share
    kUnknownHyp,       // a hypothesis no side knows
    kMixedLemma,       // an A bound beside a B bound
    kUnknownBound,     // a bound on a term no side knows
    kUnknownLemma,     // a lemma led by a bound no side knows
    kNullRoot,         // nothing to walk
    kForeignStep,      // a rounding split inside a chain
    kUncoloredLit,     // a lemma led by a literal no hypothesis states
    kUncoloredPivot,   // a pivot no lemma mentions
  };
  struct Row {
    Shape shape;
    int mode;
    const char* want;
  };
  const Row rows[] = {
      {kCommonHyp, 0, "bad status hyp"},
      {kCommonHyp, 2, "bad status hyp"},
      {kUnknownHyp, 4, "bad status hyp"},
      {kUnknownHyp, 1, "unclassifiable hyp"},
      {kMixedLemma, 1, "mixed lemma"},
      {kMixedLemma, 5, "mixed lemma"},
      {kUnknownBound, 3, "uncolorable bound in lemma"},
      {kUnknownLemma, 1, "uncolorable atom in lemma"},
      {kNullRoot, 1, "unknown proof step"},
      {kForeignStep, 3, "unknown proof step"},
      {kUncoloredLit, 1, "uncolored lit"},
      {kUncoloredPivot, 1, "uncolored bound"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    SCOPED_TRACE(r.mode);
    Query q;
    const Term_* shared = q.tm.make_fp_le(q.c3, q.y);
    q.tc.add_A_atom(shared);
    q.tc.add_B_atom(shared);
    const Term_* a_atom = q.tm.make_fp_le(q.x, q.y);
    FpIntervalProof* root = nullptr;
    switch (r.shape) {
      case kCommonHyp:
        root = new FpIntervalHyp(TheoryLit(shared));
        break;
      case kUnknownHyp:
        root = new FpIntervalHyp(TheoryLit(q.tm.make_fp_le(q.c3, q.w)));
        break;
      case kMixedLemma:
        root = new FpIntervalLemma({q.bound(q.x, q.c5), q.bound(q.z, q.c3, true)});
        break;
      case kUnknownBound:
        root = new FpIntervalLemma({q.bound(q.x, q.c5), q.bound(q.w, q.c3)});
        break;
      case kUnknownLemma:
        root = new FpIntervalLemma({q.bound(q.w, q.c5), q.bound(q.x, q.c3)});
        break;
      case kNullRoot:
        break;
      case kForeignStep:
        root = new FpIntervalRes(new FpIntervalHyp(TheoryLit(a_atom)),
                                 {{q.bound(q.x, q.c5), new zelk::fp::FpRoundingLemma(q.x)}});
        break;
      case kUncoloredLit:
        root = new FpIntervalLemma(
            {FpBoundLit::of_theory_lit(TheoryLit(a_atom, true)), q.bound(q.x, q.c5)});
        break;
      case kUncoloredPivot:
        root = new FpIntervalRes(new FpIntervalHyp(TheoryLit(a_atom)),
                                 {{q.bound(q.x, q.c3), new FpIntervalHyp(TheoryLit(a_atom))}});
        break;
    }
    EXPECT_EQ(q.error_of(root, r.mode), r.want);
    if (root != nullptr) root->release();
  }
}

}  // namespace
}  // namespace fp_interval_itp_test
