#pragma once
// Integer equations: the unit of the Diophantine system and of the integer
// solver.
//
// An integer equation is a linear equation of the simplex layer (sum of
// coefficient times variable, plus a constant, equals zero) with the few
// operations that elimination over the integers needs: substitution that
// carries the definition's constant along, linear combination, and a printed
// form. Variables of 0 and above are arithmetic variables; the Diophantine
// system uses the negative id -n as the tag of its input equation n, so that
// every equation carries, on its tags, the multipliers of the inputs it was
// built from. Unlike a simplex row, an equation of the Diophantine system
// may keep a term whose coefficient became zero (integer parts are written
// in place); the combination skips such terms and the printed form shows them.
//
// Fresh integer variables come through FreshVarProvider, which the integer
// solver implements over the term mapper's variable counter.

#include <iosfwd>
#include <string>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/la/la_equation.hpp"

namespace zelk::laz {

class Equation : public la::Equation {
 public:
  Equation() = default;
  explicit Equation(const la::Equation& e) : la::Equation(e) {}

  // Eliminates v, which occurs here, by its definition e (v has coefficient
  // -1 there); the constant gains c times e's constant, c being v's
  // coefficient here.
  Equation& substitute_var(int v, const Equation& e);
  // this + k * e.
  Equation& comb_with(const Equation& e, const QNumber& k);
  // k1 * this + k2 * e.
  Equation& comb_with(const QNumber& k1, const Equation& e, const QNumber& k2);
  // "-1*x-5 + 2*x3 + 7 = 0", "4 = 0", "EMPTY".
  std::string to_str() const { return la::Equation::to_str(true); }

  // The terms, for the Diophantine system's in-place writes.
  std::vector<VarCoeff>& terms() { return mutable_entries(); }
  // Removes the constant.
  void clear_const() {
    if (has_const()) add_const(get_const().neg());
  }
};

std::ostream& operator<<(std::ostream& out, const Equation& e);

// Source of fresh integer variables for the Diophantine systems.
class FreshVarProvider {
 public:
  virtual ~FreshVarProvider() = default;
  // A positive id that no constraint and no live fresh variable uses.
  virtual int new_var() = 0;
  // Gives back an id that new_var returned.
  virtual void free_var(int v) = 0;
};

}  // namespace zelk::laz
