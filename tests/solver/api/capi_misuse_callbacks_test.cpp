// Calls made from inside callbacks beyond the refusals the handle table
// (capi_handle_table_test.cpp) checks for every function in every kind of
// callback: a diversification callback reads its model through the
// environment. Then optimisations that give up, which must say why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capi_callback_rigs.hpp"
#include "capi_fixture.hpp"
#include "lintova.h"
#include "optilintova.h"

namespace capi_misuse_callbacks {

using namespace capi_callback_rigs;

// A callback may read what the environment holds and the model it is handed.
TEST(CapiCallbackCalls, ADiversificationCallbackReadsItsModelThroughTheEnvironment) {
  CallbackRig r(false, {{"model_generation", "true"}});
  ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_leq(r.env, r.number(1), r.i)), 0);
  ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_leq(r.env, r.i, r.number(3))), 0);
  std::vector<std::string> seen;
  r.nested = [&] {};
  struct Reader {
    CallbackRig* rig;
    std::vector<std::string>* seen;
  } reader{&r, &seen};
  zelk_term terms[] = {r.i};
  const int found = zelk_solve_diversify(
      r.env, terms, 1,
      [](zelk_model_iterator it, void* data) {
        auto* rd = static_cast<Reader*>(data);
        zelk_term t{}, v{};
        while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &t, &v) == 0) {
          if (same(t, rd->rig->i)) {
            // The environment's own model is the one handed over.
            EXPECT_TRUE(same(zelk_get_model_value(rd->rig->env, rd->rig->i), v));
            rd->seen->push_back(term_text(v));
          }
        }
        size_t n = 0;
        zelk_term* asserted = zelk_get_asserted_formulas(rd->rig->env, &n);
        EXPECT_NE(asserted, nullptr);
        zelk_free(asserted);
        return 1;
      },
      &reader);
  EXPECT_EQ(found, 3);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
}

// ---- Unknown answers carry their reason -------------------------------------------

// A MaxSAT engine that answers 7 to everything.
zelk_ext_maxsat_callbacks lying_maxsat = {
    [](zelk_ext_maxsat_callbacks*, int*, std::int64_t) { return 0; },
    [](zelk_ext_maxsat_callbacks*, int*, int) { return 0; },
    [](zelk_ext_maxsat_callbacks*) -> std::int64_t { return 7; },
    [](zelk_ext_maxsat_callbacks*, int) { return 7; },
};

TEST(CapiUnknownAnswers, AnOptimisationThatGivesUpSaysWhy) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> options;
    // Asserts the problem; the check then answers unknown.
    std::function<void(CallbackRig&)> setup;
    const char* reason;
    bool enumerate;  // the optimum can also be asked to enumerate its models
  } cases[] = {
      {"lying external MaxSAT engine",
       {{"model_generation", "true"}, {"opt.maxsmt_engine", "ext"}},
       [](CallbackRig& r) {
         r.maxsat_engine = zelk_create_ext_maxsat_engine(&lying_maxsat);
         ASSERT_EQ(zelk_set_ext_maxsat_engine(r.env, r.maxsat_engine), 0);
         // p and q wanted, not both possible: every value 7 (true) keeps
         // proposing both.
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_not(r.env, zelk_make_and(r.env, r.p, r.q))),
                   0);
         ASSERT_EQ(zelk_assert_soft_formula(r.env, r.p, r.number(1), "s"), 0);
         ASSERT_EQ(zelk_assert_soft_formula(r.env, r.q, r.number(1), "s"), 0);
         r.objective =
             zelk_make_minimize(r.env, zelk_make_constant(r.env, zelk_find_decl(r.env, "s")));
         ASSERT_EQ(zelk_assert_objective(r.env, r.objective), 0);
       },
       "external maxsat engine made no progress: the search refutes its assignment again after "
       "every clause was sent once more",
       true},
      {"Pareto front of two unbounded objectives",
       {{"model_generation", "true"}, {"opt.priority", "par"}, {"opt.par.engine", "lex"}},
       [](CallbackRig& r) {
         r.objective = zelk_make_maximize(r.env, r.i);
         ASSERT_EQ(zelk_assert_objective(r.env, r.objective), 0);
         zelk_objective second = zelk_make_maximize(r.env, r.j);
         ASSERT_EQ(zelk_assert_objective(r.env, second), 0);
         zelk_destroy_objective(r.env, second);
       },
       "pareto engine: the front of several objectives without a finite optimum is not "
       "enumerated",
       false},
      {"guided-improvement Pareto engine and an unbounded objective",
       {{"model_generation", "true"}, {"opt.priority", "par"}, {"opt.par.engine", "gia"}},
       [](CallbackRig& r) {
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_leq(r.env, r.j, r.number(3))), 0);
         r.objective = zelk_make_maximize(r.env, r.i);
         ASSERT_EQ(zelk_assert_objective(r.env, r.objective), 0);
         zelk_objective second = zelk_make_maximize(r.env, r.j);
         ASSERT_EQ(zelk_assert_objective(r.env, second), 0);
         zelk_destroy_objective(r.env, second);
       },
       "pareto engine gia: an objective has no finite optimum",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallbackRig r(true, c.options);
    c.setup(r);
    EXPECT_EQ(zelk_solve(r.env), ZELK_UNKNOWN);
    EXPECT_STREQ(zelk_last_error_message(r.env), c.reason);
    ASSERT_EQ(zelk_reset_env(r.env), 0);
    expect_usable(r.env);
    if (c.enumerate) {
      // An enumeration at the optimum fails for the same reason.
      CallbackRig e(true, c.options);
      c.setup(e);
      zelk_term important[] = {e.p};
      EXPECT_EQ(zelk_all_sat(e.env, important, 1, allsat_continue, nullptr), -1);
      EXPECT_STREQ(zelk_last_error_message(e.env), c.reason);
    }
  }
}

}  // namespace capi_misuse_callbacks
