#include "solver/opt/opt_dpll_solver.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "solver/base/termination_test.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/na/qarith.hpp"
#include "solver/objectives/la_opt_search.hpp"
#include "solver/opt/na_opt_solver_interface.hpp"
#include "solver/objectives/opt_search.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::opt {

namespace {

bool defined(dpll::Lit l) { return l != dpll::lit_Undef; }

// An Int or Real objective (the linear-arithmetic solver serves it).
bool is_arithmetic(const OptSearch* s) { return dynamic_cast<const LaOptSearch*>(s) != nullptr; }

}  // namespace

OptDpllSolver::OptDpllSolver(Configuration::Dpll* settings, TermManager* tm)
    : DpllSolver(settings, tm),
      random_state_(static_cast<std::uint32_t>(settings->config->random_seed)) {}

OptDpllSolver::~OptDpllSolver() = default;

TheoryManager* OptDpllSolver::theory_manager() const {
  return dynamic_cast<TheoryManager*>(get_theory_manager());
}

void OptDpllSolver::check_theory(bool approximate) {
  optimization_set_tmanager();
  DpllSolver::check_theory(approximate);
}

DpllSolver::Lit OptDpllSolver::pick_branch_lit() { return DpllSolver::pick_branch_lit(); }

bool OptDpllSolver::solve(const std::vector<Lit>& assumptions, bool keep_state) {
  if (optimizing_) return do_optimize(assumptions, keep_state);
  return DpllSolver::solve(assumptions, keep_state);
}

void OptDpllSolver::optimization_set(OptSearch* const* first, OptSearch* const* last) {
  optimization_unset();
  handed_back_ = false;
  for (; first != last; ++first) {
    OptSearch* s = *first;
    if (s->theory_solver_enabled()) {
      if (s->search_should_start()) s->search_start();
      if (s->search_should_continue()) {
        active_.push_back(s);
        continue;
      }
    }
    inactive_.push_back(s);
  }
  optimizing_ = !active_.empty();
  if (optimizing_) cut_selector_ = optimization_make_fresh_bool_lit();
}

void OptDpllSolver::optimization_unset() {
  drop_preferences();
  optimizing_ = false;
  active_.clear();
  inactive_.clear();
  cut_selector_ = binary_selector_ = dpll::lit_Undef;
}

DpllSolver::Lit OptDpllSolver::optimization_make_fresh_bool_lit() {
  TermManager* tm = get_term_manager();
  const Term_* v = tm->make_fresh_variable(tm->bool_type);
  int var = -1;
  make_proxy(v, var);
  return dpll::mk_lit(var);
}

void OptDpllSolver::optimization_reclassify_objectives() {
  std::size_t kept = 0;
  for (OptSearch* s : active_) {
    if (s->search_should_continue()) {
      active_[kept++] = s;
    } else {
      inactive_.push_back(s);
    }
  }
  active_.resize(kept);
}

int OptDpllSolver::optimization_status() const {
  for (const OptSearch* s : inactive_) {
    if (s->search_was_sat()) return 0;
  }
  return 1;
}

std::uint32_t OptDpllSolver::next_random() {
  random_state_ = random_state_ * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<std::uint32_t>(random_state_ >> 33);
}

void OptDpllSolver::add_clause(std::initializer_list<Lit> lits, bool ghost) {
  scratch_.assign(lits);
  add_clause_inplace(scratch_, true, ghost);
}

void OptDpllSolver::add_clause(std::vector<Lit>& lits, bool ghost) {
  add_clause_inplace(lits, true, ghost);
}

void OptDpllSolver::prefer_true(Lit l) {
  const int v = dpll::var(l);
  if (v < 0 || static_cast<std::size_t>(v) >= polarity_.size()) return;
  preferred_here_.emplace_back(v, polarity_[v]);
  polarity_[v] = dpll::sign(l) ? l_False : l_True;
  preferred_vars_.push_back(v);
}

