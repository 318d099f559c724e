// The factory of LTL expressions and state variables.
//
// Like the planning expression factory it owns a node store of its own, one
// shared payload per operator kind (so building an operator node is one
// lookup in the store) and one interned payload per constant value, instance
// name and variable. It owns every node, payload and variable it created until
// it is destroyed. Makers never check their operands; readers check the kind
// and raise InvalidParameterError.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "planner/languages/ltl_expression.hpp"
#include "planner/languages/variable.hpp"

namespace ruvex::ltl {

class LtlExpressionFactory {
 public:
  using NodeList = std::vector<Node*>;

  LtlExpressionFactory();
  LtlExpressionFactory(const LtlExpressionFactory&) = delete;
  LtlExpressionFactory& operator=(const LtlExpressionFactory&) = delete;
  ~LtlExpressionFactory();

  NodeManager& node_manager() { return nm_; }

  Node* make_or(Node* a, Node* b) { return op(LtlKind::OR, a, b); }
  Node* make_and(Node* a, Node* b) { return op(LtlKind::AND, a, b); }
  Node* make_imply(Node* a, Node* b) { return op(LtlKind::IMPLY, a, b); }
  Node* make_iff(Node* a, Node* b) { return op(LtlKind::IFF, a, b); }
  Node* make_equals(Node* a, Node* b) { return op(LtlKind::EQUALS, a, b); }
  Node* make_lt(Node* a, Node* b) { return op(LtlKind::LT, a, b); }
  Node* make_le(Node* a, Node* b) { return op(LtlKind::LE, a, b); }
  Node* make_gt(Node* a, Node* b) { return op(LtlKind::GT, a, b); }
  Node* make_ge(Node* a, Node* b) { return op(LtlKind::GE, a, b); }
  Node* make_times(Node* a, Node* b) { return op(LtlKind::TIMES, a, b); }
  Node* make_plus(Node* a, Node* b) { return op(LtlKind::PLUS, a, b); }
  Node* make_div(Node* a, Node* b) { return op(LtlKind::DIV, a, b); }
  Node* make_minus(Node* a, Node* b) { return op(LtlKind::MINUS, a, b); }
  Node* make_u(Node* a, Node* b) { return op(LtlKind::U, a, b); }

  // The node of the kind with the list as children, in order.
  Node* make_or(const NodeList& args) { return list(LtlKind::OR, args); }
  Node* make_and(const NodeList& args) { return list(LtlKind::AND, args); }
  Node* make_times(const NodeList& args) { return list(LtlKind::TIMES, args); }
  Node* make_plus(const NodeList& args) { return list(LtlKind::PLUS, args); }

  Node* make_not(Node* a) { return op(LtlKind::NOT, a); }
  Node* make_next(Node* a) { return op(LtlKind::NEXT, a); }
  Node* make_x(Node* a) { return op(LtlKind::X, a); }
  Node* make_g(Node* a) { return op(LtlKind::G, a); }
  Node* make_f(Node* a) { return op(LtlKind::F, a); }

  Node* make_boolean_constant(bool value);
  Node* make_rational_constant(const rational& value);
  Node* make_integer_constant(const integer& value);
  Node* make_instance_constant(const std::string& name);
  // times(node, -1)
  Node* make_unary_minus(Node* a);

  // A new variable owned by the factory, whatever its name.
  Variable* make_variable(const std::string& name, std::shared_ptr<model::TypeBase> type);
  // The reference leaf of the variable (one per variable object).
  Node* make_variable_reference(Variable* variable);

