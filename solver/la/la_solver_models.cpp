// Values, disequalities and rational models of the simplex.
#include <algorithm>
#include <map>
#include <memory>

#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"
#include "solver/la/la_solver.hpp"

namespace zelk::la {

// Sums coefficient times value over the entries; the equation's constant is not added, so callers
// that need it add it themselves. With skip_basic the basic variable's own entry is left out,
// which turns a row into the value its basic variable must take.
DNumber Solver::eval_equation(const Equation& e, const Assignment& values, bool skip_basic) const {
  const int basic = skip_basic ? e.get_basic_var() : -1;
  DNumber sum;
  for (const Equation::VarCoeff& entry : e) {
    if (entry.var == basic) continue;
    if (static_cast<std::size_t>(entry.var) >= values.size()) continue;  // no value: 0
    sum.add_mul(values.get(entry.var), entry.coeff);
  }
  return sum;
}

// The delta-number value of x. An eliminated variable is worked out recursively as the sum of the
// other entries of its elimination equation, where an entry without a value counts as 0. The
// result is cached, so the cache must be cleared whenever current values change; otherwise later
// reads return sums over old values.
bool Solver::get_abstract_value(int x, DNumber* out) {
  auto it = abstract_values_.find(x);
  if (it != abstract_values_.end()) {
    *out = it->second;
    return true;
  }
  if (tableau_.is_eliminated(x)) {
    // Only eliminated variables are cached: the others are read directly.
    DNumber acc;
    for (const Equation::VarCoeff& e : *tableau_.get_eliminated_equation(x)) {
      if (e.var == x) continue;
      DNumber t;
      if (get_abstract_value(e.var, &t)) acc.add_mul(t, e.coeff);
    }
    abstract_values_[x] = acc;
    *out = acc;
    return true;
  }
  if (x >= 0 && static_cast<std::size_t>(x) < cur_beta_.size()) {
    *out = cur_beta_.get(x);
    return true;
  }
  return false;
}

// Compares rational and delta parts together: 3 and 3 + delta are different. If either variable
// has no value the answer is false, even when x and y are the same variable.
bool Solver::are_equal(int x, int y) {
  DNumber a, b;
  return get_abstract_value(x, &a) && get_abstract_value(y, &b) && cmp(a, b, true) == 0;
}

// Reads the stored current value directly, so an eliminated variable is not evaluated through its
// equation here, unlike in get_abstract_value.
bool Solver::get_floor_value(int x, QNumber* out) {
  *out = cur_beta_[x].floor();
  return true;
}

// Reads the rational model that build_model left in model_values_; out is untouched when x has no
// entry there.
bool Solver::get_value(int x, QNumber* out) const {
  auto it = model_values_.find(x);
  if (it == model_values_.end()) return false;
  *out = it->second;
  return true;
}

// Gives the basic variables of the restored rows, then that of the given row, values that satisfy
// their rows again. The given row comes last because it may mention a restored variable, whose
// value must be in place by then. Current and saved values are both recomputed, so that a later
// return to the saved ones still satisfies the rows.
void Solver::fix_after_uneliminate(const Equation& row, const std::vector<int>& restored) {
  for (int v : restored) {
    const Equation& r = tableau_.row(v);
    cur_beta_[v] = eval_equation(r, cur_beta_, true);
    saved_beta_[v] = eval_equation(r, saved_beta_, true);
    changed_vars_.push_back(v);
  }
  const int x = row.get_basic_var();
  cur_beta_[x] = eval_equation(row, cur_beta_, true);
  saved_beta_[x] = eval_equation(row, saved_beta_, true);
  changed_vars_.push_back(x);
  default_greedy_threshold_ = std::max(default_greedy_threshold_, tableau_.get_num_variables());
}

// Tests whether each pending disequality x != v can hold together with the bounds, by trying x <=
// v - delta and then x >= v + delta. Each is tested alone: linear constraints over the rationals
// describe a convex set, and such a set, if it lies inside none of the planes x = v, has a point
// off all of them. Returns false with conflict_set_ filled when both sides of one disequality
// fail.
bool Solver::do_check_disequalities() {
  std::vector<int> saved_changed;
  // Set aside so that changed_vars_ collects just the changes made here; restore_changed relies on
  // it to know what differs from the snapshot.
  saved_changed.swap(changed_vars_);
  if (verbosity_ > 0) trace(1) << "LA - do_check_disequalities:" << endlog;
  std::unique_ptr<Assignment> snapshot;
  const DNumber d1(0, 1);
  // A variable beyond the snapshot had no value yet when it was taken: 0.
  auto restore_changed = [&]() {
    for (int y : changed_vars_)
      cur_beta_[y] = static_cast<std::size_t>(y) < snapshot->size() ? snapshot->get(y) : DNumber();
  };
  auto trace_restored = [&](int x) {
    trace(2) << "restored bounds: " << lower(x).to_str() << ", " << upper(x).to_str() << endlog;
  };
  bool result = true;
  for (std::size_t i = pending_diseqs_.size(); i-- > 0;) {
    const int d = pending_diseqs_[i];
    const RangeConstraint& rc = constraints_.find(d)->second;
    const int x = rc.variable;
    const DNumber v = rc.bound;
    if (verbosity_ > 1)
      trace(2) << "disequality is: " << d << ", var: " << x << ", bound: " << v.to_str() << endlog;
    if (cmp(cur_beta_[x], v, true) != 0) {
      if (verbosity_ > 1)
        trace(2) << "  OK, cur_beta_[" << x << "] = " << cur_beta_[x].to_str()
                 << ", bound = " << v.to_str() << endlog;
      continue;
    }
    // Taken once, at the first disequality the current values break, and reused for the later
    // ones. It stays valid because changed_vars_ is cleared only right after a restore.
    if (!snapshot) snapshot = std::make_unique<Assignment>(cur_beta_);
    // Upper side: x <= v - delta.
    DNumber b = v - d1;
    conflict_set_.clear();
    if (verbosity_ > 1)
      trace(2) << "constr: " << d << ", push_upper_bound: " << b.to_str() << endlog;
    // A push may add no element when the bound is not tighter than the present one. Comparing
    // heights tells whether there is one to pop; an unconditional pop could remove a real bound.
    std::size_t height = var_bounds_[x].height();
    push_upper_bound(d, &b, true);
    if (do_check(cur_beta_)) {
      if (var_bounds_[x].height() > height) var_bounds_[x].pop();
      continue;
    }
    // Lower side: x >= v + delta, from the values before the upper side.
    VarSparseSet conflicts;
    // Kept aside before the lower side reuses conflict_set_: a refutation needs the reasons of
    // both sides.
    for (int c : conflict_set_) conflicts.insert(c);
    restore_changed();
    proof::Proof* p1 = nullptr;
    if (proofs_enabled_) {
      // Taking the pointer and clearing the member keeps the first proof apart from the one the
      // lower side may produce. It is released if that side passes and otherwise handed to the
      // LaNeq node.
      p1 = conflict_proof_;
      conflict_proof_ = nullptr;
    }
    changed_vars_.clear();
    conflict_set_.clear();
    if (verbosity_ > 1) {
      Logger& out = trace(2) << "conflict for upper bound: ";
      for (int c : conflicts) out << c << " ";
      out << "\nvar_bounds[" << x << "]: " << lower(x).to_str() << ", " << upper(x).to_str()
          << endlog;
    }
    if (var_bounds_[x].height() > height) var_bounds_[x].pop();
    if (verbosity_ > 1) trace_restored(x);
    b = v + d1;
    if (verbosity_ > 1)
      trace(2) << "constr: " << d << ", push_lower_bound: " << b.to_str() << endlog;
    // The failed upper side may have left this set, and the lower side must start without that
    // verdict.
    inconsistent_ = false;
    height = var_bounds_[x].height();
    push_lower_bound(d, &b, true);
    if (do_check(cur_beta_)) {
      if (var_bounds_[x].height() > height) var_bounds_[x].pop();
      proof::release(p1);
      continue;
    }
    // Neither side: the disequality is refuted.
    restore_changed();
    proof::Proof* p2 = nullptr;
    if (proofs_enabled_) {
      p2 = conflict_proof_;
      conflict_proof_ = nullptr;
    }
    changed_vars_.clear();
    if (verbosity_ > 1) {
      Logger& out = trace(2) << "conflict for lower bound: ";
      for (int c : conflicts) out << c << " ";
      out << "\nvar_bounds[" << x << "]: " << lower(x).to_str() << ", " << upper(x).to_str()
          << endlog;
    }
    // The union of both sides' reasons, without duplicates: {4, 9} for the upper side and {6, 9}
    // for the lower give the constraints 4, 6 and 9.
    for (int c : conflict_set_) conflicts.insert(c);
    conflict_set_.assign(conflicts.begin(), conflicts.end());
    if (var_bounds_[x].height() > height) var_bounds_[x].pop();
    if (verbosity_ > 1) trace_restored(x);
    if (proofs_enabled_) set_conflict_proof(new LaNeq(d, p1, p2));
    if (verbosity_ > 0) {
      Logger& out = trace(1) << "LA - do_check_disequalities, conflict for disequality " << d
                             << ": ";
      for (int c : conflict_set_) out << c << " ";
      out << endlog;
    }
    result = false;
    break;
  }
  if (should_restore_beta(result, snapshot.get(), saved_changed)) {
    // The snapshot differs from the current values only on the variables
    // changed since it was taken.
    if (snapshot) restore_changed();
    changed_vars_.swap(saved_changed);
  }
  // An upper side that failed before its lower side passed leaves a conflict behind that does not
  // belong to a satisfiable result.
  if (result) {
    inconsistent_ = false;
    conflict_set_.clear();
  }
  return result;
}

// Looks for one assignment that meets all pending disequalities at once, except those listed in
// met. It is a depth-first search with an explicit stack: each frame holds one temporary bound, x
// >= v + eps or x <= v - eps, and check must pass before the next frame is opened. On success the
// bounds stay in place and their variables are appended to pushed, for the caller to pop; on
// failure nothing is appended.
void Solver::diseq_side_search(std::vector<int>& pushed, const DNumber& eps,
                               const std::vector<int>* met) {
  std::vector<int> searched;
  searched.reserve(pending_diseqs_.size());
  for (int d : pending_diseqs_)
    if (met == nullptr || std::find(met->begin(), met->end(), d) == met->end())
      searched.push_back(d);
  if (searched.empty()) return;
  const int saved_level = deduction_level_;
  deduction_level_ = 0;
  struct Frame {
    int x;
    int d;
    DNumber v;
    bool up;    // the preferred side: x >= v + eps
    bool grew;  // the last push of this frame added a bound element
    int state;  // -1 new, 1 one side tried, 0 both
  };
  std::vector<Frame> frames;
  std::size_t i = 0;
  bool advance = true;
  std::size_t best_depth = 0;
  std::unique_ptr<Assignment> best;
  auto push_side = [&](Frame& f, bool up) {
    const std::size_t h = var_bounds_[f.x].height();
    const DNumber b = up ? f.v + eps : f.v - eps;
    if (up)
      push_lower_bound(f.d, &b, true);
    else
      push_upper_bound(f.d, &b, true);
    f.grew = var_bounds_[f.x].height() > h;
    return check(true);
  };
  auto pop_side = [&](Frame& f) {
    if (f.grew) var_bounds_[f.x].pop();
    f.grew = false;
    inconsistent_ = false;
  };
  // Keeps a copy of the values at each new greatest depth, for the case that the whole search
  // fails.
  auto reached = [&]() {
    if (frames.size() > best_depth) {
      best_depth = frames.size();
      best = std::make_unique<Assignment>(cur_beta_);
    }
    advance = true;
  };
  bool failed = false;
  while (i < searched.size()) {
    if (advance) {
      const int d = searched[i];
      const RangeConstraint& rc = constraints_.find(d)->second;
      // The side on which the current value already lies is tried first, so that a disequality
      // already met tends to need little movement. A value equal to the bound goes up.
      frames.push_back(
          {rc.variable, d, rc.bound, cmp(cur_beta_[rc.variable], rc.bound, true) >= 0, false, -1});
      ++i;
    }
    Frame& f = frames.back();
    bool ok = false;
    if (f.state == -1) {
      f.state = 1;
      if (push_side(f, f.up)) {
        reached();
        continue;
      }
      pop_side(f);
      ok = push_side(f, !f.up);
    } else if (f.state == 1) {
      f.state = 0;
      pop_side(f);
      ok = push_side(f, !f.up);
    }
    if (ok) {
      reached();
      continue;
    }
    // Back step: this frame has no side left.
    pop_side(f);
    frames.pop_back();
    // Keeps i equal to the number of open frames, so the dropped disequality is taken up again
    // once an earlier frame finds another side.
    --i;
    advance = false;
    if (frames.empty()) {
      // No combination of sides passes: stop with every temporary bound
      // removed and keep the assignment that met the most disequalities.
      failed = true;
      break;
    }
  }
  if (failed) {
    if (best) {
      for (std::size_t k = 0; k < cur_beta_.size(); ++k) {
        const int x = static_cast<int>(k);
        // Saved values follow the current ones, so that both describe the chosen assignment. A
        // variable beyond the copy had no value when it was made and gets 0.
        cur_beta_[x] = k < best->size() ? best->get(x) : DNumber();
        saved_beta_[x] = cur_beta_.get(x);
      }
      clear_abstract_value_cache();
    }
  } else {
    // A variable appears once for each bound element it still carries, so the caller pops once per
    // entry: x held by both x >= 3 + eps and x >= 5 + eps is listed twice.
    for (std::size_t k = frames.size(); k-- > 0;)
      if (frames[k].grew) pushed.push_back(frames[k].x);
  }
  deduction_level_ = saved_level;
}

// Leaves the temporary bounds in place; the caller must pop one element for each entry of pushed.
void Solver::adjust_model_for_disequalities(std::vector<int>& pushed, const DNumber& eps) {
  diseq_side_search(pushed, eps);
}

// Chooses the margin from the delta parts of the given equations, so that stepping off a
// disequality is a smaller move than those parts. Delta parts 1/3, then -1/2, then 1/8 take eps_k
// from 1 to 1/6, leave it there, and then lower it to 1/16. The bounds stay pushed, as in the
// overload above.
void Solver::adjust_model_for_disequalities(const std::vector<Equation>& equations,
                                            std::vector<int>& pushed,
                                            const std::vector<int>* met) {
  pushed.clear();
  QNumber eps_k(1);
  for (const Equation& e : equations) {
    QNumber k = eval_equation(e, cur_beta_, true).delta();
    if (k.sign() < 0) k.self_neg();
    if (k.sign() != 0 && k < eps_k) {
      eps_k = k;
      eps_k /= QNumber(2);
    }
  }
  diseq_side_search(pushed, DNumber(QNumber(), eps_k), met);
}

// Keeps the values found but not the bounds that led to them: every temporary bound is popped
// before returning.
void Solver::adjust_model_for_disequalities(const std::vector<int>* met) {
  adjusted_vars_.clear();
  diseq_side_search(adjusted_vars_, DNumber(0, 1), met);
  for (int v : adjusted_vars_) var_bounds_[v].pop();
  adjusted_vars_.clear();
}

// Turns the delta-number values into plain rationals by choosing a positive number for delta. It
// first meets the disequalities, then derives a delta that respects all bounds, and halves it
// until values that differ as delta numbers, and requested equations that are not zero, also stay
// so as rationals.
void Solver::build_model(const std::vector<Equation>& equations, const std::vector<int>* met) {
  model_values_.clear();
  std::vector<int> model_list;
  adjust_model_for_disequalities(equations, model_list, met);

  // Every variable of the tableau gets a bound history, hence a model value.
  for (int v : tableau_.get_all_variables()) var_bounds_[v];

  // Which requested equations are zero as delta numbers (those may stay zero).
  // Eliminated variables are read through their equations, as their model
  // values are below: a stale current value of theirs would call an
  // equation that is zero for every delta non-zero, and no delta would ever
  // separate it.
  clear_abstract_value_cache();
  std::vector<bool> zero(equations.size());
  for (std::size_t j = 0; j < equations.size(); ++j) {
    DNumber val;
    for (const Equation::VarCoeff& entry : equations[j]) {
      DNumber x;
      if (get_abstract_value(entry.var, &x)) val.add_mul(x, entry.coeff);
    }
    QNumber total(val.rational());
    total += equations[j].get_const();
    zero[j] = val.delta().sign() == 0 && total.sign() == 0;
  }

  // The largest delta for which every bound, the temporary ones included, holds.
  QNumber delta(1);
  bool have_delta = false;
  const std::size_t nvars = var_bounds_.size();
  for (std::size_t xi = 0; xi < nvars; ++xi) {
    const int x = static_cast<int>(xi);
    const DNumber& v = cur_beta_[x];
    const VariableBounds& bx = var_bounds_[x];
    // Lowers delta to num / den; the first offer replaces the initial 1 even if it is larger. Both
    // conditions below make num and den positive. With lower bound 2 + delta and value 3 - delta
    // the offer is (3 - 2) / (1 + 1) = 1/2, where both become 5/2; any larger delta would put the
    // value below its bound.
    auto offer = [&](const QNumber& num, const QNumber& den) {
      QNumber q(num);
      q /= den;
      if (!have_delta || q < delta) delta = q;
      have_delta = true;
    };
    const DNumber& l = bx.lower();
    if (!l.is_inf() && l.rational() < v.rational() && v.delta() < l.delta())
      offer(v.rational() - l.rational(), l.delta() - v.delta());
    const DNumber& u = bx.upper();
    if (!u.is_inf() && v.rational() < u.rational() && u.delta() < v.delta())
      offer(u.rational() - v.rational(), v.delta() - u.delta());
  }
  set_delta_value(delta);
  // Popped only now, because the loop above had to see these bounds: they are what keeps the
  // chosen delta from closing the gap to a disequality.
  for (int v : model_list) var_bounds_[v].pop();

  // Variables grouped by delta value: distinct values must stay distinct.
  // Eliminated variables hold no current value of their own; they are
  // grouped by their value through their equation instead.
  std::map<DNumber, std::vector<int>, DNumberLess> groups;
  for (std::size_t xi = 0; xi < nvars; ++xi) {
    const int x = static_cast<int>(xi);
    if (!tableau_.is_eliminated(x)) groups[cur_beta_[x]].push_back(x);
  }
  const auto& records = tableau_.elimination_records();
  std::vector<std::size_t> live_records;
  {
    hsh::HashSet<int> seen;
    for (std::size_t r = records.size(); r-- > 0;) {
      const int x = records[r].first;
      if (!tableau_.is_eliminated(x) || !seen.insert(x).second) continue;
      live_records.push_back(r);  // the newest record of a still eliminated variable
      DNumber val;
      get_abstract_value(x, &val);
      groups[val].push_back(x);
    }
  }
  // One member per group is enough for the collision test, since variables with the same delta
  // number get the same rational for any delta.
  std::vector<int> group_heads;
  for (const auto& g : groups)
    if (!g.second.empty()) group_heads.push_back(g.second.front());

  // Two different delta numbers coincide for at most one delta, so halving leaves each collision
  // behind for good. With 100 variables or fewer, 100 halvings are allowed and a collision at
  // attempt 101 throws.
  const std::size_t limit = std::max<std::size_t>(100, nvars);
  std::vector<QNumber> head_values;
  for (std::size_t attempt = 1;; ++attempt) {
    for (std::size_t xi = 0; xi < nvars; ++xi) {
      const int x = static_cast<int>(xi);
      if (tableau_.is_eliminated(x)) continue;
      const DNumber& v = cur_beta_[x];
      QNumber m(v.delta());
      m *= delta;
      m += v.rational();
      model_values_[x] = m;
    }
    // Runs from the newest record to the oldest: an equation may mention a variable that was
    // eliminated later, and that one needs its value first, since an entry without a value is
    // skipped as 0.
    for (std::size_t r : live_records) {
      const int x = records[r].first;
      QNumber m;
      for (const Equation::VarCoeff& e : *records[r].second) {
        if (e.var == x) continue;
        auto it = model_values_.find(e.var);
        if (it != model_values_.end()) m.self_addmul(e.coeff, it->second);
      }
      model_values_[x] = m;
    }
    // Collision test 1: the first variables of two groups differ.
    head_values.clear();
    for (int x : group_heads) head_values.push_back(model_values_[x]);
    std::sort(head_values.begin(), head_values.end());
    bool collision =
        std::adjacent_find(head_values.begin(), head_values.end()) != head_values.end();
    // Collision test 2: the requested equations that are not zero stay so.
    for (std::size_t j = 0; !collision && j < equations.size(); ++j) {
      if (zero[j]) continue;
      QNumber s;
      // The lookup also creates an entry for a requested variable that has no value yet, so
      // get_value finds it afterwards.
      for (const Equation::VarCoeff& e : equations[j]) s.self_addmul(e.coeff, model_values_[e.var]);
      if (s.neg() == equations[j].get_const()) collision = true;
    }
    if (!collision) return;
    if (attempt > limit) throw Exception("build_model: too many iterations", false);
    model_values_.clear();
    // A smaller delta still respects every bound, because each offer was an upper limit. For
    // example 3 and 2 + 2 delta collide at 1/2, but become 3 and 5/2 at 1/4.
    delta /= QNumber(2);
  }
}

}  // namespace zelk::la
