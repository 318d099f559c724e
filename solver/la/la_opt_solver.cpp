#include "solver/la/la_opt_solver.hpp"

#include <iostream>

#include "solver/base/exception.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/objectives/la_opt_search.hpp"

namespace zelk::la {

namespace {

const DNumber& infinity_towards(bool minimizing) {
  return minimizing ? DNumber::minus_inf : DNumber::plus_inf;
}

DNumber abs_inverse_times(const DNumber& distance, const QNumber& coeff) {
  QNumber inv(1);
  inv /= coeff;
  if (inv.sign() < 0) inv.self_neg();
  return distance * inv;
}

}  // namespace

OptSolver::OptSolver(const Configuration::Theory::La* config, bool proofs, int verbosity)
    : Solver(proofs, verbosity), optimum_(DNumber::plus_inf), config_(config) {}

OptSolver::~OptSolver() = default;

bool OptSolver::optimization_set(opt::OptSearch* search, int var) {
  if (search == nullptr) {
    search_ = nullptr;
    return false;
  }
  search_ = dynamic_cast<opt::LaOptSearch*>(search);
  if (search_ == nullptr) return false;
  if (var >= 1) {
    objective_var_ = var;
    const opt::Objective* o = search_->get_objective();
    goal_ = static_cast<unsigned>(o->get_goal());
    if (o->minimizing()) {
      optimum_ = DNumber::plus_inf;
    } else if (o->maximizing()) {
      optimum_ = DNumber::minus_inf;
    }
  }
  return true;
}

bool OptSolver::optimization_unset() {
  search_ = nullptr;
  objective_var_ = -1;
  return true;
}

bool OptSolver::optimization_store_optimum() {
  if (objective_var_ < 1) return false;
  search_->candidate_optimum_store(optimum_, opt::LaOptSearch::la_optimum);
  return true;
}

void OptSolver::additional_optimization_steps(bool& result) {
  if (result && objective_var_ >= 1) optimum_ = objective_optimize();
}

bool OptSolver::should_restore_beta(bool satisfiable, Assignment*,
                                    std::vector<int>& saved_changed) {
  if (!satisfiable || objective_var_ < 1) return true;
  // The assignment that satisfies the disequalities stays: the coming
  // commit must cover the variables the disequality search moved. The
  // snapshot is the disequality check's, which frees it.
  changed_vars_.insert(changed_vars_.end(), saved_changed.begin(), saved_changed.end());
  return false;
}

bool OptSolver::should_add_to_conflict(int var, Assignment& beta, bool upper_bound_used,
                                       bool coefficient_positive) {
  if (objective_var_ < 1) return true;
  // A disequality sitting one δ away on the repair side blocks the row as
  // a bound would: it belongs to the explanation.
  const DNumber delta(0, 1);
  const DNumber& value = beta[var];
  const DNumber excluded = coefficient_positive ? value + delta : value - delta;
  for (std::size_t i = pending_diseqs_.size(); i-- > 0;) {
    const int c = pending_diseqs_[i];
    const RangeConstraint& rc = constraint(c);
    if (rc.variable == var && cmp(rc.bound, excluded, true) == 0) conflict_set_.push_back(c);
  }
  const VariableBounds& b = var_bounds_[var];
  const DNumber& blocking = upper_bound_used ? b.upper() : b.lower();
  return !blocking.is_inf() && cmp(value, blocking, true) == 0;
}

void OptSolver::set_delta_value(QNumber&) {}

DNumber OptSolver::objective_optimize() {
  const int v = objective_var_;
  if (verbosity_ > 1) {
    std::cout << "LA - do_optimize (" << (minimizing() ? "minimize" : "maximize") << ") \n";
  }
  clear_abstract_value_cache();
  ray_.clear();
  bool violated = false;
  for (int t : to_check_) {
    if (tableau_.is_basic(t) && out_of_bounds(t, cur_beta_[t])) {
      violated = true;
      break;
    }
  }
  if (violated && !check(false)) {
    throw Exception("optimization: inconsistent LA tableau before optimization", true);
  }
  variable_restore(v);
  variable_set_basic(v);
  int r = -2;
  if (tableau_.is_basic(v)) {
    do {
      // Polled like every other pivoting loop of the simplex.
      if (termination_test_ != nullptr) (*termination_test_)();
      r = do_optimization_step(cur_beta_, true);
    } while (r != 0 && r != -1);
  }
  DNumber result;
  if (r == -1) {
    result = cur_beta_[v];
  } else {
    const VariableBounds& b = var_bounds_[v];
    const DNumber& bound = minimizing() ? b.lower() : b.upper();
    if (bound.is_inf()) {
      result = infinity_towards(minimizing());
      // In no row, the objective moves alone.
      if (r == -2) ray_.emplace_back(v, QNumber(minimizing() ? -1 : 1));
    } else if (r == -2) {
      result = move_free_objective_to(bound);
    } else {
      throw Exception("objective_optimize: bounded objective with unbounded value.", true);
    }
  }
  // Commit as a satisfiable check does.
  for (int x : changed_vars_) {
    const DNumber& val = cur_beta_.get(x);
    saved_beta_[x] = val;
    if (beta_integral_ && (val.delta().sign() != 0 || !val.rational().is_integer()))
      beta_integral_ = false;
  }
  changed_vars_.clear();
  return result;
}

int OptSolver::do_optimization_step(Assignment& beta, bool) {
  if (verbosity_ > 1) std::cout << "LA - do_optimization_step \n";
  const int v = objective_var_;
  const VariableBounds& bv = var_bounds_[v];
  if (cmp(beta[v], minimizing() ? bv.lower() : bv.upper(), true) == 0) return -1;
  // The row is re-read at every step: the last pivot may have changed it.
  // Candidates are copied because a pivot rewrites the row.
  const Equation& row = tableau_.row(v);
  std::vector<std::pair<int, QNumber>> candidates;
  candidates.reserve(row.size());
  for (const auto& e : row) {
    // The row holds its own basic variable (coefficient -1) beside the
    // non-basic ones.
    if (e.var == v || e.var <= 0 || tableau_.is_basic(e.var)) continue;
    candidates.emplace_back(e.var, e.coeff);
  }
  for (const auto& [j, a] : candidates) {
    const bool up = increases(a);
    const VariableBounds& bj = var_bounds_[j];
    DNumber slack;
    if (up) {
      if (bj.upper().is_inf()) {
        slack = DNumber::plus_inf;
      } else if (cmp(beta[j], bj.upper(), true) >= 0) {
        continue;
      } else {
        slack = bj.upper() - beta[j];
      }
    } else {
      if (bj.lower().is_inf()) {
        slack = DNumber::plus_inf;
      } else if (cmp(beta[j], bj.lower(), true) <= 0) {
        continue;
      } else {
        slack = beta[j] - bj.lower();
      }
    }
    auto [w, s] = do_find_improvement(j, slack, beta);
    if (!s.is_inf() && s.rational().sign() == 0 && s.delta().sign() == 0) {
      if (w == j) continue;
      tableau_.pivot(w, j);
      ++num_pivots_;
      return 1;
    }
    if (s.is_inf()) {
      record_ray(j, up);
      return 0;
    }
    update_obj(j, up ? s : s * -1, beta);
    if (w != j) {
      tableau_.pivot(w, j);
      ++num_pivots_;
    }
    return 1;
  }
  return -1;
}

void OptSolver::record_ray(int j, bool up) {
  ray_.clear();
  ray_.emplace_back(j, QNumber(up ? 1 : -1));
  for (auto it = tableau_.basics_of_begin(j), end = tableau_.basics_of_end(j); it != end; ++it) {
    QNumber rate = tableau_.row(*it).get_coeff(j);
    if (rate.sign() == 0) continue;
    if (!up) rate.self_neg();
    ray_.emplace_back(*it, rate);
  }
}

std::pair<int, DNumber> OptSolver::do_find_improvement(int j, DNumber slack, Assignment& beta) {
  if (verbosity_ > 1) std::cout << "LA - find_improvement \n";
  const QNumber& obj_coeff = tableau_.row(objective_var_).get_coeff(j);
  const int d = increases(obj_coeff) ? 1 : -1;
  DNumber best = slack;
  int leaving = j;
  DNumber objective_limit = DNumber::plus_inf;
  for (auto it = tableau_.basics_of_begin(j), end = tableau_.basics_of_end(j); it != end; ++it) {
    const int i = *it;
    const QNumber& a = tableau_.row(i).get_coeff(j);
    if (a.sign() == 0) continue;
    const bool up = a.sign() * d > 0;
    const VariableBounds& bi = var_bounds_[i];
    const DNumber& bound = up ? bi.upper() : bi.lower();
    DNumber limit;
    if (bound.is_inf()) {
      limit = DNumber::plus_inf;
    } else if (up ? cmp(beta[i], bound, true) >= 0 : cmp(beta[i], bound, true) <= 0) {
      limit = DNumber();
    } else {
      limit = abs_inverse_times(up ? bound - beta[i] : beta[i] - bound, a);
    }
    if (i == objective_var_) {
      objective_limit = limit;
    } else if (cmp(limit, best, true) <= 0) {
      // A later row wins a tie.
      best = limit;
      leaving = i;
    }
    if (!limit.is_inf() && limit.rational().sign() == 0 && limit.delta().sign() == 0) break;
  }
  if (cmp(objective_limit, best, true) < 0) best = objective_limit;
  if (!best.is_inf()) {
    const DNumber delta(0, 1);
    bool again = true;
    const DNumber zero;
    while (again && cmp(best, zero, true) >= 0 && !pending_diseqs_.empty()) {
      again = false;
      for (std::size_t n = pending_diseqs_.size(); n-- > 0;) {
        const RangeConstraint& rc = constraint(pending_diseqs_[n]);
        const int k = rc.variable;
        QNumber move;
        if (k == j) {
          move = QNumber(d);
        } else if (tableau_.is_basic(k)) {
          move = tableau_.row(k).get_coeff(j);
          if (d < 0) move.self_neg();
        } else {
          continue;
        }
        // A variable the step does not move cannot come to sit on its
        // excluded value; passing over it keeps the loop finite.
        if (move.sign() == 0) continue;
        const DNumber after = beta[k] + best * move;
        if (cmp(after, rc.bound, true) != 0) continue;
        best = best - delta;
        // The objective variable must stay basic: a disequality on it
        // shortens the step but keeps the leaving row chosen before.
        if (k != objective_var_) leaving = k;
        again = true;
        break;
      }
    }
    if (cmp(best, zero, true) < 0) {
      best = DNumber();
      leaving = j;
    }
  }
  return {leaving, best};
}

void OptSolver::update_obj(int j, const DNumber& change, Assignment& beta) {
  update(j, beta[j] + change, beta);
}

DNumber OptSolver::move_free_objective_to(const DNumber& bound) {
  const int v = objective_var_;
  // The optimum is reported as attained: the model must hold it, or the
  // search would keep a model whose objective value is another one.
  const DNumber delta(0, 1);
  DNumber target = bound;
  for (bool again = true; again;) {
    again = false;
    for (int c : pending_diseqs_) {
      const RangeConstraint& rc = constraint(c);
      if (rc.variable != v || cmp(rc.bound, target, true) != 0) continue;
      target = minimizing() ? target + delta : target - delta;
      again = true;
      break;
    }
  }
  const VariableBounds& b = var_bounds_[v];
  const DNumber& other = minimizing() ? b.upper() : b.lower();
  // Past the other bound the disequalities left no room at the bound
  // side; the value the check chose is then the best one known.
  if (!other.is_inf() &&
      (minimizing() ? cmp(target, other, true) > 0 : cmp(target, other, true) < 0)) {
    return cur_beta_[v];
  }
  if (cmp(cur_beta_[v], target, true) != 0) update(v, target, cur_beta_);
  return target;
}

void OptSolver::variable_restore(int v) {
  if (tableau_.is_basic(v) || tableau_.column_size(v) != 0) return;
  for (const auto& [var, eq] : tableau_.elimination_records()) {
    if (!tableau_.is_eliminated(var) || eq->get_coeff(v).sign() == 0) continue;
    std::vector<int> restored;
    tableau_.uneliminate(var, &restored);
    fix_after_uneliminate(tableau_.row(var), restored);
    return;
  }
}

void OptSolver::variable_set_basic(int v) {
  if (tableau_.is_basic(v)) return;
  auto it = tableau_.basics_of_begin(v);
  if (it == tableau_.basics_of_end(v)) return;
  tableau_.pivot(*it, v);
  ++num_pivots_;
}

}  // namespace zelk::la
