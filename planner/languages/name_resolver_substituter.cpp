/*
 * Rewrites an expression tree so that its names become references to declared objects. Each
 * override works on children this walker has already rewritten: a plain symbol is looked up in the
 * scope's table, a member access is resolved through the type of its left side, and a quantifier
 * gets a small table of its own. A symbol the table lacks is passed on unresolved, because a
 * member name may only gain its meaning in the enclosing access. Unknown owners, members and
 * quantifier types raise an error.
 */
#include "planner/languages/name_resolver_substituter.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/languages/name_resolver.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex {

using model::ExpressionKind;

// The base class gets empty tables; the scope's names are looked up through names_ in
// walk_unresolved_symbol instead.
NameResolverExpressionSubstituter::NameResolverExpressionSubstituter(
    Environment& env, const Substitution& substitution, const TypeTable& user_types)
    : model::ExpressionSubstituter(env, {}, {}, false),
      names_(substitution),
      user_types_(user_types) {}

NameResolverExpressionSubstituter::~NameResolverExpressionSubstituter() = default;

// A bound name becomes its reference: fluents and constants keep the
// (rewritten) arguments, instances and parameters take none. An unbound name
// stays an unresolved symbol over the rewritten arguments.
Node* NameResolverExpressionSubstituter::walk_unresolved_symbol(Node* e) const {
  auto& f = env_.expression_factory;
  std::vector<Node*> args = walked_children(e);
  // The key is the symbol without its arguments, so f(a) and f(b) find the same entry, and the
  // arguments are put back on whatever it maps to.
  auto it = names_.find(f.remake_unresolved_symbol(e));
  if (it == names_.end()) return f.remake_unresolved_symbol(e, args);
  Node* target = it->second;
  switch (model::kind_of(target)) {
    case ExpressionKind::UNRESOLVED_SYMBOL:
      return f.make_unresolved_symbol(f.get_name_from_unresolved_symbol(target), args);
    case ExpressionKind::FLUENT_REFERENCE:
      return f.make_fluent_reference(f.get_fluent_from_reference(target), args);
    case ExpressionKind::CONSTANT_REFERENCE:
      return f.make_constant_reference(f.get_constant_from_reference(target), args);
    case ExpressionKind::INSTANCE_REFERENCE:
      return f.make_instance_reference(f.get_instance_from_reference(target));
    case ExpressionKind::PARAMETER_REFERENCE:
      return f.make_parameter_reference(f.get_parameter_from_reference(target));
    // The table may map a name only to the five kinds above; any other target is an internal
    // error, not a mistake in the input.
    default: throw InternalError("");
  }
}

Node* NameResolverExpressionSubstituter::walk_dot(Node* e) const {
  auto& f = env_.expression_factory;
  Node* object = child(e, 0);
  // The object is already rewritten, so for a.b.c it is the access a.b, whose second child is the
  // reference to b.
  Node* member = child(e, 1);
  // In a.b.c the owner of c is the type of b.
  Node* subject = f.is_scoping(object) ? object->children[1] : object;
  if (f.is_unresolved_symbol(subject))
    throw UnresolvedSymbolError(f.get_name_from_unresolved_symbol(subject))
        << " in expression " << print_expression(e);
  std::shared_ptr<model::TypeBase> owner;
  switch (model::kind_of(subject)) {
    case ExpressionKind::FLUENT_REFERENCE:
      owner = f.get_fluent_from_reference(subject)->type();
      break;
    case ExpressionKind::CONSTANT_REFERENCE:
      owner = f.get_constant_from_reference(subject)->type();
      break;
    case ExpressionKind::INSTANCE_REFERENCE:
      owner = f.get_instance_from_reference(subject)->type();
      break;
    case ExpressionKind::PARAMETER_REFERENCE:
      owner = f.get_parameter_from_reference(subject)->type();
      break;
    default:
      throw InvalidParameterError("Invalid expression: ")
          << print_expression(e) << ". Invalid left-hand side of scoping";
  }
  std::string name;
  // Only the member's name counts here. If m is also a name of the scope, the m in obj.m arrives
  // already bound to that outer fluent or constant, and it is looked up again by name among the
  // owner's members.
  switch (model::kind_of(member)) {
    case ExpressionKind::UNRESOLVED_SYMBOL: name = f.get_name_from_unresolved_symbol(member); break;
    case ExpressionKind::FLUENT_REFERENCE:
      name = f.get_fluent_from_reference(member)->name();
      break;
    case ExpressionKind::CONSTANT_REFERENCE:
      name = f.get_constant_from_reference(member)->name();
      break;
    default:
      throw InvalidParameterError("Invalid expression: ")
          << print_expression(e) << ". Invalid right-hand side of scoping";
  }
  // The cast below is valid only for a user type, so a member of, say, a boolean fluent is refused
  // first.
  if (owner->kind() != model::TypeBase::USER_DEFINED_TYPE)
    throw InvalidParameterError("Invalid expression: ")
        << print_expression(e) << ". Invalid type of left-hand side";
  auto* user_type = static_cast<model::UserTypeImpl*>(owner.get());
  std::vector<Node*> args(member->begin(), member->end());
  Node* reference;
  // Fluents are searched before constants, so a name found in both denotes the fluent.
  if (auto it = user_type->get_fluents().find(name); it != user_type->get_fluents().end()) {
    reference = f.make_fluent_reference(it->second, args);
  } else if (auto c = user_type->get_constants().find(name);
             c != user_type->get_constants().end()) {
    reference = f.make_constant_reference(c->second, args);
  } else {
    throw UnresolvedSymbolError(name) << " in expression " << print_expression(e);
  }
  return f.make_scoping(object, reference);
}

Node* NameResolverExpressionSubstituter::walk_forall(Node* e) const {
  auto& f = env_.expression_factory;
  Substitution local;
  model::ExpressionFactory::ParameterList parameters;
  for (const auto& p : f.get_parameters_from_forall(e)) {
    std::shared_ptr<model::TypeBase> type = p->type();
    std::shared_ptr<model::ParameterImpl> bound = p;
    // A placeholder type carries only the written name, so the parameter is made anew with the
    // type found in the table; a parameter whose type is resolved is kept as the same object.
    if (type->is_unresolved()) {
      const std::string& type_name = static_cast<model::UserTypeImpl*>(type.get())->name();
      auto it = user_types_.find(type_name);
      if (it == user_types_.end()) throw UnresolvedSymbolError(type_name) << ": type unknown";
      bound = std::make_shared<model::ParameterImpl>(p->name(), it->second);
    }
    parameters.push_back(bound);
    // The quantifier's list and the references in its body must share this one parameter object,
    // or the body would refer to a variable the quantifier does not bind.
    local[f.make_unresolved_symbol(p->name())] = f.make_parameter_reference(bound);
  }
  model::ExpressionSubstituter variables(env_, local, {}, false);
  std::vector<Node*> body;
  body.reserve(e->num_children);
  // The body already has the scope's names bound; this second substitution replaces the symbols
  // still left that name a quantified variable.
  for (Node* b : *e) body.push_back(variables(memoized_value(b)));
  return f.make_forall(parameters, body);
}

}  // namespace ruvex
