/*
 * Checks how a difference-logic solver turns bounds on variables, or on rows of the form x - y,
 * into weighted graph edges, and how it answers when they are activated. Constraints are first
 * told, then pushed, checked, popped in reverse order and finally retracted. An edge src -[w]->
 * dst stands for dst - src <= w, with variable 0 playing the constant zero. The later tests read
 * back conflicts, trace output and lemmas, and the last one compares verdicts with a simplex
 * solver on random input.
 */
#include "solver/la/dl_solver.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "solver/base/logger.hpp"
#include "solver/la/constraint_mapper.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::QNumber;
using zelk::la::DNumber;
using zelk::la::Equation;
using zelk::la::LinearTerm;

// Builds the row x - y; a y of 0 is left out, since 0 is the zero node and no real variable, so
// the row then has the single entry x.
Equation diff(int x, int y) {
  Equation e;
  e.add_var(QNumber(1), x);
  if (y != 0) e.add_var(QNumber(-1), y);
  return e;
}

// The mapper and the solver hold pointers to the members declared above them, so the declaration
// order matters.
class DlSolverTest : public ::testing::Test {
 protected:
  DlSolverTest() : mapper(&tm), dl(&config.theory.la, &mapper, &tm) {}
  // Constraint c owns edge 2c and, if it needs a second one, edge 2c + 1; edge 2c must exist here.
  std::string edges_of(int c) {
    std::string out = dl.graph().get_edge(2 * c).to_str();
    if (dl.graph().has_edge(2 * c + 1)) out += " / " + dl.graph().get_edge(2 * c + 1).to_str();
    return out;
  }

  zelk::TermManager tm;
  zelk::Configuration config;
  zelk::la::LinearTermMapper mapper;
  zelk::dl::Solver dl;
};

TEST_F(DlSolverTest, BoundsBecomeEdges) {
  const Equation xy = diff(1, 2);
  // x - y = 4 splits into x <= y + 4, an edge from x2 to x1 of weight 4, and y <= x - 4, an edge
  // back of weight -4.
  dl.tell_equal_bound(1, 3, &xy, DNumber(4, 0));      // x - y = 4
  // With no row the bound is on variable 1 itself. The two edges are the alternatives x > 4 and x
  // < 4; together they would weigh -2 eps, a negative cycle.
  dl.tell_diseq_bound(2, 1, nullptr, DNumber(4, 0));  // x != 4
  dl.tell_upper_bound(3, 3, &xy, DNumber(3, -1));     // x - y < 3
  dl.tell_lower_bound(4, 1, nullptr, DNumber(2, 0));  // x >= 2
  const Equation single = diff(1, 0);
  // The edge ends come from the row, not from the second argument: the result names x0 and x1 and
  // never x6.
  dl.tell_equal_bound(5, 6, &single, DNumber(1, 0));  // a row of one entry
  EXPECT_EQ(edges_of(1), "x2 -[4]-> x1 [id: 1] / x1 -[-4]-> x2 [id: 1]");
  EXPECT_EQ(edges_of(2), "x1 -[-4 - eps]-> x0 [id: 2] / x0 -[4 - eps]-> x1 [id: 2]");
  EXPECT_EQ(edges_of(3), "x2 -[3 - eps]-> x1 [id: 3]");
  EXPECT_EQ(edges_of(4), "x1 -[-2]-> x0 [id: 4]");
  EXPECT_EQ(edges_of(5), "x0 -[1]-> x1 [id: 5] / x1 -[-1]-> x0 [id: 5]");

  EXPECT_TRUE(dl.push_constraint(77));  // never told: nothing queued
  EXPECT_TRUE(dl.check(false));
}

TEST_F(DlSolverTest, ActiveDisequalityIsNoConflictOnItsOwn) {
  dl.tell_diseq_bound(1, 1, nullptr, DNumber(4, 0));
  dl.tell_equal_bound(2, 1, nullptr, DNumber(4, 0));
  // Activating the disequality must not activate both its edges, or this first check would already
  // fail.
  dl.push_constraint(1);
  EXPECT_TRUE(dl.check(false));
  dl.push_constraint(2);  // x = 4 with x != 4: the simplex's to refute
  EXPECT_TRUE(dl.check(false));
  dl.pop_constraint(2);
  dl.pop_constraint(1);
  std::ostringstream os;
  dl.dump_debug_status(os);
  EXPECT_NE(os.str().find("nodes_[1] - pushed: { }"), std::string::npos) << os.str();
  dl.retract_bound(2);
  dl.retract_bound(1);
  EXPECT_FALSE(dl.has_constraint(1));
}

