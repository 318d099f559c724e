/*
 * Drives the integer solver step by step on small hand-made problems and checks what each step
 * leaves behind: equations, conflicts, proofs, lemmas, models and index counters. Literals
 * asserted through the harness get a constraint index and go on the simplex's stack. A typical
 * test then runs the simplex check, the equality check and the check with substituted equalities,
 * in that order, because the later steps use what the earlier ones found. Conflicts, their proofs
 * and lemmas are handed out once, after the step that made them, and the test releases the proof
 * nodes it receives.
 */
#include "solver/la/laz_solver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "laz_test_util.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/la/laz_proof.hpp"

namespace {

using laz_test::Harness;
using zelk::QNumber;
using zelk::Term_;
using zelk::la::LinearTerm;

// Pairs are (variable, coefficient), while add_var takes them the other way round. Relation and
// constant are stored as given, so a strict or fractional term reaches the solver without passing
// through a literal.
LinearTerm lin(std::vector<std::pair<int, QNumber>> sum, LinearTerm::op rel, QNumber k) {
  LinearTerm t;
  for (const auto& [v, a] : sum) t.equation.add_var(a, v);
  t.relation = rel;
  t.constant = k;
  return t;
}

std::string text(const LinearTerm* t) {
  std::ostringstream os;
  os << *t;
  return os.str();
}

class LazTest : public ::testing::Test {
 protected:
  // A test that uses h calls this before anything else except setting options on h.config. x and y
  // are made right after the harness and so get the ids 1 and 2, which expected texts such as 3*x1
  // + 2*x2 rely on.
  void make(bool proofs = false) {
    h.config.proof_generation = proofs;
    h.make();
    x = h.int_var("x");
    y = h.int_var("y");
    vx = h.var_of(x);
    vy = h.var_of(y);
  }
  Harness h;
  const Term_* x = nullptr;
  const Term_* y = nullptr;
  int vx = 0, vy = 0;
};

TEST_F(LazTest, FreshVariableProvider) {
  make();
  zelk::la::LinearTermMapper& m = h.mapper;
  zelk::laz::TermMapperFreshVarProvider p(&m);
  // next_var only looks at the mapper's counter; new_var and take_var use an id up.
  const int first = m.next_var();
  EXPECT_EQ(p.new_var(), first);
  EXPECT_EQ(m.next_var(), first + 1);
  m.take_var();
  m.take_var();  // ids up to first + 2 are in use
  p.free_var(first);
  EXPECT_EQ(p.new_var(), first);
  p.free_var(first);
  // Were both entries for this id honoured, two owners would end up sharing one variable.
  p.free_var(first);
  EXPECT_EQ(p.new_var(), first);
  EXPECT_EQ(p.new_var(), first + 3);  // the stale second entry is skipped
  p.free_var(first + 2);
  m.free_vars_upto(first + 2);  // the mapper gives up first + 2 and above
  EXPECT_EQ(p.new_var(), first + 2) << "reissued as a new id of the mapper";
  // The counter moved from first + 2 to first + 3, so the id was issued by the mapper and not
  // taken from the provider's older free entry. Otherwise the mapper would later issue the same id
  // a second time.
  EXPECT_EQ(m.next_var(), first + 3);

  zelk::laz::TermMapperFreshVarProvider q(&m);
  for (int v : {3, 9, 5, 12}) q.free_var(v);
  q.retract_vars_upto(6);
  // Retraction drops 9 and 12, which lie above 6, and keeps the remaining entries in the order
  // they were freed.
  EXPECT_EQ(q.free_stack(), (std::vector<int>{3, 5}));
  EXPECT_FALSE(q.is_free(9));
  EXPECT_FALSE(q.is_free(12));
  EXPECT_TRUE(q.is_free(5));
}

TEST_F(LazTest, IntegerEquationsOfConstraints) {
  make();
  const zelk::Term_* r = h.tm.make_constant(h.tm.make_symbol("r", h.tm.real_type));
  const int vr = h.mapper.variable(r, false);
  struct Case {
    LinearTerm t;
    const char* equation;  // null: none
  };
  // Each text is the edge of the constraint with integer coefficients. x/2 + y/3 <= 1 times 6 is
  // 3x + 2y <= 6, and the strict x < 3 is x <= 2 over integers, hence the constant -2. A
  // disequality has no such edge, and a single real variable, here r, is enough to rule an
  // equation out.
  const Case cases[] = {
      {lin({{vx, QNumber(1, 2)}, {vy, QNumber(1, 3)}}, LinearTerm::LE, 1), "3*x1 + 2*x2 + -6 = 0"},
      {lin({{vx, 1}}, LinearTerm::LT, 3), "1*x1 + -2 = 0"},
      {lin({{vx, 1}, {vy, 1}}, LinearTerm::LE, QNumber(5, 2)), "2*x1 + 2*x2 + -5 = 0"},
      // Strict with a fractional scaled constant: x/2 < 5/4 is x <= 2.
      {lin({{vx, QNumber(1, 2)}}, LinearTerm::LT, QNumber(5, 4)), "1*x1 + -2 = 0"},
      {lin({{vx, QNumber(1, 2)}}, LinearTerm::GT, QNumber(1, 2)), "1*x1 + -2 = 0"},
      {lin({{vx, 2}}, LinearTerm::EQ, 0), "2*x1 + 0 = 0"},
      {lin({{vx, 1}}, LinearTerm::NE, 3), nullptr},
      {lin({{vx, 1}, {vr, 1}}, LinearTerm::LE, 3), nullptr},
  };
  for (const Case& c : cases) {
    // The index is taken from the mapper by hand, with no literal asserted for it, so the equation
    // has to come from the linear term alone.
    const int index = h.mapper.take_constraint();
    h.laz->set_linear_term(index, c.t);
    const zelk::laz::Equation* e = h.laz->get_equation(index);
    if (c.equation == nullptr) {
      EXPECT_EQ(e, nullptr) << c.t;
    } else {
      ASSERT_NE(e, nullptr) << c.t;
      EXPECT_EQ(e->to_str(), c.equation) << c.t;
      EXPECT_EQ(h.laz->get_equation(index), e);  // cached
    }
  }
  // Integer constraints by literal and by linear term.
  const int lit = h.assert_lit(h.tm.make_leq(x, h.num(3)), false);
  EXPECT_TRUE(h.laz->constr_is_int(lit));
  // All variables of x <= 1/2 are integers; the fractional constant alone keeps it from counting
  // as an integer constraint.
  const int frac = h.mapper.take_constraint();
  h.laz->set_linear_term(frac, lin({{vx, 1}}, LinearTerm::LE, QNumber(1, 2)));
  EXPECT_FALSE(h.laz->constr_is_int(frac));
  // Terms of numbers are made once.
  EXPECT_EQ(h.laz->get_term(QNumber(7, 3)), h.laz->get_term(QNumber(14, 6)));
}

// 6x + 9y is always a multiple of 3 and so never 4, yet it has rational solutions. The simplex
// therefore accepts the equality, and it is the equality check that refutes it.
TEST_F(LazTest, EquationalConflict) {
  make(true);
  const int c = h.assert_lit(h.tm.make_equal(h.sum({6, 9}, {x, y}), h.num(4)), false);
  ASSERT_TRUE(h.simplex->check(false));
  EXPECT_FALSE(h.laz->model_is_integral());
  EXPECT_FALSE(h.laz->check_equalities());
  EXPECT_EQ(h.laz->conflict(), (std::vector<int>{c}));
  ASSERT_EQ(h.laz->conflict_coeffs().size(), 1u);
  EXPECT_EQ(h.laz->conflict_coeffs()[0], 1);
  // The 42 must be gone afterwards, since get_conflict replaces the content of the vector. A
  // second call returns false, and the proof likewise comes back null when fetched twice.
  std::vector<int> out{42};
  ASSERT_TRUE(h.laz->get_conflict(&out));
  EXPECT_EQ(out, (std::vector<int>{c}));
  EXPECT_FALSE(h.laz->get_conflict(&out));
  zelk::proof::Proof* p = h.laz->get_conflict_proof();
  auto* eq = dynamic_cast<zelk::laz::LaZEqSubProof*>(p);
  ASSERT_NE(eq, nullptr);
  EXPECT_EQ(eq->sources, (std::vector<int>{c}));
  EXPECT_EQ(h.laz->get_conflict_proof(), nullptr);
  p->release();
  std::vector<std::pair<std::string, std::string>> stats;
  h.laz->get_stats(stats);
  // Statistics are read by position in several tests, so their number and order matter as much as
  // their names.
  ASSERT_EQ(stats.size(), 8u);
  EXPECT_EQ(stats[0], (std::pair<std::string, std::string>{"num equational conflicts", "1"}));
  EXPECT_EQ(stats[7].first, "num extended branch and bound lemmas");
}

TEST_F(LazTest, TighteningConflicts) {
  make(true);
  std::vector<std::pair<std::string, std::string>> stats;
  h.laz->get_stats(stats);
  for (const auto& st : stats) EXPECT_EQ(st.second, "0");
  // x - 2y = 0 with x = 1: y >= 1 and y <= 0 clash on the simplex.
  const int eq = h.assert_lit(h.tm.make_equal(h.sum({1, -2}, {x, y}), h.num(0)), false);
  // With x = 2y, the bound 1 <= x turns into 2y >= 1 and rounds to y >= 1, while x <= 1 turns into
  // 2y <= 1 and rounds to y <= 0. Before the rounding the simplex is satisfied with y = 1/2.
  const int lo = h.assert_lit(h.tm.make_leq(h.num(1), x), false);
  const int up = h.assert_lit(h.tm.make_leq(x, h.num(1)), false);
  ASSERT_TRUE(h.simplex->check(false));
  ASSERT_TRUE(h.laz->check_equalities());
  EXPECT_EQ(h.laz->check_substitute_equalities(h.ignored, false), zelk::l_False);
  std::vector<int> out;
  ASSERT_TRUE(h.laz->get_conflict(&out));
  std::sort(out.begin(), out.end());
  // Both tightened bounds rest on the same equality, so eq may be listed twice; duplicates are
  // removed before the comparison.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  std::vector<int> expected{eq, lo, up};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(out, expected);
  zelk::proof::Proof* p = h.laz->get_conflict_proof();
  ASSERT_NE(p, nullptr);
  EXPECT_NE(dynamic_cast<zelk::la::LaComb*>(p), nullptr);  // the rewritten simplex proof
  p->release();

  // A tightened constraint false on its own: x - 2y = 1 makes x - 2y >= 2
  // the constant 1 >= 2. Its conflict has no node until get_conflict.
  Harness g;
  g.config.proof_generation = true;
  g.make();
  const Term_* a = g.int_var("a");
  const Term_* b = g.int_var("b");
  const int e = g.assert_lit(g.tm.make_equal(g.sum({1, -2}, {a, b}), g.num(1)), false);
  const int c = g.assert_lit(g.tm.make_leq(g.num(2), g.sum({1, -2}, {a, b})), false);
  ASSERT_TRUE(g.laz->check_equalities());
  EXPECT_EQ(g.laz->check_substitute_equalities(g.ignored, false), zelk::l_False);
  // The equality used for the substitution is listed before the constraint that was rewritten with
  // it, and the comparison depends on that order.
  EXPECT_EQ(g.laz->conflict(), (std::vector<int>{e, c}));
  ASSERT_TRUE(g.laz->get_conflict(&out));
  zelk::proof::Proof* q = g.laz->get_conflict_proof();
  auto* node = dynamic_cast<zelk::laz::LaZConflict*>(q);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->sources, (std::vector<int>{e, c}));
  q->release();
  // Cached: the next call reports it again without new indices.
  const int next = g.mapper.next_constraint();
  EXPECT_EQ(g.laz->check_substitute_equalities(g.ignored, false), zelk::l_False);
  EXPECT_EQ(g.mapper.next_constraint(), next);
  // The conflict has to be fetched before its proof here as well, because the proof node is made
  // by this call.
  g.laz->get_conflict(&out);
  zelk::proof::release(g.laz->get_conflict_proof());
}

