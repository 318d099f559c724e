#pragma once
// Interpolation of one lazy floating-point conflict.
//
// The conflict is a list of floating-point literals that are inconsistent
// together; the inner bit-vector proof is not used. Equality substitution
// is tried first when the mode asks for it (even modes); otherwise, or when
// it finds nothing, the literals are solved again by a fresh engine that
// decides floating point over intervals, with proofs on, and its interval
// interpolant is the answer.
#include <string>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;
class TerminationTest;

namespace itp {
class TheoryAtomClassifier;
}

namespace fp {

class FpBvProof;

class FpLazyBvInterpolator {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };
  // The proof-based systems, numbered as the interpolator numbers them.
  enum Algorithm { MCMILLAN = 0, SYMMETRIC = 1, INVERSE_MCMILLAN = 2 };

  FpLazyBvInterpolator(TermManager* tm, bool inline_equalities, Algorithm algorithm);
  // "theory.fp.interpolation_mode": even values inline equalities; 0 and 1
  // McMillan, 2 and 3 symmetric, 4 and 5 inverse McMillan.
  static FpLazyBvInterpolator from_mode(TermManager* tm, int mode);

  // The caller's stop request, heard by the interval re-solve (which also
  // has a budget of its own); null for none.
  void set_termination_test(const TerminationTest* t) { termination_ = t; }

  bool inline_equalities() const { return inline_equalities_; }
  Algorithm algorithm() const { return algorithm_; }

  const Term_* get_interpolant(itp::TheoryAtomClassifier* classifier, FpBvProof* proof);
  // Null when equality substitution finds nothing.
  const Term_* get_eq_interpolant(FpBvProof* proof);
  const Term_* get_interval_interpolant(FpBvProof* proof);
  // A conflict whose literals all lie on one side (common ones counting as
  // B, as substitution counts them) has a fixed interpolant: true when no
  // literal is A's (B's literals alone are inconsistent; substitution gives
  // true there too), false when none is B's. The interval engine would
  // first have to refute the literals again, and over a wide format that
  // can take millions of steps (a strict cycle creeps through every value).
  // Null for a conflict with literals of both sides, of no known side, or
  // with none at all.
  const Term_* get_one_sided_interpolant(itp::TheoryAtomClassifier* classifier,
                                         FpBvProof* proof) const;
  // The settings of the interval engine: proofs and interpolation on, the
  // interval mode, a propagation limit of 100 whatever the caller's, and
  // the engine's own variant of the algorithm.
  void interval_configuration(Configuration& config) const;

 private:
  TermManager* tm_;
  bool inline_equalities_;
  Algorithm algorithm_;
  itp::TheoryAtomClassifier* classifier_ = nullptr;
  const TerminationTest* termination_ = nullptr;
};

}  // namespace fp
}  // namespace zelk
