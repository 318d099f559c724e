// Non-linear real and integer arithmetic, exp, sin and pi, decided through
// the C interface: small cases with known answers, divisions under both
// division-by-zero semantics, seeded random polynomial problems whose models
// are checked by exact evaluation (planted solutions for satisfiable ones,
// sums of squares for unsatisfiable ones), integer problems over a small box
// against enumeration, termination and statistics.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "lintova.h"
#include "tests/solver/api/capi_test_support.hpp"
#include "solver/base/qnumber.hpp"

namespace {

using zelk::QNumber;

// Reads a model's value (a numeral) as an exact number.
QNumber number_of(zelk_env env, zelk_term v) {
  mpq_t q;
  mpq_init(q);
  EXPECT_EQ(zelk_term_to_number(env, v, q), 0) << zelk_term_repr(v);
  char* text = mpq_get_str(nullptr, 10, q);
  QNumber r = QNumber::from_str(text);
  void (*freefunc)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &freefunc);
  freefunc(text, std::strlen(text) + 1);
  mpq_clear(q);
  return r;
}

struct NaEnv {
  explicit NaEnv(std::vector<std::pair<const char*, const char*>> options = {},
                 bool models = true) {
    zelk_config cfg = zelk_create_config();
    if (models) zelk_set_option(cfg, "model_generation", "true");
    for (const auto& [o, v] : options) EXPECT_EQ(zelk_set_option(cfg, o, v), 0) << o;
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~NaEnv() { zelk_destroy_env(env); }
  NaEnv(const NaEnv&) = delete;
  NaEnv& operator=(const NaEnv&) = delete;

  zelk_type sort(bool integer) {
    return integer ? zelk_get_integer_type(env) : zelk_get_rational_type(env);
  }
  zelk_term var(const std::string& name, bool integer = false) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), sort(integer)));
  }
  zelk_term num(long v) { return zelk_make_number(env, std::to_string(v).c_str()); }
  zelk_term num(const QNumber& q) { return zelk_make_number(env, q.to_str().c_str()); }
  zelk_term mul(zelk_term a, zelk_term b) { return zelk_make_times(env, a, b); }
  zelk_term add(zelk_term a, zelk_term b) { return zelk_make_plus(env, a, b); }
  zelk_term leq(zelk_term a, zelk_term b) { return zelk_make_leq(env, a, b); }
  zelk_term lt(zelk_term a, zelk_term b) { return zelk_make_not(env, leq(b, a)); }
  zelk_term eq(zelk_term a, zelk_term b) { return zelk_make_equal(env, a, b); }
  void assert_(zelk_term f) {
    ASSERT_EQ(zelk_assert_formula(env, f), 0) << zelk_last_error_message(env);
  }
  QNumber value(zelk_term t) {
    zelk_term v = zelk_get_model_value(env, t);
    EXPECT_FALSE(ZELK_ERROR_TERM(v)) << zelk_last_error_message(env);
    return number_of(env, v);
  }
  std::string error() const { return zelk_last_error_message(env); }

  zelk_env env{};
};

TEST(CapiNonLinear, SmallCasesOverRealsAndIntegers) {
  for (bool integer : {false, true}) {
    SCOPED_TRACE(integer ? "Int" : "Real");
    {
      NaEnv e;
      zelk_term x = e.var("x", integer), y = e.var("y", integer);
      e.assert_(e.eq(e.mul(x, y), e.num(6)));
      e.assert_(e.eq(x, e.num(2)));
      e.assert_(e.eq(y, e.num(3)));
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
      capi_test::expect_model_satisfies_assertions(e.env);
      EXPECT_EQ(e.value(x), QNumber(2));
      EXPECT_EQ(e.value(y), QNumber(3));
    }
    {
      NaEnv e;
      zelk_term x = e.var("x", integer);
      e.assert_(e.lt(e.mul(x, x), e.num(0)));
      EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
    }
    {
      NaEnv e;
      zelk_term x = e.var("x", integer), y = e.var("y", integer);
      e.assert_(e.lt(e.num(0), x));
      e.assert_(e.lt(y, e.num(0)));
      e.assert_(e.lt(e.num(0), e.mul(x, y)));
      EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
    }
  }
}

// A check whose products were all popped or were only assumed is decided by
// the linear part alone: its model is that check's, not the last model the
// non-linear search found for the products.
TEST(CapiNonLinear, ModelsAfterTheProductsAreGoneAreTheNewChecks) {
  for (bool integer : {false, true}) {
    for (bool assumed : {false, true}) {
      SCOPED_TRACE(std::string(integer ? "Int" : "Real") + (assumed ? ", assumed" : ", pushed"));
      NaEnv e;
      zelk_term r0 = e.var("r0", integer), r1 = e.var("r1", integer), r2 = e.var("r2", integer);
      // r0*r1 + r2*r0 + r1*r1 < -4: sat with r1 = -1 among others.
      zelk_term product = e.lt(e.add(e.add(e.mul(r0, r1), e.mul(r2, r0)), e.mul(r1, r1)), e.num(-4));
      if (assumed) {
        ASSERT_EQ(zelk_solve_with_assumptions(e.env, &product, 1), ZELK_SAT) << e.error();
      } else {
        ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
        e.assert_(product);
        ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
        ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
      }
      e.assert_(e.lt(r1, e.num(-6)));
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
      capi_test::expect_model_satisfies_assertions(e.env);
      EXPECT_LT(e.value(r1), QNumber(-6));
    }
  }
}

TEST(CapiNonLinear, ProductsAreRefusedWhileTheSolverIsOff) {
  NaEnv e(std::vector<std::pair<const char*, const char*>>{{"theory.na.enabled", "false"}});
  zelk_term x = e.var("x"), y = e.var("y");
  e.assert_(e.leq(e.mul(x, y), e.num(1)));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN);
  EXPECT_EQ(e.error(), "no solver for this theory yet: (<= (* x y) (to_real 1))");
}

TEST(CapiNonLinear, TranscendentalBounds) {
  {
    NaEnv e;
    zelk_term x = e.var("x");
    e.assert_(e.leq(zelk_make_exp(e.env, x), e.num(0)));
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
  }
  {
    NaEnv e;
    zelk_term x = e.var("x");
    e.assert_(e.lt(e.num(1), zelk_make_sin(e.env, x)));
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
  }
  {
    NaEnv e({}, false);
    zelk_term y = e.var("y");
    e.assert_(e.lt(zelk_make_sin(e.env, y), e.num(1)));
    EXPECT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  }
  {
    // e^x = 2 has only an irrational solution: the enclosures never hit it
    // exactly and the satisfiability check confirms the assignment. Models
    // with transcendental values are not built.
    NaEnv e({}, false);
    zelk_term x = e.var("x");
    e.assert_(e.eq(zelk_make_exp(e.env, x), e.num(2)));
    EXPECT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  }
}

