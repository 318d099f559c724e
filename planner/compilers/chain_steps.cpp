#include "planner/compilers/chain_steps.hpp"

#include "planner/compilers/forall_compiler.hpp"
#include "planner/compilers/free_var_params_compiler.hpp"
#include "planner/compilers/set_compiler.hpp"
#include "planner/compilers/temporal_uncertainty_compiler.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/transformations/flattener.hpp"
#include "planner/transformations/grounder.hpp"

namespace ruvex::model::steps {

bool needs_flattening(const ProblemInstanceImpl& problem) { return !problem.is_flat(); }
bool has_forall(const ProblemInstanceImpl& problem) { return problem.has_forall(); }
bool has_temporal_uncertainty(const ProblemInstanceImpl& problem) {
  return problem.has_temporal_uncertainty();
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
std::shared_ptr<BasicTransformer> action_grounder(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<Grounder>(std::move(problem), false, true);
}
std::shared_ptr<BasicTransformer> full_grounder(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<Grounder>(std::move(problem), true, true);
}
std::shared_ptr<BasicTransformer> set_compiler(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<SetCompiler>(std::move(problem));
}

}  // namespace ruvex::model::steps
