/*
 * Lets classical heuristics evaluate temporal search states by turning each running action into
 * token fluents. An action has one token per position, and the number of events left in its to-do
 * list tells which one it has reached. `TokenSlots` gives the tokens slots behind the problem's
 * own fluents and sets them from a state. The additive, FF and max heuristics each keep one
 * scratch state that is refreshed on every evaluation and handed to their classical base, while
 * the landmark heuristic puts the tokens in a value map. The remaining functions prepare the
 * relaxed goals and cut the task down to the stages that matter.
 */
#include "planner/temporal/tp_heuristics.hpp"

#include <algorithm>
#include <unordered_set>

#include "planner/foundation/environment.hpp"
#include "planner/classical/is_effect.hpp"
#include "planner/compilers/to_nnf.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/temporal/ftp_state.hpp"
#include "planner/temporal/temporal_state.hpp"

namespace ruvex::tp {

namespace {

using Tokens = FreshFluentTable::mapped_type;

// The cast is unchecked: every state handed to these heuristics must derive from
// `tp::SearchState`.
const tp::SearchState& temporal_of(const ruvex::SearchState& state) {
  return static_cast<const tp::SearchState&>(state);
}

// A missing table entry raises with no message.
const Tokens& tokens_of(const FreshFluentTable& table,
                        const std::shared_ptr<model::ActionImpl>& action) {
  auto it = table.find(action);
  if (it == table.end()) throw InternalError("");
  return it->second;
}
// Position 0 from `reached_position` ends up here as a missing entry, so an impossible event count
// raises instead of picking a wrong token.
Node* token_at(const Tokens& tokens, std::uint64_t position) {
  auto it = tokens.find(position);
  if (it == tokens.end()) throw InternalError("");
  return it->second;
}
// The position reached by an action with `pending` events still to do:
// K - n + 1 for its K tokens; 0, which no table holds, when n > K.
std::uint64_t reached_position(std::size_t tokens, std::uint64_t pending) {
  // With 3 tokens, 3 pending events give position 1 and 1 pending gives position 3. The comparison
  // comes first because the subtraction is unsigned: 5 pending of 3 would wrap to a huge position.
  return pending > tokens ? 0 : tokens - pending + 1;
}

}  // namespace

// The result joins two groups: the conditions that must hold at the end of the plan, and one
// literal per token asking that its action be idle again. Both go through negation normal form and
// then the simplifier.
std::vector<Node*> relaxed_goals(Environment& env, const model::ProblemInstanceImpl& relaxed,
                                 const FreshFluentTable& tokens) {
  model::ExpressionFactory& ef = env.expression_factory;
  model::ToNNF nnf(env);
  model::ExpressionSimplifier simplifier(env);
  std::vector<Node*> goals;
  for (Node* e : relaxed.get_expressions()) {
    if (is_effect(ef, e)) continue;
    if (!ef.is_temporal_expression(e)) continue;
    Node* interval = e->children[0];
    // A condition becomes a goal when its interval is a single point anchored at the end;
    // conditions over other intervals are left to `relaxed_conditions`.
    if (ef.is_point_interval(interval) && ef.is_end_anchor(interval->children[0]))
      goals.push_back(simplifier(nnf(e->children[1])));
  }
  // An idle action has token 1 true and its other tokens false. For three tokens the goals are t1,
  // not t2 and not t3, so a plan that leaves an action half done does not meet them.
  for (const auto& [action, by_position] : tokens)
    for (const auto& [position, token] : by_position)
      goals.push_back(simplifier(nnf(position == 1 ? token : ef.make_not(token))));
  return goals;
}

// Takes the body of each timed condition whatever its interval, so the end conditions of
// `relaxed_goals` are included. The bodies are neither normalised nor simplified here.
std::vector<Node*> relaxed_conditions(Environment& env, const model::ProblemInstanceImpl& relaxed) {
  model::ExpressionFactory& ef = env.expression_factory;
  std::vector<Node*> conditions;
  for (Node* e : relaxed.get_expressions())
    if (!is_effect(ef, e) && ef.is_temporal_expression(e)) conditions.push_back(e->children[1]);
  return conditions;
}

HSize::~HSize() = default;

// Each open to-do list counts as one, however many events it still holds.
double HSize::operator()(const ruvex::SearchState& state) {
  return static_cast<double>(temporal_of(state).open_actions());
}

// Works on its own copy of the interpretation and appends the tokens to it. If the highest fluent
// slot is 4, `first_` becomes 5 and new tokens take slots 5, 6 and so on, up to `size_`.
TokenSlots::TokenSlots(Environment& env, const FreshFluentTable& table,
                       const Interpretation& interpretation)
    : interpretation_(interpretation),
      yes_(env.expression_factory.make_boolean_constant(true)),
      no_(env.expression_factory.make_boolean_constant(false)) {
  // Uses the highest slot and not the number of entries, so a numbering with gaps cannot make a
  // token share a fluent's slot.
  for (const auto& [reference, slot] : interpretation) first_ = std::max(first_, slot + 1);
  size_ = first_;
  for (const auto& [action, tokens] : table) {
    ActionTokens& t = tokens_[action.get()];
    t.count = tokens.size();
    std::uint64_t last = 0;
    for (const auto& [position, reference] : tokens) last = std::max(last, position);
    // The vector is indexed by position, with -1 where there is no token. Tokens 1 to 3 need four
    // entries, entry 0 staying at -1. The minimum of two entries lets `update` read entry 1
    // without a size check of its own.
    t.slot.assign(std::max<std::uint64_t>(last, 1) + 1, -1);
    for (const auto& [position, reference] : tokens) {
      // A reference already in the map keeps its slot. `idle_` and `size_` grow together for new
      // ones, so `idle_[k]` is the idle value of slot `first_ + k`; `idle` and `update` rely on
      // this.
      auto [it, fresh] = interpretation_.emplace(reference, size_);
      if (fresh) {
        idle_.push_back(position == 1 ? yes_ : no_);
        ++size_;
      }
      t.slot[position] = static_cast<std::int64_t>(it->second);
    }
  }
}

// Calls `open` with an action's tokens and its number of pending events, once for each open
// action. An action without an entry in the token table raises.
template <typename F>
void TokenSlots::for_each_open(const tp::SearchState& state, F&& open) const {
  auto tokens_of_action = [&](const model::ActionImpl* action) -> const ActionTokens& {
    auto it = tokens_.find(action);
    if (it == tokens_.end()) throw InternalError("");
    return it->second;
  };
  // The forward planner's state is read list by list (an action has one list
  // at most), which spares the map todo_sizes() builds.
  if (const auto* ftp_state = dynamic_cast<const ftp::SearchState*>(&state)) {
    for (const auto list : ftp_state->todo()) {
      // A list with no event left moves no token, so its action reads as idle. The test also has
      // to come before `back()`, which needs a non-empty list.
      if (list.empty()) continue;
      const model::ActionImpl* action = list.back().first->action().get();
      // An event that belongs to no action has no tokens to move, so its list is passed over.
      if (action != nullptr) open(tokens_of_action(action), list.size());
    }
    return;
  }
  for (const auto& [action, pending] : state.todo_sizes())
    open(tokens_of_action(action.get()), pending);
}

// Fills `into` completely, whatever it held before: fluents, then idle tokens, then the tokens of
// running actions. As `idle` has just reset every token slot, the list passed to `update` can
// start empty.
void TokenSlots::write(const tp::SearchState& state, ruvex::SearchState& into) const {
  const auto& values = state.assignments();
  // The bound keeps values beyond `first_` from running over the token slots, and keeps the loop
  // inside a shorter state.
  const std::size_t n = std::min(values.size(), first_);
  for (std::size_t i = 0; i < n; ++i) into.override_slot(i, values[i]);
  idle(into);
  std::vector<std::uint32_t> moved;
  update(state, into, moved);
}

void TokenSlots::idle(ruvex::SearchState& into) const {
  for (std::size_t i = 0; i < idle_.size(); ++i) into.override_slot(first_ + i, idle_[i]);
}

// The token slots are contiguous: with `first_` 5 and `size_` 8 the answer is 5, 6, 7.
std::vector<std::size_t> TokenSlots::token_slots() const {
  std::vector<std::size_t> slots(size_ - first_);
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = first_ + i;
  return slots;
}

// Copies the fluents into `into` but leaves its token slots alone: the reached tokens come back as
// pairs of slot and true. Unlike `update`, it does not report token 1 as false. The caller must
// have put the idle values into `into` beforehand.
void TokenSlots::reached(const tp::SearchState& state, ruvex::SearchState& into,
                         std::vector<std::pair<std::size_t, Node*>>& slots) const {
  const auto& values = state.assignments();
  const std::size_t n = std::min(values.size(), first_);
  for (std::size_t i = 0; i < n; ++i) into.override_slot(i, values[i]);
  slots.clear();
  for_each_open(state, [&](const ActionTokens& t, std::uint64_t pending) {
    const std::uint64_t current = reached_position(t.count, pending);
    // Rejects position 0, a position past the table and a gap in it, in an order that keeps the
    // index in range.
    if (current == 0 || current >= t.slot.size() || t.slot[current] < 0) throw InternalError("");
    slots.emplace_back(static_cast<std::size_t>(t.slot[current]), yes_);
  });
}

// `moved` is input and output: it arrives with the token slots the last call changed and leaves
// with those changed now. It must therefore stay paired with the same `into`, whose tokens `idle`
// has set once. The token work then grows with the running actions and not with all tokens.
void TokenSlots::update(const tp::SearchState& state, ruvex::SearchState& into,
                        std::vector<std::uint32_t>& moved) const {
  const auto& values = state.assignments();
  const std::size_t n = std::min(values.size(), first_);
  for (std::size_t i = 0; i < n; ++i) into.override_slot(i, values[i]);
  // Restoring comes before the new writes. Otherwise an action that has ended would still look
  // running, or a token set for this state would be wiped again.
  for (std::uint32_t slot : moved) into.override_slot(slot, idle_[slot - first_]);
  moved.clear();
  for_each_open(state, [&](const ActionTokens& t, std::uint64_t pending) {
    // For an action with 3 tokens and 2 pending events the position is 2: token 2 becomes true and
    // token 1 false, and both slots go into `moved`. The next call puts them back to false and
    // true.
    const std::uint64_t current = reached_position(t.count, pending);
    if (current == 0 || current >= t.slot.size() || t.slot[current] < 0 || t.slot[1] < 0)
      throw InternalError("");
    // At position 1 the action counts as both idle and started: its token 1
    // holds (nothing reads its negation).
    const auto reached = static_cast<std::uint32_t>(t.slot[current]);
    into.override_slot(reached, yes_);
    moved.push_back(reached);
    // At position 1 both slots are the same, and writing false here would undo the true just
    // written.
    if (current != 1) {
      const auto first = static_cast<std::uint32_t>(t.slot[1]);
      into.override_slot(first, no_);
      moved.push_back(first);
    }
  });
}

namespace detail {

// `scratch_` takes its size from `slots_`, so `slots_` must be declared before it. Setting the
// idle values here meets the condition `update` puts on its first call.
TokenScratch::TokenScratch(Environment& env, const FreshFluentTable& table,
                           const Interpretation& interpretation)
    : slots_(env, table, interpretation), scratch_(slots_.size(), 0) {
  slots_.idle(scratch_);
}

// The result refers to the one scratch state, so the next call overwrites it. Afterwards `moved_`
// names the token slots that differ from the base or were written for a running action.
const ruvex::SearchState& TokenScratch::update(const ruvex::SearchState& state) {
  slots_.update(temporal_of(state), scratch_, moved_);
  return scratch_;
}

}  // namespace detail

// The `TokenScratch` base has to be constructed before the classical one, which takes the extended
// interpretation out of `slots_`.
HAdd::HAdd(Environment& env, const FreshFluentTable& new_fluents,
           const Interpretation& interpretation, const DnfList& goal,
           const std::vector<ClassicalAction>& actions)
    : detail::TokenScratch(env, new_fluents, interpretation),
      ruvex::HAdd(env, slots_.interpretation(), goal, actions),
      new_fluents(new_fluents) {
  // The tokens of the actions not running hold their idle values: the
  // exploration takes them as a base and reads only the moved ones.
  set_base(scratch_, slots_.token_slots());
}

HAdd::~HAdd() = default;

// `update` must run first, since it refreshes both the scratch state and `moved_`. A recording
// call goes through the full classical evaluation; otherwise the moved slots are enough, because
// the base already holds the idle tokens.
double HAdd::operator()(const ruvex::SearchState& state, bool record) {
  const ruvex::SearchState& s = update(state);
  if (record) return ruvex::HAdd::operator()(s, true);
  return evaluate_moved(s, moved_.data(), moved_.size());
}

namespace {

// The relevance closure of the classical heuristic: from the fluents `goal`
// mentions (but those in `skipped`) and those `also` mentions, every action
// that changes a relevant fluent is useful and makes the fluents of its
// condition relevant. Actions are indexed by the fluents they change, so the
// closure costs one pass over the task. Only the actions `considered` marks
// take part (all of them when it is empty). The answer is by action.
std::vector<bool> tp_relevance_closure(Environment& env, const DnfList& goal,
                                       const std::vector<ClassicalAction>& actions,
                                       const std::unordered_set<const model::FluentImpl*>& skipped,
                                       const std::vector<bool>& considered,
                                       const std::vector<Node*>& also = {}) {
  auto& f = env.expression_factory;
  model::ExpressionFreeVars walker(env);
  std::unordered_map<const model::FluentImpl*, std::vector<std::uint32_t>> changing;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (!considered.empty() && !considered[i]) continue;
    const ClassicalAction& a = actions[i];
    // Actions are visited in rising order, so looking at the last entry is enough to avoid
    // duplicates: if action 4 changes one fluent for two different arguments, the list still gets
    // a single 4.
    auto index = [&](Node* reference) {
      auto& list = changing[f.get_fluent_from_reference(reference).get()];
      if (list.empty() || list.back() != i) list.push_back(static_cast<std::uint32_t>(i));
    };
    for (const auto& [target, effect] : a.effects()) index(target);
    for (const auto& simulated : a.simulated_effects())
      for (Node* r : simulated->fluents()) index(r);
  }

