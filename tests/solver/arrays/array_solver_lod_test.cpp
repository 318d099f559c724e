// The lemmas-on-demand engine with a model computer that answers from a
// table: registration with witness indices, the trail and its levels, the
// refinement clause of two reads that meet at one index value, the order of
// delivery and the hand-over of proofs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "solver/arrays/array_proof.hpp"
#include "solver/arrays/array_solver.hpp"
#include "solver/arrays/array_solver_lod.hpp"
#include "solver/base/configuration.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/proofs/proof.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryLit;
using Lits = std::vector<TheoryLit>;

struct LodFixture : arrays_test::ArrayVocabulary {
  zelk::Configuration config;
  zelk::EufSolverInterface euf{&config.theory.euf, &tm};
  arrays_test::FakeComputer mc{tm};
  zelk::arr::ArraySolverLOD solver{&config.theory.arr, &tm, &euf};

  LodFixture() { solver.set_model_computer(&mc); }
  void drain_registration_lemmas() {
    Lits out;
    while (solver.num_pending_writes() + solver.num_pending_ext() > 0) solver.get_lemma(out);
  }
  bool has(const Lits& l, TheoryLit x) { return std::find(l.begin(), l.end(), x) != l.end(); }
};

// r1 = read(a, j1) and r2 = read(write(a, k, e), j2), j1 and j2 of value 1,
// k of value 2, r1 and r2 of different values.
struct TwoReads : LodFixture {
  const Term_* a = arr("a");
  const Term_* j1 = in("j1");
  const Term_* j2 = in("j2");
  const Term_* k = in("k");
  const Term_* w = write(a, k, in("e"));
  const Term_* r1 = read(a, j1);
  const Term_* r2 = read(w, j2);
  TwoReads() {
    solver.tell_atom(eq(r1, num(5)));
    solver.tell_atom(eq(r2, num(6)));
    mc.values = {{j1, num(1)}, {j2, num(1)}, {k, num(2)}, {r1, num(5)}, {r2, num(6)}};
    drain_registration_lemmas();
  }
  void expect_refinement(const Lits& l) {
    ASSERT_EQ(l.size(), 3u);
    EXPECT_TRUE(has(l, TheoryLit(eq(r2, r1))) || has(l, TheoryLit(eq(r1, r2))));
    EXPECT_TRUE(has(l, TheoryLit(eq(j2, j1), true)) || has(l, TheoryLit(eq(j1, j2), true)));
    EXPECT_TRUE(has(l, TheoryLit(eq(j1, k))) || has(l, TheoryLit(eq(j2, k))));
  }
};

TEST(LodArraySolver, ReadsMeetingAtOneIndexValueGiveAThreeLiteralClause) {
  TwoReads f;
  EXPECT_TRUE(f.solver.check(false));
  ASSERT_EQ(f.solver.num_refinement_lemmas(), 1u);
  Lits clause;
  f.solver.get_lemma(clause);
  f.expect_refinement(clause);
  // The same clash found again still names the write step: index
  // equalities are kept once per clause, not once per engine.
  EXPECT_TRUE(f.solver.check(false));
  f.solver.get_lemma(clause);
  f.expect_refinement(clause);
  // Equal values: nothing to refine.
  f.mc.values[f.r2] = f.num(5);
  EXPECT_TRUE(f.solver.check(false));
  EXPECT_FALSE(f.solver.has_lemmas());
}

// A write step whose index equality (either candidate) is refuted at
// decision level 0 adds no literal, as a candidate that is the constant
// false does; with proofs the step keeps its literal and nobody asks.
TEST(LodArraySolver, AWriteStepRefutedAtLevelZeroAddsNoLiteral) {
  struct Row {
    const char* name;
    bool refute_j1, refute_j2, proofs;
    std::size_t size;
    bool asked;
  };
  for (const Row& row : {Row{"none refuted", false, false, false, 3, true},
                         Row{"first refuted", true, false, false, 2, true},
                         Row{"second refuted", false, true, false, 2, true},
                         Row{"refuted with proofs", true, true, true, 3, false}}) {
    SCOPED_TRACE(row.name);
    TwoReads f;
    f.config.proof_generation = row.proofs;
    arrays_test::FakeRootFacts facts;
    f.solver.set_root_facts(&facts);
    if (row.refute_j1) facts.refuted.insert(facts.refuted.end(), {f.eq(f.j1, f.k), f.eq(f.k, f.j1)});
    if (row.refute_j2) facts.refuted.insert(facts.refuted.end(), {f.eq(f.j2, f.k), f.eq(f.k, f.j2)});
    EXPECT_TRUE(f.solver.check(false));
    ASSERT_EQ(f.solver.num_refinement_lemmas(), 1u);
    Lits clause;
    f.solver.get_lemma(clause);
    if (row.size == 3) {
      f.expect_refinement(clause);
    } else {
      ASSERT_EQ(clause.size(), 2u);
      EXPECT_TRUE(f.has(clause, TheoryLit(f.eq(f.r2, f.r1))) ||
                  f.has(clause, TheoryLit(f.eq(f.r1, f.r2))));
      EXPECT_TRUE(f.has(clause, TheoryLit(f.eq(f.j2, f.j1), true)) ||
                  f.has(clause, TheoryLit(f.eq(f.j1, f.j2), true)));
    }
    EXPECT_EQ(facts.asked.empty(), !row.asked);
  }
}

