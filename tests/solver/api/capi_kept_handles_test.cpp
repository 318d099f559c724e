// Handles a caller keeps past what they depend on, and handles a callback is
// handed and releases: models and model iterators kept over a collection and
// then the destruction of their environment (an owner's and a sharer's), and
// the destroy functions of the iterators and the handler of a Pareto walk
// and of a diversification, called from inside their callback. Every step
// must end in an answer or a refusal that names the mistake; none may read
// or write freed memory (these cases run under valgrind).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "lintova.h"
#include "optilintova.h"

namespace capi_kept_handles {

constexpr const char* kCollected = "model no longer available: its terms were collected";

zelk_env model_env(zelk_env owner = zelk_env{nullptr}) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_env env = owner.impl == nullptr ? zelk_create_env(cfg) : zelk_create_shared_env(cfg, owner);
  zelk_destroy_config(cfg);
  return env;
}

// The pairs an iterator still hands out.
int pairs_left(zelk_model_iterator it) {
  int n = 0;
  zelk_term t{}, v{};
  while (zelk_model_iterator_next(it, &t, &v) == 0) ++n;
  return n;
}

// Solves x = 5 in `env` (the sharer when there is one, the owner collects)
// and keeps a model, an iterator over it and one over the environment's
// model; then collects, queries, destroys the environment(s), queries again.
TEST(CapiKeptHandles, ModelsKeptOverACollectionAndTheEnvironmentsDestruction) {
  const struct {
    const char* name;
    bool sharer;       // the model comes from an environment sharing the term manager
    bool collect;      // zelk_gc_env before the destruction
  } cases[] = {
      {"own environment, collected then destroyed", false, true},
      {"own environment, destroyed", false, false},
      {"sharer, owner collected then both destroyed", true, true},
      {"sharer, both destroyed", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zelk_env owner = model_env();
    zelk_env env = c.sharer ? model_env(owner) : owner;
    zelk_term x = zelk_make_constant(
        env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
    ASSERT_EQ(zelk_assert_formula(env, zelk_make_equal(env, x, zelk_make_number(env, "5"))), 0);
    ASSERT_EQ(zelk_solve(env), ZELK_SAT);
    zelk_model model = zelk_get_model(env);
    ASSERT_FALSE(ZELK_ERROR_MODEL(model));
    zelk_model_iterator of_model = zelk_model_create_iterator(model);
    zelk_model_iterator of_env = zelk_create_model_iterator(env);
    ASSERT_FALSE(ZELK_ERROR_MODEL_ITERATOR(of_model));
    ASSERT_FALSE(ZELK_ERROR_MODEL_ITERATOR(of_env));
    EXPECT_EQ(term_text(zelk_model_eval(model, x)), "5");

    if (c.collect) {
      ASSERT_EQ(zelk_gc_env(owner, nullptr, 0), 0) << zelk_last_error_message(owner);
      // The terms are gone: every query is refused, the message in the
      // model's environment.
      zelk_term again = zelk_make_constant(
          env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
      EXPECT_TRUE(ZELK_ERROR_TERM(zelk_model_eval(model, again)));
      EXPECT_STREQ(zelk_last_error_message(env), kCollected);
      EXPECT_TRUE(ZELK_ERROR_MODEL_ITERATOR(zelk_model_create_iterator(model)));
      EXPECT_EQ(pairs_left(of_model), 0);
      EXPECT_EQ(pairs_left(of_env), 0);
      EXPECT_STREQ(zelk_last_error_message(env), kCollected);
    }
    if (c.sharer) zelk_destroy_env(env);
    zelk_destroy_env(owner);

    // With the environment gone the queries give their error values and
    // write nowhere.
    EXPECT_TRUE(ZELK_ERROR_TERM(zelk_model_eval(model, x)));
    EXPECT_TRUE(ZELK_ERROR_MODEL_ITERATOR(zelk_model_create_iterator(model)));
    EXPECT_EQ(pairs_left(of_model), 0);
    EXPECT_EQ(pairs_left(of_env), 0);
    zelk_destroy_model_iterator(of_model);
    zelk_destroy_model_iterator(of_env);
    zelk_destroy_model(model);
  }
}

// ---- Releases inside a callback ----------------------------------------------

struct Walk {
  zelk_env env{};
  // What the callback does with what it was handed, on the first call.
  std::function<void(zelk_objective_iterator, zelk_model_iterator)> inside;
  zelk_pareto_model_handler handler{};
  int calls = 0;
  std::string message;  // the environment's message after `inside`
  int objectives_seen = 0;
  int pairs_seen = 0;
};

int walk_callback(zelk_objective_iterator objectives, zelk_model_iterator model, void* data) {
  auto* w = static_cast<Walk*>(data);
  if (w->calls++ == 0) {
    w->inside(objectives, model);
    const char* m = zelk_last_error_message(w->env);
    w->message = m != nullptr ? m : "";
    // What was handed over is still whole after the refusal.
    zelk_objective o{};
    while (zelk_objective_iterator_next(objectives, &o) == 0) ++w->objectives_seen;
    zelk_term t{}, v{};
    while (zelk_model_iterator_next(model, &t, &v) == 0) ++w->pairs_seen;
  }
  return 1;
}

TEST(CapiKeptHandles, WhatAParetoCallbackIsHandedItCannotRelease) {
  const struct {
    const char* name;
    std::function<void(Walk&, zelk_objective_iterator, zelk_model_iterator)> inside;
    const char* refusal;
  } cases[] = {
      {"objective iterator",
       [](Walk&, zelk_objective_iterator o, zelk_model_iterator) {
         zelk_destroy_objective_iterator(o);
       },
       "zelk_destroy_objective_iterator is not allowed inside a callback on the iterator handed "
       "to it"},
      {"model iterator",
       [](Walk&, zelk_objective_iterator, zelk_model_iterator m) {
         zelk_destroy_model_iterator(m);
       },
       "zelk_destroy_model_iterator is not allowed inside a callback on the iterator handed to "
       "it"},
      {"running handler",
       [](Walk& w, zelk_objective_iterator, zelk_model_iterator) {
         zelk_destroy_pareto_model_handler(w.handler);
       },
       "zelk_destroy_pareto_model_handler is not allowed inside a callback of the handler"},
      {"all three",
       [](Walk& w, zelk_objective_iterator o, zelk_model_iterator m) {
         zelk_destroy_model_iterator(m);
         zelk_destroy_objective_iterator(o);
         zelk_destroy_pareto_model_handler(w.handler);
       },
       "zelk_destroy_pareto_model_handler is not allowed inside a callback of the handler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "opt.priority", "par");
    zelk_set_option(cfg, "opt.par.mode", "callback");
    Walk w;
    w.env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    w.inside = [&](zelk_objective_iterator o, zelk_model_iterator m) { c.inside(w, o, m); };
    zelk_type Int = zelk_get_integer_type(w.env);
    zelk_term x = zelk_make_constant(w.env, zelk_declare_function(w.env, "x", Int));
    zelk_term y = zelk_make_constant(w.env, zelk_declare_function(w.env, "y", Int));
    zelk_term zero = zelk_make_number(w.env, "0");
    ASSERT_EQ(zelk_assert_formula(w.env, zelk_make_leq(w.env, zero, x)), 0);
    ASSERT_EQ(zelk_assert_formula(w.env, zelk_make_leq(w.env, zero, y)), 0);
    ASSERT_EQ(zelk_assert_formula(
                  w.env, zelk_make_leq(w.env, zelk_make_plus(w.env, x, y), zelk_make_number(w.env, "2"))),
              0);
    zelk_objective ox = zelk_make_maximize(w.env, x);
    zelk_objective oy = zelk_make_maximize(w.env, y);
    ASSERT_EQ(zelk_assert_objective(w.env, ox), 0);
    ASSERT_EQ(zelk_assert_objective(w.env, oy), 0);
    w.handler = zelk_create_pareto_model_handler(walk_callback, &w);
    ASSERT_EQ(zelk_set_pareto_model_handler(w.env, w.handler), 0);

    EXPECT_EQ(zelk_solve(w.env), ZELK_SAT) << zelk_last_error_message(w.env);
    EXPECT_EQ(w.calls, 3);  // the front (0,2), (1,1), (2,0)
    EXPECT_EQ(w.message, c.refusal);
    EXPECT_EQ(w.objectives_seen, 2);
    EXPECT_EQ(w.pairs_seen, 2);
    // After the walk the handler is the caller's to destroy.
    ASSERT_EQ(zelk_unset_pareto_model_handler(w.env), 0);
    zelk_destroy_pareto_model_handler(w.handler);
    zelk_destroy_objective(w.env, ox);
    zelk_destroy_objective(w.env, oy);
    zelk_destroy_env(w.env);
  }
}

TEST(CapiKeptHandles, ADiversificationCallbackCannotReleaseItsIterator) {
  zelk_env env = model_env();
  zelk_term x = zelk_make_constant(env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, zelk_make_number(env, "1"), x)), 0);
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_number(env, "2"))), 0);
  struct Seen {
    zelk_env env;
    std::vector<std::string> messages;
  } seen{env, {}};
  zelk_term terms[] = {x};
  const int found = zelk_solve_diversify(
      env, terms, 1,
      [](zelk_model_iterator it, void* data) {
        auto* s = static_cast<Seen*>(data);
        zelk_destroy_model_iterator(it);
        s->messages.push_back(zelk_last_error_message(s->env));
        zelk_term t{}, v{};
        EXPECT_EQ(zelk_model_iterator_next(it, &t, &v), 0);
        return 1;
      },
      &seen);
  EXPECT_EQ(found, 2);
  EXPECT_EQ(seen.messages,
            std::vector<std::string>(2, "zelk_destroy_model_iterator is not allowed inside a "
                                        "callback on the iterator handed to it"));
  zelk_destroy_env(env);
}

}  // namespace capi_kept_handles