TEST_F(DlSolverTest, ConflictFlagAndTraces) {
  zelk::Logger logger;
  std::ostringstream out;
  logger.set_stream(out);
  logger.set_verbosity(4);
  logger.enable_section("DL");
  dl.set_logger(&logger);
  const Equation xy = diff(1, 2), yx = diff(2, 1);
  dl.tell_upper_bound(1, 3, &xy, DNumber(-1, 0));  // x - y <= -1
  dl.tell_upper_bound(2, 4, &yx, DNumber(0, 0));   // y - x <= 0
  dl.push_constraint(1);
  // The edges x2 -> x1 and x1 -> x2 now close a cycle of weight -1 + 0 = -1, and the conflict
  // lists the constraint pushed last first.
  dl.push_constraint(2);
  EXPECT_FALSE(dl.check(false));
  EXPECT_TRUE(dl.is_unsat());
  std::vector<int> conflict;
  dl.get_conflict_set(&conflict);
  EXPECT_EQ(conflict, (std::vector<int>{2, 1}));
  dl.pop_constraint(2);
  // Popping alone clears the unsat flag, with no new check.
  EXPECT_FALSE(dl.is_unsat());
  dl.pop_constraint(1);
  dl.retract_bound(2);
  EXPECT_EQ(out.str(),
            "DL - tell constraint: 1 -- x2 -[-1]-> x1 [id: 1]\n"
            "DL - tell constraint: 2 -- x1 -[0]-> x2 [id: 2]\n"
            "DL - push constraint: 1\n"
            "DL - push constraint: 2\n"
            "DL - check: unsat\n"
            "DL - conflict set: { 2 1 }\n"
            "DL - pop constraint: 2\n"
            "DL - pop constraint: 1\n"
            "DL - retract constraint: 2\n");
  std::ostringstream status;
  dl.dump_debug_status(status);
  // The prefix compared is 22 characters long, counting the newline.
  EXPECT_EQ(status.str().substr(0, 22), "DL - last status: sat\n");
}

TEST_F(DlSolverTest, LemmasBecomeLiterals) {
  std::vector<const zelk::Term_*> v;
  for (const char* name : {"d", "a", "r", "b", "s"}) {
    v.push_back(tm.make_constant(tm.make_symbol(name, tm.int_type)));
    // Variables are numbered from 1 in the order of these calls; the constants d = 1 to s = 5
    // below rely on it.
    mapper.variable(v.back(), false);
  }
  // dst - src <= w as the atom dst <= src + w, told as an upper bound.
  auto edge = [&](int src, int dst, long w) {
    const zelk::Term_* atom =
        tm.make_leq(v[dst - 1], tm.make_plus(v[src - 1], tm.make_number(QNumber(w))));
    const int c = mapper.map_term(atom, false, nullptr, true);
    const Equation row = diff(dst, src);
    dl.tell_upper_bound(c, 0, &row, DNumber(QNumber(w), 0));
    return c;
  };
  const int d = 1, a = 2, r = 3, b = 4, s = 5;
  const int e1 = edge(d, a, 1), e2 = edge(a, r, 1), e3 = edge(d, b, 0), e4 = edge(b, r, 3),
            e5 = edge(r, s, -2), e6 = edge(s, d, -3);
  // This first cycle d, b, r, s, d weighs 0 + 3 - 2 - 3 = -2. It yields no lemma yet, but it is
  // what the next conflict is compared with.
  for (int c : {e3, e4, e5, e6}) dl.push_constraint(c);
  ASSERT_FALSE(dl.check(false));
  for (int c : {e6, e5, e4, e3}) dl.pop_constraint(c);
  // The second cycle d, a, r, s, d weighs 1 + 1 - 2 - 3 = -3 and shares r, s, d with the first.
  for (int c : {e5, e6, e1, e2}) dl.push_constraint(c);
  ASSERT_FALSE(dl.check(false));
  ASSERT_TRUE(dl.has_lemmas());
  // The vector starts with a dummy literal to show that get_lemma replaces old contents instead of
  // appending.
  std::vector<zelk::TheoryLit> lits{zelk::TheoryLit()};
  const zelk::TheorySolver::LemmaDesc desc = dl.get_lemma(lits);
  EXPECT_EQ(desc.flags, 11u);
  EXPECT_EQ(desc.dep_term, nullptr);
  ASSERT_EQ(lits.size(), 3u);
  EXPECT_EQ(lits[0], zelk::TheoryLit(mapper.constraint_to_lit(e1).atom(), true));
  EXPECT_EQ(lits[1], zelk::TheoryLit(mapper.constraint_to_lit(e2).atom(), true));
  // The paths from d to r weigh 2 and 3, so r <= d + 3 follows from either one.
  EXPECT_EQ(lits[2],
            zelk::TheoryLit(tm.make_leq(v[r - 1], tm.make_plus(v[d - 1], tm.make_number(3)))));
  // The handle is the lemma's own term; comparing pointers works because the term manager returns
  // the same term for the same disjunction, nested to the left.
  EXPECT_EQ(desc.handle, static_cast<const void*>(tm.make_or(
                             tm.make_or(tm.make_not(lits[0].atom()), tm.make_not(lits[1].atom())),
                             lits[2].atom())));
  EXPECT_EQ(dl.get_lemma_proof(desc.handle), nullptr);
}

