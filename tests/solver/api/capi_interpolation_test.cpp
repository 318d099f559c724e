// Interpolants through the C interface: groups, refusals, and seeded
// propositional and uninterpreted-function problems split over 2-4 groups,
// every A/B partition and every propositional system, each interpolant
// checked by fresh environments (A and not I, I and B both unsatisfiable)
// and for its symbols (only those A and B share).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/itp_test_util.hpp"

namespace {

class ItpEnv {
 public:
  explicit ItpEnv(int mode = 0, bool simplify_proofs = false) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "interpolation", "true");
    zelk_set_option(cfg, "dpll.interpolation_mode", std::to_string(mode).c_str());
    if (simplify_proofs) zelk_set_option(cfg, "dpll.proof_simplification", "true");
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~ItpEnv() { zelk_destroy_env(env); }
  ItpEnv(const ItpEnv&) = delete;
  ItpEnv& operator=(const ItpEnv&) = delete;

  zelk_term boolean(const std::string& name) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), zelk_get_bool_type(env)));
  }
  // Asserts `f` in `group`.
  void add(int group, zelk_term f) {
    ASSERT_EQ(zelk_set_itp_group(env, group), 0) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_assert_formula(env, f), 0) << zelk_last_error_message(env);
  }

  zelk_env env{};
};

using itp_test_util::ItpFormula;
using itp_test_util::itp_check_all_partitions;
using itp_test_util::itp_decide;
using itp_test_util::itp_symbols;

TEST(CapiInterpolation, GroupsAreNumberedAndCheckedAndNeedTheOption) {
  ItpEnv e;
  EXPECT_EQ(zelk_create_itp_group(e.env), 0);
  EXPECT_EQ(zelk_create_itp_group(e.env), 1);
  EXPECT_EQ(zelk_set_itp_group(e.env, 2), -1);
  EXPECT_STREQ(zelk_last_error_message(e.env), "Invalid interpolation group");
  EXPECT_EQ(zelk_set_itp_group(e.env, -1), -1);

  ItpEnv fresh;
  EXPECT_EQ(zelk_assert_formula(fresh.env, fresh.boolean("p")), -1);
  EXPECT_STREQ(zelk_last_error_message(fresh.env),
               "Interpolation enabled, but no interpolation group set");

  zelk_config cfg = zelk_create_config();
  zelk_env plain = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  EXPECT_EQ(zelk_create_itp_group(plain), -1);
  EXPECT_STREQ(zelk_last_error_message(plain), "Interpolation not enabled in this environment");
  zelk_destroy_env(plain);
}

TEST(CapiInterpolation, NoInterpolantWithoutAnUnsatisfiableAnswer) {
  ItpEnv e;
  zelk_create_itp_group(e.env);
  e.add(0, e.boolean("p"));
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT);
  int g = 0;
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_interpolant(e.env, &g, 1)));
  EXPECT_STREQ(zelk_last_error_message(e.env), "the environment status is not UNSAT");
}

// A formula that simplifies to false by itself decides the interpolant.
TEST(CapiInterpolation, AFalseFormulaGivesFalseOnItsSideAndTrueOtherwise) {
  ItpEnv e;
  zelk_create_itp_group(e.env);
  zelk_create_itp_group(e.env);
  e.add(0, e.boolean("q"));
  e.add(1, zelk_make_false(e.env));
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  int a = 1, b = 0;
  EXPECT_EQ(zelk_get_interpolant(e.env, &a, 1).impl, zelk_make_false(e.env).impl);
  EXPECT_EQ(zelk_get_interpolant(e.env, &b, 1).impl, zelk_make_true(e.env).impl);
}

