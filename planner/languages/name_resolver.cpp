/*
 * Binds the names in a parsed planning problem to the declared objects in two passes. The type
 * pass replaces unresolved types in declarations and rebuilds fluents, constants, actions and
 * instances, while expressions are carried along untouched. The expression pass turns top-level
 * constant assignments into value tables, then substitutes symbols scope by scope and type-checks
 * the results. Both passes walk nested user types with one shared table: a scope adds its names,
 * recurses, then restores what it shadowed. User types are updated in place, whereas the problem
 * itself is built anew by each pass.
 */
#include "planner/languages/name_resolver.hpp"

#include <map>
#include <span>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/semantics/type_checker.hpp"
#include "planner/languages/name_resolver_substituter.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex {

using model::ActionImpl;
using model::ConstantImpl;
using model::ExpressionKind;
using model::FluentImpl;
using model::FunctionValueImpl;
using model::InstanceImpl;
using model::MinimizeActionCost;
using model::ParameterImpl;
using model::PlanQualityMetric;
using model::ProblemInstanceImpl;
using model::TypeBase;
using model::UserTypeImpl;

namespace {

using TypeTable = NameResolver::TypeTable;
using Substitution = NameResolver::Substitution;
using ParameterList = std::vector<std::shared_ptr<ParameterImpl>>;

// ---- scoped insertion ----

template <typename Key, typename Value, typename Table>
struct ScopeUndo {
  // Holds the value each shadowed key had before the scope's first insertion of it; later
  // insertions in the same scope leave it alone.
  std::unordered_map<Key, Value, typename Table::hasher> saved;
  std::vector<Key> added;