// With exp or sin present the answer is sat, and no model is built: the
// exact values are irrational, and the linear abstraction's rational ones
// would not be the functions' values at the model's arguments.
TEST(CapiNonLinear, TranscendentalAnswersAreSatWithoutAModel) {
  enum Fn { EXP, SIN };
  struct Case {
    const char* name;
    Fn fn;
    char rel;  // '<', '>' or '='
    long bound_num, bound_den;
  };
  const Case cases[] = {
      {"exp(x) > 3", EXP, '>', 3, 1},      {"exp(x) = 2", EXP, '=', 2, 1},
      {"exp(x) < 1/2", EXP, '<', 1, 2},    {"sin(x) < 1/2", SIN, '<', 1, 2},
      // Each lemma about the period of x used to let the search move x one
      // period further, without end.
      {"sin(x) = 0", SIN, '=', 0, 1},      {"sin(x) < 1", SIN, '<', 1, 1},
      {"sin(x) > -1/2", SIN, '>', -1, 2},
      // The assignment pins x to 1/2, an end point of two secants.
      {"exp(x) > 3/2", EXP, '>', 3, 2},
      // The search bounds x (0 < x < pi), so x is met beside sin(x) and
      // refinement alone reached its limit.
      {"sin(x) = 1/2", SIN, '=', 1, 2},    {"sin(x) > 9/10", SIN, '>', 9, 10},
      {"sin(x) = -3/4", SIN, '=', -3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NaEnv e;
    zelk_term x = e.var("x");
    zelk_term f = c.fn == EXP ? zelk_make_exp(e.env, x) : zelk_make_sin(e.env, x);
    const QNumber bound(c.bound_num, c.bound_den);
    zelk_term b = e.num(bound);
    zelk_term atom = c.rel == '<' ? e.lt(f, b) : c.rel == '>' ? e.lt(b, f) : e.eq(f, b);
    e.assert_(atom);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
    capi_test::expect_transcendental_model_refused(e.env, x);
  }
}

// sin x = c with x bounded away from (−π/2, π/2): the root the search
// closes in on is ±π − asin c, where sin decreases. Where the bounds hold
// no root at all, the answer is unsat. (Rows −1/2 and −3/4 were answered
// unsat while their roots lay inside.)
TEST(CapiNonLinear, SineEquationsWithTheRootOnTheDecreasingHalf) {
  struct Case {
    long c_num, c_den, lo_num, lo_den, hi_num, hi_den;
    bool root_inside;
  };
  const Case cases[] = {
      {1, 2, 2, 1, 3, 1, true},      // 5π/6
      {-1, 2, -3, 1, -2, 1, true},   // −5π/6
      {9, 10, 2, 1, 3, 1, true},     // π − asin 0.9 ≈ 2.02
      {-3, 4, -3, 1, -2, 1, true},   // −π + asin 0.75 ≈ −2.29
      {1, 2, 1, 1, 2, 1, false},     // π/6 and 5π/6 both outside
      {1, 2, 27, 10, 3, 1, false},   // 5π/6 ≈ 2.618 below the range
  };
  for (const Case& k : cases) {
    const QNumber c(k.c_num, k.c_den), lo(k.lo_num, k.lo_den), hi(k.hi_num, k.hi_den);
    SCOPED_TRACE("sin(x) = " + c.to_str() + ", " + lo.to_str() + " < x < " + hi.to_str());
    NaEnv e;
    zelk_term x = e.var("x");
    zelk_term f = zelk_make_sin(e.env, x);
    zelk_term eq = e.eq(f, e.num(c));
    e.assert_(eq);
    e.assert_(e.lt(e.num(lo), x));
    e.assert_(e.lt(x, e.num(hi)));
    const zelk_result r = zelk_solve(e.env);
    if (!k.root_inside) {
      EXPECT_EQ(r, ZELK_UNSAT) << e.error();
      continue;
    }
    EXPECT_EQ(r, ZELK_SAT) << e.error();
  }
}

// The limits the README states, each ending unknown with its reason rather
// than with an answer: a model chasing an irrational point (x^2 = 2) ends
// once its numbers grow too long, and a sine equation whose solutions all
// lie outside (-pi, pi) (sin x = 1/2 with 6 < x < 7, solved by 13pi/6)
// ends at the refinement limit. A row that comes to answer goes with the
// README's sentence.
TEST(CapiNonLinear, StatedLimitsEndUnknownWithTheirReason) {
  {
    NaEnv e;
    const zelk_term x = e.var("x");
    e.assert_(e.eq(e.mul(x, x), e.num(2)));
    e.assert_(e.lt(e.num(0), x));
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN);
    EXPECT_EQ(e.error(), "unknown (non-linear model numbers too long)");
  }
  {
    NaEnv e;
    const zelk_term x = e.var("x");
    e.assert_(e.eq(zelk_make_sin(e.env, x), e.num(QNumber(1, 2))));
    e.assert_(e.lt(e.num(6), x));
    e.assert_(e.lt(x, e.num(7)));
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN);
    EXPECT_EQ(e.error(), "unknown (transcendental refinement limit reached)");
  }
}

// pi's model value would be a rational inside its bounds, not pi: no model.
TEST(CapiNonLinear, PiAnswersSatWithoutAModel) {
  NaEnv e;
  zelk_term x = e.var("x");
  zelk_term pi = zelk_make_pi(e.env);
  e.assert_(e.lt(e.num(QNumber(314, 100)), x));
  e.assert_(e.lt(x, pi));
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  capi_test::expect_transcendental_model_refused(e.env, pi);
}

// A polynomial: coefficient per exponent vector.
using Poly = std::map<std::vector<int>, long>;

Poly random_poly(std::mt19937& rng, int nvars, int degree, int terms) {
  Poly p;
  std::uniform_int_distribution<int> var(0, nvars - 1);
  std::uniform_int_distribution<int> deg(1, degree);
  std::uniform_int_distribution<long> coeff(-4, 4);
  for (int i = 0; i < terms; ++i) {
    std::vector<int> e(static_cast<std::size_t>(nvars), 0);
    const int d = deg(rng);
    for (int k = 0; k < d; ++k) ++e[static_cast<std::size_t>(var(rng))];
    const long c = coeff(rng);
    if (c != 0) p[e] += c;
  }
  p[std::vector<int>(static_cast<std::size_t>(nvars), 0)] += coeff(rng);
  return p;
}

QNumber eval_poly(const Poly& p, const std::vector<QNumber>& pt) {
  QNumber s;
  for (const auto& [e, c] : p) {
    QNumber m(c);
    for (std::size_t i = 0; i < e.size(); ++i) {
      for (int k = 0; k < e[i]; ++k) m *= pt[i];
    }
    s += m;
  }
  return s;
}

zelk_term poly_term(NaEnv& e, const Poly& p, const std::vector<zelk_term>& vars) {
  zelk_term sum = e.num(0);
  for (const auto& [ex, c] : p) {
    if (c == 0) continue;
    zelk_term m = e.num(c);
    for (std::size_t i = 0; i < ex.size(); ++i) {
      for (int k = 0; k < ex[i]; ++k) m = e.mul(m, vars[i]);
    }
    sum = e.add(sum, m);
  }
  return sum;
}

// rel: 0 ≤, 1 =, 2 ≥, 3 <, 4 >.
bool holds(const QNumber& v, const QNumber& c, int rel) {
  switch (rel) {
    case 0: return v <= c;
    case 1: return v == c;
    case 2: return v >= c;
    case 3: return v < c;
    default: return c < v;
  }
}

zelk_term relation(NaEnv& e, zelk_term a, zelk_term b, int rel) {
  switch (rel) {
    case 0: return e.leq(a, b);
    case 1: return e.eq(a, b);
    case 2: return e.leq(b, a);
    case 3: return e.lt(a, b);
    default: return e.lt(b, a);
  }
}

