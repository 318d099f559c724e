#include "solver/objectives/la_opt_search.hpp"

#include <sstream>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk::opt {

using la::cmp;
using la::DNumber;

namespace {

DNumber finite(const QNumber& r) { return DNumber(r, 0); }

// The rational of [a, b] with the smallest denominator (and, among those,
// the smallest magnitude), found through the continued fractions of the
// two ends; false when it takes more than kMaxTerms terms, which only
// values with long numbers need.
bool simplest_between(QNumber a, QNumber b, QNumber& out) {
  constexpr int kMaxTerms = 48;
  if (b < a) return false;
  if (!(QNumber(0) < a) && !(b < QNumber(0))) {
    out = QNumber(0);
    return true;
  }
  const bool negative = b < QNumber(0);
  if (negative) {
    QNumber t = a.neg();
    a = b.neg();
    b = t;
  }
  // 0 < a <= b: a = [n0; n1, ...]; the answer shares the leading terms of
  // the two ends and ends on the first one that differs, rounded towards
  // the inside of the interval. Built bottom up from the collected terms.
  std::vector<QNumber> terms;
  for (;;) {
    if (static_cast<int>(terms.size()) >= kMaxTerms) return false;
    QNumber c = a.floor();
    if (c < a) c += 1L;
    if (!(b < c)) {
      terms.push_back(c);
      break;
    }
    // No integer in [a, b]: both have the floor n, a = n + fa, b = n + fb
    // with 0 < fa <= fb < 1; go on in [1/fb, 1/fa].
    const QNumber n = a.floor();
    terms.push_back(n);
    QNumber fa = a;
    fa -= n;
    QNumber fb = b;
    fb -= n;
    a = fb.inv();
    b = fa.inv();
  }
  QNumber v = terms.back();
  for (std::size_t i = terms.size() - 1; i-- > 0;) {
    v = v.inv();
    v += terms[i];
  }
  out = negative ? v.neg() : v;
  return true;
}

QNumber power_of_ten(int exponent) {
  QNumber p(1);
  for (int i = 0; i < exponent; ++i) p *= QNumber(10);
  return p;
}

}  // namespace

LaOptSearch::LaOptSearch(OptContext* context, const LaObjective* objective)
    : OptSearch(context, objective), la_objective_(objective), zero_(0, 0) {
  init_la();
}

LaOptSearch::~LaOptSearch() = default;

void LaOptSearch::reset() {
  OptSearch::reset();
  init_la();
}

void LaOptSearch::init_la() {
  pivot_position_ = config_->dpll.opt_bin_pivot_position;
  abort_interval_ = finite(config_->dpll.opt_abort_interval);
  abort_ = cmp(abort_interval_, zero_, true) > 0;
  linear_gain_ = binary_gain_ = pivot_gain_ = zero_;
  binary_conflicts_ = 1;
  linear_conflicts_ = 1;
  mark_conflicts_ = 0;
  lower_ = DNumber::minus_inf;
  upper_ = DNumber::plus_inf;
  optimum_ = pivot_ = candidate_ = uflira_ = worst();
  probe_planned_ = false;
  probes_ = 0;
  if (objective_->maximizing()) {
    QNumber w(1);
    w -= pivot_position_;
    pivot_position_ = w;
  }
  infinity_value_ = power_of_ten(config_->theory.la.opt_infinite_pow);
  model_eps_ = power_of_ten(config_->theory.la.opt_delta_pow).inv();
  history_.clear();
  update_error();
}

const DNumber& LaOptSearch::worst() const {
  return objective_->maximizing() ? DNumber::minus_inf : DNumber::plus_inf;
}

bool LaOptSearch::cost_is_int() const {
  return TermManager::sort_of(objective_->get_term()) == tm_->int_type;
}

const Term_* LaOptSearch::numeral(const QNumber& q) const { return tm_->make_number(q); }

QNumber LaOptSearch::model_number(const Term_* t) const {
  QNumber q;
  if (t == nullptr || !tm_->is_number(t->get_symbol(), &q)) return QNumber();
  return q;
}

// ---- Candidates ----------------------------------------------------------------

void LaOptSearch::candidate_optimum_store(const Term_* value) {
  candidate_optimum_store(value, generic);
}

void LaOptSearch::candidate_optimum_store(DNumber& value) { candidate_optimum_store(value, generic); }

void LaOptSearch::candidate_optimum_store(const Term_* value, ValueSource source) {
  if (value == nullptr) return;
  DNumber v = finite(model_number(value));
  candidate_optimum_store(v, source);
}

