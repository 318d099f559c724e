// Pareto fronts through the C interface, one point per incremental check
// or all of them through a handler, under both Pareto engines.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "capi_linear_problems.hpp"
#include "optilintova.h"
#include "solver/base/qnumber.hpp"

namespace capi_pareto {

std::string text(zelk_term t) { return term_text(t); }

const char* const kEngines[] = {"lex", "gia"};

struct ParetoEnv {
  explicit ParetoEnv(bool callback = false, const char* engine = "lex",
                     const char* print_model = "true") {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "opt.par.print_model", print_model);
    zelk_set_option(cfg, "opt.priority", "par");
    zelk_set_option(cfg, "opt.par.engine", engine);
    if (callback) zelk_set_option(cfg, "opt.par.mode", "callback");
    env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~ParetoEnv() {
    if (!ZELK_ERROR_OBJECTIVE(ox)) zelk_destroy_objective(env, ox);
    if (!ZELK_ERROR_OBJECTIVE(oy)) zelk_destroy_objective(env, oy);
    zelk_destroy_env(env);
  }
  // x and y in 0..3 with x + y <= 3, both maximised: the front is (0,3),
  // (1,2), (2,1), (3,0).
  void square_front() {
    x = int_var("x", 0, 3);
    y = int_var("y", 0, 3);
    zelk_assert_formula(env, zelk_make_leq(env, zelk_make_plus(env, x, y), num(3)));
    ox = zelk_make_maximize(env, x);
    oy = zelk_make_maximize(env, y);
    zelk_assert_objective(env, ox);
    zelk_assert_objective(env, oy);
  }
  zelk_term int_var(const char* name, int lo, int hi) {
    zelk_term v =
        zelk_make_constant(env, zelk_declare_function(env, name, zelk_get_integer_type(env)));
    zelk_assert_formula(env, zelk_make_leq(env, num(lo), v));
    zelk_assert_formula(env, zelk_make_leq(env, v, num(hi)));
    return v;
  }
  zelk_term num(int v) { return zelk_make_number(env, std::to_string(v).c_str()); }
  zelk_env env;
  zelk_term x{}, y{};
  zelk_objective ox{}, oy{};
};

TEST(CapiPareto, IncrementalChecksWalkTheFront) {
  for (const char* engine : kEngines) {
    SCOPED_TRACE(engine);
    ParetoEnv p(false, engine);
    p.square_front();
    const zelk_term x = p.x, y = p.y;
    const zelk_objective ox = p.ox;
    const std::set<std::pair<std::string, std::string>> front = {
        {"0", "3"}, {"1", "2"}, {"2", "1"}, {"3", "0"}};
    for (int round = 0; round < 2; ++round) {
      std::set<std::pair<std::string, std::string>> seen;
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(zelk_solve(p.env), ZELK_SAT) << zelk_last_error_message(p.env);
        const auto point = std::make_pair(text(zelk_get_model_value(p.env, x)),
                                          text(zelk_get_model_value(p.env, y)));
        EXPECT_TRUE(seen.insert(point).second) << point.first << "," << point.second;
        EXPECT_EQ(
            text(zelk_objective_value_term(p.env, ox, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
            point.first);
      }
      EXPECT_EQ(seen, front);
      // Exhausted: unsat, then the next check starts over.
      EXPECT_EQ(zelk_solve(p.env), ZELK_UNSAT);
    }
    // A new formula restarts the enumeration: after one point, x >= 2 leaves
    // the two points with x >= 2, both found again.
    ASSERT_EQ(zelk_solve(p.env), ZELK_SAT);
    zelk_assert_formula(p.env, zelk_make_leq(p.env, p.num(2), x));
    std::set<std::string> xs;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(zelk_solve(p.env), ZELK_SAT);
      xs.insert(text(zelk_get_model_value(p.env, x)));
    }
    EXPECT_EQ(xs, (std::set<std::string>{"2", "3"}));
    EXPECT_EQ(zelk_solve(p.env), ZELK_UNSAT);
  }
}

// Between two incremental checks the caller sees its own assertions only,
// whatever the engine keeps for the walk: the list of assertions and the
// number of backtrack points are the caller's, a check under assumptions
// is not cut by the points already found (assuming a point found earlier
// is satisfiable, and the objectives then answer for that point; the walk
// under those assumptions, a front of that one point, ends at the next
// check under them and starts over at the one after), and the point's
// model stays. The walk then goes on to the same front.
TEST(CapiPareto, CallsBetweenChecksSeeTheCallersAssertions) {
  enum Between { kNothing, kCountPoints, kListAssertions, kAssumePoint };
  const Between kinds[] = {kNothing, kCountPoints, kListAssertions, kAssumePoint};
  for (const char* engine : kEngines) {
    for (Between between : kinds) {
      SCOPED_TRACE(std::string(engine) + " " + std::to_string(between));
      ParetoEnv p(false, engine);
      p.square_front();
      const zelk_term x = p.x, y = p.y;
      std::size_t asserted = 0;
      zelk_free(zelk_get_asserted_formulas(p.env, &asserted));
      std::set<std::pair<std::string, std::string>> seen;
      std::pair<std::string, std::string> first;
      int assumed_checks = 0;
      zelk_result r;
      for (int k = 0; (r = zelk_solve(p.env)) == ZELK_SAT && k < 5; ++k) {
        const auto point = std::make_pair(text(zelk_get_model_value(p.env, x)),
                                          text(zelk_get_model_value(p.env, y)));
        EXPECT_TRUE(seen.insert(point).second) << point.first << "," << point.second;
        if (k == 0) first = point;
        switch (between) {
          case kNothing:
            break;
          case kCountPoints:
            EXPECT_EQ(zelk_num_backtrack_points(p.env), 0u);
            break;
          case kListAssertions: {
            std::size_t n = 0;
            zelk_free(zelk_get_asserted_formulas(p.env, &n));
            EXPECT_EQ(n, asserted);
            break;
          }
          case kAssumePoint: {
            // The first point, which every later step has cut off.
            const zelk_term first_x = p.num(std::stoi(first.first));
            const zelk_term first_y = p.num(std::stoi(first.second));
            const zelk_term at_x = zelk_make_equal(p.env, x, first_x);
            const zelk_term at_y = zelk_make_equal(p.env, y, first_y);
            zelk_term assumed[] = {at_x, at_y};
            const bool ends = assumed_checks++ % 2 == 1;
            EXPECT_EQ(zelk_solve_with_assumptions(p.env, assumed, 2),
                      ends ? ZELK_UNSAT : ZELK_SAT);
            if (ends) break;
            // The objectives answer for the point under the assumptions, not
            // for the walk's last one.
            EXPECT_EQ(text(zelk_objective_value_term(p.env, p.ox, ZELK_OPTIMUM, zelk_term{},
                                                     zelk_term{})),
                      first.first);
            EXPECT_EQ(text(zelk_objective_value_term(p.env, p.oy, ZELK_OPTIMUM, zelk_term{},
                                                     zelk_term{})),
                      first.second);
            break;
          }
        }
        if (between != kAssumePoint) {
          // The point's model is still the environment's.
          EXPECT_EQ(text(zelk_get_model_value(p.env, x)), point.first);
          EXPECT_EQ(text(zelk_get_model_value(p.env, y)), point.second);
        }
      }
      EXPECT_EQ(r, ZELK_UNSAT) << zelk_last_error_message(p.env);
      EXPECT_EQ(seen, (std::set<std::pair<std::string, std::string>>{
                          {"0", "3"}, {"1", "2"}, {"2", "1"}, {"3", "0"}}));
      EXPECT_EQ(zelk_num_backtrack_points(p.env), 0u);
    }
  }
}

TEST(CapiPareto, OneObjectiveAnswersItsOptimumThenUnsat) {
  for (const char* engine : kEngines) {
    SCOPED_TRACE(engine);
    ParetoEnv p(false, engine);
    zelk_term x = p.int_var("x", 0, 3);
    zelk_objective ox = zelk_make_maximize(p.env, x);
    ASSERT_EQ(zelk_assert_objective(p.env, ox), 0);
    for (zelk_result expected : {ZELK_SAT, ZELK_UNSAT, ZELK_SAT}) {
      EXPECT_EQ(zelk_solve(p.env), expected) << zelk_last_error_message(p.env);
    }
    EXPECT_EQ(text(zelk_get_model_value(p.env, x)), "3");
    zelk_destroy_objective(p.env, ox);
  }
}

// Counts the points and each point's objectives; stops after `stop_after`.
struct Seen {
  int points = 0;
  int stop_after = 100;
  int objectives = 0;
};

int count_points(zelk_objective_iterator objectives, zelk_model_iterator model, void* data) {
  auto* seen = static_cast<Seen*>(data);
  ++seen->points;
  zelk_objective o;
  while (zelk_objective_iterator_next(objectives, &o) == 0) ++seen->objectives;
  EXPECT_EQ(zelk_model_iterator_has_next(model), 1);
  return seen->points < seen->stop_after ? 1 : 0;
}

TEST(CapiPareto, CallbackModeHandsEveryPointToTheHandler) {
  struct Case {
    int stop_after;
    int points;
  };
  for (const char* engine : kEngines) {
    for (const Case c : {Case{1, 1}, Case{100, 4}}) {
      SCOPED_TRACE(engine);
      ParetoEnv p(true, engine);
      p.square_front();
      const zelk_term x = p.x, y = p.y;
      const zelk_objective ox = p.ox;
      // Without a handler the check is refused.
      EXPECT_EQ(zelk_solve(p.env), ZELK_UNKNOWN);
      EXPECT_EQ(std::string(zelk_last_error_message(p.env)),
                "pareto optimizer: pareto handler was not set.");
      Seen seen;
      seen.stop_after = c.stop_after;
      zelk_pareto_model_handler h = zelk_create_pareto_model_handler(count_points, &seen);
      ASSERT_EQ(zelk_set_pareto_model_handler(p.env, h), 0);
      ASSERT_EQ(zelk_solve(p.env), ZELK_SAT) << zelk_last_error_message(p.env);
      EXPECT_EQ(seen.points, c.points);
      EXPECT_EQ(seen.objectives, 2 * c.points);
      if (c.stop_after == 1) {
        // The check keeps the point the handler stopped at.
        const int vx = std::stoi(text(zelk_get_model_value(p.env, x)));
        const int vy = std::stoi(text(zelk_get_model_value(p.env, y)));
        EXPECT_EQ(vx + vy, 3);
      } else {
        EXPECT_EQ(zelk_objective_result(p.env, ox), -1);
      }
      // A handler made without a callback fails the check.
      zelk_pareto_model_handler none = zelk_create_pareto_model_handler(nullptr, nullptr);
      ASSERT_EQ(zelk_set_pareto_model_handler(p.env, none), 0);
      EXPECT_EQ(zelk_solve(p.env), ZELK_UNKNOWN);
      EXPECT_EQ(std::string(zelk_last_error_message(p.env)),
                "a model was found, but no zelk_opt_model_callback was set");
      ASSERT_EQ(zelk_unset_pareto_model_handler(p.env), 0);
      zelk_destroy_pareto_model_handler(none);
      zelk_destroy_pareto_model_handler(h);
    }
  }
}

// "opt.par.print_model" is stored and read by nothing: a walk in callback
// mode prints nothing and hands the same points, whatever it says.
TEST(CapiPareto, PrintModelOptionChangesNothing) {
  for (const char* print_model : {"true", "false"}) {
    SCOPED_TRACE(print_model);
    ParetoEnv p(true, "lex", print_model);
    p.square_front();
    Seen seen;
    zelk_pareto_model_handler h = zelk_create_pareto_model_handler(count_points, &seen);
    ASSERT_EQ(zelk_set_pareto_model_handler(p.env, h), 0);
    testing::internal::CaptureStdout();
    const zelk_result r = zelk_solve(p.env);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r, ZELK_SAT) << zelk_last_error_message(p.env);
    EXPECT_EQ(seen.points, 4);
    ASSERT_EQ(zelk_unset_pareto_model_handler(p.env), 0);
    zelk_destroy_pareto_model_handler(h);
  }
}

