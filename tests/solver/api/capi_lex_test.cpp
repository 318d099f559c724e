// Lexicographic optimisation through the C interface: the unified and the
// iterated engines against brute force on seeded problems over small
// integer boxes, each optimum attained by the final model and no
// lexicographically better assignment left for a fresh plain environment;
// the iterated engine's stop at an unbounded objective, and floating-point
// objectives (whose infinities are attained) ranked alike by every engine;
// terminations that leave the backtrack depth as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "capi_linear_problems.hpp"
#include "optilintova.h"

namespace capi_lex {

using namespace linear_problems;


// The lexicographic optimum over x, y, z in 0..3; empty when infeasible.
std::vector<int> brute_force(const Problem& p) {
  std::vector<int> best;
  for (int m = 0; m < 64; ++m) {
    const int v[kVars] = {m & 3, (m >> 2) & 3, (m >> 4) & 3};
    bool ok = true;
    for (const Linear& h : p.hard) ok = ok && eval(h, v) <= h.bound;
    if (!ok) continue;
    // Minimise the signed values lexicographically.
    std::vector<int> key;
    for (const Objective& o : p.objectives) key.push_back(o.maximize ? -eval(o.term, v) : eval(o.term, v));
    if (best.empty() || key < best) best = key;
  }
  for (std::size_t i = 0; i < best.size(); ++i) {
    if (p.objectives[i].maximize) best[i] = -best[i];
  }
  return best;
}


std::string text(zelk_term t) { return term_text(t); }

zelk_env make_opt_env(const char* engine, const char* strategy = nullptr) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "opt.priority", "lex");
  zelk_set_option(cfg, "opt.lex.engine", engine);
  if (strategy != nullptr) zelk_set_option(cfg, "opt.strategy", strategy);
  zelk_env env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

// Whether a fresh plain environment finds an assignment lexicographically
// better than `values`.
int better_exists(const Problem& p, const std::vector<int>& values) {
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  Terms t(env);
  t.assert_hard(p);
  zelk_term better = zelk_make_false(env);
  zelk_term ties = zelk_make_true(env);
  for (std::size_t i = 0; i < values.size(); ++i) {
    zelk_term o = t.linear(p.objectives[i].term);
    zelk_term v = t.num(values[i]);
    zelk_term strictly = p.objectives[i].maximize ? zelk_make_not(env, zelk_make_leq(env, o, v))
                                                  : zelk_make_not(env, zelk_make_leq(env, v, o));
    better = zelk_make_or(env, better, zelk_make_and(env, ties, strictly));
    ties = zelk_make_and(env, ties, zelk_make_equal(env, o, v));
  }
  zelk_assert_formula(env, better);
  const int r = zelk_solve(env);
  zelk_destroy_env(env);
  return r;
}

TEST(CapiLex, UnifiedAndIteratedAgreeWithBruteForce) {
  for (int n : {2, 3}) {
    for (std::uint64_t seed = 1; seed <= 15; ++seed) {
      const Problem p = random_problem(seed * 7 + static_cast<std::uint64_t>(n), n);
      const std::vector<int> expected = brute_force(p);
      for (const char* engine : {"uni", "ite"}) {
        const std::string where = std::to_string(n) + "/" + std::to_string(seed) + "/" + engine;
        zelk_env env = make_opt_env(engine);
        Terms t(env);
        t.assert_hard(p);
        std::vector<zelk_objective> os;
        std::vector<zelk_term> terms;
        for (const Objective& o : p.objectives) {
          terms.push_back(t.linear(o.term));
          os.push_back(o.maximize ? zelk_make_maximize(env, terms.back())
                                  : zelk_make_minimize(env, terms.back()));
          ASSERT_EQ(zelk_assert_objective(env, os.back()), 0) << zelk_last_error_message(env);
        }
        const zelk_result r = zelk_solve(env);
        if (expected.empty()) {
          EXPECT_EQ(r, ZELK_UNSAT) << where;
        } else {
          ASSERT_EQ(r, ZELK_SAT) << where << " " << zelk_last_error_message(env);
          std::vector<int> got;
          for (std::size_t i = 0; i < os.size(); ++i) {
            EXPECT_EQ(zelk_objective_result(env, os[i]), 3) << where;
            got.push_back(std::stoi(text(
                zelk_objective_value_term(env, os[i], ZELK_OPTIMUM, zelk_term{}, zelk_term{}))));
            // The environment's model after the check attains every optimum.
            EXPECT_EQ(text(zelk_get_model_value(env, terms[i])), std::to_string(got.back()))
                << where;
          }
          EXPECT_EQ(got, expected) << where;
          EXPECT_EQ(better_exists(p, got), ZELK_UNSAT) << where;
        }
        EXPECT_EQ(zelk_num_backtrack_points(env), 0u) << where;
        for (zelk_objective o : os) zelk_destroy_objective(env, o);
        zelk_destroy_env(env);
      }
    }
  }
}

