// Name resolution of the problems that the readers build.
//
// The ANML and PDDL readers build a problem while they read, before every
// declaration is known: a type written by name is a placeholder and a name in
// an expression an unresolved symbol. `NameResolver` turns such a problem into
// a resolved one in two passes. The type pass replaces placeholders in
// declarations scope by scope (a type may be used before its declaration; an
// inner scope's types shadow outer ones) and rebuilds fluents, constants,
// actions and instances around the resolved types. The expression pass binds
// every name in expressions to the fluent, constant, instance or parameter it
// denotes, scope by scope, turns top-level assignments of constants into the
// constants' value tables and orderings between labels into label orderings,
// rebuilds metrics and action costs, and type-checks every expression.
//
// Scoped tables use undo records: entering a name saves what it replaces (or
// records it as new), leaving the scope writes the saved entries back and
// erases the new ones.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "planner/foundation/env_object.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/node.hpp"

namespace ruvex {

namespace model {
class ProblemInstanceImpl;
class TypeBase;
class UserTypeImpl;
class FluentImpl;
class ConstantImpl;
class ActionImpl;
class InstanceImpl;
class MinimizeActionCost;
}  // namespace model

class NameResolver : private EnvObject {
 public:
  using TypeTable = std::unordered_map<std::string, std::shared_ptr<model::TypeBase>>;
  using Path = std::vector<std::string>;
  using Substitution = std::unordered_map<Node*, Node*>;
  using ConstantMap = std::unordered_map<std::shared_ptr<model::ConstantImpl>,
                                         std::shared_ptr<model::ConstantImpl>>;
  using CostMap = std::unordered_map<std::shared_ptr<model::ActionImpl>, Node*>;
  using ActionMap =
      std::unordered_map<std::shared_ptr<model::ActionImpl>, std::shared_ptr<model::ActionImpl>>;

  // Action name to the action's expressions in the order of its text.
  using BodyOrder = std::unordered_map<std::string, std::vector<Node*>>;
  // User types a read took as another problem of the environment holds them:
  // resolved already, and not this read's to change.
  using ResolvedTypes = std::unordered_set<const model::UserTypeImpl*>;

  // The expression pass makes an action's resolved expressions in the order
  // it walks them, so they are numbered in that order. The unresolved ones of
  // an action are ordered by creation, which depends on every action read
  // before it: an expression it shares with one of them comes first. Walking
  // each top-level action named in `body_order` in the order of its own text
  // instead makes the resolved problem independent of the order in which the
  // text lists its actions.
  explicit NameResolver(Environment& env, const BodyOrder* body_order = nullptr,
                        const ResolvedTypes* resolved_types = nullptr);
  virtual ~NameResolver();

  // Both passes; returns the resolved problem.
  std::shared_ptr<model::ProblemInstanceImpl> operator()(
      std::shared_ptr<model::ProblemInstanceImpl> problem) const;

  // Type pass.
  std::shared_ptr<model::ProblemInstanceImpl> resolve_types(
      std::shared_ptr<model::ProblemInstanceImpl> problem) const;
  // Member actions are rebuilt in place; when `rebuilt` is given, each old
  // member action is entered there with its replacement.
  void resolve_types(std::shared_ptr<model::UserTypeImpl> user_type, TypeTable& types, Path& path,
                     ActionMap* rebuilt = nullptr) const;
  std::shared_ptr<model::FluentImpl> resolve_fluent(std::shared_ptr<model::FluentImpl> fluent,
                                                    const TypeTable& types, const Path& path) const;
  std::shared_ptr<model::ConstantImpl> resolve_constant(
      std::shared_ptr<model::ConstantImpl> constant, const TypeTable& types,
      const Path& path) const;
  std::shared_ptr<model::ActionImpl> resolve_action(std::shared_ptr<model::ActionImpl> action,
                                                    const TypeTable& types, const Path& path) const;
  std::shared_ptr<model::InstanceImpl> resolve_instance(
      std::shared_ptr<model::InstanceImpl> instance, const TypeTable& types) const;

  // Services of the expression pass.
  void resolve_constants(std::shared_ptr<model::UserTypeImpl> user_type,
                         const ConstantMap& constants) const;
  void add_constant_subs(std::shared_ptr<model::UserTypeImpl> user_type,
                         Substitution& substitution) const;

  // Expression pass.
  std::shared_ptr<model::ProblemInstanceImpl> resolve_expressions(
      std::shared_ptr<model::ProblemInstanceImpl> problem) const;
  std::shared_ptr<model::ActionImpl> resolve_expressions(
      std::shared_ptr<model::ActionImpl> action, Substitution& substitution, TypeTable& user_types,
      const std::shared_ptr<model::MinimizeActionCost>& cost_metric, CostMap& costs) const;
  void resolve_expressions(std::shared_ptr<model::UserTypeImpl> user_type,
                           Substitution& substitution, TypeTable& user_types,
                           const std::shared_ptr<model::MinimizeActionCost>& cost_metric,
                           CostMap& costs) const;

 private:
  bool is_resolved(const model::UserTypeImpl* user_type) const {
    return resolved_types_ != nullptr && resolved_types_->count(user_type) != 0;
  }

  std::shared_ptr<model::TypeBase> boolean_type_;
  const BodyOrder* body_order_;
  const ResolvedTypes* resolved_types_;
};

}  // namespace ruvex
