// The array theory solver as the manager sees it: which atoms it claims,
// which terms are foreign to it, what each mode forwards, and the atoms it takes while
// interpolating.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "solver/arrays/arr_solver_interface.hpp"
#include "solver/arrays/array_solver.hpp"
#include "solver/arrays/array_solver_lod.hpp"
#include "solver/base/configuration.hpp"
#include "solver/arrays/array_proof.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryLit;

// Sets up the array solver beside an EUF solver on one term manager. The solver is built only at
// the first call of facade(), so a test can still change the configuration after making the
// fixture.
struct FacadeFixture : arrays_test::ArrayVocabulary {
  explicit FacadeFixture(int mode) { config.theory.arr.mode = mode; }
  zelk::Configuration config;
  // Holds pointers to the configuration and the term manager, so both must be constructed earlier:
  // config is declared above, and tm comes from the base class.
  zelk::EufSolverInterface euf{&config.theory.euf, &tm};
  zelk::ArrSolverInterface& facade() {
    if (made == nullptr) {
      made = std::make_unique<zelk::ArrSolverInterface>(&config.theory.arr, &tm, &euf);
    }
    return *made;
  }
  // Declared last and so destroyed first, while the EUF solver, the configuration and the term
  // manager it was given still exist.
  std::unique_ptr<zelk::ArrSolverInterface> made;
};

