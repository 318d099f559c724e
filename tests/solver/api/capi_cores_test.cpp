// Unsat cores through the C interface: the three roads of
// "unsat_core_generation" and a caller's extractor, their life across
// checks, pushes and pops, and seeded problems whose every core is
// re-decided alone in a fresh environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core_test_extractor.hpp"
#include "lintova.h"

namespace {

// A core request's road: the store's own (by mode) or the test's extractor.
struct CoreRoad {
  const char* name;
  int mode;
  bool proofs;     // "proof_generation" set as well
  bool extractor;  // cores asked for through zelk_get_unsat_core_ext
};

const CoreRoad kCoreRoads[] = {
    {"proof", 1, false, false},
    {"lemma-lifting-with-proof", 2, true, false},
    {"labels", 3, false, false},
    {"extractor", 2, false, true},
};

// ---- Fixture --------------------------------------------------------------------

class CoreEnv {
 public:
  explicit CoreEnv(const CoreRoad& road) : road_(road) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "unsat_core_generation", std::to_string(road.mode).c_str());
    if (road.proofs) zelk_set_option(cfg, "proof_generation", "true");
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~CoreEnv() { zelk_destroy_env(env); }
  CoreEnv(const CoreEnv&) = delete;
  CoreEnv& operator=(const CoreEnv&) = delete;

  zelk_term boolean(const char* name) {
    return zelk_make_constant(env, zelk_declare_function(env, name, zelk_get_bool_type(env)));
  }
  zelk_term no(zelk_term t) { return zelk_make_not(env, t); }
  zelk_term either(zelk_term a, zelk_term b) { return zelk_make_or(env, a, b); }
  zelk_term both(zelk_term a, zelk_term b) { return zelk_make_and(env, a, b); }
  void assert_all(std::initializer_list<zelk_term> fs) {
    for (zelk_term f : fs) ASSERT_EQ(zelk_assert_formula(env, f), 0);
  }

  // The core by the road, as a list of handles; fails the test on error.
  std::vector<void*> core() {
    std::vector<void*> out;
    size_t n = 0;
    zelk_term* c = road_.extractor
                       ? zelk_get_unsat_core_ext(env, &n, core_test_extractor, &extractor)
                       : zelk_get_unsat_core(env, &n);
    EXPECT_NE(c, nullptr) << zelk_last_error_message(env);
    if (c == nullptr) return out;
    for (size_t i = 0; i < n; ++i) out.push_back(c[i].impl);
    zelk_free(c);
    return out;
  }

  zelk_env env{};
  CoreExtractorState extractor;

 private:
  CoreRoad road_;
};

std::vector<void*> handles(std::initializer_list<zelk_term> ts) {
  std::vector<void*> out;
  for (zelk_term t : ts) out.push_back(t.impl);
  return out;
}

bool same_term(zelk_term x, zelk_term y) { return x.impl == y.impl; }

