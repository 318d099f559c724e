// Pareto walks under the call patterns the headers allow between and
// around their checks: assumptions, collections, handlers that stop early,
// repeated walks. Every walk must hand out its whole front, each point once
// and on the front, and end.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "optilintova.h"

namespace capi_pareto_walks {

using capi_test::stop_at_poll;
using capi_test::StopCounter;

const char* const kEngines[] = {"lex", "gia"};

using Point = std::pair<int, int>;
using Front = std::set<Point>;

int value_of(zelk_env env, zelk_term t) {
  zelk_term v = zelk_get_model_value(env, t);
  EXPECT_FALSE(ZELK_ERROR_TERM(v)) << zelk_last_error_message(env);
  return ZELK_ERROR_TERM(v) ? -1000 : std::stoi(term_text(v));
}

// x, y >= 0, x + y <= 3, a => x <= 1, both maximised.
struct WalkEnv {
  WalkEnv(const char* engine, bool callback) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "opt.priority", "par");
    zelk_set_option(cfg, "opt.par.engine", engine);
    if (callback) zelk_set_option(cfg, "opt.par.mode", "callback");
    env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    x = int_constant("x");
    y = int_constant("y");
    a = zelk_make_constant(env, zelk_declare_function(env, "a", zelk_get_bool_type(env)));
    not_a = zelk_make_not(env, a);
    zelk_term zero = zelk_make_number(env, "0");
    zelk_assert_formula(env, zelk_make_leq(env, zero, x));
    zelk_assert_formula(env, zelk_make_leq(env, zero, y));
    zelk_assert_formula(env,
                        zelk_make_leq(env, zelk_make_plus(env, x, y), zelk_make_number(env, "3")));
    zelk_assert_formula(
        env, zelk_make_or(env, not_a, zelk_make_leq(env, x, zelk_make_number(env, "1"))));
    ox = zelk_make_maximize(env, x);
    oy = zelk_make_maximize(env, y);
    zelk_assert_objective(env, ox);
    zelk_assert_objective(env, oy);
  }
  ~WalkEnv() {
    zelk_destroy_objective(env, ox);
    zelk_destroy_objective(env, oy);
    zelk_destroy_env(env);
  }
  zelk_term int_constant(const char* name) {
    return zelk_make_constant(env, zelk_declare_function(env, name, zelk_get_integer_type(env)));
  }
  // Every term the tests hold survives a collection.
  void collect() {
    zelk_term keep[] = {x, y, a, not_a};
    ASSERT_EQ(zelk_gc_env(env, keep, 4), 0) << zelk_last_error_message(env);
  }
  // The point of the model in place, checked against the assertions and
  // the objectives' optima.
  Point point(bool a_holds) {
    const Point p{value_of(env, x), value_of(env, y)};
    EXPECT_GE(p.first, 0);
    EXPECT_GE(p.second, 0);
    EXPECT_LE(p.first + p.second, 3);
    if (a_holds) {
      EXPECT_LE(p.first, 1);
    }
    return p;
  }
  zelk_env env;
  zelk_term x, y, a, not_a;
  zelk_objective ox, oy;
};

// The front by brute force, with a assumed true (x <= 1) or not.
Front brute_front(bool a_holds) {
  std::vector<Point> all;
  for (int x = 0; x <= 3; ++x) {
    for (int y = 0; x + y <= 3; ++y) {
      if (!a_holds || x <= 1) all.emplace_back(x, y);
    }
  }
  Front front;
  for (const Point& p : all) {
    bool dominated = false;
    for (const Point& q : all) {
      dominated = dominated || (q.first >= p.first && q.second >= p.second && q != p);
    }
    if (!dominated) front.insert(p);
  }
  return front;
}

// An assumption list by name: "" none, "a", "!a", "aa" (a twice).
std::vector<zelk_term> assumed(const WalkEnv& w, const std::string& name) {
  if (name == "a") return {w.a};
  if (name == "!a") return {w.not_a};
  if (name == "aa") return {w.a, w.a};
  return {};
}

