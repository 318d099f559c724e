#include "planner/classical/hmax.hpp"

#include "planner/capi/environment.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"

namespace ruvex {

bool has_unbounded_numeric_fluent(model::ExpressionFactory& factory,
                                  const Interpretation& interpretation) {
  for (const auto& [reference, slot] : interpretation) {
    auto type = factory.get_fluent_from_reference(reference)->type();
    if ((type->is_integer() || type->is_rational()) && !type->is_finite_domain()) return true;
  }
  return false;
}

HMax::HMax(Environment& env, const Interpretation& interpretation, const std::vector<Node*>& goals,
           const std::vector<ClassicalAction>& actions)
    : Heuristic(env),
      interpretation_(interpretation),
      goals_(goals),
      actions_(actions),
      unbounded_(has_unbounded_numeric_fluent(env.expression_factory, interpretation)) {}

HMax::~HMax() = default;

bool HMax::can_be_true(AllValuesEvaluator& evaluator, Node* condition) {
  const ValueSet& values = evaluator(condition);
  if (values.size() >= 2) return true;
  Node* yes = evaluator.environment().expression_factory.make_boolean_constant(true);
  return values.count(yes) != 0;
}

bool HMax::can_be_true(AllValuesEvaluator& evaluator, const std::vector<Node*>& conditions) {
  for (Node* c : conditions) {
    if (!can_be_true(evaluator, c)) return false;
  }
  return true;
}

std::uint64_t HMax::get_num_assignments(const PossibleValues& values) {
  std::uint64_t total = 0;
  for (const auto& [reference, set] : values) total += set.size();
  return total;
}

PossibleValues HMax::initial_assignments(const SearchState& state) {
  PossibleValues sets;
  for (const auto& [reference, slot] : interpretation_)
    sets[reference] = ValueSet{state.value(slot)};
  return sets;
}

void HMax::gather(ClassicalAction& action, AllValuesEvaluator& evaluator, PossibleValues& into,
                  bool self_assignment_rule) {
  auto& f = env_.expression_factory;
  // The values the action's literals name for a fluent that may take any.
  auto named_values = [&](Node* r, ValueSet& out) {
    for (Node* literal : action.predicates_added(true)) {
      if (literal == r) {
        out.insert(f.make_boolean_constant(true));
      } else if (f.is_not(literal) && literal->children[0] == r) {
        out.insert(f.make_boolean_constant(false));
      } else if (f.is_equals(literal) && literal->children[0] == r) {
        out.insert(literal->children[1]);
      }
    }
  };
  for (const auto& [key, effect] : action.effects()) {
    Node* target = f.make_fluent_reference(effect->fluent, effect->arguments);
    if (self_assignment_rule && effect->value == target) {
      named_values(target, into[target]);
      continue;
    }
    ValueSet values = evaluator(effect->value);
    prune_impossible_values(f, values, effect->fluent->type());
    if (!effect->fluent->has_parameters()) {
      into[f.make_fluent_reference(effect->fluent, {})].insert(values.begin(), values.end());
      continue;
    }
    std::vector<ValueSet> arguments;
    const auto& parameters = effect->fluent->parameters();
    for (std::size_t i = 0; i < effect->arguments.size(); ++i) {
      ValueSet a = evaluator(effect->arguments[i]);
      prune_impossible_values(f, a, parameters.at(i)->type());
      arguments.push_back(std::move(a));
    }
    for (const auto& tuple : cartesian_product(arguments)) {
      into[f.make_fluent_reference(effect->fluent, tuple)].insert(values.begin(), values.end());
    }
  }
  for (const auto& simulated : action.simulated_effects()) {
    for (Node* r : simulated->fluents()) named_values(r, into[r]);
  }
}

double HMax::operator()(const SearchState& state) {
  if (goals_.empty()) return 0;
  PossibleValues sets = initial_assignments(state);
  std::uint64_t previous = state.assignments().size();
  if (previous == 0) return -1;
  const std::size_t limit = pass_limit();
  for (std::size_t passes = 0;; ++passes) {
    AllValuesEvaluator evaluator(env_, sets);
    if (can_be_true(evaluator, goals_)) return static_cast<double>(passes);
    if (passes >= limit) return -1;
    PossibleValues added;
    for (auto& action : actions_) {
      if (can_be_true(evaluator, action.condition())) gather(action, evaluator, added, true);
    }
    for (auto& [reference, values] : added) sets[reference].insert(values.begin(), values.end());
    std::uint64_t count = get_num_assignments(sets);
    if (count == previous) return -1;
    previous = count;
  }
}

PossibleValues HMax::assignments(const SearchState& state) {
  PossibleValues sets = initial_assignments(state);
  std::uint64_t previous = state.assignments().size();
  if (previous == 0) return sets;
  const std::size_t limit = pass_limit();
  for (std::size_t passes = 0; passes < limit; ++passes) {
    AllValuesEvaluator evaluator(env_, sets);
    if (can_be_true(evaluator, goals_)) return sets;
    for (auto& action : actions_) {
      if (!can_be_true(evaluator, action.condition())) continue;
      // Added at once: expressions not yet evaluated in this pass see them.
      PossibleValues added;
      gather(action, evaluator, added, false);
      for (auto& [reference, values] : added) sets[reference].insert(values.begin(), values.end());
    }
    std::uint64_t count = get_num_assignments(sets);
    if (count == previous) return sets;
    previous = count;
  }
  return sets;
}

}  // namespace ruvex
