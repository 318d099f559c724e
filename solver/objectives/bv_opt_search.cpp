/*
 * Searches for the best value of a bit-vector cost by keeping an integer interval from lower_ to
 * upper_ and shrinking it after each solver answer. A step is either linear, asking for anything
 * better than the last optimum, or binary, asking for something better than a pivot inside the
 * interval. A model's value is first stored as the candidate, and the satisfiable step then
 * accepts it as the optimum or rejects it. A refuted pivot moves the bound on the goal's side, and
 * a refuted linear step closes the interval. Gains and conflict counts gathered along the way
 * decide which kind of step the adaptive strategy proposes next.
 */
#include "solver/objectives/bv_opt_search.hpp"

#include "solver/base/configuration.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::opt {

BvOptSearch::BvOptSearch(OptContext* context, const BvObjective* objective)
    : OptSearch(context, objective), bv_objective_(objective) {
  init_bv();
}

BvOptSearch::~BvOptSearch() = default;

void BvOptSearch::reset() {
  OptSearch::reset();
  init_bv();
}

void BvOptSearch::init_bv() {
  pivot_position_ = config_->dpll.opt_bin_pivot_position;
  abort_interval_ = config_->dpll.opt_abort_interval;
  abort_ = QNumber() < abort_interval_;
  linear_gain_ = binary_gain_ = pivot_gain_ = QNumber();
  // The conflict counts start at 1 because the adaptive heuristic divides by them.
  binary_conflicts_ = 1;
  linear_conflicts_ = 1;
  mark_conflicts_ = 0;
  width_ = bv_objective_->get_width();
  signed_ = bv_objective_->is_signed();
  // The setting measures distance from the goal's end of the interval. At 1/4, minimising puts the
  // pivot a quarter of the way up from the lower end; maximising uses 3/4, a quarter of the way
  // down from the upper end. The position is reloaded from the configuration above, so a reset
  // does not flip it twice.
  if (objective_->maximizing()) {
    QNumber w(1);
    w -= pivot_position_;
    pivot_position_ = w;
  }
  history_.clear();
  lower_limit_ = bv_objective_->get_lower_limit();
  upper_limit_ = bv_objective_->get_upper_limit();
  lower_ = lower_limit_;
  upper_ = upper_limit_;
  // worst() reads the limits, so they must be set before this line.
  optimum_ = candidate_ = pivot_ = worst();
  update_error();
}

// As a candidate this value can never pass the improvement test in search_step_sat, so it doubles
// as the mark for "no candidate".
const QNumber& BvOptSearch::worst() const {
  return objective_->maximizing() ? lower_limit_ : upper_limit_;
}

bool BvOptSearch::theory_solver_enabled() const { return config_->theory.bv.enabled; }

// ---- Terms ----------------------------------------------------------------------

const Term_* BvOptSearch::make_bv_number(const QNumber& v, std::size_t width) const {
  return tm_->make_int_to_bv(width, tm_->make_number(v));
}

const Term_* BvOptSearch::make_bv_lt(const Term_* a, const Term_* b) const {
  return signed_ ? tm_->make_bv_slt(a, b) : tm_->make_bv_ult(a, b);
}

const Term_* BvOptSearch::make_bv_le(const Term_* a, const Term_* b) const {
  return signed_ ? tm_->make_bv_sle(a, b) : tm_->make_bv_ule(a, b);
}

// ---- Candidates -------------------------------------------------------------------

void BvOptSearch::candidate_optimum_store(const Term_* value) {
  OptSearch::candidate_optimum_store();
  if (value == nullptr) return;
  // The same bits give different integers: 1111 in four bits is −1 when signed and 15 when
  // unsigned.
  const Term_* n = signed_ ? tm_->make_int_from_sbv(value) : tm_->make_int_from_ubv(value);
  QNumber q;
  // A value that does not fold into a numeral leaves the candidate as it
  // was; the satisfiable step then rejects it.
  if (tm_->is_number(n->get_symbol(), &q)) candidate_ = q;
}

void BvOptSearch::candidate_optimum_discard() {
  OptSearch::candidate_optimum_discard();
  candidate_ = worst();
}

// ---- Starting and proposing ---------------------------------------------------------

void BvOptSearch::search_start() {
  do_search_start();
  mark_conflicts_ = dpll_->get_conflicts();
  if (verbose_) log_search_start();
}

void BvOptSearch::search_step_start(search_step kind) {
  do_search_step_start(kind);
  if (verbose_) {
    log_search_step_start();
    if (kind == binary) log_search_step_learn_pivot(search_get_binary_step_term(false));
  }
}