void LaOptSearch::candidate_optimum_store(DNumber& value, ValueSource source) {
  OptSearch::candidate_optimum_store();
  switch (source) {
    case generic:
      candidate_ = value;
      uflira_ = worst();
      break;
    case la_model:
      // An unbounded optimum reported by the theory stays until it is beaten.
      if (candidate_.is_inf()) break;
      [[fallthrough]];
    case la_optimum:
      candidate_ = value;
      if (!nested_) uflira_optimum_store();
      break;
    case na_value:
      candidate_ = value;
      break;
    default:
      break;
  }
}

void LaOptSearch::candidate_optimum_discard() {
  OptSearch::candidate_optimum_discard();
  candidate_ = worst();
}

// ---- Starting and proposing ----------------------------------------------------

bool LaOptSearch::theory_solver_enabled() const {
  const Configuration::Theory& th = config_->theory;
  return th.la.enabled && th.la.laz_enabled && (nested_ || th.na.enabled);
}

void LaOptSearch::search_start() {
  do_search_start();
  mark_conflicts_ = dpll_->get_stats().conflicts;
  if (verbose_) log_search_start();
}

void LaOptSearch::search_step_start(search_step kind) { do_search_step_start_logged(kind); }

OptSearch::search_step LaOptSearch::search_propose_next_step() {
  if (probe_planned_) {
    probe_planned_ = false;
    ++probes_;
    pivot_ = probe_;
    return binary;
  }
  if (strategy_ == strategy_lin) return nira_requires_binary_step() ? binary : linear;
  const bool known = strategy_ == strategy_bin || strategy_ == strategy_ada;
  const bool force = known && strategy_forces_linear();
  // The theory's own optimum beats a forced linear step: it is a better
  // pivot than any the bounds would give.
  if (nira_requires_binary_step()) return binary;
  if (force) return linear;
  return compute_pivot() ? binary : linear;
}

bool LaOptSearch::nira_requires_binary_step() {
  const DNumber& u = uflira_;
  if (u.is_inf()) return false;
  // The theory's optimum stays stored when a later model only approaches
  // the search's optimum: it may then lie on the far side of the bound a
  // realised model set. A pivot there implies the linear cut and fails
  // with it, and the failure would move the other bound past that value,
  // for good, cutting away the region every other objective's optimum may
  // need.
  if (objective_->minimizing()) {
    if (is_lower_bounded() && cmp(lower_, u, true) >= 0) return false;
    if (is_upper_bounded() && cmp(u, upper_, true) >= 0) return false;
    if (cmp(u, optimum_, true) == 0) return false;
    if (u.delta().sign() > 0 && is_lower_bounded() && lower_.rational() == u.rational()) {
      pivot_ = lower_ + get_scaled_model_eps(lower_, upper_);
    } else {
      pivot_ = u;
    }
    return true;
  }
  if (objective_->maximizing()) {
    if (is_upper_bounded() && cmp(u, upper_, true) >= 0) return false;
    if (is_lower_bounded() && cmp(lower_, u, true) >= 0) return false;
    if (cmp(u, optimum_, true) == 0) return false;
    if (u.delta().sign() < 0 && is_upper_bounded() && upper_.rational() == u.rational()) {
      pivot_ = upper_ - get_scaled_model_eps(lower_, upper_);
    } else {
      pivot_ = u;
    }
    return true;
  }
  return false;
}

