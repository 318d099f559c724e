// Handles a caller keeps past what they depend on, and handles a callback is
// handed and releases: models and model iterators kept over a collection and
// then the destruction of their environment (an owner's and a sharer's), and
// the destroy functions of the iterators and the handler of a Pareto walk
// and of a diversification, called from inside their callback. Every step
// must end in an answer or a refusal that names the mistake; none may read
// or write freed memory (these cases run under valgrind).

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_handle_world.hpp"
#include "lintova.h"
#include "optilintova.h"
#include "solver/api/capi_internal.hpp"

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

// ---- Stale handles -------------------------------------------------------------

// What the stale-handle table works in: an optimising environment with
// model generation, x in [2, 5] and min x asserted and decided; an
// environment refuted by the search with proof generation on; an optimising
// environment with nothing asserted (for MaxSAT engines).
struct Stage {
  Stage() {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    env = zelk_create_opt_env(cfg);
    blank = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    zelk_type Int = zelk_get_integer_type(env);
    x = zelk_make_constant(env, zelk_declare_function(env, "x", Int));
    y = zelk_make_constant(env, zelk_declare_function(env, "y", Int));
    EXPECT_EQ(zelk_assert_formula(env, zelk_make_leq(env, zelk_make_int_number(env, 2), x)), 0);
    EXPECT_EQ(zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_int_number(env, 5))), 0);
    EXPECT_EQ(zelk_assert_formula(env, zelk_make_leq(env, y, x)), 0);
    objective = zelk_make_minimize(env, x);
    EXPECT_EQ(zelk_assert_objective(env, objective), 0);
    EXPECT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    model = zelk_get_model(env);

    cfg = zelk_create_config();
    zelk_set_option(cfg, "proof_generation", "true");
    zelk_set_option(cfg, "preprocessor.toplevel_propagation", "false");
    proof_env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_type B = zelk_get_bool_type(proof_env);
    zelk_term a = zelk_make_constant(proof_env, zelk_declare_function(proof_env, "a", B));
    zelk_term b = zelk_make_constant(proof_env, zelk_declare_function(proof_env, "b", B));
    zelk_term na = zelk_make_not(proof_env, a);
    zelk_term nb = zelk_make_not(proof_env, b);
    for (auto [l, r] : {std::pair{a, b}, {a, nb}, {na, b}, {na, nb}}) {
      EXPECT_EQ(zelk_assert_formula(proof_env, zelk_make_or(proof_env, l, r)), 0);
    }
    EXPECT_EQ(zelk_solve(proof_env), ZELK_UNSAT);
  }
  ~Stage() {
    // Whatever a failed row left behind.
    for (auto& end : ends) end.second();
    for (auto& end : blanks) end();
    zelk_destroy_model(model);
    zelk_destroy_objective(env, objective);
    zelk_destroy_env(env);
    zelk_destroy_env(blank);
    zelk_destroy_env(proof_env);
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Registers how the handle `h` ends (its destroy function, or the end of
  // what it belongs to), and hands it back.
  void* made(void* h, std::function<void()> end) {
    EXPECT_NE(h, nullptr);
    ends[h] = std::move(end);
    return h;
  }
  void end(void* h) {
    auto it = ends.find(h);
    ASSERT_NE(it, ends.end());
    std::function<void()> f = std::move(it->second);
    ends.erase(it);
    f();
  }
  // A marker message in `e`, which a refusal replaces.
  static void mark(zelk_env e) { zelk_make_number(e, "marker"); }
  static std::string message(zelk_env e) { return zelk_last_error_message(e); }

  zelk_env env{}, blank{}, proof_env{};
  zelk_term x{}, y{};
  zelk_objective objective{};
  zelk_model model{};
  std::map<void*, std::function<void()>> ends;
  std::deque<capi_handle_table::IdleSat> engines;
  std::deque<zelk_model_iterator> lent;  // what a diversification lent, kept by its callback
  std::vector<std::function<void()>> blanks;  // ends of what lent rows made around their handle
};

constexpr const char* kMarker = "invalid argument to Number::from_str: marker";

// One kind of handle: how one is made (and ends), and a use of it that
// must work on a live handle and be refused on a stale one.
struct StaleRow {
  const char* name;
  zelk::HandleKind kind;
  std::function<void*(Stage&)> make;
  std::function<void(Stage&, void*, bool stale)> use;
  // The kind's destroy function given the stale handle (none: the kind has
  // none, or the handle is not the caller's to destroy).
  std::function<void(Stage&, void*)> destroy_again;
};

std::string destroyed(const char* required) {
  return std::string("destroyed handle where ") + required + " is required";
}

std::vector<StaleRow> stale_rows() {
  using zelk::HandleKind;
  std::vector<StaleRow> rows;
  rows.push_back(
      {"configuration", HandleKind::kConfig,
       [](Stage& s) {
         zelk_config c = zelk_create_config();
         return s.made(c.impl, [c] { zelk_destroy_config(c); });
       },
       [](Stage&, void* h, bool stale) {
         // Configurations keep no message.
         EXPECT_EQ(zelk_set_option(zelk_config{h}, "model_generation", "true"), stale ? -1 : 0);
         zelk_env e = zelk_create_env(zelk_config{h});
         EXPECT_EQ(ZELK_ERROR_ENV(e), stale);
         zelk_destroy_env(e);
       },
       [](Stage&, void* h) { zelk_destroy_config(zelk_config{h}); }});
  rows.push_back(
      {"environment", HandleKind::kEnv,
       [](Stage& s) {
         zelk_config c = zelk_create_config();
         zelk_env e = zelk_create_env(c);
         zelk_destroy_config(c);
         return s.made(e.impl, [e] { zelk_destroy_env(e); });
       },
       [](Stage&, void* h, bool stale) {
         zelk_env e{h};
         EXPECT_EQ(ZELK_ERROR_TERM(zelk_make_true(e)), stale);
         EXPECT_EQ(Stage::message(e), stale ? destroyed("an environment") : "");
       },
       [](Stage&, void* h) { zelk_destroy_env(zelk_env{h}); }});
  rows.push_back(
      {"model", HandleKind::kModel,
       [](Stage& s) {
         zelk_model m = zelk_get_model(s.env);
         return s.made(m.impl, [m] { zelk_destroy_model(m); });
       },
       [](Stage& s, void* h, bool stale) {
         // A stale model has no environment to keep a message in.
         Stage::mark(s.env);
         zelk_term v = zelk_model_eval(zelk_model{h}, s.x);
         EXPECT_EQ(ZELK_ERROR_TERM(v), stale);
         if (!stale) {
           EXPECT_EQ(term_text(v), "2");
         }
         zelk_model_iterator it = zelk_model_create_iterator(zelk_model{h});
         EXPECT_EQ(ZELK_ERROR_MODEL_ITERATOR(it), stale);
         zelk_destroy_model_iterator(it);
         EXPECT_EQ(Stage::message(s.env), kMarker);
       },
       [](Stage&, void* h) { zelk_destroy_model(zelk_model{h}); }});
  rows.push_back(
      {"model iterator", HandleKind::kModelIterator,
       [](Stage& s) {
         zelk_model_iterator i = zelk_model_create_iterator(s.model);
         return s.made(i.impl, [i] { zelk_destroy_model_iterator(i); });
       },
       [](Stage& s, void* h, bool stale) {
         Stage::mark(s.env);
         zelk_model_iterator i{h};
         EXPECT_EQ(zelk_model_iterator_has_next(i), stale ? 0 : 1);
         zelk_term t{}, v{};
         EXPECT_EQ(zelk_model_iterator_next(i, &t, &v), stale ? -1 : 0);
         EXPECT_EQ(Stage::message(s.env), kMarker);
       },
       [](Stage&, void* h) { zelk_destroy_model_iterator(zelk_model_iterator{h}); }});
  rows.push_back(
      {"model iterator lent to a diversification", HandleKind::kModelIterator,
       [](Stage& s) {
         // The callback keeps the handle past its call.
         zelk_term terms[] = {s.y};
         EXPECT_EQ(zelk_push_backtrack_point(s.env), 0);
         EXPECT_EQ(zelk_solve_diversify(
                       s.env, terms, 1,
                       [](zelk_model_iterator it, void* data) {
                         static_cast<Stage*>(data)->lent.push_back(it);
                         return 0;
                       },
                       &s),
                   1)
             << zelk_last_error_message(s.env);
         EXPECT_EQ(zelk_pop_backtrack_point(s.env), 0);
         EXPECT_EQ(zelk_solve(s.env), ZELK_SAT);
         // Ended already: the call that lent it took it back.
         return s.made(s.lent.back().impl, [] {});
       },
       [](Stage& s, void* h, bool stale) {
         ASSERT_TRUE(stale);  // only ever used after its callback
         Stage::mark(s.env);
         zelk_model_iterator i{h};
         EXPECT_EQ(zelk_model_iterator_has_next(i), 0);
         zelk_term t{}, v{};
         EXPECT_EQ(zelk_model_iterator_next(i, &t, &v), -1);
         EXPECT_EQ(Stage::message(s.env), kMarker);
       },
       [](Stage&, void* h) { zelk_destroy_model_iterator(zelk_model_iterator{h}); }});
  rows.push_back(
      {"proof manager", HandleKind::kProofManager,
       [](Stage& s) {
         zelk_proof_manager m = zelk_get_proof_manager(s.proof_env);
         return s.made(m.impl, [m] { zelk_destroy_proof_manager(m); });
       },
       [](Stage&, void* h, bool stale) {
         EXPECT_EQ(ZELK_ERROR_PROOF(zelk_get_proof(zelk_proof_manager{h})), stale);
       },
       [](Stage&, void* h) { zelk_destroy_proof_manager(zelk_proof_manager{h}); }});
  rows.push_back(
      {"proof record (dies with its manager)", HandleKind::kProof,
       [](Stage& s) {
         zelk_proof_manager m = zelk_get_proof_manager(s.proof_env);
         zelk_proof p = zelk_get_proof(m);
         return s.made(p.impl, [m] { zelk_destroy_proof_manager(m); });
       },
       [](Stage&, void* h, bool stale) {
         zelk_proof p{h};
         EXPECT_EQ(zelk_proof_id(p) == 0, stale);
         EXPECT_EQ(zelk_proof_get_name(p) == nullptr, stale);
         EXPECT_EQ(zelk_proof_get_arity(p) == 0, stale);
         EXPECT_EQ(ZELK_ERROR_PROOF(zelk_proof_get_child(p, 0)), stale);
       },
       nullptr});
  rows.push_back(
      {"SAT engine callback handle (dies with its environment)", HandleKind::kDpllCallback,
       [](Stage& s) {
         zelk_config c = zelk_create_config();
         zelk_env e = zelk_create_env(c);
         zelk_destroy_config(c);
         capi_handle_table::IdleSat& engine = s.engines.emplace_back();
         EXPECT_EQ(zelk_set_external_dpll_engine(e, &engine.rec), 0);
         return s.made(engine.cb.impl, [e] { zelk_destroy_env(e); });
       },
       [](Stage&, void* h, bool stale) {
         EXPECT_EQ(zelk_dpll_callback_notify_new_level(zelk_dpll_callback{h}), stale ? -1 : 0);
       },
       nullptr});
  rows.push_back(
      {"objective", HandleKind::kObjective,
       [](Stage& s) {
         zelk_objective o = zelk_make_maximize(s.env, s.y);
         zelk_env e = s.env;
         return s.made(o.impl, [e, o] { zelk_destroy_objective(e, o); });
       },
       [](Stage& s, void* h, bool stale) {
         Stage::mark(s.env);
         EXPECT_EQ(zelk_objective_get_type(s.env, zelk_objective{h}), stale ? 0 : 1);
         EXPECT_EQ(Stage::message(s.env), stale ? destroyed("an objective") : kMarker);
         Stage::mark(s.env);
         EXPECT_EQ(zelk_objective_result(s.env, zelk_objective{h}) == -1 &&
                       Stage::message(s.env) == destroyed("an objective"),
                   stale);
       },
       [](Stage& s, void* h) {
         Stage::mark(s.env);
         zelk_destroy_objective(s.env, zelk_objective{h});
         EXPECT_EQ(Stage::message(s.env), destroyed("an objective"));
       }});
  rows.push_back(
      {"asserted objective (its environment holds it on)", HandleKind::kObjective,
       [](Stage& s) {
         EXPECT_EQ(zelk_push_backtrack_point(s.env), 0);
         zelk_objective o = zelk_make_maximize(s.env, s.y);
         EXPECT_EQ(zelk_assert_objective(s.env, o), 0);
         zelk_env e = s.env;
         return s.made(o.impl, [e, o] { zelk_destroy_objective(e, o); });
       },
       [](Stage& s, void* h, bool stale) {
         Stage::mark(s.env);
         EXPECT_EQ(zelk_objective_get_type(s.env, zelk_objective{h}), stale ? 0 : 1);
         EXPECT_EQ(Stage::message(s.env), stale ? destroyed("an objective") : kMarker);
       },
       [](Stage& s, void* h) {
         Stage::mark(s.env);
         zelk_destroy_objective(s.env, zelk_objective{h});
         EXPECT_EQ(Stage::message(s.env), destroyed("an objective"));
       }});
  rows.push_back(
      {"objective iterator", HandleKind::kObjectiveIterator,
       [](Stage& s) {
         zelk_objective_iterator i = zelk_create_objective_iterator(s.env);
         return s.made(i.impl, [i] { zelk_destroy_objective_iterator(i); });
       },
       [](Stage&, void* h, bool stale) {
         zelk_objective_iterator i{h};
         EXPECT_EQ(zelk_objective_iterator_has_next(i), stale ? 0 : 1);
         zelk_objective o{};
         EXPECT_EQ(zelk_objective_iterator_next(i, &o), stale ? -1 : 0);
       },
       [](Stage&, void* h) { zelk_destroy_objective_iterator(zelk_objective_iterator{h}); }});
  rows.push_back(
      {"objective handed out by an iterator (dies with it)", HandleKind::kObjective,
       [](Stage& s) {
         zelk_objective_iterator i = zelk_create_objective_iterator(s.env);
         zelk_objective o{};
         EXPECT_EQ(zelk_objective_iterator_next(i, &o), 0);
         // Not the caller's to destroy while the iterator keeps it.
         Stage::mark(s.env);
         zelk_destroy_objective(s.env, o);
         EXPECT_EQ(Stage::message(s.env),
                   "zelk_destroy_objective refused: the objective was handed out by an objective "
                   "iterator, which keeps it");
         return s.made(o.impl, [i] { zelk_destroy_objective_iterator(i); });
       },
       [](Stage& s, void* h, bool stale) {
         Stage::mark(s.env);
         EXPECT_EQ(zelk_objective_get_type(s.env, zelk_objective{h}), stale ? 0 : -1);
         EXPECT_EQ(Stage::message(s.env), stale ? destroyed("an objective") : kMarker);
       },
       [](Stage& s, void* h) {
         Stage::mark(s.env);
         zelk_destroy_objective(s.env, zelk_objective{h});
         EXPECT_EQ(Stage::message(s.env), destroyed("an objective"));
       }});
  rows.push_back(
      {"objective iterator lent to a Pareto walk", HandleKind::kObjectiveIterator,
       [](Stage& s) {
         // A walk over two objectives whose callback keeps the iterator past
         // its call and stops at the first point.
         zelk_config cfg = zelk_create_config();
         zelk_set_option(cfg, "model_generation", "true");
         zelk_set_option(cfg, "opt.priority", "par");
         zelk_set_option(cfg, "opt.par.mode", "callback");
         zelk_env e = zelk_create_opt_env(cfg);
         zelk_destroy_config(cfg);
         zelk_type Int = zelk_get_integer_type(e);
         zelk_term a = zelk_make_constant(e, zelk_declare_function(e, "a", Int));
         zelk_term b = zelk_make_constant(e, zelk_declare_function(e, "b", Int));
         zelk_term zero = zelk_make_int_number(e, 0);
         EXPECT_EQ(zelk_assert_formula(e, zelk_make_leq(e, zero, a)), 0);
         EXPECT_EQ(zelk_assert_formula(e, zelk_make_leq(e, zero, b)), 0);
         EXPECT_EQ(zelk_assert_formula(
                       e, zelk_make_leq(e, zelk_make_plus(e, a, b), zelk_make_int_number(e, 2))),
                   0);
         zelk_objective oa = zelk_make_maximize(e, a);
         zelk_objective ob = zelk_make_maximize(e, b);
         EXPECT_EQ(zelk_assert_objective(e, oa), 0);
         EXPECT_EQ(zelk_assert_objective(e, ob), 0);
         static zelk_objective_iterator kept{};
         zelk_pareto_model_handler hd = zelk_create_pareto_model_handler(
             [](zelk_objective_iterator it, zelk_model_iterator, void*) {
               kept = it;
               return 0;
             },
             nullptr);
         EXPECT_EQ(zelk_set_pareto_model_handler(e, hd), 0);
         EXPECT_EQ(zelk_solve(e), ZELK_SAT) << zelk_last_error_message(e);
         s.blanks.push_back([e, hd, oa, ob] {
           zelk_destroy_objective(e, oa);
           zelk_destroy_objective(e, ob);
           zelk_destroy_env(e);
           zelk_destroy_pareto_model_handler(hd);
         });
         // Ended already: the walk took it back.
         return s.made(kept.impl, [] {});
       },
       [](Stage&, void* h, bool stale) {
         ASSERT_TRUE(stale);  // only ever used after its callback
         zelk_objective_iterator i{h};
         EXPECT_EQ(zelk_objective_iterator_has_next(i), 0);
         zelk_objective o{};
         EXPECT_EQ(zelk_objective_iterator_next(i, &o), -1);
       },
       [](Stage&, void* h) { zelk_destroy_objective_iterator(zelk_objective_iterator{h}); }});
  rows.push_back(
      {"Pareto model handler", HandleKind::kParetoHandler,
       [](Stage& s) {
         zelk_pareto_model_handler hd = zelk_create_pareto_model_handler(
             [](zelk_objective_iterator, zelk_model_iterator, void*) { return 0; }, nullptr);
         return s.made(hd.impl, [hd] { zelk_destroy_pareto_model_handler(hd); });
       },
       [](Stage& s, void* h, bool stale) {
         Stage::mark(s.blank);
         EXPECT_EQ(zelk_set_pareto_model_handler(s.blank, zelk_pareto_model_handler{h}),
                   stale ? -1 : 0);
         EXPECT_EQ(Stage::message(s.blank), stale ? destroyed("a Pareto model handler") : kMarker);
         EXPECT_EQ(zelk_unset_pareto_model_handler(s.blank), 0);
       },
       [](Stage&, void* h) { zelk_destroy_pareto_model_handler(zelk_pareto_model_handler{h}); }});
  rows.push_back(
      {"external MaxSAT engine", HandleKind::kMaxSatEngine,
       [](Stage& s) {
         zelk_ext_maxsat_engine m = zelk_create_ext_maxsat_engine(&capi_handle_table::idle_maxsat);
         return s.made(m.impl, [m] { zelk_destroy_ext_maxsat_engine(m); });
       },
       [](Stage& s, void* h, bool stale) {
         Stage::mark(s.blank);
         EXPECT_EQ(zelk_set_ext_maxsat_engine(s.blank, zelk_ext_maxsat_engine{h}), stale ? -1 : 0);
         EXPECT_EQ(Stage::message(s.blank),
                   stale ? destroyed("an external MaxSAT engine") : kMarker);
         EXPECT_EQ(zelk_unset_ext_maxsat_engine(s.blank), 0);
       },
       [](Stage&, void* h) { zelk_destroy_ext_maxsat_engine(zelk_ext_maxsat_engine{h}); }});
  return rows;
}

// Per kind: a handle made and destroyed (or ended with what it belongs to),
// then new handles of the same kind and of another kind made until one
// takes the old record (the allocator hands freed memory out again at once;
// under valgrind or a sanitizer it holds it back, and the new handles
// stand beside the old record instead). The stale handle, used and then
// given to its destroy function, is refused; every new handle is untouched
// and still works.
TEST(CapiKeptHandles, StaleHandlesAreRefusedWhateverTakesTheirRecord) {
  const std::vector<StaleRow> rows = stale_rows();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const StaleRow& row = rows[r];
    SCOPED_TRACE(row.name);
    Stage s;
    void* old = row.make(s);
    ASSERT_NE(old, nullptr);
    const void* old_record = zelk::capi::live_record(old, row.kind);
    // A lent handle has ended already.
    if (s.ends.count(old) != 0 && old_record != nullptr) row.use(s, old, false);
    s.end(old);

    // New handles of this kind and of the next one in the table.
    const StaleRow& other = rows[(r + 1) % rows.size()];
    std::vector<std::pair<const StaleRow*, void*>> fresh;
    bool reused = false;
    for (int round = 0; round < 16 && !reused; ++round) {
      for (const StaleRow* k : {&row, &other}) {
        void* h = k->make(s);
        fresh.emplace_back(k, h);
        reused = reused || (old_record != nullptr && zelk::capi::live_record(h, k->kind) == old_record);
      }
    }
    for (const auto& [k, h] : fresh) EXPECT_NE(h, old) << "a handle given twice";

    row.use(s, old, true);
    if (row.destroy_again) row.destroy_again(s, old);
    row.use(s, old, true);
    for (const auto& [k, h] : fresh) {
      SCOPED_TRACE(std::string("new ") + k->name);
      if (std::string(k->name).find("lent") == std::string::npos) k->use(s, h, false);
      s.end(h);
    }
  }
}

}  // namespace capi_kept_handles