std::vector<void*> sorted(std::vector<void*> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Decides `core` alone in a fresh environment over the same terms.
int core_alone(zelk_env sibling, const std::vector<void*>& core) {
  zelk_config cfg = zelk_create_config();
  zelk_env fresh = zelk_create_shared_env(cfg, sibling);
  zelk_destroy_config(cfg);
  for (void* f : core) zelk_assert_formula(fresh, zelk_term{f});
  int r = zelk_solve(fresh);
  zelk_destroy_env(fresh);
  return r;
}

class CoreRoads : public ::testing::TestWithParam<CoreRoad> {};

// ---- The store's life on every road -----------------------------------------------

TEST_P(CoreRoads, CoreLeavesOutWhatTheRefutationDidNotNeed) {
  CoreEnv e(GetParam());
  zelk_term a = e.boolean("a"), b = e.boolean("b"), c = e.boolean("c");
  zelk_term nab = e.either(e.no(a), e.no(b));
  e.assert_all({c, a, b, nab});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  EXPECT_EQ(sorted(e.core()), sorted(handles({a, b, nab})));
}

TEST_P(CoreRoads, RequestsAndChecksWithoutPopKeepTheFirstCore) {
  CoreEnv e(GetParam());
  zelk_term a = e.boolean("a"), b = e.boolean("b");
  e.assert_all({a, e.no(a)});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  std::vector<void*> first = e.core();
  EXPECT_EQ(sorted(first), sorted(handles({a, e.no(a)})));
  EXPECT_EQ(e.core(), first);
  // Neither a new formula, nor false itself, nor a second check changes it.
  e.assert_all({b, e.no(b), zelk_make_false(e.env)});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  EXPECT_EQ(e.core(), first);
}

TEST_P(CoreRoads, FalseAssertedIsTheCoreAtOnce) {
  CoreEnv e(GetParam());
  zelk_term a = e.boolean("a"), f = zelk_make_false(e.env);
  e.assert_all({a, f});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  EXPECT_EQ(e.core(), handles({f}));
  if (GetParam().extractor) {
    EXPECT_EQ(e.extractor.calls, 0);
  }
}

TEST_P(CoreRoads, PopClearsTheCoreAndALaterRefutationGetsItsOwn) {
  CoreEnv e(GetParam());
  zelk_term a = e.boolean("a"), x = e.boolean("x");
  e.assert_all({a});
  ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
  e.assert_all({e.no(a)});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  EXPECT_EQ(sorted(e.core()), sorted(handles({a, e.no(a)})));
  ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
  // The answer is gone with its level: no core until a new refutation.
  size_t n = 0;
  EXPECT_EQ(zelk_get_unsat_core(e.env, &n), nullptr);
  ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
  e.assert_all({x, e.no(x)});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  EXPECT_EQ(sorted(e.core()), sorted(handles({x, e.no(x)})));
}

TEST_P(CoreRoads, CoreHoldsTheFormulasAsAsserted) {
  CoreEnv e(GetParam());
  zelk_term a = e.boolean("a"), b = e.boolean("b"), c = e.boolean("c");
  // Negation normal form and the encoding rewrite these before conversion.
  zelk_term f = e.no(e.both(a, e.either(b, c)));
  zelk_term g = zelk_make_iff(e.env, a, e.both(b, c));
  e.assert_all({f, g, a});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  std::vector<void*> core = e.core();
  for (void* t : core) EXPECT_TRUE(t == f.impl || t == g.impl || t == a.impl);
  EXPECT_EQ(core_alone(e.env, core), ZELK_UNSAT);
}

TEST_P(CoreRoads, CheckUnderAssumptionsGivesACoreAndKeepsLabelsOutOfTheFailedAssumptions) {
  CoreEnv e(GetParam());
  zelk_term a = e.boolean("a"), b = e.boolean("b"), c = e.boolean("c");
  zelk_term ab = e.either(a, b), na = e.no(a);
  e.assert_all({ab, na, c});
  zelk_term assumption = e.no(b);
  ASSERT_EQ(zelk_solve_with_assumptions(e.env, &assumption, 1), ZELK_UNSAT);
  size_t n = 0;
  zelk_term* failed = zelk_get_unsat_assumptions(e.env, &n);
  ASSERT_NE(failed, nullptr);
  ASSERT_EQ(n, 1u);
  EXPECT_TRUE(same_term(failed[0], assumption));
  zelk_free(failed);
  // The core refutes the assertions together with the failed assumption;
  // the extractor gets that assumption as a clause of no formula.
  EXPECT_EQ(sorted(e.core()), sorted(handles({ab, na})));
}

// ---- Refusals -------------------------------------------------------------------

TEST(CoreRefusals, EveryRequestThatCannotBeAnsweredFailsWithItsReason) {
  struct Case {
    const char* what;
    int mode;
    int result;  // the decision before the request
    const char* message;
  };
  const Case cases[] = {
      {"no store", 0, ZELK_UNSAT, "unsat core generation not enabled"},
      {"satisfiable", 1, ZELK_SAT,
       "no unsat core available: the assertions are not known unsatisfiable"},
      {"lemma lifting without proofs or extractor", 2, ZELK_UNSAT,
       "no unsatisfiability proof, impossible to compute unsat core"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoreEnv e({c.what, c.mode, false, false});
    zelk_term a = e.boolean("a");
    e.assert_all({a});
    if (c.result == ZELK_UNSAT) e.assert_all({e.no(a)});
    ASSERT_EQ(zelk_solve(e.env), c.result);
    size_t n = 7;
    for (int twice = 0; twice < 2; ++twice) {
      // A failed computation is no empty core: asking again fails again.
      EXPECT_EQ(zelk_get_unsat_core(e.env, &n), nullptr);
      EXPECT_STREQ(zelk_last_error_message(e.env), c.message);
    }
  }
}

TEST(CoreRefusals, LabelsAreOutOfReachOfUserDeclarations) {
  CoreEnv e({"labels", 3, false, false});
  zelk_decl d = zelk_declare_function(e.env, ".{uclbl}0", zelk_get_bool_type(e.env));
  EXPECT_TRUE(ZELK_ERROR_DECL(d));
  zelk_term a = e.boolean("a");
  e.assert_all({a, e.no(a)});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  EXPECT_EQ(sorted(e.core()), sorted(handles({a, e.no(a)})));
}

int count_core_models(zelk_term*, int, void* user) {
  ++*static_cast<int*>(user);
  return 1;
}

TEST(CoreLabels, AllSatEnumeratesModelsOfTheLabelledFormulasOnly) {
  CoreEnv e({"labels", 3, false, false});
  zelk_term a = e.boolean("a"), b = e.boolean("b");
  e.assert_all({e.either(a, b), e.no(a)});
  zelk_term important[] = {a, b};
  for (size_t n : {size_t{2}, size_t{0}}) {
    SCOPED_TRACE(n);
    int models = 0;
    // The labels hold the formulas; they are not atoms to enumerate.
    EXPECT_EQ(zelk_all_sat(e.env, important, n, count_core_models, &models), 1);
    EXPECT_EQ(models, 1);
    ASSERT_EQ(zelk_reset_env(e.env), 0);
    e.assert_all({e.either(a, b), e.no(a)});
  }
}

// ---- The extractor road ---------------------------------------------------------

const CoreRoad kExtractorRoad = {"extractor", 2, false, true};

TEST(CoreExtractor, FormulaWithoutClausesNeverEntersAndRepeatedGroupsCountOnce) {
  CoreEnv e(kExtractorRoad);
  e.extractor.answer = CoreExtractorState::UNCHANGED;
  zelk_term a = e.boolean("a"), b = e.boolean("b"), c = e.boolean("c");
  zelk_term t = zelk_make_true(e.env), ac = e.both(a, c);
  e.assert_all({t, ac, e.either(e.no(a), b), e.no(b)});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  std::vector<void*> core = e.core();
  EXPECT_EQ(sorted(core), sorted(handles({ac, e.either(e.no(a), b), e.no(b)})));
  EXPECT_EQ(e.extractor.calls, 1);
  // Three formulas made clauses: groups 1 to 3, the conjunction's several.
  EXPECT_EQ(*std::max_element(e.extractor.groups.begin(), e.extractor.groups.end()), 3);
  EXPECT_GT(std::count(e.extractor.groups.begin(), e.extractor.groups.end(), 1), 1);
}

TEST(CoreExtractor, ComputedCoreIsReturnedWithoutCallingTheExtractor) {
  CoreEnv e({"proof", 1, false, false});
  zelk_term a = e.boolean("a");
  e.assert_all({a, e.no(a)});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  std::vector<void*> first = e.core();
  CoreExtractorState state;
  size_t n = 0;
  zelk_term* c = zelk_get_unsat_core_ext(e.env, &n, core_test_extractor, &state);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(state.calls, 0);
  EXPECT_EQ(n, first.size());
  zelk_free(c);
}

TEST(CoreExtractor, BadAnswersAreTheExtractorsFailureAndLeaveNoCore) {
  const CoreExtractorState::Answer bad[] = {
      CoreExtractorState::FAIL, CoreExtractorState::GROUP_TOO_BIG,
      CoreExtractorState::COUNT_TOO_BIG};
  for (CoreExtractorState::Answer answer : bad) {
    SCOPED_TRACE(static_cast<int>(answer));
    CoreEnv e(kExtractorRoad);
    zelk_term a = e.boolean("a"), b = e.boolean("b");
    e.assert_all({a, b, e.no(a)});
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
    CoreExtractorState state;
    state.answer = answer;
    size_t n = 0;
    for (int twice = 0; twice < 2; ++twice) {
      EXPECT_EQ(zelk_get_unsat_core_ext(e.env, &n, core_test_extractor, &state), nullptr);
      EXPECT_STREQ(zelk_last_error_message(e.env),
                   "failure in computing unsat core with external extractor");
    }
    EXPECT_EQ(state.calls, 2);
    // The extractor is gone after each request, so a plain one fails for
    // want of a proof, and a sound extractor then succeeds.
    EXPECT_EQ(zelk_get_unsat_core(e.env, &n), nullptr);
    EXPECT_EQ(sorted(e.core()), sorted(handles({a, e.no(a)})));
  }
}

// Group 0 (lemmas, encodings) names no formula: an answer of it alone is an
// empty core, not a failure.
TEST(CoreExtractor, GroupZeroIsInNoCore) {
  CoreEnv e(kExtractorRoad);
  e.extractor.answer = CoreExtractorState::GROUP_ZERO;
  zelk_term a = e.boolean("a");
  e.assert_all({a, e.no(a)});
  ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  EXPECT_TRUE(e.core().empty());
  EXPECT_EQ(e.extractor.calls, 1);
}

// Formulas over theories, each asserted on its own (after a push when
// `pushed`): the extractor's Boolean problem must hold every clause the
// refutation rests on, the theories' encodings (bit-blasting) and lemmas
// among them, so that it is unsatisfiable; an extractor that hands every
// group back gets every formula that made a clause, lemmas aside.
TEST(CoreExtractor, TheoryRefutationsReachTheExtractorWhole) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> options;
    const char* declarations;
    std::vector<const char*> formulas;  // the last one is not needed
    bool pushed;
  };
  const char* bv =
      "(declare-fun x () (_ BitVec 4)) (declare-fun y () (_ BitVec 4)) "
      "(declare-fun z () (_ BitVec 4))";
  const std::vector<const char*> bv_formulas = {"(= y (bvadd x #x1))", "(= (bvmul x y) #x6)",
                                                "(bvult x #x2)", "(bvult (bvadd z y) #x8)"};
  const Case cases[] = {
      {"eager bit-vectors", {}, bv, bv_formulas, false},
      {"eager bit-vectors after a push", {}, bv, bv_formulas, true},
      {"lazy bit-vectors", {{"theory.bv.eager", "false"}}, bv, bv_formulas, false},
      {"integers",
       {},
       "(declare-fun a () Int) (declare-fun b () Int) (declare-fun c () Int)",
       {"(< a b)", "(< b (- a 3))", "(> c 7)"},
       false},
      {"eager floating point",
       {{"theory.fp.mode", "1"}},
       "(declare-fun f () (_ FloatingPoint 2 3)) (declare-fun g () (_ FloatingPoint 2 3))",
       {"(fp.lt f g)", "(fp.lt g f)", "(fp.isNormal g)"},
       false},
  };
  for (const Case& c : cases) {
    for (CoreExtractorState::Answer answer :
         {CoreExtractorState::MINIMAL, CoreExtractorState::UNCHANGED}) {
      SCOPED_TRACE(std::string(c.what) + (answer == CoreExtractorState::MINIMAL ? ", minimal"
                                                                                 : ", unchanged"));
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "unsat_core_generation", "2");
      for (auto [name, value] : c.options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0);
      zelk_env env = zelk_create_env(cfg);
      zelk_destroy_config(cfg);
      if (c.pushed) {
        ASSERT_EQ(zelk_push_backtrack_point(env), 0);
      }
      std::vector<void*> asserted;
      for (const char* f : c.formulas) {
        const std::string script = std::string(c.declarations) + " (assert " + f + ")";
        zelk_term t = zelk_from_smtlib2(env, script.c_str());
        ASSERT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(env);
        ASSERT_EQ(zelk_assert_formula(env, t), 0);
        asserted.push_back(t.impl);
      }
      ASSERT_EQ(zelk_solve(env), ZELK_UNSAT);
      CoreExtractorState state;
      state.answer = answer;
      size_t n = 0;
      zelk_term* core = zelk_get_unsat_core_ext(env, &n, core_test_extractor, &state);
      ASSERT_NE(core, nullptr) << zelk_last_error_message(env);
      std::vector<void*> got;
      for (size_t i = 0; i < n; ++i) got.push_back(core[i].impl);
      zelk_free(core);
      // The extractor's problem is unsatisfiable (checked by the minimal
      // answer) and its core too, without the formula nobody needs.
      EXPECT_EQ(core_alone(env, got), ZELK_UNSAT);
      if (answer == CoreExtractorState::MINIMAL) {
        EXPECT_EQ(std::count(got.begin(), got.end(), asserted.back()), 0);
      } else {
        EXPECT_EQ(sorted(got), sorted(asserted));
      }
      zelk_destroy_env(env);
    }
  }
}