// Tightening over the elimination x := 2y of x - 2y = 0.
TEST_F(LazTest, BoundTightening) {
  make();
  const int eq = h.assert_lit(h.tm.make_equal(h.sum({1, -2}, {x, y}), h.num(0)), false);
  // x <= 3 becomes 2y <= 3, and rounding 3/2 down gives y <= 1. The lower bound goes the same way
  // in its negated form: -x <= 3 becomes -2y <= 3 and then -y <= 1.
  const int le = h.assert_lit(h.tm.make_leq(x, h.num(3)), false);
  const int ge = h.assert_lit(h.tm.make_leq(h.num(-3), x), false);
  const zelk::Term_* z = h.int_var("z");
  const int untouched = h.assert_lit(h.tm.make_leq(h.sum({2}, {z}), h.num(3)), false);
  ASSERT_TRUE(h.simplex->check(false));
  ASSERT_TRUE(h.laz->check_equalities());
  const std::size_t stack = h.simplex->constraint_stack_size();
  EXPECT_EQ(h.laz->check_substitute_equalities(h.ignored, false), zelk::l_Undef);
  EXPECT_EQ(h.simplex->constraint_stack_size(), stack);  // tightened ones popped again
  const int t_le = h.laz->find_in_tightening_cache(le);
  const int t_ge = h.laz->find_in_tightening_cache(ge);
  ASSERT_GT(t_le, 0);
  ASSERT_GT(t_ge, 0);
  EXPECT_EQ(text(h.laz->get_linear_term(t_le)), "1*x2 <= 1");
  EXPECT_EQ(text(h.laz->get_linear_term(t_ge)), "-1*x2 <= 1");  // -3 <= x is -x <= 3
  // The sources are the equality used and then the constraint itself. They let a conflict be
  // stated over asserted constraints instead of the internal index t_le.
  EXPECT_EQ(*h.laz->tightening_sources(t_le), (std::vector<int>{eq, le}));
  EXPECT_TRUE(h.simplex->constraint(t_le).internal);
  // No eliminated variable: not rewritten, even though 2z <= 3 could be.
  EXPECT_EQ(h.laz->find_in_tightening_cache(untouched), -1);
  EXPECT_EQ(h.laz->find_in_tightening_cache(eq), -1);
  // A second call answers from the cache and takes no new index.
  const int next = h.mapper.next_constraint();
  EXPECT_EQ(h.laz->check_substitute_equalities(h.ignored, false), zelk::l_Undef);
  EXPECT_EQ(h.mapper.next_constraint(), next);
  // Popping the equality resets the tightening at the next equality check.
  h.pop();
  h.pop();
  h.pop();
  h.pop();
  // The equality was asserted first, so it left only with the last of the four pops.
  EXPECT_TRUE(h.laz->check_equalities());
  EXPECT_EQ(h.laz->tightened_upto(), -1);
  EXPECT_EQ(h.laz->find_in_tightening_cache(le), -1);
}

