/*
 * Runs small problems with known answers through the solver, so that a test can tell whether calls
 * made from inside a callback disturb the outer call. Control goes from a case's `run` into the
 * solver, from there to a plain function, back to the CallbackRig through the `data` pointer or an
 * engine's record, and through `fire` to `nested`. The solver side holds raw addresses into the
 * rig, so the rig must stay in place while its environment lives. A user builds the rig from the
 * case's options, sets `nested`, calls `install` where there is one, then `run`.
 */
#pragma once
// One environment per callback the C interface offers (all-SAT,
// diversification, termination test, visit, core extractor, Pareto handler,
// external MaxSAT and SAT engines), with what each needs and a hook that
// runs inside the callback the first time it is called: the rigs of the
// tests of calls made from inside callbacks.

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

namespace capi_callback_rigs {

// A complete SAT engine for the external-engine slot, by enumeration over its
// few variables: right on the Boolean problems below, so the answers after
// the callback's calls can be judged.
struct EnumeratingSat {
  // `rec` must stay the first member: `of` casts the address of `rec` back to the whole Record to
  // reach `self`.
  struct Record {
    zelk_external_dpll_engine rec;
    EnumeratingSat* self;
  };
  Record record{};
  // Variables are numbered 1 to `vars`, which leaves 0 free to end literal lists and lets -v stand
  // for the negation of v.
  int vars = 0;
  std::vector<std::vector<int>> clauses;
  // Entry v - 1 belongs to variable v. Only a satisfiable `solve` writes it, so an unsatisfiable
  // one leaves the previous values.
  std::vector<bool> model;
  std::function<void()> on_solve;

