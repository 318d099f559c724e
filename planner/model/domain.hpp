#pragma once
// The values of a finite-domain type, as grounding enumerates them: the
// Boolean type has true then false; a bounded integer type its bounds' range
// in increasing order; a single-point rational type its point; a user type the
// given instances whose type is exactly that type (not a subtype), by name.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ruvex {
struct Node;
}  // namespace ruvex

namespace ruvex::model {

class ExpressionFactory;
class InstanceImpl;
class ParameterImpl;
class TypeBase;

using InstancesByName = std::map<std::string, std::shared_ptr<InstanceImpl>>;

std::uint64_t domain_size(const InstancesByName& instances,
                          const std::shared_ptr<ParameterImpl>& parameter);
std::uint64_t domain_size(const InstancesByName& instances, const std::shared_ptr<TypeBase>& type);

Node* domain_item(ExpressionFactory& factory, const InstancesByName& instances,
                  const std::shared_ptr<TypeBase>& type, std::uint64_t index);
Node* domain_item(ExpressionFactory& factory, const InstancesByName& instances,
                  const std::shared_ptr<ParameterImpl>& parameter, std::uint64_t index);

// Every value of a finite-domain type, in that order.
std::vector<Node*> domain_values(ExpressionFactory& factory, const InstancesByName& instances,
                                 const std::shared_ptr<TypeBase>& type);

}  // namespace ruvex::model