// Walks the fronts of the lists in `pattern` side by side, one check of
// each in turn per round, each walk until its check answers unsat; twice,
// since an ended walk starts over. A collection between any two checks
// when asked.
void walk_side_by_side(WalkEnv& w, const std::vector<std::string>& pattern, bool collect) {
  for (int round = 0; round < 2; ++round) {
    std::map<std::string, Front> seen;
    std::set<std::string> ended;
    for (int step = 0; step < 12 && ended.size() < pattern.size(); ++step) {
      for (const std::string& name : pattern) {
        if (ended.count(name) != 0) continue;
        SCOPED_TRACE("walk '" + name + "' round " + std::to_string(round));
        std::vector<zelk_term> as = assumed(w, name);
        const zelk_result r = as.empty() ? zelk_solve(w.env)
                                         : zelk_solve_with_assumptions(w.env, as.data(), as.size());
        const bool a_holds = name == "a" || name == "aa";
        if (r == ZELK_UNSAT) {
          ended.insert(name);
          EXPECT_EQ(seen[name], brute_front(a_holds));
        } else {
          ASSERT_EQ(r, ZELK_SAT) << zelk_last_error_message(w.env);
          const Point p = w.point(a_holds);
          EXPECT_EQ(brute_front(a_holds).count(p), 1u) << p.first << "," << p.second;
          EXPECT_TRUE(seen[name].insert(p).second) << p.first << "," << p.second;
          if (name != "") {
            // The model holds the assumptions.
            EXPECT_EQ(term_text(zelk_get_model_value(w.env, w.a)), a_holds ? "`true`" : "`false`");
          }
        }
        if (collect) w.collect();
      }
    }
    EXPECT_EQ(ended.size(), pattern.size()) << "a walk did not end";
  }
}

// Incremental walks under assumptions go on to the end of the front the
// assumptions leave, as they do under a backtrack point, whatever checks
// under other lists (or none) come between them.
TEST(CapiParetoWalks, WalksUnderAssumptionsGoOnToTheirEnd) {
  const std::vector<std::vector<std::string>> patterns = {
      {"a"}, {"!a"}, {"aa"}, {"a", ""}, {"", "a", "!a"}, {"aa", "!a"}};
  for (const char* engine : kEngines) {
    for (const auto& pattern : patterns) {
      SCOPED_TRACE(std::string(engine) + " pattern of " + std::to_string(pattern.size()) +
                   " starting '" + pattern.front() + "'");
      WalkEnv w(engine, false);
      walk_side_by_side(w, pattern, false);
    }
  }
}

// A collection between the checks of incremental walks leaves every walk
// where it stood.
TEST(CapiParetoWalks, WalksGoOnAfterACollection) {
  const std::vector<std::vector<std::string>> patterns = {{""}, {"a"}, {"", "a"}};
  for (const char* engine : kEngines) {
    for (const auto& pattern : patterns) {
      SCOPED_TRACE(std::string(engine) + " pattern of " + std::to_string(pattern.size()) +
                   " starting '" + pattern.front() + "'");
      WalkEnv w(engine, false);
      walk_side_by_side(w, pattern, true);
    }
  }
}

struct Handed {
  std::vector<Point> points;
  std::size_t stop_after = 100;
  zelk_env env{};
  zelk_term x{}, y{};
};

// The points of `w`'s walk, handed out until `stop_after` of them.
Handed handed_by(const WalkEnv& w, std::size_t stop_after = 100) {
  Handed h;
  h.env = w.env;
  h.x = w.x;
  h.y = w.y;
  h.stop_after = stop_after;
  return h;
}

int hand_point(zelk_objective_iterator objectives, zelk_model_iterator model, void* data) {
  (void)objectives;
  (void)model;
  auto* h = static_cast<Handed*>(data);
  h->points.emplace_back(value_of(h->env, h->x), value_of(h->env, h->y));
  return h->points.size() < h->stop_after ? 1 : 0;
}

