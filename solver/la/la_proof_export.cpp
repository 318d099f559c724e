#include "solver/la/la_proof_export.hpp"

#include <vector>

#include "solver/la/la_proof.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_eq.hpp"

namespace zelk::la {

namespace {

constexpr const char* kHyp = "la-hyp";
constexpr const char* kHypEq = "la-hyp-eq";
constexpr const char* kComb = "la-comb";
constexpr const char* kNeq = "la-neq";
constexpr const char* kSplitEq = "la-spliteq";
constexpr const char* kUnit = "la-unit";
constexpr const char* kBranch = "la-branch-and-bound";
constexpr const char* kBranchLemma = "la-branch-and-bound-lemma";
constexpr const char* kDioph = "la-dioph";
constexpr const char* kTight = "la-tight";

// The branch-and-bound flag and literal map describe one export only: the
// integer solver hands the indices of branch constraints out again once a
// search is over, so a literal kept past the export could later answer for
// an unrelated constraint. Cleared on every way out, errors included.
class BranchScope {
 public:
  BranchScope(bool& flag, hsh::HashMap<int, TheoryLit>& lits, bool on) : flag_(flag), lits_(lits) {
    flag_ = on;
  }
  ~BranchScope() {
    flag_ = false;
    lits_.clear();
  }
  BranchScope(const BranchScope&) = delete;
  BranchScope& operator=(const BranchScope&) = delete;

