/*
 * Optimises a range of objectives, offering each to the specialised engines first and leaving the
 * unclaimed ones to a generic search on the SAT engine. That generic search is either one check
 * shared by all objectives or a loop that checks one objective at a time and passes its model on
 * to the others. Throughout, a status of 1 means satisfiable, 0 unsatisfiable and -1 unknown. The
 * base engine part holds a counted reference to one saved model and can pop the context back to a
 * given depth.
 */
#include <utility>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/opt/engine.hpp"
#include "solver/opt/fp_engines.hpp"
#include "solver/opt/opt_dpll_solver.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/objectives/opt_search.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/model_store.hpp"

namespace zelk::opt {

OptNotify::~OptNotify() = default;

Engine::Engine(OptContext* context) : context_(context), tm_(context->opt_term_manager()) {}

Engine::~Engine() { reset_model(); }

// Fetches the cached term manager again, so that a changed one in the context is picked up.
void Engine::reset() { tm_ = context_->opt_term_manager(); }

// No exception leaves this method: one thrown while popping ends the loop, and the depth may then
// still be above the one asked for.
void Engine::pop_to(int depth) {
  try {
    while (context_->opt_num_backtrack_points() > depth) context_->opt_pop_backtrack_point();
  } catch (...) {
  }
}

// Gives up the reference to the previous model and takes one on the new model; null just clears
// the field.
void Engine::save_model(ModelStore* model) {
  reset_model();
  saved_ = model;
  if (saved_ != nullptr) saved_->keep();
}

void Engine::reset_model() {
  if (saved_ == nullptr) return;
  ModelStore* m = saved_;
  // Cleared before the release, so the field never points at a model that the release deleted.
  saved_ = nullptr;
  ModelStore::release(m);
}

// ---- Box ------------------------------------------------------------------------

BoxEngine::BoxEngine(OptContext* context)
    : Engine(context),
      random_state_(static_cast<std::uint32_t>(context->opt_config()->random_seed)) {}

BoxEngine::~BoxEngine() = default;

void BoxEngine::reset() { reset_model(); }

void BoxEngine::shuffle_range(Range begin, Range end) {
  // The engine's own sequence (seeded from the configuration) in place of
  // the process-wide one: the order is the same for the same settings.
  const std::size_t n = static_cast<std::size_t>(end - begin);
  // A Fisher-Yates shuffle: element i swaps with one at 0 to i, so for i = 3 the remainder modulo
  // 4 picks j from 0 to 3.
  for (std::size_t i = 1; i < n; ++i) {
    random_state_ = random_state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The high bits are taken because the low bits of a linear congruential sequence repeat after
    // short periods.
    const std::size_t j = static_cast<std::size_t>(random_state_ >> 33) % (i + 1);
    if (i != j) std::swap(begin[i], begin[j]);
  }
}

// Throws when the floating-point mode cannot work with the chosen optimisation engine; objectives
// of other sorts pass unchecked.
void BoxEngine::check_config_is_supported(Range position) const {
  if (!is_fp_objective(tm_, *position)) return;
  const Configuration::Theory::Fp& fp = context_->opt_config()->theory.fp;
  const bool lazy_combined = fp.mode == 0 && fp.bv_combination_enabled;
  const char* refusal = nullptr;
  switch (fp.opt_engine) {
    case 1:
      if (fp.mode != 1) refusal = "OFPBS requires eager FP engine (-theory.fp.mode=1)";
      break;
    case 2:
      if (lazy_combined) {
        refusal =
            "OFPBLS with lazy FP engine is supported only when bv combination disabled "
            "(-theory.fp.bv_combination_enabled=False)";
      } else if (fp.mode == 2) {
        refusal = "OFPBLS is not supported with the ACDCL FP T-Solver.";
      }
      break;
    case 0:
      if (lazy_combined) {
        refusal =
            "OMT-based optimization with lazy FP engine is supported only when bv combination "
            "disabled (-theory.fp.bv_combination_enabled=False)";
      } else if (fp.mode == 2) {
        refusal = "OMT-based optimization is not supported with the ACDCL FP T-Solver.";
      }
      break;
    default:
      break;
  }
  if (refusal != nullptr) throw Exception(refusal, true);
}

int BoxEngine::check(Range begin, Range end) {
  if (!context_->opt_config()->debug.solver_enabled) return -1;
  reset_model();
  const int status = do_box_search(begin, end);
  // Leaves the first objective's model loaded, whatever the other objectives gave.
  if (begin != end && (*begin)->search_was_sat()) context_->load_objective_model(*begin, false);
  reset_model();
  return status;
}

// Walks the objectives in order, then runs the generic search once if some objective found no
// claimant, and merges all the answers into one status.
int BoxEngine::do_box_search(Range begin, Range end) {
  if (begin == end) return -1;
  bool dispatching = true;
  int last = -1;
  bool any_sat = false;
  bool any_unknown = false;
  bool any_unsat = false;
  bool needs_generic = false;
  for (Range p = begin; p != end; ++p) {
    OptSearch* s = *p;
    if (!dispatching) {
      // A search has to be started before it can be closed as unsatisfiable.
      s->search_start();
      s->search_step_unsat();
      continue;
    }
    if (!s->search_should_start() || !s->theory_solver_enabled()) {
      dispatching = true;
      continue;
    }
    check_config_is_supported(p);
    Engine* claimant = nullptr;
    // The first engine that accepts the objective gets it, so the order of both lists is a
    // priority; these two come before the sort-specific ones below.
    for (Engine* e : {maxres_, lemlift_}) {
      if (e != nullptr && e->should_handle(p)) {
        claimant = e;
        break;
      }
    }
    for (Engine* e : {obvbs_, obvwa_, ofpbs_, ofpbls_}) {
      if (claimant == nullptr && e != nullptr && e->should_handle(p)) claimant = e;
    }
    if (claimant != nullptr) {
      const int r = claimant->check(p);
      any_sat = any_sat || r == 1;
      any_unsat = any_unsat || r == 0;
      any_unknown = any_unknown || r == -1;
      // After an unsatisfiable answer the later objectives are closed as
      // unsatisfiable, unless this objective is a floating-point one.
      if (r == 0) dispatching = is_fp_objective(tm_, s);
      continue;
    }
    needs_generic = true;
    if (!any_unsat) {
      dispatching = true;
      continue;
    }
    any_unsat = true;
    dispatching = is_fp_objective(tm_, s);
  }
  if (dispatching && needs_generic) {
    // Shuffling reorders this copy only, so the caller's range keeps its order and check still
    // finds the first objective at begin.
    std::vector<OptSearch*> copy(begin, end);
    Range cb = copy.data();
    Range ce = copy.data() + copy.size();
    const Configuration& cfg = *context_->opt_config();
    const bool shuffle = cfg.box_shuffle;
    switch (cfg.box_engine) {
      case 0:
        last = do_box_dpll_search(cb, ce, shuffle);
        break;
      case 1:
        last = do_incr_dpll_search(cb, ce, 0, shuffle);
        break;
      case 2:
        last = do_incr_dpll_search(cb, ce, 1, shuffle);
        break;
      default:
        break;
    }
    if (last == 0) any_unsat = true;
    if (last == 1) any_sat = true;
    if (last == -1) any_unknown = true;
  }
  // Satisfiable outranks unknown, and unknown outranks unsatisfiable: answers of 0, -1 and 1 merge
  // to 1, while 0 and -1 merge to -1.
  if (any_sat) return 1;
  if (any_unknown || !any_unsat) return -1;
  for (Range p = begin; p != end; ++p) {
    if ((*p)->search_should_start()) {
      (*p)->search_start();
      (*p)->search_step_unsat();
    }
  }
  return 0;
}

// Solves all objectives in a single check inside its own backtrack point, and falls back to the
// incremental loop when the SAT engine hands the work back.
int BoxEngine::do_box_dpll_search(Range begin, Range end, bool shuffle) {
  if (shuffle && begin != end) shuffle_range(begin, end);
  DpllSolver* dpll = context_->opt_dpll();
  context_->opt_push_backtrack_point();
  dpll->optimization_set(begin, end);
  const int status = context_->opt_check();
  auto* opt_dpll = dynamic_cast<OptDpllSolver*>(dpll);
  const bool handed_back = opt_dpll != nullptr && opt_dpll->handed_back();
  dpll->optimization_unset();
  context_->opt_pop_backtrack_point();
  if (handed_back) {
    // Each objective starts over in checks of its own: a search that
    // goes on from a value the shared search closed in on would close in
    // on it again.
    for (Range p = begin; p != end; ++p) (*p)->reset();
    return do_incr_dpll_search(begin, end, 0, shuffle);
  }
  for (Range p = begin; p != end; ++p) {
    (*p)->forget_step_lits();
    // Assertions already known contradictory are answered before the SAT
    // engine runs its loop, which would have closed the searches it
    // started: they are closed here, as the loop's unsatisfiable step does.
    if (status == 0 && (*p)->search_should_continue()) (*p)->search_step_unsat();
  }
  return status;
}

// Applies the step limit to every search first, because search_should_continue is asked right
// after; returns end when no search wants to go on. Shuffling happens in place, so a position may
// hold another objective after each call.
Engine::Range BoxEngine::next_objective(Range begin, Range end, std::uint64_t limit,
                                        bool shuffle) {
  if (begin == end) return end;
  if (shuffle && end - begin > 1) shuffle_range(begin, end);
  for (Range p = begin; p != end; ++p) (*p)->search_impose_limit_on_sat_steps(limit);
  for (Range p = begin; p != end; ++p) {
    if ((*p)->search_should_continue()) return p;
  }
  return end;
}

// Reads the model currently loaded in the context, so load_objective_model has to run first; null
// when there is none.
const Term_* BoxEngine::get_model_value(const Term_* term) {
  ModelStore* m = context_->opt_current_model();
  return m != nullptr ? m->get_value(term) : nullptr;
}

// Each round checks one objective in its own backtrack point, feeds the outcome to the searches
// and picks the next, until none continues or a check is unknown.
int BoxEngine::do_incr_dpll_search(Range begin, Range end, std::uint64_t limit, bool shuffle) {
  for (Range p = begin; p != end; ++p) {
    if ((*p)->search_should_start() && (*p)->theory_solver_enabled()) (*p)->search_start();
  }
  Range current = next_objective(begin, end, limit, shuffle);
  if (current == end) return 1;
  DpllSolver* dpll = context_->opt_dpll();
  const bool prefer = context_->opt_config()->box_branch_preference;
  int status = -1;
  while (current != end) {
    dpll->optimization_set(current, current + 1);
    context_->opt_push_backtrack_point();
    if (prefer) {
      for (Range p = begin; p != end; ++p) {
        if (!(*p)->search_should_continue()) continue;
        // A fresh label implies the objective's next improvement. Branching on it first steers the
        // check towards better values for every open objective, yet forces none, since a false
        // label satisfies the clause. The enclosing pop removes these clauses again.
        const Term_* label =
            tm_->make_constant(tm_->make_unique_symbol(".incr_dpll_", tm_->bool_type));
        const Term_* step = (*p)->search_get_linear_step_term(false);
        context_->opt_assert_formula(tm_->make_or(tm_->make_not(label), step));
        context_->opt_add_preferred_for_branching(label, true);
      }
    }
    status = context_->opt_check();
    context_->opt_pop_backtrack_point();
    dpll->optimization_unset();
    // The cut literals of this step named variables of the popped point.
    for (Range p = begin; p != end; ++p) (*p)->forget_step_lits();
    if (status == -1) return -1;
    OptSearch* cur = *current;
    if (status == 0) {
      // With a solution already known, unsatisfiable only means that this objective cannot
      // improve, so the others stay open. Without one, no model was found at all, and every open
      // search is closed.
      if (cur->search_was_sat()) {
        if (cur->search_should_continue()) cur->search_step_unsat();
      } else {
        for (Range p = begin; p != end; ++p) {
          if ((*p)->search_should_continue()) (*p)->search_step_unsat();
        }
      }
    } else {
      // Holds a reference while the other searches read their values from this model.
      save_model(cur->get_model());
      context_->load_objective_model(cur, true);
      for (Range p = begin; p != end; ++p) {
        // The current search is skipped because the check itself has already fed it. If the model
        // gives another open objective the value 7, that 7 becomes its candidate and counts as a
        // satisfiable step.
        if (p == current || !(*p)->search_should_continue()) continue;
        (*p)->candidate_optimum_store(get_model_value((*p)->get_objective()->get_cost()));
        (*p)->search_step_sat(false);
      }
      for (Range p = begin; p != end; ++p) (*p)->search_impose_limit_on_sat_steps(0);
    }
    current = next_objective(begin, end, limit, shuffle);
  }
  return status;
}

}  // namespace zelk::opt
