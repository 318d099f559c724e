#pragma once
// The exported form of a refutation: a DAG of plain records.
//
// A caller who asks for the proof of an unsatisfiable answer gets records
// instead of the solver's own proof nodes, so that nothing of the search's
// internals (clause arenas, SAT variables, theory-solver classes) leaks out.
// A record is either the leaf of a term or a rule application: a rule name
// and child records. The manager holds the records; the export of a
// refutation (ProofExport, refutations/proof_export.hpp) converts the SAT
// engine's layer and asks the theory manager, and through it the solver that
// made each theory clause, for the record of the lemma's justification;
// theory solvers build their records through the same manager under rule
// names of their own.
//
// Records are one block each, the children inline after the header. Every
// record gets the next identifier of its manager, so a child is always older
// than its parent. One proof node yields at most one record and one term at
// most one leaf (both through the manager's caches), which keeps the export
// linear in the size of the proof DAG and shares what the proof shares. The
// manager owns every record it made and frees them all at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;

namespace proof {
class Proof;
}

class ExternalProof {
 public:
  std::uint64_t get_id() const { return id_; }
  bool is_term() const { return (tag_ & 1u) != 0; }
  // Null for a rule record.
  const Term_* get_term() const {
    return is_term() ? reinterpret_cast<const Term_*>(tag_ & ~std::uintptr_t{1}) : nullptr;
  }
  // Null for a term leaf.
  const char* get_name() const { return is_term() ? nullptr : *name_slot(); }
  std::size_t get_arity() const { return is_term() ? 0 : static_cast<std::size_t>(tag_ >> 1); }
  // Null when `i` is not below the arity.
  ExternalProof* get_child(std::size_t i) const {
    return i < get_arity() ? children()[i] : nullptr;
  }

 private:
  friend class ProofManager;
  // A rule record's block goes on after the header with the name and then
  // the children, all pointer-sized.
  const char* const* name_slot() const { return reinterpret_cast<const char* const*>(this + 1); }
  const char** name_slot() { return reinterpret_cast<const char**>(this + 1); }
  ExternalProof* const* children() const {
    return reinterpret_cast<ExternalProof* const*>(reinterpret_cast<const char*>(this + 1) +
                                                   sizeof(const char*));
  }
  ExternalProof** children() {
    return reinterpret_cast<ExternalProof**>(reinterpret_cast<char*>(this + 1) +
                                             sizeof(const char*));
  }

  ExternalProof(std::uint64_t id, std::uintptr_t tag)
      : id_(id), tag_(tag) {}

  std::uint64_t id_;
  // A leaf: the term's address with the lowest bit set; a rule record: the
  // number of children shifted left by one.
  std::uintptr_t tag_;
};

class ProofManager {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  explicit ProofManager(TermManager* tm);
  ProofManager(const ProofManager&) = delete;
  ProofManager& operator=(const ProofManager&) = delete;
  // Every record made by this manager is invalid afterwards.
  virtual ~ProofManager();

  // A rule record; `name` is kept, not copied, so it must outlive the
  // manager (every producer passes a string constant).
  ExternalProof* new_ExternalProof(const char* name, std::size_t n, ExternalProof** children);
  // The leaf of `t`, made on its first request.
  ExternalProof* get_term_proof(const Term_* t);
  // The record made for a node, or null.
  ExternalProof* find_in_cache(proof::Proof* p) const;
  // Records `r` for `p` (which has none yet) and keeps `p` alive until the
  // manager goes.
  void store_in_cache(proof::Proof* p, ExternalProof* r);

  TermManager* get_term_manager() const { return term_manager_; }

 private:
  void reserve_record_slot();

  TermManager* term_manager_;
  std::uint64_t next_id_ = 1;
  hsh::HashMap<proof::Proof*, ExternalProof*> proof_cache_;
  hsh::HashMap<const Term_*, ExternalProof*> term_cache_;
  std::vector<ExternalProof*> records_;
};

}  // namespace zelk