  // Saved values go back first and added keys are erased second, and the order matters. A new key
  // inserted twice in one scope is in both containers: added by the first insertion, then saved
  // with that first value by the second. Erasing last removes it, as it did not exist before the
  // scope.
  void restore(Table& table) {
    for (auto& [key, value] : saved) table[key] = value;
    for (const Key& key : added) table.erase(key);
  }
};

using TypeUndo = ScopeUndo<std::string, std::shared_ptr<TypeBase>, TypeTable>;
using SubsUndo = ScopeUndo<Node*, Node*, Substitution>;

template <typename Key, typename Value, typename Table>
void scoped_insert(Table& table, ScopeUndo<Key, Value, Table>& undo, const Key& key,
                   const Value& value) {
  // The lookup must come before the write below, since it decides between restoring and erasing on
  // exit. With x bound to A outside, inserting x as B and then as C saves only A, because emplace
  // does not replace an existing entry.
  auto it = table.find(key);
  if (it != table.end())
    undo.saved.emplace(key, it->second);
  else
    undo.added.push_back(key);
  table[key] = value;
}

void add_type(TypeTable& table, TypeUndo& undo, const std::string& name,
              const std::shared_ptr<TypeBase>& type) {
  scoped_insert(table, undo, name, type);
}

void add_subs(Substitution& table, SubsUndo& undo, Node* key, Node* value) {
  scoped_insert(table, undo, key, value);
}

// The cast is unchecked, so the type must really be a UserTypeImpl. Callers pass types of kind
// UNRESOLVED_TYPE, which are treated here as user types that carry only a name.
const std::string& type_name(const std::shared_ptr<TypeBase>& type) {
  return static_cast<const UserTypeImpl*>(type.get())->name();
}

// ---- the type of a declaration ----

std::shared_ptr<TypeBase> resolve_type(const std::shared_ptr<TypeBase>& type,
                                       const TypeTable& types) {
  // Unresolved names are looked up in the table of the current scope, so an inner declaration
  // hides an outer one of the same name.
  if (type->kind() == TypeBase::UNRESOLVED_TYPE) {
    auto it = types.find(type_name(type));
    if (it == types.end()) throw UnresolvedSymbolError(type_name(type)) << ": type unknown";
    return it->second;
  }
  // A set over an unresolved element is found under a composed key: a set of Block is looked up as
  // "set(Block)". The table already holds the set type over the real element, so none is built
  // here. A set whose element is already resolved is returned as it is.
  if (type->kind() == TypeBase::SET_TYPE) {
    auto* set = dynamic_cast<model::SetTypeBase*>(type.get());
    if (set == nullptr) throw InternalError("");
    std::shared_ptr<TypeBase> element = set->type();
    if (element->kind() != TypeBase::UNRESOLVED_TYPE) return type;
    auto it = types.find("set(" + type_name(element) + ")");
    if (it == types.end()) throw UnresolvedSymbolError(type_name(element)) << ": type unknown";
    return it->second;
  }
  return type;
}

// Makes new parameter objects even when no type changes. Expressions are therefore tied to
// parameters only later, when the expression pass binds the parameter names to these objects.
ParameterList resolve_parameters(const ParameterList& parameters, const TypeTable& types) {
  ParameterList out;
  out.reserve(parameters.size());
  for (const auto& p : parameters)
    out.push_back(std::make_shared<ParameterImpl>(p->name(), resolve_type(p->type(), types)));
  return out;
}

// The base types of the user types of one scope, resolved in that scope.
void resolve_base_types(const std::map<std::string, std::shared_ptr<UserTypeImpl>>& user_types,
                        const TypeTable& types) {
  for (const auto& [name, user_type] : user_types) {
    // Iterates over a copy, because resolve_base_type changes the base types of the same user type
    // inside the loop.
    UserTypeImpl::BaseTypeSet snapshot = user_type->base_types();
    for (const auto& base : snapshot) {
      if (base->kind() != TypeBase::UNRESOLVED_TYPE) continue;
      auto it = types.find(type_name(base));
      if (it == types.end())
        throw UnresolvedSymbolError(type_name(base))
            << ": unknown type used in inheritance statement";
      user_type->resolve_base_type(base, it->second);
    }
  }
}

// ---- constant assignments ----

struct ConstantAssign {
  // Null means that the expression is not a constant assignment; callers test this field before
  // they read the others.
  std::shared_ptr<ConstantImpl> constant;
  // May be shorter than the constant's parameter list when the reference ended in "*".
  std::vector<Node*> arguments;
  Node* value = nullptr;
  // Set only for an assignment through an instance, and null for a plain constant reference.
  std::shared_ptr<InstanceImpl> instance;
};

std::vector<Node*> assignment_arguments(model::ExpressionFactory& f, Node* reference) {
  std::vector<Node*> out;
  for (std::uint64_t i = 0; i < reference->num_children; ++i) {
    Node* a = reference->children[i];
    // A symbol still unresolved at this point is an error unless it is a "*" in last place. For
    // c(a, *) the loop collects a, meets "*" at i = 1 with two children and stops, giving the
    // one-element prefix [a]; c(*, a) throws at i = 0.
    if (f.is_unresolved_symbol(a)) {
      // A trailing "*" assigns every tuple that starts with the others.
      if (f.get_name_from_unresolved_symbol(a) == "*" && i + 1 == reference->num_children) break;
      throw InvalidParameterError("Found an invalid initialization")
          << "of constant: " << print_expression(reference);
    }
    out.push_back(a);
  }
  return out;
}

// Recognises an assignment in two shapes, bare or inside a temporal expression over a point
// interval, and a target in two shapes, a constant or a constant scoped by an instance. Anything
// else gives an empty result, not an error. The names must already be substituted, since an
// unresolved target is not a constant reference.
ConstantAssign get_constant_assign(model::ExpressionFactory& f, Node* e) {
  Node* target;
  Node* value;
  if (f.is_assign(e)) {
    target = e->children[0];
    value = e->children[1];
  } else if (f.is_temporal_expression(e) && f.is_point_interval(e->children[0]) &&
             f.is_assign(e->children[1])) {
    Node* point = e->children[0]->children[0];
    // Only the start anchor or the integer constant 0 counts as an initialization. An assignment
    // at point 5 yields the empty result, so the caller handles it as an ordinary expression.
    bool at_start = f.is_start_anchor(point) ||
                    (f.is_integer_constant(point) && f.get_integer_constant(point) == integer(0));
    if (!at_start) return {};
    target = e->children[1]->children[0];
    value = e->children[1]->children[1];
  } else {
    return {};
  }
  ConstantAssign out;
  if (f.is_constant_reference(target)) {
    out.arguments = assignment_arguments(f, target);
    out.constant = f.get_constant_from_reference(target);
    out.value = value;
    return out;
  }
  if (f.is_scoping(target) && f.is_constant_reference(target->children[1])) {
    Node* object = target->children[0];
    // The value table is kept per instance, so the object in front of the constant has to be one
    // concrete instance.
    if (!f.is_instance_reference(object))
      throw InvalidParameterError("Found an invalid initialization")
          << "of constant: " << print_expression(e);
    out.arguments = assignment_arguments(f, target->children[1]);
    out.constant = f.get_constant_from_reference(target->children[1]);
    out.value = value;
    out.instance = f.get_instance_from_reference(object);
    return out;
  }
  return {};
}

// Whether a value of type `given` may stand where `required` is declared.
bool compatible(const std::shared_ptr<TypeBase>& required, const std::shared_ptr<TypeBase>& given) {
  // Types are compared by object identity first. Beyond that only numbers are flexible, and in one
  // direction: an integer value fits a rational constant, but a rational value does not fit an
  // integer one.
  if (required.get() == given.get()) return true;
  if (required->is_integer() && given->is_integer()) return true;
  if (required->is_rational() && (given->is_rational() || given->is_integer())) return true;
  return false;
}

// Constants by scope path and name, so that the resolved constants are made
// in an order the input fixes; two constants of one path and name (which a
// problem never holds) fall back to identity.
struct ConstantNameLess {
  bool operator()(const std::shared_ptr<ConstantImpl>& a,
                  const std::shared_ptr<ConstantImpl>& b) const {
    if (a->path() != b->path()) return a->path() < b->path();
    if (a->name() != b->name()) return a->name() < b->name();
    // std::less gives a total order over unrelated pointers, which the built-in < does not
    // promise, so the map's ordering stays strict and consistent.
    return std::less<const ConstantImpl*>()(a.get(), b.get());
  }
};
using ValueCollection =
    std::map<std::shared_ptr<ConstantImpl>,
             std::map<std::string, std::shared_ptr<FunctionValueImpl>>, ConstantNameLess>;

}  // namespace

