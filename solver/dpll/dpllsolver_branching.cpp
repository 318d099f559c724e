// Branching of the SAT engine: activities and the order heap, decision flags
// and their dependencies, preferred variables, phases and random decisions.
#include "solver/base/logger.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {

using namespace dpll;

namespace {

// The engine's generator: x <- (x * 0x5DEECE66D + 11) AND 0xFFFDFFFFFFFFFFFF.
std::uint32_t dpll_rand_draw(std::uint64_t& state) {
  state = (state * 0x5DEECE66Dull + 11) & 0xFFFDFFFFFFFFFFFFull;
  return static_cast<std::uint32_t>(state >> 16);
}

double dpll_rand_real(std::uint64_t& state) {
  return static_cast<double>(dpll_rand_draw(state) % 2147483647u) / 2147483647.0;
}

}  // namespace

void DpllSolver::var_bump_activity(int v) {
  if ((activity_[v] += var_inc_) > 1e100) {
    for (double& a : activity_) a *= 1e-100;
    var_inc_ *= 1e-100;
  }
  if (order_heap_.in_heap(v)) order_heap_.decrease(v);
}

void DpllSolver::set_decision_var(int v, bool decide) {
  decision_[v] = decide ? 1 : 0;
  if (decide && !order_heap_.in_heap(v)) order_heap_.insert(v);
  auto it = decision_deps_.find(v);
  if (it != decision_deps_.end()) {
    std::vector<int> deps;
    for (auto d = it->second.begin(); d != it->second.end(); ++d) deps.push_back(*d);
    for (int d : deps) set_decision_var(d, decide);
  }
}

void DpllSolver::set_decision_var_dep(int v, int master) {
  set_decision_var(v, decision_[master] != 0);
  if (decision_deps_[master].insert(v).second) decision_dep_log_.emplace_back(master, v);
}

void DpllSolver::reset_var_order() {
  order_heap_.clear();
  for (int v = 0; v < num_vars(); ++v) {
    activity_[v] = 0.0;
    order_heap_.insert(v);
  }
}

void DpllSolver::insert_var_order(int v) {
  if (!order_heap_.in_heap(v) && decision_[v]) order_heap_.insert(v);
}

Lit DpllSolver::pick_branch_lit() {
  auto phase_sign = [this](int v) {
    std::uint8_t ph = phase_[v];
    // negated when the saved phase is false or undefined
    return ph == 1 || ph == 2 || ph == 3;
  };
  for (int v : preferred_vars_) {
    if (v >= num_vars() || !assigns_[v].is_undef() || is_eliminated(v)) continue;
    lbool pol = polarity_[v];
    bool s = pol == l_True ? false : pol == l_False ? true : phase_sign(v);
    return mk_lit(v, s);
  }
  int next = -1;
  bool random_sign = false;
  if (config_->branching_random_frequency > dpll_rand_real(rnd_state_) && !order_heap_.empty()) {
    std::uint32_t n = static_cast<std::uint32_t>(order_heap_.size());
    next = order_heap_[dpll_rand_draw(rnd_state_) % n];
    if (next >= num_vars()) next = -1;
    if (next >= 0 && assigns_[next].is_undef() && decision_[next] && !is_eliminated(next)) {
      ++stats_.rnd_decisions;
      random_sign = config_->branching_random_ignore_polarity;
      if (config_->branching_random_invalidate_phase_cache) phase_[next] = 4;
    }
  }
  // With every variable assigned no candidate is left, and taking the
  // tops off one by one would only empty the heap, so it is emptied at
  // once, to the same end. That is the last call of every satisfiable
  // search, with most variables (those assigned by propagation) still in
  // the heap; on large bit-blasted circuits those removals were a good
  // part of each check.
  if (trail_.size() == assigns_.size()) {
    order_heap_.clear();
    return lit_Undef;
  }
  const bool ghosts = config_->ghost_filtering && ghost_filter_ != nullptr;
  for (;;) {
    while (next < 0 || !assigns_[next].is_undef() || !decision_[next] || is_eliminated(next)) {
      if (order_heap_.empty()) return lit_Undef;
      // The order breaks ties by variable number, so the cheaper removal
      // leaves the heap exactly as the plain one would.
      next = order_heap_.remove_min_total();
      if (next >= num_vars()) next = -1;
    }
    if (ghosts && ghost_filter_->is_ghost(next)) {
      ghost_skipped_.push_back(next);
      next = -1;
      continue;
    }
    break;
  }
  lbool pol = polarity_[next];
  bool s;
  if (!pol.is_undef())
    s = pol == l_False;
  else if (random_sign)
    s = (dpll_rand_draw(rnd_state_) & 1) != 0;
  else
    s = phase_sign(next);
  Lit result = mk_lit(next, s);
  if (logs(3)) {
    Logger& lg = log(3) << "branching on: ";
    const Term_* t = var_term(next);
    if (t != nullptr) {
      lg << (s ? "~" : "") << next;
      if (logs(4)) lg << loglevel(4) << " (" << outshallowterm(term_manager_, t) << ")";
    } else {
      lg << outlit(result);
    }
    lg << endlog;
  }
  return result;
}

}  // namespace zelk
