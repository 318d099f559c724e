// Floating point decided by interval search (mode 2) end to end through the
// C interface: a stop request gives unknown and the next check answers with
// a model that makes every assertion true; the statistics name the search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

using Options = std::vector<std::pair<const char*, const char*>>;

zelk_term constant_of(zelk_env env, const std::string& name, zelk_type t) {
  return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), t));
}

zelk_result solve(zelk_env e, const std::vector<zelk_term>& fs) {
  for (zelk_term f : fs) EXPECT_EQ(zelk_assert_formula(e, f), 0) << zelk_last_error_message(e);
  return zelk_solve(e);
}

struct StopCounter {
  int calls = 0;
  int stop_at = 0;
};

int stop_after(void* data) {
  auto* s = static_cast<StopCounter*>(data);
  return ++s->calls >= s->stop_at ? 1 : 0;
}

TEST(CapiFpAcdclTest, StopRequestGivesUnknownAndTheNextCheckAnswers) {
  capi_test::OptionsEnv e(Options{{"theory.fp.mode", "2"}});
  zelk_type f32 = zelk_get_fp_type(e.env, 8, 23);
  zelk_term x = constant_of(e.env, "x", f32);
  zelk_term y = constant_of(e.env, "y", f32);
  zelk_term rne = zelk_make_fp_roundingmode_nearest_even(e.env);
  // x * y = 3 with 1 < x < y < 2: many splits before the products meet.
  zelk_term one = zelk_make_fp_bits_number(e.env, "1065353216", 8, 23);
  zelk_term two = zelk_make_fp_bits_number(e.env, "1073741824", 8, 23);
  zelk_term three = zelk_make_fp_bits_number(e.env, "1077936128", 8, 23);
  std::vector<zelk_term> fs = {
      zelk_make_fp_equal(e.env, zelk_make_fp_times(e.env, rne, x, y), three),
      zelk_make_fp_lt(e.env, one, x), zelk_make_fp_lt(e.env, x, y), zelk_make_fp_lt(e.env, y, two)};
  StopCounter stop;
  stop.stop_at = 2;
  ASSERT_EQ(zelk_set_termination_test(e.env, stop_after, &stop), 0);
  EXPECT_EQ(solve(e.env, fs), ZELK_UNKNOWN);
  EXPECT_STREQ(zelk_last_error_message(e.env), "user-requested termination");
  ASSERT_EQ(zelk_set_termination_test(e.env, nullptr, nullptr), 0);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << zelk_last_error_message(e.env);
  capi_test::expect_model_satisfies(e.env, fs);
}

// The count that the statistics text gives under `key` (":fp-..."), or -1.
long long stat_of(zelk_env env, const char* key) {
  char* stats = zelk_get_search_stats(env);
  if (stats == nullptr) return -1;
  const std::string text = stats;
  zelk_free(stats);
  const std::size_t at = text.find(std::string(key) + " ");
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + std::strlen(key) + 1));
}