// A that names no group (an empty list, or numbers of no group) has the
// interpolant true, over every theory and whichever terms were made first;
// the integer refutations here rest on constraints the integer solver
// derives, which name no atom of either side.
TEST(CapiInterpolation, NoGroupOfAGivesTrue) {
  struct Case {
    const char* what;
    const char* a;  // asserted in group 0
    const char* b;  // asserted in group 1
  };
  const char* decls = "(declare-fun x () Int)(declare-fun y () Int)(declare-fun r () Real)"
                      "(declare-fun p () Bool)";
  const Case cases[] = {
      {"propositional", "p", "(not p)"},
      {"parity", "(= (* 2 x) (+ (* 4 y) 1))", "(<= 0 x)"},
      {"tightened bounds", "(and (< (* 2 x) (+ (* 2 y) 2)) (< (* 2 y) (* 2 x)))", "(<= 0 y)"},
  };
  for (bool b_first : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (b_first ? ", B made first" : ""));
      ItpEnv e;
      zelk_create_itp_group(e.env);
      zelk_create_itp_group(e.env);
      const std::string a = std::string(decls) + "(assert " + c.a + ")";
      const std::string b = std::string(decls) + "(assert " + c.b + ")";
      zelk_term fa{}, fb{};
      if (b_first) fb = zelk_from_smtlib2(e.env, b.c_str());
      fa = zelk_from_smtlib2(e.env, a.c_str());
      if (!b_first) fb = zelk_from_smtlib2(e.env, b.c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(fa) || ZELK_ERROR_TERM(fb)) << zelk_last_error_message(e.env);
      e.add(0, fa);
      e.add(1, fb);
      ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
      const int unnamed[] = {-1, 2, 7};
      for (size_t n : {size_t{0}, size_t{3}}) {
        zelk_term t = zelk_get_interpolant(e.env, n == 0 ? nullptr : unnamed, n);
        ASSERT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(e.env);
        EXPECT_EQ(t.impl, zelk_make_true(e.env).impl);
      }
    }
  }
}

// Non-linear and transcendental atoms are taken like linear ones: the
// non-linear lemmas have interpolants of their own. An exponential below
// zero is refuted and its interpolant, with B empty, is false.
TEST(CapiInterpolation, NonLinearAtomsAreTakenLikeLinearOnes) {
  const int expected[] = {ZELK_SAT, ZELK_SAT, ZELK_UNSAT};
  for (int row = 0; row < 3; ++row) {
    ItpEnv e;
    zelk_create_itp_group(e.env);
    zelk_type real = zelk_get_rational_type(e.env);
    zelk_term x = zelk_make_constant(e.env, zelk_declare_function(e.env, "x", real));
    zelk_term y = zelk_make_constant(e.env, zelk_declare_function(e.env, "y", real));
    zelk_term zero = zelk_make_number(e.env, "0");
    zelk_term lhs = row == 0 ? x : row == 1 ? zelk_make_times(e.env, x, y) : zelk_make_exp(e.env, x);
    e.add(0, zelk_make_leq(e.env, lhs, zero));
    EXPECT_EQ(zelk_solve(e.env), expected[row]) << "row " << row << ": "
                                                << zelk_last_error_message(e.env);
    if (expected[row] != ZELK_UNSAT) continue;
    int a = 0;
    EXPECT_EQ(zelk_get_interpolant(e.env, &a, 1).impl, zelk_make_false(e.env).impl)
        << zelk_last_error_message(e.env);
  }
}

// A chain p0 -> p1 -> ... split between groups: the interpolant of the
// first half against the rest lies over the cut atom.
TEST(CapiInterpolation, AnImplicationChainIsCutAtItsSharedAtom) {
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    ItpEnv e(mode);
    zelk_create_itp_group(e.env);
    zelk_create_itp_group(e.env);
    std::vector<zelk_term> p;
    for (int i = 0; i < 4; ++i) p.push_back(e.boolean("p" + std::to_string(i)));
    std::vector<ItpFormula> fs{{0, p[0]},
                               {0, zelk_make_or(e.env, zelk_make_not(e.env, p[0]), p[1])},
                               {1, zelk_make_or(e.env, zelk_make_not(e.env, p[1]), p[2])},
                               {1, zelk_make_not(e.env, p[2])}};
    for (const ItpFormula& f : fs) e.add(f.group, f.f);
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
    int a = 0;
    EXPECT_EQ(zelk_get_interpolant(e.env, &a, 1).impl, p[1].impl);
    itp_check_all_partitions(e.env, 2, fs);
  }
}

