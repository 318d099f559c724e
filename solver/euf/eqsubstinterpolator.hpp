#pragma once
// Interpolants of equality conflicts by substitution, without a proof.
//
// The equalities among one side's literals are merged in a private
// congruence closure whose representatives are numerals where a class has
// one, else common terms; that side's literals are rewritten by replacing
// non-common constants with their representatives. When everything left
// is common, the conjunction is implied by the side and is an interpolant
// (negated when the side is B). No answer (null) means the method does
// not apply.
#include <vector>

#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class TermManager;

namespace itp {

class TheoryAtomClassifier;

class EqSubstInterpolator {
 public:
  EqSubstInterpolator(TermManager* tm, TheoryAtomClassifier* c) : tm_(tm), classifier_(c) {}

  const Term_* get_interpolant(const std::vector<TheoryLit>& a_lits,
                               const std::vector<TheoryLit>& b_lits);
  const Term_* inline_equalities(const std::vector<TheoryLit>& lits);
  bool as_constant(const Term_* t) const;

 private:
  TermManager* tm_;
  TheoryAtomClassifier* classifier_;
};

}  // namespace itp
}  // namespace zelk