  std::vector<const model::FluentImpl*> queue;
  std::unordered_set<const model::FluentImpl*> queued;
  // `skipped` applies to goal literals alone. A skipped fluent is not marked as queued, so a
  // condition can still make it relevant later.
  auto relevant = [&](Node* p, bool in_goal) {
    for (Node* r : walker(p)) {
      if (!f.is_fluent_reference(r)) continue;
      const model::FluentImpl* fluent = f.get_fluent_from_reference(r).get();
      if (in_goal && skipped.count(fluent) != 0) continue;
      if (queued.insert(fluent).second) queue.push_back(fluent);
    }
  };
  for (const auto& disjunct : goal)
    for (Node* p : disjunct) relevant(p, true);
  for (Node* p : also) relevant(p, false);
  std::vector<bool> useful(actions.size(), false);
  // The queue grows while it is walked, hence an index and not an iterator. It ends because
  // `queued` admits each fluent once. With goal g, an action changing g that needs p, and another
  // changing p, both become useful; one that changes just an unrelated q does not.
  for (std::size_t next = 0; next < queue.size(); ++next) {
    auto it = changing.find(queue[next]);
    if (it == changing.end()) continue;
    for (std::uint32_t i : it->second) {
      if (useful[i]) continue;
      useful[i] = true;
      for (const auto& disjunct : actions[i].dnf_condition())
        for (Node* p : disjunct) relevant(p, false);
    }
  }
  return useful;
}

}  // namespace

