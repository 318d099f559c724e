// Interpolants of linear real arithmetic through the C interface: seeded
// bound and sum constraints over a few variables, spread over 2-3 groups
// (some under a backtrack point that is popped again), every A/B
// partition checked in fresh environments in each arithmetic mode, and a
// worked example whose interpolant is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/itp_test_util.hpp"

namespace capi_la_itp {
namespace {

using itp_test_util::itp_check_all_partitions;
using itp_test_util::itp_decide;
using itp_test_util::ItpFormula;

class LaItpEnv {
 public:
  // `plain`: the formulas reach the solvers as asserted, without the
  // top-level propagation that would substitute equalities away.
  // `floor`: integer roundings written as floor terms rather than as
  // congruences over every admissible remainder.
  // `dl`: difference constraints go to the difference-logic graph too.
  explicit LaItpEnv(int la_mode, bool plain = false, bool floor = true, bool internal_bb = true,
                    bool dl = false) {
    zelk_config cfg = zelk_create_config();
    if (dl) zelk_set_option(cfg, "theory.la.dl_enabled", "true");
    if (!internal_bb) zelk_set_option(cfg, "theory.la.laz_internal_branch_and_bound", "false");
    if (!floor) zelk_set_option(cfg, "theory.la.interpolation_laz_use_floor", "false");
    if (plain) {
      zelk_set_option(cfg, "preprocessor.toplevel_propagation", "false");
      zelk_set_option(cfg, "preprocessor.simplification", "0");
    }
    zelk_set_option(cfg, "interpolation", "true");
    zelk_set_option(cfg, "theory.la.interpolation_mode", std::to_string(la_mode).c_str());
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~LaItpEnv() { zelk_destroy_env(env); }
  LaItpEnv(const LaItpEnv&) = delete;
  LaItpEnv& operator=(const LaItpEnv&) = delete;

  zelk_term real(const std::string& name) {
    return zelk_make_constant(
        env, zelk_declare_function(env, name.c_str(), zelk_get_rational_type(env)));
  }
  zelk_term integer(const std::string& name) {
    return zelk_make_constant(env,
                              zelk_declare_function(env, name.c_str(), zelk_get_integer_type(env)));
  }
  zelk_term num(long v) { return zelk_make_number(env, std::to_string(v).c_str()); }
  zelk_term scaled(long c, zelk_term t) { return zelk_make_times(env, num(c), t); }
  void add(int group, zelk_term f) {
    ASSERT_EQ(zelk_set_itp_group(env, group), 0) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_assert_formula(env, f), 0) << zelk_last_error_message(env);
  }

  zelk_env env{};
};

// A holds x <= 1 and y <= 2, B holds x + y >= 4.
TEST(CapiLaInterpolation, TwoBoundsAgainstTheirSum) {
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    LaItpEnv e(mode);
    zelk_create_itp_group(e.env);
    zelk_create_itp_group(e.env);
    zelk_term x = e.real("x"), y = e.real("y");
    std::vector<ItpFormula> fs{{0, zelk_make_leq(e.env, x, e.num(1))},
                               {0, zelk_make_leq(e.env, y, e.num(2))},
                               {1, zelk_make_leq(e.env, e.num(4), zelk_make_plus(e.env, x, y))}};
    for (const ItpFormula& f : fs) e.add(f.group, f.f);
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT) << zelk_last_error_message(e.env);
    itp_check_all_partitions(e.env, 2, fs);
    int a = 0;
    zelk_term itp = zelk_get_interpolant(e.env, &a, 1);
    ASSERT_FALSE(ZELK_ERROR_TERM(itp)) << zelk_last_error_message(e.env);
    // Modes 0 and 1 give x + y <= 3 (the A side summed, or its two
    // bounds); mode 2 negates B's summary, x + y < 4.
    const char* allowed = mode == 2 ? "7/2" : "3";
    const char* excluded = mode == 2 ? "4" : "7/2";
    zelk_term sum = zelk_make_plus(e.env, x, y);
    auto sum_is = [&](const char* v) {
      return zelk_make_equal(e.env, sum, zelk_make_number(e.env, v));
    };
    EXPECT_EQ(itp_decide(e.env, {itp, sum_is(excluded)}), ZELK_UNSAT);
    EXPECT_EQ(itp_decide(e.env, {itp, sum_is(allowed), zelk_make_equal(e.env, x, e.num(1))}),
              ZELK_SAT);
  }
}

