#pragma once
// Scopes: the tables of the containers of the planning model.
//
// A `TypeScope` is a namespace of named actions, user types, fluents and
// constants, plus the set types declared over its user types; the problem and
// every user type are type scopes. An `ExpressionScope` is the set of
// expression nodes of a problem (initial values, goals, constraints) or of an
// action (conditions, effects, durations), ordered by node identifier, that is
// in creation order whatever the order of insertion. The named tables are
// ordered maps with stable entries; the expressions are one vector sorted by
// identifier, which changes only while its owner is built (the model factory
// and the readers fill it, nothing adds to a finished scope), so iterators
// handed out over any of them stay valid while their owner lives, and every
// walk over them is independent of addresses.

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"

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

// A set of expression nodes ordered by identifier, kept as one sorted vector:
// 8 bytes per node and a walk over contiguous memory, where a tree set took a
// 48-byte node per expression in every problem a read or a transformation
// builds. Expressions nearly always come in identifier order (copied from
// another scope, or built one after the other) and go to the end in constant
// time; one out of order is placed by binary search.
class ExpressionList {
 public:
  using value_type = Node*;
  using const_iterator = std::vector<Node*>::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  ExpressionList() = default;
  ExpressionList(std::initializer_list<Node*> expressions) { insert_all(expressions); }
  template <typename Iterator>
  ExpressionList(Iterator first, Iterator last) {
    insert_all(std::vector<Node*>(first, last));
  }

  // Whether the node was new (a node already present is ignored).
  bool insert(Node* expression);
  // The nodes of `expressions`, in any order and with repeats, added at once.
  void insert_all(const std::vector<Node*>& expressions);

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_type size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator find(const Node* expression) const;
  size_type count(const Node* expression) const { return find(expression) != end() ? 1 : 0; }

  bool operator==(const ExpressionList& other) const { return items_ == other.items_; }

 private:
  std::vector<Node*> items_;
};

class ExpressionScope : public virtual EnvObject {
 public:
  using ExpressionSet = ExpressionList;

  explicit ExpressionScope(Environment& env) : EnvObject(env) {}
  virtual ~ExpressionScope() = default;

  // A node already present is ignored.
  void add_expression(Node* expression) { expressions_.insert(expression); }
  void add_expressions(const std::vector<Node*>& expressions) {
    expressions_.insert_all(expressions);
  }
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