TEST(CapiLex, IteratedStopsAtAnUnboundedObjective) {
  zelk_env env = make_opt_env("ite");
  zelk_term x = zelk_make_constant(env, zelk_declare_function(env, "x", zelk_get_rational_type(env)));
  zelk_term y = zelk_make_constant(env, zelk_declare_function(env, "y", zelk_get_rational_type(env)));
  // min x + y with x <= 10 and y < 4: unbounded below.
  zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_number(env, "10")));
  zelk_assert_formula(env, zelk_make_not(env, zelk_make_leq(env, zelk_make_number(env, "4"), y)));
  zelk_objective ox = zelk_make_minimize(env, zelk_make_plus(env, x, y));
  zelk_objective oy = zelk_make_minimize(env, y);
  ASSERT_EQ(zelk_assert_objective(env, ox), 0);
  ASSERT_EQ(zelk_assert_objective(env, oy), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
  capi_test::expect_model_satisfies_assertions(env);
  EXPECT_EQ(zelk_objective_value_is_minus_inf(env, ox, ZELK_OPTIMUM), 1);
  EXPECT_EQ(zelk_objective_result(env, oy), -1);
  zelk_destroy_objective(env, ox);
  zelk_destroy_objective(env, oy);
  zelk_destroy_env(env);
}

// Floating-point objectives ranked alike by both engines under every
// floating-point engine, on a first and on a repeated check: an infinite
// optimum is a value its model attains, so the iterated engine pins it and
// goes on as the unified one does; and the first optimum stays pinned while
// the bit engines optimise the next objective. Each optimum is the
// environment's model's value, and a fresh environment with the earlier
// optima pinned finds the objective better than its optimum unsat and
// equal to it sat.
TEST(CapiLex, FloatingPointOptimaAreRankedAlikeByEveryEngine) {
  struct Row {
    const char* what;
    const char* script;
    std::vector<std::pair<const char*, bool>> objectives;  // term, maximise
    std::vector<const char*> optima;
  };
  const Row rows[] = {
      {"an infinite first optimum",
       "(declare-fun f0 () (_ FloatingPoint 5 11))(declare-fun f1 () (_ FloatingPoint 5 11))"
       "(assert (fp.leq ((_ to_fp 5 11) RNE 0.5) f1))",
       {{"f0", true}, {"f1", false}},
       {"(_ +oo 5 11)", "((_ to_fp 5 11) RNE 0.5)"}},
      {"a rounded root, then the least operand that gives it",
       "(declare-fun f0 () (_ FloatingPoint 5 11))"
       "(assert (fp.leq ((_ to_fp 5 11) RNE 0.0010004) f0))"
       "(assert (fp.gt f0 (fp.sub RNE f0 f0)))",
       {{"(fp.sqrt RTZ (fp.abs f0))", true}, {"f0", false}},
       {"((_ to_fp 5 11) RNE 255.875)", "((_ to_fp 5 11) RNE 65504.0)"}},
  };
  for (const Row& row : rows) {
    for (const char* fp_engine : {"ofpbs", "ofpbls", "omt"}) {
      for (const char* lex_engine : {"uni", "ite"}) {
        SCOPED_TRACE(std::string(row.what) + " [" + fp_engine + ", " + lex_engine + "]");
        zelk_config cfg = zelk_create_config();
        zelk_set_option(cfg, "model_generation", "true");
        zelk_set_option(cfg, "opt.priority", "lex");
        zelk_set_option(cfg, "opt.lex.engine", lex_engine);
        ASSERT_EQ(zelk_set_option(cfg, "opt.theory.fp.engine", fp_engine), 0);
        zelk_env env = zelk_create_opt_env(cfg);
        zelk_destroy_config(cfg);
        const zelk_term facts = zelk_from_smtlib2(env, row.script);
        ASSERT_FALSE(ZELK_ERROR_TERM(facts)) << zelk_last_error_message(env);
        ASSERT_EQ(zelk_assert_formula(env, facts), 0);
        std::vector<zelk_term> terms;
        std::vector<zelk_objective> os;
        for (const auto& [text, maximize] : row.objectives) {
          terms.push_back(zelk_from_string(env, text));
          os.push_back(maximize ? zelk_make_maximize(env, terms.back())
                                : zelk_make_minimize(env, terms.back()));
          ASSERT_EQ(zelk_assert_objective(env, os.back()), 0) << zelk_last_error_message(env);
        }
        for (int check = 0; check < 2; ++check) {
          SCOPED_TRACE(check == 0 ? "first check" : "repeated check");
          const zelk_result r = zelk_solve(env);
          EXPECT_EQ(r, ZELK_SAT) << zelk_last_error_message(env);
          if (r != ZELK_SAT) break;
          zelk_term pinned = zelk_make_true(env);
          for (std::size_t i = 0; i < os.size(); ++i) {
            const int result = zelk_objective_result(env, os[i]);
            EXPECT_EQ(result, 3) << i;
            if (result != 3) break;
            const zelk_term v =
                zelk_objective_value_term(env, os[i], ZELK_OPTIMUM, zelk_term{}, zelk_term{});
            EXPECT_EQ(text(v), text(zelk_from_string(env, row.optima[i]))) << i;
            EXPECT_EQ(text(zelk_get_model_value(env, terms[i])), text(v)) << i;
            const zelk_term better = row.objectives[i].second ? zelk_make_fp_lt(env, v, terms[i])
                                                              : zelk_make_fp_lt(env, terms[i], v);
            const zelk_term equal = zelk_make_fp_equal(env, terms[i], v);
            EXPECT_EQ(capi_test::fresh_answer(env, {facts, pinned, better}), ZELK_UNSAT)
                << i << " better";
            EXPECT_EQ(capi_test::fresh_answer(env, {facts, pinned, equal}), ZELK_SAT) << i << " equal";
            pinned = zelk_make_and(env, pinned, equal);
          }
        }
        for (zelk_objective o : os) zelk_destroy_objective(env, o);
        zelk_destroy_env(env);
      }
    }
  }
}

