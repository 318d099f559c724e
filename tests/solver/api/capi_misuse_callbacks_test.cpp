// Calls made from inside each callback the C interface offers (all-SAT,
// diversification, termination test, visit, core extractor, Pareto handler,
// external MaxSAT and SAT engines): the ones that decide or change their
// environment are refused with a message, terms built there are checked as
// at the top level, the outer call answers right, and the environment keeps
// working. Then optimisations that give up, which must say why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "lintova.h"
#include "optilintova.h"
#include "test_maxsat.hpp"

namespace capi_misuse_callbacks {

// A complete SAT engine for the external-engine slot, by enumeration over its
// few variables: right on the Boolean problems below, so the answers after
// the callback's calls can be judged.
struct EnumeratingSat {
  struct Record {
    zelk_external_dpll_engine rec;
    EnumeratingSat* self;
  };
  Record record{};
  int vars = 0;
  std::vector<std::vector<int>> clauses;
  std::vector<bool> model;
  std::function<void()> on_solve;

  EnumeratingSat() {
    record.self = this;
    zelk_external_dpll_engine& r = record.rec;
    r.new_var = [](zelk_external_dpll_engine* s, int, int) {
      of(s).model.push_back(false);
      return ++of(s).vars;
    };
    r.set_decision_var = [](zelk_external_dpll_engine*, int, int) { return 0; };
    r.set_frozen = [](zelk_external_dpll_engine*, int, int) { return 0; };
    r.add_clause = [](zelk_external_dpll_engine* s, int* lits, int, int) {
      std::vector<int> c;
      for (int* l = lits; *l != 0; ++l) c.push_back(*l);
      of(s).clauses.push_back(c);
      return 0;
    };
    r.solve = [](zelk_external_dpll_engine* s, int* assumptions, int** answer) {
      return of(s).solve(assumptions, answer);
    };
    r.model_value = [](zelk_external_dpll_engine* s, int v) {
      return of(s).model[static_cast<size_t>(v - 1)] ? 1 : 0;
    };
    r.enqueue_assignment = [](zelk_external_dpll_engine*, int) { return 0; };
    r.remove_clauses_containing = [](zelk_external_dpll_engine* s, int v) {
      std::erase_if(of(s).clauses, [v](const std::vector<int>& c) {
        return std::find(c.begin(), c.end(), v) != c.end() ||
               std::find(c.begin(), c.end(), -v) != c.end();
      });
      return 0;
    };
    r.reset = [](zelk_external_dpll_engine* s) {
      of(s).clauses.clear();
      return 0;
    };
    r.set_callback = [](zelk_external_dpll_engine*, zelk_dpll_callback) { return 0; };
  }
  EnumeratingSat(const EnumeratingSat&) = delete;
  EnumeratingSat& operator=(const EnumeratingSat&) = delete;
  static EnumeratingSat& of(zelk_external_dpll_engine* s) {
    return *reinterpret_cast<Record*>(s)->self;
  }

  int solve(const int* assumptions, int** answer) {
    static int no_literals[1] = {0};
    *answer = no_literals;
    if (on_solve) on_solve();
    auto holds = [](std::uint64_t m, int l) {
      const bool v = ((m >> ((l > 0 ? l : -l) - 1)) & 1) != 0;
      return l > 0 ? v : !v;
    };
    EXPECT_LT(vars, 20);
    for (std::uint64_t m = 0; m < (std::uint64_t{1} << vars); ++m) {
      bool ok = true;
      for (const int* a = assumptions; ok && *a != 0; ++a) ok = holds(m, *a);
      for (const std::vector<int>& c : clauses) {
        if (!ok) break;
        ok = std::any_of(c.begin(), c.end(), [&](int l) { return holds(m, l); });
      }
      if (!ok) continue;
      for (int v = 0; v < vars; ++v) model[static_cast<size_t>(v)] = ((m >> v) & 1) != 0;
      return 1;
    }
    return 0;
  }
};

// The tests' MaxSAT engine behind a record of its own, which runs a hook
// before each solve.
struct HookedMaxSat {
  struct Record {
    zelk_ext_maxsat_callbacks callbacks;
    HookedMaxSat* self;
  };
  Record record{};
  testmaxsat::TestMaxSat inner;
  std::function<void()> on_solve;