// The closure works on stages, the answer on actions: one useful stage is enough to put its action
// in the set.
HAdd::ActionSet HAdd::useful_actions(const std::vector<Node*>& conditions) {
  // The goal's tokens are left out (they would make every stage useful);
  // tokens still become relevant through the conditions of useful stages.
  auto& f = env_.expression_factory;
  std::unordered_set<const model::FluentImpl*> token_fluents;
  for (const auto& [action, tokens] : new_fluents)
    for (const auto& [position, reference] : tokens)
      token_fluents.insert(f.get_fluent_from_reference(reference).get());
  // The empty list lets every stage take part, and `conditions` adds fluents that count as
  // relevant from the start, tokens included.
  const std::vector<bool> useful =
      tp_relevance_closure(env_, goal_dnf, actions, token_fluents, {}, conditions);
  ActionSet result;
  for (std::size_t i = 0; i < actions.size(); ++i)
    if (useful[i]) result.insert(actions[i].action());
  return result;
}

// Builds a smaller task in two steps: goal literals on tokens of actions outside `openable` are
// dropped, then stages that are unreachable or irrelevant to what remains. The goal has to shrink
// first, or its dropped tokens would keep stages useful.
HAdd::Task HAdd::evaluation_task(Environment& env, const FreshFluentTable& new_fluents,
                                 const std::vector<ClassicalAction>& stages, const DnfList& goal,
                                 const ActionSet& reachable, const ActionSet& openable) {
  auto& f = env.expression_factory;
  std::unordered_set<Node*> idle_tokens;
  for (const auto& [action, tokens] : new_fluents) {
    if (openable.count(action) != 0) continue;
    for (const auto& [position, reference] : tokens) idle_tokens.insert(reference);
  }
  // Looks through one negation, so both t and not t count as literals on token t.
  auto idle_token_literal = [&](Node* p) {
    if (f.is_not(p)) p = p->children[0];
    return f.is_fluent_reference(p) && idle_tokens.count(p) != 0;
  };
  Task task;
  task.goal.reserve(goal.size());
  for (const auto& disjunct : goal) {
    // The disjunct is added before filtering, so one that loses all its literals stays as an empty
    // conjunction and the number of disjuncts is unchanged.
    auto& kept = task.goal.emplace_back();
    for (Node* p : disjunct)
      if (!idle_token_literal(p)) kept.insert(p);
  }
  std::vector<bool> reached(stages.size());
  for (std::size_t i = 0; i < stages.size(); ++i)
    reached[i] = reachable.count(stages[i].action()) != 0;
  // No fluent is skipped here, unlike in `useful_actions`: the tokens left in the goal belong to
  // openable actions and must keep their stages. An empty `reached` would mean no filter, but it
  // occurs only when there are no stages.
  const std::vector<bool> useful = tp_relevance_closure(env, task.goal, stages, {}, reached);
  task.stages.reserve(static_cast<std::size_t>(std::count(useful.begin(), useful.end(), true)));
  for (std::size_t i = 0; i < stages.size(); ++i)
    if (useful[i]) task.stages.push_back(stages[i]);
  return task;
}

