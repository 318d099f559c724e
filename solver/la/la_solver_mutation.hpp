#pragma once
// The model mutation of interface variables, a template over the test that
// tells integer variables. Included only by the units that instantiate it.
//
// Before theory combination reads equalities off the arithmetic model, every
// pair of interface variables with equal values is a candidate equality to
// exchange; the fewer values are shared, the fewer equalities. The mutation
// moves non-basic interface variables that share their value to fresh values
// while every bound and every disequality met keeps holding and integer
// variables stay integral, then commits the assignment. Eliminated integer
// variables, which depend on the moved ones through their recorded
// equations, must stay integral as well: a model that theory combination
// accepted must be the one the integer layer keeps, or equal arguments
// could end with unequal function values.

#include <map>
#include <utility>

#include "solver/la/la_solver.hpp"

namespace zelk::la {

template <class It, class Test>
bool Solver::beta_is_integral(It first, It last, const Test& is_int_var) {
  for (; first != last; ++first) {
    const int x = *first;
    if (!is_int_var(x)) continue;
    const DNumber& v = cur_beta_[x];
    if (v.delta().sign() != 0 || !v.rational().is_integer()) return false;
  }
  return true;
}

template <class Test>
void Solver::do_model_mutation(const Test& is_int_var) {
  // A variable whose value must stay (an attached objective's, optimised on
  // this assignment) is never moved, nor changed by the move of another.
  const int fixed = mutation_fixed_var();
  const DNumber fixed_value = fixed > 0 ? cur_beta_[fixed] : DNumber();
  auto fixed_kept = [&]() { return fixed <= 0 || cmp(cur_beta_[fixed], fixed_value, true) == 0; };
  auto mutable_var = [&](int f) {
    return f != fixed && !tableau_.is_basic(f) && !tableau_.is_eliminated(f);
  };
  auto integral = [](const DNumber& d) {
    return d.delta().sign() == 0 && d.rational().is_integer();
  };

  // A candidate is accepted when no basic variable leaves its bounds, read
  // off to_check_: first drop the members left there within their bounds.
  scratch_vars_.clear();
  for (int t : to_check_)
    if (!out_of_bounds(t, cur_beta_[t])) scratch_vars_.push_back(t);
  to_check_.erase_sorted(scratch_vars_);

  // 1. The interval over which each mutable variable may move.
  hsh::HashMap<int, std::pair<DNumber, DNumber>> ranges;
  for (int f : interface_vars_) {
    if (!mutable_var(f)) continue;
    const DNumber g = cur_beta_[f];
    DNumber lo, hi;
    bool lo_set = false, hi_set = false;
    for (auto it = tableau_.basics_of_begin(f), end = tableau_.basics_of_end(f); it != end; ++it) {
      const int b = *it;
      const QNumber& a = tableau_.row(b).get_coeff(f);
      const DNumber lb = lower(b);
      const DNumber ub = upper(b);
      if (lb.is_inf() && ub.is_inf()) continue;
      const QNumber inv = a.inv();
      const DNumber vb = cur_beta_[b];
      if (!ub.is_inf()) {
        DNumber p = g + (ub - vb) * inv;  // f's value at which b reaches its upper bound
        if (a.sign() < 0) {
          if (!lo_set || cmp(p, lo, true) > 0) lo = p, lo_set = true;
        } else {
          if (!hi_set || cmp(p, hi, true) < 0) hi = p, hi_set = true;
        }
      }
      if (!lb.is_inf()) {
        DNumber p = g + (lb - vb) * inv;
        if (a.sign() > 0) {
          if (!lo_set || cmp(p, lo, true) > 0) lo = p, lo_set = true;
        } else {
          if (!hi_set || cmp(p, hi, true) < 0) hi = p, hi_set = true;
        }
      }
    }
    const DNumber fl = lower(f);
    const DNumber fu = upper(f);
    if (!fl.is_inf() && (!lo_set || cmp(lo, fl, true) < 0)) lo = fl, lo_set = true;
    if (!fu.is_inf() && (!hi_set || cmp(hi, fu, true) > 0)) hi = fu, hi_set = true;
    if (!lo_set) lo = DNumber::minus_inf;
    if (!hi_set) hi = DNumber::plus_inf;
    if (is_int_var(f)) {
      // The least integer not below lo and the greatest not above hi.
      if (!lo.is_inf() && !integral(lo)) lo = DNumber(lo.floor() + 1L, 0);
      if (!hi.is_inf() && !integral(hi)) hi = DNumber(hi.floor(), 0);
    }
    ranges[f] = {lo, hi};
  }

  // 2. Interface variables grouped by value, and the marks below and above
  // every interface value.
  std::map<DNumber, VarSet, DNumberLess> groups;
  DNumber low_mark = DNumber::plus_inf;
  DNumber high_mark = DNumber::minus_inf;
  for (int x : interface_vars_) {
    const DNumber v = cur_beta_[x];
    groups[v].insert(x);
    if (cmp(v, low_mark, true) < 0) low_mark = v;
    if (cmp(v, high_mark, true) > 0) high_mark = v;
  }
  if (!low_mark.is_inf()) low_mark = DNumber(low_mark.floor(), 0);
  if (!high_mark.is_inf()) high_mark = DNumber(high_mark.floor() + 1L, 0);

  // Eliminated integer variables are not basic anywhere: their values follow
  // from their recorded equations, so a move is checked against those too.
  // Only the ones integral now must stay so (the others are the integer
  // layer's to mend, as before).
  std::vector<int> integral_eliminated;
  clear_abstract_value_cache();
  for (const auto& record : tableau_.elimination_records()) {
    const int x = record.first;
    DNumber v;
    if (is_int_var(x) && get_abstract_value(x, &v) && integral(v)) {
      integral_eliminated.push_back(x);
    }
  }
  auto eliminated_stay_integral = [&]() {
    if (integral_eliminated.empty()) return true;
    clear_abstract_value_cache();
    bool ok = true;
    for (int x : integral_eliminated) {
      DNumber v;
      if (get_abstract_value(x, &v) && !integral(v)) {
        ok = false;
        break;
      }
    }
    clear_abstract_value_cache();
    return ok;
  };

  // A disequality the move breaks would be mended after it by an
  // infinitesimal step, which leaves an integer variable between two
  // integers (an interpolation query keeps its mixed integer equalities
  // unsplit, as disequalities). Those met now must stay met.
  std::vector<std::pair<int, DNumber>> met_diseqs;
  for (int d : pending_diseqs_) {
    const RangeConstraint& rc = constraints_.find(d)->second;
    if (cmp(cur_beta_[rc.variable], rc.bound, true) != 0)
      met_diseqs.emplace_back(rc.variable, rc.bound);
  }
  auto diseqs_stay_met = [&]() {
    for (const auto& [x, bound] : met_diseqs)
      if (cmp(cur_beta_[x], bound, true) == 0) return false;
    return true;
  };

  // 3. Move each shared mutable variable to a value of its own.
  bool changed = false;
  const DNumber one(1, 0);
  const DNumber d1(0, 1);
  for (int f : interface_vars_) {
    if (!mutable_var(f)) continue;
    const DNumber old = cur_beta_[f];
    VarSet& group = groups[old];
    if (group.size() == 1) continue;
    const auto [lo, hi] = ranges[f];
    auto accept = [&](const DNumber& c) {
      update(f, c, cur_beta_);
      if (to_check_.empty() &&
          beta_is_integral(tableau_.basics_of_begin(f), tableau_.basics_of_end(f), is_int_var) &&
          eliminated_stay_integral() && diseqs_stay_met() && fixed_kept())
        return true;
      update(f, old, cur_beta_);
      return false;
    };
    auto move_to = [&](const DNumber& c) {
      groups[old].erase(f);
      groups[c].insert(f);
      changed = true;
    };
    if (lo.is_inf()) {
      DNumber c = low_mark - one;
      if (accept(c)) {
        move_to(c);
        low_mark = c;
      }
    } else if (hi.is_inf()) {
      DNumber c = high_mark + one;
      if (accept(c)) {
        move_to(c);
        high_mark = c;
      }
    } else {
      const DNumber& step = is_int_var(f) ? one : d1;
      DNumber c = lo;
      for (int n = 0; n < 100 && cmp(c, hi, true) <= 0; ++n, c = c + step) {
        if (groups.find(c) != groups.end()) continue;
        if (accept(c)) {
          move_to(c);
          break;
        }
      }
    }
  }

  // 4. Commit.
  for (int x : changed_vars_) saved_beta_[x] = cur_beta_[x];
  changed_vars_.clear();
  if (changed) clear_abstract_value_cache();
}

}  // namespace zelk::la
