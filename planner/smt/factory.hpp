// The SMT planner's formula factory.
//
// SmtFactory is the one place where formulas, their leaves and their sorts
// are made, recognised and taken apart (formula.hpp describes the formulas).
// It owns a node store and every payload and function sort it creates; all
// of them live until the factory goes, so a planner that tries many horizons
// reuses the same variables across its solvers. No builder simplifies its
// operands: make_and(a, b) and make_and(b, a) are two formulas.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "planner/foundation/env_object.hpp"
#include "planner/smt/formula.hpp"

namespace ruvex::smt {

class SmtSolver;

class SmtFactory : public EnvObject {
 public:
  explicit SmtFactory(Environment& env);
  SmtFactory(const SmtFactory&) = delete;
  SmtFactory& operator=(const SmtFactory&) = delete;
  virtual ~SmtFactory();

  SmtType* boolean_type() { return &boolean_; }
  SmtType* integer_type() { return &integer_; }
  SmtType* real_type() { return &real_; }
  // A new sort on every call, even for equal arguments.
  SmtType* function_type(const std::vector<SmtType*>& arguments, SmtType* result);

  Node* make_and(Node* a, Node* b) { return nodes_.make_node(op(AND), a, b); }
  Node* make_and(Node* a, Node* b, Node* c) { return nodes_.make_node(op(AND), a, b, c); }
  Node* make_and(Node* a, Node* b, Node* c, Node* d) {
    return nodes_.make_node(op(AND), a, b, c, d);
  }
  Node* make_and(const std::vector<Node*>& operands) { return make_nary(AND, operands); }
  Node* make_or(Node* a, Node* b) { return nodes_.make_node(op(OR), a, b); }
  Node* make_or(Node* a, Node* b, Node* c) { return nodes_.make_node(op(OR), a, b, c); }
  Node* make_or(Node* a, Node* b, Node* c, Node* d) { return nodes_.make_node(op(OR), a, b, c, d); }
  Node* make_or(const std::vector<Node*>& operands) { return make_nary(OR, operands); }
  Node* make_not(Node* a) { return nodes_.make_node(op(NOT), a); }
  Node* make_imply(Node* a, Node* b) { return nodes_.make_node(op(IMPLY), a, b); }
  Node* make_iff(Node* a, Node* b) { return nodes_.make_node(op(IFF), a, b); }
  Node* make_equals(Node* a, Node* b) { return nodes_.make_node(op(EQUALS), a, b); }
  Node* make_lt(Node* a, Node* b) { return nodes_.make_node(op(LT), a, b); }
  Node* make_le(Node* a, Node* b) { return nodes_.make_node(op(LE), a, b); }
  Node* make_gt(Node* a, Node* b) { return nodes_.make_node(op(GT), a, b); }
  Node* make_ge(Node* a, Node* b) { return nodes_.make_node(op(GE), a, b); }
  Node* make_times(Node* a, Node* b) { return nodes_.make_node(op(TIMES), a, b); }
  Node* make_plus(Node* a, Node* b) { return nodes_.make_node(op(PLUS), a, b); }
  Node* make_plus(const std::vector<Node*>& operands) { return make_nary(PLUS, operands); }
  Node* make_div(Node* a, Node* b) { return nodes_.make_node(op(DIV), a, b); }
  Node* make_minus(Node* a, Node* b) { return nodes_.make_node(op(MINUS), a, b); }
  Node* make_ite(Node* c, Node* t, Node* e) { return nodes_.make_node(op(ITE), c, t, e); }
  // a * -1: the formulas have no negation kind.
  Node* make_unary_minus(Node* a) { return make_times(a, make_integer_constant(integer(-1))); }
  Node* make_boolean_constant(bool value) {
    return nodes_.make_node(op(value ? SMT_TRUE : SMT_FALSE));
  }
  Node* make_rational_constant(const rational& value);
  Node* make_integer_constant(const integer& value);
  // The variable of that name; a name already declared with another sort
  // raises RedefinitionError.
  Node* make_variable(const std::string& name, SmtType* sort);
  // A variable of a name not used before: the prefix ("__fv_" when null) and
  // the next value of a counter shared by all prefixes.
  Node* make_fresh_variable(SmtType* sort, const char* prefix);
  Node* make_function_application(Node* function, const std::vector<Node*>& arguments);

