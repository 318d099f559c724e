// Equality with uninterpreted functions decided end to end through the C
// interface: random small problems with push and pop, pigeonhole over
// functions, models checked by evaluating every assertion, incremental runs
// against fresh solves, model queries and their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

using capi_test::numbered;

// A fresh environment with model generation, and the sort U.
struct UfEnv {
  explicit UfEnv(bool models = true, const char* extra_option = nullptr,
                 const char* extra_value = nullptr) {
    zelk_config cfg = zelk_create_config();
    if (models) zelk_set_option(cfg, "model_generation", "true");
    if (extra_option != nullptr) zelk_set_option(cfg, extra_option, extra_value);
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    U = zelk_get_simple_type(env, "U");
  }
  ~UfEnv() { zelk_destroy_env(env); }
  UfEnv(const UfEnv&) = delete;
  UfEnv& operator=(const UfEnv&) = delete;

  zelk_term constant(const std::string& name, zelk_type sort) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), sort));
  }
  zelk_decl function(const std::string& name, std::vector<zelk_type> params, zelk_type result) {
    return zelk_declare_function(env, name.c_str(),
                                 zelk_get_function_type(env, params.data(), params.size(), result));
  }
  zelk_term app(zelk_decl f, std::vector<zelk_term> args) {
    return zelk_make_uf(env, f, args.data());
  }

  zelk_env env{};
  zelk_type U{};
};

// A random problem over constants of U, two unary functions, a binary one
// and a predicate, with equalities, disequalities and Boolean structure.
struct UfGenerator {
  UfGenerator(UfEnv& e, std::mt19937& rng, int n) : e(e), rng(rng) {
    for (int i = 0; i < n; ++i) consts.push_back(e.constant(numbered("c", i), e.U));
    f = e.function("f", {e.U}, e.U);
    g = e.function("g", {e.U}, e.U);
    h = e.function("h", {e.U, e.U}, e.U);
    p = e.function("p", {e.U}, zelk_get_bool_type(e.env));
  }
  zelk_term term(int depth) {
    const int k = static_cast<int>(rng() % 6);
    if (depth == 0 || k < 3) return consts[rng() % consts.size()];
    if (k == 3) return e.app(f, {term(depth - 1)});
    if (k == 4) return e.app(g, {term(depth - 1)});
    return e.app(h, {term(depth - 1), term(depth - 1)});
  }
  zelk_term atom() {
    const int k = static_cast<int>(rng() % 5);
    if (k == 0) return e.app(p, {term(2)});
    const zelk_term left = term(2);
    return zelk_make_equal(e.env, left, term(2));
  }
  zelk_term formula(int depth) {
    const int k = static_cast<int>(rng() % 6);
    if (depth == 0 || k < 2) return atom();
    if (k == 2) return zelk_make_not(e.env, formula(depth - 1));
    // One draw per statement: a call's arguments are evaluated in an order
    // of the compiler's choosing, and a seed must give one problem.
    const zelk_term left = formula(depth - 1);
    if (k == 3) return zelk_make_and(e.env, left, formula(depth - 1));
    if (k == 4) return zelk_make_or(e.env, left, formula(depth - 1));
    return zelk_make_iff(e.env, left, formula(depth - 1));
  }

  UfEnv& e;
  std::mt19937& rng;
  std::vector<zelk_term> consts;
  zelk_decl f{}, g{}, h{}, p{};
};

TEST(CapiUf, RandomProblemsWithPushPopAgreeWithFreshSolves) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    UfEnv inc;
    UfGenerator gen(inc, rng, 4);
    capi_test::run_push_pop_script(inc.env, rng, 24, seed, [&] { return gen.formula(2); });
    if (HasFatalFailure()) return;
  }
}

