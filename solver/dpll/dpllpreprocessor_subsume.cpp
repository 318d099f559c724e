// Backward subsumption and self-subsuming strengthening of the SAT-level
// preprocessor, and the replay of clauses that became unit away from the
// current decision level.
#include "solver/base/sort.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllsolver.hpp"

namespace zelk {

using namespace dpll;

void DpllPreprocessor::add_to_subsumption_queue(CRef c) {
  if (clause_size_limit_ != 0 && static_cast<std::int64_t>(cl(c).size()) >= subsumption_size_limit_)
    return;
  keep(c);
  subsumption_queue_.push_back(c);
}

void DpllPreprocessor::gather_touched_clauses() {
  const int n = solver_.num_vars();
  for (int v = 0; v < n; ++v) {
    std::size_t vi = static_cast<std::size_t>(v);
    if (!touched_[vi] || elim_index_[vi] != -1) continue;
    for (Lit l : {mk_lit(v), mk_lit(v, true)}) {
      const ReallocVector<CRef>& list = occurs_[l];
      for (std::size_t i = 0; i < list.size(); ++i) {
        CRef c = list[i];
        Clause& k = cl(c);
        if ((k.extended() && k.state() != kActive) || k.queued_mark()) continue;
        add_to_subsumption_queue(c);
        cl(c).set_queued_mark(true);
      }
    }
    touched_[vi] = false;
  }
  for (CRef c : subsumption_queue_) cl(c).set_queued_mark(false);
}

// A literal false at level 0, or the negation of a backtrack literal decided
// at or below level `o`, stays false for as long as a clause of that level
// is in force. Other literals false at those levels do not: the search
// assigns them by propagation, which may rest on learnt clauses derived from
// the very clause they would let go (and learnt clauses count for nothing in
// elimination and model reconstruction), and backjumps below the root undo
// them.
bool DpllPreprocessor::false_wherever_in_force(Lit e, int o) const {
  if (!lit_false(e)) return false;
  const int lv = var_level(dpll::var(e));
  return lv == 0 || (lv <= o && is_bt_point(dpll::var(e)));
}

// C against S, as one pass over C's literals with S's literals stamped. A
// literal of C on C's own backtrack variable need not be in S, nor one that
// stays false wherever C is in force. Answers 0 (no effect), 1 (S is
// subsumed), 2 (S belongs to an outer point: set it aside), 3 (strengthen S
// by removing the negation of *r).
int DpllPreprocessor::subsumption_test(CRef c, CRef s, Lit* r_out) {
  const Clause& C = cl(c);
  const Clause& S = cl(s);
  const int m = C.btvar();
  const int g = S.btvar();
  const int o = btvar_level(m);
  std::uint32_t st = new_stamp();
  for (Lit x : S) lit_stamps_[static_cast<std::size_t>(x)] = st;
  Lit w = lit_Undef;
  for (Lit e : C) {
    if (dpll::var(e) == m) continue;
    if (false_wherever_in_force(e, o)) continue;
    if (lit_stamps_[static_cast<std::size_t>(e)] == st) continue;
    if (w == lit_Undef && lit_stamps_[static_cast<std::size_t>(neg(e))] == st && m <= g) {
      w = e;
      continue;
    }
    return 0;
  }
  Lit r = m > g ? mk_lit(m) : w;
  if (r == lit_Undef) return 1;
  if (dpll::var(r) == m) return 2;
  *r_out = r;
  return 3;
}

bool DpllPreprocessor::backward_subsumption_check() {
  const std::int64_t csl = clause_size_limit_;
  const std::int64_t ssl = subsumption_size_limit_;
  for (std::size_t qi = 0; qi < subsumption_queue_.size(); ++qi) {
    CRef c = subsumption_queue_[qi];
    bool skip = cl(c).extended() && cl(c).state() != kActive;
    release(c);
    if (skip) continue;
    // The rarest variable of C: the fewest candidates to look at.
    int e = -1;
    int best = 0;
    {
      const Clause& C = cl(c);
      for (Lit l : C) {
        int occ = get_number_of_active_occurences(dpll::var(l));
        if (e == -1 || occ < best) {
          e = dpll::var(l);
          best = occ;
        }
      }
    }
    if (e == -1) continue;
    // The abstraction of the literals of C that S must hold (up to sign):
    // a candidate missing one of their variables is rejected at once.
    std::uint32_t cabs = 0;
    {
      const Clause& C = cl(c);
      const int m = C.btvar();
      const int o = btvar_level(m);
      for (Lit l : C) {
        if (dpll::var(l) == m) continue;
        if (false_wherever_in_force(l, o)) continue;
        cabs |= 1u << (dpll::var(l) & 31);
      }
    }
    ClauseArena& ca = solver_.arena();
    occurs_.clean(mk_lit(e, true), ca);
    occurs_.clean(mk_lit(e), ca);
    for (Lit scan : {mk_lit(e, true), mk_lit(e)}) {
      for (std::size_t i = 0; i < occurs_[scan].size();) {
        CRef s = occurs_[scan][i];
        const Clause& S = cl(s);
        const std::int64_t ssize = S.size();
        if ((csl != 0 && ssize >= ssl) || (S.extended() && S.state() != kActive) || s == c ||
            clause_locked(s)) {
          ++i;
          continue;
        }
        if (ssize < static_cast<std::int64_t>(cl(c).size()) || ssize > ssl || ssize == 1) {
          ++stats_.num_half_subsumption_checks;
          ++i;
          continue;
        }
        ++stats_.num_full_subsumption_checks;
        std::uint32_t sabs = S.abstraction();
        if (S.btvar() >= 0) sabs |= 1u << (S.btvar() & 31);
        if ((cabs & ~sabs) != 0) {
          ++i;
          continue;
        }
        Lit r = lit_Undef;
        switch (subsumption_test(c, s, &r)) {
          case 1:
            ++stats_.num_subsumed;
            make_active_clause_dropped(s, false);
            break;
          case 2:
            make_active_clause_ignored(s, static_cast<unsigned>(solver_.decision_level()), false);
            break;
          case 3:
            ++stats_.num_strengthened;
            if (!strenghten_clause(s, neg(r))) {
              for (std::size_t k = qi + 1; k < subsumption_queue_.size(); ++k)
                release(subsumption_queue_[k]);
              subsumption_queue_.clear();
              return false;
            }
            // S left the list being scanned: the next candidate took its
            // place.
            if (dpll::var(r) == e) continue;
            break;
          default: break;
        }
        ++i;
      }
    }
  }
  subsumption_queue_.clear();
  if (!add_pending_shortend_clauses()) return false;
  mark_satisfied_clauses_as_dropped();
  return true;
}

bool DpllPreprocessor::strenghten_clause(CRef s, Lit l) {
  if (clause_locked(s) && solver_.reason(dpll::var(l)) == s) {
    note_failure(solver_.decision_level());
    return false;
  }
  add_to_subsumption_queue(s);
  solver_.flush_removed_watches();
  solver_.detach_clause(s);
  {
    Clause& k = cl(s);
    std::uint32_t i = 0;
    while (i < k.size() && k[i] != l) ++i;
    k.remove_literal(i);
    k.compute_abstraction(k.btvar());
    solver_.arena().note_wasted(1);
  }
  {
    ReallocVector<CRef>& list = occurs_[l];
    std::size_t i = 0;
    while (i < list.size() && list[i] != s) ++i;
    if (i < list.size()) {
      for (; i + 1 < list.size(); ++i) list[i] = list[i + 1];
      list.pop();
      release(s);
    }
  }
  --num_occs_[static_cast<std::size_t>(l)];
  update_elim_heap(dpll::var(l));
  elim_tried_[static_cast<std::size_t>(dpll::var(l))] = false;

  const int d = solver_.decision_level();
  if (cl(s).size() == 1) {
    Lit u = cl(s)[0];
    if (d > 0) {
      if (is_bt_point(dpll::var(u))) {
        note_failure(btvar_level(dpll::var(u)));
        return false;
      }
      pending_units_.push_back(s);
      return true;
    }
    if (lit_undef(u)) {
      solver_.unchecked_enqueue(u, CRef_Undef);
      return propagate_ok();
    }
    if (lit_true(u)) return true;
    note_failure(0);
    return false;
  }
  {
    Clause& k = cl(s);
    sortimpl::sort(k.begin(), k.size(), DpllSolver::TheoryClauseLitLess{&solver_});
  }
  // The literal taken out may have been true at the root of the points,
  // and what is left may be true only through a literal assigned above its
  // false ones: a pop between the two levels would leave it unit on a
  // false watch that never fires again. Such a clause is watched and
  // replayed from level 0 like a clause handed back to the engine.
  const bool pending = is_pending(s);
  const bool true_above = !pending && true_only_above_its_false_watch(s);
  solver_.attach_clause(s);
  if (pending) {
    int j = var_level(dpll::var(cl(s)[1]));
    if (j == d) {
      solver_.unchecked_enqueue(cl(s)[0], s);
      return propagate_ok();
    }
    if (j == 0)
      pending_units_.push_back(s);
    else
      pending_shortened_.push_back(s);
  } else if (true_above) {
    if (var_level(dpll::var(cl(s)[1])) == 0)
      pending_units_.push_back(s);
    else
      pending_shortened_.push_back(s);
  }
  return true;
}

bool DpllPreprocessor::add_pending_shortend_clauses() {
  if (pending_units_.empty() && pending_shortened_.empty()) return true;
  solver_.cancel_until(0);
  // The trail below the scan position may hold new literals now.
  if (satisfied_scan_pos_ > solver_.trail().size()) satisfied_scan_pos_ = solver_.trail().size();
  for (CRef c : pending_units_) {
    bool inactive = cl(c).extended() && cl(c).state() != kActive;
    if (cl(c).size() == 0) {
      if (inactive) continue;
      note_failure(0);
      return false;
    }
    // The clause may have been reordered since it was queued (propagation
    // swaps its watched literals, and a pop may have unassigned more of
    // them): its literals that are not false come first before it is read.
    if (!inactive && cl(c).size() >= 2) solver_.rewatch_pending(c);
    const Clause& k = cl(c);
    bool any_true = false, all_false = true;
    for (Lit l : k) {
      if (lit_true(l)) any_true = true;
      if (!lit_false(l)) all_false = false;
    }
    if (any_true || inactive) continue;
    if (all_false) {
      note_failure(0);
      return false;
    }
    // Two open literals: not a unit at level 0, and now watched on both.
    if (k.size() >= 2 && !lit_false(k[1])) continue;
    solver_.unchecked_enqueue(k[0], c);
  }
  if (!propagate_ok()) return false;
  const std::vector<Lit>& bts = solver_.bt_lits_;
  for (std::size_t k = 0; k < bts.size(); ++k) {
    Lit b = bts[k];
    if (lit_false(b)) {
      note_failure(static_cast<int>(k) + 1);
      return false;
    }
    solver_.new_decision_level();
    if (lit_undef(b)) {
      solver_.unchecked_enqueue(b, CRef_Undef);
      if (!propagate_ok()) return false;
    }
  }
  pending_units_.clear();
  pending_shortened_.clear();
  return true;
}

void DpllPreprocessor::flush_pending_shortend_clauses(int var) {
  std::size_t j = 0;
  for (CRef c : pending_shortened_)
    if (cl(c).btvar() != var) pending_shortened_[j++] = c;
  pending_shortened_.resize(j);
  // A replay that failed leaves its units behind; those of the point go
  // with it.
  j = 0;
  for (CRef c : pending_units_)
    if (cl(c).btvar() != var) pending_units_[j++] = c;
  pending_units_.resize(j);
}

void DpllPreprocessor::flush_subsumption_queue_of_clauses_to_be_deleted(int var) {
  std::size_t j = 0;
  for (CRef c : subsumption_queue_) {
    if (cl(c).btvar() == var)
      release(c);
    else
      subsumption_queue_[j++] = c;
  }
  subsumption_queue_.resize(j);
}

}  // namespace zelk