HFF::HFF(Environment& env, const FreshFluentTable& new_fluents,
         const Interpretation& interpretation, const DnfList& goal,
         const std::vector<ClassicalAction>& actions)
    : detail::TokenScratch(env, new_fluents, interpretation),
      ruvex::HFF(env, slots_.interpretation(), goal, actions) {
  // As in `HAdd`, the idle tokens form the base, which is why evaluation passes on just the moved
  // slots.
  set_base(scratch_, slots_.token_slots());
}

HFF::~HFF() = default;

double HFF::operator()(const ruvex::SearchState& state) {
  const ruvex::SearchState& s = update(state);
  return evaluate_moved(s, moved_.data(), moved_.size());
}

// The slots sit in a base of their own so that they exist before the classical base asks for their
// interpretation.
HMax::HMax(Environment& env, const FreshFluentTable& new_fluents,
           const Interpretation& interpretation, const std::vector<Node*>& goals,
           const std::vector<ClassicalAction>& actions)
    : detail::HMaxSlots{TokenSlots(env, new_fluents, interpretation)},
      ruvex::HMax(env, slots.interpretation(), goals, actions),
      new_fluents(new_fluents),
      scratch_(slots.size(), 0) {
  // Done once: `TokenSlots::reached` does not write token slots, so the idle values need no
  // refresh between evaluations.
  slots.idle(scratch_);
}

