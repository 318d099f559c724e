// FTP: the forward temporal planner.
//
// The temporal planner base has turned the problem into a flat, ground one
// and set up the heuristics. This planner compiles that problem into events,
// once: the problem's own timed conditions, effects and goals become global
// events anchored at the start or the end of the plan, and every action gets
// a start event, an end event and the ordered list of its inner events, each
// anchored at the action's start or end. All statements that share one
// interval node make one event, so there is one time point per distinct
// interval and kind. The planner owns every event; states, networks and plans
// name them by plain pointer.
//
// The search runs forward over states that carry fluent values, to-do lists
// of pending event instances (only the front of a list can happen next), the
// active interval conditions and a simple temporal network over the event
// instances applied or pending. A successor applies the front of one list or
// opens an action (or a set of mutually compatible actions); it then orders
// the new instance in time against the others and is dropped when the
// network becomes inconsistent. The default regime orders every applied
// instance after everything applied before it; with "ftp-deordering" only
// instances that touch a common fluent are ordered, which lets a found path
// be scheduled with more overlap (the deordering plan builder replays a path
// under that regime). A goal state's network, scheduled at its earliest
// times, gives the time-triggered plan.
//
// Per-event facts the search needs at every expansion (timing, time node,
// fluents, the condition or effect read as slot tests and slot writes where
// it reads so) are computed once, when the event is made: an expansion goes
// back to the expression store only for conditions and effects that are not
// plain literals over ground fluents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "planner/expressions/numbers.hpp"
#include "planner/plans/compiled_task.hpp"
#include "planner/plans/temporal_network.hpp"
#include "planner/temporal/event.hpp"
#include "planner/temporal/ftp_state.hpp"
#include "planner/temporal/tp_planner.hpp"

namespace ruvex {
class TimeTriggeredPlan;
namespace model {
class ActionImpl;
class ExpressionFreeVars;
class SimulatedEffectImpl;
}  // namespace model
}  // namespace ruvex

namespace ruvex::tp::ftp {

using ActionPtr = std::shared_ptr<model::ActionImpl>;
// Actions that may be opened together, in name order.
using ActionSet = TpPlanner::ActionSet;

// The first reference of `a` that `b` holds too, or null; both are sorted by
// identifier, as an event's fluent list is.
Node* first_shared_fluent(const std::vector<Node*>& a, const std::vector<Node*>& b);

class FtpPlanner : public TpPlanner {
 public:
  // Separation the search keeps between ordered instances; not the
  // "plan-epsilon" option, which only shifts the events of open intervals.
  static constexpr double kSeparation = 0.01;
  // The least gap from an action's end, or a timed effect of the problem,
  // to the end of the plan.
  static constexpr double kEndGap = -(1.0 + kSeparation);

  // A condition or effect read as slot operations: every test slot must hold
  // its value, every write slot is set to its value. Only conjunctions of
  // ground fluents, their negations and equalities with instances read so
  // (writes: of Boolean and instance constants, which no bound can refuse).
  // What the search reads of an event at every expansion, fixed when the
  // event is made.
  struct EventInfo {
    Node* time_node = nullptr;                 // null for plan and action start and end events
    bool from_start = true;                    // the anchor: the start, or the end counted back
    rational offset;                           // from the anchor
    double offset_value = 0;                   // the same as a double
    bool at_zero = false;                      // offset 0 from its anchor
    bool is_effect = false;                    // EFFECT or SIMULATED_EFFECT
    const model::ActionImpl* owner = nullptr;  // the event's action, null for the problem's
    bool is_open = false;        // interval open or left-open (never for a simulated effect)
    bool durative = false;       // a condition over an interval that is not a point
    rational key;                // an inner event's place in its action, relative time
    std::vector<Node*> fluents;  // fluent references read or written, by identifier
    // The condition or the effect read as slot tests or writes where it can be.
    std::optional<CompiledCondition> condition;
    std::optional<CompiledEffect> effect;
    // The network id of the instance numbered i, plus one (0: none yet).
    mutable std::vector<std::uint32_t> point_ids;
  };

  // Every event this planner makes carries its facts.
  struct OwnedEvent : Event {
    using Event::Event;
    EventInfo info;
  };

  FtpPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem,
             CustomHeuristic custom_heuristic);
  ~FtpPlanner() override;

  std::string name() const override { return "FTP"; }

  // ---- transitions; a returned state is the caller's, null means none ----

