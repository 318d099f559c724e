// Bit-vector objectives through the optimising C interface: signed and
// unsigned readings of one word, and 64-bit optima written exactly.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "optilintova.h"

namespace {
// Its own namespace: the folder's test files share one unity batch.
namespace capibvopt {

struct Env {
  explicit Env(const char* engine = "obvbs") {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "opt.theory.bv.engine", engine);
    env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~Env() { zelk_destroy_env(env); }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  zelk_term word(const char* name, size_t width) {
    return zelk_make_constant(env, zelk_declare_function(env, name, zelk_get_bv_type(env, width)));
  }
  zelk_term num(const char* decimal, size_t width) {
    return zelk_make_bv_number(env, decimal, width, 10);
  }
  std::string optimum(zelk_objective o) {
    return term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{}));
  }
  zelk_env env{};
};

TEST(CapiBvOpt, SignedAndUnsignedReadingsOfOneWord) {
  struct Case {
    const char* engine;
    bool is_signed;
    const char* expected;  // the optimum's bit pattern, in decimal
  };
  // x <=s 100: the signed maximum is 100, the unsigned one 255 (-1).
  const Case cases[] = {{"obvbs", true, "100"}, {"obvbs", false, "255"}, {"obvwa", true, "100"},
                        {"obvwa", false, "255"}, {"omt", true, "100"},   {"omt", false, "255"}};
  for (const Case& c : cases) {
    Env e(c.engine);
    zelk_term x = e.word("x", 8);
    zelk_assert_formula(e.env, zelk_make_bv_sleq(e.env, x, e.num("100", 8)));
    zelk_objective o = c.is_signed ? zelk_make_maximize_signed(e.env, x)
                                   : zelk_make_maximize(e.env, x);
    ASSERT_EQ(zelk_assert_objective(e.env, o), 0);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << c.engine;
    capi_test::expect_model_satisfies_assertions(e.env);
    EXPECT_EQ(zelk_objective_result(e.env, o), 3) << c.engine;
    EXPECT_EQ(e.optimum(o), term_text(e.num(c.expected, 8))) << c.engine << c.is_signed;
    zelk_destroy_objective(e.env, o);
  }
}

TEST(CapiBvOpt, SixtyFourBitOptimaAreExact) {
  Env e;
  zelk_term x = e.word("x", 64);
  zelk_term y = e.word("y", 64);
  zelk_assert_formula(e.env, zelk_make_bv_ult(e.env, x, e.num("18446744073709551000", 64)));
  // y >s -5
  zelk_assert_formula(e.env, zelk_make_bv_slt(e.env, e.num("18446744073709551611", 64), y));
  zelk_objective hi = zelk_make_maximize(e.env, x);
  zelk_objective lo = zelk_make_minimize_signed(e.env, y);
  ASSERT_EQ(zelk_assert_objective(e.env, hi), 0);
  ASSERT_EQ(zelk_assert_objective(e.env, lo), 0);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT);
  capi_test::expect_model_satisfies_assertions(e.env);
  EXPECT_EQ(e.optimum(hi), term_text(e.num("18446744073709550999", 64)));
  // -4 is the smallest signed value above -5.
  EXPECT_EQ(e.optimum(lo), term_text(e.num("18446744073709551612", 64)));
  zelk_destroy_objective(e.env, hi);
  zelk_destroy_objective(e.env, lo);
}

