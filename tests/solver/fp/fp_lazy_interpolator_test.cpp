// Interpolation of lazy floating-point conflicts: what each mode tries and
// how the interval engine is configured.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/fp/fp_lazy_interpolator.hpp"
#include "solver/fp/fp_lazy_solver.hpp"
#include "solver/terms/term_manager.hpp"
#include "tests/solver/classifiers/theory_query_fixture.hpp"

namespace fp_lazy_itp_test {
namespace {

using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryLit;
using zelk::fp::FpBvProof;
using zelk::fp::FpLazyBvInterpolator;

TEST(FpLazyInterpolatorTest, ModesChooseInliningAndAlgorithm) {
  struct Row {
    int mode;
    bool inline_equalities;
    FpLazyBvInterpolator::Algorithm algorithm;
    int interval_mode;
  };
  const Row rows[] = {
      {0, true, FpLazyBvInterpolator::MCMILLAN, 0},
      {1, false, FpLazyBvInterpolator::MCMILLAN, 0},
      {2, true, FpLazyBvInterpolator::SYMMETRIC, 2},
      {3, false, FpLazyBvInterpolator::SYMMETRIC, 2},
      {4, true, FpLazyBvInterpolator::INVERSE_MCMILLAN, 4},
      {5, false, FpLazyBvInterpolator::INVERSE_MCMILLAN, 4},
  };
  TermManager tm;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    const FpLazyBvInterpolator itp = FpLazyBvInterpolator::from_mode(&tm, r.mode);
    EXPECT_EQ(itp.inline_equalities(), r.inline_equalities);
    EXPECT_EQ(itp.algorithm(), r.algorithm);
    zelk::Configuration config;
    // Whatever limit the caller had, the interval engine gets 100.
    config.theory.fp.acdcl_single_propagation_limit = 7 + r.mode;
    itp.interval_configuration(config);
    EXPECT_TRUE(config.proof_generation);
    EXPECT_TRUE(config.interpolation);
    EXPECT_EQ(config.theory.fp.mode, 2);
    EXPECT_EQ(config.theory.fp.acdcl_single_propagation_limit, 100);
    EXPECT_EQ(config.theory.fp.interpolation_mode, r.interval_mode);
  }
}

struct FpQuery : theory_query_fixture::TheoryQuery {
  FpQuery() {
    const zelk::Type* f = tm.get_fp_type(3, 4);
    x = tm.make_constant(tm.make_symbol("x", f));
    y = tm.make_constant(tm.make_symbol("y", f));
    z = tm.make_constant(tm.make_symbol("z", f));
  }
  const Term_* x = nullptr;
  const Term_* y = nullptr;
  const Term_* z = nullptr;
};

// x = y in A against y = z and x != z in B: equality substitution answers
// in the inlining modes; a literal of no side shows which modes try it.
TEST(FpLazyInterpolatorTest, OnlyInliningModesTrySubstitution) {
  for (int mode = 0; mode <= 5; ++mode) {
    SCOPED_TRACE(mode);
    {
      FpQuery q;
      FpBvProof proof;
      const Term_* xy = q.tm.make_equal(q.x, q.y);
      const Term_* yz = q.tm.make_equal(q.y, q.z);
      const Term_* xz = q.tm.make_equal(q.x, q.z);
      q.tc.add_A_atom(xy);
      q.tc.add_B_atom(yz);
      q.tc.add_B_atom(xz);
      proof.clause() = {TheoryLit(xy), TheoryLit(yz), TheoryLit(xz, true)};
      FpLazyBvInterpolator itp = FpLazyBvInterpolator::from_mode(&q.tm, mode);
      if (mode % 2 == 0) {
        const Term_* i = itp.get_interpolant(&q.tc, &proof);
        ASSERT_NE(i, nullptr);
        std::set<const Term_*> leaves;
        std::vector<const Term_*> stack{i};
        while (!stack.empty()) {
          const Term_* t = stack.back();
          stack.pop_back();
          if (t->get_arity() == 0) leaves.insert(t);
          for (std::size_t k = 0; k < t->get_arity(); ++k) stack.push_back(t->get_child(k));
        }
        for (const Term_* t : leaves) EXPECT_TRUE(t == q.x || t == q.y) << i->to_str();
      }
    }
    FpQuery q;
    FpBvProof proof;
    const Term_* xy = q.tm.make_equal(q.x, q.y);
    q.tc.add_A_atom(xy);
    proof.clause() = {TheoryLit(xy), TheoryLit(q.tm.make_fp_isnan(q.z))};
    FpLazyBvInterpolator itp = FpLazyBvInterpolator::from_mode(&q.tm, mode);
    std::string what = "no error";
    try {
      itp.get_interpolant(&q.tc, &proof);
    } catch (const zelk::Exception& e) {
      what = e.what();
    }
    EXPECT_EQ(what == "bad status hyp", mode % 2 == 0) << what;
  }
}

// A strict cycle over single precision whose literals all lie on one side:
// the interpolant is fixed (true without A literals, false without B ones)
// and comes in every mode without solving the cycle again, which over this
// format would creep through its values until the re-solve's budget ran out.
// Literals of both sides, or of no known side, are left to the re-solve.
TEST(FpLazyInterpolatorTest, OneSidedConflictsNeedNoReSolve) {
  enum Side { kA, kB, kAB, kNone };
  struct Row {
    Side lt;
    Side leq;
    const char* expected;  // "true", "false" or null for "left to the re-solve"
  };
  const Row rows[] = {
      {kB, kB, "true"},  {kAB, kAB, "true"}, {kB, kAB, "true"},    {kA, kA, "false"},
      {kA, kB, nullptr}, {kA, kAB, nullptr}, {kB, kNone, nullptr}, {kA, kNone, nullptr},
  };
  for (const Row& r : rows) {
    for (int mode = 0; mode <= 5; ++mode) {
      SCOPED_TRACE(std::to_string(r.lt) + " " + std::to_string(r.leq) + ", mode " +
                   std::to_string(mode));
      theory_query_fixture::TheoryQuery q;
      const zelk::Type* f = q.tm.get_fp_type(8, 24);
      const Term_* h = q.tm.make_constant(q.tm.make_symbol("h", f));
      const Term_* k = q.tm.make_constant(q.tm.make_symbol("k", f));
      const Term_* lt = q.tm.make_fp_lt(k, h);
      const Term_* leq = q.tm.make_fp_le(h, k);
      for (const auto& [atom, side] : {std::pair{lt, r.lt}, std::pair{leq, r.leq}}) {
        if (side == kA || side == kAB) q.tc.add_A_atom(atom);
        if (side == kB || side == kAB) q.tc.add_B_atom(atom);
      }
      FpBvProof proof;
      proof.clause() = {TheoryLit(lt), TheoryLit(leq)};
      FpLazyBvInterpolator itp = FpLazyBvInterpolator::from_mode(&q.tm, mode);
      if (r.expected == nullptr) {
        // Only the choice is asked: the re-solve of this cycle is slow.
        EXPECT_EQ(itp.get_one_sided_interpolant(&q.tc, &proof), nullptr);
        continue;
      }
      const Term_* i = itp.get_interpolant(&q.tc, &proof);
      ASSERT_NE(i, nullptr);
      EXPECT_EQ(i, std::string(r.expected) == "true" ? q.tm.true_term : q.tm.false_term)
          << i->to_str();
    }
  }
}

}  // namespace
}  // namespace fp_lazy_itp_test
