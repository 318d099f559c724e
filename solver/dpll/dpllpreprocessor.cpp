// The SAT-level preprocessor: occurrence lists, clause states and their
// transitions, the flow of clauses to and from the engine, statistics and
// diagnostics.
#include "solver/dpll/dpllpreprocessor.hpp"

#include <iomanip>

#include "solver/base/logger.hpp"
#include "solver/base/sort.hpp"
#include "solver/dpll/dpllsolver.hpp"

namespace zelk {

using namespace dpll;

// ------------------------------------------------------- occurrence lists

namespace dpll {

void OccLists::pop_var(ClauseArena& ca) {
  for (int k = 0; k < 2; ++k) {
    ReallocVector<CRef>& l = lists_.back();
    for (CRef c : l) ca.release(c);
    lists_.pop_back();
    dirty_.pop_back();
  }
  std::size_t j = 0;
  for (Lit l : dirties_)
    if (static_cast<std::size_t>(l) < lists_.size()) dirties_[j++] = l;
  dirties_.resize(j);
}

void OccLists::forget_dirty() {
  for (Lit l : dirties_) dirty_[static_cast<std::size_t>(l)] = 0;
  dirties_.clear();
}

void OccLists::clean(Lit l, ClauseArena& ca) {
  std::size_t li = static_cast<std::size_t>(l);
  if (dirty_[li] == 0) return;
  ReallocVector<CRef>& list = lists_[li];
  std::size_t j = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    CRef c = list[i];
    if (deleted(ca[c]))
      ca.release(c);
    else
      list[j++] = c;
  }
  list.shrink_to(j);
  dirty_[li] = 0;
}

void OccLists::clean_all(ClauseArena& ca) {
  for (Lit l : dirties_)
    if (dirty_[static_cast<std::size_t>(l)] != 0) clean(l, ca);
  dirties_.clear();
}

}  // namespace dpll

// ------------------------------------------------------------ construction

DpllPreprocessor::DpllPreprocessor(Configuration::Dpll::Preprocessor* config, DpllSolver& solver)
    : config_(config),
      solver_(solver),
      elim_heap_(ElimLt{&num_occs_}),
      grow_limit_(config->elimination_grow_limit),
      clause_size_limit_(config->clause_size_limit),
      subsumption_size_limit_(config->subsumption_size_limit) {
  level_clauses_.emplace_back();
}

DpllPreprocessor::~DpllPreprocessor() {
  ClauseArena& ca = solver_.arena();
  for (CRef c : subsumption_queue_) ca.release(c);
  for (std::size_t l = 0; l < occurs_.num_lits(); ++l)
    for (CRef c : occurs_[static_cast<Lit>(l)]) ca.release(c);
  for (auto& list : saved_pos_)
    for (CRef c : list) ca.release(c);
  for (auto& list : saved_neg_)
    for (CRef c : list) ca.release(c);
  for (auto& list : level_clauses_)
    for (CRef c : list) ca.release(c);
  for (RewriteStep* s : rewrite_trail_) delete s;
}

DpllPreprocessor::VariableEliminationStep::~VariableEliminationStep() {
  for (CRef r : resolvents) owner->release(r);
}

// ---------------------------------------------------------------- helpers

Clause& DpllPreprocessor::cl(CRef c) { return solver_.arena()[c]; }
const Clause& DpllPreprocessor::cl(CRef c) const { return solver_.arena()[c]; }
void DpllPreprocessor::release(CRef c) { solver_.arena().release(c); }
void DpllPreprocessor::keep(CRef c) { solver_.arena().keep(c); }
bool DpllPreprocessor::lit_true(Lit l) const { return solver_.lit_true(l); }
bool DpllPreprocessor::lit_false(Lit l) const { return solver_.lit_false(l); }
bool DpllPreprocessor::lit_undef(Lit l) const { return solver_.lit_undef(l); }
int DpllPreprocessor::var_level(int var) const { return solver_.level(var); }
bool DpllPreprocessor::clause_locked(CRef c) const { return solver_.locked(c); }

int DpllPreprocessor::btvar_level(int btvar) const {
  if (btvar < 0 || btvar >= solver_.num_vars()) return 0;
  if (!solver_.value(btvar).is_undef()) return solver_.level(btvar);
  // Not decided yet: backtrack point k (from 0) owns decision level k + 1.
  const std::vector<Lit>& bts = solver_.bt_lits_;
  for (std::size_t k = 0; k < bts.size(); ++k)
    if (dpll::var(bts[k]) == btvar) return static_cast<int>(k) + 1;
  return 0;
}

