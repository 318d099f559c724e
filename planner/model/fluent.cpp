#include "planner/model/fluent.hpp"

#include <functional>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_payload.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::model {

ParameterImpl::ParameterImpl(const std::string& name, std::shared_ptr<TypeBase> type)
    : name_(name), type_(type) {}

std::shared_ptr<TypeBase> ParameterImpl::type() const {
  auto t = type_.lock();
  if (!t) throw InternalError("Trying to lock an expired weak_ptr!");
  return t;
}

std::uint64_t ArgumentTupleHash::operator()(const ArgumentTuple& args) const {
  std::uint64_t h = 0;
  for (Node* n : args) h = hash_combine(h, NodePtrHash()(n));
  return h;
}

FunctionValueImpl::FunctionValueImpl(Node* value) { assignments_.emplace(ArgumentTuple(), value); }

Node* FunctionValueImpl::assignment(const ArgumentTuple& args) const {
  auto exact = assignments_.find(args);
  if (exact != assignments_.end()) return exact->second;
  // Prefix fallback is sound only over ground values: a parameter or any
  // other open argument may still take a value that has its own entry.
  for (Node* a : args) {
    auto kind = kind_of(a);
    bool ground = kind == ExpressionKind::TRUE_CONSTANT || kind == ExpressionKind::FALSE_CONSTANT ||
                  kind == ExpressionKind::RATIONAL_CONSTANT ||
                  kind == ExpressionKind::INTEGER_CONSTANT ||
                  kind == ExpressionKind::INSTANCE_REFERENCE;
    if (!ground) return nullptr;
  }
  ArgumentTuple prefix(args);
  while (!prefix.empty()) {
    prefix.pop_back();
    auto it = assignments_.find(prefix);
    if (it != assignments_.end()) return it->second;
  }
  return nullptr;
}

Node* FunctionValueImpl::default_value() const {
  auto it = assignments_.find(ArgumentTuple());
  return it == assignments_.end() ? nullptr : it->second;
}

void FunctionValueImpl::default_value(Node* value) { assignments_[ArgumentTuple()] = value; }

void FunctionValueImpl::add_assignment(const ArgumentTuple& args, Node* value) {
  assignments_[args] = value;
}

NamedFunction::NamedFunction(ModelFactory& factory, const std::string& name,
                             std::shared_ptr<TypeBase> type, std::vector<std::string> path)
    : factory_(factory.get_shared_ptr()), name_(name), type_(type), path_(std::move(path)) {}

std::shared_ptr<TypeBase> NamedFunction::type() const {
  auto t = type_.lock();
  if (!t) throw InternalError("Trying to lock an expired weak_ptr!");
  return t;
}

void NamedFunction::add_parameter(std::shared_ptr<ParameterImpl> parameter,
                                  const char* owner_word) {
  for (const auto& p : parameters_) {
    if (p->name() == parameter->name()) {
      throw RedefinitionError("Parameter '" + parameter->name() + "' already defined for this " +
                              owner_word);
    }
  }
  parameters_.push_back(std::move(parameter));
}

bool NamedFunction::same_signature(const NamedFunction& other) const {
  if (name_ != other.name_ || path_ != other.path_) return false;
  if (parameters_.size() != other.parameters_.size()) return false;
  for (std::size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i] != other.parameters_[i]) return false;
  return true;
}

bool NamedFunction::same_type(const NamedFunction& other) const {
  auto mine = type_.lock();
  auto theirs = other.type_.lock();
  if (!mine || !theirs) return !mine && !theirs;
  return mine == theirs;
}

std::uint64_t signature_hash(const std::string& name, const std::vector<std::string>& path,
                             const std::vector<std::shared_ptr<ParameterImpl>>& parameters) {
  std::hash<std::string> text;
  std::uint64_t h = text(name);
  for (const auto& s : path) h = hash_combine(h, text(s));
  for (const auto& p : parameters) h = hash_combine(h, text(p->name()));
  return h;
}

std::uint64_t NamedFunction::signature_hash() const {
  return model::signature_hash(name_, path_, parameters_);
}

