#include "planner/classical/iw_planner.hpp"

#include "planner/capi/environment.hpp"
#include "planner/capi/log.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/compilers/forall_compiler.hpp"
#include "planner/compilers/temporal_uncertainty_compiler.hpp"
#include "planner/expressions/errors.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/plan.hpp"
#include "planner/transformations/flattener.hpp"
#include "planner/transformations/grounder.hpp"

namespace ruvex::iw {

IWPlanner::IWPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> prob)
    : Planner(env, std::move(prob)) {
  if (!problem->is_flat()) apply(std::make_shared<model::Flattener>(problem));
  if (problem->has_forall()) apply(std::make_shared<model::ForallCompiler>(problem));
  if (problem->has_temporal_uncertainty())
    apply(std::make_shared<model::TemporalUncertaintyCompiler>(problem));
  if (!problem->is_ground(true)) apply(std::make_shared<model::Grounder>(problem, false, true));
  if (problem->has_continuous_change()) throw InternalError("Continuous change is not supported!");
  if (problem->has_processes()) throw InternalError("Processes are not supported!");
}

IWPlanner::~IWPlanner() = default;

std::shared_ptr<Plan> IWPlanner::solve() {
  const std::size_t n = problem->all_ground_fluents(false).size();
  for (std::size_t w = 1; w <= n; ++w) {
    if (static_cast<int>(LogLevel::INFO) <= Log::reporting_level_)
      Log(LogLevel::INFO).stream() << "Start IW(" << w << ")";
    std::shared_ptr<Plan> plan;
    {
      ruzidoz::RUzidozPlanner planner(env_, problem, w, {});
      plan = planner.solve();
    }
    if (plan) return map_back(plan);
  }
  return nullptr;
}

}  // namespace ruvex::iw