// n + 1 pigeons, n holes: hole(i) is one of n constants that are pairwise
// distinct, and the pigeons' holes are pairwise distinct.
void assert_pigeonhole(UfEnv& e, int n, std::vector<zelk_term>& out) {
  zelk_decl hole = e.function("hole", {e.U}, e.U);
  std::vector<zelk_term> holes;
  std::vector<zelk_term> pigeons;
  for (int i = 0; i < n; ++i) holes.push_back(e.constant(numbered("hole", i), e.U));
  for (int i = 0; i <= n; ++i) pigeons.push_back(e.constant(numbered("pigeon", i), e.U));
  auto add = [&](zelk_term f) {
    out.push_back(f);
    ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << zelk_last_error_message(e.env);
  };
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j)
      add(zelk_make_not(e.env, zelk_make_equal(e.env, holes[i], holes[j])));
  }
  for (int i = 0; i <= n; ++i) {
    zelk_term some = zelk_make_false(e.env);
    for (int j = 0; j < n; ++j) {
      some = zelk_make_or(e.env, some, zelk_make_equal(e.env, e.app(hole, {pigeons[i]}), holes[j]));
    }
    add(some);
  }
  for (int i = 0; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      add(zelk_make_not(
          e.env, zelk_make_equal(e.env, e.app(hole, {pigeons[i]}), e.app(hole, {pigeons[j]}))));
    }
  }
}

// Pigeons mapped by a function into holes that may coincide, as SMT-LIB
// text: `pigeons` pigeons, `holes` holes, the pigeons' images pairwise
// different.
std::string pigeon_script(int pigeons, int holes) {
  std::string s = "(declare-sort U 0)(declare-fun f (U) U)";
  for (int j = 0; j < holes; ++j) s += "(declare-fun h" + std::to_string(j) + " () U)";
  for (int i = 0; i < pigeons; ++i) s += "(declare-fun p" + std::to_string(i) + " () U)";
  for (int i = 0; i < pigeons; ++i) {
    s += "(assert (or";
    for (int j = 0; j < holes; ++j) {
      s += " (= (f p" + std::to_string(i) + ") h" + std::to_string(j) + ")";
    }
    s += "))";
  }
  for (int i = 0; i < pigeons; ++i) {
    for (int k = i + 1; k < pigeons; ++k) {
      s += "(assert (not (= (f p" + std::to_string(i) + ") (f p" + std::to_string(k) + "))))";
    }
  }
  return s;
}

long search_counter(zelk_env env, const std::string& name) {
  char* text = zelk_get_search_stats(env);
  const std::string stats = text != nullptr ? text : "";
  zelk_free(text);
  const std::size_t at = stats.find(":" + name + " ");
  return at == std::string::npos ? -1 : std::stol(stats.substr(at + name.size() + 2));
}

// Renamings of the holes are not refuted one by one: with the holes
// exchangeable, the first check pins the pigeons to holes in order and the
// unsat answer takes a few dozen conflicts (9 pigeons took about 16,000
// without, 11 pigeons about 200,000).
// With proofs on nothing is added and the answers are the same; sat answers
// carry models that satisfy the script, and no internal symbol shows in
// them.
TEST(CapiUf, ExchangeableHolesAreNotRefutedRenamingByRenaming) {
  struct Case {
    int pigeons;
    int holes;
    bool proofs;
    zelk_result expected;
  };
  const Case cases[] = {{9, 8, false, ZELK_UNSAT}, {11, 10, false, ZELK_UNSAT},
                        {8, 8, false, ZELK_SAT},   {10, 10, false, ZELK_SAT},
                        {6, 5, true, ZELK_UNSAT},  {5, 5, true, ZELK_SAT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pigeons) + " pigeons, " + std::to_string(c.holes) +
                 " holes, proofs " + std::to_string(c.proofs));
    UfEnv e(true, "proof_generation", c.proofs ? "true" : "false");
    const zelk_term f = zelk_from_smtlib2(e.env, pigeon_script(c.pigeons, c.holes).c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(e.env);
    ASSERT_EQ(zelk_assert_formula(e.env, f), 0);
    ASSERT_EQ(zelk_solve(e.env), c.expected) << zelk_last_error_message(e.env);
    if (c.expected == ZELK_UNSAT && !c.proofs) {
      EXPECT_LE(search_counter(e.env, "sat-conflicts"), 100);
    }
    if (c.expected != ZELK_SAT) continue;
    capi_test::expect_model_satisfies(e.env, {f});
    zelk_model_iterator it = zelk_create_model_iterator(e.env);
    while (zelk_model_iterator_has_next(it)) {
      zelk_term t{};
      zelk_term v{};
      zelk_model_iterator_next(it, &t, &v);
      char* name = zelk_term_repr(t);
      EXPECT_NE(name[0], '.') << name;
      zelk_free(name);
    }
    zelk_destroy_model_iterator(it);
  }
}