// Watches go in the engine's next sweep; every attach and propagation of the
// preprocessor sweeps first.
void DpllPreprocessor::detach(CRef c) {
  if (cl(c).size() > 1) solver_.mark_removed(c);
}

void DpllPreprocessor::release_all(ReallocVector<CRef>& list) {
  for (CRef c : list) release(c);
  list.clear();
}

bool DpllPreprocessor::propagate_ok() {
  CRef confl = solver_.propagate();
  if (confl == CRef_Undef) return true;
  release(confl);
  note_failure(solver_.decision_level());
  return false;
}

void DpllPreprocessor::note_failure(int level) {
  if (failure_level_ < 0 || level < failure_level_) failure_level_ = level;
}

// ---------------------------------------------------------- notifications

void DpllPreprocessor::tell_clause(CRef c) {
  if (cl(c).learnt()) return;
  cl(c).set_state(kActive);
  add_to_occurence_and_update_following_clause_addition(c);
}

void DpllPreprocessor::retract_clause(CRef c) {
  Clause& k = cl(c);
  if (k.learnt()) return;
  if (k.extended() && k.state() != kActive) {
    k.set_state(kDropped);
    return;
  }
  k.set_state(kDropped);
  updates_occurence_stats_following_clause_removal(c);
}

void DpllPreprocessor::new_var() {
  int v = solver_.num_vars() - 1;
  occurs_.add_var();
  num_occs_.push_back(0);
  num_occs_.push_back(0);
  saved_pos_.emplace_back();
  saved_neg_.emplace_back();
  elim_index_.push_back(-1);
  frozen_vars_.push_back(false);
  elim_tried_.push_back(false);
  touched_.push_back(false);
  restore_requested_.push_back(false);
  lit_stamps_.push_back(0);
  lit_stamps_.push_back(0);
  update_elim_heap(v);
}

void DpllPreprocessor::pop_var() {
  int v = solver_.num_vars() - 1;
  ClauseArena& ca = solver_.arena();
  occurs_.clean_all(ca);
  occurs_.pop_var(ca);
  num_occs_.pop_back();
  num_occs_.pop_back();
  frozen_vars_.pop_back();
  elim_tried_.pop_back();
  touched_.pop_back();
  restore_requested_.pop_back();
  lit_stamps_.pop_back();
  lit_stamps_.pop_back();
  release_all(saved_pos_.back());
  release_all(saved_neg_.back());
  saved_pos_.pop_back();
  saved_neg_.pop_back();
  std::int32_t idx = elim_index_.back();
  if (idx != -1) elim_queue_[static_cast<std::size_t>(idx)]->active = false;
  elim_index_.pop_back();
  repair_reappeared_markers(v);
  last_preprocessed_num_vars_ = v;
}

// A reappeared variable deleted before the re-elimination pass ran leaves
// the markers naming a variable that is gone. The pass only has to start at
// or before every remaining reappeared variable and run to or past the last
// one, so the markers widen to the oldest and the newest remaining
// elimination.
void DpllPreprocessor::repair_reappeared_markers(int popped_var) {
  if (first_reappeared_var_ == -1) return;
  if (first_reappeared_var_ < popped_var && last_reappeared_var_ < popped_var) return;
  int first = -1, last = -1;
  for (VariableEliminationStep* s : elim_queue_) {
    if (!s->active || s->eliminated_var >= popped_var) continue;
    if (first == -1) first = s->eliminated_var;
    last = s->eliminated_var;
  }
  if (first_reappeared_var_ < popped_var && first != -1) first = first_reappeared_var_;
  first_reappeared_var_ = first;
  last_reappeared_var_ = first == -1 ? -1 : last;
}

void DpllPreprocessor::note_reappeared(int v) {
  std::int32_t idx = elim_index(v);
  if (idx == -1) return;
  if (first_reappeared_var_ == -1 || elim_index(first_reappeared_var_) > idx)
    first_reappeared_var_ = v;
  if (last_reappeared_var_ == -1 || elim_index(last_reappeared_var_) < idx)
    last_reappeared_var_ = v;
}