// x/2 > 1/2 over integers is x >= 2; with x = 2y it must allow y = 1.
TEST_F(LazTest, StrictTighteningIsNotStrictTwice) {
  make();
  h.assert_lit(h.tm.make_equal(h.sum({1, -2}, {x, y}), h.num(0)), false);
  const int gt = h.assert_linear(lin({{vx, QNumber(1, 2)}}, LinearTerm::GT, QNumber(1, 2)), false);
  // With x = 2y, x >= 2 becomes y >= 1. Were strictness applied once more after that rounding, the
  // result would be y >= 2 and would clash with this bound.
  h.assert_lit(h.tm.make_leq(y, h.num(1)), false);
  ASSERT_TRUE(h.simplex->check(false));
  ASSERT_TRUE(h.laz->check_equalities());
  EXPECT_EQ(h.laz->check_substitute_equalities(h.ignored, false), zelk::l_Undef);
  EXPECT_TRUE(h.laz->conflict().empty());
  const int t = h.laz->find_in_tightening_cache(gt);
  ASSERT_GT(t, 0);
  EXPECT_EQ(text(h.laz->get_linear_term(t)), "1*x2 >= 1");
}

TEST_F(LazTest, UnitCubeTest) {
  make();
  h.assert_lit(h.tm.make_leq(h.sum({1, 1}, {x, y}), h.num(10)), false);
  h.assert_lit(h.tm.make_leq(h.num(1), x), false);
  h.assert_lit(h.tm.make_leq(h.num(1), y), false);
  ASSERT_TRUE(h.simplex->check(false));
  // The cube test shrinks each constraint by half the sum of its absolute coefficients, which
  // gives x + y <= 9, x >= 3/2 and y >= 3/2. The point (3/2, 3/2) still fits, so rounding yields
  // an integer solution and the answer is l_True without a search.
  EXPECT_EQ(h.laz->internal_bb_init(h.ignored), zelk::l_True);
  EXPECT_EQ(h.laz->internal_bb_problem().size(), 3u);
  EXPECT_TRUE(h.laz->redundant_by_var().empty());
  // Each init is closed by a deinit before further constraints are asserted.
  h.laz->internal_bb_deinit();

  // An equality in the problem makes the cube test fail.
  h.assert_lit(h.tm.make_equal(h.sum({1, -1}, {x, y}), h.num(0)), false);
  // With elimination switched off, x - y = 0 itself stays in the problem. An equality leaves no
  // room to shrink, so the cube test cannot succeed and init returns l_Undef.
  h.config.theory.la.laz_equality_elimination = false;
  ASSERT_TRUE(h.simplex->check(false));
  EXPECT_EQ(h.laz->internal_bb_init(h.ignored), zelk::l_Undef);
  h.laz->internal_bb_deinit();
}

