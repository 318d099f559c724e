#pragma once
// The export of the SAT engine's refutation as proof records.
//
// The export converts the SAT engine's layer itself ("clause-hyp" for an
// input clause, "res-chain" for a resolution chain, "theory-lemma" for a
// theory clause) and asks the theory manager, and through it the solver that
// made each theory clause, for the record of the lemma's justification. It
// is the manager of the records it makes (externalproof.hpp), and the theory
// solvers build their records through it as through any manager.
#include <cstdint>
#include <vector>

#include "solver/proofs/externalproof.hpp"

namespace zelk {

class DpllSolver;
class TheoryManager;

namespace dpll {
class Clause;
}

class ProofExport : public ProofManager {
 public:
  // Takes one reference on `root`.
  ProofExport(TermManager* tm, DpllSolver* dpll, TheoryManager* theories, proof::Proof* root);
  ~ProofExport() override;

  // The record of the root; the first call converts the whole proof.
  ExternalProof* get();

 private:
  ExternalProof* convert();
  // The leaf of a SAT literal, or null when its variable stands for no atom.
  ExternalProof* literal_leaf(std::int32_t lit);
  void clause_leaves(const dpll::Clause& clause, std::vector<ExternalProof*>& out);

  DpllSolver* dpll_;
  TheoryManager* theory_manager_;
  proof::Proof* root_;
};

}  // namespace zelk