// One seeded series: even rounds are satisfiable at a planted point (with
// equations among the relations when `equations` is set), odd rounds are a
// positive sum of squares below 0. Rounds listed in `unknown_ok` may end
// unknown, but only with the stated reason for the cut-off.
void run_seeded_real_series(unsigned seed, int rounds, bool equations,
                            const std::vector<int>& unknown_ok = {}) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> nvars_d(2, 4);
  std::uniform_int_distribution<int> degree_d(2, 3);
  std::uniform_int_distribution<int> rel_d(0, 4);
  std::uniform_int_distribution<long> coord(-3, 3);
  std::uniform_int_distribution<long> den(1, 2);
  int sat = 0;
  int unsat = 0;
  int equalities = 0;
  int skipped = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    const int n = nvars_d(rng);
    const int degree = degree_d(rng);
    NaEnv e;
    std::vector<zelk_term> vars;
    for (int i = 0; i < n; ++i) vars.push_back(e.var("x" + std::to_string(i)));
    std::vector<std::pair<Poly, std::pair<int, QNumber>>> constraints;
    if (round % 2 == 0) {
      // Satisfiable: every constraint holds at a planted point.
      std::vector<QNumber> planted;
      for (int i = 0; i < n; ++i) {
        // One draw per statement: the order of a call's arguments is left to
        // the compiler, and the problems must not depend on it.
        const long d = den(rng);
        const long c = coord(rng);
        planted.emplace_back(c, d);
      }
      for (int k = 0; k < 3; ++k) {
        Poly p = random_poly(rng, n, degree, 3);
        int rel = rel_d(rng);
        if (rel == 1 && !equations) rel = 0;
        equalities += rel == 1;
        const QNumber v = eval_poly(p, planted);
        // Strict relations get slack so the planted point keeps them.
        QNumber c = v;
        if (rel == 3) c += 1L;
        if (rel == 4) c -= 1L;
        constraints.push_back({p, {rel, c}});
        e.assert_(relation(e, poly_term(e, p, vars), e.num(c), rel));
      }
    } else {
      // Unsatisfiable: positive multiples of squares plus a positive
      // constant, below 0 (the term builder expands the square of a sum, so
      // the squares are of variables and of products of two of them).
      std::uniform_int_distribution<long> pos(1, 5);
      std::uniform_int_distribution<int> var_d(0, n - 1);
      zelk_term sum = e.num(pos(rng));
      for (int k = 0; k < 3; ++k) {
        zelk_term q = vars[static_cast<std::size_t>(var_d(rng))];
        if (degree == 3 && k == 0) q = e.mul(q, vars[static_cast<std::size_t>(var_d(rng))]);
        sum = e.add(sum, e.mul(e.num(pos(rng)), e.mul(q, q)));
      }
      // A linear part keeps it from being decided by signs alone.
      sum = e.add(sum, e.mul(e.num(1), vars[0]));
      e.assert_(e.lt(e.add(sum, e.mul(e.num(-1), vars[0])), e.num(0)));
    }
    const zelk_result r = zelk_solve(e.env);
    if (r == ZELK_UNKNOWN &&
        std::find(unknown_ok.begin(), unknown_ok.end(), round) != unknown_ok.end()) {
      EXPECT_NE(e.error().find("too long"), std::string::npos) << e.error();
      ++skipped;
      continue;
    }
    if (round % 2 == 1) {
      EXPECT_EQ(r, ZELK_UNSAT) << e.error();
      unsat += r == ZELK_UNSAT;
      continue;
    }
    ASSERT_EQ(r, ZELK_SAT) << e.error();
    ++sat;
    capi_test::expect_model_satisfies_assertions(e.env);
    std::vector<QNumber> model;
    for (zelk_term v : vars) model.push_back(e.value(v));
    for (const auto& [p, rc] : constraints) {
      EXPECT_TRUE(holds(eval_poly(p, model), rc.second, rc.first))
          << "the model breaks an assertion";
    }
  }
  EXPECT_EQ(sat + unsat + skipped, rounds);
  EXPECT_GE(sat, (rounds + 1) / 2 - skipped);
  EXPECT_GE(unsat, rounds / 2 - skipped);
  if (equations) {
    EXPECT_GT(equalities, 0);
  }
}

TEST(CapiNonLinear, SeededRealProblemsWithPlantedSolutionsAndSquares) {
  // Seed 2026 round 8 meets a factor that is 0 in the model: a monotonicity
  // lemma whose strict sign premise is false there must not be handed out.
  run_seeded_real_series(2026, 20, false);
  // Seed 7 round 14 converges on a boundary point: the refinement must keep
  // its tangent points short instead of following the model's denominators.
  run_seeded_real_series(7, 16, false);
  run_seeded_real_series(11, 20, false);
  // Seeds 2 (round 10) and 9 (round 16) once ran without end: each lemma's
  // new atoms must start in the phase that keeps the model's premises.
  run_seeded_real_series(2, 20, false);
  run_seeded_real_series(9, 20, false);
  // Seed 8 round 10 settles on a line where the boundary has only irrational
  // points; tangent refinement then doubles the model's digits each round.
  run_seeded_real_series(8, 12, false, {10});
}

TEST(CapiNonLinear, SeededRealProblemsWithEquations) {
  run_seeded_real_series(2, 10, true);
  run_seeded_real_series(3, 10, true);
  run_seeded_real_series(7, 10, true);
  run_seeded_real_series(11, 10, true);
  // As seed 8 without equations: the model's line meets the equation only
  // at irrational points (seed 1 round 8, seed 2026 round 0).
  run_seeded_real_series(1, 10, true, {8});
  run_seeded_real_series(2026, 2, true, {0});
}

TEST(CapiNonLinear, SeededIntegerProblemsAgreeWithEnumeration) {
  std::mt19937 rng(54);
  std::uniform_int_distribution<int> rel_d(0, 4);
  std::uniform_int_distribution<long> cst(-6, 6);
  const long box = 3;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    NaEnv e;
    const int n = 2;
    std::vector<zelk_term> vars;
    for (int i = 0; i < n; ++i) {
      vars.push_back(e.var("k" + std::to_string(i), true));
      e.assert_(e.leq(e.num(-box), vars.back()));
      e.assert_(e.leq(vars.back(), e.num(box)));
    }
    std::vector<std::pair<Poly, std::pair<int, QNumber>>> constraints;
    for (int k = 0; k < 2; ++k) {
      Poly p = random_poly(rng, n, 2, 3);
      const int rel = rel_d(rng);
      const QNumber c(cst(rng));
      constraints.push_back({p, {rel, c}});
      e.assert_(relation(e, poly_term(e, p, vars), e.num(c), rel));
    }
    bool expected = false;
    for (long a = -box; a <= box && !expected; ++a) {
      for (long b = -box; b <= box && !expected; ++b) {
        bool all = true;
        for (const auto& [p, rc] : constraints) {
          all = all && holds(eval_poly(p, {QNumber(a), QNumber(b)}), rc.second, rc.first);
        }
        expected = all;
      }
    }
    const zelk_result r = zelk_solve(e.env);
    ASSERT_EQ(r, expected ? ZELK_SAT : ZELK_UNSAT) << e.error();
    if (!expected) continue;
    capi_test::expect_model_satisfies_assertions(e.env);
    std::vector<QNumber> model;
    for (zelk_term v : vars) model.push_back(e.value(v));
    for (const auto& [p, rc] : constraints) {
      EXPECT_TRUE(holds(eval_poly(p, model), rc.second, rc.first));
    }
  }
}

