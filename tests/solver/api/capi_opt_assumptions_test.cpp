// Objectives of a check under assumptions, through the C interface: the
// objectives are optimised with the assumptions holding, after a plain
// check that found other optima and after assertions made since (over
// floating point too, where the plain check's encodings must not outlive
// it). Each
// answer is checked, not compared: the objective's model makes every
// assertion and assumption true and gives the objective its reported
// value, and a fresh environment finds nothing better under the same
// assertions and assumptions. A plain check afterwards finds the optimum
// without the assumptions again.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "optilintova.h"

namespace {

// The signed goals order bit-vectors in two's complement, while kMin and kMax compare them
// unsigned: for 8 bits #xff is the largest value under kMax but is -1, below #x00, under
// kMaxSigned. Integer, real and floating-point objectives use kMin and kMax; a signed goal needs a
// bit-vector objective, since expect_optimum builds a signed bit-vector comparison for it whatever
// the sort.
enum class AssumedGoal { kMin, kMax, kMinSigned, kMaxSigned };

// Rows are filled by position, so fields must keep their order, and `answer` stays last because
// rows that expect sat leave it out. Formulas are held as SMT-LIB text, not terms: terms belong to
// an environment, which is made anew for each test, and text can be read again after a collection.
struct AssumedObjectiveCase {
  const char* name;
  // Name and value pairs set on the configuration before the environment is made; a pair the
  // solver refuses fails SetUp.
  std::vector<std::pair<const char*, const char*>> options;
  // Must declare the symbols that the row's other texts use, since SetUp reads this once and
  // term() fails on text that does not parse.
  const char* declarations;
  // Asserted before the objective and the first (plain) check.
  std::vector<const char*> before;
  // Needs a finite, attained optimum under `before` alone, under `before` with `after`, and, when
  // `answer` is sat, with the assumptions added too, because expect_optimum rejects an unbounded
  // or strict value.
  const char* objective;
  AssumedGoal goal;
  // Asserted after the plain check, before the check under assumptions.
  std::vector<const char*> after;
  // A collection between the two checks.
  bool collect;
  // In force for the middle check alone. In the first row x0 <= 20 and x4 >= -20 give 2 * 20 + 20
  // = 60; assuming (not (< 5 x0)) lowers x0 to 5, and the optimum to 2 * 5 + 20 = 30.
  std::vector<const char*> assumptions;
  // The answer expected of the check under assumptions only; the plain checks before and after it
  // must be sat in every row, including the one whose assumptions contradict.
  zelk_result answer = ZELK_SAT;
};

// Rows cut down from call sequences that left the objectives with the
// plain check's optimum, or a model breaking a later assertion or an
// assumption, or no value at all after a collection.
const AssumedObjectiveCase kAssumedObjectiveCases[] = {
    {"lia_assumption_bounds_the_optimum",
     {},
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x4 () Int)"
     "(declare-fun b0 () Bool)",
     {"(<= x0 20)", "(<= (- 20) x4)"},
     "(+ (* (- 1) x4) (* 2 x0))",
     AssumedGoal::kMax,
     {},
     true,
     {"b0", "(< (* (- 4) x1) 6)", "(not (< 5 x0))"}},
    {"lia_mod_in_assumption",
     {},
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x4 () Int)",
     {"(<= (- 20) x1)"},
     "(* 3 x1)",
     AssumedGoal::kMin,
     {"(< (+ (* (- 4) x0) (* (- 3) x1)) 1)"},
     false,
     {"(not (= (mod (* (- 2) x0) 3) 0))", "(>= (+ (* (- 2) x4) x0) (* 2 x1))",
      "(< (+ (* 3 x0) (* (- 2) x4)) (+ (* (- 3) x4) (* (- 4) x4) x4))"}},
    {"idl_difference_logic",
     {{"theory.la.dl_enabled", "true"}, {"theory.la.deduction_enabled", "true"}},
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
     "(declare-fun x3 () Int)(declare-fun x4 () Int)(declare-fun b2 () Bool)",
     {"(<= x1 20)", "(<= (- 20) x2)", "(< (- x4 x1) (- 6))"},
     "(+ (* 3 x2) (* (- 1) x2) (* (- 2) x4))",
     AssumedGoal::kMin,
     {"(=> (< (- x2 x3) 3) (and (>= x0 (- 1)) (>= (- x0 x3) 1)))"},
     false,
     {"b2", "(not (< x2 0))"}},
    {"lra_later_assertion",
     {{"theory.la.interpolation_mode", "1"}},
     "(declare-fun r0 () Real)(declare-fun r1 () Real)(declare-fun r2 () Real)"
     "(declare-fun r3 () Real)(declare-fun r4 () Real)(declare-fun b0 () Bool)"
     "(declare-fun b1 () Bool)",
     {"(= (* 2.0 r3) 3.0)", "(<= r1 10.0)"},
     "(+ r3 r1)",
     AssumedGoal::kMax,
     {"(and (and b1 b1) (= (+ (* (- 1.0) r4) (* (- (/ 2 3)) r4) (* 4.0 r4)) 4.0))"},
     false,
     {"(not b0)", "(>= (+ (* (- 4.0) r1) (* (- 3.0) r2)) (+ (* 2.0 r0) (* (- (/ 4 3)) r1)))",
      "(<= (* 2.0 r1) 3.0)"}},
    {"lra_after_collection",
     {},
     "(declare-fun r1 () Real)(declare-fun r2 () Real)(declare-fun r4 () Real)"
     "(declare-fun b1 () Bool)",
     {"(<= (- 20.0) r1)", "(<= r2 20.0)", "(<= (- 3.0) r4)"},
     "(+ (* (- 1.0) r4) r2)",
     AssumedGoal::kMax,
     {},
     true,
     {"(not b1)", "(not (< r2 (- 8.0)))", "(<= r2 (- 2.0))"}},
    {"rdl_difference_logic",
     {{"theory.la.dl_enabled", "true"}},
     "(declare-fun r0 () Real)(declare-fun r1 () Real)(declare-fun r2 () Real)"
     "(declare-fun b0 () Bool)(declare-fun b1 () Bool)",
     {"(<= r0 20.0)"},
     "(+ (* (- 3.0) r0) (* (- 4.0) r0))",
     AssumedGoal::kMin,
     {"(and (< (- r2 r1) 4.0) (= r2 (- 5.0)))"},
     false,
     {"(not b1)", "b0", "(not (>= r2 (- 2.0)))", "(not (< 3.0 r0))"}},
    {"bv_later_assertion",
     {{"theory.bv.eager", "false"}},
     "(declare-fun v0 () (_ BitVec 8))(declare-fun v1 () (_ BitVec 8))"
     "(declare-fun v3 () (_ BitVec 8))(declare-fun b0 () Bool)(declare-fun b1 () Bool)",
     {},
     "(bvmul v1 #xc5)",
     AssumedGoal::kMinSigned,
     {"b1"},
     false,
     {"(not b0)", "(not (bvult v1 (bvashr v0 (bvsdiv v3 v1))))"}},
    {"bv_assumption_bounds_the_optimum",
     {},
     "(declare-fun v1 () (_ BitVec 8))(declare-fun b1 () Bool)",
     {},
     "v1",
     AssumedGoal::kMax,
     {"b1"},
     false,
     {"(bvult v1 #x10)"}},
    {"bv_after_collection",
     {{"theory.bv.bit_blast_mode", "1"}},
     "(declare-fun v0 () (_ BitVec 8))(declare-fun v1 () (_ BitVec 8))"
     "(declare-fun b1 () Bool)",
     {},
     "(bvudiv v1 v0)",
     AssumedGoal::kMaxSigned,
     {},
     true,
     {"(not b1)", "(bvult v0 #x03)", "(bvule v1 #x60)"}},
    {"fp_zero_feasible_under_the_assumption",
     {},
     "(declare-fun f2 () (_ FloatingPoint 5 11))(declare-fun a () Bool)",
     {"(=> a (fp.isNegative f2))"},
     "(fp.sqrt RTZ (fp.div RTP f2 ((_ to_fp 5 11) RNE (- 1168.0))))",
     AssumedGoal::kMin,
     {},
     false,
     {"a"}},
    {"lia_assumptions_contradict",
     {},
     "(declare-fun x0 () Int)(declare-fun b0 () Bool)",
     {"(<= x0 20)"},
     "x0",
     AssumedGoal::kMax,
     {},
     false,
     {"b0", "(< 30 x0)"},
     ZELK_UNSAT},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; a failing test then shows the row's name instead of a dump of the object.
