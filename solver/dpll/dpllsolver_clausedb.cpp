// Clause database maintenance of the SAT engine: clause activities, the
// reduction of learnt clauses, root-level simplification, removal, and
// compaction of the clause arena.
#include "solver/base/logger.hpp"
#include "solver/base/sort.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/dpll/theory_bridge.hpp"

namespace zelk {

using namespace dpll;

// Keeps the clause database small while the search runs. The reduction of learnt clauses, the
// root-level pass over satisfied clauses and the removal by variable or by set decide what goes,
// then hand each clause to the batched removal, which only marks its watches; each of them must
// therefore sweep the watches before it ends. Compaction comes last, because it moves clauses and
// rewrites the stored references. Bumping adds the current increment to a clause's activity, and
// once a value passes 1e20 the learnt activities and the increment are scaled down together.
void DpllSolver::cla_bump_activity(CRef cr) {
  Clause& c = (*arena_)[cr];
  float a = c.activity() + static_cast<float>(cla_inc_);
  c.set_activity(a);
  if (static_cast<double>(a) > 1e20) learnt_activity_rescale();
}

// Scaling the increment by the same factor as the activities keeps later bumps in proportion to
// the old ones. An activity of 3e20 becomes about 3 and an increment of 1e20 becomes about 1, so
// the clause still counts as three bumps.
void DpllSolver::learnt_activity_rescale() {
  ClauseArena& ca = *arena_;
  for (CRef l : learnts_) ca[l].set_activity(ca[l].activity() * 1e-20f);
  cla_inc_ *= 1e-20;
}

// A locked clause is the reason of an assignment and must not be freed, since conflict analysis
// and proofs read it through that reference. An empty clause has no first literal to look at and
// is never locked.
bool DpllSolver::locked(CRef cr) const {
  const Clause& c = (*arena_)[cr];
  if (c.size() == 0) return false;
  // The implied literal normally stands first. Without proofs, a reason entry counts only while
  // that literal is true; with proof logging the entry alone is enough to hold the clause.
  if (vardata_[dpll::var(c[0])].reason == cr) return proof_logging_ || lit_true(c[0]);
  // In a binary clause the implied literal can also be the second one, so both places are tested.
  if (c.size() == 2 && vardata_[dpll::var(c[1])].reason == cr)
    return proof_logging_ || lit_true(c[1]);
  return false;
}

// Everything of a removal except the watches, which the caller either takes
// out at once or marks for the next sweep.
bool DpllSolver::remove_clause_batched(CRef cr, bool retract) {
  // Returns true when the clause has been released, and the caller must then drop the reference
  // from its list. False means that a theory lemma stays in the database. With retract set the
  // result is true in every case.
  ClauseArena& ca = *arena_;
  Clause& c = ca[cr];
  if (c.theory()) {
    auto it = lemma_ids_.find(c.id());
    if (it != lemma_ids_.end()) {
      // Retracting tells the theory side that the lemma is gone. Without it, a registered lemma is
      // given up only at level 0 and is kept at any higher level.
      if (retract) {
        if (tmanager_ != nullptr) tmanager_->retract_lemma(it->second);
        if (ghost_filter_ != nullptr) ghost_filter_->retract_lemma(cr);
      } else if (decision_level() > 0) {
        // The lemma stays; like a detach and attach, its watches move to
        // the ends of their lists.
        if (ca[cr].size() >= 2) {
          detach_clause(cr);
          attach_clause(cr);
        }
        return false;
      }
      // The id is read from the clause itself, so the table entry has to go before the release
      // below.
      lemma_ids_.erase(ca[cr].id());
    }
  }
  // From here on the watch lists still mention the clause, and the caller has to run clean_watches
  // once its loop is done.
  mark_removed(cr);
  if (preprocessor_ != nullptr && !ca[cr].learnt()) preprocessor_->retract_clause(cr);
  // The proof is looked up by the id stored in the clause, so this too comes before the release.
  if (proof_logging_) delete_proof(cr);
  ca.release(cr);
  return true;
}

// The immediate form of the removal: the watches are taken out here, so no sweep is needed
// afterwards. The result means the same as for the batched form, and false leaves the clause in
// the caller's hands.
bool DpllSolver::remove_clause(CRef cr, bool retract) {
  ClauseArena& ca = *arena_;
  Clause& c = ca[cr];
  if (c.size() >= 2) detach_clause(cr);
  if (c.theory()) {
    auto it = lemma_ids_.find(c.id());
    if (it != lemma_ids_.end()) {
      if (retract) {
        if (tmanager_ != nullptr) tmanager_->retract_lemma(it->second);
        if (ghost_filter_ != nullptr) ghost_filter_->retract_lemma(cr);
      } else if (decision_level() > 0) {
        attach_clause(cr);
        return false;
      }
      lemma_ids_.erase(ca[cr].id());
    }
  }
  if (preprocessor_ != nullptr && !ca[cr].learnt()) preprocessor_->retract_clause(cr);
  if (proof_logging_) delete_proof(cr);
  ca.release(cr);
  return true;
}

namespace {

// Orders learnt clauses from the least to the most worth keeping, so that the reduction can cut
// from the front. Theory clauses have their activity scaled first: with a factor of 0.5, a theory
// clause of activity 4 weighs 2 and sorts before an ordinary clause of activity 3.
struct ReduceDbClauseLess {
  const ClauseArena* ca;
  float theory_factor;
  float weight(const Clause& c) const {
    return c.theory() ? c.activity() * theory_factor : c.activity();
  }
  bool operator()(CRef x, CRef y) const {
    const Clause& cx = (*ca)[x];
    const Clause& cy = (*ca)[y];
    // A binary clause is never less than another, and the next line puts each longer clause before
    // it, so binary clauses gather at the far end, away from the unconditional cut.
    if (cx.size() <= 2) return false;
    return cy.size() == 2 || weight(cx) < weight(cy);
  }
};

}  // namespace

// Sorts the learnt clauses by weight and removes in two zones. Below k every unprotected clause
// goes; from k on, only those whose activity is under a small limit. Returns the number removed.
// The list itself is left in sorted order.
int DpllSolver::reduce_db() {
  ClauseArena& ca = *arena_;
  std::size_t n = learnts_.size();
  // The limit is the current increment spread over all learnt clauses: an increment of 100 and 50
  // clauses give 2, so in the upper zone an unprotected clause of activity 1.5 goes and one of
  // activity 2 stays. An empty list divides in floating point and the loop never uses the result.
  double lim = cla_inc_ / static_cast<double>(n);
  sortimpl::sort(learnts_.data(), n,
                 ReduceDbClauseLess{&ca, static_cast<float>(config_->reduce_db_factor)});
  // The product is cut down to a whole number: 7 clauses and a fraction of 0.5 give k = 3.
  std::size_t k =
      static_cast<std::size_t>(static_cast<int>(static_cast<double>(n) * reduce_fraction_));
  std::size_t j = 0;
  for (std::size_t i = 0; i < n; ++i) {
    CRef cr = learnts_[i];
    const Clause& c = ca[cr];
    std::uint32_t g = c.lbd();
    // An lbd of 1 or 2 protects a clause whatever its activity, and so does being a reason.
    bool stays = g == 1 || g == 2 || locked(cr);
    // The raw activity is compared here; the theory factor affects only the sorted position.
    if (!stays && i >= k) stays = !(lim > static_cast<double>(c.activity()));
    if (stays || !remove_clause_batched(cr, true)) learnts_[j++] = cr;
  }
  learnts_.resize(j);
  clean_watches();
  if (logs(2))
    log(2) << "reduced clause db (removed " << (n - j) << " / " << n << " learnt clauses)"
           << endlog;
  logger_->show_interactive_progress();
  maybe_collect_garbage();
  return static_cast<int>(n - j);
}

// Drops the clauses of the list that are satisfied for good at the current backtrack point. With
// var = -1 any true literal is enough. Otherwise the literal must have been assigned no later than
// var, and a clause whose variables all have smaller indices than var stays. With var = 7, a
// satisfied clause over 3 and 5 is kept, while one over 3 and 9 may go.
void DpllSolver::remove_satisfied(std::vector<CRef>& list, int var) {
  ClauseArena& ca = *arena_;
  int lim = -1;
  if (var >= 0 && !assigns_[var].is_undef()) lim = trail_pos_[var];
  std::size_t j = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    CRef cr = list[i];
    const Clause& c = ca[cr];
    bool stays = true;
    if (!locked(cr) && c.size() != 0) {
      bool sat = false;
      bool all_older = true;
      for (Lit l : c) {
        if (lit_true(l) && (lim < 0 || trail_pos_[dpll::var(l)] <= lim)) sat = true;
        if (dpll::var(l) >= var) all_older = false;
      }
      // Passing false for retract means the theory is not told to withdraw the lemma, so above
      // level 0 a registered lemma can refuse the removal and stays in the list.
      if (sat && !(var != -1 && all_older)) stays = !remove_clause_batched(cr, false);
    }
    if (stays) list[j++] = cr;
  }
  list.resize(j);
}