// Asserts random formulas, each in a random group, until the set is
// unsatisfiable or `steps` ran out, and answers the last result. With
// `popped_first`, three formulas are first asserted under a backtrack
// point that is popped again. With `confirm_sat`, every satisfiable answer
// is decided again by a fresh environment that does not interpolate.
template <class Make>
int assert_until_unsat(LaItpEnv& e, int groups, std::mt19937& rng, bool popped_first, int steps,
                       const Make& make, std::vector<ItpFormula>& fs, bool confirm_sat = false) {
  if (popped_first) {
    EXPECT_EQ(zelk_push_backtrack_point(e.env), 0);
    for (int i = 0; i < 3; ++i) {
      const int g = static_cast<int>(rng() % groups);
      e.add(g, make(g));
    }
    EXPECT_NE(zelk_solve(e.env), ZELK_UNKNOWN) << zelk_last_error_message(e.env);
    EXPECT_EQ(zelk_pop_backtrack_point(e.env), 0);
  }
  int r = ZELK_SAT;
  for (int i = 0; i < steps && r == ZELK_SAT; ++i) {
    const int g = static_cast<int>(rng() % groups);
    const ItpFormula f{g, make(g)};
    e.add(f.group, f.f);
    fs.push_back(f);
    r = zelk_solve(e.env);
    if (confirm_sat && r == ZELK_SAT) {
      std::vector<zelk_term> all;
      for (const ItpFormula& x : fs) all.push_back(x.f);
      EXPECT_EQ(itp_decide(e.env, all), ZELK_SAT) << "satisfiable only while interpolating";
    }
  }
  return r;
}

// Random strict and non-strict bounds on small sums of three variables,
// each in a random group, until the set is unsatisfiable; a backtrack
// point taken halfway holds formulas that are popped again.
// Counts in `checked` the seeds that ended unsatisfiable and were checked.
// With `differences`, every sum is x - y over two distinct integer variables.
// With `plain`, the formulas reach the integer solver unsimplified, with
// wider coefficients, and integer roundings become remainders.
// With `dl`, the difference-logic graph decides beside the simplex.
void check_seeded_splits(bool integers, bool differences, int& checked, bool plain = false,
                         bool dl = false) {
  for (int mode = 0; mode < 3; ++mode) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed * 13 + static_cast<unsigned>(mode) + (plain ? 7u : 0u));
      // Odd seeds branch through lemmas instead of inside the solver.
      LaItpEnv e(mode, plain, !plain, !(plain && seed % 2 == 1), dl);
      const int groups = 2 + static_cast<int>(seed % 2);
      for (int g = 0; g < groups; ++g) zelk_create_itp_group(e.env);
      std::vector<zelk_term> v;
      for (int i = 0; i < 4; ++i) {
        const std::string name = "x" + std::to_string(i);
        v.push_back(integers ? e.integer(name) : e.real(name));
      }
      auto random_constraint = [&]() {
        zelk_term sum{};
        bool first = true;
        if (differences) {
          const std::size_t i = rng() % v.size(), j = (i + 1 + rng() % (v.size() - 1)) % v.size();
          sum = zelk_make_plus(e.env, v[i], e.scaled(-1, v[j]));
          first = false;
        }
        for (zelk_term x : v) {
          if (differences) break;
          const long c = plain ? static_cast<long>(rng() % 9) - 4 : static_cast<long>(rng() % 5) - 2;
          if (c == 0) continue;
          zelk_term p = e.scaled(c, x);
          sum = first ? p : zelk_make_plus(e.env, sum, p);
          first = false;
        }
        if (first) sum = v[rng() % v.size()];
        const long k = static_cast<long>(rng() % 9) - 4;
        zelk_term f = zelk_make_leq(e.env, sum, e.num(k));
        if (rng() % 3 == 0) f = zelk_make_not(e.env, zelk_make_leq(e.env, e.num(k), sum));
        if (rng() % 4 == 0) f = zelk_make_not(e.env, f);
        return f;
      };
      std::vector<ItpFormula> fs;
      const int r = assert_until_unsat(e, groups, rng, seed % 3 == 0, 40,
                                       [&](int) { return random_constraint(); }, fs);
      ASSERT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(e.env);
      if (r != ZELK_UNSAT) continue;
      itp_check_all_partitions(e.env, groups, fs);
      ++checked;
    }
  }
}

