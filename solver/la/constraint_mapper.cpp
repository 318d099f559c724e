/*
 * Maps linear constraints onto shared simplex rows and turns their relations into bounds.
 * tell_constraint gets a signed row variable from map_constraint, tells the defining equation for
 * a positive one, then derives the bound from relation and constant. equations_ owns the rows,
 * rows_ finds them by content, and constraint_vars_ remembers which constraint created which row.
 * retract_constraint relies on that last table and on constraints being retracted in reverse
 * order.
 */
#include "solver/la/constraint_mapper.hpp"

#include <algorithm>

#include "solver/base/hash.hpp"
#include "solver/la/dl_solver.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::la {

std::uint64_t ConstraintMapper::Equation_hash_eq::operator()(const Equation* e) const {
  std::uint64_t h = 0;
  for (const Equation::VarCoeff& entry : *e)
    h = hash_fold_add(
        h, entry.coeff.hash() + static_cast<std::uint64_t>(static_cast<std::int64_t>(entry.var)));
  return h;
}

// Entries are compared position by position, so two rows match only when their entries come in the
// same order. The size test comes first because the loop checks the end of a alone.
bool ConstraintMapper::Equation_hash_eq::operator()(const Equation* a, const Equation* b) const {
  if (a->size() != b->size()) return false;
  for (auto x = a->begin(), y = b->begin(); x != a->end(); ++x, ++y)
    if (x->var != y->var || x->coeff != y->coeff) return false;
  return true;
}

ConstraintMapper::ConstraintMapper(LinearTermMapper* term_mapper) : term_mapper_(term_mapper) {}

ConstraintMapper::~ConstraintMapper() {
  for (auto& entry : equations_) delete entry.second;
}

int ConstraintMapper::map_constraint(int c, const LinearTerm& t) {
  auto known = constraint_vars_.find(c);
  if (known != constraint_vars_.end()) return known->second;
  // Recorded before the returns for unit and shared sums, so get_all_vars covers their variables
  // too.
  for (const Equation::VarCoeff& e : t.equation) insert_var(e.var);
  const bool eq_like = t.relation == LinearTerm::EQ || t.relation == LinearTerm::NE;
  // Under proof logging an equality or disequality keeps a row of its own,
  // so that its two halves have hypotheses of their own.
  if (t.equation.is_simple() && !(proof_logging_ && eq_like)) return 0;
  auto shared = rows_.find(&t.equation);
  if (shared != rows_.end()) return shared->second;
  Equation* row = new Equation();
  for (const Equation::VarCoeff& e : t.equation) row->add_var(e.coeff, e.var);
  if (!(proof_logging_ && eq_like)) {
    // The copy is negated in place to look for the opposite sum: with -2x + 3y stored under
    // variable 7, the sum 2x - 3y returns -7.
    row->mult(QNumber(-1));
    auto negated = rows_.find(row);
    if (negated != rows_.end()) {
      delete row;
      return -negated->second;
    }
    row->mult(QNumber(-1));
  }
  const int s = term_mapper_->take_var();
  equations_.insert({s, row});
  rows_.insert({row, s});
  equation_constraints_.insert({s, next_equation_constraint_--});
  // Only the constraint that creates a row is entered here. Retracting one that merely shares the
  // row leaves the row in place.
  constraint_vars_.insert({c, s});
  return s;
}