TEST_F(LazTest, RedundantConstraintsAndTheirModel) {
  make();
  h.logger.set_verbosity(4);
  h.logger.enable_section("LAZ");
  std::ostringstream trace;
  h.logger.set_stream(trace);
  const zelk::Term_* v = h.int_var("v");
  // x + v <= 3 and 2v - y <= 1: each bounds one variable from one side.
  h.assert_lit(h.tm.make_leq(h.sum({1, 1}, {x, v}), h.num(3)), false);
  h.assert_lit(h.tm.make_leq(h.sum({2, -1}, {v, y}), h.num(1)), false);
  ASSERT_TRUE(h.simplex->check(false));
  EXPECT_EQ(h.laz->internal_bb_init(h.ignored), zelk::l_True);
  // x occurs only in the first constraint and y only in the second, so any integer v can be
  // completed with x = 3 - v and y = 2v - 1. Both constraints can thus leave the internal problem,
  // and they are kept by variable so that the model can still give x and y fitting values.
  EXPECT_EQ(h.laz->redundant_by_var().size(), 2u);
  EXPECT_TRUE(h.laz->internal_bb_problem().empty());
  EXPECT_NE(trace.str().find("LAZ - internal BB: tot_redundant: 2\n"), std::string::npos)
      << trace.str();
  h.laz->internal_bb_deinit();

  // 2x >= 1: x = 1/2 in the simplex; x alone bounds itself from below, the
  // internal problem is empty, the cube test passes and x gets 1.
  Harness g;
  g.make();
  const zelk::Term_* a = g.int_var("a");
  g.assert_lit(g.tm.make_leq(g.num(1), g.sum({2}, {a})), false);
  ASSERT_EQ(g.check(), Harness::SAT);
  // The status tells how integrality was reached: 4 here, through the internal problem; other
  // tests see 1 for a model read through substitutions and 2 when there is no integer variable.
  EXPECT_EQ(g.laz->integrality_status(), 4);
  g.laz->build_model({});
  QNumber value;
  ASSERT_TRUE(g.laz->get_model_value(g.var_of(a), &value));
  EXPECT_EQ(value, 1);
}

TEST_F(LazTest, NonIntegralEquationsAreTracedAsBranchCandidates) {
  // The candidate line must appear at verbosity 3 and be absent at 2.
  for (const int verbosity : {3, 2}) {
    Harness g;
    g.config.theory.la.laz_unit_cube_test = false;
    g.make();
    std::ostringstream trace;
    g.logger.set_stream(trace);
    g.logger.set_verbosity(verbosity);
    g.logger.enable_section("LAZ");
    const zelk::Term_* a = g.int_var("a");
    const zelk::Term_* b = g.int_var("b");
    // a + b >= 3 and a - b <= 0 meet at a = b = 3/2, where the equation
    // over integers a + 2b has the value 9/2.
    g.assert_lit(g.tm.make_leq(g.num(3), g.sum({1, 1}, {a, b})), false);
    g.assert_lit(g.tm.make_leq(g.sum({1, -1}, {a, b}), g.num(0)), false);
    // The bound 100 is far from the value 9/2; the constraint is here for its left side, because a
    // + b = 3 and a - b = 0 are both integral at this point.
    g.assert_lit(g.tm.make_leq(g.sum({1, 2}, {a, b}), g.num(100)), false);
    ASSERT_TRUE(g.simplex->check(false));
    g.laz->branch_and_bound(g.ignored);
    EXPECT_EQ(trace.str().find("LAZ - CANDIDATE EQUATION: ") != std::string::npos,
              verbosity == 3)
        << trace.str();
  }
}