TEST(CapiNonLinear, DivisionsGetTheirMeaningBeforeTheCheck) {
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(mode);
    NaEnv e(std::vector<std::pair<const char*, const char*>>{{"theory.na.div_by_zero_mode", mode}});
    zelk_term x = e.var("x"), y = e.var("y");
    zelk_term q = zelk_make_divide(e.env, x, y);
    // x / y = 2 with y = 3 forces x = 6.
    ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
    e.assert_(e.eq(q, e.num(2)));
    e.assert_(e.eq(y, e.num(3)));
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
    capi_test::expect_model_satisfies_assertions(e.env);
    EXPECT_EQ(e.value(x), QNumber(6));
    ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
    // Division by zero: 0 in mode 0, an unconstrained value in mode 1.
    e.assert_(e.eq(y, e.num(0)));
    e.assert_(e.eq(q, e.num(5)));
    EXPECT_EQ(zelk_solve(e.env), std::string(mode) == "0" ? ZELK_UNSAT : ZELK_SAT) << e.error();
    if (std::string(mode) == "1") capi_test::expect_model_satisfies_assertions(e.env);
  }
}

// A remainder by zero read from a script is unspecified with division by
// zero unspecified (mode 1), as SMT-LIB has it, and the dividend itself when
// division by zero gives 0 (mode 0); either way it is one value per dividend
// and a non-zero divisor keeps its meaning. Sat models are checked by
// evaluating the script under them, and their listings hold no function of
// the solver's own.
TEST(CapiNonLinear, RemaindersByZeroReadFromScriptsFollowTheDivisionMode) {
  struct Case {
    const char* script;
    zelk_result mode0;
    zelk_result mode1;
  };
  const std::string decls =
      "(declare-fun x () Int) (declare-fun y () Int) (declare-fun z () Int) ";
  const Case cases[] = {
      {"(assert (= (mod 75 0) 683))", ZELK_UNSAT, ZELK_SAT},
      {"(assert (= y 0)) (assert (= (mod 75 y) 683))", ZELK_UNSAT, ZELK_SAT},
      {"(assert (= y 0)) (assert (= (mod x y) (+ x 1)))", ZELK_UNSAT, ZELK_SAT},
      {"(assert (= (div 5 0) 0)) (assert (= (mod 5 0) 1))", ZELK_UNSAT, ZELK_SAT},
      {"(assert (= y 0)) (assert (= z 0)) (assert (distinct (mod 5 y) (mod 5 z)))", ZELK_UNSAT,
       ZELK_UNSAT},
      {"(assert (= y 3)) (assert (distinct (mod 7 y) 1))", ZELK_UNSAT, ZELK_UNSAT},
      {"(assert (= y (- 3))) (assert (= (mod x y) 2)) (assert (< x 0))", ZELK_SAT, ZELK_SAT},
      {"(assert (= (mod x 0) x))", ZELK_SAT, ZELK_SAT},
      // Division and remainder by zero are free of each other (mode 1).
      {"(assert (= (mod 75 0) 75))", ZELK_SAT, ZELK_SAT},
      {"(assert (= (div 75 0) 683))", ZELK_UNSAT, ZELK_SAT},
      {"(assert (and (= (mod 75 0) 683) (= (div 75 0) 3)))", ZELK_UNSAT, ZELK_SAT},
      {"(assert (and (= (mod x 0) 2) (= (div x 0) 7) (= x 2)))", ZELK_UNSAT, ZELK_SAT},
      // Only y = 0 leaves a remainder of 74 for 75.
      {"(assert (= (mod 75 y) 74))", ZELK_UNSAT, ZELK_SAT},
      // One remainder per dividend.
      {"(assert (and (= (mod x 0) 3) (= (mod x 0) 4)))", ZELK_UNSAT, ZELK_UNSAT},
      {"(assert (and (= x 5) (= (mod x 0) 3) (= (mod 5 0) 4)))", ZELK_UNSAT, ZELK_UNSAT},
      // A divisor other than 0 keeps the remainder's meaning.
      {"(assert (and (= (mod x 3) 2) (= (mod x 5) 4) (< 0 x) (< x 20)))", ZELK_SAT, ZELK_SAT},
      {"(assert (and (= (mod x 3) 2) (= (mod x 5) 4) (< 0 x) (< x 14)))", ZELK_UNSAT, ZELK_UNSAT},
  };
  for (const char* mode : {"0", "1"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("mode ") + mode + ": " + c.script);
      NaEnv e(std::vector<std::pair<const char*, const char*>>{{"theory.na.div_by_zero_mode", mode}});
      const zelk_term f = zelk_from_smtlib2(e.env, (decls + c.script).c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(f)) << e.error();
      e.assert_(f);
      const zelk_result expected = std::string(mode) == "0" ? c.mode0 : c.mode1;
      ASSERT_EQ(zelk_solve(e.env), expected) << e.error();
      if (expected != ZELK_SAT) continue;
      zelk_model m = zelk_get_model(e.env);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << e.error();
      const zelk_term v = zelk_model_eval(m, f);
      ASSERT_FALSE(ZELK_ERROR_TERM(v)) << e.error();
      EXPECT_TRUE(zelk_term_is_true(e.env, v));
      // The solver's own function for the remainder is not listed.
      zelk_model_iterator it = zelk_model_create_iterator(m);
      ASSERT_FALSE(ZELK_ERROR_MODEL_ITERATOR(it)) << e.error();
      zelk_term t, value;
      while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &t, &value) == 0) {
        char* text = zelk_to_smtlib2_term(e.env, t);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text).find(".uf."), std::string::npos) << text;
        zelk_free(text);
      }
      zelk_destroy_model_iterator(it);
      zelk_destroy_model(m);
    }
  }
}

// Stops the search after a number of polls.
struct StopAfter {
  int left;
  static int callback(void* data) { return --static_cast<StopAfter*>(data)->left < 0 ? 1 : 0; }
};

// Walks a model's listing to its end; the number of pairs, or -1 when a step
// fails (the reason then in the environment).
int walk_listing(zelk_model m) {
  zelk_model_iterator it = zelk_model_create_iterator(m);
  if (ZELK_ERROR_MODEL_ITERATOR(it)) return -1;
  int pairs = 0;
  zelk_term t, v;
  while (zelk_model_iterator_has_next(it)) {
    if (zelk_model_iterator_next(it, &t, &v) != 0) {
      pairs = -1;
      break;
    }
    ++pairs;
  }
  zelk_destroy_model_iterator(it);
  return pairs;
}

constexpr const char* kTranscendentalRefusal =
    "unimplemented: model generation with transcendental functions";
constexpr const char* kIrrationalRootRefusal =
    "unimplemented: model generation with irrational roots";