// The clauses that pin pigeons to holes hold for the first check only: a
// later formula that the pinned choice contradicts leaves the problem
// satisfiable, whichever pigeon was pinned.
TEST(CapiUf, LaterFormulasMayContradictTheFirstCheckPinnedHoles) {
  for (const char* moved : {"p0", "p1"}) {
    for (bool backtrack_point : {false, true}) {
      SCOPED_TRACE(std::string(moved) + (backtrack_point ? " under a backtrack point" : ""));
      UfEnv e;
      const std::string base = pigeon_script(2, 2) + "(assert (not (= h0 h1)))";
      const zelk_term f = zelk_from_smtlib2(e.env, base.c_str());
      ASSERT_EQ(zelk_assert_formula(e.env, f), 0);
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT);
      capi_test::expect_model_satisfies(e.env, {f});
      if (backtrack_point) zelk_push_backtrack_point(e.env);
      // Each pigeon in turn sits in the second hole: one of the two runs
      // contradicts whatever the first check pinned.
      const zelk_decl f_decl = e.function("f", {e.U}, e.U);
      const zelk_term pigeon = e.constant(moved, e.U);
      const zelk_term hole = e.constant("h1", e.U);
      const zelk_term image = e.app(f_decl, {pigeon});
      const zelk_term g = zelk_make_equal(e.env, image, hole);
      ASSERT_FALSE(ZELK_ERROR_TERM(g)) << zelk_last_error_message(e.env);
      ASSERT_EQ(zelk_assert_formula(e.env, g), 0);
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT);
      capi_test::expect_model_satisfies(e.env, {f, g});
    }
  }
}

// The operands of a top-level conjunction, newest first (that is how a
// conjunction lists them), flattened.
void conjuncts_of(zelk_env env, zelk_term t, std::vector<zelk_term>& out) {
  if (zelk_term_is_and(env, t) != 1) {
    out.push_back(t);
    return;
  }
  for (std::size_t i = 0; i < zelk_term_arity(t); ++i) conjuncts_of(env, zelk_term_get_arg(t, i), out);
}

