// The transitions of the forward temporal search: the initial state,
// applying a pending event instance and opening actions.
#include <algorithm>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/compilers/duration_bounds.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "planner/temporal/ftp_planner.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex::tp::ftp {

StatePtr FtpPlanner::initial_state() {
  if (timed_effects_conflict_) return nullptr;
  model::ExpressionFactory& ef = env_.expression_factory;
  auto s = std::make_unique<SearchState>(interpretation.size(),
                                         std::max<std::size_t>(1, heuristics.size()));
  {
    ExpressionEvaluator evaluator(env_, interpretation, *s);
    for (Node* x : problem->get_expressions()) {
      auto effect = get_effect(ef, x, nullptr);
      if (!effect) continue;
      if (!ef.is_start_anchor(effect->timing) && !ef.is_zero(evaluator(effect->timing))) continue;
      Node* value = evaluator(effect->value);
      s->set_value(interpretation, ef.make_fluent_reference(effect->fluent, effect->arguments),
                   value);
    }
  }

  EventNetwork& tn = s->tn();
  const EventInstance start{start_plan_event_, 0};
  const EventInstance end{end_plan_event_, 0};
  std::vector<EventInstance> at_start;
  bool timed_condition = false;
  for (Event* e : start_global_events_) {
    const EventInfo& inf = info(e);
    if (inf.at_zero && e->kind() == EventKind::CONDITION &&
        (!inf.durative || e->is_start_durative())) {
      if (!holds(*s, *inf.condition)) return nullptr;
      if (inf.durative) s->add_active_conditions(e);
      continue;
    }
    const EventInstance instance{e, s->fresh_id()};
    at_start.push_back(instance);
    constrain(tn, start, instance, -inf.offset_value);
    constrain(tn, instance, start, inf.offset_value);
    // The plan ends after the problem's own timed effects, as it ends after
    // its actions: a goal at the end reads what they assigned, as the
    // validator and the SMT planner read it.
    if (e->kind() == EventKind::EFFECT) constrain(tn, instance, end, kEndGap);
    if (e->kind() == EventKind::CONDITION) timed_condition = true;
  }
  // The plan ends one unit after its last event, as the validator reads it,
  // so at 1 at the earliest, a plan of no step included. Left free, the end
  // of such a plan could fall before the problem's window [start + 1, end]
  // opens: a state whose end events can never follow that opening, which
  // the search then takes for every state with its values waiting for the
  // end. Only the problem's timed conditions can tell that end apart.
  if (timed_condition) constrain(tn, start, end, kEndGap);
  if (!at_start.empty()) s->insert_in_todo(at_start);
  std::vector<EventInstance> at_end;
  for (Event* e : end_global_events_) {
    const EventInfo& inf = info(e);
    const EventInstance instance{e, s->fresh_id()};
    at_end.push_back(instance);
    constrain(tn, instance, end, -inf.offset_value);
    constrain(tn, end, instance, inf.offset_value);
  }
  if (!at_end.empty()) s->insert_in_todo(at_end);
  return s;
}

tp::SearchState* FtpPlanner::_initial_state() { return initial_state().release(); }

bool FtpPlanner::is_applicable(const SearchState& state, const ActionPtr& action) {
  return applicable(state, opening(action));
}

bool FtpPlanner::applicable(const SearchState& state, const Opening& o) const {
  for (const CompiledCondition& c : o.checks)
    if (!holds(state, c)) return false;
  return true;
}

CandidateIndex FtpPlanner::opening_index(
    const std::vector<std::pair<ActionPtr, const Opening*>>& candidates,
    const SearchState& initial) const {
  std::vector<std::optional<SlotConjunction>> watched;
  watched.reserve(candidates.size());
  std::vector<const SlotConjunction*> lists;
  lists.reserve(candidates.size());
  for (const auto& [action, o] : candidates) {
    watched.push_back(watchable_conjunction(o->checks, initial));
    lists.push_back(watched.back() ? &*watched.back() : nullptr);
  }
  return CandidateIndex(lists);
}

bool FtpPlanner::active_conditions_hold(const SearchState& state) const {
  for (Event* opening : state.active_conditions())
    if (!holds(state, *info(opening).condition)) return false;
  return true;
}

