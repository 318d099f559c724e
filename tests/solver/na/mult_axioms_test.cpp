// The lemma machinery and the product lemma families: three-valued conflict
// tests, literal building, clause assembly, and every family checked for
// validity by exact evaluation at random points, with its counter and the
// rule name of its proofs.
#include "solver/na/mult_axioms.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "na_test_util.hpp"

namespace {

using na_test::TableEvaluator;
using zelk::l_False;
using zelk::l_True;
using zelk::l_Undef;
using zelk::QNumber;
using zelk::Term_;
using zelk::TheoryLit;
using zelk::na::AxiomsProvider;
using zelk::na::LemmaSink;
using zelk::na::MultAxioms;
using zelk::na::NaProof;
using zelk::na::ProofSink;
using zelk::na::RelOp;

// Drives the lemma families for products over a model held in a table, and checks the clauses by
// exact evaluation at random points. Values are stored per term, so t = x·y and sq = x·x carry
// values of their own that may contradict their factors, and such contradictions are what the
// families respond to. A call appends clauses to out and matching proofs to proofs, returns how
// many it added and raises the family's counter. Sinks and counters run on through a test, so some
// tests clear the sinks or compare with an earlier count.
class MultAxiomsTest : public ::testing::Test {
 public:
  MultAxiomsTest() : eval(tm), ax(&tm, &eval) {
    x = var("x");
    y = var("y");
    z = var("z");
    t = tm.make_times(x, y);
    sq = tm.make_times(x, x);
  }
  ~MultAxiomsTest() override {
    for (zelk::proof::Proof* p : proofs) p->release();
  }
  const Term_* var(const char* name) {
    return tm.make_constant(tm.make_symbol(name, tm.real_type));
  }
  void set(const Term_* v, long num, long den = 1) { eval.values[v] = QNumber(num, den); }
  std::string stat(const std::string& key) const {
    for (const auto& [k, v] : ax.get_stats()) {
      if (k == key) return v;
    }
    return "missing";
  }
  void expect_proofs_named(const char* rule) {
    // Proof i belongs to clause i, so a test that empties out must empty proofs too before it
    // calls this.
    ASSERT_EQ(proofs.size(), out.size());
    for (std::size_t i = 0; i < proofs.size(); ++i) {
      auto* p = dynamic_cast<NaProof*>(proofs[i]);
      ASSERT_NE(p, nullptr);
      EXPECT_STREQ(p->get_external_name(), rule);
      EXPECT_EQ(p->clause, out[i]);
    }
  }