 private:
  bool& flag_;
  hsh::HashMap<int, TheoryLit>& lits_;
};

}  // namespace

ProofExporter::ProofExporter(TermManager* tm, const LinearTermMapper* mapper,
                             const hsh::HashMap<int, TheoryEq*>* teqs)
    : tm_(tm), mapper_(mapper), teqs_(teqs) {}

TheoryLit ProofExporter::to_lit(int c) const {
  if (bb_flag_) {
    auto it = bb_lits_.find(c);
    if (it != bb_lits_.end()) return it->second;
  }
  if (c < 0) return tlit_Undef;
  const TheoryLit lit = mapper_->constraint_to_lit(c);
  if (!lit.is_undef()) return lit;
  auto eq = teqs_->find(c);
  if (eq == teqs_->end()) return tlit_Undef;
  return TheoryLit(make_interface_equality(tm_, eq->second->lhs, eq->second->rhs));
}

void ProofExporter::map_laz_bb_tlit(int c, const LinearTerm& lt) {
  TheoryLit& slot = bb_lits_[c];
  slot = tlit_Undef;
  if (lt.relation != LinearTerm::LE && lt.relation != LinearTerm::GE) return;
  const Term_* sum = tm_->make_number(0);
  for (const Equation::VarCoeff& e : lt.equation) {
    const Term_* x = mapper_->term(e.var);
    // A variable of the search's own (a reduced coordinate) has no term: the
    // branch cannot be stated, and its index stays unknown.
    if (x == nullptr) return;
    const Term_* summand = e.coeff == 1 ? x : tm_->make_times(tm_->make_number(e.coeff), x);
    sum = tm_->make_plus(sum, summand);
  }
  const Term_* k = tm_->make_number(lt.constant);
  slot = TheoryLit(lt.relation == LinearTerm::LE ? tm_->make_leq(sum, k) : tm_->make_leq(k, sum));
}

// Post-order with an explicit stack, like the proof manager's own walk: a
// node stays on the stack until its premises have records, and the manager's
// cache gives a node reached twice one record.
ExternalProof* ProofExporter::get_external_proof(ProofManager* pm, proof::Proof* p) {
  BranchScope scope(bb_flag_, bb_lits_, dynamic_cast<laz::LaZInternalBBProof*>(p) != nullptr);
  bool failed = false;
  auto num = [&](const QNumber& q) { return pm->get_term_proof(tm_->make_number(q)); };
  auto leaf = [&](TheoryLit l) {
    return pm->get_term_proof(l.sign() ? tm_->make_not(l.atom()) : l.atom());
  };
  auto lit = [&](int c) -> ExternalProof* {
    const TheoryLit l = to_lit(c);
    if (l.is_undef()) {
      failed = true;
      return nullptr;
    }
    return leaf(l);
  };
  std::vector<proof::Proof*> stack{p};
  std::vector<ExternalProof*> children;
  // Pushes the premises that have no record yet; false when one is null.
  auto missing = [&](proof::Proof* a, proof::Proof* b, std::size_t* pushed) {
    *pushed = 0;
    for (proof::Proof* q : {a, b}) {
      if (q == nullptr) return false;
    }
    // The first premise goes on top, so it is converted first.
    for (proof::Proof* q : {b, a}) {
      if (pm->find_in_cache(q) == nullptr) {
        stack.push_back(q);
        ++*pushed;
      }
    }
    return true;
  };
  auto finish = [&](proof::Proof* n, const char* rule) {
    stack.pop_back();
    if (failed) return;
    pm->store_in_cache(n, pm->new_ExternalProof(rule, children.size(), children.data()));
  };
  while (!stack.empty() && !failed) {
    proof::Proof* n = stack.back();
    if (n == nullptr) return nullptr;
    if (pm->find_in_cache(n) != nullptr) {
      stack.pop_back();
      continue;
    }
    children.clear();
    std::size_t pushed = 0;
    if (auto* hyp = dynamic_cast<LaHyp*>(n)) {
      if (hyp->side != 0) children.push_back(num(QNumber(hyp->side)));
      children.push_back(lit(hyp->constraint));
      finish(n, hyp->side == 0 ? kHyp : kHypEq);
    } else if (auto* comb = dynamic_cast<LaComb*>(n)) {
      if (!missing(comb->proof1, comb->proof2, &pushed)) return nullptr;
      if (pushed != 0) continue;
      children = {num(comb->factor1()), pm->find_in_cache(comb->proof1), num(comb->factor2()),
                  pm->find_in_cache(comb->proof2)};
      finish(n, kComb);
    } else if (auto* imp = dynamic_cast<LaCombImp*>(n)) {
      if (imp->reason == nullptr) return nullptr;
      if (pm->find_in_cache(imp->reason) == nullptr) {
        stack.push_back(imp->reason);
        continue;
      }
      const TheoryLit implied = to_lit(imp->constraint);
      if (implied.is_undef()) return nullptr;
      // The implied bound enters as the hypothesis of its negation, which
      // the reason refutes; each implication gets a hypothesis of its own.
      ExternalProof* negated[2] = {nullptr, leaf(~implied)};
      if (imp->side != 0) negated[0] = num(QNumber(-imp->side));
      ExternalProof* h = imp->side == 0 ? pm->new_ExternalProof(kHyp, 1, negated + 1)
                                        : pm->new_ExternalProof(kHypEq, 2, negated);
      children = {num(QNumber(1)), h, num(QNumber(1)), pm->find_in_cache(imp->reason)};
      finish(n, kComb);
    } else if (auto* neq = dynamic_cast<LaNeq*>(n)) {
      if (!missing(neq->proof1, neq->proof2, &pushed)) return nullptr;
      if (pushed != 0) continue;
      children = {lit(neq->constraint), pm->find_in_cache(neq->proof1),
                  pm->find_in_cache(neq->proof2)};
      finish(n, kNeq);
    } else if (auto* split = dynamic_cast<LaEqSplitLemma*>(n)) {
      children = {pm->get_term_proof(split->eq_atom), pm->get_term_proof(split->leq_atom1),
                  pm->get_term_proof(split->leq_atom2)};
      finish(n, kSplitEq);
    } else if (auto* unit = dynamic_cast<LaUnitLemma*>(n)) {
      if (unit->literal.is_undef()) return nullptr;
      children.push_back(leaf(unit->literal));
      finish(n, kUnit);
    } else if (auto* bb = dynamic_cast<laz::LaZInternalBBProof*>(n)) {
      // The branches are registered on every visit, not only while premises
      // are pending: a node whose premises were exported by an earlier
      // request needs its branch literals all the same.
      map_laz_bb_tlit(bb->first_constraint, bb->first_term);
      map_laz_bb_tlit(bb->second_constraint, bb->second_term);
      if (!missing(bb->first_proof, bb->second_proof, &pushed)) return nullptr;
      if (pushed != 0) continue;
      children = {lit(bb->first_constraint), pm->find_in_cache(bb->first_proof),
                  lit(bb->second_constraint), pm->find_in_cache(bb->second_proof)};
      finish(n, kBranch);
    } else if (auto* lemma = dynamic_cast<laz::LaZBBLemma*>(n)) {
      if (lemma->lit1.is_undef() || lemma->lit2.is_undef()) return nullptr;
      children = {leaf(lemma->lit1), leaf(lemma->lit2)};
      if (!lemma->lit3.is_undef()) children.push_back(leaf(lemma->lit3));
      finish(n, kBranchLemma);
    } else if (auto* dioph = dynamic_cast<laz::LaZEqSubProof*>(n)) {
      if (dioph->sources.size() != dioph->multipliers.size()) return nullptr;
      for (std::size_t i = 0; i < dioph->sources.size(); ++i) {
        children.push_back(num(dioph->multipliers[i]));
        children.push_back(lit(dioph->sources[i]));
      }
      finish(n, kDioph);
    } else if (auto* tight = dynamic_cast<laz::LaZTighteningProof*>(n)) {
      // The equalities come with their multipliers; the constraint that was
      // tightened, last, has none and closes the record as a lone literal.
      // A node whose counts do not fit that shape states nothing checkable.
      const std::size_t m = tight->multipliers.size();
      if (tight->sources.size() != m + 1) return nullptr;
      children.push_back(num(tight->divisor));
      for (std::size_t i = 0; i < m; ++i) {
        children.push_back(num(tight->multipliers[i]));
        children.push_back(lit(tight->sources[i]));
      }
      children.push_back(lit(tight->sources[m]));
      finish(n, kTight);
    } else {
      // Fake hypotheses of proof splitting and plain integer conflicts say
      // nothing a reader could replay.
      return nullptr;
    }
  }
  return failed ? nullptr : pm->find_in_cache(p);
}

}  // namespace zelk::la