// The bound of a min-max or max-min objective over two words, read signed
// or unsigned: a >=s -5 and b >=s -3 for min-max (signed optimum -3, the
// pattern 253; unsigned 0), a <=s 4 and b <=s 6 for max-min (signed 4;
// unsigned 255). The objective's model holds its bound term at the optimum,
// on the right side of both words and equal to one of them.
TEST(CapiBvOpt, SignedMinMaxAndMaxMinBoundEveryTerm) {
  struct Case {
    bool minmax;
    bool is_signed;
    const char* a_limit;  // signed decimal, as a two's complement pattern
    const char* b_limit;
    const char* expected;
  };
  const Case cases[] = {{true, true, "251", "253", "253"},
                        {true, false, "251", "253", "0"},
                        {false, true, "4", "6", "4"},
                        {false, false, "4", "6", "255"}};
  for (const Case& c : cases) {
    Env e;
    zelk_env env = e.env;
    zelk_term words[] = {e.word("a", 8), e.word("b", 8)};
    const char* limits[] = {c.a_limit, c.b_limit};
    std::vector<zelk_term> facts;
    for (int i = 0; i < 2; ++i) {
      zelk_term limit = e.num(limits[i], 8);
      facts.push_back(c.minmax ? zelk_make_bv_sleq(env, limit, words[i])
                               : zelk_make_bv_sleq(env, words[i], limit));
      ASSERT_EQ(zelk_assert_formula(env, facts.back()), 0);
    }
    zelk_objective o = c.minmax ? (c.is_signed ? zelk_make_minmax_signed(env, 2, words)
                                               : zelk_make_minmax(env, 2, words))
                                : (c.is_signed ? zelk_make_maxmin_signed(env, 2, words)
                                               : zelk_make_maxmin(env, 2, words));
    ASSERT_FALSE(ZELK_ERROR_OBJECTIVE(o)) << zelk_last_error_message(env);
    EXPECT_EQ(zelk_objective_get_type(env, o), c.minmax ? -1 : 1);
    ASSERT_EQ(zelk_assert_objective(env, o), 0);
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    const std::string where = std::string(c.minmax ? "minmax" : "maxmin") +
                              (c.is_signed ? " signed" : " unsigned");
    EXPECT_EQ(zelk_objective_result(env, o), 3) << where;
    EXPECT_EQ(e.optimum(o), term_text(e.num(c.expected, 8))) << where;
    zelk_model m = zelk_objective_get_model(env, o);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << where;
    zelk_term bound = zelk_objective_get_term(env, o);
    ASSERT_FALSE(ZELK_ERROR_TERM(bound)) << where;
    EXPECT_EQ(term_text(zelk_model_eval(m, bound)), term_text(e.num(c.expected, 8))) << where;
    zelk_term yes = zelk_make_true(env);
    for (zelk_term f : facts) EXPECT_EQ(zelk_model_eval(m, f).impl, yes.impl) << where;
    bool attained = false;
    for (zelk_term w : words) {
      zelk_term low = c.minmax ? w : bound;
      zelk_term high = c.minmax ? bound : w;
      zelk_term below = c.is_signed ? zelk_make_bv_sleq(env, low, high)
                                    : zelk_make_bv_uleq(env, low, high);
      EXPECT_EQ(zelk_model_eval(m, below).impl, yes.impl) << where;
      zelk_term equal = zelk_make_equal(env, w, bound);
      attained = attained || zelk_model_eval(m, equal).impl == yes.impl;
    }
    EXPECT_TRUE(attained) << where;
    zelk_destroy_model(m);
    zelk_destroy_objective(env, o);
  }
}