  // The initial state, or null when a condition holding at time 0 is false.
  StatePtr initial_state();
  // Whether the action's conditions at its start hold in the state.
  bool is_applicable(const SearchState& state, const ActionPtr& action);
  // Checks and applies the event to the state; null (the state released)
  // when a condition fails or a value leaves its bounds.
  StatePtr check_and_apply(StatePtr state, Event* event);
  // The same in place: false when a condition fails or a value leaves its
  // bounds (the state is then half applied).
  bool apply_checked(SearchState& state, Event* event);
  // The successor by applying a pending instance.
  StatePtr get_new_state(const SearchState& state, const EventInstance& instance,
                         model::ExpressionFreeVars& walker, bool heuristics);
  // Opens the action in the state itself; the instance of its start event.
  EventInstance add_action(SearchState& state, const ActionPtr& action);
  // The successor by opening one action.
  StatePtr get_new_state(const SearchState& state, const ActionPtr& action,
                         model::ExpressionFreeVars& walker, bool heuristics);
  // The successor by opening every action of a non-empty set.
  StatePtr get_new_state(const SearchState& state, const ActionSet& actions,
                         model::ExpressionFreeVars& walker, bool heuristics);

  // ---- temporal constraints ----

  // Orders the applied instance against the path and the pending instances
  // (called before the instance joins the path).
  void add_temporal_constraints(SearchState& state, const EventInstance& applied,
                                model::ExpressionFreeVars& walker);
  // Orders a newly opened action's start instance against the path and the
  // pending instances; `own_list` tells whether the action appended a to-do
  // list (the last one).
  void add_temporal_constraints_in_action_opening(SearchState& state, const EventInstance& start,
                                                  model::ExpressionFreeVars& walker,
                                                  bool own_list = true);
  // True when two interfering effects share an earliest time and neither
  // order with the separation fits the network.
  bool to_prune_for_temporal_reason(const SearchState& state, model::ExpressionFreeVars& walker);
  // Whether the network point `id` is an instance of an effect.
  bool is_effect_point(std::uint32_t id) {
    if (id < effect_points_.size() && effect_points_[id] != 0) return effect_points_[id] == 2;
    return learn_effect_point(id);
  }
  bool learn_effect_point(std::uint32_t id);

  // ---- openable sets and mutex ----

  // True when the two actions change a common fluent at the same offset
  // from their starts, or read one the other changes there.
  bool action_mutex_relation(const ActionPtr& a, const ActionPtr& b,
                             model::ExpressionFreeVars& walker) const;
  // True when the action is still running in the state.
  bool is_parallel_action(const SearchState& state, const ActionPtr& action) const;
  // The fluent references the event reads or writes, by identifier.
  const std::vector<Node*>& get_fluents(const Event* event, model::ExpressionFreeVars& walker);

  // ---- plans ----

  // The plan of a goal state from its own network, mapped back.
  std::shared_ptr<Plan> build_plan(const SearchState& goal);
  // Replays the events from the initial state (one at a time, no
  // heuristics); the plan of the replayed network, not mapped back, or null
  // when a step of the replay is refused.
  std::shared_ptr<TimeTriggeredPlan> get_plan_from_event_list(const std::vector<Event*>& events);
  // The plan of a goal state after a deordered replay of its path, mapped
  // back; the goal's own plan when the replay is refused.
  std::shared_ptr<Plan> build_plan_with_deordering(const SearchState& goal);

  // ---- tables, read by the search, the tests and the simulator ----

  Event* start_plan_event() const { return start_plan_event_; }
  Event* end_plan_event() const { return end_plan_event_; }
  const rational& epsilon() const { return epsilon_; }
  const std::vector<Event*>& start_global_events() const { return start_global_events_; }
  const std::vector<Event*>& end_global_events() const { return end_global_events_; }
  const std::unordered_map<ActionPtr, std::vector<Event*>>& action_events() const {
    return action_events_;
  }
  const std::unordered_map<ActionPtr, std::pair<Event*, Event*>>& action_start_end() const {
    return action_start_end_;
  }
  const std::unordered_map<ActionPtr, std::pair<Bound<rational>, Bound<rational>>>&
  duration_bounds() const {
    return duration_bounds_;
  }
  const std::unordered_map<ActionPtr, std::vector<Node*>>& duration_constraints() const {
    return duration_constraints_;
  }
  const std::vector<ActionSet>& openable_sets() const { return openable_sets_; }
  EventInterpreter& tn_interpreter() { return tn_interpreter_; }
  const Interpretation& get_interpretation() const { return interpretation; }
  // The number of a value vector among those met so far (from 0, in the
  // order first met): state keys name values by it, so a search that
  // expands many states over few distinct value vectors stores each once.
  std::uint32_t value_vector_id(const std::vector<Node*>& values);
  // The value vector numbered `id`.
  const std::vector<Node*>& value_vector(std::uint32_t id) const { return *value_vector_at_[id]; }
  // The facts of an event this planner made.
  static const EventInfo& info(const Event* event) {
    return static_cast<const OwnedEvent*>(event)->info;
  }

