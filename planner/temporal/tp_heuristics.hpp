// The heuristics of the forward temporal planner.
//
// HSize counts the open actions of a temporal state. The others are the
// classical relaxation heuristics computed on the temporally aware relaxation
// of the problem, where every durative action is a chain of stage actions
// linked by fresh Boolean token fluents (the fresh-fluent table: per action,
// position 1, 2, ... K to the token's reference). A temporal state sets the
// tokens itself: position 1 holds for an action that is not running; an
// action that still has n events to do holds position K - n + 1 instead. So
// the relaxation starts every open action in the stage it has reached.
//
// Every heuristic here is given the plain part of a temporal state
// (tp::SearchState; HLandmarks needs the forward planner's state) and reads
// the temporal state around it; a plain state that is no part of one is not
// supported. A missing table entry (an open action without tokens, more
// pending events than tokens, no position 1) raises InternalError with an
// empty message.
//
// The max heuristic keeps the classical fact form where the relaxation fits it
// (a token of an open action holds two values there: its idle one and true).
// The additive and relaxed-plan heuristics keep the classical compiled
// exploration: the tokens get value slots after the planner's own, and each
// evaluation writes the state's values and the token values into one scratch
// state that the classical heuristic then reads. The tokens of the actions
// not running are its base (HAdd::set_base): their literals are applied once,
// and an evaluation reads only the tokens open actions moved. The planner
// gives them only the part of the relaxation an evaluation can use
// (evaluation_task): the values are those of the whole relaxation on every
// state the search reaches.
// The landmark heuristic starts its value-set propagation from the state's
// values with the token values added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "planner/classical/hadd.hpp"
#include "planner/classical/hlandmarks.hpp"
#include "planner/classical/hmax.hpp"
#include "planner/compilers/temporally_aware_relaxer.hpp"

namespace ruvex::tp {

class SearchState;

namespace ftp {
class StatePath;
}

// Per action: position (1 = not running, then the stages) -> token reference.
// Ordered by action name and position, so walks over it (goal lists, token
// slots) follow the input, never addresses.
using FreshFluentTable = model::TemporallyAwareRelaxer::NewFluentTable;

// The goal of the temporally aware relaxation `relaxed` with its table
// `tokens`: each condition at the problem's end, then every action idle
// (position 1 true, the other positions false), each in negation normal form
// and simplified.
std::vector<Node*> relaxed_goals(Environment& env, const model::ProblemInstanceImpl& relaxed,
                                 const FreshFluentTable& tokens);

// The body of every timed condition of the relaxation `relaxed`, wherever
// in the plan it is timed: a plan must meet those before the end too.
std::vector<Node*> relaxed_conditions(Environment& env, const model::ProblemInstanceImpl& relaxed);

class HSize : public Heuristic {
 public:
  explicit HSize(Environment& env) : Heuristic(env) {}
  ~HSize() override;

  // The number of open actions; never a dead end.
  double operator()(const ruvex::SearchState& state) override;
};

// The token slots of a fresh-fluent table, after the slots of an
// interpretation, and the writing of a temporal state's token values.
class TokenSlots {
 public:
  TokenSlots(Environment& env, const FreshFluentTable& table, const Interpretation& interpretation);

  // The interpretation with every token at its slot.
  const Interpretation& interpretation() const { return interpretation_; }
  std::size_t size() const { return size_; }
  // Writes the plain values of `state` and the token values into `into`
  // (which has size() slots).
  void write(const tp::SearchState& state, ruvex::SearchState& into) const;
  // The same writing into a state that holds every token at its idle value
  // but those listed in `moved`, which it restores first: an evaluation then
  // touches only the tokens of open actions. `moved` lists the tokens this
  // call leaves away from idle.
  void update(const tp::SearchState& state, ruvex::SearchState& into,
              std::vector<std::uint32_t>& moved) const;
  // Sets every token of `into` to its idle value.
  void idle(ruvex::SearchState& into) const;
  // The token slots.
  std::vector<std::size_t> token_slots() const;
  // The slots before the tokens: the interpretation's own.
  std::size_t first_token() const { return first_; }
  // Writes the plain values of `state` into `into` and lists the slot of the
  // token each open action has reached.
  void reached(const tp::SearchState& state, ruvex::SearchState& into,
               std::vector<std::pair<std::size_t, Node*>>& slots) const;

 private:
  struct ActionTokens {
    std::vector<std::int64_t> slot;  // by position, -1 where the table has none
    std::size_t count = 0;           // K: the entries of the action's table
  };
  // Calls `open(tokens, pending)` for every open action of `state`.
  template <typename F>
  void for_each_open(const tp::SearchState& state, F&& open) const;

  Interpretation interpretation_;
  Node* yes_;
  Node* no_;
  std::size_t first_ = 0;  // the first token slot
  std::size_t size_ = 0;
  std::vector<Node*> idle_;  // token slot - first_ -> its value with no action open
  std::unordered_map<const model::ActionImpl*, ActionTokens> tokens_;
};

namespace detail {
// The token slots and the scratch state of tp::HAdd and tp::HFF, ahead of
// their classical base, which keeps the slots' interpretation by reference.
struct TokenScratch {
  TokenScratch(Environment& env, const FreshFluentTable& table,
               const Interpretation& interpretation);
  // The scratch state filled with the values and tokens of `state`; moved_
  // lists its token slots away from idle.
  const ruvex::SearchState& update(const ruvex::SearchState& state);

