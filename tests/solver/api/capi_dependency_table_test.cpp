// Handles kept past what they depend on, and handles released inside the
// callbacks that are handed them or can reach them.
//
// The first table is generated: each kind of handle that outlives a
// decision (a model, a model iterator of a model or of the environment, an
// objective, an objective iterator, a proof manager) lists the steps it
// depends on (zelk_gc_env of the owner of the term manager, the
// destruction of the environment it comes from, of the owner it shares a
// term manager with, of the handle it was made from), and every ordered
// choice of those steps is taken before its queries. Each query gives what
// the headers promise for the steps taken: the answer of the world where
// none was taken, or its refusal; never a crash or a read of freed memory
// (the table runs under valgrind). A step on an environment that no longer
// exists is not taken: nothing could tell it from a live one.
//
// The second table runs every kind of callback with each handle the
// callback is handed or can reach released inside it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capi_callback_rigs.hpp"
#include "capi_fixture.hpp"
#include "lintova.h"
#include "optilintova.h"

namespace capi_dependency_table {

constexpr const char* kCollected = "model no longer available: its terms were collected";

std::string message_of(zelk_env env) {
  const char* m = zelk_last_error_message(env);
  return m != nullptr ? m : "";
}

int idle_walk(zelk_objective_iterator, zelk_model_iterator, void*) { return 1; }

// The handles of one world: an optimising environment (or one sharing the
// term manager of another), a decided problem with its model, iterators and
// objective; or, for proofs, a refuted problem and its proof manager.
struct Held {
  explicit Held(bool shared, bool refuted) : shared(shared) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    if (refuted) zelk_set_option(cfg, "proof_generation", "true");
    owner = refuted ? zelk_create_env(cfg) : zelk_create_opt_env(cfg);
    env = !shared   ? owner
          : refuted ? zelk_create_shared_env(cfg, owner)
                    : zelk_create_shared_opt_env(cfg, owner);
    zelk_destroy_config(cfg);
    if (refuted) {
      // Four clauses over two atoms: no unit to propagate, the search
      // refutes them and makes the proof.
      zelk_term p = constant("p", zelk_get_bool_type(env));
      zelk_term q = constant("q", zelk_get_bool_type(env));
      zelk_term np = zelk_make_not(env, p), nq = zelk_make_not(env, q);
      for (auto [a, b] : {std::pair{p, q}, std::pair{p, nq}, std::pair{np, q}, std::pair{np, nq}})
        zelk_assert_formula(env, zelk_make_or(env, a, b));
      if (zelk_solve(env) != ZELK_UNSAT) broken = "not refuted: " + message_of(env);
      proofs = zelk_get_proof_manager(env);
      if (ZELK_ERROR_PROOF_MANAGER(proofs)) broken = "no proof: " + message_of(env);
      return;
    }
    // A handler and an engine installed before anything is asserted (the
    // engine only then); neither is used by the decision below.
    handler = zelk_create_pareto_model_handler(idle_walk, nullptr);
    engine = zelk_create_ext_maxsat_engine(&engine_callbacks);
    if (zelk_set_pareto_model_handler(env, handler) != 0 ||
        zelk_set_ext_maxsat_engine(env, engine) != 0)
      broken = "installation: " + message_of(env);
    x = constant("x", zelk_get_integer_type(env));
    zelk_term y = constant("y", zelk_get_integer_type(env));
    zelk_assert_formula(env, zelk_make_leq(env, zelk_make_int_number(env, 0), x));
    zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_int_number(env, 5)));
    zelk_assert_formula(
        env, zelk_make_equal(env, y, zelk_make_plus(env, x, zelk_make_int_number(env, 1))));
    objective = zelk_make_maximize(env, x);
    zelk_assert_objective(env, objective);
    if (zelk_solve(env) != ZELK_SAT) broken = "not satisfied: " + message_of(env);
    model = zelk_get_model(env);
    of_model = zelk_model_create_iterator(model);
    of_env = zelk_create_model_iterator(env);
    objectives = zelk_create_objective_iterator(env);
    if (ZELK_ERROR_MODEL(model) || ZELK_ERROR_MODEL_ITERATOR(of_model) ||
        ZELK_ERROR_MODEL_ITERATOR(of_env) || ZELK_ERROR_OBJECTIVE_ITERATOR(objectives))
      broken = "handles: " + message_of(env);
  }
  ~Held() {
    zelk_destroy_model_iterator(of_model);
    zelk_destroy_model_iterator(of_env);
    zelk_destroy_objective_iterator(objectives);
    zelk_destroy_model(model);
    // With its environment gone the objective is released with the error
    // environment handle.
    zelk_destroy_objective(env_live() ? env : zelk_env{nullptr}, objective);
    zelk_destroy_proof_manager(proofs);
    if (shared && !sharer_destroyed) zelk_destroy_env(env);
    if (!owner_destroy_asked || (shared && !sharer_destroyed)) zelk_destroy_env(owner);
    // The handler and the engine outlive their installation.
    zelk_destroy_pareto_model_handler(handler);
    zelk_destroy_ext_maxsat_engine(engine);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  zelk_term constant(const char* name, zelk_type t) {
    return zelk_make_constant(env, zelk_declare_function(env, name, t));
  }

  // The owner stays while a sharer lives, whatever its destroy was asked.
  bool owner_live() const { return !owner_destroy_asked || (shared && !sharer_destroyed); }
  bool env_live() const { return shared ? !sharer_destroyed : owner_live(); }

  // A step of the table; false when it was not taken (its environment is
  // gone, or it was taken before).
  bool take(const std::string& step) {
    if (!taken.insert(step).second) return false;
    if (step == "collect") {
      if (!owner_live()) return false;
      collected = zelk_gc_env(owner, nullptr, 0) == 0;
      if (!collected) broken = "collection refused: " + message_of(owner);
    } else if (step == "destroy the environment") {
      if (shared) {
        zelk_destroy_env(env);
        sharer_destroyed = true;
      } else {
        if (!owner_live()) return false;
        zelk_destroy_env(owner);
        owner_destroy_asked = true;
      }
    } else if (step == "destroy the owner") {
      if (!owner_live()) return false;
      zelk_destroy_env(owner);
      owner_destroy_asked = true;
    } else if (step == "destroy the model") {
      zelk_destroy_model(model);
      model = zelk_model{nullptr};
    } else if (step == "destroy the objective") {
      zelk_destroy_objective(env_live() ? env : zelk_env{nullptr}, objective);
      objective = zelk_objective{nullptr};
    }
    return true;
  }

  bool shared;
  zelk_env owner{}, env{};
  zelk_term x{};
  zelk_objective objective{};
  zelk_model model{};
  zelk_model_iterator of_model{}, of_env{};
  zelk_objective_iterator objectives{};
  zelk_proof_manager proofs{};
  zelk_pareto_model_handler handler{};
  zelk_ext_maxsat_engine engine{};
  zelk_ext_maxsat_callbacks engine_callbacks{
      [](zelk_ext_maxsat_callbacks*, int*, std::int64_t) { return 0; },
      [](zelk_ext_maxsat_callbacks*, int*, int) { return 0; },
      [](zelk_ext_maxsat_callbacks*) { return std::int64_t{0}; },
      [](zelk_ext_maxsat_callbacks*, int) { return 0; }};
  std::set<std::string> taken;
  bool collected = false, sharer_destroyed = false, owner_destroy_asked = false;
  std::string broken;
};