void OptDpllSolver::drop_preferences() {
  // Only ours come off: the caller's preferences stay, and so does what a
  // pop already took (a stop can leave the loop before it unsets).
  for (std::size_t i = preferred_here_.size(); i-- > 0;) {
    const auto [v, old] = preferred_here_[i];
    auto it = std::find(preferred_vars_.rbegin(), preferred_vars_.rend(), v);
    if (it == preferred_vars_.rend()) continue;
    preferred_vars_.erase(std::next(it).base());
    polarity_[v] = old;
  }
  preferred_here_.clear();
}

void OptDpllSolver::optimization_start_search_step() {
  drop_preferences();
  if (get_config().config->box_shuffle) {
    for (std::size_t i = 1; i < active_.size(); ++i) {
      const std::size_t j = next_random() % (i + 1);
      if (i != j) std::swap(active_[i], active_[j]);
    }
  }
  binary_selector_ = dpll::lit_Undef;
  std::vector<Lit> linear;
  std::vector<Lit> binary;
  for (OptSearch* s : active_) {
    const OptSearch::search_step k = s->search_propose_next_step();
    s->search_step_start(k);
    if (!s->search_was_sat()) continue;
    const Lit l = s->search_get_linear_step_lit(false);
    if (!defined(l) && s->step_term_is_false(s->search_get_linear_step_term(false))) {
      // Nothing is better than the best value so far (a constant objective,
      // or the goal reached): the step is unsatisfiable as it stands. A
      // check without its cut would only find the same value again, for
      // ever.
      s->search_step_unsat();
      continue;
    }
    // An undefined cut literal (a cut that simplified to a constant) has
    // no place in a clause: it is left out.
    if (defined(l)) linear.push_back(l);
    // The clauses below ask for one improving search at least; left to
    // itself, the SAT search may keep meeting that with one arithmetic
    // objective while the others' cuts stay false, and the theory solver
    // then finds the search it serves bounded by them (by its own failed
    // pivot, or along a ray the objectives share), so that no objective
    // ever shows its optimum unbounded. Every arithmetic cut of the step is
    // tried true first.
    const bool arithmetic = is_arithmetic(s);
    if (arithmetic && defined(l)) prefer_true(l);
    const Lit p = s->search_get_linear_step_lit(true);
    if (defined(p) && defined(l)) add_clause({dpll::neg(l), p}, true);
    if (k == OptSearch::binary) {
      const Lit b = s->search_get_binary_step_lit(false);
      if (!defined(b)) continue;
      binary.push_back(b);
      if (arithmetic) prefer_true(b);
      if (defined(l)) add_clause({dpll::neg(b), l}, true);
      const Lit q = s->search_get_binary_step_lit(true);
      if (defined(q)) add_clause({dpll::neg(b), q}, true);
    }
  }
  if (!linear.empty()) {
    linear.push_back(dpll::neg(cut_selector_));
    add_clause(linear, false);
  }
  if (!binary.empty()) {
    binary_selector_ = optimization_make_fresh_bool_lit();
    binary.push_back(dpll::neg(binary_selector_));
    add_clause(binary, false);
  }
}

void OptDpllSolver::optimization_is_sat() {
  if (TheoryManager* tm = theory_manager()) {
    tm->optimization_is_sat(active_.data(), active_.data() + active_.size());
  }
  for (OptSearch* s : active_) {
    if (!s->search_should_continue()) continue;
    const Lit b = s->search_get_binary_step_lit(false);
    if (!defined(b) || value_lit(b).value() != 0) continue;
    const Lit l = s->search_get_linear_step_lit(false);
    if (defined(l)) add_clause({dpll::neg(l), b}, true);
  }
}

void OptDpllSolver::optimization_is_unsat() {
  if (defined(binary_selector_)) {
    optimization_is_unsat_bin();
  } else {
    optimization_is_unsat_lin();
  }
}

void OptDpllSolver::optimization_is_unsat_lin() {
  for (OptSearch* s : active_) s->search_step_unsat();
}

