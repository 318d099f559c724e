// Search, restarts and solving of the SAT engine.
#include <iomanip>
#include <sstream>
#include <string>

#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/dpll/theory_bridge.hpp"

namespace zelk {

using namespace dpll;

// Runs the solve calls: a restart loop around a search that alternates propagation, theory checks
// and decisions until it finds a model, a contradiction or the end of a budget. The plain calls
// switch budgets off, and all calls pass through do_solve, which protects assumption variables
// from elimination before the loop starts. A satisfying trail is copied into the model, extended
// and optionally minimized before the engine goes back to its backtrack points. A caller that asks
// to keep the state gets the trail as the search left it and no copied model.
bool DpllSolver::solve(const std::vector<Lit>& assumptions, bool keep_state) {
  budgets_active_ = false;
  conflict_budget_ = decision_budget_ = propagation_budget_ = 0;
  return do_solve(assumptions, keep_state) == l_True;
}

bool DpllSolver::solve(const std::vector<Lit>& assumptions) { return solve(assumptions, false); }

bool DpllSolver::solve(bool keep_state) { return solve(std::vector<Lit>(), keep_state); }

bool DpllSolver::solve() { return solve(false); }

// A budget of 0 means no limit for that count. If a budget runs out before an answer is found, the
// result is l_Undef.
lbool DpllSolver::solve_limited(const std::vector<Lit>& assumptions, std::uint64_t conflicts,
                                std::uint64_t propagations, std::uint64_t decisions,
                                bool keep_state) {
  conflict_budget_ = conflicts;
  propagation_budget_ = propagations;
  decision_budget_ = decisions;
  budgets_active_ = conflicts != 0 || propagations != 0 || decisions != 0;
  return do_solve(assumptions, keep_state);
}

// Compares with the counters of the current call, which start from 0 for each solve. A budget of
// 100 conflicts is used up at the 100th.
bool DpllSolver::budget_exhausted() const {
  if (!budgets_active_) return false;
  return (conflict_budget_ != 0 && conflict_budget_ <= solve_conflicts_) ||
         (decision_budget_ != 0 && decision_budget_ <= solve_decisions_) ||
         (propagation_budget_ != 0 && propagation_budget_ <= solve_propagations_);
}

// Gives the Luby sequence for i from 1: 1, 1, 2, 1, 1, 2, 4. If i + 1 is a power of two the value
// is half of it; otherwise i is mapped back into the earlier part. For i = 6, the largest power is
// 4, so x becomes 3 and the result is 2.
double DpllSolver::luby(int i) {
  std::uint64_t x = static_cast<std::uint64_t>(i);
  for (;;) {
    if (((x + 1) & x) == 0) return static_cast<double>((x + 1) / 2);
    std::uint64_t high = 1;  // the largest power of two not above x
    while (high * 2 <= x) high *= 2;
    x = x - high + 1;
  }
}

static const std::string kRuleLine(77, '=');

lbool DpllSolver::do_solve(const std::vector<Lit>& assumptions, bool keep_state) {
  // A contradiction recorded earlier needs no assumption, so no search is started.
  if (unsat_depth_ != -1) {
    // Contradictory without any assumption: none failed, and a final
    // conflict left by an earlier search would blame assumptions of its own.
    conflict_.clear();
    return l_False;
  }
  if (preprocessor_ == nullptr || assumptions.empty())
    return do_solve_unfrozen(assumptions, keep_state);
  // The variables of the assumptions stay out of elimination for the call,
  // and one that was eliminated before comes back first: the search decides
  // assumptions, and the decision of an eliminated variable would be lost.
  struct Thaw {
    DpllPreprocessor* pre;
    std::vector<std::pair<int, bool>> saved;
    ~Thaw() {
      // Restores in reverse order, so that a variable named twice ends with the state saved first.
      // The second save already saw it frozen. An index the preprocessor no longer has is skipped.
      for (std::size_t i = saved.size(); i-- > 0;)
        if (saved[i].first < pre->num_vars()) pre->set_frozen(saved[i].first, saved[i].second);
    }
  } thaw{preprocessor_, {}};
  for (Lit a : assumptions) {
    int v = dpll::var(a);
    thaw.saved.emplace_back(v, preprocessor_->is_frozen(v));
    preprocessor_->set_frozen(v, true);
    if (preprocessor_->has_been_eliminated(v)) preprocessor_->request_restore(v);
  }
  return do_solve_unfrozen(assumptions, keep_state);
}

// Resets what the last call left behind, runs searches until one decides or a budget is used up,
// and then builds the model if there is one.
lbool DpllSolver::do_solve_unfrozen(const std::vector<Lit>& assumptions, bool keep_state) {
  ++stats_.checks;
  preprocessed_this_solve_ = false;
  solved_since_push_ = true;
  model_.clear();
  conflict_.clear();
  // The refutation of the previous call is released here, so a caller that needs it longer must
  // hold its own reference.
  zelk::proof::release(unsat_proof_);
  unsat_proof_ = nullptr;
  proof_simplified_ = false;
  assumptions_ = assumptions;

  if (logs(2)) log(2) << kRuleLine << endlog;
  solve_conflicts_ = solve_propagations_ = solve_decisions_ = 0;
  if (logs(2))
    log(2) << "searching (vars: " << order_heap_.size() << ", clauses: " << clauses_.size() << ")"
           << endlog;

  std::uint64_t c = clauses_.size();
  // The limits follow the problem size but have floors. With 30000 clauses the first reduction is
  // due at 30000 conflicts, the bound on learnt clauses is 500000 and the step is 3000; a tiny
  // problem gets 3000, 50000 and 500.
  next_reduce_ = std::max<std::uint64_t>(c, 3000);
  max_learnts_ = std::max<std::uint64_t>(c / 3, 1000) * 50;
  reduce_inc_ = std::max<std::uint64_t>(c / 10, 500);

  switch (restart_strategy_) {
    case 0: restart_limit_ = config_->restart_initial; break;
    case 1:
    case 2:
      luby_index_ = 1;
      luby_unit_ = config_->restart_initial;
      restart_limit_ = config_->restart_initial;
      break;
    default:
      restart_limit_ = 0;
      lbd_queue_.resize(0);
      lbd_queue_.resize(lbd_queue_capacity_, 0);
      lbd_queue_count_ = lbd_queue_next_ = lbd_queue_first_ = lbd_queue_sum_ = 0;
      break;
  }

  lbool r = l_Undef;
  for (;;) {
    if (logs(2)) {
      Logger& lg = log(2) << "restarting (after " << solve_conflicts_ << " conflicts";
      if (restart_strategy_ == 2) {
        std::ostringstream a;
        a << std::setprecision(3) << agility_;
        lg << ", with agility " << a.str() << " and luby unit " << luby_unit_;
      }
      lg << ")" << endlog;
    }
    r = search();
    switch (restart_strategy_) {
      // Geometric growth: a limit of 100 and a factor of 1.5 give 150 for the next search.
      case 0: restart_limit_ *= config_->restart_geometric_factor; break;
      case 1:
      case 2:
        if (restart_strategy_ == 2) {
          // High agility doubles the unit, which makes restarts rarer; low agility halves it, but
          // never below the configured start value.
          if (agility_ >= config_->agility_grow_threshold) {
            luby_unit_ *= 2;
          } else if (agility_ <= config_->agility_shrink_threshold) {
            luby_unit_ /= 2;
            if (luby_unit_ < config_->restart_initial) luby_unit_ = config_->restart_initial;
          }
        }
        ++luby_index_;
        // With a unit of 100, index 3 gives a limit of 200 conflicts and index 4 goes back to 100.
        restart_limit_ = luby_unit_ * luby(luby_index_);
        break;
      default: lbd_queue_count_ = lbd_queue_next_ = lbd_queue_first_ = lbd_queue_sum_ = 0; break;
    }
    if (budget_exhausted() || r != l_Undef) break;
  }
  if (logs(1)) log(1) << flushlog << endlog;
  if (logs(2)) log(2) << kRuleLine << endlog;
  // Leaves before the model is built and before backtracking, so the caller finds the assignment
  // still in place.
  if (keep_state) return r;
  if (r == l_True) {
    // The model is copied from the current assignments, so it has to be built before the
    // backtracking below.
    build_model();
    if (config_->minimize_model) minimize_model();
    verify_model();
  }
  cancel_until(num_backtrack_points());
  return r;
}

// Runs until the formula is decided or a restart is due. l_True leaves the full assignment on the
// trail, l_False means a contradiction, possibly under the assumptions, and l_Undef returns to the
// backtrack points. Each step that may have changed the trail or added clauses goes back to the
// top, so that propagation is complete before the next step looks at the assignment.
lbool DpllSolver::search() {
  ++stats_.restarts;
  std::uint64_t n = 0;
  const int nbt = num_backtrack_points();
  for (;;) {
    if (termination_test_ != nullptr && n % 100 == 0) (*termination_test_)();
    if (budget_exhausted()) break;
    if (restart_strategy_ == 3) {
      // Recent conflicts are judged only when the queue is full, and the conflict test keeps the
      // division below from using zero.
      if (lbd_queue_count_ == lbd_queue_capacity_ && solve_conflicts_ != 0) {
        double recent = static_cast<double>(static_cast<std::uint32_t>(lbd_queue_sum_ / 100)) * 0.7;
        if (recent > restart_limit_ / static_cast<double>(solve_conflicts_)) break;
      }
    } else if (static_cast<double>(n) >= restart_limit_) {
      break;
    }
    // Waiting clauses go in before propagation, which would otherwise miss their consequences.
    if (!pending_.empty() && !add_pending_units()) return l_False;

    CRef confl = propagate();
    if (confl != CRef_Undef) {
      if (logs(3)) log(3) << "boolean conflict: " << outclause((*arena_)[confl]) << endlog;
      if (!backjump_and_learn(confl)) return l_False;
      ++n;
      continue;
    }

    lbool bt = search_btpoints();
    if (bt == l_False) return l_False;
    if (bt == l_True) continue;

    // True asks for the check on a partial assignment; the calls with false come further down,
    // when no branching literal is left.
    check_theory(true);
    if (tmanager_ != nullptr && tmanager_->conflict()) {
      confl = get_theory_conflict();
      if (logs(3)) log(3) << "theory conflict: " << outclause((*arena_)[confl]) << endlog;
      if (!backjump_and_learn(confl, true)) return l_False;
      ++n;
      continue;
    }
    lbool l = add_theory_lemmas();
    if (l == l_False) return l_False;
    // Called even when lemmas were added, so both sources are emptied before propagation runs
    // again.
    bool implied = enqueue_theory_implications();
    if (l == l_True || implied) continue;

    // Simplification is tried only directly at the backtrack points, with no assumption or search
    // decision on the trail.
    if (decision_level() == nbt && !simplify()) return l_False;
    // The preprocessor may have gone back to level 0: the backtrack
    // literals are decided again before anything else.
    if (decision_level() < nbt) continue;

    std::uint64_t C = solve_conflicts_, K = next_reduce_;
    bool over_bound = max_learnts_ != 0 && max_learnts_ < learnts_.size();
    if (C >= K * reduce_mult_) {
      if (over_bound) {
        max_learnts_ =
            static_cast<std::uint64_t>(static_cast<double>(max_learnts_) * max_learnts_inc_);
      } else {
        // Sets the next reduction at a later multiple. With K = 3000 and 3000 conflicts the
        // multiplier becomes 2, and with a step of 500 K becomes 3500, so the next one is due at
        // 7000 conflicts.
        reduce_mult_ = C / K + 1;
        next_reduce_ += reduce_inc_;
      }
      reduce_db();
    } else if (over_bound) {
      max_learnts_ =
          static_cast<std::uint64_t>(static_cast<double>(max_learnts_) * max_learnts_inc_);
      reduce_db();
    }

    bool assumption_decided = false;
    // Assumption i owns the level nbt + i + 1, so the current level tells where to go on: with nbt
    // = 2 and level 3, the next one is assumption 1.
    for (std::size_t i = static_cast<std::size_t>(decision_level() - nbt);
         i < assumptions_.size();) {
      Lit a = assumptions_[i];
      if (lit_true(a)) {
        // An assumption that is already true still gets an empty level, or the match between
        // levels and assumptions would be lost.
        new_decision_level();
        ++i;
      } else if (lit_false(a)) {
        // The assumptions made so far, or the clauses alone, already force the opposite. The final
        // analysis fills conflict_, which a caller can read after l_False.
        analyze_final(neg(a), conflict_);
        build_toplevel_conflict_proof(a);
        return l_False;
      } else {
        new_decision_level();
        unchecked_enqueue(a, CRef_Undef);
        assumption_decided = true;
        break;
      }
    }
    if (assumption_decided) continue;

    ++stats_.decisions;
    ++solve_decisions_;
    if (stats_.decisions % 100 == 0) logger_->show_interactive_progress();
    Lit p = pick_branch_lit();
    if (p != lit_Undef) {
      new_decision_level();
      unchecked_enqueue(p, CRef_Undef);
      continue;
    }

    // Every decision variable is assigned. Eliminated variables that came
    // back in clauses added over a kept trail are never decided: they are
    // dealt with at the root of the backtrack points (`simplify`) before an
    // assignment can count as a model.
    if (preprocessor_ != nullptr && preprocessor_->first_reappeared_var() != -1 &&
        decision_level() > nbt) {
      cancel_until(nbt);
      continue;
    }
    bool complete_conflict = false;
    // The assignment is complete for the Boolean part, so the theories now have to check it in
    // full.
    check_theory(false);
    if (tmanager_ != nullptr && tmanager_->conflict()) {
      complete_conflict = true;
    } else {
      l = add_theory_lemmas();
      if (l == l_False) return l_False;
      implied = enqueue_theory_implications();
      if (l == l_True || implied || decision_level() < nbt) continue;
      if (tmanager_ != nullptr) {
        // A level of 0 or more asks to go back to that level and search on; a negative value
        // accepts the assignment.
        int m = tmanager_->boolean_model_found();
        if (m >= 0) {
          cancel_until(m);
          continue;
        }
      }
      // The theory work above can have left new variables to decide, so the branching is asked
      // once more.
      p = pick_branch_lit();
      if (p != lit_Undef) {
        new_decision_level();
        unchecked_enqueue(p, CRef_Undef);
        continue;
      }
      if (!pending_.empty()) continue;
      check_theory(false);
      if (tmanager_ != nullptr && tmanager_->conflict()) {
        complete_conflict = true;
      } else {
        l = add_theory_lemmas();
        // Implications are fetched before the pending list is tested, so a candidate model counts
        // only if neither lemmas, implications nor waiting clauses remain.
        implied = enqueue_theory_implications();
        if (pending_.empty()) {
          if (l == l_False) return l_False;
          if (l == l_Undef && !implied) {
            if (preprocessor_ != nullptr) {
              // Clauses set aside as satisfied must be so by the model.
              CRef back;
              // True means a clause set aside had to come back. If one of them is false under the
              // assignment it is handled as a conflict; otherwise the search returns to the
              // backtrack points to go on with it.
              if (preprocessor_->revalidate_set_aside(false, back)) {
                if (back != CRef_Undef) {
                  arena_->keep(back);
                  if (!backjump_and_learn(back)) return l_False;
                } else {
                  cancel_until(nbt);
                }
                continue;
              }
            }
            if (tmanager_ != nullptr) {
              // The last check may have moved the theory models (the
              // integer layer finds its solution there): theory combination
              // looks at the models as they now are, so that arguments equal
              // in value never end with unequal function values.
              const int m = tmanager_->confirm_model();
              if (m >= 0) {
                cancel_until(m);
                continue;
              }
              l = add_theory_lemmas();
              if (l == l_False) return l_False;
              implied = enqueue_theory_implications();
              if (l == l_True || implied || !pending_.empty()) continue;
              p = pick_branch_lit();
              if (p != lit_Undef) {
                new_decision_level();
                unchecked_enqueue(p, CRef_Undef);
                continue;
              }
            }
            if (!allsat_active_) {
              dump_bool_model();
              if (tmanager_ != nullptr && config_->config->model_generation)
                tmanager_->build_model();
              return l_True;
            }
            // When all models are enumerated, a found model is excluded by learning and the search
            // goes on; l_False then means that there are no more.
            if (!allsat_backjump_and_learn()) return l_False;
          }
        }
        continue;
      }
    }
    if (complete_conflict) {
      confl = get_theory_conflict();
      if (logs(3)) log(3) << "theory complete conflict: " << outclause((*arena_)[confl]) << endlog;
      if (!backjump_and_learn(confl, true)) return l_False;
    }
  }
  // Reached by a restart or a used-up budget. Learnt clauses stay, while assumptions and decisions
  // are taken back and made again by the next search.
  cancel_until(nbt);
  return l_Undef;
}

// Eliminated variables get no value from the search, so the preprocessor adds theirs after the
// copy.
void DpllSolver::build_model() {
  model_.assign(assigns_.begin(), assigns_.end());
  if (preprocessor_ != nullptr) preprocessor_->extend_model();
}

// Checks that each original clause has a true literal in the model. The exclusive or with the sign
// turns a variable's value into the literal's, so a false variable satisfies its negated literal.
// An empty clause fails.
bool DpllSolver::model_is_good(bool allow_dont_cares) const {
  const ClauseArena& ca = *arena_;
  for (CRef cr : clauses_) {
    const Clause& c = ca[cr];
    if (c.size() == 0) return false;
    bool ok = false;
    for (Lit l : c) {
      lbool v = get_model_value(dpll::var(l));
      if (!v.is_undef() && (v ^ dpll::sign(l)) == l_True) {
        ok = true;
        break;
      }
      // If allowed, an undefined variable that is never decided on counts as satisfying the
      // clause.
      if (allow_dont_cares && v.is_undef() && !decision_[dpll::var(l)]) {
        ok = true;
        break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

// Turns values into don't-cares, one variable after another, as long as each clause still has a
// true literal. For (a b) with both true, a is dropped first, and b must then stay because a no
// longer supports the clause. Returns the number of values dropped, and does nothing unless the
// ghost filter covers all variables.
std::size_t DpllSolver::minimize_model() {
  if (ghost_filter_ == nullptr || !ghost_filter_->all_vars()) return 0;
  const ClauseArena& ca = *arena_;
  std::size_t count = 0;
  const int nbt = num_backtrack_points();
  for (int v = 0; v < num_vars() && static_cast<std::size_t>(v) < model_.size(); ++v) {
    lbool val = model_[v];
    // Values fixed at or below the backtrack points are kept.
    if (val.is_undef() || vardata_[v].level <= nbt) continue;
    model_[v] = l_Undef;
    // The literal that the value makes true; only the clauses containing it can lose their
    // support.
    Lit ml = mk_lit(v, val == l_False);
    const std::vector<CRef>* occ = ghost_filter_->get_clauses_of(ml);
    bool needed = false;
    if (occ != nullptr) {
      for (CRef cr : *occ) {
        bool other_true = false;
        for (Lit l : ca[cr]) {
          if (l == ml) continue;
          lbool lv = get_model_value(dpll::var(l));
          if (!lv.is_undef() && (lv ^ dpll::sign(l)) == l_True) {
            other_true = true;
            break;
          }
        }
        // No other literal holds this clause up, so the value is put back below.
        if (!other_true) {
          needed = true;
          break;
        }
      }
    }
    if (needed)
      model_[v] = val;
    else
      ++count;
  }
  return count;
}

}  // namespace zelk