bool LaOptSearch::plan_attainment_probe() {
  probe_planned_ = false;
  const bool mini = objective_->minimizing();
  if ((!mini && !objective_->maximizing()) || cost_is_int() || history_.size() < 2 ||
      probes_ >= kMaxProbes) {
    return false;
  }
  const DNumber& last = history_.back().first;
  const DNumber& before = history_[history_.size() - 2].first;
  if (last.is_inf() || before.is_inf()) return false;
  // Where the values close in on a limit, the gains shrink: the limit lies
  // within about the last gain past the latest value (at most the last
  // gain when they halve). Twice the last gain covers slower closing in.
  QNumber gain = last.rational();
  gain -= before.rational();
  if (gain.sign() < 0) gain.self_neg();
  if (gain.sign() == 0) return false;
  gain *= QNumber(2);
  QNumber lo = last.rational();
  QNumber hi = last.rational();
  if (mini) {
    lo -= gain;
  } else {
    hi += gain;
  }
  // Past the bound on the goal side no model lies; a bound a failed step
  // set holds the limit between it and the latest value, however slowly
  // the values close in, so the whole gap is searched for a simple value.
  if (mini && is_lower_bounded()) lo = lower_.rational();
  if (!mini && is_upper_bounded()) hi = upper_.rational();
  QNumber target;
  if (!simplest_between(lo, hi, target)) return false;
  // A value with numbers as long as the optimum's is no better guess than
  // the next step's own model.
  if (target.get_den().bit_length() > kMaxProbeBits || target.get_num().bit_length() > kMaxProbeBits) {
    return false;
  }
  // "Attained or better": the infinitesimal puts the pivot just on the far
  // side of the target, so the step's cut is cost <= t (cost >= t).
  const DNumber pivot(target, mini ? 1 : -1);
  if (mini) {
    if (cmp(optimum_, pivot, true) <= 0 || cmp(pivot, lower_, true) <= 0) return false;
  } else if (cmp(pivot, optimum_, true) <= 0 || cmp(upper_, pivot, true) <= 0) {
    return false;
  }
  probe_ = pivot;
  probe_planned_ = true;
  return true;
}

bool LaOptSearch::compute_pivot() {
  // An infinite optimum towards the goal that the search still goes on
  // with is one no model has realised yet: the linear cut asks for a value
  // beyond the infinity value, and a pivot from the untouched bounds would
  // lie short of it. The engines add "better than the pivot implies better
  // than the optimum" as a lasting clause, which would then force that cut
  // on every later step, those of other objectives included.
  if (optimum_.is_inf() && cmp(optimum_, worst(), true) != 0) {
    pivot_ = worst();
    return false;
  }
  if (!optimum_.is_inf() && optimum_.delta().sign() != 0) {
    pivot_ = worst();
    return false;
  }
  QNumber p;
  if (!is_bounded()) {
    if (cmp(lower_, zero_, true) < 0 && cmp(zero_, upper_, true) < 0) {
      p = QNumber();
    } else if (!is_lower_bounded()) {
      p = upper_.rational();
      p *= QNumber(10);
      if (p.sign() == 0) p = QNumber(-1);
    } else {
      p = lower_.rational();
      p *= QNumber(10);
      if (p.sign() == 0) p = QNumber(1);
    }
  } else {
    // w measures the distance from the bound on the goal side.
    QNumber a(1);
    a -= pivot_position_;
    a *= lower_.rational();
    QNumber b(pivot_position_);
    b *= upper_.rational();
    p = a;
    p += b;
    if (!p.is_integer() && cost_is_int()) {
      QNumber f = p.floor();
      if (objective_->minimizing()) f += 1L;
      p = f;
    }
  }
  DNumber pv = finite(p);
  if (cmp(pv, lower_, true) <= 0 || cmp(upper_, pv, true) <= 0) {
    pivot_ = worst();
    return false;
  }
  pivot_ = pv;
  return true;
}

bool LaOptSearch::adaptive_heuristic_requires_linear_step() const {
  if (stats_.get_sat_lin_search_steps() < 2) return true;
  if (!stats_.has_sat_binary_step()) return false;
  QNumber a = linear_gain_.rational();
  a /= QNumber(static_cast<unsigned long>(linear_conflicts_));
  QNumber b = binary_gain_.rational();
  const QNumber bc(static_cast<unsigned long>(binary_conflicts_));
  b /= bc;
  if (cost_is_int()) {
    // An unsatisfiable pivot of an Int objective also narrows the interval.
    QNumber g = pivot_gain_.rational();
    g /= bc;
    g *= QNumber(1, 2);
    b += g;
  }
  return !(a < b);
}

// ---- Bounds, error and termination -----------------------------------------------

void LaOptSearch::update_error() {
  if (cmp(lower_, upper_, true) == 0) {
    error_ = zero_;
  } else if (is_bounded()) {
    error_ = upper_ - lower_;
  } else {
    error_ = DNumber::plus_inf;
  }
}

bool LaOptSearch::abs_threshold_condition() const {
  return abort_ && has_solution() && cmp(error_, abort_interval_, true) <= 0;
}

bool LaOptSearch::has_reached_goal() const {
  if (has_solution() && cmp(upper_, lower_, true) <= 0) return true;
  return abs_threshold_condition();
}

