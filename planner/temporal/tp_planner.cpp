#include "planner/temporal/tp_planner.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/classical_action.hpp"
#include "planner/classical/to_dnf.hpp"
#include "planner/compilers/chain_steps.hpp"
#include "planner/compilers/temporally_aware_relaxer.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/plan.hpp"
#include "planner/temporal/temporal_state.hpp"
#include "planner/temporal/tp_heuristics.hpp"

namespace ruvex::tp {

std::span<const model::TransformationStep> TpPlanner::chain_steps() {
  static constexpr model::TransformationStep kSteps[] = {model::steps::kFlatten,
                                                         model::steps::kForall,
                                                         model::steps::kFreeVarParams,
                                                         model::steps::kTemporalUncertainty,
                                                         model::steps::kGroundActionsChecked,
                                                         model::steps::kSets,
                                                         model::steps::kContains,
                                                         model::steps::kEmptyConditions,
                                                         model::steps::kPartialOrder};
  return kSteps;
}

std::span<const model::ProblemRefusal> TpPlanner::chain_refusals() {
  static constexpr model::ProblemRefusal kRefusals[] = {model::steps::kNoContinuousChange,
                                                        model::steps::kNoProcesses,
                                                        model::steps::kNoIncreaseDecrease};
  return kRefusals;
}

TpPlanner::TpPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> given,
                     CustomHeuristic custom)
    : Planner(env, std::move(given)), custom_heuristic(std::move(custom)) {
  apply_transformers();
  for (const auto& [name, action] : problem->get_actions()) actions.insert(action);
}

TpPlanner::~TpPlanner() = default;

void TpPlanner::apply_transformers() {
  Planner::apply(chain_steps(), chain_refusals(), static_cast<bool>(custom_heuristic));
}

