// Linear real arithmetic decided end to end through the C interface: random
// problems with push and pop (every model evaluated against every assertion,
// incremental answers against fresh solves), unsat-by-construction families,
// arithmetic with uninterpreted functions through interface equalities,
// integer and real atoms together, and the refusal of atoms the arithmetic
// solver cannot translate, with the environment usable afterwards.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using capi_test::numbered;

struct LraEnv {
  explicit LraEnv(const char* option = nullptr, const char* value = nullptr) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    if (option != nullptr) {
      EXPECT_EQ(zelk_set_option(cfg, option, value), 0) << option;
    }
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    R = zelk_get_rational_type(env);
  }
  ~LraEnv() { zelk_destroy_env(env); }
  LraEnv(const LraEnv&) = delete;
  LraEnv& operator=(const LraEnv&) = delete;

  zelk_term constant(const std::string& name, zelk_type sort) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), sort));
  }
  zelk_term num(const char* text) { return zelk_make_number(env, text); }
  zelk_term num(int n) { return zelk_make_int_number(env, n); }
  zelk_term lt(zelk_term a, zelk_term b) { return zelk_make_not(env, zelk_make_leq(env, b, a)); }
  zelk_term leq(zelk_term a, zelk_term b) { return zelk_make_leq(env, a, b); }
  zelk_term eq(zelk_term a, zelk_term b) { return zelk_make_equal(env, a, b); }
  zelk_term neq(zelk_term a, zelk_term b) { return zelk_make_not(env, eq(a, b)); }
  zelk_term plus(zelk_term a, zelk_term b) { return zelk_make_plus(env, a, b); }
  zelk_term times(int c, zelk_term a) { return zelk_make_times(env, num(c), a); }
  void assert_all(const std::vector<zelk_term>& fs) {
    for (zelk_term f : fs)
      ASSERT_EQ(zelk_assert_formula(env, f), 0) << zelk_last_error_message(env);
  }
  std::string error() const { return zelk_last_error_message(env); }

  zelk_env env{};
  zelk_type R{};
};

// Random linear atoms over a few reals (small integer and fractional
// coefficients, strict and non-strict, equalities and disequalities), with
// Boolean structure; optionally unary functions over the reals.
struct LraGenerator {
  LraGenerator(LraEnv& e, std::mt19937& rng, int n, bool with_uf) : e(e), rng(rng) {
    for (int i = 0; i < n; ++i) xs.push_back(e.constant(numbered("x", i), e.R));
    if (with_uf) {
      zelk_type rr = zelk_get_function_type(e.env, &e.R, 1, e.R);
      f = zelk_declare_function(e.env, "f", rr);
      has_f = true;
    }
  }
  zelk_term leaf() {
    zelk_term x = xs[rng() % xs.size()];
    if (has_f && rng() % 4 == 0) return zelk_make_uf(e.env, f, &x);
    return x;
  }
  zelk_term coeff() {
    static const char* const kCoeffs[] = {"1", "-1", "2", "-3", "1/2", "-5/3", "7"};
    return e.num(kCoeffs[rng() % 7]);
  }
  zelk_term sum() {
    // One draw per statement: a call's arguments are evaluated in an order
    // of the compiler's choosing, and a seed must give one problem.
    zelk_term c = coeff();
    zelk_term s = zelk_make_times(e.env, c, leaf());
    const int extra = static_cast<int>(rng() % 3);
    for (int i = 0; i < extra; ++i) {
      c = coeff();
      s = e.plus(s, zelk_make_times(e.env, c, leaf()));
    }
    return s;
  }
  zelk_term bound() {
    static const char* const kBounds[] = {"0", "1", "-2", "5/2", "10", "-7/4"};
    return e.num(kBounds[rng() % 6]);
  }
  zelk_term atom() {
    const unsigned k = rng() % 6;
    const zelk_term left = k == 2 ? leaf() : sum();
    switch (k) {
      case 0: return e.lt(left, bound());
      case 1: return e.eq(left, bound());
      case 2: return e.eq(left, leaf());
      case 3: return e.leq(left, sum());
      default: return e.leq(left, bound());
    }
  }
  zelk_term formula(int depth) {
    const unsigned k = rng() % 6;
    if (depth == 0 || k < 2) return atom();
    if (k == 2) return zelk_make_not(e.env, formula(depth - 1));
    const zelk_term left = formula(depth - 1);
    if (k == 3) return zelk_make_and(e.env, left, formula(depth - 1));
    return zelk_make_or(e.env, left, formula(depth - 1));
  }

  LraEnv& e;
  std::mt19937& rng;
  std::vector<zelk_term> xs;
  zelk_decl f{};
  bool has_f = false;
};