 protected:
  std::shared_ptr<Plan> _solve(bool weak_equality) override;
  tp::SearchState* _initial_state() override;

 private:
  Event* make_event(EventKind kind, Node* expression, ActionPtr action,
                    std::shared_ptr<model::SimulatedEffectImpl> simulated_effect, std::size_t pos,
                    bool start_durative, Event* start_time_point);
  void build_global_events();
  void build_action_events();
  void build_openable_sets();
  void fold_constant_bounds(const ActionPtr& action, const std::vector<Node*>& durations);
  // Fills an event's facts once it is made.
  void describe(OwnedEvent& event);
  bool holds(const SearchState& state, const CompiledCondition& condition) const {
    return condition.check(env_, state, interpretation);
  }
  bool active_conditions_hold(const SearchState& state) const;
  // The todo instance of `e`, if it is still pending in `state`.
  std::optional<EventInstance> pending_instance(const SearchState& state, const Event* e) const;
  // True for the opening or closing of a problem's window (not a contains)
  // whose closing comes before its opening, which is then still pending.
  bool empty_problem_window(const SearchState& state, const Event* e) const;
  // The values a simulated effect computes in the state.
  std::vector<Node*> simulate(const SearchState& state,
                              const model::SimulatedEffectImpl& effect) const;
  // Stores them; false when a value leaves its fluent's bounds.
  bool store_simulated(SearchState& state, const model::SimulatedEffectImpl& effect,
                       const std::vector<Node*>& values) const;
  // The id of an instance's time point (the interpreter's, remembered by
  // the event).
  // Every constraint reads two, nearly always known already: that case is
  // inlined at each call.
  [[gnu::always_inline]] std::uint32_t point_id(const EventInstance& instance) {
    const std::vector<std::uint32_t>& ids = info(instance.first).point_ids;
    if (instance.second < ids.size() && ids[instance.second] != 0) [[likely]]
      return ids[instance.second] - 1;
    return number_point(instance);
  }
  // The id of an instance the event has not met yet, remembered.
  [[gnu::noinline]] std::uint32_t number_point(const EventInstance& instance) {
    std::vector<std::uint32_t>& ids = info(instance.first).point_ids;
    const std::uint32_t id = tn_interpreter_.get_id(instance);
    if (instance.second >= ids.size()) ids.resize(instance.second + 1, 0);
    ids[instance.second] = id + 1;
    return id;
  }
  // time(a) - time(b) <= w in the network, ids drawn a first.
  void constrain(EventNetwork& tn, const EventInstance& a, const EventInstance& b, double w) {
    const std::uint32_t ia = point_id(a);
    const std::uint32_t ib = point_id(b);
    tn.add_le_ids(ia, ib, w);
  }
  // The constraints of an applied instance and of an opening, in the regime
  // given.
  void constrain_applied(SearchState& state, const EventInstance& applied,
                         model::ExpressionFreeVars& walker, bool deordering);
  void constrain_opening(SearchState& state, const EventInstance& start,
                         model::ExpressionFreeVars& walker, bool deordering, bool own_list);
  // The successor by one instance, `simultaneity` read once by the caller.
  // `values`, when given, are the state's values (a state kept without
  // them).
  StatePtr successor(const SearchState& state, const EventInstance& instance,
                     model::ExpressionFreeVars& walker, bool heuristics, bool simultaneity,
                     bool deordering, const std::vector<Node*>* values = nullptr);
  struct Opening;
  StatePtr open(const SearchState& state, const ActionPtr& action, const Opening& opening,
                model::ExpressionFreeVars& walker, bool heuristics, bool simultaneity,
                bool deordering);
  StatePtr open_set(const SearchState& state, const ActionSet& actions,
                    model::ExpressionFreeVars& walker, bool heuristics, bool simultaneity,
                    bool deordering);
  bool applicable(const SearchState& state, const Opening& opening) const;
  // The start conditions of `candidates`, in their order, indexed for a
  // search from `initial` (see CandidateIndex): a candidate it leaves out
  // of a state is not applicable there.
  CandidateIndex opening_index(
      const std::vector<std::pair<ActionPtr, const Opening*>>& candidates,
      const SearchState& initial) const;
  // `values`: the state whose values duration constraints read (the state
  // opened from, whose values the new one has or will have).
  EventInstance add_opening(SearchState& state, const Opening& opening, const SearchState& values);
  // A copy of `state` but for the values, which the caller assigns before
  // it reads them (most openings tried are refused before any value is
  // read), or its successor by `applied` (as the state's constructor makes
  // it), in the storage of a state given back before when there is one.
  StatePtr copy_state_but_values(const SearchState& state);
  StatePtr successor_state(const SearchState& parent, const Event* applied);
  // Gives a state's storage back for the next copies.
  void recycle(StatePtr state);
  // set_heuristics over an owned state: null when it is a dead end.
  StatePtr evaluate(StatePtr state);
  std::shared_ptr<TimeTriggeredPlan> plan_of(const SearchState& state);

