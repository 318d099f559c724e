// Arithmetic objectives over products through the optimising C interface:
// attained optima, unbounded objectives and infima (suprema) that no model
// reaches, over integers and reals. Every answer is checked outside the
// search: the objective's model satisfies the constraints and attains the
// value (within the model epsilon for a strict one, beyond the infinity
// value for an unbounded one), and where the optimum is finite a better
// value is unsatisfiable for a fresh plain environment.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "optilintova.h"
#include "solver/base/qnumber.hpp"

namespace capi_na_opt {

using zelk::QNumber;

// A search that never ends is stopped (and the case failed) after this
// many polls; every case needs far fewer.
constexpr long kNaOptPollLimit = 300000;

int count_na_opt_polls(void* data) {
  long* polls = static_cast<long*>(data);
  return ++*polls > kNaOptPollLimit ? 1 : 0;
}

struct NaProblem {
  zelk_env env{};
  std::vector<zelk_term> constraints;
  zelk_term objective{};
  bool integer = false;

  zelk_term var(const char* name) {
    zelk_type sort = integer ? zelk_get_integer_type(env) : zelk_get_rational_type(env);
    return zelk_make_constant(env, zelk_declare_function(env, name, sort));
  }
  zelk_term num(const char* text) { return zelk_make_number(env, text); }
  zelk_term mul(zelk_term a, zelk_term b) { return zelk_make_times(env, a, b); }
  zelk_term add(zelk_term a, zelk_term b) { return zelk_make_plus(env, a, b); }
  zelk_term leq(zelk_term a, zelk_term b) { return zelk_make_leq(env, a, b); }
  zelk_term lt(zelk_term a, zelk_term b) { return zelk_make_not(env, leq(b, a)); }
  void require(zelk_term f) { constraints.push_back(f); }
};

enum class NaAnswer { finite, strict, unbounded };

struct NaOptCase {
  const char* name;
  bool integer;
  bool maximize;
  NaAnswer answer;
  const char* value;  // the optimum (finite), or the limit it approaches (strict)
  // Declares the variables, states the constraints and the objective term.
  std::function<void(NaProblem&)> build;
};

// Shared shapes: the product of x and y, with 1 <= y <= 3.
void y_between_1_and_3(NaProblem& p, zelk_term y) {
  p.require(p.leq(p.num("1"), y));
  p.require(p.leq(y, p.num("3")));
}

// The one variable x and a constraint over it read as SMT-LIB; x is the
// objective.
std::function<void(NaProblem&)> disjunct_unbounded(const char* constraint) {
  return [constraint](NaProblem& p) {
    p.objective = p.var("x");
    p.require(zelk_from_string(p.env, constraint));
  };
}

std::vector<NaOptCase> na_opt_cases() {
  return {
      {"x*y = 6, 1 <= y <= 3, min x", false, false, NaAnswer::finite, "2",
       [](NaProblem& p) {
         zelk_term x = p.var("x"), y = p.var("y");
         p.require(zelk_make_equal(p.env, p.mul(x, y), p.num("6")));
         y_between_1_and_3(p, y);
         p.objective = x;
       }},
      {"x*y = 6, 1 <= y <= 3, min x (int)", true, false, NaAnswer::finite, "2",
       [](NaProblem& p) {
         zelk_term x = p.var("x"), y = p.var("y");
         p.require(zelk_make_equal(p.env, p.mul(x, y), p.num("6")));
         y_between_1_and_3(p, y);
         p.objective = x;
       }},
      {"x + y <= 4, x, y >= 0, max x*y", false, true, NaAnswer::finite, "4",
       [](NaProblem& p) {
         zelk_term x = p.var("x"), y = p.var("y");
         p.require(p.leq(p.add(x, y), p.num("4")));
         p.require(p.leq(p.num("0"), x));
         p.require(p.leq(p.num("0"), y));
         p.objective = p.mul(x, y);
       }},
      {"x*y > 6, 1 <= y <= 3, min x (int)", true, false, NaAnswer::finite, "3",
       [](NaProblem& p) {
         zelk_term x = p.var("x"), y = p.var("y");
         p.require(p.lt(p.num("6"), p.mul(x, y)));
         y_between_1_and_3(p, y);
         p.objective = x;
       }},
      // The cost's definition lets preprocessing replace z by cost - x.
      {"x*y <= -3, x, y, z in [-3, 3], max x + z (int)", true, true, NaAnswer::finite, "6",
       [](NaProblem& p) {
         zelk_term x = p.var("x"), y = p.var("y"), z = p.var("z");
         p.require(p.leq(p.mul(x, y), p.num("-3")));
         for (zelk_term v : {x, y, z}) {
           p.require(p.leq(p.num("-3"), v));
           p.require(p.leq(v, p.num("3")));
         }
         p.objective = p.add(x, z);
       }},
      {"x >= 1, min x*y", false, false, NaAnswer::unbounded, nullptr,
       [](NaProblem& p) {
         zelk_term x = p.var("x"), y = p.var("y");
         p.require(p.leq(p.num("1"), x));
         p.objective = p.mul(x, y);
       }},
      {"x >= 1, min x*y (int)", true, false, NaAnswer::unbounded, nullptr,
       [](NaProblem& p) {
         zelk_term x = p.var("x"), y = p.var("y");
         p.require(p.leq(p.num("1"), x));
         p.objective = p.mul(x, y);
       }},
      {"x >= 2, y >= 3, max x*y (int)", true, true, NaAnswer::unbounded, nullptr,
       [](NaProblem& p) {
         zelk_term x = p.var("x"), y = p.var("y");
         p.require(p.leq(p.num("2"), x));
         p.require(p.leq(p.num("3"), y));
         p.objective = p.mul(x, y);
       }},
      // A disjunct alone makes the objective unbounded, while the other
      // one's product stays assigned: the linear abstraction's ray is
      // taken once the true products keep every constraint along it.
      {"x*x > 55 or x < 0, min x (int)", true, false, NaAnswer::unbounded, nullptr,
       disjunct_unbounded("(or (> (* x x) 55) (< x 0))")},
      {"x*x > 55 or x < 0, min x", false, false, NaAnswer::unbounded, nullptr,
       disjunct_unbounded("(or (> (* x x) 55) (< x 0))")},
      {"(div x x) > 55 or x < 0, min x (int)", true, false, NaAnswer::unbounded, nullptr,
       disjunct_unbounded("(or (> (div x x) 55) (< x 0))")},
      {"x*x > 55 or x > 0, max x (int)", true, true, NaAnswer::unbounded, nullptr,
       disjunct_unbounded("(or (> (* x x) 55) (> x 0))")},
      {"x*y > 6, 1 <= y <= 3, min x", false, false, NaAnswer::strict, "2",
       [](NaProblem& p) {
         zelk_term x = p.var("x"), y = p.var("y");
         p.require(p.lt(p.num("6"), p.mul(x, y)));
         y_between_1_and_3(p, y);
         p.objective = x;
       }},
      {"x*y < 6, 1 <= y <= 3, x >= 0, max x", false, true, NaAnswer::strict, "6",
       [](NaProblem& p) {
         zelk_term x = p.var("x"), y = p.var("y");
         p.require(p.lt(p.mul(x, y), p.num("6")));
         p.require(p.leq(p.num("0"), x));
         y_between_1_and_3(p, y);
         p.objective = x;
       }},
  };
}

QNumber number_of(zelk_term t) { return QNumber::from_str(term_text(t)); }

zelk_env make_env(bool optimising,
                  const std::vector<std::pair<const char*, const char*>>& options = {}) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  for (const auto& [name, value] : options) EXPECT_EQ(zelk_set_option(cfg, name, value), 0);
  zelk_env env = optimising ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

// Whether a value beyond `bound` (towards the goal) is satisfiable for a
// fresh plain environment; `strictly` false also admits the bound itself.
int better_is_satisfiable(const NaOptCase& c, const char* bound, bool strictly) {
  NaProblem p;
  p.env = make_env(false);
  p.integer = c.integer;
  c.build(p);
  for (zelk_term k : p.constraints) zelk_assert_formula(p.env, k);
  zelk_term b = p.num(bound);
  zelk_term better = c.maximize ? (strictly ? p.lt(b, p.objective) : p.leq(b, p.objective))
                                : (strictly ? p.lt(p.objective, b) : p.leq(p.objective, b));
  zelk_assert_formula(p.env, better);
  const int r = zelk_solve(p.env);
  zelk_destroy_env(p.env);
  return r;
}

using NaOptOptions = std::vector<std::pair<const char*, const char*>>;

void check_na_opt_case(const NaOptCase& c, const NaOptOptions& options) {
  {
    NaProblem p;
    p.env = make_env(true, options);
    p.integer = c.integer;
    long polls = 0;
    zelk_set_termination_test(p.env, count_na_opt_polls, &polls);
    c.build(p);
    for (zelk_term k : p.constraints) ASSERT_EQ(zelk_assert_formula(p.env, k), 0);
    zelk_objective o = c.maximize ? zelk_make_maximize(p.env, p.objective)
                                  : zelk_make_minimize(p.env, p.objective);
    ASSERT_EQ(zelk_assert_objective(p.env, o), 0) << zelk_last_error_message(p.env);
    ASSERT_EQ(zelk_solve(p.env), ZELK_SAT) << zelk_last_error_message(p.env);
    EXPECT_EQ(zelk_objective_result(p.env, o), 3);

    // The objective's model satisfies every constraint.
    zelk_model m = zelk_objective_get_model(p.env, o);
    ASSERT_NE(m.impl, nullptr) << zelk_last_error_message(p.env);
    for (zelk_term k : p.constraints) {
      EXPECT_EQ(zelk_model_eval(m, k).impl, zelk_make_true(p.env).impl) << term_text(k);
    }
    const QNumber v = number_of(zelk_model_eval(m, p.objective));
    zelk_destroy_model(m);

    const int unbounded = zelk_objective_value_is_unbounded(p.env, o, ZELK_OPTIMUM);
    const int strict = zelk_objective_value_is_strict(p.env, o, ZELK_OPTIMUM);
    switch (c.answer) {
      case NaAnswer::finite: {
        EXPECT_EQ(unbounded, 0);
        EXPECT_EQ(strict, 0);
        EXPECT_EQ(term_text(zelk_objective_value_term(p.env, o, ZELK_OPTIMUM, zelk_term{},
                                                      zelk_term{})),
                  c.value);
        EXPECT_EQ(v, QNumber::from_str(c.value)) << v.to_str();
        EXPECT_EQ(better_is_satisfiable(c, c.value, true), ZELK_UNSAT);
        break;
      }
      case NaAnswer::strict: {
        EXPECT_EQ(unbounded, 0);
        EXPECT_EQ(strict, 1);
        EXPECT_EQ(zelk_objective_value_get_epsilon(p.env, o, ZELK_OPTIMUM), c.maximize ? -1 : 1);
        zelk_term eps = zelk_make_constant(
            p.env, zelk_declare_function(p.env, "eps", zelk_get_rational_type(p.env)));
        zelk_term e = c.maximize ? zelk_make_times(p.env, eps, p.num("-1")) : eps;
        EXPECT_EQ(term_text(zelk_objective_value_term(p.env, o, ZELK_OPTIMUM, zelk_term{}, eps)),
                  term_text(p.add(p.num(c.value), e)));
        // The model comes within the model epsilon of the limit, on the
        // side of the infinitesimal, and nothing reaches the limit itself.
        QNumber gap = c.maximize ? QNumber::from_str(c.value) : v;
        gap -= c.maximize ? v : QNumber::from_str(c.value);
        EXPECT_TRUE(QNumber(0) < gap && !(QNumber(1, 1000000) < gap)) << v.to_str();
        EXPECT_EQ(better_is_satisfiable(c, c.value, false), ZELK_UNSAT);
        break;
      }
      case NaAnswer::unbounded: {
        EXPECT_EQ(unbounded, 1);
        EXPECT_EQ(zelk_objective_value_is_plus_inf(p.env, o, ZELK_OPTIMUM), c.maximize ? 1 : 0);
        EXPECT_EQ(zelk_objective_value_is_minus_inf(p.env, o, ZELK_OPTIMUM), c.maximize ? 0 : 1);
        // Beyond the infinity value (10^9 by default).
        const QNumber inf(1000000000L);
        EXPECT_TRUE(c.maximize ? !(v < inf) : !(inf.neg() < v)) << v.to_str();
        break;
      }
    }
    zelk_destroy_objective(p.env, o);
    zelk_destroy_env(p.env);
  }
}

TEST(CapiNonLinearObjectives, EveryKindOfOptimumEndsAndIsChecked) {
  for (const NaOptCase& c : na_opt_cases()) {
    SCOPED_TRACE(c.name);
    check_na_opt_case(c, {});
  }
}

TEST(CapiNonLinearObjectives, AnUnboundedDisjunctEndsTheSearchInEveryMode) {
  const NaOptOptions modes[] = {
      {{"opt.priority", "lex"}},          {{"opt.priority", "par"}}, {{"opt.box.engine", "full"}},
      {{"opt.box.engine", "partial"}},    {{"opt.strategy", "lin"}}, {{"opt.strategy", "ada"}},
      {{"theory.la.dl_enabled", "true"}},
  };
  for (const NaOptOptions& options : modes) {
    for (const NaOptCase& c : na_opt_cases()) {
      if (std::string(c.name).find(" or ") == std::string::npos) continue;
      SCOPED_TRACE(std::string(c.name) + " with " + options[0].first + "=" + options[0].second);
      check_na_opt_case(c, options);
    }
  }
}

}  // namespace capi_na_opt

