// Variables and atoms, branching, All-SAT, the ghost filter and the dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "dpll_test_util.hpp"
#include "solver/base/logger.hpp"
#include "solver/dpll/allsat_hook.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/smtlib/smtlib2parser.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::dpll_test {
namespace {

using dpll::mk_lit;

// The tests drive the DPLL engine by hand on small clause sets and check its variables, branching
// order, All-SAT enumeration, ghost filter and dumps. TermEngine couples an engine with a term
// manager so that variables can stand for atoms. Its manager and configuration are declared before
// the engine, which is given pointers to both, so they outlive it. Tests that change options call
// make() afterwards and create their variables anew. Many expected values depend on variables
// being numbered from 0 in the order of creation.
struct TermEngine {
  TermManager tm;
  Configuration config;
  std::unique_ptr<DpllSolver> s;
  TermEngine() { make(); }
  // The new engine is built before the old one is destroyed, so both briefly share the manager and
  // configuration. Proxies of the old engine do not carry over.
  void make() { s = std::make_unique<DpllSolver>(&config.dpll, &tm); }
  // Asking again for a name must give the same term: the tests look up proxies and compare atoms
  // by pointer through repeated calls.
  const Term_* atom(const std::string& name) {
    return tm.make_constant(tm.make_symbol(name, tm.bool_type));
  }
  // Gives the existing variable when the atom already has one, since make_proxy sets v in both
  // cases and its result only tells whether the variable is new.
  int var(const std::string& name) {
    int v;
    s->make_proxy(atom(name), v);
    return v;
  }
};

TEST(DpllVariablesTest, ProxiesAndVariableRecords) {
  TermEngine e;
  int v;
  EXPECT_TRUE(e.s->make_proxy(e.atom("p"), v));
  int w;
  EXPECT_FALSE(e.s->make_proxy(e.atom("p"), w));
  EXPECT_EQ(v, w);
  EXPECT_EQ(e.s->proxy_for_term(e.atom("p")), v);
  // Dropping the proxy frees the term but not the number: the next make_proxy for p must hand out
  // a variable other than v.
  e.s->unproxy(v);
  EXPECT_EQ(e.s->proxy_for_term(e.atom("p")), -1);
  EXPECT_TRUE(e.s->make_proxy(e.atom("p"), w));
  EXPECT_NE(v, w);
  int n = e.s->next_var();
  e.s->new_var();
  EXPECT_EQ(e.s->pop_var(), n);
  EXPECT_EQ(e.s->get_phase(v), 1);
  e.config.dpll.branching_initial_phase = 1;
  e.make();
  // The phase does not echo the option: with the option at 1 it is 0, against the 1 seen above
  // under the default configuration.
  EXPECT_EQ(e.s->get_phase(e.s->new_var()), 0);
  e.config.dpll.minimize_model = true;
  e.make();
  ASSERT_NE(e.s->ghost_filter(), nullptr);
  EXPECT_TRUE(e.s->ghost_filter()->all_vars());
}

TEST(DpllVariablesTest, AtomsOfAPointGoWithItsPop) {
  TermEngine e;
  int p = e.var("p");
  e.s->push_backtrack_point();
  int q = e.var("q");
  std::vector<Lit> c = {mk_lit(p), mk_lit(q)};
  e.s->add_clause_inplace(c);
  EXPECT_TRUE(e.s->solve());
  e.s->pop_backtrack_point();
  // The push made a variable of its own besides q. Both must go, which leaves p as the last one.
  EXPECT_EQ(e.s->num_vars(), p + 1);
  EXPECT_EQ(e.s->proxy_for_term(e.atom("q")), -1);
  EXPECT_TRUE(e.s->problem_clauses().empty());
  EXPECT_NE(q, -1);
}

TEST(DpllBranchingTest, OrderPreferencesAndDependencies) {
  Engine e(4);
  // Without random picks each expected branch literal is determined by activity, preference and
  // variable number alone.
  e.config.dpll.branching_random_frequency = 0;
  e.make(4);
  // Equal activities: the smaller variable first, negated by default.
  EXPECT_EQ(e.s->pick_branch_lit(), mk_lit(0, true));
  e.s->var_bump_activity(2);
  EXPECT_EQ(e.s->pick_branch_lit(), mk_lit(2, true));
  // Preferred variables win, whatever their decision flag; polarity sets the sign.
  e.s->set_decision_var(3, false);
  e.s->add_preferred_for_branching(3);
  e.s->set_polarity(3, l_True);
  EXPECT_EQ(e.s->pick_branch_lit(), mk_lit(3));
  e.s->clear_preferred_for_branching();
  EXPECT_EQ(e.s->get_polarity(3), l_True);
  // Dependants follow their master, also through a second step.
  e.s->set_decision_var_dep(1, 0);
  // This makes a chain, 3 after 1 after 0, so switching 0 below has to reach 3 through 1.
  e.s->set_decision_var_dep(3, 1);
  e.s->set_decision_var(0, false);
  EXPECT_FALSE(e.s->is_decision_var(3));
  e.s->push_backtrack_point();
  // A new dependant takes over its master's flag at once: 0 is off here, so 2 goes off too.
  e.s->set_decision_var_dep(2, 0);
  EXPECT_FALSE(e.s->is_decision_var(2));
  e.s->pop_backtrack_point();
  // Variables 1 and 3 come back on because their dependencies are older than the point. The pop
  // removed 2's dependency but did not restore its flag, so 2 stays off.
  e.s->set_decision_var(0, true);
  EXPECT_TRUE(e.s->is_decision_var(3));
  EXPECT_FALSE(e.s->is_decision_var(2));  // its dependency went with the pop
  // The reset fills the heap with every variable, even 2, which is no decision variable, and
  // clears the activity that 2 gained from the bump above.
  e.s->reset_var_order();
  EXPECT_EQ(e.s->order_heap_size(), static_cast<std::size_t>(e.s->num_vars()));
  EXPECT_EQ(e.s->get_activity(2), 0.0);
}

TEST(DpllBranchingTest, ActivityRescaleKeepsOrder) {
  Engine e(3);
  for (int i = 0; i < 5000; ++i) {
    // Variable 1 gets the 1667 bumps where i is divisible by 3 and variable 2 the other 3333, so 2
    // must end up higher.
    e.s->var_bump_activity(i % 3 == 0 ? 1 : 2);
    e.s->cancel_until(0);
    // grow the increment the way analysed conflicts do
  }
  EXPECT_GT(e.s->get_activity(2), e.s->get_activity(1));
}

// Records each model before deciding whether to go on, so the model at which it stops is kept as
// well. A negative stop_after means no limit; with 2, the first call returns true and the second
// false. The call operator is const, hence the mutable list.
struct Collect : AllSatModelFoundHook {
  mutable std::vector<std::vector<TheoryLit>> models;
  int stop_after = -1;
  bool operator()(const std::vector<TheoryLit>& m) const override {
    models.push_back(m);
    return stop_after < 0 || static_cast<int>(models.size()) < stop_after;
  }
};

TEST(DpllAllSatTest, EnumeratesProjectedModels) {
  TermEngine e;
  int x = e.var("x"), y = e.var("y"), z = e.var("z");
  std::vector<Lit> c = {mk_lit(x), mk_lit(y)};
  e.s->add_clause_inplace(c);
  Collect hook;
  // z is in no clause, so there are 6 models over all three variables. Projected onto x and y only
  // 3 remain, and each must be reported once.
  EXPECT_EQ(e.s->allsat(&hook, {x, y}), 3);
  EXPECT_EQ(hook.models.size(), 3u);
  std::set<std::pair<bool, bool>> seen;
  for (const auto& m : hook.models) {
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].atom(), e.atom("x"));
    EXPECT_EQ(m[1].atom(), e.atom("y"));
    // A true sign means a negated atom, so this says that x | y holds in the model.
    EXPECT_TRUE(!m[0].sign() || !m[1].sign());
    seen.insert({m[0].sign(), m[1].sign()});
  }
  EXPECT_EQ(seen.size(), 3u);
  (void)z;
  // The blocking clauses stay: the formula is now unsatisfiable.
  EXPECT_FALSE(e.s->solve());
}