// Every engine offered for bit-vector and floating-point objectives ends
// with the optimum the default engine finds, and a second check with
// nothing changed ends with it again: constant objectives (whose value no
// model can improve, so the proof of the optimum is a first unsatisfiable
// step), a product whose model must hold its division, a signed remainder
// and a floating-point choice (if-then-else terms, which cuts must not meet
// unpreprocessed: a signed remainder's word is made of them), a quotient
// over a signed division by zero, and a floating-point minimum whose
// encoding a popped check had made. Each optimum's model satisfies the
// assertions and gives the objective term the optimum, and a fresh
// environment finds the objective better than the optimum unsat and equal
// to it sat. A stop request after a fixed number of polls turns a search
// that never ends into a failed row rather than a hung test.
TEST(CapiBvOpt, EveryEngineEndsWithTheDefaultEnginesOptimum) {
  struct Row {
    const char* what;
    const char* script;  // declarations and assertions
    const char* objective;
    bool maximize;
    const char* engine_option;
    std::vector<const char*> engines;  // the default first
  };
  const std::vector<const char*> bv_engines = {"obvbs", "obvwa", "omt"};
  const std::vector<const char*> fp_engines = {"ofpbs", "ofpbls", "omt"};
  const Row rows[] = {
      {"maximum of a constant", "(declare-fun x () (_ BitVec 8))(assert (bvult x #x64))", "#x05",
       true, "opt.theory.bv.engine", bv_engines},
      {"minimum of a constant", "(declare-fun x () (_ BitVec 8))(assert (bvult x #x64))", "#x05",
       false, "opt.theory.bv.engine", bv_engines},
      {"maximum of a constant without assertions", "", "#xc3", true, "opt.theory.bv.engine",
       bv_engines},
      {"maximum of a product of a quotient",
       "(declare-fun v0 () (_ BitVec 16))(declare-fun v1 () (_ BitVec 16))"
       "(declare-fun v2 () (_ BitVec 16))(assert (= v2 (bvmul v1 v1)))",
       "(bvmul (bvudiv v1 v2) (bvneg v0))", true, "opt.theory.bv.engine", bv_engines},
      {"maximum of a signed remainder",
       "(declare-fun b0 () (_ BitVec 8))(declare-fun b1 () (_ BitVec 8))", "(bvsmod b0 b1)", true,
       "opt.theory.bv.engine", bv_engines},
      {"minimum of a quotient over a signed division by zero",
       "(declare-fun b0 () (_ BitVec 16))(declare-fun b1 () (_ BitVec 16))"
       "(assert (bvult (bvsdiv (concat ((_ extract 7 0) b1) ((_ extract 15 8) #x3806))"
       " (bvsmod b1 b1)) (concat ((_ extract 7 0) (bvsrem #x0008 b1))"
       " ((_ extract 15 8) (bvmul b0 b1)))))",
       "(bvudiv (bvsmod b0 b1) (bvmul b0 b0))", false, "opt.theory.bv.engine", bv_engines},
      {"maximum of a floating-point constant",
       "(declare-fun x () (_ FloatingPoint 5 11))(assert (fp.lt x (fp #b0 #b10000 #b0000000000)))",
       "(fp #b0 #b10001 #b0100000000)", true, "opt.theory.fp.engine", fp_engines},
      {"minimum of a floating-point constant", "",
       "(fp #b1 #b10001 #b0100000000)", false, "opt.theory.fp.engine", fp_engines},
      {"maximum of a floating-point choice",
       "(declare-fun f0 () (_ FloatingPoint 5 11))(declare-fun f2 () (_ FloatingPoint 5 11))"
       "(assert (fp.lt f2 ((_ to_fp 5 11) RNE 3.0)))",
       "(ite (fp.eq f0 f2) (_ -zero 5 11) f2)", true, "opt.theory.fp.engine", fp_engines},
      {"maximum of the smaller of a value and its negation",
       "(declare-fun f0 () (_ FloatingPoint 5 11))"
       "(assert (fp.leq ((_ to_fp 5 11) RNE 0.5) f0))",
       "(fp.min f0 (fp.neg f0))", true, "opt.theory.fp.engine", fp_engines},
  };
  struct Polls {
    long left;
    static int stop(void* self) { return --static_cast<Polls*>(self)->left < 0; }
  };
  for (const Row& row : rows) {
    std::string expected;
    const bool fp = std::string(row.engine_option) == "opt.theory.fp.engine";
    for (const char* engine : row.engines) {
      SCOPED_TRACE(std::string(row.what) + " [" + engine + "]");
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      ASSERT_EQ(zelk_set_option(cfg, row.engine_option, engine), 0);
      zelk_env env = zelk_create_opt_env(cfg);
      zelk_destroy_config(cfg);
      Polls polls{2000000};
      zelk_set_termination_test(env, &Polls::stop, &polls);
      const std::string text = std::string("(set-logic ALL)") + row.script + "(check-sat)";
      zelk_term facts = zelk_from_smtlib2(env, text.c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(facts)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, facts), 0);
      zelk_term t = zelk_from_string(env, row.objective);
      ASSERT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(env);
      zelk_objective o = row.maximize ? zelk_make_maximize(env, t) : zelk_make_minimize(env, t);
      ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
      for (int check = 0; check < 2; ++check) {
        SCOPED_TRACE(check == 0 ? "first check" : "repeated check");
        polls.left = 2000000;
        const zelk_result r = zelk_solve(env);
        EXPECT_EQ(r, ZELK_SAT) << zelk_last_error_message(env);
        if (r != ZELK_SAT) break;
        EXPECT_EQ(zelk_objective_result(env, o), 3) << zelk_last_error_message(env);
        const zelk_term v = zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{});
        const std::string optimum = term_text(v);
        if (expected.empty()) expected = optimum;
        EXPECT_EQ(optimum, expected);
        zelk_model m = zelk_objective_get_model(env, o);
        ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
        EXPECT_EQ(zelk_model_eval(m, facts).impl, zelk_make_true(env).impl);
        EXPECT_EQ(term_text(zelk_model_eval(m, t)), optimum);
        zelk_destroy_model(m);
        // Nothing better, and the optimum itself, in a fresh environment.
        const zelk_term better =
            fp ? (row.maximize ? zelk_make_fp_lt(env, v, t) : zelk_make_fp_lt(env, t, v))
               : (row.maximize ? zelk_make_bv_ult(env, v, t) : zelk_make_bv_ult(env, t, v));
        const zelk_term equal = fp ? zelk_make_fp_equal(env, t, v) : zelk_make_equal(env, t, v);
        EXPECT_EQ(capi_test::fresh_answer(env, {facts, better}), ZELK_UNSAT) << "better";
        EXPECT_EQ(capi_test::fresh_answer(env, {facts, equal}), ZELK_SAT) << "equal";
      }
      zelk_destroy_objective(env, o);
      zelk_destroy_env(env);
    }
  }
}