// Returns false only when the problem is contradictory at the present backtrack points; skipping
// the work still returns true. It expects a decision level no higher than the number of backtrack
// literals, since one of them is looked up by level below.
bool DpllSolver::simplify() {
  if (unsat_depth_ != -1) return false;
  if (decision_level() == 0) {
    // A conflict at level 0 depends on no decision. Its proof is built first, because the builder
    // reads the conflict clause that is released right after.
    CRef confl = propagate();
    if (confl != CRef_Undef) {
      build_toplevel_conflict_proof(confl);
      arena_->release(confl);
      unsat_depth_ = num_backtrack_points();
      return false;
    }
  }
  // Eliminated variables that came back in new clauses are dealt with before
  // the search can assign them: it never decides them while they count as
  // eliminated, which would leave their new clauses to chance.
  if (!handle_reappeared_variables()) return false;
  // The pass is skipped when the trail has the same length as after the last one, when the
  // allowance set at the end of that pass is not used up, or when the order heap holds more
  // entries than there are clauses.
  if (static_cast<std::int64_t>(trail_.size()) == simp_trail_size_ || simp_props_left_ > 0 ||
      order_heap_.size() > clauses_.size() + learnts_.size())
    return true;
  int v = -1;
  if (decision_level() > 0) v = dpll::var(bt_lits_[decision_level() - 1]);
  std::size_t clauses_before = clauses_.size(), learnts_before = learnts_.size();
  std::size_t heap_before = order_heap_.size();
  remove_satisfied(learnts_, v);
  if (remove_satisfied_enabled_) remove_satisfied(clauses_, v);
  // The preprocessor must not meet watches of the clauses removed just above.
  clean_watches();
  if (preprocessor_ != nullptr) {
    int mode = config_->preprocessor.mode;
    // Mode 2 preprocesses at each pass that gets this far, mode 1 only once per solve call, whose
    // start resets the flag.
    bool run = mode == 2 || (mode == 1 && !preprocessed_this_solve_);
    if (mode == 1 && run) preprocessed_this_solve_ = true;
    if (run) {
      preprocessor_->clear_failure_level();
      if (!preprocessor_->boolean_preprocessing()) {
        note_preprocessing_failure();
        return false;
      }
    }
  }
  // Only at level 0 are the assignments out of reach of backtracking, so that variables can leave
  // the heap on their account.
  if (decision_level() == 0) filter_order_heap();
  simp_trail_size_ = static_cast<std::int64_t>(trail_.size());
  // The allowance equals the number of literals in the database, so a larger database is
  // simplified less often.
  simp_props_left_ = static_cast<std::int64_t>(clauses_literals_ + learnts_literals_);
  if (logs(2))
    log(2) << "simplified clause db (removed " << (clauses_before - clauses_.size()) << " / "
           << clauses_before << " orig clauses, " << (learnts_before - learnts_.size()) << " / "
           << learnts_before << " learnt, " << (heap_before - order_heap_.size()) << " / "
           << heap_before << " vars)" << endlog;
  logger_->show_interactive_progress();
  maybe_collect_garbage();
  return true;
}

