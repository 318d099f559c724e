#pragma once
// Parameters, fluents, constants and their value tables.
//
// Fluents (state variables) and constants (static functions) are named,
// parametrised objects made only by the model factory, which interns them with
// the hash and equality functors below: a request equal to a live object gets
// that object back. Parameters are plain shared objects; the factory points
// each parameter back at the object that registered it (weakly, so no cycle).
// A constant's values live in `FunctionValueImpl` tables: one per instance for
// a member of a user type, one under the empty name at top level.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/model/types.hpp"

namespace ruvex {
class Environment;
}

namespace ruvex::model {

class ModelFactory;
class InstanceImpl;

// Base of everything that declares parameters (fluents, constants, actions).
class ParametricObject {};

class ParameterImpl {
 public:
  ParameterImpl(const std::string& name, std::shared_ptr<TypeBase> type);

  const std::string& name() const { return name_; }
  std::shared_ptr<TypeBase> type() const;
  std::weak_ptr<ParametricObject> owner() const { return owner_; }
  void set_owner(std::weak_ptr<ParametricObject> owner) { owner_ = std::move(owner); }

 private:
  std::string name_;
  std::weak_ptr<TypeBase> type_;
  std::weak_ptr<ParametricObject> owner_;
};

// An argument tuple keys a value table; tuples compare element by element by
// node identity and hash by the node identifiers.
using ArgumentTuple = std::vector<Node*>;
struct ArgumentTupleHash {
  std::uint64_t operator()(const ArgumentTuple& args) const;
};

class FunctionValueImpl {
 public:
  using Table = std::unordered_map<ArgumentTuple, Node*, ArgumentTupleHash>;

  FunctionValueImpl() = default;
  explicit FunctionValueImpl(Node* value);

  bool has_assignments() const { return !assignments_.empty(); }
  bool has_assignments(const ArgumentTuple& args) const { return assignments_.count(args) != 0; }
  const Table& assignments() const { return assignments_; }
  // The value for the tuple; for a tuple of constants and instances, falls
  // back to ever shorter prefixes down to the default value. Null if none.
  Node* assignment(const ArgumentTuple& args) const;
  Node* default_value() const;
  void default_value(Node* value);
  void add_assignment(const ArgumentTuple& args, Node* value);

 private:
  Table assignments_;
};

// The hash of a model object's signature: its name, then the elements of its
// scope path and the names of its parameters, in order (fluents, constants
// and actions start their registry hashes from it).
std::uint64_t signature_hash(const std::string& name, const std::vector<std::string>& path,
                             const std::vector<std::shared_ptr<ParameterImpl>>& parameters);

// Fields and operations common to fluents and constants.
class NamedFunction : public ParametricObject {
 public:
  const std::string& name() const { return name_; }
  const std::vector<std::string>& path() const { return path_; }
  const std::vector<std::shared_ptr<ParameterImpl>>& parameters() const { return parameters_; }
  std::size_t arity() const { return parameters_.size(); }
  bool has_parameters() const { return !parameters_.empty(); }
  std::shared_ptr<TypeBase> type() const;
  void set_shared() { shared_ = true; }

 protected:
  NamedFunction(ModelFactory& factory, const std::string& name, std::shared_ptr<TypeBase> type,
                std::vector<std::string> path);
  void add_parameter(std::shared_ptr<ParameterImpl> parameter, const char* owner_word);
  // Name, scope path, parameter objects and value type (steps shared by
  // fluent and constant equality; the type is compared last by the callers).
  bool same_signature(const NamedFunction& other) const;
  bool same_type(const NamedFunction& other) const;
  std::uint64_t signature_hash() const;

  std::weak_ptr<ModelFactory> factory_;
  std::string name_;
  std::weak_ptr<TypeBase> type_;
  std::vector<std::string> path_;
  bool shared_ = false;
  std::vector<std::shared_ptr<ParameterImpl>> parameters_;
};

class FluentImpl : public NamedFunction {
 public:
  FluentImpl(ModelFactory& factory, const std::string& name, std::shared_ptr<TypeBase> type,
             std::vector<std::string> path);
  virtual ~FluentImpl();

  void add_parameter(std::shared_ptr<ParameterImpl> parameter);
  bool operator==(const FluentImpl& other) const;

  friend struct FluentHash;
};

struct FluentHash {
  std::uint64_t operator()(const FluentImpl* f) const;
};
struct FluentEquality {
  bool operator()(const FluentImpl* a, const FluentImpl* b) const { return *a == *b; }
};

class ConstantImpl : public NamedFunction {
 public:
  using ValueMap = std::map<std::string, std::shared_ptr<FunctionValueImpl>>;

  ConstantImpl(ModelFactory& factory, const std::string& name, std::shared_ptr<TypeBase> type,
               std::vector<std::string> path);
  virtual ~ConstantImpl();

  void add_parameter(std::shared_ptr<ParameterImpl> parameter);

  std::shared_ptr<FunctionValueImpl> value(const std::string& instance_name);
  std::shared_ptr<const FunctionValueImpl> value(const std::string& instance_name) const;
  std::shared_ptr<FunctionValueImpl> value() { return value(std::string()); }
  std::shared_ptr<const FunctionValueImpl> value() const { return value(std::string()); }
  std::shared_ptr<FunctionValueImpl> value(const std::shared_ptr<InstanceImpl>& instance);
  const ValueMap& all_values() const { return values_; }
  void set_value(const std::string& instance_name, std::shared_ptr<FunctionValueImpl> value);
  void set_value(std::shared_ptr<FunctionValueImpl> value);
  void set_value(const std::shared_ptr<InstanceImpl>& instance,
                 std::shared_ptr<FunctionValueImpl> value);

  bool operator==(const ConstantImpl& other) const;

  friend struct ConstantHash;

 private:
  ValueMap values_;
};

struct ConstantHash {
  std::uint64_t operator()(const ConstantImpl* c) const;
};
struct ConstantEquality {
  bool operator()(const ConstantImpl* a, const ConstantImpl* b) const { return *a == *b; }
};

// A new value table whose tuples and values are rewritten by `substitution`
// (matched against the rebuilt nodes); null for a null table.
std::shared_ptr<FunctionValueImpl> substitute_function_value(
    Environment& env, std::shared_ptr<FunctionValueImpl> function_value,
    const std::unordered_map<Node*, Node*>& substitution);

}  // namespace ruvex::model
