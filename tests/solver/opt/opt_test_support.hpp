// An optimising environment whose objectives the tests drive themselves,
// and a small driver that runs one search step by step with the cut of
// each step asserted inside a backtrack point.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "solver/api/opt_environment.hpp"
#include "solver/objectives/la_opt_search.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/terms/term_manager.hpp"

namespace opttest {

// Drops the creator's reference to a search.
struct SearchRelease {
  void operator()(zelk::opt::OptSearch* s) const { zelk::opt::OptSearch::release(s); }
};
using LaSearchPtr = std::unique_ptr<zelk::opt::LaOptSearch, SearchRelease>;

struct OptFixture {
  explicit OptFixture(void (*setup)(zelk::Configuration&) = nullptr) {
    config.model_generation = true;
    if (setup != nullptr) setup(config);
    env = std::make_unique<zelk::opt::OptEnvironment>(&config, config.debug.api_call_trace != 0);
    tm = env->get_term_manager();
    ctx = env.get();
  }
  const zelk::Term_* var(const std::string& name, bool is_int) {
    return tm->make_constant(env->declare_function(name, is_int ? tm->int_type : tm->real_type));
  }
  const zelk::Term_* num(long n) { return tm->make_number(zelk::QNumber(n)); }
  const zelk::Term_* num(long n, long d) { return tm->make_number(zelk::QNumber(n, d)); }
  // A search over `term` itself as its cost term (no definition needed).
  zelk::opt::LaOptSearch* search(const zelk::Term_* term, bool maximize) {
    using zelk::opt::Objective;
    // The objective must survive top-level propagation as a term of its own.
    if (zelk::ToplevelPropagator* p = env->get_toplevel_propagator()) p->set_protected(term);
    auto* o = new zelk::opt::LaObjective(maximize ? Objective::maximize : Objective::minimize,
                                         term, term, tm->true_term);
    return new zelk::opt::LaOptSearch(ctx, o);
  }

  zelk::Configuration config;
  std::unique_ptr<zelk::opt::OptEnvironment> env;
  zelk::TermManager* tm;
  zelk::opt::OptContext* ctx;
};

// Every asserted formula evaluates to true in the model of the last
// satisfiable check: the check of a satisfiable answer with models on.
inline void expect_model_satisfies_assertions(zelk::Environment& env) {
  std::vector<const zelk::Term_*> asserted;
  env.get_asserted_formulas(asserted);
  const zelk::Term_* true_term = env.get_term_manager()->true_term;
  for (const zelk::Term_* f : asserted) {
    EXPECT_EQ(env.get_model_value(f), true_term) << f->to_shallow_str();
  }
}

// Runs `s` to its end: each step's cuts go into a backtrack point of their
// own, as an engine outside the SAT search would impose them.
inline void drive(zelk::Environment& env, zelk::opt::OptSearch& s) {
  using zelk::opt::OptSearch;
  zelk::TermManager* tm = env.get_term_manager();
  if (s.search_should_start()) s.search_start();
  while (s.search_should_continue()) {
    const OptSearch::search_step k = s.search_propose_next_step();
    s.search_step_start(k);
    env.push_backtrack_point();
    const zelk::Term_* cuts[] = {s.search_get_linear_step_term(false),
                                 s.search_get_binary_step_term(false)};
    for (const zelk::Term_* c : cuts) {
      if (c != tm->true_term) env.assert_formula(c);
    }
    const int r = env.check();
    if (r == 1) {
      expect_model_satisfies_assertions(env);
      zelk::ModelStore* m = env.build_model_store(false);
      s.candidate_optimum_store(m->get_value(s.get_objective()->get_cost()));
      zelk::ModelStore::release(m);
      s.search_step_sat(false);
    } else if (k == OptSearch::binary) {
      s.search_step_unsat_pivot();
    } else {
      s.search_step_unsat();
    }
    env.pop_backtrack_point();
  }
}

}  // namespace opttest
