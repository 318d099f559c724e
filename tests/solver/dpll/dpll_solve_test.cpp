// Deciding clause sets: random formulas against brute force, assumptions
// and final conflicts, push/add/solve/pop scripts, budgets, restarts,
// reduction and the resolution proof of a contradiction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "dpll_test_util.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/dpll/dpllproof.hpp"

namespace zelk::dpll_test {
namespace {

void check_model(const DpllSolver& s, const Clauses& cs) {
  for (const auto& c : cs) ASSERT_TRUE(model_satisfies(s, c));
}

TEST(DpllSolveTest, RandomFormulasAgreeWithBruteForce) {
  std::mt19937 rng(2024);
  int sat = 0, unsat = 0;
  for (int round = 0; round < 3000; ++round) {
    int vars = 1 + static_cast<int>(rng() % (round < 2900 ? 12 : 20));
    int clauses = static_cast<int>(rng() % (5 * vars + 2));
    Clauses cs = random_cnf(rng, vars, clauses, 1 + static_cast<int>(rng() % 4));
    Engine e(vars);
    // Vary the settings that change the search paths.
    e.config.dpll.restart_strategy = round % 4;
    e.config.dpll.glucose_var_activity = round % 3 == 1;
    e.config.dpll.glucose_learnt_minimization = round % 5 == 2;
    e.config.dpll.analysis_switch = round % 7 != 3;
    e.config.dpll.branching_random_frequency = round % 2 ? 0.3 : 0.001;
    e.make(vars);
    e.add(cs);
    bool expected = brute_sat(cs, vars);
    ASSERT_EQ(e.s->solve(), expected) << "round " << round;
    if (expected) {
      check_model(*e.s, cs);
      ++sat;
    } else {
      ++unsat;
    }
    // A second solve on the same engine gives the same answer.
    ASSERT_EQ(e.s->solve(), expected) << "round " << round;
  }
  EXPECT_GT(sat, 500);
  EXPECT_GT(unsat, 500);
}

TEST(DpllSolveTest, LargerRandomThreeSatKeepsAnswersAndModels) {
  // Near the threshold, big enough for restarts, reductions and compaction.
  std::mt19937 rng(99);
  for (int round = 0; round < 6; ++round) {
    int vars = 20;
    Clauses cs = random_cnf(rng, vars, 85, 3);
    Engine e(vars);
    e.add(cs);
    bool expected = brute_sat(cs, vars);
    ASSERT_EQ(e.s->solve(), expected);
    if (expected) check_model(*e.s, cs);
  }
  for (int round = 0; round < 3; ++round) {
    Clauses cs;
    for (int i = 0; i < 900; ++i) {
      std::vector<Lit> c;
      for (int k = 0; k < 3; ++k) {
        const bool sign = (rng() & 1) != 0;
        c.push_back(dpll::mk_lit(static_cast<int>(rng() % 210), sign));
      }
      cs.push_back(c);
    }
    Engine e(210);
    e.config.dpll.restart_strategy = round;
    e.make(210);
    e.add(cs);
    if (e.s->solve()) check_model(*e.s, cs);
    EXPECT_GT(e.s->get_stats().conflicts, 0u);
  }
}

TEST(DpllSolveTest, AssumptionsAndFinalConflicts) {
  std::mt19937 rng(5);
  int failed = 0;
  for (int round = 0; round < 1500; ++round) {
    int vars = 2 + static_cast<int>(rng() % 10);
    Clauses cs = random_cnf(rng, vars, static_cast<int>(rng() % (3 * vars)), 3);
    std::vector<Lit> assumptions;
    std::set<int> used;
    int k = static_cast<int>(rng() % (vars + 1));
    for (int i = 0; i < k; ++i) {
      int v = static_cast<int>(rng() % vars);
      if (used.insert(v).second) assumptions.push_back(dpll::mk_lit(v, rng() & 1));
    }
    Engine e(vars);
    e.add(cs);
    bool expected = brute_sat(cs, vars, assumptions);
    bool got = e.s->solve(assumptions);
    ASSERT_EQ(got, expected) << "round " << round;
    if (got) {
      check_model(*e.s, cs);
      for (Lit a : assumptions) ASSERT_TRUE(model_satisfies(*e.s, {a}));
      continue;
    }
    if (!brute_sat(cs, vars)) continue;  // the clauses alone are contradictory
    ++failed;
    // Only negated assumptions, and they contradict the clauses.
    std::vector<Lit> culprits;
    for (Lit l : e.s->get_conflict()) {
      Lit a = dpll::neg(l);
      ASSERT_NE(std::find(assumptions.begin(), assumptions.end(), a), assumptions.end());
      culprits.push_back(a);
    }
    ASSERT_FALSE(brute_sat(cs, vars, culprits)) << "round " << round;
    // The engine is usable afterwards.
    ASSERT_TRUE(e.s->solve());
  }
  EXPECT_GT(failed, 100);
}

TEST(DpllSolveTest, FinalConflictOfOneFalseAssumption) {
  Engine e(2);
  e.add({{dpll::mk_lit(0, true)}});
  EXPECT_FALSE(e.s->solve({dpll::mk_lit(1), dpll::mk_lit(0)}));
  EXPECT_EQ(e.s->get_conflict(), (std::vector<Lit>{dpll::mk_lit(0, true)}));
}

TEST(DpllSolveTest, PushAddSolvePopScriptsAgreePerLevel) {
  std::mt19937 rng(77);
  for (int script = 0; script < 300; ++script) {
    int vars = 2 + static_cast<int>(rng() % 9);
    Engine e(vars);
    std::vector<Clauses> levels(1);
    for (int step = 0; step < 30; ++step) {
      int action = static_cast<int>(rng() % 10);
      if (action < 2) {
        e.s->push_backtrack_point();
        levels.emplace_back();
      } else if (action < 4 && levels.size() > 1) {
        e.s->pop_backtrack_point();
        levels.pop_back();
      } else if (action < 7) {
        Clauses c = random_cnf(rng, vars, 1 + static_cast<int>(rng() % 3), 3);
        e.add(c);
        levels.back().insert(levels.back().end(), c.begin(), c.end());
      } else {
        Clauses all;
        for (const auto& l : levels) all.insert(all.end(), l.begin(), l.end());
        bool expected = brute_sat(all, vars);
        ASSERT_EQ(e.s->solve(), expected) << "script " << script << " step " << step;
        if (expected) check_model(*e.s, all);
      }
    }
  }
}

// Propagation reads literal values from a table kept beside the variables'
// values; every step that assigns or unassigns (search, backjumps, solves
// that keep their trail, pops that undo level-0 facts) must keep the two
// equal, or propagation would see stale values.
TEST(DpllSolveTest, LiteralValuesFollowTheirVariablesThroughScripts) {
  auto agree = [](const DpllSolver& s) {
    for (int v = 0; v < s.num_vars(); ++v)
      for (bool negated : {false, true}) {
        if (s.value_lit(dpll::mk_lit(v, negated)) != (s.value(v) ^ negated)) return false;
      }
    return true;
  };
  struct Row {
    int restart_strategy;
    int preprocessor_mode;
    bool keep_trail;
  };
  for (const Row row : {Row{0, 0, true}, Row{3, 0, true}, Row{0, 1, false}, Row{2, 2, false},
                        Row{0, 1, true}, Row{2, 2, true}}) {
    std::mt19937 rng(91 + static_cast<unsigned>(row.restart_strategy + 5 * row.preprocessor_mode));
    for (int script = 0; script < 60; ++script) {
      const int vars = 3 + static_cast<int>(rng() % 10);
      Engine e;
      e.config.dpll.restart_strategy = row.restart_strategy;
      e.config.dpll.preprocessor.mode = row.preprocessor_mode;
      e.make(vars);
      std::vector<Clauses> levels(1);
      for (int step = 0; step < 40; ++step) {
        const int action = static_cast<int>(rng() % 10);
        if (action < 2) {
          e.s->push_backtrack_point();
          levels.emplace_back();
        } else if (action < 4 && levels.size() > 1) {
          e.s->pop_backtrack_point();
          levels.pop_back();
        } else if (action < 7) {
          Clauses c = random_cnf(rng, vars, 1 + static_cast<int>(rng() % 4), 3);
          e.add(c);
          levels.back().insert(levels.back().end(), c.begin(), c.end());
        } else {
          Clauses all;
          for (const auto& l : levels) all.insert(all.end(), l.begin(), l.end());
          const bool keep = row.keep_trail && action == 9;
          const bool expected = brute_sat(all, vars);
          ASSERT_EQ(e.s->solve(keep), expected)
              << "row " << row.restart_strategy << "/" << row.preprocessor_mode << " script "
              << script << " step " << step;
          // A solve that keeps its trail builds no model.
          if (expected && !keep) {
            for (const auto& c : all)
              ASSERT_TRUE(model_satisfies(*e.s, c))
                  << "row " << row.restart_strategy << "/" << row.preprocessor_mode << " script "
                  << script << " step " << step;
          }
        }
        ASSERT_TRUE(agree(*e.s)) << "row " << row.restart_strategy << "/" << row.preprocessor_mode
                                 << " script " << script << " step " << step;
      }
    }
  }
}

// Push/add/solve/pop scripts, mostly with the preprocessor on, each small
// enough to follow by hand, that once got a wrong answer or a model breaking
// a clause. Steps are separated by ';': a clause (variables from 1, '-'
// negates), "push", "pop", "solve" or "keep" (a solve that keeps its trail).
// Every answer is checked against brute force and every model of a plain
// solve against all clauses of the open levels. A script may name a variable
// the engine never decides (as the eager bit-vector bits are): only the
// clauses can give it its value, so a clause that is unit unnoticed leaves it
// unassigned and breaks the model.
TEST(DpllSolveTest, PreprocessedScriptsAgreeWithBruteForce) {
  struct Script {
    const char* what;
    int preprocessor_mode;
    int restart_strategy;
    int vars;
    const char* steps;
    int undecided = 0;  // from 1; 0: every variable is decided
  };
  const Script scripts[] = {
      {"a unit resolvent contradicting the root", 1, 0, 6,
       "2 -4; -3; 6; -1; solve; solve; -2 -4; -2 4; 2 4; solve"},
      {"a unit on an eliminated variable, then a contradiction under a point", 1, 0, 11,
       "9; -10; 3; 7; 5; 4; solve; solve; 1; push; -1; push; pop; solve; pop; solve"},
      {"a clause unit on an eliminated variable under a point", 2, 2, 10,
       "1; -5; -7; 3 -9; 10; -2; push; solve; solve; -9; solve; 9; push; 9 7; solve; pop; solve"},
      {"units over eliminated variables under a point", 2, 2, 6,
       "1 -3; -5 3; -5 1; -2; 6; -1 3; solve; 5; -1 -3; push; -3; solve; pop; solve"},
      {"a saved clause coming back false above level 0", 2, 2, 7,
       "-6 -2 3; 2 1; 5 4; 5; 6 -4; -1 -4; solve; solve; 2; -4; push; solve; 6; -3 4; push; "
       "solve; push; pop; -3; pop; solve"},
      {"a queued unit clause reordered by propagation", 1, 0, 11,
       "11 -7; -11 1; -3; 9; 4 -5; -8; -1 4; 10 -4; solve; solve; 5; push; push; 10; 1; push; "
       "solve; pop; pop; -10; pop; solve"},
      {"eliminated variables coming back over a kept trail", 1, 0, 12,
       "-1; -3; 4; 10; push; -5; -12; solve; solve; pop; keep; 9 8; solve"},
      {"a saved clause satisfied only by an eliminated variable", 2, 2, 9,
       "2 -4; -7; 5; 2 1 4; 8; solve; solve; -1; solve"},
      {"a unit repeating its literal over a kept trail, then a pop", 1, 0, 3,
       "-3; keep; 2 -1; -2 -2; solve; 1; push; 3 -2; push; pop; keep; pop; push; solve"},
      {"the same under the other preprocessor mode and restarts", 2, 3, 3,
       "-3; keep; 2 -1; -2 -2; solve; 1; push; 3 -2; push; pop; keep; pop; push; solve"},
      {"clauses repeating a literal over a kept trail", 2, 0, 3,
       "solve; keep; 3 3 1; push; solve; solve; solve; -1 -1 -3; solve; -3; solve"},
      {"an empty point opened and closed over a preprocessed solve", 1, 0, 10,
       "push; -4; 10; push; 7 7; 4 8 -1; 9 -6; solve; 4 -6 -7; push; pop; solve; 6; 1 -9 -6; solve"},
      {"the same under the other preprocessor mode and restarts", 2, 3, 10,
       "push; -4; 10; push; 7 7; 4 8 -1; 9 -6; solve; 4 -6 -7; push; pop; solve; 6; 1 -9 -6; solve"},
      {"an eliminated variable implied by a kept learnt clause", 1, 0, 8,
       "-8 7; 2; 3; 7 4 8; solve; -7 -4; solve; -7; solve"},
      {"a set-aside clause coming back false at the root at a pop", 1, 2, 5,
       "-2 -3; 1; 3 5; push; pop; 3 4; solve; solve; -4 -5; 2; push; -4; solve; pop; solve"},
      {"a strengthened resolvent dropped when its variable is restored", 2, 2, 7,
       "-2 3; -7 -5; -4 -1; -7 1 -3; 7 2 -3; -6 -7; 4 5 -2; solve; -4 -1; 3 5; -5 6; 6 5 -2; "
       "-6 1 2; solve; 6 -4; -5 -2 -6; solve; -3; solve"},
      {"a clause subsumed through a literal implied by the clause itself", 2, 0, 3,
       "push; push; -1 -2; -3 2; -2 -1; push; 1 2; push; pop; 1 -2; solve; push; 3 1; push; "
       "solve; pop; solve; -1 -3; solve"},
      {"a unit at a backtrack root watched on a literal false at level 0", 1, 0, 12,
       "-8 -11; -4; 8; push; 3; -10; solve; 11 10 -12; push; solve; -9; push; solve; 12; solve"},
      {"a clause over a kept trail watched on a literal false at level 0", 0, 2, 3,
       "-3; keep; -2 3 -1; 2; solve", 1},
      {"the same under the preprocessor", 1, 3, 7, "-7; keep; 1 7 -2; 2; solve", 1},
      {"an eliminated variable that alone fixed an undecided one", 1, 2, 2,
       "-2 1; push; 1; solve; solve; pop; 2 -1; solve", 1},
      {"a returned clause true only above its false literal", 1, 3, 2,
       "2 -1; -2 1; solve; solve; push; -2; push; -1; solve; pop; solve", 1},
      {"a set-aside clause coming back unit at an outer point at a pop", 2, 2, 3,
       "3; push; -1 -2; 2 -1; push; -1; solve; solve; pop; solve", 1},
      {"a clause strengthened true only above its false literal", 1, 0, 3,
       "2; push; solve; solve; -3 -1; 3 -1; push; -3; solve; pop; 3; solve", 1},
      {"the same under the other preprocessor mode and restarts", 2, 1, 3,
       "2; push; solve; solve; -3 -1; 3 -1; push; -3; solve; pop; 3; solve", 1},
  };
  // One lambda per script: a failed assertion ends that script only.
  auto run = [](const Script& script) {
    Engine e;
    e.config.dpll.preprocessor.mode = script.preprocessor_mode;
    e.config.dpll.restart_strategy = script.restart_strategy;
    e.make(script.vars);
    if (script.undecided != 0) e.s->set_decision_var(script.undecided - 1, false);
    std::vector<Clauses> levels(1);
    std::istringstream steps(script.steps);
    std::string step;
    int index = 0;
    while (std::getline(steps, step, ';')) {
      std::istringstream words(step);
      std::string first;
      words >> first;
      const std::string where = std::string(script.what) + ", step " + std::to_string(index++);
      if (first == "push") {
        e.s->push_backtrack_point();
        levels.emplace_back();
      } else if (first == "pop") {
        e.s->pop_backtrack_point();
        levels.pop_back();
      } else if (first == "solve" || first == "keep") {
        Clauses all;
        for (const auto& l : levels) all.insert(all.end(), l.begin(), l.end());
        const bool expected = brute_sat(all, script.vars);
        ASSERT_EQ(e.s->solve(first == "keep"), expected) << where;
        if (expected && first == "solve") {
          for (const auto& c : all) ASSERT_TRUE(model_satisfies(*e.s, c)) << where;
        }
      } else {
        std::vector<Lit> c;
        std::istringstream lits(step);
        for (int x; lits >> x;) c.push_back(dpll::mk_lit(std::abs(x) - 1, x < 0));
        e.add({c});
        levels.back().push_back(c);
      }
    }
  };
  for (const Script& script : scripts) run(script);
}

// After a solve that kept its trail, added clauses are sorted under that
// trail, where true and false literals have no order: a clause may then be
// watched on two literals false at level 0 and still need a later literal.
TEST(DpllSolveTest, ClausesAddedOverAKeptTrailStayWatched) {
  const Lit x0 = dpll::mk_lit(0), x1 = dpll::mk_lit(1), x2 = dpll::mk_lit(2), x3 = dpll::mk_lit(3);
  const std::vector<std::vector<Lit>> orders = {
      {x0, x2, x3}, {x2, x0, x3}, {x0, x3, x2}, {x3, x0, x2}};
  for (int mode : {0, 1, 2})
    for (const auto& order : orders) {
      Engine e;
      e.config.dpll.preprocessor.mode = mode;
      e.make(4);
      // x1 at level 0, and with it x0 and x2 false at level 0.
      e.add({{x1}, {dpll::neg(x0), dpll::neg(x1)}, {dpll::neg(x2), dpll::neg(x1)}});
      ASSERT_TRUE(e.s->solve({x3}, true)) << "mode " << mode;
      // x3 is true on the kept trail, x0 and x2 false: (x0 x2 x3) needs x3,
      // which the second clause forbids.
      e.add({order, {dpll::neg(x3), dpll::neg(x1)}});
      EXPECT_FALSE(e.s->solve()) << "mode " << mode << " order " << order[0] << order[1];
    }
}

// A clause added at a backtrack root that is unit there must be watched on
// its false literal of the highest level: a backjump below that level that
// keeps the lower false literal would otherwise leave the clause unit again,
// once the points are redone, without implying its last literal. A variable
// that is never decided then stays unassigned and the model breaks the
// clause; a decided one only costs a later conflict, so the open literal is
// not a decision variable here.
TEST(DpllSolveTest, UnitAtABacktrackRootImpliesAgainAfterABackjump) {
  const Lit x = dpll::mk_lit(0), y = dpll::mk_lit(1), z = dpll::mk_lit(2);
  const Lit u = dpll::mk_lit(3), v = dpll::mk_lit(4), w = dpll::mk_lit(5);
  for (int phase : {0, 1})
    for (int restart_strategy : {0, 2}) {
      Engine e;
      e.config.dpll.branching_initial_phase = phase;
      e.config.dpll.restart_strategy = restart_strategy;
      e.make(6);
      e.s->set_decision_var(dpll::var(y), false);
      e.s->push_backtrack_point();
      // Level 1: x false. Deciding u true, or v false, conflicts on clauses
      // of this level only, so the learnt clause sends the search back to
      // level 1 whichever phase it tries first.
      const Clauses outer = {{dpll::neg(x)},
                             {dpll::neg(u), w},
                             {dpll::neg(u), dpll::neg(w)},
                             {v, w},
                             {v, dpll::neg(w)}};
      e.add(outer);
      e.s->push_backtrack_point();
      // Level 2: z false; (x y z) is unit on y with x false at level 1 and
      // z false at level 2.
      const Clauses inner = {{dpll::neg(z)}, {x, y, z}};
      e.add(inner);
      Clauses all = outer;
      all.insert(all.end(), inner.begin(), inner.end());
      ASSERT_TRUE(e.s->solve()) << "phase " << phase << " restarts " << restart_strategy;
      check_model(*e.s, all);
      EXPECT_TRUE(e.s->get_model_value(dpll::var(y)) == l_True)
          << "phase " << phase << " restarts " << restart_strategy;
    }
}

// What an outer point implies must stay implied through pushes, pops and
// solves: a variable that is never decided is only ever assigned by that
// implication. A push after a solve enqueues the older point's literal again
// without propagating it (a pop straight after must leave it to be
// propagated), and opens the new point's level on top (implications found
// there later would go with a cancel to the older level).
TEST(DpllSolveTest, OuterPointImplicationsReachAnUndecidedVariable) {
  const Lit y = dpll::mk_lit(0);
  // After a push and the clause (y): s solve, p push, o pop.
  for (const char* steps : {"spos", "spsps", "spsos", "spspos", "sppsos"})
    for (int mode : {0, 1}) {
      Engine e;
      e.config.dpll.preprocessor.mode = mode;
      e.make(1);
      e.s->set_decision_var(dpll::var(y), false);
      e.s->push_backtrack_point();
      e.add({{y}});
      const std::string where = std::string(steps) + " mode " + std::to_string(mode);
      for (const char* step = steps; *step != 0; ++step) {
        if (*step == 'p') {
          e.s->push_backtrack_point();
        } else if (*step == 'o') {
          e.s->pop_backtrack_point();
        } else {
          ASSERT_TRUE(e.s->solve()) << where;
          EXPECT_TRUE(e.s->get_model_value(dpll::var(y)) == l_True) << where << " at " << step - steps;
        }
      }
    }
}

TEST(DpllSolveTest, ContradictoryLevelAnswersAtOnceUntilItsPop) {
  Engine e(2);
  e.add({{0, 2}});
  e.s->push_backtrack_point();
  e.add({{1}, {3}});
  EXPECT_FALSE(e.s->solve());
  std::uint64_t decisions = e.s->get_stats().decisions;
  EXPECT_FALSE(e.s->solve());
  EXPECT_EQ(e.s->get_stats().decisions, decisions);
  e.s->pop_backtrack_point();
  EXPECT_TRUE(e.s->solve());
  EXPECT_EQ(e.s->num_vars(), 2);
}

TEST(DpllSolveTest, SolveLimitedOnPigeonholeIsUndecided) {
  Engine e(8 * 7);
  e.add(pigeonhole(7));
  EXPECT_EQ(e.s->solve_limited({}, 50, 0, 0), l_Undef);
  EXPECT_LE(e.s->get_stats().conflicts, 51u);
  EXPECT_EQ(e.s->solve_limited({}, 0, 0, 0), l_False);
  Engine f(5 * 4);
  f.add(pigeonhole(4));
  EXPECT_EQ(f.s->solve_limited({}, 0, 0, 3), l_Undef);
  EXPECT_EQ(f.s->solve_limited({}, 0, 0, 0), l_False);
}

std::vector<std::uint64_t> restart_points(int strategy) {
  Engine e;
  e.config.dpll.restart_strategy = strategy;
  e.config.dpll.branching_random_frequency = 0;
  e.make(11 * 10);
  std::ostringstream out;
  e.s->logger().set_stream(out);
  e.s->logger().set_verbosity(2);
  e.s->logger().enable_section("DPLL");
  e.add(pigeonhole(10));
  e.s->solve_limited({}, 3000, 0, 0);
  std::vector<std::uint64_t> points;
  const std::string key = "restarting (after ";
  std::string s = out.str();
  for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1))
    points.push_back(std::stoull(s.substr(at + key.size())));
  return points;
}