OptSearch::search_step BvOptSearch::search_propose_next_step() {
  // Read at every proposal: the weak-assumption engine switches to linear
  // steps for the one check it runs.
  switch (config_->dpll.opt_strategy) {
    case strategy_lin:
      return linear;
    case strategy_bin:
      if (linear_step_forced(stats_.has_sat_linear_step())) return linear;
      break;
    case strategy_ada:
      // After this many refuted pivots, a linear step is taken whatever the gains say.
      if (unsat_pivots_ >= static_cast<std::uint64_t>(config_->dpll.opt_bin_max_consecutive)) {
        return linear;
      }
      if (adaptive_heuristic_requires_linear_step()) return linear;
      break;
    default:
      break;
  }
  // Without an integer strictly inside the interval a binary step would cut nothing off, so the
  // step becomes linear.
  return compute_pivot() ? binary : linear;
}

bool BvOptSearch::compute_pivot() {
  // The smallest and largest values still possible.
  QNumber lo = lower_;
  // A limit is not a representable value, while a bound that has moved is still possible itself,
  // so only a limit is stepped over.
  if (!is_lower_bounded()) lo += 1L;
  QNumber hi = upper_;
  if (!is_upper_bounded()) hi -= 1L;
  QNumber a(1);
  a -= pivot_position_;
  a *= lo;
  QNumber b(pivot_position_);
  b *= hi;
  a += b;
  // Rounded away from the goal: up when minimising, down when maximising.
  QNumber p;
  // Take an unsigned cost being minimised with lower_ −1, upper_ 1 and position 1/2: lo is 0, hi
  // is 1, and 0.5 rounds up to 1, which is not below upper_, so no pivot is used. Rounding down
  // would give 0 and the cut "cost < 0", which no value meets.
  if (objective_->minimizing()) {
    p = a.neg().floor().neg();
  } else {
    p = a.floor();
  }
  if (lower_ < p && p < upper_) {
    pivot_ = p;
    return true;
  }
  pivot_ = worst();
  return false;
}

bool BvOptSearch::adaptive_heuristic_requires_linear_step() const {
  // Two satisfiable linear steps are needed first, since the first solution contributes no linear
  // gain.
  if (stats_.get_sat_lin_search_steps() < 2) return true;
  if (!stats_.has_sat_binary_step()) return false;
  QNumber a = linear_gain_;
  a /= QNumber(static_cast<unsigned long>(linear_conflicts_));
  // Progress from refuted pivots counts half. With a linear gain of 6 over 3 conflicts the rate is
  // 2; a binary gain of 4 and a pivot gain of 8 over 5 conflicts give (4 + 4) / 5 = 1.6, so a
  // linear step is required. A tie also goes to linear.
  QNumber g = pivot_gain_;
  g *= QNumber(1, 2);
  QNumber b = binary_gain_;
  b += g;
  b /= QNumber(static_cast<unsigned long>(binary_conflicts_));
  return !(a < b);
}

// ---- Bounds, error and termination -----------------------------------------------------

void BvOptSearch::update_error() {
  error_ = upper_;
  error_ -= lower_;
}

bool BvOptSearch::abs_threshold_condition() const {
  return abort_ && has_solution() && !(abort_interval_ < error_);
}

bool BvOptSearch::has_reached_goal() const {
  // An interval can also close without a solution, when search_step_unsat runs first, so
  // has_solution() is needed here.
  if (has_solution() && !(lower_ < upper_)) return true;
  return abs_threshold_condition();
}

bool BvOptSearch::search_step_sat(bool fresh) {
  // Counts as the gain when the side being improved is still at its limit and no real distance
  // exists.
  QNumber gain(1);
  bool reject = false;
  if (objective_->minimizing()) {
    // A value equal to lower_ is accepted: a refuted pivot p only proves cost ≥ p, so p itself may
    // be the optimum.
    reject = !(candidate_ < upper_) || candidate_ < lower_;
    if (!reject && is_upper_bounded()) {
      gain = upper_;
      gain -= candidate_;
    }
  } else if (objective_->maximizing()) {
    reject = upper_ < candidate_ || !(lower_ < candidate_);
    if (!reject && is_lower_bounded()) {
      gain = candidate_;
      gain -= lower_;
    }
  }
  if (reject) {
    candidate_optimum_discard();
    return false;
  }
  do_search_step_sat();
  const std::uint64_t n = dpll_->get_conflicts();
  if (step_kind_ == binary) {
    binary_conflicts_ += n - mark_conflicts_;
    binary_gain_ += gain;
  } else if (sat_steps() > 1) {
    // The first solution says nothing about what a linear step gains.
    linear_conflicts_ += n - mark_conflicts_;
    linear_gain_ += gain;
  }
  mark_conflicts_ = n;
  optimum_ = candidate_;
  history_.push_back(optimum_);
  // Must follow the copy into optimum_, since it resets the candidate to worst().
  candidate_optimum_discard();
  if (verbose_) log_search_step_sat();
  // The limit lies one past the best value, so for an unsigned minimum this is −1 + 1 = 0.
  QNumber best = objective_->minimizing() ? lower_limit_ : upper_limit_;
  best += objective_->minimizing() ? 1L : -1L;
  if (objective_->minimizing()) {
    upper_ = optimum_;
    if (verbose_) log_update_upper_bound();
  } else if (objective_->maximizing()) {
    lower_ = optimum_;
    if (verbose_) log_update_lower_bound();
  }
  // The best representable value closes the interval by itself: no cut
  // can ask for anything better (the term manager folds it to false).
  if (optimum_ == best) {
    if (objective_->minimizing()) {
      lower_ = optimum_;
    } else if (objective_->maximizing()) {
      upper_ = optimum_;
    }
  }
  store_model(fresh);
  update_error();
  do_check_termination();
  return fresh;
}