bool LaOptSearch::search_should_continue() const {
  if (!started_) return false;
  if (state_ == unknown) return true;
  if (state_ != sat_partial) return false;
  if (sat_limit_ != 0 && sat_steps() - sat_base_ >= sat_limit_) {
    // At the limit the search still waits until its optimum is realised.
    return !check_model_is_good_for(optimum_);
  }
  return true;
}

void LaOptSearch::close_on_optimum() {
  if (objective_->minimizing()) {
    upper_ = optimum_;
    update_error();
    if (verbose_) log_update_upper_bound();
  } else if (objective_->maximizing()) {
    lower_ = optimum_;
    update_error();
    if (verbose_) log_update_lower_bound();
  } else {
    update_error();
  }
}

bool LaOptSearch::search_step_sat(bool fresh) {
  const bool mini = objective_->minimizing();
  const bool maxi = objective_->maximizing();
  if (search_was_sat() && !history_.empty() && !history_.back().second) {
    const bool no_gain = mini   ? cmp(candidate_, optimum_, true) >= 0
                         : maxi ? cmp(candidate_, optimum_, true) <= 0
                                : true;
    if (no_gain) {
      // The pending optimum is approached through finite stand-ins: keep
      // the new model and see whether it realises the optimum.
      candidate_optimum_discard();
      store_model(fresh);
      if (check_model_is_good_for(optimum_)) {
        history_.emplace_back(optimum_, true);
        close_on_optimum();
        do_check_termination();
        shift_linear_cache();
      }
      return fresh;
    }
  }
  DNumber gain(1, 0);
  bool reject = false;
  if (mini) {
    reject = cmp(candidate_, upper_, true) >= 0 || cmp(candidate_, lower_, true) < 0;
    if (!reject && !upper_.is_inf() && !candidate_.is_inf()) gain = upper_ - candidate_;
  } else if (maxi) {
    reject = cmp(candidate_, upper_, true) > 0 || cmp(candidate_, lower_, true) <= 0;
    if (!reject && !lower_.is_inf() && !candidate_.is_inf()) gain = candidate_ - lower_;
  }
  if (reject) {
    candidate_optimum_discard();
    return false;
  }
  do_search_step_sat();
  const std::uint64_t n = dpll_->get_stats().conflicts;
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
  store_model(fresh);
  optimum_ = candidate_;
  const bool realised = check_model_is_good_for(optimum_);
  history_.emplace_back(optimum_, realised);
  candidate_optimum_discard();
  if (verbose_) log_search_step_sat();
  if (realised) {
    close_on_optimum();
    do_check_termination();
  }
  return fresh;
}

void LaOptSearch::search_step_unsat_pivot() {
  do_search_step_unsat_pivot();
  const std::uint64_t n = dpll_->get_stats().conflicts;
  binary_conflicts_ += n - mark_conflicts_;
  mark_conflicts_ = n;
  if (objective_->minimizing()) {
    if (is_lower_bounded()) pivot_gain_ += pivot_ - lower_;
    lower_ = pivot_;
    if (verbose_) log_update_lower_bound();
  } else if (objective_->maximizing()) {
    if (is_upper_bounded()) pivot_gain_ += upper_ - pivot_;
    upper_ = pivot_;
    if (verbose_) log_update_upper_bound();
  }
  update_error();
  do_check_termination();
}

void LaOptSearch::search_step_unsat() {
  do_search_step_unsat();
  close_interval(lower_, upper_);
  update_error();
  if (verbose_) log_search_step_unsat();
}

// ---- Cuts ---------------------------------------------------------------------------

// The four comparisons with a term share one atom per side: "better than
// t" is the negation of (t <= c) when minimising, of (c <= t) when
// maximising; "worse than t" swaps the two.
const Term_* LaOptSearch::cut(const Term_* t, bool worse, bool negated) const {
  const Term_* c = objective_->get_cost();
  if (!objective_->minimizing() && !objective_->maximizing()) return nullptr;
  const bool term_first = objective_->minimizing() != worse;
  const Term_* atom = term_first ? tm_->make_leq(t, c) : tm_->make_leq(c, t);
  return negated ? tm_->make_not(atom) : atom;
}

const Term_* LaOptSearch::make_better_than(const Term_* t) const { return cut(t, false, true); }
const Term_* LaOptSearch::make_not_better_than(const Term_* t) const {
  return cut(t, false, false);
}
const Term_* LaOptSearch::make_worse_than(const Term_* t) const { return cut(t, true, true); }
const Term_* LaOptSearch::make_not_worse_than(const Term_* t) const { return cut(t, true, false); }

