// The EUF theory solver, driven as the theory manager drives it: atoms told,
// decision levels opened, literals assumed, checks, conflicts, implications
// and explanations, cancel_until; another theory solver takes part through
// the theory-equality propagator.

#include "solver/euf/euf_solver_interface.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "euf_test_util.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/theory_eq.hpp"

namespace {

using zelk::EufSolverInterface;
using zelk::Term_;
using zelk::TheoryEq;
using zelk::TheoryLit;
using Lits = std::vector<TheoryLit>;
using Terms = std::vector<const Term_*>;

TheoryLit pos(const Term_* a) { return TheoryLit(a); }
TheoryLit neg(const Term_* a) { return TheoryLit(a, true); }

std::multiset<std::uintptr_t> as_set(const Lits& lits) {
  std::multiset<std::uintptr_t> out;
  for (TheoryLit l : lits) out.insert(l.word());
  return out;
}

// Another theory: keeps copies of the equalities it receives and derives
// equalities of its own, each explained by the literals it was given.
class PeerSolver : public zelk::TheorySolver {
 public:
  class PeerEq : public TheoryEq {
   public:
    PeerEq(const Term_* a, const Term_* b, Lits reasons) : TheoryEq(a, b), reasons_(reasons) {}
    bool explain(Lits& out, zelk::dpll::proof::TheoryProof**) override {
      out.insert(out.end(), reasons_.begin(), reasons_.end());
      return true;
    }
    TheoryEq* new_copy() const override { return new PeerEq(lhs, rhs, reasons_); }

   private:
    Lits reasons_;
  };

  using TheorySolver::TheorySolver;
  ~PeerSolver() override {
    for (TheoryEq* e : received) e->destroy();
  }
  const char* get_name() const override { return "peer"; }
  bool assume(TheoryEq* eq) override {
    received.push_back(eq->new_copy());
    return true;
  }

  std::vector<TheoryEq*> received;
};

struct EufSolver : ::testing::Test, euf_test::Vocabulary {
  zelk::Configuration config;
  zelk::Configuration::Theory::Euf& euf = config.theory.euf;
  std::unique_ptr<EufSolverInterface> s;
  zelk::TheoryEqPropagator propagator;
  PeerSolver peer{&tm};

  const Term_* a = c("a");
  const Term_* b = c("b");
  const Term_* c_ = c("c");
  const Term_* d = c("d");

  // Builds the solver from the settings as they stand, subscribed with the
  // peer to one propagator.
  EufSolverInterface& make() {
    if (s) {
      propagator.unsubscribe(s.get());
    } else {
      propagator.subscribe(&peer);
    }
    s = std::make_unique<EufSolverInterface>(&euf, &tm);
    propagator.subscribe(s.get());
    s->set_eq_propagator(&propagator);
    return *s;
  }
  void tell(std::initializer_list<const Term_*> atoms) {
    for (const Term_* t : atoms) s->tell_atom(t);
  }
  // Tells the atom when new, assumes the literal and checks.
  bool assume(TheoryLit l, bool approx = true) {
    s->tell_atom(l.atom());
    s->assume(l);
    return s->check(approx);
  }
  Lits conflict() {
    Lits out;
    s->get_conflict(out);
    return out;
  }
  Lits implied() {
    Lits out;
    for (TheoryLit l = s->get_next_implied(); !l.is_undef(); l = s->get_next_implied()) {
      out.push_back(l);
    }
    return out;
  }
  bool same(const Term_* x, const Term_* y) {
    return s->get_solver().get_representative(x) == s->get_solver().get_representative(y);
  }
};

// ---- Atoms -------------------------------------------------------------------

TEST_F(EufSolver, ClaimsAtomsAndAsksForAssignments) {
  make();
  const Term_* x = i("x");
  const Term_* y = i("y");
  const Term_* q = Vocabulary::b("q");
  struct Case {
    const Term_* atom;
    bool owned;
    bool wanted;
  };
  const Case cases[] = {
      {p(a), true, true},         // uninterpreted predicate
      {q, true, true},            // Boolean constant
      {eq(f(a), b), true, true},  // application on the left
      {eq(a, f(b)), true, true},  // application on the right
      {eq(a, b), false, true},    // two constants: an equality, not owned
      {eq(k(x), num(5)), true, true},
      {eq(x, num(5)), false, true},
      {leq(x, y), false, false},  // arithmetic
      {eq(tm.make_plus(x, y), x), false, true},
  };
  for (const Case& cs : cases) {
    const auto [owned, wanted] = s->tell_atom(cs.atom);
    EXPECT_EQ(owned, cs.owned) << cs.atom->to_str();
    EXPECT_EQ(owned, s->owns_atom(cs.atom)) << cs.atom->to_str();
    EXPECT_EQ(wanted, cs.wanted) << cs.atom->to_str();
    // Every atom reaches the engine, taken or not.
    EXPECT_NE(s->get_solver().find_node(cs.atom), nullptr) << cs.atom->to_str();
  }
  // The setting without option makes every atom wanted.
  euf.accept_all_atoms = true;
  EXPECT_EQ(s->tell_atom(leq(x, y)), std::make_pair(false, true));
}

TEST_F(EufSolver, RetractsOnlyAtomsTheEngineKnows) {
  make();
  const Term_* atom = p(f(a));
  s->retract_atom(atom);  // never told: nothing happens
  tell({atom});
  ASSERT_NE(s->get_solver().find_node(atom), nullptr);
  s->retract_atom(atom);
  EXPECT_EQ(s->get_solver().find_node(atom), nullptr);
  EXPECT_EQ(s->get_solver().find_node(f(a)), nullptr);
}

TEST_F(EufSolver, AlienTerms) {
  make();
  const Term_* x = i("x");
  const Term_* y = i("y");
  const Term_* q = Vocabulary::b("q");
  const Term_* x_div_y = tm.make_divide(tm.make_number(zelk::QNumber(1L)), x);
  const zelk::Type* bv8 = tm.get_bv_type(8);
  const Term_* v = tm.make_constant(tm.make_symbol("v", bv8));
  struct Case {
    const Term_* term;
    bool alien;
  };
  const Case cases[] = {
      {f(a), false},               // uninterpreted application
      {a, false},                  // constant of an infinite sort
      {v, true},                   // constant of a finite sort
      {q, true},                   // Boolean constant
      {tm.make_plus(x, y), true},  // interpreted
      {x_div_y, false},            // division at the top
      {eq(x_div_y, y), true},      // ... but not as a side
      {tm.make_exp(x), false},     // exp, sin, log at the top
      {tm.make_sin(x), false},
      {tm.make_log(x), false},
      {eq(x, y), false},  // sides decide
      {eq(tm.make_plus(x, y), x), true},
      {ite(q, a, b), false},  // term-ite of an infinite sort
      {ite(q, x, y), false},
      {ite(q, v, v), true},  // term-ite of a finite sort
  };
  for (const Case& cs : cases) {
    EXPECT_EQ(s->is_alien(cs.term), cs.alien) << cs.term->to_str();
  }
}

// ---- Decision levels, assumptions and checks ------------------------------------

TEST_F(EufSolver, AssumptionsWaitForTheCheck) {
  make();
  const Term_* ab = eq(a, b);
  tell({ab});
  const std::size_t undo = s->get_solver().undo_size();
  s->new_decision_level();
  s->assume(pos(ab));
  // No engine work before the check; cancel_until drops the queue.
  EXPECT_FALSE(same(a, b));
  s->cancel_until(0);
  EXPECT_TRUE(s->check(true));
  EXPECT_FALSE(same(a, b));
  EXPECT_EQ(s->get_solver().undo_size(), undo);
  EXPECT_EQ(s->get_solver().get_open_checkpoints(), 0u);
}

TEST_F(EufSolver, DecisionLevelsFollowTheSearch) {
  make();
  const Term_* ab = eq(a, b);
  const Term_* bc = eq(b, c_);
  tell({ab, bc});
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(ab)));
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(bc)));
  EXPECT_TRUE(same(a, c_));
  // At or above the current level only the queue is emptied.
  s->assume(neg(eq(a, c_)));
  s->cancel_until(2);
  s->cancel_until(5);
  EXPECT_TRUE(s->check(false));
  EXPECT_EQ(s->get_solver().get_open_checkpoints(), 2u);
  s->cancel_until(1);
  EXPECT_FALSE(same(a, c_));
  EXPECT_TRUE(same(a, b));
  EXPECT_EQ(s->get_solver().get_open_checkpoints(), 1u);
  s->cancel_until(0);
  EXPECT_FALSE(same(a, b));
  EXPECT_EQ(s->get_solver().get_open_checkpoints(), 0u);
  // The atoms keep their nodes.
  EXPECT_NE(s->get_solver().find_node(bc), nullptr);
}

