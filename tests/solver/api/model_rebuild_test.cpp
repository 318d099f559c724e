// Scripts whose constants preprocessing removes before the search (a
// defining equation, a Boolean equal to a comparison): the model gives them
// values afterwards, from the values it chooses for what the search left
// free. Each model is checked independently of the model's own evaluation:
// the values of the constants are substituted into the query, which must
// fold to true.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lintova.h"

namespace {

struct RebuildCase {
  const char* decls;
  const char* body;
};

// The query with every constant of the model replaced by its value.
zelk_term rebuild_substituted(zelk_env env, zelk_model m, zelk_term query) {
  std::vector<zelk_term> constants;
  std::vector<zelk_term> values;
  zelk_model_iterator it = zelk_model_create_iterator(m);
  EXPECT_FALSE(ZELK_ERROR_MODEL_ITERATOR(it));
  while (zelk_model_iterator_has_next(it)) {
    zelk_term t;
    zelk_term v;
    if (zelk_model_iterator_next(it, &t, &v) != 0) break;
    if (zelk_term_is_constant(env, t)) {
      constants.push_back(t);
      values.push_back(v);
    }
  }
  zelk_destroy_model_iterator(it);
  return zelk_apply_substitution(env, query, constants.size(), constants.data(), values.data());
}

TEST(ModelRebuild, EliminatedConstantsGetValuesThatSatisfyTheQuery) {
  const char* reals =
      "(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun x2 () Real)"
      "(declare-fun p0 () Bool)";
  const RebuildCase cases[] = {
      // The value of p0 is rebuilt from a nested if-then-else over x0, whose
      // own value comes from x2's equation: the inner if-then-else must be
      // worked out from x0, not given a value of its own first.
      {reals,
       "(assert (= x0 (/ x2 4)))(assert (= (<= (/ (- 4) 3) (ite (<= (ite (< (+ (+ x2 x1) x0) x1) "
       "(* (/ (- 2) 3) x1) (+ x2 x2)) (+ (+ x1 x2) x1)) (- 6) x0)) p0))"},
      {reals,
       "(assert (= x0 (/ x2 4)))(assert (distinct x2 (+ 4 (+ x1 x2))))(assert (= (<= (/ (- 4) 3) "
       "(ite (<= (ite (< (+ (+ x2 x1) x0) x1) (* (/ (- 2) 3) x1) (+ x2 x2)) (+ (+ x1 x2) x1)) "
       "(- 6) x0)) p0))"},
  };
  for (const RebuildCase& c : cases) {
    SCOPED_TRACE(c.body);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_term f = zelk_from_smtlib2(env, (std::string(c.decls) + c.body).c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_assert_formula(env, f), 0);
    ASSERT_EQ(zelk_solve(env), ZELK_SAT);
    zelk_model m = zelk_get_model(env);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
    zelk_term folded = rebuild_substituted(env, m, f);
    ASSERT_FALSE(ZELK_ERROR_TERM(folded)) << zelk_last_error_message(env);
    char* text = zelk_to_smtlib2_term(env, folded);
    EXPECT_TRUE(zelk_term_is_true(env, folded)) << text;
    zelk_free(text);
    zelk_term v = zelk_model_eval(m, f);
    EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(env, v));
    zelk_destroy_model(m);
    zelk_destroy_env(env);
  }
}

}  // namespace