TEST(ArrSolverInterface, ForeignTermsAndClaimedAtoms) {
  FacadeFixture f(0);
  const zelk::Symbol* g =
      f.tm.make_symbol("g", f.tm.get_function_type({f.tm.int_type}, f.tm.int_type));
  const Term_* x = f.in("x");
  const Term_* p = f.tm.make_constant(f.tm.make_symbol("p", f.tm.bool_type));
  const Term_* bv = f.tm.make_constant(f.tm.make_symbol("bv", f.tm.get_bv_type(8)));
  const Term_* a = f.arr("a");
  struct Row {
    const Term_* term;
    bool alien;
  };
  // An integer constant, a read or an ite with integer branches is not foreign, but a sum or an
  // application of g is. The two ite rows differ only in the type of their branches, and the two
  // equality rows in the type of their sides.
  const Row rows[] = {
      {x, false},
      {p, true},
      {bv, true},
      {a, false},
      {f.read(a, x), false},
      {f.write(a, x, x), false},
      {f.konst(0), false},
      {f.tm.make_plus(x, x), true},
      {f.tm.make_term(g, {x}), true},
      {f.tm.make_term_ite(p, x, x), false},
      {f.tm.make_term_ite(p, bv, bv), true},
      {f.eq(a, f.arr("b")), false},
      {f.eq(x, x), true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(f.facade().is_alien(r.term), r.alien) << r.term->to_str();
  }
  EXPECT_TRUE(f.facade().should_own(f.eq(a, f.arr("b"))));
  EXPECT_FALSE(f.facade().should_own(f.eq(x, f.in("y"))));
  // An integer equality is passed on to the engine, not claimed.
  EXPECT_EQ(f.facade().tell_atom(f.eq(f.read(a, x), f.in("y"))),
            (std::pair<bool, bool>{false, true}));
  // The first flag says that the solver claims the atom, the second that its engine takes it. An
  // array equality gets both.
  EXPECT_EQ(f.facade().tell_atom(f.eq(a, f.arr("b"))), (std::pair<bool, bool>{true, true}));
  EXPECT_STREQ(f.facade().get_name(), "arr");
  EXPECT_TRUE(f.facade().is_euf_extension());
}

TEST(ArrSolverInterface, EachModeRunsItsOwnEngine) {
  // Mode 7 stands for the values other than 0, 1 and 2: it too must run the weak-equivalence
  // engine.
  for (int mode : {0, 1, 2, 7}) {
    FacadeFixture f(mode);
    zelk::ArrSolverInterface& s = f.facade();
    EXPECT_EQ(s.lod_engine() != nullptr, mode == 1);
    EXPECT_EQ(s.weq_engine() != nullptr, mode != 1);
    const Term_* a = f.arr("a");
    const Term_* b = f.arr("b");
    // The equality is told to EUF but not asserted. The weak-equivalence engine then answers
    // l_False, while the engine of mode 1 leaves the question open with l_Undef.
    f.euf.tell_atom(f.eq(a, b));
    EXPECT_EQ(s.equal_in_model(a, b), mode == 1 ? zelk::l_Undef : zelk::l_False);
    // Starts with one literal, so the size check shows that get_conflict adds nothing and clears
    // nothing when no conflict was found. Only the size matters, so an array term serves as the
    // literal.
    std::vector<TheoryLit> conflict{TheoryLit(a)};
    if (mode != 1) {
      s.get_conflict(conflict);
      EXPECT_EQ(conflict.size(), 1u);
    }
    const zelk::TheorySolver::Stats stats = s.get_stats();
    ASSERT_EQ(stats.size(), 4u);
    // Both engines report four numbers, and the label of the third tells which engine is running.
    EXPECT_EQ(stats[2].first, mode == 1 ? "refinement lemmas added" : "ext lemmas added");
  }
}

TEST(ArrSolverInterface, ModelsDecideWhetherTheWeakEquivalenceEngineGetsTheComputer) {
  for (const bool models : {false, true}) {
    FacadeFixture f(0);
    // Must come before the first facade() call, which builds the solver.
    f.config.model_generation = models;
    arrays_test::FakeComputer mc(f.tm);
    f.facade().set_model_computer(&mc);
    // Telling a read announces its index to the computer only when it has it.
    f.facade().tell_atom(f.eq(f.read(f.arr("a"), f.in("i")), f.num(1)));
    EXPECT_EQ(mc.notified.empty(), !models);
  }
  // Mode 1 gets the computer although this test leaves model generation at its default.
  FacadeFixture lod(1);
  arrays_test::FakeComputer mc(lod.tm);
  lod.facade().set_model_computer(&mc);
  lod.facade().tell_atom(lod.eq(lod.read(lod.arr("a"), lod.in("i")), lod.num(1)));
  EXPECT_FALSE(mc.notified.empty());
}

TEST(ArrSolverInterface, InterpolationTakesArrayAtoms) {
  FacadeFixture f(0);
  // Set before facade() builds the solver, like the other options.
  f.config.interpolation = true;
  const Term_* atoms[] = {f.eq(f.read(f.arr("a"), f.in("i")), f.num(1)),
                          f.eq(f.arr("a"), f.arr("b"))};
  for (const Term_* atom : atoms) EXPECT_TRUE(f.facade().tell_atom(atom).second);
  // Neither claimed nor taken: an integer equality without a read is left alone here, while the
  // one over a read above is accepted.
  EXPECT_EQ(f.facade().tell_atom(f.eq(f.in("x"), f.num(1))), (std::pair<bool, bool>{false, false}));
}

// Array proofs are never split; an extensionality lemma, which always
// mixes the sides through its fresh index, is refused for what it is.
TEST(ArrSolverInterface, SplittingRefusesExtensionalityByName) {
  FacadeFixture f(1);
  zelk::dpll_test::TermEngine engine;
  zelk::itp::AtomClassifier groups;
  // The classifier gets an engine but no coloured atoms, so the refusals below depend on the kind
  // of proof alone.
  groups.set_dpll(engine.s.get());
  zelk::itp::TheoryAtomClassifier tc(&groups);
  zelk::itp::EqItpMap map(&f.tm);
  const Term_* a = f.arr("a");
  const Term_* b = f.arr("b");
  // The last argument is an equality over a read at k, which plays the part of the lemma's fresh
  // index.
  auto* ext = new zelk::arr::ExtProof(a, b, f.eq(a, b), f.eq(f.read(a, f.in("k")), f.num(0)));
  auto* row = new zelk::arr::RoWProof({TheoryLit(f.eq(a, b))});
  struct Row {
    zelk::arr::LemmaProof* proof;
    const char* error;
  };
  for (const Row& r : {Row{ext, "unsupported proof type arr::ExtProof"},
                       Row{row, "arr: proof splitting not supported"}}) {
    // Starts empty, so a call that returns without throwing also fails the comparison.
    std::string message;
    try {
      f.facade().split_mixed_proof(&tc, r.proof, map);
    } catch (const zelk::Exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, r.error);
    // The proofs were made with new and are given up through release, not delete. The message is a
    // separate string, so it doesn't depend on the proof.
    r.proof->release();
  }
}

}  // namespace