  // Owners of every event made; declared first, released last.
  std::vector<std::unique_ptr<OwnedEvent>> owned_events_;
  EventInterpreter tn_interpreter_;
  Event* start_plan_event_ = nullptr;
  Event* end_plan_event_ = nullptr;
  rational epsilon_;
  std::unordered_map<ActionPtr, std::pair<Bound<rational>, Bound<rational>>> duration_bounds_;
  std::unordered_map<ActionPtr, std::vector<Node*>> duration_constraints_;
  std::unordered_map<ActionPtr, std::vector<Event*>> action_events_;
  std::unordered_map<ActionPtr, std::pair<Event*, Event*>> action_start_end_;
  std::vector<Event*> start_global_events_;
  std::vector<Event*> end_global_events_;
  // Two timed effects of the problem assign one fluent at one time: no
  // state is initial.
  bool timed_effects_conflict_ = false;
  std::vector<ActionSet> openable_sets_;
  // What opening an action reads, gathered once per action so that an
  // opening makes one lookup and no rational arithmetic.
  struct DurationBounds {
    double lower = 0;
    bool lower_strict = false;
    bool has_upper = false;
    double upper = 0;
    bool upper_strict = false;
    // The network's bounds on time(start) - time(end) and, with an upper
    // bound, on time(end) - time(start).
    double lower_weight() const { return lower_strict ? -lower - kSeparation : -lower; }
    double upper_weight() const { return upper_strict ? upper - kSeparation : upper; }
  };
  // Duration bounds as found (an upper bound of -1: none).
  using ExactBounds = std::pair<Bound<rational>, Bound<rational>>;
  struct Opening {
    Event* start = nullptr;
    Event* end = nullptr;
    const std::vector<Event*>* events = nullptr;
    std::vector<CompiledCondition> checks;  // its conditions at its start (is_applicable)
    // Fixed at construction, or folded once from constraints that read no
    // fluent; otherwise `constraints` is evaluated at every opening.
    bool bounds_known = false;
    DurationBounds bounds;
    ExactBounds exact{Bound<rational>{rational(0), false},
                      Bound<rational>{rational(-1), false}};  // `bounds` before rounding
    const std::vector<Node*>* constraints = nullptr;
    // What the network sees of it (see opening_shape), from 1; 0 while not
    // yet known. With it, the events that get an instance, in instance order.
    mutable std::uint32_t shape = 0;
    mutable std::vector<Event*> pending;
  };
  static DurationBounds to_doubles(const Bound<rational>& lower, const Bound<rational>& upper);
  // The exact bounds of the openings whose bounds are evaluated at each
  // opening, by the opening and the bits of the weights the network holds
  // (no upper bound: all ones), for the plan's exact schedule. The second
  // member tells that bounds which differ exactly met in doubles there.
  using WeightKey = std::tuple<const Opening*, std::uint64_t, std::uint64_t>;
  std::map<WeightKey, std::pair<ExactBounds, bool>> evaluated_bounds_;
  static WeightKey weight_key(const Opening& o, const DurationBounds& b);
  // The earliest times of the network's points (by id, in the order of
  // tn.times()) computed in rationals from the constraints the search
  // meant: its offsets, durations and separations taken exactly, and the
  // order it chose read from the network.
  std::vector<std::pair<std::uint32_t, rational>> exact_times(const EventNetwork& tn);
  const Opening& opening(const ActionPtr& action) const { return openings_.at(action.get()); }
  std::unordered_map<const model::ActionImpl*, Opening> openings_;
  struct ValueVectorHash {
    std::size_t operator()(const std::vector<Node*>& values) const;
  };
  std::unordered_map<std::vector<Node*>, std::uint32_t, ValueVectorHash> value_vectors_;
  // The keys of value_vectors_ by number (the map's nodes do not move).
  std::vector<const std::vector<Node*>*> value_vector_at_;
  // States given back, whose storage the next copies reuse.
  std::vector<StatePtr> spare_states_;
  // Work buffers reused across transitions (none of them nests).
  std::vector<EventInstance> pending_scratch_;
  std::vector<std::pair<double, std::uint32_t>> effects_scratch_;
  // The network's effect points as (earliest time, id), sorted, in
  // effects_scratch_.
  const std::vector<std::pair<double, std::uint32_t>>& effects_by_time(const EventNetwork& tn);
  // Per network point id: 0 not yet known, 1 not an effect, 2 an effect.
  std::vector<unsigned char> effect_points_;

