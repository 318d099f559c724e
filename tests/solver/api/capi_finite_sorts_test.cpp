// Declared functions and arrays over sorts with finitely many values:
// rounding modes (five, of which the solver forms four), small
// floating-point formats, and arrays indexed by arrays. Each case is decided
// through the C interface under every setting whose road differs (models
// off, each floating-point engine, each array engine, lazy bit-vectors,
// dynamic Ackermann, no top-level propagation); every setting must give the
// case's answer, and a satisfiable answer's model must make each assertion
// true by its own evaluation. A poll budget, a count and not a clock, turns
// a search that never ends into a failure.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "lintova.h"

namespace finite_sorts_test {

const char* const kFifthMode =
    "unsat only over the rounding modes RNE, RTZ, RTP and RTN: a rounding-mode term may also be "
    "RNA (roundNearestTiesToAway), which the solver has no form for";

struct Setting {
  const char* name;
  std::vector<std::pair<const char*, const char*>> options;
};

const Setting kSettings[] = {
    {"defaults", {}},
    {"without models", {{"model_generation", "false"}}},
    {"without top-level propagation", {{"preprocessor.toplevel_propagation", "false"}}},
    {"lazy floating point",
     {{"theory.fp.mode", "0"}, {"theory.fp.bv_combination_enabled", "false"}}},
    {"interval floating point", {{"theory.fp.mode", "2"}}},
    {"interval floating point without models",
     {{"theory.fp.mode", "2"}, {"model_generation", "false"}}},
    {"lemmas-on-demand arrays", {{"theory.arr.mode", "1"}}},
    {"lemmas-on-demand arrays without models",
     {{"theory.arr.mode", "1"}, {"model_generation", "false"}}},
    {"frugal arrays", {{"theory.arr.mode", "2"}}},
    {"lazy bit-vectors", {{"theory.bv.eager", "false"}}},
    {"dynamic Ackermann on top-level congruences", {{"theory.euf.dyn_ack", "1"}}},
    {"dynamic Ackermann on all congruences", {{"theory.euf.dyn_ack", "2"}}},
    {"Boolean function arguments", {{"allow_bool_function_args", "true"}}},
};

bool models_off(const Setting& s) {
  for (const auto& [name, value] : s.options) {
    if (std::string(name) == "model_generation") return std::string(value) == "false";
  }
  return false;
}

// "(declare-fun <prefix>i () <sort>)" for i below n.
std::string constants(const char* prefix, int n, const std::string& sort) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "(declare-fun " + (prefix + std::to_string(i)) + " () " + sort + ")";
  return s;
}

// "(distinct (f <prefix>0) ... (f <prefix>n-1))", with `f` a function name or
// "select a" for an array.
std::string distinct_images(const std::string& f, const char* prefix, int n) {
  std::string s = "(distinct";
  for (int i = 0; i < n; ++i) s += " (" + f + " " + prefix + std::to_string(i) + ")";
  return s + ")";
}

struct Case {
  std::string what;
  std::string decls;
  std::vector<std::string> asserts;
  zelk_result expected;  // unknown: for the fifth rounding mode
  bool bool_args = false;
  // Settings that refuse the case, with their message.
  std::vector<std::pair<std::string, std::string>> refusals = {};
};