  zelk::TermManager tm;
  TableEvaluator eval;
  MultAxioms ax;
  LemmaSink out;
  ProofSink proofs;
  const Term_ *x, *y, *z, *t, *sq;
};

TEST_F(MultAxiomsTest, MayConflictAcceptsAtMostOneUndecidedValue) {
  // The first half of the arguments are values, the second half the truth value wanted of each.
  // One undecided value is let through, but a decided value that differs from its wanted one rules
  // the conflict out, as in the third line, where l_False meets true.
  EXPECT_TRUE(AxiomsProvider::may_conflict(l_True, l_Undef, true, false));
  EXPECT_FALSE(AxiomsProvider::may_conflict(l_Undef, l_Undef, true, false));
  EXPECT_FALSE(AxiomsProvider::may_conflict(l_False, l_False, true, false));
  EXPECT_TRUE(AxiomsProvider::may_conflict(l_True, l_False, true, false));
  EXPECT_TRUE(AxiomsProvider::may_conflict(l_True, l_False, l_Undef, true, false, false));
  EXPECT_FALSE(AxiomsProvider::may_conflict(l_True, l_Undef, l_Undef, true, false, false));
  EXPECT_FALSE(AxiomsProvider::may_conflict(l_True, l_True, l_False, true, false, false));
  EXPECT_TRUE(AxiomsProvider::may_conflict(l_True, l_True, l_False, l_Undef, true, true, false,
                                           false));
  EXPECT_TRUE(AxiomsProvider::check_pos(l_False, false));
  EXPECT_FALSE(AxiomsProvider::check_pos(l_Undef, true));
}

TEST_F(MultAxiomsTest, RelationLiteralsAndNegation) {
  // A disequality yields the undefined literal. The strict relations are built as a negated ≤ with
  // the sides swapped, x < y being ¬(y ≤ x).
  EXPECT_TRUE(ax.make_op(RelOp::NE, x, y).is_undef());
  EXPECT_EQ(ax.make_op(RelOp::LE, x, y), TheoryLit(tm.make_leq(x, y)));
  EXPECT_EQ(ax.make_op(RelOp::GE, x, y), TheoryLit(tm.make_leq(y, x)));
  EXPECT_EQ(ax.make_op(RelOp::LT, x, y), TheoryLit(tm.make_leq(y, x), true));
  EXPECT_EQ(ax.make_op(RelOp::GT, x, y), TheoryLit(tm.make_leq(x, y), true));
  // A numeric coefficient takes the negation, built without folding.
  const Term_* three_x = ax.make_mul(tm.make_number(3), x);
  const Term_* n = ax.make_neg(three_x);
  ASSERT_EQ(n->get_arity(), 2u) << three_x->to_str() << " -> " << n->to_str();
  QNumber c;
  ASSERT_TRUE(tm.is_number(n->get_child(0)->get_symbol(), &c)) << n->to_str();
  EXPECT_EQ(c, QNumber(-3));
  EXPECT_EQ(n->get_child(1), x);
  // Every negation has the negated value.
  for (const Term_* e : {x, three_x, tm.make_plus(x, y), tm.make_plus(three_x, t)}) {
    // At x = 5/2 and y = −7, 3x + x·y is 7.5 − 17.5 = −10, so its negation has to evaluate to 10.
    std::map<const Term_*, QNumber> pt{{x, QNumber(5, 2)}, {y, QNumber(-7)}};
    EXPECT_EQ(na_test::eval(tm, ax.make_neg(e), pt), na_test::eval(tm, e, pt).neg());
  }
}

TEST_F(MultAxiomsTest, ConstantLiteralsShapeIncrementalLemmas) {
  class Probe : public AxiomsProvider {
   public:
    using AxiomsProvider::AxiomsProvider;
    std::uint64_t count = 0;
  } p(&tm, &eval);
  LemmaSink sink;
  p.begin_lemma(sink);
  // A constant-false literal can't help to satisfy the clause and is dropped, which leaves x ≤ y
  // alone.
  p.lemma_add_lit(TheoryLit(tm.false_term));
  p.lemma_add_lit(TheoryLit(tm.make_leq(x, y)));
  p.end_lemma<zelk::na::ExpLemma>(p.count, &proofs);
  ASSERT_EQ(sink.size(), 1u);
  EXPECT_EQ(sink[0], std::vector<TheoryLit>{TheoryLit(tm.make_leq(x, y))});
  EXPECT_EQ(p.count, 1u);
  // A constant-true literal removes the open clause: no lemma, no count,
  // no proof.
  p.begin_lemma(sink);
  p.lemma_add_lit(TheoryLit(tm.make_leq(x, y)));
  // The clause already holds x ≤ y at this point, so the whole of it has to go, not just this
  // literal.
  p.lemma_add_lit(TheoryLit(tm.false_term, true));
  p.end_lemma<zelk::na::ExpLemma>(p.count, &proofs);
  EXPECT_EQ(sink.size(), 1u);
  EXPECT_EQ(p.count, 1u);
  EXPECT_EQ(proofs.size(), 1u);
}

TEST_F(MultAxiomsTest, EveryProofClassNamesItsRule) {
  // Each class in the macro list becomes one row with an empty clause. The vector is filled by
  // emplace_back because its unique_ptr elements can't be copied out of an initializer list.
  const std::vector<std::pair<std::unique_ptr<NaProof>, const char*>> table = [] {
    std::vector<std::pair<std::unique_ptr<NaProof>, const char*>> v;
#define ZELK_NA_ROW(Name, rule) \
  v.emplace_back(std::make_unique<zelk::na::Name>(zelk::na::Clause{}), rule);
    ZELK_NA_LEMMA_CLASSES(ZELK_NA_ROW)
#undef ZELK_NA_ROW
    return v;
  }();
  const char* expected[] = {"na-mul-sign",        "na-mul-zero",     "na-mul-neutral",
                            "na-mul-proportionality", "na-mul-bound", "na-mul-tangent",
                            "na-mul-monotonicity", "na-exp", "na-sin", "na-pi-bound"};
  // A class added to the macro list without a name here fails on the size, before the loop could
  // read past the end of expected.
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_STREQ(table[i].first->get_external_name(), expected[i]);
  }
}