// The body order and the resolved types are kept as pointers and not copied, so they must outlive
// the resolver's use. A null body order makes every action walk its own expressions.
NameResolver::NameResolver(Environment& env, const BodyOrder* body_order,
                           const ResolvedTypes* resolved_types)
    : EnvObject(env),
      boolean_type_(env.model_factory->make_boolean_type()),
      body_order_(body_order),
      resolved_types_(resolved_types) {}

NameResolver::~NameResolver() = default;

std::shared_ptr<ProblemInstanceImpl> NameResolver::operator()(
    std::shared_ptr<ProblemInstanceImpl> problem) const {
  // The type pass has to finish first: the expression pass creates references to the fluents,
  // constants, instances and parameters that the type pass rebuilds.
  return resolve_expressions(resolve_types(std::move(problem)));
}

// ---------------------------------------------------------------- type pass

std::shared_ptr<ProblemInstanceImpl> NameResolver::resolve_types(
    std::shared_ptr<ProblemInstanceImpl> problem) const {
  auto& factory = *env_.model_factory;
  // Label orderings are read in the expression pass.
  model::ProblemParts parts;
  // Expressions pass through unresolved, because the declarations they name are only being rebuilt
  // here.
  parts.expressions.assign(problem->get_expressions().begin(), problem->get_expressions().end());
  TypeTable types;
  for (const auto& [name, user_type] : problem->get_user_types()) {
    // Each user type gets two keys, its name and the name wrapped in "set(...)", which are the two
    // forms resolve_type looks up.
    types[name] = user_type;
    types["set(" + name + ")"] = factory.make_set_type(user_type);
  }
  types["object"] = factory.make_object_type();
  // Runs once the table is complete, so a type may derive from one that comes later in the map.
  resolve_base_types(problem->get_user_types(), types);

  // The empty path marks top-level declarations; the expression pass tests for it when it applies
  // the body order.
  const Path top;
  for (const auto& [name, constant] : problem->get_constants())
    parts.constants.push_back(resolve_constant(constant, types, top));
  for (const auto& [name, fluent] : problem->get_fluents())
    parts.fluents.push_back(resolve_fluent(fluent, types, top));

  // The cost metric is held back from the other metrics because its costs are keyed by the old
  // action objects. It is added again at the end with the rebuilt actions as keys.
  std::shared_ptr<MinimizeActionCost> cost_metric;
  for (const auto& metric : problem->get_metrics()) {
    if (metric->kind() == model::MINIMIZE_ACTION_COST) {
      if (cost_metric) throw InternalError("Multiple MINIMIZE_ACTION_COST metrics");
      cost_metric = std::static_pointer_cast<MinimizeActionCost>(metric);
    } else {
      parts.metrics.push_back(metric);
    }
  }
  CostMap costs;
  for (const auto& [name, action] : problem->get_actions()) {
    auto rebuilt = resolve_action(action, types, top);
    parts.actions.push_back(rebuilt);
    if (cost_metric) {
      auto it = cost_metric->costs().find(action);
      if (it == cost_metric->costs().end())
        throw InternalError("The following action does not have a cost: ") << name;
      costs.emplace(rebuilt, it->second);
    }
  }

  // Runs before any nested scope is opened, so an unresolved instance type is searched among the
  // top-level types only.
  for (const auto& [name, instance] : problem->get_instances())
    parts.instances.push_back(resolve_instance(instance, types));

  // Names of the enclosing user types, outermost first. Every push is matched by a pop after the
  // recursive call, so sibling types start from the same path.
  Path path;
  ActionMap rebuilt_members;
  for (const auto& [name, user_type] : problem->get_user_types()) {
    // A type taken as another problem holds it keeps its members: rebuilt,
    // they would change that problem too, and their parameters would be new
    // objects beside expressions that name the old ones.
    if (!is_resolved(user_type.get())) {
      path.push_back(name);
      resolve_types(user_type, types, path, &rebuilt_members);
      path.pop_back();
    }
    parts.user_types.push_back(user_type);
  }
  if (cost_metric) {
    // The costs that actions of user types declared follow their rebuilt
    // actions, so that the expression pass finds them; whether every such
    // action has one is checked there.
    for (const auto& [old_action, new_action] : rebuilt_members) {
      auto it = cost_metric->costs().find(old_action);
      if (it != cost_metric->costs().end()) costs.emplace(new_action, it->second);
    }
    parts.add_cost_metric(std::move(costs));
  }
  return factory.make_problem_instance(parts);
}