// ---- Seeded fronts against brute force ---------------------------------------

using namespace linear_problems;

// Whether `a` is at least as good as `b` everywhere and better somewhere.
bool dominates(const Problem& p, const std::vector<int>& a, const std::vector<int>& b) {
  bool better = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = p.objectives[i].maximize ? a[i] - b[i] : b[i] - a[i];
    if (d < 0) return false;
    better = better || d > 0;
  }
  return better;
}

// The objective vectors of the front over x, y, z in 0..3.
std::set<std::vector<int>> brute_front(const Problem& p) {
  std::vector<std::vector<int>> all;
  for (int m = 0; m < 64; ++m) {
    const int v[kVars] = {m & 3, (m >> 2) & 3, (m >> 4) & 3};
    bool ok = true;
    for (const Linear& h : p.hard) ok = ok && eval(h, v) <= h.bound;
    if (!ok) continue;
    std::vector<int> values;
    for (const Objective& o : p.objectives) values.push_back(eval(o.term, v));
    all.push_back(values);
  }
  std::set<std::vector<int>> front;
  for (const std::vector<int>& a : all) {
    bool dominated = false;
    for (const std::vector<int>& b : all) dominated = dominated || dominates(p, b, a);
    if (!dominated) front.insert(a);
  }
  return front;
}