TEST_F(LazTest, InternalSearchRefutesAndRoundsValues) {
  for (bool proofs : {false, true}) {
    Harness g;
    g.config.proof_generation = proofs;
    // The cube test is off and check_equalities is not called, so the pinned sum 2a - 2b = 1 is
    // not eliminated beforehand and the search has to refute it by branching. The box 0..3 keeps
    // that finite.
    g.config.theory.la.laz_unit_cube_test = false;
    g.make();
    const zelk::Term_* a = g.int_var("a");
    const zelk::Term_* b = g.int_var("b");
    // 2a - 2b = 1 written as two inequalities, in a box: no integer point.
    std::vector<int> pushed;
    pushed.push_back(g.assert_lit(g.tm.make_leq(g.sum({2, -2}, {a, b}), g.num(1)), false));
    pushed.push_back(g.assert_lit(g.tm.make_leq(g.num(1), g.sum({2, -2}, {a, b})), false));
    for (const zelk::Term_* t : {a, b}) {
      pushed.push_back(g.assert_lit(g.tm.make_leq(g.num(0), t), false));
      pushed.push_back(g.assert_lit(g.tm.make_leq(t, g.num(3)), false));
    }
    ASSERT_TRUE(g.simplex->check(false));
    const int next_constraint = g.mapper.next_constraint();
    const int next_var = g.mapper.next_var();
    EXPECT_EQ(g.laz->check_substitute_equalities(g.ignored, true), zelk::l_False);
    // Whatever ids the search takes for its own constraints and variables must be given back, or
    // both counters would grow with every call.
    EXPECT_EQ(g.mapper.next_constraint(), next_constraint);
    EXPECT_EQ(g.mapper.next_var(), next_var);
    std::vector<int> out;
    ASSERT_TRUE(g.laz->get_conflict(&out));
    // The conflict may name only asserted constraints, since a bound that exists just inside the
    // search would mean nothing to the caller.
    for (int c : out) EXPECT_NE(std::find(pushed.begin(), pushed.end(), c), pushed.end()) << c;
    std::vector<std::pair<std::string, std::string>> stats;
    g.laz->get_stats(stats);
    EXPECT_EQ(stats[2].second, "1");  // calls
    EXPECT_EQ(stats[4].second, "1");  // conflicts
    EXPECT_NE(stats[5].second, "0");  // branches
    zelk::proof::Proof* p = g.laz->get_conflict_proof();
    // Without proof generation a null pointer is the expected answer, although the conflict itself
    // is still reported.
    EXPECT_EQ(p != nullptr, proofs);
    if (p != nullptr) {
      EXPECT_NE(dynamic_cast<zelk::laz::LaZInternalBBProof*>(p), nullptr) << typeid(*p).name();
      p->release();
    }
  }
}

// Stops at the given poll.
struct StopAt : zelk::TerminationTest {
  explicit StopAt(int n) : left(n) {}
  void operator()() const override {
    // The comparison uses the count before the decrement: n = 0 throws at the first poll, n = 3 at
    // the fourth. After that the count is negative and later polls pass. left is mutable because
    // the call operator is const.
    if (left-- == 0) throw terminated("stop");
  }
  mutable int left;
};

// Each value of at interrupts the same refutation at another poll, with and without proofs.
// Afterwards the counters and the simplex's stack must look as if the search had never started.
TEST_F(LazTest, TerminationInsideTheInternalSearchUndoesIt) {
  int stops = 0;
  for (bool proofs : {false, true}) {
    for (int at = 0; at < 12; ++at) {
      Harness g;
      g.config.proof_generation = proofs;
      g.config.theory.la.laz_unit_cube_test = false;
      // Even values of at run with mode 1 and odd ones with mode 3, so interruptions are tried
      // under both.
      g.config.theory.la.laz_cuts_from_proofs_mode = at % 2 == 0 ? 1 : 3;
      g.make();
      const zelk::Term_* a = g.int_var("a");
      const zelk::Term_* b = g.int_var("b");
      g.assert_lit(g.tm.make_leq(g.sum({2, -2}, {a, b}), g.num(1)), false);
      g.assert_lit(g.tm.make_leq(g.num(1), g.sum({2, -2}, {a, b})), false);
      for (const zelk::Term_* t : {a, b}) {
        g.assert_lit(g.tm.make_leq(g.num(0), t), false);
        g.assert_lit(g.tm.make_leq(t, g.num(3)), false);
      }
      ASSERT_TRUE(g.simplex->check(false));
      StopAt stop(at);
      g.laz->set_termination_test(&stop);
      const int next_constraint = g.mapper.next_constraint();
      const int next_var = g.mapper.next_var();
      const std::size_t stack = g.simplex->constraint_stack_size();
      bool stopped = false;
      // A large value of at may outlast the search. Then nothing is thrown, and the checks below
      // apply to a finished run instead.
      try {
        g.laz->check_substitute_equalities(g.ignored, true);
      } catch (const zelk::TerminationTest::terminated&) {
        stopped = true;
        ++stops;
      }
      EXPECT_EQ(g.mapper.next_constraint(), next_constraint);
      EXPECT_EQ(g.mapper.next_var(), next_var);
      EXPECT_EQ(g.simplex->constraint_stack_size(), stack);
      if (stopped) {
        // An exception must not leave the search's own simplex behind.
        EXPECT_EQ(g.laz->internal_bb_simplex(), nullptr);
      }
      // The next check answers as an uninterrupted one.
      g.laz->set_termination_test(nullptr);
      // The stopping object is detached first, or it could interrupt this check too. The right
      // answer shows that no leftover of the aborted search gets in the way.
      EXPECT_EQ(g.check(), Harness::UNSAT) << "poll " << at;
      EXPECT_EQ(g.mapper.next_constraint(), next_constraint);
    }
  }
  // Of the 24 runs more than half must really have been stopped; otherwise the checks above could
  // pass without any exception having been thrown.
  EXPECT_GT(stops, 12);
}

TEST_F(LazTest, NormalLemmaAndTheCutSchedule) {
  h.config.theory.la.laz_cuts_from_proofs_mode = 0;
  make();
  h.assert_lit(h.tm.make_leq(h.num(7), h.sum({2}, {x})), false);
  h.assert_lit(h.tm.make_leq(x, h.num(10)), false);
  ASSERT_TRUE(h.simplex->check(false));
  // The simplex puts x on the bound 2x >= 7, that is at 7/2, and the expected split around it is x
  // <= 3 or x >= 4.
  EXPECT_EQ(h.simplex->value(vx).rational(), QNumber(7, 2));
  EXPECT_FALSE(h.laz->model_is_integral(false));
  EXPECT_TRUE(h.laz->branch_and_bound(h.ignored));
  std::vector<const Term_*> clause;
  // Set to the opposite of the expected value, so the call has to write it.
  bool extended = true;
  ASSERT_TRUE(h.laz->get_branch_and_bound_clause(&clause, &extended));
  EXPECT_FALSE(extended);
  ASSERT_EQ(clause.size(), 2u);
  const Term_* le = h.tm.make_leq(x, h.num(3));
  const Term_* ge = h.tm.make_leq(h.num(4), x);
  // Either order of the two halves is accepted. Equal terms are the same object, so comparing
  // addresses is enough.
  EXPECT_TRUE((clause[0] == le && clause[1] == ge) || (clause[0] == ge && clause[1] == le));
  // A clause is handed out once, as a conflict is.
  EXPECT_FALSE(h.laz->get_branch_and_bound_clause(&clause, &extended));
  // Both atoms in both polarities are branch constraints.
  EXPECT_EQ(h.laz->bb_branch_constraints().size(), 4u);
}

