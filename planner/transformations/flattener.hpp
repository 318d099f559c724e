// The flattener: removes the object structure of a problem.
//
// Every user type becomes a plain enumeration of its instances (named "_" +
// enclosing type names + "_" + name, without base types); every member fluent,
// constant and action of a user type becomes a top-level one with the same
// naming rule and a new first parameter "object" of its owner's flattened
// type; every scoping expression (o.m) becomes the lifted member applied to
// the object. Inside a member action a bare member name means the member of
// the action's own object. The tables kept map plans and single actions back
// to the structured problem (the object argument becomes the owning instance)
// and forward again.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "planner/expressions/expression_identity.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/transformations/basic_transformer.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

class ConstantImpl;
class FluentImpl;
class MinimizeActionCost;
class TypeBase;
class TypeScope;
class UserTypeImpl;

// Removes scoping: o.m becomes the lifted member of m applied to o and m's
// arguments; with an object reference (inside a member action) a bare member
// becomes its lifted member applied to that object. A quantifier gets the
// variables `rebind` gives for its own (its body reading them instead), so
// one over a flattened type ranges over the flattened type's instances.
class InstantiateWalker : public ExpressionIdentity {
 public:
  using FluentMap = std::unordered_map<std::shared_ptr<FluentImpl>, std::shared_ptr<FluentImpl>>;
  using ConstantMap =
      std::unordered_map<std::shared_ptr<ConstantImpl>, std::shared_ptr<ConstantImpl>>;
  using Rebind =
      std::function<std::shared_ptr<ParameterImpl>(const std::shared_ptr<ParameterImpl>&)>;

  InstantiateWalker(Environment& env, const FluentMap& fluent_map, const ConstantMap& constant_map,
                    Node* object_reference, Rebind rebind = nullptr);
  ~InstantiateWalker() override;

  Node* walk_dot(Node* e) const override;
  Node* walk_fluent_reference(Node* e) const override;
  Node* walk_constant_reference(Node* e) const override;
  Node* walk_forall(Node* e) const override;

 private:
  const FluentMap& fluent_map;
  const ConstantMap& constant_map;
  Node* object_reference;  // null outside member actions
  Rebind rebind;
};

class Flattener : public BasicTransformer {
 public:
  using Path = std::vector<std::string>;
  using Substitution = ExpressionSubstituter::Substitution;
  using CostMap = std::unordered_map<std::shared_ptr<ActionImpl>, Node*>;

  explicit Flattener(std::shared_ptr<ProblemInstanceImpl> problem);
  ~Flattener() override;

  RUVEX_TRANSFORMER_OVERRIDES

 private:
  void build_types(Path& path, std::vector<std::shared_ptr<UserTypeImpl>>& types,
                   const TypeScope& scope);
  void rewrite_types(Path& path, std::vector<std::shared_ptr<FluentImpl>>& fluents,
                     std::vector<std::shared_ptr<ConstantImpl>>& constants,
                     std::vector<std::shared_ptr<ActionImpl>>& actions,
                     const std::shared_ptr<UserTypeImpl>& type, Substitution& expression_table,
                     Substitution& symbol_table, const MinimizeActionCost* cost_metric,
                     CostMap& new_costs);
  // The flattened type of a user type of the input problem; any other type
  // comes back unchanged.
  std::shared_ptr<TypeBase> flat_type(const std::shared_ptr<TypeBase>& type) const;
  // The input action and the owning instance of a flattened action instance.
  ActionInstance action_back(const std::shared_ptr<ActionImpl>& action,
                             const std::vector<Node*>& arguments) const;
  Node* post_condition_back(Node* post_condition) const;
  // The input problem's instance of the same name as an instance of the
  // flattened problem (itself when the input problem has none of that name),
  // and an instance reference mapped likewise; any other node comes back
  // unchanged.
  std::shared_ptr<InstanceImpl> input_instance(const std::shared_ptr<InstanceImpl>& flat) const;
  Node* instance_back(Node* node) const;
  // The flattened problem's instance of the same name for an instance
  // reference of the input problem; any other node comes back unchanged.
  Node* instance_forward(Node* node) const;
  // The variable a quantifier of the flattened problem binds for `variable`:
  // one of the flattened type when its type is flattened (made once, so every
  // copy of the quantifier reads the same one), else `variable` itself.
  std::shared_ptr<ParameterImpl> bound_variable(const std::shared_ptr<ParameterImpl>& variable);
  InstantiateWalker::Rebind rebinder();

  std::map<std::shared_ptr<UserTypeImpl>, std::shared_ptr<UserTypeImpl>, AddressLess> type_map;
  // Set types over flattened types, made on demand: fluents hold their type
  // weakly, so these live until the flattened problem holds them.
  mutable std::vector<std::shared_ptr<TypeBase>> flat_set_types;
  InstantiateWalker::FluentMap fluent_map;
  InstantiateWalker::ConstantMap constant_map;
  std::unordered_map<std::shared_ptr<ActionImpl>, std::shared_ptr<ActionImpl>> action_map;
  std::unordered_map<std::string, std::shared_ptr<InstanceImpl>> instances_by_name;
  std::unordered_map<std::shared_ptr<ActionImpl>, std::shared_ptr<ActionImpl>> reverse_action_map;
  InstantiateWalker::FluentMap reverse_fluent_map;
  std::unordered_map<std::shared_ptr<ParameterImpl>, std::shared_ptr<ParameterImpl>>
      bound_variables;
};

}  // namespace ruvex::model
