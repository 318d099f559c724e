#pragma once
// Helpers shared by the tests that decide through the C interface: Boolean
// formulas evaluated by the test next to the terms built from them, the
// engine's own values of Boolean constants, model checks, and random scripts
// of asserts, pushes, pops and checks compared against fresh solves.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"

namespace capi_test {

// An environment with model generation and the given options set.
struct OptionsEnv {
  explicit OptionsEnv(const std::vector<std::pair<const char*, const char*>>& options) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    for (auto [name, value] : options) EXPECT_EQ(zelk_set_option(cfg, name, value), 0) << name;
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~OptionsEnv() { zelk_destroy_env(env); }
  OptionsEnv(const OptionsEnv&) = delete;
  OptionsEnv& operator=(const OptionsEnv&) = delete;
  zelk_env env{};
};

// `prefix` followed by i: names of numbered constants.
inline std::string numbered(const char* prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

// A Boolean formula as the test sees it: a tree that evaluates itself over
// a bit mask of its constants' values.
struct BoolFormula {
  enum Op { VAR, NOT, AND, OR, IFF } op;
  int var = 0;
  std::vector<BoolFormula> kids;
  bool eval(unsigned m) const {
    switch (op) {
      case VAR: return ((m >> var) & 1) != 0;
      case NOT: return !kids[0].eval(m);
      case AND: return kids[0].eval(m) && kids[1].eval(m);
      case OR: return kids[0].eval(m) || kids[1].eval(m);
      case IFF: return kids[0].eval(m) == kids[1].eval(m);
    }
    return false;
  }
};

// A random formula over `vars` constants; `choose(rng)` picks the node kind
// in [0, 10), so each caller keeps the random sequence it was written with.
template <class Choose>
BoolFormula random_bool_formula(std::mt19937& rng, int vars, int depth, Choose&& choose) {
  int k = depth == 0 ? 0 : choose(rng);
  BoolFormula f{BoolFormula::VAR, 0, {}};
  if (k < 3) {
    f.var = static_cast<int>(rng() % static_cast<unsigned>(vars));
  } else if (k < 4) {
    f.op = BoolFormula::NOT;
    f.kids.push_back(random_bool_formula(rng, vars, depth - 1, choose));
  } else {
    f.op = k < 6 ? BoolFormula::AND : k < 9 ? BoolFormula::OR : BoolFormula::IFF;
    f.kids.push_back(random_bool_formula(rng, vars, depth - 1, choose));
    f.kids.push_back(random_bool_formula(rng, vars, depth - 1, choose));
  }
  return f;
}

// Boolean constants p0, p1, ... declared in `env`.
inline std::vector<zelk_term> bool_constants(zelk_env env, int n) {
  std::vector<zelk_term> consts;
  zelk_type b = zelk_get_bool_type(env);
  for (int i = 0; i < n; ++i) {
    const char name[] = {'p', static_cast<char>('0' + i), '\0'};
    consts.push_back(zelk_make_constant(env, zelk_declare_function(env, name, b)));
  }
  return consts;
}

inline zelk_term build_bool_formula(zelk_env env, const std::vector<zelk_term>& consts,
                                    const BoolFormula& f) {
  switch (f.op) {
    case BoolFormula::VAR: return consts[f.var];
    case BoolFormula::NOT: return zelk_make_not(env, build_bool_formula(env, consts, f.kids[0]));
    case BoolFormula::AND:
      return zelk_make_and(env, build_bool_formula(env, consts, f.kids[0]),
                           build_bool_formula(env, consts, f.kids[1]));
    case BoolFormula::OR:
      return zelk_make_or(env, build_bool_formula(env, consts, f.kids[0]),
                          build_bool_formula(env, consts, f.kids[1]));
    case BoolFormula::IFF:
      return zelk_make_iff(env, build_bool_formula(env, consts, f.kids[0]),
                           build_bool_formula(env, consts, f.kids[1]));
  }
  return zelk_term{nullptr};
}

// The engine's values of the constants: bit i of `known` when constant i has
// one, bit i of `value` which. A constant that top-level propagation replaced
// takes its value from its definition, not from the engine: it counts as
// unknown. With `all_assigned`, an engine value left open is a failure.
inline void engine_bool_values(zelk_env env, const std::vector<zelk_term>& consts,
                               bool all_assigned, unsigned& known, unsigned& value) {
  zelk::Environment* e = zelk::capi::env_record(env)->environment;
  zelk::DpllSolver* dpll = e->get_dpll();
  zelk::ToplevelPropagator* tp = e->get_toplevel_propagator();
  known = value = 0;
  for (std::size_t i = 0; i < consts.size(); ++i) {
    const auto* c = static_cast<const zelk::Term_*>(consts[i].impl);
    if (tp != nullptr && tp->get_substitution(c) != nullptr) continue;
    int v = dpll->proxy_for_term(c);
    if (v < 0) continue;
    zelk::lbool b = dpll->get_model_value(v);
    if (all_assigned) {
      EXPECT_FALSE(b.is_undef()) << "constant " << i;
    }
    if (b.is_undef()) continue;
    known |= 1u << i;
    if (b == zelk::l_True) value |= 1u << i;
  }
}

// A fresh environment with models on that has read `script`, asserted it
// and found it satisfiable: the query goes to `query` and the model to
// `model`, an error model (with the test failed) when a step went wrong.
inline zelk_env env_with_sat_script(const std::string& script, zelk_term* query,
                                    zelk_model* model) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  model->impl = nullptr;
  *query = zelk_from_smtlib2(env, script.c_str());
  if (ZELK_ERROR_TERM(*query) || zelk_assert_formula(env, *query) != 0 ||
      zelk_solve(env) != ZELK_SAT) {
    ADD_FAILURE() << "not read as satisfiable: " << zelk_last_error_message(env);
    return env;
  }
  *model = zelk_get_model(env);
  EXPECT_FALSE(ZELK_ERROR_MODEL(*model)) << zelk_last_error_message(env);
  return env;
}

// A configuration with models on and the given array mode; with
// `preprocess` false the formulas reach the engines as written (no top-level
// propagation, no simplification). The caller destroys it.
inline zelk_config array_model_config(int mode, bool preprocess) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "theory.arr.mode", std::to_string(mode).c_str());
  if (!preprocess) {
    zelk_set_option(cfg, "preprocessor.toplevel_propagation", "false");
    zelk_set_option(cfg, "preprocessor.simplification", "0");
  }
  return cfg;
}