// Resolves the members of one user type in place, then those of its nested types. The table is
// extended for this scope and is back to the caller's content on return; the old-to-new action
// pairs are collected only when a map is given.
void NameResolver::resolve_types(std::shared_ptr<UserTypeImpl> user_type, TypeTable& types,
                                 Path& path, ActionMap* rebuilt) const {
  auto& factory = *env_.model_factory;
  TypeUndo undo;
  for (const auto& [name, member] : user_type->get_user_types()) {
    add_type(types, undo, name, member);
    auto set_type = factory.make_set_type(member);
    add_type(types, undo, "set(" + name + ")", set_type);
    // A user type an earlier read left in the environment (and this read
    // shares) holds the set type of its member already: the same one, since
    // set types are interned.
    if (!user_type->has_set_type(member))
      user_type->add_set_type(std::static_pointer_cast<model::SetTypeBase>(set_type));
  }
  // Written after the members so that "object" keeps its built-in meaning even if a member has
  // that name. The undo record still holds the outer value, because only the first insertion in a
  // scope saves it.
  add_type(types, undo, "object", factory.make_object_type());
  resolve_base_types(user_type->get_user_types(), types);

  // Copies of the member maps are walked, here and for fluents and actions below, because the
  // resolve calls replace entries of the user type's own maps.
  auto member_constants = user_type->get_constants();
  for (const auto& [name, constant] : member_constants)
    user_type->resolve_constant(resolve_constant(constant, types, path));
  auto member_fluents = user_type->get_fluents();
  for (const auto& [name, fluent] : member_fluents)
    user_type->resolve_fluent(resolve_fluent(fluent, types, path));
  auto member_actions = user_type->get_actions();
  for (const auto& [name, action] : member_actions) {
    auto replacement = resolve_action(action, types, path);
    if (rebuilt != nullptr) rebuilt->emplace(action, replacement);
    user_type->resolve_action(replacement);
  }
  // Nested types are visited before the scope is restored, so they see the names of every
  // enclosing type.
  for (const auto& [name, member] : user_type->get_user_types()) {
    path.push_back(name);
    resolve_types(member, types, path, rebuilt);
    path.pop_back();
  }
  undo.restore(types);
}