  HookedMaxSat() {
    record.self = this;
    record.callbacks.add_soft_clause = [](zelk_ext_maxsat_callbacks* r, int* lits, std::int64_t w) {
      zelk_ext_maxsat_callbacks* in = of(r).inner.callbacks();
      return in->add_soft_clause(in, lits, w);
    };
    record.callbacks.add_hard_clause = [](zelk_ext_maxsat_callbacks* r, int* lits, int flag) {
      zelk_ext_maxsat_callbacks* in = of(r).inner.callbacks();
      return in->add_hard_clause(in, lits, flag);
    };
    record.callbacks.solve = [](zelk_ext_maxsat_callbacks* r) {
      if (of(r).on_solve) of(r).on_solve();
      zelk_ext_maxsat_callbacks* in = of(r).inner.callbacks();
      return in->solve(in);
    };
    record.callbacks.get_model_value = [](zelk_ext_maxsat_callbacks* r, int v) {
      zelk_ext_maxsat_callbacks* in = of(r).inner.callbacks();
      return in->get_model_value(in, v);
    };
  }
  HookedMaxSat(const HookedMaxSat&) = delete;
  HookedMaxSat& operator=(const HookedMaxSat&) = delete;
  static HookedMaxSat& of(zelk_ext_maxsat_callbacks* r) {
    return *reinterpret_cast<Record*>(r)->self;
  }
};

// One environment with what every callback below needs; the callback runs
// `nested` the first time it is called.
struct CallbackRig {
  CallbackRig(bool optimising, const std::vector<std::pair<const char*, const char*>>& options) {
    zelk_config cfg = zelk_create_config();
    for (auto [name, value] : options) EXPECT_EQ(zelk_set_option(cfg, name, value), 0) << name;
    env = optimising ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    p = constant("p", zelk_get_bool_type(env));
    q = constant("q", zelk_get_bool_type(env));
    x = constant("x", zelk_get_rational_type(env));
    y = constant("y", zelk_get_rational_type(env));
    i = constant("i", zelk_get_integer_type(env));
    j = constant("j", zelk_get_integer_type(env));
  }
  ~CallbackRig() {
    zelk_destroy_objective(env, objective);
    zelk_destroy_env(env);
    // Installed handlers and engines outlive their installation.
    zelk_destroy_pareto_model_handler(handler);
    zelk_destroy_ext_maxsat_engine(maxsat_engine);
  }
  CallbackRig(const CallbackRig&) = delete;
  CallbackRig& operator=(const CallbackRig&) = delete;

  zelk_term constant(const char* name, zelk_type t) {
    return zelk_make_constant(env, zelk_declare_function(env, name, t));
  }
  zelk_term number(int v) { return zelk_make_int_number(env, v); }
  void fire() {
    if (fired++ == 0 && nested) nested();
  }

