// The C functions over the assertion stack.
#include "solver/api/capi_internal.hpp"

using namespace zelk;
using namespace zelk::capi;

extern "C" {

int zelk_assert_formula(zelk_env env, zelk_term f) {
  return with_env(env, -1, [&](EnvRecord& record) {
    record.environment->assert_formula(term_of(f));
    return 0;
  });
}

int zelk_push_backtrack_point(zelk_env env) {
  return with_env(env, -1, [](EnvRecord& record) {
    record.environment->push_backtrack_point();
    return 0;
  });
}

int zelk_pop_backtrack_point(zelk_env env) {
  return with_env(env, -1, [](EnvRecord& record) {
    record.environment->pop_backtrack_point();
    return 0;
  });
}

size_t zelk_num_backtrack_points(zelk_env env) {
  return with_env(env, size_t{0},
                  [](EnvRecord& record) { return record.environment->num_backtrack_points(); });
}

int zelk_reset_env(zelk_env env) {
  return with_env(env, -1, [](EnvRecord& record) {
    record.environment->reset_assertions();
    return 0;
  });
}

zelk_term* zelk_get_asserted_formulas(zelk_env env, size_t* out_n) {
  return with_env(env, static_cast<zelk_term*>(nullptr), [&](EnvRecord& record) {
    std::vector<const Term_*> formulas;
    record.environment->get_asserted_formulas(formulas);
    return term_array(formulas, out_n);
  });
}

}  // extern "C"
