// The SAT-level preprocessor across backtrack points: what a pop releases
// or brings back, and the re-elimination of eliminated variables that
// reappear in new clauses.
#include "solver/base/logger.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllsolver.hpp"

namespace zelk {

using namespace dpll;

void DpllPreprocessor::push_backtrack_point() { level_clauses_.emplace_back(); }

void DpllPreprocessor::pop_backtrack_point() {
  int b = dpll::var(solver_.bt_lits_.back());
  flush_pending_shortend_clauses(b);
  flush_subsumption_queue_of_clauses_to_be_deleted(b);
  flush_occurence_and_remove_references_containing(b);
  delete_resolvents_containing(b);
  delete_saved_clauses_containing(b);
  update_ignored_clauses_following_a_pop(b);
  satisfied_scan_pos_ = 0;
  // A replay that failed may have left unit clauses of the outer points
  // behind, and clauses set aside for the popped level may have come back
  // unit or false, at level 0 or at an outer point's level. The next
  // preprocessing pass would replay them, but the engine's simplification
  // step may skip the pass (nothing new on its trail), and a clause false on
  // its two watches is never looked at again: the engine takes them from
  // level 0 before it searches again (it enqueues those unit at level 0;
  // redoing the points' levels makes the watches of the others fire).
  for (const std::vector<CRef>* list : {&pending_units_, &pending_shortened_})
    for (CRef c : *list)
      if (cl(c).state() == kActive) solver_.pending_.push_back(c);
}

void DpllPreprocessor::flush_occurence_and_remove_references_containing(int b) {
  const int n = solver_.num_vars();
  for (int v = 0; v < n; ++v) {
    for (Lit l : {mk_lit(v, true), mk_lit(v)}) {
      ReallocVector<CRef>& list = occurs_[l];
      std::size_t j = 0;
      for (std::size_t i = 0; i < list.size(); ++i) {
        CRef c = list[i];
        const Clause& k = cl(c);
        bool goes = k.extended() ? (k.state() != kActive || k.btvar() == b) : b == -1;
        if (goes)
          release(c);
        else
          list[j++] = c;
      }
      list.shrink_to(j);
    }
  }
  occurs_.forget_dirty();
}

void DpllPreprocessor::delete_resolvents_containing(int b) {
  for (VariableEliminationStep* s : elim_queue_) {
    std::size_t j = 0;
    for (CRef c : s->resolvents) {
      if (cl(c).btvar() == b)
        release(c);
      else
        s->resolvents[j++] = c;
    }
    s->resolvents.resize(j);
  }
}

void DpllPreprocessor::delete_saved_clauses_containing(int b) {
  for (auto* lists : {&saved_neg_, &saved_pos_})
    for (ReallocVector<CRef>& list : *lists) {
      std::size_t j = 0;
      for (std::size_t i = 0; i < list.size(); ++i) {
        CRef c = list[i];
        if (cl(c).btvar() == b)
          release(c);
        else
          list[j++] = c;
      }
      list.shrink_to(j);
    }
}

void DpllPreprocessor::update_ignored_clauses_following_a_pop(int b) {
  // Clauses of the point set aside below its level (satisfied at or below
  // it) go with the point as well.
  for (std::size_t lv = 0; lv + 1 < level_clauses_.size(); ++lv) {
    std::vector<CRef>& list = level_clauses_[lv];
    std::size_t j = 0;
    for (CRef c : list) {
      if (cl(c).btvar() != b) {
        list[j++] = c;
        continue;
      }
      if (cl(c).state() == kLocked && cl(c).size() > 1) solver_.detach_clause(c);
      release(c);
    }
    list.resize(j);
  }
  std::vector<CRef> popped;
  popped.swap(level_clauses_.back());
  std::vector<CRef> kept;
  for (CRef c : popped) {
    Clause& k = cl(c);
    if (k.btvar() == b) {
      if (k.state() == kLocked && k.size() > 1) solver_.detach_clause(c);
      release(c);
      continue;
    }
    int level;
    Lit unit;
    int r = check_satsified(c, level, unit);
    if (cl(c).state() == kIgnored) {
      if (r == 4)
        make_ignored_clause_dropped(c);
      else if (r == 0)
        make_ignored_clause_active(c);
      else
        kept.push_back(c);
    } else {  // locked
      if (r == 0) {
        if (unit != lit_Undef) {
          solver_.unchecked_enqueue(unit, c);
          enqueued_on_pop_ = true;
          kept.push_back(c);
        } else {
          make_locked_clause_active(c);
        }
      } else {
        kept.push_back(c);
      }
    }
  }
  level_clauses_.pop_back();
  std::vector<CRef>& below = level_clauses_.back();
  below.insert(below.end(), kept.begin(), kept.end());
}

// Set-aside clauses rely on their satisfying assignment lasting until their
// level is popped. The search also backjumps below the root and does not
// always assign the same literals again (its levels are chronological, and
// learnt clauses that implied a literal may be gone), so the lists are
// checked again: at the root before preprocessing, and on every model. A
// clause that is not satisfied any more becomes active (at the root a locked
// clause with a unit literal implies it again instead). At a model, `confl`
// receives a returned clause that is false.
bool DpllPreprocessor::revalidate_set_aside(bool at_root, CRef& confl) {
  confl = CRef_Undef;
  bool changed = false;
  for (std::size_t lv = 0; lv < level_clauses_.size(); ++lv) {
    std::vector<CRef>& list = level_clauses_[lv];
    std::size_t j = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      CRef c = list[i];
      int level;
      Lit unit;
      if (check_satsified(c, level, unit) != 0) {
        list[j++] = c;
        continue;
      }
      changed = true;
      if (cl(c).state() == kLocked) {
        if (at_root && unit != lit_Undef && !has_been_eliminated(dpll::var(unit))) {
          solver_.unchecked_enqueue(unit, c);
          list[j++] = c;
          continue;
        }
        make_locked_clause_active(c);
      } else {
        make_ignored_clause_active(c);
      }
      if (confl == CRef_Undef) {
        bool all_false = true;
        for (Lit l : cl(c))
          if (!lit_false(l)) all_false = false;
        if (all_false) confl = c;
      }
    }
    list.resize(j);
  }
  return changed;
}