void DpllSolver::filter_order_heap() {
  order_heap_.filter([this](int x) { return assigns_[x].is_undef() && decision_[x] != 0; });
}

// Records the depth at which preprocessing found the contradiction. A level that is negative or
// beyond the current depth is replaced by the current depth: at depth 3, a level of 1 gives 1,
// while 5 and -1 both give 3.
void DpllSolver::note_preprocessing_failure() {
  int nbt = num_backtrack_points();
  int at = preprocessor_->failure_level();
  unsat_depth_ = at < 0 || at > nbt ? nbt : at;
}

// Goes back to the backtrack points, checks the clauses set aside there, propagates what that
// brought, and then eliminates the variables again. False means a contradiction was found, with
// its depth already recorded.
bool DpllSolver::handle_reappeared_variables() {
  if (preprocessor_ == nullptr || preprocessor_->first_reappeared_var() == -1) return true;
  preprocessor_->clear_failure_level();
  if (!pending_.empty()) add_pending_units();
  cancel_until(num_backtrack_points());
  CRef confl;
  // Going back never raises the level, so the engine may stand below the backtrack points here;
  // the check is then left out.
  if (decision_level() == num_backtrack_points() &&
      preprocessor_->revalidate_set_aside(true, confl)) {
    if (confl != CRef_Undef) {
      unsat_depth_ = num_backtrack_points();
      return false;
    }
    confl = propagate();
    if (confl != CRef_Undef) {
      arena_->release(confl);
      unsat_depth_ = num_backtrack_points();
      return false;
    }
  }
  preprocessor_->mark_satisfied_clauses_as_dropped();
  preprocessor_->clean_occurrence_lists();
  bool ok = preprocessor_->perform_reelimination();
  // The solver's lists are cleaned even when the elimination has failed, before the failure is
  // recorded.
  preprocessor_->clean_solver_database();
  if (!ok) note_preprocessing_failure();
  return ok;
}

