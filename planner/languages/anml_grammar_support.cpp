#include "planner/languages/anml_grammar_support.hpp"

#include <set>
#include <string>

#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex {

ChainValue chain_append(ChainValue chain, char op, Node* operand) {
  if (chain.chain == nullptr) {
    chain.chain = new ArithmeticChain;
    chain.chain->operands.push_back(chain.single);
  }
  chain.chain->operators.push_back(op);
  chain.chain->operands.push_back(operand);
  return chain;
}

Node* chain_build(model::ExpressionFactory& f, ChainValue value, char additive_op) {
  if (value.chain == nullptr) return value.single;
  std::unique_ptr<ArithmeticChain> chain(value.chain);
  auto combine = [&](char op, Node* a, Node* b) {
    switch (op) {
      case '+': return f.make_plus(a, b);
      case '-': return f.make_minus(a, b);
      case '*': return f.make_times(a, b);
      default: return f.make_div(a, b);
    }
  };
  const auto& operands = chain->operands;
  const auto& operators = chain->operators;
  // The leading run of the additive operator nests to the right.
  std::size_t run = 0;
  while (run < operators.size() && operators[run] == additive_op) ++run;
  Node* result = operands[run];
  for (std::size_t i = run; i-- > 0;) result = combine(additive_op, operands[i], result);
  // Everything after it groups to the left, as arithmetic is read.
  for (std::size_t i = run; i < operators.size(); ++i) {
    result = combine(operators[i], result, operands[i + 1]);
  }
  return result;
}

namespace {

// The member names of a user type, kind by kind, and the names of its bases.
struct TypeShape {
  std::set<std::string> actions, user_types, fluents, constants, bases;
  bool operator==(const TypeShape&) const = default;
};

template <typename Map>
std::set<std::string> names_of(const Map& members) {
  std::set<std::string> names;
  for (const auto& entry : members) names.insert(entry.first);
  return names;
}

// A base by the name the text gives it: a read's bases are placeholders
// until names are resolved (written "unresolved<t0>"), while the type an
// earlier read left holds the resolved base itself. Both are user types.
const std::string& base_name(const std::shared_ptr<model::TypeBase>& base) {
  if (base->is_user_defined() || base->is_unresolved())
    return static_cast<const model::UserTypeImpl&>(*base).name();
  return base->reference_name();
}

TypeShape shape_of(const model::UserTypeImpl& type) {
  TypeShape shape{names_of(type.get_actions()),
                  names_of(type.get_user_types()),
                  names_of(type.get_fluents()),
                  names_of(type.get_constants()),
                  {}};
  for (const auto& base : type.base_types()) shape.bases.insert(base_name(base));
  return shape;
}

TypeShape shape_of(const std::vector<std::shared_ptr<model::TypeBase>>& bases,
                   const std::vector<RuvexStatementSupport>& body) {
  TypeShape shape;
  for (const auto& s : body) {
    if (s.action)
      shape.actions.insert(s.action->name());
    else if (s.user_type)
      shape.user_types.insert(s.user_type->name());
    else if (s.fluent)
      shape.fluents.insert(s.fluent->name());
    else if (s.constant)
      shape.constants.insert(s.constant->name());
  }
  for (const auto& base : bases) shape.bases.insert(base_name(base));
  return shape;
}

}  // namespace

std::shared_ptr<model::UserTypeImpl> ruvex_anml_parser_user_type(
    model::ModelFactory& factory, const std::string& name,
    const std::vector<std::shared_ptr<model::TypeBase>>& bases,
    const std::vector<RuvexStatementSupport>& body,
    std::unordered_set<const model::UserTypeImpl*>& taken) {
  auto type = factory.make_user_type(name);
  // The factory hands out the live type of that name when another problem of
  // the environment holds one (the factory's registry alone holds none). A
  // read takes it only as it is: adding members would change the other
  // problem, and members it has that the text lacks would be inherited.
  if (type.use_count() > 1) {
    if (!(shape_of(*type) == shape_of(bases, body))) {
      throw RedefinitionError("The user type " + name +
                              " exists in the environment with other members");
    }
    taken.insert(type.get());
    return type;
  }
  for (const auto& s : body) {
    if (s.action)
      type->add_action(s.action);
    else if (s.user_type)
      type->add_user_type(s.user_type);
    else if (s.fluent)
      type->add_fluent(s.fluent);
    else if (s.constant)
      type->add_constant(s.constant);
  }
  for (const auto& base : bases) type->add_base_type(base);
  return type;
}

Node* anml_integer_constant(model::ExpressionFactory& factory, const std::string& text,
                            bool negative) {
  integer value = rational_from_string(text).numerator();
  if (negative) value = -value;
  return factory.make_integer_constant(value);
}

Node* anml_rational_constant(model::ExpressionFactory& factory, const std::string& text,
                             bool negative) {
  rational value = rational_from_string(text);
  if (negative) value = -value;
  return factory.make_rational_constant(value);
}

}  // namespace ruvex
