#include "planner/compilers/chain_steps.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/compilers/contains_compiler.hpp"
#include "planner/compilers/empty_conditions_compiler.hpp"
#include "planner/compilers/forall_compiler.hpp"
#include "planner/compilers/free_var_params_compiler.hpp"
#include "planner/compilers/intermediate_effects_compiler.hpp"
#include "planner/compilers/partial_order_compiler.hpp"
#include "planner/compilers/set_compiler.hpp"
#include "planner/compilers/temporal_uncertainty_compiler.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/transformations/flattener.hpp"
#include "planner/transformations/grounder.hpp"

namespace ruvex::model::steps {

bool needs_flattening(const ProblemInstanceImpl& problem) { return !problem.is_flat(); }
bool has_forall(const ProblemInstanceImpl& problem) { return problem.has_forall(); }
bool has_temporal_uncertainty(const ProblemInstanceImpl& problem) {
  return problem.has_temporal_uncertainty();
}
bool has_intermediate_effects(const ProblemInstanceImpl& problem) {
  return problem.has_intermediate_effects();
}
bool has_lifted_actions(const ProblemInstanceImpl& problem) { return !problem.is_ground(true); }
bool has_lifted_parts(const ProblemInstanceImpl& problem) { return !problem.is_ground(false); }
bool has_sets(const ProblemInstanceImpl& problem) { return problem.has_sets(); }
bool has_sets_and_lifted_actions(const ProblemInstanceImpl& problem) {
  return problem.has_sets() && !problem.is_ground(true);
}
bool has_continuous_change(const ProblemInstanceImpl& problem) {
  return problem.has_continuous_change();
}
bool has_processes(const ProblemInstanceImpl& problem) { return problem.has_processes(); }
bool has_contains(const ProblemInstanceImpl& problem) { return problem.has_contains(); }
bool has_increase_or_decrease(const ProblemInstanceImpl& problem) {
  CheckContainsWalker increase(problem.environment(), ExpressionKind::INCREASE);
  CheckContainsWalker decrease(problem.environment(), ExpressionKind::DECREASE);
  auto any = [&](const ExpressionScope& scope) {
    for (Node* e : scope.get_expressions())
      if (increase(e) || decrease(e)) return true;
    return false;
  };
  if (any(problem)) return true;
  for (const auto& [name, action] : problem.get_actions())
    if (any(*action)) return true;
  return false;
}

std::shared_ptr<BasicTransformer> flattener(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<Flattener>(std::move(problem));
}
std::shared_ptr<BasicTransformer> forall_compiler(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<ForallCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> free_var_params_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<FreeVarParamsCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> temporal_uncertainty_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<TemporalUncertaintyCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> intermediate_effects_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  rational epsilon =
      rational_from_string(problem->environment().configuration.options().plan_epsilon);
  return std::make_shared<IntermediateEffectsCompiler>(std::move(problem), std::move(epsilon));
}
std::shared_ptr<BasicTransformer> action_grounder(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<Grounder>(std::move(problem), false, true);
}
std::shared_ptr<BasicTransformer> reachable_action_grounder(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<Grounder>(std::move(problem), false, true, false, true);
}
std::shared_ptr<BasicTransformer> full_grounder(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<Grounder>(std::move(problem), true, true);
}
std::shared_ptr<BasicTransformer> set_compiler(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<SetCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> contains_compiler(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<ContainsCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> empty_conditions_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<EmptyConditionsCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> partial_order_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<PartialOrderCompiler>(std::move(problem));
}

std::shared_ptr<BasicTransformer> checked_action_grounder(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  const bool prune =
      !problem->environment().configuration.options().disable_prune_actions;
  auto grounder = std::make_shared<Grounder>(std::move(problem), false, prune, true);
  if (!grounder->get_new_problem()->is_ground(true))
    throw InternalError("Not able to ground the problem!");
  return grounder;
}

}  // namespace ruvex::model::steps