TEST(DpllSolveTest, RestartSequences) {
  std::vector<std::uint64_t> p0 = restart_points(0);
  ASSERT_GE(p0.size(), 5u);
  std::vector<std::uint64_t> d0;
  for (std::size_t i = 1; i < 5; ++i) d0.push_back(p0[i] - p0[i - 1]);
  EXPECT_EQ(d0, (std::vector<std::uint64_t>{200, 300, 450, 675}));
  std::vector<std::uint64_t> p1 = restart_points(1);
  ASSERT_GE(p1.size(), 8u);
  std::vector<std::uint64_t> d1;
  for (std::size_t i = 1; i < 8; ++i) d1.push_back(p1[i] - p1[i - 1]);
  EXPECT_EQ(d1, (std::vector<std::uint64_t>{200, 200, 400, 200, 200, 400, 800}));
  EXPECT_EQ(DpllSolver::luby(7), 4.0);
  EXPECT_EQ(DpllSolver::luby(15), 8.0);
  EXPECT_EQ(DpllSolver::luby(14), 4.0);
}

TEST(DpllSolveTest, ReductionKeepsGlueOneAndTwo) {
  std::mt19937 rng(3);
  Engine e(250);
  Clauses cs = random_cnf(rng, 250, 1065, 3);
  for (auto& c : cs)
    while (c.size() < 3) {
      const bool sign = (rng() & 1) != 0;
      c.push_back(dpll::mk_lit(static_cast<int>(rng() % 250), sign));
    }
  e.add(cs);
  ASSERT_EQ(e.s->solve_limited({}, 3000, 0, 0), l_Undef);
  auto snapshot = [&](std::set<std::int32_t>& low, std::size_t& others) {
    low.clear();
    others = 0;
    for (auto c : e.s->learnt_clause_list()) {
      const auto& cl = e.s->arena()[c];
      if (cl.lbd() == 1 || cl.lbd() == 2)
        low.insert(cl.id());
      else
        ++others;
    }
  };
  std::set<std::int32_t> low_before, low_after;
  std::size_t others_before, others_after;
  snapshot(low_before, others_before);
  ASSERT_GT(low_before.size(), 0u);
  ASSERT_GT(others_before, 10u);
  int removed = e.s->reduce_db();
  snapshot(low_after, others_after);
  EXPECT_EQ(low_before, low_after);
  EXPECT_GE(removed, static_cast<int>(others_before / 2) - static_cast<int>(low_before.size()));
  EXPECT_EQ(static_cast<std::size_t>(removed), others_before - others_after);
  // The engine still decides correctly after reduction and compaction.
  e.s->collect_garbage();
  if (e.s->solve()) check_model(*e.s, cs);
}