FluentImpl::FluentImpl(ModelFactory& factory, const std::string& name,
                       std::shared_ptr<TypeBase> type, std::vector<std::string> path)
    : NamedFunction(factory, name, std::move(type), std::move(path)) {}

FluentImpl::~FluentImpl() {
  if (shared_) {
    if (auto factory = factory_.lock()) factory->remove_fluent(this);
  }
}

void FluentImpl::add_parameter(std::shared_ptr<ParameterImpl> parameter) {
  NamedFunction::add_parameter(std::move(parameter), "fluent");
}

bool FluentImpl::operator==(const FluentImpl& other) const {
  return same_signature(other) && same_type(other);
}

std::uint64_t FluentHash::operator()(const FluentImpl* f) const { return f->signature_hash(); }

ConstantImpl::ConstantImpl(ModelFactory& factory, const std::string& name,
                           std::shared_ptr<TypeBase> type, std::vector<std::string> path)
    : NamedFunction(factory, name, std::move(type), std::move(path)) {}

ConstantImpl::~ConstantImpl() {
  if (shared_) {
    if (auto factory = factory_.lock()) factory->remove_constant(this);
  }
}

void ConstantImpl::add_parameter(std::shared_ptr<ParameterImpl> parameter) {
  NamedFunction::add_parameter(std::move(parameter), "constant");
}

std::shared_ptr<FunctionValueImpl> ConstantImpl::value(const std::string& instance_name) {
  auto it = values_.find(instance_name);
  return it == values_.end() ? nullptr : it->second;
}

std::shared_ptr<const FunctionValueImpl> ConstantImpl::value(
    const std::string& instance_name) const {
  auto it = values_.find(instance_name);
  return it == values_.end() ? nullptr : it->second;
}

std::shared_ptr<FunctionValueImpl> ConstantImpl::value(
    const std::shared_ptr<InstanceImpl>& instance) {
  return value(instance->name());
}

void ConstantImpl::set_value(const std::string& instance_name,
                             std::shared_ptr<FunctionValueImpl> value) {
  // A null table is kept as an empty one, so every stored table can be read.
  if (!value) value = std::make_shared<FunctionValueImpl>();
  values_[instance_name] = std::move(value);
}

void ConstantImpl::set_value(std::shared_ptr<FunctionValueImpl> value) {
  set_value(std::string(), std::move(value));
}

void ConstantImpl::set_value(const std::shared_ptr<InstanceImpl>& instance,
                             std::shared_ptr<FunctionValueImpl> value) {
  set_value(instance->name(), std::move(value));
}

namespace {

bool same_function_value(const FunctionValueImpl& a, const FunctionValueImpl& b) {
  if (a.default_value() != b.default_value()) return false;
  if (a.assignments().size() != b.assignments().size()) return false;
  for (const auto& [args, value] : a.assignments()) {
    auto it = b.assignments().find(args);
    if (it == b.assignments().end() || it->second != value) return false;
  }
  return true;
}

}  // namespace

bool ConstantImpl::operator==(const ConstantImpl& other) const {
  if (!same_signature(other)) return false;
  if (values_.size() != other.values_.size()) return false;
  for (auto a = values_.begin(), b = other.values_.begin(); a != values_.end(); ++a, ++b) {
    if (a->first != b->first) return false;
    if (!same_function_value(*a->second, *b->second)) return false;
  }
  return same_type(other);
}

std::uint64_t ConstantHash::operator()(const ConstantImpl* c) const { return c->signature_hash(); }

std::shared_ptr<FunctionValueImpl> substitute_function_value(
    Environment& env, std::shared_ptr<FunctionValueImpl> function_value,
    const std::unordered_map<Node*, Node*>& substitution) {
  if (!function_value) return nullptr;
  ExpressionSubstituter substituter(env, substitution, {}, false);
  auto result = std::make_shared<FunctionValueImpl>();
  for (const auto& [args, value] : function_value->assignments()) {
    ArgumentTuple rewritten;
    rewritten.reserve(args.size());
    for (Node* a : args) rewritten.push_back(substituter(a));
    result->add_assignment(rewritten, substituter(value));
  }
  return result;
}

}  // namespace ruvex::model
