/*
 * Rebuilds a planning expression as an LTL expression, one walk method per node kind. Operators
 * combine the results already found for their children, and leaves read their value or name from
 * the planning factory and make a new node in the LTL factory. Kinds with no counterpart end in
 * `untranslatable`. Subclasses change the translation by overriding single methods, as AnmlToLtl
 * does for the time anchors and references.
 */
#include "planner/languages/anml_to_smv.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::ltl {

// Only a reference to the factory is kept, so it must outlive the translator.
AnmlToSmv::AnmlToSmv(Environment& env, LtlExpressionFactory& ltl_factory)
    : model::ExpressionWalker<Node*>(env), ltl_(ltl_factory) {}

AnmlToSmv::~AnmlToSmv() = default;

// Never returns, which lets the walk methods below consist of this call alone although they are
// declared to return a node.
void AnmlToSmv::untranslatable() { throw InternalError(""); }

// Children a, b, c give make(make(a, b), c). A single child is returned as it is, with no operator
// node around it. The children's results come from the memo, so they must be translated before
// their parent.
Node* AnmlToSmv::fold(Node* e, Node* (LtlExpressionFactory::*make)(Node*, Node*),
                      Node* neutral) const {
  if (e->num_children == 0) return neutral;
  Node* result = child(e, 0);
  for (std::uint64_t i = 1; i < e->num_children; ++i) result = (ltl_.*make)(result, child(e, i));
  return result;
}

// An operation without operands is its neutral element.
Node* AnmlToSmv::walk_and(Node* e) const {
  // The argument is evaluated before the call, so the test keeps an unused constant from being
  // made for every ordinary conjunction. The null is never returned, because `fold` gives back
  // `neutral` only when there are no children.
  return fold(e, &LtlExpressionFactory::make_and,
              e->num_children == 0 ? ltl_.make_boolean_constant(true) : nullptr);
}
Node* AnmlToSmv::walk_or(Node* e) const {
  // An empty disjunction is false, since no operand makes it hold.
  return fold(e, &LtlExpressionFactory::make_or,
              e->num_children == 0 ? ltl_.make_boolean_constant(false) : nullptr);
}
Node* AnmlToSmv::walk_plus(Node* e) const {
  return fold(e, &LtlExpressionFactory::make_plus,
              e->num_children == 0 ? ltl_.make_integer_constant(integer(0)) : nullptr);
}
Node* AnmlToSmv::walk_times(Node* e) const {
  // An empty product is 1, while 2 * 3 * 4 becomes (2 * 3) * 4.
  return fold(e, &LtlExpressionFactory::make_times,
              e->num_children == 0 ? ltl_.make_integer_constant(integer(1)) : nullptr);
}
Node* AnmlToSmv::walk_not(Node* e) const { return ltl_.make_not(child(e, 0)); }
Node* AnmlToSmv::walk_imply(Node* e) const { return ltl_.make_imply(child(e, 0), child(e, 1)); }
Node* AnmlToSmv::walk_iff(Node* e) const { return ltl_.make_iff(child(e, 0), child(e, 1)); }
Node* AnmlToSmv::walk_equals(Node* e) const { return ltl_.make_equals(child(e, 0), child(e, 1)); }
Node* AnmlToSmv::walk_lt(Node* e) const { return ltl_.make_lt(child(e, 0), child(e, 1)); }
Node* AnmlToSmv::walk_le(Node* e) const { return ltl_.make_le(child(e, 0), child(e, 1)); }
Node* AnmlToSmv::walk_gt(Node* e) const { return ltl_.make_gt(child(e, 0), child(e, 1)); }
Node* AnmlToSmv::walk_ge(Node* e) const { return ltl_.make_ge(child(e, 0), child(e, 1)); }
Node* AnmlToSmv::walk_div(Node* e) const { return ltl_.make_div(child(e, 0), child(e, 1)); }
Node* AnmlToSmv::walk_minus(Node* e) const { return ltl_.make_minus(child(e, 0), child(e, 1)); }
// An assignment turns into a plain equality, so x := 3 reads as x = 3. Increase and decrease are
// refused instead of being rewritten this way.
Node* AnmlToSmv::walk_assign(Node* e) const { return ltl_.make_equals(child(e, 0), child(e, 1)); }
Node* AnmlToSmv::walk_sqrt(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_in(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_subset(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_union(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_intersection(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_difference(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_increase(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_decrease(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_in_assign(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_interval(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_temporal_expression(Node*) const { untranslatable(); }
// This and the next two are refused here because the plain translation knows no action or time
// variables; AnmlToLtl overrides all three.
Node* AnmlToSmv::walk_start(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_end(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_duration(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_time(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_set_constant(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_dot(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_forall(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_unresolved_symbol(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_parameter_reference(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_label_reference(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_contains(Node*) const { untranslatable(); }
Node* AnmlToSmv::walk_action_status_is(Node*) const { untranslatable(); }

Node* AnmlToSmv::walk_true(Node*) const { return ltl_.make_boolean_constant(true); }
Node* AnmlToSmv::walk_false(Node*) const { return ltl_.make_boolean_constant(false); }
// The number is read out and made again, so the result refers to no planning node.
Node* AnmlToSmv::walk_rational_constant(Node* e) const {
  return ltl_.make_rational_constant(env_.expression_factory.get_rational_constant(e));
}
Node* AnmlToSmv::walk_integer_constant(Node* e) const {
  return ltl_.make_integer_constant(env_.expression_factory.get_integer_constant(e));
}

// One new variable per distinct reference node (the memo sees to that).
Node* AnmlToSmv::walk_fluent_reference(Node* e) const {
  auto fluent = env_.expression_factory.get_fluent_from_reference(e);
  return ltl_.make_variable_reference(ltl_.make_variable(fluent->name(), fluent->type()));
}

// The reference disappears from the result: a constant whose value is 5 is translated as the
// integer 5 itself.
Node* AnmlToSmv::walk_constant_reference(Node* e) const {
  auto constant = env_.expression_factory.get_constant_from_reference(e);
  auto value = constant->value();
  // A constant without a value and a value without a default end in the same error.
  Node* default_value = value == nullptr ? nullptr : value->default_value();
  if (default_value == nullptr)
    throw InternalError("The constant '") << constant->name() << "' has no value";
  // The value is not a child of the reference node, so the memo may not hold it yet; a full walk
  // is needed here instead of `child`.
  return (*this)(default_value);
}

Node* AnmlToSmv::walk_instance_reference(Node* e) const {
  // Identified by name alone; AnmlToLtl replaces this with the encoder's constant for the
  // instance.
  return ltl_.make_instance_constant(
      env_.expression_factory.get_instance_from_reference(e)->name());
}

}  // namespace ruvex::ltl