// Models where preprocessing removes what the search would have seen (top-
// level propagation solves x0 = t for x0), with propagation on and off: a
// transcendental term in the assertions refuses the model at every model
// call; a root of a number has its exact value, or refuses where that is
// irrational; a division by zero at a divisor the model makes 0 has the
// value the search chose, in every query (and the listing walks to its
// end). `ground` must hold once the listing's values are put in, without
// the model's own evaluation; `evaluated` must be true in the model.
TEST(CapiNonLinear, ModelsHoldOrAreRefusedWhateverPreprocessingRemoved) {
  struct Row {
    const char* script;
    zelk_result answer;
    const char* refusal;
    const char* ground;
    const char* evaluated;
    bool needs_propagation;  // undecided without it (irrational points)
  };
  const std::string reals =
      "(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun x2 () Real)"
      "(declare-fun x3 () Real)";
  const std::string ints =
      "(declare-fun x () Int)(declare-fun y () Int)(declare-fun z () Int)(declare-fun w () Int)";
  const Row rows[] = {
      {"(assert (= (exp x1) x0))", ZELK_SAT, kTranscendentalRefusal, nullptr, nullptr, false},
      {"(assert (= x0 pi))", ZELK_SAT, kTranscendentalRefusal, nullptr, nullptr, false},
      {"(assert (= x0 (pow 3.0 2.5)))", ZELK_SAT, kTranscendentalRefusal, nullptr, nullptr, true},
      {"(assert (= x0 (+ 1.0 (pow 3.0 2.5))))", ZELK_SAT, kTranscendentalRefusal, nullptr, nullptr,
       true},
      {"(assert (and (= x0 (pow x1 0.5)) (= x1 4.0)))", ZELK_SAT, nullptr, "(= x0 2.0)", nullptr,
       false},
      {"(assert (and (= x0 (pow x1 (/ 1 3))) (= x1 (- (/ 8 27)))))", ZELK_SAT, nullptr,
       "(= (* x0 x0 x0) x1)", nullptr, false},
      {"(assert (and (= x0 (pow x1 0.5)) (> x1 2.0) (< x1 2.5)))", ZELK_SAT, nullptr,
       "(and (= (* x0 x0) x1) (<= 0.0 x0))", "(= (pow 9.0 0.5) 3.0)", false},
      {"(assert (and (= x0 (pow x1 0.5)) (= x1 3.0)))", ZELK_SAT, kIrrationalRootRefusal, nullptr,
       nullptr, true},
      // An even root of a negative number is unspecified: one value.
      {"(assert (and (= x0 (pow x1 0.5)) (= x1 (- 4.0))))", ZELK_SAT, nullptr, "(= x1 (- 4.0))",
       "(= x0 (pow (- 4.0) 0.5))", false},
      // Only x = 0 makes (div -8 x) 17.
      {"(assert (= (div (- 8) x) (+ y (mod 8 y)))) (assert (= y 9))", ZELK_SAT, nullptr,
       "(and (= x 0) (= y 9))", "(= (div (- 8) 0) 17)", false},
      {"(assert (= (div (- 8) x) (+ y (mod 8 y)))) (assert (= y 9)) (assert (= (* x z) (+ z 1)))"
       " (assert (= (* y z) w))",
       ZELK_SAT, nullptr, "(and (= x 0) (= z (- 1)) (= w (- 9)))", "(= (div (- 8) 0) 17)", false},
      // Divisions by zero at dividends equal by a product's value are equal.
      {"(assert (= x2 0.0)) (assert (> x0 1.5)) (assert (< x0 2.5)) (assert (= (* x0 x0) 4.0))"
       " (assert (distinct (/ (* x0 x0) x2) (/ 4.0 x2)))",
       ZELK_UNSAT, nullptr, nullptr, nullptr, false},
      {"(assert (= x2 0.0)) (assert (> x0 1.5)) (assert (< x0 2.5)) (assert (= (* x0 x1) 6.0))"
       " (assert (= (/ (* x0 x1) x2) 1.0)) (assert (= (/ 6.0 x2) 1.0))",
       ZELK_SAT, nullptr, "(= (* x0 x1) 6.0)", "(= (/ 6.0 0.0) 1.0)", false},
      // Theory combination moved a factor of x2*x2 after the check of the
      // products: the model broke the last assertion.
      {"(assert (<= (* (+ 1.5 x0) x0) (* (/ x1 x0) (* (/ (- 2) 3) x0))))"
       "(assert (> (/ (- (* (/ (- 2) 3) x0) x1) x1) (* (- 2) (+ x2 x2))))"
       "(assert (=> (= (ite (> (* (ite (< 0 (/ x1 x1)) x0 x2) (- 2 (- 6.5))) (* (+ x3 x3) (+ x0 x1)))"
       " (- x1 x1) (* (+ 1.5 x0) x0)) (+ (ite (<= x1 (ite (<= (- (ite (> (* (ite (< 0 (/ x1 x1))"
       " x0 x2) (- 2 (- 6.5))) (* (+ x3 x3) (+ x0 x1))) (- x1 x1) (* (+ 1.5 x0) x0)) (/ x3 x3)) x0)"
       " (* x3 (* (- 2) (+ x2 x2))) (ite (< (+ (+ x2 x2) (- 2)) (+ x2 (+ x2 x0))) x1 x1))) x0 x0)"
       " (ite (distinct (* x3 (+ x2 x3)) x0) x1 x3))) (distinct (+ (+ x3 x1) (- (- 1) x3))"
       " (+ x1 (/ (- 4) 2)))))(assert (= x3 1))"
       "(assert (not (< (+ (* x2 x2) x2) (+ (/ x2 (- x3 x0)) (/ x1 x0)))))",
       ZELK_SAT, nullptr, nullptr, nullptr, false},
      // x0*x0 is an argument of the function a division by zero stands for,
      // and no atom bounds its value: the model gave it one other than the
      // product, and two applications at one argument differed.
      {"(assert (> (/ (* x0 x0) x2) (+ (ite (= (* (- x0 x2) x0) (ite (= x2 0) (* x2 (/ (- 6) 3))"
       " (* (/ (- 3) 2) x0))) x2 x2) (* (/ 0 3) x1))))(assert (< x0 (+ (* (- x0 x2) x0) (* x0 (/"
       " (* x0 x0) x2)))))(assert (= x2 0))(assert (not (or (<= (/ (ite (= (/ 4 (+ x0 x0)) x1) x1"
       " 5) x2) x2) (distinct (* x0 x1) x2))))",
       ZELK_SAT, nullptr, nullptr, nullptr, false},
      // The same with the products inside a sum that is the argument.
      {"(assert (not (= y (- 2))))(assert (=> (and (<= x (* (+ x y) x)) (= (+ y (+ x y)) (mod (- x"
       " y) x))) (not (= y 0))))(assert (not (> x (div (+ y (* (+ x y) x)) (- x x)))))(assert (=>"
       " (= y 0) (< (+ y (+ x y)) (div (- 4) x))))",
       ZELK_SAT, nullptr, nullptr, nullptr, false},
  };
  for (const Row& row : rows) {
    for (const char* propagation : {"true", "false"}) {
      const std::string script = (std::strstr(row.script, "div") != nullptr ? ints : reals) +
                                 row.script;
      SCOPED_TRACE(std::string("propagation ") + propagation + ": " + row.script);
      NaEnv e(std::vector<std::pair<const char*, const char*>>{
          {"preprocessor.toplevel_propagation", propagation}});
      const zelk_term f = zelk_from_smtlib2(e.env, script.c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(f)) << e.error();
      e.assert_(f);
      const zelk_result r = zelk_solve(e.env);
      if (r == ZELK_UNKNOWN && row.needs_propagation && std::string(propagation) == "false") {
        continue;
      }
      ASSERT_EQ(r, row.answer) << e.error();
      if (r != ZELK_SAT) continue;
      if (row.refusal == kTranscendentalRefusal) {
        capi_test::expect_transcendental_model_refused(e.env, f);
        continue;
      }
      zelk_model m = zelk_get_model(e.env);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << e.error();
      if (row.refusal != nullptr) {
        // Every query needs the root: each fails, and says why.
        EXPECT_TRUE(ZELK_ERROR_TERM(zelk_model_eval(m, f)));
        EXPECT_EQ(e.error(), row.refusal);
        EXPECT_EQ(walk_listing(m), -1);
        EXPECT_EQ(e.error(), row.refusal);
        zelk_destroy_model(m);
        continue;
      }
      const zelk_term v = zelk_model_eval(m, f);
      ASSERT_FALSE(ZELK_ERROR_TERM(v)) << e.error();
      EXPECT_TRUE(zelk_term_is_true(e.env, v)) << zelk_term_repr(v);
      EXPECT_GE(walk_listing(m), 1) << e.error();
      if (row.ground != nullptr) {
        const zelk_term g = zelk_from_string(e.env, row.ground);
        ASSERT_FALSE(ZELK_ERROR_TERM(g)) << e.error();
        const zelk_term put_in = capi_test::model_values_put_in(e.env, m, g);
        EXPECT_TRUE(zelk_term_is_true(e.env, put_in)) << zelk_term_repr(put_in);
      }
      if (row.evaluated != nullptr) {
        const zelk_term t = zelk_from_string(e.env, row.evaluated);
        ASSERT_FALSE(ZELK_ERROR_TERM(t)) << e.error();
        const zelk_term tv = zelk_model_eval(m, t);
        ASSERT_FALSE(ZELK_ERROR_TERM(tv)) << e.error();
        EXPECT_TRUE(zelk_term_is_true(e.env, tv)) << row.evaluated;
      }
      zelk_destroy_model(m);
    }
  }
  // A transcendental term evaluated in a model without one is refused.
  NaEnv e;
  e.assert_(e.eq(e.var("x"), e.num(1)));
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT);
  zelk_model m = zelk_get_model(e.env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << e.error();
  for (const char* t : {"(exp x)", "(+ x pi)", "(sin 0.0)", "(pow x 2.5)"}) {
    EXPECT_TRUE(ZELK_ERROR_TERM(zelk_model_eval(m, zelk_from_string(e.env, t)))) << t;
    EXPECT_EQ(e.error(), kTranscendentalRefusal) << t;
  }
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_model_eval(m, zelk_from_string(e.env, "(pow 2.0 0.5)"))));
  EXPECT_EQ(e.error(), kIrrationalRootRefusal);
  EXPECT_EQ(number_of(e.env, zelk_model_eval(m, zelk_from_string(e.env, "(pow (/ 9 4) 0.5)"))),
            QNumber(3, 2));
  zelk_destroy_model(m);
}