TEST(CapiLaInterpolation, SeededRealInterpolantsAreChecked) {
  int checked = 0;
  check_seeded_splits(false, false, checked);
  EXPECT_GT(checked, 15);
}

TEST(CapiLaInterpolation, SeededIntegerInterpolantsAreChecked) {
  int checked = 0;
  check_seeded_splits(true, false, checked);
  EXPECT_GT(checked, 15);
}

TEST(CapiLaInterpolation, SeededPlainIntegerInterpolantsAreChecked) {
  int checked = 0;
  check_seeded_splits(true, false, checked, true);
  EXPECT_GT(checked, 15);
}

TEST(CapiLaInterpolation, SeededDifferenceInterpolantsAreChecked) {
  int checked = 0;
  check_seeded_splits(true, true, checked);
  EXPECT_GT(checked, 15);
}

// The graph's negative cycles refute as sums of their constraints, so the
// seeded difference problems interpolate with the graph on as without it.
TEST(CapiLaInterpolation, SeededDifferenceLogicInterpolantsAreChecked) {
  for (bool integers : {true, false}) {
    SCOPED_TRACE(integers ? "Int" : "Real");
    int checked = 0;
    check_seeded_splits(integers, true, checked, false, true);
    EXPECT_GT(checked, 15);
  }
}

// Refutations that the difference-logic graph finds: a cycle through A and
// B, strict and non-strict edges, equalities (both halves of one), bounds
// on single variables (edges from the zero node), over Int and Real.
TEST(CapiLaInterpolation, DifferenceLogicCyclesInterpolate) {
  struct Row {
    const char* name;
    std::vector<std::string> a, b;
  };
  const std::vector<Row> rows = {
      {"chain against its closing edge", {"(<= (- x y) 0)", "(<= (- y z) 0)"}, {"(< (- z x) 0)"}},
      {"closing edge in A", {"(< (- z x) 0)"}, {"(<= (- x y) 0)", "(<= (- y z) 0)"}},
      {"cycle alternating sides",
       {"(<= (- x y) 2)", "(<= (- z w) (- 1))"},
       {"(<= (- y z) 0)", "(< (- w x) (- 1))"}},
      {"upper half of an equality", {"(= (- x y) 3)"}, {"(<= (- y z) 0)", "(<= (- z x) (- 4))"}},
      {"lower half of an equality", {"(= (- x y) 3)"}, {"(<= (- x z) 0)", "(<= (- z y) 2)"}},
      {"bounds through zero", {"(<= x 1)", "(<= (- y x) 2)"}, {"(>= y 4)"}},
  };
  for (const char* sort : {"Int", "Real"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(sort) + ": " + row.name);
      itp_test_util::ItpListCase c;
      for (const char* v : {"x", "y", "z", "w"})
        c.decls += std::string("(declare-fun ") + v + " () " + sort + ")";
      // Integer numerals read as reals beside Real terms.
      c.a = row.a;
      c.b = row.b;
      for (const char* mode : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        c.options = {{"theory.la.dl_enabled", "true"}, {"theory.la.interpolation_mode", mode}};
        const itp_test_util::ItpListOutcome out = itp_test_util::itp_check_lists(c);
        EXPECT_EQ(out.status, ZELK_UNSAT);
        EXPECT_TRUE(out.answered) << out.error;
      }
    }
  }
}

