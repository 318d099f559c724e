// Ground references: the two walkers and two errors that grounding applies to
// every expression it re-introduces.
//
// FunApplySubstituter redirects a reference whose finite-domain arguments are
// fixed values to the ground fluent or constant made for those values; the
// other arguments stay as the ground object's own. ConstantChecker finds
// constant references that simplification left without a value, which
// grounding turns into the pruning of an action instance.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_identity.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/semantics/simplifier.hpp"

namespace ruvex {

// A reference that cannot be grounded: a finite-domain argument is not a
// fixed value.
RUVEX_ERROR_CLASS(GroundingFailedError);
// A constant reference without a value for its arguments.
RUVEX_ERROR_CLASS(UndefinedConstantError);

namespace model {

class ConstantImpl;
class ExpressionFactory;
class FluentImpl;

// A model object with the values given to its finite-domain parameters;
// the object compares by identity, the values element by element.
template <typename T>
using GroundKey = std::pair<std::shared_ptr<T>, std::vector<Node*>>;

struct GroundKeyHash {
  template <typename T>
  std::size_t operator()(const GroundKey<T>& key) const {
    std::uint64_t h = hash_parts(reinterpret_cast<std::uintptr_t>(key.first.get()));
    for (const Node* n : key.second) h = hash_combine(h, NodePtrHash()(n));
    return static_cast<std::size_t>(h);
  }
};

using GroundFluentMap =
    std::unordered_map<GroundKey<FluentImpl>, std::shared_ptr<FluentImpl>, GroundKeyHash>;
using GroundConstantMap =
    std::unordered_map<GroundKey<ConstantImpl>, std::shared_ptr<ConstantImpl>, GroundKeyHash>;

class FunApplySubstituter : public ExpressionIdentity {
 public:
  FunApplySubstituter(Environment& env, bool ground_top_level,
                      const GroundFluentMap& ground_fluents,
                      const GroundConstantMap& ground_constants);
  ~FunApplySubstituter() override;

  Node* walk_fluent_reference(Node* e) const override;
  Node* walk_constant_reference(Node* e) const override;

 private:
  // The finite-domain argument values (simplified) and the other arguments
  // (as walked, so that references inside them are grounded too).
  void split_arguments(Node* e, const std::vector<std::shared_ptr<ParameterImpl>>& parameters,
                       std::vector<Node*>& values, std::vector<Node*>& remaining) const;

  ExpressionFactory& factory;
  ExpressionSimplifier simplifier;
  const GroundFluentMap& ground_fluents;
  const GroundConstantMap& ground_constants;
  bool ground_top_level;
};

class ConstantChecker : public ExpressionIdentity {
 public:
  explicit ConstantChecker(Environment& env);
  ~ConstantChecker() override;

  Node* walk_constant_reference(Node* e) const override;
};

}  // namespace model
}  // namespace ruvex
