/*
 * Two expression walkers that act on fluent and constant references. The first splits a
 * reference's arguments by the domain of the matching parameter, looks the fixed values up in the
 * ground maps and rebuilds the reference from the rest. The second is meant for simplified
 * expressions and raises an error at a constant reference that has fixed arguments but is still
 * there.
 */
#include "planner/transformations/ground_references.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"

namespace ruvex::model {

// Both ground maps are kept by reference, so they must outlive the walker.
FunApplySubstituter::FunApplySubstituter(Environment& env, bool top_level,
                                         const GroundFluentMap& fluents,
                                         const GroundConstantMap& constants)
    : ExpressionIdentity(env),
      factory(env.expression_factory),
      simplifier(env),
      ground_fluents(fluents),
      ground_constants(constants),
      ground_top_level(top_level) {}

FunApplySubstituter::~FunApplySubstituter() = default;

// With a finite first parameter and a real second one, `f(l1, x)` gives the values {l1} and the
// remaining {x}. Both lists keep the parameters' order, which the lookup key relies on.
void FunApplySubstituter::split_arguments(
    Node* e, const std::vector<std::shared_ptr<ParameterImpl>>& parameters,
    std::vector<Node*>& values, std::vector<Node*>& remaining) const {
  if (parameters.size() != e->num_children) {
    throw InternalError("Wrong number of arguments in ") << print_expression(e);
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    Node* a = e->children[i];
    if (parameters[i]->type()->is_finite_domain()) {
      // Simplified first, so that an argument such as 1 + 1 becomes the constant a key can hold;
      // one that still depends on a variable raises the error below.
      Node* v = simplifier(a);
      if (!factory.is_constant(v) && !factory.is_instance_reference(v)) {
        throw GroundingFailedError("To ground a functional apply its parameters must be constant");
      }
      values.push_back(v);
    } else {
      remaining.push_back(memoized_value(a));
    }
  }
}

Node* FunApplySubstituter::walk_fluent_reference(Node* e) const {
  if (!ground_top_level || e->num_children == 0) return e;
  auto fluent = factory.get_fluent_from_reference(e);
  GroundKey<FluentImpl> key{fluent, {}};
  std::vector<Node*> remaining;
  split_arguments(e, fluent->parameters(), key.second, remaining);
  auto it = ground_fluents.find(key);
  // Not grounded: still rebuilt from the walked arguments, so that ground
  // references inside them are redirected as well.
  if (it == ground_fluents.end()) return factory.make_fluent_reference(fluent, walked_children(e));
  return factory.make_fluent_reference(it->second, remaining);
}

Node* FunApplySubstituter::walk_constant_reference(Node* e) const {
  if (!ground_top_level || e->num_children == 0) return e;
  auto constant = factory.get_constant_from_reference(e);
  GroundKey<ConstantImpl> key{constant, {}};
  std::vector<Node*> remaining;
  split_arguments(e, constant->parameters(), key.second, remaining);
  auto it = ground_constants.find(key);
  // Stricter than for fluents: a missing ground constant is an error, not a reference to rebuild.
  if (it == ground_constants.end()) throw UndefinedConstantError("");
  return factory.make_constant_reference(it->second, remaining);
}

ConstantChecker::ConstantChecker(Environment& env) : ExpressionIdentity(env) {}

ConstantChecker::~ConstantChecker() = default;

// A reference with an argument that is not fixed yet, such as a quantified variable, is let
// through, since its value cannot be decided here. A constant without parameters is never open, so
// meeting one raises at once.
Node* ConstantChecker::walk_constant_reference(Node* e) const {
  auto& f = env_.expression_factory;
  auto constant = f.get_constant_from_reference(e);
  bool open = false;
  if (constant->has_parameters()) {
    for (Node* a : *e) {
      if (!f.is_constant(a) && !f.is_instance_reference(a)) {
        open = true;
        break;
      }
    }
  }
  if (!open) throw UndefinedConstantError("No value for constant ") << print_expression(e);
  return e;
}

}  // namespace ruvex::model
