/*
 * Searches an expression tree depth first and judges it by the first assignment popped: true
 * unless that assignment's target is a duration anchor.
 */
#include "planner/smt/is_effect.hpp"

#include <vector>

#include "planner/expressions/expression_factory.hpp"

namespace ruvex {

bool is_effect(model::ExpressionFactory& factory, Node* expression) {
  std::vector<Node*> stack{expression};
  while (!stack.empty()) {
    Node* e = stack.back();
    stack.pop_back();
    if (factory.is_assign(e)) return !factory.is_duration_anchor(e->children[0]);
    for (Node* child : *e) stack.push_back(child);
  }
  return false;
}

}  // namespace ruvex