int stop_after(void* data) {
  int* left = static_cast<int*>(data);
  return --*left < 0 ? 1 : 0;
}

// The script's assertions, then one objective per goal in order; fewer
// objectives than goals where a step failed (the failure is reported here).
template <class Goals>
std::vector<zelk_objective> assert_script_and_goals(zelk_env env, const char* script, const Goals& goals) {
  zelk_term hard = zelk_from_smtlib2(env, script);
  if (ZELK_ERROR_TERM(hard)) {
    ADD_FAILURE() << zelk_last_error_message(env);
    return {};
  }
  if (zelk_assert_formula(env, hard) != 0) {
    ADD_FAILURE() << zelk_last_error_message(env);
    return {};
  }
  std::vector<zelk_objective> os;
  for (const auto& g : goals) {
    zelk_term t = zelk_from_string(env, g.term);
    os.push_back(g.maximize ? zelk_make_maximize(env, t) : zelk_make_minimize(env, t));
    if (zelk_assert_objective(env, os.back()) != 0) {
      ADD_FAILURE() << zelk_last_error_message(env);
      os.pop_back();
      return os;
    }
  }
  return os;
}

TEST(CapiLex, TerminationKeepsTheBacktrackDepth) {
  const Problem p = random_problem(5, 3);
  for (const char* engine : {"uni", "ite"}) {
    for (int budget : {1, 5, 20, 80}) {
      zelk_env env = make_opt_env(engine);
      Terms t(env);
      t.assert_hard(p);
      zelk_push_backtrack_point(env);
      std::vector<zelk_objective> os;
      for (const Objective& o : p.objectives) {
        os.push_back(zelk_make_minimize(env, t.linear(o.term)));
        ASSERT_EQ(zelk_assert_objective(env, os.back()), 0);
      }
      int left = budget;
      zelk_set_termination_test(env, stop_after, &left);
      const zelk_result r = zelk_solve(env);
      if (budget == 1) {
        EXPECT_EQ(r, ZELK_UNKNOWN) << engine;
      }
      EXPECT_EQ(zelk_num_backtrack_points(env), 1u) << engine << " " << budget;
      // The environment stays usable: without the test the check finishes.
      zelk_set_termination_test(env, nullptr, nullptr);
      EXPECT_NE(zelk_solve(env), ZELK_UNKNOWN) << engine << " " << budget << " "
                                              << zelk_last_error_message(env);
      EXPECT_EQ(zelk_num_backtrack_points(env), 1u) << engine << " " << budget;
      for (zelk_objective o : os) zelk_destroy_objective(env, o);
      zelk_destroy_env(env);
    }
  }
}

