// The simulator's tables, its state vector and its transitions.
#include "planner/temporal/rl_simulator.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/classical/all_values_evaluator.hpp"
#include "planner/classical/classical_action.hpp"
#include "planner/classical/is_effect.hpp"
#include "planner/compilers/temporally_aware_relaxer.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/model/action.hpp"
#include "planner/model/domain.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/types.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "planner/temporal/rl_heuristic.hpp"
#include "planner/temporal/tp_heuristics.hpp"

namespace ruvex::tp::ftp {

namespace {

// The printed text serves as the key of goal_index_ and constant_index_, so a caller's name
// matches only when it has exactly the form print_expression gives.
std::string printed(const Node* n) {
  std::ostringstream out;
  out << print_expression(n);
  return out.str();
}

}  // namespace

// Hashes the state's address, in line with the pointer comparison in operator==: two state objects
// with equal contents are different keys. The key's shared_ptr keeps the state alive, so its
// address cannot be reused while an entry exists.
std::size_t RLSimulator::CacheKeyHash::operator()(const CacheKey& k) const {
  const auto p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(k.state.get()));
  return static_cast<std::size_t>(hash_fold_add_golden(p, k.index));
}

// Builds the index tables once. The order counts: instances are numbered before range_of reads
// instance_count_, and the value ranges stand before build_goal_table encodes with them.
RLSimulator::RLSimulator(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem,
                         std::uint64_t max_plan_size, const Sections& sections,
                         std::uint64_t cache_capacity)
    : FtpPlanner(env, problem, {}),
      source_problem_(std::move(problem)),
      plan_size_limit_(max_plan_size),
      sections_(sections),
      cache_capacity_(cache_capacity),
      walker_(std::make_unique<model::ExpressionFreeVars>(env)) {
  model::ExpressionFactory& ef = env_.expression_factory;
  // `this->` is required here: the constructor's parameter of the same name hides the base's
  // member and has already been moved from. An action's position in actions_ is its index
  // everywhere else, and action_index_ is the way back from the pointer an event carries.
  for (const auto& [name, action] : this->problem->get_actions()) {
    action_index_.emplace(action.get(), actions_.size());
    actions_.push_back(action);
  }
  // Both tables give an instance the same number, as a float for encode and as a constant node for
  // instance(). The size is read before the insertion, so the constants run 0, 1, 2 and so on.
  for (const auto& [name, instance] : this->problem->get_instances()) {
    Node* reference = ef.make_instance_reference(instance);
    instance_numbers_.emplace(reference, instance_count_);
    instance_values_.emplace(
        reference,
        ef.make_rational_constant(rational(static_cast<unsigned long>(instance_values_.size()))));
    // After the loop this is the number of instances over all user types, which range_of uses as
    // the upper bound. With four instances the numbers 0 to 3 encode as 0, 0.25, 0.5 and 0.75.
    instance_count_ += 1.0f;
  }
  // Only equalities required at the single point of the plan's end are collected. A goal of
  // another shape or interval is left out of the goals section and of the subgoal reward, though
  // goal_eval still decides whether a state is a goal.
  for (Node* e : this->problem->get_expressions()) {
    if (!ef.is_temporal_expression(e)) continue;
    Node* interval = e->children[0];
    if (ef.is_point_interval(interval) && ef.is_end_anchor(interval->children[0]) &&
        ef.is_equals(e->children[1]))
      goal_equalities_.push_back(e->children[1]);
  }
  // Filled in the same order as goal_equalities_, because reward uses one index for both.
  for (Node* goal : goal_equalities_) goal_tests_.emplace_back(env_, goal, interpretation);
  build_action_tables();
  build_value_ranges();
  // relaxed_hmax_ stays null when this section is off; the state vector dereferences it only under
  // the same switch.
  if (sections_.will_be_applicable) build_relaxed_hmax();
  if (sections_.goals) build_goal_table();
  if (sections_.constants) build_constant_table();
}

RLSimulator::~RLSimulator() = default;

