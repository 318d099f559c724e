// Turning a goal state of the forward temporal search into a time-triggered
// plan, directly or after a deordered replay of its path.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/temporal/ftp_planner.hpp"

namespace ruvex::tp::ftp {

namespace {

// time(from) - time(to) <= w in exact numbers; from and to index the points.
struct ExactArc {
  std::uint32_t from;
  std::uint32_t to;
  rational w;
};

std::uint64_t pair_key(std::uint32_t from, std::uint32_t to) {
  return (std::uint64_t{from} << 32) | to;
}

const rational& exact_separation() {
  static const rational separation(integer(1), integer(100));
  return separation;
}

// The weight of `from`'s first constraint on `to` in the network, if any.
const double* weight_between(const EventNetwork& tn, std::uint32_t from, std::uint32_t to) {
  for (const auto* n = tn.constraints_of(from); n != nullptr; n = n->next)
    if (n->target == to) return &n->value;
  return nullptr;
}

}  // namespace

FtpPlanner::WeightKey FtpPlanner::weight_key(const Opening& o, const DurationBounds& b) {
  return {&o, std::bit_cast<std::uint64_t>(b.lower_weight()),
          b.has_upper ? std::bit_cast<std::uint64_t>(b.upper_weight()) : ~std::uint64_t{0}};
}

std::vector<std::pair<std::uint32_t, rational>> FtpPlanner::exact_times(const EventNetwork& tn) {
  // The points by increasing id, each with its key and its double time.
  std::vector<std::uint32_t> ids;
  std::vector<EventInstance> keys;
  std::vector<double> rough;
  for (const auto& [id, time] : tn.times()) {
    const EventInstance* key = tn_interpreter_.key_of(id);
    if (key == nullptr) throw InternalError("A point of FTP's network has no event");
    ids.push_back(id);
    keys.push_back(*key);
    rough.push_back(time);
  }
  auto index_of = [&](std::uint32_t id) {
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id)
      throw InternalError("FTP's network constrains a point it does not hold");
    return static_cast<std::uint32_t>(it - ids.begin());
  };
  auto id_of = [&](const EventInstance& key) {
    const std::uint32_t id = tn_interpreter_.find(key);
    if (id == EventInterpreter::kNoId) throw InternalError("FTP's network lacks an anchor point");
    return id;
  };

  // What the search asserted from the problem (offsets, durations, the gap
  // before the plan's end) is rebuilt here exactly; the network's own
  // weights for it are remembered, so that its other constraints, the order
  // the search chose, can be told apart.
  std::vector<ExactArc> arcs;
  std::unordered_map<std::uint64_t, double> asserted;
  auto fixed = [&](std::uint32_t from_id, std::uint32_t to_id, double w, const rational& exact) {
    const std::uint32_t from = index_of(from_id);
    const std::uint32_t to = index_of(to_id);
    asserted.emplace(pair_key(from, to), w);
    arcs.push_back({from, to, exact});
  };
  // The instance lies at its offset from its anchor (counted back from an
  // end).
  auto pin = [&](std::uint32_t anchor, std::uint32_t id, const EventInfo& inf) {
    if (inf.from_start) {
      fixed(anchor, id, -inf.offset_value, -inf.offset);
      fixed(id, anchor, inf.offset_value, inf.offset);
    } else {
      fixed(id, anchor, -inf.offset_value, -inf.offset);
      fixed(anchor, id, inf.offset_value, inf.offset);
    }
  };
  const rational end_gap = -(rational(1) + exact_separation());

  // The start instances of each action by instance number: an opening
  // numbers its start, its end and then its pending instances in a row, so
  // an instance belongs to the latest start of its action numbered before it.
  std::unordered_map<const model::ActionImpl*, std::vector<std::pair<unsigned long, std::uint32_t>>>
      starts;
  for (std::size_t k = 0; k < ids.size(); ++k)
    if (keys[k].first->kind() == EventKind::START_ACTION)
      starts[keys[k].first->action().get()].emplace_back(keys[k].second, ids[k]);
  for (auto& [action, list] : starts) std::sort(list.begin(), list.end());