  TokenSlots slots_;
  ruvex::SearchState scratch_;
  std::vector<std::uint32_t> moved_;
};
}  // namespace detail

class HAdd : private detail::TokenScratch, public ruvex::HAdd {
 public:
  HAdd(Environment& env, const FreshFluentTable& new_fluents, const Interpretation& interpretation,
       const DnfList& goal, const std::vector<ClassicalAction>& actions);
  ~HAdd() override;

  double operator()(const ruvex::SearchState& state) override { return (*this)(state, false); }
  // With `record` set, every action found applicable joins reachable().
  double operator()(const ruvex::SearchState& state, bool record);

  // The actions that can contribute to the goal or to the `conditions` (the
  // problem's timed conditions, relaxed_conditions()), by relevance from
  // their fluents and the real fluents of the goal only: its tokens would
  // make every stage relevant. Replaces the classical analysis, which starts
  // from every goal fluent.
  ActionSet useful_actions(const std::vector<Node*>& conditions = {});

  const FreshFluentTable& fresh_fluents() const { return new_fluents; }

  // The part of a relaxation (stage actions `stages`, goal `goal` with every
  // action's idle tokens) that an evaluation can use when the search opens
  // only the actions `openable`, all of whose stages are among `reachable`,
  // the stage actions the relaxation reaches from the initial state:
  // - the stages in `reachable`, in their order: every literal of a state the
  //   search reaches holds at the initial state or is made by a stage of an
  //   opened action or by a timed effect, so it is reached from the initial
  //   state, and so is every stage it enables;
  // - of those, the stages that change a fluent relevant to the remaining
  //   goal (the relevance closure): only they can lower the cost of a literal
  //   the goal reads, directly or through a condition;
  // - the goal without the tokens of actions outside `openable`: they are at
  //   their idle values in every such state, so they cost 0.
  // The additive value and the relaxed plan are the same on both tasks: the
  // same literals are reached at the same costs, with the same supports (the
  // stages keep their order, so ties go the same way).
  struct Task {
    std::vector<ClassicalAction> stages;
    DnfList goal;
  };
  static Task evaluation_task(Environment& env, const FreshFluentTable& new_fluents,
                              const std::vector<ClassicalAction>& stages, const DnfList& goal,
                              const ActionSet& reachable, const ActionSet& openable);

 private:
  FreshFluentTable new_fluents;
};

// The relaxed-plan count of the classical relaxed-plan heuristic over the
// same relaxation, from its own additive exploration.
class HFF : private detail::TokenScratch, public ruvex::HFF {
 public:
  HFF(Environment& env, const FreshFluentTable& new_fluents, const Interpretation& interpretation,
      const DnfList& goal, const std::vector<ClassicalAction>& actions);
  ~HFF() override;

  double operator()(const ruvex::SearchState& state) override;
};

namespace detail {
// Holds the token slots of tp::HMax ahead of its classical base, which keeps
// their interpretation by reference.
struct HMaxSlots {
  TokenSlots slots;
};
}  // namespace detail

class HMax : private detail::HMaxSlots, public ruvex::HMax {
 public:
  HMax(Environment& env, const FreshFluentTable& new_fluents, const Interpretation& interpretation,
       const std::vector<Node*>& goals, const std::vector<ClassicalAction>& actions);
  ~HMax() override;

  // On the classical fact form, when the relaxation fits it: the state's
  // values and every token at its idle value in a scratch state, and the token
  // each open action has reached added as a second value of its slot.
  // Otherwise the value-set propagation from initial_assignments().
  double operator()(const ruvex::SearchState& state) override;
  // The state's values, every token at its idle value, and true added to the
  // token each open action has reached.
  PossibleValues initial_assignments(const ruvex::SearchState& state) override;

 private:
  FreshFluentTable new_fluents;
  ruvex::SearchState scratch_;
  std::vector<std::pair<std::size_t, Node*>> reached_;
};

class HLandmarks : public ruvex::HLandmarks {
 public:
  // Takes ownership of `initial_state`, which only serves to find the
  // landmarks.
  HLandmarks(Environment& env, const FreshFluentTable& new_fluents,
             const Interpretation& interpretation, const DnfList& goal,
             const std::vector<ClassicalAction>& actions, tp::SearchState* initial_state);
  ~HLandmarks() override;

  ValueMap fluents_value(const ruvex::SearchState& state) const override;
  bool is_initial_state(const ruvex::SearchState& state) const override;
  // The record of the nearest evaluated ancestor (with several events
  // applied in one step, the states between were never evaluated); nothing
  // accepted when there is none.
  Record parent_reached(const ruvex::SearchState& state) const override;
  void set_reached(const ruvex::SearchState& state, Record reached) override;

 private:
  FreshFluentTable new_fluents;
  // The landmarks accepted at each evaluated state, by the state's path: the
  // number of its record in `records_`. A long search evaluates millions of
  // states, so the records lie in one block of words, record_words() each,
  // rather than in a block of their own each (taken and given back one by
  // one, they made the end of a long run cost a noticeable time).
  std::unordered_map<std::shared_ptr<ftp::StatePath>, std::uint32_t> reached_by_path;
  std::vector<std::uint64_t> records_;
};

}  // namespace ruvex::tp
