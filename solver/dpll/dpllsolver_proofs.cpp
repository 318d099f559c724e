// Resolution proofs of the SAT engine: the table of clause proofs, the
// proofs of assumptions, and the proof of a root-level contradiction.
#include <ostream>

#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/proof_simplifier.hpp"

namespace zelk {

using namespace dpll;

// Records why clauses hold and assembles the refutation from those records. Proofs sit in a table
// keyed by clause id, and the table owns one reference to each. For a root-level conflict the
// builder walks the trail backwards, resolves with the reasons it meets, and leaves the chain as
// the current refutation. That chain keeps its own references, so table entries can be deleted
// afterwards.
void DpllSolver::store_hyp_proof(CRef c) {
  arena_->keep(c);
  zelk::proof::Proof*& slot = clause_proofs_[(*arena_)[c].id()];
  // A proof stored before under the same id is let go, not leaked.
  zelk::proof::release(slot);
  slot = new dpll::proof::ClauseHyp(arena_, c);
}

// Takes over the caller's reference to p and lets go of any proof stored under the same id.
void DpllSolver::store_proof(CRef c, zelk::proof::Proof* p) {
  zelk::proof::Proof*& slot = clause_proofs_[(*arena_)[c].id()];
  zelk::proof::release(slot);
  slot = p;
}

// The result is only lent: a caller that stores it must call keep, as the chain builder does. Null
// means no proof is recorded.
zelk::proof::Proof* DpllSolver::get_proof_of(CRef c) const {
  auto it = clause_proofs_.find((*arena_)[c].id());
  return it == clause_proofs_.end() ? nullptr : it->second;
}

void DpllSolver::delete_proof(CRef c) {
  std::int32_t id = (*arena_)[c].id();
  auto it = clause_proofs_.find(id);
  if (it == clause_proofs_.end()) return;
  zelk::proof::Proof* p = it->second;
  clause_proofs_.erase(id);
  zelk::proof::release(p);
}

// Makes l a unit clause with a proof of its own and enters it as the reason, so resolution can
// treat an assumed literal like an implied one.
void DpllSolver::create_assumption_proof(Lit l) {
  CRef c = make_clause(&l, 1, false, false);
  proof_units_.push_back(c);
  arena_->keep(c);
  store_proof(c, new dpll::proof::AssumptionHyp(arena_, c));
  vardata_[dpll::var(l)].reason = c;
}

void DpllSolver::build_toplevel_conflict_proof(CRef confl) {
  std::vector<Lit> made_units;
  if (proof_logging_) {
    for (Lit b : bt_lits_) {
      int v = dpll::var(b);
      if (vardata_[v].reason == CRef_Undef) {
        create_assumption_proof(b);
        made_units.push_back(b);
      }
    }
  } else if (!config_->store_tlemmas) {
    // With stored theory lemmas the walk still runs without a chain, because it turns lazy theory
    // reasons into clauses.
    return;
  }
  dpll::proof::BooleanResolutionChain* chain = nullptr;
  if (proof_logging_) {
    zelk::proof::Proof* start = get_proof_of(confl);
    if (start != nullptr) start->keep();
    chain = new dpll::proof::BooleanResolutionChain(start);
  }
  std::vector<std::uint8_t> mark(assigns_.size(), 0);
  for (Lit l : (*arena_)[confl]) mark[dpll::var(l)] = 1;
  // Going backwards, a variable is reached after everything it helped to imply, so one visit is
  // enough. For the conflict (~a ~b) and b implied by (b ~a), b is resolved first and marks a,
  // which then comes up once.
  for (std::size_t i = trail_.size(); i-- > 0;) {
    Lit p = trail_[i];
    int v = dpll::var(p);
    if (!mark[v]) continue;
    mark[v] = 0;
    CRef r = vardata_[v].reason;
    if (r == lazy_reason_) {
      r = get_theory_reason(p, true);
      vardata_[v].reason = r;
    }
    if (r == CRef_Undef) continue;
    if (chain != nullptr) {
      zelk::proof::Proof* rp = get_proof_of(r);
      if (rp != nullptr) rp->keep();
      chain->add_to_chain(p, rp);
    }
    Clause& c = (*arena_)[r];
    // The loop below skips the first literal as the implied one, so a binary reason may need its
    // literals swapped.
    if (c.size() == 2 && dpll::var(c[0]) != v) std::swap(c[0], c[1]);
    for (std::uint32_t k = 1; k < c.size(); ++k) mark[dpll::var(c[k])] = 1;
  }
  if (chain == nullptr) return;
  zelk::proof::release(unsat_proof_);
  proof_simplified_ = false;
  unsat_proof_ = chain;
  // The temporary units were pushed last, so undoing them in reverse takes exactly these off the
  // end of proof_units_.
  for (std::size_t k = made_units.size(); k-- > 0;) {
    int v = dpll::var(made_units[k]);
    vardata_[v].reason = CRef_Undef;
    CRef c = proof_units_.back();
    proof_units_.pop_back();
    delete_proof(c);
    arena_->release(c);
  }
}

// Turns the literal into a unit clause and refutes that. With proofs the clause stays in
// proof_units_; otherwise it is released at once.
void DpllSolver::build_toplevel_conflict_proof(Lit l) {
  CRef c = make_clause(&l, 1, false, false);
  if (proof_logging_) {
    proof_units_.push_back(c);
    arena_->keep(c);
    store_proof(c, new dpll::proof::AssumptionHyp(arena_, c));
    build_toplevel_conflict_proof(c);
  } else {
    build_toplevel_conflict_proof(c);
    arena_->release(c);
  }
}

zelk::proof::Proof* DpllSolver::get_unsat_proof() {
  // The refutation is compressed once, on the first request, so every
  // reader (cores, export, interpolation) sees the same proof. A failure
  // leaves the recorded proof in place.
  if (unsat_proof_ != nullptr && config_->proof_simplification && !proof_simplified_) {
    zelk::proof::ProofSimplifier simplifier;
    zelk::proof::Proof* simplified = simplifier.simplify(unsat_proof_);
    unsat_proof_->release();
    unsat_proof_ = simplified;
    proof_simplified_ = true;
  }
  return unsat_proof_;
}

void DpllSolver::print_proof(std::ostream& out) const {
  out << (unsat_proof_ != nullptr ? "TODO" : "ERROR, NO UNSAT PROOF!") << '\n';
  out.flush();
}

}  // namespace zelk