// Whether a fresh plain environment finds an assignment dominating `values`.
int dominated_in_fresh_env(const Problem& p, const std::vector<int>& values) {
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  Terms t(env);
  t.assert_hard(p);
  zelk_term some_better = zelk_make_false(env);
  for (std::size_t i = 0; i < values.size(); ++i) {
    zelk_term o = t.linear(p.objectives[i].term);
    zelk_term v = t.num(values[i]);
    const bool max = p.objectives[i].maximize;
    zelk_assert_formula(env, max ? zelk_make_leq(env, v, o) : zelk_make_leq(env, o, v));
    some_better =
        zelk_make_or(env, some_better,
                     zelk_make_not(env, max ? zelk_make_leq(env, o, v) : zelk_make_leq(env, v, o)));
  }
  zelk_assert_formula(env, some_better);
  const int r = zelk_solve(env);
  zelk_destroy_env(env);
  return r;
}

TEST(CapiPareto, SeededFrontsEqualBruteForce) {
  for (const char* engine : kEngines) {
    for (int n : {2, 3}) {
      for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        const Problem p = random_problem(seed * 11 + static_cast<std::uint64_t>(n), n);
        const std::set<std::vector<int>> expected = brute_front(p);
        const std::string where =
            std::string(engine) + "/" + std::to_string(n) + "/" + std::to_string(seed);
        ParetoEnv pe(false, engine);
        Terms t(pe.env);
        t.assert_hard(p);
        std::vector<zelk_objective> os;
        std::vector<zelk_term> terms;
        for (const Objective& o : p.objectives) {
          terms.push_back(t.linear(o.term));
          os.push_back(o.maximize ? zelk_make_maximize(pe.env, terms.back())
                                  : zelk_make_minimize(pe.env, terms.back()));
          ASSERT_EQ(zelk_assert_objective(pe.env, os.back()), 0) << zelk_last_error_message(pe.env);
        }
        std::set<std::vector<int>> found;
        zelk_result r;
        // Every point is new, so the walk ends within the front's size.
        for (std::size_t k = 0; (r = zelk_solve(pe.env)) == ZELK_SAT && k <= expected.size(); ++k) {
          std::vector<int> values;
          int v[kVars];
          for (int i = 0; i < kVars; ++i) {
            v[i] =
                std::stoi(text(zelk_get_model_value(pe.env, t.vars[static_cast<std::size_t>(i)])));
          }
          for (std::size_t i = 0; i < os.size(); ++i) {
            // The point's model attains the value each objective reports.
            values.push_back(eval(p.objectives[i].term, v));
            EXPECT_EQ(text(zelk_objective_value_term(pe.env, os[i], ZELK_OPTIMUM, zelk_term{},
                                                     zelk_term{})),
                      std::to_string(values.back()))
                << where;
          }
          EXPECT_TRUE(found.insert(values).second) << where;
          EXPECT_EQ(dominated_in_fresh_env(p, values), ZELK_UNSAT) << where;
        }
        EXPECT_EQ(r, ZELK_UNSAT) << where << " " << zelk_last_error_message(pe.env);
        EXPECT_EQ(found, expected) << where;
        EXPECT_EQ(zelk_num_backtrack_points(pe.env), 0u) << where;
        for (zelk_objective o : os) zelk_destroy_objective(pe.env, o);
      }
    }
  }
}

// ---- Objectives without a finite optimum ---------------------------------------