std::shared_ptr<FluentImpl> NameResolver::resolve_fluent(std::shared_ptr<FluentImpl> fluent,
                                                         const TypeTable& types,
                                                         const Path& path) const {
  auto type = resolve_type(fluent->type(), types);
  return env_.model_factory->make_fluent(fluent->name(), type, path,
                                         resolve_parameters(fluent->parameters(), types));
}

std::shared_ptr<ConstantImpl> NameResolver::resolve_constant(std::shared_ptr<ConstantImpl> constant,
                                                             const TypeTable& types,
                                                             const Path& path) const {
  auto type = resolve_type(constant->type(), types);
  // Existing values are carried into the new constant; only its type, path and parameters are
  // resolved here.
  return env_.model_factory->make_constant(constant->name(), type, path,
                                           resolve_parameters(constant->parameters(), types),
                                           constant->all_values());
}

std::shared_ptr<ActionImpl> NameResolver::resolve_action(std::shared_ptr<ActionImpl> action,
                                                         const TypeTable& types,
                                                         const Path& path) const {
  // Copied unchanged: the symbols inside are bound to the new parameters only in the expression
  // pass.
  std::vector<Node*> expressions(action->get_expressions().begin(),
                                 action->get_expressions().end());
  return env_.model_factory->make_action(action->name(), path, action->is_process(),
                                         resolve_parameters(action->parameters(), types),
                                         expressions, {});
}

std::shared_ptr<InstanceImpl> NameResolver::resolve_instance(std::shared_ptr<InstanceImpl> instance,
                                                             const TypeTable& types) const {
  auto type = resolve_type(instance->type(), types);
  // An instance is built only over a user type.
  if (type->kind() != TypeBase::USER_DEFINED_TYPE)
    throw InvalidParameterError("The type of instance '")
        << instance->name() << "' is not a user type: " << type->reference_name();
  return env_.model_factory->make_instance(instance->name(),
                                           std::static_pointer_cast<UserTypeImpl>(type));
}

// Swaps each member constant, at any nesting depth, for the one that carries its value table. A
// constant missing from the map received no assignment, which is an error.
void NameResolver::resolve_constants(std::shared_ptr<UserTypeImpl> user_type,
                                     const ConstantMap& constants) const {
  auto members = user_type->get_constants();
  for (const auto& [name, constant] : members) {
    auto it = constants.find(constant);
    if (it == constants.end()) throw InternalError("Found an uninitialized constant: ") << name;
    user_type->resolve_constant(it->second);
  }
  for (const auto& [name, member] : user_type->get_user_types())
    resolve_constants(member, constants);
}

// Flattens the constants of a type and its nested types into one map without scoping or undo. This
// serves the first phase, where top-level assignments may reach them by bare name; on equal names
// the last one written wins.
void NameResolver::add_constant_subs(std::shared_ptr<UserTypeImpl> user_type,
                                     Substitution& substitution) const {
  auto& f = env_.expression_factory;
  for (const auto& [name, constant] : user_type->get_constants())
    substitution[f.make_unresolved_symbol(name)] = f.make_constant_reference(constant);
  for (const auto& [name, member] : user_type->get_user_types())
    add_constant_subs(member, substitution);
}