// Checks a family's output: at least one lemma, all valid at random
// points, counted under its key, each with a proof of its rule.
void expect_family(MultAxiomsTest& f, std::uint64_t n, const char* stat, const char* rule,
                   unsigned seed) {
  SCOPED_TRACE(stat);
  EXPECT_GT(n, 0u);
  // This equality and the next hold only if out was empty and the counter zero before the call, so
  // the helper suits the first call of a family in a test.
  EXPECT_EQ(n, f.out.size());
  EXPECT_EQ(f.stat(stat), std::to_string(n));
  f.expect_proofs_named(rule);
  na_test::expect_valid(f.tm, f.out, {f.x, f.y, f.z}, seed);
}

TEST_F(MultAxiomsTest, SignLemmasEquateTheProductWithProductsOfNegations) {
  set(x, 2), set(y, 3), set(t, 6);
  // The products of negations are monomials of their own; the model gives
  // one of them a wrong value.
  const Term_* p1 = ax.make_mul(ax.make_neg(x), ax.make_neg(y));
  // The true value would be (−2)·(−3) = 6, the same as t. With 5 the two monomials disagree, and
  // the equality between them is violated.
  eval.values[p1] = QNumber(5);
  expect_family(*this, ax.make_sign_lemma(t, out, &proofs), "num_sign_lemmas", "na-mul-sign", 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], std::vector<TheoryLit>{ax.make_op(RelOp::EQ, t, p1)});
}

TEST_F(MultAxiomsTest, ZeroAndSignCasesCoverEveryWrongSign) {
  struct Row {
    long vx, vy, vt;
  };
  // Models that break one sign rule each: a zero factor, a zero product,
  // and products with the wrong sign.
  const Row rows[] = {{0, 3, 4}, {2, 0, 1}, {2, 3, 0}, {2, 3, -1}, {-2, -3, -6},
                      {2, -3, 6}, {-2, 3, 1}, {0, 0, 5}};
  unsigned seed = 10;
  for (const Row& r : rows) {
    out.clear();
    // Proofs are released before the list is cleared, since the fixture's destructor would no
    // longer see them.
    for (auto* p : proofs) p->release();
    proofs.clear();
    // num_zero grows from row to row, so only the difference belongs to this one.
    const std::uint64_t before = ax.num_zero;
    set(x, r.vx), set(y, r.vy), set(t, r.vt);
    const std::uint64_t n = ax.make_zero_lemma(t, out, &proofs);
    EXPECT_GT(n, 0u) << r.vx << " " << r.vy << " " << r.vt;
    EXPECT_EQ(ax.num_zero - before, n);
    expect_proofs_named("na-mul-zero");
    na_test::expect_valid(tm, out, {x, y}, ++seed);
  }
}