void DpllPreprocessor::request_restore(int v) {
  if (elim_index(v) == -1) return;
  restore_requested_[static_cast<std::size_t>(v)] = true;
  note_reappeared(v);
}

void DpllPreprocessor::set_frozen(int var, bool flag) {
  frozen_vars_[static_cast<std::size_t>(var)] = flag;
}

bool DpllPreprocessor::is_bt_point(int var) const { return solver_.is_backtrack_var(var); }

bool DpllPreprocessor::is_pending_unit_clause(int var) const {
  for (CRef c : pending_units_) {
    const Clause& k = cl(c);
    if (k.size() > 0 && dpll::var(k[0]) == var) return true;
  }
  // Unit resolvents wait in the engine's pending list until the search
  // enqueues them: their variable must not be eliminated meanwhile, or the
  // unit would be lost with it.
  for (CRef c : solver_.pending_) {
    const Clause& k = cl(c);
    if (k.size() == 1 && dpll::var(k[0]) == var) return true;
  }
  return false;
}

bool DpllPreprocessor::is_pending(CRef c) const {
  const Clause& k = cl(c);
  if (k.extended() && k.state() != kActive) return false;
  if (k.size() == 0) return false;
  int undef = 0;
  for (Lit l : k) {
    if (lit_undef(l)) {
      if (++undef > 1) return false;
    } else if (!lit_false(l)) {
      return false;
    }
  }
  return undef == 1;
}

bool DpllPreprocessor::all_literals_false(CRef c) const {
  const Clause& k = cl(c);
  if (k.size() < 2) return false;
  for (Lit l : k)
    if (!lit_false(l)) return false;
  return true;
}

bool DpllPreprocessor::is_unit(CRef c) const {
  const Clause& k = cl(c);
  int t = 0;
  for (Lit l : k) {
    if (lit_true(l)) {
      if (++t > 1) return false;
    } else if (!lit_false(l)) {
      return false;
    }
  }
  return t == 1;
}

int DpllPreprocessor::check_satsified(CRef c, int& level, Lit& unit) const {
  const Clause& k = cl(c);
  level = solver_.decision_level() + 1;
  unit = lit_Undef;
  const int b = btvar_level(k.btvar());
  std::uint32_t st = new_stamp();
  bool any_true = false;
  std::uint32_t nfalse = 0, nundef = 0;
  Lit undef_lit = lit_Undef;
  for (Lit l : k) {
    // Both signs of one variable: a tautology. (A literal written twice is
    // only counted twice.)
    if (lit_stamps_[static_cast<std::size_t>(neg(l))] == st) return 4;
    lit_stamps_[static_cast<std::size_t>(l)] = st;
    // An eliminated variable may be assigned (by a learnt clause, once some
    // eliminated variable has come back), but model reconstruction chooses
    // its value again from its own saved clauses: its literal satisfies
    // nothing here, and the clause stays for the variable to reappear.
    if (lit_true(l) && has_been_eliminated(dpll::var(l))) continue;
    if (lit_true(l)) {
      any_true = true;
      int lv = var_level(dpll::var(l));
      if (lv < level) level = lv;
    } else if (lit_false(l)) {
      ++nfalse;
    } else {
      ++nundef;
      undef_lit = l;
    }
  }
  if (nundef == 1 && nfalse + 1 == k.size()) unit = undef_lit;
  if (!any_true) return 0;
  if (clause_locked(c)) return 3;
  if (b < level) return 2;
  // Only level 0 lasts: the search backjumps below the root and assigns
  // implied literals at the level where it finds them, so a literal of
  // level 1 or more may not come back after a pop or a backjump even while
  // the clause's point is open. Such a clause is set aside like one
  // satisfied above its point, and checked again later.
  return level == 0 ? 4 : 2;
}

// ------------------------------------------------------------ transitions

void DpllPreprocessor::make_active_clause_inactive(CRef c, bool rel) {
  detach(c);
  cl(c).set_state(kInactive);
  updates_occurence_stats_following_clause_removal(c);
  if (rel) release(c);
}

void DpllPreprocessor::make_active_clause_dropped(CRef c, bool rel) {
  detach(c);
  cl(c).set_state(kDropped);
  updates_occurence_stats_following_clause_removal(c);
  if (rel) release(c);
}

void DpllPreprocessor::make_active_clause_locked(CRef c, unsigned level, bool rel) {
  level_clauses_[level].push_back(c);
  cl(c).set_state(kLocked);
  updates_occurence_stats_following_clause_removal(c);
  if (rel) release(c);
}

