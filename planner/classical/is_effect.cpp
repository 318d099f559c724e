/*
 * Looks up the first assignment inside an expression and answers by its target, which must not be
 * the duration anchor.
 */
#include "planner/classical/is_effect.hpp"

#include "planner/expressions/expression_factory.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex {

bool is_effect(model::ExpressionFactory& factory, Node* expression) {
  Node* assignment = first_assignment(factory, expression);
  return assignment != nullptr && !factory.is_duration_anchor(assignment->children[0]);
}

}  // namespace ruvex
