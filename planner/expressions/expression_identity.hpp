// The rebuilding walker: every node is rebuilt from its children's results
// through the environment's expression factory. On its own it maps an
// expression to itself (hash-consing returns the very same node), except that
// products and sums of one operand become that operand and those of three or
// more become left-nested chains of two-operand nodes. Every rewriting walker
// derives from it and overrides only the kinds it changes.
#pragma once

#include "planner/expressions/expression_walker.hpp"

namespace ruvex::model {

class ExpressionIdentity : public ExpressionWalker<Node*> {
 public:
  explicit ExpressionIdentity(Environment& env) : ExpressionWalker<Node*>(env) {}
  ~ExpressionIdentity() override;

  RUVEX_WALK_OVERRIDES

 protected:
  // The memoised results of all children of e, in order.
  std::vector<Node*> walked_children(Node* e) const;
  Node* child(Node* e, std::size_t i) const { return memoized_value(e->children[i]); }
  // True when every child of e maps to itself.
  bool children_unchanged(Node* e) const;
};

}  // namespace ruvex::model
