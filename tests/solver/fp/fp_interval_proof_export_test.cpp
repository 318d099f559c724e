// The interval solver's proof export over hand-built nodes: which field of
// each node becomes which child of its record, one record per node, chains
// listing their pivots between their premises, and the nodes that give no
// record.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/fp/fp_acdcl_solver.hpp"
#include "solver/fp/fp_interval_proof.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace fp_interval_proof_export_tests {

using zelk::ExternalProof;
using zelk::ProofManager;
using zelk::QNumber;
using zelk::Term_;
using zelk::TheoryLit;
namespace fp = zelk::fp;

const std::uint32_t kOneBits = 0x3f800000, kTwoBits = 0x40000000, kNaNBits = 0x7fc00000;

class IntervalExportTest : public ::testing::Test {
 protected:
  IntervalExportTest() : simp(&tm), solver(&config.theory.fp, &tm) {
    tm.simplifier = &simp;
    const zelk::Type* sort = tm.get_fp_type(8, 23);
    x = tm.make_constant(tm.make_symbol("x", sort));
    y = tm.make_constant(tm.make_symbol("y", sort));
    r = tm.make_constant(tm.make_symbol("r", tm.get_fprounding_type()));
    lt = tm.make_fp_lt(x, y);
    r_rne = tm.make_equal(r, tm.make_fprounding_even());
    pm = new ProofManager(&tm);
  }
  ~IntervalExportTest() override { delete pm; }

  const Term_* num(std::uint32_t bits) {
    return tm.make_fp_bits_number(QNumber(static_cast<long>(bits)), 8, 23);
  }
  // "x >= value", negated on request.
  fp::FpBoundLit bound(const Term_* t, std::uint32_t bits, bool negated) {
    return fp::FpBoundLit(t, reinterpret_cast<std::uintptr_t>(num(bits)) | (negated ? 1u : 0u));
  }
  // Exports `p` and lets go of the caller's reference.
  ExternalProof* run(zelk::proof::Proof* p) {
    ExternalProof* rec = solver.get_external_proof(pm, p);
    p->release();
    return rec;
  }
  static std::string name(const ExternalProof* rec) { return rec->get_name(); }
  // The term of each child; null for a rule record.
  static std::vector<const Term_*> terms(const ExternalProof* rec) {
    std::vector<const Term_*> out;
    for (std::size_t i = 0; i < rec->get_arity(); ++i) out.push_back(rec->get_child(i)->get_term());
    return out;
  }

  zelk::TermManager tm;
  zelk::StdTermSimplifier simp;
  zelk::Configuration config;
  fp::FpAcdclSolver solver;
  ProofManager* pm = nullptr;
  const Term_ *x, *y, *r, *lt, *r_rne;
};