// ---------------------------------------------------------- expression pass

namespace {

// Boolean is recognised by object identity, so the given type must be the same object the type
// checker returns.
void check_boolean_or_void(Environment& env, const std::shared_ptr<TypeBase>& boolean, Node* e) {
  std::shared_ptr<TypeBase> type = env.type_checker(e);
  if (type.get() != boolean.get() && !type->is_void())
    throw TypeCheckingError("The expression '")
        << print_expression(e) << "' should be boolean or void, but it is "
        << type->reference_name();
}

}  // namespace

std::shared_ptr<ProblemInstanceImpl> NameResolver::resolve_expressions(
    std::shared_ptr<ProblemInstanceImpl> problem) const {
  auto& f = env_.expression_factory;
  auto& factory = *env_.model_factory;

  // First phase: assignments of constants become value tables.
  TypeTable user_types;
  Substitution first_map;
  for (const auto& [name, constant] : problem->get_constants())
    first_map[f.make_unresolved_symbol(name)] = f.make_constant_reference(constant);
  for (const auto& [name, user_type] : problem->get_user_types()) {
    add_constant_subs(user_type, first_map);
    user_types[name] = user_type;
  }
  // Written after the constants, so an instance takes over the symbol if a constant has the same
  // name.
  for (const auto& [name, instance] : problem->get_instances())
    first_map[f.make_unresolved_symbol(name)] = f.make_instance_reference(instance);

  const TypeTable no_user_types;
  NameResolverExpressionSubstituter first_phase(env_, first_map, no_user_types);
  model::CheckContainsWalker has_forall(env_, ExpressionKind::FORALL);
  ValueCollection values;
  std::vector<Node*> remaining;
  std::vector<Node*> orderings;
  for (Node* e : problem->get_expressions()) {
    // Expressions containing a forall skip the substitution and are inspected in their original
    // form; their names are bound in the final phase.
    Node* e1 = has_forall(e) ? e : first_phase(e);
    ConstantAssign assign = get_constant_assign(f, e1);
    if (!assign.constant) {
      // The original e is kept, not e1, because e1 may refer to constants that the second phase
      // replaces. Comparisons of two labels are set aside, since they can be resolved only when
      // every labelled expression is known.
      if (f.is_lt(e) && f.is_label_reference(e->children[0]) &&
          f.is_label_reference(e->children[1]))
        orderings.push_back(e);
      else
        remaining.push_back(e);
      continue;
    }
    const auto& constant = assign.constant;
    // Simplified before the check, so the type checker and the value table both see the reduced
    // form.
    Node* value = model::ExpressionSimplifier(env_)(assign.value);
    std::string instance_name = assign.instance ? assign.instance->name() : std::string();
    const auto& parameters = constant->parameters();
    // Only surplus or ill-typed arguments are rejected. One argument for a two-parameter constant
    // passes, which is what a trailing "*" produces.
    for (std::size_t i = 0; i < assign.arguments.size(); ++i) {
      // An argument beyond the parameters is as incompatible as a wrong one.
      if (i >= parameters.size() ||
          !compatible(parameters[i]->type(), env_.type_checker(assign.arguments[i])))
        throw TypeCheckingError("Found constant assignment having ")
            << "non-compatible parameters: " << print_expression(e1);
    }
    if (!compatible(constant->type(), env_.type_checker(value)))
      throw TypeCheckingError("Found an constant assign having ")
          << "non-compatible operands: " << print_expression(e1);
    auto& tables = values[constant];
    auto it = tables.find(instance_name);
    if (it != tables.end()) {
      // Each constant has one table per instance name. For a constant c with a parameter, c(a) :=
      // 1 and c(b) := 2 share a table, while a second c(a) throws; without parameters any second
      // assignment throws.
      if (!constant->has_parameters() || it->second->has_assignments(assign.arguments))
        throw InternalError("It is forbidden to assign a value")
            << " to a constant more than one time";
      it->second->add_assignment(assign.arguments, value);
    } else {
      auto table = std::make_shared<FunctionValueImpl>();
      table->add_assignment(assign.arguments, value);
      tables.emplace(instance_name, table);
    }
  }

  // Second phase: declarations and scopes.
  ConstantMap replacement;
  for (const auto& [constant, tables] : values) {
    replacement[constant] = factory.make_constant(constant->name(), constant->type(),
                                                  constant->path(), constant->parameters(), tables);
  }
  // Must come before the scopes are resolved below, so that references made for member constants
  // point at the objects holding the values.
  for (const auto& [name, user_type] : problem->get_user_types())
    resolve_constants(user_type, replacement);

  // A fresh map is needed because first_map still refers to the constants without their tables.
  Substitution subs;
  SubsUndo top_undo;
  model::ProblemParts parts;
  for (const auto& [name, fluent] : problem->get_fluents()) {
    parts.fluents.push_back(fluent);
    Node* reference = f.make_fluent_reference(fluent);
    add_subs(subs, top_undo, f.make_unresolved_symbol(name), reference);
  }
  for (const auto& [name, constant] : problem->get_constants()) {
    auto it = replacement.find(constant);
    if (it == replacement.end()) throw InternalError("Found an uninitialized constant: ") << name;
    parts.constants.push_back(it->second);
    Node* reference = f.make_constant_reference(it->second);
    add_subs(subs, top_undo, f.make_unresolved_symbol(name), reference);
  }
  for (const auto& [name, instance] : problem->get_instances()) {
    parts.instances.push_back(instance);
    Node* reference = f.make_instance_reference(instance);
    add_subs(subs, top_undo, f.make_unresolved_symbol(name), reference);
  }
  parts.instance_table = problem->instance_table();

  std::shared_ptr<MinimizeActionCost> cost_metric;
  for (const auto& metric : problem->get_metrics()) {
    if (metric->kind() != model::MINIMIZE_ACTION_COST) continue;
    if (cost_metric) throw InternalError("Multiple MINIMIZE_ACTION_COST metrics");
    cost_metric = std::static_pointer_cast<MinimizeActionCost>(metric);
  }
  CostMap costs;
  for (const auto& [name, user_type] : problem->get_user_types()) {
    parts.user_types.push_back(user_type);
    if (!is_resolved(user_type.get()))
      resolve_expressions(user_type, subs, user_types, cost_metric, costs);
  }
  // User types have restored the substitution by now, so these actions see top-level names plus
  // their own parameters.
  for (const auto& [name, action] : problem->get_actions())
    parts.actions.push_back(resolve_expressions(action, subs, user_types, cost_metric, costs));

  // Final phase: problem expressions, orderings and metrics.
  NameResolverExpressionSubstituter final_phase(env_, subs, user_types);
  std::map<std::string, Node*> labels;
  for (Node* e : remaining) {
    Node* e2 = final_phase(e);
    check_boolean_or_void(env_, boolean_type_, e2);
    parts.expressions.push_back(e2);
    // Records the resolved node under its label, since orderings must point at the final
    // expressions. A repeated label keeps the last one.
    if (f.is_temporal_expression(e2) && f.is_contains(e2->children[0])) {
      const std::string& label = f.get_label_from_contains(e2->children[0]);
      if (!label.empty()) labels[label] = e2;
    }
  }
  // Needs the complete label map from the loop above. An ordering a < b becomes the pair of nodes
  // stored for a and b, and a label that was not recorded makes at() throw std::out_of_range.
  for (Node* e : orderings) {
    Node* a = labels.at(f.get_name_from_label_reference(e->children[0]));
    Node* b = labels.at(f.get_name_from_label_reference(e->children[1]));
    parts.orderings.emplace_back(a, b);
  }
  // Final-value metrics over resolved, type-checked expressions; the cost
  // metric over the costs the actions gave.
  parts.metrics = problem->get_metrics();
  // Placed after all actions are resolved, because the cost metric is rewritten from the collected
  // costs.
  parts.rewrite_metrics(
      [&](Node* e) {
        Node* resolved = final_phase(e);
        env_.type_checker(resolved);
        return resolved;
      },
      &costs);
  return factory.make_problem_instance(parts);
}