  // What the openings of one shape come to from one parent state. Outside
  // the deordered regime, what an opening adds to the network is fixed by
  // its duration bounds and by the anchor, offset and kind of each event:
  // two openings of one shape add the same constraints between points at
  // the same indices, so from one parent they give the same schedule by
  // index, both inconsistent or neither, and the same answers of `admits`.
  // Only which effects interfere differs. (ftp_constraints.cpp)
  static constexpr std::uint32_t kNoShape = 0xffffffffu;
  std::uint32_t opening_shape(const Opening& opening);
  // An opening's condition at its start that is checked there: it makes no
  // instance (add_opening, opening_shape).
  static bool checked_at_opening(const Event* e) {
    const EventInfo& inf = info(e);
    const bool open = e->kind() != EventKind::SIMULATED_EFFECT && inf.is_open;
    return !open && inf.from_start && inf.at_zero && e->is_start_durative();
  }
  enum class OpeningVerdict { kUnknown, kRefused, kAdmitted };
  // What an earlier opening of the same shape from `parent` tells of this
  // one: refused (the keys it would number are then numbered), admitted
  // (consistent and not pruned) or unknown. `pruning`: the temporal pruning
  // test applies.
  OpeningVerdict known_verdict(const SearchState& parent, const Opening& opening, bool pruning);
  void remember_inconsistent(const SearchState& parent, const Opening& opening);
  // to_prune_for_temporal_reason on `opened`, `opening` opened in a copy of
  // `parent`; remembers for the shape what other openings need.
  bool pruned_opening(const SearchState& parent, const SearchState& opened, const Opening& opening,
                      model::ExpressionFreeVars& walker);
  // A point of an opening's network: one of the parent's by its event, or
  // one the opening made by its instance number less the parent's next one.
  struct OpenedPoint {
    const Event* event;  // null for a point the opening made
    std::uint32_t ordinal;
  };
  struct ShapeMemo {
    std::uint64_t epoch = 0;  // the parent it holds for
    bool inconsistent = false;
    bool prune_known = false;
    // Whether two interfering effects of the parent prune; whether some
    // such pair was not looked at (the search for one stops at the first).
    bool parent_pair_prunes = false;
    bool parent_pairs_open = false;
    // Effect pairs at one time, one of them the opening's at least: whether
    // neither order fits them (kOpen: not asked, they did not interfere
    // where the record was made, or a pruning pair came first).
    enum class Fit : unsigned char { kFits, kBlocked, kOpen };
    struct Pair {
      OpenedPoint x, y;
      Fit fit;
    };
    std::vector<Pair> pairs;
  };
  struct MemoParent {
    std::uint64_t version = 0;
    const StatePath* path = nullptr;
    unsigned long next_id = 0;
    std::size_t lists = 0;
    bool operator==(const MemoParent&) const = default;
  };
  // The epoch of `parent`: a new one whenever the parent changes.
  std::uint64_t memo_epoch(const SearchState& parent);
  MemoParent memo_parent_;
  std::uint64_t memo_epoch_ = 1;
  std::vector<ShapeMemo> shape_memo_;  // by shape - 1
  std::map<std::vector<std::uint64_t>, std::uint32_t> opening_shapes_;
};

}  // namespace ruvex::tp::ftp