  zelk_env env{};
  zelk_term p{}, q{}, x{}, y{}, i{}, j{};
  zelk_objective objective{};
  zelk_pareto_model_handler handler{};
  zelk_ext_maxsat_engine maxsat_engine{};
  HookedMaxSat maxsat;
  EnumeratingSat sat;
  std::function<void()> nested;
  int fired = 0;
  int pareto_points = 0;
};

CallbackRig& rig_of(void* data) { return *static_cast<CallbackRig*>(data); }

int allsat_callback(zelk_term*, int, void* data) {
  rig_of(data).fire();
  return 1;
}
int diversify_callback(zelk_model_iterator, void* data) {
  rig_of(data).fire();
  return 1;
}
int termination_callback(void* data) {
  rig_of(data).fire();
  return 0;
}
zelk_visit_status visit_callback(zelk_env, zelk_term, int, void* data) {
  rig_of(data).fire();
  return ZELK_VISIT_CONTINUE;
}
int core_extractor(int*, int*, size_t*, void* data) {
  rig_of(data).fire();
  return 0;
}
int pareto_callback(zelk_objective_iterator, zelk_model_iterator, void* data) {
  ++rig_of(data).pareto_points;
  rig_of(data).fire();
  return 1;
}
int allsat_continue(zelk_term*, int, void*) { return 1; }
int diversify_continue(zelk_model_iterator, void*) { return 1; }

// A callback the interface offers: `install` (before anything is asserted)
// puts it in place, `run` (inside a backtrack point) makes the call that
// calls it and checks that call's answer.
struct CallbackCase {
  const char* name;
  bool optimising;
  std::vector<std::pair<const char*, const char*>> options;
  std::function<void(CallbackRig&)> install;
  std::function<void(CallbackRig&)> run;
};

std::vector<CallbackCase> callback_cases() {
  return {
      {"all-SAT",
       false,
       {},
       nullptr,
       [](CallbackRig& r) {
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_or(r.env, r.p, r.q)), 0);
         zelk_term important[] = {r.p};
         EXPECT_EQ(zelk_all_sat(r.env, important, 1, allsat_callback, &r), 2);
       }},
      {"diversification",
       false,
       {{"model_generation", "true"}},
       nullptr,
       [](CallbackRig& r) {
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_or(r.env, r.p, r.q)), 0);
         zelk_term terms[] = {r.p};
         EXPECT_EQ(zelk_solve_diversify(r.env, terms, 1, diversify_callback, &r), 2);
       }},
      {"termination test",
       false,
       {},
       [](CallbackRig& r) {
         ASSERT_EQ(zelk_set_termination_test(r.env, termination_callback, &r), 0);
       },
       [](CallbackRig& r) {
         // 2 <= x*x and x*y <= x: the non-linear search polls the test.
         zelk_term xx = zelk_make_times(r.env, r.x, r.x);
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_leq(r.env, r.number(2), xx)), 0);
         zelk_term xy = zelk_make_times(r.env, r.x, r.y);
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_leq(r.env, xy, r.x)), 0);
         EXPECT_EQ(zelk_solve(r.env), ZELK_SAT);
       }},
      {"visit",
       false,
       {},
       nullptr,
       [](CallbackRig& r) {
         EXPECT_EQ(zelk_visit_term(r.env, zelk_make_or(r.env, r.p, r.q), visit_callback, &r), 0);
       }},
      {"unsat core extractor",
       false,
       {{"unsat_core_generation", "1"}},
       nullptr,
       [](CallbackRig& r) {
         ASSERT_EQ(zelk_assert_formula(r.env, r.p), 0);
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_not(r.env, r.p)), 0);
         ASSERT_EQ(zelk_solve(r.env), ZELK_UNSAT);
         size_t n = 0;
         zelk_term* core = zelk_get_unsat_core_ext(r.env, &n, core_extractor, &r);
         ASSERT_NE(core, nullptr) << zelk_last_error_message(r.env);
         // The extractor handed every clause's group back: both formulas.
         EXPECT_EQ(n, 2u);
         zelk_free(core);
       }},
      {"Pareto model handler",
       true,
       {{"model_generation", "true"}, {"opt.priority", "par"}, {"opt.par.mode", "callback"}},
       [](CallbackRig& r) {
         r.handler = zelk_create_pareto_model_handler(pareto_callback, &r);
         ASSERT_EQ(zelk_set_pareto_model_handler(r.env, r.handler), 0);
       },
       [](CallbackRig& r) {
         // 0 <= i, 0 <= j, i + j <= 3, both maximised: four points.
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_leq(r.env, r.number(0), r.i)), 0);
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_leq(r.env, r.number(0), r.j)), 0);
         ASSERT_EQ(zelk_assert_formula(
                       r.env, zelk_make_leq(r.env, zelk_make_plus(r.env, r.i, r.j), r.number(3))),
                   0);
         r.objective = zelk_make_maximize(r.env, r.i);
         zelk_objective second = zelk_make_maximize(r.env, r.j);
         ASSERT_EQ(zelk_assert_objective(r.env, r.objective), 0);
         ASSERT_EQ(zelk_assert_objective(r.env, second), 0);
         zelk_destroy_objective(r.env, second);
         EXPECT_EQ(zelk_solve(r.env), ZELK_SAT) << zelk_last_error_message(r.env);
         EXPECT_EQ(r.pareto_points, 4);
       }},
      {"external MaxSAT engine",
       true,
       {{"model_generation", "true"}, {"opt.maxsmt_engine", "ext"}},
       [](CallbackRig& r) {
         r.maxsat.on_solve = [&r] { r.fire(); };
         r.maxsat_engine = zelk_create_ext_maxsat_engine(&r.maxsat.record.callbacks);
         ASSERT_EQ(zelk_set_ext_maxsat_engine(r.env, r.maxsat_engine), 0);
       },
       [](CallbackRig& r) {
         // p or q, with a cost of 1 for each that holds: the optimum is 1.
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_or(r.env, r.p, r.q)), 0);
         ASSERT_EQ(zelk_assert_soft_formula(r.env, zelk_make_not(r.env, r.p), r.number(1), "s"), 0);
         ASSERT_EQ(zelk_assert_soft_formula(r.env, zelk_make_not(r.env, r.q), r.number(1), "s"), 0);
         r.objective =
             zelk_make_minimize(r.env, zelk_make_constant(r.env, zelk_find_decl(r.env, "s")));
         ASSERT_EQ(zelk_assert_objective(r.env, r.objective), 0);
         EXPECT_EQ(zelk_solve(r.env), ZELK_SAT) << zelk_last_error_message(r.env);
         zelk_term optimum = zelk_objective_value_term(r.env, r.objective, ZELK_OPTIMUM,
                                                       zelk_term{nullptr}, zelk_term{nullptr});
         EXPECT_EQ(term_text(optimum), "1");
       }},
      {"external SAT engine",
       false,
       {},
       [](CallbackRig& r) {
         r.sat.on_solve = [&r] { r.fire(); };
         ASSERT_EQ(zelk_set_external_dpll_engine(r.env, &r.sat.record.rec), 0);
       },
       [](CallbackRig& r) {
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_or(r.env, r.p, r.q)), 0);
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_not(r.env, r.p)), 0);
         EXPECT_EQ(zelk_solve(r.env), ZELK_SAT) << zelk_last_error_message(r.env);
       }},
  };
}

