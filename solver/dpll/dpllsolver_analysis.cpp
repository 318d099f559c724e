// Conflict analysis and clause learning of the SAT engine: first-UIP
// resolution with minimisation and glue, backjumping, and the final-conflict
// analysis that explains an unsatisfiable answer by the assumptions.
#include <algorithm>

#include "solver/base/logger.hpp"
#include "solver/base/sort.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/theory_bridge.hpp"

namespace zelk {

using namespace dpll;

// Counts distinct levels by stamping each one with the number of this call, which saves clearing
// the array. Levels 5, 3, 3 and 0 give 3. A negative level counts as the current one.
unsigned DpllSolver::count_levels(const Lit* lits, std::size_t n, int implied_level) {
  ++lbd_stamp_;
  unsigned count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int lv = (i == 0 && implied_level >= 0) ? implied_level : vardata_[dpll::var(lits[i])].level;
    if (lv < 0) lv = decision_level();
    std::size_t need = static_cast<std::size_t>(lv) + 1;
    if (lbd_stamps_.size() < need) lbd_stamps_.resize(std::max(2 * lbd_stamps_.size(), need), 0);
    if (lbd_stamps_[lv] != lbd_stamp_) {
      lbd_stamps_[lv] = lbd_stamp_;
      ++count;
    }
  }
  lbd_levels_ = count;
  return count;
}

// Uses up the caller's reference to the conflict clause on both exits. False means the conflict
// holds at level zero and the search is over; after true, a new literal is enqueued and ready for
// propagation.
bool DpllSolver::backjump_and_learn(CRef confl, bool) {
  ClauseArena& ca = *arena_;
  {
    // A conflict may lie wholly below the current level, and analyze would then find no literal to
    // resolve on. With levels 3 and 2 at decision level 5, the search first returns to level 3.
    // Only two literals are read, so the clause must arrive with its highest level among them.
    const Clause& c = ca[confl];
    int L = 0;
    if (c.size() >= 1) L = vardata_[dpll::var(c[0])].level;
    if (c.size() >= 2) L = std::max(L, vardata_[dpll::var(c[1])].level);
    if (L < decision_level()) {
      cancel_until(L);
      Clause& cc = ca[confl];
      sortimpl::sort(cc.begin(), cc.size(), TheoryClauseLitLess{this});
    }
  }
  ++stats_.conflicts;
  ++solve_conflicts_;
  if (decision_level() == 0) {
    build_toplevel_conflict_proof(confl);
    ca.release(confl);
    // Depth 0 does not depend on any backtrack point, so no pop resets it: a pop clears only a
    // depth greater than the number of points left.
    unsat_depth_ = 0;
    return false;
  }
  if (ca[confl].size() == 1) {
    if (logs(3)) log(3) << "unit conflict, backtracking to level zero" << endlog;
    cancel_until(0);
    Lit l = ca[confl][0];
    if (proof_logging_) {
      // The clause becomes the reason of its literal, so it needs a reference that outlives the
      // release at the end.
      ca.keep(confl);
      unchecked_enqueue(l, confl);
    } else {
      unchecked_enqueue(l, CRef_Undef);
    }
    if (restart_strategy_ == 2) update_agility(dpll::var(l));
  } else {
    int btlevel = 0;
    analyze(confl, learnt_clause_, btlevel);
    // The glue and the extra bumps below read levels and reasons of the current assignment, so
    // both come before cancel_until.
    unsigned glue = count_levels(learnt_clause_.data(), learnt_clause_.size());
    if (config_->glucose_var_activity) {
      for (Lit q : glucose_bumps_) {
        CRef r = vardata_[dpll::var(q)].reason;
        // A second bump goes to current-level variables whose learnt reason has a lower glue than
        // the new clause; analyze collected the candidates.
        if (r != CRef_Undef && ca[r].lbd() < glue) var_bump_activity(dpll::var(q));
      }
      glucose_bumps_.clear();
    }
    cancel_until(btlevel);
    if (logs(3)) {
      log(3) << "backtracking to level " << btlevel << endlog;
      Logger& lg = log(3) << "learnt clause: ";
      for (std::size_t i = 0; i < learnt_clause_.size(); ++i)
        lg << (i == 0 ? "" : " ") << outlit(learnt_clause_[i]);
      lg << endlog;
    }
    if (restart_strategy_ == 3) {
      // A ring buffer with a running sum of recent glues. When full, the oldest leaves first:
      // capacity 3 holding 4, 2, 6 (sum 12) and a new 3 gives 2, 6, 3 (sum 11).
      if (lbd_queue_count_ == lbd_queue_capacity_) {
        lbd_queue_sum_ -= lbd_queue_[lbd_queue_first_];
        lbd_queue_first_ = (lbd_queue_first_ + 1) % lbd_queue_capacity_;
      } else {
        ++lbd_queue_count_;
      }
      lbd_queue_[lbd_queue_next_] = glue;
      lbd_queue_next_ = (lbd_queue_next_ + 1) % lbd_queue_capacity_;
      lbd_queue_sum_ += glue;
      restart_limit_ += glue;
    }
    Lit asserting = learnt_clause_[0];
    if (proof_logging_) {
      CRef lc = make_clause(learnt_clause_, true, false);
      ca[lc].set_lbd(glue);
      if (learnt_clause_.size() == 1) {
        // A unit has no second literal to watch, so it is only stored, to carry its proof, and is
        // not attached.
        proof_units_.push_back(lc);
      } else {
        learnts_.push_back(lc);
        attach_clause(lc);
        cla_bump_activity(lc);
      }
      unchecked_enqueue(asserting, lc);
      store_proof(lc, learnt_proof_);
      // analyze releases whatever proof it still finds here at the next conflict, so the pointer
      // must be cleared once the clause has it.
      learnt_proof_ = nullptr;
    } else if (learnt_clause_.size() == 1) {
      if (allsat_active_ && config_->allsat_minimize_model) {
        CRef lc = make_clause(learnt_clause_, true, false);
        ca[lc].set_lbd(glue);
        learnts_.push_back(lc);
        unchecked_enqueue(asserting, lc);
      } else {
        unchecked_enqueue(asserting, CRef_Undef);
      }
    } else {
      CRef lc = make_clause(learnt_clause_, true, false);
      ca[lc].set_lbd(glue);
      learnts_.push_back(lc);
      attach_clause(lc);
      cla_bump_activity(lc);
      unchecked_enqueue(asserting, lc);
    }
    if (restart_strategy_ == 2) update_agility(dpll::var(asserting));
    // Scaling the increments makes later bumps weigh differently from earlier ones without
    // touching every stored activity.
    var_inc_ *= config_->var_activity_factor;
    cla_inc_ *= config_->clause_activity_factor;
  }
  ca.release(confl);
  return true;
}

