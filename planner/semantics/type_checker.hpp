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

  RUVEX_WALK_OVERRIDES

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