// Maximising x >= 0 and y in 0..3, tied by `link` when set (y >= 2 forces
// x <= 10): the lexicographic Pareto engine optimises the unbounded x last
// and answers each point; with both x and y unbounded it gives up. The
// guided-improvement engine answers the points it reaches before an
// objective without a finite optimum, then gives up instead of improving
// for ever.
TEST(CapiPareto, UnboundedObjectives) {
  struct Point {
    bool x_unbounded;
    int x;  // when bounded
    int y;
  };
  struct Case {
    const char* name;
    const char* engine;
    bool link;
    bool y_bounded;
    std::vector<Point> front;  // in walking order
    zelk_result end;           // the answer after the last point
  };
  const Case cases[] = {
      {"independent", "lex", false, true, {{true, 0, 3}}, ZELK_UNSAT},
      {"linked", "lex", true, true, {{false, 10, 3}, {true, 0, 1}}, ZELK_UNSAT},
      {"two unbounded", "lex", false, false, {}, ZELK_UNKNOWN},
      {"independent", "gia", false, true, {}, ZELK_UNKNOWN},
      {"linked", "gia", true, true, {{false, 10, 3}}, ZELK_UNKNOWN},
      {"two unbounded", "gia", false, false, {}, ZELK_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.name);
    ParetoEnv p(false, c.engine);
    zelk_term xu =
        zelk_make_constant(p.env, zelk_declare_function(p.env, "x", zelk_get_integer_type(p.env)));
    zelk_term y =
        zelk_make_constant(p.env, zelk_declare_function(p.env, "y", zelk_get_integer_type(p.env)));
    zelk_assert_formula(p.env, zelk_make_leq(p.env, p.num(0), xu));
    zelk_assert_formula(p.env, zelk_make_leq(p.env, p.num(0), y));
    if (c.y_bounded) zelk_assert_formula(p.env, zelk_make_leq(p.env, y, p.num(3)));
    if (c.link) {
      // One term per statement: the order the terms are made in steers the
      // walk, and argument order differs between compilers.
      zelk_term x_small = zelk_make_leq(p.env, xu, p.num(10));
      zelk_term y_small = zelk_make_leq(p.env, y, p.num(1));
      zelk_assert_formula(p.env, zelk_make_or(p.env, y_small, x_small));
    }
    zelk_objective ox = zelk_make_maximize(p.env, xu);
    zelk_objective oy = zelk_make_maximize(p.env, y);
    ASSERT_EQ(zelk_assert_objective(p.env, ox), 0);
    ASSERT_EQ(zelk_assert_objective(p.env, oy), 0);
    for (const Point& pt : c.front) {
      ASSERT_EQ(zelk_solve(p.env), ZELK_SAT) << zelk_last_error_message(p.env);
      EXPECT_EQ(text(zelk_get_model_value(p.env, y)), std::to_string(pt.y));
      EXPECT_EQ(zelk_objective_value_is_unbounded(p.env, ox, ZELK_OPTIMUM), pt.x_unbounded ? 1 : 0);
      const int vx = std::stoi(text(zelk_get_model_value(p.env, xu)));
      if (pt.x_unbounded) {
        EXPECT_EQ(zelk_objective_value_is_plus_inf(p.env, ox, ZELK_OPTIMUM), 1);
        EXPECT_TRUE(!c.link || vx > 10) << vx;
      } else {
        EXPECT_EQ(vx, pt.x);
      }
    }
    EXPECT_EQ(zelk_solve(p.env), c.end) << zelk_last_error_message(p.env);
    EXPECT_EQ(zelk_num_backtrack_points(p.env), 0u);
    zelk_destroy_objective(p.env, ox);
    zelk_destroy_objective(p.env, oy);
  }
}

int stop_after(void* data) {
  int* left = static_cast<int*>(data);
  return --*left < 0 ? 1 : 0;
}

// A termination anywhere in a step leaves the backtrack depth as it was and
// restarts the walk, which then finds a point of the front again.
TEST(CapiPareto, TerminationKeepsTheBacktrackDepth) {
  for (const char* engine : kEngines) {
    for (int budget : {1, 5, 20, 80, 200}) {
      SCOPED_TRACE(std::string(engine) + " " + std::to_string(budget));
      ParetoEnv p(false, engine);
      zelk_push_backtrack_point(p.env);
      p.square_front();
      const zelk_term x = p.x, y = p.y;
      int left = budget;
      zelk_set_termination_test(p.env, stop_after, &left);
      const zelk_result r = zelk_solve(p.env);
      if (budget == 1) {
        EXPECT_EQ(r, ZELK_UNKNOWN);
      }
      EXPECT_EQ(zelk_num_backtrack_points(p.env), 1u);
      zelk_set_termination_test(p.env, nullptr, nullptr);
      ASSERT_EQ(zelk_solve(p.env), ZELK_SAT) << zelk_last_error_message(p.env);
      const int vx = std::stoi(text(zelk_get_model_value(p.env, x)));
      const int vy = std::stoi(text(zelk_get_model_value(p.env, y)));
      EXPECT_EQ(vx + vy, 3);
      EXPECT_EQ(zelk_num_backtrack_points(p.env), 1u);
    }
  }
}

// A termination in a later step of a walk (the walk's own backtrack point
// open since the earlier checks) also leaves the caller's depth, and the
// walk restarts and finds the whole front.
TEST(CapiPareto, TerminationLaterInTheWalkKeepsTheBacktrackDepth) {
  for (const char* engine : kEngines) {
    for (int budget : {1, 5, 20, 80}) {
      SCOPED_TRACE(std::string(engine) + " " + std::to_string(budget));
      ParetoEnv p(false, engine);
      zelk_push_backtrack_point(p.env);
      p.square_front();
      const zelk_term x = p.x, y = p.y;
      ASSERT_EQ(zelk_solve(p.env), ZELK_SAT);
      capi_test::expect_model_satisfies_assertions(p.env);
      ASSERT_EQ(zelk_solve(p.env), ZELK_SAT);
      capi_test::expect_model_satisfies_assertions(p.env);
      int left = budget;
      zelk_set_termination_test(p.env, stop_after, &left);
      const zelk_result r = zelk_solve(p.env);
      zelk_set_termination_test(p.env, nullptr, nullptr);
      if (budget == 1) {
        EXPECT_EQ(r, ZELK_UNKNOWN);
      }
      std::set<std::pair<std::string, std::string>> seen;
      if (r == ZELK_UNKNOWN) {
        EXPECT_EQ(zelk_num_backtrack_points(p.env), 1u);
        zelk_result next;
        for (int k = 0; (next = zelk_solve(p.env)) == ZELK_SAT && k < 5; ++k) {
          seen.insert(std::make_pair(text(zelk_get_model_value(p.env, x)),
                                     text(zelk_get_model_value(p.env, y))));
        }
        EXPECT_EQ(next, ZELK_UNSAT) << zelk_last_error_message(p.env);
        EXPECT_EQ(seen, (std::set<std::pair<std::string, std::string>>{
                            {"0", "3"}, {"1", "2"}, {"2", "1"}, {"3", "0"}}));
      }
      EXPECT_EQ(zelk_num_backtrack_points(p.env), 1u);
      ASSERT_EQ(zelk_pop_backtrack_point(p.env), 0);
      EXPECT_EQ(zelk_num_backtrack_points(p.env), 0u);
    }
  }
}

