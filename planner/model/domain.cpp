#include "planner/model/domain.hpp"

#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::model {

std::uint64_t domain_size(const InstancesByName& instances,
                          const std::shared_ptr<ParameterImpl>& parameter) {
  return domain_size(instances, parameter->type());
}

std::uint64_t domain_size(const InstancesByName& instances, const std::shared_ptr<TypeBase>& type) {
  switch (type->kind()) {
    case TypeBase::BOOLEAN_TYPE: return 2;
    case TypeBase::INTEGER_TYPE: {
      const auto& t = static_cast<const IntegerTypeBase&>(*type);
      // An inverted range has no value (not a huge unsigned count).
      if (t.upper_bound() < t.lower_bound()) return 0;
      integer size = t.upper_bound() - t.lower_bound() + integer(1);
      return static_cast<unsigned long>(size);
    }
    case TypeBase::RATIONAL_TYPE: return 1;
    case TypeBase::USER_DEFINED_TYPE: {
      std::uint64_t count = 0;
      for (const auto& [name, instance] : instances)
        if (instance->type().get() == dynamic_cast<UserTypeImpl*>(type.get())) ++count;
      return count;
    }
    default: throw InternalError("Found an undefined finite-domain type");
  }
}

Node* domain_item(ExpressionFactory& factory, const InstancesByName& instances,
                  const std::shared_ptr<TypeBase>& type, std::uint64_t index) {
  switch (type->kind()) {
    case TypeBase::BOOLEAN_TYPE: return factory.make_boolean_constant(index == 0);
    case TypeBase::INTEGER_TYPE: {
      const auto& t = static_cast<const IntegerTypeBase&>(*type);
      return factory.make_integer_constant(t.lower_bound() +
                                           integer(static_cast<unsigned long>(index)));
    }
    case TypeBase::RATIONAL_TYPE:
      return factory.make_rational_constant(
          static_cast<const RationalTypeBase&>(*type).lower_bound());
    case TypeBase::USER_DEFINED_TYPE: {
      auto* user = dynamic_cast<UserTypeImpl*>(type.get());
      std::uint64_t seen = 0;
      for (const auto& [name, instance] : instances) {
        if (instance->type().get() != user) continue;
        if (seen++ == index) return factory.make_instance_reference(instance);
      }
      throw InternalError("Required element is out-of-bounds!");
    }
    default: throw InternalError("Found an undefined finite-domain type");
  }
}

Node* domain_item(ExpressionFactory& factory, const InstancesByName& instances,
                  const std::shared_ptr<ParameterImpl>& parameter, std::uint64_t index) {
  return domain_item(factory, instances, parameter->type(), index);
}

std::vector<Node*> domain_values(ExpressionFactory& factory, const InstancesByName& instances,
                                 const std::shared_ptr<TypeBase>& type) {
  std::uint64_t size = domain_size(instances, type);
  std::vector<Node*> values;
  values.reserve(size);
  if (type->is_user_defined()) {
    // One pass over the instance table, so that enumerating all combinations
    // costs no extra pass per value.
    const auto* user = dynamic_cast<const UserTypeImpl*>(type.get());
    for (const auto& [name, instance] : instances) {
      if (instance->type().get() == user) {
        values.push_back(factory.make_instance_reference(instance));
      }
    }
  } else {
    for (std::uint64_t i = 0; i < size; ++i) {
      values.push_back(domain_item(factory, instances, type, i));
    }
  }
  return values;
}

Combinations::Combinations(ExpressionFactory& factory, const InstancesByName& instances,
                           const std::vector<std::shared_ptr<ParameterImpl>>& parameters) {
  for (const auto& p : parameters) {
    domains_.push_back(domain_values(factory, instances, p->type()));
    count_ *= domains_.back().size();
  }
}

std::vector<Node*> Combinations::values(std::uint64_t c) const {
  std::vector<Node*> result;
  result.reserve(domains_.size());
  for (const auto& d : domains_) {
    result.push_back(d[c % d.size()]);
    c /= d.size();
  }
  return result;
}

}  // namespace ruvex::model
