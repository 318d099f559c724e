// The engine's exchange with the theory layer, driven by scripted theories:
// the clause orders of conflicts, reasons and lemmas, the backtrack-literal
// tie, the backjumps of lemmas, and whole searches over a theory checked
// against brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "dpll_test_util.hpp"
#include "scripted_theory.hpp"
#include "solver/base/termination_test.hpp"

namespace zelk::dpll_test {
namespace {

using dpll::mk_lit;
using dpll::neg;

// The scripted theory with the engine's levels, explanations that may be
// declined unless forced, and numbered lemmas.
class ScriptedTheory : public ScriptedTheoryBase {
 public:
  bool decline_unforced = false;
  struct Lemma {
    std::vector<Lit> lits;
    bool ghost, permanent;
    unsigned id;
  };
  std::vector<Lemma> lemmas;
  std::vector<unsigned> retracted;
  int levels = 0;

  void new_decision_level() override { ++levels; }
  void cancel_until(int level) override {
    levels = level;
    in_conflict = false;
  }
  bool get_explanation(Lit l, bool force, std::vector<Lit>& out) override {
    if (decline_unforced && !force) return false;
    return ScriptedTheoryBase::get_explanation(l, force, out);
  }
  bool has_lemmas() override { return !lemmas.empty(); }
  unsigned get_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) override {
    Lemma l = lemmas.front();
    lemmas.erase(lemmas.begin());
    out = l.lits;
    *ghost = l.ghost;
    *permanent = l.permanent;
    return l.id;
  }
  void retract_lemma(unsigned id) override { retracted.push_back(id); }
  int boolean_model_found() override { return -1; }
};

struct TheoryEngine : Engine {
  ScriptedTheory theory;
  explicit TheoryEngine(int vars) : Engine(vars) {
    theory.bools.assign(vars, false);
    s->set_theory_manager(&theory);
  }
  // Opens a level and assigns l on it, as a decision.
  void decide(Lit l) {
    s->new_decision_level();
    s->unchecked_enqueue(l, dpll::CRef_Undef);
  }
  std::vector<Lit> lits(dpll::CRef c) {
    const auto& cl = s->arena()[c];
    return std::vector<Lit>(cl.begin(), cl.end());
  }
};

TEST(DpllTheoryTest, ConflictClauseNegatesLatestFirst) {
  TheoryEngine e(4);
  Lit a = mk_lit(0), b = mk_lit(1, true), c = mk_lit(2);
  e.decide(a);
  e.decide(b);
  e.decide(c);
  e.s->check_theory(true);
  EXPECT_EQ(e.theory.assumed, (std::vector<Lit>{a, b, c}));
  e.s->check_theory(true);  // nothing is handed over twice
  EXPECT_EQ(e.theory.assumed.size(), 3u);
  e.theory.conflict_set = {a, c, b, c};
  auto k = e.s->get_theory_conflict();
  EXPECT_EQ(e.lits(k), (std::vector<Lit>{neg(c), neg(b), neg(a)}));
  const auto& cl = e.s->arena()[k];
  EXPECT_TRUE(cl.learnt());
  EXPECT_TRUE(cl.theory());
  EXPECT_EQ(cl.lbd(), 3u);
  EXPECT_EQ(cl.refs(), 2u);  // the learnt list's and the caller's
  EXPECT_EQ(e.s->get_stats().theory_conflicts, 1u);
  EXPECT_TRUE(e.s->backjump_and_learn(k));
  // First UIP: the learnt clause asserts ~c at level 2.
  EXPECT_EQ(e.s->decision_level(), 2);
  EXPECT_EQ(e.s->value_lit(neg(c)), l_True);
}

TEST(DpllTheoryTest, ConflictTiedToTheBacktrackPointOfItsNewestAtom) {
  TheoryEngine e(2);
  int bt = e.s->push_backtrack_point();
  int fresh = e.s->new_var();
  e.theory.bools.assign(e.s->num_vars(), false);
  e.theory.bools[bt] = true;
  e.decide(mk_lit(0));
  e.decide(mk_lit(1));
  e.theory.conflict_set = {mk_lit(0), mk_lit(1)};
  EXPECT_EQ(e.lits(e.s->get_theory_conflict()),
            (std::vector<Lit>{mk_lit(1, true), mk_lit(0, true)}));
  e.decide(mk_lit(fresh));
  e.theory.conflict_set = {mk_lit(0), mk_lit(fresh)};
  auto k = e.s->get_theory_conflict();
  std::vector<Lit> l = e.lits(k);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], mk_lit(fresh, true));
  EXPECT_EQ(l[1], mk_lit(0, true));
  EXPECT_EQ(l[2], mk_lit(bt, true));  // the point's literal, placed first
}

