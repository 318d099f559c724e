#include "planner/classical/to_dnf.hpp"

#include "planner/capi/environment.hpp"

namespace ruvex::model {

namespace {

// The list of an atom: one conjunction holding the node itself.
DnfList literal(Node* e) { return DnfList{NodeSet{e}}; }

[[noreturn]] void unsupported() { throw InternalError("Not supported!"); }

}  // namespace

ToDNF::~ToDNF() = default;

DnfList ToDNF::walk_and(Node* e) const {
  // A conjunction without operands is true: one conjunction holding the
  // constant, so that no conjunction is ever empty.
  if (e->num_children == 0) return literal(env_.expression_factory.make_boolean_constant(true));
  DnfList result = memoized_value(e->children[0]);
  for (std::uint64_t i = 1; i < e->num_children; ++i) {
    const DnfList& next = memoized_value(e->children[i]);
    DnfList previous;
    previous.swap(result);
    result.reserve(previous.size() * next.size());
    for (const NodeSet& p : previous) {
      for (const NodeSet& q : next) {
        NodeSet joined = p;
        joined.insert(q.begin(), q.end());
        result.push_back(std::move(joined));
      }
    }
  }
  return result;
}

DnfList ToDNF::walk_or(Node* e) const {
  DnfList result;
  for (Node* c : *e) {
    const DnfList& l = memoized_value(c);
    result.insert(result.end(), l.begin(), l.end());
  }
  return result;
}

DnfList ToDNF::walk_not(Node* e) const { return literal(e); }

DnfList ToDNF::walk_equals(Node* e) const {
  auto& f = env_.expression_factory;
  Node* lhs = e->children[0];
  Node* rhs = e->children[1];
  // The fluent stands first in an equality with an instance.
  if (f.is_fluent_reference(rhs) && f.is_instance_reference(lhs)) {
    return literal(f.make_equals(rhs, lhs));
  }
  return literal(e);
}

DnfList ToDNF::walk_imply(Node*) const { unsupported(); }
DnfList ToDNF::walk_iff(Node*) const { unsupported(); }
DnfList ToDNF::walk_assign(Node*) const { unsupported(); }
DnfList ToDNF::walk_increase(Node*) const { unsupported(); }
DnfList ToDNF::walk_decrease(Node*) const { unsupported(); }
DnfList ToDNF::walk_in_assign(Node*) const { unsupported(); }
DnfList ToDNF::walk_interval(Node*) const { unsupported(); }
DnfList ToDNF::walk_temporal_expression(Node*) const { unsupported(); }
DnfList ToDNF::walk_forall(Node*) const { unsupported(); }
DnfList ToDNF::walk_contains(Node*) const { unsupported(); }

DnfList ToDNF::walk_lt(Node* e) const { return literal(e); }
DnfList ToDNF::walk_le(Node* e) const { return literal(e); }
DnfList ToDNF::walk_gt(Node* e) const { return literal(e); }
DnfList ToDNF::walk_ge(Node* e) const { return literal(e); }
DnfList ToDNF::walk_times(Node* e) const { return literal(e); }
DnfList ToDNF::walk_plus(Node* e) const { return literal(e); }
DnfList ToDNF::walk_div(Node* e) const { return literal(e); }
DnfList ToDNF::walk_minus(Node* e) const { return literal(e); }
DnfList ToDNF::walk_sqrt(Node* e) const { return literal(e); }
DnfList ToDNF::walk_in(Node* e) const { return literal(e); }
DnfList ToDNF::walk_subset(Node* e) const { return literal(e); }
DnfList ToDNF::walk_union(Node* e) const { return literal(e); }
DnfList ToDNF::walk_intersection(Node* e) const { return literal(e); }
DnfList ToDNF::walk_difference(Node* e) const { return literal(e); }
DnfList ToDNF::walk_start(Node* e) const { return literal(e); }
DnfList ToDNF::walk_end(Node* e) const { return literal(e); }
DnfList ToDNF::walk_duration(Node* e) const { return literal(e); }
DnfList ToDNF::walk_time(Node* e) const { return literal(e); }
DnfList ToDNF::walk_true(Node* e) const { return literal(e); }
DnfList ToDNF::walk_false(Node* e) const { return literal(e); }
DnfList ToDNF::walk_rational_constant(Node* e) const { return literal(e); }
DnfList ToDNF::walk_set_constant(Node* e) const { return literal(e); }
DnfList ToDNF::walk_integer_constant(Node* e) const { return literal(e); }
DnfList ToDNF::walk_dot(Node* e) const { return literal(e); }
DnfList ToDNF::walk_unresolved_symbol(Node* e) const { return literal(e); }
DnfList ToDNF::walk_fluent_reference(Node* e) const { return literal(e); }
DnfList ToDNF::walk_constant_reference(Node* e) const { return literal(e); }
DnfList ToDNF::walk_parameter_reference(Node* e) const { return literal(e); }
DnfList ToDNF::walk_instance_reference(Node* e) const { return literal(e); }
DnfList ToDNF::walk_label_reference(Node* e) const { return literal(e); }
DnfList ToDNF::walk_action_status_is(Node* e) const { return literal(e); }

}  // namespace ruvex::model
