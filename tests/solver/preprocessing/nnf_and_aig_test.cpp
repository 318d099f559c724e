// Negation normal form and the AIG round trip: the shapes the rewrites give,
// and on random formulas that every assignment decides input and output
// alike.

#include <gtest/gtest.h>

#include <random>

#include "preprocessing_test_util.hpp"
#include "solver/preprocessing/nnf_generator.hpp"
#include "solver/preprocessing/term_aig_simplifier.hpp"

namespace {

using zelk::NNFGenerator;
using zelk::TermAigSimplifier;
using zelk_test::PreprocTest;
using zelk_test::Term_;

// Holds the Boolean constants and one generator per test. EXPECT_EQ compares term pointers here,
// so an expected shape is checked by building it with the same term manager.
class NnfTest : public PreprocTest {
 protected:
  NnfTest() : p(pvar("p")), q(pvar("q")), r(pvar("r")), v(pvar("v")), w(pvar("w")) {}
  // Negations stand only directly above leaves; iff only where kept.
  bool in_nnf(const Term_* t, bool allow_iff) {
    if (t->get_symbol() == tm.not_symbol) {
      const zelk::Symbol* s = t->get_child(0)->get_symbol();
      // An iff directly below a negation is refused even with allow_iff set, since a kept
      // equivalence may stand only in a positive position.
      return s != tm.and_symbol && s != tm.or_symbol && s != tm.not_symbol && s != tm.iff_symbol;
    }
    if (t->get_symbol() == tm.iff_symbol && !allow_iff) return false;
    if (t->get_symbol() == tm.and_symbol || t->get_symbol() == tm.or_symbol ||
        t->get_symbol() == tm.iff_symbol) {
      return in_nnf(t->get_child(0), allow_iff) && in_nnf(t->get_child(1), allow_iff);
    }
    // Whatever is not a connective counts as a leaf, so connectives inside an atom, such as an ite
    // condition, are not looked at.
    return true;
  }
  const Term_* p;
  const Term_* q;
  const Term_* r;
  const Term_* v;
  const Term_* w;
  NNFGenerator nnf{&tm};
};

TEST_F(NnfTest, PushesNegationsAndExpandsEquivalences) {
  EXPECT_EQ(nnf(Not(And(p, q))), Or(Not(p), Not(q)));
  EXPECT_EQ(nnf(Not(Not(p))), p);
  EXPECT_EQ(nnf(Iff(p, q)), And(Or(Not(p), q), Or(Not(q), p)));
  // Between two non-constant formulas both forms expand.
  const Term_* pq = And(p, q);
  const Term_* qr = Or(q, r);
  EXPECT_EQ(nnf.apply_partial(Iff(pq, qr)), nnf(Iff(pq, qr)));
  const Term_* once = nnf(Not(Iff(p, Or(q, r))));
  // Asking the same generator again for the same formula must give the identical term.
  EXPECT_EQ(nnf(Not(Iff(p, Or(q, r)))), once);
}

TEST_F(NnfTest, PartialFormKeepsTopLevelDefinitions) {
  const Term_* def = Iff(v, And(p, q));
  EXPECT_EQ(nnf.apply_partial(And(def, r)), And(def, r));
  // Below a disjunction the equivalence is no top-level fact, so the partial form has to expand it
  // just as the full form does.
  EXPECT_EQ(nnf.apply_partial(Or(def, r)), nnf(Or(def, r)));
  EXPECT_EQ(nnf.apply_partial(Not(Iff(v, p))), Or(And(v, Not(p)), And(p, Not(v))));
  // A kept definition met again below a negation stays equivalent.
  const Term_* f = And(Or(Not(Iff(v, p)), w), Iff(v, p));
  const Term_* g = nnf.apply_partial(f);
  EXPECT_TRUE(in_nnf(g, true));
  std::vector<const Term_*> vars{p, v, w};
  for_each_assignment(vars, [&](const std::vector<const Term_*>& vals) {
    EXPECT_EQ(holds(f, vars, vals), holds(g, vars, vals));
  });
}

TEST_F(NnfTest, LeavesAreNeverEntered) {
  const Term_* x = bv("x", 3);
  const Term_* y = bv("y", 3);
  // The equivalences sit in ite conditions below an equality; a rewrite that walked into atoms
  // would expand them and change the term.
  const Term_* atom = eq(ite(Iff(p, q), x, y), ite(Iff(q, r), y, x));
  EXPECT_EQ(nnf(atom), atom);
  EXPECT_EQ(nnf(Not(atom)), Not(atom));
}

TEST_F(NnfTest, RandomFormulasKeepTheirModels) {
  std::mt19937 rng(11);
  for (int round = 0; round < 150; ++round) {
    const Term_* f = random_formula(rng, 4);
    // One generator serves both modes and all rounds, so nothing it remembers from one mode may
    // show up in the other.
    for (bool partial : {false, true}) {
      const Term_* g = partial ? nnf.apply_partial(f) : nnf(f);
      ASSERT_TRUE(in_nnf(g, partial)) << g->to_str();
      // Constants of both terms are needed, since one left without a value could leave holds
      // undecided. With three Booleans and three 3-bit words there are at most 8 * 512 = 4096
      // assignments.
      std::vector<const Term_*> vars = constants_of(f, g);
      for_each_assignment(vars, [&](const std::vector<const Term_*>& vals) {
        // A failing ASSERT returns from the lambda alone, so the remaining assignments are still
        // tried.
        ASSERT_EQ(holds(f, vars, vals), holds(g, vars, vals)) << f->to_str();
      });
    }
  }
}

class AigRoundTripTest : public PreprocTest {
 protected:
  const Term_* a = pvar("a");
  const Term_* b = pvar("b");
  TermAigSimplifier simp_aig{&tm, nullptr};
};

TEST_F(AigRoundTripTest, AtomsConstantsAndDisjunctions) {
  EXPECT_EQ(simp_aig(a), a);
  EXPECT_EQ(simp_aig(tm.true_term), tm.true_term);
  EXPECT_EQ(simp_aig(tm.false_term), tm.false_term);
  // An and-inverter graph has no disjunction node: or(a, b) is stored as not(and(not a, not b))
  // and must be recognised on the way back.
  EXPECT_EQ(simp_aig(Or(a, b)), Or(a, b));
  // The same graph node, hence one and the same term.
  const Term_* other = raw(tm.not_symbol, {raw(tm.and_symbol, {Not(a), Not(b)})});
  EXPECT_EQ(simp_aig.term2aig(other), simp_aig.term2aig(Or(a, b)));
  const Term_* both = simp_aig(And(Or(a, b), Or(other, pvar("c"))));
  EXPECT_EQ(both->get_child(0), Or(a, b));
}

TEST_F(AigRoundTripTest, InputsNumberedInTheOrderAtomsAreMet) {
  const Term_* c = pvar("c");
  simp_aig.term2aig(And(a, Or(b, c)));
  // The second child of a connective is translated first.
  EXPECT_EQ(simp_aig.aig_term(1), c);
  EXPECT_EQ(simp_aig.aig_term(2), b);
  EXPECT_EQ(simp_aig.aig_term(3), a);
  simp_aig.term2aig(Or(a, c));
  // A later translation reuses the numbers already given: a is still input 3.
  EXPECT_EQ(simp_aig.aig_var(a), simp_aig.get_manager()->aig_var(3));
  // An atom with Boolean subterms stays whole.
  const Term_* x = bv("x", 3);
  const Term_* atom = eq(ite(And(a, b), x, bvn(1, 3)), x);
  EXPECT_EQ(simp_aig(atom), atom);
  // The nine characters compared are the first line of the text, in which v3 is input 3, that is
  // a.
  EXPECT_EQ(simp_aig.aig2str(simp_aig.term2aig(Not(a))).substr(0, 9), "(not v3)\n");
}

TEST_F(AigRoundTripTest, RandomFormulasKeepTheirModels) {
  std::mt19937 rng(5);
  for (int round = 0; round < 150; ++round) {
    const Term_* f = random_formula(rng, 4);
    // The simplifier lives across rounds, so later formulas meet atoms that earlier ones have
    // already numbered.
    const Term_* g = simp_aig(f);
    std::vector<const Term_*> vars = constants_of(f, g);
    for_each_assignment(vars, [&](const std::vector<const Term_*>& vals) {
      ASSERT_EQ(holds(f, vars, vals), holds(g, vars, vals)) << f->to_str();
    });
  }
}

}  // namespace
