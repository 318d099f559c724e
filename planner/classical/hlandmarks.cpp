#include "planner/classical/hlandmarks.hpp"

#include <algorithm>
#include <deque>

#include "planner/capi/environment.hpp"
#include "planner/classical/hmax.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/plans/state_evaluator.hpp"

namespace ruvex {

HLandmarks::HLandmarks(Environment& env, const Interpretation& interpretation, const DnfList& goal,
                       const std::vector<ClassicalAction>& actions)
    : Heuristic(env),
      interpretation(interpretation),
      goal_dnf(goal),
      actions(actions),
      unbounded_(has_unbounded_numeric_fluent(env.expression_factory, interpretation)) {}

HLandmarks::~HLandmarks() = default;

std::vector<Node*> HLandmarks::landmarks_from_dnf(const DnfList& dnf) const {
  std::vector<std::vector<Node*>> columns;
  std::vector<NodeSet> seen;
  for (const NodeSet& conjunction : dnf) {
    std::size_t i = 0;
    for (Node* member : conjunction) {
      if (i == columns.size()) {
        columns.emplace_back();
        seen.emplace_back();
      }
      // A column is a set: its members are distinct, in insertion order.
      if (seen[i].insert(member).second) columns[i].push_back(member);
      ++i;
    }
  }
  std::vector<Node*> result;
  result.reserve(columns.size());
  for (const auto& column : columns) {
    result.push_back(column.size() == 1 ? column.front() : env_.expression_factory.make_or(column));
  }
  return result;
}

bool HLandmarks::can_be_true(AllValuesEvaluator& evaluator, Node* formula) const {
  return HMax::can_be_true(evaluator, formula);
}

bool HLandmarks::can_be_true(AllValuesEvaluator& evaluator, const DnfList& dnf) const {
  for (const NodeSet& conjunction : dnf) {
    if (std::all_of(conjunction.begin(), conjunction.end(),
                    [&](Node* p) { return can_be_true(evaluator, p); })) {
      return true;
    }
  }
  return false;
}

std::uint64_t HLandmarks::get_num_assignments(const PossibleValues& values) const {
  return HMax::get_num_assignments(values);
}

std::vector<ClassicalAction> HLandmarks::first_achievers(Node* landmark,
                                                         const ValueMap& initial_values) {
  auto& f = env_.expression_factory;
  PossibleValues values;
  for (const auto& [fluent, value] : initial_values) values[fluent] = ValueSet{value};
  std::uint64_t previous = values.size();
  std::vector<ClassicalAction> achievable;
  std::vector<ClassicalAction> result;
  const std::size_t limit = unbounded_ ? HMax::kMaxNumericPasses : SIZE_MAX;
  for (std::size_t passes = 0; !values.empty() && passes < limit; ++passes) {
    AllValuesEvaluator evaluator(env_, values);
    if (can_be_true(evaluator, landmark)) {
      for (auto& a : achievable) {
        const NodeSet& added = a.predicates_added(true);
        if (f.is_or(landmark)) {
          for (Node* operand : *landmark) {
            if (added.count(operand) != 0) result.push_back(a);
          }
        } else if (added.count(landmark) != 0) {
          result.push_back(a);
        }
      }
      break;  // nothing changes any more
    }
    achievable.clear();
    for (const auto& a : actions) {
      if (can_be_true(evaluator, a.condition())) achievable.push_back(a);
    }
    PossibleValues added_values;
    for (auto& a : achievable) {
      for (const auto& [key, effect] : a.effects()) {
        ValueSet v = evaluator(effect->value);
        prune_impossible_values(f, v, effect->fluent->type());
        added_values[f.make_fluent_reference(effect->fluent, effect->arguments)].insert(v.begin(),
                                                                                        v.end());
      }
      for (const auto& simulated : a.simulated_effects()) {
        for (Node* r : simulated->fluents()) {
          ValueSet& into = added_values[r];
          for (Node* x : a.predicates_added(true)) {
            if (x == r) {
              into.insert(f.make_boolean_constant(true));
            } else if (f.is_not(x) && x->children[0] == r) {
              into.insert(f.make_boolean_constant(false));
            } else if (f.is_equals(x) && x->children[0] == r) {
              into.insert(x->children[1]);
            }
          }
        }
      }
    }
    for (auto& [reference, v] : added_values) values[reference].insert(v.begin(), v.end());
    std::uint64_t total = get_num_assignments(values);
    if (total == previous) break;
    previous = total;
  }
  Node* yes = f.make_boolean_constant(true);
  for (Node* other : landmarks) {
    AllValuesEvaluator evaluator(env_, values);
    if (evaluator(other).count(yes) == 0) orderings.emplace(landmark, other);
  }
  return result;
}

void HLandmarks::initialize(const ValueMap& initial_values) {
  auto& f = env_.expression_factory;
  Node* no = f.make_boolean_constant(false);
  ExpressionEvaluatorFromMap evaluate(env_, initial_values);
  std::deque<Node*> queue;
  for (Node* g : landmarks_from_dnf(goal_dnf)) {
    goal_landmarks.push_back(g);
    queue.push_back(g);
    landmarks.insert(g);
  }
  auto is_operand = [](Node* disjunction, Node* x) {
    return std::find(disjunction->begin(), disjunction->end(), x) != disjunction->end();
  };
  while (!queue.empty()) {
    Node* landmark = queue.front();
    queue.pop_front();
    // Only landmarks false initially are expanded.
    if (evaluate(landmark) != no) continue;
    DnfList preconditions;
    for (const auto& a : first_achievers(landmark, initial_values)) {
      preconditions.insert(preconditions.end(), a.dnf_condition().begin(), a.dnf_condition().end());
    }
    for (Node* candidate : landmarks_from_dnf(preconditions)) {
      if (evaluate(candidate) != no) continue;
      bool is_or = f.is_or(candidate);
      bool known = false;
      bool dropped = false;
      std::vector<Node*> removed;
      for (Node* existing : landmarks) {
        if (existing == candidate) known = true;
        if (is_or && is_operand(candidate, existing)) {
          dropped = true;
          break;
        }
        if (is_or && f.is_or(existing) &&
            std::any_of(candidate->begin(), candidate->end(),
                        [&](Node* x) { return is_operand(existing, x); })) {
          dropped = true;
          break;
        }
        // A weaker disjunction gives way to the atom.
        if (!is_or && f.is_or(existing) && is_operand(existing, candidate))
          removed.push_back(existing);
      }
      if (dropped) continue;
      for (Node* r : removed) landmarks.erase(r);
      for (Node* r : removed) {
        for (Node* m : landmarks) {
          orderings.erase({m, r});
          orderings.erase({r, m});
        }
      }
      if (!known) {
        queue.push_back(candidate);
        landmarks.insert(candidate);
      }
      orderings.emplace(candidate, landmark);
    }
  }
}

HLandmarks::ValueMap HLandmarks::fluents_value(const SearchState& state) const {
  ValueMap values;
  for (const auto& [fluent, slot] : interpretation) values[fluent] = state.value(slot);
  return values;
}

double HLandmarks::operator()(const SearchState& state) {
  auto& f = env_.expression_factory;
  Node* yes = f.make_boolean_constant(true);
  Node* no = f.make_boolean_constant(false);
  ValueMap values = fluents_value(state);
  ExpressionEvaluatorFromMap evaluate(env_, values);

  LandmarkSet accepted;
  if (is_initial_state(state)) {
    for (Node* l : landmarks) {
      if (evaluate(l) != yes) continue;
      bool has_predecessor = std::any_of(orderings.begin(), orderings.end(),
                                         [&](const Ordering& o) { return o.second == l; });
      if (!has_predecessor) accepted.insert(l);
    }
  } else {
    const LandmarkSet& parent = parent_reached(state);
    accepted = parent;
    for (Node* l : landmarks) {
      if (evaluate(l) != yes) continue;
      bool ready = std::all_of(orderings.begin(), orderings.end(), [&](const Ordering& o) {
        return o.second != l || parent.count(o.first) != 0;
      });
      if (ready) accepted.insert(l);
    }
  }
  set_reached(state, accepted);

  LandmarkSet counted;
  for (Node* l : landmarks) {
    if (accepted.count(l) == 0) counted.insert(l);
  }
  for (Node* n : accepted) {
    if (evaluate(n) != no) continue;
    bool needed_before = std::any_of(orderings.begin(), orderings.end(), [&](const Ordering& o) {
      return o.first == n && accepted.count(o.second) == 0;
    });
    bool is_goal =
        std::find(goal_landmarks.begin(), goal_landmarks.end(), n) != goal_landmarks.end();
    if (needed_before || is_goal) counted.insert(n);
  }
  return static_cast<double>(counted.size());
}

}  // namespace ruvex
