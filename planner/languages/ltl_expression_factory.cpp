/*
 * Creates the nodes of the LTL expressions and owns what they point to. Operators share one
 * payload per kind, and constants and variable references one per value or variable, so asking for
 * the same thing again reaches the node store with the same payload pointer. Nodes hold plain
 * pointers to these payloads and therefore must not be used after the factory is gone.
 */
#include "planner/languages/ltl_expression_factory.hpp"

#include "planner/foundation/errors.hpp"
#include "planner/model/types.hpp"

namespace ruvex::ltl {

LtlExpressionFactory::LtlExpressionFactory() {
  for (int k = 0; k < kNumLtlKinds; ++k) {
    auto kind = static_cast<LtlKind>(k);
    // Leaves with data carry interned payloads of their own.
    if (kind >= LtlKind::RATIONAL_CONSTANT && kind <= LtlKind::VARIABLE_REFERENCE) continue;
    operators_[static_cast<std::size_t>(k)] = std::make_unique<LtlExpressionPayload>(kind);
  }
}

LtlExpressionFactory::~LtlExpressionFactory() = default;

Node* LtlExpressionFactory::make_boolean_constant(bool value) {
  return nm_.make_node(
      operators_[index(value ? LtlKind::TRUE_CONSTANT : LtlKind::FALSE_CONSTANT)].get());
}

Node* LtlExpressionFactory::make_rational_constant(const rational& value) {
  // The first request for a value creates an empty slot and fills it; later ones reuse the
  // payload. Integers have a table of their own, so integer 1 and rational 1 are different
  // constants.
  auto& slot = rationals_[value];
  if (!slot) slot = std::make_unique<RationalPayload>(value);
  return nm_.make_node(slot.get());
}

Node* LtlExpressionFactory::make_integer_constant(const integer& value) {
  auto& slot = integers_[value];
  if (!slot) slot = std::make_unique<IntegerPayload>(value);
  return nm_.make_node(slot.get());
}

Node* LtlExpressionFactory::make_instance_constant(const std::string& name) {
  auto& slot = instances_[name];
  if (!slot) slot = std::make_unique<InstancePayload>(name);
  return nm_.make_node(slot.get());
}

Node* LtlExpressionFactory::make_unary_minus(Node* a) {
  // There is no kind for negation of numbers, so -a is stored as a * -1.
  return make_times(a, make_integer_constant(integer(-1)));
}

Variable* LtlExpressionFactory::make_variable(const std::string& name,
                                              std::shared_ptr<model::TypeBase> type) {
  // Not interned: two calls with one name give two variables, so callers must supply unique names.
  // The unique_ptr keeps each address valid when the vector grows.
  variables_.push_back(std::make_unique<Variable>(name, std::move(type)));
  return variables_.back().get();
}

Node* LtlExpressionFactory::make_variable_reference(Variable* variable) {
  // Keyed by the variable's address, not its name.
  auto& slot = variable_references_[variable];
  if (!slot) slot = std::make_unique<VariablePayload>(variable);
  return nm_.make_node(slot.get());
}

bool LtlExpressionFactory::is_zero(const Node* n) const {
  // Looks at constants alone; a product with a zero factor is not recognised.
  if (is_integer_constant(n))
    return static_cast<const IntegerPayload*>(n->payload)->value.sign() == 0;
  if (is_rational_constant(n))
    return static_cast<const RationalPayload*>(n->payload)->value.sign() == 0;
  return false;
}

bool LtlExpressionFactory::get_boolean_constant(const Node* n) const {
  if (!is_boolean_constant(n)) throw InvalidParameterError("A boolean constant was expected");
  return is(n, LtlKind::TRUE_CONSTANT);
}

const rational& LtlExpressionFactory::get_rational_constant(const Node* n) const {
  // The kind is checked before the cast, which would otherwise misread the payload. The returned
  // reference points into that payload.
  if (!is_rational_constant(n)) throw InvalidParameterError("A rational constant was expected");
  return static_cast<const RationalPayload*>(n->payload)->value;
}

const integer& LtlExpressionFactory::get_integer_constant(const Node* n) const {
  if (!is_integer_constant(n)) throw InvalidParameterError("An integer constant was expected");
  return static_cast<const IntegerPayload*>(n->payload)->value;
}

const std::string& LtlExpressionFactory::get_instance_constant(const Node* n) const {
  if (!is_instance_constant(n)) throw InvalidParameterError("An instance constant was expected");
  return static_cast<const InstancePayload*>(n->payload)->name;
}

Variable* LtlExpressionFactory::get_variable_from_reference(const Node* n) const {
  if (!is_variable_reference(n)) throw InvalidParameterError("A variable reference was expected");
  return static_cast<const VariablePayload*>(n->payload)->variable;
}

}  // namespace ruvex::ltl