TEST_F(EufSolver, InconsistentEngineAnswersAtOnce) {
  make();
  const Term_* ab = eq(a, b);
  const Term_* cd = eq(c_, d);
  tell({ab, cd});
  s->new_decision_level();
  s->assume(pos(ab));
  s->assume(neg(ab));
  s->assume(pos(cd));
  EXPECT_FALSE(s->check(true));
  // The literal after the conflict stays queued, the engine never sees it.
  EXPECT_FALSE(same(c_, d));
  EXPECT_FALSE(s->check(false));
  EXPECT_FALSE(same(c_, d));
  s->cancel_until(0);
  EXPECT_TRUE(s->check(true));
  EXPECT_FALSE(same(c_, d));
}

TEST_F(EufSolver, PollsTheTerminationTestWhenLiteralsWait) {
  struct Stop : zelk::TerminationTest {
    mutable int calls = 0;
    void operator()() const override {
      if (++calls == 2) throw terminated("stop");
    }
  } stop;
  make();
  s->set_termination_test(&stop);
  const Term_* ab = eq(a, b);
  tell({ab});
  EXPECT_TRUE(s->check(true));  // nothing waits: not polled
  EXPECT_EQ(stop.calls, 0);
  s->assume(pos(ab));
  EXPECT_TRUE(s->check(true));
  EXPECT_EQ(stop.calls, 1);
  s->assume(pos(ab));
  EXPECT_THROW(s->check(true), zelk::TerminationTest::terminated);
}

TEST_F(EufSolver, BacktrackPointsLimitKeptTells) {
  make();
  s->push_backtrack_point();
  s->push_backtrack_point();
  EXPECT_EQ(s->get_solver().get_keep_told_limit(), 2u);
  s->pop_backtrack_point();
  EXPECT_EQ(s->get_solver().get_keep_told_limit(), 1u);
  EXPECT_TRUE(s->get_solver().keep_told);
}

// ---- Conflicts ------------------------------------------------------------------

TEST_F(EufSolver, ConflictsListTheAssumedLiterals) {
  config.proof_generation = true;
  make();
  const Term_* ab = eq(a, b);
  const Term_* bc = eq(b, c_);
  const Term_* ac = eq(a, c_);
  tell({ab, bc, ac});
  s->new_decision_level();
  ASSERT_TRUE(assume(neg(ac)));
  ASSERT_TRUE(assume(pos(ab)));
  EXPECT_FALSE(assume(pos(bc)));
  const Lits out = conflict();
  // The violated disequality first, negated.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], neg(ac));
  EXPECT_EQ(as_set(out), as_set({neg(ac), pos(ab), pos(bc)}));
  zelk::proof::Proof* p = s->get_conflict_proof();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->refcount(), 2);  // the caller's and the solver's
  p->release();
  euf_test::ProofChecker checker(tm, s->get_solver());
  checker.allowed = {ab, bc};
  EXPECT_EQ(checker.check(dynamic_cast<zelk::euf::EqProof*>(p)), "");
  s->cancel_until(0);
  EXPECT_TRUE(s->check(true));
}