std::vector<Node*> FtpPlanner::simulate(const SearchState& state,
                                        const model::SimulatedEffectImpl& effect) const {
  const auto& function = effect.function();
  if (!function) throw InternalError("A simulated effect has no function");
  std::vector<Node*> values = function(&state, interpretation, std::vector<Node*>{});
  if (values.size() < effect.fluents().size())
    throw InternalError("A simulated effect returned fewer values than the fluents it sets");
  return values;
}

bool FtpPlanner::store_simulated(SearchState& state, const model::SimulatedEffectImpl& effect,
                                 const std::vector<Node*>& values) const {
  model::ExpressionFactory& ef = env_.expression_factory;
  const std::vector<Node*>& fluents = effect.fluents();
  for (std::size_t i = 0; i < fluents.size(); ++i) {
    if (!tp::check_bounds(env_, ef.get_fluent_from_reference(fluents[i]), values[i])) return false;
    state.override_value(interpretation, fluents[i], values[i]);
  }
  return true;
}

StatePtr FtpPlanner::check_and_apply(StatePtr s, Event* e) {
  // A refused state goes back to the spares: most transitions tried are.
  if (apply_checked(*s, e)) return s;
  recycle(std::move(s));
  return nullptr;
}

bool FtpPlanner::apply_checked(SearchState& state, Event* e) {
  SearchState* const s = &state;
  const EventInfo& inf = info(e);
  const EventKind kind = e->kind();
  if (kind == EventKind::CONDITION) {
    if (!inf.durative) return holds(*s, *inf.condition);
    if (s->is_active_condition(e)) {
      if (!holds(*s, *inf.condition)) return false;
      s->remove_from_active_conditions(e);
      return true;
    }
    // A window of the problem that the plan's end closes before it opens
    // holds no instant and asks nothing: its closing passes, and so does its
    // opening after it.
    if (empty_problem_window(*s, e)) return true;
    // The opening of an interval that excludes its first point is not checked.
    if (!inf.is_open && !holds(*s, *inf.condition)) return false;
    s->add_active_conditions(e);
    return true;
  }
  if (!active_conditions_hold(*s)) return false;
  if (kind == EventKind::EFFECT) {
    const auto& simulated = e->simulated_effect();
    // The simulated effect reads the state as it is before the effect.
    std::vector<Node*> values;
    if (simulated) values = simulate(*s, *simulated);
    const CompiledEffect& effect = *inf.effect;
    if (!(effect.is_open() ? tp::apply(env_, *s, effect.effect(), interpretation)
                           : effect.apply(*s)))
      return false;
    if (simulated && !store_simulated(*s, *simulated, values)) return false;
  } else if (kind == EventKind::SIMULATED_EFFECT) {
    const model::SimulatedEffectImpl& simulated = *e->simulated_effect();
    if (!store_simulated(*s, simulated, simulate(*s, simulated))) return false;
  }
  if (!active_conditions_hold(*s)) return false;
  return true;
}

StatePtr FtpPlanner::copy_state_but_values(const SearchState& state) {
  if (spare_states_.empty()) return std::make_unique<SearchState>(state);
  StatePtr s = std::move(spare_states_.back());
  spare_states_.pop_back();
  s->assign_but_values(state, std::max<std::size_t>(1, heuristics.size()));
  return s;
}

StatePtr FtpPlanner::successor_state(const SearchState& parent, const Event* applied) {
  if (spare_states_.empty()) return std::make_unique<SearchState>(parent, applied);
  StatePtr s = std::move(spare_states_.back());
  spare_states_.pop_back();
  s->assign_successor(parent, applied);
  return s;
}

void FtpPlanner::recycle(StatePtr state) {
  // A few are enough: a successor is made and queued before the next one.
  constexpr std::size_t kSpare = 16;
  if (state && spare_states_.size() < kSpare) spare_states_.push_back(std::move(state));
}

StatePtr FtpPlanner::evaluate(StatePtr state) {
  // set_heuristics deletes a dead end itself, but not a state whose
  // heuristic raised.
  SearchState* raw = state.release();
  try {
    if (!set_heuristics(raw)) return nullptr;
  } catch (...) {
    delete raw;
    throw;
  }
  return StatePtr(raw);
}

StatePtr FtpPlanner::get_new_state(const SearchState& state, const EventInstance& instance,
                                   model::ExpressionFreeVars& walker, bool heuristics) {
  return successor(state, instance, walker, heuristics,
                   env_.configuration.options().simultaneity,
                   env_.configuration.options().ftp_deordering);
}