void DpllSolver::optimization_set(opt::OptSearch* const*, opt::OptSearch* const*) {
  throw Exception("unimplemented", true);
}

void DpllSolver::optimization_unset() { throw Exception("unimplemented", true); }

std::uint64_t DpllSolver::get_conflicts() const { throw Exception("unimplemented", true); }

// Removes the clauses that mention v, including those that are reasons at the moment, so each
// reference from the reason table is cleared before the release. The pending list is filtered
// first, then the stored lists.
void DpllSolver::remove_clauses_containing(int v) {
  if (logs(4)) log(4) << "removing clauses containing: " << v << endlog;
  ClauseArena& ca = *arena_;
  if (preprocessor_ != nullptr) preprocessor_->clean_solver_database();
  std::int32_t b = -1;
  // If v belongs to the newest backtrack literal, clauses with an id below the one recorded for
  // that point are passed over without looking at their literals.
  if (!bt_lits_.empty() && dpll::var(bt_lits_.back()) == v) b = bt_clause_ids_.back();
  auto mentions = [&](CRef cr) {
    const Clause& c = ca[cr];
    if (c.id() < b || c.size() == 0) return false;
    for (Lit l : c)
      if (dpll::var(l) == v) return true;
    return false;
  };
  std::size_t count = 0;
  {
    std::size_t start = 0;
    if (b > 0 && preprocessor_ == nullptr)
      while (start < pending_.size() && ca[pending_[start]].id() < b) ++start;
    std::size_t j = start;
    for (std::size_t i = start; i < pending_.size(); ++i)
      if (!mentions(pending_[i])) pending_[j++] = pending_[i];
    pending_.resize(j);
  }
  std::vector<CRef>* lists[] = {&clauses_, &learnts_, &proof_units_};
  for (std::vector<CRef>* list : lists) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < list->size(); ++i) {
      CRef cr = (*list)[i];
      if (!mentions(cr)) {
        (*list)[j++] = cr;
        continue;
      }
      Clause& c = ca[cr];
      if (c.size() == 2) {
        int v0 = dpll::var(c[0]), v1 = dpll::var(c[1]);
        // When the binary clause is the reason of its first literal and that literal is not v's,
        // the swap brings v to the front. The reasons of both variables are then cleared below.
        if (vardata_[v0].reason == cr && (proof_logging_ || lit_true(c[0]))) {
          if (v0 == v)
            vardata_[v].reason = CRef_Undef;
          else
            std::swap(c[0], c[1]);
        } else if (vardata_[v1].reason == cr && (proof_logging_ || lit_true(c[1]))) {
          if (v0 != v) std::swap(c[0], c[1]);
        }
      }
      if (vardata_[v].reason == cr) vardata_[v].reason = CRef_Undef;
      // A removed clause is nobody's reason any more.
      for (std::uint32_t k = 0; k < c.size() && k < 2; ++k) {
        VarData& vd = vardata_[dpll::var(c[k])];
        if (vd.reason == cr) vd.reason = CRef_Undef;
      }
      remove_clause_batched(cr, true);
      ++count;
    }
    list->resize(j);
  }
  clean_watches();
  if (logs(4))
    log(4) << "removed " << count << ", clauses; clauses_ = " << clauses_.size()
           << ", learnts_ = " << learnts_.size() << endlog;
}

