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

// The tuples of values of a list of finite-domain parameters, numbered 0 ..
// count() - 1 in mixed radix with the first parameter varying fastest.
class Combinations {
 public:
  Combinations(ExpressionFactory& factory, const InstancesByName& instances,
               const std::vector<std::shared_ptr<ParameterImpl>>& parameters);
  std::uint64_t count() const { return count_; }
  std::vector<Node*> values(std::uint64_t c) const;
  // Each parameter's values, in order.
  const std::vector<std::vector<Node*>>& domains() const { return domains_; }

 private:
  std::vector<std::vector<Node*>> domains_;
  std::uint64_t count_ = 1;
};

}  // namespace ruvex::model