TEST_F(EufSolver, NegatedPredicateForcedTrue) {
  make();
  const Term_* pa = p(a);
  const Term_* pb = p(b);
  const Term_* ab = eq(a, b);
  tell({pa, pb, ab});
  s->new_decision_level();
  ASSERT_TRUE(assume(neg(pa)));
  ASSERT_TRUE(assume(pos(pb)));
  EXPECT_FALSE(assume(pos(ab)));
  const Lits out = conflict();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], neg(pa));
  EXPECT_EQ(as_set(out), as_set({neg(pa), pos(pb), pos(ab)}));
}

// ---- Theory combination --------------------------------------------------------

struct Combination : EufSolver {
  const Term_* x = i("x");
  const Term_* y = i("y");
  const Term_* r = Vocabulary::b("r");  // the peer's reason for x = y
  const Term_* kx = k(x);
  const Term_* ky = k(y);
  const Term_* kxy = eq(kx, ky);
  const Term_* xy = zelk::make_interface_equality(&tm, x, y);

  // The peer derives x = y.
  void peer_derives_xy() {
    PeerSolver::PeerEq teq(x, y, {pos(r)});
    EXPECT_TRUE(propagator.propagate(&peer, &teq));
  }
};

TEST_F(Combination, ReceivedEqualitiesAreReplacedByTheirOwnersReasons) {
  make();
  tell({kxy});
  s->new_decision_level();
  ASSERT_TRUE(assume(neg(kxy)));
  peer_derives_xy();
  ASSERT_NE(s->get_teq(pos(xy)), nullptr);
  EXPECT_EQ(s->get_teq(neg(xy)), nullptr);
  EXPECT_FALSE(s->check(true));
  EXPECT_EQ(as_set(conflict()), as_set({neg(kxy), pos(r)}));

  // Once the search assigns the equality's own literal, it stands for
  // itself.
  s->cancel_until(0);
  s->new_decision_level();
  ASSERT_TRUE(assume(neg(kxy)));
  s->assume(pos(xy));
  EXPECT_EQ(s->get_teq(pos(xy)), nullptr);
  EXPECT_FALSE(s->check(true));
  EXPECT_EQ(as_set(conflict()), as_set({neg(kxy), pos(xy)}));
}

TEST_F(Combination, KnownAtomsAreNotReceived) {
  make();
  tell({xy});
  s->new_decision_level();
  peer_derives_xy();
  EXPECT_EQ(s->get_teq(pos(xy)), nullptr);
  EXPECT_TRUE(s->check(true));
  EXPECT_FALSE(same(x, y));
}

TEST_F(Combination, ReceivedEqualitiesAreNotImplied) {
  const zelk::Symbol* pi = tm.make_symbol("pi", tm.get_function_type({I}, tm.bool_type));
  const Term_* pix = tm.make_term(pi, {x});
  const Term_* piy = tm.make_term(pi, {y});
  make();
  tell({pix, piy});
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(pix)));
  peer_derives_xy();
  ASSERT_TRUE(s->check(true));
  // pi(y) is implied; the received equality, true by its own assertion,
  // goes back to nobody.
  const Lits lits = implied();
  EXPECT_NE(std::find(lits.begin(), lits.end(), pos(piy)), lits.end());
  EXPECT_EQ(std::find(lits.begin(), lits.end(), pos(xy)), lits.end());
  Lits out;
  ASSERT_TRUE(s->get_explanation(pos(piy), true, out));
  EXPECT_EQ(as_set(out), as_set({pos(pix), pos(r)}));
}

TEST_F(Combination, DerivedEqualitiesExplainThemselves) {
  config.proof_generation = true;
  make();
  const Term_* pa = p(a);
  const Term_* pb = p(b);
  const Term_* ab = eq(a, b);
  tell({pa, pb, ab, kxy});
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(ab)));
  peer_derives_xy();
  ASSERT_TRUE(s->check(true));
  // The peer got k(x) = k(y) and p(a) = p(b) (a = b is asserted, not
  // derived, and x = y came from the peer itself).
  std::map<std::pair<const Term_*, const Term_*>, TheoryEq*> got;
  for (TheoryEq* e : peer.received) got[{e->lhs, e->rhs}] = e;
  ASSERT_EQ(got.size(), 2u);
  TheoryEq* k_eq = got.at({kx, ky});
  TheoryEq* p_eq = got.at({pa, pb});

  // Reasons in the owners' literals: the peer's own reason for x = y.
  Lits out;
  zelk::dpll::proof::TheoryProof* proof = nullptr;
  ASSERT_TRUE(k_eq->explain(out, &proof));
  EXPECT_EQ(out, Lits{pos(r)});
  ASSERT_NE(proof, nullptr);
  EXPECT_EQ(proof->solver(), s.get());
  // Non-Boolean sides: a disequality step over the interface equality.
  auto* step = dynamic_cast<zelk::euf::EqNeq*>(proof->inner());
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->get_atom(), zelk::make_interface_equality(&tm, kx, ky));
  EXPECT_EQ(step->get_other(), nullptr);
  proof->release();

  // Boolean sides: the equality proof itself.
  proof = nullptr;
  ASSERT_TRUE(p_eq->explain(out, &proof));
  EXPECT_EQ(out, Lits{pos(ab)});
  ASSERT_NE(proof, nullptr);
  auto* congr = dynamic_cast<zelk::euf::EqCongr*>(proof->inner());
  ASSERT_NE(congr, nullptr);
  EXPECT_TRUE(euf_test::ProofChecker::states(congr, pa, pb));
  proof->release();

  // Apart again: no explanation, the list untouched.
  s->cancel_until(0);
  out = {pos(d)};
  EXPECT_FALSE(k_eq->explain(out, nullptr));
  EXPECT_FALSE(p_eq->explain(out, nullptr));
  EXPECT_EQ(out, Lits{pos(d)});
}

