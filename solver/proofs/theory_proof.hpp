#pragma once
// The theory part of a theory clause: the solver that made it and the
// solver's own proof. Theory solvers build these for the SAT engine's proof
// of a theory clause and for combination chains, so the type sits below both.
#include "solver/proofs/proof.hpp"

namespace zelk {
class TheorySolver;
}

namespace zelk::dpll::proof {

// One reference to the solver's own proof, which may be null.
class TheoryProof : public zelk::proof::Proof {
 public:
  TheoryProof(TheorySolver* solver, zelk::proof::Proof* inner) : solver_(solver), inner_(inner) {}
  ~TheoryProof() override { zelk::proof::release(inner_); }
  TheorySolver* solver() const { return solver_; }
  zelk::proof::Proof* inner() const { return inner_; }

 private:
  TheorySolver* solver_;
  zelk::proof::Proof* inner_;
};

}  // namespace zelk::dpll::proof