// Sizes each action's block in the temporal-network section and gathers its conditions. A block
// has one slot for the start, one per distinct effect interval, and up to two per distinct
// condition interval. append_tn_section adds an event's pos() to the block's offset, so these
// counts must agree with how events are numbered.
void RLSimulator::build_action_tables() {
  model::ExpressionFactory& ef = env_.expression_factory;
  model::CheckContainsWalker mentions_duration(env_, model::ExpressionKind::DURATION_ANCHOR);
  Node* at_start_point = ef.make_point_interval(ef.make_start_anchor());
  std::size_t offset = 0;
  for (const ActionPtr& action : actions_) {
    tn_offsets_.push_back(offset);
    // Sets of interval nodes make several effects, or several conditions, over the same interval
    // share their slots; the bodies are still all kept for the conjunction.
    std::unordered_set<Node*> effects, conditions;
    std::vector<Node*> bodies;
    for (Node* e : action->get_expressions()) {
      // An untimed condition or effect is the planner's at the action's start.
      if (!ef.is_temporal_expression(e)) {
        if (mentions_duration(e)) continue;
        e = ef.make_temporal_expression(at_start_point, e);
      }
      // Statements about the duration add neither a slot nor a conjunct.
      if (mentions_duration(e->children[1])) continue;
      if (ef.is_assign(e->children[1])) {
        effects.insert(e->children[0]);
      } else {
        conditions.insert(e->children[0]);
        bodies.push_back(e->children[1]);
      }
    }
    // The conjunction drops the intervals: a condition at the start and one at the end are tested
    // together, as if at one moment. That is enough for the relaxed question of whether the action
    // may become applicable.
    action_conditions_.push_back(ef.make_and(bodies));
    std::size_t block = 1 + effects.size();
    // An endpoint that coincides with the action's start needs no slot of its own. For example,
    // effects at two intervals, a condition from start to end and a condition at the start give 1
    // + 2 + 1 + 0 = 4 slots.
    for (Node* interval : conditions) {
      if (ef.is_point_interval(interval))
        block += ef.is_start_anchor(interval->children[0]) ? 0 : 1;
      else
        block += ef.is_start_anchor(interval->children[0]) ? 1 : 2;
    }
    tn_blocks_.push_back(block);
    // A running sum: blocks of 3, 5 and 2 slots start at 0, 3 and 8, and the section is 10 long.
    offset += block;
  }
  tn_size_ = offset;
}

std::pair<float, float> RLSimulator::range_of(const std::shared_ptr<model::TypeBase>& type) const {
  if (type->is_integer()) {
    const auto& t = static_cast<const model::IntegerTypeBase&>(*type);
    return {static_cast<float>(t.lower_bound()), static_cast<float>(t.upper_bound())};
  }
  if (type->is_rational()) {
    const auto& t = static_cast<const model::RationalTypeBase&>(*type);
    return {static_cast<float>(t.lower_bound()), static_cast<float>(t.upper_bound())};
  }
  // The bound counts the instances of every user type, not just of this one, because the numbering
  // is shared between types.
  if (type->is_user_defined()) return {0.0f, instance_count_};
  if (type->is_boolean()) return {0.0f, 1.0f};
  return {0.0f, 0.0f};
}

void RLSimulator::build_value_ranges() {
  model::ExpressionFactory& ef = env_.expression_factory;
  value_ranges_.assign(interpretation.size(), {0.0f, 0.0f});
  // The ranges are stored by value slot, the same position a fluent has in a state's assignments,
  // so encoding a state needs no lookup by fluent.
  for (const auto& [reference, slot] : interpretation)
    value_ranges_[slot] = range_of(ef.get_fluent_from_reference(reference)->type());
}

// Prepares the relaxed reachability analysis behind the will-be-applicable section. The relaxed
// problem is built once here; get_state_as_float_vec then only asks relaxed_hmax_ for the values
// reachable from a given state.
void RLSimulator::build_relaxed_hmax() {
  model::ExpressionFactory& ef = env_.expression_factory;
  model::TemporallyAwareRelaxer relaxer(problem);
  std::shared_ptr<model::ProblemInstanceImpl> relaxed = relaxer.get_new_problem();
  std::vector<Node*> goals;
  // The bodies of timed statements that are not effects become the goals of the relaxed problem.
  for (Node* e : relaxed->get_expressions())
    if (ef.is_temporal_expression(e) && !is_effect(ef, e)) goals.push_back(e->children[1]);
  // The relaxer's tokens become goals too: the one at position 1 must be true, those at other
  // positions false.
  for (const auto& [action, tokens] : relaxer.get_new_fluent())
    for (const auto& [position, token] : tokens)
      goals.push_back(position == 1 ? token : ef.make_not(token));
  std::vector<ClassicalAction> classical;
  for (const auto& [name, action] : relaxed->get_actions()) classical.emplace_back(relaxed, action);
  relaxed_hmax_ =
      std::make_shared<tp::HMax>(env_, relaxer.get_new_fluent(), interpretation, goals, classical);
}