namespace capi_na_box {

using zelk::QNumber;

// Bounded problems over the reals x, y and z and the Boolean b whose optima are
// rational, several objectives at once. Where a check cannot reach an optimum (a
// limit no model attains, approached by ever longer numbers) it must still end:
// unknown with one of the non-linear limit reasons, its best values no
// better than the optima; otherwise sat with every optimum exact.
struct NaBoxObjective {
  const char* term;
  bool maximize;
  const char* optimum;  // the known optimum, or the limit of a strict one
  bool strict;
};

struct NaBoxCase {
  const char* name;
  const char* constraints;  // SMT-LIB, over x, y, z and b
  std::vector<NaBoxObjective> objectives;
  std::vector<std::pair<const char*, const char*>> options;
  bool must_answer;  // a limit reason is not accepted
};

constexpr const char* kBox = "(and (<= (- 1) x) (<= x 2) (<= (- 1) y) (<= y 2))";
// The box where x and y share their sign: the infimum 0 of x*y is attained
// by no model, and over the negative corner y*y+x closes in on 1, short of
// its optimum 6 at (2, 2).
constexpr const char* kSameSign =
    "(and (<= (- 1) x) (<= x 2) (<= (- 1) y) (<= y 2) (> (* x y) 0))";
// x*y <= 0 with the optimum 0 of x*y at rational points (x = 0); the
// branch b, y < 0 with x*x > 0 left open, keeps x*y below 0, and the models
// a search meets there close in on 0 by halves.
constexpr const char* kNonPositive =
    "(and (<= (- 1) y) (or (and b (< y 0)) (> (* x x) 0)) (<= (* (- 2) z) 1) "
    "(<= (+ (* 4 z) (* 4 y) (* (/ 4 3) x)) (- 1)) (<= (* x y) 0))";
// x*y <= -1 with x < 0 (x > 0 would need y <= -1/2 against 2y > -1): the
// maximum -1/2 of x sits where the curve meets y = 2, and models close in on
// it as -(3n+2)/(2n+1), each gain a little smaller than the last.
constexpr const char* kCurveMeetsBound =
    "(and (<= (- 1) x) (<= x 2) (<= (- 1) y) (<= y 2) (=> (not (= (* x x) 0)) (> (* 2 y) (- 1))) "
    "(or (<= (* 3 y) 1) (> (* y y) 0)) (<= (* y x) (- 1)))";
constexpr const char* kBelowOne = "(and (< 0 x) (< 0 y) (>= (* x y) 1) (< x 1))";
constexpr const char* kAboveOne = "(and (< 0 x) (< 0 y) (>= (* x y) 1) (> x 1))";

std::vector<NaBoxCase> na_box_cases() {
  const NaBoxObjective max_xy{"(* x y)", true, "4", false};
  const NaBoxObjective min_xy{"(* x y)", false, "-2", false};
  const NaBoxObjective min_sq{"(+ (* x x) y)", false, "-1", false};
  // Lexicographic: x^2+y over the points where x*y is -2, (-1, 2) and (2, -1).
  const NaBoxObjective then_sq{"(+ (* x x) y)", false, "3", false};
  const NaBoxObjective min_xy_pos{"(* x y)", false, "0", true};
  const NaBoxObjective max_sqx{"(+ (* y y) x)", true, "6", false};
  const NaBoxObjective max_4y{"(* 4 y)", true, "8", false};
  const NaBoxObjective max_xy_zero{"(* x y)", true, "0", false};
  const NaBoxObjective max_3x{"(+ (* 4 x) x (* (- 2) x))", true, "-3/2", false};
  const NaBoxObjective then_sqy{"(+ (* y y) y)", false, "6", false};
  using O = std::vector<std::pair<const char*, const char*>>;
  return {
      {"max xy, min x^2+y", kBox, {max_xy, min_sq}, O{}, true},
      {"max xy, min x^2+y, lin", kBox, {max_xy, min_sq}, O{{"opt.strategy", "lin"}}, true},
      {"max xy, min x^2+y, bin", kBox, {max_xy, min_sq}, O{{"opt.strategy", "bin"}}, true},
      {"max xy, min x^2+y, full", kBox, {max_xy, min_sq}, O{{"opt.box.engine", "full"}}, true},
      // Under this seed one check of the non-linear solver refined inside
      // a single SAT search of the repeated check until the stop request.
      {"max xy, min x^2+y, lin, seed 12", kBox, {max_xy, min_sq},
       O{{"opt.strategy", "lin"}, {"random_seed", "12"}}, true},
      {"max xy alone", kBox, {max_xy}, O{}, true},
      {"min x^2+y alone", kBox, {min_sq}, O{}, true},
      {"min xy, min x^2+y", kBox, {min_xy, min_sq}, O{}, true},
      {"min xy, min x^2+y, lin", kBox, {min_xy, min_sq}, O{{"opt.strategy", "lin"}}, true},
      {"min xy, min x^2+y, bin", kBox, {min_xy, min_sq}, O{{"opt.strategy", "bin"}}, true},
      {"min xy, then x^2+y, lex", kBox, {min_xy, then_sq}, O{{"opt.priority", "lex"}}, true},
      // Searches whose models close in on a value short of an optimum some
      // model attains at a rational point still end with that optimum.
      {"xy > 0: min xy, max y^2+x, max 4y", kSameSign, {min_xy_pos, max_sqx, max_4y}, O{}, true},
      {"xy > 0: min xy, max y^2+x, max 4y, lin", kSameSign, {min_xy_pos, max_sqx, max_4y},
       O{{"opt.strategy", "lin"}}, true},
      {"xy > 0: min xy, max y^2+x, max 4y, ada", kSameSign, {min_xy_pos, max_sqx, max_4y},
       O{{"opt.strategy", "ada"}}, true},
      {"xy <= 0: max xy", kNonPositive, {max_xy_zero}, O{}, true},
      {"xy <= 0: max xy, lin", kNonPositive, {max_xy_zero}, O{{"opt.strategy", "lin"}}, true},
      {"xy <= 0: max xy, ada", kNonPositive, {max_xy_zero}, O{{"opt.strategy", "ada"}}, true},
      // The values close in too slowly for a probe aimed past the last gain:
      // the gap up to the bound a failed step set holds the optimum.
      {"xy <= -1: max 3x, then y^2+y, lex bin", kCurveMeetsBound, {max_3x, then_sqy},
       O{{"opt.priority", "lex"}, {"opt.strategy", "bin"}}, true},
      {"xy <= -1: max 3x, then y^2+y, lex ada", kCurveMeetsBound, {max_3x, then_sqy},
       O{{"opt.priority", "lex"}, {"opt.strategy", "ada"}}, true},
  };
}

// Infima and suprema over products: attained by no model, or irrational.
std::vector<NaBoxCase> na_limit_cases() {
  const NaBoxObjective min_sum{"(+ x y)", false, "2", true};
  using O = std::vector<std::pair<const char*, const char*>>;
  return {
      {"xy >= 1, x < 1, min x+y", kBelowOne, {min_sum}, O{}, false},
      {"xy >= 1, x < 1, min x+y, lin", kBelowOne, {min_sum}, O{{"opt.strategy", "lin"}}, false},
      {"xy >= 1, x > 1, min x+y", kAboveOne, {min_sum}, O{}, true},
  };
}

// The optimum is -2 sqrt 2: no check may answer sat, and no value handed
// out reaches it (the bound is just above it).
const NaBoxCase kIrrationalOptimum{"x <= -1, xy >= 1, max x+2y",
                                   "(and (<= x (- 1)) (>= (* x y) 1))",
                                   {{"(+ x (* 2 y))", true, "-28284271/10000000", false}},
                                   {},
                                   false};

// Stops a check that would not end; the case then fails on its answer.
constexpr long kNaBoxPollLimit = 300000;

int count_na_box_polls(void* data) {
  long* polls = static_cast<long*>(data);
  return ++*polls > kNaBoxPollLimit ? 1 : 0;
}

QNumber value_in(zelk_model m, zelk_term t) {
  return QNumber::from_str(term_text(zelk_model_eval(m, t)));
}

// One check of the case in env: its answer and every value it hands out.
void check_na_box_answer(zelk_env env, const NaBoxCase& c, zelk_term constraints,
                         const std::vector<zelk_objective>& objs,
                         const std::vector<zelk_term>& terms) {
  long polls = 0;
  zelk_set_termination_test(env, count_na_box_polls, &polls);
  const int r = zelk_solve(env);
  const std::string reason = r == ZELK_UNKNOWN ? zelk_last_error_message(env) : "";
  if (r == ZELK_UNKNOWN) {
    ASSERT_FALSE(c.must_answer) << reason;
    ASSERT_TRUE(reason == "unknown (non-linear objective closes in on a value it does not reach)" ||
                reason == "unknown (non-linear model numbers too long)")
        << reason;
  } else {
    ASSERT_EQ(r, ZELK_SAT) << zelk_last_error_message(env);
  }
  for (std::size_t i = 0; i < objs.size(); ++i) {
    const NaBoxObjective& o = c.objectives[i];
    SCOPED_TRACE(o.term);
    const QNumber optimum = QNumber::from_str(o.optimum);
    zelk_model m = zelk_objective_get_model(env, objs[i]);
    if (r == ZELK_SAT) {
      EXPECT_EQ(zelk_objective_result(env, objs[i]), 3);
      EXPECT_EQ(zelk_objective_value_is_strict(env, objs[i], ZELK_OPTIMUM), o.strict ? 1 : 0);
      if (!o.strict) {
        EXPECT_EQ(term_text(zelk_objective_value_term(env, objs[i], ZELK_OPTIMUM, zelk_term{},
                                                      zelk_term{})),
                  o.optimum);
      }
      ASSERT_NE(m.impl, nullptr) << zelk_last_error_message(env);
    }
    if (m.impl == nullptr) continue;
    // Every model handed out holds, and none is better than the optimum.
    EXPECT_EQ(zelk_model_eval(m, constraints).impl, zelk_make_true(env).impl);
    const QNumber v = value_in(m, terms[i]);
    if (r == ZELK_SAT && !o.strict) {
      EXPECT_EQ(v, optimum) << v.to_str();
    } else if (o.maximize) {
      EXPECT_TRUE(o.strict ? v < optimum : v <= optimum) << v.to_str();
    } else {
      EXPECT_TRUE(o.strict ? optimum < v : optimum <= v) << v.to_str();
    }
    zelk_destroy_model(m);
  }
}

void check_na_box_case(const NaBoxCase& c) {
  {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    for (const auto& [name, value] : c.options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0);
    zelk_env env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    for (const char* v : {"x", "y", "z"}) {
      zelk_declare_function(env, v, zelk_get_rational_type(env));
    }
    zelk_declare_function(env, "b", zelk_get_bool_type(env));
    zelk_term constraints = zelk_from_string(env, c.constraints);
    ASSERT_EQ(zelk_assert_formula(env, constraints), 0) << zelk_last_error_message(env);
    std::vector<zelk_objective> objs;
    std::vector<zelk_term> terms;
    for (const NaBoxObjective& o : c.objectives) {
      terms.push_back(zelk_from_string(env, o.term));
      objs.push_back(o.maximize ? zelk_make_maximize(env, terms.back())
                                : zelk_make_minimize(env, terms.back()));
      ASSERT_EQ(zelk_assert_objective(env, objs.back()), 0) << zelk_last_error_message(env);
    }
    // The same check twice: the second starts from what the first learnt.
    for (int check = 0; check < 2; ++check) {
      SCOPED_TRACE(check);
      check_na_box_answer(env, c, constraints, objs, terms);
    }
    for (zelk_objective o : objs) zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

TEST(CapiNonLinearBoxes, EveryCheckEndsAndItsValuesAreTheOptimaOrNoBetter) {
  for (const NaBoxCase& c : na_box_cases()) {
    SCOPED_TRACE(c.name);
    check_na_box_case(c);
  }
}

TEST(CapiNonLinearBoxes, LimitsNoModelReachesEndStrictOrUnknown) {
  for (const NaBoxCase& c : na_limit_cases()) {
    SCOPED_TRACE(c.name);
    check_na_box_case(c);
  }
}

TEST(CapiNonLinearBoxes, AnIrrationalOptimumEndsUnknown) { check_na_box_case(kIrrationalOptimum); }

}  // namespace capi_na_box