// ---- Implications and explanations ------------------------------------------------

TEST_F(EufSolver, ImpliedLiteralsAreExplainedOnDemand) {
  make();
  const Term_* pa = p(a);
  const Term_* pb = p(b);
  const Term_* ab = eq(a, b);
  tell({pa, pb, ab});
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(pa)));
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(ab)));
  const Lits lits = implied();
  ASSERT_NE(std::find(lits.begin(), lits.end(), pos(pb)), lits.end());
  // Declined unless wanted, the list untouched.
  Lits out = {pos(d)};
  EXPECT_FALSE(s->get_explanation(pos(pb), false, out));
  EXPECT_EQ(out, Lits{pos(d)});
  ASSERT_TRUE(s->get_explanation(pos(pb), true, out));
  EXPECT_EQ(as_set(out), as_set({pos(pa), pos(ab)}));
}

TEST_F(EufSolver, NegativeImplicationsNameTheirDisequality) {
  make();
  const Term_* pa = p(a);
  const Term_* pb = p(b);
  const Term_* ab = eq(a, b);
  const Term_* ca = eq(c_, a);
  const Term_* db = eq(d, b);
  const Term_* cd = eq(c_, d);
  tell({pa, pb, ab, ca, db, cd});
  s->new_decision_level();
  ASSERT_TRUE(assume(neg(ab)));
  ASSERT_TRUE(assume(pos(ca)));
  ASSERT_TRUE(assume(pos(db)));
  ASSERT_TRUE(assume(neg(pa)));
  Lits lits = implied();
  ASSERT_NE(std::find(lits.begin(), lits.end(), neg(cd)), lits.end());
  Lits out;
  ASSERT_TRUE(s->get_explanation(neg(cd), true, out));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], neg(ab));
  EXPECT_EQ(as_set(out), as_set({neg(ab), pos(ca), pos(db)}));

  // A predicate implied false.
  s->cancel_until(0);
  s->new_decision_level();
  ASSERT_TRUE(assume(neg(pa)));
  ASSERT_TRUE(assume(pos(ab)));
  lits = implied();
  ASSERT_NE(std::find(lits.begin(), lits.end(), neg(pb)), lits.end());
  ASSERT_TRUE(s->get_explanation(neg(pb), true, out));
  EXPECT_EQ(as_set(out), as_set({neg(pa), pos(ab)}));
}

// Explaining an implication of an earlier depth takes the engine back there;
// the next cancel_until starts from the checkpoints the engine still has.
TEST_F(EufSolver, ExplanationsFromAnEarlierDepth) {
  make();
  const Term_* pa = p(a);
  const Term_* pb = p(b);
  const Term_* ab = eq(a, b);
  const Term_* cd = eq(c_, d);
  tell({pa, pb, ab, cd});
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(pa)));
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(ab)));
  ASSERT_EQ(implied().size(), 2u);  // p(b), and a = b itself
  s->new_decision_level();
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(cd)));
  Lits out;
  ASSERT_TRUE(s->get_explanation(pos(pb), true, out));
  EXPECT_EQ(as_set(out), as_set({pos(pa), pos(ab)}));
  EXPECT_FALSE(same(c_, d));
  EXPECT_EQ(s->get_solver().get_open_checkpoints(), 2u);
  s->cancel_until(3);
  EXPECT_TRUE(same(a, b));
  s->new_decision_level();
  EXPECT_EQ(s->get_solver().get_open_checkpoints(), 3u);
  s->cancel_until(1);
  EXPECT_FALSE(same(a, b));
  EXPECT_EQ(s->get_solver().get_open_checkpoints(), 1u);
}

// The search never cancels the root or a backtrack point's depth before a
// pop, and the other solvers keep the equalities they received from there:
// an explanation from an earlier depth puts back the constraints of those
// depths that it took away, proofs or not. The deeper checkpoint stays
// closed, as above.
TEST_F(EufSolver, ExplanationsFromAnEarlierDepthKeepTheRootAndBacktrackPoints) {
  for (const bool at_point : {false, true}) {
    SCOPED_TRACE(at_point ? "backtrack point" : "root");
    make();
    for (TheoryEq* eq : peer.received) eq->destroy();
    peer.received.clear();
    const Term_* pa = p(a);
    const Term_* pb = p(b);
    const Term_* ab = eq(a, b);
    const Term_* cd = eq(c_, d);
    tell({pa, pb, ab, cd});
    if (at_point) {
      s->push_backtrack_point();
      s->new_decision_level();
    }
    const std::size_t base = at_point ? 1 : 0;
    ASSERT_TRUE(assume(pos(pa)));
    ASSERT_TRUE(assume(pos(ab)));
    const Lits lits = implied();
    ASSERT_NE(std::find(lits.begin(), lits.end(), pos(pb)), lits.end());
    ASSERT_TRUE(assume(pos(cd)));
    const std::size_t handed = peer.received.size();
    s->new_decision_level();
    Lits out;
    ASSERT_TRUE(s->get_explanation(pos(pb), true, out));
    EXPECT_EQ(as_set(out), as_set({pos(pa), pos(ab)}));
    EXPECT_TRUE(same(c_, d));
    EXPECT_EQ(s->get_solver().get_open_checkpoints(), base);
    // Nothing handed out twice, and the peer may still ask for the reasons
    // of what it received.
    EXPECT_EQ(peer.received.size(), handed);
    for (TheoryEq* eq : peer.received) {
      out.clear();
      EXPECT_TRUE(eq->explain(out, nullptr)) << eq->to_str();
    }
    s->cancel_until(static_cast<int>(base));
    EXPECT_TRUE(same(c_, d));
    EXPECT_TRUE(same(a, b));
    if (at_point) {
      s->cancel_until(0);
      s->pop_backtrack_point();
      EXPECT_FALSE(same(c_, d));
    }
  }
}