std::string inside(const char* function) {
  return std::string(function) +
         " is not allowed inside a callback of another call on the same environment";
}

// A call made from inside a callback: `call` answers whether it gave its
// error value, `message` is the one it must leave.
struct NestedCall {
  const char* name;
  bool optimising;  // only on an optimising environment
  std::function<bool(CallbackRig&)> call;
  std::string message;
};

std::vector<NestedCall> nested_calls() {
  return {
      {"zelk_solve", false, [](CallbackRig& r) { return zelk_solve(r.env) == ZELK_UNKNOWN; },
       inside("zelk_solve")},
      {"zelk_solve_with_assumptions", false,
       [](CallbackRig& r) {
         zelk_term a[] = {r.p};
         return zelk_solve_with_assumptions(r.env, a, 1) == ZELK_UNKNOWN;
       },
       inside("zelk_solve_with_assumptions")},
      {"zelk_all_sat", false,
       [](CallbackRig& r) {
         zelk_term a[] = {r.p};
         return zelk_all_sat(r.env, a, 1, allsat_continue, nullptr) == -1;
       },
       inside("zelk_all_sat")},
      {"zelk_solve_diversify", false,
       [](CallbackRig& r) {
         zelk_term a[] = {r.p};
         return zelk_solve_diversify(r.env, a, 1, diversify_continue, nullptr) == -1;
       },
       inside("zelk_solve_diversify")},
      {"zelk_assert_formula", false,
       [](CallbackRig& r) { return zelk_assert_formula(r.env, r.q) == -1; },
       inside("zelk_assert_formula")},
      {"zelk_push_backtrack_point", false,
       [](CallbackRig& r) { return zelk_push_backtrack_point(r.env) == -1; },
       inside("zelk_push_backtrack_point")},
      {"zelk_pop_backtrack_point", false,
       [](CallbackRig& r) { return zelk_pop_backtrack_point(r.env) == -1; },
       inside("zelk_pop_backtrack_point")},
      {"zelk_reset_env", false, [](CallbackRig& r) { return zelk_reset_env(r.env) == -1; },
       inside("zelk_reset_env")},
      {"zelk_gc_env", false, [](CallbackRig& r) { return zelk_gc_env(r.env, nullptr, 0) == -1; },
       inside("zelk_gc_env")},
      {"zelk_simplify", false,
       [](CallbackRig& r) {
         return ZELK_ERROR_TERM(zelk_simplify(r.env, zelk_make_and(r.env, r.p, r.q), nullptr, 0));
       },
       inside("zelk_simplify")},
      {"zelk_add_preferred_for_branching", false,
       [](CallbackRig& r) { return zelk_add_preferred_for_branching(r.env, r.p, 1) == -1; },
       inside("zelk_add_preferred_for_branching")},
      {"zelk_get_unsat_core", false,
       [](CallbackRig& r) {
         size_t n = 0;
         return zelk_get_unsat_core(r.env, &n) == nullptr;
       },
       inside("zelk_get_unsat_core")},
      {"zelk_create_itp_group", false,
       [](CallbackRig& r) { return zelk_create_itp_group(r.env) == -1; },
       inside("zelk_create_itp_group")},
      {"zelk_get_interpolant", false,
       [](CallbackRig& r) {
         const int a[] = {0};
         return ZELK_ERROR_TERM(zelk_get_interpolant(r.env, a, 1));
       },
       inside("zelk_get_interpolant")},
      {"zelk_set_external_dpll_engine", false,
       [](CallbackRig& r) { return zelk_set_external_dpll_engine(r.env, &r.sat.record.rec) == -1; },
       inside("zelk_set_external_dpll_engine")},
      {"zelk_destroy_env", false,
       [](CallbackRig& r) {
         zelk_destroy_env(r.env);
         return true;
       },
       "zelk_destroy_env is not allowed inside a callback of a call on the same environment"},
      // Terms built inside a callback are checked as at the top level.
      {"ill-typed term", false,
       [](CallbackRig& r) { return ZELK_ERROR_TERM(zelk_make_plus(r.env, r.p, r.x)); },
       "type error. term p has type Bool, but Real was expected. (make_plus)"},
      {"zelk_assert_objective", true,
       [](CallbackRig& r) {
         zelk_objective o = zelk_make_minimize(r.env, r.x);
         const bool refused = zelk_assert_objective(r.env, o) == -1;
         zelk_destroy_objective(r.env, o);
         return refused;
       },
       inside("zelk_assert_objective")},
      {"zelk_assert_soft_formula", true,
       [](CallbackRig& r) {
         return zelk_assert_soft_formula(r.env, r.p, r.number(2), "other") == -1;
       },
       inside("zelk_assert_soft_formula")},
      {"zelk_load_objective_model", true,
       [](CallbackRig& r) { return zelk_load_objective_model(r.env, r.objective) == -1; },
       inside("zelk_load_objective_model")},
      {"zelk_set_opt_priority", true,
       [](CallbackRig& r) { return zelk_set_opt_priority(r.env, ZELK_LEX) == -1; },
       inside("zelk_set_opt_priority")},
      {"zelk_unset_pareto_model_handler", true,
       [](CallbackRig& r) { return zelk_unset_pareto_model_handler(r.env) == -1; },
       inside("zelk_unset_pareto_model_handler")},
      {"zelk_unset_ext_maxsat_engine", true,
       [](CallbackRig& r) { return zelk_unset_ext_maxsat_engine(r.env) == -1; },
       inside("zelk_unset_ext_maxsat_engine")},
  };
}