void DpllPreprocessor::flush_elimination_queue() {
  std::size_t j = 0;
  for (VariableEliminationStep* s : elim_queue_) {
    if (!s->active) continue;
    elim_index_[static_cast<std::size_t>(s->eliminated_var)] = static_cast<std::int32_t>(j);
    elim_queue_[j++] = s;
  }
  elim_queue_.resize(j);
}

void DpllPreprocessor::flush_model_reconstruction_stack() {
  flush_elimination_queue();
  std::size_t j = 0;
  for (RewriteStep* r : rewrite_trail_) {
    if (static_cast<VariableEliminationStep*>(r)->active)
      rewrite_trail_[j++] = r;
    else
      delete r;
  }
  rewrite_trail_.resize(j);
}

bool DpllPreprocessor::perform_reelimination() {
  if (first_reappeared_var_ == -1) return true;
  if (!solver_.pending_.empty() && !solver_.add_pending_units()) {
    note_failure(0);
    first_reappeared_var_ = last_reappeared_var_ = -1;
    return false;
  }
  stats_.num_reelimination_calls = 0;
  stats_.num_not_reappeared = 0;
  stats_.num_reeliminated = 0;
  stats_.num_not_reeliminated = 0;
  std::size_t start = static_cast<std::size_t>(elim_index(first_reappeared_var_));
  const bool logging = solver_.logs(2);
  if (logging) solver_.log(2) << "starting an elimination at step " << start << endlog;
  bool conflict = false;
  std::size_t i = start;
  for (; i < elim_queue_.size(); ++i) {
    VariableEliminationStep& step = *elim_queue_[i];
    if (!step.active) continue;
    int v = step.eliminated_var;
    bool force = !solver_.value(v).is_undef() || is_pending_unit_clause(v) ||
                 !config_->try_reelimination || restore_requested_[static_cast<std::size_t>(v)];
    bool c = false;
    reeliminate(step, force, c);
    conflict = conflict || c;
    if (v == last_reappeared_var_) break;
  }
  if (logging) {
    std::size_t n = elim_queue_.size();
    solver_.log(2) << "stopped @ elimination step " << i << " / " << n << endlog;
    solver_.log(2) << "rewrite trail size: " << n << endlog;
    solver_.log(2) << "reliminate calls made: " << stats_.num_reelimination_calls << endlog;
    solver_.log(2) << "did not reappear: " << stats_.num_not_reappeared << endlog;
    solver_.log(2) << "reeliminated: " << stats_.num_reeliminated << endlog;
    solver_.log(2) << "not_reeliminated: " << stats_.num_not_reeliminated << endlog;
    solver_.log(2) << "UNSAT: " << (conflict ? 1 : 0) << endlog;
  }
  first_reappeared_var_ = last_reappeared_var_ = -1;
  if (!add_pending_shortend_clauses() || conflict) return false;
  if (!propagate_ok()) return false;
  return backward_subsumption_check();
}