// What a query gave, as text: its answer, and the message the environment
// holds when it still exists.
std::string with_message(Held& h, const std::string& answer) {
  return h.env_live() ? answer + " [" + message_of(h.env) + "]" : answer;
}

std::string pairs_of(zelk_model_iterator it) {
  std::string out;
  out += "has_next " + std::to_string(zelk_model_iterator_has_next(it)) + ";";
  zelk_term t{}, v{};
  int n = 0;
  while (zelk_model_iterator_next(it, &t, &v) == 0) ++n;
  return out + " pairs " + std::to_string(n);
}

// Walks the proof from its root: each record's identifier, rule name and
// arity (a leaf's term is not read: it is the environment's).
std::string proof_text(zelk_proof p) {
  if (ZELK_ERROR_PROOF(p)) return "<error record>";
  std::string out = std::to_string(zelk_proof_id(p));
  if (zelk_proof_is_term(p)) {
    (void)zelk_proof_get_term(p);
    return out + " leaf";
  }
  const char* name = zelk_proof_get_name(p);
  out += std::string(" ") + (name != nullptr ? name : "?") + "(";
  for (size_t i = 0; i < zelk_proof_get_arity(p); ++i)
    out += proof_text(zelk_proof_get_child(p, i)) + ",";
  return out + ")";
}

