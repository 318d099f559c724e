#include "solver/refutations/proof_export.hpp"

#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

namespace {

constexpr const char* kClauseHyp = "clause-hyp";
constexpr const char* kResChain = "res-chain";
constexpr const char* kTheoryLemma = "theory-lemma";

}  // namespace

ProofExport::ProofExport(TermManager* tm, DpllSolver* dpll, TheoryManager* theories,
                         proof::Proof* root)
    : ProofManager(tm), dpll_(dpll), theory_manager_(theories), root_(root) {
  root_->keep();
}

// The root goes first, then (with the manager) the cache and the records.
ProofExport::~ProofExport() { root_->release(); }

ExternalProof* ProofExport::literal_leaf(std::int32_t lit) {
  const Term_* atom = dpll_->var_term(dpll::var(lit));
  if (atom == nullptr) return nullptr;
  return get_term_proof(dpll::sign(lit) ? get_term_manager()->make_not(atom) : atom);
}

void ProofExport::clause_leaves(const dpll::Clause& clause, std::vector<ExternalProof*>& out) {
  for (dpll::Lit l : clause) {
    if (ExternalProof* leaf = literal_leaf(l)) out.push_back(leaf);
  }
}

ExternalProof* ProofExport::get() {
  if (ExternalProof* done = find_in_cache(root_)) return done;
  return convert();
}

// Post-order over the proof DAG with an explicit stack: a chain stays on the
// stack until all its premises have records, and the cache makes a node
// reached from several parents yield one record.
ExternalProof* ProofExport::convert() {
  std::vector<proof::Proof*> stack{root_};
  std::vector<ExternalProof*> children;
  while (!stack.empty()) {
    proof::Proof* p = stack.back();
    if (find_in_cache(p) != nullptr) {
      stack.pop_back();
      continue;
    }
    children.clear();
    if (auto* hyp = dynamic_cast<dpll::proof::ClauseHyp*>(p)) {
      stack.pop_back();
      clause_leaves(hyp->clause(), children);
      store_in_cache(p, new_ExternalProof(kClauseHyp, children.size(), children.data()));
    } else if (auto* chain = dynamic_cast<dpll::proof::BooleanResolutionChain*>(p)) {
      // The engine never leaves a premise out; a chain without one could
      // only be exported as something it does not prove, so it is refused.
      if (chain->start() == nullptr) throw error("resolution chain without a start");
      const std::size_t mark = stack.size();
      if (find_in_cache(chain->start()) == nullptr) stack.push_back(chain->start());
      for (const auto& [pivot, premise] : chain->steps()) {
        if (premise == nullptr) throw error("resolution step without a premise");
        if (find_in_cache(premise) == nullptr) stack.push_back(premise);
      }
      if (stack.size() != mark) continue;
      stack.pop_back();
      children.push_back(find_in_cache(chain->start()));
      for (const auto& [pivot, premise] : chain->steps()) {
        // The pivot is named by its atom whatever its sign: the premises say
        // which side holds which literal.
        const Term_* atom = dpll_->var_term(dpll::var(pivot));
        // A pivot that stands for no term (a backtrack point, a label) has
        // no leaf to name it, and the step goes with it.
        if (atom == nullptr) continue;
        children.push_back(get_term_proof(atom));
        children.push_back(find_in_cache(premise));
      }
      store_in_cache(p, new_ExternalProof(kResChain, children.size(), children.data()));
    } else if (auto* lemma = dynamic_cast<dpll::proof::TheoryLemma*>(p)) {
      stack.pop_back();
      clause_leaves(lemma->clause(), children);
      // A lemma recorded without justification (or one its theory cannot
      // export) still states its clause.
      if (lemma->theory_proof() != nullptr && theory_manager_ != nullptr) {
        if (ExternalProof* why = theory_manager_->get_external_proof(this, lemma->theory_proof())) {
          children.push_back(why);
        }
      }
      store_in_cache(p, new_ExternalProof(kTheoryLemma, children.size(), children.data()));
    } else {
      throw error("proof node of no known kind in the refutation");
    }
  }
  return find_in_cache(root_);
}

}  // namespace zelk
