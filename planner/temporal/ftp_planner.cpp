/*
 * Builds, once at construction, the event tables that the forward search reads. Problem statements
 * become either slots for initially set fluents or timed global events; an action becomes a start
 * event, an end event and a list of inner events ordered by estimated time. Events are created
 * through make_event, which owns them and has describe derive their timing, fluents and
 * evaluators. The slots in interpretation must be filled before an event with an expression is
 * made, so the global pass runs before the action pass. Duration bounds are settled here when no
 * state is needed; otherwise the constraints are kept for the opening.
 */
#include "planner/temporal/ftp_planner.hpp"

#include <algorithm>
#include <map>
#include <sstream>
#include <unordered_set>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/compilers/duration_bounds.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex::tp::ftp {

namespace {

// Statements that share one interval node, in the order they were met; one
// event is made per group.
class IntervalGroups {
 public:
  // A new interval gets position groups_.size() and an empty group; a known one keeps its
  // position, so the last line serves both cases. Grouping goes by node pointer: two intervals
  // that merely look alike stay apart unless they are the same node.
  void add(Node* interval, Node* body) {
    auto [it, inserted] = index_.try_emplace(interval, groups_.size());
    if (inserted) groups_.emplace_back(interval, std::vector<Node*>{});
    groups_[it->second].second.push_back(body);
  }
  const std::vector<std::pair<Node*, std::vector<Node*>>>& groups() const { return groups_; }

  // Each group as one temporal expression (interval, conjunction of the
  // bodies), ordered by the printed text of the interval.
  std::vector<Node*> expressions(model::ExpressionFactory& ef) const {
    std::vector<std::pair<std::string, Node*>> keyed;
    keyed.reserve(groups_.size());
    for (const auto& [interval, bodies] : groups_) {
      std::ostringstream text;
      text << print_expression(interval);
      keyed.emplace_back(text.str(), ef.make_temporal_expression(interval, ef.make_and(bodies)));
    }
    // Sorting by text keeps the order of the groups free of node addresses. The sort is stable, so
    // different intervals that print alike stay in the order they were met.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Node*> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(k.second);
    return out;
  }

 private:
  // Position of each interval's group in groups_; the vector exists beside it because a hash map
  // would lose the order of meeting.
  std::unordered_map<Node*, std::size_t> index_;
  std::vector<std::pair<Node*, std::vector<Node*>>> groups_;
};

// One entry of a time table: conditions before effects at equal times.
struct TimedEvents {
  std::vector<Event*> conditions;
  std::vector<Event*> effects;
};

// Appends to out by ascending key and does not clear it. Keys are exact rationals, so only truly
// equal times share an entry and get the conditions-first order.
void flatten_time_table(const std::map<rational, TimedEvents>& table, std::vector<Event*>& out) {
  for (const auto& [key, entry] : table) {
    out.insert(out.end(), entry.conditions.begin(), entry.conditions.end());
    out.insert(out.end(), entry.effects.begin(), entry.effects.end());
  }
}

// True when the interval leaves out its first point, whatever it does with its last.
bool is_open_or_left_open(model::ExpressionFactory& ef, Node* interval) {
  return ef.is_open_interval(interval) || ef.is_left_open_interval(interval);
}

}  // namespace

FtpPlanner::FtpPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem,
                       CustomHeuristic custom_heuristic)
    : TpPlanner(env, std::move(problem), std::move(custom_heuristic)) {
  // Must be set before build_action_events, which shifts the beginning of left-open windows by it.
  epsilon_ = rational_from_string(env.configuration.options().plan_epsilon);
  build_global_events();
  build_action_events();
  build_openable_sets();
}

FtpPlanner::~FtpPlanner() = default;

// Seeding with the size and hashing a node as id + 1 keeps a null entry (0) distinct from the node
// whose id is 0.
std::size_t FtpPlanner::ValueVectorHash::operator()(const std::vector<Node*>& values) const {
  std::uint64_t h = values.size();
  for (Node* v : values) h = hash_combine(h, v == nullptr ? 0 : v->id + 1);
  return static_cast<std::size_t>(h);
}

