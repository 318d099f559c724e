// The values a ground expression can take over sets of possible fluent values.
//
// The relaxations of the planners (the max and landmark heuristics, the
// simulator's applicability entries) let every ground fluent range over a set
// of values at once. AllValuesEvaluator answers, for any ground expression,
// which values it can take when each fluent reference independently takes any
// value of its set: a constant gives itself, a fluent reference its set (or
// the union over every argument tuple its arguments can form), an operator the
// results over every combination of its operands' values. A condition thus
// gives a subset of {true, false}: it can be true when true is among them.
//
// Values are constant nodes (true, false, integer and rational constants,
// instance references); an integer and a rational constant of equal magnitude
// are two different values, compared by magnitude only by the numeric
// operators. The evaluator reads the caller's map by reference and memoises
// per node: a caller that changes the map builds a new evaluator.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "planner/expressions/expression_walker.hpp"

namespace ruvex {

namespace model {
class ExpressionFactory;
class TypeBase;
}  // namespace model

// The values one expression (or one ground fluent) may hold.
using ValueSet = NodeSet;
// Ground fluent reference to the values it may hold.
using PossibleValues = std::unordered_map<Node*, ValueSet>;

class AllValuesEvaluator : public model::ExpressionWalker<ValueSet> {
 public:
  AllValuesEvaluator(Environment& env, const PossibleValues& values)
      : model::ExpressionWalker<ValueSet>(env), values_(values) {}
  ~AllValuesEvaluator() override;

  RUVEX_WALK_OVERRIDES

 private:
  // A conjunction (`absorbing` false) or a disjunction (`absorbing` true).
  ValueSet walk_junction(Node* e, bool absorbing) const;
  // The pruned value sets of a reference's arguments, one per parameter.
  template <typename Parameters>
  std::vector<ValueSet> argument_values(Node* e, const Parameters& parameters) const;

  const PossibleValues& values_;
};

// Removes the numeric values outside the bounds of an integer or rational
// type (bounds inclusive, a missing bound imposes nothing); other types keep
// every value.
void prune_impossible_values(model::ExpressionFactory& factory, ValueSet& values,
                             std::shared_ptr<model::TypeBase> type);

// Every tuple taking one element of each set, in the order of the sets; the
// first set varies slowest. No set gives one empty tuple; an empty set none.
template <typename Set, typename Element = typename Set::value_type>
std::vector<std::vector<Element>> cartesian_product(const std::vector<Set>& sets) {
  std::vector<std::vector<Element>> tuples(1);
  for (const Set& set : sets) {
    std::vector<std::vector<Element>> extended;
    extended.reserve(tuples.size() * set.size());
    for (const auto& tuple : tuples) {
      for (const Element& element : set) {
        extended.push_back(tuple);
        extended.back().push_back(element);
      }
    }
    tuples.swap(extended);
    if (tuples.empty()) break;
  }
  return tuples;
}

}  // namespace ruvex
