// Assignment effects read out of action expressions.
//
// get_effect is the one place where an expression is recognised as an
// assignment to a fluent at a time point: an untimed assignment happens at the
// start anchor, a timed one at the point of its interval. Increases,
// decreases, duration constraints and conditions are not assignment effects.
#pragma once

#include <memory>
#include <vector>

#include "planner/expressions/node.hpp"

namespace ruvex {

namespace model {
class ActionImpl;
class ExpressionFactory;
class FluentImpl;
}  // namespace model

struct Effect {
  Node* timing;  // the time point of the assignment
  std::shared_ptr<model::FluentImpl> fluent;
  Node* value;  // the assigned expression, not evaluated
  std::shared_ptr<model::ActionImpl> action;
  std::vector<Node*> arguments;  // of the assigned fluent reference, in order
};

// The assignment effect of `expression`, or null when it is none.
std::shared_ptr<Effect> get_effect(model::ExpressionFactory& factory, Node* expression,
                                   std::shared_ptr<model::ActionImpl> action);

// The first assignment met walking `root` in pre-order, last child first;
// null when there is none.
Node* first_assignment(model::ExpressionFactory& factory, Node* root);

}  // namespace ruvex