// An objective made after a check reads constants that the check's
// propagation eliminated (v2 defined as v1 * v1; x and y fixed, which
// makes the objective a constant): every engine must still optimise the
// expression the formulas define, and end.
TEST(CapiBvOpt, ObjectiveOverConstantsEliminatedByAnEarlierCheck) {
  const struct {
    const char* script;
    const char* objective;
    const char* expected;
  } rows[] = {
      {"(declare-fun v0 () (_ BitVec 16))(declare-fun v1 () (_ BitVec 16))"
       "(declare-fun v2 () (_ BitVec 16))(assert (= v2 (bvmul v1 v1)))",
       "(bvmul (bvudiv v1 v2) (bvneg v0))", "65535"},
      {"(declare-fun x () (_ BitVec 16))(declare-fun y () (_ BitVec 16))"
       "(declare-fun v0 () (_ BitVec 16))(assert (= x #x0003))(assert (= y #x0004))",
       "(bvadd x y)", "7"},
  };
  for (const auto& row : rows) {
    for (const char* engine : {"obvbs", "obvwa", "omt"}) {
      SCOPED_TRACE(std::string(row.objective) + " [" + engine + "]");
      Env e(engine);
      zelk_env env = e.env;
      zelk_term facts =
          zelk_from_smtlib2(env, (std::string(row.script) + "(check-sat)").c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(facts)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, facts), 0);
      ASSERT_EQ(zelk_push_backtrack_point(env), 0);
      zelk_objective first = zelk_make_maximize(env, zelk_from_string(env, "v0"));
      ASSERT_EQ(zelk_assert_objective(env, first), 0);
      ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
      zelk_destroy_objective(env, first);
      zelk_term t = zelk_from_string(env, row.objective);
      zelk_objective o = zelk_make_maximize(env, t);
      ASSERT_EQ(zelk_assert_objective(env, o), 0);
      ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
      EXPECT_EQ(zelk_objective_result(env, o), 3);
      EXPECT_EQ(e.optimum(o), term_text(e.num(row.expected, 16)));
      zelk_model m = zelk_objective_get_model(env, o);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
      EXPECT_EQ(zelk_model_eval(m, facts).impl, zelk_make_true(env).impl);
      EXPECT_EQ(term_text(zelk_model_eval(m, t)), term_text(e.num(row.expected, 16)));
      zelk_destroy_model(m);
      zelk_destroy_objective(env, o);
    }
  }
}