TEST(DpllAllSatTest, AllVariablesStopsAndEmpty) {
  TermEngine e;
  e.var("p");
  e.var("q");
  e.var("r");
  std::vector<Lit> c = {mk_lit(0), mk_lit(1), mk_lit(2)};
  e.s->push_backtrack_point();
  e.s->add_clause_inplace(c);
  Collect all;
  // An empty list asks for all variables: 2^3 assignments less the one that makes p, q and r all
  // false. The variable of the point does not multiply the count.
  EXPECT_EQ(e.s->allsat(&all, {}), 7);
  e.s->pop_backtrack_point();
  EXPECT_TRUE(e.s->solve());  // the blocking clauses went with the point
  Collect stop;
  // The pop took the clause along, so all 8 assignments are models again and the hook's refusal at
  // the second comes well before the enumeration would end.
  stop.stop_after = 2;
  try {
    e.s->allsat(&stop, {});
    FAIL() << "no exception";
  } catch (const DpllSolver::interrupted& ex) {
    EXPECT_STREQ(ex.what(), "AllSat hook returned false, aborting");
  }
  TermEngine empty;
  // An engine without variables answers -2, which callers must tell apart from a number of models.
  EXPECT_EQ(empty.s->allsat(&all, {}), -2);
}

TEST(DpllAllSatTest, ModelsFoundUnderAssumptionsAreBlockedOnlyUnderThem) {
  TermEngine e;
  int x = e.var("x"), y = e.var("y"), g = e.var("g");
  // g guards the clause x | y, as a label guards the formulas of a level.
  std::vector<Lit> c = {mk_lit(x), mk_lit(y), mk_lit(g)};
  e.s->add_clause_inplace(c);
  Collect hook;
  EXPECT_EQ(e.s->allsat(&hook, {x, y}, {mk_lit(g, true)}), 3);
  // Every blocking clause carries g: the models are excluded while g is
  // assumed false, and the clauses are satisfiable again once g may hold.
  std::vector<Lit> assumed = {mk_lit(g, true)};
  EXPECT_FALSE(e.s->solve(assumed));
  EXPECT_TRUE(e.s->solve());
  EXPECT_EQ(e.s->get_model_value(g), l_True);
  // Each reported model is assumed again, this time without ~g. The solver may then set g, which
  // satisfies the blocking clauses, so the earlier models are reachable once more.
  for (const auto& m : hook.models) {
    std::vector<Lit> again;
    for (TheoryLit t : m) again.push_back(mk_lit(e.s->proxy_for_term(t.atom()), t.sign()));
    EXPECT_TRUE(e.s->solve(again));
  }
}