// A termination test that counts its polls and asks to stop from poll
// `stop_at` on (never when it is 0).
struct StopCounter {
  long polls = 0;
  long stop_at = 0;
};
inline int stop_at_poll(void* data) {
  auto* c = static_cast<StopCounter*>(data);
  ++c->polls;
  return c->stop_at != 0 && c->polls >= c->stop_at ? 1 : 0;
}

// Decides `script` in a fresh environment with models on, allowing `polls`
// polls of the termination test (a count, not a clock): the answer must be
// `expected`, and a sat answer's model must make the whole formula true.
inline int spend_one_poll(void* polls_left) { return --*static_cast<long*>(polls_left) < 0 ? 1 : 0; }
inline void expect_decided_within_polls(const std::string& script, long polls,
                                        zelk_result expected) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  ASSERT_EQ(zelk_set_termination_test(env, spend_one_poll, &polls), 0);
  zelk_term f = zelk_from_smtlib2(env, script.c_str());
  if (ZELK_ERROR_TERM(f) || zelk_assert_formula(env, f) != 0) {
    ADD_FAILURE() << "not read: " << zelk_last_error_message(env);
  } else if (zelk_solve(env) != expected) {
    ADD_FAILURE() << "other answer than " << expected << ": " << zelk_last_error_message(env);
  } else if (expected == ZELK_SAT) {
    zelk_model m = zelk_get_model(env);
    EXPECT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
    if (!ZELK_ERROR_MODEL(m)) {
      zelk_term whole = zelk_model_eval(m, f);
      EXPECT_TRUE(!ZELK_ERROR_TERM(whole) && zelk_term_is_true(env, whole));
      zelk_destroy_model(m);
    }
  }
  zelk_destroy_env(env);
}

// Every assertion evaluates to true in the model of `env`.
inline void expect_model_satisfies(zelk_env env, const std::vector<zelk_term>& assertions) {
  zelk_model m = zelk_get_model(env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
  const void* true_term = zelk_make_true(env).impl;
  for (zelk_term a : assertions) {
    zelk_term v = zelk_model_eval(m, a);
    ASSERT_FALSE(ZELK_ERROR_TERM(v)) << zelk_last_error_message(env);
    EXPECT_TRUE(v.impl == true_term) << zelk_term_repr(a) << " is " << zelk_term_repr(v);
  }
  zelk_destroy_model(m);
}

// A satisfiable answer over exp, sin or pi has no model: the model, a
// model value (of `t`) and the model iterator are all refused with the
// same message, again at each request.
inline void expect_transcendental_model_refused(zelk_env env, zelk_term t) {
  const char* refusal = "unimplemented: model generation with transcendental functions";
  for (int again = 0; again < 2; ++again) {
    EXPECT_TRUE(ZELK_ERROR_MODEL(zelk_get_model(env)));
    EXPECT_STREQ(zelk_last_error_message(env), refusal);
    EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_model_value(env, t)));
    EXPECT_STREQ(zelk_last_error_message(env), refusal);
    EXPECT_TRUE(ZELK_ERROR_MODEL_ITERATOR(zelk_create_model_iterator(env)));
    EXPECT_STREQ(zelk_last_error_message(env), refusal);
  }
}

