// Export of the congruence closure's proof steps as records: a hypothesis
// names its atom, a transitivity step its chain, a congruence step the proof
// of each argument position, the two conflict steps their atoms and the
// equality they rest on.
#include <vector>

#include "solver/euf/euf_proof.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

constexpr const char* kEufHyp = "euf-hyp";
constexpr const char* kEufTrans = "euf-trans";
constexpr const char* kEufCongr = "euf-congr";
constexpr const char* kEufNeq = "euf-neq";
constexpr const char* kEufNumNeq = "euf-numneq";

}  // namespace

// Post-order with an explicit stack (a transitivity chain over a deep term is
// as deep as the term). A step kind without a rule, or a missing step where
// one is needed, ends the export: a record that left it out would claim a
// proof it does not hold. What was converted before stays in the cache.
ExternalProof* EufSolverInterface::get_external_proof(ProofManager* m, proof::Proof* p) {
  std::vector<proof::Proof*> stack{p};
  std::vector<ExternalProof*> children;
  bool pushed = false;
  bool stopped = false;
  // The record of a child step, or null after pushing it (or stopping).
  auto child = [&](euf::EqProof* s) -> ExternalProof* {
    if (s == nullptr) {
      stopped = true;
      return nullptr;
    }
    if (ExternalProof* r = m->find_in_cache(s)) return r;
    stack.push_back(s);
    pushed = true;
    return nullptr;
  };
  while (!stack.empty() && !stopped) {
    proof::Proof* top = stack.back();
    if (m->find_in_cache(top) != nullptr) {
      stack.pop_back();
      continue;
    }
    children.clear();
    pushed = false;
    const char* rule = nullptr;
    if (auto* hyp = dynamic_cast<euf::EqHyp*>(top)) {
      rule = kEufHyp;
      children.push_back(m->get_term_proof(hyp->get_atom()));
    } else if (auto* trans = dynamic_cast<euf::EqTrans*>(top)) {
      rule = kEufTrans;
      for (euf::EqProof* s : trans->get_steps()) children.push_back(child(s));
    } else if (auto* congr = dynamic_cast<euf::EqCongr*>(top)) {
      rule = kEufCongr;
      // A position whose two arguments are one term needs no proof.
      for (euf::EqProof* s : congr->get_args()) {
        children.push_back(s == nullptr ? m->get_term_proof(term_manager->true_term) : child(s));
      }
    } else if (auto* neq = dynamic_cast<euf::EqNeq*>(top)) {
      rule = kEufNeq;
      children.push_back(m->get_term_proof(neq->get_atom()));
      children.push_back(child(neq->get_proof()));
    } else if (auto* numneq = dynamic_cast<euf::EqNumericNeq*>(top)) {
      rule = kEufNumNeq;
      children.push_back(m->get_term_proof(numneq->get_left()));
      children.push_back(m->get_term_proof(numneq->get_right()));
      children.push_back(child(numneq->get_proof()));
    } else {
      stopped = true;
    }
    if (stopped || pushed) continue;
    stack.pop_back();
    m->store_in_cache(top, m->new_ExternalProof(rule, children.size(), children.data()));
  }
  return m->find_in_cache(p);
}

}  // namespace zelk