// Decides `c` under `setting` in a fresh environment, `checks` times in a
// row (after a backtrack point when `push`), and checks every answer and,
// when it is sat and models are on, each assertion in the model.
void decide(const Case& c, const Setting& setting, int checks = 1, bool push = false) {
  const std::string where = c.what + " (" + setting.name + ")";
  std::vector<std::pair<const char*, const char*>> options = setting.options;
  if (c.bool_args) options.emplace_back("allow_bool_function_args", "true");
  capi_test::OptionsEnv e(options);
  long polls = 400000;
  ASSERT_EQ(zelk_set_termination_test(e.env, capi_test::spend_one_poll, &polls), 0);
  std::vector<zelk_term> asserted;
  for (const std::string& a : c.asserts) {
    const zelk_term f = zelk_from_smtlib2(e.env, (c.decls + "(assert " + a + ")").c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(f)) << where << ": " << zelk_last_error_message(e.env);
    ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << where << ": " << zelk_last_error_message(e.env);
    asserted.push_back(f);
  }
  if (push) {
    ASSERT_EQ(zelk_push_backtrack_point(e.env), 0) << where;
  }
  const std::string* refusal = nullptr;
  for (const auto& [name, message] : c.refusals) {
    if (name == setting.name) refusal = &message;
  }
  for (int k = 1; k <= checks; ++k) {
    const std::string at = where + ", check " + std::to_string(k);
    const zelk_result r = zelk_solve(e.env);
    if (refusal != nullptr) {
      EXPECT_EQ(r, ZELK_UNKNOWN) << at;
      EXPECT_EQ(zelk_last_error_message(e.env), *refusal) << at;
      continue;
    }
    ASSERT_EQ(r, c.expected) << at << ": " << zelk_last_error_message(e.env);
    if (r == ZELK_UNKNOWN) {
      EXPECT_STREQ(zelk_last_error_message(e.env), kFifthMode) << at;
    }
    if (r != ZELK_SAT || models_off(setting)) continue;
    zelk_model m = zelk_get_model(e.env);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << at << ": " << zelk_last_error_message(e.env);
    for (zelk_term a : asserted) {
      const zelk_term v = zelk_model_eval(m, a);
      EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(e.env, v) == 1)
          << at << ": " << term_text(a) << " is "
          << (ZELK_ERROR_TERM(v) ? std::string("an error: ") + zelk_last_error_message(e.env)
                                 : term_text(v));
    }
    zelk_destroy_model(m);
  }
}

