// The interval solver's refutations as export records.
//
// A record names the node's rule and lists, as leaves, the Boolean literals
// it speaks about: a bound literal becomes the atom its to_lit gives (so an
// outside reader needs no bound order of its own), a plain theory literal
// its atom, negated literals the negated atom. A resolution chain lists its
// first proof, then per step the pivot's leaf and the step's proof, so a
// reader can replay it: the clause so far holds the pivot's complement, the
// step's clause the pivot.
//
// The walk keeps its own stack, so chains as deep as the search makes them
// need no recursion; every node is converted once through the export's
// cache, which also shares hypotheses and lemmas between conflicts.
#include <vector>

#include "solver/fp/fp_acdcl_solver.hpp"
#include "solver/fp/fp_interval_proof.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::fp {

namespace {

ExternalProof* interval_literal_leaf(ProofManager* pm, TermManager* tm, TheoryLit l) {
  return pm->get_term_proof(l.sign() ? tm->make_not(l.atom()) : l.atom());
}

// Pushes `sub` when it has no record yet; answers whether it did.
bool push_unexported(ProofManager* pm, std::vector<proof::Proof*>& stack, proof::Proof* sub) {
  if (sub != nullptr && pm->find_in_cache(sub) != nullptr) return false;
  stack.push_back(sub);
  return true;
}

}  // namespace

ExternalProof* FpAcdclSolver::get_external_proof(ProofManager* pm, proof::Proof* p) {
  std::vector<proof::Proof*> stack{p};
  std::vector<ExternalProof*> children;
  while (!stack.empty()) {
    proof::Proof* top = stack.back();
    // Nothing to convert it by: the export of this proof ends here, and the
    // lemma it justifies keeps only its literals.
    if (top == nullptr) break;
    if (pm->find_in_cache(top) != nullptr) {
      stack.pop_back();
      continue;
    }
    children.clear();
    const char* rule = nullptr;
    if (auto* h = dynamic_cast<FpIntervalHyp*>(top)) {
      children.push_back(interval_literal_leaf(pm, term_manager, h->lit));
      rule = "fp-hyp";
    } else if (auto* l = dynamic_cast<FpIntervalLemma*>(top)) {
      for (const FpBoundLit& b : l->lits) {
        children.push_back(interval_literal_leaf(pm, term_manager, b.to_lit(term_manager)));
      }
      rule = "fp-icp-lemma";
    } else if (auto* r = dynamic_cast<FpIntervalRes*>(top)) {
      bool pending = push_unexported(pm, stack, r->first);
      for (const FpIntervalRes::Step& s : r->steps) pending |= push_unexported(pm, stack, s.second);
      if (pending) continue;
      children.push_back(pm->find_in_cache(r->first));
      for (const FpIntervalRes::Step& s : r->steps) {
        children.push_back(interval_literal_leaf(pm, term_manager, s.first.to_lit(term_manager)));
        children.push_back(pm->find_in_cache(s.second));
      }
      rule = "fp-acdcl-res";
    } else if (auto* rl = dynamic_cast<FpRoundingLemma*>(top)) {
      children.push_back(pm->get_term_proof(rl->var));
      rule = "fp-rounding-lemma";
    } else if (auto* sr = dynamic_cast<FpIntervalSymbolicRounding*>(top)) {
      if (push_unexported(pm, stack, sr->proof)) continue;
      children.push_back(pm->find_in_cache(sr->proof));
      for (const Term_* a : sr->atoms) children.push_back(pm->get_term_proof(a));
      rule = "fp-rounding-proof";
    } else if (dynamic_cast<FpRoundingEqProof*>(top) != nullptr) {
      rule = "fp-rounding-eqproof";
    } else {
      break;
    }
    ExternalProof* record = pm->new_ExternalProof(rule, children.size(), children.data());
    pm->store_in_cache(top, record);
    stack.pop_back();
  }
  return p != nullptr ? pm->find_in_cache(p) : nullptr;
}

}  // namespace zelk::fp