// A problem searches the same whether it is asserted as the one formula the
// reader returns or conjunct by conjunct in the order it was written: the
// same answer, conflicts and decisions (a script of 9 pigeons searched 28
// conflicts as one formula and 1 as separate ones), and models that
// satisfy it.
TEST(CapiUf, OneConjunctionSearchesLikeItsConjunctsAssertedOneByOne) {
  struct Case {
    const char* name;
    std::string script;
    zelk_result expected;
  };
  // The same pigeons written as one assertion, with the pigeons listed
  // out of order.
  std::string one_and = "(declare-sort U 0)(declare-fun f (U) U)";
  for (int j = 0; j < 8; ++j) one_and += "(declare-fun h" + std::to_string(j) + " () U)";
  for (int i = 0; i < 9; ++i) one_and += "(declare-fun p" + std::to_string(i) + " () U)";
  one_and += "(assert (and";
  for (int i : {4, 0, 8, 2, 6, 1, 7, 3, 5}) {
    one_and += " (or";
    for (int j = 0; j < 8; ++j) {
      one_and += " (= (f p" + std::to_string(i) + ") h" + std::to_string(j) + ")";
    }
    one_and += ")";
  }
  for (int i = 0; i < 9; ++i) {
    for (int k = i + 1; k < 9; ++k) {
      one_and += " (not (= (f p" + std::to_string(i) + ") (f p" + std::to_string(k) + ")))";
    }
  }
  one_and += "))";
  const Case cases[] = {
      {"9 pigeons, 8 holes", pigeon_script(9, 8), ZELK_UNSAT},
      {"one assertion, 9 pigeons, 8 holes", one_and, ZELK_UNSAT},
      {"8 pigeons, 8 holes", pigeon_script(8, 8), ZELK_SAT},
      // A pinned pigeon and a hole left out: nothing is exchangeable.
      {"7 pigeons, 6 holes, one pinned", pigeon_script(7, 6) + "(assert (= (f p0) h0))",
       ZELK_UNSAT},
      {"6 pigeons, 7 holes, one hole out",
       pigeon_script(6, 7) + "(assert (not (= (f p0) h6)))(assert (not (= (f p1) h6)))",
       ZELK_SAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long counts[2][2] = {};
    for (int split = 0; split < 2; ++split) {
      UfEnv e;
      const zelk_term f = zelk_from_smtlib2(e.env, c.script.c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(e.env);
      std::vector<zelk_term> parts;
      if (split == 1) {
        conjuncts_of(e.env, f, parts);
        std::reverse(parts.begin(), parts.end());
        ASSERT_GT(parts.size(), 1u);
      } else {
        parts.push_back(f);
      }
      for (zelk_term part : parts) ASSERT_EQ(zelk_assert_formula(e.env, part), 0);
      ASSERT_EQ(zelk_solve(e.env), c.expected) << zelk_last_error_message(e.env);
      counts[split][0] = search_counter(e.env, "sat-conflicts");
      counts[split][1] = search_counter(e.env, "sat-decisions");
      if (c.expected == ZELK_SAT) capi_test::expect_model_satisfies(e.env, {f});
    }
    EXPECT_GE(counts[0][0], 0);
    EXPECT_EQ(counts[0][0], counts[1][0]) << "conflicts";
    EXPECT_EQ(counts[0][1], counts[1][1]) << "decisions";
  }
}

TEST(CapiUf, PigeonholeOverFunctionsIsUnsatAndSatWithoutOnePigeon) {
  for (int n = 2; n <= 5; ++n) {
    UfEnv e;
    std::vector<zelk_term> all;
    assert_pigeonhole(e, n, all);
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << n;
  }
  // Under a backtrack point the same clauses with pigeon n's constraint
  // dropped are satisfiable; after the pop the base is satisfiable too.
  UfEnv e;
  zelk_decl hole = e.function("hole", {e.U}, e.U);
  zelk_term a = e.constant("a", e.U);
  zelk_term b = e.constant("b", e.U);
  zelk_term x = e.constant("x", e.U);
  zelk_term y = e.constant("y", e.U);
  zelk_term z = e.constant("z", e.U);
  std::vector<zelk_term> base = {
      zelk_make_not(e.env, zelk_make_equal(e.env, a, b)),
      zelk_make_or(e.env, zelk_make_equal(e.env, e.app(hole, {x}), a),
                   zelk_make_equal(e.env, e.app(hole, {x}), b)),
      zelk_make_or(e.env, zelk_make_equal(e.env, e.app(hole, {y}), a),
                   zelk_make_equal(e.env, e.app(hole, {y}), b)),
      zelk_make_not(e.env, zelk_make_equal(e.env, e.app(hole, {x}), e.app(hole, {y})))};
  for (zelk_term f : base) zelk_assert_formula(e.env, f);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT);
  capi_test::expect_model_satisfies(e.env, base);
  zelk_push_backtrack_point(e.env);
  std::vector<zelk_term> more = {
      zelk_make_or(e.env, zelk_make_equal(e.env, e.app(hole, {z}), a),
                   zelk_make_equal(e.env, e.app(hole, {z}), b)),
      zelk_make_not(e.env, zelk_make_equal(e.env, e.app(hole, {x}), e.app(hole, {z}))),
      zelk_make_not(e.env, zelk_make_equal(e.env, e.app(hole, {y}), e.app(hole, {z})))};
  for (zelk_term f : more) zelk_assert_formula(e.env, f);
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  zelk_pop_backtrack_point(e.env);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT);
  capi_test::expect_model_satisfies(e.env, base);
}