void DpllPreprocessor::make_active_clause_ignored(CRef c, unsigned level, bool rel) {
  detach(c);
  level_clauses_[level].push_back(c);
  cl(c).set_state(kIgnored);
  updates_occurence_stats_following_clause_removal(c);
  if (rel) release(c);
}

bool DpllPreprocessor::make_inactive_clause_active(CRef c) {
  cl(c).set_state(kActive);
  add_clause_to_problem(c);
  add_to_occurence_and_update_following_clause_addition(c);
  for (Lit l : cl(c))
    if (!lit_false(l)) return false;
  return true;
}

void DpllPreprocessor::make_inactive_clause_ignored(CRef c, unsigned level) {
  level_clauses_[level].push_back(c);
  cl(c).set_state(kIgnored);
}

void DpllPreprocessor::make_inactive_clause_dropped(CRef c) {
  cl(c).set_state(kDropped);
  release(c);
}

void DpllPreprocessor::make_ignored_clause_active(CRef c) {
  cl(c).set_state(kActive);
  add_clause_to_problem(c);
  add_to_occurence_and_update_following_clause_addition(c);
}

void DpllPreprocessor::make_ignored_clause_dropped(CRef c) {
  cl(c).set_state(kDropped);
  release(c);
}

void DpllPreprocessor::make_locked_clause_active(CRef c) {
  cl(c).set_state(kActive);
  solver_.clauses_.push_back(c);
  add_to_occurence_and_update_following_clause_addition(c);
}

// ---------------------------------------------------------- bookkeeping

void DpllPreprocessor::add_clause_to_problem(CRef c) {
  {
    Clause& k = cl(c);
    sortimpl::sort(k.begin(), k.size(), DpllSolver::TheoryClauseLitLess{&solver_});
  }
  if (is_pending(c) || true_only_above_its_false_watch(c)) {
    const Clause& k = cl(c);
    if (k.size() > 1 && var_level(dpll::var(k[1])) != 0)
      pending_shortened_.push_back(c);
    else
      pending_units_.push_back(c);
  } else if (cl(c).size() == 1) {
    // Nothing watches a unit clause: unless its literal holds at level 0,
    // the replay from level 0 enqueues it there (or finds it false).
    Lit u = cl(c)[0];
    if (!lit_true(u) || var_level(dpll::var(u)) != 0) pending_units_.push_back(c);
  } else if (all_literals_false(c)) {
    // A clause coming back false is a conflict here, but not necessarily at
    // the level of its latest literal: an earlier literal may have been
    // implied at a lower level had the clause been there. Once the search
    // backjumps it is unit on literals whose watches never fire again, so
    // the replay from level 0 implies it and finds the level that fails.
    const Clause& k = cl(c);
    if (var_level(dpll::var(k[1])) != 0)
      pending_shortened_.push_back(c);
    else
      pending_units_.push_back(c);
  }
  ++stats_.num_added_clauses;
  solver_.flush_removed_watches();
  solver_.attach_clause(c);
  solver_.clauses_.push_back(c);
}

// A clause handed to the engine at the root of the backtrack points (saved,
// set aside or new) may be true only through a literal assigned above its
// false ones: had it been there, it would have implied that literal lower.
// A backjump or pop between the two levels then leaves it unit on watches
// that do not fire again (the false one stays false), and a variable the
// search never decides ends unassigned against it. The sort leaves true
// and false literals unordered, so the watches first go to literals that
// are not false; with one such literal, a true one, the false watch is the
// latest false literal, and when the true one lies above it the clause is
// replayed from level 0 like a pending one (answer true).
bool DpllPreprocessor::true_only_above_its_false_watch(CRef c) {
  Clause& k = cl(c);
  const std::uint32_t n = k.size();
  if (n < 2) return false;
  for (std::uint32_t pos = 0; pos < 2; ++pos) {
    if (!lit_false(k[pos])) continue;
    for (std::uint32_t i = 2; i < n; ++i)
      if (!lit_false(k[i])) {
        std::swap(k[pos], k[i]);
        break;
      }
  }
  if (lit_false(k[0]) == lit_false(k[1])) return false;
  if (lit_false(k[0])) std::swap(k[0], k[1]);
  if (!lit_true(k[0])) return false;
  for (std::uint32_t i = 2; i < n; ++i)
    if (var_level(dpll::var(k[i])) > var_level(dpll::var(k[1]))) std::swap(k[1], k[i]);
  return var_level(dpll::var(k[0])) > var_level(dpll::var(k[1]));
}

