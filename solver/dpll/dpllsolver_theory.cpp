// Theory interplay of the SAT engine: assignments handed to the theory
// manager, its conflicts, implications and lemmas turned into clauses.
#include <algorithm>

#include "solver/base/logger.hpp"
#include "solver/base/sort.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/dpll/allsat_hook.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/dpll/theory_bridge.hpp"

namespace zelk {

using namespace dpll;

// Ties a theory clause to the backtrack points: the negation of the
// innermost backtrack literal older than the clause's newest variable (or,
// for a lemma flagged for the ghost filter, the innermost one) joins it.
void DpllSolver::add_backtrack_lit(std::vector<Lit>& lits, bool innermost, bool negated) const {
  // With backtrack variables 2, 7 and 12 and a newest clause variable of 9, the scan from the back
  // settles on 7. An empty literal list leaves newest at -1, below every variable, so nothing
  // joins it.
  if (bt_lits_.empty()) return;
  Lit b = lit_Undef;
  if (innermost) {
    b = bt_lits_.back();
  } else {
    int newest = -1;
    for (Lit l : lits) newest = std::max(newest, dpll::var(l));
    for (std::size_t k = bt_lits_.size(); k-- > 0;)
      if (dpll::var(bt_lits_[k]) < newest) {
        b = bt_lits_[k];
        break;
      }
  }
  if (b != lit_Undef) lits.push_back(negated ? neg(b) : b);
}

// Hands over just the part of the trail added since the last call: theory_head_ is the first
// position not yet given to the manager. Variables flagged in bool_vars, or numbered past its end,
// are skipped. Whatever shortens the trail must move theory_head_ back too, or later assignments
// would be missed.
void DpllSolver::check_theory(bool approximate) {
  if (tmanager_ == nullptr) return;
  const std::vector<bool>& bool_vars = tmanager_->bool_vars();
  for (std::size_t i = theory_head_; i < trail_.size(); ++i) {
    Lit l = trail_[i];
    std::size_t v = static_cast<std::size_t>(dpll::var(l));
    if (v < bool_vars.size() && !bool_vars[v]) tmanager_->do_assume(l, true);
  }
  theory_head_ = trail_.size();
  if (approximate)
    tmanager_->check_approx();
  else
    tmanager_->check_complete();
}

// The manager's literals are negated in place to form the clause, which is why the backtrack
// literal joins them un-negated. The duplicate test looks at neighbours only, so it depends on the
// sort: a, a, b becomes not a, not b.
CRef DpllSolver::get_theory_conflict() {
  ClauseArena& ca = *arena_;
  tlits_.clear();
  tmanager_->get_conflict(tlits_);
  add_backtrack_lit(tlits_, false, false);
  sort_theory_clause(tlits_);
  std::size_t j = 0;
  for (std::size_t i = 0; i < tlits_.size(); ++i) {
    Lit l = neg(tlits_[i]);
    if (j > 0 && tlits_[j - 1] == l) continue;
    tlits_[j++] = l;
  }
  tlits_.resize(j);
  CRef c = make_clause(tlits_, true, true);
  ca[c].set_lbd(count_levels(tlits_.data(), tlits_.size()));
  // Attaching takes at least two literals. A shorter conflict stays out of learnts_ and, when
  // proofs are logged, is held in proof_units_ instead.
  if (tlits_.size() >= 2) {
    ca.keep(c);
    learnts_.push_back(c);
    attach_clause(c);
    cla_bump_activity(c);
    ++theory_learnts_;
  } else if (proof_logging_) {
    ca.keep(c);
    proof_units_.push_back(c);
  }
  if (config_->store_tlemmas) {
    ca.keep(c);
    stored_tlemmas_.push_back(c);
  }
  if (proof_logging_) {
    ca.keep(c);
    store_proof(c, new dpll::proof::TheoryLemma(arena_, c, tmanager_->get_conflict_proof()));
  }
  ++stats_.theory_conflicts;
  return c;
}

// Builds the clause explaining why l holds. CRef_Undef means the manager gave no explanation, and
// enqueue_theory_implications then falls back on lazy_reason_.
CRef DpllSolver::get_theory_reason(Lit l, bool force) {
  ClauseArena& ca = *arena_;
  tlits_.clear();
  if (!tmanager_->get_explanation(l, force, tlits_)) return CRef_Undef;
  tlits_.push_back(l);
  add_backtrack_lit(tlits_, false, false);
  sort_theory_clause(tlits_);
  // Index 0 is kept as it is and the rest negated, so l must have been sorted to the front. From
  // l, a, a, b comes l, not a, not b.
  std::size_t j = 1;
  for (std::size_t i = 1; i < tlits_.size(); ++i) {
    Lit q = neg(tlits_[i]);
    if (tlits_[j - 1] == q) continue;
    tlits_[j++] = q;
  }
  tlits_.resize(j);
  CRef c = make_clause(tlits_, true, true);
  // Before l is enqueued its variable has no valid level, so the current decision level, the one l
  // is about to join, is used for the LBD.
  int implied_level =
      lit_undef(tlits_[0]) ? decision_level() : vardata_[dpll::var(tlits_[0])].level;
  ca[c].set_lbd(count_levels(tlits_.data(), tlits_.size(), implied_level));
  learnts_.push_back(c);
  attach_clause(c);
  cla_bump_activity(c);
  if (proof_logging_) {
    ca.keep(c);
    store_proof(c, new dpll::proof::TheoryLemma(arena_, c, tmanager_->get_implied_proof(l)));
  }
  if (config_->store_tlemmas) {
    ca.keep(c);
    stored_tlemmas_.push_back(c);
  }
  ++theory_learnts_;
  return c;
}

bool DpllSolver::enqueue_theory_implications() {
  // Implications wait until the decision level has reached the number of backtrack points.
  if (tmanager_ == nullptr || decision_level() < num_backtrack_points()) return false;
  bool any = false;
  for (;;) {
    Lit l = tmanager_->get_next_implied();
    if (l == lit_Undef) break;
    CRef r = get_theory_reason(l, false);
    unchecked_enqueue(l, r == CRef_Undef ? lazy_reason_ : r);
    ++stats_.theory_propagations;
    any = true;
  }
  return any;
}

bool DpllSolver::pending_theory_lemmas() {
  if (tmanager_ != nullptr && tmanager_->has_lemmas()) return true;
  if (allsat_hook_ != nullptr) return allsat_hook_->has_new_clauses();
  return false;
}

// Call only after pending_theory_lemmas answered true, since the hook is used here without a null
// test. A hook clause gets id 0, for which add_theory_lemmas records no lemma id and builds an
// AllSatNewClause proof node.
unsigned DpllSolver::next_theory_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) {
  out.clear();
  // The manager was asked first by pending_theory_lemmas.
  if (tmanager_ != nullptr && tmanager_->has_lemmas())
    return tmanager_->get_lemma(out, ghost, permanent);
  std::vector<TheoryLit> tl;
  allsat_hook_->get_new_clause(tl);
  for (TheoryLit t : tl) {
    int v;
    make_proxy(t.atom(), v);
    out.push_back(mk_lit(v, t.sign()));
  }
  *ghost = true;
  *permanent = false;
  return 0;
}