TEST(DpllTheoryTest, ReasonPutsTheImpliedLiteralFirst) {
  TheoryEngine e(4);
  Lit a = mk_lit(0), c = mk_lit(2), d = mk_lit(3, true);
  e.decide(a);
  e.decide(c);
  e.theory.implied = {d};
  e.theory.explanations[d] = {a, c};
  EXPECT_TRUE(e.s->enqueue_theory_implications());
  EXPECT_EQ(e.s->value_lit(d), l_True);
  auto r = e.s->reason(3);
  ASSERT_NE(r, e.s->lazy_reason());
  EXPECT_EQ(e.lits(r), (std::vector<Lit>{d, neg(c), neg(a)}));
  EXPECT_EQ(e.s->arena()[r].lbd(), 2u);
  EXPECT_EQ(e.s->get_stats().theory_propagations, 1u);
  // A declined explanation leaves the placeholder; it is made on demand.
  e.theory.decline_unforced = true;
  Lit b = mk_lit(1);
  e.theory.implied = {b};
  e.theory.explanations[b] = {c};
  EXPECT_TRUE(e.s->enqueue_theory_implications());
  EXPECT_EQ(e.s->reason(1), e.s->lazy_reason());
  std::vector<Lit> fc;
  e.s->analyze_final(b, fc);
  EXPECT_NE(e.s->reason(1), e.s->lazy_reason());
  EXPECT_EQ(e.lits(e.s->reason(1)), (std::vector<Lit>{b, neg(c)}));
  // b came from c, which is a decision: the final conflict names it.
  EXPECT_EQ(fc, (std::vector<Lit>{b, neg(c)}));
}

TEST(DpllTheoryTest, LemmaBacktracksBelowItsOnlyTrueLiteral) {
  TheoryEngine e(6);
  for (int v = 0; v < 5; ++v) e.decide(mk_lit(v));
  e.theory.lemmas.push_back({{mk_lit(0, true), mk_lit(4), mk_lit(1, true)}, false, false, 7});
  EXPECT_EQ(e.s->add_theory_lemmas(), l_True);
  EXPECT_EQ(e.s->decision_level(), 4);
  ASSERT_EQ(e.s->learnt_clause_list().size(), 1u);
  auto k = e.s->learnt_clause_list()[0];
  EXPECT_TRUE(e.s->arena()[k].theory());
  // A retractable lemma goes back to the theory when removed.
  e.s->cancel_until(0);
  EXPECT_TRUE(e.s->remove_clause(k, true));
  EXPECT_EQ(e.theory.retracted, (std::vector<unsigned>{7}));
}

TEST(DpllTheoryTest, EarliestConflictingLemmaDecidesTheBackjump) {
  TheoryEngine e(4);
  for (int v = 0; v < 4; ++v) e.decide(mk_lit(v));
  e.theory.lemmas.push_back({{mk_lit(3, true), mk_lit(2, true)}, false, false, 0});
  e.theory.lemmas.push_back({{mk_lit(1, true), mk_lit(0, true)}, false, true, 0});
  EXPECT_EQ(e.s->add_theory_lemmas(), l_True);
  EXPECT_EQ(e.s->decision_level(), 1);
  EXPECT_EQ(e.s->value_lit(mk_lit(1, true)), l_True);
  EXPECT_EQ(e.s->problem_clauses().size(), 1u);  // the permanent one
  EXPECT_EQ(e.s->learnt_clause_list().size(), 1u);
}

TEST(DpllTheoryTest, ConflictingLemmaWithinOneLevel) {
  TheoryEngine e(4);
  e.decide(mk_lit(0));
  e.decide(mk_lit(1));
  e.s->unchecked_enqueue(mk_lit(2), e.s->lazy_reason());
  e.theory.explanations[mk_lit(2)] = {mk_lit(1)};
  e.theory.lemmas.push_back({{mk_lit(1, true), mk_lit(2, true)}, false, false, 0});
  EXPECT_EQ(e.s->add_theory_lemmas(), l_True);
  EXPECT_EQ(e.s->decision_level(), 1);
  // Within the backtrack levels the contradiction is final.
  TheoryEngine f(2);
  f.theory.bools.push_back(true);
  int bt = f.s->push_backtrack_point();
  f.theory.lemmas.push_back({{mk_lit(bt, true)}, false, false, 0});
  EXPECT_EQ(f.s->add_theory_lemmas(), l_True);
  EXPECT_FALSE(f.s->solve());
  f.s->pop_backtrack_point();
  EXPECT_TRUE(f.s->solve());
}