// An optimum at zero is one value, sign included, on every engine, strategy,
// priority and repeated check: -0 when minimising and +0 when maximising
// whenever both zeros are possible (-0 ranks below +0, as in IEEE 754's
// minimum and maximum operations), and the only zero there is otherwise.
// Each optimum is confirmed in a fresh environment (nothing better in that
// order, the value itself possible) and each model checked.
// The floating-point engines outside the eager solver: each either ends at
// the optimum with a model that holds, or answers unknown with the reason
// the README and optilintova.h give for it.
TEST(CapiFpOpt, EnginesOutsideTheEagerSolverAnswerUnknownWithTheirReason) {
  const char* kOfpbs = "OFPBS requires eager FP engine (-theory.fp.mode=1)";
  const struct Row {
    const char* mode;
    const char* engine;
    const char* reason;  // null: the optimum
  } rows[] = {
      {"1", "ofpbs", nullptr},
      {"1", "ofpbls", nullptr},
      {"1", "omt", nullptr},
      {"0", "omt", nullptr},
      {"0", "ofpbls", nullptr},
      {"0", "ofpbs", kOfpbs},
      {"2", "ofpbs", kOfpbs},
      {"2", "omt", "OMT-based optimization is not supported with the ACDCL FP T-Solver."},
      {"2", "ofpbls", "OFPBLS is not supported with the ACDCL FP T-Solver."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("mode ") + row.mode + " " + row.engine);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    ASSERT_EQ(zelk_set_option(cfg, "theory.fp.mode", row.mode), 0);
    if (std::string(row.mode) == "0") zelk_set_option(cfg, "theory.fp.bv_combination_enabled", "false");
    ASSERT_EQ(zelk_set_option(cfg, "opt.theory.fp.engine", row.engine), 0);
    zelk_env env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    ASSERT_FALSE(ZELK_ERROR_ENV(env));
    const zelk_term facts = zelk_from_smtlib2(
        env,
        "(declare-fun f () (_ FloatingPoint 8 24))"
        "(assert (fp.leq ((_ to_fp 8 24) RNE 1.5) f))(assert (fp.leq f ((_ to_fp 8 24) RNE 4.0)))");
    ASSERT_FALSE(ZELK_ERROR_TERM(facts)) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_assert_formula(env, facts), 0);
    const zelk_term f = zelk_from_string(env, "f");
    zelk_objective o = zelk_make_minimize(env, f);
    ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
    const zelk_result r = zelk_solve(env);
    if (row.reason != nullptr) {
      EXPECT_EQ(r, ZELK_UNKNOWN);
      EXPECT_STREQ(zelk_last_error_message(env), row.reason);
    } else {
      ASSERT_EQ(r, ZELK_SAT) << zelk_last_error_message(env);
      EXPECT_EQ(zelk_objective_result(env, o), 3);
      const std::string expected = term_text(zelk_from_string(env, "((_ to_fp 8 24) RNE 1.5)"));
      EXPECT_EQ(term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
                expected);
      zelk_model m = zelk_objective_get_model(env, o);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
      EXPECT_EQ(zelk_model_eval(m, facts).impl, zelk_make_true(env).impl);
      EXPECT_EQ(term_text(zelk_model_eval(m, f)), expected);
      zelk_destroy_model(m);
    }
    zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

TEST(CapiFpOpt, AZeroOptimumIsOneValueOnEveryEngineAndCheck) {
  const char* kF32 = "(declare-fun f0 () (_ FloatingPoint 8 24))";
  // Half precision where the format does not matter, for speed.
  const char* kQ =
      "(declare-fun q1 () (_ FloatingPoint 5 11))(declare-fun q2 () (_ FloatingPoint 5 11))";
  const struct Row {
    const char* what;
    std::string script;
    const char* objective;
    bool maximize;
    bool negative;  // the expected zero
    const char* format;
  } rows[] = {
      {"a product equal to its factor, minimised",
       std::string(kF32) +
           "(assert (fp.eq (fp.mul RTZ (fp.add RTZ ((_ to_fp 8 24) RTZ (- 26.0)) f0) f0) f0))",
       "f0", false, true, "8 24"},
      {"either zero, minimised", std::string(kF32) + "(assert (fp.isZero f0))", "f0", false, true,
       "8 24"},
      {"either zero, maximised", std::string(kF32) + "(assert (fp.isZero f0))", "f0", true, false,
       "8 24"},
      {"a zero sum, minimised", std::string(kQ) + "(assert (fp.isZero (fp.add RTZ q1 q2)))",
       "(fp.add RTZ (fp.max q2 q2) q1)", false, true, "5 11"},
      {"a zero sum, maximised", std::string(kQ) + "(assert (fp.isZero (fp.add RTZ q1 q2)))",
       "(fp.add RTZ (fp.max q2 q2) q1)", true, false, "5 11"},
      {"only +0, minimised", std::string(kF32) + "(assert (fp.isPositive f0))", "f0", false, false,
       "8 24"},
      {"only -0, maximised", std::string(kF32) + "(assert (fp.isNegative f0))", "f0", true, true,
       "8 24"},
  };
  using Options = std::vector<std::pair<const char*, const char*>>;
  const Options settings[] = {
      {{"opt.theory.fp.engine", "ofpbs"}},
      {{"opt.theory.fp.engine", "ofpbls"}},
      {{"opt.theory.fp.engine", "omt"}},
      {{"opt.theory.fp.engine", "omt"}, {"opt.strategy", "bin"}},
      {{"opt.theory.fp.engine", "ofpbs"}, {"opt.priority", "lex"}},
      {{"opt.theory.fp.engine", "omt"}, {"opt.priority", "lex"}},
  };
  for (const Row& row : rows) {
    for (const Options& options : settings) {
      std::string what = std::string(row.what) + " [";
      for (const auto& [name, value] : options) what += std::string(" ") + name + "=" + value;
      SCOPED_TRACE(what + "]");
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      for (const auto& [name, value] : options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0);
      zelk_env env = zelk_create_opt_env(cfg);
      zelk_destroy_config(cfg);
      const zelk_term facts = zelk_from_smtlib2(env, (row.script + "(check-sat)").c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(facts)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, facts), 0);
      const zelk_term t = zelk_from_string(env, row.objective);
      zelk_objective o = row.maximize ? zelk_make_maximize(env, t) : zelk_make_minimize(env, t);
      ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
      const std::string zero =
          std::string(row.negative ? "(_ -zero " : "(_ +zero ") + row.format + ")";
      const std::string expected = term_text(zelk_from_string(env, zero.c_str()));
      for (int check = 0; check < 3; ++check) {
        SCOPED_TRACE(check);
        ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
        EXPECT_EQ(zelk_objective_result(env, o), 3);
        const zelk_term v =
            zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{});
        EXPECT_EQ(term_text(v), expected);
        zelk_model m = zelk_objective_get_model(env, o);
        ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
        EXPECT_EQ(zelk_model_eval(m, facts).impl, zelk_make_true(env).impl);
        EXPECT_EQ(term_text(zelk_model_eval(m, t)), expected);
        zelk_destroy_model(m);
      }
      // Once per row (the expected value is every setting's): the other
      // zero is better exactly when it is the goal's one.
      if (&options != &settings[0]) {
        zelk_destroy_objective(env, o);
        zelk_destroy_env(env);
        continue;
      }
      const std::string o_text = row.objective;
      const std::string better =
          row.maximize
              ? "(or (fp.lt " + zero + " " + o_text + ") (and (fp.isZero " + o_text +
                    ") (fp.isPositive " + o_text + ")" + (row.negative ? "" : " false") + "))"
              : "(or (fp.lt " + o_text + " " + zero + ") (and (fp.isZero " + o_text +
                    ") (fp.isNegative " + o_text + ")" + (row.negative ? " false" : "") + "))";
      EXPECT_EQ(capi_test::fresh_answer(env, {facts, zelk_from_string(env, better.c_str())}),
                ZELK_UNSAT)
          << better;
      const std::string equal = "(= " + o_text + " " + zero + ")";
      EXPECT_EQ(capi_test::fresh_answer(env, {facts, zelk_from_string(env, equal.c_str())}),
                ZELK_SAT);
      zelk_destroy_objective(env, o);
      zelk_destroy_env(env);
    }
  }
}

