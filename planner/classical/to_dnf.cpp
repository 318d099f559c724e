#include "planner/classical/to_dnf.hpp"

#include "planner/capi/environment.hpp"
#include "planner/expressions/expression_factory.hpp"

namespace ruvex::model {

namespace {

[[noreturn]] void unsupported_in_dnf() { throw InternalError("Not supported!"); }

}  // namespace

ToDNF::~ToDNF() = default;

DnfList ToDNF::walk_and(Node* e) const {
  // A conjunction without operands is true: one conjunction holding the
  // constant, so that no conjunction is ever empty.
  if (e->num_children == 0) return literal(env_.expression_factory.make_boolean_constant(true));
  DnfList result = memoized_value(e->children[0]);
  for (std::uint64_t i = 1; i < e->num_children; ++i) {
    const DnfList& next = memoized_value(e->children[i]);
    // One conjunction joins every conjunction in place: a long conjunction
    // of literals (a relaxed goal of thousands) stays linear.
    if (next.size() == 1) {
      for (NodeSet& p : result) p.insert(next[0].begin(), next[0].end());
      continue;
    }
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

DnfList ToDNF::walk_imply(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_iff(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_assign(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_increase(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_decrease(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_in_assign(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_interval(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_temporal_expression(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_forall(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_contains(Node*) const { unsupported_in_dnf(); }

}  // namespace ruvex::model