// A stop request is heard inside conflict analysis too. Here the bounds of
// y0, y2 and an if-then-else creep towards each other one value at a time
// (thousands of steps before they cross) and the analysis then explains
// every step, each by search-based generalisation: seconds of work without
// a conflict, a decision or a propagated bound. The check is stopped at a
// fixed poll, so nothing is timed: every explained step and every
// generalisation attempt polls first, so neither can outnumber the polls.
TEST(CapiFpAcdclTest, StopRequestIsHeardInsideConflictAnalysis) {
  capi_test::OptionsEnv e(
      Options{{"theory.fp.mode", "2"}, {"preprocessor.toplevel_propagation", "false"}});
  const char* text =
      "(declare-fun x0 () (_ FloatingPoint 3 8))(declare-fun x1 () (_ FloatingPoint 3 8))"
      "(declare-fun x2 () (_ FloatingPoint 3 8))(declare-fun y0 () (_ FloatingPoint 5 11))"
      "(declare-fun y1 () (_ FloatingPoint 5 11))(declare-fun y2 () (_ FloatingPoint 5 11))"
      "(declare-fun r0 () RoundingMode)(declare-fun r1 () RoundingMode)"
      "(assert (= r1 RNE))(assert (= r0 RNE))"
      "(assert (xor (xor (= r0 r0) (fp.lt ((_ to_fp 5 11) r0 359300.0)"
      "  (ite (= ((_ to_fp 3 8) roundTowardPositive y1) (ite (= r1 r1) x0 x2))"
      "       (ite (= r1 roundTowardPositive) y0 y2) y1)))"
      "  (or (fp.isNormal y2) (= ((_ to_fp 3 8) r1 (fp.sub r0 ((_ to_fp 2 3) roundTowardZero"
      "  0.0008919) (_ NaN 2 3))) ((_ to_fp 3 8) r0 (ite (fp.leq y2 y0) (_ +oo 3 5)"
      "  ((_ to_fp 3 5) r1 (- 3783.0))))))))"
      "(assert (fp.eq (fp.sqrt r1 ((_ to_fp 3 8) roundTowardZero ((_ to_fp 5 11) RTP 0.009936)))"
      "  x1))";
  zelk_term f = zelk_from_smtlib2(e.env, text);
  ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(e.env);
  StopCounter stop;
  stop.stop_at = 20000;
  ASSERT_EQ(zelk_set_termination_test(e.env, stop_after, &stop), 0);
  EXPECT_EQ(solve(e.env, {f}), ZELK_UNKNOWN);
  EXPECT_STREQ(zelk_last_error_message(e.env), "user-requested termination");
  const long long steps = stat_of(e.env, ":fp-conflict-generalization-calls");
  const long long attempts = stat_of(e.env, ":fp-conflict-search-generalization-attempts");
  // The stop came inside the analysis, not before it.
  EXPECT_GT(attempts, 0);
  EXPECT_LE(steps, stop.calls);
  EXPECT_LE(attempts, stop.calls);
}

TEST(CapiFpAcdclTest, StatisticsNameTheSearchAndItsGeneralisation) {
  capi_test::OptionsEnv e(Options{{"theory.fp.mode", "2"}});
  zelk_type f16 = zelk_get_fp_type(e.env, 5, 10);
  zelk_term x = constant_of(e.env, "x", f16);
  ASSERT_EQ(solve(e.env, {zelk_make_fp_isnormal(e.env, x)}), ZELK_SAT);
  capi_test::expect_model_satisfies_assertions(e.env);
  char* stats = zelk_get_search_stats(e.env);
  ASSERT_NE(stats, nullptr);
  const std::string text = stats;
  zelk_free(stats);
  const char* names[] = {"acdcl decisions",
                         "acdcl conflicts",
                         "acdcl propagations",
                         "acdcl learnts",
                         "acdcl restarts",
                         "interval propagation calls",
                         "interval propagation attempts",
                         "interval propagations",
                         "conflict generalization calls",
                         "conflict search generalization attempts",
                         "conflict search generalizations",
                         "conflict syntactic generalizations",
                         "conflict generalization time"};
  // The statistics text names each key as ":fp-" and the key with dashes.
  std::size_t at = 0;
  for (const char* n : names) {
    std::string key = std::string(":fp-") + n;
    for (char& ch : key)
      if (ch == ' ') ch = '-';
    const std::size_t pos = text.find(key, at);
    ASSERT_NE(pos, std::string::npos) << key << "\n" << text;
    at = pos + key.size();
  }
}

