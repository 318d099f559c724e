#include "planner/expressions/expression_identity.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"

namespace ruvex::model {

ExpressionIdentity::~ExpressionIdentity() = default;

std::vector<Node*> ExpressionIdentity::walked_children(Node* e) const {
  std::vector<Node*> result;
  result.reserve(e->num_children);
  for (Node* c : *e) result.push_back(memoized_value(c));
  return result;
}

// These makers build a node of one fixed payload from exactly the operands
// given, and equal nodes are one node: when every operand maps to itself the
// rebuilt node is `e`, returned without a vector or a lookup in the store.
bool ExpressionIdentity::children_unchanged(Node* e) const {
  for (Node* c : *e)
    if (memoized_value(c) != c) return false;
  return true;
}

#define RUVEX_IDENTITY_LIST(kind, maker)                      \
  Node* ExpressionIdentity::walk_##kind(Node* e) const {      \
    if (children_unchanged(e)) return e;                      \
    return env_.expression_factory.maker(walked_children(e)); \
  }
#define RUVEX_IDENTITY_BINARY(kind, maker)                                   \
  Node* ExpressionIdentity::walk_##kind(Node* e) const {                     \
    Node* a = child(e, 0);                                                   \
    Node* b = child(e, 1);                                                   \
    if (e->num_children == 2 && a == e->children[0] && b == e->children[1]) \
      return e;                                                              \
    return env_.expression_factory.maker(a, b);                              \
  }
#define RUVEX_IDENTITY_LEAF(kind) \
  Node* ExpressionIdentity::walk_##kind(Node* e) const { return e; }

RUVEX_IDENTITY_LIST(and, make_and)
RUVEX_IDENTITY_LIST(or, make_or)
RUVEX_IDENTITY_LIST(set_constant, make_set_constant)
RUVEX_IDENTITY_BINARY(imply, make_imply)
RUVEX_IDENTITY_BINARY(iff, make_iff)
RUVEX_IDENTITY_BINARY(equals, make_equals)
RUVEX_IDENTITY_BINARY(lt, make_lt)
RUVEX_IDENTITY_BINARY(le, make_le)
RUVEX_IDENTITY_BINARY(gt, make_gt)
RUVEX_IDENTITY_BINARY(ge, make_ge)
RUVEX_IDENTITY_BINARY(div, make_div)
RUVEX_IDENTITY_BINARY(minus, make_minus)
RUVEX_IDENTITY_BINARY(sqrt, make_sqrt)
RUVEX_IDENTITY_BINARY(in, make_in)
RUVEX_IDENTITY_BINARY(subset, make_subset)
RUVEX_IDENTITY_BINARY(union, make_union)
RUVEX_IDENTITY_BINARY(intersection, make_intersection)
RUVEX_IDENTITY_BINARY(difference, make_difference)
RUVEX_IDENTITY_BINARY(assign, make_assign)
RUVEX_IDENTITY_BINARY(increase, make_increase)
RUVEX_IDENTITY_BINARY(decrease, make_decrease)
RUVEX_IDENTITY_BINARY(in_assign, make_in_assign)
RUVEX_IDENTITY_BINARY(temporal_expression, make_temporal_expression)
RUVEX_IDENTITY_BINARY(dot, make_scoping)
RUVEX_IDENTITY_LEAF(start)
RUVEX_IDENTITY_LEAF(end)
RUVEX_IDENTITY_LEAF(duration)
RUVEX_IDENTITY_LEAF(time)
RUVEX_IDENTITY_LEAF(true)
RUVEX_IDENTITY_LEAF(false)
RUVEX_IDENTITY_LEAF(rational_constant)
RUVEX_IDENTITY_LEAF(integer_constant)
RUVEX_IDENTITY_LEAF(unresolved_symbol)
RUVEX_IDENTITY_LEAF(parameter_reference)
RUVEX_IDENTITY_LEAF(instance_reference)
RUVEX_IDENTITY_LEAF(label_reference)
RUVEX_IDENTITY_LEAF(action_status_is)

#undef RUVEX_IDENTITY_LIST
#undef RUVEX_IDENTITY_BINARY
#undef RUVEX_IDENTITY_LEAF

Node* ExpressionIdentity::walk_not(Node* e) const {
  Node* operand = child(e, 0);
  if (e->num_children == 1 && operand == e->children[0]) return e;
  return env_.expression_factory.make_not(operand);
}

// Left-nested chain of two-operand products: times(a, b, c) is rebuilt as
// times(times(a, b), c); one operand is the operand itself.
// An empty product has no first operand to start from and is rebuilt as the
// same empty node.
Node* ExpressionIdentity::walk_times(Node* e) const {
  if (e->num_children == 0) return env_.expression_factory.make_times(std::vector<Node*>{});
  Node* r = child(e, 0);
  for (std::size_t i = 1; i < e->num_children; ++i)
    r = env_.expression_factory.make_times(r, child(e, i));
  return r;
}

Node* ExpressionIdentity::walk_plus(Node* e) const {
  if (e->num_children == 0) return env_.expression_factory.make_plus(std::vector<Node*>{});
  Node* r = child(e, 0);
  for (std::size_t i = 1; i < e->num_children; ++i)
    r = env_.expression_factory.make_plus(r, child(e, i));
  return r;
}

Node* ExpressionIdentity::walk_interval(Node* e) const {
  auto& f = env_.expression_factory;
  if (e->num_children == 1) return f.make_point_interval(child(e, 0));
  const auto* p = static_cast<const IntervalPayload*>(e->payload);
  Node* lower = child(e, 0);
  Node* upper = child(e, 1);
  if (p->lower_included && p->upper_included) return f.make_closed_interval(lower, upper);
  if (p->lower_included) return f.make_right_open_interval(lower, upper);
  if (p->upper_included) return f.make_left_open_interval(lower, upper);
  return f.make_open_interval(lower, upper);
}

Node* ExpressionIdentity::walk_contains(Node* e) const {
  auto& f = env_.expression_factory;
  Node* duration = e->num_children > 1 ? child(e, 1) : nullptr;
  return f.make_contains(child(e, 0), duration, f.get_label_from_contains(e));
}

Node* ExpressionIdentity::walk_forall(Node* e) const {
  auto& f = env_.expression_factory;
  return f.make_forall(f.get_parameters_from_forall(e), walked_children(e));
}

// A reference to a live object has that object's one payload, so with its
// arguments unchanged it is rebuilt as itself (a dead object still raises).
Node* ExpressionIdentity::walk_fluent_reference(Node* e) const {
  auto& f = env_.expression_factory;
  auto fluent = f.get_fluent_from_reference(e);
  if (children_unchanged(e)) return e;
  return f.make_fluent_reference(fluent, walked_children(e));
}

Node* ExpressionIdentity::walk_constant_reference(Node* e) const {
  auto& f = env_.expression_factory;
  auto constant = f.get_constant_from_reference(e);
  if (children_unchanged(e)) return e;
  return f.make_constant_reference(constant, walked_children(e));
}

}  // namespace ruvex::model