void OptDpllSolver::optimization_is_unsat_bin() {
  for (OptSearch* s : active_) {
    const Lit b = s->search_get_binary_step_lit(false);
    if (!defined(b)) continue;
    scratch_.assign({dpll::neg(cut_selector_), dpll::neg(b)});
    add_clause_inplace(scratch_, true, false);
    s->search_step_unsat_pivot();
  }
}

void OptDpllSolver::optimization_set_tmanager() {
  TheoryManager* tm = theory_manager();
  if (tm == nullptr) return;
  tm->optimization_unset();
  for (OptSearch* s : active_) {
    if (s->search_was_sat()) {
      const Lit l = s->search_get_linear_step_lit(false);
      s->search_get_binary_step_lit(false);
      if (!defined(l) || value_lit(l).value() != 0) continue;
    }
    if (tm->optimization_set(s)) break;
  }
}

bool OptDpllSolver::do_optimize(const std::vector<Lit>& assumptions, bool) {
  std::vector<Lit> a(assumptions);
  a.push_back(cut_selector_);
  for (;;) {
    optimization_reclassify_objectives();
    if (optimization_has_ended()) break;
    optimization_start_search_step();
    // Searches whose step was settled without a check leave first.
    optimization_reclassify_objectives();
    if (optimization_has_ended()) break;
    if (defined(binary_selector_)) a.push_back(binary_selector_);
    if (auto* tm = dynamic_cast<OptTheoryManager*>(theory_manager())) tm->optimization_step_start();
    try {
      if (DpllSolver::solve(a, true)) {
        build_model();
        if (get_config().minimize_model) minimize_model();
        verify_model();
        optimization_is_sat();
      } else {
        optimization_is_unsat();
      }
    } catch (const zelk::Exception& e) {
      // Several objectives share this search: the non-linear solver
      // serves one of them per theory check, under decisions the others'
      // refinement atoms and models have steered, so that its optimum can
      // be a limit the shared search closes in on for ever, between steps
      // or inside one step's refinement (where the models' numbers may
      // also outgrow the non-linear solver's cap). The searches stop here
      // with the values they have; the box engine goes on one objective
      // at a time, each in a check of its own.
      const bool closing_in = dynamic_cast<const ObjectiveValuesTooLong*>(&e) != nullptr ||
                              dynamic_cast<const zelk::NaSolverInterface::numbers_too_long*>(&e) != nullptr;
      if (!closing_in || active_.size() < 2) throw;
      handed_back_ = true;
      cancel_until(num_backtrack_points());
      break;
    }
    // Every earlier step's binary clause stays switched off from now on.
    if (defined(binary_selector_)) a.back() = dpll::neg(a.back());
    cancel_until(num_backtrack_points());
  }
  if (TheoryManager* tm = theory_manager()) tm->optimization_unset();
  // Handed back after a satisfiable step: the models found stand.
  return handed_back_ || optimization_status() == 0;
}

// ---- The optimising theory manager ---------------------------------------------

namespace {

TheorySolver* make_opt_na_slot(Configuration::Theory* config, TermManager* tm, DpllSolver*,
                               TheoryManager& manager) {
  auto* la = dynamic_cast<LaSolverInterface*>(manager.solver(TheoryManager::LA));
  return la != nullptr ? new NaSolverInterface(&config->na, tm, la) : nullptr;
}

// The standard table, with the non-linear solver that takes part in the
// optimisation of arithmetic objectives.
const TheoryManager::SlotFactory* opt_theory_slots() {
  static const std::array<TheoryManager::SlotFactory, TheoryManager::NUM_SLOTS> table = [] {
    std::array<TheoryManager::SlotFactory, TheoryManager::NUM_SLOTS> t{};
    for (int i = 0; i < TheoryManager::NUM_SLOTS; ++i) t[i] = TheoryManager::slot_factory(i);
    t[TheoryManager::NA] = make_opt_na_slot;
    return t;
  }();
  return table.data();
}

}  // namespace

