// What a planning expression node carries.
//
// Every planning node's payload is an ExpressionPayload: the node's kind code
// plus, in the leaf subclasses, the leaf data (a number, a name, a weak
// reference to a model object, or the bound parameters of a forall). The node
// store compares payloads by address, so the sharing rules of the expression
// factory decide which expressions are equal: operator kinds use one payload
// object per kind, leaves one interned payload per distinct key. Only the
// expression factory creates payloads; they live as long as the factory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "planner/expressions/expression_kinds.hpp"
#include "planner/expressions/node.hpp"
#include "planner/expressions/numbers.hpp"

namespace ruvex::model {

class FluentImpl;
class ConstantImpl;
class ParameterImpl;
class InstanceImpl;
class ActionImpl;

// Refuses reading the model object of a reference that outlived it.
[[noreturn]] void throw_referenced_object_gone(const char* what);

class ExpressionPayload : public Payload {
 public:
  explicit ExpressionPayload(ExpressionKind k) : kind(k) {}
  ~ExpressionPayload() override;

  const ExpressionKind kind;
};

// The kind of a planning node (its payload is always an ExpressionPayload).
inline ExpressionKind kind_of(const Node* n) {
  return static_cast<const ExpressionPayload*>(n->payload)->kind;
}

class IntervalPayload : public ExpressionPayload {
 public:
  IntervalPayload(bool lower, bool upper)
      : ExpressionPayload(ExpressionKind::INTERVAL), lower_included(lower), upper_included(upper) {}
  ~IntervalPayload() override;

  const bool lower_included;
  const bool upper_included;
};

class TemporalAnchorPayload : public ExpressionPayload {
 public:
  explicit TemporalAnchorPayload(ExpressionKind k) : ExpressionPayload(k) {}
  ~TemporalAnchorPayload() override;
};

// Unresolved symbols, label references and contains labels.
class IdentifierPayload : public ExpressionPayload {
 public:
  IdentifierPayload(ExpressionKind k, std::string n) : ExpressionPayload(k), name(std::move(n)) {}
  ~IdentifierPayload() override;

  const std::string name;
};

class RationalPayload : public ExpressionPayload {
 public:
  explicit RationalPayload(const rational& v)
      : ExpressionPayload(ExpressionKind::RATIONAL_CONSTANT), value(v) {}
  ~RationalPayload() override;

  const rational value;
};

class IntegerPayload : public ExpressionPayload {
 public:
  explicit IntegerPayload(const integer& v)
      : ExpressionPayload(ExpressionKind::INTEGER_CONSTANT), value(v) {}
  ~IntegerPayload() override;

  const integer value;
};

class FluentPayload : public ExpressionPayload {
 public:
  explicit FluentPayload(std::weak_ptr<FluentImpl> f)
      : ExpressionPayload(ExpressionKind::FLUENT_REFERENCE), fluent(std::move(f)) {}
  ~FluentPayload() override;

  const std::weak_ptr<FluentImpl> fluent;
};

class ConstantPayload : public ExpressionPayload {
 public:
  explicit ConstantPayload(std::weak_ptr<ConstantImpl> c)
      : ExpressionPayload(ExpressionKind::CONSTANT_REFERENCE), constant(std::move(c)) {}
  ~ConstantPayload() override;

  const std::weak_ptr<ConstantImpl> constant;
};

class ParameterPayload : public ExpressionPayload {
 public:
  explicit ParameterPayload(std::weak_ptr<ParameterImpl> p)
      : ExpressionPayload(ExpressionKind::PARAMETER_REFERENCE), parameter(std::move(p)) {}
  ~ParameterPayload() override;

  const std::weak_ptr<ParameterImpl> parameter;
};

class InstancePayload : public ExpressionPayload {
 public:
  explicit InstancePayload(std::weak_ptr<InstanceImpl> i)
      : ExpressionPayload(ExpressionKind::INSTANCE_REFERENCE), instance(std::move(i)) {}
  ~InstancePayload() override;

  const std::weak_ptr<InstanceImpl> instance;
};

// The bound parameters of a forall are owned by its payload.
class ForallPayload : public ExpressionPayload {
 public:
  explicit ForallPayload(std::vector<std::shared_ptr<ParameterImpl>> params)
      : ExpressionPayload(ExpressionKind::FORALL), parameters(std::move(params)) {}
  ~ForallPayload() override;

  const std::vector<std::shared_ptr<ParameterImpl>> parameters;
};

// The model object a reference names. The reference holds it weakly (an
// expression keeps no object alive); once every handle and problem that held
// the object is gone, reading it is refused, naming what it was (`what`:
// "fluent", "instance", ...).
template <typename Object>
std::shared_ptr<Object> referenced_object(const std::weak_ptr<Object>& ref, const char* what) {
  std::shared_ptr<Object> object = ref.lock();
  if (object == nullptr) throw_referenced_object_gone(what);
  return object;
}

class ActionStatusIsPayload : public ExpressionPayload {
 public:
  ActionStatusIsPayload(std::weak_ptr<InstanceImpl> i, std::weak_ptr<ActionImpl> a, std::string s,
                        bool has_i)
      : ExpressionPayload(ExpressionKind::ACTION_STATUS_IS),
        instance(std::move(i)),
        action(std::move(a)),
        status(std::move(s)),
        has_instance(has_i) {}
  ~ActionStatusIsPayload() override;

  const std::weak_ptr<InstanceImpl> instance;  // empty when has_instance is false
  const std::weak_ptr<ActionImpl> action;
  const std::string status;
  const bool has_instance;
};

}  // namespace ruvex::model