// Over the scaled integer equation: x/2 <= 1 with x = 2 tight gives
// not(x/2 <= 1) or x = 2 or x <= 1, valid for x = 1 too (x/2 = 1/2).
TEST_F(LazTest, DefiningConstraintLemmaStandsOnTheIntegerEquation) {
  make();
  const Term_* half_x = h.tm.make_times(h.tm.make_number(QNumber(1, 2)), x);
  const Term_* atom = h.tm.make_leq(half_x, h.num(1));
  const int c = h.assert_lit(atom, false);
  h.assert_lit(h.tm.make_equal(x, h.num(2)), false);
  ASSERT_TRUE(h.simplex->check(false));
  h.laz->identify_defining_constraints(h.simplex.get());
  // At x = 2 both constraints are tight, x/2 <= 1 as well as x = 2, so both contribute an
  // equation.
  ASSERT_EQ(h.laz->defining_equations().size(), 2u);
  h.laz->build_branch_and_bound_clause_from_defining_constraint();
  std::vector<const Term_*> clause;
  bool extended = false;
  ASSERT_TRUE(h.laz->get_branch_and_bound_clause(&clause, &extended));
  EXPECT_TRUE(extended);
  ASSERT_EQ(clause.size(), 3u);
  // The lemma's sum starts from 0 and adds 1*x. Since terms are compared by address, the expected
  // one is put together by the same steps.
  const Term_* s = h.tm.make_plus(h.tm.make_number(0), h.tm.make_times(h.tm.make_number(1), x));
  EXPECT_EQ(clause[0], h.tm.make_not(atom));
  EXPECT_EQ(clause[1], h.tm.make_equal(s, h.num(2)));
  // One below the edge of x <= 2. Stepping down on x/2 <= 1 directly would give x/2 <= 0 and cut
  // off x = 1.
  EXPECT_EQ(clause[2], h.tm.make_leq(s, h.num(1)));
  // The lemma's new atoms are marked, both polarities.
  EXPECT_EQ(h.laz->extended_bb_constraints().size(), 4u);
  (void)c;

  // 2x + 3y < 7 (integral): 2x + 3y = 6 and 2x + 3y <= 5.
  Harness g;
  g.make();
  const Term_* a = g.int_var("a");
  const Term_* b = g.int_var("b");
  const Term_* sum = g.sum({2, 3}, {a, b});
  const Term_* lt = g.tm.make_leq(g.num(7), sum);  // asserted negated: 2a + 3b < 7
  // The negated literal says 2a + 3b <= 6 over integers, and a = 0 with b = 2 puts the sum exactly
  // on that edge.
  g.assert_lit(lt, true);
  g.assert_lit(g.tm.make_equal(a, g.num(0)), false);
  g.assert_lit(g.tm.make_equal(b, g.num(2)), false);
  ASSERT_TRUE(g.simplex->check(false));
  g.laz->identify_defining_constraints(g.simplex.get());
  g.laz->build_branch_and_bound_clause_from_defining_constraint();
  ASSERT_TRUE(g.laz->get_branch_and_bound_clause(&clause, &extended));
  ASSERT_EQ(clause.size(), 3u);
  // The clause starts with the opposite of the asserted literal; as that one was negated, its
  // opposite is the plain atom.
  EXPECT_EQ(clause[0], lt);
  const Term_* s2 =
      g.tm.make_plus(g.tm.make_plus(g.tm.make_number(0), g.tm.make_times(g.num(-2), a)),
                     g.tm.make_times(g.num(-3), b));
  (void)s2;
  std::ostringstream os;
  os << zelk::outterm(&g.tm, clause[1]) << " | " << zelk::outterm(&g.tm, clause[2]);
  // Just the constants are looked for in the printed terms: 6 from the equality on the edge and 5
  // from the bound one below it.
  EXPECT_NE(os.str().find("6"), std::string::npos) << os.str();
  EXPECT_NE(os.str().find("5"), std::string::npos) << os.str();
}

TEST_F(LazTest, ModelsThroughSubstitutions) {
  make();
  // x - 2y = 3, y = 4: x is eliminated, x = 2y + 3 = 11.
  h.assert_lit(h.tm.make_equal(h.sum({1, -2}, {x, y}), h.num(3)), false);
  h.assert_lit(h.tm.make_equal(y, h.num(4)), false);
  ASSERT_TRUE(h.simplex->check(false));
  ASSERT_TRUE(h.laz->check_equalities());
  EXPECT_TRUE(h.laz->diophantine().has_substitution(vx));
  EXPECT_TRUE(h.laz->model_is_integral(false));
  EXPECT_EQ(h.laz->integrality_status(), 1);
  h.laz->build_model({});
  QNumber v;
  // x is not read from the simplex but computed from y through the substitution: 2 * 4 + 3 = 11.
  ASSERT_TRUE(h.laz->get_model_value(vx, &v));
  EXPECT_EQ(v, 11);
  zelk::la::DNumber d;
  // build_model is enough for this read; no abstract model was built here.
  ASSERT_TRUE(h.laz->get_abstract_model_value(vx, &d));
  EXPECT_EQ(d.rational(), QNumber(11));
  EXPECT_TRUE(h.laz->equal_in_model(vx, vx));

  Harness g;
  g.make();
  EXPECT_THROW(g.laz->build_model({}), zelk::Exception);
  QNumber w;
  try {
    // With no model built, the read throws instead of returning false, and the message is compared
    // word for word.
    g.laz->get_model_value(1, &w);
    ADD_FAILURE();
  } catch (const zelk::Exception& e) {
    EXPECT_STREQ(e.what(), "unexpected call to laz::Solver::get_model_value()");
  }
  zelk::hsh::HashSet<const Term_*> none;
  EXPECT_THROW(g.laz->build_abstract_model(none), zelk::Exception);
  // No integer variable at all: integral, status 2.
  EXPECT_TRUE(g.laz->model_is_integral(true));
  EXPECT_EQ(g.laz->integrality_status(), 2);
}