// Products beside arrays and functions: the check is decided by the
// non-linear solver's auxiliary solver, and the model must come from one
// source, so that an array's value agrees with the reads of it and a
// function's with its applications. Each model is read (evaluation, value
// query, listing) and checked by putting its listed values into every
// assertion, under both settings of top-level propagation.
TEST(CapiNonLinear, ProductsBesideArraysAndFunctionsHaveModelsThatHold) {
  const char* kIntReal =
      "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
      "(declare-fun r0 () Real)(declare-fun r1 () Real)"
      "(declare-fun a0 () (Array Int Int))(declare-fun a1 () (Array Int Int))";
  const char* kFunctions =
      "(declare-fun g (Int) Int)(declare-fun b () (Array Int Int))"
      "(declare-fun c () (Array Int Int))(declare-fun y () Int)(declare-fun z () Int)"
      "(declare-fun x0 () Int)(declare-fun x1 () Int)";
  const struct Row {
    const char* what;
    std::string script;
  } rows[] = {
      {"div, mod and ite over reads of two unequal arrays",
       std::string(kIntReal) +
           "(assert (distinct (mod (div (+ (- 2) x0) 4) 2) (ite (or (= (/ r0 (- 4.0)) (* 3.0 r1))"
           " (and (< (+ x0 x2) (div 4 2)) (distinct (/ (- 3.25) (- 4.0)) (ite (= a1 a0) r0 7.0))))"
           " (* x1 (mod x2 3)) (* x2 (select a0 x2)))))"
           "(assert (<= r1 (* r1 (- r0 (- 1.5)))))"},
      {"an ite over array equality beside one product",
       std::string(kIntReal) +
           "(assert (distinct (mod (div (+ (- 2) x0) 4) 2) (ite (and (< (+ x0 x2) 2)"
           " (distinct 0.8125 (ite (= a1 a0) r0 7.0))) 1 (* x2 (select a0 x2)))))"},
      {"a function equal to a read at a product's write",
       std::string(kFunctions) +
           "(assert (= (g y) (select b y)))(assert (<= (g (select (store c 8 z) (* x1 x0))) 0))"},
      {"a function applied to a factor equal to a read",
       "(declare-fun f (Int) Int)(declare-fun a () (Array Int Int))"
       "(declare-fun x () Int)(declare-fun y () Int)"
       "(assert (= (f x) (select a y)))(assert (= (* x y) (+ (f y) 5)))"
       "(assert (< 1 x))(assert (< 1 y))"},
  };
  for (const Row& row : rows) {
    for (const char* propagation : {"true", "false"}) {
      SCOPED_TRACE(std::string(row.what) + ", propagation " + propagation);
      NaEnv e(std::vector<std::pair<const char*, const char*>>{
          {"preprocessor.toplevel_propagation", propagation}});
      const std::vector<zelk_term> assertions = capi_test::read_assertions(e.env, row.script);
      ASSERT_FALSE(assertions.empty());
      for (zelk_term a : assertions) e.assert_(a);
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
      zelk_model m = zelk_get_model(e.env);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << e.error();
      EXPECT_GE(walk_listing(m), 1) << e.error();
      for (zelk_term a : assertions) {
        const zelk_term v = zelk_model_eval(m, a);
        EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(e.env, v))
            << term_text(a) << ": " << (ZELK_ERROR_TERM(v) ? e.error() : term_text(v));
        const zelk_term q = zelk_get_model_value(e.env, a);
        EXPECT_TRUE(!ZELK_ERROR_TERM(q) && zelk_term_is_true(e.env, q)) << term_text(a);
        const zelk_term put_in = capi_test::model_values_put_in(e.env, m, a);
        EXPECT_TRUE(!ZELK_ERROR_TERM(put_in) && zelk_term_is_true(e.env, put_in) == 1)
            << term_text(a) << " with the model's values: " << term_text(put_in);
      }
      zelk_destroy_model(m);
    }
  }
}

// A random non-linear formula over x0..x{n-1}: products of terms, div and
// mod (integers) or / (reals) by any term, and atoms that often pin a
// variable to 0, so that divisors the model makes 0 are frequent. Written
// as SMT-LIB text and evaluated on the ground, exactly, as SMT-LIB defines
// the operators; the value of a division by zero, which SMT-LIB leaves to
// the model, is asked of the model (at the numeral the dividend has).
class NlFormula {
 public:
  NlFormula(std::mt19937& rng, bool integer, int nvars)
      : rng_(rng), integer_(integer), nvars_(nvars) {}

  struct Node {
    // Braced lists evaluate their elements in order: the draws of a node's
    // children do not depend on the compiler.
    Node(char o, std::vector<Node> k) : op(o), kids(std::move(k)) {}
    char op;  // v c + - * d(div) m(mod) /(real) ?(ite) < l(<) = !(distinct) & | ~(not)
    std::vector<Node> kids;
    int var = -1;
    QNumber c;
  };

  Node formula(int depth) {
    const int r = pick(10);
    if (depth <= 0 || r < 4) return atom();
    if (r < 5) return {'~', {formula(depth - 1)}};
    Node a = formula(depth - 1);
    Node b = formula(depth - 1);
    return {r < 8 ? '|' : '&', {a, b}};
  }

  std::string text(const Node& n) const {
    switch (n.op) {
      case 'v': return "x" + std::to_string(n.var);
      case 'c': return numeral(n.c);
      default: break;
    }
    static const std::map<char, std::string> names = {
        {'+', "+"}, {'-', "-"}, {'*', "*"},   {'d', "div"}, {'m', "mod"}, {'/', "/"},
        {'?', "ite"}, {'<', "<="}, {'l', "<"}, {'=', "="},   {'!', "distinct"},
        {'&', "and"}, {'|', "or"}, {'~', "not"}};
    std::string out = "(" + names.at(n.op);
    for (const Node& k : n.kids) out += " " + text(k);
    return out + ")";
  }