bool ConstraintMapper::tell_constraint(Solver* la, int c, const LinearTerm& t, bool integral,
                                       dl::Solver* dl) {
  if (la->has_constraint(c)) return false;
  const int v = map_constraint(c, t);
  QNumber k = t.constant;
  LinearTerm::op r = t.relation;
  int x;
  if (v > 0) {
    // The variable v is added to a copy, since the stored row's content is its key in rows_ and
    // must not change.
    Equation def(*equations_.find(v)->second);
    def.add_var(QNumber(-1), v);
    def.set_basic_var(v);
    la->tell_equation(equation_constraints_.find(v)->second, def);
    x = v;
  } else if (v == 0) {
    const Equation::VarCoeff& single = t.equation.entries()[0];
    x = single.var;
    // Dividing by -1 turns the relation round: -x <= 5 becomes x >= -5.
    if (single.coeff == -1) {
      k.self_neg();
      r = LinearTerm::flip_op(r);
    }
  } else {
    x = -v;
    k.self_neg();
    r = LinearTerm::flip_op(r);
  }
  // Bound kinds: 1 lower, 2 equal, 3 upper, 4 disequality.
  int kind = 0;
  DNumber bound;
  switch (r) {
    case LinearTerm::LT:
      kind = 3;
      // Over the integers x < 5 becomes x <= 4; otherwise the second component -1 stands for a
      // value just below k.
      bound = integral ? DNumber(k - 1L, 0) : DNumber(k, -1);
      break;
    case LinearTerm::LE: kind = 3, bound = DNumber(k, 0); break;
    case LinearTerm::EQ: kind = 2, bound = DNumber(k, 0); break;
    case LinearTerm::NE: kind = 4, bound = DNumber(k, 0); break;
    case LinearTerm::GE: kind = 1, bound = DNumber(k, 0); break;
    case LinearTerm::GT:
      kind = 1;
      bound = integral ? DNumber(k + 1L, 0) : DNumber(k, 1);
      break;
    default: return true;
  }
  switch (kind) {
    case 1: la->tell_lower_bound(c, x, bound); break;
    case 2: la->tell_equal_bound(c, x, bound); break;
    case 3: la->tell_upper_bound(c, x, bound); break;
    default: la->tell_diseq_bound(c, x, bound); break;
  }
  // The difference-logic solver reads the two sides of the difference from
  // x's row (none for a unit sum, where x is the variable itself).
  if (dl != nullptr)
    dl->do_tell_bound(c, x, v == 0 ? nullptr : equations_.find(x)->second, bound, kind);
  return true;
}

void ConstraintMapper::retract_constraint(Solver* la, int c, dl::Solver* dl) {
  auto it = constraint_vars_.find(c);
  if (it != constraint_vars_.end()) {
    const int s = it->second;
    const int id = equation_constraints_.find(s)->second;
    if (la != nullptr) la->retract_equation(id, s);
    // Gives the index back, which works only if this row has the latest one: after -1 and -2,
    // taking down -2 makes -2 the next index again.
    ++next_equation_constraint_;
    equation_constraints_.erase(s);
    constraint_vars_.erase(c);
    // The upper end comes from the term mapper's counter, so this loop has to run before
    // free_vars_upto gives the variables back.
    if (la != nullptr)
      for (int v = term_mapper_->next_var() - 1; v >= s; --v) la->interface_vars().erase(v);
    // s and every variable made after it go.
    term_mapper_->free_vars_upto(s);
    remove_vars_upto(s);
    Equation* row = equations_.find(s)->second;
    // The table hashes a row through its pointer, so the key is erased while the row is still
    // alive.
    rows_.erase(row);
    equations_.erase(s);
    delete row;
  }
  if (la != nullptr && la->has_constraint(c)) la->retract_bound(c);
  if (dl != nullptr && dl->has_constraint(c)) dl->retract_bound(c);
}

// A null term or an atom with fewer than two arguments counts as non-integer, so its strict bounds
// use delta.
bool ConstraintMapper::constraint_is_int(const LinearTerm& t) const {
  if (t.term == nullptr) return false;
  const TermManager* tm = term_mapper_->get_term_manager();
  if (t.term->get_arity() < 2) return false;
  return TermManager::sort_of(t.term->get_child(0)) == tm->int_type &&
         TermManager::sort_of(t.term->get_child(1)) == tm->int_type;
}

std::vector<int> ConstraintMapper::get_all_equation_vars() const {
  std::vector<int> out;
  out.reserve(equations_.size());
  for (const auto& entry : equations_) out.push_back(entry.first);
  return out;
}

void ConstraintMapper::insert_var(int v) {
  auto pos = std::lower_bound(all_vars_.begin(), all_vars_.end(), v);
  if (pos == all_vars_.end() || *pos != v) all_vars_.insert(pos, v);
}

// Removes v and everything above it: from 2, 5, 9 with v = 5 only 2 remains. The cut relies on the
// sorted order that insert_var keeps.
void ConstraintMapper::remove_vars_upto(int v) {
  all_vars_.erase(std::lower_bound(all_vars_.begin(), all_vars_.end(), v), all_vars_.end());
}

void ConstraintMapper::clear_cache() {
  equation_constraints_.clear();
  constraint_vars_.clear();
  equations_.clear();
  rows_.clear();
}

}  // namespace zelk::la
