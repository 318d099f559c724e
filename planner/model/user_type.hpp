#pragma once
// User types, placeholder types and instances.
//
// A user type is both a value type and a scope that may hold member actions,
// fluents, constants and nested user types; it also has base types, which the
// problem's instance query follows upward. A type name met before its
// declaration is a placeholder (`UnresolvedType`) until name resolution
// replaces it. The model factory interns user types and placeholders by name
// and instances by name and type.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "planner/model/type_scope.hpp"
#include "planner/model/types.hpp"

namespace ruvex::model {

class ModelFactory;

// Orders base types by reference name (identity for equal names), so that the
// bases of a type are visited and written in the same order on every run.
struct TypeNameLt {
  bool operator()(const std::shared_ptr<TypeBase>& a, const std::shared_ptr<TypeBase>& b) const;
};

class UserTypeImpl : public TypeScope, public TypeBase {
 public:
  using BaseTypeSet = std::set<std::shared_ptr<TypeBase>, TypeNameLt>;

  UserTypeImpl(Environment& env, const std::string& name, bool unresolved);
  ~UserTypeImpl() override;

  const std::string& reference_name() const override { return name_; }
  bool is_finite_domain() const override { return true; }
  const std::string& name() const { return name_; }

  // The base types held and those of the cycle-closing bases still alive.
  BaseTypeSet base_types() const;
  void add_base_type(std::shared_ptr<TypeBase> type);
  bool is_derived_from(std::shared_ptr<TypeBase> type, bool transitive) const;
  void resolve_base_type(std::shared_ptr<TypeBase> old_type, std::shared_ptr<TypeBase> new_type);

  // Store under the object's name, replacing an entry of that name.
  void resolve_action(std::shared_ptr<ActionImpl> action);
  void resolve_fluent(std::shared_ptr<FluentImpl> fluent);
  void resolve_constant(std::shared_ptr<ConstantImpl> constant);
  void resolve_user_type(std::shared_ptr<UserTypeImpl> user_type);

  bool has_forall() const;
  bool has_continuous_change() const;

 private:
  friend class ModelFactory;

  bool is_derived_from_user_type(const UserTypeImpl* type) const;
  template <typename Match>
  bool derives_from(Match&& match, bool transitive) const;

  std::weak_ptr<ModelFactory> factory_;
  bool shared_ = false;
  std::string name_;
  BaseTypeSet base_types_;
  // Bases that are this type or derive from it. Base types may form a cycle;
  // held like the others, the types of a cycle would keep one another alive
  // after their last outside reference went, so the edge closing it is weak.
  std::vector<std::weak_ptr<TypeBase>> cycle_bases_;
};

class UnresolvedType : public UserTypeImpl {
 public:
  UnresolvedType(Environment& env, const std::string& name);
  const std::string& reference_name() const override { return reference_name_; }

 private:
  std::string reference_name_;
};

class InstanceImpl {
 public:
  InstanceImpl(ModelFactory& factory, const std::string& name, std::shared_ptr<UserTypeImpl> type);
  virtual ~InstanceImpl();

  const std::string& name() const { return name_; }
  std::shared_ptr<UserTypeImpl> type() const;
  void set_shared() { shared_ = true; }
  bool operator==(const InstanceImpl& other) const;

 private:
  std::weak_ptr<ModelFactory> factory_;
  std::string name_;
  std::weak_ptr<UserTypeImpl> type_;
  bool shared_ = false;
};

struct UserTypeHash {
  std::uint64_t operator()(const UserTypeImpl* t) const;
};
struct UserTypeEquality {
  bool operator()(const UserTypeImpl* a, const UserTypeImpl* b) const;
};
struct InstanceHash {
  std::uint64_t operator()(const InstanceImpl* i) const;
};
struct InstanceEquality {
  bool operator()(const InstanceImpl* a, const InstanceImpl* b) const { return *a == *b; }
};

}  // namespace ruvex::model
