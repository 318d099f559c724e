// Turning a goal state of the forward temporal search into a time-triggered
// plan, directly or after a deordered replay of its path.
#include <deque>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/temporal/ftp_planner.hpp"

namespace ruvex::tp::ftp {

std::shared_ptr<TimeTriggeredPlan> FtpPlanner::plan_of(const SearchState& state) {
  const EventNetwork& tn = state.tn();
  if (!tn.consistent) throw TemporalNetworkIsUnsat("");
  auto plan = std::make_shared<TimeTriggeredPlan>(env_);
  // Points by increasing id: steps that share a start time keep the order
  // in which their actions were opened.
  for (const auto& [id, time] : tn.times()) {
    const EventInstance* key = tn_interpreter_.key_of(id);
    if (key == nullptr) throw InternalError("");
    Event* e = key->first;
    if (e->kind() != EventKind::START_ACTION) continue;
    Event* end_event = action_start_end_.at(e->action()).second;
    const rational start(time);
    const rational end(
        tn.get_min_makespan_solution_value(tn_interpreter_, {end_event, key->second + 1}));
    plan->add_step(std::make_shared<TimeTriggeredStep>(start, e->action(), std::vector<Node*>{},
                                                       end - start, nullptr, nullptr));
  }
  return plan;
}

std::shared_ptr<Plan> FtpPlanner::build_plan(const SearchState& goal) {
  return map_back(plan_of(goal));
}

std::shared_ptr<TimeTriggeredPlan> FtpPlanner::get_plan_from_event_list(
    const std::vector<Event*>& events) {
  model::ExpressionFreeVars walker(env_);
  StatePtr s = initial_state();
  if (!s) return nullptr;
  const auto& by_name = problem->get_actions();
  for (Event* e : events) {
    StatePtr next;
    if (e->kind() == EventKind::START_ACTION) {
      next = get_new_state(*s, by_name.at(e->action()->name()), walker, false);
    } else if (e->action()) {
      const std::string& name = e->action()->name();
      const EventInstance* front = nullptr;
      for (const auto& l : s->todo()) {
        if (!l.empty() && l.front().first->action() && l.front().first->action()->name() == name) {
          front = &l.front();
          break;
        }
      }
      if (front == nullptr) continue;
      next = get_new_state(*s, *front, walker, false);
    } else {
      if (s->todo().empty() || s->todo().front().empty()) return nullptr;
      next = get_new_state(*s, s->todo().front().front(), walker, false);
    }
    // A refused step ends the replay.
    if (!next) return nullptr;
    s = std::move(next);
  }
  if (!s->todo().empty()) {
    const auto first = s->todo().front();
    const std::vector<EventInstance> rest(first.begin(), first.end());
    for (const EventInstance& instance : rest) {
      StatePtr next = get_new_state(*s, instance, walker, false);
      if (!next) return nullptr;
      s = std::move(next);
    }
  }
  // A replay that does not end where the search did has no plan to give.
  if (!s->goal_eval()) return nullptr;
  return plan_of(*s);
}

std::shared_ptr<Plan> FtpPlanner::build_plan_with_deordering(const SearchState& goal) {
  if (env_.configuration.options().ftp_deordering) return build_plan(goal);
  std::deque<Event*> events;
  for (auto node = goal.path(); node; node = node->parent())
    events.push_front(node->event_instance().first);
  std::shared_ptr<TimeTriggeredPlan> plan;
  {
    // The replay runs sequentially and with deordering, whatever the search
    // used; both options are put back however the replay ends.
    PlannerOptions& options = env_.configuration.options();
    const BooleanOptionScope sequential(options.simultaneity, false);
    const BooleanOptionScope deordered(options.ftp_deordering, true);
    plan = get_plan_from_event_list(std::vector<Event*>(events.begin(), events.end()));
  }
  if (!plan) plan = plan_of(goal);
  return map_back(plan);
}

}  // namespace ruvex::tp::ftp