// Random difference atoms told both to the simplex (through the constraint
// mapper) and to the difference-logic solver: without disequalities they
// agree; with them, a difference-logic conflict is a simplex conflict.
TEST_F(DlSolverTest, AgreesWithTheSimplexOnRandomSets) {
  const int n = 5;
  for (int i = 1; i <= n; ++i) {
    std::ostringstream name;
    name << "v" << i;
    mapper.variable(tm.make_constant(tm.make_symbol(name.str(), tm.real_type)), false);
  }
  std::mt19937 rng(3535);
  std::uniform_int_distribution<int> var(1, n), other(0, n), k(-5, 5), rel(0, 11);
  int agreed_unsat = 0;
  for (int round = 0; round < 150; ++round) {
    zelk::la::LinearTermMapper tmap(&tm);
    // Each round has a fresh mapper, so the terms are registered again in the same order to keep
    // the numbers 1 to n.
    for (int i = 1; i <= n; ++i) tmap.variable(mapper.term(i), false);
    zelk::la::ConstraintMapper cmap(&tmap);
    zelk::la::Solver simplex(false, 0);
    zelk::dl::Solver d(&config.theory.la, &tmap, &tm);
    const bool with_diseqs = round % 3 == 2;
    bool simplex_ok = true, dl_ok = true;
    for (int c = 1; c <= 10; ++c) {
      LinearTerm t;
      const int x = var(rng);
      int y = other(rng);
      // Equal variables would cancel out, so this case becomes a bound on x alone.
      if (y == x) y = 0;
      t.equation.add_var(QNumber(1), x);
      if (y != 0) t.equation.add_var(QNumber(-1), y);
      const int r = rel(rng);
      static const LinearTerm::op ops[] = {LinearTerm::LT, LinearTerm::LE, LinearTerm::GE,
                                           LinearTerm::GT, LinearTerm::EQ, LinearTerm::NE};
      // NE stands last, so modulo 5 leaves it out; an r of 11 gives LE without disequalities and
      // NE with them.
      t.relation = ops[r % (with_diseqs ? 6 : 5)];
      t.constant = QNumber(k(rng));
      cmap.tell_constraint(&simplex, c, t, false);
      // Strictness moves into the delta part: < 3 becomes 3 - eps and > 3 becomes 3 + eps.
      const DNumber kk(t.constant, t.relation == LinearTerm::LT   ? -1
                                   : t.relation == LinearTerm::GT ? 1
                                                                  : 0);
      switch (t.relation) {
        case LinearTerm::LT:
        case LinearTerm::LE: d.tell_upper_bound(c, 0, &t.equation, kk); break;
        case LinearTerm::GT:
        case LinearTerm::GE: d.tell_lower_bound(c, 0, &t.equation, kk); break;
        case LinearTerm::EQ: d.tell_equal_bound(c, 0, &t.equation, kk); break;
        default: d.tell_diseq_bound(c, 0, &t.equation, kk); break;
      }
      // Either step may report the conflict. Both verdicts stay false once they fail, as adding
      // constraints cannot restore satisfiability, so they remain comparable after each
      // constraint.
      if (simplex_ok) simplex_ok = simplex.push_constraint(c) && simplex.check(false);
      d.push_constraint(c);
      if (dl_ok) dl_ok = d.check(false);
      if (!with_diseqs) {
        ASSERT_EQ(dl_ok, simplex_ok) << "round " << round << " constraint " << c;
      } else if (!dl_ok) {
        ASSERT_FALSE(simplex_ok) << "round " << round << " constraint " << c;
      }
    }
    if (!dl_ok) ++agreed_unsat;
  }
  // Guards against a run in which agreement is trivial because hardly any round reaches a
  // conflict.
  EXPECT_GT(agreed_unsat, 30);
}

}  // namespace
