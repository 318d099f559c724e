/*
 * Gives up what a chain owns: its first proof, then each link's equality and the proof paired with
 * it.
 */
#include "solver/theory/theory_combination_chain.hpp"

#include "solver/dpll/dpllproof.hpp"
#include "solver/theory/theory_eq.hpp"

namespace zelk::proof {

TheoryCombinationChain::~TheoryCombinationChain() {
  zelk::proof::release(first_);
  for (auto& [eq, p] : chain_) {
    eq->destroy();
    zelk::proof::release(p);
  }
}

}  // namespace zelk::proof