// ---- Boolean arguments ------------------------------------------------------------

// With Boolean arguments an explanation can pass through the class of false:
// the atoms asserted false on that path come back negated, and the proof's
// hypothesis steps equate them with false.
TEST_F(EufSolver, BooleanArgumentsAssertedFalse) {
  tm.bool_arguments_forbidden = false;
  config.proof_generation = true;
  const zelk::Symbol* fb = tm.make_symbol("fb", tm.get_function_type({tm.bool_type}, U));
  const Term_* P = Vocabulary::b("P");
  const Term_* Q = Vocabulary::b("Q");
  const Term_* fP = tm.make_term(fb, {P});
  const Term_* fQ = tm.make_term(fb, {Q});
  const Term_* e = eq(fP, fQ);
  make();
  tell({P, Q, e});
  s->new_decision_level();
  ASSERT_TRUE(assume(neg(P)));
  ASSERT_TRUE(assume(neg(Q)));
  // The peer got f(P) = f(Q) and can be told why.
  ASSERT_EQ(peer.received.size(), 1u);
  Lits out;
  ASSERT_TRUE(peer.received[0]->explain(out, nullptr));
  EXPECT_EQ(as_set(out), as_set({neg(P), neg(Q)}));
  // So is the search, for a predicate over the two applications.
  const Term_* pfP = p(fP);
  const Term_* pfQ = p(fQ);
  tell({pfP, pfQ});
  ASSERT_TRUE(assume(pos(pfP)));
  const Lits lits = implied();
  ASSERT_NE(std::find(lits.begin(), lits.end(), pos(pfQ)), lits.end());
  ASSERT_TRUE(s->get_explanation(pos(pfQ), true, out));
  EXPECT_EQ(as_set(out), as_set({pos(pfP), neg(P), neg(Q)}));

  s->cancel_until(0);
  s->new_decision_level();
  ASSERT_TRUE(assume(neg(e)));
  ASSERT_TRUE(assume(neg(P)));
  EXPECT_FALSE(assume(neg(Q)));
  const Lits c = conflict();
  EXPECT_EQ(as_set(c), as_set({neg(e), neg(P), neg(Q)}));
  zelk::proof::Proof* p = s->get_conflict_proof();
  p->release();
  euf_test::ProofChecker checker(tm, s->get_solver());
  checker.allowed_false = {P, Q};
  EXPECT_EQ(checker.check(dynamic_cast<zelk::euf::EqProof*>(p)), "");
}

// ---- Dynamic Ackermann expansion ------------------------------------------------

struct Ackermann : EufSolver {
  const Term_* gab = g(a, b);
  const Term_* gac = g(a, c_);
  const Term_* bc = eq(b, c_);
  const Term_* g_eq = eq(gab, gac);

  // Asserts g(a, b) != g(a, c) and b = c, explains the conflict (which
  // records the congruence of the two applications) and counts it with
  // `counts` further approximate checks.
  void conflict_over_g(int counts) {
    tell({bc, g_eq});
    s->new_decision_level();
    ASSERT_TRUE(assume(neg(g_eq)));
    ASSERT_FALSE(assume(pos(bc)));
    conflict();
    for (int k = 0; k < counts; ++k) ASSERT_FALSE(s->check(true));
  }
  void conflict_over_p() {
    const Term_* pa = p(a);
    const Term_* pb = p(b);
    const Term_* ab = eq(a, b);
    tell({pa, pb, ab});
    s->new_decision_level();
    ASSERT_TRUE(assume(neg(pa)));
    ASSERT_TRUE(assume(pos(pb)));
    ASSERT_FALSE(assume(pos(ab)));
    conflict();
    ASSERT_FALSE(s->check(true));
  }
};

TEST_F(Ackermann, ArgumentsThatDifferGiveTheClause) {
  euf.dyn_ack = 2;
  make();
  conflict_over_g(0);
  EXPECT_FALSE(s->has_lemmas());  // counted only by a failed approximate check
  ASSERT_FALSE(s->check(false));
  EXPECT_FALSE(s->has_lemmas());
  ASSERT_FALSE(s->check(true));
  ASSERT_TRUE(s->has_lemmas());
  Lits lemma;
  const auto desc = s->get_lemma(lemma);
  // The shared first argument contributes nothing.
  EXPECT_EQ(lemma, (Lits{neg(tm.make_equal(b, c_)), pos(tm.make_equal(gab, gac))}));
  EXPECT_EQ(desc.flags, 2u);
  EXPECT_EQ(desc.dep_term, nullptr);
  EXPECT_EQ(desc.handle, reinterpret_cast<void*>(1));
  EXPECT_FALSE(s->has_lemmas());
  zelk::proof::Proof* p = s->get_lemma_proof(desc.handle);
  auto* step = dynamic_cast<zelk::euf::EqDynAck*>(p);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->get_left(), gab);
  EXPECT_EQ(step->get_right(), gac);
  EXPECT_EQ(p->refcount(), 1);
  p->release();
  // Alive: counted no more.
  ASSERT_FALSE(s->check(true));
  EXPECT_FALSE(s->has_lemmas());
  s->retract_lemma(desc.handle);
  // Retracted: the count starts again.
  ASSERT_FALSE(s->check(true));
  ASSERT_TRUE(s->has_lemmas());
  lemma.clear();
  EXPECT_EQ(s->get_lemma(lemma).handle, reinterpret_cast<void*>(2));
  const auto stats = s->get_stats();
  ASSERT_EQ(stats.size(), 9u);
  EXPECT_EQ(stats[7],
            std::make_pair(std::string("dynamic ackermann lemmas generated"), std::string("2")));
  EXPECT_EQ(stats[8],
            std::make_pair(std::string("dynamic ackermann lemmas deleted"), std::string("1")));
}

