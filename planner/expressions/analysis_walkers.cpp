/*
 * Both analyses work from the leaves up. A method joins the results already memoised for a node's
 * children with what the node itself adds, so the children must have been walked before it is
 * called.
 */
#include "planner/expressions/analysis_walkers.hpp"

namespace ruvex::model {

ExpressionFreeVars::~ExpressionFreeVars() = default;

NodeSet ExpressionFreeVars::union_of_children(Node* e) const {
  NodeSet result;
  for (Node* c : *e) {
    const NodeSet& s = memoized_value(c);
    result.insert(s.begin(), s.end());
  }
  return result;
}

NodeSet ExpressionFreeVars::walk_not(Node* e) const { return memoized_value(e->children[0]); }

NodeSet ExpressionFreeVars::walk_sqrt(Node* e) const { return memoized_value(e->children[0]); }

// The elements of a set constant and the arguments of an unresolved symbol
// are not state variables of the expression.
NodeSet ExpressionFreeVars::walk_set_constant(Node*) const { return {}; }

// A DOT node holds the scope as child 0 and the member as child 1; only the member's fluents
// count.
NodeSet ExpressionFreeVars::walk_dot(Node* e) const { return memoized_value(e->children[1]); }

NodeSet ExpressionFreeVars::walk_unresolved_symbol(Node*) const { return {}; }

NodeSet ExpressionFreeVars::walk_fluent_reference(Node* e) const {
  NodeSet result = union_of_children(e);
  // For nested references such as f(g) the result holds both g and f(g).
  result.insert(e);
  return result;
}

CheckContainsWalker::~CheckContainsWalker() = default;

bool CheckContainsWalker::walk_expression(Node* e) const {
  if (kind_of(e) == kind_) return true;
  for (Node* c : *e) {
    if (memoized_value(c)) return true;
  }
  return false;
}

bool CheckContainsWalker::walk_unresolved_symbol(Node* e) const { return kind_of(e) == kind_; }

}  // namespace ruvex::model