TEST_F(MultAxiomsTest, SquareGetsOnlyItsZeroAndPositivityLemmas) {
  set(x, 0), set(sq, 3);
  EXPECT_EQ(ax.make_zero_lemma(sq, out, &proofs), 1u);  // x = 0 → t = 0
  set(x, 2), set(sq, 0);
  EXPECT_EQ(ax.make_zero_lemma(sq, out, &proofs), 2u);  // t = 0 → x = 0; x > 0 → t > 0
  out.clear();
  set(x, -2), set(sq, -1);
  EXPECT_EQ(ax.make_zero_lemma(sq, out, &proofs), 1u);  // x < 0 → t > 0
  na_test::expect_valid(tm, out, {x}, 3);
}

TEST_F(MultAxiomsTest, ZeroLemmaNeedsAllButOneValue) {
  set(x, 0);  // t has no value: one undefined value still gives x = 0 → t = 0
  EXPECT_GE(ax.make_zero_lemma(t, out, &proofs), 1u);
  EXPECT_EQ(out[0], (std::vector<TheoryLit>{~ax.make_op(RelOp::EQ, x, tm.make_number(0)),
                                            ax.make_op(RelOp::EQ, t, tm.make_number(0))}));
  // With no values at all, the premise and the conclusion of a rule are both undecided, so nothing
  // may be added.
  eval.values.clear();
  out.clear();
  EXPECT_EQ(ax.make_zero_lemma(t, out, &proofs), 0u);
}

TEST_F(MultAxiomsTest, NeutralLemmasFollowTheModel) {
  set(x, 1), set(y, 5), set(t, 3);
  expect_family(*this, ax.make_neutral_lemma(t, out, &proofs), "num_neutral_lemmas",
                "na-mul-neutral", 4);
  EXPECT_EQ(out[0], (std::vector<TheoryLit>{~ax.make_op(RelOp::EQ, x, tm.make_number(1)),
                                            ax.make_op(RelOp::EQ, t, y)}));
  out.clear();
  set(t, 5);
  ax.make_neutral_lemma(t, out, &proofs);
  // Now t = 5 agrees with y, so x = 1 → t = y is met by the model and mustn't come out again. The
  // conclusion is the last literal of its clause.
  for (const auto& c : out) EXPECT_NE(c.back(), ax.make_op(RelOp::EQ, t, y));
}

TEST_F(MultAxiomsTest, ProportionalityComparesAbsoluteValues) {
  // |x| ≥ 1 but |t| < |y|, with negative factors.
  set(x, -3), set(y, -2), set(t, 1);
  set(tm.make_times(tm.make_number(-1), x), 3);
  set(tm.make_times(tm.make_number(-1), y), 2);
  // |x| = 3 is at least 1, so |t| should be at least |y| = 2, but it is 1. The terms −1·x and −1·y
  // have table entries too, as they are terms of their own.
  expect_family(*this, ax.make_proportionality_lemma(t, x, y, out, &proofs),
                "num_proportionality_lemmas", "na-mul-proportionality", 5);
}

TEST_F(MultAxiomsTest, MonotonicityOrdersMonomialsByTheirFactors) {
  const Term_* u = var("u");
  const Term_* w = var("w");
  const Term_* m2 = tm.make_times(u, w);
  set(x, 1), set(y, 2), set(u, 3), set(w, 4), set(t, 20), set(m2, 12);
  // |x| < |u| and |y| < |w|, here 1 < 3 and 2 < 4, call for |x·y| < |u·w|, but the model has 20
  // against 12.
  const std::uint64_t n = ax.make_monotonicity_lemma(t, m2, out, &proofs);
  EXPECT_GT(n, 0u);
  EXPECT_EQ(stat("num_monotonicity_lemmas"), std::to_string(n));
  expect_proofs_named("na-mul-monotonicity");
  na_test::expect_valid(tm, out, {x, y, u, w}, 6);
}

TEST_F(MultAxiomsTest, MonotonicityWithACommonFactorCountsAsMonotonicity) {
  const Term_* m2 = tm.make_times(x, z);
  // y < z and x > 0, yet x·y > x·z in the model.
  set(x, 2), set(y, 1), set(z, 3), set(t, 9), set(m2, 6);
  const std::uint64_t n = ax.make_monotonicity_lemma(t, m2, out, &proofs);
  EXPECT_GT(n, 0u);
  EXPECT_EQ(stat("num_monotonicity_lemmas"), std::to_string(n));
  EXPECT_EQ(stat("num_bound_lemmas"), "0");
  na_test::expect_valid(tm, out, {x, y, z}, 7);
}

