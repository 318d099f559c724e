/*
 * Searches with growing novelty width by running a fresh best-first planner per width. The
 * constructor applies the first transformation steps; solve() adds the inner planner's steps to
 * the same chain, so one map_back() call undoes both. The first inner planner compiles the task
 * and the later ones reuse it.
 */
#include "planner/classical/iw_planner.hpp"

#include <memory>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/compilers/chain_steps.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/plan.hpp"

namespace ruvex::iw {

namespace {

// clang-format off
constexpr model::TransformationStep kIWSteps[] = {
    model::steps::kFlatten, model::steps::kForall, model::steps::kTemporalUncertainty,
    model::steps::kGroundReachableActions};
// clang-format on

}  // namespace

IWPlanner::IWPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> prob)
    : Planner(env, std::move(prob)) {
  apply(kIWSteps, model::steps::kClassicalRefusals);
}

IWPlanner::~IWPlanner() = default;

std::shared_ptr<Plan> IWPlanner::solve() {
  // Counted before the inner planner's steps are applied. With no ground fluents the loop is
  // skipped and the result is null.
  const std::size_t n = problem->all_ground_fluents(false).size();
  using CustomHeuristic = ruzidoz::RUzidozPlanner::CustomHeuristic;
  std::shared_ptr<const ruzidoz::RUzidozPlanner::PreparedTask> task;
  for (std::size_t w = 1; w <= n; ++w) {
    if (static_cast<int>(LogLevel::INFO) <= Log::reporting_level_)
      Log(LogLevel::INFO).stream() << "Start IW(" << w << ")";
    // The best-first planner's own chain and its compiled task, once for
    // every width.
    if (w == 1) apply(ruzidoz::RUzidozPlanner::chain_steps(), model::steps::kClassicalRefusals);
    std::shared_ptr<Plan> plan;
    {
      // Without a task yet, the final true tells the inner planner that its chain is already
      // applied, so the steps don't run twice.
      auto planner = task ? std::make_unique<ruzidoz::RUzidozPlanner>(env_, problem, w,
                                                                      CustomHeuristic{}, task)
                          : std::make_unique<ruzidoz::RUzidozPlanner>(env_, problem, w,
                                                                      CustomHeuristic{}, true);
      task = planner->prepared_task();
      plan = planner->solve();
    }
    if (plan) return map_back(plan);
  }
  return nullptr;
}

}  // namespace ruvex::iw
