// The simplex check: greedy and Bland pivoting, value updates and conflict sets.
#include <cstdio>
#include <iostream>

#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/la/la_solver.hpp"

namespace zelk::la {

// Decides whether some assignment meets every row and bound, by repeatedly moving an out-of-bounds
// basic variable onto the bound it violates. do_check takes such a variable from to_check_,
// get_nonbasic_for_pivoting finds a row partner able to absorb the change, and pivot_and_update
// swaps the two; without a partner, build_conflict_set turns the row into an explanation. All of
// this edits cur_beta_ in place, so each write must also be logged in changed_vars_. From that log
// check either commits the new values to saved_beta_ or restores the old ones.
bool Solver::check(bool approximate) {
  clear_abstract_value_cache();
  bool result = do_check(cur_beta_);
  bool save = false;
  if (result) {
    // An approximate check skips the pending disequalities, so its true result says nothing about
    // them.
    if (pending_diseqs_.empty() || approximate || do_check_disequalities()) {
      save = true;
      if (deduction_level_ != 0) {
        for (int v : touched_vars_) {
          if (!tableau_.is_basic(v)) continue;
          // Long rows keep their sums between checks; short ones are summed
          // anew, which costs less than keeping a record for them.
          const bool ok = tableau_.row(v).size() > cached_row_length_
                              ? try_long_row_implications(v)
                              : try_row_implications(v);
          // A failed implication turns a satisfiable result into a conflict, and the values just
          // found are rolled back too.
          if (!ok) {
            result = false;
            save = false;
            break;
          }
        }
      }
    } else {
      result = false;
    }
  }
  if (save) {
    for (int v : changed_vars_) {
      const DNumber& val = cur_beta_.get(v);
      saved_beta_[v] = val;
      // One value such as 5/2, or 3 plus a delta part, is enough to clear the flag; nothing here
      // sets it again.
      if (beta_integral_ && (val.delta().sign() != 0 || !val.rational().is_integer()))
        beta_integral_ = false;
    }
  } else {
    // Only values are undone, not pivots. Pivoting rewrites the rows without changing their
    // solutions, so the saved values still satisfy them. A variable logged twice is simply
    // restored twice.
    for (int v : changed_vars_) cur_beta_[v] = saved_beta_[v];
  }
  changed_vars_.clear();
  touched_vars_.clear();
  if (!approximate) additional_optimization_steps(result);
  return result;
}

bool Solver::do_check(Assignment& beta) {
  if (verbosity_ > 0) trace(1) << "LA - check" << endlog;
  if (inconsistent_) return false;
  if (!initialized_) initialize();
  DNumber candidate_violation;
  for (std::uint64_t i = 1;; ++i) {
    if (termination_test_ != nullptr) (*termination_test_)();
    const std::uint64_t threshold =
        greedy_threshold_ != 0 ? greedy_threshold_ : default_greedy_threshold_;
    // With a threshold of 10, rounds 1 to 9 are greedy and round 10 onwards uses Bland's rule,
    // which prevents endless cycling.
    const bool greedy = i < threshold;
    scratch_vars_.clear();
    int cand = -1;
    std::size_t cand_len = 0;
    bool cand_violation_known = false;
    for (int t : to_check_) {
      if (!tableau_.is_basic(t)) {  // cannot happen while the tableau is sound
        scratch_vars_.push_back(t);
        continue;
      }
      const DNumber& val = beta[t];
      const VariableBounds& bt = var_bounds_[t];
      const bool below = cmp(val, bt.lower(), true) < 0;
      const bool above = !below && cmp(val, bt.upper(), true) > 0;
      // Here the first violating entry wins. Entries within bounds that are passed on the way stay
      // in to_check_ and are skipped again next round.
      if (!greedy) {
        if (below || above) {
          cand = t;
          break;
        }
        continue;
      }
      if (!below && !above) {
        scratch_vars_.push_back(t);
        continue;
      }
      const std::size_t len = tableau_.row(t).size();
      // Short rows go first. With lengths 5, 3, 3 the second entry replaces the first on length
      // alone, and the third then competes with the second on violation.
      bool take = cand < 0 || len < cand_len;
      if (!take && len == cand_len) {
        // Equal rows: the smaller violation goes first. Violations are only
        // computed for such ties.
        if (!cand_violation_known) {
          const DNumber& cv = beta[cand];
          const VariableBounds& bc = var_bounds_[cand];
          candidate_violation = cmp(cv, bc.lower(), true) < 0 ? bc.lower() - cv : cv - bc.upper();
          cand_violation_known = true;
        }
        DNumber violation = below ? bt.lower() - val : val - bt.upper();
        if (cmp(violation, candidate_violation) < 0) {
          take = true;
          candidate_violation = violation;
        }
      } else if (take) {
        // The cached violation belongs to the candidate being replaced, so a later tie must
        // compute it afresh.
        cand_violation_known = false;
      }
      if (take) {
        cand = t;
        cand_len = len;
      }
    }
    // Removal waits until here because the loop above iterates over to_check_ itself.
    to_check_.erase_sorted(scratch_vars_);
    if (cand < 0) {
      inconsistent_ = false;
      return true;
    }
    const int b = cand;
    bool increase;
    DNumber target;
    if (cmp(beta[b], lower(b), true) < 0) {
      increase = true;
      target = lower(b);
    } else if (cmp(beta[b], upper(b), true) > 0) {
      increase = false;
      target = upper(b);
    } else {
      continue;
    }
    const int x = get_nonbasic_for_pivoting(beta, b, increase, i);
    // Every other variable of the row is stuck at the bound that matters, so the row contradicts
    // the bounds. The variable b stays in to_check_ since its violation was not repaired.
    if (x < 1) {
      DNumber value = beta[b];
      build_conflict_set(b, value, beta);
      inconsistent_ = true;
      return false;
    }
    if (deduction_level_ != 0) {
      // Recorded before the pivot, while column(x) still lists the rows that contain x and are
      // about to change. It may include b, which check skips once it is non-basic.
      touched_vars_.insert(x);
      if (deduction_level_ > 1) touched_vars_.insert_all(tableau_.column(x));
    }
    pivot_and_update(b, x, target, beta);
    // Now b sits exactly on its bound and is non-basic. The step may have pushed x past its own
    // bound, and pivot_and_update tests only the other rows, so x is tested here.
    to_check_.erase(b);
    if (out_of_bounds(x, beta[x])) to_check_.insert(x);
  }
}

// Returns the variable to swap with `basic`, or -1 if none can move the right way. Greedy rounds
// prefer the variable occurring in the fewest rows, which keeps the pivot cheap; later rounds
// return the first suitable one.
int Solver::get_nonbasic_for_pivoting(Assignment& beta, int basic, bool increase,
                                      std::uint64_t iteration) {
  const Equation& row = tableau_.row(basic);
  if (row.size() <= 1) return -1;
  const std::uint64_t threshold =
      greedy_threshold_ != 0 ? greedy_threshold_ : default_greedy_threshold_;
  const bool greedy = iteration < threshold;
  int best = -1;
  std::size_t best_col = 0;
  for (const Equation::VarCoeff& e : row) {
    const int x = e.var;
    if (x == basic) continue;
    if (tableau_.is_basic(x)) {
      trace(0) << "ERROR: x" << x << " IS BASIC!" << endlog;
      dump_debug_status(std::cout);
      std::fflush(stdout);
    }
    std::size_t col = 0;
    if (greedy) {
      col = tableau_.column_size(x);
      // Checked before the bound comparisons to save work; on equal column sizes the earlier
      // variable is kept.
      if (best >= 0 && col >= best_col) continue;
    }
    const int sign = e.coeff.sign();
    if (sign == 0) continue;
    const DNumber& val = beta[x];
    const VariableBounds& bx = var_bounds_[x];
    const bool can_increase = cmp(val, bx.upper(), true) < 0;
    const bool can_decrease = cmp(val, bx.lower(), true) > 0;
    // To raise the basic variable, a partner with coefficient 2 must have room to grow, and one
    // with coefficient -2 must have room to shrink.
    const bool suitable = increase ? (sign > 0 ? can_increase : can_decrease)
                                   : (sign < 0 ? can_increase : can_decrease);
    if (!suitable) continue;
    if (!greedy) return x;
    best = x;
    best_col = col;
  }
  return best;
}

// Moves x, which must be non-basic, and carries the change into each row containing it. If b = 2x
// and x goes from 1 to 4, the change is 3 and b rises by 6.
void Solver::update(int x, const DNumber& value, Assignment& beta) {
  if (verbosity_ > 1) trace(2) << "LA - update: " << x << ", " << value.to_str() << endlog;
  const DNumber change = value - beta[x];
  for (auto it = tableau_.basics_of_begin(x), end = tableau_.basics_of_end(x); it != end; ++it) {
    const int b = *it;
    DNumber& vb = beta[b];
    vb.add_mul(change, tableau_.row(b).get_coeff(x));
    changed_vars_.push_back(b);
    if (out_of_bounds(b, vb))
      to_check_.insert(b);
    else
      to_check_.erase(b);
  }
  beta[x] = value;
  changed_vars_.push_back(x);
}

void Solver::pivot_and_update(int basic, int entering, const DNumber& value, Assignment& beta) {
  ++num_pivots_;
  if (verbosity_ > 1)
    trace(2) << "LA - pivot_and_update: " << basic << ", " << entering << ", " << value.to_str()
             << endlog;
  inv_pivot_coeff_ = 1;
  inv_pivot_coeff_ /= tableau_.row(basic).get_coeff(entering);
  // For b = 2x + y with b at 1 and a target of 5, theta is (5 - 1) / 2 = 2, so x rises by 2 while
  // y stays put.
  const DNumber theta = (value - beta[basic]) * inv_pivot_coeff_;
  beta[basic] = value;
  changed_vars_.push_back(basic);
  beta[entering] += theta;
  changed_vars_.push_back(entering);
  for (auto it = tableau_.basics_of_begin(entering), end = tableau_.basics_of_end(entering);
       it != end; ++it) {
    const int k = *it;
    // The leaving variable already holds its target; adding theta through its row would count the
    // step twice.
    if (k == basic) continue;
    DNumber& vk = beta[k];
    vk.add_mul(theta, tableau_.row(k).get_coeff(entering));
    changed_vars_.push_back(k);
    if (out_of_bounds(k, vk))
      to_check_.insert(k);
    else
      to_check_.erase(k);
  }
  // The pivot comes last because the loop above needs the column and coefficients as they were
  // before the swap.
  tableau_.pivot(basic, entering);
}

void Solver::build_conflict_set(int basic, const DNumber& value, Assignment& beta) {
  conflict_set_.clear();
  if (proofs_enabled_) set_conflict_proof(nullptr);
  const VariableBounds& bb = var_bounds_[basic];
  // 1 stands for a violated lower bound, 2 for a violated upper one; the proof steps below receive
  // the same code.
  const int k = cmp(value, bb.lower(), true) < 0 ? 1 : 2;
  const int violated = k == 1 ? bb.lower_constraint() : bb.upper_constraint();
  conflict_set_.push_back(violated);
  if (proofs_enabled_) conflict_proof_ = get_or_create_hyp_proof(violated, k == 1);
  const DNumber zero;
  for (const Equation::VarCoeff& e : tableau_.row(basic)) {
    const int x = e.var;
    const int sign = e.coeff.sign();
    if (x == basic || sign == 0) continue;
    // The bound of x that keeps it from repairing the row.
    const bool upper_used = (k == 1) == (sign > 0);
    const VariableBounds& bx = var_bounds_[x];
    const int blocking = upper_used ? bx.upper_constraint() : bx.lower_constraint();
    // A bound may be left out of the conflict set here, yet the proof still combines every
    // variable with a non-zero coefficient.
    if (should_add_to_conflict(x, beta, upper_used, sign > 0)) conflict_set_.push_back(blocking);
    if (proofs_enabled_) {
      QNumber* factor = new QNumber(sign < 0 ? e.coeff.neg() : e.coeff);
      conflict_proof_ = new LaComb(nullptr, conflict_proof_, factor,
                                   get_or_create_hyp_proof(blocking, !upper_used), k,
                                   sign < 0 ? -1 : 1, cmp(beta[x], zero));
    }
  }
}

}  // namespace zelk::la
