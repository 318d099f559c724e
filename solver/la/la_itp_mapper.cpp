/*
 * Answers lookups between integer indexes and terms or literals by asking the solver's mapper
 * first, then falling back to the equality table or to the fake entries made here. The two
 * creating methods fill a pair of maps, one per direction, which the lookups only read, so a fake
 * index resolves only after it was created through this object.
 */
#include "solver/la/la_itp_mapper.hpp"

#include "solver/la/la_interpolator.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/theory_eq.hpp"

namespace zelk::la {

// The equality table is held by reference, so it must outlive this object.
LaItpMapper::LaItpMapper(TermManager* tm, LinearTermMapper* mapper,
                         const hsh::HashMap<int, TheoryEq*>& teqs)
    : tm_(tm), mapper_(mapper), teqs_(teqs) {}

LinearTerm LaItpMapper::linear_term(int constraint) {
  if (!mapper_->constraint_to_lit(constraint).is_undef()) return mapper_->linear_term(constraint);
  auto it = teqs_.find(constraint);
  if (it != teqs_.end()) {
    // An equality told to the solver as a pair of terms has an index but no
    // literal; its atom is rebuilt from the pair in its stored order.
    const Term_* eq = make_interface_equality(tm_, it->second->lhs, it->second->rhs);
    return mapper_->make_linear(eq, false);
  }
  throw Interpolator::error("unknown constraint in the ItpMapper");
}

LinearTerm LaItpMapper::make_linear(TheoryLit lit) {
  return mapper_->make_linear(lit.atom(), lit.sign());
}

int LaItpMapper::to_constraint(TheoryLit lit) {
  const int c = mapper_->lit_to_constraint(lit);
  if (c != 0) return c;
  auto it = lit_fake_constraints_.find(lit);
  return it != lit_fake_constraints_.end() ? it->second : 0;
}

TheoryLit LaItpMapper::to_lit(int constraint) {
  // Index -1 also lands here and gives the undefined literal, since the counter starts at -2.
  if (constraint < 0) {
    auto it = fake_constraint_lits_.find(constraint);
    return it != fake_constraint_lits_.end() ? it->second : tlit_Undef;
  }
  TheoryLit lit = mapper_->constraint_to_lit(constraint);
  if (!lit.is_undef()) return lit;
  auto it = teqs_.find(constraint);
  if (it == teqs_.end()) return tlit_Undef;
  return TheoryLit(make_interface_equality(tm_, it->second->lhs, it->second->rhs));
}

const Term_* LaItpMapper::to_term(int variable) {
  if (variable >= 0) return mapper_->term(variable);
  auto it = fake_var_terms_.find(variable);
  return it != fake_var_terms_.end() ? it->second : nullptr;
}

int LaItpMapper::to_variable(const Term_* term, bool fake_too) {
  const int v = mapper_->variable(term, true);
  if (v != 0 || !fake_too) return v;
  auto it = term_fake_vars_.find(term);
  return it != term_fake_vars_.end() ? it->second : 0;
}

// Each call takes a new index: registering one literal twice first gives, say, -2 and -3, both
// leading back to it, while to_constraint answers -2.
int LaItpMapper::new_fake_constraint(TheoryLit lit) {
  const int c = next_fake_constraint_--;
  fake_constraint_lits_.insert({c, lit});
  // The first index made for a literal stays its answer.
  lit_fake_constraints_.insert({lit, c});
  return c;
}

// Repeated calls for one term return the same variable. Variables count separately from
// constraints, so -2 may name one of each.
int LaItpMapper::get_fake_variable(const Term_* term) {
  auto it = term_fake_vars_.find(term);
  if (it != term_fake_vars_.end()) return it->second;
  const int v = next_fake_var_--;
  term_fake_vars_.insert({term, v});
  fake_var_terms_.insert({v, term});
  return v;
}

}  // namespace zelk::la
