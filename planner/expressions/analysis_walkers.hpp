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

class ExpressionFreeVars : public ExpressionWalker<NodeSet> {
 public:
  explicit ExpressionFreeVars(Environment& env) : ExpressionWalker<NodeSet>(env) {}
  ~ExpressionFreeVars() override;

  NodeSet walk_and(Node* e) const override;
  NodeSet walk_or(Node* e) const override;
  NodeSet walk_not(Node* e) const override;
  NodeSet walk_imply(Node* e) const override;
  NodeSet walk_iff(Node* e) const override;
  NodeSet walk_equals(Node* e) const override;
  NodeSet walk_lt(Node* e) const override;
  NodeSet walk_le(Node* e) const override;
  NodeSet walk_gt(Node* e) const override;
  NodeSet walk_ge(Node* e) const override;
  NodeSet walk_times(Node* e) const override;
  NodeSet walk_plus(Node* e) const override;
  NodeSet walk_div(Node* e) const override;
  NodeSet walk_minus(Node* e) const override;
  NodeSet walk_sqrt(Node* e) const override;
  NodeSet walk_in(Node* e) const override;
  NodeSet walk_subset(Node* e) const override;
  NodeSet walk_union(Node* e) const override;
  NodeSet walk_intersection(Node* e) const override;
  NodeSet walk_difference(Node* e) const override;
  NodeSet walk_assign(Node* e) const override;
  NodeSet walk_increase(Node* e) const override;
  NodeSet walk_decrease(Node* e) const override;
  NodeSet walk_in_assign(Node* e) const override;
  NodeSet walk_interval(Node* e) const override;
  NodeSet walk_temporal_expression(Node* e) const override;
  NodeSet walk_start(Node* e) const override;
  NodeSet walk_end(Node* e) const override;
  NodeSet walk_duration(Node* e) const override;
  NodeSet walk_time(Node* e) const override;
  NodeSet walk_true(Node* e) const override;
  NodeSet walk_false(Node* e) const override;
  NodeSet walk_rational_constant(Node* e) const override;
  NodeSet walk_set_constant(Node* e) const override;
  NodeSet walk_integer_constant(Node* e) const override;
  NodeSet walk_dot(Node* e) const override;
  NodeSet walk_forall(Node* e) const override;
  NodeSet walk_unresolved_symbol(Node* e) const override;
  NodeSet walk_fluent_reference(Node* e) const override;
  NodeSet walk_constant_reference(Node* e) const override;
  NodeSet walk_parameter_reference(Node* e) const override;
  NodeSet walk_instance_reference(Node* e) const override;
  NodeSet walk_label_reference(Node* e) const override;
  NodeSet walk_contains(Node* e) const override;
  NodeSet walk_action_status_is(Node* e) const override;

 protected:
  // The union of the memoised sets of all children of e.
  NodeSet union_of_children(Node* e) const;
};

class CheckContainsWalker : public ExpressionWalker<bool> {
 public:
  CheckContainsWalker(Environment& env, ExpressionKind kind)
      : ExpressionWalker<bool>(env), kind_(kind) {}
  ~CheckContainsWalker() override;

  // True when e has the searched kind or one of its children's entries is true.
  bool walk_expression(Node* e) const;

  bool walk_and(Node* e) const override;
  bool walk_or(Node* e) const override;
  bool walk_not(Node* e) const override;
  bool walk_imply(Node* e) const override;
  bool walk_iff(Node* e) const override;
  bool walk_equals(Node* e) const override;
  bool walk_lt(Node* e) const override;
  bool walk_le(Node* e) const override;
  bool walk_gt(Node* e) const override;
  bool walk_ge(Node* e) const override;
  bool walk_times(Node* e) const override;
  bool walk_plus(Node* e) const override;
  bool walk_div(Node* e) const override;
  bool walk_minus(Node* e) const override;
  bool walk_sqrt(Node* e) const override;
  bool walk_in(Node* e) const override;
  bool walk_subset(Node* e) const override;
  bool walk_union(Node* e) const override;
  bool walk_intersection(Node* e) const override;
  bool walk_difference(Node* e) const override;
  bool walk_assign(Node* e) const override;
  bool walk_increase(Node* e) const override;
  bool walk_decrease(Node* e) const override;
  bool walk_in_assign(Node* e) const override;
  bool walk_interval(Node* e) const override;
  bool walk_temporal_expression(Node* e) const override;
  bool walk_start(Node* e) const override;
  bool walk_end(Node* e) const override;
  bool walk_duration(Node* e) const override;
  bool walk_time(Node* e) const override;
  bool walk_true(Node* e) const override;
  bool walk_false(Node* e) const override;
  bool walk_rational_constant(Node* e) const override;
  bool walk_set_constant(Node* e) const override;
  bool walk_integer_constant(Node* e) const override;
  bool walk_dot(Node* e) const override;
  bool walk_forall(Node* e) const override;
  bool walk_unresolved_symbol(Node* e) const override;
  bool walk_fluent_reference(Node* e) const override;
  bool walk_constant_reference(Node* e) const override;
  bool walk_parameter_reference(Node* e) const override;
  bool walk_instance_reference(Node* e) const override;
  bool walk_label_reference(Node* e) const override;
  bool walk_contains(Node* e) const override;
  bool walk_action_status_is(Node* e) const override;

 private:
  const ExpressionKind kind_;
};

}  // namespace ruvex::model