void DpllPreprocessor::add_to_occurence_and_update_following_clause_addition(CRef c) {
  add_to_subsumption_queue(c);
  std::uint32_t n = cl(c).size();
  for (std::uint32_t i = 0; i < n; ++i) {
    Lit l = cl(c)[i];
    int v = dpll::var(l);
    keep(c);
    occurs_[l].push(c);
    ++num_occs_[static_cast<std::size_t>(l)];
    touched_[static_cast<std::size_t>(v)] = true;
    note_reappeared(v);
    update_elim_heap(v);
  }
}

void DpllPreprocessor::updates_occurence_stats_following_clause_removal(CRef c) {
  ++stats_.num_removed_clauses;
  const Clause& k = cl(c);
  for (Lit l : k) {
    int v = dpll::var(l);
    --num_occs_[static_cast<std::size_t>(l)];
    update_elim_heap(v);
    occurs_.smudge(l);
    elim_tried_[static_cast<std::size_t>(v)] = false;
  }
}

void DpllPreprocessor::mark_satisfied_clauses_as_dropped() {
  const std::vector<Lit>& trail = solver_.trail();
  const unsigned last_level = static_cast<unsigned>(level_clauses_.size() - 1);
  for (std::size_t p = satisfied_scan_pos_; p < trail.size(); ++p) {
    Lit l = trail[p];
    satisfied_scan_pos_ = p + 1;
    // The clauses of a reappeared eliminated variable are not satisfied by
    // its value (see `check_satsified`): they stay for re-elimination.
    if (has_been_eliminated(dpll::var(l))) continue;
    ReallocVector<CRef>& list = occurs_[l];
    for (std::size_t i = 0; i < list.size(); ++i) {
      CRef c = list[i];
      if (cl(c).extended() && cl(c).state() != kActive) {
        release(c);
        continue;
      }
      int level;
      Lit unit;
      int r = check_satsified(c, level, unit);
      unsigned lv = static_cast<unsigned>(level) > last_level ? last_level : level;
      switch (r) {
        case 3: make_active_clause_locked(c, lv, true); break;
        case 4: make_active_clause_dropped(c, true); break;
        case 2: make_active_clause_ignored(c, lv, true); break;
        // The clause holds the true literal l, so 0 cannot happen; keep the
        // counts exact all the same.
        default: release(c); break;
      }
    }
    list.clear();
    touched_[static_cast<std::size_t>(dpll::var(l))] = true;
  }
}

void DpllPreprocessor::clean_occurrence_lists() { occurs_.clean_all(solver_.arena()); }

void DpllPreprocessor::clean_solver_database() {
  std::vector<CRef>& list = solver_.clauses_;
  std::size_t j = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    CRef c = list[i];
    const Clause& k = cl(c);
    if (!k.extended() || k.state() == kActive) {
      list[j++] = c;
    } else if (k.state() == kDropped) {
      release(c);
    }
    // inactive, ignored and locked clauses hand their reference to the
    // saved or level list that holds them
  }
  list.resize(j);
}

// ------------------------------------------------------------- statistics

void DpllPreprocessor::reset_elimination_stats() {
  stats_.num_strengthened = 0;
  stats_.num_reeliminated = 0;
  stats_.num_full_subsumption_checks = 0;
  stats_.num_half_subsumption_checks = 0;
  stats_.num_subsumed = 0;
  stats_.num_eliminated_vars = 0;
  stats_.num_added_clauses = 0;
  stats_.num_removed_clauses = 0;
  stats_.num_elimination_calls = 0;
}