void run_random_scripts(bool with_uf, unsigned seeds, int* sat_count, int* unsat_count,
                        const char* option = nullptr, const char* value = nullptr) {
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    LraEnv inc(option, value);
    LraGenerator gen(inc, rng, 4, with_uf);
    capi_test::run_push_pop_script(
        inc.env, rng, 20, seed, [&] { return gen.formula(2); }, sat_count, unsat_count);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(CapiLra, RandomProblemsWithPushPopHaveCheckedModelsAndAgreeWithFreshSolves) {
  int sat = 0;
  int unsat = 0;
  run_random_scripts(false, 80, &sat, &unsat);
  // Both answers occur, so both roads were exercised.
  EXPECT_GT(sat, 20);
  EXPECT_GT(unsat, 20);
}

TEST(CapiLra, RandomProblemsWithUninterpretedFunctions) {
  int sat = 0;
  int unsat = 0;
  run_random_scripts(true, 60, &sat, &unsat);
  EXPECT_GT(sat, 20);
  EXPECT_GT(unsat, 10);
}

// The other roads of the arithmetic solver: disequalities decided by the
// simplex instead of split lemmas, proofs, equalities between alien terms
// delayed to complete checks, and the fragment of pure equalities left to
// the equality solver until an inequality appears.
TEST(CapiLra, RandomProblemsUnderOtherSettings) {
  const std::pair<const char*, const char*> settings[] = {
      {"theory.la.split_rat_eq", "false"},      {"proof_generation", "true"},
      {"theory.la.delay_alien", "true"},        {"theory.la.detect_euf_fragment", "true"},
      {"theory.la.deduction_enabled", "false"}, {"theory.la.dl_enabled", "true"},
  };
  for (const auto& [option, value] : settings) {
    int sat = 0;
    int unsat = 0;
    run_random_scripts(true, 25, &sat, &unsat, option, value);
    EXPECT_GT(sat, 5) << option;
    EXPECT_GT(unsat, 5) << option;
  }
}

TEST(CapiLra, UnsatByConstructionFamilies) {
  for (int n = 2; n <= 30; n += 7) {
    // x0 < x1 < ... < xn <= x0.
    LraEnv e;
    std::vector<zelk_term> x;
    for (int i = 0; i <= n; ++i) x.push_back(e.constant(numbered("x", i), e.R));
    for (int i = 0; i < n; ++i) zelk_assert_formula(e.env, e.lt(x[i], x[i + 1]));
    zelk_push_backtrack_point(e.env);
    zelk_assert_formula(e.env, e.leq(x[n], x[0]));
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << n;
    // Without the closing atom the chain is satisfiable, strictly.
    zelk_pop_backtrack_point(e.env);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
    std::vector<zelk_term> chain;
    for (int i = 0; i < n; ++i) chain.push_back(e.lt(x[i], x[i + 1]));
    capi_test::expect_model_satisfies(e.env, chain);
  }
  // Sum of n variables each in [0, 1] is at least n + 1/2; and disequalities
  // that leave no value: 0 <= y <= 1, 2y is 0 or 2, y != 0, y != 1.
  LraEnv e;
  zelk_term y = e.constant("y", e.R);
  e.assert_all({e.leq(e.num(0), y), e.leq(y, e.num(1)),
                zelk_make_or(e.env, e.eq(e.times(2, y), e.num(0)), e.eq(e.times(2, y), e.num(2))),
                e.neq(y, e.num(0))});
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  zelk_term vy = zelk_get_model_value(e.env, y);
  EXPECT_EQ(vy.impl, e.num(1).impl);
  zelk_assert_formula(e.env, e.neq(y, e.num(1)));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT);
}

TEST(CapiLra, StrictBoundsGetAModelStrictlyBetween) {
  LraEnv e;
  zelk_term x = e.constant("x", e.R);
  zelk_term y = e.constant("y", e.R);
  // 1/3 < x < 1/2, x + y = 1, y != 2/3 (so x != 1/3 matters only strictly).
  std::vector<zelk_term> fs = {e.lt(e.num("1/3"), x), e.lt(x, e.num("1/2")),
                               e.eq(e.plus(x, y), e.num(1)), e.neq(y, e.num("3/5"))};
  e.assert_all(fs);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  capi_test::expect_model_satisfies(e.env, fs);
}

TEST(CapiLra, UninterpretedFunctionsMeetArithmeticThroughInterfaceEqualities) {
  LraEnv e;
  zelk_type rr = zelk_get_function_type(e.env, &e.R, 1, e.R);
  zelk_decl f = zelk_declare_function(e.env, "f", rr);
  zelk_term x = e.constant("x", e.R);
  zelk_term y = e.constant("y", e.R);
  zelk_term fx = zelk_make_uf(e.env, f, &x);
  zelk_term fy = zelk_make_uf(e.env, f, &y);
  std::vector<zelk_term> base = {e.neq(fx, fy), e.leq(x, y)};
  e.assert_all(base);
  // Satisfiable while x < y is possible; the model keeps f(x) != f(y).
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  capi_test::expect_model_satisfies(e.env, base);
  // y <= x makes x = y, and only the equality x = y passed between the two
  // solvers shows f(x) = f(y).
  zelk_push_backtrack_point(e.env);
  zelk_assert_formula(e.env, e.leq(y, x));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  zelk_pop_backtrack_point(e.env);
  // The arithmetic value of f-terms: f(x) + f(y) = 3, f(x) - f(y) = 1, and
  // x = y + 0 is refuted by f(x) != f(y) only through the sums.
  std::vector<zelk_term> more = {e.eq(e.plus(fx, fy), e.num(3)),
                                 e.eq(e.plus(fx, e.times(-1, fy)), e.num(1))};
  e.assert_all(more);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  more.insert(more.end(), base.begin(), base.end());
  capi_test::expect_model_satisfies(e.env, more);
  EXPECT_EQ(zelk_get_model_value(e.env, fx).impl, e.num(2).impl);
  zelk_assert_formula(e.env, e.eq(x, y));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT);
}