// 3x + 3y has no integer value between 1 and 2.
TEST(CapiLaInterpolation, NoMultipleOfThreeBetweenOneAndTwo) {
  for (int mode = 0; mode < 3; ++mode) {
    LaItpEnv e(mode);
    zelk_create_itp_group(e.env);
    zelk_create_itp_group(e.env);
    zelk_term x = e.integer("x"), y = e.integer("y");
    // 3x + 3y between 1 and 2: tightening.
    zelk_term s = zelk_make_plus(e.env, e.scaled(3, x), e.scaled(3, y));
    std::vector<ItpFormula> fs{{0, zelk_make_leq(e.env, e.num(1), s)},
                               {1, zelk_make_leq(e.env, s, e.num(2))}};
    for (const ItpFormula& f : fs) e.add(f.group, f.f);
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT) << zelk_last_error_message(e.env);
    itp_check_all_partitions(e.env, 2, fs);
  }
}

// 1 <= 2x + 2y + z with z <= 0 against 2x + 2y <= 1: only integers refute it.
TEST(CapiLaInterpolation, AnEvenSumSqueezedAcrossGroups) {
  for (int mode = 0; mode < 3; ++mode) {
    LaItpEnv e(mode);
    zelk_create_itp_group(e.env);
    zelk_create_itp_group(e.env);
    zelk_term x = e.integer("x"), y = e.integer("y"), z = e.integer("z");
    zelk_term s = zelk_make_plus(e.env, e.scaled(2, x), e.scaled(2, y));
    std::vector<ItpFormula> fs{{0, zelk_make_leq(e.env, e.num(1), zelk_make_plus(e.env, s, z))},
                               {0, zelk_make_leq(e.env, z, e.num(0))},
                               {1, zelk_make_leq(e.env, s, e.num(1))}};
    for (const ItpFormula& f : fs) e.add(f.group, f.f);
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT) << zelk_last_error_message(e.env);
    itp_check_all_partitions(e.env, 2, fs);
  }
}
// Integer refutations the rational relaxation cannot find: an
// equational conflict (x even in A, odd in B), tightened bounds (x a
// multiple of 3 strictly between 0 and 3), and a split on a variable.
TEST(CapiLaInterpolation, IntegerRefutationsOfEachKind) {
  struct Row {
    const char* name;
    // Formulas over x, y, z (A side: y, shared: x, B side: z).
    std::function<std::vector<ItpFormula>(LaItpEnv&, zelk_term, zelk_term, zelk_term)> make;
  };
  const std::vector<Row> rows{
      {"even and odd",
       [](LaItpEnv& e, zelk_term x, zelk_term y, zelk_term z) {
         return std::vector<ItpFormula>{
             {0, zelk_make_equal(e.env, x, e.scaled(2, y))},
             {1, zelk_make_equal(e.env, x, zelk_make_plus(e.env, e.scaled(2, z), e.num(1)))}};
       }},
      {"multiple of three in a gap",
       [](LaItpEnv& e, zelk_term x, zelk_term y, zelk_term) {
         return std::vector<ItpFormula>{{0, zelk_make_equal(e.env, x, e.scaled(3, y))},
                                        {1, zelk_make_leq(e.env, e.num(1), x)},
                                        {1, zelk_make_leq(e.env, x, e.num(2))}};
       }},
      {"two multiples in a gap",
       [](LaItpEnv& e, zelk_term x, zelk_term y, zelk_term z) {
         zelk_term s = zelk_make_plus(e.env, e.scaled(3, y), e.scaled(3, z));
         return std::vector<ItpFormula>{
             {0, zelk_make_leq(e.env, e.num(1), zelk_make_plus(e.env, x, e.scaled(3, y)))},
             {0, zelk_make_leq(e.env, zelk_make_plus(e.env, x, e.scaled(3, y)), e.num(2))},
             {1, zelk_make_equal(e.env, x, e.scaled(3, z))},
             {1, zelk_make_leq(e.env, e.num(-5), s)}};
       }},
      {"a square of side one half",
       [](LaItpEnv& e, zelk_term x, zelk_term y, zelk_term z) {
         zelk_term d = zelk_make_plus(e.env, e.scaled(2, x), e.scaled(-2, y));
         zelk_term w = zelk_make_plus(e.env, e.scaled(2, x), e.scaled(2, z));
         return std::vector<ItpFormula>{{0, zelk_make_leq(e.env, e.num(1), d)},
                                        {0, zelk_make_leq(e.env, d, e.num(1))},
                                        {1, zelk_make_leq(e.env, e.num(1), w)},
                                        {1, zelk_make_leq(e.env, w, e.num(2))}};
       }},
  };
  for (const Row& r : rows) {
    for (int run = 0; run < 6; ++run) {
      const int mode = run % 3;
      const bool floor = run < 3;
      SCOPED_TRACE(std::string(r.name) + " mode " + std::to_string(mode) +
                   (floor ? " floor" : " remainders"));
      LaItpEnv e(mode, true, floor);
      zelk_create_itp_group(e.env);
      zelk_create_itp_group(e.env);
      zelk_term x = e.integer("x"), y = e.integer("y"), z = e.integer("z");
      const std::vector<ItpFormula> fs = r.make(e, x, y, z);
      for (const ItpFormula& f : fs) e.add(f.group, f.f);
      ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT) << zelk_last_error_message(e.env);
      itp_check_all_partitions(e.env, 2, fs);
      // The statistics name the largest remainder enumeration.
      char* stats = zelk_get_search_stats(e.env);
      ASSERT_NE(stats, nullptr);
      EXPECT_NE(std::string(stats).find(":la-interpolation-integer-patterns "), std::string::npos)
          << stats;
      zelk_free(stats);
    }
  }
}

