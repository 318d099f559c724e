#include "solver/opt/na_opt_solver_interface.hpp"

#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/objectives/la_opt_search.hpp"
#include "solver/opt/opt_dpll_solver.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::opt {

namespace {

bool tm_declared_name(const Term_* t) {
  const std::string& name = t->get_symbol()->get_name();
  return !name.empty() && name[0] != '.';
}

// Whether a product of two non-numerals, or a division by a non-numeral,
// is left in t: the auxiliary solver decides linear problems only.
bool na_opt_leaves_nonlinear(const TermManager& tm, const Term_* t) {
  std::vector<const Term_*> stack{t};
  hsh::HashSet<const Term_*> seen;
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (!seen.insert(u).second) continue;
    const SymbolTag::tag tag = tm.get_tag(u->get_symbol());
    if (tag == SymbolTag::TIMES || tag == SymbolTag::DIVIDE) {
      std::size_t non_numerals = 0;
      for (std::size_t i = 0; i < u->get_arity(); ++i) {
        if (!tm.is_number(u->get_child(i)->get_symbol(), nullptr)) ++non_numerals;
      }
      const bool by_numeral = tag == SymbolTag::DIVIDE &&
                              tm.is_number(u->get_child(u->get_arity() - 1)->get_symbol(), nullptr);
      if (tag == SymbolTag::TIMES ? non_numerals > 1 : !by_numeral) return true;
    }
    for (std::size_t i = 0; i < u->get_arity(); ++i) stack.push_back(u->get_child(i));
  }
  return false;
}

}  // namespace

NaSolverInterface::NaSolverInterface(Configuration::Theory::Na* options, TermManager* tm,
                                     LaSolverInterface* la)
    : zelk::NaSolverInterface(options, tm, la) {}

NaSolverInterface::~NaSolverInterface() { optimization_unset(); }

bool NaSolverInterface::optimization_set(OptSearch* search) {
  // Attaching again gives the previous inner search back first.
  give_back_inner_search();
  search_ = dynamic_cast<LaOptSearch*>(search);
  // Without an optimising auxiliary solver nothing would be optimised here:
  // the objective is better left to the other engines.
  if (opt_factory_ == nullptr) search_ = nullptr;
  return search_ != nullptr;
}

bool NaSolverInterface::optimization_unset() {
  give_back_inner_search();
  search_ = nullptr;
  return true;
}

void NaSolverInterface::give_back_inner_search() {
  if (inner_search_ == nullptr) return;
  OptSearch* s = inner_search_;
  inner_search_ = nullptr;
  if (na::AuxEnvironment* env = satenv()) env->destroy_optsearch(s);
}

void NaSolverInterface::init_satenv() {
  // The inner search belongs to the solver about to be replaced.
  give_back_inner_search();
  zelk::NaSolverInterface::init_satenv();
}

std::unique_ptr<na::AuxEnvironment> NaSolverInterface::create_environment(
    const Configuration& config, TermManager* tm) const {
  if (search_ != nullptr && opt_factory_ != nullptr) return opt_factory_(config, tm);
  return zelk::NaSolverInterface::create_environment(config, tm);
}

OptSearch* NaSolverInterface::make_internal_env_optsearch(
    na::AuxEnvironment* env, const LaObjective* objective,
    const std::function<const Term_*(const Term_*)>& linearise) const {
  // A declared cost variable names the inner cost constant, which is then
  // that same constant; the solver's own cost constants (named with a dot,
  // which no declaration may take) leave the inner one anonymous.
  const Term_* term = linearise(objective->get_term());
  const Term_* cost = objective->get_cost();
  const bool declared = tm_declared_name(cost);
  OptSearch* s = env->make_optsearch(term, declared ? cost->to_str() : std::string(),
                                     objective->maximizing());
  if (auto* la = dynamic_cast<LaOptSearch*>(s)) la->set_nested(true);
  return s;
}

void NaSolverInterface::add_goal_to_satenv(
    const std::function<const Term_*(const Term_*)>& linearise) {
  na::AuxEnvironment* env = satenv();
  if (search_ == nullptr || env == nullptr) return;
  give_back_inner_search();
  const LaObjective* objective = search_->get_la_objective();
  const Term_* term = linearise(objective->get_term());
  // A product the restriction does not fix would make the inner objective
  // one the auxiliary solver cannot take: that test goes without it.
  if (na_opt_leaves_nonlinear(*term_manager, term)) return;
  // The problem reaches this solver after the environment's preprocessing,
  // which may have replaced a variable of the objective by one in terms of
  // the cost constant (z by cost - x for the objective x + z). The cost's
  // definition, true of every model of the problem, ties the objective to
  // what the atoms say of the cost; without it that variable would be free
  // here and the inner optimum unbounded over a bounded problem.
  env->assert_formula(term_manager->make_equal(objective->get_cost(), term));
  inner_search_ = make_internal_env_optsearch(env, objective, linearise);
  if (inner_search_ != nullptr) {
    env->assert_optsearch(inner_search_);
    goal_asserted_ = true;
  }
}

// ---- Whether the auxiliary solver's answer is this assignment's -------------------

bool NaSolverInterface::assume(TheoryLit lit) {
  confirmed_ = false;
  return zelk::NaSolverInterface::assume(lit);
}

bool NaSolverInterface::assume(TheoryEq* eq) {
  confirmed_ = false;
  return zelk::NaSolverInterface::assume(eq);
}

void NaSolverInterface::cancel_until(int level) {
  confirmed_ = false;
  zelk::NaSolverInterface::cancel_until(level);
}

bool NaSolverInterface::check(bool approx) {
  confirmed_ = false;
  goal_asserted_ = false;
  const bool r = zelk::NaSolverInterface::check(approx);
  // Transcendental terms stand unconstrained in the auxiliary solver, whose
  // problem is then no restriction of this one.
  confirmed_ = goal_asserted_ && zelk::NaSolverInterface::satenv_answered_sat() &&
               !get_nta().needed();
  if (!approx && search_ != nullptr && has_lemmas()) {
    if (++refinement_rounds_ > kMaxRefinementRounds) throw ObjectiveValuesTooLong();
  }
  return r;
}

bool NaSolverInterface::satenv_answered_sat() const {
  return confirmed_ && zelk::NaSolverInterface::satenv_answered_sat();
}

bool NaSolverInterface::optimization_store_optimum() {
  if (search_ == nullptr) return false;
  if (satenv_answered_sat()) {
    auto* inner = dynamic_cast<LaOptSearch*>(inner_search_);
    if (inner == nullptr) return false;
    la::DNumber v = inner->get_opt_value();
    search_->candidate_optimum_store(v, LaOptSearch::na_value);
    return true;
  }
  if (search_->is_nested() || !search_->candidate_optimum_is_unbounded()) return false;
  const Term_* t = la()->get_model_value(search_->get_la_objective()->get_cost());
  if (t == nullptr) return false;
  search_->candidate_optimum_store(t, LaOptSearch::na_value);
  return true;
}

}  // namespace zelk::opt
