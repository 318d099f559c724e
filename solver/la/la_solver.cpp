// The simplex solver: construction, telling, the constraint stack and bounds.
#include "solver/la/la_solver.hpp"

#include <algorithm>

#include "solver/base/logger.hpp"

namespace zelk::la {

Solver::Solver(bool proofs, int verbosity)
    : verbosity_(verbosity), tableau_(verbosity), proofs_enabled_(proofs) {}

Solver::~Solver() {
  // Released whatever the proof flag says now: nodes made while it was on
  // must not leak when it was switched off later.
  proof::release(conflict_proof_);
  for (auto& entry : hyp_proofs_) entry.second->release();
  for (auto& entry : implication_proofs_) proof::release(entry.second);
}

Logger& Solver::trace(int level) {
  if (!trace_) {
    trace_ = std::make_unique<Logger>();
    trace_->set_verbosity(verbosity_);
  }
  // The unnamed section is always on: the verbosity alone decides.
  return (*trace_)("") << loglevel(level);
}

bool Solver::optimization_set(opt::OptSearch*, int) { return false; }
bool Solver::optimization_unset() { return false; }
bool Solver::optimization_store_optimum() { return false; }
void Solver::additional_optimization_steps(bool&) {}
bool Solver::should_restore_beta(bool, Assignment*, std::vector<int>&) { return true; }
bool Solver::should_add_to_conflict(int, Assignment&, bool, bool) { return true; }
void Solver::set_delta_value(QNumber&) {}
int Solver::mutation_fixed_var() const { return 0; }

bool Solver::initialize() {
  if (initialized_) return true;
  initialized_ = true;
  tableau_.check();
  std::vector<int> vars = tableau_.get_all_variables();
  std::size_t n = vars.size();
  var_bounds_.resize(n + 1);
  cur_beta_.resize(n + 1);
  saved_beta_.resize(n + 1);
  VarSet unconstrained;
  if (eliminate_unconstrained_) {
    for (int v : vars) {
      if (var_constraints_.contains(v) && !var_constraints_.get(v).empty()) continue;
      if (verbosity_ > 0) trace(1) << "LA - removing unconstrained var " << v << endlog;
      unconstrained.insert(v);
    }
  }
  std::uint64_t kept = n - unconstrained.size();
  default_greedy_threshold_ = std::max<std::uint64_t>(20, kept);
  tableau_.eliminate_variables(unconstrained);
  return true;
}

void Solver::tell_equation(int c, const Equation& eq) {
  if (verbosity_ > 0) trace(1) << "LA - tell_equation: " << c << ", " << eq.to_str(true) << endlog;
  if (inconsistent_) return;
  if (!told_equations_.insert(c).second) return;
  std::vector<int> restored;
  tableau_.add_equation(eq, initialized_, &restored);
  if (initialized_) fix_after_uneliminate(eq, restored);
}

void Solver::retract_equation(int c, int var) {
  // A non-basic var leaves through a pivot with one of the rows it occurs
  // in, whose basic variable becomes non-basic with the value it had.
  std::vector<int> rows;
  if (!tableau_.is_basic(var)) {
    for (auto it = tableau_.basics_of_begin(var), end = tableau_.basics_of_end(var); it != end;
         ++it) {
      rows.push_back(*it);
    }
  }
  tableau_.remove_variable(var);
  told_equations_.erase(c);
  to_check_.erase(var);
  saved_beta_[var] = DNumber();
  cur_beta_[var] = DNumber();
  for (int b : rows) {
    if (tableau_.is_basic(b)) continue;
    to_check_.erase(b);
    bring_within_bounds(b);
  }
}

// As a basic variable it may lie outside its bounds (an earlier retraction
// moved its row), which a check repairs; as a non-basic one it never would.
void Solver::bring_within_bounds(int x) {
  DNumber target;
  if (cmp(cur_beta_[x], lower(x), true) < 0) {
    target = lower(x);
  } else if (cmp(cur_beta_[x], upper(x), true) > 0) {
    target = upper(x);
  } else {
    return;
  }
  update(x, target, cur_beta_);
  saved_beta_[x] = target;
  if (beta_integral_ && (target.delta().sign() != 0 || !target.rational().is_integer()))
    beta_integral_ = false;
  for (auto it = tableau_.basics_of_begin(x), end = tableau_.basics_of_end(x); it != end; ++it) {
    const DNumber s = eval_equation(tableau_.row(*it), saved_beta_, true);
    saved_beta_[*it] = s;
    if (beta_integral_ && (s.delta().sign() != 0 || !s.rational().is_integer()))
      beta_integral_ = false;
  }
}

void Solver::do_tell_bound(int c, int var, const DNumber& bound, RangeConstraint::Kind kind) {
  RangeConstraint& rc = constraints_[c];
  rc = RangeConstraint();
  rc.variable = var;
  rc.bound = bound;
  rc.kind = kind;
  var_constraints_[var].push_back(c);
  if (tableau_.is_eliminated(var)) {
    std::vector<int> restored;
    tableau_.uneliminate(var, &restored);
    fix_after_uneliminate(tableau_.row(var), restored);
  }
}

void Solver::retract_bound(int c) {
  const int v = constraints_.find(c)->second.variable;
  std::vector<int>& on_v = var_constraints_[v];
  on_v.pop_back();
  if (on_v.empty()) {
    var_constraints_.key_erase(v);
    if (!tableau_.is_basic(v)) {
      // The last bound on a non-basic variable is gone: it returns to 0 and
      // the rows it occurs in follow, when they stay within their bounds in
      // both assignments. Otherwise it stays where it is: the saved
      // assignment is the one a failed check falls back to, and a basic
      // variable it left outside its bounds would keep that value once a
      // pivot made it non-basic, where no check looks at it again. Each row
      // is evaluated once, its new values kept until the move is decided.
      const DNumber cur = cur_beta_[v];
      const DNumber saved = saved_beta_[v];
      cur_beta_[v] = DNumber();
      saved_beta_[v] = DNumber();
      retract_values_.clear();
      bool within = true;
      for (auto it = tableau_.basics_of_begin(v), end = tableau_.basics_of_end(v); it != end;
           ++it) {
        const Equation& row = tableau_.row(*it);
        DNumber now = eval_equation(row, cur_beta_, true);
        DNumber fallback = eval_equation(row, saved_beta_, true);
        if (out_of_bounds(*it, now) || out_of_bounds(*it, fallback)) {
          within = false;
          break;
        }
        retract_values_.emplace_back(std::move(now), std::move(fallback));
      }
      if (!within) {
        cur_beta_[v] = cur;
        saved_beta_[v] = saved;
      } else {
        std::size_t i = 0;
        for (auto it = tableau_.basics_of_begin(v), end = tableau_.basics_of_end(v); it != end;
             ++it, ++i) {
          const int b = *it;
          cur_beta_[b] = std::move(retract_values_[i].first);
          saved_beta_[b] = std::move(retract_values_[i].second);
          const DNumber& s = saved_beta_.get(b);
          if (beta_integral_ && (s.delta().sign() != 0 || !s.rational().is_integer()))
            beta_integral_ = false;
        }
      }
    }
  }
  constraints_.erase(c);
  if (proofs_enabled_) {
    auto it = hyp_proofs_.find(c);
    if (it != hyp_proofs_.end()) {
      it->second->release();
      hyp_proofs_.erase(c);
    }
  }
}

bool Solver::push_constraint(int c) {
  ++num_pushed_;
  switch (constraints_.find(c)->second.kind) {
    case RangeConstraint::LOWER: return push_lower_bound(c, nullptr, false);
    case RangeConstraint::EQUAL: return push_equal_bound(c);
    case RangeConstraint::UPPER: return push_upper_bound(c, nullptr, false);
    default: return push_diseq_bound(c);
  }
}

template <bool Upper>
bool Solver::push_bound(int c, const DNumber* value, bool off_stack) {
  constexpr const char* kStep = Upper ? "push_upper_bound" : "push_lower_bound";
  // Comparisons read from the upper side: for a lower bound they flip, so
  // "tighter" is always "below" and "past the other side" always "under it".
  const auto toward = [](int order) { return Upper ? order : -order; };
  auto record = [&](int x) {
    if (!off_stack) constraint_stack_.push_back({c, x});
  };
  if (inconsistent_) {
    record(-1);
    return false;
  }
  if (!initialized_) initialize();
  RangeConstraint& rc = constraints_.find(c)->second;
  const int v = rc.variable;
  rc.inactive = 0;
  if (verbosity_ == 1) {
    trace(1) << "LA - " << kStep << ": " << c << endlog;
  } else if (verbosity_ > 1) {
    trace(2) << "LA - " << kStep << ": " << c << ", var: " << v << ", bound: " << rc.bound.to_str()
             << ", old: " << (Upper ? upper(v) : lower(v)).to_str()
             << ", value: " << cur_beta_[v].to_str() << endlog;
  }
  if (deduction_level_ != 0 && rc.implied) {
    record(-1);
    return true;
  }
  const DNumber u = upper(v);
  const DNumber l = lower(v);
  const DNumber b = value != nullptr ? *value : rc.bound;
  const DNumber& same = Upper ? u : l;
  const DNumber& other = Upper ? l : u;
  if (toward(cmp(b, same, true)) >= 0) {
    record(-1);
    return true;
  }
  if (toward(cmp(b, other, true)) < 0) {
    inconsistent_ = true;
    const int e = Upper ? var_bounds_[v].lower_constraint() : var_bounds_[v].upper_constraint();
    if (verbosity_ > 1)
      trace(2) << "LA - " << kStep << ": conflict!\nvar: " << v << ", c: " << b.to_str()
               << ", constraint_index: " << c << "\n         l: " << other.to_str()
               << ", stored constraint_index: " << e << endlog;
    conflict_set_.assign({e, c});
    if (proofs_enabled_)
      set_conflict_proof(new LaComb(nullptr, get_or_create_hyp_proof(e, Upper), nullptr,
                                    get_or_create_hyp_proof(c, !Upper), 0, 0, 0));
    rc.inactive = 1;
    record(-1);
    return false;
  }
  var_bounds_[v].push_bounds({c, Upper, Upper ? l : b, Upper ? b : u});
  bool moved = false;
  if (toward(cmp(cur_beta_[v], b, true)) > 0) {
    if (tableau_.is_basic(v)) {
      to_check_.insert(v);
    } else {
      update(v, b, cur_beta_);
      moved = true;
    }
  }
  record(v);
  if (deduction_level_ != 0) {
    try_trivial_implications(c, rc, Upper);
    if (deduction_level_ > 1) {
      if (moved) {
        touched_vars_.insert_all(tableau_.column(v));
      } else if (wide_implications_) {
        // The bound changes the range of every row holding v even though no
        // value moved: those rows may imply something too.
        if (tableau_.is_basic(v))
          touched_vars_.insert(v);
        else
          touched_vars_.insert_all(tableau_.column(v));
      }
    }
  }
  return true;
}

bool Solver::push_upper_bound(int c, const DNumber* value, bool off_stack) {
  return push_bound<true>(c, value, off_stack);
}

bool Solver::push_lower_bound(int c, const DNumber* value, bool off_stack) {
  return push_bound<false>(c, value, off_stack);
}

bool Solver::push_equal_bound(int c) {
  if (push_lower_bound(c, nullptr, false)) return push_upper_bound(c, nullptr, false);
  constraint_stack_.push_back({c, -1});
  return false;
}

bool Solver::push_diseq_bound(int c) {
  if (verbosity_ > 0) trace(1) << "LA- push_diseq_bound: " << c << endlog;
  constraint_stack_.push_back({c, -1});
  pending_diseqs_.push_back(c);
  // Asserted now: no longer a candidate for an implication.
  constraints_.find(c)->second.inactive = 0;
  return !inconsistent_;
}

void Solver::add_equation(int c) {
  if (verbosity_ > 0) trace(1) << "LA - add_equation: " << c << endlog;
  constraint_stack_.push_back({c, -1});
}

int Solver::pop_constraint() {
  StackEntry top = constraint_stack_.back();
  if (verbosity_ > 0) trace(1) << "LA - pop_constraint: " << top.constraint << endlog;
  if (top.variable > 0) var_bounds_[top.variable].pop();
  constraint_stack_.pop_back();
  const int c = top.constraint;
  if (!is_told_equation(c)) {
    RangeConstraint& rc = constraints_.find(c)->second;
    if (rc.kind == RangeConstraint::DISEQ) pending_diseqs_.pop_back();
    rc.inactive = 1;
    if (rc.kind == RangeConstraint::EQUAL) {
      StackEntry first = constraint_stack_.back();
      if (first.variable > 0) var_bounds_[first.variable].pop();
      constraint_stack_.pop_back();
    }
  }
  inconsistent_ = false;
  while (num_implications_ > 0 &&
         implications_[num_implications_ - 1].second.level >= constraint_stack_.size()) {
    // The implied constraint may have been retracted meanwhile.
    auto it = constraints_.find(implications_[num_implications_ - 1].first);
    if (it != constraints_.end()) it->second.implied = 0;
    --num_implications_;
    if (proofs_enabled_ && !implication_proofs_.empty()) {
      proof::release(implication_proofs_.back().second);
      implication_proofs_.pop_back();
    }
  }
  if (num_implications_ < num_reported_implications_)
    num_reported_implications_ = num_implications_;
  --num_pushed_;
  return c;
}

std::vector<int> Solver::get_constraints_on_stack() const {
  std::vector<int> out;
  for (std::size_t i = constraint_stack_.size(); i-- > 0;) {
    int c = constraint_stack_[i].constraint;
    auto pos = std::lower_bound(out.begin(), out.end(), c);
    if (pos == out.end() || *pos != c) out.insert(pos, c);
  }
  return out;
}

LaHyp* Solver::get_or_create_hyp_proof(int c, bool lower_side) {
  int kind = constraints_.find(c)->second.kind;
  int key = c, side = 0;
  if (kind == RangeConstraint::EQUAL || kind == RangeConstraint::DISEQ) {
    key = lower_side ? -c : c;
    side = lower_side ? 1 : -1;
  }
  auto it = hyp_proofs_.find(key);
  if (it != hyp_proofs_.end()) {
    it->second->keep();
    return it->second;
  }
  LaHyp* hyp = new LaHyp(key < 0 ? -key : key, side);
  hyp_proofs_.insert({key, hyp});
  hyp->keep();  // one for the table, one for the caller
  return hyp;
}

proof::Proof* Solver::get_conflict_proof() {
  if (conflict_proof_ != nullptr) conflict_proof_->keep();
  return conflict_proof_;
}

proof::Proof* Solver::get_implication_proof(int c) {
  proof::Proof* p = nullptr;
  if (c < 0) {
    if (num_reported_implications_ > 0 &&
        num_reported_implications_ - 1 < implication_proofs_.size())
      p = implication_proofs_[num_reported_implications_ - 1].second;
  } else {
    for (const auto& entry : implication_proofs_) {
      if (entry.first == c) {
        p = entry.second;
        break;
      }
    }
  }
  if (p != nullptr) p->keep();
  return p;
}

}  // namespace zelk::la