OptTheoryManager::OptTheoryManager(Configuration::Theory* config, TermManager* tm,
                                   DpllSolver* dpll)
    : TheoryManager(config, tm, dpll, opt_theory_slots()) {}

OptTheoryManager::~OptTheoryManager() = default;

bool OptTheoryManager::la_has_nonlinear() const {
  const auto* la = dynamic_cast<const LaSolverInterface*>(solver(LA));
  return la != nullptr && la->has_nonlinear_constraints();
}

bool OptTheoryManager::optimization_set(OptSearch* s) {
  set_ = true;
  search_ = s;
  const TermManager* tm = get_term_manager();
  const Type* sort = TermManager::sort_of(s->get_objective()->get_term());
  if (sort == tm->int_type || sort == tm->real_type) {
    theory_ = LA;
  } else if (unsigned long w = 0; tm->is_bv_type(sort, &w)) {
    theory_ = BV;
  } else if (unsigned long e = 0, m = 0; tm->is_fp_type(sort, &e, &m)) {
    theory_ = FP;
  } else {
    set_ = false;
    search_ = nullptr;
    return false;
  }
  TheorySolver* ts = solver(static_cast<int>(theory_));
  bool r = ts != nullptr && ts->optimization_set(s);
  if (r && theory_ == LA && la_has_nonlinear()) {
    TheorySolver* na = solver(NA);
    r = na != nullptr && na->optimization_set(s);
  }
  if (!r) optimization_unset();
  return r;
}

void OptTheoryManager::optimization_unset() {
  if (set_) {
    TheorySolver* ts = solver(static_cast<int>(theory_));
    // The non-linear solver is let go whether or not products remain: they
    // may have been retracted since it was attached, and it must not keep a
    // search that is about to be freed.
    if (ts != nullptr && ts->optimization_unset() && theory_ == LA) {
      if (TheorySolver* na = solver(NA)) na->optimization_unset();
    }
  }
  search_ = nullptr;
  set_ = false;
}

bool OptTheoryManager::store_inner_optimum() {
  auto* na = dynamic_cast<NaSolverInterface*>(solver(NA));
  auto* search = dynamic_cast<LaOptSearch*>(search_);
  if (na == nullptr || search == nullptr || !na->inner_optimum_confirmed()) return false;
  if (!na->optimization_store_optimum()) return false;
  const la::DNumber& v = search->get_candidate();
  const Term_* cost = search->get_la_objective()->get_cost();
  const TermManager* tm = get_term_manager();
  bool keep = v.is_inf();
  if (!keep && v.delta().sign() != 0) {
    // A strict optimum is realised by the search's own test on the model;
    // an integer objective has none (its bounds are never strict).
    keep = TermManager::sort_of(cost) != tm->int_type;
  } else if (!keep) {
    // A finite optimum that is not strict counts as attained without a
    // look at the model, so the model must hold exactly that value.
    const Term_* m = get_model_value(cost);
    QNumber q;
    keep = m != nullptr && tm->is_number(m->get_symbol(), &q) && q == v.rational();
  }
  if (!keep) search->candidate_optimum_discard();
  return keep;
}

bool OptTheoryManager::store_unbounded_ray() {
  auto* la = dynamic_cast<LaSolverInterface*>(solver(LA));
  auto* na = dynamic_cast<NaSolverInterface*>(solver(NA));
  auto* search = dynamic_cast<LaOptSearch*>(search_);
  if (la == nullptr || na == nullptr || search == nullptr) return false;
  QNumber rate;
  const LaObjective* objective = search->get_la_objective();
  if (!la->unbounded_ray_rate(objective->get_cost(), &rate)) return false;
  if (rate.sign() != (objective->maximizing() ? 1 : -1)) return false;
  // The abstraction's ray is the problem's when the products' true values
  // keep every constraint along it: every point far enough along it is a
  // model of the same Boolean assignment, so the objective is unbounded.
  if (!na->holds_along([la](const Term_* t, QNumber* r) { return la->unbounded_ray_rate(t, r); })) {
    return false;
  }
  la::DNumber v = objective->maximizing() ? la::DNumber::plus_inf : la::DNumber::minus_inf;
  search->candidate_optimum_store(v, LaOptSearch::na_value);
  return true;
}