  static bool is(const Node* n, LtlKind k) { return ltl_kind_of(n) == k; }
  bool is_or(const Node* n) const { return is(n, LtlKind::OR); }
  bool is_and(const Node* n) const { return is(n, LtlKind::AND); }
  bool is_not(const Node* n) const { return is(n, LtlKind::NOT); }
  bool is_imply(const Node* n) const { return is(n, LtlKind::IMPLY); }
  bool is_iff(const Node* n) const { return is(n, LtlKind::IFF); }
  bool is_equals(const Node* n) const { return is(n, LtlKind::EQUALS); }
  bool is_lt(const Node* n) const { return is(n, LtlKind::LT); }
  bool is_le(const Node* n) const { return is(n, LtlKind::LE); }
  bool is_gt(const Node* n) const { return is(n, LtlKind::GT); }
  bool is_ge(const Node* n) const { return is(n, LtlKind::GE); }
  bool is_times(const Node* n) const { return is(n, LtlKind::TIMES); }
  bool is_plus(const Node* n) const { return is(n, LtlKind::PLUS); }
  bool is_div(const Node* n) const { return is(n, LtlKind::DIV); }
  bool is_minus(const Node* n) const { return is(n, LtlKind::MINUS); }
  bool is_next(const Node* n) const { return is(n, LtlKind::NEXT); }
  bool is_x(const Node* n) const { return is(n, LtlKind::X); }
  bool is_g(const Node* n) const { return is(n, LtlKind::G); }
  bool is_f(const Node* n) const { return is(n, LtlKind::F); }
  bool is_u(const Node* n) const { return is(n, LtlKind::U); }
  bool is_rational_constant(const Node* n) const { return is(n, LtlKind::RATIONAL_CONSTANT); }
  bool is_integer_constant(const Node* n) const { return is(n, LtlKind::INTEGER_CONSTANT); }
  bool is_instance_constant(const Node* n) const { return is(n, LtlKind::INSTANCE_CONSTANT); }
  bool is_variable_reference(const Node* n) const { return is(n, LtlKind::VARIABLE_REFERENCE); }
  bool is_boolean_constant(const Node* n) const {
    return is(n, LtlKind::TRUE_CONSTANT) || is(n, LtlKind::FALSE_CONSTANT);
  }
  bool is_constant(const Node* n) const {
    auto k = static_cast<std::int32_t>(ltl_kind_of(n));
    return k >= static_cast<std::int32_t>(LtlKind::TRUE_CONSTANT) &&
           k <= static_cast<std::int32_t>(LtlKind::INSTANCE_CONSTANT);
  }
  // An integer or rational constant equal to zero.
  bool is_zero(const Node* n) const;

  bool get_boolean_constant(const Node* n) const;
  const rational& get_rational_constant(const Node* n) const;
  const integer& get_integer_constant(const Node* n) const;
  const std::string& get_instance_constant(const Node* n) const;
  Variable* get_variable_from_reference(const Node* n) const;

 private:
  Node* op(LtlKind k, Node* a) { return nm_.make_node(operators_[index(k)].get(), a); }
  Node* op(LtlKind k, Node* a, Node* b) { return nm_.make_node(operators_[index(k)].get(), a, b); }
  Node* list(LtlKind k, const NodeList& args) {
    return nm_.make_node(operators_[index(k)].get(), args.data(), args.size());
  }
  static std::size_t index(LtlKind k) { return static_cast<std::size_t>(k); }

  struct RationalHash {
    std::size_t operator()(const rational& v) const { return v.hash(); }
  };
  struct IntegerHash {
    std::size_t operator()(const integer& v) const { return v.hash(); }
  };

  // Declared first so that it goes last: nodes only point at payloads.
  NodeManager nm_;
  std::array<std::unique_ptr<LtlExpressionPayload>, kNumLtlKinds> operators_;
  std::unordered_map<rational, std::unique_ptr<RationalPayload>, RationalHash> rationals_;
  std::unordered_map<integer, std::unique_ptr<IntegerPayload>, IntegerHash> integers_;
  std::unordered_map<std::string, std::unique_ptr<InstancePayload>> instances_;
  std::unordered_map<const Variable*, std::unique_ptr<VariablePayload>> variable_references_;
  std::vector<std::unique_ptr<Variable>> variables_;
};

}  // namespace ruvex::ltl
