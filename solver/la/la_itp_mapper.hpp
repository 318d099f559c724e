#pragma once
// The translation between the arithmetic solver's integers (variables and
// constraint indexes) and terms and literals, as the arithmetic
// interpolator sees it.
//
// Interpolation meets terms and literals the solver never saw: the common
// term that splits an equality mixing both sides, and the equalities that
// tie the mixed sides to it. They get negative "fake" identifiers, counted
// down from -2, so they never collide with the solver's own (positive, 0
// meaning none). -1 is kept for the epsilon variable and the zero
// constraint 0 <= 0. The solver's constraint mapper numbers its defining
// equations in its own positive range, so none of its indexes is ever read
// as the zero constraint or as a fake one.

#include "solver/base/hashtable.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {
class Term_;
class TermManager;
class TheoryEq;
}  // namespace zelk

namespace zelk::la {

class LinearTermMapper;

class ItpLinearTermMapper {
 public:
  virtual ~ItpLinearTermMapper() = default;
  virtual LinearTerm linear_term(int constraint) = 0;
  virtual LinearTerm make_linear(TheoryLit lit) = 0;
  virtual int to_constraint(TheoryLit lit) = 0;
  virtual TheoryLit to_lit(int constraint) = 0;
  virtual const Term_* to_term(int variable) = 0;
  virtual int to_variable(const Term_* term, bool fake_too) = 0;
  virtual int new_fake_constraint(TheoryLit lit) = 0;
  virtual int get_fake_variable(const Term_* term) = 0;
  virtual int get_epsilon_var() const = 0;
  virtual int get_zero_constraint() const = 0;
};

class LaItpMapper : public ItpLinearTermMapper {
 public:
  LaItpMapper(TermManager* tm, LinearTermMapper* mapper, const hsh::HashMap<int, TheoryEq*>& teqs);
  ~LaItpMapper() override = default;
  LaItpMapper(const LaItpMapper&) = delete;
  LaItpMapper& operator=(const LaItpMapper&) = delete;

  // Throws Interpolator::error for an index nobody knows; fake indexes are
  // not served.
  LinearTerm linear_term(int constraint) override;
  LinearTerm make_linear(TheoryLit lit) override;
  // The solver's index, else the first fake constraint of the literal, else 0.
  int to_constraint(TheoryLit lit) override;
  // The undefined literal when unknown.
  TheoryLit to_lit(int constraint) override;
  // Null when unknown.
  const Term_* to_term(int variable) override;
  // Never creates a variable; 0 when unknown.
  int to_variable(const Term_* term, bool fake_too) override;
  int new_fake_constraint(TheoryLit lit) override;
  int get_fake_variable(const Term_* term) override;
  int get_epsilon_var() const override { return -1; }
  int get_zero_constraint() const override { return -1; }

 private:
  TermManager* tm_;
  LinearTermMapper* mapper_;
  const hsh::HashMap<int, TheoryEq*>& teqs_;
  int next_fake_constraint_ = -2;
  int next_fake_var_ = -2;
  hsh::HashMap<int, const Term_*> fake_var_terms_;
  hsh::HashMap<const Term_*, int> term_fake_vars_;
  hsh::HashMap<int, TheoryLit> fake_constraint_lits_;
  hsh::HashMap<TheoryLit, int> lit_fake_constraints_;
};

}  // namespace zelk::la
