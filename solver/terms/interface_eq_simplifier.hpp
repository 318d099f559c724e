#pragma once
// The atoms of equalities exchanged between theories.
//
// Every solver that builds the atom of an equality for theory combination
// goes through make_interface_equality, so that one pair of terms always
// gives one atom whatever order the caller names them in. The atom is built
// with a minimal simplifier in place of the standard one: it folds identical
// sides to true and two numerals to true or false, orients the sides (a
// numeral to the right of an uninterpreted term, otherwise the smaller term id
// to the left) and rewrites nothing else, so the atom stays the plain
// equality of the two terms.

#include <vector>

#include "solver/terms/term_simplifier.hpp"

namespace zelk {

class TermManager;

class InterfaceEqSimplifier : public TermSimplifier {
 public:
  explicit InterfaceEqSimplifier(TermManager* tm) : manager_(tm) {}
  const Term_* operator()(const Symbol* s, const std::vector<const Term_*>& args) override;

 private:
  TermManager* manager_;
};

// The equality atom of `a` and `b` (or the true or false term).
const Term_* make_interface_equality(TermManager* tm, const Term_* a, const Term_* b);

}  // namespace zelk