TEST(DpllSolveTest, ReduceWithoutLearntClausesLogsZero) {
  Engine e(2);
  std::ostringstream out;
  e.s->logger().set_stream(out);
  e.s->logger().set_verbosity(2);
  e.s->logger().enable_section("DPLL");
  EXPECT_EQ(e.s->reduce_db(), 0);
  EXPECT_EQ(out.str(), "reduced clause db (removed 0 / 0 learnt clauses)\n");
}

TEST(DpllSolveTest, ClauseAdditionAtTheRoot) {
  Engine e(3);
  std::vector<Lit> taut = {0, 1};
  EXPECT_EQ(e.s->add_clause_inplace(taut), dpll::CRef_Undef);
  EXPECT_TRUE(e.s->problem_clauses().empty());
  std::vector<Lit> rep = {0, 0, 2};
  auto c = e.s->add_clause_inplace(rep);
  ASSERT_NE(c, dpll::CRef_Undef);
  EXPECT_EQ(e.s->arena()[c].size(), 2u);
  // x false at level 0: (x, y) enqueues y without a clause.
  Engine f(2);
  f.add({{1}});
  std::vector<Lit> xy = {0, 2};
  EXPECT_EQ(f.s->add_clause_inplace(xy), dpll::CRef_Undef);
  EXPECT_EQ(f.s->value(1), l_True);
  EXPECT_EQ(f.s->reason(1), dpll::CRef_Undef);
  // With unsat cores the clause stays, as (y, x), and is y's reason.
  Engine g;
  g.config.unsat_core_generation = 1;
  g.make(2);
  g.add({{1}});
  std::vector<Lit> xy2 = {0, 2};
  auto k = g.s->add_clause_inplace(xy2);
  ASSERT_NE(k, dpll::CRef_Undef);
  EXPECT_EQ(g.s->arena()[k][0], 2);
  EXPECT_EQ(g.s->arena()[k][1], 0);
  EXPECT_EQ(g.s->reason(1), k);
}