  for (std::size_t k = 0; k < ids.size(); ++k) {
    const auto& [e, number] = keys[k];
    const std::uint32_t id = ids[k];
    const EventKind kind = e->kind();
    if (kind == EventKind::START_PLAN) {
      // The least end of a plan, where the search set one.
      const std::uint32_t end_id = tn_interpreter_.find({end_plan_event_, 0});
      if (end_id != EventInterpreter::kNoId) {
        const double* w = weight_between(tn, id, end_id);
        if (w != nullptr && *w == kEndGap) fixed(id, end_id, kEndGap, end_gap);
      }
    }
    if (kind == EventKind::START_PLAN || kind == EventKind::END_PLAN ||
        kind == EventKind::END_ACTION)
      continue;
    const EventInfo& inf = info(e);
    if (kind == EventKind::START_ACTION) {
      const std::uint32_t end_id = id_of({action_start_end_.at(e->action()).second, number + 1});
      fixed(end_id, id_of({end_plan_event_, 0}), kEndGap, end_gap);
      const Opening& o = opening(e->action());
      ExactBounds exact = o.exact;
      if (!o.bounds_known && o.constraints != nullptr) {
        // Bounds evaluated at this opening: found by the weights they left.
        const double* lower = weight_between(tn, id, end_id);
        const double* upper = weight_between(tn, end_id, id);
        if (lower == nullptr) throw InternalError("FTP's network lacks an action's duration");
        const WeightKey key{
            &o, std::bit_cast<std::uint64_t>(*lower),
            upper != nullptr ? std::bit_cast<std::uint64_t>(*upper) : ~std::uint64_t{0}};
        auto found = evaluated_bounds_.find(key);
        if (found == evaluated_bounds_.end())
          throw InternalError("FTP's network holds a duration it never evaluated");
        if (found->second.second)
          throw InvalidParameterError("FTP cannot give the exact duration of a step of ")
              << e->action()->name()
              << ": durations that differ, evaluated in different states, are one and the same "
                 "number in the search's double precision";
        exact = found->second.first;
      }
      const DurationBounds doubles = to_doubles(exact.first, exact.second);
      rational lower = exact.first.value;
      if (exact.first.strict) lower += exact_separation();
      fixed(id, end_id, doubles.lower_weight(), -lower);
      if (doubles.has_upper) {
        rational upper = exact.second.value;
        if (exact.second.strict) upper -= exact_separation();
        fixed(end_id, id, doubles.upper_weight(), upper);
      }
      continue;
    }
    if (inf.owner == nullptr) {
      pin(id_of({inf.from_start ? start_plan_event_ : end_plan_event_, 0}), id, inf);
      if (inf.from_start && kind == EventKind::EFFECT)
        fixed(id, id_of({end_plan_event_, 0}), kEndGap, end_gap);
      continue;
    }
    const auto& list = starts[inf.owner];
    auto after =
        std::lower_bound(list.begin(), list.end(), std::make_pair(number, std::uint32_t{0}));
    if (after == list.begin())
      throw InternalError("An action's event has no start in FTP's network");
    const auto& [start_number, start_id] = *std::prev(after);
    pin(inf.from_start ? start_id
                       : id_of({action_start_end_.at(e->action()).second, start_number + 1}),
        id, inf);
  }

  // Every other constraint orders two instances: after (0) or strictly after
  // (the separation).
  for (std::uint32_t x = 0; x < ids.size(); ++x) {
    for (const auto* n = tn.constraints_of(ids[x]); n != nullptr; n = n->next) {
      const std::uint32_t y = index_of(n->target);
      auto known = asserted.find(pair_key(x, y));
      if (known != asserted.end() && known->second == n->value) continue;
      if (n->value == 0.0)
        arcs.push_back({x, y, rational(0)});
      else if (n->value == -kSeparation)
        arcs.push_back({x, y, -exact_separation()});
      else
        throw InternalError("FTP's network holds a constraint of no known origin: ") << n->value;
    }
  }

