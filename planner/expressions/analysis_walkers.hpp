// Read-only analyses of planning expressions.
//
// ExpressionFreeVars collects the state variables an expression reads or
// writes: the set of fluent-reference nodes occurring in it (a fluent
// reference's arguments included, the elements of a set constant and the
// arguments of an unresolved symbol excluded). CheckContainsWalker tells
// whether an expression contains a node of one given kind (not searching the
// arguments of unresolved symbols). Both are walkers and share their memo
// over every expression they are applied to.
#pragma once

#include "planner/expressions/expression_walker.hpp"

namespace ruvex::model {

class ExpressionFreeVars : public UniformWalker<NodeSet, ExpressionFreeVars> {
 public:
  explicit ExpressionFreeVars(Environment& env) : UniformWalker(env) {}
  ~ExpressionFreeVars() override;

  // Most kinds: the union of the memoised sets of all children of e.
  NodeSet walk_default(Node* e) const { return union_of_children(e); }

  NodeSet walk_not(Node* e) const override;
  NodeSet walk_sqrt(Node* e) const override;
  NodeSet walk_dot(Node* e) const override;
  NodeSet walk_set_constant(Node* e) const override;
  NodeSet walk_unresolved_symbol(Node* e) const override;
  NodeSet walk_fluent_reference(Node* e) const override;

 protected:
  NodeSet union_of_children(Node* e) const;
};

class CheckContainsWalker : public UniformWalker<bool, CheckContainsWalker> {
 public:
  CheckContainsWalker(Environment& env, ExpressionKind kind) : UniformWalker(env), kind_(kind) {}
  ~CheckContainsWalker() override;

  // True when e has the searched kind or one of its children's entries is true.
  bool walk_expression(Node* e) const;
  bool walk_default(Node* e) const { return walk_expression(e); }

  // The arguments of an unresolved symbol are not searched.
  bool walk_unresolved_symbol(Node* e) const override;

 private:
  const ExpressionKind kind_;
};

}  // namespace ruvex::model