TEST_F(MultAxiomsTest, MonotonicityLemmasAreViolatedByTheModelTheyComeFrom) {
  // x = 0 makes every strict sign premise on x false: only lemmas that the
  // abstract values x·x = 1, x·y = 0 actually break may come out.
  const Term_* m2 = tm.make_times(x, y);
  set(x, 0), set(y, 1, 2), set(sq, 1), set(m2, 0);
  const std::uint64_t n = ax.make_monotonicity_lemma(sq, m2, out, &proofs);
  EXPECT_GT(n, 0u);
  // sq and m2 get entries of their own so that the clause is judged by the abstract 1 and 0. Here
  // |x| ≤ |y| goes with |x·x| > |x·y|, though true products would keep the order.
  const std::map<const Term_*, QNumber> model{
      {x, QNumber(0)}, {y, QNumber(1, 2)}, {sq, QNumber(1)}, {m2, QNumber(0)}};
  for (const auto& clause : out) {
    EXPECT_FALSE(na_test::eval_clause(tm, clause, model)) << "a lemma the model already meets";
  }
  na_test::expect_valid(tm, out, {x, y}, 8);
}

TEST_F(MultAxiomsTest, BoundLemmasMultiplyARelationByAFactor) {
  const Term_* m2 = tm.make_times(x, z);
  struct Row {
    long vx, vy, vz, vt, vm2;
    RelOp op;
  };
  // Each row: y op z holds but x·y f x·z fails, or the reverse.
  const Row rows[] = {{2, 1, 3, 9, 6, RelOp::LT},  {-2, 1, 3, -9, -6, RelOp::LT},
                      {2, 4, 3, 5, 6, RelOp::LE},  {-2, 4, 3, -5, -6, RelOp::LE},
                      {2, 3, 3, 6, 5, RelOp::EQ},  {2, 1, 3, 7, 6, RelOp::GE},
                      {3, 5, 1, 2, 3, RelOp::GE}, {-1, 5, 1, 1, 1, RelOp::EQ}};
  unsigned seed = 20;
  for (const Row& r : rows) {
    out.clear();
    set(x, r.vx), set(y, r.vy), set(z, r.vz), set(t, r.vt), set(m2, r.vm2);
    const std::uint64_t n =
        ax.make_bound_lemma(x, y, z, ax.make_op(r.op, y, z), r.op, t, m2, out, &proofs);
    // In the first row 1 < 3 and x = 2 call for x·y < x·z, but 9 < 6 fails. In the second, x = −2
    // flips the relation to x·y > x·z, and −9 > −6 fails. In the third, 4 ≤ 3 is false while 5 ≤ 6
    // holds, which breaks the reverse direction.
    EXPECT_GT(n, 0u) << r.vx << " " << r.vy << " " << r.vz;
    na_test::expect_valid(tm, out, {x, y, z}, ++seed);
  }
  EXPECT_EQ(stat("num_bound_lemmas"), std::to_string(ax.num_bound));
  // Nothing for a zero factor, a numeral factor or a disequality.
  out.clear();
  set(x, 0);
  EXPECT_EQ(ax.make_bound_lemma(x, y, z, ax.make_op(RelOp::LT, y, z), RelOp::LT, t, m2, out,
                                &proofs),
            0u);
  EXPECT_EQ(ax.make_bound_lemma(tm.make_number(2), y, z, ax.make_op(RelOp::LT, y, z), RelOp::LT,
                                t, m2, out, &proofs),
            0u);
  set(x, 2);
  // The literal is built by hand because make_op gives only the undefined one for NE.
  EXPECT_EQ(ax.make_bound_lemma(x, y, z, TheoryLit(tm.make_equal(y, z), true), RelOp::NE, t, m2,
                                out, &proofs),
            0u);
  EXPECT_TRUE(out.empty());
}