void PrintTo(const AssumedObjectiveCase& c, std::ostream* os) { *os << c.name; }

// Each row under the box strategy and the lexicographic one.
class OptUnderAssumptions
    : public ::testing::TestWithParam<std::tuple<AssumedObjectiveCase, const char*>> {
 protected:
  // The reference points into the test's parameter, which outlives the test body, so callers can
  // hold it without a copy.
  static const AssumedObjectiveCase& row() { return std::get<0>(GetParam()); }

  // Options go on the configuration first because the environment is created from it; the
  // configuration can be destroyed right after that. A failed ASSERT here makes GoogleTest skip
  // the test body but still run TearDown.
  void SetUp() override {
    const AssumedObjectiveCase& c = row();
    zelk_config cfg = zelk_create_config();
    ASSERT_EQ(zelk_set_option(cfg, "model_generation", "true"), 0);
    ASSERT_EQ(zelk_set_option(cfg, "opt.priority", std::get<1>(GetParam())), 0);
    for (auto [name, value] : c.options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0) << name;
    env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    // This script only declares symbols, so the returned term is checked for an error and not
    // asserted.
    ASSERT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, c.declarations))) << last_error();
  }
  void TearDown() override {
    // The objective is released while its environment still exists. Its handle is null when the
    // test stopped before making one.
    if (objective.impl != nullptr) zelk_destroy_objective(env, objective);
    zelk_destroy_env(env);
  }

  std::string last_error() const { return zelk_last_error_message(env); }
  // Read again after every collection: terms held from before may be gone.
  zelk_term term(const char* text) {
    // A parse error is reported with EXPECT, as ASSERT can only be used in functions returning
    // void; the erroneous term is still returned to the caller.
    zelk_term t = zelk_from_string(env, text);
    EXPECT_FALSE(ZELK_ERROR_TERM(t)) << text << ": " << last_error();
    return t;
  }
  // The result keeps the order of the texts, which expect_optimum relies on when it names
  // formulas[i] for the term fs[i].
  std::vector<zelk_term> terms(const std::vector<const char*>& texts) {
    std::vector<zelk_term> out;
    for (const char* x : texts) out.push_back(term(x));
    return out;
  }
  void assert_all(const std::vector<const char*>& texts) {
    for (zelk_term f : terms(texts)) ASSERT_EQ(zelk_assert_formula(env, f), 0) << last_error();
  }

  // The objective's result, model and value after a satisfiable answer
  // over `formulas` (the assertions and the assumptions in force).
  void expect_optimum(const std::vector<const char*>& formulas) {
    const AssumedObjectiveCase& c = row();
    ASSERT_EQ(zelk_objective_result(env, objective), 3) << last_error();
    // With both tests passed the optimum is a plain value that some model attains. The checks
    // below depend on this: the model's value is compared with v itself, and "better" is a strict
    // comparison against v.
    ASSERT_EQ(zelk_objective_value_is_unbounded(env, objective, ZELK_OPTIMUM), 0);
    ASSERT_EQ(zelk_objective_value_is_strict(env, objective, ZELK_OPTIMUM), 0);
    const zelk_term v =
        zelk_objective_value_term(env, objective, ZELK_OPTIMUM, zelk_term{}, zelk_term{});
    ASSERT_FALSE(ZELK_ERROR_TERM(v)) << last_error();
    // The term is taken from the objective, not passed in by the test, because the term the test
    // parsed at the start may not have survived a collection.
    const zelk_term t = zelk_objective_get_term(env, objective);
    ASSERT_FALSE(ZELK_ERROR_TERM(t)) << last_error();
    const std::vector<zelk_term> fs = terms(formulas);
    const zelk_term true_term = zelk_make_true(env);
    // Between getting a model and destroying it only EXPECT is used, apart from the error check on
    // the handle itself, so no early return can leave the model behind.
    zelk_model m = zelk_objective_get_model(env, objective);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << last_error();
    for (size_t i = 0; i < fs.size(); ++i) {
      // The error test comes first so that `same` is not handed an error term. A failure does not
      // stop the loop, so one run reports all the formulas the model breaks.
      const zelk_term x = zelk_model_eval(m, fs[i]);
      EXPECT_TRUE(!ZELK_ERROR_TERM(x) && same(x, true_term))
          << formulas[i] << " in the objective's model: "
          << (ZELK_ERROR_TERM(x) ? last_error() : term_text(x));
    }
    const zelk_term tv = zelk_model_eval(m, t);
    EXPECT_TRUE(!ZELK_ERROR_TERM(tv) && same(tv, v))
        << "optimum " << term_text(v) << ", the model gives "
        << (ZELK_ERROR_TERM(tv) ? last_error() : term_text(tv));
    zelk_destroy_model(m);
    // The environment's model is one at the optimum under the same formulas.
    zelk_model em = zelk_get_model(env);
    ASSERT_FALSE(ZELK_ERROR_MODEL(em)) << last_error();
    for (size_t i = 0; i < fs.size(); ++i) {
      const zelk_term x = zelk_model_eval(em, fs[i]);
      EXPECT_TRUE(!ZELK_ERROR_TERM(x) && same(x, true_term))
          << formulas[i] << " in the environment's model";
    }
    zelk_destroy_model(em);
    // Nothing better under the same formulas.
    const bool bv = zelk_is_bv_type(env, zelk_term_get_type(t), nullptr) != 0;
    // An objective that is neither a bit-vector nor floating point is treated as arithmetic, which
    // covers both Int and Real.
    const bool fp = zelk_is_fp_type(env, zelk_term_get_type(t), nullptr, nullptr) != 0;
    zelk_term better{};
    // Builds the claim that t takes a value strictly better than v, in the order the goal uses. It
    // has to be strict: v itself is feasible, so a non-strict comparison would be satisfiable at
    // the optimum.
    switch (c.goal) {
      case AssumedGoal::kMin:
        // Arithmetic t < v is written as the negation of v <= t. The floating-point comparison
        // follows IEEE order, where -0 and +0 tie, so a zero of the other sign does not count as
        // an improvement.
        better = bv   ? zelk_make_bv_ult(env, t, v)
                 : fp ? zelk_make_fp_lt(env, t, v)
                      : zelk_make_not(env, zelk_make_leq(env, v, t));
        break;
      case AssumedGoal::kMax:
        // The mirror image of kMin. With an arithmetic optimum of 30 this is (not (<= t 30)), so t
        // > 30; for a bit-vector v1 assumed below #x10 the optimum is #x0f and the claim is #x0f <
        // v1, which the assumption rules out.
        better = bv   ? zelk_make_bv_ult(env, v, t)
                 : fp ? zelk_make_fp_lt(env, v, t)
                      : zelk_make_not(env, zelk_make_leq(env, t, v));
        break;
      case AssumedGoal::kMinSigned:
        better = zelk_make_bv_slt(env, t, v);
        break;
      case AssumedGoal::kMaxSigned:
        better = zelk_make_bv_slt(env, v, t);
        break;
    }
    ASSERT_FALSE(ZELK_ERROR_TERM(better)) << last_error();
    zelk_config cfg = zelk_create_config();
    // Sharing with `env` lets the terms built there be asserted here directly. The configuration
    // is a new one without the row's options, so the verdict does not depend on the theory
    // settings being tested.
    zelk_env fresh = zelk_create_shared_env(cfg, env);
    zelk_destroy_config(cfg);
    // Assumptions and assertions are treated alike here: both become plain assertions of the fresh
    // environment, which starts without those of `env`.
    for (zelk_term f : fs) ASSERT_EQ(zelk_assert_formula(fresh, f), 0);
    ASSERT_EQ(zelk_assert_formula(fresh, better), 0);
    // Unsat means no assignment meets the formulas and beats v. An unknown answer fails the test
    // as well.
    EXPECT_EQ(zelk_solve(fresh), ZELK_UNSAT) << "a value better than " << term_text(v);
    zelk_destroy_env(fresh);
  }

  zelk_env env{};
  // Value-initialised so that TearDown can tell whether the test got as far as making it.
  zelk_objective objective{};
};