TEST(CapiCallbackCalls, CallsThatDecideOrChangeTheirEnvironmentAreRefusedInsideEveryCallback) {
  for (const CallbackCase& c : callback_cases()) {
    for (const NestedCall& n : nested_calls()) {
      if (n.optimising && !c.optimising) continue;
      SCOPED_TRACE(std::string(c.name) + " callback calling " + n.name);
      CallbackRig r(c.optimising, c.options);
      ASSERT_FALSE(ZELK_ERROR_ENV(r.env));
      if (c.install) c.install(r);
      bool refused = false;
      std::string message;
      r.nested = [&] {
        refused = n.call(r);
        message = zelk_last_error_message(r.env);
      };
      ASSERT_EQ(zelk_push_backtrack_point(r.env), 0);
      c.run(r);
      EXPECT_GE(r.fired, 1);
      EXPECT_TRUE(refused);
      EXPECT_EQ(message, n.message);
      // The outer call answered; the environment is whole.
      ASSERT_EQ(zelk_pop_backtrack_point(r.env), 0) << zelk_last_error_message(r.env);
      expect_usable(r.env);
    }
  }
}

// A call that only reads, made from inside a callback: `call` answers
// whether it gave an answer it may give there. What exists mid-call (a
// model, a proof) depends on the callback, so a model or proof query may
// also fail with its own message; none is refused as a nested call.
struct ReadingCall {
  const char* name;
  bool optimising;
  std::function<bool(CallbackRig&)> call;
};

