/*
 * Computes the optimum of a weighted soft-formula sum by repeated checks under assumed soft
 * clauses. The initial step normalises the weights and sets the bound; each unsatisfiable round
 * then moves the bound by the core's least weight and rewrites that core into weaker soft clauses
 * plus hard ones. Hard clauses are queued in `hard_` and asserted at the start of the next round,
 * outside its backtrack point, so they outlast it, while soft clauses are retracted with it.
 * `soft_`, `hard_` and `bound_` are only consistent together, so a new search resets all three.
 */
#include "solver/opt/maxres_engine.hpp"

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/objectives/objective.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/objectives/opt_search.hpp"
#include "solver/opt/pb_manager.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::opt {

MaxResEngine::MaxResEngine(OptContext* context, PBManager* manager)
    : Engine(context), manager_(manager) {}

void MaxResEngine::reset() {
  soft_.clear();
  hard_.clear();
  bound_ = QNumber(0);
}

bool MaxResEngine::should_handle(Range position) const {
  return context_->opt_config()->maxsmt_engine == 1 &&
         manager_->is_tracked_pseudo_boolean((*position)->get_objective()->get_term());
}

bool MaxResEngine::update_soft_clause(const Term_* term, const QNumber& weight) {
  auto it = soft_.find(term->get_id());
  if (it != soft_.end()) {
    it->second.second += weight;
    return true;
  }
  soft_.emplace(term->get_id(), Soft{term, weight});
  return false;
}

void MaxResEngine::replace_soft_clause(const Term_* term, const QNumber& weight) {
  soft_[term->get_id()] = Soft{term, weight};
}

SoftClauseIter MaxResEngine::soft_find(const Term_* term) const {
  // Ids are unique among live terms, so the keyed lookup finds the same
  // entry a walk from soft_begin() would.
  auto it = soft_.find(term->get_id());
  if (it == soft_.end() || it->second.first != term) return soft_end();
  return SoftClauseIter(soft_, it);
}

int MaxResEngine::check(Range begin, Range end) {
  (void)end;
  // An exception can leave two points open, this check's own and that of a search round; both are
  // unwound to this depth.
  const int depth = context_->opt_num_backtrack_points();
  if (!context_->opt_config()->debug.solver_enabled) return -1;
  if (context_->opt_config()->unsat_core_generation == 0) {
    throw Exception("maximum resolution requires`unsat_core_generation' to be enabled", true);
  }
  try {
    context_->opt_push_backtrack_point();
    const int status = do_maxres_search(begin);
    context_->opt_pop_backtrack_point();
    return status;
  } catch (...) {
    reset();
    try {
      while (context_->opt_num_backtrack_points() > depth) context_->opt_pop_backtrack_point();
    } catch (...) {
      // The error that left the engine is the one the caller must see.
    }
    throw;
  }
}

void MaxResEngine::do_init_maxres_search(OptSearch* search) {
  reset();
  const Objective* o = search->get_objective();
  goal_ = static_cast<int>(o->get_goal());
  const Term_* id = o->get_term();
  for (auto it = manager_->softclauses_begin(id); it != manager_->softclauses_end(id); ++it) {
    const Term_* l = it->first;
    QNumber w(0);
    if (!tm_->is_number(it->second->get_symbol(), &w)) w = QNumber(0);
    // A negative weight is paid up front; its clause counts when it holds.
    if (w < QNumber(0)) {
      bound_ += w;
      w = QNumber(0) - w;
      l = tm_->make_not(l);
    }
    // Goal 1 starts from the full sum and loses what the cores cost. With weight -3 the bound goes
    // to -3 and back to 0, and the term is negated twice.
    if (goal_ == 1) {
      bound_ += w;
      l = tm_->make_not(l);
    }
    update_soft_clause(l, w);
  }
}

QNumber MaxResEngine::compute_unsat_core_progress(const std::vector<const Term_*>& core,
                                                  std::vector<Soft>* list) const {
  list->clear();
  // Stays zero when the core holds no soft clause, which the step reports as no progress.
  QNumber least(0);
  for (const Term_* t : core) {
    auto it = soft_.find(t->get_id());
    if (it == soft_.end() || it->second.first != t) continue;
    if (list->empty() || it->second.second < least) least = it->second.second;
    // A copy, because the step erases and rewrites entries of `soft_` while it walks this list.
    list->push_back(it->second);
  }
  return least;
}

// Weights 5, 3, 4 give m = 3: the bound moves by 3, and 2 and 1 stay on the first and third
// clause. If those two fail, t_2 or b fails too and costs 3, so 3 + 2 + 1 + 3 = 9 equals the
// original 5 + 4.
bool MaxResEngine::do_maxres_search_step(const std::vector<const Term_*>& core) {
  std::vector<Soft> ts;
  const QNumber m = compute_unsat_core_progress(core, &ts);
  if (m == QNumber(0)) return false;
  if (goal_ == 0) bound_ += m;
  if (goal_ == 1) bound_ -= m;
  const Term_* h = tm_->false_term;
  for (const Soft& t : ts) {
    QNumber rest = t.second;
    rest -= m;
    if (QNumber(0) < rest) {
      replace_soft_clause(t.first, rest);
    } else {
      soft_.erase(t.first->get_id());
    }
    // At least one member of the core must fail; that failure is what the bound has just paid for.
    h = tm_->make_or(h, tm_->make_not(t.first));
  }
  hard_.push_back(h);
  if (ts.size() == 1) return true;
  update_soft_clause(tm_->make_or(ts[1].first, ts[0].first), m);
  const Term_* d = tm_->make_and(ts[0].first, ts[1].first);
  for (std::size_t i = 2; i < ts.size(); ++i) {
    // One direction is enough: a false b only makes its soft clause harder to satisfy, so no cost
    // is hidden.
    const Term_* b = tm_->make_constant(tm_->make_unique_symbol(".maxres", tm_->bool_type));
    // b implies that t_0 .. t_{i-1} all hold.
    hard_.push_back(tm_->make_or(tm_->make_not(b), d));
    d = tm_->make_and(d, ts[i].first);
    update_soft_clause(tm_->make_or(ts[i].first, b), m);
  }
  return true;
}

void MaxResEngine::assert_hard_clauses() {
  const Term_* f = tm_->true_term;
  for (const Term_* h : hard_) f = tm_->make_and(f, h);
  context_->opt_assert_formula(f);
  hard_.clear();
}

void MaxResEngine::assert_soft_clauses() {
  for (const auto& [key, s] : soft_) context_->opt_assert_formula(s.first);
}

int MaxResEngine::do_maxres_search(Range position) {
  OptSearch* s = *position;
  do_init_maxres_search(s);
  s->search_start();
  for (;;) {
    assert_hard_clauses();
    context_->opt_push_backtrack_point();
    assert_soft_clauses();
    const int status = context_->opt_check();
    if (status == -1) {
      context_->opt_pop_backtrack_point();
      return -1;
    }
    // Leaves the round's point open while the result is stored; it is popped before the return.
    if (status == 1) break;
    // Reads the core before the pop, and only queues the new hard clauses, which would be lost if
    // asserted here.
    const bool progress = do_maxres_search_step(context_->opt_unsat_core());
    context_->opt_pop_backtrack_point();
    if (!progress) {
      s->search_step_unsat();
      return 0;
    }
  }
  s->candidate_optimum_store(tm_->make_number(bound_));
  s->search_step_sat(false);
  if (s->search_should_continue()) s->search_step_unsat();
  context_->opt_pop_backtrack_point();
  return 1;
}

}  // namespace zelk::opt
