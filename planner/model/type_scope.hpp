#pragma once
// Scopes: the tables of the containers of the planning model.
//
// A `TypeScope` is a namespace of named actions, user types, fluents and
// constants, plus the set types declared over its user types; the problem and
// every user type are type scopes. An `ExpressionScope` is the set of
// expression nodes of a problem (initial values, goals, constraints) or of an
// action (conditions, effects, durations), ordered by node identifier, that is
// in creation order whatever the order of insertion. All tables are ordered
// maps with stable entries, so iterators handed out over them stay valid while
// their owner lives, and every walk over them is independent of addresses.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "planner/capi/environment.hpp"

namespace ruvex::model {

class ActionImpl;
class UserTypeImpl;
class FluentImpl;
class ConstantImpl;
class SetTypeBase;

// Orders nodes by their identifier.
struct ExpressionLt {
  bool operator()(const Node* a, const Node* b) const;
};

// Orders user types by name, so that walks over the set types of a scope do
// not depend on memory addresses; distinct types of one name (which a scope
// never holds together) fall back to identity.
struct UserTypeLt {
  bool operator()(const std::shared_ptr<UserTypeImpl>& a,
                  const std::shared_ptr<UserTypeImpl>& b) const;
};

class ExpressionScope : public virtual EnvObject {
 public:
  using ExpressionSet = std::set<Node*, ExpressionLt>;

  explicit ExpressionScope(Environment& env) : EnvObject(env) {}
  virtual ~ExpressionScope() = default;

  // A node already present is ignored. Expressions mostly come in identifier
  // order (copied from another scope, or built one after the other): the end
  // hint makes those insertions constant time.
  void add_expression(Node* expression) { expressions_.insert(expressions_.end(), expression); }
  const ExpressionSet& get_expressions() const { return expressions_; }

 protected:
  ExpressionSet expressions_;
};

class TypeScope : public virtual EnvObject {
 public:
  using SetTypeMap =
      std::map<std::shared_ptr<UserTypeImpl>, std::shared_ptr<SetTypeBase>, UserTypeLt>;
  using UserTypeMap = std::map<std::string, std::shared_ptr<UserTypeImpl>>;
  using FluentMap = std::map<std::string, std::shared_ptr<FluentImpl>>;
  using ConstantMap = std::map<std::string, std::shared_ptr<ConstantImpl>>;
  using ActionMap = std::map<std::string, std::shared_ptr<ActionImpl>>;

  explicit TypeScope(Environment& env) : EnvObject(env) {}

  virtual void add_action(std::shared_ptr<ActionImpl> action);
  // Whether the name is taken in this scope's namespace.
  virtual bool has_name(const std::string& name) const;
  virtual ~TypeScope();

  void add_user_type(std::shared_ptr<UserTypeImpl> user_type);
  void add_fluent(std::shared_ptr<FluentImpl> fluent);
  void add_constant(std::shared_ptr<ConstantImpl> constant);
  void add_set_type(std::shared_ptr<SetTypeBase> set_type);

  bool has_action(const std::string& name) const { return actions_.count(name) != 0; }
  bool has_user_type(const std::string& name) const { return user_types_.count(name) != 0; }
  bool has_fluent(const std::string& name) const { return fluents_.count(name) != 0; }
  bool has_constant(const std::string& name) const { return constants_.count(name) != 0; }
  bool has_set_type(std::shared_ptr<UserTypeImpl> user_type) const;

  // Recursive feature queries over this scope and its nested user types.
  bool has_temporal_uncertainty() const;
  bool has_intermediate_effects() const;
  bool has_processes() const;
  bool has_sets() const;
  bool is_ground(bool actions_only) const;

  const SetTypeMap& get_set_types() const { return set_types_; }
  const UserTypeMap& get_user_types() const { return user_types_; }
  const FluentMap& get_fluents() const { return fluents_; }
  const ConstantMap& get_constants() const { return constants_; }
  const ActionMap& get_actions() const { return actions_; }

 protected:
  // Refuses a name already taken; `has_name` is asked through its virtual
  // slot so that a problem counts its labels and instances too.
  void check_new_name(const std::string& name) const;

  SetTypeMap set_types_;
  UserTypeMap user_types_;
  FluentMap fluents_;
  ConstantMap constants_;
  ActionMap actions_;
};

}  // namespace ruvex::model
