// Disjunctive normal form of ground conditions.
//
// A DNF list is a vector of conjunctions, each a set of literal nodes; the
// list stands for the disjunction of its conjunctions and an empty list for
// false. ToDNF converts a formula that is already in negation normal form
// (negations only in front of atoms, no implications or equivalences) by
// distributing conjunctions over disjunctions: a conjunction becomes the cross
// product of its operands' lists, a disjunction the concatenation. Nothing is
// simplified: duplicate, subsumed and contradictory conjunctions all remain,
// and the constants true and false are ordinary literals. The classical
// actions and the heuristics read conditions and goals in this form.
//
// The cross product is not bounded: k two-way disjunctions under one
// conjunction give 2^k conjunctions. The memo converts each distinct
// subformula once per walker.
#pragma once

#include <vector>

#include "planner/expressions/expression_walker.hpp"

namespace ruvex {

// Disjunction of conjunctions; each set holds a conjunction's literals.
using DnfList = std::vector<NodeSet>;

}  // namespace ruvex

namespace ruvex::model {

class ToDNF : public ExpressionWalker<DnfList> {
 public:
  explicit ToDNF(Environment& env) : ExpressionWalker<DnfList>(env) {}
  ~ToDNF() override;

  DnfList walk_and(Node* e) const override;
  DnfList walk_or(Node* e) const override;
  DnfList walk_not(Node* e) const override;
  DnfList walk_imply(Node* e) const override;
  DnfList walk_iff(Node* e) const override;
  DnfList walk_equals(Node* e) const override;
  DnfList walk_lt(Node* e) const override;
  DnfList walk_le(Node* e) const override;
  DnfList walk_gt(Node* e) const override;
  DnfList walk_ge(Node* e) const override;
  DnfList walk_times(Node* e) const override;
  DnfList walk_plus(Node* e) const override;
  DnfList walk_div(Node* e) const override;
  DnfList walk_minus(Node* e) const override;
  DnfList walk_sqrt(Node* e) const override;
  DnfList walk_in(Node* e) const override;
  DnfList walk_subset(Node* e) const override;
  DnfList walk_union(Node* e) const override;
  DnfList walk_intersection(Node* e) const override;
  DnfList walk_difference(Node* e) const override;
  DnfList walk_assign(Node* e) const override;
  DnfList walk_increase(Node* e) const override;
  DnfList walk_decrease(Node* e) const override;
  DnfList walk_in_assign(Node* e) const override;
  DnfList walk_interval(Node* e) const override;
  DnfList walk_temporal_expression(Node* e) const override;
  DnfList walk_start(Node* e) const override;
  DnfList walk_end(Node* e) const override;
  DnfList walk_duration(Node* e) const override;
  DnfList walk_time(Node* e) const override;
  DnfList walk_true(Node* e) const override;
  DnfList walk_false(Node* e) const override;
  DnfList walk_rational_constant(Node* e) const override;
  DnfList walk_set_constant(Node* e) const override;
  DnfList walk_integer_constant(Node* e) const override;
  DnfList walk_dot(Node* e) const override;
  DnfList walk_forall(Node* e) const override;
  DnfList walk_unresolved_symbol(Node* e) const override;
  DnfList walk_fluent_reference(Node* e) const override;
  DnfList walk_constant_reference(Node* e) const override;
  DnfList walk_parameter_reference(Node* e) const override;
  DnfList walk_instance_reference(Node* e) const override;
  DnfList walk_label_reference(Node* e) const override;
  DnfList walk_contains(Node* e) const override;
  DnfList walk_action_status_is(Node* e) const override;
};

}  // namespace ruvex::model