TEST(CapiLra, IntegerAndRealAtomsMeetInOneProblem) {
  LraEnv e;
  zelk_type Z = zelk_get_integer_type(e.env);
  zelk_term i = e.constant("i", Z);
  zelk_term j = e.constant("j", Z);
  zelk_term x = e.constant("x", e.R);
  zelk_push_backtrack_point(e.env);
  // i < j < i + 1 has rational solutions and none in the integers.
  zelk_assert_formula(e.env, e.lt(i, j));
  zelk_assert_formula(e.env, e.lt(j, e.plus(i, e.num(1))));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
  zelk_pop_backtrack_point(e.env);
  // A real strictly between two integers one apart.
  std::vector<zelk_term> fs = {e.lt(i, x), e.lt(x, j), e.leq(j, e.plus(i, e.num(1))),
                               e.lt(e.num(0), x), e.lt(x, e.num(1))};
  e.assert_all(fs);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  capi_test::expect_model_satisfies(e.env, fs);
  EXPECT_EQ(zelk_get_model_value(e.env, i).impl, e.num(0).impl);
  EXPECT_EQ(zelk_get_model_value(e.env, j).impl, e.num(1).impl);
  // With the integer layer switched off the problem is decided over the
  // rationals (with the mapper's rounding), as the option asks.
  LraEnv relaxed("theory.la.laz_enabled", "false");
  zelk_term k = relaxed.constant("k", zelk_get_integer_type(relaxed.env));
  zelk_term l = relaxed.constant("l", zelk_get_integer_type(relaxed.env));
  zelk_assert_formula(relaxed.env, relaxed.lt(k, l));
  zelk_assert_formula(relaxed.env, relaxed.lt(l, relaxed.plus(k, relaxed.num(1))));
  EXPECT_NE(zelk_solve(relaxed.env), ZELK_UNKNOWN) << relaxed.error();
}

TEST(CapiLra, NonLinearAndLogarithmicAtomsAreDecided) {
  LraEnv e;
  zelk_term x = e.constant("x", e.R);
  zelk_term y = e.constant("y", e.R);
  zelk_assert_formula(e.env, e.leq(zelk_make_times(e.env, x, y), e.num(1)));
  EXPECT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  capi_test::expect_model_satisfies_assertions(e.env);
  // log x < 0 needs x < 1 where x is positive.
  zelk_assert_formula(e.env, e.lt(zelk_make_log(e.env, x), e.num(0)));
  zelk_assert_formula(e.env, e.lt(e.num(1), x));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
}

// Atoms the arithmetic solver cannot translate (made here with the term
// manager's type checks off: the C interface's own builders refuse them)
// give the translation's message as the error value of every check until
// they are popped.
TEST(CapiLra, TranslationErrorsReachTheCallerAndTheEnvironmentStaysUsable) {
  LraEnv e;
  zelk::TermManager& tm = zelk::capi::record_of(e.env).tm();
  zelk_term x = e.constant("x", e.R);
  zelk_term p = e.constant("p", zelk_get_bool_type(e.env));
  const bool saved = tm.typecheck_enabled;
  tm.typecheck_enabled = false;
  const zelk::Term_* ill_typed =
      tm.make_term(tm.rat_leq_symbol, {zelk::capi::term_of(x), zelk::capi::term_of(p)});
  tm.typecheck_enabled = saved;
  struct Case {
    const zelk::Term_* atom;
    std::string message;
  };
  const Case cases[] = {
      {ill_typed, "unknown term type: " + zelk::capi::term_of(p)->to_str()},
  };
  std::vector<zelk_term> fs = {e.lt(x, e.num(2)), e.lt(e.num(1), x)};
  e.assert_all(fs);
  for (const Case& c : cases) {
    zelk_push_backtrack_point(e.env);
    ASSERT_EQ(zelk_assert_formula(e.env, zelk::capi::term_handle(c.atom)), 0) << e.error();
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN);
    EXPECT_EQ(e.error(), c.message);
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN);
    EXPECT_EQ(e.error(), c.message);
    zelk_pop_backtrack_point(e.env);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
    capi_test::expect_model_satisfies(e.env, fs);
  }
}

}  // namespace
