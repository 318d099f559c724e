// Model queries over deep terms hear the termination test: the first value
// query builds the model's classes and values for everything the check
// decided, and a deep term makes that long. Each query that can run long
// polls the test; a stop, at the first poll or half way through the work,
// refuses the query with "user-requested termination", and the same query
// asked again without the stop answers, its model satisfying the formula.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace capi_model_stop {

using capi_test::stop_at_poll;
using capi_test::StopCounter;

// A formula over one deep term, in a fresh environment with models on.
struct DeepShape {
  const char* name;
  int depth;
  // Builds the deep term and the formula over it.
  zelk_term (*formula)(zelk_env env, int depth, zelk_term* deep);
  // Whether every level of the term is a class the check decided, which
  // the first query of any kind gives a value (else only the queries that
  // evaluate the deep term work through it).
  bool decided_levels;
};

// g(g(...g(x))) with g uninterpreted, the whole chain one argument deep
// under the next.
zelk_term uf_chain(zelk_env env, int depth, zelk_term* deep) {
  zelk_type int_type = zelk_get_integer_type(env);
  zelk_term t = zelk_make_constant(env, zelk_declare_function(env, "x", int_type));
  zelk_decl g = zelk_declare_function(env, "g", zelk_get_function_type(env, &int_type, 1, int_type));
  for (int i = 0; i < depth; ++i) t = zelk_make_uf(env, g, &t);
  *deep = t;
  return zelk_make_leq(env, zelk_make_int_number(env, 0), t);
}

// An array built by writes of x + k at k, read at x.
zelk_term array_writes(zelk_env env, int depth, zelk_term* deep) {
  zelk_type int_type = zelk_get_integer_type(env);
  zelk_term x = zelk_make_constant(env, zelk_declare_function(env, "x", int_type));
  zelk_term a = zelk_make_constant(
      env, zelk_declare_function(env, "a", zelk_get_array_type(env, int_type, int_type)));
  for (int k = 0; k < depth; ++k) {
    a = zelk_make_array_write(env, a, zelk_make_int_number(env, k),
                              zelk_make_plus(env, x, zelk_make_int_number(env, k)));
  }
  *deep = a;
  return zelk_make_equal(env, zelk_make_array_read(env, a, x), zelk_make_int_number(env, 7));
}

const DeepShape kShapes[] = {
    {"uf_chain", 3000, uf_chain, true},
    {"array_writes", 200, array_writes, false},
};

// One model query; true when it answered. `model` is a handle taken before
// the termination test was installed.
struct Query {
  const char* name;
  std::function<bool(zelk_env env, zelk_model model, zelk_term deep)> run;
  bool evaluates_deep = false;
};

const Query kQueries[] = {
    {"zelk_get_model_value",
     [](zelk_env env, zelk_model, zelk_term deep) {
       return !ZELK_ERROR_TERM(zelk_get_model_value(env, deep));
     },
     true},
    {"zelk_create_model_iterator",
     [](zelk_env env, zelk_model, zelk_term) {
       zelk_model_iterator it = zelk_create_model_iterator(env);
       zelk_destroy_model_iterator(it);
       return !ZELK_ERROR_MODEL_ITERATOR(it);
     }},
    {"zelk_get_model",
     [](zelk_env env, zelk_model, zelk_term) {
       zelk_model m = zelk_get_model(env);
       zelk_destroy_model(m);
       return !ZELK_ERROR_MODEL(m);
     }},
    {"zelk_model_eval",
     [](zelk_env, zelk_model model, zelk_term deep) {
       return !ZELK_ERROR_TERM(zelk_model_eval(model, deep));
     },
     true},
    {"zelk_model_create_iterator",
     [](zelk_env, zelk_model model, zelk_term) {
       zelk_model_iterator it = zelk_model_create_iterator(model);
       zelk_destroy_model_iterator(it);
       return !ZELK_ERROR_MODEL_ITERATOR(it);
     }},
};

// An environment where the shape's formula was decided satisfiable; the
// model handle comes from zelk_get_model before any test is installed,
// except for the query that is zelk_get_model itself.
struct Decided {
  Decided(const DeepShape& shape, bool with_handle) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    formula = shape.formula(env, shape.depth, &deep);
    EXPECT_EQ(zelk_assert_formula(env, formula), 0);
    EXPECT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    if (with_handle) model = zelk_get_model(env);
  }
  ~Decided() {
    zelk_destroy_model(model);
    zelk_destroy_env(env);
  }
  Decided(const Decided&) = delete;
  Decided& operator=(const Decided&) = delete;

  zelk_env env{};
  zelk_term formula{};
  zelk_term deep{};
  zelk_model model{nullptr};
};

TEST(CapiModelStop, EveryModelQueryOnADeepTermHearsTheStop) {
  for (const DeepShape& shape : kShapes) {
    for (const Query& q : kQueries) {
      SCOPED_TRACE(std::string(shape.name) + ", " + q.name);
      const bool with_handle = std::string(q.name) != "zelk_get_model";
      // The polls of the query left to run.
      StopCounter whole;
      {
        Decided d(shape, with_handle);
        ASSERT_EQ(zelk_set_termination_test(d.env, stop_at_poll, &whole), 0);
        ASSERT_TRUE(q.run(d.env, d.model, d.deep)) << zelk_last_error_message(d.env);
      }
      // Short work polls seldom; long work always does.
      if (!shape.decided_levels && !q.evaluates_deep && whole.polls == 0) continue;
      ASSERT_GE(whole.polls, 1) << "the query never polled";
      for (const long stop_at : {1L, (whole.polls + 1) / 2}) {
        SCOPED_TRACE("stop at poll " + std::to_string(stop_at) + " of " +
                     std::to_string(whole.polls));
        Decided d(shape, with_handle);
        StopCounter stop;
        stop.stop_at = stop_at;
        ASSERT_EQ(zelk_set_termination_test(d.env, stop_at_poll, &stop), 0);
        EXPECT_FALSE(q.run(d.env, d.model, d.deep));
        EXPECT_STREQ(zelk_last_error_message(d.env), "user-requested termination");
        EXPECT_EQ(stop.polls, stop_at);
        // Asked again without the stop, the query answers and the model
        // holds the formula.
        ASSERT_EQ(zelk_set_termination_test(d.env, nullptr, nullptr), 0);
        EXPECT_TRUE(q.run(d.env, d.model, d.deep)) << zelk_last_error_message(d.env);
        zelk_model m = zelk_get_model(d.env);
        ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(d.env);
        EXPECT_EQ(zelk_model_eval(m, d.formula).impl, zelk_make_true(d.env).impl)
            << zelk_last_error_message(d.env);
        zelk_destroy_model(m);
      }
    }
  }
}

}  // namespace capi_model_stop