void RLSimulator::build_goal_table() {
  model::ExpressionFactory& ef = env_.expression_factory;
  // A goal value within its type's range encodes to between 0 and 1, so -1 stays distinguishable
  // as "no goal".
  goal_vector_.assign(interpretation.size(), -1.0f);
  // Every slot gets a name, including those without a goal, so get_goal_index can return a
  // position whose entry is -1.
  for (const auto& [reference, slot] : interpretation) goal_index_[printed(reference)] = slot;
  for (Node* goal : goal_equalities_) {
    Node* fluent = goal->children[0];
    Node* value = goal->children[1];
    // at() throws when the left side of the equality is not a fluent with a value slot. Two goals
    // on one fluent write the same slot, and the later one stays.
    const std::size_t slot = interpretation.at(fluent);
    if (!ef.is_constant(value) && !ef.is_instance_reference(value)) throw InternalError("");
    goal_vector_[slot] = encode(value, value_ranges_[slot]);
  }
}

// Flattens each constant into one encoded value per combination of arguments. The result is the
// same for all states, so the state vector just copies it.
void RLSimulator::build_constant_table() {
  model::ExpressionFactory& ef = env_.expression_factory;
  for (const auto& [name, constant] : problem->get_constants()) {
    const std::pair<float, float> range = range_of(constant->type());
    std::vector<std::uint64_t> sizes;
    // Starting from 1 gives a constant without parameters exactly one entry, with an empty
    // argument list.
    std::uint64_t total = 1;
    for (const auto& parameter : constant->parameters()) {
      if (!parameter->type()->is_finite_domain()) throw InternalError("");
      sizes.push_back(model::domain_size(problem->get_instances(), parameter));
      total *= sizes.back();
    }
    for (std::uint64_t k = 0; k < total; ++k) {
      std::vector<Node*> arguments;
      std::uint64_t r = k;
      // Reads k as a number with mixed radix, the first parameter changing fastest. With sizes 2
      // and 3, k = 5 gives 5 % 2 = 1, then 2 % 3 = 2, hence items 1 and 2; k from 0 to 5 meets
      // each pair once.
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::uint64_t d = r % sizes[i];
        r /= sizes[i];
        arguments.push_back(
            model::domain_item(env_.expression_factory, problem->get_instances(), constant->parameters()[i], d));
      }
      // The position is taken before the value is appended below, so it is the index that value
      // will get.
      constant_index_[printed(ef.make_constant_reference(constant, arguments))] =
          constant_vector_.size();
      const auto value = constant->value();
      // A constant without a value reaches encode as null and makes the construction fail with
      // InternalError.
      constant_vector_.push_back(encode(value ? value->assignment(arguments) : nullptr, range));
    }
  }
}

Node* RLSimulator::instance(Node* reference) const {
  auto it = instance_values_.find(reference);
  if (it == instance_values_.end())
    throw InternalError("Found an instance '")
        << print_expression(reference) << "' that has not been translated";
  return it->second;
}

// Turns a constant node into a number and scales it linearly by its range: with bounds -5 and 15,
// the value 5 becomes 10 / 20 = 0.5. Nothing is clamped, so a value outside the bounds leaves the
// interval from 0 to 1. Booleans come out unchanged as 0 or 1.
float RLSimulator::encode(Node* value, const std::pair<float, float>& range) const {
  model::ExpressionFactory& ef = env_.expression_factory;
  float x;
  if (value == nullptr) throw InternalError("");
  if (ef.is_boolean_constant(value)) {
    x = ef.get_boolean_constant(value) ? 1.0f : 0.0f;
  } else if (ef.is_integer_constant(value)) {
    x = static_cast<float>(ef.get_integer_constant(value));
  } else if (ef.is_rational_constant(value)) {
    x = static_cast<float>(ef.get_rational_constant(value));
  } else if (ef.is_instance_reference(value)) {
    auto it = instance_numbers_.find(value);
    // Called only for its exception. Both instance tables hold the same keys, so a reference
    // absent here is absent there as well, and the end iterator is not dereferenced below.
    if (it == instance_numbers_.end()) (void)instance(value);
    x = it->second;
  } else {
    throw InternalError("");
  }
  return (x - range.first) / (range.second - range.first);
}