TEST(DpllSolveTest, ResolutionChainOfAContradiction) {
  Engine e;
  e.config.proof_generation = true;
  e.make(2);
  Lit x = dpll::mk_lit(0), y = dpll::mk_lit(1);
  std::vector<Lit> c1 = {x}, c2 = {dpll::neg(x), y}, c3 = {dpll::neg(y)};
  auto k1 = e.s->add_clause_inplace(c1);
  auto k2 = e.s->add_clause_inplace(c2);
  auto k3 = e.s->add_clause_inplace(c3);
  EXPECT_FALSE(e.s->solve());
  auto* chain = dynamic_cast<dpll::proof::BooleanResolutionChain*>(e.s->get_unsat_proof());
  ASSERT_NE(chain, nullptr);
  auto* start = dynamic_cast<dpll::proof::ClauseHyp*>(chain->start());
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->cref(), k3);
  ASSERT_EQ(chain->steps().size(), 2u);
  EXPECT_EQ(chain->steps()[0].first, y);
  EXPECT_EQ(chain->steps()[0].second, e.s->get_proof_of(k2));
  EXPECT_EQ(chain->steps()[1].first, x);
  EXPECT_EQ(chain->steps()[1].second, e.s->get_proof_of(k1));
  std::ostringstream out;
  e.s->print_proof(out);
  EXPECT_EQ(out.str(), "TODO\n");
}