TEST(CapiUf, CongruenceChainsUnsatByConstruction) {
  // a0 = a1 = ... = an and f^k(a0) != f^k(an).
  for (int n = 1; n <= 12; n += 3) {
    UfEnv e;
    zelk_decl f = e.function("f", {e.U}, e.U);
    std::vector<zelk_term> a;
    for (int i = 0; i <= n; ++i) a.push_back(e.constant(numbered("a", i), e.U));
    for (int i = 0; i < n; ++i) zelk_assert_formula(e.env, zelk_make_equal(e.env, a[i], a[i + 1]));
    zelk_term l = a[0];
    zelk_term r = a[n];
    for (int k = 0; k < 3; ++k) {
      l = e.app(f, {l});
      r = e.app(f, {r});
    }
    zelk_assert_formula(e.env, zelk_make_not(e.env, zelk_make_equal(e.env, l, r)));
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << n;
  }
}

// A budget in polls of the termination test, which the search makes at
// least once per hundred conflicts and the equality solver once per check
// with new literals.
int polls_left(void* data) { return --*static_cast<long*>(data) < 0 ? 1 : 0; }

// The diamonds x_i = y_i = x_(i+1) or x_i = z_i = x_(i+1) for i < n with
// x_0 != x_n (all but diamond `left_out`, when there is one).
std::vector<zelk_term> assert_diamonds(UfEnv& e, int n, int left_out) {
  std::vector<zelk_term> x, all;
  for (int i = 0; i <= n; ++i) x.push_back(e.constant(numbered("x", i), e.U));
  for (int i = 0; i < n; ++i) {
    if (i == left_out) continue;
    zelk_term branch[2];
    for (int k = 0; k < 2; ++k) {
      const zelk_term m = e.constant(numbered(k == 0 ? "y" : "z", i), e.U);
      branch[k] = zelk_make_and(e.env, zelk_make_equal(e.env, x[i], m),
                                zelk_make_equal(e.env, m, x[i + 1]));
    }
    all.push_back(zelk_make_or(e.env, branch[0], branch[1]));
  }
  all.push_back(zelk_make_not(e.env, zelk_make_equal(e.env, x[0], x[n])));
  for (zelk_term f : all) zelk_assert_formula(e.env, f);
  return all;
}

// Each choice of branches closes the chain in a conflict of its own unless
// the equalities between x_0 and the later terms are learnt: 2^n conflicts
// against a few per diamond.
TEST(CapiUf, EqualityDiamondsAreDecidedWithoutMeetingEveryChoice) {
  for (int n : {20, 40, 80}) {
    for (bool sat : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << " diamonds" << (sat ? ", one left out" : ""));
      UfEnv e;
      long polls = 100000;
      zelk_set_termination_test(e.env, polls_left, &polls);
      const std::vector<zelk_term> all = assert_diamonds(e, n, sat ? n / 2 : -1);
      ASSERT_EQ(zelk_solve(e.env), sat ? ZELK_SAT : ZELK_UNSAT);
      if (sat) capi_test::expect_model_satisfies(e.env, all);
    }
  }
}

