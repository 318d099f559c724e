// The classical view of one grounded action.
//
// The search planners and the heuristics see a ground action of the final
// problem as: one condition (with its disjunctive normal form and its atomic
// parts) and one assignment effect per ground fluent reference. Timing is
// dropped: every condition is a precondition, every effect immediate, and of
// a start and an end effect on the same fluent the end effect wins. Action
// shapes the classical machinery cannot handle (parameters, several effects
// on one fluent at one time, increases and decreases, an ordinary and a
// simulated effect on one fluent) are refused at construction.
//
// The literals an action can make true (predicates_added) are computed on
// first request and cached; the relaxation and landmark heuristics read them.
// Classical actions are plain values: vectors of them are copied freely, and
// a copy carries the cache with it. What construction reads off the action
// never changes afterwards, so copies share it: copying an action costs a
// reference count, not its conditions and effects again.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "planner/classical/to_dnf.hpp"
#include "planner/plans/compiled_task.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex {

namespace model {
class ActionImpl;
class ProblemInstanceImpl;
class SimulatedEffectImpl;
}  // namespace model

// The walkers reading actions into classical form, shared by the actions of
// one task: each distinct condition is converted once, and the walkers' own
// set-up is paid once instead of per action.
class ClassicalActionWalkers {
 public:
  explicit ClassicalActionWalkers(Environment& env);
  ~ClassicalActionWalkers();
  struct Walkers;
  std::unique_ptr<Walkers> walkers;
};

class ClassicalAction {
 public:
  using EffectMap = std::unordered_map<Node*, std::shared_ptr<Effect>>;

  ClassicalAction(std::shared_ptr<model::ProblemInstanceImpl> problem,
                  std::shared_ptr<model::ActionImpl> action);
  ClassicalAction(std::shared_ptr<model::ProblemInstanceImpl> problem,
                  std::shared_ptr<model::ActionImpl> action, ClassicalActionWalkers& walkers);

  std::shared_ptr<model::ActionImpl> action() const { return body_->action; }
  double cost() const { return 1.0; }
  // The single condition: true when the action has none.
  Node* condition() const { return body_->condition; }
  // Empty when the action has no condition.
  const DnfList& dnf_condition() const { return body_->dnf_condition; }
  const std::vector<Node*>& conditions() const { return body_->conditions; }
  const std::vector<Node*>& predicates_conditions() const { return body_->predicates_conditions; }
  const EffectMap& effects() const { return body_->effects; }
  const std::vector<std::shared_ptr<model::SimulatedEffectImpl>>& simulated_effects() const;

  // The literals the action can make true: Boolean and user-type fluents
  // always, fluents of other value types when `all_types` is set at the first
  // computation. Computed when the cache is empty.
  NodeSet& predicates_added(bool all_types);

 private:
  struct Body {
    std::shared_ptr<model::ProblemInstanceImpl> problem;
    std::shared_ptr<model::ActionImpl> action;
    Node* condition = nullptr;
    DnfList dnf_condition;
    std::vector<Node*> conditions;
    std::vector<Node*> predicates_conditions;
    EffectMap effects;
  };
  std::shared_ptr<const Body> body_;
  NodeSet added_;
};

// The action as the compiled task reads it (the action must outlive it).
GroundBody ground_body(const ClassicalAction& action);

}  // namespace ruvex