struct Query {
  std::string name;
  std::function<std::string(Held&)> run;
};

// The promised answer of a query after the steps the world took, from the
// answer with none taken; "" where the query is not judged.
using Promise =
    std::function<std::string(const Held&, const std::string& query, const std::string& plain)>;

struct HeldKind {
  std::string name;
  bool refuted;                    // a proof world
  std::vector<std::string> steps;  // besides the environments' own
  std::vector<Query> queries;
  Promise promise;
};

std::string model_gone(const Held& h, const std::string& plain, const std::string& refused) {
  if (!h.env_live()) return refused;
  if (h.collected) return refused + " [" + kCollected + "]";
  return plain;
}

std::vector<HeldKind> held_kinds() {
  return {
      {"model",
       false,
       {},
       {{"zelk_model_eval",
         [](Held& h) {
           zelk_term v = zelk_model_eval(h.model, h.x);
           return with_message(h, ZELK_ERROR_TERM(v) ? "<error term>" : term_text(v));
         }},
        {"zelk_model_create_iterator",
         [](Held& h) {
           zelk_model_iterator it = zelk_model_create_iterator(h.model);
           std::string out = ZELK_ERROR_MODEL_ITERATOR(it) ? "<error iterator>" : pairs_of(it);
           out = with_message(h, out);
           zelk_destroy_model_iterator(it);
           return out;
         }}},
       [](const Held& h, const std::string& query, const std::string& plain) {
         return model_gone(h, plain,
                           query == "zelk_model_eval" ? "<error term>" : "<error iterator>");
       }},
      {"model iterator of a model",
       false,
       {"destroy the model"},
       {{"zelk_model_iterator_next", [](Held& h) { return pairs_of(h.of_model); }}},
       [](const Held& h, const std::string&, const std::string& plain) {
         // The iterator keeps its model: the model's destroy changes nothing.
         return h.env_live() && !h.collected ? plain : std::string("has_next 0; pairs 0");
       }},
      {"model iterator of the environment",
       false,
       {},
       {{"zelk_model_iterator_next", [](Held& h) { return pairs_of(h.of_env); }}},
       [](const Held& h, const std::string&, const std::string& plain) {
         return h.env_live() && !h.collected ? plain : std::string("has_next 0; pairs 0");
       }},
      {"objective",
       false,
       {},
       {{"zelk_objective_result",
         [](Held& h) {
           const zelk_env e = h.env_live() ? h.env : zelk_env{nullptr};
           return std::to_string(zelk_objective_result(e, h.objective));
         }},
        {"zelk_objective_get_type",
         [](Held& h) {
           const zelk_env e = h.env_live() ? h.env : zelk_env{nullptr};
           return with_message(h, std::to_string(zelk_objective_get_type(e, h.objective)));
         }},
        {"zelk_objective_value_term",
         [](Held& h) {
           const zelk_env e = h.env_live() ? h.env : zelk_env{nullptr};
           zelk_term v = zelk_objective_value_term(e, h.objective, ZELK_OPTIMUM, zelk_term{nullptr},
                                                   zelk_term{nullptr});
           return with_message(h, ZELK_ERROR_TERM(v) ? "<error term>" : term_text(v));
         }},
        {"zelk_objective_get_model",
         [](Held& h) {
           const zelk_env e = h.env_live() ? h.env : zelk_env{nullptr};
           zelk_model m = zelk_objective_get_model(e, h.objective);
           std::string out = ZELK_ERROR_MODEL(m) ? "<error model>" : "model";
           zelk_destroy_model(m);
           return with_message(h, out);
         }}},
       [](const Held& h, const std::string& query, const std::string& plain) -> std::string {
         // The result answers with any environment handle; the others are
         // refused once the environment is gone (no message: the error
         // environment handle keeps none); a collection takes the model the
         // optimum is read off, never the objective's own answers.
         if (query == "zelk_objective_result") return plain;
         if (!h.env_live()) {
           if (query == "zelk_objective_get_type") return "0";
           return query == "zelk_objective_get_model" ? "<error model>" : "<error term>";
         }
         if (!h.collected) return plain;
         if (query == "zelk_objective_value_term") {
           return std::string("<error term> [") + kCollected + "]";
         }
         return query == "zelk_objective_get_model" ? "" : plain;
       }},
      {"objective iterator",
       false,
       {"destroy the objective"},
       {{"zelk_objective_iterator_next",
         [](Held& h) {
           std::string out =
               "has_next " + std::to_string(zelk_objective_iterator_has_next(h.objectives));
           zelk_objective o{};
           int n = 0;
           while (zelk_objective_iterator_next(h.objectives, &o) == 0) {
             ++n;
             // The objective it hands out answers, whatever the caller did
             // with its own handle.
             out += "; result " + std::to_string(zelk_objective_result(zelk_env{nullptr}, o));
           }
           return out + "; objectives " + std::to_string(n);
         }}},
       [](const Held& h, const std::string&, const std::string& plain) {
         return h.env_live() ? plain : std::string("has_next 0; objectives 0");
       }},
      // Installed in the world's environment; whatever became of it, each
      // installs in a fresh one and is taken out again.
      {"Pareto handler and external MaxSAT engine",
       false,
       {},
       {{"zelk_set_pareto_model_handler",
         [](Held& h) {
           zelk_config cfg = zelk_create_config();
           zelk_env fresh = zelk_create_opt_env(cfg);
           zelk_destroy_config(cfg);
           const int set = zelk_set_pareto_model_handler(fresh, h.handler);
           const int unset = zelk_unset_pareto_model_handler(fresh);
           std::string out =
               std::to_string(set) + " " + std::to_string(unset) + " [" + message_of(fresh) + "]";
           zelk_destroy_env(fresh);
           return out;
         }},
        {"zelk_set_ext_maxsat_engine",
         [](Held& h) {
           zelk_config cfg = zelk_create_config();
           zelk_env fresh = zelk_create_opt_env(cfg);
           zelk_destroy_config(cfg);
           const int set = zelk_set_ext_maxsat_engine(fresh, h.engine);
           const int unset = zelk_unset_ext_maxsat_engine(fresh);
           std::string out =
               std::to_string(set) + " " + std::to_string(unset) + " [" + message_of(fresh) + "]";
           zelk_destroy_env(fresh);
           return out;
         }}},
       [](const Held&, const std::string&, const std::string& plain) { return plain; }},
      {"proof manager",
       true,
       {},
       {{"zelk_get_proof", [](Held& h) { return proof_text(zelk_get_proof(h.proofs)); }}},
       // The export is the manager's own: nothing that happens to the
       // environment changes it.
       [](const Held&, const std::string&, const std::string& plain) { return plain; }},
  };
}