std::optional<EventInstance> FtpPlanner::pending_instance(const SearchState& state,
                                                           const Event* e) const {
  for (const auto& list : state.todo())
    for (const EventInstance& p : list)
      if (p.first == e) return p;
  return std::nullopt;
}

bool FtpPlanner::empty_problem_window(const SearchState& state, const Event* e) const {
  const EventInfo& inf = info(e);
  if (inf.owner != nullptr || !inf.durative ||
      env_.expression_factory.is_contains(e->expression()->children[0]))
    return false;
  if (const Event* opening = e->start_time_point())
    return pending_instance(state, opening).has_value();
  // An opening whose closing is no longer pending: the closing went first.
  for (const auto& list : state.todo())
    for (const EventInstance& p : list)
      if (p.first->start_time_point() == e) return false;
  return true;
}

StatePtr FtpPlanner::successor(const SearchState& state, const EventInstance& instance,
                               model::ExpressionFreeVars& walker, bool heuristics,
                               bool simultaneity, bool deordering,
                               const std::vector<Node*>* values) {
  Event* e = instance.first;
  StatePtr s = successor_state(state, e);
  if (values != nullptr) s->assign_values(*values);
  // A problem's window closed before it opens is empty only when the closing
  // falls strictly before the opening: on one instant it is a point that
  // must hold.
  std::optional<EventInstance> later_opening;
  if (e->kind() == EventKind::CONDITION && e->start_time_point() != nullptr &&
      !state.is_active_condition(e) && empty_problem_window(*s, e))
    later_opening = pending_instance(*s, e->start_time_point());
  s = check_and_apply(std::move(s), e);
  if (!s) return nullptr;
  if (later_opening) constrain(s->tn(), instance, *later_opening, -kSeparation);
  constrain_applied(*s, instance, walker, deordering);
  if (!s->tn().consistent) {
    recycle(std::move(s));
    return nullptr;
  }
  s->add_to_path(instance);
  s->set_g(state.g() + 1);
  if (heuristics) {
    s = evaluate(std::move(s));
    if (!s) return nullptr;
  }
  if (simultaneity) {
    // The next event of the same owner at the same time node happens in
    // the same step.
    const model::ActionImpl* owner = info(e).owner;
    for (const auto& list : s->todo()) {
      if (list.empty() || info(list.front().first).owner != owner) continue;
      if (info(list.front().first).time_node == info(e).time_node) {
        const EventInstance next = list.front();
        StatePtr r = successor(*s, next, walker, heuristics, simultaneity, deordering);
        recycle(std::move(s));
        return r;
      }
      break;
    }
  }
  return s;
}

EventInstance FtpPlanner::add_action(SearchState& s, const ActionPtr& action) {
  return add_opening(s, opening(action), s);
}

EventInstance FtpPlanner::add_opening(SearchState& s, const Opening& o, const SearchState& values) {
  const EventInstance a{o.start, s.fresh_id()};
  const EventInstance z{o.end, s.fresh_id()};
  const EventInstance plan_end{end_plan_event_, 0};
  EventNetwork& tn = s.tn();
  constrain(tn, z, plan_end, kEndGap);

  DurationBounds bounds = o.bounds;
  if (!o.bounds_known && o.constraints != nullptr) {
    Bound<rational> lower{rational(0), false};
    Bound<rational> upper{rational(-1), false};
    ExpressionEvaluator evaluator(env_, interpretation, values);
    for (Node* d : *o.constraints)
      update_duration_bound(env_.expression_factory, evaluator(d), lower, upper);
    bounds = to_doubles(lower, upper);
    // The plan takes these bounds exactly: kept under what the network
    // will hold of them.
    auto [it, added] = evaluated_bounds_.try_emplace(weight_key(o, bounds),
                                                     ExactBounds{lower, upper}, false);
    auto same = [](const Bound<rational>& x, const Bound<rational>& y) {
      return x.value == y.value && x.strict == y.strict;
    };
    if (!added && !(same(it->second.first.first, lower) && same(it->second.first.second, upper)))
      it->second.second = true;
  }
  constrain(tn, a, z, bounds.lower_weight());
  if (bounds.has_upper) constrain(tn, z, a, bounds.upper_weight());

  std::vector<EventInstance>& pending = pending_scratch_;
  pending.clear();
  for (Event* e : *o.events) {
    if (checked_at_opening(e)) {
      s.add_active_conditions(e);
      continue;
    }
    const EventInfo& inf = info(e);
    const EventInstance instance{e, s.fresh_id()};
    pending.push_back(instance);
    if (inf.from_start) {
      constrain(tn, a, instance, -inf.offset_value);
      constrain(tn, instance, a, inf.offset_value);
    } else {
      constrain(tn, instance, z, -inf.offset_value);
      constrain(tn, z, instance, inf.offset_value);
    }
  }
  // An action without pending events keeps only its end in the network: an
  // empty list would have no front to apply.
  if (!pending.empty()) s.insert_in_todo(pending);
  return a;
}