// A pins a to s and says f(a) = 0, B pins b to s and says f(b) = 1: the
// arithmetic solver proves the equality a = b, which mixes the sides, for
// the congruence of f.
TEST(CapiLaInterpolation, AMixedEqualityIsSplitThroughACommonTerm) {
  for (int run = 0; run < 6; ++run) {
    const int mode = run % 3;
    const bool integers = run >= 3;
    SCOPED_TRACE(std::to_string(mode) + (integers ? " integers" : " reals"));
    LaItpEnv e(mode);
    zelk_create_itp_group(e.env);
    zelk_create_itp_group(e.env);
    zelk_type real = integers ? zelk_get_integer_type(e.env) : zelk_get_rational_type(e.env);
    zelk_decl fd = zelk_declare_function(e.env, "f", zelk_get_function_type(e.env, &real, 1, real));
    auto k = [&](const char* n) { return integers ? e.integer(n) : e.real(n); };
    zelk_term a = k("a"), b = k("b"), s = k("s");
    auto f = [&](zelk_term t) { return zelk_make_uf(e.env, fd, &t); };
    std::vector<ItpFormula> fs{{0, zelk_make_leq(e.env, a, s)},
                               {0, zelk_make_leq(e.env, s, a)},
                               {0, zelk_make_equal(e.env, f(a), e.num(0))},
                               {1, zelk_make_leq(e.env, b, s)},
                               {1, zelk_make_leq(e.env, s, b)},
                               {1, zelk_make_equal(e.env, f(b), e.num(1))}};
    for (const ItpFormula& x : fs) e.add(x.group, x.f);
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT) << zelk_last_error_message(e.env);
    itp_check_all_partitions(e.env, 2, fs);
  }
}

// Seeded problems over f and real constants: each group pins its own
// constants to shared ones and states values of f at them, so theory
// combination exchanges equalities between constants of different groups.
// With `integers`, every constant and f are over the integers. Counts in
// `checked` the problems that ended unsatisfiable and were checked, and in
// `refused` the partitions refused by name (none is expected). Over the
// integers an equality that mixes the sides may be case split into two
// inequalities that mix them as well (the model broke its disequality);
// such a refusal names the mixed term. Every satisfiable answer on the way
// is confirmed by a fresh environment.
const std::vector<const char*> kIntegerRefusals{"AB-mixed term in"};