// Resolves the conflict backwards along the trail until one literal of the current level is left.
// On return out_learnt[0] is its negation, out_learnt[1] has the highest level of the rest, and
// out_btlevel is that level, or 0 for a unit. The conflict must contain a literal of the current
// level. All marks in seen_ are zero again at the end.
void DpllSolver::analyze(CRef confl, std::vector<Lit>& out_learnt, int& out_btlevel) {
  ClauseArena& ca = *arena_;
  out_learnt.clear();
  out_learnt.push_back(lit_Error);
  out_btlevel = 0;
  int path = 0;
  int index = static_cast<int>(trail_.size()) - 1;
  Lit p = lit_Undef;
  // A literal false at level zero adds nothing to the clause and is left out, except with proof
  // logging or stored theory lemmas, where it is collected like the others.
  const bool skip_level0 = !proof_logging_ && !config_->store_tlemmas;
  const bool glucose = config_->glucose_var_activity;
  const int dl = decision_level();
  dpll::proof::BooleanResolutionChain* chain = nullptr;
  if (proof_logging_) {
    zelk::proof::Proof* start = get_proof_of(confl);
    if (start != nullptr) start->keep();
    chain = new dpll::proof::BooleanResolutionChain(start);
  }
  std::size_t steps = 0;
  CRef c = confl;
  // The arrays are held in locals: the byte stores to the marks may alias
  // any member, which would make the compiler reload them per literal. Only
  // a theory explanation (which may make variables) moves them.
  std::uint8_t* seen = seen_.data();
  const VarData* vardata = vardata_.data();
  const Lit* trail = trail_.data();
  for (;;) {
    Clause& cl = ca[c];
    if (cl.learnt()) cla_bump_activity(c);
    // The loop below skips position 0 as the literal being resolved on, but in a binary reason it
    // may stand second.
    if (p != lit_Undef && cl.size() == 2 && cl[0] != p) std::swap(cl[0], cl[1]);
    const std::uint32_t n = cl.size();
    const Lit* lits = cl.begin();
    for (std::uint32_t j = (p == lit_Undef ? 0 : 1); j < n; ++j) {
      const Lit q = lits[j];
      const int v = dpll::var(q);
      const VarData& vd = vardata[v];
      if (!seen[v] && (vd.level > 0 || !skip_level0)) {
        var_bump_activity(v);
        seen[v] = 1;
        // Literals of the current level are only counted, since they will be resolved away; those
        // of lower levels go straight into the clause.
        if (vd.level >= dl) {
          ++path;
          if (glucose && vd.reason != CRef_Undef && ca[vd.reason].learnt())
            glucose_bumps_.push_back(q);
        } else {
          out_learnt.push_back(q);
          if (vd.level > out_btlevel) out_btlevel = vd.level;
        }
      }
    }
    // Lower-level literals are marked too, but lie earlier on the trail, so the scan meets the
    // current level's first. The index ends one below the hit, hence the + 1.
    while (!seen[dpll::var(trail[index--])]) {
    }
    p = trail[index + 1];
    c = vardata[dpll::var(p)].reason;
    // A theory is asked for an explanation only if p will be resolved on; the last literal of the
    // level needs no reason.
    if (path > 1 && c == lazy_reason_) {
      c = get_theory_reason(p, true);
      seen = seen_.data();
      vardata = vardata_.data();
      trail = trail_.data();
    }
    seen[dpll::var(p)] = 0;
    // Trail d, a, b with reasons a or ~d and b or ~a, conflict ~a or ~b or ~e, e at level 2: path
    // starts at 2, resolving on b brings it to 1 and adds nothing new, then a stops the loop. The
    // learnt clause is ~a or ~e, with backjump to level 2.
    if (path <= 1) break;
    --path;
    if (chain != nullptr) {
      zelk::proof::Proof* rp = get_proof_of(c);
      if (rp != nullptr) rp->keep();
      chain->add_to_chain(p, rp);
      ++steps;
    }
  }
  out_learnt[0] = neg(p);

  // Minimisation.
  analyze_toclear_.clear();
  // Without proofs this list holds every marked literal for the final reset. With proofs it first
  // collects just the removed literals, which the chain must still resolve on, and the learnt
  // clause is appended later.
  if (!proof_logging_) analyze_toclear_.assign(out_learnt.begin(), out_learnt.end());
  std::size_t i, j;
  const std::size_t before = out_learnt.size();
  if (config_->analysis_switch) {
    std::uint32_t abstract_levels = 0;
    bool has_level0 = false;
    for (i = 1; i < out_learnt.size(); ++i) {
      // One bit per level modulo 32. Levels 3 and 35 share a bit, so a clear bit proves a level
      // absent, while a set one merely lets the walk go on.
      abstract_levels |= abstract_level(dpll::var(out_learnt[i]));
      if (vardata_[dpll::var(out_learnt[i])].level == 0) has_level0 = true;
    }
    bool keep_level0 = false;
    // Level-zero literals are kept in the clause if some literal at level zero is implied by a
    // theory that has not explained it yet.
    if (has_level0 && config_->store_tlemmas) {
      std::size_t end0 = level_starts_.empty() ? trail_.size() : level_starts_[0];
      for (std::size_t k = 0; k < end0; ++k)
        if (vardata_[dpll::var(trail_[k])].reason == lazy_reason_) {
          keep_level0 = true;
          break;
        }
    }
    for (i = j = 1; i < out_learnt.size(); ++i) {
      Lit q = out_learnt[i];
      const VarData& vd = vardata_[dpll::var(q)];
      if (vd.reason != CRef_Undef && vd.reason != lazy_reason_ && (vd.level != 0 || !keep_level0) &&
          lit_redundant(q, abstract_levels)) {
        // lit_redundant records the literals it visits below q but not q itself, so q is added
        // here for the proof chain.
        if (proof_logging_) analyze_toclear_.push_back(q);
        continue;
      }
      out_learnt[j++] = q;
    }
  } else {
    for (i = j = 1; i < out_learnt.size(); ++i) {
      Lit q = out_learnt[i];
      CRef r = vardata_[dpll::var(q)].reason;
      if (r == CRef_Undef || r == lazy_reason_) {
        out_learnt[j++] = q;
        continue;
      }
      const Clause& rc = ca[r];
      // Local test: q goes if the other literals of its reason are all marked. A dropped literal
      // keeps its mark and may support others; this cannot become circular, as reasons lead only
      // to earlier trail positions.
      bool redundant = true;
      for (std::uint32_t k = 0; k < rc.size(); ++k) {
        int v = dpll::var(rc[k]);
        if (v == dpll::var(q)) continue;
        if (!seen_[v] && !(skip_level0 && vardata_[v].level == 0)) {
          redundant = false;
          break;
        }
      }
      if (redundant) {
        if (proof_logging_) analyze_toclear_.push_back(q);
        continue;
      }
      out_learnt[j++] = q;
    }
  }
  out_learnt.resize(j);
  max_literals_ += before;
  tot_literals_ += out_learnt.size();

  if (proof_logging_) {
    std::vector<Lit>& marks = analyze_toclear_;
    // Latest assigned first: resolving on a literal brings in earlier ones from its reason, so
    // each must be handled after all literals that may introduce it.
    sortimpl::sort(marks.data(), marks.size(), [this](Lit a, Lit b) {
      return trail_pos_[dpll::var(a)] > trail_pos_[dpll::var(b)];
    });
    for (Lit q : marks) {
      CRef r = vardata_[dpll::var(q)].reason;
      if (r == CRef_Undef) continue;
      zelk::proof::Proof* rp = get_proof_of(r);
      if (rp != nullptr) rp->keep();
      chain->add_to_chain(ca[r].size() > 0 ? ca[r][0] : q, rp);
      ++steps;
    }
    for (Lit q : out_learnt) marks.push_back(q);
  } else if (config_->glucose_learnt_minimization && out_learnt.size() <= 30 &&
             count_levels(out_learnt.data(), out_learnt.size()) <= 6) {
    // Resolution with binary clauses on p: the learnt clause ~p or ~b or ~c and the binary ~p or b
    // give ~p or ~c. Mark 3 means in the clause, 4 means removable.
    for (i = 1; i < out_learnt.size(); ++i) {
      seen_[dpll::var(out_learnt[i])] = 3;
      analyze_toclear_.push_back(out_learnt[i]);
    }
    const ReallocVector<Watch>& ws = watches_[p];
    for (std::size_t k = 0; k < ws.size(); ++k) {
      if (!ws[k].binary()) continue;
      Lit b = ws[k].blocker;
      if (lit_true(b) && seen_[dpll::var(b)] == 3) seen_[dpll::var(b)] = 4;
    }
    std::size_t last = out_learnt.size() - 1;
    for (i = 1; i <= last;) {
      if (seen_[dpll::var(out_learnt[i])] == 4) {
        // The index stays put after the swap, so the literal moved in from the end is tested next.
        std::swap(out_learnt[i], out_learnt[last]);
        --last;
        out_learnt.pop_back();
      } else {
        ++i;
      }
    }
  }

  if (out_learnt.size() == 1) {
    out_btlevel = 0;
  } else {
    // The second watch must be the literal that is unassigned first when backtracking further.
    // Levels 7, 2, 5, 3 put the literal of level 5 second and backjump to 5, where the clause
    // becomes unit.
    std::size_t max_i = 1;
    for (i = 2; i < out_learnt.size(); ++i)
      if (vardata_[dpll::var(out_learnt[i])].level > vardata_[dpll::var(out_learnt[max_i])].level)
        max_i = i;
    std::swap(out_learnt[1], out_learnt[max_i]);
    out_btlevel = vardata_[dpll::var(out_learnt[1])].level;
  }

  for (Lit q : analyze_toclear_) seen_[dpll::var(q)] = 0;

  if (proof_logging_) {
    zelk::proof::release(learnt_proof_);
    // Without a resolution step the learnt clause follows from the conflict's own proof, which is
    // shared through an extra reference, and the empty chain is dropped.
    if (steps == 0) {
      zelk::proof::Proof* own = get_proof_of(confl);
      if (own != nullptr) own->keep();
      learnt_proof_ = own;
      chain->release();
    } else {
      learnt_proof_ = chain;
    }
  }
}