// Drains the queued lemmas, then repairs the trail. Answers l_Undef when there was nothing to do,
// l_True when lemmas went in and the search can go on, l_False when the problem is unsatisfiable
// at the current backtrack points.
lbool DpllSolver::add_theory_lemmas() {
  if ((tmanager_ == nullptr && allsat_hook_ == nullptr) ||
      decision_level() < num_backtrack_points())
    return l_Undef;
  ClauseArena& ca = *arena_;
  bool any = false;
  // Backtracking is put off until the loop ends, so that the lemmas are all judged against the
  // same trail; target keeps the lowest level asked for, -1 meaning none.
  int target = -1;
  std::vector<CRef> conflicting;
  bool contradiction = false;
  std::vector<Lit> lits;
  while (pending_theory_lemmas()) {
    // A theory may queue many thousands of lemmas at once, each costing the
    // registration of its new atoms: a stop asked meanwhile is honoured
    // between two lemmas, never after the whole batch.
    if (termination_test_ != nullptr) (*termination_test_)();
    bool ghost = false, permanent = false;
    unsigned id = next_theory_lemma(lits, &ghost, &permanent);
    any = true;
    std::size_t before = lits.size();
    // The literals already form a clause, so the backtrack literal goes in negated. Its variable
    // is read off the end before the sort moves it.
    add_backtrack_lit(lits, ghost && ghost_filter_ != nullptr, true);
    int btvar = lits.size() > before ? dpll::var(lits.back()) : -1;
    sort_theory_clause(lits);
    CRef c = make_clause(lits, !permanent, true);
    // The point whose negated literal the lemma carries owns it: the
    // preprocessor releases it, and whatever it became, with that point.
    if (preprocessor_ != nullptr && btvar >= 0) {
      ca[c].set_btvar(btvar);
      if (permanent) ca[c].compute_abstraction(btvar);
    }
    if (id != 0) lemma_ids_[ca[c].id()] = id;
    if (logs(3)) log(3) << "adding theory lemma: " << outclause(ca[c]) << endlog;
    if (proof_logging_) {
      ca.keep(c);
      zelk::proof::Proof* node;
      if (id != 0)
        node = new dpll::proof::TheoryLemma(arena_, c, tmanager_->get_lemma_proof(id));
      else
        node = new zelk::proof::AllSatNewClause(arena_, c);
      store_proof(c, node);
    }
    // A lemma that is already satisfied, or has a false literal whose negation the filter reports
    // as ghost, asks for a return to just below that literal's level. Hits at levels 5 and 3 in
    // two lemmas give targets 4 and 2, and 2 wins.
    for (std::size_t k = lits.size(); k-- > 0;) {
      Lit l = lits[k];
      bool hit = lit_true(l) || (lit_false(l) && ghost_filter_ != nullptr &&
                                 ghost_filter_->is_ghost(neg(l), true));
      if (hit) {
        int d = std::max(vardata_[dpll::var(l)].level - 1, 0);
        if (target < 0 || d < target) target = d;
        break;
      }
    }
    if (permanent) {
      clauses_.push_back(c);
      if (preprocessor_ != nullptr) preprocessor_->tell_clause(c);
    } else {
      learnts_.push_back(c);
    }
    if (ghost && ghost_filter_ != nullptr) {
      ghost_filter_->tell_clause(c);
      for (int v : ghost_skipped_)
        if (decision_[v] && !order_heap_.in_heap(v)) order_heap_.insert(v);
      ghost_skipped_.clear();
    }
    if (config_->store_tlemmas) {
      ca.keep(c);
      stored_tlemmas_.push_back(c);
    }
    // One-literal and empty lemmas must leave the loop body here, because attaching and the tests
    // below read two literals.
    if (lits.size() == 1) {
      if (logs(3)) log(3) << "unit lemma, backtracking to level zero" << endlog;
      pending_.push_back(c);
      continue;
    }
    if (lits.empty()) {
      // An empty lemma: the clauses are contradictory outright.
      cancel_until(0);
      build_toplevel_conflict_proof(c);
      unsat_depth_ = 0;
      contradiction = true;
      break;
    }
    attach_clause(c);
    // The case split trusts the sort: the front literal tells whether the lemma can be satisfied,
    // conflicting or unit. Unassigned, false, false is unit and goes to pending_; unassigned,
    // true, false needs nothing.
    Lit l0 = lits[0], l1 = lits[1];
    if (lit_true(l0)) continue;
    if (lit_false(l0)) {
      bool all_false = true;
      for (std::size_t k = 1; k < lits.size(); ++k)
        if (!lit_false(lits[k])) {
          all_false = false;
          break;
        }
      if (!all_false) continue;
      conflicting.push_back(c);
      if (logs(3)) log(3) << "conflict lemma!" << endlog;
      if (vardata_[dpll::var(l0)].level == 0) {
        cancel_until(0);
        build_toplevel_conflict_proof(conflicting.back());
        unsat_depth_ = 0;
        contradiction = true;
        break;
      }
      continue;
    }
    // l0 unassigned
    if (lit_undef(l1) || lit_true(l1)) continue;
    bool others_false = true;
    for (std::size_t k = 1; k < lits.size(); ++k)
      if (!lit_false(lits[k])) {
        others_false = false;
        break;
      }
    if (others_false) {
      if (logs(3)) log(3) << "unit lemma, adding to pending" << endlog;
      pending_.push_back(c);
    }
  }
  if (!contradiction && !conflicting.empty()) {
    // The conflict whose front literal was assigned earliest is chosen: of trail positions 14, 9
    // and 11, the one at 9. Backtracking for it also unassigns the front literals of the others,
    // which lie at the same level or higher.
    CRef best = conflicting[0];
    for (CRef c : conflicting)
      if (trail_pos_[dpll::var(ca[c][0])] < trail_pos_[dpll::var(ca[best][0])]) best = c;
    Lit f = ca[best][0];
    int d1 = vardata_[dpll::var(f)].level, d2 = vardata_[dpll::var(ca[best][1])].level;
    // Two literals at the top level leave nothing to flip, so one level is dropped. With levels 6
    // and 3 instead, returning to 3 frees only the front literal, which is then enqueued with the
    // lemma as its reason.
    if (d1 == d2) {
      int d = d1;
      // Going lower would undo the backtrack points themselves. With two points, a conflict at
      // level 2 would need level 1, so the answer is unsatisfiable; at level 6 the search resumes
      // from 5.
      if (d - 1 < 0 || d - 1 < num_backtrack_points()) {
        analyze_final_clause(best, conflict_);
        build_toplevel_conflict_proof(best);
        unsat_depth_ = d;
        return l_False;
      }
      if (logs(3)) log(3) << "backtracking to level " << (d - 1) << endlog;
      cancel_until(d - 1);
    } else {
      if (logs(3)) log(3) << "backtracking to level " << d2 << endlog;
      cancel_until(d2);
      unchecked_enqueue(ca[best][0], best);
    }
  }
  if (target >= 0 && target < decision_level()) cancel_until(target);
  if (!contradiction && !handle_reappeared_variables()) return l_False;
  // The learnt limit only ever rises here: 2,400 clauses give 1000 * 50 = 50,000, and 30,000
  // clauses give 500,000.
  std::uint64_t bound = std::max<std::uint64_t>(clauses_.size() / 3, 1000) * 50;
  if (max_learnts_ < bound) max_learnts_ = bound;
  if (contradiction) return l_False;
  return any ? l_True : l_Undef;
}

}  // namespace zelk