TEST_F(LazTest, AbstractModelMovesSharedIntegerValues) {
  make();
  h.assert_lit(h.tm.make_leq(h.num(3), x), false);
  h.assert_lit(h.tm.make_leq(h.num(3), y), false);
  ASSERT_TRUE(h.simplex->check(false));
  ASSERT_TRUE(h.laz->model_is_integral());
  EXPECT_TRUE(h.laz->equal_in_model(vx, vy));
  zelk::hsh::HashSet<const Term_*> terms;
  terms.insert(x);
  terms.insert(y);
  // Both variables rest on their lower bound 3 and are equal only by chance. Building the abstract
  // model for the two shared terms has to separate them, in whole steps and without going below 3.
  h.laz->build_abstract_model(terms);
  EXPECT_FALSE(h.laz->equal_in_model(vx, vy));
  for (int v : {vx, vy}) {
    zelk::la::DNumber d;
    ASSERT_TRUE(h.laz->get_abstract_model_value(v, &d));
    EXPECT_TRUE(d.rational().is_integer() && d.delta().sign() == 0) << d.to_str();
    EXPECT_FALSE(d.rational() < QNumber(3));
  }
}

TEST_F(LazTest, TighteningProofRewriting) {
  make(true);
  h.assert_lit(h.tm.make_equal(h.sum({1, -2}, {x, y}), h.num(0)), false);
  const int le = h.assert_lit(h.tm.make_leq(x, h.num(3)), false);
  const int ge = h.assert_lit(h.tm.make_leq(h.num(-3), x), false);
  ASSERT_TRUE(h.simplex->check(false));
  ASSERT_TRUE(h.laz->check_equalities());
  h.laz->check_substitute_equalities(h.ignored, false);
  const int t1 = h.laz->find_in_tightening_cache(le);
  const int t2 = h.laz->find_in_tightening_cache(ge);
  ASSERT_GT(t1, 0);
  ASSERT_GT(t2, 0);

  // A hypothesis on an untightened constraint comes back as itself.
  auto* plain = new zelk::la::LaHyp(le, 0);
  plain->keep();
  zelk::proof::Proof* same = h.laz->get_tightening_proof(plain);
  EXPECT_EQ(same, plain);
  // Nothing had to be rewritten, so the same node is returned with one more reference: one from
  // keep() and one for the caller. Both are released below.
  EXPECT_EQ(plain->refcount(), 2);
  same->release();
  plain->release();

  // A combination of two tightened hypotheses: two new nodes, the second
  // sub-proof numbered first; the variable counter is back afterwards.
  const int w = h.mapper.next_var();
  auto* comb = new zelk::la::LaComb(new QNumber(2), new zelk::la::LaHyp(t1, 0), nullptr,
                                    new zelk::la::LaHyp(t2, 0), 1, 1, 1);
  zelk::proof::Proof* out = h.laz->get_tightening_proof(comb);
  auto* c = dynamic_cast<zelk::la::LaComb*>(out);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(*c->coeff1, 2);
  // A missing coefficient must stay null in the rewritten node, while the other keeps its value 2.
  EXPECT_EQ(c->coeff2, nullptr);
  auto* p1 = dynamic_cast<zelk::laz::LaZTighteningProof*>(c->proof1);
  auto* p2 = dynamic_cast<zelk::laz::LaZTighteningProof*>(c->proof2);
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->var, w);
  EXPECT_EQ(p1->var, w + 1);
  EXPECT_EQ(h.mapper.next_var(), w);
  EXPECT_EQ(p1->sources, *h.laz->tightening_sources(t1));
  // The sources are eq and le, which leaves a single multiplier. The divisor 2 is the coefficient
  // of y in 2y <= 3, divided out when the bound is rounded.
  EXPECT_EQ(p1->multipliers.size() + 1, p1->sources.size());
  EXPECT_EQ(p1->divisor, 2);
  // This time the result is a new node, so the caller holds its only reference and one release is
  // enough.
  EXPECT_EQ(out->refcount(), 1);
  out->release();

  // A shared sub-proof is rewritten once.
  auto* hyp = new zelk::la::LaHyp(t1, 0);
  hyp->keep();
  auto* shared = new zelk::la::LaComb(nullptr, hyp, nullptr, hyp, 0, 0, 0);
  zelk::proof::Proof* rewritten = h.laz->get_tightening_proof(shared);
  auto* sc = dynamic_cast<zelk::la::LaComb*>(rewritten);
  ASSERT_NE(sc, nullptr);
  // Both sides held the same hypothesis, so both must now hold the same rewritten node. Rewriting
  // each occurrence separately would let a proof with much sharing grow out of proportion.
  EXPECT_EQ(sc->proof1, sc->proof2);
  rewritten->release();

  // Any other node is refused.
  auto* lemma = new zelk::laz::LaZConflict();
  try {
    h.laz->get_tightening_proof(lemma);
    ADD_FAILURE();
  } catch (const zelk::Exception& e) {
    EXPECT_STREQ(e.what(), "Unrecognized proof rule: PN4zelk5proof5ProofE");
  }
  lemma->release();
}