// Square roots decided by interval search and by bit-blasting alike; every
// model makes the script's formula true. The cases lean on what rounding
// does near a root: sqrt of a value just above 1 rounds back to 1 to
// nearest or towards zero, never upwards; the root of a negative value is
// NaN; the root of the largest finite value is finite.
TEST(CapiFpAcdclTest, SquareRootsDecidedAsByBitBlasting) {
  struct Case {
    const char* name;
    const char* script;
    zelk_result expected;
  };
  const std::string decl =
      "(declare-fun x () (_ FloatingPoint 8 24)) (declare-fun y () (_ FloatingPoint 8 24))"
      "(declare-fun h () (_ FloatingPoint 5 11)) (declare-fun r () RoundingMode)";
  const Case cases[] = {
      {"exact root", "(assert (fp.eq (fp.sqrt RNE x) ((_ to_fp 8 24) RNE 3.0)))", ZELK_SAT},
      {"root below zero", "(assert (fp.lt (fp.sqrt RNE x) ((_ to_fp 8 24) RNE 0.0)))",
       ZELK_UNSAT},
      {"NaN root of a negative", "(assert (fp.isNaN (fp.sqrt RTZ x)))", ZELK_SAT},
      {"no NaN root of a positive",
       "(assert (fp.isNaN (fp.sqrt RNE x))) (assert (fp.lt ((_ to_fp 8 24) RNE 0.0) x))",
       ZELK_UNSAT},
      {"nearest root of a value above one is one",
       "(assert (fp.eq (fp.sqrt RNE x) ((_ to_fp 8 24) RNE 1.0)))"
       "(assert (fp.lt ((_ to_fp 8 24) RNE 1.0) x))",
       ZELK_SAT},
      {"upward root of a value above one exceeds one",
       "(assert (fp.eq (fp.sqrt RTP x) ((_ to_fp 8 24) RNE 1.0)))"
       "(assert (fp.lt ((_ to_fp 8 24) RNE 1.0) x))",
       ZELK_UNSAT},
      {"symbolic rounding picks one that rounds down",
       "(assert (fp.eq (fp.sqrt r x) ((_ to_fp 8 24) RNE 1.0)))"
       "(assert (fp.lt ((_ to_fp 8 24) RNE 1.0) x)) (assert (not (= r RNE)))",
       ZELK_SAT},
      {"root of a finite value is finite",
       "(assert (fp.isInfinite (fp.sqrt RTP x))) (assert (not (fp.isInfinite x)))", ZELK_UNSAT},
      // Each root of a value just below a square rounds to just below its
      // root, so no value below 16 has 2 as its root's root.
      {"root of a root below 16",
       "(assert (fp.eq (fp.sqrt RNE (fp.sqrt RNE x)) ((_ to_fp 8 24) RNE 2.0)))"
       "(assert (fp.lt x ((_ to_fp 8 24) RNE 16.0)))",
       ZELK_UNSAT},
      {"root of a root up to 16",
       "(assert (fp.eq (fp.sqrt RNE (fp.sqrt RNE x)) ((_ to_fp 8 24) RNE 2.0)))"
       "(assert (fp.leq x ((_ to_fp 8 24) RNE 16.0)))",
       ZELK_SAT},
      {"root above its operand beyond one",
       "(assert (fp.lt x (fp.sqrt RNE x))) (assert (fp.lt ((_ to_fp 8 24) RNE 1.0) x))",
       ZELK_UNSAT},
      {"root above its operand below one",
       "(assert (fp.lt x (fp.sqrt RNE x))) (assert (fp.lt ((_ to_fp 8 24) RNE 0.0) x))",
       ZELK_SAT},
      {"half precision root of a sum",
       "(assert (fp.eq (fp.sqrt RNE (fp.add RNE h h)) ((_ to_fp 5 11) RNE 4.0)))", ZELK_SAT},
      {"root of a product bounded by both",
       "(assert (= y (fp.sqrt RNE (fp.mul RNE x x))))"
       "(assert (fp.lt ((_ to_fp 8 24) RNE 2.0) x)) (assert (fp.lt y ((_ to_fp 8 24) RNE 2.0)))",
       ZELK_UNSAT},
  };
  for (const char* mode : {"1", "2"}) {
    for (const Case& c : cases) {
      capi_test::OptionsEnv e(Options{{"theory.fp.mode", mode}});
      const std::string text = decl + c.script;
      zelk_term f = zelk_from_smtlib2(e.env, text.c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(f)) << c.name << ": " << zelk_last_error_message(e.env);
      const zelk_result r = solve(e.env, {f});
      EXPECT_EQ(r, c.expected) << "mode " << mode << ", " << c.name << ": "
                               << zelk_last_error_message(e.env);
      if (r == ZELK_SAT) capi_test::expect_model_satisfies(e.env, {f});
    }
  }
}