TEST(DpllTheoryTest, NothingWithoutManagerOrBelowTheBaseLevel) {
  Engine plain(2);
  EXPECT_EQ(plain.s->add_theory_lemmas(), l_Undef);
  EXPECT_FALSE(plain.s->enqueue_theory_implications());
  plain.s->check_theory(true);
  TheoryEngine e(2);
  e.theory.bools.push_back(true);
  e.s->push_backtrack_point();
  e.s->cancel_until(0);
  e.theory.implied = {mk_lit(0)};
  e.theory.lemmas.push_back({{mk_lit(0)}, false, false, 0});
  EXPECT_FALSE(e.s->enqueue_theory_implications());
  EXPECT_EQ(e.s->add_theory_lemmas(), l_Undef);
}

// A variable made after the innermost backtrack point but assigned on a
// lower level leaves the trail with that point's pop; the positions where
// the theory resumes on the levels above it move down with the trail, or
// the next literal on such a level is never handed over.
TEST(DpllTheoryTest, APopThatDropsALowerLiteralKeepsTheTheoryResumePositions) {
  TheoryEngine e(2);
  const int bt1 = e.s->push_backtrack_point();
  const int bt2 = e.s->push_backtrack_point();
  const int bt3 = e.s->push_backtrack_point();
  const int late = e.s->new_var();
  e.theory.bools.assign(e.s->num_vars(), false);
  for (int bt : {bt1, bt2, bt3}) e.theory.bools[bt] = true;
  // The late variable and an atom are assigned on the first point's level,
  // under the levels of the two inner points.
  e.s->cancel_until(1);
  e.s->unchecked_enqueue(mk_lit(late), dpll::CRef_Undef);
  e.s->unchecked_enqueue(mk_lit(0), dpll::CRef_Undef);
  e.s->check_theory(true);
  e.decide(mk_lit(bt2));
  e.s->check_theory(true);
  e.decide(mk_lit(bt3));
  e.s->check_theory(true);
  EXPECT_EQ(e.theory.assumed, (std::vector<Lit>{mk_lit(late), mk_lit(0)}));
  e.s->pop_backtrack_point();
  e.s->pop_backtrack_point();
  ASSERT_EQ(e.s->decision_level(), 1);
  e.theory.assumed.clear();
  e.decide(mk_lit(1));
  e.s->check_theory(true);
  EXPECT_EQ(e.theory.assumed, (std::vector<Lit>{mk_lit(1)}));
}

// Stops at the poll given.
class StopAtPoll : public TerminationTest {
 public:
  explicit StopAtPoll(int stop_at) : stop_at_(stop_at) {}
  void operator()() const override {
    if (++polls == stop_at_) throw terminated("stopped");
  }
  mutable int polls = 0;

 private:
  int stop_at_;
};

// A long batch of lemmas is added with the termination test polled before
// each one: a stop lands inside the batch, leaves the rest queued in the
// theory, and the next round adds them.
TEST(DpllTheoryTest, AStopInsideALemmaBatchLeavesTheRestQueued) {
  TheoryEngine e(4);
  for (unsigned k = 0; k < 50; ++k) {
    e.theory.lemmas.push_back(
        {{mk_lit(static_cast<int>(k % 2)), mk_lit(2 + static_cast<int>(k % 2))}, false, false, 0});
  }
  StopAtPoll stop(10);
  e.s->set_termination_test(&stop);
  EXPECT_THROW(e.s->add_theory_lemmas(), TerminationTest::terminated);
  EXPECT_EQ(stop.polls, 10);
  EXPECT_EQ(e.theory.lemmas.size(), 41u);
  e.s->set_termination_test(nullptr);
  EXPECT_EQ(e.s->add_theory_lemmas(), l_True);
  EXPECT_TRUE(e.theory.lemmas.empty());
  EXPECT_EQ(e.s->learnt_clause_list().size(), 50u);
}