TEST(DpllSolveTest, ProofsOfRandomContradictionsUnderPoints) {
  // Learning, assumption units and backtrack points with proof logging on:
  // every unsatisfiable answer leaves a proof; nothing leaks (sanitizers).
  std::mt19937 rng(31);
  for (int round = 0; round < 200; ++round) {
    int vars = 3 + static_cast<int>(rng() % 8);
    Engine e;
    e.config.proof_generation = true;
    e.make(vars);
    bool pushed = round % 2 == 1;
    if (pushed) e.s->push_backtrack_point();
    Clauses cs = random_cnf(rng, vars, 5 * vars, 3);
    e.add(cs);
    bool expected = brute_sat(cs, vars);
    ASSERT_EQ(e.s->solve(), expected);
    if (!expected) {
      EXPECT_NE(e.s->get_unsat_proof(), nullptr);
    }
    if (pushed) {
      e.s->pop_backtrack_point();
      EXPECT_TRUE(e.s->solve());
    }
  }
  Engine none;
  std::ostringstream out;
  none.s->print_proof(out);
  EXPECT_EQ(out.str(), "ERROR, NO UNSAT PROOF!\n");
}

struct StopAfter : TerminationTest {
  mutable int calls = 0;
  int limit;
  explicit StopAfter(int l) : limit(l) {}
  void operator()() const override {
    if (++calls >= limit) throw terminated("user-requested termination");
  }
};

TEST(DpllSolveTest, TerminationTestStopsTheSearch) {
  Engine e(9 * 8);
  e.add(pigeonhole(8));
  StopAfter stop(50);
  e.s->set_termination_test(&stop);
  EXPECT_THROW(e.s->solve(), TerminationTest::terminated);
  EXPECT_EQ(stop.calls, 50);
}

TEST(DpllSolveTest, StoringAHypothesisAgainReleasesTheOldProof) {
  Engine e;
  e.config.proof_generation = true;
  e.make(2);
  std::vector<Lit> c = {0, 2};
  auto k = e.s->add_clause_inplace(c);
  zelk::proof::Proof* first = e.s->get_proof_of(k);
  first->keep();
  e.s->store_hyp_proof(k);
  EXPECT_NE(e.s->get_proof_of(k), first);
  EXPECT_EQ(first->refcount(), 1);  // only ours is left: the table let go
  first->release();
  EXPECT_EQ(e.s->arena()[k].refs(), 2u);  // the list and the new leaf; the old leaf let go too
}

}  // namespace
}  // namespace zelk::dpll_test