const Term_* LaOptSearch::make_equal(const Term_* t) const {
  return tm_->make_equal(t, objective_->get_cost());
}

// An infinite value is never asked for; it is cut at its rational part
// (the infinity's stored word), which no caller relies on.
const Term_* LaOptSearch::make_better_than(DNumber v) const {
  const Term_* c = objective_->get_cost();
  const Term_* n = numeral(v.rational());
  const int k = v.is_inf() ? 0 : v.delta().sign();
  if (objective_->minimizing()) {
    return k > 0 ? tm_->make_leq(c, n) : tm_->make_not(tm_->make_leq(n, c));
  }
  if (objective_->maximizing()) {
    return k < 0 ? tm_->make_leq(n, c) : tm_->make_not(tm_->make_leq(c, n));
  }
  return nullptr;
}

// The step is the model epsilon itself, not its share of the search's last
// interval: the window then follows from the optimum alone, and a repeated
// check keeps the objective in the same one whatever path its search took.
// Every model the search accepts for the optimum lies inside it.
const Term_* LaOptSearch::make_near_strict_optimum() const {
  if (!value_is_strict(optimum)) return nullptr;
  const QNumber& c = optimum_.rational();
  QNumber far = c;
  if (objective_->minimizing()) {
    far += model_eps_;
  } else if (objective_->maximizing()) {
    far -= model_eps_;
  } else {
    return nullptr;
  }
  return tm_->make_and(make_worse_than(numeral(c)), make_not_worse_than(numeral(far)));
}

// A strict optimum's window reaches one model epsilon past its limit, and a
// value some model attains lies short of the limit, so the bound below,
// one model epsilon past that value, never reaches into the window. Int
// optima are attained, and a whole Int bound stays exact.
const Term_* LaOptSearch::make_not_worse_than_window_of(const Term_* t) const {
  QNumber q;
  if (cost_is_int() || t == nullptr || !tm_->is_number(t->get_symbol(), &q)) {
    return make_not_worse_than(t);
  }
  if (objective_->minimizing()) {
    q += model_eps_;
  } else if (objective_->maximizing()) {
    q -= model_eps_;
  }
  return make_not_worse_than(numeral(q));
}

const Term_* LaOptSearch::make_better_than_pivot(bool second) const {
  if (!second) return make_better_than(pivot_);
  const QNumber& p = pivot_.rational();
  if (p.is_integer()) return tm_->true_term;
  QNumber f = p.floor();
  if (objective_->minimizing()) f += 1L;
  return make_better_than(finite(f));
}

const Term_* LaOptSearch::make_better_than_optvalue(bool previous) const {
  const auto& e = history_[history_.size() - (previous ? 2 : 1)];
  if (e.second) return make_better_than(e.first);
  if (objective_->minimizing()) {
    if (!e.first.is_inf()) return make_better_than(e.first + get_scaled_model_eps(e.first, upper_));
    return make_better_than(DNumber(infinity_value_.neg(), 1));
  }
  if (objective_->maximizing()) {
    if (!e.first.is_inf()) return make_better_than(e.first - get_scaled_model_eps(lower_, e.first));
    return make_better_than(DNumber(infinity_value_, -1));
  }
  return tm_->true_term;
}

// ---- Realisation ---------------------------------------------------------------------

bool LaOptSearch::check_model_is_good_for(const DNumber& v) const {
  const bool mini = objective_->minimizing();
  const bool maxi = objective_->maximizing();
  if (mini && !v.is_minus_inf() && (v.is_inf() || v.delta().sign() <= 0)) return true;
  if (maxi && !v.is_plus_inf() && (v.is_inf() || v.delta().sign() >= 0)) return true;
  if (!mini && !maxi) return true;
  ModelStore* model = get_model();
  const QNumber m = model != nullptr
                        ? model_number(context_->opt_model_value(model, objective_->get_term()))
                        : QNumber();
  if (mini) {
    if (v.is_minus_inf()) return !(infinity_value_.neg() < m);
    QNumber bound = v.rational();
    bound += get_scaled_model_eps(v, upper_).rational();
    return !(bound < m);
  }
  if (v.is_plus_inf()) return !(m < infinity_value_);
  QNumber bound = v.rational();
  bound -= get_scaled_model_eps(lower_, v).rational();
  return !(m < bound);
}

