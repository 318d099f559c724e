#include "planner/expressions/analysis_walkers.hpp"

namespace ruvex::model {

ExpressionFreeVars::~ExpressionFreeVars() = default;

NodeSet ExpressionFreeVars::union_of_children(Node* e) const {
  NodeSet result;
  for (Node* c : *e) {
    const NodeSet& s = memoized_value(c);
    result.insert(s.begin(), s.end());
  }
  return result;
}

NodeSet ExpressionFreeVars::walk_and(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_or(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_not(Node* e) const { return memoized_value(e->children[0]); }

NodeSet ExpressionFreeVars::walk_imply(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_iff(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_equals(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_lt(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_le(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_gt(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_ge(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_times(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_plus(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_div(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_minus(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_sqrt(Node* e) const { return memoized_value(e->children[0]); }

NodeSet ExpressionFreeVars::walk_in(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_subset(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_union(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_intersection(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_difference(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_assign(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_increase(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_decrease(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_in_assign(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_interval(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_temporal_expression(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_start(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_end(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_duration(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_time(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_true(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_false(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_rational_constant(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_set_constant(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_integer_constant(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_dot(Node* e) const { return memoized_value(e->children[1]); }

NodeSet ExpressionFreeVars::walk_forall(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_unresolved_symbol(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_fluent_reference(Node* e) const {
  NodeSet result = union_of_children(e);
  result.insert(e);
  return result;
}

NodeSet ExpressionFreeVars::walk_constant_reference(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_parameter_reference(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_instance_reference(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_label_reference(Node* e) const {
  (void)e;
  return {};
}

NodeSet ExpressionFreeVars::walk_contains(Node* e) const { return union_of_children(e); }

NodeSet ExpressionFreeVars::walk_action_status_is(Node* e) const {
  (void)e;
  return {};
}

CheckContainsWalker::~CheckContainsWalker() = default;

bool CheckContainsWalker::walk_expression(Node* e) const {
  if (kind_of(e) == kind_) return true;
  for (Node* c : *e) {
    if (memoized_value(c)) return true;
  }
  return false;
}

bool CheckContainsWalker::walk_and(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_or(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_not(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_imply(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_iff(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_equals(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_lt(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_le(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_gt(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_ge(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_times(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_plus(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_div(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_minus(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_sqrt(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_in(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_subset(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_union(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_intersection(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_difference(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_assign(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_increase(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_decrease(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_in_assign(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_interval(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_temporal_expression(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_start(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_end(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_duration(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_time(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_true(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_false(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_rational_constant(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_set_constant(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_integer_constant(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_dot(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_forall(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_unresolved_symbol(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_fluent_reference(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_constant_reference(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_parameter_reference(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_instance_reference(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_label_reference(Node* e) const { return kind_of(e) == kind_; }

bool CheckContainsWalker::walk_contains(Node* e) const { return walk_expression(e); }

bool CheckContainsWalker::walk_action_status_is(Node* e) const { return kind_of(e) == kind_; }

}  // namespace ruvex::model