// ---- Seeded problems --------------------------------------------------------------

// Per seed, `build` asserts random formulas in a fresh environment of the
// road until they are unsatisfiable; the core must be unsatisfiable alone.
template <class Build>
void check_seeded_cores(const CoreRoad& road, unsigned seeds, Build build) {
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    CoreEnv e(road);
    ASSERT_EQ(build(seed, rng, e), ZELK_UNSAT);
    EXPECT_EQ(core_alone(e.env, e.core()), ZELK_UNSAT);
  }
}

// Random clauses of 1-3 literals over a few constants, as separate formulas,
// asserted at two levels until the assertions are unsatisfiable.
TEST_P(CoreRoads, SeededPropositionalCoresAreUnsatisfiableAlone) {
  check_seeded_cores(GetParam(), 12, [](unsigned, std::mt19937& rng, CoreEnv& e) {
    std::vector<zelk_term> atoms;
    for (int i = 0; i < 6; ++i) atoms.push_back(e.boolean(("p" + std::to_string(i)).c_str()));
    int result = ZELK_SAT;
    for (int level = 0; level < 2 && result != ZELK_UNSAT; ++level) {
      if (level == 1) zelk_push_backtrack_point(e.env);
      for (int k = 0; k < 40 && result != ZELK_UNSAT; ++k) {
        zelk_term f{};
        int len = 1 + static_cast<int>(rng() % 3);
        for (int j = 0; j < len; ++j) {
          zelk_term l = atoms[rng() % atoms.size()];
          if (rng() % 2 == 0) l = e.no(l);
          f = j == 0 ? l : e.either(f, l);
        }
        zelk_assert_formula(e.env, f);
        result = zelk_solve(e.env);
      }
    }
    return result;
  });
}

