#include "solver/opt/bv_engines.hpp"

#include "solver/base/bvnumber.hpp"
#include "solver/base/configuration.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/objectives/bv_opt_search.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/model_store.hpp"

namespace zelk::opt {

namespace {

bool is_bv_objective(const TermManager* tm, const OptSearch* s) {
  unsigned long w = 0;
  return tm->is_bv_type(TermManager::sort_of(s->get_objective()->get_term()), &w);
}

// Pops back to the depth an engine was entered at, however it is left.
class DepthGuard {
 public:
  explicit DepthGuard(OptContext* c) : context_(c), depth_(c->opt_num_backtrack_points()) {}
  ~DepthGuard() {
    try {
      pop();
    } catch (...) {
      // The error that left the engine is the one the caller must see.
    }
  }
  void pop() {
    while (context_->opt_num_backtrack_points() > depth_) context_->opt_pop_backtrack_point();
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  OptContext* context_;
  int depth_;
};

}  // namespace

// ---- Bit by bit ------------------------------------------------------------------

OBVBSEngine::OBVBSEngine(OptContext* context) : Engine(context) {}

OBVBSEngine::~OBVBSEngine() = default;

void OBVBSEngine::reset() { reset_model(); }

bool OBVBSEngine::should_handle(Range position) const {
  return context_->opt_config()->theory.bv.opt_engine == 2 && is_bv_objective(tm_, *position);
}

int OBVBSEngine::check(Range begin, Range end) {
  (void)end;
  if (!context_->opt_config()->debug.solver_enabled) return -1;
  DepthGuard guard(context_);
  reset_model();
  try {
    context_->opt_push_backtrack_point();
    const int r = do_obvbs_search(begin);
    context_->opt_pop_backtrack_point();
    reset_model();
    return r;
  } catch (const TerminationTest::terminated&) {
    // The best model found so far stays the environment's (installed after
    // the pops, which drop the environment's model).
    try {
      guard.pop();
      if (saved_model() != nullptr) restore_model();
    } catch (...) {
      // The termination is what the caller must see.
    }
    reset_model();
    throw;
  } catch (...) {
    reset_model();
    throw;
  }
}

std::size_t OBVBSEngine::do_init_search(const BvObjective* objective,
                                        std::vector<const Term_*>& attractors,
                                        std::vector<bool>& values) {
  const Term_* t = objective->get_cost();
  const std::size_t w = objective->get_width();
  const QNumber& g = objective->get_goal_value();
  const Term_* one = tm_->make_bv_number(1, 1);
  attractors.clear();
  values.clear();
  const Term_* f = tm_->true_term;
  const TerminationTest* stop = context_->opt_termination_test();
  for (std::size_t k = w; k-- > 0;) {
    // The conjunction grows by one bit each time: over a wide objective
    // building it takes long enough that a stop must be heard inside.
    if (stop != nullptr && k % 256 == 0) (*stop)();
    const Term_* a = tm_->make_constant(
        tm_->make_unique_symbol(".obvbs_attr_" + std::to_string(k), tm_->bool_type));
    const Term_* e = tm_->make_equal(tm_->make_bv_extract(k, k, t), one);
    // a <-> e, one term per statement so that term ids (and with them the
    // search) do not depend on the compiler's order of argument evaluation.
    const Term_* a_implies_e = tm_->make_or(tm_->make_not(a), e);
    const Term_* e_implies_a = tm_->make_or(a, tm_->make_not(e));
    f = tm_->make_and(f, tm_->make_and(a_implies_e, e_implies_a));
    attractors.push_back(a);
    values.push_back(BVNumber::test_bit(g, k));
  }
  context_->opt_assert_formula(f);
  return w;
}

void OBVBSEngine::do_set_polarity_and_branching(const std::vector<const Term_*>& attractors,
                                                const std::vector<bool>& values,
                                                std::size_t from) {
  const Configuration::Theory::Bv& bv = context_->opt_config()->theory.bv;
  if (!bv.opt_polarity && !bv.opt_branch_preference) return;
  for (std::size_t k = from; k < attractors.size(); ++k) {
    if (bv.opt_polarity) {
      context_->opt_add_preferred_for_branching(attractors[k], values[k]);
    } else {
      context_->opt_prefer_for_branching(attractors[k]);
    }
  }
  // Without branching preference only the preferred phases stay.
  if (!bv.opt_branch_preference) context_->opt_clear_preferred_for_branching();
}

const Term_* OBVBSEngine::get_model_value(const Term_* term) {
  ModelStore* m = context_->opt_current_model();
  return m != nullptr ? m->get_value(term) : nullptr;
}

void OBVBSEngine::save_current_model() { save_model(context_->opt_current_model()); }

void OBVBSEngine::restore_model() { context_->opt_install_model(saved_model()); }

bool OBVBSEngine::do_store_solution(OptSearch* search, const Term_* term) {
  search->candidate_optimum_store(get_model_value(term));
  search->search_step_sat(false);
  return search->search_should_continue();
}

int OBVBSEngine::do_obvbs_search(Range position) {
  OptSearch* s = *position;
  const auto* objective = static_cast<const BvObjective*>(s->get_objective());
  std::vector<const Term_*> attractors;
  std::vector<bool> values;
  const std::size_t n = do_init_search(objective, attractors, values);
  s->search_start();
  do_set_polarity_and_branching(attractors, values, 0);
  int r = context_->opt_check();
  if (r == -1) return -1;
  if (r == 0) {
    s->search_step_unsat();
    return 0;
  }
  save_current_model();
  if (!do_store_solution(s, objective->get_term())) return 1;
  std::vector<TheoryLit> assumptions;
  assumptions.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const bool m = get_model_value(attractors[k]) == tm_->true_term;
    if (m == values[k]) {
      assumptions.emplace_back(attractors[k], !m);
      continue;
    }
    assumptions.emplace_back(attractors[k], !values[k]);
    do_set_polarity_and_branching(attractors, values, k);
    r = context_->opt_check_with_assumptions(assumptions);
    if (r == 0) {
      assumptions.back() = TheoryLit(attractors[k], !m);
      restore_model();
    } else if (r == 1) {
      save_current_model();
      if (!do_store_solution(s, objective->get_term())) return 1;
    } else if (r == -1) {
      return -1;
    }
  }
  s->search_step_unsat();
  return 1;
}

// ---- Weak assumptions --------------------------------------------------------------

OBVWAEngine::OBVWAEngine(OptContext* context) : Engine(context) {}

OBVWAEngine::~OBVWAEngine() = default;

bool OBVWAEngine::should_handle(Range position) const {
  return context_->opt_config()->theory.bv.opt_engine == 1 && is_bv_objective(tm_, *position);
}

namespace {

// Puts "opt.strategy" back however the engine is left.
class StrategyGuard {
 public:
  explicit StrategyGuard(Configuration* c) : config_(c), saved_(c->dpll.opt_strategy) {}
  ~StrategyGuard() { config_->dpll.opt_strategy = saved_; }
  StrategyGuard(const StrategyGuard&) = delete;
  StrategyGuard& operator=(const StrategyGuard&) = delete;

