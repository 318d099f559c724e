// Records that the ANML grammar's semantic values carry between its
// productions, and the helpers its actions call.
//
// Values travel on the parser's stacks as plain pointers; each production
// takes ownership of the values of its right-hand side before it calls
// anything that may fail, so nothing leaks when a declaration is refused.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "planner/expressions/node.hpp"

namespace ruvex {

namespace model {
class ExpressionFactory;
class ModelFactory;
class TypeBase;
class UserTypeImpl;
class InstanceImpl;
class FluentImpl;
class ConstantImpl;
class ActionImpl;
class ParameterImpl;
}  // namespace model

// One statement of a type body or of an action body: exactly one slot is set.
struct RuvexStatementSupport {
  std::shared_ptr<model::ActionImpl> action;
  std::shared_ptr<model::UserTypeImpl> user_type;
  std::shared_ptr<model::FluentImpl> fluent;
  std::shared_ptr<model::ConstantImpl> constant;
  Node* expression = nullptr;
};

// One element of an annotation list: a string literal or an expression.
struct ExprOrString {
  bool is_string = false;
  Node* expression = nullptr;
  std::string text;
};

// A chain of operands of one precedence level ("+"/"-" or "*"/"/"), kept as
// written until the level is complete. A single operand needs no record.
struct ArithmeticChain {
  std::vector<Node*> operands;
  std::vector<char> operators;  // operators[i] stands before operands[i + 1]
};
struct ChainValue {
  Node* single;
  ArithmeticChain* chain;
};

// A bound of a numeric type: a constant node, or an infinity (-1 below, +1
// above) for a side without a bound.
struct BoundValue {
  Node* value;
  int infinity;
};

// Appends the operand to the chain, creating the record on the first operator.
ChainValue chain_append(ChainValue chain, char op, Node* operand);

// The expression of a complete chain. Operators of the same level group to the
// left ("10 - 3 - 2" is (10 - 3) - 2); a leading run of "+" (or "*") nests to
// the right (a + b + c is a + (b + c)). Frees the record.
Node* chain_build(model::ExpressionFactory& factory, ChainValue chain, char additive_op);

// The new user type of a type declaration with its body and base placeholders.
// A type taken as another problem of the environment holds it is noted in
// `taken`.
std::shared_ptr<model::UserTypeImpl> ruvex_anml_parser_user_type(
    model::ModelFactory& factory, const std::string& name,
    const std::vector<std::shared_ptr<model::TypeBase>>& bases,
    const std::vector<RuvexStatementSupport>& body,
    std::unordered_set<const model::UserTypeImpl*>& taken);

// Decimal text of a TK_NATURAL (leading zeros never select another base), and
// of a TK_RATIONAL ("1.50", or a fraction "3/4").
Node* anml_integer_constant(model::ExpressionFactory& factory, const std::string& text,
                            bool negative);
Node* anml_rational_constant(model::ExpressionFactory& factory, const std::string& text,
                             bool negative);

}  // namespace ruvex
