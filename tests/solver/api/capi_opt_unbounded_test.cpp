// Objectives without a finite optimum through the optimising C interface:
// every box engine must report the infinite optimum and stop, also when the
// cost term occurs in no assertion at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "optilintova.h"
#include "solver/base/qnumber.hpp"

namespace {

// A search that steps forever is stopped (and the test failed) once the
// engine has polled this often; every case here needs far fewer polls.
constexpr long kPollLimit = 2000000;

int count_polls(void* data) {
  long* polls = static_cast<long*>(data);
  return ++*polls > kPollLimit ? 1 : 0;
}

class UnboundedObjective : public ::testing::TestWithParam<const char*> {
 public:
  // Public: the case table builds its problems through these helpers.
  UnboundedObjective() {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "opt.box.engine", GetParam());
    env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    zelk_set_termination_test(env, count_polls, &polls);
  }
  ~UnboundedObjective() override { zelk_destroy_env(env); }

  // Every declaration gets a fresh name: the cases share one environment
  // and declare x and y with different sorts.
  zelk_term constant(const char* name, zelk_type sort) {
    const std::string unique = name + std::to_string(serial++);
    return zelk_make_constant(env, zelk_declare_function(env, unique.c_str(), sort));
  }
  zelk_term num(const char* text) { return zelk_make_number(env, text); }
  zelk_term leq(zelk_term a, zelk_term b) { return zelk_make_leq(env, a, b); }
  zelk_type Int() { return zelk_get_integer_type(env); }
  zelk_type Real() { return zelk_get_rational_type(env); }
  std::string last_error() const { return zelk_last_error_message(env); }
  std::string text(zelk_term t) { return term_text(t); }

  zelk_env env{};
  long polls = 0;
  int serial = 0;
};

struct UnboundedCase {
  const char* name;
  bool plus_inf;  // the optimum is +oo (else -oo)
  std::function<zelk_objective(UnboundedObjective&)> make;
};

std::vector<UnboundedCase> unbounded_cases() {
  return {
      {"max free Int", true,
       [](UnboundedObjective& a) {
         return zelk_make_maximize(a.env, a.constant("x", a.Int()));
       }},
      {"min free Int", false,
       [](UnboundedObjective& a) {
         return zelk_make_minimize(a.env, a.constant("x", a.Int()));
       }},
      {"max free Real", true,
       [](UnboundedObjective& a) {
         return zelk_make_maximize(a.env, a.constant("x", a.Real()));
       }},
      {"min free Real", false,
       [](UnboundedObjective& a) {
         return zelk_make_minimize(a.env, a.constant("x", a.Real()));
       }},
      {"max Int above 0", true,
       [](UnboundedObjective& a) {
         zelk_term x = a.constant("x", a.Int());
         zelk_assert_formula(a.env, a.leq(a.num("0"), x));
         return zelk_make_maximize(a.env, x);
       }},
      {"max Real above 0", true,
       [](UnboundedObjective& a) {
         zelk_term x = a.constant("x", a.Real());
         zelk_assert_formula(a.env, a.leq(a.num("0"), x));
         return zelk_make_maximize(a.env, x);
       }},
      {"max x + y with x <= y", true,
       [](UnboundedObjective& a) {
         zelk_term x = a.constant("x", a.Real());
         zelk_term y = a.constant("y", a.Real());
         zelk_assert_formula(a.env, a.leq(x, y));
         return zelk_make_maximize(a.env, zelk_make_plus(a.env, x, y));
       }},
      {"minmax with y <= x, x free", false,
       [](UnboundedObjective& a) {
         zelk_term x = a.constant("x", a.Int());
         zelk_term y = a.constant("y", a.Int());
         zelk_assert_formula(a.env, a.leq(y, x));
         zelk_term terms[] = {x, y};
         return zelk_make_minmax(a.env, 2, terms);
       }},
      {"maxmin with x <= y, x free", true,
       [](UnboundedObjective& a) {
         zelk_term x = a.constant("x", a.Real());
         zelk_term y = a.constant("y", a.Real());
         zelk_assert_formula(a.env, a.leq(x, y));
         zelk_term terms[] = {x, y};
         return zelk_make_maxmin(a.env, 2, terms);
       }},
  };
}

TEST_P(UnboundedObjective, InfiniteOptimumIsReportedAndTheSearchStops) {
  for (const UnboundedCase& c : unbounded_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(zelk_push_backtrack_point(env), 0) << last_error();
    zelk_objective o = c.make(*this);
    ASSERT_EQ(zelk_assert_objective(env, o), 0) << last_error();
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
    capi_test::expect_model_satisfies_assertions(env);
    EXPECT_LE(polls, kPollLimit);
    EXPECT_EQ(zelk_objective_result(env, o), 3);
    EXPECT_EQ(zelk_objective_value_is_unbounded(env, o, ZELK_OPTIMUM), 1);
    EXPECT_EQ(zelk_objective_value_is_plus_inf(env, o, ZELK_OPTIMUM), c.plus_inf ? 1 : 0);
    EXPECT_EQ(zelk_objective_value_is_minus_inf(env, o, ZELK_OPTIMUM), c.plus_inf ? 0 : 1);
    zelk_destroy_objective(env, o);
    ASSERT_EQ(zelk_pop_backtrack_point(env), 0) << last_error();
    polls = 0;
  }
}

