// Export of theory justifications: a theory-combination chain is the
// manager's own node, anything else belongs to the solver that made it.
#include <algorithm>
#include <vector>

#include "solver/dpll/dpllsolver.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/proofs/theory_combination_chain.hpp"
#include "solver/proofs/theory_proof.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_eq.hpp"
#include "solver/theory/cardinality_checker.hpp"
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

// ---- Interpolation ------------------------------------------------------------

namespace {

// Releases the split proofs a chain interpolant made, newest first, on
// every way out.
struct HeldProofs {
  std::vector<dpll::proof::TheoryProof*> list;
  ~HeldProofs() {
    for (auto it = list.rbegin(); it != list.rend(); ++it) zelk::proof::release(*it);
  }
  void hold(std::pair<dpll::proof::TheoryProof*, dpll::proof::TheoryProof*> p) {
    if (p.first != nullptr) list.push_back(p.first);
    if (p.second != nullptr) list.push_back(p.second);
  }
};

}  // namespace

std::pair<dpll::proof::TheoryProof*, dpll::proof::TheoryProof*> TheoryManager::split_mixed_proof(
    itp::TheoryAtomClassifier* c, dpll::proof::TheoryProof* proof, itp::EqItpMap& map) {
  if (classifier_ == nullptr) throw error("no AtomClassifier available");
  zelk::proof::Proof* inner = proof != nullptr ? proof->inner() : nullptr;
  if (inner == nullptr || (proof->solver() == nullptr && cardinality_checker_ == nullptr))
    throw error("theory lemma without a justification: nothing to split");
  std::pair<zelk::proof::Proof*, zelk::proof::Proof*> halves;
  if (auto* chain = dynamic_cast<zelk::proof::TheoryCombinationChain*>(inner)) {
    halves = split_theory_combination_mixed_proof(c, chain, map);
  } else if (proof->solver() == nullptr) {
    // A lemma that names no solver is the cardinality checker's.
    halves = cardinality_checker_->split_mixed_proof(c, inner);
  } else {
    halves = proof->solver()->split_mixed_proof(c, inner, map);
  }
  auto wrap = [&](zelk::proof::Proof* p) {
    return p == nullptr ? nullptr : new dpll::proof::TheoryProof(proof->solver(), p);
  };
  return {wrap(halves.first), wrap(halves.second)};
}

// An exchanged equality need not be an atom of the lemma's clause (the
// chain replaced it by its owner's reasons), so the classifier may not know
// it: it is told the equality's side, or its arguments' sides when the
// equality mixes them, before the proofs that derive or use it are split.
void TheoryManager::classify_exchanged_equality(itp::TheoryAtomClassifier* c, const Term_* e) {
  const int v = dpll_->proxy_for_term(e);
  if (v != -1) {
    c->add_atom(v);
    return;
  }
  auto tell = [c](const Term_* t, int status) {
    if (status == 1) {
      c->add_B_atom(t);
    } else if (status == 0) {
      c->add_A_atom(t);
    }
  };
  const int status = classifier_->get_term_status(e);
  if (status != 2) {
    tell(e, status);
    return;
  }
  for (std::size_t i = 0; i < e->get_arity(); ++i)
    tell(e->get_child(i), classifier_->get_term_status(e->get_child(i)));
}