// Interns a vector of values: equal vectors get the same id, and a new one gets the current size
// of the map, so ids run 0, 1, 2 in order of first sight and double as indices into
// value_vector_at_.
std::uint32_t FtpPlanner::value_vector_id(const std::vector<Node*>& values) {
  auto it = value_vectors_.find(values);
  if (it != value_vectors_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(value_vectors_.size());
  // The pointer is to the key inside the map, not to the caller's vector, so it holds only while
  // that entry is neither moved nor erased.
  value_vector_at_.push_back(&value_vectors_.emplace(values, id).first->first);
  return id;
}

Event* FtpPlanner::make_event(EventKind kind, Node* expression, ActionPtr action,
                              std::shared_ptr<model::SimulatedEffectImpl> simulated_effect,
                              std::size_t pos, bool start_durative, Event* start_time_point) {
  // Events are held by unique_ptr, so the raw pointers handed out, including the one a window's
  // second event keeps to its first, survive growth of owned_events_.
  owned_events_.push_back(std::make_unique<OwnedEvent>(kind, expression, std::move(action),
                                                       std::move(simulated_effect), pos,
                                                       start_durative, start_time_point));
  OwnedEvent& e = *owned_events_.back();
  describe(e);
  return &e;
}

// Fills the event's info from its kind and expression, whose children are the interval and the
// body. Start and end events get no time node, since their interval is not read for timing; a
// simulated effect has no expression and takes its time from its own timing.
void FtpPlanner::describe(OwnedEvent& e) {
  model::ExpressionFactory& ef = env_.expression_factory;
  EventInfo& info = e.info;
  Node* expression = e.expression();
  Node* interval = expression != nullptr ? expression->children[0] : nullptr;
  const EventKind kind = e.kind();
  info.is_effect = kind == EventKind::EFFECT || kind == EventKind::SIMULATED_EFFECT;
  info.owner = e.action().get();
  if (kind == EventKind::SIMULATED_EFFECT) {
    info.time_node = e.simulated_effect()->timing()->children[0];
  } else if (kind == EventKind::CONDITION || kind == EventKind::EFFECT) {
    // Only a condition over a real window is durative. Such a window has two events: the one
    // flagged as its start is timed by the interval's first point, the other by its second.
    // Everything else sits at the first point.
    info.durative = kind == EventKind::CONDITION && !ef.is_point_interval(interval);
    info.is_open = is_open_or_left_open(ef, interval);
    info.time_node =
        info.durative && !e.is_start_durative() ? interval->children[1] : interval->children[0];
  }
  if (info.time_node != nullptr) {
    auto [from_start, offset] = timing(ef, info.time_node);
    info.from_start = from_start;
    // The double serves the search, the rational the exact schedule; at_zero is tested on the
    // rational, so a tiny offset is not taken for 0. The move comes last because both lines before
    // it still read offset.
    info.offset_value = static_cast<double>(offset);
    info.at_zero = offset == rational(0);
    info.offset = std::move(offset);
  }
  model::ExpressionFreeVars walker(env_);
  for (Node* f : e.fluent(ef, walker)) info.fluents.push_back(f);
  // Ordered by node id rather than by address, so the list comes out the same for the same ids.
  std::sort(info.fluents.begin(), info.fluents.end(),
            [](const Node* a, const Node* b) { return a->id < b->id; });
  // An event gets at most one evaluator: an effect for its assignments, any other event with an
  // expression for its condition. Both are built over interpretation, which must already know the
  // fluents they mention.
  if (expression != nullptr && kind == EventKind::EFFECT)
    info.effect.emplace(env_, expression->children[1], interpretation);
  else if (expression != nullptr && kind != EventKind::SIMULATED_EFFECT)
    info.condition.emplace(env_, expression->children[1], interpretation);
}

// Sorts the problem's statements into initial values, timed effects and timed conditions, then
// gives the last two events in start_global_events_ or end_global_events_, depending on the plan
// end their time is anchored to.
void FtpPlanner::build_global_events() {
  model::ExpressionFactory& ef = env_.expression_factory;
  start_plan_event_ =
      make_event(EventKind::START_PLAN, nullptr, nullptr, nullptr, 0, false, nullptr);
  end_plan_event_ = make_event(EventKind::END_PLAN, nullptr, nullptr, nullptr, 0, false, nullptr);

  IntervalGroups effects;
  IntervalGroups conditions;
  std::map<std::string, Node*> initialised;  // printed reference -> reference
  {
    model::ExpressionSimplifier simplifier(env_);
    for (Node* s : problem->get_expressions()) {
      auto effect = get_effect(ef, s, nullptr);
      if (!effect) {
        // Every problem condition is timed once the chain has run; one that
        // is not would be a goal or constraint the search cannot see.
        if (!ef.is_temporal_expression(s)) refuse_untimed_condition(s);
        conditions.add(s->children[0], s->children[1]);
        continue;
      }
      // An assignment at the plan's start makes no event; only its fluent reference is noted here,
      // to be given a slot. The timing is simplified so that an expression equal to zero counts as
      // the start too.
      if (ef.is_start_anchor(effect->timing) || ef.is_zero(simplifier(effect->timing))) {
        Node* reference = ef.make_fluent_reference(effect->fluent, effect->arguments);
        std::ostringstream text;
        text << print_expression(reference);
        initialised.emplace(text.str(), reference);
        continue;
      }
      effects.add(s->children[0], s->children[1]);
    }
  }
  std::size_t slot = 0;
  // Slots follow the printed text of the references, as the map is sorted by it: references
  // printed a and b get 0 and 1. A fluent set twice has one entry and so one slot.
  for (const auto& [text, reference] : initialised) interpretation[reference] = slot++;

  std::map<rational, TimedEvents> start_table;
  std::map<rational, TimedEvents> end_table;
  // Offsets from the end count backwards, so they are negated to make ascending keys run forward
  // in time: events 5 and 2 before the end get keys -5 and -2, and the one at 5 comes first.
  auto table_of = [&](Node* point) -> TimedEvents& {
    auto [from_start, offset] = timing(ef, point);
    return from_start ? start_table[offset] : end_table[-offset];
  };
  std::size_t pos = 0;
  for (Node* x : effects.expressions(ef)) {
    Event* e = make_event(EventKind::EFFECT, x, nullptr, nullptr, pos++, false, nullptr);
    table_of(x->children[0]->children[0]).effects.push_back(e);
  }
  for (Node* x : conditions.expressions(ef)) {
    Node* interval = x->children[0];
    if (ef.is_point_interval(interval)) {
      Event* e = make_event(EventKind::CONDITION, x, nullptr, nullptr, pos++, false, nullptr);
      table_of(interval->children[0]).conditions.push_back(e);
    } else {
      // A window becomes two events on the same expression, the second pointing back to the first.
      // They take neighbouring positions and are filed separately, as one point may hang on the
      // plan's start and the other on its end.
      Event* first = make_event(EventKind::CONDITION, x, nullptr, nullptr, pos, true, nullptr);
      Event* second = make_event(EventKind::CONDITION, x, nullptr, nullptr, pos + 1, false, first);
      pos += 2;
      table_of(interval->children[0]).conditions.push_back(first);
      table_of(interval->children[1]).conditions.push_back(second);
    }
  }
  flatten_time_table(start_table, start_global_events_);
  flatten_time_table(end_table, end_global_events_);

  // Two of the problem's own assignments to one fluent at one time point
  // leave no plan: the validator refuses every plan with such a pair, and
  // the SMT planner finds none. Made by two events, they cannot both be
  // applied (the network refuses to separate what is pinned to one time);
  // made by one event (the statements of one interval), the search would
  // apply both, the later winning.
  for (const auto* events : {&start_global_events_, &end_global_events_}) {
    for (Event* e : *events) {
      if (e->kind() != EventKind::EFFECT) continue;
      Node* body = e->expression()->children[1];
      if (!ef.is_and(body)) continue;
      // The set is fresh for each event, so only assignments inside one event are compared. Values
      // play no part: a second assignment to the same reference sets the flag.
      std::unordered_set<Node*> assigned;
      for (Node* x : *body) {
        auto effect = get_effect(ef, x, nullptr);
        if (effect &&
            !assigned.insert(ef.make_fluent_reference(effect->fluent, effect->arguments)).second)
          timed_effects_conflict_ = true;
      }
    }
  }
}

// An upper value of -1 stands for no upper bound: (4, -1) gives lower 4, has_upper false and a
// filler upper of 0. Readers must therefore test has_upper before using upper.
FtpPlanner::DurationBounds FtpPlanner::to_doubles(const Bound<rational>& lower,
                                                  const Bound<rational>& upper) {
  DurationBounds b;
  b.lower = static_cast<double>(lower.value);
  b.lower_strict = lower.strict;
  b.has_upper = upper.value != rational(-1);
  b.upper = b.has_upper ? static_cast<double>(upper.value) : 0;
  b.upper_strict = upper.strict;
  return b;
}

// Tries to settle an action's duration bounds once for all openings. It returns without touching
// openings_ if any constraint has a free fluent.
void FtpPlanner::fold_constant_bounds(const ActionPtr& action,
                                      const std::vector<Node*>& durations) {
  // Constraints that read no fluent give the same bounds at every opening;
  // one that cannot be read is left to the opening, which raises its error.
  model::ExpressionFreeVars free_vars(env_);
  for (Node* d : durations)
    if (!free_vars(d).empty()) return;
  try {
    // The evaluator needs a state, but with no fluents to read an empty one will do. The bounds
    // start at 0 with no upper limit (-1) and each constraint updates them in turn.
    const ruvex::SearchState no_values(0, 0);
    ExpressionEvaluator evaluator(env_, interpretation, no_values);
    Bound<rational> lower{rational(0), false};
    Bound<rational> upper{rational(-1), false};
    for (Node* d : durations)
      update_duration_bound(env_.expression_factory, evaluator(d), lower, upper);
    // Written only after every constraint has been read: if one throws, bounds_known is not set
    // here and build_action_events hands the constraints to the opening instead.
    Opening& o = openings_[action.get()];
    o.bounds_known = true;
    o.bounds = to_doubles(lower, upper);
    o.exact = {lower, upper};
  } catch (const std::exception&) {
  }
}

// For each action, splits the statements into durations, effects and conditions, estimates a
// length so that times counted from the start and from the end fall on one axis, makes the events
// in that order, and fills the action's Opening from the results.
void FtpPlanner::build_action_events() {
  model::ExpressionFactory& ef = env_.expression_factory;
  model::CheckContainsWalker mentions_duration(env_, model::ExpressionKind::DURATION_ANCHOR);
  Node* at_start_point = ef.make_point_interval(ef.make_start_anchor());
  for (const auto& [action_name, action] : problem->get_actions()) {
    IntervalGroups effects;
    IntervalGroups conditions;
    std::vector<Node*> durations;
    // The action's statements with a time each: an untimed condition or
    // effect happens at the action's start, as the validator reads it.
    std::vector<Node*> timed;
    // A statement that already has an interval goes to timed even if it mentions the duration; the
    // second split below, which looks at bodies, moves it to durations.
    for (Node* s : action->get_expressions()) {
      if (ef.is_temporal_expression(s)) {
        timed.push_back(s);
      } else if (mentions_duration(s)) {
        durations.push_back(s);
      } else {
        timed.push_back(ef.make_temporal_expression(at_start_point, s));
      }
    }
    // An action written without a duration takes place at one instant.
    if (has_no_duration(env_, *action)) durations.push_back(zero_duration(ef));
    // An action that lasts exactly 0 has its end at its start: read so, what
    // it asks and does at its end joins its start, where the search would
    // otherwise order it an epsilon after the start, past the duration. A
    // window of that one instant holds there when closed and asks nothing
    // otherwise, as the validator reads it.
    if (lasts_zero(env_, *action)) {
      Node* start_anchor = ef.make_start_anchor();
      // Only the bare end anchor is replaced. A point at some offset from the end keeps its
      // anchor, and a window using one is passed on unchanged.
      auto at_start = [&](Node* point) { return ef.is_end_anchor(point) ? start_anchor : point; };
      std::vector<Node*> instant;
      for (Node* s : timed) {
        Node* interval = s->children[0];
        if (ef.is_contains(interval)) {
          instant.push_back(s);
        } else if (ef.is_point_interval(interval)) {
          instant.push_back(ef.make_temporal_expression(
              ef.make_point_interval(at_start(interval->children[0])), s->children[1]));
        } else if (at_start(interval->children[0]) == start_anchor &&
                   at_start(interval->children[1]) == start_anchor) {
          // For example, a closed window from start to end becomes a condition at the start, while
          // the same window open on either side is dropped.
          if (ef.is_closed_interval(interval))
            instant.push_back(ef.make_temporal_expression(at_start_point, s->children[1]));
        } else {
          instant.push_back(s);
        }
      }
      timed = std::move(instant);
    }
    for (Node* s : timed) {
      Node* body = s->children[1];
      if (mentions_duration(body))
        durations.push_back(body);
      else if (ef.is_assign(body))
        effects.add(s->children[0], body);
      else
        conditions.add(s->children[0], body);
    }

    // The anchors' largest offsets, to estimate the duration by.
    std::unordered_map<Node*, std::shared_ptr<model::SimulatedEffectImpl>> simulated_at;
    rational max_start(0);
    rational max_end(0);
    // Both maxima begin at 0, so a side without positive offsets stays at 0, which the choice of
    // length below reads as not used.
    auto note = [&](Node* point) {
      auto [from_start, offset] = timing(ef, point);
      rational& m = from_start ? max_start : max_end;
      if (offset > m) m = offset;
    };
    for (const auto& [interval, bodies] : effects.groups()) note(interval->children[0]);
    for (const auto& simulated : action->simulated_effects()) {
      note(simulated->timing()->children[0]);
      simulated_at[simulated->timing()] = simulated;
    }
    for (const auto& [interval, bodies] : conditions.groups()) {
      note(interval->children[0]);
      if (!ef.is_point_interval(interval)) note(interval->children[1]);
    }

    rational length;
    // With offsets on both sides the order depends on the duration, so a middle value is taken:
    // bounds 4 and 8 give 6, a lower bound of 4 alone gives 5. With offsets on one side, one more
    // than the largest is enough: a latest start offset of 3 gives length 4, so the end falls
    // after it.
    if (max_start > rational(0) && max_end > rational(0)) {
      Bound<rational> lower{rational(0), false};
      Bound<rational> upper{rational(-1), false};
      for (Node* d : durations) update_duration_bound(ef, d, lower, upper);
      length = upper.value != rational(-1) ? (lower.value + upper.value) / rational(2)
                                           : lower.value + rational(1);
      duration_bounds_.emplace(action, std::make_pair(lower, upper));
    } else {
      // An action is entered either here or in duration_bounds_; the lookup that fills the Opening
      // below relies on that.
      duration_constraints_.emplace(action, durations);
      fold_constant_bounds(action, durations);
      if (max_start > rational(0))
        length = max_start + rational(1);
      else if (max_end > rational(0))
        length = max_end + rational(1);
      else
        length = rational(1);
    }

    // Conditions that hold from the start itself are the start event's.
    std::vector<Node*> at_start;
    // Takes in point conditions at the start and windows closed at the start. Left-open windows
    // are passed over, because they do not yet hold at that instant.
    for (const auto& [interval, bodies] : conditions.groups()) {
      if (is_open_or_left_open(ef, interval)) continue;
      auto [from_start, offset] = timing(ef, interval->children[0]);
      if (from_start && offset == rational(0)) at_start.push_back(ef.make_and(bodies));
    }
    Node* start_condition = nullptr;
    if (!at_start.empty()) {
      Node* all_at_start = ef.make_and(at_start);
      start_condition =
          ef.make_temporal_expression(ef.make_point_interval(ef.make_start_anchor()), all_at_start);
    }
    Event* start =
        make_event(EventKind::START_ACTION, start_condition, action, nullptr, 0, false, nullptr);
    Event* end = make_event(EventKind::END_ACTION, nullptr, action, nullptr, 0, false, nullptr);
    action_start_end_.emplace(action, std::make_pair(start, end));
    // The duration takes the values of the state the action starts in, so
    // the start reads what the duration reads: without it the deordered
    // regime may place the start before the effect that gave the value the
    // opening's duration was computed from.
    {
      // describe has already sorted this list, but the durations' fluents are appended after it,
      // so it is sorted again; unique removes only neighbouring duplicates.
      std::vector<Node*>& reads = static_cast<OwnedEvent*>(start)->info.fluents;
      model::ExpressionFreeVars walker(env_);
      for (Node* d : durations)
        for (Node* n : walker(d))
          if (ef.is_fluent_reference(n)) reads.push_back(n);
      auto by_id = [](const Node* a, const Node* b) { return a->id < b->id; };
      std::sort(reads.begin(), reads.end(), by_id);
      reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    }

    std::map<rational, TimedEvents> table;
    // Maps a point to the estimated axis, with shift moving it later in either case. With length
    // 10, a point 3 before the end gets 10 - 3 = 7, and with a shift of 1/100 it gets 7 + 1/100.
    auto key_of = [&](Node* point, const rational& shift) {
      auto [from_start, offset] = timing(ef, point);
      return from_start ? offset + shift : length - (offset - shift);
    };
    auto file = [&](Event* e, const rational& key, bool effect) {
      static_cast<OwnedEvent*>(e)->info.key = key;
      auto& entry = table[key];
      (effect ? entry.effects : entry.conditions).push_back(e);
    };
    const rational none(0);
    // Positions begin at 1 because the start event was made with 0.
    std::size_t pos = 1;
    for (Node* x : effects.expressions(ef)) {
      Node* interval = x->children[0];
      auto simulated = simulated_at.find(interval);
      Event* e = make_event(EventKind::EFFECT, x, action,
                            simulated == simulated_at.end() ? nullptr : simulated->second, pos++,
                            false, nullptr);
      file(e, key_of(interval->children[0], none), true);
    }
    for (Node* x : conditions.expressions(ef)) {
      Node* interval = x->children[0];
      if (ef.is_point_interval(interval)) {
        auto [from_start, offset] = timing(ef, interval->children[0]);
        // Already part of the start event's condition. Windows closed at the start are not
        // skipped, since their two events also mark the span over which the condition must hold.
        if (from_start && offset == rational(0)) continue;
        Event* e = make_event(EventKind::CONDITION, x, action, nullptr, pos++, false, nullptr);
        file(e, key_of(interval->children[0], none), false);
        continue;
      }
      // An interval that excludes its first point begins epsilon later.
      const rational shift = is_open_or_left_open(ef, interval) ? epsilon_ : none;
      // The shift applies to the first event only. A window open at the start thus begins after
      // the effects filed at key 0, while a closed one begins before them, as conditions precede
      // effects at equal keys.
      Event* first = make_event(EventKind::CONDITION, x, action, nullptr, pos, true, nullptr);
      Event* second = make_event(EventKind::CONDITION, x, action, nullptr, pos + 1, false, first);
      pos += 2;
      file(first, key_of(interval->children[0], shift), false);
      file(second, key_of(interval->children[1], none), false);
    }
    // A simulated effect whose timing is also an effect group's interval was attached to that
    // group's event above; only the others need an event of their own.
    std::set<Node*> effect_intervals;
    for (const auto& [interval, bodies] : effects.groups()) effect_intervals.insert(interval);
    for (const auto& simulated : action->simulated_effects()) {
      if (effect_intervals.count(simulated->timing()) != 0) continue;
      Event* e = make_event(EventKind::SIMULATED_EFFECT, nullptr, action, simulated, pos++, false,
                            nullptr);
      file(e, key_of(simulated->timing()->children[0], none), true);
    }
    // The start and end events are not in this list; they are reached through action_start_end_
    // and the Opening.
    flatten_time_table(table, action_events_[action]);

    // What an opening reads, in one place.
    Opening& o = openings_[action.get()];
    o.start = start;
    o.end = end;
    // This and constraints below point into the maps that own the lists, so those entries must
    // stay in place while further actions are added.
    o.events = &action_events_[action];
    if (auto fixed = duration_bounds_.find(action); fixed != duration_bounds_.end()) {
      o.bounds_known = true;
      o.bounds = to_doubles(fixed->second.first, fixed->second.second);
      o.exact = fixed->second;
    } else if (!o.bounds_known) {
      // Reached only when the bounds are neither fixed by the length estimate nor folded, that is,
      // when they must be evaluated at the opening.
      o.constraints = &duration_constraints_.at(action);
    }
    // Conditions due at the very start, kept as one evaluator per statement rather than as the
    // start event's single conjunction. Assignments are left out, since they change the state
    // instead of testing it.
    auto& checks = o.checks;
    for (Node* s : timed) {
      if (ef.is_assign(s->children[1])) continue;
      Node* interval = s->children[0];
      const bool at_start_point =
          ef.is_point_interval(interval) && ef.is_start_anchor(interval->children[0]);
      const bool from_start_closed = !ef.is_point_interval(interval) &&
                                     ef.is_start_anchor(interval->children[0]) &&
                                     !is_open_or_left_open(ef, interval);
      if (at_start_point || from_start_closed)
        checks.emplace_back(env_, s->children[1], interpretation);
    }
  }
}

}  // namespace ruvex::tp::ftp
