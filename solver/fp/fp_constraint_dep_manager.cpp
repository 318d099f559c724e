/*
 * Registration files a constraint under the terms whose bounds can affect it: directly for a
 * constraint made of bounds, by walking the atom otherwise. Lists only grow, and marks_ is lent to
 * each walk.
 */
#include "solver/fp/fp_constraint_dep_manager.hpp"

#include "solver/fp/fp_value_interval.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk {
namespace fp {

FpIntervalConstraintDepManager::FpIntervalConstraintDepManager(TermManager* tm, FpIntervalDomain& d)
    : manager_(tm), domain_(d) {
  (void)domain_;
}

int FpIntervalConstraintDepManager::DepVisitor::visit(const Term_* u, bool preorder) {
  if (!preorder) return 2;
  // Returning 1 stops the descent, so a variable term with arguments is listed itself and its
  // arguments are not.
  if (u->get_arity() == 0 || is_variable_term(owner_->manager_, u)) {
    owner_->watches[u].push_back(c_);
    return 1;
  }
  return 2;
}

void FpIntervalConstraintDepManager::register_constraint(const FpConstraint* c) {
  if (const auto* b = c->as_bounds()) {
    for (const FpBoundElement& e : b->elements) watches[e.term()].push_back(c);
    return;
  }
  const auto* t = static_cast<const FpTLitConstraint*>(c);
  DepVisitor v(this, c);
  TermVisitor<DepVisitor> walk(v, true, &marks_);
  walk.visit(t->lit.atom(), true);
}

}  // namespace fp
}  // namespace zelk
