// Additive and relaxed-plan heuristics.
//
// HAdd propagates costs of predicates through the classical actions while
// ignoring what actions undo: a predicate that holds in the state costs 0, an
// action applies at the cost of its cheapest condition disjunct (the sum of
// its predicates' costs) and gives every literal it adds that cost plus 1. A
// pass re-examines only the actions indexed under predicates whose cost
// dropped in the previous pass (and the unconditioned actions), so the
// exploration costs time linear in the relaxed graph per layer of change.
// The value is the cost of the cheapest goal disjunct, -1 when none is
// reachable. Every predicate that gets a cost remembers its best supporter.
//
// A complex predicate (anything but f, not f and f == instance) cannot be
// added by an action: it starts at 0 or 1 by its truth in the state.
//
// HFF reads a relaxed plan back from the supporters of the last evaluation
// and counts its distinct actions.
//
// Used once before search with `record` set, HAdd also tells which actions
// are reachable from a state (reachable()) and, by relevance of the fluents
// they change, which actions can contribute to the goal (useful_actions()).
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "planner/classical/classical_action.hpp"
#include "planner/classical/heuristic.hpp"

namespace ruvex {

class ExpressionEvaluator;

namespace model {
class ExpressionFreeVars;
class FluentImpl;
}  // namespace model

class HAdd : public Heuristic {
 public:
  using CostMap = std::unordered_map<Node*, double>;
  using ActionSet = std::unordered_set<std::shared_ptr<model::ActionImpl>>;

  HAdd(Environment& env, const Interpretation& interpretation, const DnfList& goal,
       const std::vector<ClassicalAction>& actions);
  ~HAdd() override;

  double operator()(const SearchState& state) override { return (*this)(state, false); }
  // With `record` set, every action found applicable joins reachable().
  double operator()(const SearchState& state, bool record);

  // The cheapest reachable disjunct (earliest on ties) and its cost; (0, 0)
  // for a form without disjuncts, (0, -1) when no disjunct is reachable.
  std::pair<std::size_t, double> cost(const CostMap& costs, const DnfList& dnf) const;

  // Starting costs: literals holding in the state at 0, complex predicates of
  // the actions and the goal at 0 or 1 by their truth in the state.
  virtual CostMap initial_predicates_cost(const SearchState& state, ExpressionEvaluator& evaluator);
  // The fluents the goal mentions, in goal order, duplicates kept.
  virtual std::vector<std::shared_ptr<model::FluentImpl>> subgoals(
      model::ExpressionFreeVars& walker);

  ActionSet& reachable() { return reached; }
  ActionSet useful_actions();

 protected:
  DnfList goal_dnf;
  // Predicate -> (action, index of its condition disjunct) that gave the
  // predicate its cost in the last evaluation.
  std::unordered_map<Node*, std::pair<ClassicalAction*, std::size_t>> supporters;
  std::size_t best_goal_disjunct = 0;
  Interpretation interpretation;
  std::vector<ClassicalAction> actions;
  std::unordered_map<Node*, std::vector<std::size_t>> actions_by_predicate;
  ActionSet reached;
};

class HFF : public HAdd {
 public:
  using HAdd::HAdd;
  using HAdd::operator();
  ~HFF() override;

  double operator()(const SearchState& state) override;
};

}  // namespace ruvex