void OptTheoryManager::check_objective_progress(OptSearch* const* first,
                                                OptSearch* const* last) const {
  // Over products each step's candidate is an optimum of a restriction of
  // the problem to one Boolean assignment and one point of the linear
  // abstraction. Where the optimum under that assignment is a limit no
  // model reaches (a strict bound, an irrational point, or a decided atom
  // such as x > 0 that keeps the models off the optimum), every step finds
  // a better value closer to it and the search would never end: the
  // numbers of those values grow (doubling their digits where tangent
  // refinement closes in), or the steps go on by ever smaller gains. A
  // search over products that reaches its optimum takes a few steps with
  // short numbers, so either sign means the search is in such a sequence.
  bool stuck = false;
  for (; first != last && !stuck; ++first) {
    const auto* s = dynamic_cast<const LaOptSearch*>(*first);
    if (s == nullptr || !s->search_should_continue()) continue;
    // An integer objective gains at least 1 at each step: it cannot close
    // in on a value, and a linear search over a wide range takes many steps.
    if (TermManager::sort_of(s->get_la_objective()->get_cost()) == get_term_manager()->int_type) {
      continue;
    }
    stuck = s->get_stats().get_sat_search_steps() > kMaxObjectiveSteps;
    const la::DNumber v = s->get_opt_value();
    if (v.is_inf()) continue;
    std::uint64_t num = 0;
    std::uint64_t den = 0;
    na::note_bits(v.rational(), num, den);
    stuck = stuck || num > kMaxObjectiveBits || den > kMaxObjectiveBits;
  }
  if (stuck) throw ObjectiveValuesTooLong();
}

void OptTheoryManager::optimization_step_start() {
  if (auto* na = dynamic_cast<NaSolverInterface*>(solver(NA))) na->reset_refinement_rounds();
}

void OptTheoryManager::plan_attainment_probes(OptSearch* const* first, OptSearch* const* last) {
  for (; first != last; ++first) {
    auto* s = dynamic_cast<LaOptSearch*>(*first);
    if (s != nullptr && s->search_should_continue()) s->plan_attainment_probe();
  }
}

void OptTheoryManager::optimization_is_sat(OptSearch* const* first, OptSearch* const* last) {
  if (!set_) {
    if (first != last) (*first)->distribute_modelstore_values(first, last, true, false);
  } else if (!search_->search_should_continue()) {
    search_->distribute_modelstore_values(first, last, true, true);
  } else if (theory_ == LA && la_has_nonlinear()) {
    // Over products the linear optimum bounds an abstraction only and is
    // never taken. The auxiliary solver's optimum is one of a restriction
    // of the problem: models of the problem attain it, approach it or go
    // beyond every bound, so it is taken when it belongs to this model;
    // otherwise the model's own value, the one value known to be attained.
    if (store_unbounded_ray() || store_inner_optimum()) {
      const bool kept = search_->search_step_sat(true);
      search_->distribute_modelstore_values(first, last, !kept, true);
    } else {
      search_->distribute_modelstore_values(first, last, true, false);
    }
  } else if (theory_ != LA) {
    search_->distribute_modelstore_values(first, last, true, false);
  } else {
    TheorySolver* ts = solver(LA);
    const bool stored = ts != nullptr && ts->optimization_store_optimum();
    if (stored) {
      const bool kept = search_->search_step_sat(true);
      search_->distribute_modelstore_values(first, last, !kept, true);
    } else {
      search_->distribute_modelstore_values(first, last, true, false);
    }
  }
  if (la_has_nonlinear()) {
    check_objective_progress(first, last);
    plan_attainment_probes(first, last);
  }
  if (const TerminationTest* t = get_termination_test()) (*t)();
}

}  // namespace zelk::opt