// A theory of "at most one of the atoms is true": conflicts, implications
// with explanations made now or on demand, and lemmas, over a trail it
// follows level by level.
class AtMostOne : public dpll::TheoryBridge {
 public:
  AtMostOne(DpllSolver* s, int atoms, std::mt19937* rng) : s_(s), atoms_(atoms), rng_(rng) {
    bools_.assign(atoms, false);
  }
  const std::vector<bool>& bool_vars() const override { return bools_; }
  void tell_atom(const Term_*, int) override {}
  void retract_atom(const Term_*, int) override {}
  void do_assume(Lit l, bool) override {
    if (!dpll::sign(l)) true_atoms_.push_back(dpll::var(l));
  }
  void new_decision_level() override { marks_.push_back(true_atoms_.size()); }
  void cancel_until(int level) override {
    if (static_cast<std::size_t>(level) < marks_.size()) {
      true_atoms_.resize(marks_[level]);
      marks_.resize(level);
    }
    pending_.clear();
    conflict_ = false;
  }
  void push_backtrack_point() override {}
  void pop_backtrack_point() override {}
  void check_approx() override { check(); }
  void check_complete() override {
    check();
    if (!conflict_ && lemma_budget_ > 0 && atoms_ >= 2) {
      --lemma_budget_;
      int x = static_cast<int>((*rng_)() % atoms_), y = static_cast<int>((*rng_)() % atoms_);
      if (x != y) lemmas_.push_back({mk_lit(x, true), mk_lit(y, true)});
    }
  }
  bool conflict() override { return conflict_; }
  void get_conflict(std::vector<Lit>& out) override {
    out = {mk_lit(true_atoms_[0]), mk_lit(true_atoms_[1])};
  }
  dpll::proof::TheoryProof* get_conflict_proof() override { return nullptr; }
  Lit get_next_implied() override {
    while (!pending_.empty()) {
      Lit l = pending_.back();
      pending_.pop_back();
      if (s_->value_lit(l).is_undef()) return l;
    }
    return dpll::lit_Undef;
  }
  bool get_explanation(Lit l, bool force, std::vector<Lit>& out) override {
    if (!force && ((*rng_)() & 1)) return false;
    // The true atom that excludes this one.
    for (int v = 0; v < atoms_; ++v)
      if (v != dpll::var(l) && s_->value(v) == l_True) {
        out = {mk_lit(v)};
        return true;
      }
    ADD_FAILURE() << "no explanation";
    return true;
  }
  dpll::proof::TheoryProof* get_implied_proof(Lit) override { return nullptr; }
  bool has_lemmas() override { return !lemmas_.empty(); }
  unsigned get_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) override {
    out = lemmas_.back();
    lemmas_.pop_back();
    *ghost = false;
    *permanent = ((*rng_)() & 1) != 0;
    return 0;
  }
  dpll::proof::TheoryProof* get_lemma_proof(unsigned) override { return nullptr; }
  void retract_lemma(unsigned) override {}
  int boolean_model_found() override { return -1; }
  void build_model() override {}

 private:
  void check() {
    conflict_ = true_atoms_.size() >= 2;
    if (true_atoms_.size() == 1)
      for (int v = 0; v < atoms_; ++v)
        if (v != true_atoms_[0]) pending_.push_back(mk_lit(v, true));
  }
  DpllSolver* s_;
  int atoms_;
  std::mt19937* rng_;
  std::vector<bool> bools_;
  std::vector<int> true_atoms_;
  std::vector<std::size_t> marks_;
  std::vector<Lit> pending_;
  std::vector<std::vector<Lit>> lemmas_;
  bool conflict_ = false;
  int lemma_budget_ = 3;
};

TEST(DpllTheoryTest, SearchesOverATheoryAgreeWithBruteForce) {
  std::mt19937 rng(8);
  int sat = 0, unsat = 0;
  for (int round = 0; round < 1500; ++round) {
    int vars = 2 + static_cast<int>(rng() % 10);
    int atoms = 1 + static_cast<int>(rng() % vars);
    Clauses cs = random_cnf(rng, vars, static_cast<int>(rng() % (3 * vars)), 3);
    Engine e;
    e.config.dpll.store_tlemmas = round % 3 == 0;
    e.make(vars);
    AtMostOne theory(e.s.get(), atoms, &rng);
    e.s->set_theory_manager(&theory);
    bool pushed = round % 4 == 1;
    if (pushed) e.s->push_backtrack_point();
    e.add(cs);
    Clauses all = cs;
    for (int x = 0; x < atoms; ++x)
      for (int y = x + 1; y < atoms; ++y) all.push_back({mk_lit(x, true), mk_lit(y, true)});
    bool expected = brute_sat(all, vars);
    ASSERT_EQ(e.s->solve(), expected) << "round " << round;
    if (expected) {
      ++sat;
      for (const auto& c : all) ASSERT_TRUE(model_satisfies(*e.s, c)) << "round " << round;
    } else {
      ++unsat;
    }
    if (pushed) {
      e.s->pop_backtrack_point();
      Clauses amo(all.begin() + static_cast<long>(cs.size()), all.end());
      ASSERT_TRUE(e.s->solve());
      for (const auto& c : amo) ASSERT_TRUE(model_satisfies(*e.s, c));
    }
  }
  EXPECT_GT(sat, 200);
  EXPECT_GT(unsat, 200);
}

}  // namespace
}  // namespace zelk::dpll_test