// A failure that says why.
bool failed_with_reason(const CallbackRig& r) {
  return !std::string(zelk_last_error_message(r.env)).empty();
}

std::vector<ReadingCall> reading_calls() {
  return {
      {"zelk_get_asserted_formulas", false,
       [](CallbackRig& r) {
         size_t n = 0;
         zelk_term* all = zelk_get_asserted_formulas(r.env, &n);
         zelk_free(all);
         return all != nullptr;
       }},
      {"zelk_get_search_stats", false,
       [](CallbackRig& r) {
         char* text = zelk_get_search_stats(r.env);
         zelk_free(text);
         return text != nullptr;
       }},
      {"zelk_get_theory_lemmas", false,
       [](CallbackRig& r) {
         size_t n = 0;
         zelk_term* lemmas = zelk_get_theory_lemmas(r.env, &n);
         zelk_free(lemmas);
         return lemmas != nullptr;
       }},
      {"zelk_get_unsat_assumptions", false,
       [](CallbackRig& r) {
         size_t n = 0;
         zelk_term* failed = zelk_get_unsat_assumptions(r.env, &n);
         zelk_free(failed);
         return failed != nullptr;
       }},
      {"zelk_to_smtlib2", false,
       [](CallbackRig& r) {
         char* text = zelk_to_smtlib2(r.env, zelk_make_and(r.env, r.p, r.q));
         zelk_free(text);
         return text != nullptr;
       }},
      {"zelk_get_model and zelk_model_eval", false,
       [](CallbackRig& r) {
         zelk_model m = zelk_get_model(r.env);
         if (ZELK_ERROR_MODEL(m)) return failed_with_reason(r);
         zelk_model_eval(m, r.p);
         zelk_destroy_model(m);
         return true;
       }},
      {"zelk_create_model_iterator", false,
       [](CallbackRig& r) {
         zelk_model_iterator it = zelk_create_model_iterator(r.env);
         if (ZELK_ERROR_MODEL_ITERATOR(it)) return failed_with_reason(r);
         zelk_term t{}, v{};
         while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &t, &v) == 0) {
         }
         zelk_destroy_model_iterator(it);
         return true;
       }},
      {"zelk_get_proof_manager", false,
       [](CallbackRig& r) {
         // The null handle while there is no proof (the unsat-core case
         // has one); otherwise its root can be read.
         zelk_proof_manager m = zelk_get_proof_manager(r.env);
         const bool fine = ZELK_ERROR_PROOF_MANAGER(m) || !ZELK_ERROR_PROOF(zelk_get_proof(m));
         zelk_destroy_proof_manager(m);
         return fine;
       }},
      {"zelk_objective_get_search_stats", true,
       [](CallbackRig& r) {
         if (ZELK_ERROR_OBJECTIVE(r.objective)) return true;  // none made yet
         char* text = zelk_objective_get_search_stats(r.env, r.objective);
         zelk_free(text);
         return text != nullptr;
       }},
  };
}

TEST(CapiCallbackCalls, CallsThatOnlyReadAnswerInsideEveryCallback) {
  for (const CallbackCase& c : callback_cases()) {
    for (const ReadingCall& n : reading_calls()) {
      if (n.optimising && !c.optimising) continue;
      SCOPED_TRACE(std::string(c.name) + " callback calling " + n.name);
      CallbackRig r(c.optimising, c.options);
      ASSERT_FALSE(ZELK_ERROR_ENV(r.env));
      if (c.install) c.install(r);
      bool answered = false;
      std::string message;
      r.nested = [&] {
        answered = n.call(r);
        message = zelk_last_error_message(r.env);
      };
      ASSERT_EQ(zelk_push_backtrack_point(r.env), 0);
      c.run(r);
      EXPECT_GE(r.fired, 1);
      EXPECT_TRUE(answered) << message;
      EXPECT_EQ(message.find("inside a callback"), std::string::npos) << message;
      ASSERT_EQ(zelk_pop_backtrack_point(r.env), 0) << zelk_last_error_message(r.env);
      expect_usable(r.env);
    }
  }
}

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