// Only the original clause list is scanned, and a clause in the set stays if it is locked, so the
// returned count can be smaller than the set.
std::size_t DpllSolver::remove_clauses(const hsh::HashSet<CRef>& set) {
  if (set.empty()) return 0;
  std::size_t count = 0, j = 0;
  for (std::size_t i = 0; i < clauses_.size(); ++i) {
    CRef cr = clauses_[i];
    if (set.find(cr) != set.end() && !locked(cr)) {
      remove_clause_batched(cr, true);
      ++count;
    } else {
      clauses_[j++] = cr;
    }
  }
  clauses_.resize(j);
  clean_watches();
  return count;
}

// Each removal retracts and therefore succeeds, which is why the list can be cleared as a whole.
std::size_t DpllSolver::remove_learnt_clauses() {
  std::size_t n = learnts_.size();
  for (CRef cr : learnts_) remove_clause_batched(cr, true);
  learnts_.clear();
  clean_watches();
  return n;
}

// ------------------------------------------------------------- compaction

void DpllSolver::maybe_collect_garbage() {
  if (proof_logging_) return;
  // Compaction starts when more than a fifth of the arena is wasted: for a size of 1000, at 201.
  if (arena_->wasted() > arena_->size() / 5) collect_garbage();
}

void DpllSolver::collect_garbage() {
  // Proof nodes hold clause references of their own, which the relocation does not rewrite, so
  // clauses must not move while proofs are logged.
  if (proof_logging_) return;
  // Relocation follows every watch, so the watches of released clauses have to be gone first.
  flush_removed_watches();
  ClauseArena to;
  // Room for the live blocks and the growth until the next compaction.
  std::size_t live = arena_->size() - arena_->wasted();
  // With 800 live units, room for 1200 is reserved.
  to.reserve(live + live / 2);
  relocate_all(to);
  arena_->take(to);
}

// Moves the live clauses into the new arena and rewrites the references to them. Any new place
// that stores a clause reference across a compaction has to be added here, or it will point into
// the old arena.
void DpllSolver::relocate_all(ClauseArena& to) {
  ClauseArena& ca = *arena_;
  if (preprocessor_ != nullptr) preprocessor_->relocate_unowned(ca, to);
  // Reasons first, then watches: clauses that propagate together stay close.
  for (Lit p : trail_) {
    VarData& vd = vardata_[dpll::var(p)];
    if (vd.reason != CRef_Undef) vd.reason = ca.relocate(vd.reason, to);
  }
  // Reasons are compared with this marker to recognize a theory reason not yet worked out, so it
  // has to move along with them for the comparison to keep holding.
  lazy_reason_ = ca.relocate(lazy_reason_, to);
  for (std::size_t l = 0; l < watches_.size(); ++l) {
    ReallocVector<Watch>& ws = watches_[l];
    for (std::size_t i = 0; i < ws.size(); ++i) {
      Watch& w = ws[i];
      CRef nr = ca.relocate(w.cref(), to);
      // The top bit is a flag that shares the word with the reference. It is carried over
      // unchanged, which requires references to stay below 0x80000000.
      w.tagged = nr | (w.tagged & 0x80000000u);
    }
  }
  for (std::vector<CRef>* list : {&clauses_, &learnts_, &proof_units_, &stored_tlemmas_, &pending_})
    for (CRef& c : *list) c = ca.relocate(c, to);
  for (auto& pr : saved_implications_)
    if (pr.second != CRef_Undef) pr.second = ca.relocate(pr.second, to);
  if (ghost_filter_ != nullptr) ghost_filter_->relocate(ca, to);
  if (preprocessor_ != nullptr) preprocessor_->relocate_owned(ca, to);
  // Reasons of unassigned variables are cleared by backtracking; any left
  // over point at live clauses.
  for (int v = 0; v < num_vars(); ++v) {
    VarData& vd = vardata_[v];
    if (assigns_[v].is_undef() && vd.reason != CRef_Undef) vd.reason = ca.relocate(vd.reason, to);
  }
}

}  // namespace zelk
