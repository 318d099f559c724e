// The C functions over the refutation proof of the last decision and the
// stored theory lemmas.
#include <memory>
#include <unordered_map>

#include "solver/api/capi_internal.hpp"
#include "solver/api/opt_environment.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/refutations/proof_export.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace {

// The record behind a proof manager handle: the export, and the handles of
// its records given out so far, one for each record, which die with the
// manager.
struct ProofManagerRecord {
  ProofManagerRecord() = default;
  ProofManagerRecord(const ProofManagerRecord&) = delete;
  ProofManagerRecord& operator=(const ProofManagerRecord&) = delete;
  ~ProofManagerRecord() {
    for (const auto& entry : handles) forget_handle(entry.second, HandleKind::kProof);
  }

  // The handle of one of the export's records (null: the error record).
  zelk_proof handle_of(ExternalProof* r) {
    if (r == nullptr) return zelk_proof{nullptr};
    auto it = handles.find(r);
    if (it == handles.end()) {
      void* ticket = remember_handle(HandleKind::kProof, r, this);
      try {
        it = handles.emplace(r, ticket).first;
      } catch (...) {
        forget_handle(ticket, HandleKind::kProof);
        throw;
      }
    }
    return zelk_proof{it->second};
  }

  std::unique_ptr<ProofExport> manager;
  std::unordered_map<const ExternalProof*, void*> handles;
};

// Proof handles take no environment: the error handle and anything that is
// no live handle of the kind give the error value alone.
ExternalProof* record_of(zelk_proof p) {
  return object_or_null<ExternalProof>(p.impl, HandleKind::kProof);
}
ProofManagerRecord* manager_of(zelk_proof_manager m) {
  return object_or_null<ProofManagerRecord>(m.impl, HandleKind::kProofManager);
}

}  // namespace

extern "C" {

// The whole export is made here rather than on the first zelk_get_proof:
// it reads the SAT engine's table from variables to atoms, which a later
// pop or reset changes, and a failure then has an environment to report to.
zelk_proof_manager zelk_get_proof_manager(zelk_env env) {
  return with_env(env, zelk_proof_manager{nullptr}, [&](EnvRecord& record) {
    Environment& e = *record.environment;
    DpllSolver* engine = e.get_dpll();
    // Only an unsatisfiable last answer has a refutation: the engine may
    // still hold one of a check behind another answer (an optimisation's
    // bounds, refuted on the way to its optimum).
    proof::Proof* root =
        engine != nullptr && e.get_last_result() == 0 ? engine->get_unsat_proof() : nullptr;
    if (root == nullptr) {
      // Without proof generation there is never a proof, and nothing to
      // explain. With it, the search makes the proof of each refutation it
      // finds; preprocessing that reduces the assertions to false (top-level
      // propagation, for one) leaves the search nothing to refute.
      if (!e.get_config().proof_generation) return zelk_proof_manager{nullptr};
      e.check_certificates_kept(Environment::kProofCertificate);
      if (e.get_last_result() == 0 && e.get_unsat_depth() != -1) {
        throw error(
            "no proof: preprocessing found the assertions unsatisfiable before the search, "
            "which alone makes proofs");
      }
      throw error("no proof: the last decision did not find the assertions unsatisfiable");
    }
    auto made = std::make_unique<ProofManagerRecord>();
    made->manager =
        std::make_unique<ProofExport>(e.get_term_manager(), engine, e.get_theory_manager(), root);
    made->manager->get();
    zelk_proof_manager handle{remember_handle(HandleKind::kProofManager, made.get())};
    made.release();
    return handle;
  });
}

void zelk_destroy_proof_manager(zelk_proof_manager m) {
  delete static_cast<ProofManagerRecord*>(forget_handle(m.impl, HandleKind::kProofManager));
}

zelk_proof zelk_get_proof(zelk_proof_manager m) {
  ProofManagerRecord* record = manager_of(m);
  if (record == nullptr) return zelk_proof{nullptr};
  return guarded(nullptr, zelk_proof{nullptr},
                 [&] { return record->handle_of(record->manager->get()); });
}

size_t zelk_proof_id(zelk_proof p) {
  const ExternalProof* r = record_of(p);
  return r == nullptr ? 0 : static_cast<size_t>(r->get_id());
}

int zelk_proof_is_term(zelk_proof p) {
  const ExternalProof* r = record_of(p);
  return r != nullptr && r->is_term() ? 1 : 0;
}

zelk_term zelk_proof_get_term(zelk_proof p) {
  const ExternalProof* r = record_of(p);
  return r == nullptr ? zelk_term{nullptr} : term_handle(r->get_term());
}

const char* zelk_proof_get_name(zelk_proof p) {
  const ExternalProof* r = record_of(p);
  return r == nullptr ? nullptr : r->get_name();
}

size_t zelk_proof_get_arity(zelk_proof p) {
  const ExternalProof* r = record_of(p);
  return r == nullptr ? 0 : r->get_arity();
}

zelk_proof zelk_proof_get_child(zelk_proof p, size_t i) {
  const void* lender = nullptr;
  auto* r = static_cast<const ExternalProof*>(live_record(p.impl, HandleKind::kProof, &lender));
  if (r == nullptr) return zelk_proof{nullptr};
  auto* manager = static_cast<ProofManagerRecord*>(const_cast<void*>(lender));
  return guarded(nullptr, zelk_proof{nullptr}, [&] { return manager->handle_of(r->get_child(i)); });
}

zelk_term* zelk_get_theory_lemmas(zelk_env env, size_t* out_n) {
  return with_env(env, static_cast<zelk_term*>(nullptr), [&](EnvRecord& record) {
    count_out(out_n);
    opt::set_pareto_walks_aside(record.environment);
    record.environment->check_certificates_kept(Environment::kLemmasCertificate);
    return term_array(record.environment->theory_lemmas(), out_n);
  });
}

}  // extern "C"
