// The simplifier: constant folding in one bottom-up pass.
//
// ExpressionSimplifier rebuilds like the identity and folds what is decided
// by constants: Boolean connectives with constant operands, comparisons and
// arithmetic over exact numbers, square roots of constants, equalities
// decided by identity, and references to constants whose value table holds
// the simplified arguments. Everything else (sets, effects, intervals,
// temporal expressions, fluent references, ...) is rebuilt with simplified
// operands. What a rule builds is not simplified again, except the negation
// that an equivalence with the constant false produces.
#pragma once

#include "planner/expressions/expression_identity.hpp"

namespace ruvex::model {

class ExpressionSimplifier : public ExpressionIdentity {
 public:
  explicit ExpressionSimplifier(Environment& env);
  ~ExpressionSimplifier() override;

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
  Node* walk_constant_reference(Node* e) const override;

 private:
  enum class Comparison { lt, le, gt, ge };
  Node* fold_comparison(Node* e, Comparison op) const;
  Node* fold_connective(Node* e, bool is_and) const;
  Node* fold_sum_or_product(Node* e, bool is_product) const;
};

}  // namespace ruvex::model