// Two Int objectives without a finite optimum that grow together along one
// ray (x1 going down), the problem of a fixed pivot step for each, and x0
// beside x0 + 1 (either pinned fixes the other, so each point the walk
// could hand out is dominated by the next): the boxed optimisation ends
// with both unbounded, and the same on the next check; a Pareto walk, which
// enumerates no front of several unbounded objectives, answers unknown with
// that reason in both engines and both modes. A search that never ends is
// stopped, and then fails the expectations.
TEST(CapiPareto, TwoObjectivesUnboundedAlongOneRay) {
  struct Case {
    const char* priority;
    const char* engine;
    bool callback;
  };
  const Case cases[] = {{"box", "lex", false}, {"par", "lex", false}, {"par", "lex", true},
                        {"par", "gia", false}, {"par", "gia", true}};
  struct Problem {
    const char* what;
    const char* script;
    const char* terms[2];
    const char* strategy;  // nullptr: the default
  };
  const Problem problems[] = {
      {"a pivot step for each",
       "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
       "(declare-fun p () Bool)(assert (<= 3 x2))(assert (<= x2 21))"
       "(assert (or (<= (+ (* 3 x0) (* 3 x1) (* 4 x2)) 29)"
       "            (>= (+ (* (- 3) x0) (* (- 2) x1) (* (- 4) x2)) 30)))"
       "(assert (<= (+ x0 (* 2 x1)) 5))(assert (=> p (<= (+ (* (- 4) x0) (* (- 1) x1)) 12)))",
       {"(+ (* (- 1) x0) (* (- 3) x1) x2)", "(+ x0 (* (- 2) x1) (* (- 2) x2))"},
       nullptr},
      {"one term and its successor",
       "(declare-fun x0 () Int)(assert (<= 0 x0))",
       {"x0", "(+ x0 1)"},
       nullptr},
      // Linear steps over Int: the first objective pinned at its stand-in
      // for infinity bounds the second, which would climb to it a model at
      // a time.
      {"a second objective bounded by the first",
       "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
       "(assert (<= 0 x0))(assert (<= 0 x1))(assert (<= 0 x2))(assert (<= (- x1 2) x0))",
       {"(+ x0 2)", "(* 2 x1)"},
       "lin"},
  };
  for (const Problem& problem : problems) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(problem.what) + ": " + c.priority + " " + c.engine +
                   (c.callback ? " callback" : ""));
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      zelk_set_option(cfg, "opt.priority", c.priority);
      zelk_set_option(cfg, "opt.par.engine", c.engine);
      if (c.callback) zelk_set_option(cfg, "opt.par.mode", "callback");
      if (problem.strategy != nullptr) zelk_set_option(cfg, "opt.strategy", problem.strategy);
      zelk_env env = zelk_create_opt_env(cfg);
      zelk_destroy_config(cfg);
      const zelk_term hard = zelk_from_smtlib2(env, problem.script);
      ASSERT_FALSE(ZELK_ERROR_TERM(hard)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, hard), 0);
      zelk_objective os[2];
      for (int i = 0; i < 2; ++i) {
        os[i] = zelk_make_maximize(env, zelk_from_string(env, problem.terms[i]));
        ASSERT_EQ(zelk_assert_objective(env, os[i]), 0) << zelk_last_error_message(env);
      }
      Seen seen;
      zelk_pareto_model_handler h = zelk_create_pareto_model_handler(count_points, &seen);
      if (c.callback) {
        ASSERT_EQ(zelk_set_pareto_model_handler(env, h), 0);
      }
      int left = 5000000;
      zelk_set_termination_test(env, stop_after, &left);
      for (int round = 0; round < 2; ++round) {
        const zelk_result r = zelk_solve(env);
        const std::string why = zelk_last_error_message(env);
        if (std::string(c.priority) == "box") {
          ASSERT_EQ(r, ZELK_SAT) << round << " " << why;
          capi_test::expect_model_satisfies_assertions(env);
          for (zelk_objective o : os)
            EXPECT_EQ(zelk_objective_value_is_plus_inf(env, o, ZELK_OPTIMUM), 1);
        } else {
          EXPECT_EQ(r, ZELK_UNKNOWN) << round;
          EXPECT_NE(why.find("finite optimum"), std::string::npos) << round << " " << why;
        }
      }
      EXPECT_EQ(seen.points, 0);
      for (zelk_objective o : os) zelk_destroy_objective(env, o);
      zelk_destroy_env(env);
      zelk_destroy_pareto_model_handler(h);
    }
  }
}