  EnumeratingSat() {
    record.self = this;
    zelk_external_dpll_engine& r = record.rec;
    r.new_var = [](zelk_external_dpll_engine* s, int, int) {
      // Growing the model together with the count keeps model.size() == vars, which `solve` and
      // `model_value` rely on when they index.
      of(s).model.push_back(false);
      return ++of(s).vars;
    };
    // Decision and frozen marks can be ignored, because the enumeration tries full assignments and
    // eliminates no variable.
    r.set_decision_var = [](zelk_external_dpll_engine*, int, int) { return 0; };
    r.set_frozen = [](zelk_external_dpll_engine*, int, int) { return 0; };
    // The literals are copied up to the terminating 0, so the stored clause does not depend on the
    // caller's array after the return.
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
    // Drops a clause when v occurs in it with either sign; the variable itself keeps its number.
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
  // A copy would carry a `self` that still points to the source object, so its callbacks would
  // work on the wrong engine.
  EnumeratingSat(const EnumeratingSat&) = delete;
  EnumeratingSat& operator=(const EnumeratingSat&) = delete;
  static EnumeratingSat& of(zelk_external_dpll_engine* s) {
    return *reinterpret_cast<Record*>(s)->self;
  }

  // Returns 1 with `model` filled, or 0 when no assignment fits. `assumptions` must be a list
  // ended by 0, not null.
  int solve(const int* assumptions, int** answer) {
    // Holds just the terminator, an empty list. It is static because the caller reads it through
    // `answer` after this function has returned.
    static int no_literals[1] = {0};
    *answer = no_literals;
    // The hook comes before `vars` and `clauses` are read, so the search sees whatever state the
    // nested calls leave.
    if (on_solve) on_solve();
    // Bit v - 1 of m is the value of variable v: with m = 2 (binary 10), variable 1 is false and 2
    // is true, so -1 and 2 both hold.
    auto holds = [](std::uint64_t m, int l) {
      const bool v = ((m >> ((l > 0 ? l : -l) - 1)) & 1) != 0;
      return l > 0 ? v : !v;
    };
    // Keeps the enumeration short: 19 variables already mean 524288 assignments.
    EXPECT_LT(vars, 20);
    // For the clauses (1 2) and (-1), m = 0 fails the first, m = 1 the second, and m = 2 gives the
    // model {false, true}. With no variables the loop still runs once, so an empty problem is
    // satisfiable.
    for (std::uint64_t m = 0; m < (std::uint64_t{1} << vars); ++m) {
      bool ok = true;
      for (const int* a = assumptions; ok && *a != 0; ++a) ok = holds(m, *a);
      for (const std::vector<int>& c : clauses) {
        if (!ok) break;
        // An empty clause has no literal that holds, so it rejects every assignment and the answer
        // is 0.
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
  // `callbacks` comes first for the same cast as in EnumeratingSat::Record.
  struct Record {
    zelk_ext_maxsat_callbacks callbacks;
    HookedMaxSat* self;
  };
  Record record{};
  testmaxsat::TestMaxSat inner;
  std::function<void()> on_solve;

  HookedMaxSat() {
    record.self = this;
    // Each forwarder passes `in`, not `r`, as the first argument: the inner engine's functions
    // expect their own record, not this wrapper's.
    record.callbacks.add_soft_clause = [](zelk_ext_maxsat_callbacks* r, int* lits, std::int64_t w) {
      zelk_ext_maxsat_callbacks* in = of(r).inner.callbacks();
      return in->add_soft_clause(in, lits, w);
    };
    record.callbacks.add_hard_clause = [](zelk_ext_maxsat_callbacks* r, int* lits, int flag) {
      zelk_ext_maxsat_callbacks* in = of(r).inner.callbacks();
      return in->add_hard_clause(in, lits, flag);
    };
    record.callbacks.solve = [](zelk_ext_maxsat_callbacks* r) {
      // The hook runs on every solve; limiting the nested calls to one is left to
      // CallbackRig::fire.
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
    // EXPECT, since the ASSERT macros return from the function and cannot be used in a
    // constructor. The options have to be set before the environment is created from the
    // configuration.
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
    // The objective needs a live environment to be destroyed, so it goes first. `maxsat` and `sat`
    // are members, destroyed after this body, so their records outlast the environment that calls
    // them.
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
    // The count goes up before `nested` runs, so a nested call that reaches the same callback
    // again finds 1 and does not recurse.
    if (fired++ == 0 && nested) nested();
  }

  zelk_env env{};
  zelk_term p{}, q{}, x{}, y{}, i{}, j{};
  zelk_objective objective{};
  zelk_pareto_model_handler handler{};
  zelk_ext_maxsat_engine maxsat_engine{};
  HookedMaxSat maxsat;
  EnumeratingSat sat;
  // May be left empty: the callback then only counts, which gives a run without nested calls to
  // compare with.
  std::function<void()> nested;
  // Counts every call, not just the one that ran `nested`; still 0 after `run` means the callback
  // was never reached.
  int fired = 0;
  int pareto_points = 0;
};

// `data` must be the address of the rig itself, as the cases below pass it.
inline CallbackRig& rig_of(void* data) { return *static_cast<CallbackRig*>(data); }

inline int allsat_callback(zelk_term*, int, void* data) {
  rig_of(data).fire();
  // 1 asks for the next model; the case's expected count of 2 depends on it.
  return 1;
}
inline int diversify_callback(zelk_model_iterator, void* data) {
  rig_of(data).fire();
  return 1;
}
inline int termination_callback(void* data) {
  rig_of(data).fire();
  // 0 lets the search go on, which the case needs to reach its satisfiable answer.
  return 0;
}
inline zelk_visit_status visit_callback(zelk_env, zelk_term, int, void* data) {
  rig_of(data).fire();
  return ZELK_VISIT_CONTINUE;
}
// Leaves the arrays and the size as they came, so the core is not reduced.
inline int core_extractor(int*, int*, size_t*, void* data) {
  rig_of(data).fire();
  return 0;
}
inline int pareto_callback(zelk_objective_iterator, zelk_model_iterator, void* data) {
  // Counted outside `fire`, so that points after the first are counted too.
  ++rig_of(data).pareto_points;
  rig_of(data).fire();
  return 1;
}
// These two never touch `data`, so they can serve enumerations started inside a callback without
// firing the rig again.
inline int allsat_continue(zelk_term*, int, void*) { return 1; }
inline int diversify_continue(zelk_model_iterator, void*) { return 1; }

// A callback the interface offers: `install` (before anything is asserted)
// puts it in place, `run` (inside a backtrack point) makes the call that
// calls it and checks that call's answer.
struct CallbackCase {
  const char* name;
  bool optimising;
  std::vector<std::pair<const char*, const char*>> options;
  // Null where the callback is handed over in `run` itself; test it before calling, as calling an
  // empty std::function throws.
  std::function<void(CallbackRig&)> install;
  // A failed ASSERT inside only leaves this function, so the caller has to check for a fatal
  // failure before going on.
  std::function<void(CallbackRig&)> run;
};

inline std::vector<CallbackCase> callback_cases() {
  return {
      {"all-SAT",
       false,
       {},
       nullptr,
       [](CallbackRig& r) {
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_or(r.env, r.p, r.q)), 0);
         zelk_term important[] = {r.p};
         // Models are counted over p alone: p true, and p false with q true, make 2, whatever q
         // does in the first.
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
         // Satisfiable, for instance, with x = 2 and y = 0: 2 <= 4 and 0 <= 2.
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
         // The core belongs to an unsatisfiable answer, so this has to succeed before one is asked
         // for.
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
         // Stored in the rig before it is installed, so the destructor releases it even if the
         // next line fails and returns.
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
         // Kept in the rig for its destructor, while `second` is local and has to be destroyed
         // here.
         r.objective = zelk_make_maximize(r.env, r.i);
         zelk_objective second = zelk_make_maximize(r.env, r.j);
         ASSERT_EQ(zelk_assert_objective(r.env, r.objective), 0);
         ASSERT_EQ(zelk_assert_objective(r.env, second), 0);
         zelk_destroy_objective(r.env, second);
         EXPECT_EQ(zelk_solve(r.env), ZELK_SAT) << zelk_last_error_message(r.env);
         // The points are (0,3), (1,2), (2,1) and (3,0); one such as (1,1) is left out because
         // (1,2) is better. All of them arrive during the single solve above.
         EXPECT_EQ(r.pareto_points, 4);
       }},
      {"external MaxSAT engine",
       true,
       {{"model_generation", "true"}, {"opt.maxsmt_engine", "ext"}},
       [](CallbackRig& r) {
         // Capturing the rig by reference holds because `maxsat` is its member and the rig cannot
         // be copied.
         r.maxsat.on_solve = [&r] { r.fire(); };
         r.maxsat_engine = zelk_create_ext_maxsat_engine(&r.maxsat.record.callbacks);
         ASSERT_EQ(zelk_set_ext_maxsat_engine(r.env, r.maxsat_engine), 0);
       },
       [](CallbackRig& r) {
         // p or q, with a cost of 1 for each that holds: the optimum is 1.
         ASSERT_EQ(zelk_assert_formula(r.env, zelk_make_or(r.env, r.p, r.q)), 0);
         ASSERT_EQ(zelk_assert_soft_formula(r.env, zelk_make_not(r.env, r.p), r.number(1), "s"), 0);
         ASSERT_EQ(zelk_assert_soft_formula(r.env, zelk_make_not(r.env, r.q), r.number(1), "s"), 0);
         // "s" is the id given to both soft formulas, so its declaration is looked up after they
         // are asserted; minimizing that constant minimizes their total cost.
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
         // Only p false with q true satisfies both formulas, so the engine has to find that
         // assignment after the nested calls have run.
         EXPECT_EQ(zelk_solve(r.env), ZELK_SAT) << zelk_last_error_message(r.env);
       }},
  };
}

}  // namespace capi_callback_rigs