TEST(CapiUf, ModelValuesAndIteration) {
  UfEnv e;
  zelk_decl f = e.function("f", {e.U}, e.U);
  zelk_term x = e.constant("x", e.U);
  zelk_term y = e.constant("y", e.U);
  zelk_term fx = e.app(f, {x});
  // x = f(x), y != x
  zelk_assert_formula(e.env, zelk_make_equal(e.env, x, fx));
  zelk_assert_formula(e.env, zelk_make_not(e.env, zelk_make_equal(e.env, y, x)));
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT);
  zelk_term vx = zelk_get_model_value(e.env, x);
  zelk_term vfx = zelk_get_model_value(e.env, fx);
  zelk_term vy = zelk_get_model_value(e.env, y);
  ASSERT_FALSE(ZELK_ERROR_TERM(vx)) << zelk_last_error_message(e.env);
  EXPECT_EQ(vx.impl, vfx.impl);
  EXPECT_NE(vx.impl, vy.impl);
  // The iteration lists x, y and f applied to x's value, each once.
  zelk_model_iterator it = zelk_create_model_iterator(e.env);
  ASSERT_FALSE(ZELK_ERROR_MODEL_ITERATOR(it)) << zelk_last_error_message(e.env);
  int count = 0;
  while (zelk_model_iterator_has_next(it)) {
    zelk_term t, v;
    ASSERT_EQ(zelk_model_iterator_next(it, &t, &v), 0);
    ++count;
  }
  zelk_term t, v;
  EXPECT_EQ(zelk_model_iterator_next(it, &t, &v), -1);
  zelk_destroy_model_iterator(it);
  EXPECT_EQ(count, 3);
  // A model handle outlives the environment's next decision.
  zelk_model m = zelk_get_model(e.env);
  zelk_assert_formula(e.env, zelk_make_equal(e.env, y, x));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  EXPECT_EQ(zelk_model_eval(m, fx).impl, vx.impl);
  zelk_destroy_model(m);
}

TEST(CapiUf, VariablesEliminatedByPreprocessingGetTheirValues) {
  // x = 5 is solved by substitution before any atom reaches a theory solver
  // (a bit-vector atom would be refused); the store undoes the substitution.
  for (const char* substitution : {"true", "false"}) {
    UfEnv e(true, "preprocessor.toplevel_propagation", substitution);
    zelk_type b8 = zelk_get_bv_type(e.env, 8);
    zelk_term x = e.constant("x", b8);
    zelk_term five = zelk_make_bv_number(e.env, "5", 8, 10);
    zelk_term a = e.constant("a", e.U);
    zelk_term b = e.constant("b", e.U);
    zelk_decl f = e.function("f", {e.U}, e.U);
    std::vector<zelk_term> asserted = {zelk_make_equal(e.env, x, five),
                                       zelk_make_equal(e.env, a, e.app(f, {b})),
                                       zelk_make_not(e.env, zelk_make_equal(e.env, a, b))};
    for (zelk_term t : asserted) zelk_assert_formula(e.env, t);
    zelk_result r = zelk_solve(e.env);
    if (r == ZELK_UNKNOWN) {
      // Without the substitution the atom meets the missing bit-vector solver.
      EXPECT_STREQ(substitution, "false");
      continue;
    }
    ASSERT_EQ(r, ZELK_SAT) << zelk_last_error_message(e.env);
    zelk_term vx = zelk_get_model_value(e.env, x);
    ASSERT_FALSE(ZELK_ERROR_TERM(vx)) << zelk_last_error_message(e.env);
    EXPECT_EQ(vx.impl, five.impl);
    capi_test::expect_model_satisfies(e.env, asserted);
  }
}

