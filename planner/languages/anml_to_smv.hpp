// Translating planning expressions into LTL expressions.
//
// AnmlToSmv is the plain translation: operators map one to one (an n-ary
// conjunction, disjunction, sum or product becomes a left fold of two-operand
// nodes), a fluent reference becomes a reference to a new state variable of
// the fluent's name and type, an instance becomes an instance constant, a
// constant reference the translation of its value. It is a memoising walker,
// so each planning node is translated once and a shared subexpression gives
// one LTL node. Kinds without a translation raise InternalError with an empty
// message.
#pragma once

#include "planner/expressions/expression_walker.hpp"
#include "planner/languages/ltl_expression_factory.hpp"

namespace ruvex::ltl {

class AnmlToSmv : public model::ExpressionWalker<Node*> {
 public:
  AnmlToSmv(Environment& env, LtlExpressionFactory& ltl_factory);
  ~AnmlToSmv() override;

  Node* walk_and(Node* e) const override;
  Node* walk_or(Node* e) const override;
  Node* walk_not(Node* e) const override;
  Node* walk_imply(Node* e) const override;
  Node* walk_iff(Node* e) const override;
  Node* walk_equals(Node* e) const override;
  Node* walk_lt(Node* e) const override;
  Node* walk_le(Node* e) const override;
  Node* walk_gt(Node* e) const override;
  Node* walk_ge(Node* e) const override;
  Node* walk_times(Node* e) const override;
  Node* walk_plus(Node* e) const override;
  Node* walk_div(Node* e) const override;
  Node* walk_minus(Node* e) const override;
  Node* walk_sqrt(Node* e) const override;
  Node* walk_in(Node* e) const override;
  Node* walk_subset(Node* e) const override;
  Node* walk_union(Node* e) const override;
  Node* walk_intersection(Node* e) const override;
  Node* walk_difference(Node* e) const override;
  Node* walk_assign(Node* e) const override;
  Node* walk_increase(Node* e) const override;
  Node* walk_decrease(Node* e) const override;
  Node* walk_in_assign(Node* e) const override;
  Node* walk_interval(Node* e) const override;
  Node* walk_temporal_expression(Node* e) const override;
  Node* walk_start(Node* e) const override;
  Node* walk_end(Node* e) const override;
  Node* walk_duration(Node* e) const override;
  Node* walk_time(Node* e) const override;
  Node* walk_true(Node* e) const override;
  Node* walk_false(Node* e) const override;
  Node* walk_rational_constant(Node* e) const override;
  Node* walk_set_constant(Node* e) const override;
  Node* walk_integer_constant(Node* e) const override;
  Node* walk_dot(Node* e) const override;
  Node* walk_forall(Node* e) const override;
  Node* walk_unresolved_symbol(Node* e) const override;
  Node* walk_fluent_reference(Node* e) const override;
  Node* walk_constant_reference(Node* e) const override;
  Node* walk_parameter_reference(Node* e) const override;
  Node* walk_instance_reference(Node* e) const override;
  Node* walk_label_reference(Node* e) const override;
  Node* walk_contains(Node* e) const override;
  Node* walk_action_status_is(Node* e) const override;

 protected:
  // The left fold of the children's translations with `make`; `neutral`
  // for a node without children.
  Node* fold(Node* e, Node* (LtlExpressionFactory::*make)(Node*, Node*), Node* neutral) const;
  Node* child(Node* e, std::uint64_t i) const { return memoized_value(e->children[i]); }
  [[noreturn]] static void untranslatable();

  LtlExpressionFactory& ltl_;
};

}  // namespace ruvex::ltl