void check_seeded_uf_case(bool integers, int mode, unsigned seed, int& checked, int& refused) {
  SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed));
  std::mt19937 rng(seed * 31 + static_cast<unsigned>(mode) + (integers ? 5u : 0u));
  LaItpEnv e(mode);
  const int groups = 2 + static_cast<int>(seed % 2);
  for (int g = 0; g < groups; ++g) zelk_create_itp_group(e.env);
  zelk_type real = integers ? zelk_get_integer_type(e.env) : zelk_get_rational_type(e.env);
  zelk_decl fd = zelk_declare_function(e.env, "f", zelk_get_function_type(e.env, &real, 1, real));
  auto f = [&](zelk_term t) { return zelk_make_uf(e.env, fd, &t); };
  auto k = [&](const std::string& n) { return integers ? e.integer(n) : e.real(n); };
  std::vector<zelk_term> shared{k("s0"), k("s1")};
  std::vector<std::vector<zelk_term>> local(static_cast<std::size_t>(groups));
  for (int g = 0; g < groups; ++g)
    for (int i = 0; i < 1 + g % 2; ++i)
      local[static_cast<std::size_t>(g)].push_back(
          k("g" + std::to_string(g) + "_x" + std::to_string(i)));
  auto random_constraint = [&](int g) {
    const auto& mine = local[static_cast<std::size_t>(g)];
    zelk_term x = mine[rng() % mine.size()];
    zelk_term sh = shared[rng() % shared.size()];
    const long k = rng() % 3 == 0 ? static_cast<long>(rng() % 3) - 1 : 0;
    switch (rng() % 6) {
      case 5:
        return zelk_make_equal(e.env, x, sh);
      case 4:
        return zelk_make_not(e.env, zelk_make_equal(e.env, f(x), e.num(k)));
      case 0:
        return zelk_make_leq(e.env, x, zelk_make_plus(e.env, sh, e.num(k)));
      case 1:
        return zelk_make_leq(e.env, zelk_make_plus(e.env, sh, e.num(k)), x);
      case 2:
        return zelk_make_equal(e.env, f(x), e.num(k));
      default:
        return zelk_make_leq(e.env, f(x), zelk_make_plus(e.env, sh, e.num(k)));
    }
  };
  std::vector<ItpFormula> fs;
  const int r =
      assert_until_unsat(e, groups, rng, seed % 3 == 0, 60, random_constraint, fs, true);
  ASSERT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(e.env);
  if (r != ZELK_UNSAT) return;
  itp_check_all_partitions(e.env, groups, fs, &refused,
                           integers ? kIntegerRefusals : std::vector<const char*>{});
  ++checked;
}

void check_seeded_uf(bool integers, unsigned last_seed, int& checked, int& refused) {
  for (int mode = 0; mode < 3; ++mode)
    for (unsigned seed = 1; seed <= last_seed; ++seed)
      check_seeded_uf_case(integers, mode, seed, checked, refused);
}

// Every partition is interpolated, over the reals and over the integers.
TEST(CapiLaInterpolation, SeededUfAndRealInterpolantsAreChecked) {
  int checked = 0, refused = 0;
  check_seeded_uf(false, 120, checked, refused);
  EXPECT_GT(checked, 200);
  EXPECT_EQ(refused, 0);
}

TEST(CapiLaInterpolation, SeededUfAndIntegerInterpolantsAreChecked) {
  int checked = 0, refused = 0;
  check_seeded_uf(true, 120, checked, refused);
  EXPECT_GT(checked, 200);
  EXPECT_EQ(refused, 0);
}

// Problems that once gave interpolants A did not imply, or failed. Reals,
// mode 0, seed 77: arithmetic proves an A constant equal to a B constant only
// with both sides' bounds (A: s1 <= a <= s0; B: s0 <= s1, b = s0), so no
// common term splits the equality with each half on its own side; each
// half's second direction now takes the other side's bounds, and every
// partition is interpolated. Integers, mode 1, seed 39: the same with
// integer bounds. Integers, mode 2, seed 86: an equality the arithmetic
// solver received from the equality solver is a part of a combination
// chain but no atom of the lemma; it is now given its side before the
// chain is split, and every partition is interpolated. The integer rows
// after these were refused: the integer model gave both sides of a mixed
// equality one value while its negation was held, so the equality was
// case split into a <= b and b <= a, which mix the sides too; the case
// split and the two lemmas proving its inequalities are now interpolated
// as one refutation of the equality, split through a common term.
TEST(CapiLaInterpolation, SeededUfCasesOnceWrongAreCheckedOrRefused) {
  struct Row {
    bool integers;
    int mode;
    unsigned seed;
    bool refusals;
  };
  const Row rows[] = {{false, 0, 77, false}, {true, 1, 39, false},  {true, 2, 86, false},
                      {true, 0, 201, false}, {true, 1, 155, false}, {true, 1, 208, false},
                      {true, 1, 276, false}, {true, 1, 280, false}, {true, 1, 284, false},
                      {true, 1, 292, false}, {true, 1, 321, false}, {true, 1, 347, false},
                      {true, 2, 52, false},  {true, 2, 66, false},  {true, 2, 69, false},
                      {true, 2, 158, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.integers ? "integers" : "reals") + " mode " +
                 std::to_string(row.mode) + " seed " + std::to_string(row.seed));
    int checked = 0, refused = 0;
    check_seeded_uf_case(row.integers, row.mode, row.seed, checked, refused);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(refused > 0, row.refusals) << refused;
  }
}