// Random clauses over a few atoms, each formula in a random group, some
// under a backtrack point; pops in between take formulas back; every third
// seed with the refutation compressed first.
TEST(CapiInterpolation, SeededPropositionalInterpolantsAreChecked) {
  for (int mode = 0; mode < 3; ++mode) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed * 7 + static_cast<unsigned>(mode));
      ItpEnv e(mode, seed % 3 == 0);
      const int groups = 2 + static_cast<int>(seed % 3);
      for (int g = 0; g < groups; ++g) zelk_create_itp_group(e.env);
      std::vector<zelk_term> atoms;
      for (int i = 0; i < 6; ++i) atoms.push_back(e.boolean("p" + std::to_string(i)));
      std::vector<ItpFormula> fs;
      int result = ZELK_SAT;
      const bool pushes = seed % 2 == 0;
      for (int k = 0; k < 60 && result != ZELK_UNSAT; ++k) {
        if (pushes && k % 10 == 5) {
          // A level whose formula is popped again, after a check.
          zelk_push_backtrack_point(e.env);
          e.add(0, atoms[rng() % atoms.size()]);
          zelk_solve(e.env);
          zelk_pop_backtrack_point(e.env);
        }
        if (pushes && k == 20) zelk_push_backtrack_point(e.env);
        zelk_term f{};
        const int len = 1 + static_cast<int>(rng() % 3);
        for (int j = 0; j < len; ++j) {
          zelk_term l = atoms[rng() % atoms.size()];
          if (rng() % 2 == 0) l = zelk_make_not(e.env, l);
          f = j == 0 ? l : zelk_make_or(e.env, f, l);
        }
        const int g = static_cast<int>(rng() % static_cast<unsigned>(groups));
        e.add(g, f);
        fs.push_back({g, f});
        result = zelk_solve(e.env);
      }
      ASSERT_EQ(result, ZELK_UNSAT);
      itp_check_all_partitions(e.env, groups, fs);
    }
  }
}

// Equalities and disequalities over constants and applications of two
// functions, and atoms of a predicate, each in a random group; every third
// seed with the refutation compressed first.
TEST(CapiInterpolation, SeededUninterpretedFunctionInterpolantsAreChecked) {
  for (int mode = 0; mode < 3; ++mode) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed * 13 + static_cast<unsigned>(mode));
      ItpEnv e(mode, seed % 3 == 0);
      const int groups = 2 + static_cast<int>(seed % 3);
      for (int g = 0; g < groups; ++g) zelk_create_itp_group(e.env);
      zelk_type u = zelk_get_simple_type(e.env, "U");
      zelk_type bool_type = zelk_get_bool_type(e.env);
      zelk_decl pd = zelk_declare_function(e.env, "P", zelk_get_function_type(e.env, &u, 1, bool_type));
      zelk_type fun = zelk_get_function_type(e.env, &u, 1, u);
      zelk_decl fd = zelk_declare_function(e.env, "f", fun);
      std::vector<zelk_term> terms;
      for (int i = 0; i < 5; ++i)
        terms.push_back(zelk_make_constant(
            e.env, zelk_declare_function(e.env, ("c" + std::to_string(i)).c_str(), u)));
      zelk_type fun2_args[2] = {u, u};
      zelk_decl gd = zelk_declare_function(e.env, "g", zelk_get_function_type(e.env, fun2_args, 2, u));
      for (int i = 0; i < 3; ++i) terms.push_back(zelk_make_uf(e.env, fd, &terms[static_cast<size_t>(i)]));
      for (int i = 0; i < 2; ++i) {
        zelk_term args[2] = {terms[static_cast<size_t>(i + 3)], terms[static_cast<size_t>(5 + i)]};
        terms.push_back(zelk_make_uf(e.env, gd, args));
      }
      terms.push_back(zelk_make_uf(e.env, fd, &terms[5]));
      std::vector<ItpFormula> fs;
      int result = ZELK_SAT;
      const bool pushes = seed % 2 == 0;
      for (int k = 0; k < 80 && result != ZELK_UNSAT; ++k) {
        if (pushes && k == 6) zelk_push_backtrack_point(e.env);
        zelk_term x = terms[rng() % terms.size()], y = terms[rng() % terms.size()];
        zelk_term eq = zelk_make_equal(e.env, x, y);
        if (rng() % 3 == 0) eq = zelk_make_not(e.env, eq);
        if (rng() % 4 == 0) eq = zelk_make_or(e.env, eq, zelk_make_equal(e.env, x, terms[rng() % terms.size()]));
        if (seed % 2 == 1 && rng() % 3 == 0) {
          zelk_term px = zelk_make_uf(e.env, pd, &x);
          eq = rng() % 2 == 0 ? zelk_make_or(e.env, eq, px) : zelk_make_not(e.env, px);
        }
        const int g = static_cast<int>(rng() % static_cast<unsigned>(groups));
        e.add(g, eq);
        fs.push_back({g, eq});
        result = zelk_solve(e.env);
      }
      ASSERT_EQ(result, ZELK_UNSAT);
      itp_check_all_partitions(e.env, groups, fs);
    }
  }
}