// Comparisons that only a NaN satisfies: with NaN cut away, the lower or
// upper bounds of x and y move past each other one value at a time, which on
// Float32 takes billions of steps. Each answer must come within a small
// budget of polls (the search polls at every decision and propagated bound),
// and each model must make every assertion true. The unsat row has NaN
// excluded from the start, so the bounds do pass each other over the whole
// of a small format and conflict analysis runs over that long trail.
TEST(CapiFpAcdclTest, ComparisonsOnlyANaNSatisfiesAreDecidedWithoutCreeping) {
  struct Case {
    const char* name;
    const char* script;
    zelk_result expected;
  };
  const std::string decl =
      "(declare-fun x () (_ FloatingPoint 8 24)) (declare-fun y () (_ FloatingPoint 8 24))"
      "(declare-fun h () (_ FloatingPoint 5 11)) (declare-fun k () (_ FloatingPoint 5 11))";
  const Case cases[] = {
      {"both orders false", "(assert (not (fp.leq x y))) (assert (not (fp.leq y x)))", ZELK_SAT},
      {"both orders false, x a number",
       "(assert (not (fp.leq x y))) (assert (not (fp.leq y x))) (assert (not (fp.isNaN x)))",
       ZELK_SAT},
      {"both strict orders false with y a number",
       "(assert (not (fp.lt x y))) (assert (not (fp.lt y x))) (assert (not (fp.eq x y)))"
       "(assert (not (fp.isNaN y)))",
       ZELK_SAT},
      {"half precision, both orders false",
       "(assert (not (fp.leq h k))) (assert (not (fp.leq k h)))", ZELK_SAT},
      {"half precision NaN refuted by a sum",
       "(assert (not (fp.leq h k))) (assert (not (fp.leq k h)))"
       "(assert (fp.leq (fp.add RNE h k) ((_ to_fp 5 11) RNE 1.0)))",
       ZELK_UNSAT},
  };
  for (const Case& c : cases) {
    capi_test::OptionsEnv e(Options{{"theory.fp.mode", "2"}});
    const std::string text = decl + c.script;
    zelk_term f = zelk_from_smtlib2(e.env, text.c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(f)) << c.name << ": " << zelk_last_error_message(e.env);
    StopCounter stop;
    stop.stop_at = 2000000;
    ASSERT_EQ(zelk_set_termination_test(e.env, stop_after, &stop), 0);
    const zelk_result r = solve(e.env, {f});
    EXPECT_EQ(r, c.expected) << c.name << ": " << zelk_last_error_message(e.env);
    if (r == ZELK_SAT) capi_test::expect_model_satisfies(e.env, {f});
  }
}