// A front of Real objectives that is a segment has a point for every real
// number along it; no walk enumerates it. The lexicographic engine hands out
// points one window (10^-6) apart, the first objective's coordinate a limit
// and the second optimised in the window below it, and reaches the end of
// the segment (here after 11 points); the guided improvement hands out
// points ever closer to the first, without end. Every point's model lies on
// the segment and holds the assertions; no point comes twice.
TEST(CapiPareto, ASegmentFrontIsWalkedInStepsOfTheWindow) {
  for (const char* engine : kEngines) {
    SCOPED_TRACE(engine);
    ParetoEnv p(false, engine);
    const zelk_term facts = zelk_from_smtlib2(
        p.env,
        "(declare-fun x () Real)(declare-fun y () Real)(assert (<= 0.0 x))(assert (<= 0.0 y))"
        "(assert (<= (+ x y) (/ 1 100000)))");
    ASSERT_EQ(zelk_assert_formula(p.env, facts), 0) << zelk_last_error_message(p.env);
    p.x = zelk_from_string(p.env, "x");
    p.y = zelk_from_string(p.env, "y");
    p.ox = zelk_make_maximize(p.env, p.x);
    p.oy = zelk_make_maximize(p.env, p.y);
    ASSERT_EQ(zelk_assert_objective(p.env, p.ox), 0);
    ASSERT_EQ(zelk_assert_objective(p.env, p.oy), 0);
    const zelk_term sum = zelk_make_plus(p.env, p.x, p.y);
    const std::string end = term_text(zelk_from_string(p.env, "(/ 1 100000)"));
    const bool lex = std::string(engine) == "lex";
    std::set<std::string> seen;
    for (int k = 0; k < (lex ? 11 : 6); ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(zelk_solve(p.env), ZELK_SAT) << zelk_last_error_message(p.env);
      capi_test::expect_model_satisfies_assertions(p.env);
      EXPECT_EQ(term_text(zelk_get_model_value(p.env, sum)), end);
      const std::string y = term_text(zelk_get_model_value(p.env, p.y));
      EXPECT_TRUE(seen.insert(y).second) << y;
      if (lex) {
        const zelk::QNumber step = zelk::QNumber::from_str(std::to_string(k) + "/1000000");
        EXPECT_EQ(zelk::QNumber::from_str(y), step) << y;
        EXPECT_EQ(zelk_objective_value_is_strict(p.env, p.ox, ZELK_OPTIMUM), k == 0 ? 0 : 1);
      }
    }
    if (lex) {
      EXPECT_EQ(zelk_solve(p.env), ZELK_UNSAT) << zelk_last_error_message(p.env);
    }
  }
}

// An unsatisfiable problem has no front: a walk in callback mode answers
// unsat, as an incremental one does, with or without assumptions, and the
// handler sees no point.
TEST(CapiPareto, UnsatisfiableAssertionsAnswerUnsatInEveryMode) {
  for (const char* engine : kEngines) {
    for (const bool callback : {false, true}) {
      for (const bool assumed : {false, true}) {
        SCOPED_TRACE(std::string(engine) + (callback ? " callback" : "") + (assumed ? " assumed" : ""));
        ParetoEnv p(callback, engine);
        p.square_front();
        Seen seen;
        zelk_pareto_model_handler h = zelk_create_pareto_model_handler(count_points, &seen);
        if (callback) {
          ASSERT_EQ(zelk_set_pareto_model_handler(p.env, h), 0);
        }
        zelk_term b = zelk_make_constant(p.env, zelk_declare_function(p.env, "b", zelk_get_bool_type(p.env)));
        zelk_term too_much = zelk_make_leq(p.env, p.num(5), zelk_make_plus(p.env, p.x, p.y));
        if (assumed) {
          ASSERT_EQ(zelk_assert_formula(p.env, zelk_make_or(p.env, zelk_make_not(p.env, b), too_much)), 0);
          EXPECT_EQ(zelk_solve_with_assumptions(p.env, &b, 1), ZELK_UNSAT) << zelk_last_error_message(p.env);
        } else {
          ASSERT_EQ(zelk_assert_formula(p.env, too_much), 0);
          EXPECT_EQ(zelk_solve(p.env), ZELK_UNSAT) << zelk_last_error_message(p.env);
        }
        EXPECT_EQ(seen.points, 0);
        if (callback) {
          ASSERT_EQ(zelk_unset_pareto_model_handler(p.env), 0);
        }
        zelk_destroy_pareto_model_handler(h);
      }
    }
  }
}

