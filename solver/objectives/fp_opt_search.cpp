#include "solver/objectives/fp_opt_search.hpp"

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::opt {

namespace {

constexpr IEEEFloat::rounding_mode kNearest = IEEEFloat::ROUND_NEAREST_EVEN;

// The search ranks -0 below +0, as IEEE 754's minimum and maximum operations
// do; otherwise the IEEE order. Ranked equal, the two zeros would leave a
// zero optimum to whichever zero the first model happened to have, another
// one on another engine or check; ranked apart, an optimum at zero is -0
// when minimising and +0 when maximising whenever both are possible.
bool zeros_apart(const IEEEFloat& a, const IEEEFloat& b) {
  return a.is_zero() && b.is_zero() && a.get_sign() && !b.get_sign();
}

bool before(const IEEEFloat& a, const IEEEFloat& b) { return a < b || zeros_apart(a, b); }

bool not_after(const IEEEFloat& a, const IEEEFloat& b) { return a <= b && !zeros_apart(b, a); }

}  // namespace

FpOptSearch::FpOptSearch(OptContext* context, const FpObjective* objective)
    : OptSearch(context, objective), fp_objective_(objective) {
  init_fp();
}

FpOptSearch::~FpOptSearch() = default;

void FpOptSearch::reset() {
  OptSearch::reset();
  init_fp();
}

IEEEFloat FpOptSearch::rounded(const QNumber& q) const {
  return IEEEFloat::from_number(q, format_, kNearest);
}

std::uint64_t FpOptSearch::conflicts() const { return dpll_->get_stats().conflicts; }

void FpOptSearch::init_fp() {
  format_ = fp_objective_->get_format();
  minus_inf_ = fp_objective_->get_initial_lower();
  plus_inf_ = fp_objective_->get_initial_upper();
  zero_ = IEEEFloat(format_, kNearest);
  one_ = rounded(QNumber(1L));
  nan_ = zero_;
  nan_.self_nan();
  const QNumber& position = config_->dpll.opt_bin_pivot_position;
  pivot_position_ = rounded(position);
  abort_interval_ = rounded(config_->dpll.opt_abort_interval);
  abort_ = zero_ < abort_interval_;
  linear_gain_ = binary_gain_ = pivot_gain_ = zero_;
  binary_conflicts_ = 1;
  linear_conflicts_ = 1;
  mark_conflicts_ = 0;
  if (objective_->minimizing()) {
    lower_ = minus_inf_;
    upper_ = nan_;
  } else if (objective_->maximizing()) {
    lower_ = nan_;
    upper_ = plus_inf_;
    // The complement is taken exactly and rounded once, so that 1/4 and
    // 3/4 land on the same pair of values in every format.
    QNumber w(1L);
    w -= position;
    pivot_position_ = rounded(w);
  }
  if (objective_->minimizing() || objective_->maximizing()) {
    optimum_ = pivot_ = candidate_ = nan_;
  }
  history_.clear();
  update_error();
}

// ---- Candidates ----------------------------------------------------------------

IEEEFloat FpOptSearch::value_of_term(const Term_* t) const {
  QNumber bits;
  if (!tm_->is_number(t->get_symbol(), &bits)) bits = QNumber();
  IEEEFloat v = IEEEFloat::from_bits(bits, format_);
  v.set_rounding_mode(kNearest);
  return v;
}

bool FpOptSearch::is_nan_constant(const Term_* t) const {
  QNumber bits;
  if (!tm_->is_number(t->get_symbol(), &bits)) return false;
  return IEEEFloat::from_bits(bits, format_).is_nan();
}

void FpOptSearch::candidate_optimum_store(const Term_* value) {
  if (value == nullptr) throw Exception("floating-point objective: no value to store", true);
  OptSearch::candidate_optimum_store();
  candidate_ = value_of_term(value);
  if (candidate_.is_nan()) candidate_ = nan_;
}

void FpOptSearch::candidate_optimum_discard() {
  OptSearch::candidate_optimum_discard();
  candidate_ = nan_;
}

// ---- Starting and proposing ----------------------------------------------------

bool FpOptSearch::theory_solver_enabled() const { return config_->theory.fp.enabled; }

void FpOptSearch::search_start() {
  do_search_start();
  mark_conflicts_ = conflicts();
  if (verbose_) log_search_start();
}

void FpOptSearch::search_step_start(search_step kind) { do_search_step_start_logged(kind); }

OptSearch::search_step FpOptSearch::search_propose_next_step() {
  if (strategy_ == strategy_lin || strategy_forces_linear()) return linear;
  return compute_pivot() ? binary : linear;
}

bool FpOptSearch::compute_pivot() {
  if (!has_solution()) {
    // Before the first solution a binary step needs a real interval: with
    // the initial bounds (an infinity and NaN) none is taken.
    if (lower_.is_nan() || upper_.is_nan() || lower_ == plus_inf_ || upper_ == minus_inf_) {
      pivot_ = nan_;
      return false;
    }
  }
  IEEEFloat l = lower_;
  IEEEFloat u = upper_;
  if (l.is_nan()) l = minus_inf_;
  if (u.is_nan()) u = plus_inf_;
  // The infinities are replaced by the extreme finite values so that the
  // interpolation stays finite.
  if (l == minus_inf_) l.next_representable(true);
  if (u == plus_inf_) u.next_representable(false);
  IEEEFloat a = one_;
  a -= pivot_position_;
  a *= l;
  IEEEFloat p = pivot_position_;
  p *= u;
  p += a;
  pivot_ = p;
  if (not_after(p, lower_) || not_after(upper_, p)) {
    pivot_ = nan_;
    return false;
  }
  return true;
}

bool FpOptSearch::adaptive_heuristic_requires_linear_step() const {
  if (stats_.get_sat_lin_search_steps() < 2) return true;
  if (!stats_.has_sat_binary_step()) return false;
  IEEEFloat a = linear_gain_;
  a /= rounded(QNumber(static_cast<unsigned long>(linear_conflicts_)));
  const IEEEFloat bc = rounded(QNumber(static_cast<unsigned long>(binary_conflicts_)));
  IEEEFloat b = binary_gain_;
  b /= bc;
  IEEEFloat g = pivot_gain_;
  g /= bc;
  g *= rounded(QNumber(1L, 2L));
  b += g;
  // A NaN on either side compares false: no linear step is forced.
  return b <= a;
}

// ---- Bounds, error and termination -----------------------------------------------

bool FpOptSearch::is_lower_bounded() const {
  if (objective_->minimizing()) return !lower_.is_nan() && !(lower_ == minus_inf_);
  if (objective_->maximizing()) return !lower_.is_nan();
  return false;
}

bool FpOptSearch::is_upper_bounded() const {
  if (objective_->minimizing()) return !upper_.is_nan();
  if (objective_->maximizing()) return !upper_.is_nan() && !(upper_ == plus_inf_);
  return false;
}

void FpOptSearch::update_error() {
  if (lower_.is_nan() || upper_.is_nan()) {
    error_ = nan_;
  } else if (upper_ == lower_) {
    error_ = zero_;
  } else {
    error_ = upper_;
    error_ -= lower_;
  }
}

bool FpOptSearch::abs_threshold_condition() const {
  return abort_ && has_solution() && error_ <= abort_interval_;
}

bool FpOptSearch::has_reached_goal() const {
  if (has_solution() && not_after(upper_, lower_)) return true;
  return abs_threshold_condition();
}

bool FpOptSearch::search_step_sat(bool fresh) {
  const bool nan = candidate_.is_nan();
  IEEEFloat gain = one_;
  if (nan) {
    // A NaN value is a solution only while nothing better is known.
    if (has_solution()) {
      candidate_optimum_discard();
      return false;
    }
  } else if (objective_->minimizing()) {
    if (not_after(upper_, candidate_) || before(candidate_, lower_)) {
      candidate_optimum_discard();
      return false;
    }
    if (!upper_.is_inf() && !upper_.is_nan() && !candidate_.is_inf()) {
      gain = upper_;
      gain -= candidate_;
    }
  } else if (objective_->maximizing()) {
    if (before(upper_, candidate_) || not_after(candidate_, lower_)) {
      candidate_optimum_discard();
      return false;
    }
    if (!lower_.is_inf() && !lower_.is_nan() && !candidate_.is_inf()) {
      gain = candidate_;
      gain -= lower_;
    }
  }
  do_search_step_sat();
  const std::uint64_t n = conflicts();
  if (step_kind_ == linear) {
    if (sat_steps() > 1) {
      linear_conflicts_ += n - mark_conflicts_;
      linear_gain_ += gain;
    }
  } else {
    binary_conflicts_ += n - mark_conflicts_;
    binary_gain_ += gain;
  }
  mark_conflicts_ = n;
  optimum_ = candidate_;
  history_.push_back(optimum_);
  candidate_optimum_discard();
  if (verbose_) log_search_step_sat();
  if (!nan) {
    if (objective_->minimizing()) {
      upper_ = optimum_;
      if (verbose_) log_update_upper_bound();
    } else if (objective_->maximizing()) {
      lower_ = optimum_;
      if (verbose_) log_update_lower_bound();
    }
  }
  // The bounds move first, so a partial-model handler sees the new one.
  store_model(fresh);
  if (!nan) {
    update_error();
    do_check_termination();
  }
  return fresh;
}

void FpOptSearch::search_step_unsat_pivot() {
  do_search_step_unsat_pivot();
  const std::uint64_t n = conflicts();
  binary_conflicts_ += n - mark_conflicts_;
  mark_conflicts_ = n;
  const bool mini = objective_->minimizing();
  if (mini || objective_->maximizing()) {
    // The bound on the goal's side moves to the pivot; the gain is the
    // distance it moved, or one when it had no finite value yet.
    IEEEFloat& bound = mini ? lower_ : upper_;
    if (bound.is_nan() || bound.is_inf()) {
      pivot_gain_ += one_;
    } else {
      IEEEFloat g = mini ? pivot_ : upper_;
      g -= mini ? lower_ : pivot_;
      pivot_gain_ += g;
    }
    bound = pivot_;
    if (verbose_) {
      if (mini) {
        log_update_lower_bound();
      } else {
        log_update_upper_bound();
      }
    }
  }
  update_error();
  do_check_termination();
}

void FpOptSearch::search_step_unsat() {
  do_search_step_unsat();
  close_interval(lower_, upper_);
  update_error();
  if (verbose_) log_search_step_unsat();
}

// ---- Cuts ---------------------------------------------------------------------------

// A NaN constant is outside the IEEE order, so the cuts against it speak of
// identity instead: "better than NaN" is any other value (an equality of
// terms, under which NaN equals NaN), nothing is worse than it.
const Term_* FpOptSearch::make_equal(const Term_* t) const {
  return tm_->make_equal(t, objective_->get_cost());
}

// "Better than t" and "not worse than t" point toward the goal, the other
// two away from it; the cost term comes first when minimising toward the
// goal or maximising away from it. Against a zero the comparisons of the
// format rank the two zeros equal, so a cut that must part them reads the
// sign: below +0 or up to -0 is fp.isNegative, above -0 or from +0 on is
// fp.isPositive (neither holds for NaN). A cut stays one atom: the SAT
// engine takes a step's cut as a literal.
const Term_* FpOptSearch::cut(const Term_* t, bool toward_goal, bool strict) const {
  if (is_nan_constant(t)) {
    if (toward_goal) return strict ? tm_->make_not(make_equal(t)) : tm_->true_term;
    return strict ? tm_->false_term : make_equal(t);
  }
  if (!objective_->minimizing() && !objective_->maximizing()) return nullptr;
  const Term_* c = objective_->get_cost();
  const bool cost_first = objective_->minimizing() == toward_goal;
  const IEEEFloat v = value_of_term(t);
  // c < +0 and c <= -0 mean a negative c; -0 < c and +0 <= c a positive c.
  if (v.is_zero() && strict != (cost_first == v.get_sign())) {
    return cost_first ? tm_->make_fp_isneg(c) : tm_->make_fp_ispos(c);
  }
  const Term_* a = cost_first ? c : t;
  const Term_* b = cost_first ? t : c;
  return strict ? tm_->make_fp_lt(a, b) : tm_->make_fp_le(a, b);
}

const Term_* FpOptSearch::make_better_than(const Term_* t) const { return cut(t, true, true); }
const Term_* FpOptSearch::make_worse_than(const Term_* t) const { return cut(t, false, true); }
const Term_* FpOptSearch::make_not_worse_than(const Term_* t) const { return cut(t, true, false); }
const Term_* FpOptSearch::make_not_better_than(const Term_* t) const {
  return cut(t, false, false);
}

const Term_* FpOptSearch::make_fp_number(const IEEEFloat& value) const {
  return tm_->make_fp_bits_number(value.get_bits(), format_.e, format_.m);
}

const Term_* FpOptSearch::make_better_than(const IEEEFloat& value) const {
  return make_better_than(make_fp_number(value));
}

const Term_* FpOptSearch::make_better_than_optvalue(bool previous) const {
  return make_better_than(history_[history_.size() - (previous ? 2 : 1)]);
}

const Term_* FpOptSearch::make_better_than_pivot(bool second) const {
  // Floating-point values have no integral rounding of the pivot: there is
  // no second cut.
  if (second) return tm_->true_term;
  return make_better_than(pivot_);
}

// ---- Values ------------------------------------------------------------------------

const IEEEFloat& FpOptSearch::value_of(int code) const {
  return value_by_code(code, optimum_, lower_, upper_, error_);
}

bool FpOptSearch::value_is_unbounded(int code) const { return value_of(code).is_inf(); }

bool FpOptSearch::value_is_minus_inf(int code) const {
  const IEEEFloat& v = value_of(code);
  return code != error && v == minus_inf_;
}

bool FpOptSearch::value_is_plus_inf(int code) const { return value_of(code) == plus_inf_; }

const Term_* FpOptSearch::value_to_term(int code, const Term_* infinity,
                                        const Term_* epsilon) const {
  // Every IEEE value, the infinities included, is a constant of the format.
  (void)infinity;
  (void)epsilon;
  return make_fp_number(value_of(code));
}

std::string FpOptSearch::ieeefloat_to_str(const IEEEFloat& value) const {
  return print(make_fp_number(value));
}

std::string FpOptSearch::value_to_str(int code) const { return ieeefloat_to_str(value_of(code)); }

}  // namespace zelk::opt