TEST_F(MultAxiomsTest, TangentLemmasCutTheModelAtAPoint) {
  struct Row {
    long vx, vy, vt, a, b;
    // A pointer to member lets the constant table name t or sq; this->*r.mono then picks the term
    // from the running fixture.
    const Term_* MultAxiomsTest::*mono;
  };
  // In the second row, x = 1 < 2 and y = 5 > 4 put the model where x·y < 4x + 2y − 8 = 6 must
  // hold, and 10 breaks that. In the last row x = 1 lies within 1..2, so x² ≤ 3x − 2 = 1 must
  // hold, and 5 breaks it.
  const Row rows[] = {{3, 5, 10, 3, 4, &MultAxiomsTest::t}, {1, 5, 10, 2, 4, &MultAxiomsTest::t},
                      {2, 2, 1, 2, 2, &MultAxiomsTest::sq}, {3, 3, 1, 1, 2, &MultAxiomsTest::sq},
                      {1, 1, 5, 2, 1, &MultAxiomsTest::sq}};
  unsigned seed = 40;
  for (const Row& r : rows) {
    out.clear();
    set(x, r.vx), set(y, r.vy), set(this->*r.mono, r.vt);
    EXPECT_GT(ax.make_tangent_lemma(this->*r.mono, QNumber(r.a), QNumber(r.b), true, out,
                                    &proofs),
              0u);
    na_test::expect_valid(tm, out, {x, y}, ++seed);
  }
  EXPECT_EQ(stat("num_tangent_lemmas"), std::to_string(ax.num_tangent));
  // Without the model test every lemma of the point is built.
  out.clear();
  EXPECT_EQ(ax.make_tangent_lemma(t, QNumber(5, 2), QNumber(-1), false, out, nullptr), 6u);
  na_test::expect_valid(tm, out, {x, y}, 50);
}

TEST_F(MultAxiomsTest, InitialAxiomsStopAfterTheFirstProductiveFamily) {
  set(x, 0), set(y, 3), set(t, 4);
  const std::uint64_t first = ax.make_initial_axioms(false, t, out, &proofs);
  // A zero factor x with t = 4 breaks the zero rules, so that family produces lemmas and, with
  // false passed, the later ones are left out. The comparison has to come before the second call
  // raises num_zero again.
  EXPECT_EQ(first, ax.num_zero);
  EXPECT_EQ(ax.num_neutral + ax.num_proportionality, 0u);
  out.clear();
  const std::uint64_t all = ax.make_initial_axioms(true, t, out, &proofs);
  EXPECT_GT(all, first);
  EXPECT_GT(ax.num_neutral, 0u);
  na_test::expect_valid(tm, out, {x, y}, 60);
}

TEST_F(MultAxiomsTest, RemoveFactorDropsOneOccurrence) {
  const Term_* xyz = tm.make_times(tm.make_times(x, y), z);
  std::map<const Term_*, QNumber> pt{{x, QNumber(2)}, {y, QNumber(3)}, {z, QNumber(5)}};
  EXPECT_EQ(na_test::eval(tm, ax.remove_factor(xyz, y), pt), QNumber(10));
  // x·x without one x is x, which is 2 at this point; dropping both occurrences would give 1.
  EXPECT_EQ(na_test::eval(tm, ax.remove_factor(tm.make_times(x, x), x), pt), QNumber(2));
}

TEST_F(MultAxiomsTest, StatisticsListSevenKeysInOrder) {
  std::vector<std::string> keys;
  for (const auto& kv : ax.get_stats()) keys.push_back(kv.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"num_zero_lemmas", "num_sign_lemmas",
                                            "num_neutral_lemmas", "num_proportionality_lemmas",
                                            "num_bound_lemmas", "num_tangent_lemmas",
                                            "num_monotonicity_lemmas"}));
}

}  // namespace
