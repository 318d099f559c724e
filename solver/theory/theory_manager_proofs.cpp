// Export of theory justifications: a theory-combination chain is the
// manager's own node, anything else belongs to the solver that made it.
#include <vector>

#include "solver/proofs/externalproof.hpp"
#include "solver/proofs/theory_combination_chain.hpp"
#include "solver/proofs/theory_proof.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/theory_eq.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

namespace {

constexpr const char* kNelsonOppen = "nelson-oppen";

}  // namespace

// Chains nest (a pair's proof may rest on equalities of a third solver), so
// the walk keeps its own stack instead of recursing. A chain's record is
// stored in the manager's cache like every other node's: a chain that
// justifies two lemmas then yields one shared record, and one proof node
// never yields two records. A chain one of whose parts cannot be exported
// exports as nothing, since a record without it would claim less than the
// chain proves.
ExternalProof* TheoryManager::get_external_proof(ProofManager* pm,
                                                 dpll::proof::TheoryProof* proof) {
  // Result per theory-proof node met in this call; null: nothing to export.
  hsh::HashMap<dpll::proof::TheoryProof*, ExternalProof*> done;
  std::vector<dpll::proof::TheoryProof*> stack{proof};
  std::vector<ExternalProof*> children;
  while (!stack.empty()) {
    dpll::proof::TheoryProof* tp = stack.back();
    if (done.find(tp) != done.end()) {
      stack.pop_back();
      continue;
    }
    zelk::proof::Proof* inner = tp->inner();
    auto* chain = dynamic_cast<zelk::proof::TheoryCombinationChain*>(inner);
    if (inner == nullptr || pm->find_in_cache(inner) != nullptr || chain == nullptr) {
      stack.pop_back();
      ExternalProof* r = inner == nullptr ? nullptr : pm->find_in_cache(inner);
      if (r == nullptr && inner != nullptr && chain == nullptr && tp->solver() != nullptr) {
        r = tp->solver()->get_external_proof(pm, inner);
      }
      done[tp] = r;
      continue;
    }
    // The parts first; a missing part makes the whole chain null.
    const std::size_t mark = stack.size();
    bool missing = chain->first() == nullptr;
    auto visit = [&](dpll::proof::TheoryProof* part) {
      if (part == nullptr) {
        missing = true;
      } else if (done.find(part) == done.end()) {
        stack.push_back(part);
      }
    };
    visit(chain->first());
    for (const auto& [eq, q] : chain->chain()) visit(q);
    if (!missing && stack.size() != mark) continue;
    stack.resize(mark - 1);
    if (!missing) {
      missing = done[chain->first()] == nullptr;
      for (const auto& [eq, q] : chain->chain()) missing = missing || done[q] == nullptr;
    }
    if (missing) {
      done[tp] = nullptr;
      continue;
    }
    children.clear();
    children.push_back(done[chain->first()]);
    for (const auto& [eq, q] : chain->chain()) {
      children.push_back(
          pm->get_term_proof(make_interface_equality(term_manager_, eq->lhs, eq->rhs)));
      children.push_back(done[q]);
    }
    ExternalProof* r = pm->new_ExternalProof(kNelsonOppen, children.size(), children.data());
    pm->store_in_cache(inner, r);
    done[tp] = r;
  }
  return done[proof];
}

// A lemma's theory interpolant comes from the solver that made it. A
// combination chain would need its equalities split between the sides,
// which is not done yet: it is refused rather than answered wrongly.
const Term_* TheoryManager::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                   dpll::proof::TheoryProof* proof) {
  zelk::proof::Proof* inner = proof != nullptr ? proof->inner() : nullptr;
  if (inner == nullptr || proof->solver() == nullptr)
    throw error("theory lemma without a justification: no interpolant");
  if (dynamic_cast<zelk::proof::TheoryCombinationChain*>(inner) != nullptr)
    throw error("interpolation of theory-combination chains is not supported");
  return proof->solver()->get_theory_interpolant(c, inner);
}

}  // namespace zelk