TEST(DpllAllSatTest, MinimisedModelsCoverEveryModel) {
  TermEngine e;
  e.config.dpll.allsat_minimize_model = true;
  e.make();
  for (const char* n : {"a", "b", "c", "d"}) e.var(n);
  std::vector<Lit> c1 = {mk_lit(0), mk_lit(1)}, c2 = {mk_lit(2, true), mk_lit(3)};
  e.s->add_clause_inplace(c1, false, true);
  e.s->add_clause_inplace(c2, false, true);
  Collect hook;
  // Each clause rules out one of the four values of its own pair, so 3 * 3 = 9 total models exist.
  // A reported partial model covers at least one that was not blocked yet, which bounds the calls
  // by 9.
  int n = e.s->allsat(&hook, {});
  EXPECT_GT(n, 0);
  EXPECT_LE(n, 9);
  // Every total model of the clauses extends some reported partial model.
  int covered = 0;
  // Bit v of a is the value of variable v. A total assignment extends a partial model unless some
  // literal disagrees, that is, when the bit equals the literal's sign. Atoms missing from the
  // model are free, and the break counts each assignment once even if several models cover it.
  for (std::uint32_t a = 0; a < 16; ++a) {
    if (!satisfies(c1, a) || !satisfies(c2, a)) continue;
    for (const auto& m : hook.models) {
      bool ext = true;
      for (TheoryLit t : m) {
        int v = e.s->proxy_for_term(t.atom());
        if ((((a >> v) & 1) != 0) == t.sign()) ext = false;
      }
      if (ext) {
        ++covered;
        break;
      }
    }
  }
  EXPECT_EQ(covered, 9);
}