// Equalities and disequalities between constants and applications of one
// function, over an uninterpreted sort, until unsatisfiable.
TEST_P(CoreRoads, SeededUninterpretedFunctionCoresAreUnsatisfiableAlone) {
  check_seeded_cores(GetParam(), 10, [](unsigned seed, std::mt19937& rng, CoreEnv& e) {
    zelk_type u = zelk_get_simple_type(e.env, "U");
    zelk_type fun = zelk_get_function_type(e.env, &u, 1, u);
    zelk_decl fd = zelk_declare_function(e.env, "f", fun);
    std::vector<zelk_term> terms;
    for (int i = 0; i < 4; ++i) {
      terms.push_back(zelk_make_constant(
          e.env, zelk_declare_function(e.env, ("c" + std::to_string(i)).c_str(), u)));
    }
    for (int i = 0; i < 4; ++i) terms.push_back(zelk_make_uf(e.env, fd, &terms[i]));
    // Odd seeds decide after every formula, even ones only the whole list
    // (found unsatisfiable by a scratch environment first).
    const bool incremental = seed % 2 == 1;
    zelk_config cfg = zelk_create_config();
    zelk_env scratch = zelk_create_shared_env(cfg, e.env);
    zelk_destroy_config(cfg);
    std::vector<zelk_term> formulas;
    int result = ZELK_SAT;
    for (int k = 0; k < 60 && result != ZELK_UNSAT; ++k) {
      zelk_term x = terms[rng() % terms.size()], y = terms[rng() % terms.size()];
      zelk_term eq = zelk_make_equal(e.env, x, y);
      if (rng() % 3 == 0) eq = e.no(eq);
      if (rng() % 4 == 0) {
        zelk_term z = terms[rng() % terms.size()];
        eq = e.either(eq, zelk_make_equal(e.env, x, z));
      }
      formulas.push_back(eq);
      zelk_env decider = incremental ? e.env : scratch;
      zelk_assert_formula(decider, eq);
      result = zelk_solve(decider);
    }
    zelk_destroy_env(scratch);
    if (incremental) return result;
    for (zelk_term f : formulas) zelk_assert_formula(e.env, f);
    return static_cast<int>(zelk_solve(e.env));
  });
}

INSTANTIATE_TEST_SUITE_P(AllRoads, CoreRoads, ::testing::ValuesIn(kCoreRoads),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