 private:
  Configuration* config_;
  int saved_;
};

}  // namespace

int OBVWAEngine::check(Range begin, Range end) {
  (void)end;
  // The strategy guard goes first on the way out: the strategy is back
  // before the pops run.
  DepthGuard guard(context_);
  StrategyGuard strategy(context_->opt_config());
  context_->opt_push_backtrack_point();
  context_->opt_config()->dpll.opt_strategy = OptSearch::strategy_lin;
  const int r = do_obvwa_search(begin);
  context_->opt_pop_backtrack_point();
  return r;
}

int OBVWAEngine::do_obvwa_search(Range position) {
  OptSearch* s = *position;
  context_->opt_clear_preferred_for_branching();
  DpllSolver* dpll = context_->opt_dpll();
  dpll->optimization_set(position, position + 1);
  // The SAT engine holds the range only for this engine's checks.
  struct Unset {
    DpllSolver* d;
    ~Unset() { d->optimization_unset(); }
  } unset{dpll};
  context_->opt_push_backtrack_point();
  s->search_impose_limit_on_sat_steps(1);
  int r = context_->opt_check();
  s->search_impose_limit_on_sat_steps(0);
  if (r == 1 && s->search_should_continue()) {
    // The first model follows the objective's preferred bits, but it is an
    // optimum only when the SAT engine decided those bits first and no
    // other engine decided for them (the lazy solver's private engine
    // sees the main engine's choices as fixed). Claiming it would risk a
    // wrong optimum, so linear steps from it prove or improve it; when the
    // preferences did find the optimum, the first of them is unsatisfiable.
    dpll->optimization_set(position, position + 1);
    if (context_->opt_check() == -1) r = -1;
  } else if (r == 0 && s->search_should_continue()) {
    s->search_step_unsat();
  }
  context_->opt_pop_backtrack_point();
  return r;
}

}  // namespace zelk::opt
