#include "solver/proofs/externalproof.hpp"

#include <cstddef>
#include <new>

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

ProofManager::ProofManager(TermManager* tm, DpllSolver* dpll, TheoryManager* theories,
                           proof::Proof* root)
    : term_manager_(tm), dpll_(dpll), theory_manager_(theories), root_(root) {
  root_->keep();
}

ProofManager::~ProofManager() {
  root_->release();
  for (auto& entry : proof_cache_) entry.first->release();
  for (ExternalProof* r : records_) ::operator delete(r);
}

// The slot of a new record is made before its block, so that a failing
// allocation never leaves a block nobody frees; the list grows
// geometrically, as an exact reservation per record would copy it whole
// each time.
void ProofManager::reserve_record_slot() {
  if (records_.size() == records_.capacity()) records_.reserve(2 * records_.size() + 64);
}

ExternalProof* ProofManager::new_ExternalProof(const char* name, std::size_t n,
                                               ExternalProof** children) {
  // The header, the name and the children share one block.
  const std::size_t size = sizeof(ExternalProof) + sizeof(const char*) + n * sizeof(ExternalProof*);
  reserve_record_slot();
  void* block = ::operator new(size);
  auto* r = new (block) ExternalProof(next_id_++, static_cast<std::uintptr_t>(n) << 1);
  *r->name_slot() = name;
  for (std::size_t i = 0; i < n; ++i) r->children()[i] = children[i];
  records_.push_back(r);
  return r;
}

ExternalProof* ProofManager::get_term_proof(const Term_* t) {
  ExternalProof*& slot = term_cache_[t];
  if (slot != nullptr) return slot;
  reserve_record_slot();
  void* block = ::operator new(sizeof(ExternalProof));
  slot = new (block) ExternalProof(next_id_++, reinterpret_cast<std::uintptr_t>(t) | 1u);
  records_.push_back(slot);
  return slot;
}

ExternalProof* ProofManager::find_in_cache(proof::Proof* p) const {
  auto it = proof_cache_.find(p);
  return it == proof_cache_.end() ? nullptr : (*it).second;
}

void ProofManager::store_in_cache(proof::Proof* p, ExternalProof* r) {
  proof_cache_[p] = r;
  p->keep();
}

ExternalProof* ProofManager::literal_leaf(std::int32_t lit) {
  const Term_* atom = dpll_->var_term(dpll::var(lit));
  if (atom == nullptr) return nullptr;
  return get_term_proof(dpll::sign(lit) ? term_manager_->make_not(atom) : atom);
}

void ProofManager::clause_leaves(const dpll::Clause& clause, std::vector<ExternalProof*>& out) {
  for (dpll::Lit l : clause) {
    if (ExternalProof* leaf = literal_leaf(l)) out.push_back(leaf);
  }
}

ExternalProof* ProofManager::get() {
  if (ExternalProof* done = find_in_cache(root_)) return done;
  return convert();
}

// Post-order over the proof DAG with an explicit stack: a chain stays on the
// stack until all its premises have records, and the cache makes a node
// reached from several parents yield one record.
ExternalProof* ProofManager::convert() {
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