void DpllPreprocessor::print_stats(double elapsed_seconds, bool unsat) {
  if (!solver_.logs(2)) return;
  const Stats& s = stats_;
  solver_.log(2) << "number of calls to the elimination method: " << s.num_elimination_calls
                 << endlog;
  solver_.log(2) << "number of eliminated vars: " << s.num_eliminated_vars << endlog;
  solver_.log(2) << "subsumption calls: "
                 << (s.num_half_subsumption_checks + s.num_full_subsumption_checks) << " ("
                 << s.num_half_subsumption_checks << " half, " << s.num_full_subsumption_checks
                 << " full)" << endlog;
  solver_.log(2) << "number of subsumptions: " << s.num_subsumed << endlog;
  solver_.log(2) << "strengthened clauses: " << s.num_strengthened << endlog;
  solver_.log(2) << "clauses added: " << s.num_added_clauses << endlog;
  solver_.log(2) << "clauses removed: " << s.num_removed_clauses << endlog;
  solver_.log(2) << "elapsed time: " << std::fixed << std::setprecision(3) << elapsed_seconds
                 << " s" << endlog;
  solver_.log(2) << "result: " << solver_.order_heap_size() << " vars, " << solver_.clauses_.size()
                 << " clauses" << endlog;
  if (unsat) solver_.log(2) << "simplification resulted in UNSAT classification" << endlog;
}

bool DpllPreprocessor::watches_correct() const {
  auto watched = [this](Lit l, CRef c) {
    const ReallocVector<DpllSolver::Watch>& ws = solver_.watches(neg(l));
    for (std::size_t i = 0; i < ws.size(); ++i)
      if (ws[i].cref() == c) return true;
    return false;
  };
  for (CRef c : solver_.clauses_) {
    const Clause& k = cl(c);
    if (k.extended() && k.state() != kActive && k.state() != kLocked) continue;
    if (k.size() == 1) continue;
    if (k.size() == 0) continue;
    if (!watched(k[0], c)) {
      if (solver_.logs(2))
        solver_.log(2) << "A-Error: " << outclause(k) << " watches are corrupt .." << endlog;
      return false;
    }
    if (!watched(k[1], c)) {
      if (solver_.logs(2))
        solver_.log(2) << "B-Error: " << outclause(k) << " watches are corrupt .." << endlog;
      return false;
    }
  }
  return true;
}

bool DpllPreprocessor::no_outstanding_units() const {
  for (CRef c : solver_.clauses_) {
    const Clause& k = cl(c);
    if (k.extended() && k.state() != kActive) continue;
    if (is_pending(c)) {
      if (solver_.logs(2))
        solver_.log(2) << "A-Error: " << outclause(k) << " is pending .." << endlog;
      return false;
    }
  }
  for (const auto& list : level_clauses_)
    for (CRef c : list) {
      const Clause& k = cl(c);
      if (k.state() != kLocked) continue;
      // `is_pending` looks at active clauses only; a locked one that waits
      // for its unit literal is just as outstanding.
      int undef = 0;
      bool others_false = true;
      for (Lit l : k) {
        if (lit_undef(l))
          ++undef;
        else if (!lit_false(l))
          others_false = false;
      }
      if (undef == 1 && others_false) {
        if (solver_.logs(2))
          solver_.log(2) << "B-Error: " << outclause(k) << " is pending .." << endlog;
        return false;
      }
    }
  return true;
}

// ------------------------------------------------------------- compaction

void DpllPreprocessor::relocate_unowned(ClauseArena& from, ClauseArena& to) {
  // Dead entries go first, before any block of these lists has moved (a
  // moved block reads as dead); a clause listed twice then follows its
  // forward.
  for (std::vector<CRef>* list : {&pending_units_, &pending_shortened_}) {
    std::size_t j = 0;
    for (CRef c : *list)
      if (from[c].refs() != 0) (*list)[j++] = c;
    list->resize(j);
  }
  for (std::vector<CRef>* list : {&pending_units_, &pending_shortened_})
    for (CRef& c : *list) c = from.relocate(c, to);
}

void DpllPreprocessor::relocate_owned(ClauseArena& from, ClauseArena& to) {
  for (std::size_t l = 0; l < occurs_.num_lits(); ++l)
    for (CRef& c : occurs_[static_cast<Lit>(l)]) c = from.relocate(c, to);
  for (CRef& c : subsumption_queue_) c = from.relocate(c, to);
  for (auto& list : saved_pos_)
    for (CRef& c : list) c = from.relocate(c, to);
  for (auto& list : saved_neg_)
    for (CRef& c : list) c = from.relocate(c, to);
  for (auto& list : level_clauses_)
    for (CRef& c : list) c = from.relocate(c, to);
  // The stack holds every step of the queue and those that left it.
  for (RewriteStep* r : rewrite_trail_)
    for (CRef& c : static_cast<VariableEliminationStep*>(r)->resolvents) c = from.relocate(c, to);
}

}  // namespace zelk