// Opens the scope of a user type on the shared substitution, resolves nested types inside it, then
// rebuilds its own actions. Each nested call undoes its own symbols, so the actions below see this
// type's fluents and constants, not those of its members.
void NameResolver::resolve_expressions(std::shared_ptr<UserTypeImpl> user_type,
                                       Substitution& substitution, TypeTable& user_types,
                                       const std::shared_ptr<MinimizeActionCost>& cost_metric,
                                       CostMap& costs) const {
  auto& f = env_.expression_factory;
  SubsUndo undo;
  for (const auto& [name, fluent] : user_type->get_fluents()) {
    Node* reference = f.make_fluent_reference(fluent);
    add_subs(substitution, undo, f.make_unresolved_symbol(name), reference);
  }
  for (const auto& [name, constant] : user_type->get_constants()) {
    Node* reference = f.make_constant_reference(constant);
    add_subs(substitution, undo, f.make_unresolved_symbol(name), reference);
  }
  for (const auto& [name, member] : user_type->get_user_types()) {
    user_types[name] = member;
    resolve_expressions(member, substitution, user_types, cost_metric, costs);
  }
  // A copy, because resolve_action replaces entries in the user type's map during the loop.
  auto member_actions = user_type->get_actions();
  for (const auto& [name, action] : member_actions)
    user_type->resolve_action(
        resolve_expressions(action, substitution, user_types, cost_metric, costs));
  undo.restore(substitution);
}