DNumber LaOptSearch::get_scaled_model_eps(DNumber a, DNumber b) const {
  QNumber e = model_eps_;
  if (!a.is_inf() && !b.is_inf()) {
    QNumber width = b.rational();
    width -= a.rational();
    if (width < QNumber(1)) {
      width *= e;
      e = width;
    }
  }
  return finite(e);
}

// ---- Values ------------------------------------------------------------------------

const DNumber& LaOptSearch::value_of(int code) const {
  return value_by_code(code, optimum_, lower_, upper_, error_);
}

bool LaOptSearch::value_is_unbounded(int code) const { return value_of(code).is_inf(); }

bool LaOptSearch::value_is_minus_inf(int code) const {
  const DNumber& v = value_of(code);
  return code != error && v.is_minus_inf();
}

bool LaOptSearch::value_is_plus_inf(int code) const { return value_of(code).is_plus_inf(); }

bool LaOptSearch::value_is_strict(int code) const { return value_get_epsilon(code) != 0; }

int LaOptSearch::value_get_epsilon(int code) const {
  const DNumber& v = value_of(code);
  return v.is_inf() ? 0 : v.delta().sign();
}

const Term_* LaOptSearch::value_to_term(int code, const Term_* infinity,
                                        const Term_* epsilon) const {
  const bool unbounded = value_is_unbounded(code);
  const Term_* minus_one = numeral(QNumber(-1));
  ModelStore* model = get_model();
  if (code == optimum && model != nullptr) {
    if (unbounded) {
      // An infinite optimum is the infinity term (or the search's own),
      // never the model's value: the model is one point far along the ray,
      // another on each check, and the value must be one on every check.
      if (infinity == nullptr) {
        return numeral(optimum_.is_minus_inf() ? infinity_value_.neg() : infinity_value_);
      }
      QNumber i;
      if (tm_->is_number(infinity->get_symbol(), &i)) {
        if (i.sign() < 0) throw Exception("inf cannot be a negative value", true);
        return optimum_.is_plus_inf() ? infinity : numeral(i.neg());
      }
      return optimum_.is_minus_inf() ? tm_->make_times(infinity, minus_one) : infinity;
    }
    const Term_* mt = context_->opt_model_value(model, objective_->get_cost());
    const QNumber m = model_number(mt);
    const int s = value_get_epsilon(optimum);
    if (s == 0 || epsilon == nullptr) return mt;
    QNumber e;
    if (tm_->is_number(epsilon->get_symbol(), &e)) {
      if (e.sign() < 0) throw Exception("eps cannot be a negative value", true);
      if (s < 0) e.self_neg();
      QNumber capped = optimum_.rational();
      capped += e;
      // The model's value, capped at the optimum plus or minus epsilon on
      // the side of the infinitesimal.
      if (s > 0) return capped < m ? numeral(capped) : mt;
      return m < capped ? numeral(capped) : mt;
    }
    const Term_* r = numeral(optimum_.rational());
    return tm_->make_plus(r, s < 0 ? tm_->make_times(epsilon, minus_one) : epsilon);
  }
  const DNumber& v = value_of(code);
  if (unbounded) {
    if (infinity == nullptr) {
      return numeral(v.is_minus_inf() ? infinity_value_.neg() : infinity_value_);
    }
    return v.is_minus_inf() ? tm_->make_times(infinity, minus_one) : infinity;
  }
  const int s = v.delta().sign();
  if (s == 0) return numeral(v.rational());
  if (epsilon == nullptr) {
    QNumber r = v.rational();
    const QNumber e = get_scaled_model_eps(lower_, upper_).rational();
    if (s < 0) {
      r -= e;
    } else {
      r += e;
    }
    return numeral(r);
  }
  const Term_* r = numeral(v.rational());
  return tm_->make_plus(r, s < 0 ? tm_->make_times(epsilon, minus_one) : epsilon);
}

std::string LaOptSearch::value_to_str(int code) const { return number_to_str(value_of(code)); }

std::string LaOptSearch::number_to_str(const DNumber& v) const {
  std::ostringstream out;
  if (v.is_plus_inf()) {
    out << "oo";
  } else if (v.is_minus_inf()) {
    out << "(- oo)";
  } else {
    const std::string n = print(numeral(v.rational()));
    const int k = v.delta().sign();
    if (k == 0) {
      out << n;
    } else {
      out << "(+ " << n << " " << (k > 0 ? "epsilon" : "(- epsilon)") << ")";
    }
  }
  return out.str();
}

std::string LaOptSearch::log_additional_info() const { return nested_ ? "[internal] " : ""; }

}  // namespace zelk::opt
