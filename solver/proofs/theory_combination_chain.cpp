/*
 * Tears down a combination chain, giving back both kinds of proof reference and destroying each
 * adopted equality.
 */
#include "solver/proofs/theory_combination_chain.hpp"

#include "solver/proofs/theory_proof.hpp"
#include "solver/terms/theory_eq.hpp"

namespace zelk::proof {

TheoryCombinationChain::~TheoryCombinationChain() {
  zelk::proof::release(first_);
  for (auto& [eq, p] : chain_) {
    eq->destroy();
    zelk::proof::release(p);
  }
}

}  // namespace zelk::proof