TEST_F(Ackermann, PredicatesGiveTwoLemmasWithConsecutiveIds) {
  euf.dyn_ack = 2;
  make();
  conflict_over_p();
  const Term_* pa = p(a);
  const Term_* pb = p(b);
  const Term_* ab = tm.make_equal(a, b);
  Lits first;
  const auto d1 = s->get_lemma(first);
  EXPECT_EQ(first, (Lits{neg(ab), neg(pa), pos(pb)}));
  ASSERT_TRUE(s->has_lemmas());
  Lits second;
  const auto d2 = s->get_lemma(second);
  EXPECT_EQ(second, (Lits{neg(ab), neg(pb), pos(pa)}));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d2.handle),
            reinterpret_cast<std::uintptr_t>(d1.handle) + 1);
  EXPECT_FALSE(s->has_lemmas());
  zelk::proof::Proof* p = s->get_lemma_proof(d2.handle);
  EXPECT_EQ(dynamic_cast<zelk::euf::EqDynAck*>(p)->get_left(), pb);
  p->release();
  s->retract_lemma(d1.handle);
  s->retract_lemma(d2.handle);
  EXPECT_EQ(s->get_stats()[8].second, "2");
}

TEST_F(Ackermann, SettingsDecideWhatIsQueued) {
  struct Case {
    int mode;
    int threshold;
    int counts;  // failed approximate checks after the explanation
    bool flag;   // the engine's mark of a top-level congruence
    bool queued;
  };
  const Case cases[] = {
      {0, 1, 3, true, false},  // off
      {2, 1, 1, true, true},   // queued the first time
      {2, 0, 3, true, false},  // a threshold of 0 never fires
      {2, 2, 1, true, false},  // counted once
      {2, 2, 2, true, true},   // counted twice
      {1, 1, 1, true, true},   // top-level congruences only
      {1, 1, 1, false, false}, {2, 1, 1, false, true},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << cs.mode << " threshold " << cs.threshold
                                      << " counts " << cs.counts << " flag " << cs.flag);
    euf.dyn_ack = cs.mode;
    euf.dyn_ack_threshold = cs.threshold;
    make();
    conflict_over_g(0);
    if (cs.mode != 0) {
      ASSERT_FALSE(s->get_solver().dyn_ack_pairs.empty());
    }
    s->get_solver().dyn_ack_flag = cs.flag;
    for (int k = 0; k < cs.counts; ++k) ASSERT_FALSE(s->check(true));
    EXPECT_EQ(s->has_lemmas(), cs.queued);
    EXPECT_EQ(s->get_stats().size(), cs.mode == 0 ? 7u : 9u);
  }
}

TEST_F(Ackermann, LimitOnLiveLemmas) {
  // f(g(a, b)) != f(g(a, c)) with b = c: two congruences, both queued.
  const Term_* fgab = f(gab);
  const Term_* fgac = f(gac);
  const Term_* f_eq = eq(fgab, fgac);
  auto run = [&](int limit) {
    euf.dyn_ack = 2;
    euf.dyn_ack_limit = limit;
    make();
    tell({bc, f_eq});
    s->new_decision_level();
    EXPECT_TRUE(assume(neg(f_eq)));
    EXPECT_FALSE(assume(pos(bc)));
    conflict();
    EXPECT_FALSE(s->check(true));
  };
  run(1000);
  Lits lemma;
  s->get_lemma(lemma);
  EXPECT_EQ(lemma, (Lits{neg(tm.make_equal(gab, gac)), pos(tm.make_equal(fgab, fgac))}));
  EXPECT_TRUE(s->has_lemmas());

  // Limit 0: each hand-out drops the rest of the queue.
  run(0);
  lemma.clear();
  s->get_lemma(lemma);
  EXPECT_FALSE(s->has_lemmas());

  // Limit 1: reaching it drops the queue and stops collection until a
  // lemma is retracted.
  run(1);
  lemma.clear();
  const auto d = s->get_lemma(lemma);
  EXPECT_FALSE(s->has_lemmas());
  EXPECT_FALSE(s->check(true));
  EXPECT_FALSE(s->has_lemmas());
  s->retract_lemma(d.handle);
  EXPECT_FALSE(s->check(true));
  EXPECT_TRUE(s->has_lemmas());
}

TEST_F(Ackermann, InterpretedOperatorsQualifyByTag) {
  const zelk::Type* arr = tm.get_array_type(U, U);
  const Term_* A = tm.make_constant(tm.make_symbol("A", arr));
  const Term_* ra = tm.make_array_read(A, a);
  const Term_* rb = tm.make_array_read(A, b);
  const Term_* r_eq = eq(ra, rb);
  const Term_* ab = eq(a, b);
  for (bool tagged : {false, true}) {
    euf.dyn_ack = 2;
    make();
    if (tagged) s->add_dyn_ack_tag(zelk::SymbolTag::ARRAY_READ);
    tell({r_eq, ab});
    s->new_decision_level();
    ASSERT_TRUE(assume(neg(r_eq)));
    ASSERT_FALSE(assume(pos(ab)));
    conflict();
    ASSERT_FALSE(s->check(true));
    EXPECT_EQ(s->has_lemmas(), tagged);
  }
}