// ---- counts ----

// One entry per ground fluent: the fluents section and the goals section
// both have this length.
std::size_t RLSimulator::ground_fluents_number() const {
  // Adds up the products of the parameters' domain sizes: a fluent with domains of 3 and 4 items
  // counts 12, one without parameters counts 1.
  std::size_t count = 0;
  for (const auto& [name, fluent] : problem->get_fluents()) {
    std::uint64_t n = 1;
    for (const auto& parameter : fluent->parameters())
      if (!parameter->type()->is_finite_domain())
        throw InternalError("Infinite domain parameters not supported");
    for (const auto& parameter : fluent->parameters())
      n *= model::domain_size(problem->get_instances(), parameter);
    count += n;
  }
  return count;
}

std::size_t RLSimulator::fluents_number() const {
  return sections_.fluents ? ground_fluents_number() : 0;
}

std::size_t RLSimulator::goals_number() const {
  return sections_.goals ? ground_fluents_number() : 0;
}

// Must be changed together with get_state_as_float_vec, which emits these same sections. With 4
// ground fluents, 3 actions, no constants, 7 time slots and the default switches, it is 4 + 4 + 3
// + 3 + 3 + 0 + 4 + 7 = 28.
std::size_t RLSimulator::get_state_size() const {
  return fluents_number() + actions_number() + is_applicable_number() + was_applied_number() +
         will_be_applicable_number() + constants_number() + goals_number() + tn_vec_size() +
         (sections_.makespan ? 1 : 0) + (sections_.heuristic ? 1 : 0);
}

std::size_t RLSimulator::get_goal_index(const std::string& name) const {
  auto it = goal_index_.find(name);
  if (it == goal_index_.end()) throw InternalError("Found an unknown fluent: ") << name;
  return it->second;
}

std::size_t RLSimulator::get_constant_index(const std::string& name) const {
  auto it = constant_index_.find(name);
  if (it == constant_index_.end()) throw InternalError("Found an unknown constant: ") << name;
  return it->second;
}

// ---- the state vector ----

std::size_t RLSimulator::owner_index(const Event* event) const {
  // The result n stands both for an event without an action and for an action that is not in the
  // table; callers must test for it before indexing by action.
  const model::ActionImpl* action = event->action().get();
  if (action == nullptr) return actions_.size();
  auto it = action_index_.find(action);
  return it == action_index_.end() ? actions_.size() : it->second;
}

StateVector RLSimulator::get_state_as_float_vec(const SearchState& state) {
  StateVector out;
  get_state_as_float_vec(state, out);
  return out;
}