// Stopped before anything reached the engine, with no backtrack point of the
// caller's: the engine's own point comes off cleanly.
TEST(CapiLex, AStopAtTheFirstPollLeavesTheEnvironmentUsable) {
  const Problem p = random_problem(5, 3);
  for (const char* engine : {"uni", "ite"}) {
    zelk_env env = make_opt_env(engine);
    Terms t(env);
    t.assert_hard(p);
    std::vector<zelk_objective> os;
    for (const Objective& o : p.objectives) {
      os.push_back(zelk_make_minimize(env, t.linear(o.term)));
      ASSERT_EQ(zelk_assert_objective(env, os.back()), 0);
    }
    int left = 0;
    zelk_set_termination_test(env, stop_after, &left);
    EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN) << engine;
    EXPECT_EQ(zelk_num_backtrack_points(env), 0u) << engine;
    zelk_set_termination_test(env, nullptr, nullptr);
    EXPECT_NE(zelk_solve(env), ZELK_UNKNOWN) << engine << " " << zelk_last_error_message(env);
    for (zelk_objective o : os) zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

// Real objectives whose optima are attained, but whose strict cuts models
// an infinitesimal inside them can meet for ever, each step smaller than the
// last: both engines end at the same optima, the next check gives them
// again, and a fresh environment confirms each one (better than it, with
// the objectives before it pinned at theirs, is unsat; equal to it is sat).
TEST(CapiLex, AttainedRealOptimaEndInBothEnginesAndAgainOnTheNextCheck) {
  struct Goal {
    bool maximize;
    const char* term;
    const char* optimum;
  };
  struct Case {
    const char* script;
    std::vector<Goal> goals;
  };
  const Case cases[] = {
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(assert (<= x0 5.0))"
       "(assert (<= (+ (* (- 2.0) x0) (* (- 2.0) x1)) (- 13.0)))",
       {{false, "(+ (* (/ (- 2) 3) x0) (* 3.0 x1))", "7/6"},
        {true, "(- (* 2.0 x0) (* 3.0 x1))", "11/2"},
        {false, "(* (- 3.0) x1)", "-9/2"}}},
      // Two branches, the better one reached from either.
      {"(declare-fun x () Real)(declare-fun y () Real)(assert (<= 0.0 y))(assert (<= y 5.0))"
       "(assert (<= x 8.0))(assert (or (<= (+ x (* 3.0 y)) 4.0) (<= (+ (* 2.0 x) y) 18.0)))",
       {{true, "(+ x y)", "23/2"}, {true, "(- y (* 3.0 x))", "-29/2"}}},
  };
  for (const Case& c : cases) {
    for (const char* engine : {"uni", "ite"}) {
      SCOPED_TRACE(std::string(engine) + " " + c.script);
      zelk_env env = make_opt_env(engine);
      const std::vector<zelk_objective> os = assert_script_and_goals(env, c.script, c.goals);
      ASSERT_EQ(os.size(), c.goals.size());
      // A never-ending search is stopped, and then fails below.
      int left = 20000000;
      zelk_set_termination_test(env, stop_after, &left);
      for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(zelk_solve(env), ZELK_SAT) << round << " " << zelk_last_error_message(env);
        capi_test::expect_model_satisfies_assertions(env);
        for (std::size_t i = 0; i < os.size(); ++i) {
          EXPECT_EQ(zelk_objective_result(env, os[i]), 3) << round << " " << i;
          EXPECT_EQ(text(zelk_objective_value_term(env, os[i], ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
                    c.goals[i].optimum)
              << round << " " << i;
        }
      }
      for (zelk_objective o : os) zelk_destroy_objective(env, o);
      zelk_destroy_env(env);
    }
    // The optima confirmed apart from any engine.
    zelk_config cfg = zelk_create_config();
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_term hard = zelk_from_smtlib2(env, c.script);
    ASSERT_EQ(zelk_assert_formula(env, hard), 0);
    for (std::size_t k = 0; k < c.goals.size(); ++k) {
      const Goal& g = c.goals[k];
      zelk_term t = zelk_from_string(env, g.term);
      zelk_term v = zelk_make_number(env, g.optimum);
      zelk_push_backtrack_point(env);
      zelk_assert_formula(env, zelk_make_not(env, g.maximize ? zelk_make_leq(env, t, v)
                                                             : zelk_make_leq(env, v, t)));
      EXPECT_EQ(zelk_solve(env), ZELK_UNSAT) << "better than " << g.optimum;
      zelk_pop_backtrack_point(env);
      // Pinned for the objectives after it.
      zelk_assert_formula(env, zelk_make_equal(env, t, v));
      EXPECT_EQ(zelk_solve(env), ZELK_SAT) << "equal to " << g.optimum;
    }
    zelk_destroy_env(env);
  }
}

struct StrictGoal {
  bool maximize;
  const char* term;
};

struct StrictCase {
  const char* script;
  std::vector<StrictGoal> goals;
  // The optima with the infinitesimal written EPS; empty where only the
  // agreement is asked for.
  std::vector<std::string> optima;
};

// Two checks of the case in one environment of the engine (and the
// strategy, when given), each model evaluated against the assertions and
// each optimum compared with the case's and with `first`, which the first
// answer fills when it is empty.
void expect_same_optima_twice(const StrictCase& c, const char* engine, const char* strategy,
                              std::vector<std::string>& first) {
  zelk_env env = make_opt_env(engine, strategy);
  const std::vector<zelk_objective> os = assert_script_and_goals(env, c.script, c.goals);
  EXPECT_EQ(os.size(), c.goals.size());
  zelk_term eps = zelk_make_constant(env, zelk_declare_function(env, "EPS", zelk_get_rational_type(env)));
  // A never-ending search is stopped, and then fails below.
  int left = 20000000;
  zelk_set_termination_test(env, stop_after, &left);
  for (int round = 0; round < 2 && os.size() == c.goals.size(); ++round) {
    if (zelk_solve(env) != ZELK_SAT) {
      ADD_FAILURE() << round << " " << zelk_last_error_message(env);
      break;
    }
    capi_test::expect_model_satisfies_assertions(env);
    for (std::size_t i = 0; i < os.size(); ++i) {
      EXPECT_EQ(zelk_objective_result(env, os[i]), 3) << round << " " << i;
      const std::string v = text(zelk_objective_value_term(env, os[i], ZELK_OPTIMUM, zelk_term{}, eps));
      if (!c.optima.empty()) {
        EXPECT_EQ(v, c.optima[i]) << round << " " << i;
      }
      if (first.size() < os.size()) {
        first.push_back(v);
      } else {
        EXPECT_EQ(v, first[i]) << round << " " << i;
      }
    }
  }
  for (zelk_objective o : os) zelk_destroy_objective(env, o);
  zelk_destroy_env(env);
}

// Real optima no model attains (strict): each model holds a stand-in a
// little past the limit, another one on each search path. Both engines
// report the limits themselves, the same on the next check, so the second
// objective is optimised against the first one's limit, not against
// whichever stand-in came up. Where the second objective gains from
// leaving the first one's limit, the answer is only close to the limit,
// but still the same on every check and in both engines.
TEST(CapiLex, StrictRealOptimaAreTheSameOnEveryCheckAndInBothEngines) {
  const StrictCase cases[] = {
      {"(declare-fun r0 () Real)(declare-fun r1 () Real)(declare-fun r2 () Real)"
       "(declare-fun r3 () Real)(declare-fun b2 () Bool)"
       "(assert (< (+ (* 4.0 r1) (* (- 1.0) r3)) 6.0))(assert (= (* (- 3.0) r2) (+ r1 r3 r0)))"
       "(assert (and (or (= (+ (* (- 4.0) r2) (* (- 1.0) r2) (* 3.0 r2)) (- 4.0)) b2)"
       "  (or (= (* (- 4.0) r0) (+ (* (- 2.0) r3) (* (- 1.0) r2))) (< (+ r0 r3) (- 1.0)))))"
       "(assert (= r2 r3))",
       {{false, "(* 3.0 r3)"}, {false, "(+ r0 r3)"}},
       {"(`+_rat` EPS -9/10)", "(`+_rat` EPS -21/40)"}},
      {"(declare-fun x () Real)(declare-fun y () Real)(assert (< x 1.0))(assert (<= y x))",
       {{true, "x"}, {true, "y"}},
       {"(`+_rat` 1 (`*_rat` -1 EPS))", "(`+_rat` 1 (`*_rat` -1 EPS))"}},
      // The second objective is best a step away from the first one's limit.
      {"(declare-fun x () Real)(declare-fun y () Real)(assert (< x 1.0))(assert (<= (* 2.0 x) y))",
       {{true, "x"}, {true, "(- y)"}},
       {}},
  };
  for (const StrictCase& c : cases) {
    std::vector<std::string> first;
    for (const char* engine : {"uni", "ite"}) {
      SCOPED_TRACE(std::string(engine) + " " + c.script);
      expect_same_optima_twice(c, engine, nullptr, first);
    }
  }
}

// Objectives after an optimum no model attains are optimised with that
// objective held within one model epsilon (10^-6) of its limit: their optima
// are exact for that window, whatever model the earlier searches stopped at.
// The iterated engine's hint for the next objective (not worse than in the
// last model) used to narrow the window whenever that model came close to
// the next objective's own limit, and the objectives after it then moved
// with the strategy's path.
TEST(CapiLex, LaterOptimaAreExactForTheWindowOfAnEarlierUnattainedOptimum) {
  const StrictCase cases[] = {
      // r1 > -17 unattained, held at r1 <= -17 + 1/4000000; the second
      // objective pins r1 there; the third is unattained (r3 >= -14 through
      // r4 >= -20), and the last one's limit follows from r1's window.
      {"(declare-fun r0 () Real)(declare-fun r1 () Real)(declare-fun r2 () Real)"
       "(declare-fun r3 () Real)(declare-fun r4 () Real)"
       "(assert (<= (- 20.0) r4))(assert (< (- r3 r1) 3.0))"
       "(assert (= (and (<= (- r0 r4) (- 2.0)) (>= (- r0 r2) 3.0)) (not (< r0 3.0))))"
       "(assert (= (> r0 2.0) (not (>= (- r3 r4) 6.0))))(assert (<= r0 1.0))"
       "(assert (and (< r2 4.0) (< (- r3 r2) (- 6.0))))",
       {{false, "(* 4.0 r1)"},
        {true, "(* (/ 2 3) r1)"},
        {true, "(+ (* (- (/ 2 3)) r2) (* (- (/ 2 3)) r3) (* (- (/ 1 3)) r2))"},
        {false, "(* (- 1.0) r4)"}},
       {"(`+_rat` EPS -68)", "-67999999/6000000", "(`+_rat` 52/3 (`*_rat` -1 EPS))",
        "(`+_rat` EPS 79999999/4000000)"}},
      // Every model has y within 10^-7 of its limit, inside the window: the
      // last objective spans what the assertions leave of the window.
      {"(declare-fun n () Int)(declare-fun y () Real)(assert (< 0.9999999 y))(assert (< y 1.0))"
       "(assert (<= 0 n))(assert (<= n 3))",
       {{true, "n"}, {true, "y"}, {false, "y"}},
       {"3", "(`+_rat` 1 (`*_rat` -1 EPS))", "(`+_rat` 9999999/10000000 EPS)"}},
      // The same from below, the last objective maximised.
      {"(declare-fun n () Int)(declare-fun y () Real)(assert (< (- 1.0) y))(assert (< y (- 0.9999999)))"
       "(assert (<= 0 n))(assert (<= n 3))",
       {{false, "n"}, {false, "y"}, {true, "(* 2.0 y)"}},
       {"0", "(`+_rat` -1 EPS)", "(`+_rat` -9999999/5000000 (`*_rat` -1 EPS))"}},
  };
  for (const StrictCase& c : cases) {
    std::vector<std::string> first;
    for (const char* strategy : {"lin", "bin", "ada"}) {
      for (const char* engine : {"uni", "ite"}) {
        SCOPED_TRACE(std::string(strategy) + " " + engine + " " + c.script);
        expect_same_optima_twice(c, engine, strategy, first);
      }
    }
  }
}

}  // namespace capi_lex
