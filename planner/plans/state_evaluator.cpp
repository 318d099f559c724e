/*
 * Evaluates ground expressions by overriding how the simplifier treats references. A reference's
 * arguments are taken from the walker's memo, and the resulting ground reference is the key into
 * the state or map; constants are looked up in their own table by the same arguments. The
 * state-based evaluator first checks arguments against their parameters' bounds, the map-based one
 * does not. Both hold references to the data they are given, so it must outlive the evaluator and,
 * because results are memoised, stay unchanged while the evaluator is used.
 */
#include "planner/plans/state_evaluator.hpp"

#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/types.hpp"

namespace ruvex {

namespace {

// The walked arguments of a reference node, in order.
std::vector<Node*> arguments(const model::ExpressionWalker<Node*>& walker, Node* e) {
  // Reads the memo and walks nothing itself, so the children must have been walked before the
  // reference node is handled.
  std::vector<Node*> args;
  args.reserve(e->num_children);
  for (Node* c : *e) args.push_back(walker.memoized_value(c));
  return args;
}

template <typename Number, typename Type>
bool within(const Number& v, const Type& type) {
  // The bound is converted to the value's number type before comparing. For an integer type from 0
  // to 5, the integer 5 passes and 6 fails, and the rational 11/2 fails against 5 taken as a
  // rational. A bound the type lacks is not tested.
  if (type.has_lower_bound() && v < Number(type.lower_bound())) return false;
  if (type.has_upper_bound() && v > Number(type.upper_bound())) return false;
  return true;
}

void check_arguments(model::ExpressionFactory& factory, const std::vector<Node*>& args,
                     const std::vector<std::shared_ptr<model::ParameterImpl>>& parameters) {
  // Pairs arguments with parameters by position and stops at the shorter list; the first argument
  // out of bounds ends the check.
  for (std::size_t i = 0; i < args.size() && i < parameters.size(); ++i) {
    if (!check_domain(factory, args[i], parameters[i]->type())) throw OutOfBoundsValue("");
  }
}

// The value of a constant reference for its walked arguments; both
// evaluators share it, the state-based one with the bounds check.
Node* constant_value(model::ExpressionFactory& factory, Node* e, const std::vector<Node*>& args,
                     bool check_bounds) {
  auto constant = factory.get_constant_from_reference(e);
  auto table = constant->value();
  if (!table) {
    throw InvalidParameterError("Found uninitialized constant in the model: ")
        << print_expression(e);
  }
  // Runs before the table lookup, so an argument out of bounds raises OutOfBoundsValue instead of
  // being reported as an uninitialized constant.
  if (check_bounds) check_arguments(factory, args, constant->parameters());
  Node* value = table->assignment(args);
  // The table can exist and still hold nothing for these arguments; that raises the same error as
  // having no table at all.
  if (value == nullptr) {
    throw InvalidParameterError("Found uninitialized constant in the model: ")
        << print_expression(e);
  }
  return value;
}

}  // namespace

void check_fluent_arguments(model::ExpressionFactory& factory, const model::FluentImpl& fluent,
                            const std::vector<Node*>& args) {
  check_arguments(factory, args, fluent.parameters());
}

bool check_domain(model::ExpressionFactory& factory, Node* value,
                  const std::shared_ptr<model::TypeBase>& type) {
  // The kind test has to precede the static_cast, which checks nothing itself. Integer and
  // rational constants are read through different factory calls, hence the second test inside each
  // branch.
  if (type->is_integer()) {
    const auto& t = static_cast<const model::IntegerTypeBase&>(*type);
    if (factory.is_integer_constant(value)) return within(factory.get_integer_constant(value), t);
    return within(factory.get_rational_constant(value), t);
  }
  if (type->is_rational()) {
    const auto& t = static_cast<const model::RationalTypeBase&>(*type);
    if (factory.is_integer_constant(value)) {
      // Widened to a rational so that it can be compared with bounds that may be fractions: 1 lies
      // outside a range ending at 1/2.
      return within(rational(factory.get_integer_constant(value)), t);
    }
    return within(factory.get_rational_constant(value), t);
  }
  return true;
}

ExpressionEvaluator::ExpressionEvaluator(Environment& env, const Interpretation& interpretation,
                                         const SearchState& state)
    : ExpressionSimplifier(env), interpretation(interpretation), state(state) {}

ExpressionEvaluator::~ExpressionEvaluator() = default;

Node* ExpressionEvaluator::walk_fluent_reference(Node* e) const {
  model::ExpressionFactory& factory = env_.expression_factory;
  auto fluent = factory.get_fluent_from_reference(e);
  // Without arguments the reference is already ground and serves as the key itself.
  if (fluent->arity() == 0) return state.value(interpretation, e);
  const std::vector<Node*> args = arguments(*this, e);
  check_fluent_arguments(factory, *fluent, args);
  // Rebuilds the reference over evaluated arguments: for f(i + 1) with i worth 2, the key is f(3).
  // The interpretation compares keys by identity, so this relies on the factory returning the same
  // node for the same fluent and arguments.
  return state.value(interpretation, factory.make_fluent_reference(fluent, args));
}

Node* ExpressionEvaluator::walk_constant_reference(Node* e) const {
  return constant_value(env_.expression_factory, e, arguments(*this, e), true);
}

Node* ExpressionEvaluator::walk_unresolved_symbol(Node*) const {
  throw InternalError("Found an unresolved symbol while planning!");
}

Node* ExpressionEvaluator::walk_parameter_reference(Node*) const {
  throw InternalError("Found a parameter reference while FTP planning!");
}

ExpressionEvaluatorFromMap::ExpressionEvaluatorFromMap(Environment& env, const ValueMap& values)
    : ExpressionSimplifier(env), values(values) {}

ExpressionEvaluatorFromMap::~ExpressionEvaluatorFromMap() = default;

Node* ExpressionEvaluatorFromMap::walk_fluent_reference(Node* e) const {
  model::ExpressionFactory& factory = env_.expression_factory;
  auto fluent = factory.get_fluent_from_reference(e);
  // No bounds check here: an argument out of bounds shows up below as a fluent absent from the
  // map, an InternalError rather than OutOfBoundsValue.
  Node* ground =
      fluent->arity() == 0 ? e : factory.make_fluent_reference(fluent, arguments(*this, e));
  auto it = values.find(ground);
  // Callers pass maps holding every ground fluent; a missing one is reported
  // as the state-based evaluator reports a fluent outside its interpretation.
  if (it == values.end()) {
    throw InternalError("Found an unexpected fluent: ") << print_expression(ground);
  }
  return it->second;
}

Node* ExpressionEvaluatorFromMap::walk_constant_reference(Node* e) const {
  // With the check off, whether arguments out of bounds have a value is left to the constant's
  // table.
  return constant_value(env_.expression_factory, e, arguments(*this, e), false);
}

Node* ExpressionEvaluatorFromMap::walk_unresolved_symbol(Node*) const {
  throw InternalError("Found an unresolved symbol while planning!");
}

Node* ExpressionEvaluatorFromMap::walk_parameter_reference(Node*) const {
  throw InternalError("Found a parameter reference while FTP planning!");
}

}  // namespace ruvex