void RLSimulator::get_state_as_float_vec(const SearchState& state, StateVector& out) {
  // Clearing keeps the capacity, so a caller that passes the same vector again avoids new
  // allocations.
  out.clear();
  const std::size_t n = actions_.size();
  if (sections_.fluents) {
    const std::vector<Node*>& values = state.assignments();
    for (std::size_t p = 0; p < values.size(); ++p)
      out.push_back(encode(values[p], value_ranges_[p]));
  }
  if (sections_.actions) {
    // One entry for the plan's own lists (the sum of their pending events),
    // then one per action.
    const std::size_t base = out.size();
    out.resize(base + n + 1, 0.0f);
    // A list's front event tells the owner of the whole list, and lists with the same owner are
    // summed. With three actions, plan lists of 1 and 4 events and a list of 2 events for action
    // 1, the section reads 5, 0, 2, 0.
    for (const auto& list : state.todo()) {
      if (list.empty()) continue;
      const std::size_t i = owner_index(list.front().first);
      out[base + (i == n ? 0 : i + 1)] += static_cast<float>(list.size());
    }
  }
  if (sections_.is_applicable)
    for (const ActionPtr& action : actions_)
      out.push_back(is_applicable(state, action) ? 1.0f : 0.0f);
  if (sections_.was_applied) {
    const std::size_t base = out.size();
    out.resize(base + n, 0.0f);
    // Follows the path from the latest event back to the root. An entry is a flag, not a count,
    // and events of the plan itself are skipped.
    for (const StatePath* p = state.path().get(); p != nullptr; p = p->parent().get()) {
      const std::size_t i = owner_index(p->event_instance().first);
      if (i < n) out[base + i] = 1.0f;
    }
  }
  if (sections_.will_be_applicable) {
    // The relaxed values are computed once per state and shared by all the action tests. The
    // `ruvex::` below is needed, since a plain HMax would name tp::HMax in this namespace.
    const PossibleValues values = relaxed_hmax_->assignments(state);
    AllValuesEvaluator evaluator(env_, values);
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(ruvex::HMax::can_be_true(evaluator, action_conditions_[i]) ? 1.0f : 0.0f);
  }
  if (sections_.constants) out.insert(out.end(), constant_vector_.begin(), constant_vector_.end());
  if (sections_.goals) out.insert(out.end(), goal_vector_.begin(), goal_vector_.end());
  if (sections_.tn) append_tn_section(state, out);
  if (sections_.makespan) {
    const EventNetwork& tn = state.tn();
    if (!tn.consistent) throw TemporalNetworkIsUnsat("");
    double latest = 0;
    bool any = false;
    // The makespan is the latest time in the network, written without normalisation. The flag lets
    // the first time replace the initial 0, which remains only when the network has no times.
    for (const auto& [id, time] : tn.times()) {
      latest = any ? std::max(latest, time) : time;
      any = true;
    }
    out.push_back(static_cast<float>(latest));
  }
  if (sections_.heuristic) out.push_back(static_cast<float>(heuristic_value(state)));
}

// Works with the section switched off too, because the block tables are built whatever the
// switches say.
StateVector RLSimulator::tn_representation(const SearchState& state) {
  StateVector out;
  append_tn_section(state, out);
  return out;
}

// Writes, per action event, how far it lies after the last moment at which no action was running,
// plus 1. Suppose A runs from 0 to 5, B starts at 5 and has an effect at 7, and the state's own
// event is at 9: the window starts at 5, so A's start gives 0, B's start 1 and the effect 3.
void RLSimulator::append_tn_section(const SearchState& state, StateVector& out) {
  const std::size_t base = out.size();
  out.resize(base + tn_size_, 0.0f);
  const EventNetwork& tn = state.tn();
  if (!tn.consistent) throw TemporalNetworkIsUnsat("");
  EventInterpreter& interpreter = tn_interpreter();

  // The time points grouped by time, ascending; within a group by id (the
  // network's order). The scratch vectors keep their storage between calls.
  std::vector<TnPoint>& points = tn_points_;
  points.clear();
  for (const auto& [id, time] : tn.times()) {
    const EventInstance* key = interpreter.key_of(id);
    if (key == nullptr) throw InternalError("");
    points.push_back({time, id, key});
  }
  std::sort(points.begin(), points.end(), [](const TnPoint& a, const TnPoint& b) {
    return a.time != b.time ? a.time < b.time : a.id < b.id;
  });

  // At the root there is no path, and -1 serves as a time that ends the loop below at no group of
  // non-negative times.
  double last = -1.0;
  if (const auto& path = state.path()) {
    const double* t = tn.distance(interpreter.find(path->event_instance()));
    last = t == nullptr ? 0.0 : *t;
  }

  long open = 0;
  double window = 0.0;
  // Each event's latest time before the state's own: the events in the
  // order they were reached, a later time overwriting an earlier one.
  std::vector<std::pair<const Event*, double>>& reached = tn_reached_;
  reached.clear();
  for (std::size_t g = 0; g < points.size();) {
    const double t = points[g].time;
    // Groups from the state's own time onwards are left out. The exact comparison is possible
    // because both times are read from the same network.
    if (t == last) break;
    long started = 0, ended = 0;
    std::size_t h = g;
    for (; h < points.size() && points[h].time == t; ++h) {
      const Event* e = points[h].key->first;
      const EventKind kind = e->kind();
      // End events get no slot; they only lower the count of running actions.
      if (e->action() && (kind == EventKind::START_ACTION || kind == EventKind::CONDITION ||
                          kind == EventKind::EFFECT))
        reached.emplace_back(e, t);
      if (kind == EventKind::START_ACTION) ++started;
      if (kind == EventKind::END_ACTION) ++ended;
    }
    // Ends are subtracted before starts are added, so an action that begins at the very moment the
    // last running one ends opens a new window.
    if (open - ended == 0) window = t;
    open = open - ended + started;
    g = h;
  }
  for (const auto& [event, t] : reached) {
    const std::size_t i = owner_index(event);
    if (i >= actions_.size()) continue;
    // An event numbered past its action's block has no slot of its own.
    if (event->pos() >= tn_blocks_[i]) continue;
    // The tolerance keeps an event that rounding puts just before the window from being dropped to
    // 0. Adding 1 separates an event exactly at the window's start from an empty slot.
    const float value = t - window < -static_cast<double>(1e-7f)
                            ? 0.0f
                            : (static_cast<float>(t) - static_cast<float>(window)) + 1.0f;
    out[base + tn_offsets_[i] + event->pos()] = value;
  }
}