// An infinite optimum's value term is the caller's infinity (times -1 for
// minus infinity), or the search's own, the same on every check with
// nothing changed: the model is one point far along the ray, another on
// each check. Three objectives, one of them without a finite optimum, each
// box objective's model checked against the assertions.
TEST_P(UnboundedObjective, TheValueTermOfAnInfiniteOptimumIsTheSameOnEveryCheck) {
  struct Row {
    const char* what;
    bool plus_inf;
    const char* inf;       // the infinity given, or null
    const char* expected;  // the value term's text (null: the constant's)
  };
  const Row rows[] = {
      {"numeral above", true, "1000000000", "1000000000"},
      {"numeral below", false, "1000000000", "-1000000000"},
      {"constant above", true, "OO", nullptr},
      {"constant below", false, "OO", nullptr},
      {"the search's own above", true, nullptr, "1000000000"},
      {"the search's own below", false, nullptr, "-1000000000"},
  };
  const zelk_term oo = constant("OO", Int());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(zelk_push_backtrack_point(env), 0) << last_error();
    const zelk_term x = constant("x", Int()), y = constant("y", Int()), z = constant("z", Int());
    // x unbounded on the objective's side, y at most 7, z at least -3.
    zelk_assert_formula(env, row.plus_inf ? leq(num("0"), x) : leq(x, num("0")));
    zelk_assert_formula(env, leq(y, num("7")));
    zelk_assert_formula(env, leq(num("-3"), z));
    zelk_assert_formula(env, leq(zelk_make_plus(env, y, z), num("20")));
    zelk_objective os[] = {row.plus_inf ? zelk_make_maximize(env, x) : zelk_make_minimize(env, x),
                           zelk_make_maximize(env, y), zelk_make_minimize(env, z)};
    for (zelk_objective o : os) ASSERT_EQ(zelk_assert_objective(env, o), 0) << last_error();
    const zelk_term inf = row.inf == nullptr             ? zelk_term{}
                          : std::string(row.inf) == "OO" ? oo
                                                         : num(row.inf);
    const std::string expected = row.expected != nullptr ? row.expected
                                 : row.plus_inf          ? text(oo)
                                                : text(zelk_make_times(env, oo, num("-1")));
    for (int check = 0; check < 4; ++check) {
      SCOPED_TRACE(check);
      ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
      EXPECT_EQ(zelk_objective_value_is_unbounded(env, os[0], ZELK_OPTIMUM), 1);
      EXPECT_EQ(zelk_objective_value_is_plus_inf(env, os[0], ZELK_OPTIMUM), row.plus_inf ? 1 : 0);
      EXPECT_EQ(text(zelk_objective_value_term(env, os[0], ZELK_OPTIMUM, inf, zelk_term{})),
                expected);
      EXPECT_EQ(text(zelk_objective_value_term(env, os[1], ZELK_OPTIMUM, inf, zelk_term{})), "7");
      EXPECT_EQ(text(zelk_objective_value_term(env, os[2], ZELK_OPTIMUM, inf, zelk_term{})), "-3");
      for (zelk_objective o : os) {
        ASSERT_EQ(zelk_load_objective_model(env, o), 0) << last_error();
        capi_test::expect_model_satisfies_assertions(env);
      }
    }
    for (zelk_objective o : os) zelk_destroy_objective(env, o);
    ASSERT_EQ(zelk_pop_backtrack_point(env), 0) << last_error();
    polls = 0;
  }
  // Read off no model, the value outlives the model zelk_gc_env takes.
  const zelk_term x = constant("x", Int());
  zelk_assert_formula(env, leq(num("0"), x));
  zelk_objective o = zelk_make_maximize(env, x);
  ASSERT_EQ(zelk_assert_objective(env, o), 0) << last_error();
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
  ASSERT_EQ(zelk_gc_env(env, nullptr, 0), 0) << last_error();
  EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
            "1000000000")
      << last_error();
  EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, num("7"), zelk_term{})), "7")
      << last_error();
  zelk_destroy_objective(env, o);
}

TEST_P(UnboundedObjective, OpenUpperBoundGivesTheStrictOptimum) {
  // x < 4 with nothing else: the supremum 4 is approached, never reached.
  zelk_term x = constant("x", Real());
  zelk_assert_formula(env, zelk_make_not(env, leq(num("4"), x)));
  zelk_objective o = zelk_make_maximize(env, x);
  ASSERT_EQ(zelk_assert_objective(env, o), 0) << last_error();
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
  EXPECT_EQ(zelk_objective_result(env, o), 3);
  EXPECT_EQ(zelk_objective_value_is_unbounded(env, o, ZELK_OPTIMUM), 0);
  EXPECT_EQ(zelk_objective_value_is_strict(env, o, ZELK_OPTIMUM), 1);
  EXPECT_EQ(zelk_objective_value_get_epsilon(env, o, ZELK_OPTIMUM), -1);
  zelk_term eps = constant("eps", Real());
  EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, eps)),
            text(zelk_make_plus(env, num("4"), zelk_make_times(env, eps, num("-1")))));
  ASSERT_EQ(zelk_load_objective_model(env, o), 0) << last_error();
  const zelk::QNumber v = zelk::QNumber::from_str(text(zelk_get_model_value(env, x)));
  EXPECT_TRUE(v < zelk::QNumber(4)) << v.to_str();
  zelk_destroy_objective(env, o);
}

INSTANTIATE_TEST_SUITE_P(BoxEngines, UnboundedObjective,
                         ::testing::Values("dpll", "full", "partial"));

}  // namespace
