// Theory interpolants of array lemmas: the colour of the lemma's atoms
// decides true or false, A-local against B-local atoms go to equality
// substitution, and every lemma no colouring settles is refused by name.
#include "solver/arrays/array_interpolator.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "solver/arrays/array_proof.hpp"
#include "solver/la/la_simplification_off.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryLit;
using zelk::itp::TheoryAtomClassifier;

// Atoms coloured by hand; the ones listed in `mixed` answer AB-mixed, which
// no classifier built from groups gives for a whole atom.
class HandColoured : public zelk::arr::Interpolator {
 public:
  using Interpolator::Interpolator;
  std::set<const Term_*> mixed;

 protected:
  TheoryAtomClassifier::status status_of(TheoryAtomClassifier* c,
                                         const Term_* atom) const override {
    if (mixed.count(atom) != 0) return TheoryAtomClassifier::AB_MIXED;
    return Interpolator::status_of(c, atom);
  }
};

struct ItpFixture {
  zelk::dpll_test::TermEngine engine;
  zelk::TermManager& tm = engine.tm;
  zelk::itp::AtomClassifier groups;
  const bool wired = (groups.set_dpll(engine.s.get()), true);
  TheoryAtomClassifier tc{&groups};
  HandColoured itp{&tm};
  const zelk::Type* aii = tm.get_array_type(tm.int_type, tm.int_type);
  const Term_* in(const char* n) { return tm.make_constant(tm.make_symbol(n, tm.int_type)); }
  const Term_* arr(const char* n) { return tm.make_constant(tm.make_symbol(n, aii)); }
  void colour(const Term_* atom, char side) {
    if (side == 'A' || side == 'C') tc.add_A_atom(atom);
    if (side == 'B' || side == 'C') tc.add_B_atom(atom);
    if (side == 'M') itp.mixed.insert(atom);
  }
  // The interpolant's text, or the error's.
  std::string answer(const zelk::arr::LemmaProof& p) {
    try {
      const Term_* out = itp.get_interpolant(&tc, &p);
      if (out == tm.true_term) return "true";
      if (out == tm.false_term) return "false";
      return out->to_str();
    } catch (const zelk::arr::Interpolator::error& e) {
      return e.what();
    }
  }
};

// The colour of a write lemma's one atom decides; the atom is the read of
// the write at the lemma's index, even where that read would fold away.
TEST(ArrayInterpolator, AWriteLemmaIsColouredByItsAtom) {
  struct Row {
    char side;  // A, B, C(ommon), M(ixed), U(nclassified)
    bool own_index;
    const char* expected;
  };
  const Row rows[] = {
      {'A', false, "false"},
      {'C', false, "false"},
      {'B', false, "true"},
      {'B', true, "true"},
      {'M', false, "uncolorable atom found in Array proof"},
      {'U', false, "uncolored atom found in Array proof"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(1, r.side) + (r.own_index ? " at its own index" : ""));
    ItpFixture f;
    const Term_* i = f.in("i");
    const Term_* e = f.in("e");
    const Term_* w = f.tm.make_array_write(f.arr("a"), i, e);
    const Term_* j = r.own_index ? i : f.in("j");
    const Term_* read;
    {
      zelk::la::LaSimplificationOff off(&f.tm);
      read = f.tm.make_array_read(w, j);
    }
    f.colour(f.tm.make_equal(read, e), r.side);
    EXPECT_EQ(f.answer(zelk::arr::WriteProof(w, j)), r.expected);
  }
}

// Read-over-write lemmas: one status for all literals gives a constant,
// A-local against B-local goes to equality substitution, and a literal that
// fits neither list stops it.
TEST(ArrayInterpolator, AReadOverWriteLemmaIsColouredOrSubstituted) {
  struct Row {
    const char* sides;  // one colour per literal
    const char* expected;
  };
  const Row rows[] = {
      {"CCC", "false"},
      {"AAC", "false"},
      {"BCB", "true"},
      {"AAB", "(c = d)"},
      {"ABC", "uncolorable Array proof"},
      {"ACM", "uncolorable atom found in Array proof"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sides);
    ItpFixture f;
    const Term_ *x = f.in("x"), *c = f.in("c"), *d = f.in("d");
    // not (x = c) or not (x = d) or c = d.
    const std::vector<TheoryLit> lits{TheoryLit(f.tm.make_equal(x, c), true),
                                      TheoryLit(f.tm.make_equal(x, d), true),
                                      TheoryLit(f.tm.make_equal(c, d))};
    for (std::size_t k = 0; k < lits.size(); ++k) f.colour(lits[k].atom(), r.sides[k]);
    const std::string got = f.answer(zelk::arr::RoWProof(lits));
    if (std::string(r.expected) == "(c = d)") {
      // Equality substitution eliminates x and keeps the shared equality.
      EXPECT_NE(got.find("c"), std::string::npos) << got;
      EXPECT_NE(got.find("d"), std::string::npos) << got;
      EXPECT_EQ(got.find("x"), std::string::npos) << got;
    } else {
      EXPECT_EQ(got, r.expected);
    }
  }
}

class OtherProof : public zelk::arr::LemmaProof {};

TEST(ArrayInterpolator, ConstantExtensionalityAndForeignLemmas) {
  ItpFixture f;
  const Term_* a = f.arr("a");
  const Term_* b = f.arr("b");
  const Term_* e1 = f.tm.make_equal(a, b);
  const Term_* e2 = f.tm.make_equal(f.in("u"), f.in("v"));
  f.colour(e1, 'A');
  f.colour(e2, 'C');
  EXPECT_EQ(f.answer(zelk::arr::ConstProof(e1, e2)), "false");
  // A-local against B-local with nothing to substitute between them.
  ItpFixture g;
  const Term_* g1 = g.tm.make_equal(g.arr("a"), g.arr("b"));
  const Term_* g2 = g.tm.make_equal(g.in("u"), g.in("v"));
  g.colour(g1, 'A');
  g.colour(g2, 'B');
  EXPECT_EQ(g.answer(zelk::arr::ConstProof(g1, g2)), "uncolored atom found in Array proof");
  EXPECT_EQ(f.answer(zelk::arr::ExtProof(a, b, f.in("k"))), "unsupported proof type arr::ExtProof");
  EXPECT_EQ(f.answer(zelk::arr::ExtProof(a, b, e1, e2)), "unsupported proof type arr::ExtProof");
  const std::string other = f.answer(OtherProof());
  EXPECT_EQ(other.rfind("unknown proof type: ", 0), 0u) << other;
  EXPECT_NE(other.find("OtherProof"), std::string::npos) << other;
}

}  // namespace