// Runs three checks on one environment: plain, under assumptions, plain again. The first row
// should therefore give 60, then 30, then 60, and a value or bound carried over from one check to
// the next shows up as a wrong optimum or as a model that breaks a formula.
TEST_P(OptUnderAssumptions, ObjectivesAreOptimisedUnderTheAssumptions) {
  const AssumedObjectiveCase& c = row();
  assert_all(c.before);
  const zelk_term t = term(c.objective);
  switch (c.goal) {
    case AssumedGoal::kMin:
      objective = zelk_make_minimize(env, t);
      break;
    case AssumedGoal::kMax:
      objective = zelk_make_maximize(env, t);
      break;
    case AssumedGoal::kMinSigned:
      objective = zelk_make_minimize_signed(env, t);
      break;
    case AssumedGoal::kMaxSigned:
      objective = zelk_make_maximize_signed(env, t);
      break;
  }
  ASSERT_FALSE(ZELK_ERROR_OBJECTIVE(objective)) << last_error();
  // Making an objective does not suffice; it is asserted before the first check so that all three
  // checks optimise it.
  ASSERT_EQ(zelk_assert_objective(env, objective), 0) << last_error();
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
  // A fatal failure inside a helper only returns from that helper, so this wrapper is what stops
  // the test before it goes on to the next check.
  ASSERT_NO_FATAL_FAILURE(expect_optimum(c.before));
  assert_all(c.after);
  if (c.collect) {
    // The assumptions' constants occur in no assertion: they are kept.
    std::vector<zelk_term> keep = terms(c.assumptions);
    // Terms made before this point are not used again below, other than through the objective: `t`
    // is not read again, and the assumptions are parsed afresh.
    ASSERT_EQ(zelk_gc_env(env, keep.data(), keep.size()), 0) << last_error();
  }

  // Collects texts, not terms, so the list stays usable across the collection and for both
  // remaining checks.
  std::vector<const char*> asserted = c.before;
  asserted.insert(asserted.end(), c.after.begin(), c.after.end());
  std::vector<const char*> with_assumptions = asserted;
  with_assumptions.insert(with_assumptions.end(), c.assumptions.begin(), c.assumptions.end());
  // Kept as a list because the unsat branch compares the failed assumptions against these same
  // terms.
  std::vector<zelk_term> assumed = terms(c.assumptions);
  ASSERT_EQ(zelk_solve_with_assumptions(env, assumed.data(), assumed.size()), c.answer)
      << last_error();
  if (c.answer == ZELK_SAT) {
    ASSERT_NO_FATAL_FAILURE(expect_optimum(with_assumptions));
  } else {
    EXPECT_EQ(zelk_objective_result(env, objective), 0);
    size_t n = 0;
    zelk_term* failed = zelk_get_unsat_assumptions(env, &n);
    ASSERT_NE(failed, nullptr) << last_error();
    // The assertions alone are satisfiable, as the last check demands, so a conflict has to
    // involve at least one assumption. In the contradicting row x0 <= 20 clashes with (< 30 x0)
    // alone, so b0 need not be reported.
    EXPECT_GT(n, 0u);
    for (size_t i = 0; i < n; ++i) {
      bool given = false;
      // A reported assumption must be one of the terms passed in, not a rewritten form of it; a
      // caller could not match that to its own list.
      for (zelk_term a : assumed) given = given || same(a, failed[i]);
      EXPECT_TRUE(given) << term_text(failed[i]) << " was not assumed";
    }
    // The array of failed assumptions belongs to the caller; the terms in it are not released one
    // by one.
    zelk_free(failed);
  }

  // The assumptions leave with their check.
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
  // After an unsat middle check this also shows that the contradiction did not stick: with x0 <=
  // 20 as the only assertion the optimum is 20 again.
  ASSERT_NO_FATAL_FAILURE(expect_optimum(asserted));
}