void BvOptSearch::search_step_unsat_pivot() {
  do_search_step_unsat_pivot();
  const std::uint64_t n = dpll_->get_conflicts();
  binary_conflicts_ += n - mark_conflicts_;
  mark_conflicts_ = n;
  if (objective_->minimizing()) {
    // The gain is taken before the bound is overwritten: with lower_ 4 and pivot 8 it is 4, and
    // lower_ then becomes 8.
    QNumber g = pivot_;
    g -= lower_;
    pivot_gain_ += g;
    lower_ = pivot_;
    if (verbose_) log_update_lower_bound();
  } else if (objective_->maximizing()) {
    QNumber g = upper_;
    g -= pivot_;
    pivot_gain_ += g;
    upper_ = pivot_;
    if (verbose_) log_update_upper_bound();
  }
  update_error();
  do_check_termination();
}

void BvOptSearch::search_step_unsat() {
  do_search_step_unsat();
  // Nothing beats the current bound, so the goal's side is pulled onto it and the error drops to
  // 0.
  if (objective_->minimizing()) {
    lower_ = upper_;
  } else if (objective_->maximizing()) {
    upper_ = lower_;
  }
  update_error();
  if (verbose_) log_search_step_unsat();
}

// ---- Cuts ---------------------------------------------------------------------------------

const Term_* BvOptSearch::make_better_than(const Term_* t) const {
  const Term_* c = objective_->get_cost();
  return objective_->minimizing() ? make_bv_lt(c, t) : make_bv_lt(t, c);
}

const Term_* BvOptSearch::make_not_better_than(const Term_* t) const {
  const Term_* c = objective_->get_cost();
  return objective_->minimizing() ? make_bv_le(t, c) : make_bv_le(c, t);
}

const Term_* BvOptSearch::make_worse_than(const Term_* t) const {
  const Term_* c = objective_->get_cost();
  return objective_->minimizing() ? make_bv_lt(t, c) : make_bv_lt(c, t);
}

const Term_* BvOptSearch::make_not_worse_than(const Term_* t) const {
  const Term_* c = objective_->get_cost();
  return objective_->minimizing() ? make_bv_le(c, t) : make_bv_le(t, c);
}

const Term_* BvOptSearch::make_equal(const Term_* t) const {
  return tm_->make_equal(t, objective_->get_cost());
}

// The value must be representable in width_ bits. A limit would wrap: 16 in four bits becomes 0.
const Term_* BvOptSearch::make_better_than(const QNumber& value) const {
  return make_better_than(make_bv_number(value, width_));
}

const Term_* BvOptSearch::make_better_than_optvalue(bool previous) const {
  // Needs one accepted optimum in the history, or two when previous is set.
  return make_better_than(history_[history_.size() - (previous ? 2 : 1)]);
}

const Term_* BvOptSearch::make_better_than_pivot(bool second) const {
  // One comparison expresses the whole pivot cut, so the second part adds no constraint.
  if (second) return tm_->true_term;
  return make_better_than(pivot_);
}

// ---- Values --------------------------------------------------------------------------------

const QNumber& BvOptSearch::value_of(int code) const {
  return value_by_code(code, optimum_, lower_, upper_, error_);
}

bool BvOptSearch::value_is_minus_inf(int code) const {
  const QNumber& v = value_of(code);
  return code != error && v == lower_limit_;
}

bool BvOptSearch::value_is_plus_inf(int code) const { return value_of(code) == upper_limit_; }

bool BvOptSearch::value_is_unbounded(int code) const {
  return value_is_minus_inf(code) || value_is_plus_inf(code);
}

// The result is width_ + 1 bits wide for a limit and width_ bits otherwise, so callers cannot
// assume one sort.
const Term_* BvOptSearch::value_to_term(int code, const Term_* infinity,
                                        const Term_* epsilon) const {
  (void)infinity;
  (void)epsilon;
  const QNumber& v = value_of(code);
  // A limit needs one bit more than the objective to be written exactly.
  if (value_is_minus_inf(code)) return make_bv_number(lower_limit_, width_ + 1);
  if (value_is_plus_inf(code)) return make_bv_number(upper_limit_, width_ + 1);
  return make_bv_number(v, width_);
}

std::string BvOptSearch::value_to_str(int code) const { return number_to_str(value_of(code)); }

std::string BvOptSearch::number_to_str(const QNumber& v) const {
  // Limits are tested before printing because they do not fit in width_ bits and would show up as
  // an ordinary value.
  if (v == upper_limit_) return "oo";
  if (v == lower_limit_) return "(- oo)";
  return print(make_bv_number(v, width_));
}

}  // namespace zelk::opt
