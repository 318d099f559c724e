#pragma once
// Theory interpolants of non-linear lemmas.
//
// The non-linear lemmas are instances of multiplication and transcendental
// axioms over the atoms of one product or function application; their
// interpolant is trivial: true when every atom belongs to B, false when
// every atom belongs to A or is shared. A lemma that mixes A-local and
// B-local atoms has no such answer and is refused.
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class Term_;
class TermManager;

namespace itp {
class TheoryAtomClassifier;
}

namespace na {

class NaProof;

class Interpolator {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  explicit Interpolator(TermManager* mgr) : term_manager(mgr) {}

  const Term_* get_interpolant(itp::TheoryAtomClassifier* c, const NaProof* proof);
  // `lits` holds at least one literal.
  const Term_* get_trivial_interpolant(itp::TheoryAtomClassifier* c,
                                       const std::vector<TheoryLit>& lits);

 private:
  TermManager* term_manager;
};

}  // namespace na
}  // namespace zelk
