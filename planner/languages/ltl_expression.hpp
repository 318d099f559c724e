// The expressions of the LTL encoding.
//
// The LTL encoder does not build its transition system out of planning
// expressions: it has an expression language of its own, whose leaves are
// typed state variables and constants and whose operators are the Boolean and
// arithmetic ones, the transition operator next (the operand's value in the
// next state) and the temporal operators X, G, F and U. Its nodes are
// ruvex::Node values of the LTL expression factory's own node store, so they
// are hash-consed exactly like planning expressions; every payload is an
// LtlExpressionPayload carrying the kind. Codes 0 to 13 are the planning
// expressions' codes of the same operators.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "planner/expressions/node.hpp"
#include "planner/expressions/numbers.hpp"

namespace ruvex::ltl {

class Variable;

enum class LtlKind : std::int32_t {
  AND = 0,
  OR = 1,
  NOT = 2,
  IMPLY = 3,
  EQUALS = 4,
  IFF = 5,
  LT = 6,
  LE = 7,
  GT = 8,
  GE = 9,
  TIMES = 10,
  PLUS = 11,
  DIV = 12,
  MINUS = 13,
  TRUE_CONSTANT = 14,
  FALSE_CONSTANT = 15,
  RATIONAL_CONSTANT = 16,
  INTEGER_CONSTANT = 17,
  INSTANCE_CONSTANT = 18,
  VARIABLE_REFERENCE = 19,
  NEXT = 20,
  X = 21,
  G = 22,
  F = 23,
  U = 24,
};

inline constexpr int kNumLtlKinds = 25;

class LtlExpressionPayload : public Payload {
 public:
  explicit LtlExpressionPayload(LtlKind k) : kind(k) {}
  ~LtlExpressionPayload() override;

  const LtlKind kind;
};

inline LtlKind ltl_kind_of(const Node* n) {
  return static_cast<const LtlExpressionPayload*>(n->payload)->kind;
}

class RationalPayload : public LtlExpressionPayload {
 public:
  explicit RationalPayload(const rational& v)
      : LtlExpressionPayload(LtlKind::RATIONAL_CONSTANT), value(v) {}
  ~RationalPayload() override;

  const rational value;
};

class IntegerPayload : public LtlExpressionPayload {
 public:
  explicit IntegerPayload(const integer& v)
      : LtlExpressionPayload(LtlKind::INTEGER_CONSTANT), value(v) {}
  ~IntegerPayload() override;

  const integer value;
};

class InstancePayload : public LtlExpressionPayload {
 public:
  explicit InstancePayload(std::string n)
      : LtlExpressionPayload(LtlKind::INSTANCE_CONSTANT), name(std::move(n)) {}
  ~InstancePayload() override;

  const std::string name;
};

class VariablePayload : public LtlExpressionPayload {
 public:
  explicit VariablePayload(Variable* v)
      : LtlExpressionPayload(LtlKind::VARIABLE_REFERENCE), variable(v) {}
  ~VariablePayload() override;

  Variable* const variable;  // not owned
};

// `out << print_ltl_expression(node)` writes the node in SMV syntax. The
// writer keeps its own stack, so nesting depth is bounded by memory; a node
// shared by several parents is written at each occurrence.
struct print_ltl_expression {
  explicit print_ltl_expression(const Node* n) : node(n) {}
  const Node* node;  // not owned
};

std::ostream& operator<<(std::ostream& out, const print_ltl_expression& e);

}  // namespace ruvex::ltl
