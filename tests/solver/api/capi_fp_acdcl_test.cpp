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

TEST(CapiFpAcdclTest, StatisticsNameTheSearchAndItsGeneralisation) {
  capi_test::OptionsEnv e(Options{{"theory.fp.mode", "2"}});
  zelk_type f16 = zelk_get_fp_type(e.env, 5, 10);
  zelk_term x = constant_of(e.env, "x", f16);
  ASSERT_EQ(solve(e.env, {zelk_make_fp_isnormal(e.env, x)}), ZELK_SAT);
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

}  // namespace