TEST(LodArraySolver, AClauseThatDoesNotQualifyLeavesNothingForTheNext) {
  TwoReads f;
  // Restricted to local lemmas without interpolation groups, no clause
  // qualifies.
  f.solver.set_only_local_lemmas(true);
  EXPECT_TRUE(f.solver.check(false));
  EXPECT_EQ(f.solver.num_refinement_lemmas(), 0u);
  f.solver.set_only_local_lemmas(false);
  EXPECT_TRUE(f.solver.check(false));
  Lits clause;
  f.solver.get_lemma(clause);
  f.expect_refinement(clause);
}

TEST(LodArraySolver, ReadsOnAConstantArrayMustHoldItsValue) {
  LodFixture f;
  const Term_* c = f.konst(4);
  const Term_* i = f.in("i");
  const Term_* r = f.read(f.write(c, f.in("k"), f.num(9)), i);
  f.solver.tell_atom(f.eq(r, f.num(7)));
  f.mc.values = {{i, f.num(1)}, {f.in("k"), f.num(2)}, {r, f.num(7)}};
  f.drain_registration_lemmas();
  EXPECT_TRUE(f.solver.check(false));
  Lits clause;
  f.solver.get_lemma(clause);
  EXPECT_EQ(clause, (Lits{TheoryLit(f.eq(f.in("k"), i)), TheoryLit(f.eq(f.num(4), r))}));
}