TEST(DpllGhostFilterTest, GhostsFollowSatisfactionAndPoints) {
  Engine e;
  e.config.dpll.minimize_model = true;
  e.make(3);
  dpll::GhostFilter& g = *e.s->ghost_filter();
  std::vector<Lit> c = {mk_lit(0), mk_lit(1)};
  auto k = e.s->add_clause_inplace(c, false, true);
  // One reference belongs to the clause itself and one to each of its two literals' occurrence
  // lists.
  EXPECT_EQ(e.s->arena()[k].refs(), 3u);  // one per occurrence
  EXPECT_TRUE(g.is_ghost(2));             // in no clause
  EXPECT_FALSE(g.is_ghost(0));            // its clause is open
  e.s->new_decision_level();
  e.s->unchecked_enqueue(mk_lit(1), dpll::CRef_Undef);
  EXPECT_TRUE(g.is_ghost(0));
  e.s->new_decision_level();
  e.s->unchecked_enqueue(mk_lit(0), dpll::CRef_Undef);
  // With the flag set the question is about the literal's place on the trail: 1 was assigned first
  // and satisfied the clause, so 0 added nothing, whereas 1 was needed.
  EXPECT_TRUE(g.is_ghost(mk_lit(0), true));   // satisfied earlier by 1
  EXPECT_FALSE(g.is_ghost(mk_lit(1), true));  // 0 came after it
  e.s->cancel_until(0);
  // The point is pushed on the filter alone, not on the solver, so the pop below exercises the
  // filter's own undoing.
  g.push_backtrack_point();
  std::vector<Lit> d = {mk_lit(2)};
  auto k2 = e.s->add_clause_inplace(d, false, true);
  (void)k2;
  // Marking twice must not take two pops to undo. The single pop withdraws the mark and the
  // occurrence in d, and 2 is in no recorded clause again.
  g.set_never_ghost(2);
  g.set_never_ghost(2);
  EXPECT_FALSE(g.is_ghost(2));
  g.pop_backtrack_point();
  EXPECT_TRUE(g.is_ghost(2));
  ASSERT_NE(g.get_clauses_of(mk_lit(0)), nullptr);
  EXPECT_EQ(g.get_clauses_of(mk_lit(0))->size(), 1u);
  EXPECT_EQ(g.get_clauses_of(100), nullptr);
}

TEST(DpllGhostFilterTest, TheoryAtomFilterWithoutManagerRecordsNothing) {
  Engine e;
  e.config.dpll.ghost_filtering = true;
  e.make(2);
  dpll::GhostFilter& g = *e.s->ghost_filter();
  std::vector<Lit> c = {mk_lit(0), mk_lit(1)};
  auto k = e.s->add_clause_inplace(c, false, true);
  // Only the clause's own reference is there, so no occurrence was recorded. Variables without a
  // record must then not pass for ghosts, unlike variable 2 in the test above.
  EXPECT_EQ(e.s->arena()[k].refs(), 1u);
  EXPECT_FALSE(g.is_ghost(0));
  EXPECT_FALSE(g.is_ghost(mk_lit(0), false));
}

TEST(DpllSolveTest, MinimisedModelStillSatisfiesTheClauses) {
  std::mt19937 rng(4);
  for (int round = 0; round < 200; ++round) {
    int vars = 3 + static_cast<int>(rng() % 8);
    Clauses cs = random_cnf(rng, vars, 2 * vars, 3);
    Engine e;
    e.config.dpll.minimize_model = true;
    e.make(vars);
    for (const auto& c : cs) {
      // The engine works on the vector in place, so it gets a copy and the drawn clause stays
      // intact for the check after solving.
      std::vector<Lit> copy = c;
      e.s->add_clause_inplace(copy, false, true);
    }
    if (!e.s->solve()) continue;
    for (const auto& c : cs) {
      // A clause with a literal and its negation holds under any total assignment, but a minimised
      // model may leave that variable open, and then neither literal is true. Such clauses are
      // exempt from the check.
      bool tautology = false;
      for (Lit l : c) tautology |= std::find(c.begin(), c.end(), dpll::neg(l)) != c.end();
      if (!tautology) {
        ASSERT_TRUE(model_satisfies(*e.s, c));
      }
    }
    EXPECT_TRUE(e.s->model_is_good(true));
  }
}