std::shared_ptr<ActionImpl> NameResolver::resolve_expressions(
    std::shared_ptr<ActionImpl> action, Substitution& substitution, TypeTable& user_types,
    const std::shared_ptr<MinimizeActionCost>& cost_metric, CostMap& costs) const {
  auto& f = env_.expression_factory;
  SubsUndo undo;
  // Parameters are added last, so they hide fluents, constants and instances of the same name
  // until the scope is restored.
  for (const auto& p : action->parameters()) {
    Node* reference = f.make_parameter_reference(p);
    add_subs(substitution, undo, f.make_unresolved_symbol(p->name()), reference);
  }
  NameResolverExpressionSubstituter substituter(env_, substitution, user_types);
  std::span<Node* const> walk(action->get_expressions().begin(), action->get_expressions().end());
  // Only top-level actions use the body order, which is looked up by bare name and could not tell
  // apart member actions with equal names. The span views the stored list without copying it, and
  // the rebuilt action takes its expressions in that order.
  if (body_order_ != nullptr && action->path().empty()) {
    auto it = body_order_->find(action->name());
    if (it != body_order_->end()) walk = it->second;
  }
  std::vector<Node*> expressions;
  for (Node* e : walk) {
    Node* e1 = substituter(e);
    // Tested on the substituted form, as only there does a constant target show up as a reference.
    if (get_constant_assign(f, e1).constant)
      throw InternalError("It is allowed to assign a value to a ")
          << "constant only in the top level scope";
    check_boolean_or_void(env_, boolean_type_, e1);
    expressions.push_back(e1);
  }
  auto rebuilt = env_.model_factory->make_action(
      action->name(), action->path(), action->is_process(), action->parameters(), expressions, {});
  if (cost_metric) {
    // Looked up by the action object passed in, which is why the type pass moves the costs to its
    // rebuilt actions. The result is keyed by the newest action.
    auto it = cost_metric->costs().find(action);
    if (it == cost_metric->costs().end())
      throw InternalError("The following action does not have a cost: ") << action->name();
    // The cost is substituted while the parameters are still in scope, so it may name them. A null
    // cost stays null, as an entry without an expression is still an entry.
    costs.emplace(rebuilt, it->second ? substituter(it->second) : nullptr);
  }
  // Comes after the last use of the substituter, as it takes the parameter names out again before
  // the next action is resolved.
  undo.restore(substitution);
  return rebuilt;
}

}  // namespace ruvex