TEST(LodArraySolver, WritesComeNewestFirstThenExtensionality) {
  LodFixture f;
  f.config.proof_generation = true;
  const Term_* a = f.arr("a");
  const Term_* b = f.arr("b");
  const Term_* w1 = f.write(a, f.in("i"), f.num(1));
  const Term_* w2 = f.write(a, f.in("j"), f.num(2));
  const Term_* ab = f.eq(a, b);
  f.solver.tell_atom(f.eq(w1, b));
  f.solver.tell_atom(f.eq(w2, b));
  f.solver.tell_atom(ab);
  EXPECT_TRUE(f.solver.has_lemmas());
  Lits clause;
  f.solver.get_lemma(clause);
  EXPECT_EQ(clause, Lits{TheoryLit(f.eq(zelk::arr::make_read(&f.tm, w2, f.in("j")), f.num(2)))});
  zelk::proof::Proof* p = f.solver.get_lemma_proof(nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(dynamic_cast<zelk::arr::WriteProof*>(p), nullptr);
  p->release();
  EXPECT_EQ(f.solver.get_lemma_proof(nullptr), nullptr);
  f.solver.get_lemma(clause);
  EXPECT_EQ(clause[0].atom()->get_child(0)->get_child(0), w1);
  // Three array equalities, newest first: a = b, then w2 = b, then w1 = b.
  f.solver.get_lemma(clause);
  ASSERT_EQ(clause.size(), 2u);
  EXPECT_TRUE(clause[0].sign());
  EXPECT_EQ(clause[1], TheoryLit(ab));
  const Term_* witness = clause[0].atom()->get_child(0)->get_child(1);
  EXPECT_EQ(std::string(witness->get_symbol()->get_name()),
            ".array_witness" + std::to_string(ab->get_id()));
  while (f.solver.has_lemmas()) f.solver.get_lemma(clause);
  const zelk::TheorySolver::Stats stats = f.solver.get_stats();
  EXPECT_EQ(stats[0], (std::pair<std::string, std::string>{"write lemmas added", "2"}));
  EXPECT_EQ(stats[1], (std::pair<std::string, std::string>{"ext lemmas added", "3"}));
}

TEST(LodArraySolver, TheWitnessOfAnEqualityIsStableAndStepsAroundOtherSymbols) {
  LodFixture f;
  const Term_* ab = f.eq(f.arr("a"), f.arr("b"));
  f.tm.make_unique_symbol(".array_witness" + std::to_string(ab->get_id()), f.tm.bool_type);
  const Term_* w = f.solver.make_witness_index(f.tm.int_type, ab);
  EXPECT_EQ(zelk::TermManager::sort_of(w), f.tm.int_type);
  f.solver.tell_atom(ab);
  f.solver.retract_atom(ab);
  f.solver.tell_atom(ab);
  EXPECT_EQ(f.solver.make_witness_index(f.tm.int_type, ab), w);
}

TEST(LodArraySolver, CancellingLevelsCutsTheTrailAtTheirMarkers) {
  LodFixture f;
  const Term_* p = f.eq(f.arr("a"), f.arr("b"));
  for (int level = 1; level <= 4; ++level) {
    f.solver.new_decision_level();
    f.solver.assume(TheoryLit(p, level % 2 == 0));
    f.solver.assume(TheoryLit(p));
  }
  EXPECT_EQ(f.solver.trail().size(), 12u);
  f.solver.cancel_until(4);
  EXPECT_EQ(f.solver.trail().size(), 12u);
  f.solver.cancel_until(2);
  EXPECT_EQ(f.solver.get_decision_level(), 2u);
  EXPECT_EQ(f.solver.trail().size(), 6u);
  EXPECT_TRUE(f.solver.trail().back() == TheoryLit(p));
}

TEST(LodArraySolver, RegistrationFollowsItsAtoms) {
  LodFixture f;
  const Term_* c = f.konst(3);
  const Term_* w = f.write(c, f.in("i"), f.num(1));
  const Term_* r = f.read(f.arr("a"), f.in("j"));
  const Term_* atom1 = f.eq(f.read(w, f.in("m")), r);
  const Term_* atom2 = f.eq(r, f.num(2));
  EXPECT_EQ(f.solver.tell_atom(atom1), (std::pair<bool, bool>{true, true}));
  EXPECT_EQ(f.solver.tell_atom(atom2), (std::pair<bool, bool>{true, true}));
  EXPECT_EQ(f.solver.tell_atom(f.eq(f.in("x"), f.num(1))), (std::pair<bool, bool>{false, true}));
  // The index of r is announced once.
  EXPECT_EQ(std::count(f.mc.notified.begin(), f.mc.notified.end(), f.in("j")), 1);
  EXPECT_EQ(f.solver.const_base(w), c);
  f.solver.retract_atom(atom2);
  EXPECT_TRUE(f.solver.has_read(r));
  f.solver.retract_atom(atom1);
  EXPECT_FALSE(f.solver.has_read(r));
  EXPECT_FALSE(f.solver.has_write(w));
  EXPECT_EQ(f.solver.const_base(c), nullptr);
}

// The SAT engine drops a lemma's clause with the backtrack point it came
// under; a write or extensionality lemma comes back, the same clause, while
// its write or array equality is still registered, and not after its atom
// left.
TEST(LodArraySolver, DroppedWriteAndExtensionalityLemmasComeBackWhileRegistered) {
  for (const bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "registered" : "retracted");
    LodFixture f;
    const Term_* a = f.arr("a");
    const Term_* b = f.arr("b");
    const Term_* w = f.write(a, f.in("i"), f.num(1));
    const Term_* atom = f.eq(w, b);
    f.solver.tell_atom(atom);
    Lits write_clause;
    Lits ext_clause;
    const void* write_handle = f.solver.get_lemma(write_clause).handle;
    const void* ext_handle = f.solver.get_lemma(ext_clause).handle;
    ASSERT_EQ(ext_clause.size(), 2u);
    EXPECT_FALSE(f.solver.has_lemmas());
    if (!registered) f.solver.retract_atom(atom);
    f.solver.retract_lemma(const_cast<void*>(write_handle));
    f.solver.retract_lemma(const_cast<void*>(ext_handle));
    // A second retraction of one handle changes nothing.
    f.solver.retract_lemma(const_cast<void*>(ext_handle));
    EXPECT_EQ(f.solver.num_pending_writes(), registered ? 1u : 0u);
    EXPECT_EQ(f.solver.num_pending_ext(), registered ? 1u : 0u);
    if (!registered) continue;
    Lits again;
    f.solver.get_lemma(again);
    EXPECT_EQ(again, write_clause);
    f.solver.get_lemma(again);
    EXPECT_EQ(again, ext_clause);
    EXPECT_FALSE(f.solver.has_lemmas());
  }
}

}  // namespace