// ---- episodes ----

void RLSimulator::initialize_heuristic() {
  // The base's heuristics go first, so the learned one is appended behind them.
  TpPlanner::initialize_heuristic();
  const std::string model = env_.configuration.options().rlftp_model;
  const auto& names = env_.configuration.options().ftp_heuristic;
  auto named = [&](const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (model.empty()) return;
  if (named("rlvalue"))
    heuristics.push_back(std::make_shared<RLHeuristic>(env_, *this, model, true));
  else if (named("rldistance"))
    heuristics.push_back(std::make_shared<RLHeuristic>(env_, *this, model, false));
}

std::shared_ptr<SearchState> RLSimulator::initial_state() {
  initialize_heuristic();
  // Ownership becomes shared because the transition cache keeps states as keys; a null state stays
  // null.
  return std::shared_ptr<SearchState>(FtpPlanner::initial_state().release());
}

// With 4 actions and 2 to-do lists, 0 to 5 are accepted, 4 and 5 naming the lists. The subtraction
// comes after the test against n, so it cannot wrap around.
void RLSimulator::check_step_index(const SearchState& state, std::uint64_t index) const {
  const std::uint64_t n = actions_.size();
  if (index < n) return;
  const std::uint64_t k = index - n;
  const std::size_t lists = state.todo().size();
  if (k < lists) return;
  // The index, then the range a caller's index must lie in.
  char text[256];
  std::snprintf(text, sizeof text,
                "The step index %llu is out of range: it must be below %zu (%zu actions, then "
                "%zu pending events)",
                static_cast<unsigned long long>(index), static_cast<std::size_t>(n + lists),
                static_cast<std::size_t>(n), lists);
  throw std::out_of_range(text);
}

StatePtr RLSimulator::successor_by_index(const SearchState& state, std::uint64_t index,
                                         bool evaluate) {
  check_step_index(state, index);
  const std::uint64_t n = actions_.size();
  if (index < n) {
    // An action that is already running is not started a second time: its index then means its
    // next pending event.
    if (const EventInstance* pending = running_front(state, index))
      return get_new_state(state, *pending, *walker_, evaluate);
    return get_new_state(state, actions_[index], *walker_, evaluate);
  }
  return get_new_state(state, state.todo()[index - n].front(), *walker_, evaluate);
}

std::shared_ptr<SearchState> RLSimulator::step(const std::shared_ptr<SearchState>& state,
                                               std::uint64_t index, bool evaluate) {
  CacheKey key{state, index};
  if (auto hit = cache_index_.find(key); hit != cache_index_.end()) {
    // Splicing moves the entry to the front without invalidating iterators, so cache_index_ needs
    // no update.
    cache_.splice(cache_.begin(), cache_, hit->second);
    return hit->second->second;
  }
  // Computed before the cache is touched, so an exception for a bad index leaves no entry behind.
  // A null successor is remembered like any other.
  std::shared_ptr<SearchState> next(successor_by_index(*state, index, evaluate).release());
  cache_.emplace_front(key, next);
  cache_index_[std::move(key)] = cache_.begin();
  // The index entry goes first, since its key is read from the list's last element. With capacity
  // 0 the new entry is dropped at once, while `next` still owns the successor.
  if (cache_.size() > cache_capacity_) {
    cache_index_.erase(cache_.back().first);
    cache_.pop_back();
  }
  return next;
}

// Mode 1 counts a goal the first time it holds in the episode, mode 2 one that turns from false to
// true in this step, mode 3 each one that holds now; other modes count none. Two of four goals
// counted give 2 / 4 * 0.00001 = 0.000005.
double RLSimulator::reward(const SearchState& state, const SearchState& next) {
  if (next.goal_eval()) return 1.0;
  const std::int64_t mode = env_.configuration.options().subgoals_reward;
  // Also prevents a division by zero in the final line.
  if (goal_equalities_.empty()) return 0.0;
  model::ExpressionFactory& ef = env_.expression_factory;
  // A goal read as slot tests answers without an evaluator; any other is
  // evaluated, a value that is no Boolean counting as false.
  std::optional<ExpressionEvaluator> in_next, in_state;
  auto holds = [&](std::size_t i, const SearchState& s, std::optional<ExpressionEvaluator>& in) {
    const CompiledCondition& goal = goal_tests_[i];
    if (!goal.is_open()) return goal.check(env_, s, interpretation);
    // The evaluator is created on first need and then reused for the remaining goals of the same
    // state.
    if (!in) in.emplace(env_, interpretation, s);
    Node* v = (*in)(goal.condition());
    return ef.is_boolean_constant(v) && ef.get_boolean_constant(v);
  };
  std::size_t counted = 0;
  if (mode == 1 || mode == 2 || mode == 3) {
    for (std::size_t i = 0; i < goal_equalities_.size(); ++i) {
      Node* goal = goal_equalities_[i];
      if (mode == 1) {
        // The goal is inserted only if it holds, and the insertion is remembered until reset().
        // Asking twice for the same transition therefore gives a smaller answer the second time if
        // new goals were counted.
        if (holds(i, next, in_next) && rewarded_goals_.insert(goal).second) ++counted;
      } else if (mode == 2) {
        if (!holds(i, state, in_state) && holds(i, next, in_next)) ++counted;
      } else if (holds(i, next, in_next)) {
        ++counted;
      }
    }
  }
  return static_cast<double>(counted) / static_cast<double>(goal_equalities_.size()) * 0.00001;
}

bool RLSimulator::done(const SearchState& state) const {
  // With a limit of 0 even the initial state ends the episode.
  return state.goal_eval() || static_cast<std::uint64_t>(state.g()) >= plan_size_limit_;
}

bool RLSimulator::is_applicable(const SearchState& state, std::uint64_t index) {
  check_step_index(state, index);
  // A pending event is not tested here, so step may still return null for it.
  if (index >= actions_.size()) return true;
  return is_applicable(state, actions_[index]);
}

bool RLSimulator::is_running(const SearchState& state, std::uint64_t index) const {
  check_step_index(state, index);
  return index >= actions_.size() || running_front(state, index) != nullptr;
}

// The pointer refers into the state's own to-do list and must not outlive it. The plan's own lists
// carry no action and so do not match.
const EventInstance* RLSimulator::running_front(const SearchState& state, std::size_t index) const {
  const model::ActionImpl* action = actions_[index].get();
  for (const auto& list : state.todo())
    if (!list.empty() && list.front().first->action().get() == action) return &list.front();
  return nullptr;
}

bool RLSimulator::is_never_applicable(std::uint64_t index) const {
  const std::uint64_t n = actions_.size();
  if (index > n) {
    // Without a state only the index of the first pending event is known to
    // name something past the actions; a later one is a state's.
    throw InvalidParameterError("The action index ")
        << index << " is out of range: it must be at most " << n << " (" << n
        << " actions, then the index of a state's first pending event)";
  }
  if (index == n) return false;
  model::ExpressionFactory& ef = env_.expression_factory;
  auto is_false = [&](Node* e) { return ef.is_boolean_constant(e) && !ef.get_boolean_constant(e); };
  // A purely syntactic test: it finds a literal false, untimed or as the body of a timed
  // statement. A condition that merely turns out false in all states is not recognised.
  for (Node* e : actions_[index]->get_expressions()) {
    if (is_false(e)) return true;
    if (ef.is_temporal_expression(e) && is_false(e->children[1])) return true;
  }
  return false;
}

}  // namespace ruvex::tp::ftp