// Over Real objectives the guided improvement takes, from each model, the
// lexicographic optimum of what dominates it: a point of the front, where
// steps of one satisfiable check each could go on getting better by less
// and less. A front point that no model attains (one objective approached
// along an open bound) answers unknown with that reason, in both modes.
TEST(CapiPareto, GuidedImprovementEndsOverRealObjectives) {
  struct Case {
    const char* what;
    const char* script;
    const char* first;
    const char* second;
    bool attained;
  };
  const Case cases[] = {
      {"a front on x + y = 3",
       "(declare-fun x () Real)(declare-fun y () Real)(assert (<= 0.0 x))(assert (<= 0.0 y))"
       "(assert (<= (+ x y) 3.0))",
       "(- x)", "(- (* 2.0 y))", true},
      // (r0 - r3/3) approaches -15/4 at r0 = -5, r1 + r0 is -25 there.
      {"a front point approached along an open bound",
       "(declare-fun r0 () Real)(declare-fun r1 () Real)(declare-fun r3 () Real)"
       "(assert (<= (- 20.0) r1))(assert (< (+ (* (- 1.0) r0) (* 4.0 r3)) (- 10.0)))"
       "(assert (<= (+ (* (- 3.0) r0) r0) 10.0))",
       "(+ r0 (* (- (/ 1 3)) r3))", "(+ r1 r0)", false},
  };
  for (const Case& c : cases) {
    for (const bool callback : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (callback ? " callback" : ""));
      ParetoEnv p(callback, "gia");
      ASSERT_EQ(zelk_assert_formula(p.env, zelk_from_smtlib2(p.env, c.script)), 0)
          << zelk_last_error_message(p.env);
      p.ox = zelk_make_minimize(p.env, zelk_from_string(p.env, c.first));
      p.oy = zelk_make_minimize(p.env, zelk_from_string(p.env, c.second));
      ASSERT_EQ(zelk_assert_objective(p.env, p.ox), 0);
      ASSERT_EQ(zelk_assert_objective(p.env, p.oy), 0);
      // The front of the first case is a segment: a walk through it has no
      // end, so the handler stops at the first point.
      Seen seen;
      seen.stop_after = 1;
      zelk_pareto_model_handler h = zelk_create_pareto_model_handler(count_points, &seen);
      if (callback) {
        ASSERT_EQ(zelk_set_pareto_model_handler(p.env, h), 0);
      }
      int left = 5000000;
      zelk_set_termination_test(p.env, stop_after, &left);
      const zelk_result r = zelk_solve(p.env);
      const std::string why = zelk_last_error_message(p.env);
      if (c.attained) {
        ASSERT_EQ(r, ZELK_SAT) << why;
        capi_test::expect_model_satisfies_assertions(p.env);
        // On the front: below x + y = 3 either objective could improve.
        zelk_term sum = zelk_get_model_value(p.env, zelk_from_string(p.env, "(+ x y)"));
        EXPECT_EQ(text(sum), "3");
        EXPECT_EQ(seen.points, callback ? 1 : 0);
      } else {
        EXPECT_EQ(r, ZELK_UNKNOWN);
        EXPECT_NE(why.find("not attained"), std::string::npos) << why;
      }
      if (callback) {
        ASSERT_EQ(zelk_unset_pareto_model_handler(p.env), 0);
      }
      zelk_destroy_pareto_model_handler(h);
    }
  }
}

// ---- Fronts with points no model attains ------------------------------------

namespace strict_points {

// A coordinate as "-oo", the value, or the limit followed by "+eps" when
// models only approach it from above (every objective here is minimised).
std::string coordinate(zelk_env env, zelk_objective o) {
  if (zelk_objective_value_is_minus_inf(env, o, ZELK_OPTIMUM) == 1) return "-oo";
  const std::string limit = text(
      zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_make_number(env, "0")));
  return zelk_objective_value_is_strict(env, o, ZELK_OPTIMUM) == 1 ? limit + "+eps" : limit;
}

// Whether a fresh plain environment finds a model that dominates the point:
// a limit approached from above is beaten by reaching it, an attained value
// by going below it. A coordinate without a finite optimum is matched far
// down its ray, below every finite value these problems reach elsewhere.
zelk_result dominated_in_fresh_env(const char* script, const std::vector<const char*>& terms,
                                   const std::vector<std::string>& point) {
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  EXPECT_EQ(zelk_assert_formula(env, zelk_from_smtlib2(env, script)), 0);
  zelk_term some_better = zelk_make_false(env);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const zelk_term o = zelk_from_string(env, terms[i]);
    if (point[i] == "-oo") {
      EXPECT_EQ(zelk_assert_formula(env, zelk_make_leq(env, o, zelk_make_number(env, "-1000000"))),
                0);
      continue;
    }
    const std::size_t plus = point[i].find("+eps");
    const bool strict = plus != std::string::npos;
    const zelk_term v = zelk_make_number(env, point[i].substr(0, plus).c_str());
    EXPECT_FALSE(ZELK_ERROR_TERM(o) || ZELK_ERROR_TERM(v)) << zelk_last_error_message(env);
    EXPECT_EQ(zelk_assert_formula(env, zelk_make_leq(env, o, v)), 0);
    const zelk_term better =
        strict ? zelk_make_leq(env, o, v) : zelk_make_not(env, zelk_make_leq(env, v, o));
    some_better = zelk_make_or(env, some_better, better);
  }
  EXPECT_EQ(zelk_assert_formula(env, some_better), 0);
  const zelk_result r = zelk_solve(env);
  zelk_destroy_env(env);
  return r;
}

}  // namespace strict_points

