// The arithmetic proof export over hand-built proof nodes: which field of
// each node becomes which child of its record, records shared per node,
// the hypotheses made up for implied bounds, the refusals that give no
// record, and the branch literals of the internal branch and bound, which
// live exactly as long as one export.
#include "solver/la/la_proof_export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/la/la_equation.hpp"
#include "solver/la/la_proof.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_eq.hpp"

namespace la_proof_export_test {
namespace {

using zelk::ExternalProof;
using zelk::ProofManager;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryLit;
using zelk::la::LaComb;
using zelk::la::LaCombImp;
using zelk::la::LaHyp;
using zelk::la::LinearTerm;
namespace laz = zelk::laz;
namespace la = zelk::la;

// The fixture holds two integer constants and one constraint index for each polarity of x <= 3 and
// x = y, so a test can name a literal by its index. Member order matters: the exporter keeps the
// addresses of the term manager, the mapper and the equality map, so it is declared after them and
// destroyed before them.
class ExportTest : public ::testing::Test {
 protected:
  ExportTest() : mapper(&tm), exporter(&tm, &mapper, &teqs) {
    x = var("x");
    y = var("y");
    bound_atom = tm.make_leq(x, tm.make_number(3));
    eq_atom = tm.make_equal(x, y);
    // The second argument is the negation flag. One atom gives two constraints, and the expected
    // children further down rely on it: `bound` reads back as x <= 3, `not_bound` as its negation.
    bound = mapper.map_term(bound_atom, false, nullptr, true);
    not_bound = mapper.map_term(bound_atom, true, nullptr, true);
    eq = mapper.map_term(eq_atom, false, nullptr, true);
    diseq = mapper.map_term(eq_atom, true, nullptr, true);
    pm = new ProofManager(&tm);
  }
  // The destructor body runs before the members are destroyed, so the proof manager goes while the
  // term manager it was built on still exists. The map holds raw pointers, so equalities that a
  // test puts in are freed here.
  ~ExportTest() override {
    delete pm;
    for (auto& entry : teqs) delete entry.second;
  }

  const Term_* var(const char* name) { return tm.make_constant(tm.make_symbol(name, tm.int_type)); }
  const Term_* num(long n) { return tm.make_number(QNumber(n)); }

  // Exports `p` and lets go of the caller's reference.
  ExternalProof* run(zelk::proof::Proof* p) {
    // A node that is to serve in more than one proof needs a keep() beforehand, since this call
    // gives up the reference that came with it. The reference is given up on a null result too, so
    // refused proofs need no clean-up by the test.
    ExternalProof* r = exporter.get_external_proof(pm, p);
    p->release();
    return r;
  }
  static std::string name(const ExternalProof* r) { return r->get_name(); }
  // The term of each child; null for a rule record.
  static std::vector<const Term_*> terms(const ExternalProof* r) {
    std::vector<const Term_*> out;
    for (std::size_t i = 0; i < r->get_arity(); ++i) out.push_back(r->get_child(i)->get_term());
    return out;
  }