  // The earliest schedule: time(to) >= time(from) - w for every arc, every
  // time at least 0, by relaxing arcs from the points whose time rose. A
  // point raised more often than there are points lies on a cycle that no
  // schedule satisfies. Points are first taken in the order of their double
  // times, which nearly every arc follows: most are raised once.
  const std::size_t size = ids.size();
  std::vector<std::uint32_t> first(size + 1, 0);
  for (const ExactArc& arc : arcs) ++first[arc.from + 1];
  for (std::size_t i = 0; i < size; ++i) first[i + 1] += first[i];
  std::vector<std::uint32_t> order(arcs.size());
  {
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::uint32_t i = 0; i < arcs.size(); ++i) order[next[arcs[i].from]++] = i;
  }
  std::vector<rational> time(size, rational(0));
  std::deque<std::uint32_t> queue;
  std::vector<unsigned char> queued(size, 1);
  std::vector<std::size_t> raised(size, 0);
  {
    std::vector<std::uint32_t> by_time(size);
    for (std::uint32_t x = 0; x < size; ++x) by_time[x] = x;
    std::stable_sort(by_time.begin(), by_time.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rough[a] < rough[b]; });
    queue.assign(by_time.begin(), by_time.end());
  }
  while (!queue.empty()) {
    const std::uint32_t u = queue.front();
    queue.pop_front();
    queued[u] = 0;
    for (std::uint32_t i = first[u]; i < first[u + 1]; ++i) {
      const ExactArc& arc = arcs[order[i]];
      rational t = time[u] - arc.w;
      if (!(t > time[arc.to])) continue;
      time[arc.to] = std::move(t);
      if (++raised[arc.to] > size)
        throw TemporalNetworkIsUnsat(
            "The plan FTP found has no schedule in exact time: its temporal constraints are met "
            "only within the rounding of the search's double-precision times");
      if (!queued[arc.to]) {
        queued[arc.to] = 1;
        queue.push_back(arc.to);
      }
    }
  }
  std::vector<std::pair<std::uint32_t, rational>> result;
  result.reserve(size);
  for (std::size_t x = 0; x < size; ++x) result.emplace_back(ids[x], std::move(time[x]));
  return result;
}

std::shared_ptr<TimeTriggeredPlan> FtpPlanner::plan_of(const SearchState& state) {
  const EventNetwork& tn = state.tn();
  if (!tn.consistent) throw TemporalNetworkIsUnsat("");
  auto plan = std::make_shared<TimeTriggeredPlan>(env_);
  // Times and durations exact: the network's doubles only found the order.
  const std::vector<std::pair<std::uint32_t, rational>> times = exact_times(tn);
  auto time_of = [&](std::uint32_t id) -> const rational& {
    auto it = std::lower_bound(times.begin(), times.end(), id,
                               [](const auto& entry, std::uint32_t x) { return entry.first < x; });
    if (it == times.end() || it->first != id) throw InternalError("");
    return it->second;
  };
  // Points by increasing id: steps that share a start time keep the order
  // in which their actions were opened.
  for (const auto& [id, start] : times) {
    const EventInstance key = tn_interpreter_.keys[id];
    Event* e = key.first;
    if (e->kind() != EventKind::START_ACTION) continue;
    Event* end_event = action_start_end_.at(e->action()).second;
    const std::uint32_t end_id = tn_interpreter_.find({end_event, key.second + 1});
    if (end_id == EventInterpreter::kNoId) throw InternalError("");
    plan->add_step(std::make_shared<TimeTriggeredStep>(start, e->action(), std::vector<Node*>{},
                                                       time_of(end_id) - start, nullptr, nullptr));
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