// A Pareto point whose coordinate is a limit no model attains is handed out
// as that limit, and the next step asks to reach it, not merely to beat the
// model that stood for it: walking on from the model's value hands the same
// point out again and again, each model a little closer to the limit. The
// lexicographic engine walks each front to its end, every point confirmed
// in a fresh environment and its model checked; the guided improvement does
// not hand out such points and answers unknown.
TEST(CapiPareto, PointsApproachedAlongOpenBoundsEndTheWalk) {
  struct Case {
    const char* what;
    const char* script;
    std::vector<const char*> terms;
    std::set<std::vector<std::string>> front;
  };
  const Case cases[] = {
      {"one limit point over Real",
       "(declare-fun r0 () Real)(declare-fun r1 () Real)(declare-fun r3 () Real)"
       "(assert (<= (- 20.0) r3))(assert (>= (+ (* (- (/ 4 3)) r3) (* 2.0 r0)) (- 2.0)))"
       "(assert (> (+ (* (- 2.0) r0) (* (- 3.0) r1) (* (- (/ 2 3)) r0)) 4.0))",
       {"(* (- 2.0) r1)", "(* 3.0 r0)"},
       {{"-616/27+eps", "-43"}}},
      {"one limit point over differences",
       "(declare-fun r0 () Real)(declare-fun r3 () Real)(declare-fun r4 () Real)"
       "(assert (<= r3 20.0))(assert (> (- r3 r4) 2.0))(assert (= (- r4 r0) 1.0))",
       {"(+ (* 2.0 r0) (* (- 4.0) r0))", "(* (- 4.0) r3)"},
       {{"-34+eps", "-80"}}},
      {"a limit beside an objective without a finite optimum",
       "(declare-fun r0 () Real)(declare-fun r1 () Real)(declare-fun r2 () Real)"
       "(declare-fun r3 () Real)(declare-fun b0 () Bool)(assert (<= r2 20.0))(assert (<= r3 20.0))"
       "(assert (=> (or (> (- r1 r2) (- 4.0)) b0) (= (>= (- r1 r2) (- 2.0)) (= (- r3 r0) 4.0))))",
       {"(+ (* (- (/ 3 3)) r1) (* (- (/ 1 3)) r3) (* (- 3.0) r2))",
        "(+ (* (- 2.0) r0) (* (- 3.0) r0) (* (- 3.0) r3))"},
       {{"-254/3+eps", "-oo"}, {"-oo", "-140"}}},
      {"two points, each with a limit",
       "(declare-fun x () Real)(declare-fun y () Real)"
       "(assert (or (and (> x 0.0) (>= y 2.0)) (and (>= x 1.0) (> y 0.0))))",
       {"x", "y"},
       {{"0+eps", "2"}, {"1", "0+eps"}}},
  };
  for (const Case& c : cases) {
    for (const char* engine : kEngines) {
      for (const bool callback : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " " + engine + (callback ? " callback" : ""));
        ParetoEnv p(callback, engine);
        ASSERT_EQ(zelk_assert_formula(p.env, zelk_from_smtlib2(p.env, c.script)), 0)
            << zelk_last_error_message(p.env);
        p.ox = zelk_make_minimize(p.env, zelk_from_string(p.env, c.terms[0]));
        p.oy = zelk_make_minimize(p.env, zelk_from_string(p.env, c.terms[1]));
        ASSERT_EQ(zelk_assert_objective(p.env, p.ox), 0);
        ASSERT_EQ(zelk_assert_objective(p.env, p.oy), 0);
        Seen seen;
        zelk_pareto_model_handler h = zelk_create_pareto_model_handler(count_points, &seen);
        if (callback) {
          ASSERT_EQ(zelk_set_pareto_model_handler(p.env, h), 0);
        }
        // A walk that never ends is stopped, and then fails below.
        int left = 20000000;
        zelk_set_termination_test(p.env, stop_after, &left);
        if (std::string(engine) == "gia") {
          EXPECT_EQ(zelk_solve(p.env), ZELK_UNKNOWN);
          const std::string why = zelk_last_error_message(p.env);
          EXPECT_TRUE(why.find("not attained") != std::string::npos ||
                      why.find("finite optimum") != std::string::npos)
              << why;
        } else if (callback) {
          EXPECT_EQ(zelk_solve(p.env), ZELK_SAT) << zelk_last_error_message(p.env);
          EXPECT_EQ(seen.points, static_cast<int>(c.front.size()));
        } else {
          std::set<std::vector<std::string>> walked;
          zelk_result r;
          for (std::size_t k = 0; (r = zelk_solve(p.env)) == ZELK_SAT && k <= c.front.size(); ++k) {
            capi_test::expect_model_satisfies_assertions(p.env);
            const std::vector<std::string> point = {strict_points::coordinate(p.env, p.ox),
                                                    strict_points::coordinate(p.env, p.oy)};
            EXPECT_TRUE(walked.insert(point).second) << point[0] << " | " << point[1] << " again";
            EXPECT_EQ(strict_points::dominated_in_fresh_env(c.script, c.terms, point), ZELK_UNSAT)
                << point[0] << " | " << point[1];
          }
          EXPECT_EQ(r, ZELK_UNSAT) << zelk_last_error_message(p.env);
          EXPECT_EQ(walked, c.front);
        }
        if (callback) {
          ASSERT_EQ(zelk_unset_pareto_model_handler(p.env), 0);
        }
        zelk_destroy_pareto_model_handler(h);
      }
    }
  }
}

}  // namespace capi_pareto

// A walk's step that answers unknown ends the walk as unsat does: the next
// check starts the front over. Here the guided-improvement engine hands out
// the one finite point (r1 at 20, 2 r4 at 1), then meets the part of the
// front where r4 grows without bound and answers unknown; the check after
// it hands out the same first point again, with a model of the assertions.
TEST(CapiPareto, AWalkThatEndsUnknownStartsOverAtTheNextCheck) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "opt.priority", "par");
  zelk_set_option(cfg, "opt.par.engine", "gia");
  zelk_env env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  const zelk_term hard = zelk_from_smtlib2(
      env,
      "(declare-fun r1 () Real)(declare-fun r2 () Real)(declare-fun r3 () Real)"
      "(declare-fun r4 () Real)(assert (<= r1 20.0))(assert (<= r2 20.0))"
      "(assert (> (+ (* (- 1.0) r1) (* 2.0 r2)) (+ r3 (* (- (/ 2 3)) r1) (* (- 2.0) r2))))"
      "(assert (or (<= (* 4.0 r4) 2.0) (< (* 4.0 r1) r3)))");
  ASSERT_FALSE(ZELK_ERROR_TERM(hard)) << zelk_last_error_message(env);
  ASSERT_EQ(zelk_assert_formula(env, hard), 0);
  zelk_objective os[2] = {zelk_make_maximize(env, zelk_from_string(env, "r1")),
                          zelk_make_maximize(env, zelk_from_string(env, "(* 2.0 r4)"))};
  for (zelk_objective o : os)
    ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
  for (int walk = 0; walk < 2; ++walk) {
    SCOPED_TRACE("walk " + std::to_string(walk));
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    capi_test::expect_model_satisfies_assertions(env);
    EXPECT_EQ(capi_pareto::strict_points::coordinate(env, os[0]), "20");
    EXPECT_EQ(capi_pareto::strict_points::coordinate(env, os[1]), "1");
    EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN);
    EXPECT_NE(std::string(zelk_last_error_message(env)).find("no finite optimum"),
              std::string::npos)
        << zelk_last_error_message(env);
  }
  for (zelk_objective o : os) zelk_destroy_objective(env, o);
  zelk_destroy_env(env);
}