  std::string numeral(const QNumber& q) const {
    QNumber a = abs(q);
    std::string t;
    if (a.is_integer()) {
      t = a.to_str() + (integer_ ? "" : ".0");
    } else {
      t = "(/ " + a.get_num().to_str() + ".0 " + a.get_den().to_str() + ".0)";
    }
    return q.sign() < 0 ? "(- " + t + ")" : t;
  }

  // The value of a term, or the truth (1 or 0) of a formula, under `values`;
  // `by_zero` gives the model's value of a division by zero at a dividend.
  QNumber eval(const Node& n, const std::vector<QNumber>& values,
               const std::function<QNumber(char, const QNumber&)>& by_zero) const {
    auto v = [&](std::size_t i) { return eval(n.kids[i], values, by_zero); };
    auto truth = [](bool b) { return QNumber(b ? 1L : 0L); };
    switch (n.op) {
      case 'v': return values[static_cast<std::size_t>(n.var)];
      case 'c': return n.c;
      case '+': { QNumber a = v(0); a += v(1); return a; }
      case '-': return v(0) - v(1);
      case '*': { QNumber a = v(0); a *= v(1); return a; }
      case '/': {
        const QNumber a = v(0), b = v(1);
        if (b.sign() == 0) return by_zero('/', a);
        QNumber q = a;
        q /= b;
        return q;
      }
      case 'd':
      case 'm': {
        const QNumber a = v(0), b = v(1);
        if (b.sign() == 0) return by_zero(n.op, a);
        // The quotient of the remainder 0 <= r < |b|.
        QNumber q = a;
        q /= abs(b);
        q = q.floor();
        if (b.sign() < 0) q.self_neg();
        if (n.op == 'd') return q;
        q *= b;
        return a - q;
      }
      case '?': return v(0).sign() != 0 ? v(1) : v(2);
      case '<': return truth(v(0) <= v(1));
      case 'l': return truth(v(0) < v(1));
      case '=': return truth(v(0) == v(1));
      case '!': return truth(v(0) != v(1));
      case '&': return truth(v(0).sign() != 0 && v(1).sign() != 0);
      case '|': return truth(v(0).sign() != 0 || v(1).sign() != 0);
      default: return truth(v(0).sign() == 0);  // '~'
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  Node var() { Node n{'v', {}}; n.var = pick(nvars_); return n; }
  Node constant() {
    Node n{'c', {}};
    const long k = pick(9) - 4;
    n.c = integer_ || pick(3) != 0 ? QNumber(k) : QNumber(k, 2);
    return n;
  }
  Node leaf() { return pick(10) < 7 ? var() : constant(); }
  Node divisor(int depth) {
    const int r = pick(10);
    if (r < 5) return var();
    if (r < 7) return {'-', {var(), var()}};
    return term(depth - 1);
  }
  Node term(int depth) {
    const int r = pick(100);
    if (depth <= 0 || r < 30) return leaf();
    if (r < 45) return {'*', {term(depth - 1), term(depth - 1)}};
    if (r < 60) {
      Node a = term(depth - 1);
      Node b = divisor(depth);
      return {integer_ ? (pick(2) == 0 ? 'd' : 'm') : '/', {a, b}};
    }
    if (r < 78) return {'+', {term(depth - 1), term(depth - 1)}};
    if (r < 88) return {'-', {term(depth - 1), term(depth - 1)}};
    Node c = atom();
    return {'?', {c, term(depth - 1), term(depth - 1)}};
  }
  Node atom() {
    if (pick(10) < 2) {
      Node k{'c', {}};
      k.c = QNumber(static_cast<long>(pick(3)) - 1);
      return {'=', {var(), k}};
    }
    static const char kOps[] = {'<', 'l', '=', '=', '!'};
    const char op = kOps[pick(5)];
    Node a = term(2);
    Node b = term(2);
    return {op, {a, b}};
  }

  std::mt19937& rng_;
  bool integer_;
  int nvars_;
};

// Seeded QF_NIA and QF_NRA problems with divisions by variables: every
// satisfiable answer's model holds on the ground, evaluated from the values
// the model lists (and, for a division by zero, the value the model fixes at
// that dividend), and its listing walks to the end. Before, such models
// broke products moved by theory combination, left a product that is the
// argument of a division by zero at a value other than the product, and
// answered a division by zero with a value the search never chose.
TEST(CapiNonLinear, SeededDivisionsByVariablesHaveModelsThatHoldOnTheGround) {
  for (const bool integer : {true, false}) {
    std::mt19937 rng(integer ? 86 : 87);
    int sat = 0;
    int decided = 0;
    int zero_divisions = 0;
    const int rounds = 150;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(std::string(integer ? "Int" : "Real") + " round " + std::to_string(round));
      const int n = std::uniform_int_distribution<int>(2, 3)(rng);
      NlFormula gen(rng, integer, n);
      std::vector<NlFormula::Node> assertions;
      const int count = std::uniform_int_distribution<int>(2, 4)(rng);
      std::string script;
      for (int i = 0; i < n; ++i) {
        script += "(declare-fun x" + std::to_string(i) + (integer ? " () Int)" : " () Real)");
      }
      for (int i = 0; i < count; ++i) {
        assertions.push_back(gen.formula(2));
        script += "(assert " + gen.text(assertions.back()) + ")";
      }
      SCOPED_TRACE(script);
      NaEnv e;
      // A budget of polls, not of time: the same problems decided on every
      // machine (preprocessing polls too, once per formula and clause).
      StopAfter stop{20000};
      ASSERT_EQ(zelk_set_termination_test(e.env, &StopAfter::callback, &stop), 0);
      const zelk_term f = zelk_from_smtlib2(e.env, script.c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(f)) << e.error();
      e.assert_(f);
      const zelk_result r = zelk_solve(e.env);
      if (r == ZELK_UNKNOWN) continue;
      ++decided;
      if (r != ZELK_SAT) continue;
      ++sat;
      zelk_model m = zelk_get_model(e.env);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << e.error();
      // The listed values; a variable the assertions lost has the model's.
      std::vector<QNumber> values(static_cast<std::size_t>(n));
      std::vector<bool> listed(static_cast<std::size_t>(n), false);
      zelk_model_iterator it = zelk_model_create_iterator(m);
      ASSERT_FALSE(ZELK_ERROR_MODEL_ITERATOR(it)) << e.error();
      zelk_term t, v;
      while (zelk_model_iterator_has_next(it)) {
        ASSERT_EQ(zelk_model_iterator_next(it, &t, &v), 0) << e.error();
        char* repr = zelk_term_repr(t);
        const std::string name = repr;
        zelk_free(repr);
        ASSERT_EQ(name[0], 'x') << name;
        const std::size_t k = std::stoul(name.substr(1));
        values[k] = number_of(e.env, v);
        listed[k] = true;
      }
      zelk_destroy_model_iterator(it);
      for (int i = 0; i < n; ++i) {
        if (listed[static_cast<std::size_t>(i)]) continue;
        const zelk_term x = zelk_from_string(e.env, ("x" + std::to_string(i)).c_str());
        values[static_cast<std::size_t>(i)] = number_of(e.env, zelk_model_eval(m, x));
      }
      auto by_zero = [&](char op, const QNumber& dividend) {
        ++zero_divisions;
        const std::string name = op == 'd' ? "div" : op == 'm' ? "mod" : "/";
        const std::string ground = "(" + name + " " + gen.numeral(dividend) +
                                   (integer ? " 0)" : " 0.0)");
        const zelk_term value = zelk_model_eval(m, zelk_from_string(e.env, ground.c_str()));
        EXPECT_FALSE(ZELK_ERROR_TERM(value)) << ground << ": " << e.error();
        return ZELK_ERROR_TERM(value) ? QNumber() : number_of(e.env, value);
      };
      for (const NlFormula::Node& a : assertions) {
        EXPECT_EQ(gen.eval(a, values, by_zero), QNumber(1L)) << gen.text(a);
      }
      const zelk_term whole = zelk_model_eval(m, f);
      ASSERT_FALSE(ZELK_ERROR_TERM(whole)) << e.error();
      EXPECT_TRUE(zelk_term_is_true(e.env, whole));
      zelk_destroy_model(m);
    }
    // Not vacuous: most problems are decided within the budget of polls,
    // many satisfiable, and models meet divisions by zero.
    EXPECT_GE(decided * 10, rounds * 6);
    EXPECT_GE(sat * 10, rounds * 4);
    EXPECT_GT(zero_divisions, 50);
  }
}


TEST(CapiNonLinear, TerminationDuringRefinementGivesUnknownThenTheRightAnswer) {
  NaEnv e({}, false);
  zelk_term x = e.var("x");
  e.assert_(e.eq(zelk_make_exp(e.env, x), e.num(3)));
  StopAfter stop{3};
  ASSERT_EQ(zelk_set_termination_test(e.env, &StopAfter::callback, &stop), 0);
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN);
  stop.left = 1 << 30;
  EXPECT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  char* stats = zelk_get_search_stats(e.env);
  ASSERT_NE(stats, nullptr);
  const std::string text = stats;
  zelk_free(stats);
  for (const char* key : {"num_nonlinear_multiplications", "num_axiom_checks", "num_sat_checks",
                          "max_numerator_bits", "max_denominator_bits",
                          "trans_num_exp_terms", "trans_num_sin_terms", "trans_num_axiom_checks",
                          "trans_num_sat_checks", "trans_exp_num_initial_lemmas",
                          "trans_pi_num_bound_lemmas", "trans_sin_num_shift_lemmas",
                          "trans_axiom_check_time", "trans_sat_check_time"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
}

// Refinement here reaches an exp tangent whose line is tested against exp at
// about 3·10^199; that series polls the stop request like every other one
// (it polled nothing and ran for hours, whatever the caller asked). The
// search polls about 5,450 times before that series starts, so the stop
// below lands inside it.
TEST(CapiNonLinear, TerminationStopsTheSeriesOfASteepExpTangent) {
  NaEnv e;
  const zelk_term f = zelk_from_smtlib2(
      e.env,
      "(declare-fun x0 () Real)(declare-fun x1 () Real)"
      "(assert (<= (* (- x1 2.5) (ite (< (pow (+ x0 x1) (/ 1 3)) x0) x0 (pow (+ x0 x1) (/ 1 3))))"
      " (* (* x0 0) (/ x0 (- x1 x0)))))(assert (= x0 (- (+ x1 x1) (exp x1))))"
      "(assert (xor (>= (- 6 (pow x1 2.5)) x0) (= x0 6)))");
  ASSERT_FALSE(ZELK_ERROR_TERM(f)) << e.error();
  e.assert_(f);
  StopAfter stop{5470};
  ASSERT_EQ(zelk_set_termination_test(e.env, &StopAfter::callback, &stop), 0);
  const zelk_result r = zelk_solve(e.env);
  EXPECT_EQ(r, ZELK_UNKNOWN);
  EXPECT_EQ(e.error(), "user-requested termination");
}

// sin(x) = 1/2 with 2 < x < 3 has its only solution 5π/6 outside the range
// where the solver inverts the sine, so refinement goes on; every round of it
// polls the termination test, so a stop request ends the check, and the next
// check on the same environment answers as well.
TEST(CapiNonLinear, TerminationStopsSineRefinementAwayFromTheInvertedRange) {
  // With and without the satisfiability check of the transcendental solver.
  for (const char* sat_mode : {"1", "0"}) {
    SCOPED_TRACE(sat_mode);
    NaEnv e(std::vector<std::pair<const char*, const char*>>{{"theory.na.nta_sat_mode", sat_mode}});
    zelk_term x = e.var("x");
    e.assert_(e.eq(zelk_make_sin(e.env, x), e.num(QNumber(1, 2))));
    e.assert_(e.lt(e.num(2), x));
    e.assert_(e.lt(x, e.num(3)));
    for (int budget : {50, 1 << 30}) {
      SCOPED_TRACE(budget);
      StopAfter stop{budget};
      ASSERT_EQ(zelk_set_termination_test(e.env, &StopAfter::callback, &stop), 0);
      const zelk_result r = zelk_solve(e.env);
      EXPECT_NE(r, ZELK_UNSAT) << e.error();
      if (r == ZELK_SAT) capi_test::expect_transcendental_model_refused(e.env, x);
    }
  }
}

// 0 < x, 0 < y, z <= k y and (x + y)^n < x^n + z ((x + y)^n - x^n) / y, the
// quotient written out. The quotient is positive, so with k = 1 the right
// side is at most (x + y)^n: unsat, refuted by multiplying the bound z <= y
// by the positive product of the other factors of each monomial holding z.
// With k = 2 it is satisfiable (x = y = 1, z = 2). A budget of termination
// polls far above what the rows take ends a refinement that cannot
// progress as unknown instead of letting it run on.
TEST(CapiNonLinear, ProductsOfABoundWithOtherFactorsRefuteBinomialInequalities) {
  for (bool integer : {false, true}) {
    for (int n = 2; n <= 5; ++n) {
      for (int k : {1, 2}) {
        SCOPED_TRACE(std::string(integer ? "Int" : "Real") + ", n " + std::to_string(n) +
                     ", k " + std::to_string(k));
        NaEnv e;
        const std::vector<zelk_term> vars = {e.var("x", integer), e.var("y", integer),
                                             e.var("z", integer)};
        const zelk_term x = vars[0], y = vars[1], z = vars[2];
        e.assert_(e.lt(e.num(0), x));
        e.assert_(e.lt(e.num(0), y));
        e.assert_(e.leq(z, e.mul(e.num(k), y)));
        zelk_term power = e.add(x, y);
        for (int i = 1; i < n; ++i) power = e.mul(power, e.add(x, y));
        // x^n + z Σ_{i=1..n} C(n, i) x^(n-i) y^(i-1), expanded.
        Poly right;
        right[{n, 0, 0}] = 1;
        long binomial = 1;
        for (int i = 1; i <= n; ++i) {
          binomial = binomial * (n - i + 1) / i;
          right[{n - i, i - 1, 1}] = binomial;
        }
        e.assert_(e.lt(power, poly_term(e, right, vars)));
        StopAfter stop{30000};
        ASSERT_EQ(zelk_set_termination_test(e.env, &StopAfter::callback, &stop), 0);
        const zelk_result r = zelk_solve(e.env);
        EXPECT_EQ(r, k == 1 ? ZELK_UNSAT : ZELK_SAT) << e.error();
        if (r == ZELK_SAT) capi_test::expect_model_satisfies_assertions(e.env);
      }
    }
  }
}

}  // namespace