// The query with the model's values put in: its constants first, then the
// applications, which by then have values as arguments, as the model lists
// them. A check of the model that does not go through its own evaluation.
inline zelk_term model_values_put_in(zelk_env env, zelk_model m, zelk_term query) {
  std::vector<zelk_term> terms[2];
  std::vector<zelk_term> values[2];
  zelk_model_iterator it = zelk_model_create_iterator(m);
  EXPECT_FALSE(ZELK_ERROR_MODEL_ITERATOR(it));
  zelk_term t;
  zelk_term v;
  while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &t, &v) == 0) {
    const int step = zelk_term_is_constant(env, t) ? 0 : 1;
    terms[step].push_back(t);
    values[step].push_back(v);
  }
  zelk_destroy_model_iterator(it);
  for (int step = 0; step < 2; ++step) {
    query = zelk_apply_substitution(env, query, terms[step].size(), terms[step].data(),
                                    values[step].data());
  }
  return query;
}

// The formulas of the asserts of `script`, one term each, in order: each
// assert is read under a name of its own, so a model can be checked against
// every assertion apart. Empty (with the test failed) when reading fails.
inline std::vector<zelk_term> read_assertions(zelk_env env, const std::string& script) {
  std::string named;
  int count = 0;
  for (std::size_t i = 0; i < script.size();) {
    if (script.compare(i, 8, "(assert ") != 0) {
      named += script[i++];
      continue;
    }
    std::size_t end = i + 8;
    for (int depth = 1; end < script.size() && depth > 0; ++end) {
      depth += script[end] == '(' ? 1 : script[end] == ')' ? -1 : 0;
    }
    named += "(assert (! " + script.substr(i + 8, end - 1 - (i + 8)) + " :named assertion_" +
             std::to_string(count++) + "))";
    i = end;
  }
  size_t n = 0;
  char** names = nullptr;
  zelk_term* terms = nullptr;
  std::vector<zelk_term> out;
  if (zelk_named_list_from_smtlib2(env, named.c_str(), &n, &names, &terms) != 0) {
    ADD_FAILURE() << "not read: " << zelk_last_error_message(env);
    return out;
  }
  out.assign(terms, terms + n);
  for (size_t i = 0; i < n; ++i) zelk_free(names[i]);
  zelk_free(names);
  zelk_free(terms);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(count));
  return out;
}

// Every formula asserted in `env` evaluates to true in its model: the check
// of a satisfiable answer with models on.
inline void expect_model_satisfies_assertions(zelk_env env) {
  size_t n = 0;
  zelk_term* asserted = zelk_get_asserted_formulas(env, &n);
  ASSERT_NE(asserted, nullptr) << zelk_last_error_message(env);
  const std::vector<zelk_term> assertions(asserted, asserted + n);
  zelk_free(asserted);
  expect_model_satisfies(env, assertions);
}

// The answer of a fresh plain environment over `sibling`'s terms to
// `formulas`.
inline zelk_result fresh_answer(zelk_env sibling, const std::vector<zelk_term>& formulas) {
  zelk_config plain = zelk_create_config();
  zelk_env fresh = zelk_create_shared_env(plain, sibling);
  zelk_destroy_config(plain);
  for (zelk_term f : formulas) zelk_assert_formula(fresh, f);
  const zelk_result r = zelk_solve(fresh);
  zelk_destroy_env(fresh);
  return r;
}

// A random script of `steps` asserts (of `formula()`), pushes, pops and
// checks on `inc`: every satisfiable answer's model satisfies the open
// assertions, and a fresh environment over the same terms answers the same.
// Counts the answers in `sat` and `unsat` when they are given.
template <class NewFormula>
void run_push_pop_script(zelk_env inc, std::mt19937& rng, int steps, unsigned seed,
                         NewFormula&& formula, int* sat = nullptr, int* unsat = nullptr) {
  std::vector<std::vector<zelk_term>> levels(1);
  for (int step = 0; step < steps; ++step) {
    const unsigned op = rng() % 8;
    if (op < 4) {
      zelk_term f = formula();
      ASSERT_EQ(zelk_assert_formula(inc, f), 0) << zelk_last_error_message(inc);
      levels.back().push_back(f);
    } else if (op == 4) {
      ASSERT_EQ(zelk_push_backtrack_point(inc), 0);
      levels.emplace_back();
    } else if (op == 5 && levels.size() > 1) {
      ASSERT_EQ(zelk_pop_backtrack_point(inc), 0);
      levels.pop_back();
    } else {
      std::vector<zelk_term> all;
      for (const auto& l : levels) all.insert(all.end(), l.begin(), l.end());
      const zelk_result r = zelk_solve(inc);
      ASSERT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(inc);
      if (r == ZELK_SAT) {
        if (sat != nullptr) ++*sat;
        expect_model_satisfies(inc, all);
      } else if (unsat != nullptr) {
        ++*unsat;
      }
      // The same assertions in a fresh environment over the same terms.
      EXPECT_EQ(fresh_answer(inc, all), r) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace capi_test