// Whether p is implied by literals of the learnt clause: a depth-first walk
// over reasons, pruned by the abstract set of the clause's levels.
//
// Marks: 1 for a literal of the clause or one found implied by them, 2 for a
// literal found not implied. A walk that fails marks every literal on its
// path (each reaches the literal that failed) with 2, so a later walk stops
// there at once, and literals whose reasons were all looked at keep their 1.
// No answer changes: what makes a walk fail (a decision, a theory reason, a
// level outside the clause, all fixed during one analysis) stays, and the
// implied literals only grow. With proof logging the chain resolves every
// literal a successful walk marks, so there a failed walk leaves no marks.
bool DpllSolver::lit_redundant(Lit p, std::uint32_t abstract_levels) {
  ClauseArena& ca = *arena_;
  // Locals, as in analyze: the mark stores may alias any member.
  std::uint8_t* seen = seen_.data();
  const VarData* vardata = vardata_.data();
  const CRef lazy = lazy_reason_;
  std::vector<Lit>& stack = analyze_stack_;
  stack.clear();
  if (proof_logging_) {
    stack.push_back(p);
    const std::size_t top = analyze_toclear_.size();
    while (!stack.empty()) {
      Lit x = stack.back();
      stack.pop_back();
      Clause& c = ca[vardata[dpll::var(x)].reason];
      const std::uint32_t n = c.size();
      Lit* lits = c.begin();
      if (n == 2 && dpll::var(lits[0]) != dpll::var(x)) std::swap(lits[0], lits[1]);
      for (std::uint32_t i = 1; i < n; ++i) {
        const Lit q = lits[i];
        const int v = dpll::var(q);
        const VarData& vd = vardata[v];
        if (seen[v]) continue;
        if (vd.reason != CRef_Undef && vd.reason != lazy &&
            ((1u << (vd.level & 31)) & abstract_levels) != 0) {
          seen[v] = 1;
          stack.push_back(q);
          analyze_toclear_.push_back(q);
        } else {
          // Only marks made by this walk are undone; entries before top come from earlier
          // successful walks and stay.
          for (std::size_t k = top; k < analyze_toclear_.size(); ++k)
            seen[dpll::var(analyze_toclear_[k])] = 0;
          analyze_toclear_.resize(top);
          return false;
        }
      }
    }
    return true;
  }
  // The path: each literal on it with the position of the next literal of
  // its reason to look at, two entries per literal.
  Lit x = p;
  std::uint32_t i = 1;
  Clause* c = &ca[vardata[dpll::var(x)].reason];
  if (c->size() == 2 && dpll::var((*c)[0]) != dpll::var(x)) std::swap((*c)[0], (*c)[1]);
  for (;;) {
    if (i < c->size()) {
      const Lit q = (*c)[i++];
      const int v = dpll::var(q);
      const VarData& vd = vardata[v];
      if (seen[v] == 1 || vd.level == 0) continue;
      if (seen[v] == 2 || vd.reason == CRef_Undef || vd.reason == lazy ||
          ((1u << (vd.level & 31)) & abstract_levels) == 0) {
        // The root is a literal of the clause and keeps its mark.
        for (std::size_t k = 2; k < stack.size(); k += 2) seen[dpll::var(stack[k])] = 2;
        // The literal in hand is not on the stack, so it is marked separately unless it is the
        // root.
        if (x != p) seen[dpll::var(x)] = 2;
        return false;
      }
      seen[v] = 1;
      analyze_toclear_.push_back(q);
      // The saved position is already past q, so the walk resumes with the next literal. Popping
      // takes the two entries in reverse order.
      stack.push_back(x);
      stack.push_back(static_cast<Lit>(i));
      x = q;
      i = 1;
      c = &ca[vd.reason];
      if (c->size() == 2 && dpll::var((*c)[0]) != v) std::swap((*c)[0], (*c)[1]);
    } else {
      if (stack.empty()) return true;
      i = static_cast<std::uint32_t>(stack.back());
      stack.pop_back();
      x = stack.back();
      stack.pop_back();
      c = &ca[vardata[dpll::var(x)].reason];
    }
  }
}