void TpPlanner::initialize_heuristic() {
  heuristics.clear();
  model::ExpressionFactory& ef = env_.expression_factory;
  const auto& listed = env_.configuration.options().ftp_heuristic;
  const std::unordered_set<std::string> names(listed.begin(), listed.end());
  auto named = [&](const char* name) { return names.count(name) != 0; };

  if (custom_heuristic)
    heuristics.push_back(std::make_shared<HCustom>(env_, interpretation, custom_heuristic));
  if (named("blind")) heuristics.push_back(nullptr);
  if (named("hsize")) heuristics.push_back(std::make_shared<HSize>(env_));
  const bool hadd = named("hadd"), hff = named("hff"), hmax = named("hmax"),
             hlandmarks = named("hlandmarks");
  if (!hadd && !hff && !hmax && !hlandmarks) return;

  // The relaxation lives only while the heuristics are built; they copy what
  // they keep of it.
  model::TemporallyAwareRelaxer relaxer(problem);
  std::shared_ptr<model::ProblemInstanceImpl> relaxed = relaxer.get_new_problem();
  const FreshFluentTable& tokens = relaxer.get_new_fluent();

  const std::vector<Node*> goals = relaxed_goals(env_, *relaxed, tokens);
  std::vector<ClassicalAction> classical;
  classical.reserve(relaxed->get_actions().size());
  for (const auto& [name, action] : relaxed->get_actions()) classical.emplace_back(relaxed, action);
  auto goal_dnf = [&] { return model::ToDNF(env_)(ef.make_and(goals)); };

  if (hadd || hff) {
    const DnfList dnf = goal_dnf();
    // Keep the actions all of whose stages are reachable from the initial
    // state and one of whose stages can contribute to the goal. Nothing is
    // reachable without an initial state; an action the relaxation made no
    // stage for is dropped.
    std::unique_ptr<SearchState> s0(_initial_state());
    actions.clear();
    std::shared_ptr<HAdd> pruning;
    HAdd::Task task;
    if (s0) {
      pruning = std::make_shared<HAdd>(env_, tokens, interpretation, dnf, classical);
      (*pruning)(*s0, true);
      const auto& reachable = pruning->reachable();
      // A timed condition before the end needs its fluents made as a goal
      // does: the actions that make them are kept too. So does the duration
      // of a kept action, read in the state it starts in, which the
      // relaxation does not see: the closure grows until no kept action
      // adds a duration.
      std::vector<Node*> reads = relaxed_conditions(env_, *relaxed);
      model::CheckContainsWalker mentions_duration(env_, model::ExpressionKind::DURATION_ANCHOR);
      std::unordered_set<const model::ActionImpl*> durations_read;
      const auto& stages = relaxer.get_new_action();
      for (bool grown = true; grown;) {
        grown = false;
        actions.clear();
        const auto useful = pruning->useful_actions(reads);
        for (const auto& [name, action] : problem->get_actions()) {
          auto it = stages.find(action);
          if (it == stages.end() || it->second.empty()) continue;
          bool contributes = false, reached = true;
          for (const auto& stage : it->second) {
            contributes = contributes || useful.count(stage) != 0;
            reached = reached && reachable.count(stage) != 0;
          }
          if (!contributes || !reached) continue;
          actions.insert(action);
          if (!durations_read.insert(action.get()).second) continue;
          for (Node* e : action->get_expressions()) {
            if (!mentions_duration(e)) continue;
            reads.push_back(e);
            grown = true;
          }
        }
      }
      // The search opens only these actions: the heuristics evaluate over
      // the part of the relaxation that can change their values.
      task = HAdd::evaluation_task(env_, tokens, classical, dnf, reachable,
                                   HAdd::ActionSet(actions.begin(), actions.end()));
    }
    // Where nothing is left out, the additive heuristic that pruned serves.
    const bool whole =
        !s0 || task.stages.empty() ||
        (task.stages.size() == classical.size() &&
         std::equal(dnf.begin(), dnf.end(), task.goal.begin(), task.goal.end(),
                    [](const auto& a, const auto& b) { return a.size() == b.size(); }));
    const std::vector<ClassicalAction>& used_stages = whole ? classical : task.stages;
    const DnfList& used_goal = whole ? dnf : task.goal;
    if (hff)
      heuristics.push_back(
          std::make_shared<HFF>(env_, tokens, interpretation, used_goal, used_stages));
    if (hadd)
      heuristics.push_back(whole && pruning ? pruning
                                            : std::make_shared<HAdd>(env_, tokens, interpretation,
                                                                     used_goal, used_stages));
  }
  if (hlandmarks) {
    // The landmarks are found from the initial state; without one the search
    // ends before any state is evaluated, and the heuristic is left out.
    if (SearchState* s0 = _initial_state())
      heuristics.push_back(
          std::make_shared<HLandmarks>(env_, tokens, interpretation, goal_dnf(), classical, s0));
  }
  if (hmax)
    heuristics.push_back(std::make_shared<HMax>(env_, tokens, interpretation, goals, classical));
}

bool TpPlanner::set_heuristics(SearchState* state) {
  if (heuristics.empty()) {
    state->set_f(state->g(), 0);
    return true;
  }
  for (std::size_t i = 0; i < heuristics.size(); ++i) {
    if (!heuristics[i]) {
      state->set_f(state->g(), i);
      continue;
    }
    const double v = (*heuristics[i])(*state);
    if (v == -1.0) {
      delete state;
      return false;
    }
    const double w = heuristics[i]->weight();
    state->set_f((1 - w) * state->g() + w * v, i);
  }
  return true;
}

std::shared_ptr<Plan> TpPlanner::solve() {
  initialize_heuristic();
  const bool weak_equality = env_.configuration.options().weak_equality;
  std::shared_ptr<Plan> plan = _solve(weak_equality);
  if (weak_equality && !plan) {
    if (static_cast<int>(LogLevel::INFO) <= Log::reporting_level_) {
      Log line(LogLevel::INFO);
      line.stream() << "Weak Equality detected unsolvability. Resorting to tree-search!";
    }
    plan = _solve(false);
  }
  return plan;
}

}  // namespace ruvex::tp