  TermManager tm;
  la::LinearTermMapper mapper;
  zelk::hsh::HashMap<int, zelk::TheoryEq*> teqs;
  la::ProofExporter exporter;
  ProofManager* pm = nullptr;
  const Term_ *x, *y, *bound_atom, *eq_atom;
  int bound, not_bound, eq, diseq;
};

TEST_F(ExportTest, HypothesesNameTheirLiteralAndTheSideOfAnEquality) {
  // An inequality has side 0 and its record holds the literal alone. An equality has side 1 or -1,
  // which comes first in the record as a numeral.
  struct Case {
    int constraint;
    int side;
    const char* rule;
    std::vector<const Term_*> children;
  };
  const Case cases[] = {
      {bound, 0, "la-hyp", {bound_atom}},
      {not_bound, 0, "la-hyp", {tm.make_not(bound_atom)}},
      {eq, 1, "la-hyp-eq", {num(1), eq_atom}},
      {eq, -1, "la-hyp-eq", {num(-1), eq_atom}},
      {diseq, -1, "la-hyp-eq", {num(-1), tm.make_not(eq_atom)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    ExternalProof* r = run(new LaHyp(c.constraint, c.side));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(name(r), c.rule);
    // Terms are compared by pointer. This works because the term manager returns the same pointer
    // for equal terms, so a numeral made here is the very one the exporter used.
    EXPECT_EQ(terms(r), c.children);
  }
}

TEST_F(ExportTest, CombinationsCarryTheirFactorsAndShareRecordsPerNode) {
  auto* h1 = new LaHyp(bound, 0);
  auto* h2 = new LaHyp(not_bound, 0);
  // Each hypothesis goes into two combinations, so it needs two references: the one it is created
  // with and this one.
  h1->keep();
  h2->keep();
  // A null factor stands for 1, and the record spells it out: the children are 1, premise, 1,
  // premise. Premises therefore sit at positions 1 and 3.
  auto* plain = new LaComb(nullptr, h1, nullptr, h2, 0, 0, 0);
  auto* scaled = new LaComb(new QNumber(2), h1, new QNumber(1, 3), h2, 0, 0, 0);
  auto* top = new LaComb(nullptr, plain, nullptr, scaled, 0, 0, 0);
  ExternalProof* r = run(top);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(name(r), "la-comb");
  const ExternalProof* a = r->get_child(1);
  const ExternalProof* b = r->get_child(3);
  EXPECT_EQ(terms(a), (std::vector<const Term_*>{num(1), nullptr, num(1), nullptr}));
  EXPECT_EQ(terms(b),
            (std::vector<const Term_*>{num(2), nullptr, tm.make_number(QNumber(1, 3)), nullptr}));
  // One record per hypothesis node, child of both combinations.
  EXPECT_EQ(a->get_child(1), b->get_child(1));
  EXPECT_EQ(a->get_child(3), b->get_child(3));
  // Premises get their records before the record that uses them, so ids grow from the leaves to
  // the root.
  EXPECT_EQ(a->get_child(1)->get_id() < a->get_id(), true);
  // A second request answers from the cache.
  EXPECT_EQ(exporter.get_external_proof(pm, top), r);
}

TEST_F(ExportTest, AnImpliedBoundEntersAsAFreshHypothesisOnItsNegation) {
  struct Case {
    int implied;
    int side;
    const char* hyp_rule;
    std::vector<const Term_*> hyp_children;
  };
  // The hypothesis is the opposite of the implied bound. Negating `not_bound` gives the plain
  // atom, not a double negation. For an equality the side flips as well: side 1 of x = y becomes
  // -1 with the negated equality.
  const Case cases[] = {
      {bound, 0, "la-hyp", {tm.make_not(bound_atom)}},
      {not_bound, 0, "la-hyp", {bound_atom}},
      {eq, 1, "la-hyp-eq", {num(-1), tm.make_not(eq_atom)}},
      {eq, -1, "la-hyp-eq", {num(1), tm.make_not(eq_atom)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hyp_rule);
    // The reason is x <= 3 in every row, even where the implied bound does not follow from it. The
    // export carries the fields over and does not check the arithmetic.
    auto* reason = new LaHyp(bound, 0);
    reason->keep();
    ExternalProof* r1 = run(new LaCombImp(c.implied, c.side, reason));
    ExternalProof* r2 = run(new LaCombImp(c.implied, c.side, reason));
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(name(r1), "la-comb");
    EXPECT_EQ(terms(r1), (std::vector<const Term_*>{num(1), nullptr, num(1), nullptr}));
    const ExternalProof* h = r1->get_child(1);
    EXPECT_EQ(name(h), c.hyp_rule);
    EXPECT_EQ(terms(h), c.hyp_children);
    // Each implication has a hypothesis of its own; the reason is shared.
    EXPECT_NE(r2->get_child(1), h);
    EXPECT_EQ(r2->get_child(3), r1->get_child(3));
  }
}

TEST_F(ExportTest, LemmaAndIntegerRecordsListTheirParts) {
  const Term_* le1 = tm.make_leq(x, y);
  const Term_* le2 = tm.make_leq(y, x);
  EXPECT_EQ(terms(run(new la::LaEqSplitLemma(eq_atom, le1, le2))),
            (std::vector<const Term_*>{eq_atom, le1, le2}));
  EXPECT_EQ(terms(run(new la::LaUnitLemma(TheoryLit(bound_atom, true)))),
            (std::vector<const Term_*>{tm.make_not(bound_atom)}));

  // The third literal is optional: left undefined, it is dropped and the record has two children.
  for (bool third : {false, true}) {
    auto* lemma = new laz::LaZBBLemma();
    lemma->lit1 = TheoryLit(bound_atom);
    lemma->lit2 = TheoryLit(eq_atom, true);
    if (third) lemma->lit3 = TheoryLit(le1);
    ExternalProof* r = run(lemma);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(name(r), "la-branch-and-bound-lemma");
    EXPECT_EQ(r->get_arity(), third ? 3u : 2u);
  }

  ExternalProof* dioph =
      run(new laz::LaZEqSubProof({eq, bound}, {QNumber(2), QNumber(-1, 2)}));
  EXPECT_EQ(name(dioph), "la-dioph");
  EXPECT_EQ(terms(dioph), (std::vector<const Term_*>{num(2), eq_atom,
                                                      tm.make_number(QNumber(-1, 2)), bound_atom}));

  // The equalities pair with their multipliers; the tightened constraint,
  // last, has none.
  auto* tight = new laz::LaZTighteningProof();
  // There is one multiplier fewer than sources: -2 goes with the equality, and `not_bound` stands
  // alone at the end. The divisor 3 leads the record.
  tight->sources = {eq, not_bound};
  tight->multipliers = {QNumber(-2)};
  tight->divisor = QNumber(3);
  ExternalProof* t = run(tight);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(name(t), "la-tight");
  EXPECT_EQ(terms(t),
            (std::vector<const Term_*>{num(3), num(-2), eq_atom, tm.make_not(bound_atom)}));

  auto* neq = new la::LaNeq(diseq, new LaHyp(bound, 0), new LaHyp(not_bound, 0));
  ExternalProof* n = run(neq);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(name(n), "la-neq");
  EXPECT_EQ(n->get_child(0)->get_term(), tm.make_not(eq_atom));
  EXPECT_EQ(name(n->get_child(1)), "la-hyp");
}

TEST_F(ExportTest, ProofsThatStateNothingReplayableExportAsNothing) {
  auto conflict = [] {
    auto* c = new laz::LaZConflict();
    c->sources = {1};
    return c;
  };
  auto tight = [&](std::vector<int> sources, std::vector<QNumber> multipliers) {
    auto* t = new laz::LaZTighteningProof();
    t->sources = std::move(sources);
    t->multipliers = std::move(multipliers);
    t->divisor = QNumber(2);
    return t;
  };
  struct Case {
    const char* what;
    zelk::proof::Proof* proof;
  };
  // The fixture maps only a few atoms, so index 999 names no literal. One such leaf voids the
  // whole proof above it: the result is null, not a record with a gap.
  const Case cases[] = {
      {"an unknown constraint", new LaHyp(999, 0)},
      {"an unknown constraint below a combination",
       new LaComb(nullptr, new LaHyp(bound, 0), nullptr, new LaHyp(999, 0), 0, 0, 0)},
      {"a plain integer conflict", conflict()},
      {"a fake hypothesis", new la::LaFakeHyp(bound, 0, new la::Equation())},
      {"a missing premise", new LaComb(nullptr, new LaHyp(bound, 0), nullptr, nullptr, 0, 0, 0)},
      {"a tightening with a multiplier for every source", tight({eq, bound}, {QNumber(1), QNumber(1)})},
      {"a tightening without sources", tight({}, {})},
      {"a branch lemma without its second literal", [&] {
         // Unlike the third literal, the second one is required.
         auto* l = new laz::LaZBBLemma();
         l->lit1 = TheoryLit(bound_atom);
         return l;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.proof), nullptr);
  }
}

TEST_F(ExportTest, ReceivedEqualitiesNameTheirInterfaceEquality) {
  const int c = mapper.take_constraint();
  // The entry is added after the exporter was built and is still found, because the exporter was
  // given the map's address.
  teqs[c] = new zelk::TheoryEq(x, y);
  const TheoryLit l = exporter.to_lit(c);
  EXPECT_EQ(l, TheoryLit(zelk::make_interface_equality(&tm, x, y)));
  EXPECT_TRUE(exporter.to_lit(c + 1).is_undef());
  EXPECT_TRUE(exporter.to_lit(-1).is_undef());
}

TEST_F(ExportTest, BranchLiteralsLiveForOneExportOnly) {
  const int vx = mapper.variable(x, false);
  ASSERT_NE(vx, 0);
  // These indices are taken without mapping an atom, so outside an export of the split nothing
  // gives them a literal.
  const int low = mapper.take_constraint();
  const int high = mapper.take_constraint();
  auto branch = [&](LinearTerm::op rel, long k) {
    LinearTerm lt;
    lt.equation.add_var(QNumber(1), vx);
    lt.relation = rel;
    lt.constant = QNumber(k);
    return lt;
  };
  auto split = [&](zelk::proof::Proof* under_high) {
    auto* node = new laz::LaZInternalBBProof();
    // Under the first branch x <= 1 meets the negation of x <= 3, a real contradiction. The
    // branches x <= 1 and x >= 2 together cover all integers.
    node->first_proof = new LaComb(nullptr, new LaHyp(low, 0), nullptr, new LaHyp(not_bound, 0),
                                   0, 0, 0);
    node->second_proof = under_high;
    node->first_constraint = low;
    node->second_constraint = high;
    node->first_term = branch(LinearTerm::LE, 1);
    node->second_term = branch(LinearTerm::GE, 2);
    return node;
  };
  ExternalProof* r = run(split(new LaHyp(high, 0)));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(name(r), "la-branch-and-bound");
  const Term_* le = r->get_child(0)->get_term();
  const Term_* ge = r->get_child(2)->get_term();
  // The sum is built up from 0, so the expected term must be 0 + x as well; a bare x would be
  // another pointer. The second branch, x >= 2, is written as 2 <= 0 + x.
  EXPECT_EQ(le, tm.make_leq(tm.make_plus(num(0), x), num(1)));
  EXPECT_EQ(ge, tm.make_leq(num(2), tm.make_plus(num(0), x)));
  // The branch hypotheses below name the same literals.
  EXPECT_EQ(r->get_child(1)->get_child(1)->get_child(0)->get_term(), le);
  EXPECT_EQ(r->get_child(3)->get_child(0)->get_term(), ge);
  // Gone after the export, as after a failed one: a reused index is never
  // read as a stale branch.
  EXPECT_FALSE(exporter.branch_and_bound());
  EXPECT_TRUE(exporter.to_lit(low).is_undef());
  // The bad leaf lies only under the second branch, yet the whole split is refused, and the branch
  // literals must be dropped on this path too.
  EXPECT_EQ(run(split(new LaHyp(999, 0))), nullptr);
  EXPECT_FALSE(exporter.branch_and_bound());
  EXPECT_TRUE(exporter.to_lit(high).is_undef());
}

}  // namespace
}  // namespace la_proof_export_test
