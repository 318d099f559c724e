/*
 * Runs the part of a search's life that the objective searches share. A search starts unknown,
 * turns sat_partial at its first model and ends as sat_optimal, sat_approx or unsat. In between it
 * offers cuts, as terms or cached literals, that ask for a value better than an earlier optimum or
 * the pivot. Starting a step fixes its kind, a satisfiable step shifts the caches, and an
 * unsatisfiable one ends the search or counts a failed pivot. One model can also be dealt out to a
 * range of searches.
 */
#include "solver/objectives/opt_search.hpp"

#include <sstream>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {

OptModelFoundHook::~OptModelFoundHook() = default;
// The default hooks do nothing and answer true, so a subclass overrides just the event it wants.
bool OptModelFoundHook::operator()(opt::OptSearch*) const { return true; }

bool OptModelFoundHook::on_pareto_point(opt::OptSearch* const*, opt::OptSearch* const*,
                                        ModelStore*) const {
  return true;
}

namespace opt {

OptContext::~OptContext() = default;

OptSearch::OptSearch(OptContext* context, const Objective* objective)
    : context_(context), objective_(objective) {
  // The context hears of the search only once its fields are set.
  init();
  context_->opt_search_made(this);
}

OptSearch::~OptSearch() {
  delete objective_;
  // For an orphaned search this does nothing: orphan() has already dropped the model, so the null
  // context is not touched.
  reset_model();
  if (context_ != nullptr) context_->opt_search_gone(this);
}

void OptSearch::orphan() {
  // The model's store still answers from its own tables (the instance
  // detaches it); this search lets go of it now.
  reset_model();
  // Must come after reset_model(), which releases through the context. The null then tells the
  // destructor not to report to an instance that is gone.
  context_ = nullptr;
  config_ = nullptr;
  dpll_ = nullptr;
  tm_ = nullptr;
  logger_ = nullptr;
  handler_ = nullptr;
}

void OptSearch::init() {
  config_ = context_->opt_config();
  dpll_ = context_->opt_dpll();
  tm_ = context_->opt_term_manager();
  logger_ = context_->opt_logger();
  // A reset returns to this point too. The reference count and the model handler are not touched,
  // so holders and hook survive it.
  state_ = unknown;
  step_kind_ = linear;
  strategy_ = config_->dpll.opt_strategy;
  verbose_ = config_->dpll.opt_verbose;
  unsat_pivots_ = 0;
  started_ = false;
  stats_.reset(dpll_);
  sat_limit_ = 0;
  sat_base_ = 0;
  candidate_valid_ = false;
  linear_cache_ = prev_linear_cache_ = binary_cache_ = second_binary_cache_ = LitCache();
  reset_model();
}

void OptSearch::reset() { init(); }

bool OptSearch::search_should_start() const { return !started_ && state_ == unknown; }
// The range tests here and below rely on the order unknown, sat_partial, sat_approx, sat_optimal,
// unsat; a new state must be placed with them in mind.
bool OptSearch::search_had_some_progress() const { return state_ >= sat_partial && state_ <= unsat; }
bool OptSearch::search_was_sat() const { return state_ >= sat_partial && state_ <= sat_optimal; }

bool OptSearch::search_should_continue() const {
  if (!started_) return false;
  if (state_ == unknown) return true;
  if (state_ != sat_partial) return false;
  // Zero means no limit. A limit of 3 imposed after 5 satisfiable steps lets the search go on at
  // 5, 6 and 7 and stops it at 8. An unknown search has returned above, so the limit cannot stop
  // it before its first model.
  return sat_limit_ == 0 || sat_steps() - sat_base_ < sat_limit_;
}

void OptSearch::search_impose_limit_on_sat_steps(std::uint64_t count) {
  sat_limit_ = count;
  sat_base_ = sat_steps();
}

const Term_* OptSearch::search_get_linear_step_term(bool previous) const {
  // The cut needs an optimum to beat: one satisfiable step for the latest, two for the one before.
  // Until then true stands for no restriction.
  if (sat_steps() < (previous ? 2u : 1u)) return tm_->true_term;
  // Nothing beats the goal value, so the cut is false rather than a comparison.
  if (has_reached_goal()) return tm_->false_term;
  return make_better_than_optvalue(previous);
}

const Term_* OptSearch::search_get_binary_step_term(bool second) const {
  // A pivot has meaning only within a binary step, so do_search_step_start() has to run before
  // this is asked.
  return step_kind_ == binary ? make_better_than_pivot(second) : tm_->true_term;
}

dpll::Lit OptSearch::cached_lit(LitCache& cache, const Term_* (OptSearch::*make)(bool) const,
                                bool flag) {
  // Each step literal is made once per step, so that every engine asking
  // during the step sees the same proxy (even an undefined answer is kept).
  if (!cache.valid) {
    cache.lit = term_to_lit((this->*make)(flag));
    cache.valid = true;
  }
  return cache.lit;
}

dpll::Lit OptSearch::search_get_linear_step_lit(bool previous) {
  return cached_lit(previous ? prev_linear_cache_ : linear_cache_,
                    &OptSearch::search_get_linear_step_term, previous);
}

dpll::Lit OptSearch::search_get_binary_step_lit(bool second) {
  return cached_lit(second ? second_binary_cache_ : binary_cache_,
                    &OptSearch::search_get_binary_step_term, second);
}

// A cut goes to the SAT engine past propagation: a constant it reads that
// propagation eliminated is replaced by its value, or the cut would bound a
// free copy of the objective.
const Term_* OptSearch::resolved(const Term_* t) const {
  // An orphaned search has no propagator left to ask and gets its term back unchanged.
  if (t == nullptr || context_ == nullptr) return t;
  ToplevelPropagator* p = context_->opt_toplevel_propagator();
  return p != nullptr ? p->apply_eliminations(t) : t;
}

// Tells a hopeless cut from an empty one: term_to_lit() gives the undefined literal for both true
// and false, so a caller that must know the difference asks here. The test comes after
// elimination, which can turn a comparison into false.
bool OptSearch::step_term_is_false(const Term_* t) const { return resolved(t) == tm_->false_term; }

dpll::Lit OptSearch::term_to_lit(const Term_* t) const {
  t = resolved(t);
  if (t == nullptr || t == tm_->true_term || t == tm_->false_term) return dpll::lit_Undef;
  bool negated = false;
  // The proxy is made for the atom without its negation and the sign goes on the literal, so a cut
  // and its negation share one variable.
  if (t->get_symbol() == tm_->not_symbol) {
    negated = true;
    t = t->get_child(0);
  }
  int var = -1;
  dpll_->make_proxy(t, var);
  // A cut may be the only place where the cost term meets the engine (an
  // objective over otherwise unconstrained variables): the model must read
  // the cost's value through the cut's atom, or it would stay at a default
  // that never realises the optimum and the search would step forever.
  dpll_->set_problem_var(var, true);
  return dpll::mk_lit(var, negated);
}

void OptSearch::candidate_optimum_store() { candidate_valid_ = true; }
bool OptSearch::candidate_optimum_valid() const { return candidate_valid_; }
void OptSearch::candidate_optimum_discard() { candidate_valid_ = false; }
// With these defaults a search that reaches its goal ends as sat_optimal, and the adaptive
// strategy takes linear steps only; a subclass overrides them to change either.
bool OptSearch::abs_threshold_condition() const { return false; }
bool OptSearch::adaptive_heuristic_requires_linear_step() const { return true; }
std::string OptSearch::log_additional_info() const { return std::string(); }

// Exact values carry no infinitesimal: none is strict, none has an epsilon.
// An unknown code is refused all the same.
bool OptSearch::value_is_strict(int code) const {
  if (code < optimum || code > error) throw_unrecognized_code();
  return false;
}

int OptSearch::value_get_epsilon(int code) const {
  if (code < optimum || code > error) throw_unrecognized_code();
  return 0;
}

void OptSearch::reset_model() {
  if (best_model_ != nullptr) {
    ModelStore* m = best_model_;
    // Cleared before the release, so that a call coming back into this search finds no model to
    // release twice.
    best_model_ = nullptr;
    context_->opt_release_model(m);
  }
}

void OptSearch::store_model(bool fresh) {
  // The old reference is given up before the new model is built, so if building yields null the
  // search holds no model and the handler is not called.
  reset_model();
  best_model_ = context_->build_model_store(fresh);
  if (best_model_ != nullptr && handler_ != nullptr) (*handler_)(this);
}

void OptSearch::set_partial_model_handler(const OptModelFoundHook* hook, OptSearch* const* first,
                                          OptSearch* const* last) {
  for (; first != last; ++first) (*first)->set_partial_model_handler(hook);
}

void OptSearch::reset(OptSearch* const* first, OptSearch* const* last) {
  for (; first != last; ++first) (*first)->reset();
}

void OptSearch::release(OptSearch* s) {
  // The last reference deletes the search, and the objective with it.
  if (s != nullptr && --s->refcount_ == 0) delete s;
}

// ---- Common step operations ------------------------------------------------

void OptSearch::do_search_start() {
  stats_.search_start();
  started_ = true;
}

void OptSearch::do_search_step_start(search_step kind) {
  step_kind_ = kind;
  if (kind == linear) {
    stats_.linear_step();
  } else {
    stats_.binary_step();
  }
  // A new step may bring a new pivot, so both binary literals are dropped. The linear ones stay,
  // because the optimum they compare with moves only on a satisfiable step.
  binary_cache_ = second_binary_cache_ = LitCache();
}

void OptSearch::do_search_step_unsat_pivot() { ++unsat_pivots_; }

void OptSearch::do_search_step_unsat() {
  stats_.search_end();
  // With a model in hand, failing to improve proves the optimum; without one the problem has no
  // solution. Call it only from unknown or sat_partial, as any other state would become unsat, and
  // use do_search_step_unsat_pivot() when only the pivot failed.
  state_ = state_ == sat_partial ? sat_optimal : unsat;
  if (verbose_) log_search_terminated();
}

void OptSearch::do_search_step_sat() {
  if (state_ == unknown) {
    stats_.search_is_sat(true);
    state_ = sat_partial;
  } else {
    stats_.search_is_sat(false);
  }
  if (step_kind_ == linear) {
    stats_.linear_step_sat();
  } else {
    stats_.binary_step_sat();
  }
  // The count is of consecutive failed pivots, so any satisfiable step starts it again.
  unsat_pivots_ = 0;
  shift_linear_cache();
}

void OptSearch::shift_linear_cache() {
  // The literal for "better than the latest optimum" now speaks of the one before. If 10 was the
  // optimum and 7 is found, the cached cut against 10 becomes the previous one, and the cut
  // against 7 is made on demand.
  prev_linear_cache_ = linear_cache_;
  linear_cache_ = LitCache();
}

void OptSearch::do_check_termination() {
  // Ends the search without an unsatisfiable step once the goal is reached. The threshold decides
  // whether the value counts as approximate or optimal.
  if (state_ != sat_partial || !has_reached_goal()) return;
  stats_.search_end();
  state_ = abs_threshold_condition() ? sat_approx : sat_optimal;
  if (verbose_) log_search_terminated();
}

bool OptSearch::linear_step_forced(bool linear_sat_seen) const {
  // A failed pivot only narrows the interval, so after enough of them a linear step must try to
  // improve or prove the optimum. With a maximum of 2, two failures in a row force one; with 0
  // every step is linear. Until a linear step has been satisfiable, the second test forces one as
  // well.
  return unsat_pivots_ >= static_cast<std::uint64_t>(config_->dpll.opt_bin_max_consecutive) ||
         !linear_sat_seen;
}

bool OptSearch::strategy_forces_linear() const {
  if (strategy_ == strategy_bin) return linear_step_forced(stats_.has_sat_linear_step());
  // False means only that nothing is forced here; a strategy other than these two is left to the
  // caller.
  if (strategy_ != strategy_ada) return false;
  return unsat_pivots_ >= static_cast<std::uint64_t>(config_->dpll.opt_bin_max_consecutive) ||
         adaptive_heuristic_requires_linear_step();
}

void OptSearch::do_search_step_start_logged(search_step kind) {
  do_search_step_start(kind);
  if (verbose_) {
    log_search_step_start();
    // Asked after the step has started, or the term would still follow the previous step's kind.
    if (kind == binary) log_search_step_learn_pivot(search_get_binary_step_term(false));
  }
}

// ---- Models of a range -------------------------------------------------------

void OptSearch::distribute_modelstore_values(OptSearch* const* first, OptSearch* const* last,
                                             bool fresh, bool skip_self) {
  ModelStore* model = context_->build_model_store(fresh);
  // Gives back the model's one reference on every way out, an exception included.
  struct Release {
    OptContext* context;
    ModelStore* m;
    ~Release() {
      if (m != nullptr) context->opt_release_model(m);
    }
  } guard{context_, model};
  for (; first != last; ++first) {
    OptSearch* s = *first;
    if (s == this && skip_self) continue;
    if (!s->search_should_continue()) continue;
    if (s->search_was_sat()) {
      // Only a model that satisfies the search's own linear cut improves it.
      const dpll::Lit l = s->search_get_linear_step_lit(false);
      // The undefined literal must be caught before its value is read. Value 0 is true, so a cut
      // that is false or unassigned skips the search and keeps its optimum. The literals are read
      // in this search's engine, so the whole range must belong to the same instance.
      if (l == dpll::lit_Undef || dpll_->value_lit(l).value() != 0) continue;
    }
    const Term_* v =
        model != nullptr ? context_->opt_model_value(model, s->objective_->get_cost()) : nullptr;
    if (v == nullptr) continue;
    // The candidate goes in before the step is reported satisfiable, so that the step finds the
    // new value.
    s->candidate_optimum_store(v);
    s->search_step_sat(false);
  }
}

// ---- Texts and log lines -------------------------------------------------------

void OptSearch::throw_unrecognized_code() { throw Exception("Unrecognized code value.", true); }

std::string OptSearch::print(const Term_* t) const {
  std::ostringstream out;
  out << outterm(tm_, t);
  return out.str();
}

std::string OptSearch::label() const { return print(objective_->get_cost()); }
std::string OptSearch::obj_fun() const { return print(objective_->get_term()); }

std::string OptSearch::interval_to_str() const {
  return "[ " + value_to_str(lower) + ", " + value_to_str(upper) + " ]";
}

std::string OptSearch::to_str() const {
  std::string value;
  std::string note;
  bool range = false;
  switch (state_) {
    case unknown:
      value = "unknown";
      range = true;
      break;
    case sat_partial:
      value = value_to_str(optimum);
      note = "partial search";
      range = true;
      break;
    case sat_approx:
      value = value_to_str(optimum);
      note = "interval threshold";
      range = true;
      break;
    case sat_optimal:
      value = value_to_str(optimum);
      break;
    default:
      value = "unsat";
      break;
  }
  std::ostringstream out;
  out << " (" << obj_fun() << " " << value << ")";
  // A partial search over x with optimum 5 reads " (x 5), partial search, range: [ 0, 5 ]";
  // optimal and unsat results carry neither note nor range.
  if (!note.empty()) out << ", " << note;
  if (range) out << ", range: " << interval_to_str();
  out << "\n";
  return out.str();
}

void OptSearch::log_line(const std::string& rest, bool flush) {
  Logger& log = *logger_;
  if (flush) log << loglevel(0) << flushlog;
  // The caller's text closes the parenthesis opened here: label c and ") - linear step: 3" give "#
  // obj(c) - linear step: 3".
  log << loglevel(0) << "# " << log_additional_info() << "obj(" << label() << rest << endlog;
}

void OptSearch::log_search_start() {
  log_line(") := " + obj_fun(), true);
  log_line(") - search start: " + interval_to_str(), false);
}

void OptSearch::log_search_step_start() {
  const bool lin = step_kind_ == linear;
  const std::uint64_t n = lin ? stats_.get_lin_search_steps() : stats_.get_bin_search_steps();
  log_line(std::string(") - ") + (lin ? "linear" : "binary") + " step: " + std::to_string(n), true);
}

void OptSearch::log_search_step_learn_pivot(const Term_* pivot) {
  log_line(") - pivot: " + print(pivot), true);
}

void OptSearch::log_search_step_sat() { log_line(") -  new: " + value_to_str(optimum), true); }

void OptSearch::log_update_lower_bound() {
  log_line(") -  update lower: " + interval_to_str(), true);
}

void OptSearch::log_update_upper_bound() {
  log_line(") -  update upper: " + interval_to_str(), true);
}

void OptSearch::log_search_terminated() {
  // Indexed by state, so the words must keep the order of the enumeration.
  static const char* const kWords[] = {"unknown", "sat_partial", "sat_approx", "sat_optimal",
                                       "unsat"};
  const char* word = state_ >= unknown && state_ <= unsat ? kWords[state_] : "unknown";
  log_line(std::string(") - search end: ") + word, true);
}

void OptSearch::log_search_step_unsat() {
  // Failure to improve moves the bound on the goal's side: the lower when minimizing, the upper
  // when maximizing. The interval is printed as it stands, so update it before logging.
  if (objective_->minimizing()) {
    log_update_lower_bound();
  } else if (objective_->maximizing()) {
    log_update_upper_bound();
  }
}

}  // namespace opt
}  // namespace zelk