// A min-max is the least, over the models, of the largest of its terms, and
// a max-min the greatest of the smallest: its optimum is a value one of its
// terms takes, sign of zero included (-0 below +0, as for any objective),
// on every engine and repeated check. Each objective model is checked by
// putting its values into the facts.
TEST(CapiFpOpt, MinMaxAndMaxMinEndAtAValueOneOfTheirTermsTakes) {
  const char* kDecl =
      "(declare-fun f0 () (_ FloatingPoint 8 24))(declare-fun f1 () (_ FloatingPoint 8 24))";
  const char* kPositiveZero = "(assert (fp.isZero f0))(assert (fp.isPositive f0))";
  const char* kNegativeZero = "(assert (fp.isZero f0))(assert (fp.isNegative f0))";
  const char* kAtMostMinusOne = "(assert (fp.leq f1 ((_ to_fp 8 24) RNE (- 1.0))))";
  const char* kOneToFour =
      "(assert (fp.leq ((_ to_fp 8 24) RNE 1.0) f1))"
      "(assert (fp.leq f1 ((_ to_fp 8 24) RNE 4.0)))";
  const char* kZeros = "(assert (fp.isZero f0))(assert (fp.isZero f1))";
  const struct Row {
    const char* what;
    std::string facts;
    bool minmax;
    bool f0_first;
    const char* expected;
  } rows[] = {
      {"minmax(+0, f1 <= -1)", std::string(kPositiveZero) + kAtMostMinusOne, true, true,
       "(_ +zero 8 24)"},
      {"minmax(f1 <= -1, +0)", std::string(kPositiveZero) + kAtMostMinusOne, true, false,
       "(_ +zero 8 24)"},
      {"maxmin(-0, f1 in [1, 4])", std::string(kNegativeZero) + kOneToFour, false, true,
       "(_ -zero 8 24)"},
      {"maxmin(f1 in [1, 4], -0)", std::string(kNegativeZero) + kOneToFour, false, false,
       "(_ -zero 8 24)"},
      // Two free zeros: the largest is +0 unless both are -0.
      {"minmax of two zeros", kZeros, true, true, "(_ -zero 8 24)"},
      {"maxmin of two zeros", kZeros, false, true, "(_ +zero 8 24)"},
      {"minmax(+0, -0)",
       std::string(kPositiveZero) + "(assert (fp.isZero f1))(assert (fp.isNegative f1))", true,
       true, "(_ +zero 8 24)"},
      {"maxmin(-0, +0)",
       std::string(kNegativeZero) + "(assert (fp.isZero f1))(assert (fp.isPositive f1))", false,
       true, "(_ -zero 8 24)"},
  };
  for (const Row& row : rows) {
    for (const char* engine : {"omt", "ofpbs", "ofpbls"}) {
      SCOPED_TRACE(std::string(row.what) + " on " + engine);
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      ASSERT_EQ(zelk_set_option(cfg, "opt.theory.fp.engine", engine), 0);
      zelk_env env = zelk_create_opt_env(cfg);
      zelk_destroy_config(cfg);
      const zelk_term facts =
          zelk_from_smtlib2(env, (std::string(kDecl) + row.facts + "(check-sat)").c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(facts)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, facts), 0);
      zelk_term terms[2] = {zelk_from_string(env, "f0"), zelk_from_string(env, "f1")};
      if (!row.f0_first) std::swap(terms[0], terms[1]);
      zelk_objective o = row.minmax ? zelk_make_minmax(env, 2, terms) : zelk_make_maxmin(env, 2, terms);
      ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
      const std::string expected = term_text(zelk_from_string(env, row.expected));
      for (int check = 0; check < 2; ++check) {
        SCOPED_TRACE(check);
        ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
        EXPECT_EQ(zelk_objective_result(env, o), 3);
        EXPECT_EQ(term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{},
                                                      zelk_term{})),
                  expected);
        zelk_model m = zelk_objective_get_model(env, o);
        ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
        const zelk_term put_in = capi_test::model_values_put_in(env, m, facts);
        EXPECT_TRUE(!ZELK_ERROR_TERM(put_in) && zelk_term_is_true(env, put_in) == 1)
            << term_text(put_in);
        zelk_destroy_model(m);
      }
      zelk_destroy_objective(env, o);
      zelk_destroy_env(env);
    }
  }
}

}  // namespace capibvopt
}  // namespace