// An equality between an A and a B constant that holds over the integers
// only: A has s <= a and 2a <= 2s + 1 (so a = s, while a rational a may lie
// between), B has b = s, and f(a) = 0, f(b) = 1 need a != b. The answer is
// unsatisfiable in every mode, and each partition is interpolated or refused
// by name (the equality's split mixes the sides).
TEST(CapiLaInterpolation, MixedIntegerEqualityHoldingOverTheIntegersOnly) {
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    LaItpEnv e(mode);
    zelk_create_itp_group(e.env);
    zelk_create_itp_group(e.env);
    zelk_type num = zelk_get_integer_type(e.env);
    zelk_decl fd = zelk_declare_function(e.env, "f", zelk_get_function_type(e.env, &num, 1, num));
    zelk_term a = e.integer("a"), b = e.integer("b");
    const zelk_term s = e.integer("s");
    const zelk_term fa = zelk_make_uf(e.env, fd, &a);
    const zelk_term fb = zelk_make_uf(e.env, fd, &b);
    const zelk_term two_s = e.scaled(2, s);
    const zelk_term two_s1 = zelk_make_plus(e.env, two_s, e.num(1));
    const zelk_term two_a = e.scaled(2, a);
    std::vector<ItpFormula> fs{{0, zelk_make_leq(e.env, s, a)},
                               {0, zelk_make_leq(e.env, two_a, two_s1)},
                               {0, zelk_make_equal(e.env, fa, e.num(0))},
                               {1, zelk_make_equal(e.env, b, s)},
                               {1, zelk_make_equal(e.env, fb, e.num(1))}};
    int r = ZELK_SAT;
    for (const ItpFormula& f : fs) {
      e.add(f.group, f.f);
      r = zelk_solve(e.env);
    }
    ASSERT_EQ(r, ZELK_UNSAT) << zelk_last_error_message(e.env);
    int refused = 0;
    itp_check_all_partitions(e.env, 2, fs, &refused, kIntegerRefusals);
    EXPECT_EQ(refused, 0);
  }
}

