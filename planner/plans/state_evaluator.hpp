// Evaluating ground expressions in a concrete state.
//
// Both evaluators are simplifiers: every operator node is rebuilt from its
// walked operands and folded when they are constants. They differ from the
// plain simplifier only in the references they meet: a fluent reference is
// replaced by its value (read from a search state through the interpretation,
// or from a plain value map), a constant reference by the value its table
// holds for the evaluated arguments, and parameter references and unresolved
// names are refused (expressions evaluated here are ground and resolved). So a
// ground expression whose fluents all have values comes out as one constant
// node or instance reference.
//
// Results are memoised per node for the walker's life: one walker serves one
// state (or one map content).
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "planner/foundation/errors.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/plans/search_state.hpp"

namespace ruvex {

namespace model {
class FluentImpl;
class TypeBase;
}

// An argument of a fluent or constant outside its parameter's bounds.
RUVEX_ERROR_CLASS(OutOfBoundsValue);

// Whether a numeric value lies within the (inclusive, optional) bounds of an
// integer or rational type; any other type accepts every value.
bool check_domain(model::ExpressionFactory& factory, Node* value,
                  const std::shared_ptr<model::TypeBase>& type);

// Raises OutOfBoundsValue when one of the evaluated `args` of `fluent` lies
// outside its parameter's bounds: the reference names no ground fluent, to
// read or to write.
void check_fluent_arguments(model::ExpressionFactory& factory, const model::FluentImpl& fluent,
                            const std::vector<Node*>& args);

class ExpressionEvaluator : public model::ExpressionSimplifier {
 public:
  ExpressionEvaluator(Environment& env, const Interpretation& interpretation,
                      const SearchState& state);
  ~ExpressionEvaluator() override;

  Node* walk_unresolved_symbol(Node* e) const override;
  Node* walk_fluent_reference(Node* e) const override;
  Node* walk_constant_reference(Node* e) const override;
  Node* walk_parameter_reference(Node* e) const override;

 private:
  const Interpretation& interpretation;
  const SearchState& state;
};

class ExpressionEvaluatorFromMap : public model::ExpressionSimplifier {
 public:
  using ValueMap = std::unordered_map<Node*, Node*>;

  ExpressionEvaluatorFromMap(Environment& env, const ValueMap& values);
  ~ExpressionEvaluatorFromMap() override;

  Node* walk_unresolved_symbol(Node* e) const override;
  Node* walk_fluent_reference(Node* e) const override;
  Node* walk_constant_reference(Node* e) const override;
  Node* walk_parameter_reference(Node* e) const override;

 private:
  const ValueMap& values;
};

}  // namespace ruvex