void decide_everywhere(const std::vector<Case>& cases, int checks = 1, bool push = false) {
  for (const Case& c : cases) {
    for (const Setting& s : kSettings) {
      decide(c, s, checks, push);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A declared function or an array gets no more distinct arguments of a
// finite sort than the sort has values: the count was kept for terms of
// the sort alone, and a function's arguments, which no other solver
// values, passed it (a wrong sat, and a model that could not be built).
// Rounding modes are five: the solver forms four, so where a fifth could
// make the formulas true the answer is unknown.
TEST(CapiFiniteSorts, FunctionsAndArraysOverRoundingModesKeepTheCount) {
  const std::string rm = "RoundingMode";
  const std::string g = "(declare-fun g (RoundingMode) Int)";
  const std::string gu = "(declare-sort U 0)(declare-fun g (RoundingMode) U)";
  const std::string h = "(declare-fun h (Int) RoundingMode)";
  const std::string a = "(declare-fun a () (Array RoundingMode Int))";
  const std::vector<Case> cases = {
      {"six modes under a function",
       g + constants("r", 6, rm),
       {distinct_images("g", "r", 6)},
       ZELK_UNSAT},
      {"five modes under a function",
       g + constants("r", 5, rm),
       {distinct_images("g", "r", 5)},
       ZELK_UNKNOWN},
      {"four modes under a function",
       g + constants("r", 4, rm),
       {distinct_images("g", "r", 4)},
       ZELK_SAT},
      {"the four named modes and two more under a function into a declared sort",
       gu + constants("r", 2, rm),
       {"(distinct (g RNE) (g RTZ) (g RTP) (g RTN) (g r0) (g r1))"},
       ZELK_UNSAT},
      {"the four named modes and one more under a function into a declared sort",
       gu + constants("r", 1, rm),
       {"(distinct (g RNE) (g RTZ) (g RTP) (g RTN) (g r0))"},
       ZELK_UNKNOWN},
      {"six modes as array indices",
       a + constants("r", 6, rm),
       {distinct_images("select a", "r", 6)},
       ZELK_UNSAT},
      {"four modes as array indices",
       a + constants("r", 4, rm),
       {distinct_images("select a", "r", 4)},
       ZELK_SAT},
      {"six modes as a function's results",
       h,
       {"(distinct (h 0) (h 1) (h 2) (h 3) (h 4) (h 5))"},
       ZELK_UNSAT},
      {"five modes as a function's results",
       h,
       {"(distinct (h 0) (h 1) (h 2) (h 3) (h 4))"},
       ZELK_UNKNOWN},
      {"two arrays that agree at the four named modes",
       a + "(declare-fun b () (Array RoundingMode Int))",
       {"(not (= a b))", "(= (select a RNE) (select b RNE))", "(= (select a RTZ) (select b RTZ))",
        "(= (select a RTP) (select b RTP))", "(= (select a RTN) (select b RTN))"},
       ZELK_UNKNOWN},
      {"two modes apart from the four, and apart",
       g + constants("r", 2, rm),
       {"(distinct (g r0) (g RNE) (g RTZ) (g RTP) (g RTN))",
        "(distinct (g r1) (g RNE) (g RTZ) (g RTP) (g RTN))", "(not (= (g r0) (g r1)))"},
       ZELK_UNSAT},
  };
  decide_everywhere(cases);
}

// A floating-point format of 2 exponent and 3 significand bits has 32 bit
// patterns and 27 values (the NaN patterns are one value). Its terms as a
// function's arguments were counted nowhere: 28 and more answered sat, and
// the model gave a class the number 32 of a 5-bit format.
TEST(CapiFiniteSorts, FunctionsOverASmallFloatingPointFormatKeepTheCount) {
  const std::string fp = "(_ FloatingPoint 2 3)";
  const std::string g = "(declare-fun g (" + fp + ") Int)";
  const std::vector<Case> cases = {
      {"27 values under a function",
       g + constants("x", 27, fp),
       {distinct_images("g", "x", 27)},
       ZELK_SAT},
      {"28 values under a function",
       g + constants("x", 28, fp),
       {distinct_images("g", "x", 28)},
       ZELK_UNSAT},
      {"34 values under a function",
       g + constants("x", 34, fp),
       {distinct_images("g", "x", 34)},
       ZELK_UNSAT},
      // With models an array's indices are shared with the floating-point
      // solver, which the interval search refuses.
      {"27 values as array indices",
       "(declare-fun a () (Array " + fp + " Int))" + constants("x", 27, fp),
       {distinct_images("select a", "x", 27)},
       ZELK_SAT,
       false,
       {{"interval floating point", "unimplemented"}}},
  };
  decide_everywhere(cases);
}

// The interval floating-point solver takes no floating-point term it
// shares with another solver. A refused term of an atom's sharing left the
// atom half told: the next check sent the formula again, found the atom's
// proxy made and decided without the refusal, a sat whose model failed
// evaluation. Every check of the same formulas must give the same answer,
// also under a backtrack point.
TEST(CapiFiniteSorts, RepeatedChecksOfAFunctionOverASmallFloatingPointFormatAgree) {
  const std::string fp = "(_ FloatingPoint 2 3)";
  const std::vector<Case> cases = {
      {"a function of a sum and a literal among its arguments",
       "(declare-fun h (" + fp + ") Int)" + constants("f", 6, fp) +
           constants("r", 2, "RoundingMode"),
       {"(distinct (h f2) (h f0) (h f4) (h (fp.add r1 f2 f4)) (h (fp #b0 #b01 #b11)) (h f5))"},
       ZELK_SAT,
       false,
       {{"interval floating point", "unimplemented"},
        {"interval floating point without models", "unimplemented"}}},
  };
  decide_everywhere(cases, 3, false);
  decide_everywhere(cases, 3, true);
}

// With models an array's floating-point indices are shared, and the
// interval solver refuses the read after the arithmetic solver has taken
// the equality of the two reads. The arithmetic solver let go of it before
// its matrix was built but kept its row, which then entered the matrix
// beside the row told next for the same variable: opening the backtrack
// point before the first check crashed.
TEST(CapiFiniteSorts, ArraysOverASmallFloatingPointFormatUnderABacktrackPoint) {
  const std::string fp = "(_ FloatingPoint 2 3)";
  const std::vector<Case> cases = {
      {"array indices",
       "(declare-fun b () (Array " + fp + " Int))" + constants("f", 6, fp),
       {"(distinct (select b f5) (select b f4) (select b f3) (select b f2) (select b f1))"},
       ZELK_SAT,
       false,
       {{"interval floating point", "unimplemented"}}},
  };
  // First in a fresh process's order: the crash needs no earlier setting.
  decide(cases[0], kSettings[4], 3, true);
  decide_everywhere(cases, 3, true);
}

// Arrays used as indices of an array are arguments like a declared
// function's: two index arrays of different classes take their
// extensionality lemma, or the model gave both one value ("Invalid model",
// arrays of Boolean elements among them) and an index array equal to a
// write of its own element was not found equal (a wrong sat).
TEST(CapiFiniteSorts, ArraysIndexedByArraysHaveModelsAndExtensionality) {
  const std::string ib = "(Array Int Bool)";
  const std::string bb = "(Array Bool Bool)";
  const std::string ii = "(Array Int Int)";
  const std::vector<Case> cases = {
      {"two arrays of truth values as indices, read apart",
       "(declare-fun a () (Array " + ib + " Int))" + constants("b", 2, ib),
       {distinct_images("select a", "b", 2)},
       ZELK_SAT,
       true},
      {"arrays of truth values as indices of truth values",
       "(declare-fun a () (Array " + ib + " Bool))" + constants("b", 2, ib),
       {"(select a b0)", "(not (select a b1))", "(= (select b0 0) (select b1 0))"},
       ZELK_SAT,
       true},
      {"three of the four arrays from truth values to truth values as indices",
       "(declare-fun a () (Array " + bb + " Int))" + constants("b", 3, bb),
       {distinct_images("select a", "b", 3)},
       ZELK_SAT,
       true},
      {"five of the four arrays from truth values to truth values as indices",
       "(declare-fun a () (Array " + bb + " Int))" + constants("b", 5, bb),
       {distinct_images("select a", "b", 5)},
       ZELK_UNSAT,
       true},
      {"three of the four arrays from truth values to truth values under a function",
       "(declare-fun f (" + bb + ") Int)" + constants("b", 3, bb),
       {distinct_images("f", "b", 3)},
       ZELK_SAT,
       true},
      {"three arrays of integers as indices",
       "(declare-fun a () (Array " + ii + " Int))" + constants("b", 3, ii),
       {distinct_images("select a", "b", 3)},
       ZELK_SAT},
      {"an index array and its write of its own element",
       "(declare-fun a () (Array " + ii + " Int))(declare-fun b () " + ii +
           ")(declare-fun x () Int)",
       {"(= x (select b 0))", "(distinct (select a b) (select a (store b 0 x)))"},
       ZELK_UNSAT},
  };
  decide_everywhere(cases);
}

// The same cases built through the C interface instead of read.
TEST(CapiFiniteSorts, BuiltThroughTheInterfaceTheCountHoldsToo) {
  struct Row {
    bool rounding;  // else the floating-point format above
    int n;
    zelk_result expected;
  };
  const Row rows[] = {{true, 4, ZELK_SAT},
                      {true, 5, ZELK_UNKNOWN},
                      {true, 6, ZELK_UNSAT},
                      {false, 27, ZELK_SAT},
                      {false, 28, ZELK_UNSAT}};
  for (const Row& row : rows) {
    SCOPED_TRACE((row.rounding ? "rounding modes x" : "floating point x") + std::to_string(row.n));
    capi_test::OptionsEnv e({});
    zelk_type sort =
        row.rounding ? zelk_get_fp_roundingmode_type(e.env) : zelk_get_fp_type(e.env, 2, 2);
    zelk_type params[] = {sort};
    const zelk_decl g = zelk_declare_function(
        e.env, "g", zelk_get_function_type(e.env, params, 1, zelk_get_integer_type(e.env)));
    std::vector<zelk_term> images;
    for (int i = 0; i < row.n; ++i) {
      zelk_term x = zelk_make_constant(
          e.env, zelk_declare_function(e.env, capi_test::numbered("x", i).c_str(), sort));
      images.push_back(zelk_make_uf(e.env, g, &x));
    }
    std::vector<zelk_term> asserted;
    for (int i = 0; i < row.n; ++i) {
      for (int j = i + 1; j < row.n; ++j) {
        asserted.push_back(zelk_make_not(e.env, zelk_make_equal(e.env, images[i], images[j])));
        ASSERT_EQ(zelk_assert_formula(e.env, asserted.back()), 0);
      }
    }
    const zelk_result r = zelk_solve(e.env);
    ASSERT_EQ(r, row.expected) << zelk_last_error_message(e.env);
    if (r == ZELK_UNKNOWN) {
      EXPECT_STREQ(zelk_last_error_message(e.env), kFifthMode);
    }
    if (r == ZELK_SAT) capi_test::expect_model_satisfies(e.env, asserted);
  }
}

// Constants and functions over rounding modes and a small floating-point
// format, shared by the rounding-mode model cases below.
std::string rounding_mode_decls() {
  return "(declare-fun b0 () Bool)(declare-fun b1 () Bool)(declare-fun b2 () Bool)" +
         constants("r", 6, "RoundingMode") + constants("f", 6, "(_ FloatingPoint 2 3)") +
         constants("x", 3, "Int") +
         "(declare-fun g (RoundingMode) Int)(declare-sort U 0)(declare-fun k (RoundingMode) U)"
         "(declare-fun q (Int) RoundingMode)(declare-fun h ((_ FloatingPoint 2 3)) Int)"
         "(declare-fun c ((_ FloatingPoint 2 3)) (_ FloatingPoint 2 3))"
         "(declare-fun A () (Array RoundingMode Int))"
         "(declare-fun B () (Array (_ FloatingPoint 2 3) Int))";
}

// Reads each text as a formula over `decls`, asserting it where `assert_them`
// says so, and appends it to `read`.
void read_formulas(zelk_env env, const std::string& decls, const std::vector<std::string>& texts,
                   bool assert_them, std::vector<zelk_term>& read) {
  for (const std::string& text : texts) {
    const zelk_term t = zelk_from_smtlib2(env, (decls + "(assert " + text + ")").c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(t)) << text << ": " << zelk_last_error_message(env);
    if (assert_them) {
      ASSERT_EQ(zelk_assert_formula(env, t), 0) << zelk_last_error_message(env);
    }
    read.push_back(t);
  }
}

// Formulas over rounding modes read in one environment and decided in a
// copy of them under interpolation groups: the copy orders the terms its
// own way, and the check took two roads to a model that the evaluation
// refutes. The search settled the classes of the rounding modes through
// the cardinality clauses, whose equalities never reached the model, which
// then gave the class of RNE another mode. Elsewhere the classes were fixed
// from the other solvers' values while one class had none, and an array
// read at it kept a value the model could not give it ("Invalid model").
TEST(CapiFiniteSorts, CopiedFormulasOverRoundingModesHaveModels) {
  const std::string decls = rounding_mode_decls();
  struct Row {
    const char* what;
    std::vector<std::pair<const char*, const char*>> options;
    std::vector<std::pair<int, std::string>> asserts;  // (group, formula)
    std::vector<std::string> assumptions;
  };
  const std::vector<Row> rows = {
      {"a class holding RNE, settled by the cardinality clauses",
       {{"theory.fp.mode", "2"},
        {"interpolation", "true"},
        {"theory.fp.bv_combination_enabled", "false"}},
       {{1,
         "(=> (distinct (select A r0) (select A RTP) (select A r0) (select A r3) (select A r1) "
         "(select A r5)) (= (select A RNE) 1))"},
        {0,
         "(= (not (= (select A r0) 3)) (or (distinct (select A r5) (select A r4) (select A RNE) "
         "(select A r3)) b2))"}},
       {}},
      {"a function's rounding-mode result as an array index, without a value",
       {{"theory.arr.mode", "1"},
        {"interpolation", "true"},
        {"theory.fp.mode", "0"},
        {"theory.fp.bv_combination_enabled", "false"}},
       {{0,
         "(= (or (= (select (store A r1 1) (q x2)) (select A (q 2))) (= r1 (q 2))) "
         "(or (= (select B (fp.add r0 f5 f5)) (- 1)) (= (h f4) x2)))"}},
       {"(= (g r3) x1)", "b0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    capi_test::OptionsEnv source(row.options);
    capi_test::OptionsEnv copy(row.options);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(zelk_create_itp_group(source.env), i);
      ASSERT_EQ(zelk_create_itp_group(copy.env), i);
    }
    auto copied = [&](const std::string& text) {
      const zelk_term t = zelk_from_smtlib2(source.env, (decls + "(assert " + text + ")").c_str());
      EXPECT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(source.env);
      const zelk_term c = zelk_make_copy_from(copy.env, t, source.env);
      EXPECT_FALSE(ZELK_ERROR_TERM(c)) << zelk_last_error_message(copy.env);
      return c;
    };
    std::vector<zelk_term> formulas;
    for (const auto& [group, text] : row.asserts) {
      formulas.push_back(copied(text));
      ASSERT_EQ(zelk_set_itp_group(copy.env, group), 0);
      ASSERT_EQ(zelk_assert_formula(copy.env, formulas.back()), 0)
          << zelk_last_error_message(copy.env);
    }
    std::vector<zelk_term> assumptions;
    for (const std::string& text : row.assumptions) assumptions.push_back(copied(text));
    const zelk_result r =
        assumptions.empty()
            ? zelk_solve(copy.env)
            : zelk_solve_with_assumptions(copy.env, assumptions.data(), assumptions.size());
    ASSERT_EQ(r, ZELK_SAT) << zelk_last_error_message(copy.env);
    formulas.insert(formulas.end(), assumptions.begin(), assumptions.end());
    capi_test::expect_model_satisfies(copy.env, formulas);
  }
}


// A rounding-mode class that no solver values takes a mode from the model
// builder. Its running counter is shared with the number sorts and had
// passed the four modes, so the class was given the first mode it could be
// merged with, RNE, though the search kept it apart from RNE's class: the
// array read at it then took RNE's element and the model refuted the
// assertion that fixed the read.
TEST(CapiFiniteSorts, UnvaluedRoundingModeClassesTakeAnUnusedMode) {
  const std::string decls = rounding_mode_decls();
  struct Row {
    const char* what;
    std::vector<std::pair<const char*, const char*>> options;
    std::vector<std::string> asserts;
  };
  const std::vector<Row> rows = {
      {"a function's rounding-mode result read in an array, with Int values before it",
       {{"theory.arr.mode", "1"}, {"unsat_core_generation", "2"}},
       {"(and (or (fp.isZero (fp.roundToIntegral r3 f2)) (distinct (select A r4) (select A r2) "
        "(select A r2) (select A r2) (select A (q x1)) (select A r2) (select A r1))) "
        "(= (select A (q x2)) 2))",
        "(and (not (= (select (store A r2 3) r2) (select A RNE))) "
        "(= b0 (= (select A RTZ) (h f2))))"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    capi_test::OptionsEnv env(row.options);
    std::vector<zelk_term> formulas;
    read_formulas(env.env, decls, row.asserts, true, formulas);
    if (HasFatalFailure()) return;
    ASSERT_EQ(zelk_solve(env.env), ZELK_SAT) << zelk_last_error_message(env.env);
    capi_test::expect_model_satisfies(env.env, formulas);
  }
}


// Under the interval floating-point engine the equality of a rounding-mode
// constant with a mode is that engine's, which gave the constant no value:
// the model then chose a mode of its own for it, unlike the one the search
// made it equal to, and a read of an array at it contradicted the write
// that the search read there ("Invalid model").
TEST(CapiFiniteSorts, RoundingModesEqualToAModeInTheSearchKeepItInTheModel) {
  const std::string decls = rounding_mode_decls();
  struct Row {
    const char* what;
    std::vector<std::pair<const char*, const char*>> options;
    std::vector<std::string> asserts;
    // Checked after a first check of the assertions alone, with `later`
    // asserted first.
    std::vector<std::string> assumptions = {};
    std::vector<std::string> later = {};
  };
  const std::vector<Row> rows = {
      {"a read through a write at a mode differs from the read under it",
       {{"theory.fp.mode", "2"}, {"theory.fp.bv_combination_enabled", "false"}},
       {"(not b0)", "(not (= (select (store A RTN 1) r1) (select A r1)))"}},
      {"the same with the interval engine's defaults and cores",
       {{"theory.fp.mode", "2"}, {"unsat_core_generation", "1"}},
       {"(not (= (select (store A RTZ 1) r2) (select A r2)))"}},
      {"a function applied at a mode and at a constant equal to it",
       {{"theory.fp.mode", "2"}},
       {"(= r3 RTP)", "(= (g r3) 4)", "(not (= (select (store A r3 (g RTP)) r0) (select A r0)))"}},
      // Without options: the engines keep r1 and r5 apart from RNE and RTZ
      // without valuing them, and with four modes and r4 taking one, a mode
      // picked for r5 on its own was RNE, whose read must stay (h f0).
      {"two unvalued indices kept apart from a mode whose read the model keeps",
       {},
       {"(= (select (store A r4 3) r4) (select A RTZ))"},
       {"(not (= (select (store A RNE 1) r1) (select A r5)))", "(= (select A RNE) (h f0))",
        "(= (h (fp.abs f1)) x2)"}},
      // r1 goes to (q x2) in preprocessing, a class the search never saw,
      // which took the last mode no class held; r3, kept by its read apart
      // from the chain's indices RTN, r0 and r4 (RNE), had to share a mode,
      // and RNE, where the chain holds another element than the read, was
      // the first the classes let it take.
      {"a read index sharing a mode with a class the search never saw",
       {},
       {"(= (select A RTN) (h f5))"},
       {},
       {"(= (select A r3) (h (fp #b0 #b10 #b00)))", "(= (q x2) r1)",
        "(or (= (select A r4) (h f3)) (= (select A r0) 2))", "(= r4 r5)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    capi_test::OptionsEnv env(row.options);
    std::vector<zelk_term> formulas;
    read_formulas(env.env, decls, row.asserts, true, formulas);
    if (HasFatalFailure()) return;
    ASSERT_EQ(zelk_solve(env.env), ZELK_SAT) << zelk_last_error_message(env.env);
    capi_test::expect_model_satisfies(env.env, formulas);
    if (row.assumptions.empty() && row.later.empty()) continue;
    read_formulas(env.env, decls, row.later, true, formulas);
    std::vector<zelk_term> assumed;
    read_formulas(env.env, decls, row.assumptions, false, assumed);
    if (HasFatalFailure()) return;
    formulas.insert(formulas.end(), assumed.begin(), assumed.end());
    ASSERT_EQ(zelk_solve_with_assumptions(env.env, assumed.data(), assumed.size()), ZELK_SAT)
        << zelk_last_error_message(env.env);
    capi_test::expect_model_satisfies(env.env, formulas);
  }
}

}  // namespace finite_sorts_test