// The term manager builds no equality of two Boolean terms: a pair whose
// Boolean arguments differ gives no lemma (and no error).
TEST_F(Ackermann, PairsThatDifferInBooleanArgumentsDoNotQualify) {
  tm.bool_arguments_forbidden = false;
  const zelk::Symbol* hb = tm.make_symbol("hb", tm.get_function_type({tm.bool_type, U}, U));
  const Term_* P = Vocabulary::b("P");
  const Term_* Q = Vocabulary::b("Q");
  struct Case {
    const Term_* left;
    const Term_* right;
    Terms equal;  // asserted equal (Boolean arguments: both true)
    bool queued;
  };
  const Case cases[] = {
      {tm.make_term(hb, {P, a}), tm.make_term(hb, {Q, a}), {P, Q}, false},
      {tm.make_term(hb, {P, a}), tm.make_term(hb, {P, b}), {a, b}, true},
  };
  for (const Case& cs : cases) {
    euf.dyn_ack = 2;
    make();
    const Term_* e = eq(cs.left, cs.right);
    tell({e});
    s->new_decision_level();
    ASSERT_TRUE(assume(neg(e)));
    bool ok = true;
    for (const Term_* t : cs.equal) {
      ok = tm.sort_of(t) == tm.bool_type ? assume(pos(t)) : assume(pos(eq(cs.equal[0], t)));
    }
    ASSERT_FALSE(ok);
    conflict();
    ASSERT_FALSE(s->check(true));
    EXPECT_EQ(s->has_lemmas(), cs.queued) << cs.left->to_str();
  }
}

// ---- Transitivity chains -----------------------------------------------------------

struct Chains : EufSolver {
  // Asserts the equalities of `path`, one after the other, under the
  // disequality of its two ends, and explains the conflict `rounds` times.
  void conflict_along(const Terms& path, int rounds) {
    const Term_* ends = eq(path.front(), path.back());
    tell({ends});
    s->new_decision_level();
    ASSERT_TRUE(assume(neg(ends)));
    bool ok = true;
    for (std::size_t k = 1; k < path.size(); ++k) ok = assume(pos(eq(path[k - 1], path[k])));
    ASSERT_FALSE(ok);
    for (int k = 0; k < rounds; ++k) conflict();
  }
  // Explains the conflict again until lemmas are queued; the rounds taken.
  int rounds_to_lemmas() {
    for (int k = 1; k <= 100; ++k) {
      conflict();
      if (s->has_lemmas()) return k;
    }
    return 0;
  }
};

TEST_F(Chains, RecurringChainsGiveOneLemmaPerStep) {
  make();
  conflict_along({a, b, c_, d}, 1);
  // A chain met once is not learnt.
  EXPECT_FALSE(s->has_lemmas());
  const int rounds = rounds_to_lemmas();
  ASSERT_GT(rounds, 0);
  // The steps run from the side the disequality names first.
  Terms path{a, b, c_, d};
  if (eq(a, d)->get_child(0) == d) std::reverse(path.begin(), path.end());
  std::vector<Lits> expected;
  for (std::size_t j = 2; j < path.size(); ++j) {
    expected.push_back({neg(eq(path[0], path[j - 1])), neg(eq(path[j - 1], path[j])),
                        pos(eq(path[0], path[j]))});
  }
  std::vector<void*> handles;
  for (const Lits& want : expected) {
    ASSERT_TRUE(s->has_lemmas());
    Lits lemma;
    const auto desc = s->get_lemma(lemma);
    EXPECT_EQ(lemma, want);
    EXPECT_EQ(desc.flags, 2u);
    EXPECT_EQ(desc.dep_term, nullptr);
    EXPECT_EQ(std::count(handles.begin(), handles.end(), desc.handle), 0);
    handles.push_back(desc.handle);
  }
  EXPECT_FALSE(s->has_lemmas());
  // Alive: counted no more.
  for (int k = 0; k < 2 * rounds; ++k) conflict();
  EXPECT_FALSE(s->has_lemmas());
  // Retracted: the step is counted again from the start.
  s->retract_lemma(handles[0]);
  EXPECT_EQ(rounds_to_lemmas(), rounds + 1);
  Lits lemma;
  s->get_lemma(lemma);
  EXPECT_EQ(lemma, expected[0]);
  // They are no Ackermann lemmas: the statistics do not list them.
  EXPECT_EQ(s->get_stats().size(), 7u);
}

TEST_F(Chains, OnlyLongChainsOfUninterpretedSortsWithoutProofs) {
  struct Case {
    const char* what;
    Terms path;
    bool proofs;
    bool learnt;
  };
  const Case cases[] = {
      {"a chain of U", {a, b, c_, d}, false, true},
      {"with proofs", {a, b, c_, d}, true, false},
      {"two edges", {a, b, d}, false, false},
      {"a chain of Int", {i("x"), i("y"), i("z"), i("w")}, false, false},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    config.proof_generation = cs.proofs;
    make();
    conflict_along(cs.path, 1);
    EXPECT_EQ(rounds_to_lemmas() > 0, cs.learnt);
  }
}

// ---- Models ------------------------------------------------------------------------

TEST_F(EufSolver, ValueTermsOfTheClasses) {
  make();
  const Term_* q = Vocabulary::b("q");
  const Term_* t_ite = ite(q, a, b);
  struct Case {
    Terms members;    // merged into one class, first to last
    Terms preferred;  // of the model build
    const Term_* value;
  };
  const Case cases[] = {
      // The only constant.
      {{f(a), g(a, b), c_}, {}, c_},
      // A preferred application beats a constant that is not.
      {{f(c_), c_}, {f(c_)}, f(c_)},
      {{c_, f(c_)}, {f(c_)}, f(c_)},
      // Among preferred terms, a constant.
      {{f(d), g(d, d), d}, {f(d), d}, d},
      // No constant: a term-ite.
      {{f(b), t_ite, g(b, b)}, {}, t_ite},
      {{t_ite, f(b)}, {}, t_ite},
  };
  for (const Case& cs : cases) {
    s->cancel_until(0);
    s->new_decision_level();
    for (const Term_* m : cs.members) tell({m});
    for (std::size_t k = 1; k < cs.members.size(); ++k) {
      ASSERT_TRUE(assume(pos(eq(cs.members[0], cs.members[k]))));
    }
    zelk::hsh::HashSet<const Term_*> preferred;
    for (const Term_* t : cs.preferred) preferred.insert(t);
    s->build_model(preferred);
    for (const Term_* m : cs.members) {
      EXPECT_EQ(s->get_model_value(m), cs.value) << cs.value->to_str() << " for " << m->to_str();
      // Asked with any member, the class recorded for it.
      const auto* members = s->get_model_congruence_class(m);
      ASSERT_NE(members, nullptr);
      EXPECT_EQ(std::set<const Term_*>(members->begin(), members->end()),
                std::set<const Term_*>(cs.members.begin(), cs.members.end()));
    }
  }
}