std::pair<zelk::proof::Proof*, zelk::proof::Proof*> TheoryManager::split_theory_combination_mixed_proof(
    itp::TheoryAtomClassifier* c, zelk::proof::TheoryCombinationChain* chain, itp::EqItpMap& map) {
  // The chain's own equalities are decided afresh: the local map starts
  // with every record of the caller's map but those.
  std::vector<const Term_*> own;
  for (const auto& pair : chain->chain())
    own.push_back(make_interface_equality(term_manager_, pair.first->lhs, pair.first->rhs));
  std::vector<std::pair<TheoryEq*, dpll::proof::TheoryProof*>> pairs;
  auto release_pairs = [&] {
    for (auto& p : pairs) {
      delete p.first;
      zelk::proof::release(p.second);
    }
  };
  try {
    itp::EqItpMap fresh(term_manager_);
    for (const Term_* k : map.keys())
      if (std::find(own.begin(), own.end(), k) == own.end()) fresh.insert(k, *map.find(k));
    for (std::size_t i = 0; i < chain->chain().size(); ++i) {
      const auto& pair = chain->chain()[i];
      classify_exchanged_equality(c, own[i]);
      auto halves = split_mixed_proof(c, pair.second, fresh);
      if (halves.second != nullptr) {
        const itp::EqItpInfo* found = fresh.find(own[i]);
        if (found == nullptr) {
          zelk::proof::release(halves.first);
          zelk::proof::release(halves.second);
          throw error("AB-mixed TheoryEq has not been split");
        }
        const itp::EqItpInfo info = *found;
        pairs.emplace_back(new TheoryEq(info.a, info.c), halves.first);
        pairs.emplace_back(new TheoryEq(info.b, info.c), halves.second);
      } else {
        pairs.emplace_back(pair.first->new_copy(), halves.first);
      }
    }
    auto first = split_mixed_proof(c, chain->first(), fresh);
    auto* a_chain = new zelk::proof::TheoryCombinationChain(first.first);
    for (auto& p : pairs) a_chain->add_to_chain(p.first, p.second);
    zelk::proof::TheoryCombinationChain* b_chain = nullptr;
    if (first.second != nullptr) {
      b_chain = new zelk::proof::TheoryCombinationChain(first.second);
      for (auto& p : pairs) {
        if (p.second != nullptr) p.second->keep();
        b_chain->add_to_chain(p.first->new_copy(), p.second);
      }
    }
    pairs.clear();
    for (const Term_* k : fresh.keys())
      if (map.find(k) == nullptr) map.insert(k, *fresh.find(k));
    return {a_chain, b_chain};
  } catch (...) {
    release_pairs();
    throw;
  }
}

// A lemma's theory interpolant comes from the solver that made it; a
// combination chain's from its parts, each exchanged equality joining its
// part's interpolant by conjunction (B) or disjunction (A).
const Term_* TheoryManager::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                   dpll::proof::TheoryProof* proof) {
  if (classifier_ == nullptr) throw error("no AtomClassifier available");
  zelk::proof::Proof* inner = proof != nullptr ? proof->inner() : nullptr;
  if (inner == nullptr || (proof->solver() == nullptr && cardinality_checker_ == nullptr))
    throw error("theory lemma without a justification: no interpolant");
  if (auto* chain = dynamic_cast<zelk::proof::TheoryCombinationChain*>(inner))
    return get_theory_combination_interpolant(c, chain);
  if (proof->solver() == nullptr) return cardinality_checker_->get_theory_interpolant(c, inner);
  return proof->solver()->get_theory_interpolant(c, inner);
}

const Term_* TheoryManager::get_theory_combination_interpolant(itp::TheoryAtomClassifier* c,
                                                               zelk::proof::TheoryCombinationChain* chain) {
  itp::EqItpMap local(term_manager_);
  local.set_classifier(c);
  HeldProofs held;
  std::vector<std::pair<const Term_*, const Term_*>> parts;
  for (const auto& pair : chain->chain()) {
    const Term_* e = make_interface_equality(term_manager_, pair.first->lhs, pair.first->rhs);
    classify_exchanged_equality(c, e);
    auto halves = split_mixed_proof(c, pair.second, local);
    held.hold(halves);
    const Term_* i1 = get_theory_interpolant(c, halves.first);
    const itp::EqItpInfo* info = local.find(e);
    if (info != nullptr) {
      parts.emplace_back(make_interface_equality(term_manager_, info->a, info->c), i1);
    } else {
      parts.emplace_back(e, i1);
    }
    if (halves.second != nullptr) {
      if (info == nullptr) throw error("AB-mixed TheoryEq has not been split");
      const Term_* second_half = get_theory_interpolant(c, halves.second);
      parts.emplace_back(make_interface_equality(term_manager_, info->b, info->c), second_half);
    }
  }
  auto first = split_mixed_proof(c, chain->first(), local);
  held.hold(first);
  const Term_* out = get_theory_interpolant(c, first.first);
  for (const auto& [e, i] : parts) {
    const auto s = c->classify_atom(e);
    if (itp::TheoryAtomClassifier::is_B_colorable(s)) {
      out = term_manager_->make_and(out, i);
    } else if (itp::TheoryAtomClassifier::is_A_colorable(s)) {
      out = term_manager_->make_or(out, i);
    } else {
      throw error("AB-mixed TheoryEq has not been split");
    }
  }
  local.set_classifier(nullptr);
  return out;
}

}  // namespace zelk