// In callback mode one check walks the whole front: after a handler
// stopped a walk early, the next check with nothing changed hands out every
// point again, from the first.
TEST(CapiParetoWalks, EveryCallbackCheckWalksTheWholeFront) {
  for (const char* engine : kEngines) {
    for (std::size_t stop_after : {1u, 3u}) {
      SCOPED_TRACE(std::string(engine) + " stopped after " + std::to_string(stop_after));
      WalkEnv w(engine, true);
      Handed h = handed_by(w);
      zelk_pareto_model_handler handler = zelk_create_pareto_model_handler(hand_point, &h);
      ASSERT_EQ(zelk_set_pareto_model_handler(w.env, handler), 0);
      h.stop_after = stop_after;
      ASSERT_EQ(zelk_solve(w.env), ZELK_SAT) << zelk_last_error_message(w.env);
      EXPECT_EQ(h.points.size(), stop_after);
      for (const Point& p : h.points) EXPECT_EQ(brute_front(false).count(p), 1u);
      for (int walk = 0; walk < 2; ++walk) {
        h.points.clear();
        h.stop_after = 100;
        ASSERT_EQ(zelk_solve(w.env), ZELK_SAT) << zelk_last_error_message(w.env);
        const Front front(h.points.begin(), h.points.end());
        EXPECT_EQ(front.size(), h.points.size()) << "a point handed out twice";
        EXPECT_EQ(front, brute_front(false));
      }
      ASSERT_EQ(zelk_unset_pareto_model_handler(w.env), 0);
      zelk_destroy_pareto_model_handler(handler);
    }
  }
}

// A callback walk that went through its whole front answers sat with a
// model: the last point handed out, under assumptions too.
TEST(CapiParetoWalks, ACompleteCallbackWalkKeepsTheLastPointsModel) {
  for (const char* engine : kEngines) {
    for (const std::string name : {"", "a"}) {
      SCOPED_TRACE(std::string(engine) + " assuming '" + name + "'");
      WalkEnv w(engine, true);
      Handed h = handed_by(w);
      zelk_pareto_model_handler handler = zelk_create_pareto_model_handler(hand_point, &h);
      ASSERT_EQ(zelk_set_pareto_model_handler(w.env, handler), 0);
      std::vector<zelk_term> as = assumed(w, name);
      const zelk_result r = as.empty() ? zelk_solve(w.env)
                                       : zelk_solve_with_assumptions(w.env, as.data(), as.size());
      ASSERT_EQ(r, ZELK_SAT) << zelk_last_error_message(w.env);
      const bool a_holds = name == "a";
      EXPECT_EQ(Front(h.points.begin(), h.points.end()), brute_front(a_holds));
      ASSERT_FALSE(h.points.empty());
      EXPECT_EQ(w.point(a_holds), h.points.back());
      zelk_model m = zelk_get_model(w.env);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(w.env);
      EXPECT_EQ(term_text(zelk_model_eval(m, zelk_make_plus(w.env, w.x, w.y))),
                std::to_string(h.points.back().first + h.points.back().second));
      zelk_destroy_model(m);
      ASSERT_EQ(zelk_unset_pareto_model_handler(w.env), 0);
      zelk_destroy_pareto_model_handler(handler);
    }
  }
}


// One check under the list `name` (in callback mode the handler installed
// is given the points).
zelk_result check_under(WalkEnv& w, const std::string& name) {
  std::vector<zelk_term> as = assumed(w, name);
  return as.empty() ? zelk_solve(w.env) : zelk_solve_with_assumptions(w.env, as.data(), as.size());
}

