#include "solver/proofs/externalproof.hpp"

#include <cstddef>
#include <new>

#include "solver/proofs/proof.hpp"

namespace zelk {

ProofManager::ProofManager(TermManager* tm) : term_manager_(tm) {}

ProofManager::~ProofManager() {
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

}  // namespace zelk