HMax::~HMax() = default;

// Without facts the classical evaluation takes over.
double HMax::operator()(const ruvex::SearchState& state) {
  if (!has_facts()) return ruvex::HMax::operator()(state);
  // The checks the value-set propagation makes first, on the state itself.
  if (goals().empty()) return 0;
  if (state.assignments().empty()) return -1;
  // Fills `scratch_` and `reached_`, both of which the next line reads.
  slots.reached(temporal_of(state), scratch_, reached_);
  return facts_value(scratch_, reached_);
}

// Gives each fluent the set of values it may have at the start. Tokens get their idle value, and
// the reached one gains true beside it. At position 2 of 3 that is {true}, {false, true} and
// {false}: token 1 keeps its true, where `TokenSlots::update` would make it false.
PossibleValues HMax::initial_assignments(const ruvex::SearchState& state) {
  auto& f = env_.expression_factory;
  Node* yes = f.make_boolean_constant(true);
  PossibleValues sets;
  // Token slots lie past the state's own values, so they are left out here and filled from the
  // table below.
  for (const auto& [reference, slot] : interpretation())
    if (slot < slots.first_token()) sets[reference] = ValueSet{state.value(slot)};
  for (const auto& [action, tokens] : new_fluents)
    for (const auto& [position, reference] : tokens)
      sets[reference].insert(position == 1 ? yes : f.make_boolean_constant(false));
  for (const auto& [action, pending] : temporal_of(state).todo_sizes()) {
    const Tokens& tokens = tokens_of(new_fluents, action);
    sets[token_at(tokens, reached_position(tokens.size(), pending))].insert(yes);
  }
  return sets;
}

