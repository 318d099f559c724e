// The expression type checker.
//
// ExpressionTypeChecker gives every planning expression its value type and
// refuses ill-typed expressions with a TypeCheckingError. It is a walker over
// shared type references: children are typed first and each node's type is
// kept in the memo, so a node is typed (and its warnings issued) once per
// checker.
//
// Numeric types carry bounds. A constant is typed by the point range of its
// value, and the arithmetic kinds derive the range of their result from the
// ranges of their operands by interval arithmetic over possibly infinite
// bounds. Comparing an assigned value with its target, an argument with its
// parameter or two sides of an equality can then tell values that must fall
// outside a declared range (refused, except for equalities) from values that
// only may (accepted with a warning through the environment's warning list).
//
// Types come from the environment's model factory, which interns them, so
// type identity is pointer identity. The checker adds two types that exist
// nowhere else: the interval type of interval expressions and the void type of
// effects, duration constraints, quantified expressions and the elements of
// the empty set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "planner/expressions/expression_walker.hpp"
#include "planner/model/types.hpp"

namespace ruvex::model {

class ParameterImpl;

class ExpressionTypeChecker : public ExpressionWalker<std::shared_ptr<TypeBase>> {
 public:
  using TypePtr = std::shared_ptr<TypeBase>;

  class IntervalType : public TypeBase {
   public:
    IntervalType() : TypeBase(INTERVAL_TYPE), reference_name_("interval") {}
    const std::string& reference_name() const override { return reference_name_; }
    bool is_finite_domain() const override { return false; }

   private:
    std::string reference_name_;
  };

  class VoidType : public TypeBase {
   public:
    VoidType() : TypeBase(VOID_TYPE), reference_name_("void") {}
    const std::string& reference_name() const override { return reference_name_; }
    bool is_finite_domain() const override { return false; }

   private:
    std::string reference_name_;
  };

  explicit ExpressionTypeChecker(Environment& env);
  ~ExpressionTypeChecker() override;

  // Whether a value of type q may be compared with (equality) or stored into
  // (otherwise) something of type p; issues at most one warning.
  bool compatible_operands(const TypePtr& p, const TypePtr& q, bool equality) const;

  TypePtr walk_and(Node* e) const override;
  TypePtr walk_or(Node* e) const override;
  TypePtr walk_not(Node* e) const override;
  TypePtr walk_imply(Node* e) const override;
  TypePtr walk_iff(Node* e) const override;
  TypePtr walk_equals(Node* e) const override;
  TypePtr walk_lt(Node* e) const override;
  TypePtr walk_le(Node* e) const override;
  TypePtr walk_gt(Node* e) const override;
  TypePtr walk_ge(Node* e) const override;
  TypePtr walk_times(Node* e) const override;
  TypePtr walk_plus(Node* e) const override;
  TypePtr walk_div(Node* e) const override;
  TypePtr walk_minus(Node* e) const override;
  TypePtr walk_sqrt(Node* e) const override;
  TypePtr walk_in(Node* e) const override;
  TypePtr walk_subset(Node* e) const override;
  TypePtr walk_union(Node* e) const override;
  TypePtr walk_intersection(Node* e) const override;
  TypePtr walk_difference(Node* e) const override;
  TypePtr walk_assign(Node* e) const override;
  TypePtr walk_increase(Node* e) const override;
  TypePtr walk_decrease(Node* e) const override;
  TypePtr walk_in_assign(Node* e) const override;
  TypePtr walk_interval(Node* e) const override;
  TypePtr walk_temporal_expression(Node* e) const override;
  TypePtr walk_start(Node* e) const override;
  TypePtr walk_end(Node* e) const override;
  TypePtr walk_duration(Node* e) const override;
  TypePtr walk_time(Node* e) const override;
  TypePtr walk_true(Node* e) const override;
  TypePtr walk_false(Node* e) const override;
  TypePtr walk_rational_constant(Node* e) const override;
  TypePtr walk_set_constant(Node* e) const override;
  TypePtr walk_integer_constant(Node* e) const override;
  TypePtr walk_dot(Node* e) const override;
  TypePtr walk_forall(Node* e) const override;
  TypePtr walk_unresolved_symbol(Node* e) const override;
  TypePtr walk_fluent_reference(Node* e) const override;
  TypePtr walk_constant_reference(Node* e) const override;
  TypePtr walk_parameter_reference(Node* e) const override;
  TypePtr walk_instance_reference(Node* e) const override;
  TypePtr walk_label_reference(Node* e) const override;
  TypePtr walk_contains(Node* e) const override;
  TypePtr walk_action_status_is(Node* e) const override;

 private:
  enum class Arithmetic { times, plus, minus, div };

  TypePtr type_of_child(Node* e, std::uint64_t i) const { return memoized_value(e->children[i]); }
  TypePtr all_boolean(Node* e, const char* first_text) const;
  TypePtr comparison(Node* e, const char* first_text) const;
  TypePtr arithmetic(Node* e, Arithmetic op) const;
  TypePtr set_operation(Node* e) const;
  TypePtr effect(Node* e, const char* first_text) const;
  TypePtr reference_arguments(Node* e, const std::vector<std::shared_ptr<ParameterImpl>>& params,
                              const TypePtr& result, const char* first_text) const;
  // The least type holding the values of both (a set constant's element
  // type), or null when they are of different kinds.
  TypePtr hull(const TypePtr& a, const TypePtr& b) const;

  TypePtr interval_type_;
  TypePtr void_type_;
};

}  // namespace ruvex::model