bool DpllPreprocessor::reeliminate(VariableEliminationStep& step, bool force, bool& conflict) {
  const int v = step.eliminated_var;
  const std::size_t vi = static_cast<std::size_t>(v);
  if (get_number_of_active_occurences(v) == 0 && !force) {
    ++stats_.num_not_reappeared;
    return true;
  }
  ++stats_.num_reelimination_calls;
  ClauseArena& ca = solver_.arena();
  const Lit pl = mk_lit(v), nl = mk_lit(v, true);
  occurs_.clean(pl, ca);
  occurs_.clean(nl, ca);
  ReallocVector<CRef> P, N;
  take_occurrences(v, P, N);
  ReallocVector<CRef>& SP = saved_pos_[vi];
  ReallocVector<CRef>& SN = saved_neg_[vi];
  bool redo = !force;
  if (redo) {
    std::int64_t k = static_cast<std::int64_t>(step.resolvents.size());
    std::int64_t limit =
        static_cast<std::int64_t>(SN.size() + SP.size() + P.size() + N.size()) + grow_limit_;
    redo = test_all_pairs(P, N, v, k, limit) && test_all_pairs(SN, P, v, k, limit) &&
           test_all_pairs(SP, N, v, k, limit);
  }
  if (redo) {
    // A resolvent false under the current assignment is a conflict here as
    // in a first elimination: attached with both watches false, the search
    // would never look at it again.
    resolve_all_pairs(P, N, v, step, &conflict);
    resolve_all_pairs(SN, P, v, step, &conflict);
    resolve_all_pairs(SP, N, v, step, &conflict);
    ++stats_.num_reeliminated;
    for (CRef c : P) {
      make_active_clause_inactive(c, false);
      SP.push(c);
    }
    for (CRef c : N) {
      make_active_clause_inactive(c, false);
      SN.push(c);
    }
    // A unit resolvent that contradicts the root is a conflict like a false
    // resolvent: the replay has dropped the pending list, so nothing else
    // would remember it.
    if (!solver_.pending_.empty() && !solver_.add_pending_units()) {
      note_failure(0);
      conflict = true;
    }
    release_all(occurs_[pl]);
    release_all(occurs_[nl]);
    solver_.flush_removed_watches();
    return true;
  }
  // Restore: the variable and its saved clauses come back. Its resolvents
  // go, except those the saved clauses do not imply: strengthening may have
  // shortened a resolvent with another clause, and clauses it subsumed since
  // are gone, so only it still holds what they said.
  elim_index_[vi] = -1;
  restore_requested_[vi] = false;
  std::vector<bool> implied(step.resolvents.size());
  for (std::size_t i = 0; i < implied.size(); ++i)
    implied[i] = follows_from_saved_clauses(step.resolvents[i], v);
  if (return_saved_clauses(v)) conflict = true;
  // A unit clause on the variable added while it was eliminated lost its
  // assignment then, and nothing watches it: it is replayed with the pending
  // units, or, when the variable has the other value now, it is a conflict.
  for (const ReallocVector<CRef>* list : {&P, &N})
    for (CRef c : *list) {
      const Clause& k = cl(c);
      if (k.size() != 1 || k.state() != kActive) continue;
      if (lit_undef(k[0])) {
        pending_units_.push_back(c);
      } else if (lit_false(k[0])) {
        conflict = true;
        note_failure(var_level(dpll::var(k[0])));
      }
    }
  step.active = false;
  // Clauses over the variable are back: the search must decide it again.
  if (step.was_decision) solver_.set_decision_var(v, true);
  solver_.insert_var_order(v);
  for (std::size_t i = 0; i < implied.size(); ++i) {
    const CRef r = step.resolvents[i];
    const Clause& k = cl(r);
    // A unit resolvent went to the engine's pending list and was never in
    // the occurrence lists: there is nothing to take back.
    if ((!k.extended() || k.state() == kActive) && k.size() != 1 && !clause_locked(r) &&
        implied[i])
      make_active_clause_dropped(r, false);
    release(r);
  }
  step.resolvents.clear();
  elim_tried_[vi] = true;
  if (elim_heap_.in_heap(v))
    elim_heap_.update(v);
  else
    elim_heap_.insert(v);
  ++stats_.num_not_reeliminated;
  solver_.flush_removed_watches();
  return false;
}

