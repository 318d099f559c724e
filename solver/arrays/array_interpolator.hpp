#pragma once
// Theory interpolants of array lemmas.
//
// Array lemmas are short axiom instances, so no array reasoning is redone
// here: the interpolant of a lemma follows from the colours of its atoms
// (true when all belong to B, false when all belong to A or are shared) or,
// when A-local and B-local atoms meet, from equality substitution over the
// lemma's conflict split into an A list and a B list. Extensionality lemmas
// introduce a fresh index no colour can hold, so they are refused.
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class Term_;
class TermManager;

namespace arr {

class LemmaProof;

class Interpolator {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, false) {}
  };

  explicit Interpolator(TermManager* mgr) : mgr_(mgr) {}
  virtual ~Interpolator() = default;

  const Term_* get_interpolant(itp::TheoryAtomClassifier* c, const LemmaProof* proof);
  // A lemma given as its clause (at least one literal).
  const Term_* get_trivial_interpolant(itp::TheoryAtomClassifier* c,
                                       const std::vector<TheoryLit>& clause);
  // A lemma given as one or two atoms; `atom2` may be null.
  const Term_* get_trivial_interpolant(itp::TheoryAtomClassifier* c, const Term_* atom1,
                                       const Term_* atom2);

 protected:
  // The colour of one atom; the classifier's answer (tests colour by hand).
  virtual itp::TheoryAtomClassifier::status status_of(itp::TheoryAtomClassifier* c,
                                                      const Term_* atom) const;

 private:
  TermManager* mgr_;
};

}  // namespace arr
}  // namespace zelk