TEST(DpllDumpTest, TrailRecordsAndModel) {
  TermEngine e;
  int p = e.var("p");
  e.s->new_var();
  std::ostringstream t;
  e.s->dump_trail(t, false);
  EXPECT_EQ(t.str(), "----- 0 -----\n\n");
  std::vector<Lit> c = {mk_lit(p, true)};
  // A unit clause at level 0 is assigned at once, which is why ~0 appears in the trail without a
  // call to solve.
  e.s->add_clause_inplace(c);
  e.s->new_decision_level();
  e.s->unchecked_enqueue(mk_lit(1), dpll::CRef_Undef);
  std::ostringstream t2, t3;
  e.s->dump_trail(t2, false);
  EXPECT_EQ(t2.str(), "----- 0 -----\n~0: p\n----- 1 -----\n 1: <NULL>\n\n");
  // With true, the literal that has no atom is left out, while the header of its level stays.
  e.s->dump_trail(t3, true);
  EXPECT_EQ(t3.str(), "----- 0 -----\n~0: p\n----- 1 -----\n\n");
  std::ostringstream d;
  e.s->debug_dump(d);
  std::string expected =
      "BEGIN DPLL DUMP\n  BEGIN VARS\n  --- 0 ---\n  reason: 0\n"
      "  assigns: l_False\n  level: 0\n  term: " +
      std::to_string(e.atom("p")->get_id()) +
      "\n  activity: 0\n  trail_pos: 0\n  polarity: l_Undef\n  --- 1 ---\n";
  // Only the start is compared, up to the header of variable 1; the rest of the dump is checked by
  // its closing lines alone.
  EXPECT_EQ(d.str().substr(0, expected.size()), expected);
  EXPECT_NE(d.str().find("  END VARS\nEND DPLL DUMP\n"), std::string::npos);
  e.s->debug_dump("/nonexistent-dir/dump.txt");  // silently nothing
  std::ostringstream log;
  e.s->logger().set_stream(log);
  e.s->logger().enable_section("DPLL");
  // The Boolean model is written from verbosity 4 on, so at 3 the log has to stay empty.
  e.s->logger().set_verbosity(3);
  e.s->dump_bool_model();
  EXPECT_EQ(log.str(), "");
  e.s->logger().set_verbosity(4);
  e.s->dump_bool_model();
  EXPECT_EQ(log.str(), "BOOLEAN MODEL:\n ~0 : (not p)\n  1 : \n");
}

// A trail over a Boolean constant, an arithmetic atom with an operator the
// encoder replaces, an equality over an uninterpreted sort and a definition
// of the clause translation.
struct TrailScript {
  TermEngine e;
  const Term_* x;
  const Term_* le;
  const Term_* fl;
  const Term_* eq;
  const Term_* def;
  TrailScript() {
    const Type* u = e.tm.get_simple_type("U", false);
    x = e.tm.make_constant(e.tm.make_symbol("x", e.tm.int_type));
    const Term_* r = e.tm.make_constant(e.tm.make_symbol("r", e.tm.real_type));
    le = e.tm.make_leq(x, e.tm.make_number(3));
    fl = e.tm.make_leq(e.tm.make_term_ite(e.atom("q"), e.tm.make_floor(r), x), e.tm.make_number(2));
    // Made in statements of their own: the dump declares them in the order
    // they were made, which the arguments of one call would leave open.
    const Term_* a = e.tm.make_constant(e.tm.make_symbol("a", u));
    const Term_* b = e.tm.make_constant(e.tm.make_symbol("b", u));
    eq = e.tm.make_equal(a, b);
    def = e.tm.make_and(e.atom("p"), e.atom("q"));
    // Variables are numbered as proxies are made: p 0, le 1, the one without atom 2, def 3, eq 4
    // and fl 5. The expected script names these literals in trail order, so reordering the
    // statements here changes it.
    int p = e.var("p");
    std::vector<Lit> unit = {mk_lit(p, true)};
    e.s->add_clause_inplace(unit);
    e.s->new_decision_level();
    e.s->unchecked_enqueue(mk_lit(v(le)), dpll::CRef_Undef);
    e.s->unchecked_enqueue(mk_lit(e.s->new_var()), dpll::CRef_Undef);  // no atom
    e.s->new_decision_level();
    e.s->unchecked_enqueue(mk_lit(v(def), true), dpll::CRef_Undef);
    e.s->unchecked_enqueue(mk_lit(v(eq), true), dpll::CRef_Undef);
    e.s->unchecked_enqueue(mk_lit(v(fl)), dpll::CRef_Undef);
  }
  int v(const Term_* t) {
    int var;
    e.s->make_proxy(t, var);
    return var;
  }
  std::string dump(bool only_theory_atoms) {
    std::ostringstream out;
    e.s->dump_trail_smtlib(out, only_theory_atoms, true);
    return out.str();
  }
};