// Eleven rows times two priorities make 22 tests.
INSTANTIATE_TEST_SUITE_P(
    Rows, OptUnderAssumptions,
    ::testing::Combine(::testing::ValuesIn(kAssumedObjectiveCases), ::testing::Values("box", "lex")),
    [](const ::testing::TestParamInfo<std::tuple<AssumedObjectiveCase, const char*>>& info) {
      // Gives names such as lia_mod_in_assumption_box. GoogleTest wants parameter names unique and
      // made of letters, digits and underscores, so row names must keep to that.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });


// A soft-formula group's constant is the weight its model violates in a
// check under assumptions too, with or without an objective over it: here
// both soft formulas are violated under the assumptions (2 + 5).
TEST(OptUnderAssumptionsSoft, GroupConstantIsTheViolatedWeight) {
  for (const bool minimise : {false, true}) {
    SCOPED_TRACE(minimise ? "minimised" : "no objective");
    zelk_config cfg = zelk_create_config();
    ASSERT_EQ(zelk_set_option(cfg, "model_generation", "true"), 0);
    zelk_env env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    ASSERT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, "(declare-fun x () Int)(declare-fun b () Bool)")));
    ASSERT_EQ(zelk_assert_formula(env, zelk_from_string(env, "(and (<= 0 x) (<= x 100))")), 0);
    // Both soft formulas carry the group name "g", so their weights add up in one constant.
    ASSERT_EQ(zelk_assert_soft_formula(env, zelk_from_string(env, "(<= x 3)"),
                                       zelk_make_number(env, "2"), "g"),
              0);
    ASSERT_EQ(zelk_assert_soft_formula(env, zelk_from_string(env, "b"), zelk_make_number(env, "5"), "g"),
              0);
    // The script does not declare g; it is the soft formulas' group name, so it is read only after
    // they have been asserted.
    const zelk_term g = zelk_from_string(env, "g");
    zelk_objective o{};
    if (minimise) {
      o = zelk_make_minimize(env, g);
      ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
    }
    // With 10 <= x the formula (<= x 3) fails and costs 2, and (not b) costs the other 5.
    // Minimising cannot avoid either, so 7 is expected in both rounds.
    zelk_term assumed[] = {zelk_from_string(env, "(<= 10 x)"), zelk_from_string(env, "(not b)")};
    ASSERT_EQ(zelk_solve_with_assumptions(env, assumed, 2), ZELK_SAT) << zelk_last_error_message(env);
    EXPECT_EQ(term_text(zelk_get_model_value(env, g)), "7");
    if (minimise) {
      EXPECT_EQ(zelk_objective_result(env, o), 3);
      EXPECT_EQ(term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
                "7");
      zelk_destroy_objective(env, o);
    }
    zelk_destroy_env(env);
  }
}