// Chains of equalities: a conflict B proves alone gives true, one A proves
// alone false, and a congruence between an A-local and a B-local
// application is cut through a common middle term.
TEST(CapiInterpolation, EqualityChainsGiveTrueFalseOrTheSharedEquality) {
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    ItpEnv e(mode);
    zelk_create_itp_group(e.env);
    zelk_create_itp_group(e.env);
    zelk_type u = zelk_get_simple_type(e.env, "U");
    zelk_type fun = zelk_get_function_type(e.env, &u, 1, u);
    zelk_decl fd = zelk_declare_function(e.env, "f", fun);
    auto k = [&](const char* n) { return zelk_make_constant(e.env, zelk_declare_function(e.env, n, u)); };
    zelk_term a = k("a"), b = k("b"), c = k("c"), d = k("d"), x = k("x"), y = k("y"), w = k("w");
    zelk_term fa = zelk_make_uf(e.env, fd, &a), fb = zelk_make_uf(e.env, fd, &b);
    auto eq = [&](zelk_term s, zelk_term t) { return zelk_make_equal(e.env, s, t); };
    std::vector<ItpFormula> fs{{0, eq(a, c)}, {0, eq(fa, d)}, {1, eq(b, c)},
                               {1, zelk_make_not(e.env, eq(fb, d))}};
    for (const ItpFormula& f : fs) e.add(f.group, f.f);
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT) << zelk_last_error_message(e.env);
    itp_check_all_partitions(e.env, 2, fs);

    ItpEnv chain(mode);
    zelk_create_itp_group(chain.env);
    zelk_create_itp_group(chain.env);
    zelk_type v = zelk_get_simple_type(chain.env, "U");
    auto kk = [&](const char* n) { return zelk_make_constant(chain.env, zelk_declare_function(chain.env, n, v)); };
    x = kk("x");
    y = kk("y");
    w = kk("w");
    const zelk_term p = chain.boolean("p");
    chain.add(0, p);
    chain.add(1, zelk_make_equal(chain.env, x, w));
    chain.add(1, zelk_make_equal(chain.env, w, y));
    chain.add(1, zelk_make_not(chain.env, zelk_make_equal(chain.env, x, y)));
    ASSERT_EQ(zelk_solve(chain.env), ZELK_UNSAT);
    int g0 = 0, g1 = 1;
    EXPECT_EQ(zelk_get_interpolant(chain.env, &g0, 1).impl, zelk_make_true(chain.env).impl);
    EXPECT_EQ(zelk_get_interpolant(chain.env, &g1, 1).impl, zelk_make_false(chain.env).impl);
  }
}

}  // namespace