// Whether a pair of v's saved clauses resolves to a subset of r (so the
// saved clauses imply r). Every resolvent made for v was such a pair's
// resolvent, but strengthening may have shortened it since.
bool DpllPreprocessor::follows_from_saved_clauses(CRef r, int v) const {
  const std::size_t vi = static_cast<std::size_t>(v);
  const std::uint32_t st = new_stamp();
  for (Lit x : cl(r)) lit_stamps_[static_cast<std::size_t>(x)] = st;
  auto inside = [&](CRef c) {
    for (Lit x : cl(c))
      if (dpll::var(x) != v && lit_stamps_[static_cast<std::size_t>(x)] != st) return false;
    return true;
  };
  for (CRef a : saved_pos_[vi]) {
    if (!inside(a)) continue;
    for (CRef b : saved_neg_[vi])
      if (inside(b)) return true;
  }
  return false;
}

bool DpllPreprocessor::return_saved_clauses(int v) {
  const std::size_t vi = static_cast<std::size_t>(v);
  bool all_false = false;
  for (ReallocVector<CRef>* list : {&saved_neg_[vi], &saved_pos_[vi]}) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      CRef c = (*list)[i];
      int level;
      Lit unit;
      int r = check_satsified(c, level, unit);
      unsigned lv = static_cast<unsigned>(level) >= level_clauses_.size()
                        ? static_cast<unsigned>(level_clauses_.size() - 1)
                        : static_cast<unsigned>(level);
      if (r == 4) {
        make_inactive_clause_dropped(c);
      } else if (r == 0) {
        if (make_inactive_clause_active(c)) {
          all_false = true;
          note_failure(max_level(c));
        }
      } else {
        // 2; a saved clause is no reason, so 3 does not occur
        make_inactive_clause_ignored(c, lv);
      }
    }
    list->clear();
  }
  return all_false;
}

void DpllPreprocessor::refine_formula_on_conflict(CRef c) {
  std::vector<int> vars;
  for (Lit l : cl(c)) vars.push_back(dpll::var(l));
  std::size_t j = 0;
  for (std::size_t i = 0; i < elim_queue_.size(); ++i) {
    VariableEliminationStep* s = elim_queue_[i];
    if (!s->active) continue;
    bool in_clause = false;
    for (int v : vars)
      if (v == s->eliminated_var) in_clause = true;
    bool flag = false;
    if (reeliminate(*s, in_clause, flag)) {
      elim_index_[static_cast<std::size_t>(s->eliminated_var)] = static_cast<std::int32_t>(j);
      elim_queue_[j++] = s;
    }
  }
  elim_queue_.resize(j);
}

}  // namespace zelk
