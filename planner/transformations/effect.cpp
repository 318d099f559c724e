/*
 * Reads assignments out of action expressions. One function unpacks a single expression, timed or
 * not, into an Effect record with its time point, fluent, arguments and value. The other searches
 * a whole tree without recursion and returns the bare assignment node, leaving out any timing
 * around it.
 */
#include "planner/transformations/effect.hpp"

#include <array>

#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"

namespace ruvex {

std::shared_ptr<Effect> get_effect(model::ExpressionFactory& factory, Node* expression,
                                   std::shared_ptr<model::ActionImpl> action) {
  Node* assignment = expression;
  Node* timing = nullptr;
  if (factory.is_temporal_expression(expression)) {
    Node* interval = expression->children[0];
    assignment = expression->children[1];
    // Tested before the interval, so a condition over a longer interval gives null, and only a
    // real assignment there raises. An assignment to the duration anchor sets a duration, not a
    // fluent.
    if (!factory.is_assign(assignment) || factory.is_duration_anchor(assignment->children[0])) {
      return nullptr;
    }
    if (!factory.is_point_interval(interval)) {
      throw InternalError("Found an effect over a non-punctual interval");
    }
    timing = interval->children[0];
  } else {
    if (!factory.is_assign(assignment) || factory.is_duration_anchor(assignment->children[0])) {
      return nullptr;
    }
    timing = factory.make_start_anchor();
  }
  Node* target = assignment->children[0];
  if (!factory.is_fluent_reference(target)) {
    throw InternalError("Found an unknown effect kind: ") << print_expression(expression);
  }
  auto effect = std::make_shared<Effect>();
  effect->timing = timing;
  effect->fluent = factory.get_fluent_from_reference(target);
  effect->value = assignment->children[1];
  effect->action = std::move(action);
  effect->arguments.assign(target->begin(), target->end());
  return effect;
}

Node* first_assignment(model::ExpressionFactory& factory, Node* root) {
  // Statements are small trees: their walk fits a stack on the frame, and
  // only a larger one moves on to the heap, in the same order.
  constexpr std::size_t kOnFrame = 32;
  std::array<Node*, kOnFrame> frame_stack;
  std::size_t size = 0;
  frame_stack[size++] = root;
  while (size > 0) {
    Node* n = frame_stack[--size];
    if (factory.is_assign(n)) return n;
    // Checks for room before pushing. With 30 nodes pending and 3 children, 33 exceeds 32, so the
    // pending nodes are copied bottom to top, the children go on top, and the vector finishes the
    // search.
    if (size + n->num_children > kOnFrame) {
      std::vector<Node*> stack(frame_stack.begin(), frame_stack.begin() + size);
      stack.insert(stack.end(), n->begin(), n->end());
      while (!stack.empty()) {
        Node* m = stack.back();
        stack.pop_back();
        if (factory.is_assign(m)) return m;
        for (Node* child : *m) stack.push_back(child);
      }
      return nullptr;
    }
    for (Node* child : *n) frame_stack[size++] = child;
  }
  return nullptr;
}

}  // namespace ruvex