// With interpolation on, an equality whose sides mix the groups is left
// unsplit, its negation a disequality of the simplex. An atom assumed in
// one check occurs only positively, yet a later check that does not assume
// it may take it false: that disequality, met by the rational model alone,
// gave integers fractional values (x3 = 239/4). Each satisfiable check's
// model must give every integer an integer and make every assertion and
// assumption true once its listed values are put in.
TEST(CapiLaInterpolation, ChecksUnderOtherAssumptionsKeepIntegersIntegral) {
  const char* kDecls =
      "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
      "(declare-fun x3 () Int)(declare-fun x4 () Int)";
  const struct Row {
    std::vector<const char*> assertions;
    std::vector<std::vector<const char*>> checks;
  } rows[] = {
      {{"(or (<= (* 4 x0) (- 8)) (<= (+ (* (- 4) x4) (* (- 1) x0)) (- 12)))"},
       {{"(< (- 10) (+ (* (- 4) x1) (* 4 x2) (* (- 1) x3)))",
         "(= (+ (* 2 x4) (* (- 3) x4) (* (- 2) x1)) (- 9))", "(= (+ (* 3 x3) (* (- 1) x2)) (- 4))"},
        {"(< 16 (+ (* 2 x0) (* (- 2) x1)))", "(<= (+ (* (- 1) x4) x1) (- 17))"},
        {"(= (+ (* (- 3) x1) (* (- 4) x3) (* (- 4) x0)) 17)", "(= (+ (* (- 3) x1) (* (- 1) x4)) (- 6))"}}},
      {{"(< 11 (+ (* (- 4) x4) (* (- 1) x2)))", "(= (+ x4 (* 3 x3) (* (- 1) x3)) (- 6))",
        "(< (- 17) (* 3 x4))"},
       {{"(= (+ (* 2 x2) (* 2 x0) (* (- 1) x0)) 8)", "(<= (+ (* (- 4) x0) (* (- 2) x1) (* 4 x4)) (- 7))",
         "(= (+ (* 2 x2) x1 (* (- 2) x2)) (- 8))"},
        {"(<= (* (- 3) x1) 15)", "(< 11 (+ (* (- 2) x2) (* (- 1) x3)))", "(< (- 1) (* (- 2) x3))"},
        {"(<= (+ (* 3 x1) (* (- 4) x3)) (- 19))"},
        {"(<= (+ (* 3 x3) (* (- 2) x0)) (- 7))", "(< (- 19) (+ (* (- 1) x3) (* 2 x2)))",
         "(= (+ (* 3 x3) (* 3 x3)) (- 6))"}}},
      {{"(<= (- x2) (- 4))", "(< 12 (- x4))", "(< 18 (+ (* (- 4) x0) (- x1)))",
        "(or (= (+ (* 2 x1) (* (- 4) x3)) 15) (= (* (- 3) x4) 16))"},
       {{"(<= (+ (* 2 x3) (* 4 x2)) 5)", "(= (+ (* (- 3) x4) x1) (- 3))"},
        {"(= (+ (* 2 x2) x4 (* (- 4) x3)) 0)"},
        {"(< (- 15) (+ (* 4 x4) (* 2 x0)))", "(= (+ (* 3 x4) (* 4 x0) (* 2 x2)) 10)"}}},
  };
  auto read = [&](zelk_env env, const char* formula) {
    const zelk_term t =
        zelk_from_smtlib2(env, (std::string(kDecls) + "(assert " + formula + ")").c_str());
    EXPECT_FALSE(ZELK_ERROR_TERM(t)) << formula << ": " << zelk_last_error_message(env);
    return t;
  };
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "interpolation", "true");
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    ASSERT_EQ(zelk_create_itp_group(env), 0);
    ASSERT_EQ(zelk_create_itp_group(env), 1);
    ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
    std::vector<zelk_term> asserted;
    for (const char* a : rows[r].assertions) {
      asserted.push_back(read(env, a));
      ASSERT_EQ(zelk_assert_formula(env, asserted.back()), 0) << zelk_last_error_message(env);
    }
    for (std::size_t c = 0; c < rows[r].checks.size(); ++c) {
      SCOPED_TRACE("check " + std::to_string(c));
      std::vector<zelk_term> assumed;
      for (const char* a : rows[r].checks[c]) assumed.push_back(read(env, a));
      const zelk_result answer = zelk_solve_with_assumptions(env, assumed.data(), assumed.size());
      ASSERT_NE(answer, ZELK_UNKNOWN) << zelk_last_error_message(env);
      if (answer != ZELK_SAT) continue;
      std::vector<zelk_term> constants;
      std::vector<zelk_term> values;
      for (const char* x : {"x0", "x1", "x2", "x3", "x4"}) {
        constants.push_back(zelk_from_string(env, x));
        values.push_back(zelk_get_model_value(env, constants.back()));
        ASSERT_FALSE(ZELK_ERROR_TERM(values.back())) << x << ": " << zelk_last_error_message(env);
        char* text = zelk_term_repr(values.back());
        EXPECT_EQ(std::string(text).find('/'), std::string::npos) << x << " = " << text;
        zelk_free(text);
      }
      std::vector<zelk_term> all = asserted;
      all.insert(all.end(), assumed.begin(), assumed.end());
      for (zelk_term f : all) {
        const zelk_term put_in = zelk_apply_substitution(env, f, constants.size(),
                                                         constants.data(), values.data());
        char* text = zelk_term_repr(f);
        EXPECT_TRUE(!ZELK_ERROR_TERM(put_in) && zelk_term_is_true(env, put_in) == 1) << text;
        zelk_free(text);
      }
    }
    zelk_destroy_env(env);
  }
}

}  // namespace
}  // namespace capi_la_itp
