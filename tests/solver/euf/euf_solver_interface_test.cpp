// The EUF theory solver, driven as the theory manager drives it: atoms told,
// decision levels opened, literals assumed, checks, conflicts, implications
// and explanations, cancel_until; another theory solver takes part through
// the theory-equality propagator.

#include "solver/euf/euf_solver_interface.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>

#include "euf_test_util.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/theory/interface_eq_simplifier.hpp"
#include "solver/theory/theory_eq.hpp"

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
    s = std::make_unique<EufSolverInterface>(&euf, &tm);
    propagator.subscribe(s.get());
    propagator.subscribe(&peer);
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

}  // namespace