// Takes ownership of `initial_state`, which is destroyed once its values are read; the caller must
// not use or delete it afterwards. `new_fluents` has to be set before `fluents_value` runs, as the
// tokens come from it.
HLandmarks::HLandmarks(Environment& env, const FreshFluentTable& new_fluents,
                       const Interpretation& interpretation, const DnfList& goal,
                       const std::vector<ClassicalAction>& actions, tp::SearchState* initial_state)
    : ruvex::HLandmarks(env, interpretation, goal, actions), new_fluents(new_fluents) {
  std::unique_ptr<tp::SearchState> owned(initial_state);
  ValueMap values = fluents_value(*owned);
  owned.reset();
  initialize(values);
}

HLandmarks::~HLandmarks() = default;

// Starts from the classical values, lays the idle token values over them and then adjusts the
// tokens of running actions. The to-do lists are read directly, so the state must be the forward
// planner's.
HLandmarks::ValueMap HLandmarks::fluents_value(const ruvex::SearchState& state) const {
  auto& f = env_.expression_factory;
  Node* yes = f.make_boolean_constant(true);
  Node* no = f.make_boolean_constant(false);
  ValueMap values = ruvex::HLandmarks::fluents_value(state);
  for (const auto& [action, tokens] : new_fluents)
    for (const auto& [position, reference] : tokens) values[reference] = position == 1 ? yes : no;
  for (const auto list : static_cast<const ftp::SearchState&>(temporal_of(state)).todo()) {
    if (list.empty() || !list.back().first->action()) continue;
    const Tokens& tokens = tokens_of(new_fluents, list.back().first->action());
    values[token_at(tokens, reached_position(tokens.size(), list.size()))] = yes;
    values[token_at(tokens, 1)] = no;
  }
  return values;
}

// A state without a path has had no event applied, which marks the root of the search.
bool HLandmarks::is_initial_state(const ruvex::SearchState& state) const {
  return static_cast<const ftp::SearchState&>(temporal_of(state)).path() == nullptr;
}

HLandmarks::Record HLandmarks::parent_reached(const ruvex::SearchState& state) const {
  // A state made by several events in one step (simultaneous events) has
  // ancestors that were never evaluated: the nearest evaluated one stands for
  // its parent. Nothing is accepted when there is none.
  std::shared_ptr<ftp::StatePath> path =
      static_cast<const ftp::SearchState&>(temporal_of(state)).path();
  if (!path) return {};
  const std::size_t words = record_words();
  // The lookup comes before the null test on purpose: the initial state has a null path and
  // `set_reached` files its record under that key. For a state one step deep, the parent path is
  // null and finds that record.
  for (std::shared_ptr<ftp::StatePath> p = path->parent();; p = p->parent()) {
    auto it = reached_by_path.find(p);
    if (it != reached_by_path.end())
      return Record(records_.data() + static_cast<std::size_t>(it->second) * words, words);
    if (!p) return {};
  }
}

// Records lie end to end in `records_`, each `record_words()` long. With 2 words per record, the
// third path gets index 2 and words 4 and 5. The index is the map's size before insertion, so no
// entry may be removed.
void HLandmarks::set_reached(const ruvex::SearchState& state, Record reached) {
  const std::size_t words = record_words();
  const auto next = static_cast<std::uint32_t>(reached_by_path.size());
  // A path seen before keeps its index, and its record is overwritten in place.
  auto [it, fresh] = reached_by_path.try_emplace(
      static_cast<const ftp::SearchState&>(temporal_of(state)).path(), next);
  // Growing for new paths alone keeps the storage at one record per path. It may move the storage,
  // which ends the use of a record `parent_reached` handed out earlier.
  if (fresh) records_.resize(records_.size() + words);
  // Words past the given ones read as zeros.
  std::uint64_t* into = records_.data() + static_cast<std::size_t>(it->second) * words;
  for (std::size_t k = 0; k < words; ++k) into[k] = k < reached.size() ? reached[k] : 0;
}

}  // namespace ruvex::tp