TEST_F(EufSolver, ModelQueries) {
  make();
  const Term_* ab = eq(a, b);
  tell({ab, eq(c_, d)});
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(ab)));
  const Term_* never = c("never_told");
  s->build_model({});
  EXPECT_EQ(s->get_model_value(never), nullptr);
  EXPECT_EQ(s->get_model_congruence_class(never), nullptr);
  EXPECT_EQ(s->equal_in_model(a, b), zelk::l_True);
  EXPECT_EQ(s->equal_in_model(a, c_), zelk::l_False);
  EXPECT_EQ(s->equal_in_model(a, never), zelk::l_Undef);
  EXPECT_EQ(s->get_representative(never), never);
  EXPECT_EQ(s->get_representative(b), s->get_solver().get_representative(a));
  std::set<const Term_*> cls;
  for (auto it = s->congruence_class_begin(b); it != s->congruence_class_end(b); ++it) {
    cls.insert(*it);
  }
  EXPECT_EQ(cls, (std::set<const Term_*>{a, b}));
  // The recorded model stays while the engine moves on; equal_in_model
  // follows the engine.
  s->cancel_until(0);
  EXPECT_EQ(s->get_model_value(b), s->get_model_value(a));
  EXPECT_EQ(s->equal_in_model(a, b), zelk::l_False);
}

TEST_F(EufSolver, Statistics) {
  make();
  const Term_* ab = eq(a, b);
  const Term_* bc = eq(b, c_);
  tell({ab, bc});
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(ab)));
  ASSERT_TRUE(assume(neg(bc)));
  s->cancel_until(0);
  const auto& e = s->get_solver().get_stats();
  const EufSolverInterface::Stats expect = {
      {"egraph nodes created", std::to_string(e.nodes_created)},
      {"egraph nodes deleted", std::to_string(e.nodes_deleted)},
      {"num asserted equalities", std::to_string(e.eqs_asserted)},
      {"num asserted inequalities", std::to_string(e.neqs_asserted)},
      {"num merges", std::to_string(e.merges)},
      {"num merges undone", std::to_string(e.merges_undone)},
      {"num atoms retold", std::to_string(e.atoms_retold)},
  };
  EXPECT_EQ(s->get_stats(), expect);
  EXPECT_GT(e.merges_undone, 0u);
  EXPECT_EQ(e.neqs_asserted, 1u);
}

// ---- Logging --------------------------------------------------------------------------

TEST_F(EufSolver, LogLines) {
  make();
  std::ostringstream text;
  zelk::Logger logger;
  logger.set_stream(text);
  logger.set_verbosity(4);
  logger.enable_section("EUF");
  s->set_logger(&logger);
  const Term_* ab = eq(a, b);
  const Term_* bc = eq(b, c_);
  tell({ab});
  s->new_decision_level();
  s->assume(neg(ab));
  s->check(true);
  s->tell_atom(bc);
  s->assume(pos(ab));
  s->check(false);
  conflict();
  s->cancel_until(0);
  // Terms are written by the term printers; the rest is the solver's.
  auto term = [&](const Term_* t) {
    std::ostringstream o;
    o << zelk::outterm(&tm, t);
    return o.str();
  };
  auto shallow = [&](const Term_* t) {
    std::ostringstream o;
    o << zelk::outshallowterm(&tm, t);
    return o.str();
  };
  const std::string ab_text = term(ab);
  EXPECT_EQ(text.str(), "EUF - tell_atom: " + shallow(ab) +
                            "\n"
                            "EUF - new decision level: \n"
                            "EUF - assume lit: (not " +
                            ab_text +
                            ")\n"
                            "EUF - assume: (not " +
                            ab_text +
                            ")\n"
                            "EUF - check(1): 1\n"
                            "EUF - tell_atom: " +
                            shallow(bc) +
                            "\n"
                            "EUF - assume lit: " +
                            ab_text +
                            "\n"
                            "EUF - assume: " +
                            ab_text +
                            "\n"
                            "EUF - check(0): 0\n"
                            "EUF - get_conflict: [ (not " +
                            ab_text + ") " + ab_text +
                            " ]\n"
                            "EUF - canceling until: 0\n");
  text.str("");
  logger.set_verbosity(2);
  s->new_decision_level();
  ASSERT_TRUE(assume(pos(ab)));
  s->build_model({});
  std::string expect = "EUF - build_model - CONGRUENCE CLASSES:\n";
  std::vector<const Term_*> reps;
  s->get_solver().get_all_representatives(reps);
  for (const Term_* r : reps) {
    expect += "EUF - ---" + term(r) + "---\n";
    for (const Term_* m : *s->get_model_congruence_class(r)) expect += "EUF - " + term(m) + " ";
    expect += "EUF - \n-------------------------\n";
  }
  EXPECT_EQ(text.str(), expect);
  EXPECT_NE(expect.find("EUF - ---" + term(s->get_representative(a)) + "---\n"), std::string::npos);
}

}  // namespace