TEST(DpllDumpTest, TrailScript) {
  TrailScript t;
  const std::string decls =
      "(declare-sort |U| 0)\n(declare-fun x () Int)\n(declare-fun r () Real)\n"
      "(declare-fun q () Bool)\n(declare-fun a () |U|)\n(declare-fun b () |U|)\n";
  auto id = [](const Term_* a) { return std::to_string(a->get_id()); };
  std::string theory_lines = ";;  id: " + id(t.le) + ", lit: 1\n(assert (<= x 3))\n" +
                             ";;  id: " + id(t.eq) + ", lit: ~4\n(assert (not (= a b)))\n" +
                             ";;  id: " + id(t.fl) +
                             ", lit: 5\n(assert (<= (ite q (to_int r) x) 2))\n";
  // Definitions stand behind fresh constants, made unique in every dump.
  std::string full = t.dump(false);
  const Term_* p = t.e.atom("p");
  // The definition lies between le and eq on the trail, so the theory lines are cut at eq to
  // insert it. Variable 2 has no atom and yields no line.
  EXPECT_EQ(full, decls + "(declare-fun p () Bool)\n(declare-fun _v_ () Bool)\n" +
                      ";;  id: " + id(p) + ", lit: ~0\n(assert (not p))\n" +
                      theory_lines.substr(0, theory_lines.find(";;  id: " + id(t.eq))) +
                      ";;  id: " + id(t.def) + ", lit: ~3\n(assert (not _v_))\n" +
                      theory_lines.substr(theory_lines.find(";;  id: " + id(t.eq))) +
                      "(check-sat)\n");
  // Without the Boolean literals, the declarations of p and of the fresh constant disappear too,
  // but q stays because fl contains it.
  EXPECT_EQ(t.dump(true), decls + theory_lines + "(check-sat)\n");
  // The first dump took the name _v_, so this one has to move on to the next. The theory-only dump
  // in between used up none, so the order of the three dumps matters.
  EXPECT_NE(t.dump(false).find("(assert (not _v__0))\n"), std::string::npos);

  // The script reads back to the conjunction of the trail's literals.
  SmtLib2Parser reader(&t.e.tm, false);
  std::istringstream in(full);
  const Term_* read = reader.parse(in);
  TermManager& tm = t.e.tm;
  const Term_* v = tm.make_constant(tm.make_symbol("_v_", tm.bool_type));
  const Term_* expected = tm.true_term;
  // Terms are compared by pointer, so the conjunction is built up literal by literal in the order
  // of the script's assertions.
  for (const Term_* l : {tm.make_not(p), t.le, tm.make_not(v), tm.make_not(t.eq), t.fl})
    expected = tm.make_and(expected, l);
  EXPECT_EQ(read, expected);
}

// A literal propagated by a learnt clause whose clauses were all satisfied
// before it is written commented out, only when asked and filtering is on.
TEST(DpllDumpTest, TrailScriptGhosts) {
  for (bool filtering : {false, true}) {
    TermEngine e;
    // This option stays on in both rounds, so a filter exists either way and the difference in
    // output comes from ghost_filtering alone.
    e.config.dpll.minimize_model = true;
    e.config.dpll.ghost_filtering = filtering;
    e.make();
    int a = e.var("a"), b = e.var("b"), c = e.var("c");
    // Once c and a are true, one clause forces b and the other ~b, so propagation ends in a
    // conflict. Resolving the two on b gives ~c | ~a. After the jump back to the level of c this
    // learnt clause makes a false, which puts ~a on the trail with a learnt reason.
    for (bool nb : {false, true}) {
      std::vector<Lit> cl = {mk_lit(c, true), mk_lit(a, true), mk_lit(b, nb)};
      e.s->add_clause_inplace(cl);
    }
    e.s->new_decision_level();
    e.s->unchecked_enqueue(mk_lit(c), dpll::CRef_Undef);
    e.s->new_decision_level();
    e.s->unchecked_enqueue(mk_lit(a), dpll::CRef_Undef);
    dpll::CRef confl = e.s->propagate();
    ASSERT_NE(confl, dpll::CRef_Undef);
    ASSERT_TRUE(e.s->backjump_and_learn(confl));
    ASSERT_EQ(e.s->value(a), l_False);
    ASSERT_TRUE(e.s->arena()[e.s->reason(a)].learnt());
    std::string tail = ", lit: ~" + std::to_string(a) + "\n";
    std::string id = std::to_string(e.atom("a")->get_id());
    for (bool show : {false, true}) {
      std::ostringstream out;
      e.s->dump_trail_smtlib(out, false, show);
      std::string line = show && filtering ? ";; GHOST id: " + id + tail + ";; (assert (not a))\n"
                                           : ";;  id: " + id + tail + "(assert (not a))\n";
      EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
    }
  }
}

}  // namespace
}  // namespace zelk::dpll_test
