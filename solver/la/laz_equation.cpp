/*
 * Substitution and linear combination for integer equations; both combinations end in one merge
 * that relies on term lists sorted by variable and keeps them so.
 */
#include "solver/la/laz_equation.hpp"

#include <ostream>

namespace zelk::laz {

Equation& Equation::substitute_var(int v, const Equation& e) {
  // Read first, since the base call eliminates v: for 3v + 1 and a definition with constant 2, c
  // is 3 and the constant becomes 7.
  QNumber c = get_coeff(v);
  la::Equation::substitute_var(v, e);
  if (e.has_const()) {
    c *= e.get_const();
    add_const(c);
  }
  return *this;
}

Equation& Equation::comb_with(const Equation& e, const QNumber& k) {
  Equation sum(e);
  sum.mult(k);
  // One merge of two sorted lists; the copy's own zero terms stay.
  std::vector<VarCoeff> merged;
  const std::vector<VarCoeff>& mine = entries();
  std::vector<VarCoeff>& theirs = sum.terms();
  merged.reserve(mine.size() + theirs.size());
  auto a = mine.begin(), ae = mine.end();
  auto b = theirs.begin(), be = theirs.end();
  while (a != ae || b != be) {
    if (a != ae && a->coeff.sign() == 0) {
      ++a;
    } else if (b == be || (a != ae && a->var < b->var)) {
      merged.push_back(*a++);
    } else if (a == ae || b->var < a->var) {
      merged.push_back(std::move(*b++));
    } else {
      // x1 + 2*x2 plus 2 * (x1 - x2) gives 3*x1; x2 cancels and is dropped.
      b->coeff += a->coeff;
      if (b->coeff.sign() != 0) merged.push_back(std::move(*b));
      ++a;
      ++b;
    }
  }
  theirs.swap(merged);
  // The merge covers variable terms only, so this equation's constant joins separately.
  if (has_const()) sum.add_const(get_const());
  *this = std::move(sum);
  return *this;
}

Equation& Equation::comb_with(const QNumber& k1, const Equation& e, const QNumber& k2) {
  mult(k1);
  return comb_with(e, k2);
}

std::ostream& operator<<(std::ostream& out, const Equation& e) { return out << e.to_str(); }

}  // namespace zelk::laz
