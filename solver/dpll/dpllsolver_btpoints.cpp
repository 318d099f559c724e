// Backtrack points of the SAT engine: push and pop of the environment.
//
// A backtrack point is a fresh variable whose positive literal is decided on
// a level of its own below every search decision; every clause that must go
// at the matching pop carries its negation, and learnt clauses that depend
// on it get the negation through conflict analysis like any decision.
#include <algorithm>

#include "solver/base/logger.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/dpll/theory_bridge.hpp"

namespace zelk {

using namespace dpll;

bool DpllSolver::is_backtrack_var(int var) const { return bt_vars_.find(var) != bt_vars_.end(); }

void DpllSolver::get_backtrack_points(std::vector<int>& out) const {
  out.clear();
  for (Lit b : bt_lits_) out.push_back(dpll::var(b));
}

int DpllSolver::push_backtrack_point() {
  int n = num_backtrack_points();
  if (solved_since_push_) cancel_until(std::max(n - 1, 0));
  solved_since_push_ = false;
  int v = new_var();
  bt_lits_.push_back(mk_lit(v));
  if (preprocessor_ != nullptr) preprocessor_->set_frozen(v, true);
  bt_vars_.insert(v);
  bt_clause_ids_.push_back(next_clause_id_);
  decision_dep_log_.emplace_back(-1, -1);
  bool levels_complete = true;
  if (unsat_depth_ == -1) {
    for (int k = decision_level(); k < n; ++k) {
      levels_complete = propagate_before_new_level();
      if (!levels_complete) break;
      new_decision_level();
      if (value_lit(bt_lits_[k]).is_undef()) unchecked_enqueue(bt_lits_[k], CRef_Undef);
    }
    if (levels_complete) levels_complete = propagate_before_new_level();
  }
  if (config_->store_tlemmas) {
    stored_tlemma_marks_.push_back(stored_tlemmas_.size());
    stored_encoding_marks_.push_back(stored_encodings_.size());
  }
  if (ghost_filter_ != nullptr) ghost_filter_->push_backtrack_point();
  if (preprocessor_ != nullptr) preprocessor_->push_backtrack_point();
  if (tmanager_ != nullptr) tmanager_->push_backtrack_point();
  if (unsat_depth_ == -1 && levels_complete) {
    new_decision_level();
    unchecked_enqueue(mk_lit(v), CRef_Undef);
  }
  return v;
}

// Push and pop open backtrack levels outside the search. What the trail
// holds unpropagated is propagated first, on its own level: found only
// after further levels are open, an implication would sit on the top level
// and go with a later cancel to its reason's level, never to be found again
// (the search meets it only by deciding its variable, which it never does
// for a variable that is no decision variable). A conflict takes back the
// level it was found on; the search opens it again and meets the conflict
// there. Answers whether the levels may be opened further.
bool DpllSolver::propagate_before_new_level() {
  if (prop_head_ >= trail_.size()) return true;
  CRef confl = propagate();
  if (confl == CRef_Undef) return true;
  const int d = decision_level();
  if (d == 0) {
    build_toplevel_conflict_proof(confl);
    unsat_depth_ = 0;
  } else {
    cancel_until(d - 1);
  }
  arena_->release(confl);
  return false;
}

int DpllSolver::pop_backtrack_point() {
  int n = num_backtrack_points();
  Lit b = bt_lits_.back();
  int v = dpll::var(b);
  const std::size_t prop_head_before = prop_head_;
  cancel_until(n - 1);
  bool level0_undo = false;
  if (lit_false(b)) {
    int d = vardata_[v].level;
    if (d >= 1) {
      cancel_until(d - 1);
    } else {
      cancel_until(0);
      level0_undo = true;
    }
  }
  // Literals the pop keeps that were enqueued but not yet propagated (a push
  // after a solve enqueues the older points' literals again).
  const bool unpropagated = prop_head_before < trail_.size();
  if (preprocessor_ != nullptr) preprocessor_->pop_backtrack_point();
  remove_clauses_containing(v);
  bool popped_assigned = false;
  while (num_vars() > v + 1) {
    int last = num_vars() - 1;
    const Term_* atom = var_term(last);
    if (!assigns_[last].is_undef()) popped_assigned = true;
    pop_var();
    if (tmanager_ != nullptr && atom != nullptr) tmanager_->retract_atom(atom, last);
    unproxy(last);
  }
  pop_var();
  // A variable of the point that the remaining levels still assign (a fact
  // derived at a backtrack level) leaves the trail with it.
  if (popped_assigned && !level0_undo) drop_removed_vars_from_trail();
  if (config_->pop_btpoint_reset_var_order) reset_var_order();
  if (preprocessor_ != nullptr) preprocessor_->flush_model_reconstruction_stack();
  {
    std::size_t j = 0;
    for (int p : preferred_vars_)
      if (p < num_vars()) preferred_vars_[j++] = p;
    preferred_vars_.resize(j);
  }
  if (level0_undo) {
    saved_implications_.clear();
    while (!trail_.empty()) {
      Lit l = trail_.back();
      int x = dpll::var(l);
      trail_.pop_back();
      if (x == v) break;
      if (x >= num_vars()) continue;
      saved_implications_.emplace_back(l, vardata_[x].reason);
      unassign_var(x);
      trail_pos_[x] = -1;
      vardata_[x].reason = CRef_Undef;
    }
    prop_head_ = trail_.size();
    if (theory_head_ > trail_.size()) theory_head_ = trail_.size();
    ClauseArena& ca = *arena_;
    for (auto it = saved_implications_.rbegin(); it != saved_implications_.rend(); ++it) {
      Lit l = it->first;
      CRef r = it->second;
      // A literal without a clause that forces it (asserted by a learnt
      // unit, implied by a theory without an explanation yet, or whose
      // reason left with the point's clauses) may have depended on the
      // point: it is dropped, and found again by the search if still
      // implied.
      if (r == CRef_Undef || r == lazy_reason_ || !assigns_[dpll::var(l)].is_undef()) continue;
      Clause& c = ca[r];
      bool forced = true;
      for (Lit q : c)
        if (dpll::var(q) >= num_vars()) forced = false;
      if (!forced) continue;
      if (c.size() == 2) {
        if (c[0] != l) std::swap(c[0], c[1]);
        forced = lit_false(c[1]);
      } else if (c.size() > 2) {
        if (c[0] != l) continue;
        for (std::uint32_t k = 1; k < c.size(); ++k)
          if (!lit_false(c[k])) {
            forced = false;
            break;
          }
      }
      if (forced) unchecked_enqueue(l, r);
    }
    saved_implications_.clear();
  } else {
    prop_head_ = trail_.size();
    // A pop must not mark the literals it keeps propagated before they are,
    // or the clauses they make unit are never implied: a search meets those
    // through their watches only when it decides the open literal, which it
    // never does for a variable that is no decision variable (the model then
    // breaks the clause), and the preprocessor's pass at the root relies on
    // them. Trail positions shift when popped variables leave it, so then
    // everything is propagated again.
    if (preprocessor_ != nullptr)
      prop_head_ = popped_assigned ? 0 : std::min(prop_head_before, trail_.size());
    else if (unpropagated)
      prop_head_ = popped_assigned ? 0 : prop_head_before;
  }
  // Literals that the preprocessor enqueued for clauses of the popped level
  // have not been propagated yet.
  if (preprocessor_ != nullptr && preprocessor_->take_enqueued_on_pop()) prop_head_ = 0;
  if (config_->store_tlemmas && !stored_tlemma_marks_.empty()) {
    std::size_t m = stored_tlemma_marks_.back();
    stored_tlemma_marks_.pop_back();
    ClauseArena& ca = *arena_;
    std::size_t j = m;
    for (std::size_t i = m; i < stored_tlemmas_.size(); ++i) {
      CRef cr = stored_tlemmas_[i];
      bool has = false;
      for (Lit l : ca[cr])
        if (l == neg(b)) {
          has = true;
          break;
        }
      if (has)
        ca.release(cr);
      else
        stored_tlemmas_[j++] = cr;
    }
    stored_tlemmas_.resize(j);
  }
  if (config_->store_tlemmas && !stored_encoding_marks_.empty()) {
    // An encoding is tied to the innermost point open when it was made.
    stored_encodings_.resize(stored_encoding_marks_.back());
    stored_encoding_marks_.pop_back();
  }
  bt_vars_.erase(v);
  bt_clause_ids_.pop_back();
  bt_lits_.pop_back();
  if (unsat_depth_ != -1 && unsat_depth_ > num_backtrack_points()) unsat_depth_ = -1;
  while (!decision_dep_log_.empty()) {
    auto rec = decision_dep_log_.back();
    decision_dep_log_.pop_back();
    if (rec.first == -1 && rec.second == -1) break;
    auto it = decision_deps_.find(rec.first);
    if (it != decision_deps_.end()) {
      it->second.erase(rec.second);
      if (it->second.empty()) decision_deps_.erase(rec.first);
    }
  }
  if (tmanager_ != nullptr) tmanager_->pop_backtrack_point();
  if (unsat_depth_ == -1) {
    int nb = num_backtrack_points();
    for (int k = decision_level(); k < nb; ++k) {
      if (!propagate_before_new_level()) break;
      new_decision_level();
      if (value_lit(bt_lits_[k]).is_undef()) unchecked_enqueue(bt_lits_[k], CRef_Undef);
    }
  }
  if (ghost_filter_ != nullptr) ghost_filter_->pop_backtrack_point();
  solved_since_push_ = false;
  return v;
}

void DpllSolver::drop_removed_vars_from_trail() {
  const int nv = num_vars();
  std::size_t j = 0;
  std::size_t level = 0;
  std::vector<int> starts = level_starts_;
  // kept[i]: how many literals before old position i stay, i.e. where that
  // position moves to. The positions where the theory resumes on each level
  // move with the trail: left where they were, they would point past
  // literals the theory has not been given yet.
  std::vector<std::size_t> kept(trail_.size() + 1, 0);
  for (std::size_t i = 0; i < trail_.size(); ++i) {
    kept[i] = j;
    while (level < starts.size() && static_cast<std::size_t>(starts[level]) == i)
      level_starts_[level++] = static_cast<int>(j);
    Lit l = trail_[i];
    if (dpll::var(l) >= nv) continue;
    trail_pos_[dpll::var(l)] = static_cast<int>(j);
    trail_[j++] = l;
  }
  kept[trail_.size()] = j;
  while (level < starts.size()) level_starts_[level++] = static_cast<int>(j);
  auto moved = [&kept](std::size_t pos) { return kept[std::min(pos, kept.size() - 1)]; };
  theory_head_ = moved(theory_head_);
  for (std::size_t& h : theory_heads_) h = moved(h);
  trail_.resize(j);
  if (prop_head_ > j) prop_head_ = j;
}

lbool DpllSolver::search_btpoints() {
  const int nbt = num_backtrack_points();
  while (decision_level() < nbt) {
    Lit b = bt_lits_[decision_level()];
    if (lit_true(b)) {
      new_decision_level();
    } else if (lit_false(b)) {
      analyze_final(neg(b), conflict_);
      build_toplevel_conflict_proof(b);
      unsat_depth_ = decision_level() + 1;
      return l_False;
    } else {
      new_decision_level();
      unchecked_enqueue(b, CRef_Undef);
      return l_True;
    }
  }
  return l_Undef;
}

}  // namespace zelk
