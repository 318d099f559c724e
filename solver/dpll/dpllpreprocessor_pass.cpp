// One preprocessing pass of the SAT-level preprocessor, and the cleaning of
// learnt clauses that the pass made useless.
#include "solver/base/logger.hpp"
#include "solver/base/resource_usage.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllsolver.hpp"

namespace zelk {

using namespace dpll;

namespace {

// Elimination runs at every n-th solve call; n below 1 counts as 1.
bool preprocessor_elimination_turn(const Configuration::Dpll::Preprocessor* config,
                                   std::uint64_t solve_calls) {
  // The clamp also guards the modulo: 0 would divide by zero, and a negative value would turn into
  // a huge divisor. With phase 3, solve calls 3 and 6 take a turn, 4 and 5 do not.
  std::int64_t phase = config->elimination_phase < 1 ? 1 : config->elimination_phase;
  return solve_calls % static_cast<std::uint64_t>(phase) == 0;
}

}  // namespace

// False means a conflict was found. The clause cleaning runs in that case too, since the loop may
// have eliminated variables before it failed.
bool DpllPreprocessor::boolean_preprocessing() {
  // Any level beyond one per backtrack point is a search decision, and the pass must not work
  // under those.
  if (solver_.decision_level() != solver_.num_backtrack_points()) return true;
  if (solver_.logs(2))
    solver_.log(2) << "starting preprocessing with " << elim_heap_.size() << " candidates"
                   << endlog;
  double start = get_cpu_time_sec();
  bool result = boolean_preprocessing_loop();
  clean_solver_database();
  clean_learnt_clauses(solver_.learnts_);
  double elapsed = get_cpu_time_sec() - start;
  const Stats& s = stats_;
  if ((s.num_eliminated_vars != 0 || s.num_subsumed != 0 || s.num_strengthened != 0 ||
       s.num_removed_clauses != 0) &&
      preprocessor_elimination_turn(config_, solver_.stats_.checks))
    print_stats(elapsed, !result);
  // With elimination_recent_vars_only set, this is the lower bound for the next pass: after a pass
  // over 10 variables, only those numbered 10 and up are candidates.
  last_preprocessed_num_vars_ = solver_.num_vars();
  return result;
}

bool DpllPreprocessor::boolean_preprocessing_loop() {
  if (solver_.pending_theory_lemmas()) return true;
  if (!add_pending_shortend_clauses()) return false;
  CRef confl;
  // Clauses that lost their satisfying literal come back before any resolving, so that later steps
  // see them. One that is already false ends the pass here.
  if (revalidate_set_aside(true, confl)) {
    if (confl != CRef_Undef) {
      note_failure(max_level(confl));
      return false;
    }
    if (!propagate_ok()) return false;
  }
  occurs_.clean_all(solver_.arena());
  reset_elimination_stats();
  if (!backward_subsumption_check()) return false;
  // Reappeared variables are handled even when it is not an elimination turn, because their saved
  // clauses must be resolved with the new ones or restored. Only first eliminations wait for a
  // turn.
  if (!perform_reelimination()) return false;
  if (!preprocessor_elimination_turn(config_, solver_.stats_.checks)) return true;
  // Repeats until the heap is drained and gathering touched clauses yields nothing more to check
  // for subsumption.
  for (;;) {
    bool r = backward_subsumption_check();
    if (!r) return false;
    while (!elim_heap_.empty()) {
      if (!backward_subsumption_check()) return false;
      int v = elim_heap_.remove_min();
      // A variable given up as too costly also returns true; false means a resolvent was false.
      if (eligible_for_elimination(v) && !eliminate(v)) return false;
    }
    if (subsumption_queue_.empty()) gather_touched_clauses();
    if (subsumption_queue_.empty()) {
      solver_.filter_order_heap();
      return r;
    }
  }
}

bool DpllPreprocessor::should_drop_learnt_clause(CRef c) const {
  const Clause& k = cl(c);
  if (k.size() == 0) return false;
  for (Lit l : k)
    if (lit_true(l) || elim_index_[static_cast<std::size_t>(dpll::var(l))] != -1) return true;
  return false;
}

void DpllPreprocessor::clean_learnt_clauses(std::vector<CRef>& learnts) {
  std::size_t j = 0, removed = 0;
  for (std::size_t i = 0; i < learnts.size(); ++i) {
    CRef c = learnts[i];
    const Clause& k = cl(c);
    // The removal has to stay last in this chain, as it runs only once every reason to keep the
    // clause has failed. Clauses of lbd 1 or 2 stay even over an eliminated variable, so the
    // search can still assign one.
    bool stays = k.lbd() == 1 || k.lbd() == 2 || clause_locked(c) ||
                 !should_drop_learnt_clause(c) || !solver_.remove_clause_batched(c, true);
    if (stays)
      learnts[j++] = c;
    else
      ++removed;
  }
  learnts.resize(j);
  solver_.clean_watches();
  if (solver_.logs(obsolete_learnt_log_level_))
    solver_.log(obsolete_learnt_log_level_)
        << "We could remove " << removed << " learnt clauses that now have become obsolete .."
        << endlog;
}

}  // namespace zelk