// A walk under one list, one point handed out; a check under another list
// stopped by the termination test; then the first walk goes on with the
// points it has not handed out, to the end of its front. The stop comes at
// the first poll (before any engine runs) or half way through the check.
// The stopped walk itself may start over. In callback mode every check walks
// its whole front: after the stopped check, each point once.
TEST(CapiParetoWalks, AStoppedCheckLeavesTheWalksOfOtherListsWhereTheyStood) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"", "a"}, {"a", ""}, {"a", "!a"}};
  for (const char* engine : kEngines) {
    for (const bool callback : {false, true}) {
      for (const auto& [first, stopped] : pairs) {
        for (const bool half_way : {false, true}) {
          SCOPED_TRACE(std::string(engine) + (callback ? " callback" : " incremental") +
                       " walk '" + first + "', stopped '" + stopped + "'" +
                       (half_way ? " half way" : " at once"));
          const bool a_holds = first == "a";
          WalkEnv w(engine, callback);
          Handed h = handed_by(w, 1);
          zelk_pareto_model_handler handler = zelk_create_pareto_model_handler(hand_point, &h);
          if (callback) {
            ASSERT_EQ(zelk_set_pareto_model_handler(w.env, handler), 0);
          }
          // The first point of the first walk.
          ASSERT_EQ(check_under(w, first), ZELK_SAT) << zelk_last_error_message(w.env);
          Front seen;
          if (!callback) seen.insert(w.point(a_holds));
          // The polls of the check to be stopped, counted on a twin that
          // runs it to its end.
          StopCounter stop;
          if (half_way) {
            WalkEnv twin(engine, callback);
            Handed th = handed_by(twin, 1);
            zelk_pareto_model_handler twin_handler =
                zelk_create_pareto_model_handler(hand_point, &th);
            if (callback) {
              ASSERT_EQ(zelk_set_pareto_model_handler(twin.env, twin_handler), 0);
            }
            ASSERT_EQ(check_under(twin, first), ZELK_SAT);
            th.stop_after = 100;
            StopCounter count;
            ASSERT_EQ(zelk_set_termination_test(twin.env, stop_at_poll, &count), 0);
            ASSERT_EQ(check_under(twin, stopped), ZELK_SAT) << zelk_last_error_message(twin.env);
            ASSERT_GE(count.polls, 2) << "the check polls too seldom to be stopped half way";
            stop.stop_at = count.polls / 2;
            if (callback) {
              ASSERT_EQ(zelk_unset_pareto_model_handler(twin.env), 0);
            }
            zelk_destroy_pareto_model_handler(twin_handler);
          } else {
            stop.stop_at = 1;
          }
          h.stop_after = 100;
          ASSERT_EQ(zelk_set_termination_test(w.env, stop_at_poll, &stop), 0);
          EXPECT_EQ(check_under(w, stopped), ZELK_UNKNOWN);
          EXPECT_STREQ(zelk_last_error_message(w.env), "user-requested termination");
          ASSERT_EQ(zelk_set_termination_test(w.env, nullptr, nullptr), 0);
          if (callback) {
            h.points.clear();
            ASSERT_EQ(check_under(w, first), ZELK_SAT) << zelk_last_error_message(w.env);
            const Front front(h.points.begin(), h.points.end());
            EXPECT_EQ(front.size(), h.points.size()) << "a point handed out twice";
            EXPECT_EQ(front, brute_front(a_holds));
          } else {
            zelk_result r = ZELK_SAT;
            for (int step = 0; step < 12 && r == ZELK_SAT; ++step) {
              r = check_under(w, first);
              if (r != ZELK_SAT) break;
              const Point p = w.point(a_holds);
              EXPECT_TRUE(seen.insert(p).second) << "handed out again: " << p.first << ","
                                                 << p.second;
            }
            EXPECT_EQ(r, ZELK_UNSAT) << zelk_last_error_message(w.env);
            EXPECT_EQ(seen, brute_front(a_holds));
          }
          // The stopped list's walk, from wherever it stands, ends and hands
          // out only points of its front.
          const bool b_holds = stopped == "a";
          if (callback) {
            h.points.clear();
            ASSERT_EQ(check_under(w, stopped), ZELK_SAT) << zelk_last_error_message(w.env);
            EXPECT_EQ(Front(h.points.begin(), h.points.end()), brute_front(b_holds));
          } else {
            Front other;
            zelk_result r = ZELK_SAT;
            for (int step = 0; step < 12 && r == ZELK_SAT; ++step) {
              r = check_under(w, stopped);
              if (r == ZELK_SAT) other.insert(w.point(b_holds));
            }
            EXPECT_EQ(r, ZELK_UNSAT) << zelk_last_error_message(w.env);
            EXPECT_EQ(other, brute_front(b_holds));
          }
          if (callback) {
            ASSERT_EQ(zelk_unset_pareto_model_handler(w.env), 0);
          }
          zelk_destroy_pareto_model_handler(handler);
        }
      }
    }
  }
}

}  // namespace capi_pareto_walks
