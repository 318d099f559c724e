#pragma once
// The proof of a conflict or implication that rests on equalities other
// solvers propagated: the solver's own proof, then each exchanged equality
// with the proof of the solver that derived it, in the order they were used.
#include <utility>
#include <vector>

#include "solver/proofs/proof.hpp"

namespace zelk {

class TheoryEq;

namespace dpll::proof {
class TheoryProof;
}

namespace proof {

class TheoryCombinationChain : public Proof {
 public:
  // Adopts the caller's reference to `first`.
  explicit TheoryCombinationChain(dpll::proof::TheoryProof* first) : first_(first) {}
  ~TheoryCombinationChain() override;

  // Adopts `eq` and the caller's reference to `proof`.
  void add_to_chain(TheoryEq* eq, dpll::proof::TheoryProof* proof) {
    chain_.emplace_back(eq, proof);
  }

  dpll::proof::TheoryProof* first() const { return first_; }
  const std::vector<std::pair<TheoryEq*, dpll::proof::TheoryProof*>>& chain() const {
    return chain_;
  }

 private:
  dpll::proof::TheoryProof* first_;
  std::vector<std::pair<TheoryEq*, dpll::proof::TheoryProof*>> chain_;
};

}  // namespace proof
}  // namespace zelk