// One environment answers a sequence of checks, each under its own
// assumptions (none for a plain check), under every engine of the
// objective's sort: every answer is an optimum of its own check, whatever
// the checks before it left behind. Each optimum is given by the
// objective's model, which makes the assertions and the assumptions true,
// and a fresh environment finds the objective better than it unsat and
// equal to it sat (floating point compared in IEEE order, so -0 and +0 are
// one value).
TEST(OptAssumptionSequences, EveryCheckEndsAtItsOwnOptimum) {
  // `fp` picks the engine list, the option that selects the engine and the comparisons used below;
  // rows without it are compared as unsigned bit-vectors.
  const struct {
    const char* what;
    const char* script;
    const char* objective;
    bool maximize;
    bool fp;
    std::vector<const char*> checks;  // the assumption of each, "" for none
  } rows[] = {
      {"a root of a quotient whose zero is feasible in every check",
       "(declare-fun f2 () (_ FloatingPoint 5 11))(declare-fun a () Bool)"
       "(assert (=> a (fp.isNegative f2)))",
       "(fp.sqrt RTZ (fp.div RTP f2 ((_ to_fp 5 11) RNE (- 1168.0))))", false, true,
       {"a", "", "(not a)"}},
      {"a signed remainder bounded under the assumption only",
       "(declare-fun b0 () (_ BitVec 8))(declare-fun b1 () (_ BitVec 8))(declare-fun a () Bool)"
       "(assert (=> a (bvule b0 #x30)))",
       "(bvsmod b0 b1)", true, false, {"a", "", "(not a)", "a"}},
  };
  for (const auto& row : rows) {
    const std::vector<const char*> engines = row.fp
                                                 ? std::vector<const char*>{"ofpbs", "ofpbls", "omt"}
                                                 : std::vector<const char*>{"obvbs", "obvwa", "omt"};
    // Each engine gets its own environment, so what one check leaves behind can reach the later
    // checks of the same engine but not another engine's.
    for (const char* engine : engines) {
      SCOPED_TRACE(std::string(row.what) + " [" + engine + "]");
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      ASSERT_EQ(zelk_set_option(cfg, row.fp ? "opt.theory.fp.engine" : "opt.theory.bv.engine",
                                engine),
                0);
      zelk_env env = zelk_create_opt_env(cfg);
      zelk_destroy_config(cfg);
      // Unlike the declaration-only scripts above, this one contains an assert. It comes back as a
      // term, which is asserted by hand and reused for the model checks and the fresh
      // environments.
      const zelk_term facts = zelk_from_smtlib2(env, row.script);
      ASSERT_FALSE(ZELK_ERROR_TERM(facts)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, facts), 0);
      const zelk_term t = zelk_from_string(env, row.objective);
      const zelk_objective o = row.maximize ? zelk_make_maximize(env, t) : zelk_make_minimize(env, t);
      ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
      // The objective and the facts are set up once, outside this loop, so a repeated assumption
      // such as the second row's last "a" is answered after checks made without it and against it.
      for (std::size_t k = 0; k < row.checks.size(); ++k) {
        const std::string assumption = row.checks[k];
        SCOPED_TRACE("check " + std::to_string(k) + " under " +
                     (assumption.empty() ? "nothing" : assumption));
        std::vector<zelk_term> assumed;
        if (!assumption.empty()) assumed.push_back(zelk_from_string(env, assumption.c_str()));
        const zelk_result r = assumed.empty()
                                  ? zelk_solve(env)
                                  : zelk_solve_with_assumptions(env, assumed.data(), assumed.size());
        ASSERT_EQ(r, ZELK_SAT) << zelk_last_error_message(env);
        ASSERT_EQ(zelk_objective_result(env, o), 3) << zelk_last_error_message(env);
        const zelk_term v = zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{});
        ASSERT_FALSE(ZELK_ERROR_TERM(v)) << zelk_last_error_message(env);
        // Rebuilt for each check, so an assumption from an earlier one is not demanded of this
        // model.
        std::vector<zelk_term> in_force = assumed;
        in_force.push_back(facts);
        zelk_model m = zelk_objective_get_model(env, o);
        ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
        for (zelk_term f : in_force) EXPECT_TRUE(same(zelk_model_eval(m, f), zelk_make_true(env)));
        EXPECT_EQ(term_text(zelk_model_eval(m, t)), term_text(v));
        zelk_destroy_model(m);
        const zelk_term better =
            row.fp ? (row.maximize ? zelk_make_fp_lt(env, v, t) : zelk_make_fp_lt(env, t, v))
                   : (row.maximize ? zelk_make_bv_ult(env, v, t) : zelk_make_bv_ult(env, t, v));
        // Floating point needs IEEE equality here, since plain equality tells -0 from +0. In the
        // first row f2 = -0 under a gives a quotient and root of +0, while f2 = +0, possible
        // without a, gives -0; both are the same optimum.
        const zelk_term equal = row.fp ? zelk_make_fp_equal(env, t, v) : zelk_make_equal(env, t, v);
        std::vector<zelk_term> with_better = in_force;
        with_better.push_back(better);
        std::vector<zelk_term> with_equal = in_force;
        with_equal.push_back(equal);
        // The two queries pin the value from both sides: unsat for "better" shows that nothing
        // beats v, and sat for "equal" shows that v can be reached, without relying on the
        // optimiser's own model.
        EXPECT_EQ(capi_test::fresh_answer(env, with_better), ZELK_UNSAT)
            << "better than " << term_text(v);
        EXPECT_EQ(capi_test::fresh_answer(env, with_equal), ZELK_SAT) << "equal to " << term_text(v);
      }
      zelk_destroy_objective(env, o);
      zelk_destroy_env(env);
    }
  }
}

}  // namespace