// Comparisons of a term with itself, and strict cycles of comparisons: each
// step of an interval bound towards the other side's bound keeps the other
// side one value ahead, so bounds would walk through the whole format. Both
// modes must give the same answer within a small budget of polls, and each
// model must make every assertion true.
TEST(CapiFpAcdclTest, SelfComparisonsAndStrictCyclesDoNotWalkTheFormat) {
  struct Case {
    const char* name;
    const char* script;
    zelk_result expected;
  };
  const std::string decl =
      "(declare-fun x () (_ FloatingPoint 8 24)) (declare-fun y () (_ FloatingPoint 8 24))"
      "(declare-fun h () (_ FloatingPoint 5 11)) (declare-fun k () (_ FloatingPoint 5 11))"
      "(declare-fun m () (_ FloatingPoint 5 11)) (declare-fun z () (_ FloatingPoint 8 24))";
  const Case cases[] = {
      {"half precision below itself", "(assert (fp.lt h h))", ZELK_UNSAT},
      {"single precision below itself", "(assert (fp.lt x x))", ZELK_UNSAT},
      {"a sum below itself", "(assert (fp.lt (fp.add RNE x y) (fp.add RNE x y)))", ZELK_UNSAT},
      {"not at most itself: only NaN", "(assert (not (fp.leq h h)))", ZELK_SAT},
      {"not at most itself, NaN excluded",
       "(assert (not (fp.leq h h))) (assert (not (fp.isNaN h)))", ZELK_UNSAT},
      {"not below itself", "(assert (not (fp.lt x x))) (assert (fp.leq x y))", ZELK_SAT},
      {"not IEEE-equal to itself: only NaN", "(assert (not (fp.eq x x)))", ZELK_SAT},
      {"not IEEE-equal to itself, NaN excluded",
       "(assert (not (fp.eq x x))) (assert (fp.eq x y))", ZELK_UNSAT},
      {"not IEEE-equal to itself beside a bound",
       "(assert (not (fp.eq h h))) (assert (fp.leq h k))", ZELK_UNSAT},
      {"a finite term minus itself below -1",
       "(assert (fp.leq (fp.sub RTP x x) ((_ to_fp 8 24) RNE (- 1.0)))) (assert (fp.isNormal x))",
       ZELK_UNSAT},
      {"a term minus itself is NaN only for an infinity or a NaN",
       "(assert (fp.isNaN (fp.sub RNE h h))) (assert (not (fp.isInfinite h)))", ZELK_SAT},
      {"a number minus itself is never NaN",
       "(assert (fp.isNaN (fp.sub RNE h h))) (assert (not (fp.isInfinite h)))"
       "(assert (not (fp.isNaN h)))",
       ZELK_UNSAT},
      {"below itself next to a satisfiable bound",
       "(assert (fp.leq h k)) (assert (or (fp.lt k k) (fp.isNaN m)))", ZELK_SAT},
      {"half precision cycle of two", "(assert (fp.lt k h)) (assert (fp.leq h k))", ZELK_UNSAT},
      {"half precision cycle, either way",
       "(assert (fp.lt k h)) (assert (fp.lt m h)) (assert (or (fp.leq h k) (fp.leq h m)))",
       ZELK_UNSAT},
      {"half precision cycle of three",
       "(assert (fp.lt h k)) (assert (fp.leq k m)) (assert (fp.leq m h))", ZELK_UNSAT},
      {"cycle without a strict step", "(assert (fp.leq h k)) (assert (fp.leq k h))", ZELK_SAT},
      {"single precision cycle of two", "(assert (fp.lt y x)) (assert (fp.leq x y))", ZELK_UNSAT},
      {"single precision cycle through an IEEE equality",
       "(assert (fp.lt y x)) (assert (fp.eq x y))", ZELK_UNSAT},
      {"single precision cycle, either way",
       "(assert (fp.lt y x)) (assert (fp.lt z x)) (assert (or (fp.leq x y) (fp.leq x z)))",
       ZELK_UNSAT},
      {"single precision cycle through a constant",
       "(assert (fp.lt ((_ to_fp 8 24) RNE 1.0) x)) (assert (fp.leq x y))"
       "(assert (fp.leq y ((_ to_fp 8 24) RNE 1.0)))",
       ZELK_UNSAT},
      {"single precision chain that closes without a strict step",
       "(assert (fp.lt y x)) (assert (fp.leq x z)) (assert (fp.leq z x))", ZELK_SAT},
  };
  for (const char* mode : {"1", "2"}) {
    for (const Case& c : cases) {
      capi_test::OptionsEnv e(Options{{"theory.fp.mode", mode}});
      const std::string text = decl + c.script;
      zelk_term f = zelk_from_smtlib2(e.env, text.c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(f)) << c.name << ": " << zelk_last_error_message(e.env);
      StopCounter stop;
      stop.stop_at = 2000000;
      ASSERT_EQ(zelk_set_termination_test(e.env, stop_after, &stop), 0);
      const zelk_result r = solve(e.env, {f});
      EXPECT_EQ(r, c.expected) << "mode " << mode << ", " << c.name << ": "
                               << zelk_last_error_message(e.env);
      if (r == ZELK_SAT) capi_test::expect_model_satisfies(e.env, {f});
    }
  }
}

}  // namespace