TEST(CapiUf, ModelQueriesWithoutAModelFailAndTheEnvironmentStaysUsable) {
  UfEnv e;
  zelk_term x = e.constant("x", e.U);
  zelk_term y = e.constant("y", e.U);
  // Before any check.
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_model_value(e.env, x)));
  EXPECT_STREQ(zelk_last_error_message(e.env), "model generation not enabled");
  EXPECT_TRUE(ZELK_ERROR_MODEL(zelk_get_model(e.env)));
  EXPECT_STREQ(zelk_last_error_message(e.env), "no model available");
  EXPECT_TRUE(ZELK_ERROR_MODEL_ITERATOR(zelk_create_model_iterator(e.env)));
  // After an unsatisfiable answer.
  zelk_push_backtrack_point(e.env);
  zelk_assert_formula(e.env, zelk_make_equal(e.env, x, y));
  zelk_assert_formula(e.env, zelk_make_not(e.env, zelk_make_equal(e.env, x, y)));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_model_value(e.env, x)));
  EXPECT_STREQ(zelk_last_error_message(e.env), "model generation not enabled");
  // Error handles.
  zelk_env bad{nullptr};
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_model_value(bad, x)));
  EXPECT_TRUE(ZELK_ERROR_MODEL(zelk_get_model(bad)));
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_model_eval(zelk_model{nullptr}, x)));
  EXPECT_TRUE(ZELK_ERROR_MODEL_ITERATOR(zelk_model_create_iterator(zelk_model{nullptr})));
  EXPECT_EQ(zelk_model_iterator_has_next(zelk_model_iterator{nullptr}), 0);
  zelk_destroy_model(zelk_model{nullptr});
  zelk_destroy_model_iterator(zelk_model_iterator{nullptr});
  // Still usable.
  zelk_pop_backtrack_point(e.env);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT);
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_get_model_value(e.env, x)));
  // Without model generation there is no store.
  UfEnv plain(false);
  zelk_term z = plain.constant("z", plain.U);
  zelk_assert_formula(plain.env, zelk_make_equal(plain.env, z, z));
  ASSERT_EQ(zelk_solve(plain.env), ZELK_SAT);
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_model_value(plain.env, z)));
  EXPECT_STREQ(zelk_last_error_message(plain.env), "model generation not enabled");
}

TEST(CapiUf, AtomsOfTheoriesWithoutASolverAreRefused) {
  UfEnv e;
  zelk_term x = e.constant("x", e.U);
  // No solver decides quantified atoms.
  zelk_term v = zelk_make_variable(e.env, "v", e.U);
  const char* refusal = "no solver for this theory yet: (forall ((v |U|)) (= x v))";
  zelk_push_backtrack_point(e.env);
  zelk_assert_formula(
      e.env, zelk_make_not(e.env, zelk_make_forall(e.env, v, zelk_make_equal(e.env, v, x))));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN);
  EXPECT_STREQ(zelk_last_error_message(e.env), refusal);
  // Again at the next check; all-SAT refuses it too.
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN);
  EXPECT_EQ(zelk_all_sat(
                e.env, nullptr, 0, [](zelk_term*, int, void*) { return 1; }, nullptr),
            -1);
  EXPECT_STREQ(zelk_last_error_message(e.env), refusal);
  // Gone with its backtrack point.
  zelk_pop_backtrack_point(e.env);
  zelk_assert_formula(e.env, zelk_make_equal(e.env, x, x));
  EXPECT_EQ(zelk_solve(e.env), ZELK_SAT) << zelk_last_error_message(e.env);
  // A floating-point atom is decided now that the floating-point solver
  // exists.
  zelk_term b = e.constant("b", zelk_get_fp_type(e.env, 8, 23));
  zelk_term c = e.constant("c", zelk_get_fp_type(e.env, 8, 23));
  zelk_push_backtrack_point(e.env);
  const zelk_term differ = zelk_make_not(e.env, zelk_make_equal(e.env, b, c));
  zelk_assert_formula(e.env, differ);
  EXPECT_EQ(zelk_solve(e.env), ZELK_SAT) << zelk_last_error_message(e.env);
  capi_test::expect_model_satisfies(e.env, {differ});
}

}  // namespace
