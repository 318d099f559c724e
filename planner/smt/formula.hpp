// The formulas of the SMT planner.
//
// The SMT planner does not build solver terms while it encodes: it builds
// formulas of its own, nodes of a node store (node.hpp) whose payload says
// which of 21 kinds a node is. Connectives and comparisons share one payload
// per kind and factory, so building one never allocates a payload; leaves
// (numbers, variables) and function applications carry a payload interned per
// value, name or function. Equal formulas are thus one node, and formula
// equality is pointer equality. Sorts are plain objects compared by pointer.
//
// Only the formula factory (factory.hpp) makes these objects; the solver
// bridge turns formulas into solver terms once per solver.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/expressions/numbers.hpp"

namespace ruvex::smt {

// The kind of a formula node; the values are fixed.
enum FormulaOperatorKind : std::int32_t {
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
  ITE = 14,
  SMT_TRUE = 15,
  SMT_FALSE = 16,
  RATIONAL_CONSTANT = 17,
  INTEGER_CONSTANT = 18,
  VARIABLE = 19,
  FUNCTION_APPLICATION = 20,
};

// Writes the kind's name ("AND", "SMT_TRUE", ...); a code above 20 raises
// InternalError.
std::ostream& operator<<(std::ostream& out, FormulaOperatorKind kind);

// A sort: kind 0 boolean, 1 real, 2 integer. A function sort has argument
// sorts, and its kind is its result's.
class SmtType {
 public:
  SmtType(std::int32_t kind, std::vector<SmtType*> arguments)
      : kind_(kind), arguments_(std::move(arguments)) {}
  virtual ~SmtType() = default;
  SmtType(const SmtType&) = delete;
  SmtType& operator=(const SmtType&) = delete;

  std::int32_t kind() const { return kind_; }
  const std::vector<SmtType*>& arguments() const { return arguments_; }

 private:
  std::int32_t kind_;
  std::vector<SmtType*> arguments_;
};

class FormulaPayload : public Payload {
 public:
  explicit FormulaPayload(FormulaOperatorKind kind) : kind_(kind) {}
  ~FormulaPayload() override = default;
  FormulaOperatorKind kind() const { return kind_; }

 private:
  FormulaOperatorKind kind_;
};

class SymbolPayload : public FormulaPayload {
 public:
  SymbolPayload(std::string name, SmtType* sort)
      : FormulaPayload(VARIABLE), name(std::move(name)), sort(sort) {}
  const std::string name;
  SmtType* const sort;
};

class RationalPayload : public FormulaPayload {
 public:
  explicit RationalPayload(rational value)
      : FormulaPayload(RATIONAL_CONSTANT), value(std::move(value)) {}
  const rational value;
};

class IntegerPayload : public FormulaPayload {
 public:
  explicit IntegerPayload(integer value)
      : FormulaPayload(INTEGER_CONSTANT), value(std::move(value)) {}
  const integer value;
};

class FunctionApplicationPayload : public FormulaPayload {
 public:
  explicit FunctionApplicationPayload(Node* function)
      : FormulaPayload(FUNCTION_APPLICATION), function(function) {}
  Node* const function;
};

// The kind of a formula node (every payload of a formula is a FormulaPayload).
inline FormulaOperatorKind formula_kind(const Node* n) {
  return static_cast<const FormulaPayload*>(n->payload)->kind();
}

// `out << print_formula(f)` writes the formula as one line of infix text, for
// logs only.
struct print_formula {
  explicit print_formula(Node* n) : node(n) {}
  Node* node;
};
std::ostream& operator<<(std::ostream& out, const print_formula& f);

}  // namespace ruvex::smt