// Explains p by the decisions behind it: the result holds p and the negated assumptions that led
// to it, without backtrack variables. At level zero p alone remains.
void DpllSolver::analyze_final(Lit p, std::vector<Lit>& out_conflict) {
  out_conflict.clear();
  if (!is_backtrack_var(dpll::var(p))) out_conflict.push_back(p);
  if (decision_level() == 0) return;
  seen_[dpll::var(p)] = 1;
  collect_final_assumptions(out_conflict);
  // The walk stops above level zero, so a mark on a variable assigned there would otherwise
  // remain.
  seen_[dpll::var(p)] = 0;
}

void DpllSolver::analyze_final_clause(CRef confl, std::vector<Lit>& out_conflict) {
  out_conflict.clear();
  if (decision_level() == 0) return;
  const Clause& c = (*arena_)[confl];
  for (std::uint32_t k = 0; k < c.size(); ++k) {
    if (vardata_[dpll::var(c[k])].level > 0) seen_[dpll::var(c[k])] = 1;
  }
  collect_final_assumptions(out_conflict);
}

// Follows marked variables down the trail to the start of level one and reports the assumptions
// reached. Reasons hold earlier literals, so one pass is enough, and each mark is cleared as it is
// passed. Needs at least one open level.
void DpllSolver::collect_final_assumptions(std::vector<Lit>& out_conflict) {
  int materialised_from = static_cast<int>(trail_.size()) - 1;
  const int bottom = level_starts_[0];
  for (int i = static_cast<int>(trail_.size()) - 1; i >= bottom; --i) {
    int x = dpll::var(trail_[i]);
    if (!seen_[x]) continue;
    CRef r = vardata_[x].reason;
    // A literal without a reason is a decision only if it is the first of its level. With trail
    // levels 1, 1, 2 the second literal counts as implied and the third as a decision.
    bool implied =
        r != CRef_Undef || (i > 0 && vardata_[dpll::var(trail_[i - 1])].level == vardata_[x].level);
    if (implied && r == lazy_reason_) {
      // Theory literals above position i are explained first, from the newest down, and their
      // reasons stored. The start then moves below i, so no stretch of the trail is scanned twice.
      for (int k = materialised_from; k > i; --k) {
        Lit l = trail_[k];
        if (vardata_[dpll::var(l)].reason == lazy_reason_)
          vardata_[dpll::var(l)].reason = get_theory_reason(l, true);
      }
      materialised_from = i - 1;
      r = get_theory_reason(trail_[i], true);
      vardata_[x].reason = r;
    }
    if (implied) {
      if (r != CRef_Undef) {
        Clause& c = (*arena_)[r];
        if (c.size() == 2 && dpll::var(c[0]) != x) std::swap(c[0], c[1]);
        for (std::uint32_t k = 1; k < c.size(); ++k)
          if (vardata_[dpll::var(c[k])].level > 0) seen_[dpll::var(c[k])] = 1;
      }
    } else if (!is_backtrack_var(x)) {
      // A decision that is no backtrack point is an assumption, and enters the conflict negated.
      out_conflict.push_back(neg(trail_[i]));
      if (proof_logging_) create_assumption_proof(trail_[i]);
    }
    seen_[x] = 0;
  }
}

}  // namespace zelk