StatePtr FtpPlanner::get_new_state(const SearchState& state, const ActionPtr& action,
                                   model::ExpressionFreeVars& walker, bool heuristics) {
  return open(state, action, opening(action), walker, heuristics,
              env_.configuration.options().simultaneity,
              env_.configuration.options().ftp_deordering);
}

StatePtr FtpPlanner::open(const SearchState& state, const ActionPtr& action, const Opening& o,
                          model::ExpressionFreeVars& walker, bool heuristics, bool simultaneity,
                          bool deordering) {
  if (!applicable(state, o) || is_parallel_action(state, action)) return nullptr;
  const OpeningVerdict known =
      deordering ? OpeningVerdict::kUnknown : known_verdict(state, o, !simultaneity);
  if (known == OpeningVerdict::kRefused) return nullptr;
  // Opening changes no value, and neither the network's constraints nor the
  // pruning test read any: the values are copied once the opening stands.
  StatePtr s = copy_state_but_values(state);
  const std::size_t lists = s->todo().size();
  const EventInstance start = add_opening(*s, o, state);
  const bool own_list = s->todo().size() > lists;
  constrain_opening(*s, start, walker, deordering, own_list);
  if (!s->tn().consistent) {
    if (!deordering) remember_inconsistent(state, o);
    recycle(std::move(s));
    return nullptr;
  }
  if (!simultaneity && known != OpeningVerdict::kAdmitted &&
      (deordering ? to_prune_for_temporal_reason(*s, walker)
                  : pruned_opening(state, *s, o, walker))) {
    recycle(std::move(s));
    return nullptr;
  }
  s->assign_values(state.assignments());
  s->add_to_path(start);
  s->set_g(state.g() + 1);
  if (heuristics) {
    s = evaluate(std::move(s));
    if (!s) return nullptr;
  }
  if (simultaneity && own_list) {
    const EventInstance first = s->todo().back().front();
    if (env_.expression_factory.is_start_anchor(info(first.first).time_node)) {
      StatePtr r = successor(*s, first, walker, heuristics, simultaneity, deordering);
      recycle(std::move(s));
      return r;
    }
  }
  return s;
}

StatePtr FtpPlanner::get_new_state(const SearchState& state, const ActionSet& actions,
                                   model::ExpressionFreeVars& walker, bool heuristics) {
  return open_set(state, actions, walker, heuristics,
                  env_.configuration.options().simultaneity,
                  env_.configuration.options().ftp_deordering);
}

StatePtr FtpPlanner::open_set(const SearchState& state, const ActionSet& actions,
                              model::ExpressionFreeVars& walker, bool heuristics, bool simultaneity,
                              bool deordering) {
  StatePtr current;
  std::size_t k = 0;
  for (const ActionPtr& action : actions) {
    const bool last = ++k == actions.size();
    StatePtr next = open(current ? *current : state, action, opening(action), walker,
                         heuristics && last, simultaneity, deordering);
    recycle(std::move(current));
    current = std::move(next);
    if (!current) return nullptr;
  }
  if (!current) return nullptr;
  // Effects at offset 0 of their anchor's start that head a list happen at
  // the opening itself.
  std::vector<EventInstance> at_start;
  for (const auto& list : current->todo()) {
    if (list.empty()) continue;
    const Event* e = list.front().first;
    const EventInfo& inf = info(e);
    if (e->kind() == EventKind::EFFECT && inf.from_start && inf.at_zero)
      at_start.push_back(list.front());
  }
  for (std::size_t i = 0; i < at_start.size(); ++i) {
    const bool last = i + 1 == at_start.size();
    StatePtr next =
        successor(*current, at_start[i], walker, heuristics && last, simultaneity, deordering);
    recycle(std::move(current));
    current = std::move(next);
    if (!current) return nullptr;
  }
  return current;
}

}  // namespace ruvex::tp::ftp