TEST_F(LazTest, PopOfAnotherConstraintLeavesTheEqualities) {
  make();
  const int eq = h.assert_lit(h.tm.make_equal(h.sum({1, -2}, {x, y}), h.num(0)), false);
  h.assert_lit(h.tm.make_leq(x, h.num(5)), false);
  ASSERT_TRUE(h.simplex->check(false));
  ASSERT_TRUE(h.laz->check_equalities());
  // This removes just x <= 5 from the top of the stack. The elimination belongs to eq and has to
  // survive until eq itself is popped.
  h.pop();
  EXPECT_EQ(h.laz->diophantine().get_last_added_equation(), eq);
  EXPECT_TRUE(h.laz->diophantine().has_equation(eq));
  h.pop();
  EXPECT_FALSE(h.laz->diophantine().has_equation(eq));
}

// 2x + 3y = 7 with -5 <= y <= 0 leaves the simplex at x = 7/2, y = 0,
// while the substitutions the integer solver reads its model through give
// x = 5, y = -1. A disequality y + k*z != 0 of the simplex sits on its
// bound at the simplex's values (z = 0) but holds at the reported point;
// moving it off by an infinitesimal for the model moved z, read from the
// simplex as it is, to a fraction (z = 1/4). Each row: the coefficient k,
// and whether the abstract model of theory combination is built first.
TEST(LazModels, DisequalitiesMetThroughSubstitutionsLeaveIntegersIntegral) {
  const struct Row {
    long k;
    bool abstract;
  } rows[] = {{2, false}, {3, false}, {-2, false}, {2, true}, {3, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE("k " + std::to_string(row.k) + (row.abstract ? " abstract" : ""));
    Harness h;
    // With the internal search off, the answer has to come from the model read through
    // substitutions, which the status 1 below confirms.
    h.config.theory.la.laz_internal_branch_and_bound = false;
    h.make();
    const Term_* x = h.int_var("x");
    const Term_* y = h.int_var("y");
    const Term_* z = h.int_var("z");
    const struct {
      const Term_* atom;
      bool negated;
    } lits[] = {{h.tm.make_equal(h.sum({2, 3}, {x, y}), h.num(7)), false},
                {h.tm.make_leq(h.num(-5), y), false},
                {h.tm.make_leq(y, h.num(0)), false},
                {h.tm.make_leq(h.num(0), z), false},
                {h.tm.make_equal(h.sum({1, row.k}, {y, z}), h.num(0)), true}};
    for (const auto& l : lits) h.assert_lit(l.atom, l.negated);
    // The scenario depends on the simplex holding the disequality as pending; without it there
    // would be nothing to move off its bound.
    ASSERT_EQ(h.simplex->pending_diseqs().size(), 1u);
    ASSERT_EQ(h.check(), Harness::SAT);
    // At the point x = 5, y = -1, z = 0 every literal holds for each k: 2 * 5 - 3 = 7, y lies in
    // [-5, 0], and y + k*z is -1, not 0.
    ASSERT_EQ(h.laz->integrality_status(), 1);
    const int vars[] = {h.var_of(x), h.var_of(y), h.var_of(z)};
    if (row.abstract) {
      zelk::hsh::HashSet<const Term_*> terms;
      terms.insert(y);
      terms.insert(z);
      h.laz->build_abstract_model(terms);
      for (int v : vars) {
        zelk::la::DNumber d;
        ASSERT_TRUE(h.laz->get_abstract_model_value(v, &d));
        EXPECT_TRUE(d.delta().sign() == 0 && d.rational().is_integer()) << v << " " << d.to_str();
      }
    }
    // In the abstract rows this follows build_abstract_model, so the final model must come out
    // integral after that step as well.
    h.laz->build_model({});
    std::vector<QNumber> value;
    for (int v : vars) {
      QNumber q;
      ASSERT_TRUE(h.laz->get_model_value(v, &q));
      EXPECT_TRUE(q.is_integer()) << v << " = " << q.to_str();
      // Values are stored in the order of vars, so a position found in vars also indexes value
      // below.
      value.push_back(q);
    }
    // Every literal holds at the model's values.
    for (const auto& l : lits) {
      zelk::la::LinearTerm lt;
      ASSERT_TRUE(h.mapper.get_linear(l.atom, lt));
      QNumber sum;
      for (const auto& e : lt.equation) {
        const auto at = std::find(std::begin(vars), std::end(vars), e.var);
        ASSERT_NE(at, std::end(vars));
        sum.self_addmul(e.coeff, value[at - std::begin(vars)]);
      }
      // -1, 0 or 1 when the sum is below, equal to or above the constant; the switch reads each
      // relation off this number.
      const int order = sum < lt.constant ? -1 : (lt.constant < sum ? 1 : 0);
      bool holds = false;
      switch (lt.relation) {
        case LinearTerm::LE: holds = order <= 0; break;
        case LinearTerm::LT: holds = order < 0; break;
        case LinearTerm::GE: holds = order >= 0; break;
        case LinearTerm::GT: holds = order > 0; break;
        case LinearTerm::EQ: holds = order == 0; break;
        default: break;
      }
      // An atom asserted negated must be false at the model, so y + k*z = 0 has to fail while the
      // other four atoms hold.
      EXPECT_EQ(holds, !l.negated) << zelk::outterm(&h.tm, l.atom);
    }
  }
}

}  // namespace