TEST_F(IntervalExportTest, NodesWithoutPremisesNameTheirLiteralsAndTerms) {
  const Term_* le_one = tm.make_fp_le(num(kOneBits), x);
  const Term_* le_two = tm.make_fp_le(num(kTwoBits), y);
  struct Case {
    const char* what;
    fp::FpIntervalProof* node;
    const char* rule;
    std::vector<const Term_*> children;
  };
  const Case cases[] = {
      {"hypothesis", new fp::FpIntervalHyp(TheoryLit(lt)), "fp-hyp", {lt}},
      {"negated hypothesis", new fp::FpIntervalHyp(TheoryLit(lt, true)), "fp-hyp",
       {tm.make_not(lt)}},
      {"lemma over a plain literal and bounds",
       new fp::FpIntervalLemma({fp::FpBoundLit::of_theory_lit(TheoryLit(lt, true)),
                                bound(x, kOneBits, true), bound(y, kTwoBits, false)}),
       "fp-icp-lemma",
       {tm.make_not(lt), tm.make_not(le_one), le_two}},
      {"a bound at NaN holds always", new fp::FpIntervalLemma({bound(x, kNaNBits, false)}),
       "fp-icp-lemma", {tm.true_term}},
      {"empty lemma", new fp::FpIntervalLemma({}), "fp-icp-lemma", {}},
      {"rounding case split", new fp::FpRoundingLemma(r), "fp-rounding-lemma", {r}},
      {"rounding equality conflict", new fp::FpRoundingEqProof(nullptr, nullptr),
       "fp-rounding-eqproof", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalProof* rec = run(c.node);
    ASSERT_NE(rec, nullptr);
    EXPECT_FALSE(rec->is_term());
    EXPECT_EQ(name(rec), c.rule);
    EXPECT_EQ(terms(rec), c.children);
  }
}

// A chain's record is its first proof, then per step the pivot's leaf and
// the premise's record, in step order; the wrapper of the rounding
// equalities lists the refutation and then its atoms. Nodes shared by two
// refutations exported through one manager get one record.
TEST_F(IntervalExportTest, ChainsListPivotsBetweenPremisesAndShareRecords) {
  const Term_* le_one = tm.make_fp_le(num(kOneBits), x);
  const fp::FpBoundLit lt_lit = fp::FpBoundLit::of_theory_lit(TheoryLit(lt));
  const fp::FpBoundLit below_one = bound(x, kOneBits, true);
  // [~lt, x >= 1], [x < 1] and [lt]: the two ways to the empty clause.
  auto* lemma = new fp::FpIntervalLemma({lt_lit.complement(), bound(x, kOneBits, false)});
  auto* bound_lemma = new fp::FpIntervalLemma({below_one});
  auto* hyp = new fp::FpIntervalHyp(TheoryLit(lt));
  // Each held by two chains.
  lemma->keep();
  bound_lemma->keep();
  hyp->keep();
  auto* inner = new fp::FpIntervalRes(lemma, {{below_one, bound_lemma}});
  auto* outer = new fp::FpIntervalRes(inner, {{lt_lit, hyp}});
  auto* flat = new fp::FpIntervalRes(lemma, {{lt_lit, hyp}, {below_one, bound_lemma}});

  ExternalProof* top = run(new fp::FpIntervalSymbolicRounding(outer, {r_rne}));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(name(top), "fp-rounding-proof");
  ASSERT_EQ(top->get_arity(), 2u);
  EXPECT_EQ(top->get_child(1)->get_term(), r_rne);
  const ExternalProof* o = top->get_child(0);
  ASSERT_EQ(name(o), "fp-acdcl-res");
  ASSERT_EQ(terms(o), (std::vector<const Term_*>{nullptr, lt, nullptr}));
  EXPECT_EQ(name(o->get_child(2)), "fp-hyp");
  const ExternalProof* i = o->get_child(0);
  ASSERT_EQ(name(i), "fp-acdcl-res");
  ASSERT_EQ(terms(i), (std::vector<const Term_*>{nullptr, tm.make_not(le_one), nullptr}));
  EXPECT_EQ(terms(i->get_child(0)), (std::vector<const Term_*>{tm.make_not(lt), le_one}));
  EXPECT_EQ(terms(i->get_child(2)), std::vector<const Term_*>{tm.make_not(le_one)});
  // Children exist before their parents.
  for (const ExternalProof* rec : {i, o, static_cast<const ExternalProof*>(top)}) {
    for (std::size_t k = 0; k < rec->get_arity(); ++k) {
      EXPECT_LT(rec->get_child(k)->get_id(), rec->get_id());
    }
  }

  const ExternalProof* f = run(flat);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->get_arity(), 5u);
  EXPECT_EQ(f->get_child(0), i->get_child(0));
  EXPECT_EQ(f->get_child(1), o->get_child(1));
  EXPECT_EQ(f->get_child(2), o->get_child(2));
  EXPECT_EQ(f->get_child(3), i->get_child(1));
  EXPECT_EQ(f->get_child(4), i->get_child(2));

  // A second request answers from the cache and makes nothing new.
  const ExternalProof* probe = pm->get_term_proof(y);
  EXPECT_EQ(solver.get_external_proof(pm, inner), i);
  EXPECT_EQ(pm->get_term_proof(tm.make_fp_isnan(y))->get_id(), probe->get_id() + 1);
}

TEST_F(IntervalExportTest, ForeignOrMissingNodesGiveNoRecord) {
  EXPECT_EQ(solver.get_external_proof(pm, nullptr), nullptr);
  EXPECT_EQ(run(new zelk::proof::Proof()), nullptr);
  // A premise the export cannot read leaves its chain without a record.
  auto* chain = new fp::FpIntervalRes(new fp::FpIntervalHyp(TheoryLit(lt)),
                                      {{fp::FpBoundLit::of_theory_lit(TheoryLit(lt)),
                                        new fp::FpIntervalProof()}});
  EXPECT_EQ(run(chain), nullptr);
  EXPECT_EQ(run(new fp::FpIntervalSymbolicRounding(nullptr, {r_rne})), nullptr);
}

}  // namespace fp_interval_proof_export_tests