// Every ordered choice of the steps, the empty one first.
std::vector<std::vector<std::string>> ordered_choices(const std::vector<std::string>& steps) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> order;
  std::vector<bool> used(steps.size(), false);
  std::function<void()> extend = [&] {
    out.push_back(order);
    for (size_t i = 0; i < steps.size(); ++i) {
      if (used[i]) continue;
      used[i] = true;
      order.push_back(steps[i]);
      extend();
      order.pop_back();
      used[i] = false;
    }
  };
  extend();
  return out;
}

class HeldKindTest : public ::testing::TestWithParam<std::string> {};

TEST_P(HeldKindTest, QueriesAfterEveryOrderedChoiceOfWhatItDependsOn) {
  std::optional<HeldKind> kind;
  for (HeldKind& k : held_kinds())
    if (k.name == GetParam()) kind = k;
  ASSERT_TRUE(kind.has_value());
  size_t sequences = 0, skipped = 0, calls = 0;
  for (bool shared : {false, true}) {
    std::vector<std::string> steps = {"collect", "destroy the environment"};
    if (shared) steps.push_back("destroy the owner");
    steps.insert(steps.end(), kind->steps.begin(), kind->steps.end());
    std::vector<std::string> plain;
    {
      Held h(shared, kind->refuted);
      ASSERT_EQ(h.broken, "");
      for (const Query& q : kind->queries) plain.push_back(q.run(h));
    }
    for (const std::vector<std::string>& order : ordered_choices(steps)) {
      const std::string trace =
          std::string(shared ? "sharer: " : "own: ") + ::testing::PrintToString(order);
      SCOPED_TRACE(trace);
      Held h(shared, kind->refuted);
      ASSERT_EQ(h.broken, "");
      ++sequences;
      for (const std::string& step : order) {
        if (!h.take(step)) ++skipped;
      }
      ASSERT_EQ(h.broken, "");
      for (size_t i = 0; i < kind->queries.size(); ++i) {
        ++calls;
        const std::string got = kind->queries[i].run(h);
        const std::string want = kind->promise(h, kind->queries[i].name, plain[i]);
        if (!want.empty()) {
          EXPECT_EQ(got, want) << kind->queries[i].name << " (plain: " << plain[i] << ")";
        }
      }
    }
  }
  std::cout << kind->name << ": " << sequences << " sequences (" << skipped
            << " steps on a gone environment not taken), " << calls << " queries\n";
}