  static bool is_and(const Node* n) { return formula_kind(n) == AND; }
  static bool is_or(const Node* n) { return formula_kind(n) == OR; }
  static bool is_not(const Node* n) { return formula_kind(n) == NOT; }
  static bool is_imply(const Node* n) { return formula_kind(n) == IMPLY; }
  static bool is_iff(const Node* n) { return formula_kind(n) == IFF; }
  static bool is_equals(const Node* n) { return formula_kind(n) == EQUALS; }
  static bool is_lt(const Node* n) { return formula_kind(n) == LT; }
  static bool is_le(const Node* n) { return formula_kind(n) == LE; }
  static bool is_gt(const Node* n) { return formula_kind(n) == GT; }
  static bool is_ge(const Node* n) { return formula_kind(n) == GE; }
  static bool is_times(const Node* n) { return formula_kind(n) == TIMES; }
  static bool is_plus(const Node* n) { return formula_kind(n) == PLUS; }
  static bool is_div(const Node* n) { return formula_kind(n) == DIV; }
  static bool is_minus(const Node* n) { return formula_kind(n) == MINUS; }
  static bool is_ite(const Node* n) { return formula_kind(n) == ITE; }
  static bool is_true(const Node* n) { return formula_kind(n) == SMT_TRUE; }
  static bool is_false(const Node* n) { return formula_kind(n) == SMT_FALSE; }
  static bool is_boolean_constant(const Node* n) { return is_true(n) || is_false(n); }
  static bool is_rational_constant(const Node* n) { return formula_kind(n) == RATIONAL_CONSTANT; }
  static bool is_integer_constant(const Node* n) { return formula_kind(n) == INTEGER_CONSTANT; }
  static bool is_constant(const Node* n) {
    return is_boolean_constant(n) || is_rational_constant(n) || is_integer_constant(n);
  }
  static bool is_variable(const Node* n) { return formula_kind(n) == VARIABLE; }
  static bool is_function_application(const Node* n) {
    return formula_kind(n) == FUNCTION_APPLICATION;
  }

  // Accessors; a node of another kind raises InvalidParameterError.
  const std::string& get_variable_name(const Node* n) const;
  SmtType* get_variable_type(const Node* n) const;
  const rational& get_rational_constant(const Node* n) const;
  const integer& get_integer_constant(const Node* n) const;
  Node* get_applied_function(const Node* n) const;

  // A new solver over this factory, optimising when asked (which needs the
  // solver's optimising interface and is refused until it exists).
  std::shared_ptr<SmtSolver> make_smt_solver(bool optimize);

  // Every formula node made so far (the store numbers them 0, 1, 2, ...).
  std::size_t num_nodes() const { return nodes_.size(); }

 private:
  FormulaPayload* op(FormulaOperatorKind kind) { return operators_[kind].get(); }
  Node* make_nary(FormulaOperatorKind kind, const std::vector<Node*>& operands) {
    return nodes_.make_node(op(kind), operands.data(), operands.size());
  }

  // Declared first, destroyed last: payloads go before their nodes.
  NodeManager nodes_;
  std::uint64_t fresh_counter_ = 0;
  std::unordered_map<std::string, std::unique_ptr<SymbolPayload>> variables_;
  std::map<rational, std::unique_ptr<RationalPayload>> rationals_;
  std::map<integer, std::unique_ptr<IntegerPayload>> integers_;
  std::unordered_map<Node*, std::unique_ptr<FunctionApplicationPayload>> applications_;
  // One per kind from AND to SMT_FALSE, indexed by kind.
  std::unique_ptr<FormulaPayload> operators_[SMT_FALSE + 1];
  SmtType boolean_{0, {}};
  SmtType integer_{2, {}};
  SmtType real_{1, {}};
  std::vector<std::unique_ptr<SmtType>> function_types_;
};

}  // namespace ruvex::smt