std::vector<std::string> held_kind_names() {
  std::vector<std::string> names;
  for (const HeldKind& k : held_kinds()) names.push_back(k.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldKindTest, ::testing::ValuesIn(held_kind_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

// ---- Releases inside callbacks -------------------------------------------------

// A handle a callback can reach, made before the call that runs the
// callback (`make`, false when the rig cannot make one), released inside it
// (`release`), with the promised message in the callback's environment: ""
// when the release is allowed, else the refusal.
struct Release {
  const char* name;
  std::function<bool(capi_callback_rigs::CallbackRig&)> make;
  std::function<void(capi_callback_rigs::CallbackRig&)> release;
  std::string refusal;
};

// What the releases act on, beside the rig's own handles.
struct Reached {
  zelk_model model{};
  zelk_model_iterator of_model{};
  zelk_objective_iterator objectives{};
  zelk_pareto_model_handler idle_handler{};
  zelk_env sharer{}, other{};
  zelk_config config{};
};

Reached* reached = nullptr;

int idle_pareto(zelk_objective_iterator, zelk_model_iterator, void*) { return 1; }

std::vector<Release> releases() {
  using capi_callback_rigs::CallbackRig;
  return {
      {"the environment of the running call", [](CallbackRig&) { return true; },
       [](CallbackRig& r) { zelk_destroy_env(r.env); },
       "zelk_destroy_env is not allowed inside a callback of a call on the same environment"},
      {"a model of an earlier decision",
       [](CallbackRig& r) {
         reached->model = zelk_get_model(r.env);
         return !ZELK_ERROR_MODEL(reached->model);
       },
       [](CallbackRig&) {
         zelk_destroy_model(reached->model);
         reached->model = zelk_model{nullptr};
       },
       ""},
      {"an iterator over a model of an earlier decision",
       [](CallbackRig& r) {
         zelk_model m = zelk_get_model(r.env);
         reached->of_model = zelk_model_create_iterator(m);
         zelk_destroy_model(m);
         return !ZELK_ERROR_MODEL_ITERATOR(reached->of_model);
       },
       [](CallbackRig&) {
         zelk_destroy_model_iterator(reached->of_model);
         reached->of_model = zelk_model_iterator{nullptr};
       },
       ""},
      {"an objective iterator made before the call",
       [](CallbackRig& r) {
         reached->objectives = zelk_create_objective_iterator(r.env);
         return !ZELK_ERROR_OBJECTIVE_ITERATOR(reached->objectives);
       },
       [](CallbackRig&) {
         zelk_destroy_objective_iterator(reached->objectives);
         reached->objectives = zelk_objective_iterator{nullptr};
       },
       ""},
      {"a Pareto handler installed nowhere",
       [](CallbackRig&) {
         reached->idle_handler = zelk_create_pareto_model_handler(idle_pareto, nullptr);
         return true;
       },
       [](CallbackRig&) {
         zelk_destroy_pareto_model_handler(reached->idle_handler);
         reached->idle_handler = zelk_pareto_model_handler{nullptr};
       },
       ""},
      {"the installed Pareto handler",
       [](CallbackRig& r) { return !ZELK_ERROR_PARETO_MODEL_HANDLER(r.handler); },
       [](CallbackRig& r) { zelk_destroy_pareto_model_handler(r.handler); },
       "zelk_destroy_pareto_model_handler is not allowed inside a callback of the handler"},
      // The caller's handle of the objective the walk optimises (the
      // environment holds its own reference); the other rigs read their
      // objective after the call, or have none during it.
      {"the objective the running Pareto walk optimises",
       [](CallbackRig& r) { return !ZELK_ERROR_PARETO_MODEL_HANDLER(r.handler); },
       [](CallbackRig& r) {
         zelk_destroy_objective(r.env, r.objective);
         r.objective = zelk_objective{nullptr};
       },
       ""},
      // Freed inside its own solve, the engine's record would be gone under
      // the running call: refused as the running Pareto handler's is.
      {"the installed external MaxSAT engine",
       [](CallbackRig& r) { return !ZELK_ERROR_EXT_MAXSAT_ENGINE(r.maxsat_engine); },
       [](CallbackRig& r) { zelk_destroy_ext_maxsat_engine(r.maxsat_engine); },
       "zelk_destroy_ext_maxsat_engine is not allowed inside a callback of the engine"},
      {"an environment sharing the term manager",
       [](CallbackRig& r) {
         zelk_config cfg = zelk_create_config();
         reached->sharer = zelk_create_shared_env(cfg, r.env);
         zelk_destroy_config(cfg);
         return !ZELK_ERROR_ENV(reached->sharer);
       },
       [](CallbackRig&) {
         zelk_destroy_env(reached->sharer);
         reached->sharer = zelk_env{nullptr};
       },
       ""},
      {"an environment of its own",
       [](CallbackRig&) {
         zelk_config cfg = zelk_create_config();
         reached->other = zelk_create_env(cfg);
         zelk_destroy_config(cfg);
         return !ZELK_ERROR_ENV(reached->other);
       },
       [](CallbackRig&) {
         zelk_destroy_env(reached->other);
         reached->other = zelk_env{nullptr};
       },
       ""},
      {"a configuration",
       [](CallbackRig&) {
         reached->config = zelk_create_config();
         return true;
       },
       [](CallbackRig&) {
         zelk_destroy_config(reached->config);
         reached->config = zelk_config{nullptr};
       },
       ""},
  };
}

// Every kind of callback with every handle it can reach released inside it:
// the release is allowed or refused by name as the headers say, the call
// that runs the callback answers as without the release (the rig's checks),
// and the environment keeps working.
TEST(CapiReleasesInsideCallbacks, EveryReachableHandleReleasedInsideEveryKindOfCallback) {
  using namespace capi_callback_rigs;
  size_t runs = 0, not_made = 0;
  for (const CallbackCase& c : callback_cases()) {
    for (const Release& rel : releases()) {
      SCOPED_TRACE(std::string(c.name) + " callback, releasing " + rel.name);
      Reached here;
      reached = &here;
      CallbackRig r(c.optimising, c.options);
      ASSERT_FALSE(ZELK_ERROR_ENV(r.env));
      if (c.install) c.install(r);
      // An earlier decision, for its model; its callbacks run nothing.
      ASSERT_NE(zelk_solve(r.env), ZELK_UNKNOWN) << zelk_last_error_message(r.env);
      const bool made = rel.make(r);
      r.fired = 0;
      r.pareto_points = 0;
      if (!made) {
        ++not_made;
        reached = nullptr;
        continue;
      }
      ++runs;
      std::string seen = "not run";
      r.nested = [&] {
        const std::string before = message_of(r.env);
        rel.release(r);
        const std::string after = message_of(r.env);
        seen = after == before ? "" : after;
      };
      ASSERT_EQ(zelk_push_backtrack_point(r.env), 0);
      c.run(r);
      EXPECT_GE(r.fired, 1);
      EXPECT_EQ(seen, rel.refusal);
      ASSERT_EQ(zelk_pop_backtrack_point(r.env), 0) << zelk_last_error_message(r.env);
      expect_usable(r.env);
      zelk_destroy_model_iterator(here.of_model);
      zelk_destroy_model(here.model);
      zelk_destroy_objective_iterator(here.objectives);
      zelk_destroy_pareto_model_handler(here.idle_handler);
      zelk_destroy_env(here.sharer);
      zelk_destroy_env(here.other);
      zelk_destroy_config(here.config);
      reached = nullptr;
    }
  }
  std::cout << callback_cases().size() << " kinds of callback, " << releases().size()
            << " releases: " << runs << " runs, " << not_made
            << " where the rig makes no such handle\n";
}

}  // namespace capi_dependency_table
