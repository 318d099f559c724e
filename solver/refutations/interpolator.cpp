#include "solver/refutations/interpolator.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>

#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/proofs/theory_proof.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk::itp {

using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;

Interpolator::Algorithm interpolation_algorithm(int mode) {
  if (mode == 1) return Interpolator::SYMMETRIC;
  if (mode == 2) return Interpolator::MCMILLAN_PRIME;
  return Interpolator::MCMILLAN;
}

Interpolator::Interpolator(DpllSolver* solver, TheoryManager* theory_manager,
                           AtomClassifier* classifier)
    : solver_(solver),
      theory_manager_(theory_manager),
      classifier_(classifier),
      tm_(solver->get_term_manager()) {}

Interpolator::Color Interpolator::color(int var) const {
  switch (algorithm_) {
    case MCMILLAN:
      return color_mcmillan(var);
    case SYMMETRIC:
      return color_symmetric(var);
    case MCMILLAN_PRIME:
      return color_mcmillan_prime(var);
  }
  return COLOR_NONE;
}

Interpolator::Color Interpolator::color_mcmillan(int var) const {
  return classifier_->atom_is_of_B(var) ? COLOR_B : COLOR_A;
}

Interpolator::Color Interpolator::color_symmetric(int var) const {
  if (classifier_->atom_is_of_A(var)) return classifier_->atom_is_of_B(var) ? COLOR_AB : COLOR_A;
  return classifier_->is_btpoint_atom(var) ? COLOR_A : COLOR_B;
}

Interpolator::Color Interpolator::color_mcmillan_prime(int var) const {
  return classifier_->atom_is_of_A(var) || classifier_->is_btpoint_atom(var) ? COLOR_A : COLOR_B;
}

const Term_* Interpolator::literal_term(dpll::Lit l) const {
  const Term_* atom = solver_->var_term(dpll::var(l));
  return dpll::sign(l) ? tm_->make_not(atom) : atom;
}

Interpolator::LitSet Interpolator::get_lit_set(const dpll::Clause& c) {
  LitSet out;
  for (dpll::Lit l : c) out.insert(l);
  return out;
}

Interpolator::LitSet Interpolator::get_resolution(const BooleanResolutionChain* chain,
                                                  hsh::HashMap<proof::Proof*, LitSet>& map) {
  LitSet s = map[chain->start()];
  for (const auto& [pivot, premise] : chain->steps()) {
    s.erase(dpll::neg(pivot));
    for (dpll::Lit l : map[premise]) s.insert(l);
    s.erase(pivot);
  }
  return s;
}

void Interpolator::dump_lit_set(const LitSet& set) {
  std::vector<dpll::Lit> lits;
  for (dpll::Lit l : set) lits.push_back(l);
  std::sort(lits.begin(), lits.end());
  for (dpll::Lit l : lits) std::cout << (dpll::sign(l) ? "~" : "") << dpll::var(l) << ' ';
  std::cout << '\n' << std::flush;
}

const Term_* Interpolator::get_projection(const ClauseHyp* hyp, Color c) {
  const Term_* out = nullptr;
  for (dpll::Lit l : hyp->clause()) {
    const int v = dpll::var(l);
    if (!leq(color(v), c)) continue;
    // A backtrack label is left out whether or not it stands for a term:
    // label constants of shallow backtrack points are as foreign to the
    // interpolant as the engine's own label variables.
    if (classifier_->is_btpoint_atom(v)) continue;
    if (solver_->var_term(v) == nullptr) throw Exception(error("Invalid proxy for global atom"));
    out = out == nullptr ? literal_term(l) : tm_->make_or(out, literal_term(l));
  }
  return out == nullptr ? tm_->false_term : out;
}

const Term_* Interpolator::hyp_interpolant(const ClauseHyp* hyp) {
  // A clause of both sides counts as A.
  if (classifier_->is_of_A(hyp->cref())) return get_projection(hyp, COLOR_B);
  if (classifier_->is_of_B(hyp->cref())) return tm_->make_not(get_projection(hyp, COLOR_A));
  if (dynamic_cast<const dpll::proof::AssumptionHyp*>(hyp) != nullptr && hyp->clause().size() > 0) {
    const int v = dpll::var(hyp->clause()[0]);
    if (classifier_->is_btpoint_atom(v)) return tm_->false_term;
    // A caller's assumption belongs to B whatever its atom's colour: the
    // interpolant must follow from A alone.
    if (classifier_->is_assumption_atom(v)) return tm_->make_not(get_projection(hyp, COLOR_A));
    switch (color(v)) {
      case COLOR_B:
        return tm_->make_not(get_projection(hyp, COLOR_A));
      case COLOR_AB:
        throw Exception(error("Assumption literal shared by A and B"));
      case COLOR_A:
        return get_projection(hyp, COLOR_B);
      default:
        throw Exception(error("Unclassified assumption literal"));
    }
  }
  throw Exception(error("Hypothesis belongs neither to A nor to B"));
}

const Term_* Interpolator::cached(proof::Proof* p) const {
  auto it = cache_.find(p);
  return it == cache_.end() ? nullptr : it->second;
}

const Term_* Interpolator::chain_interpolant(const BooleanResolutionChain* chain) {
  const Term_* i = cached(chain->start());
  for (const auto& [pivot, premise] : chain->steps()) {
    const Term_* j = cached(premise);
    const int v = dpll::var(pivot);
    if (classifier_->is_btpoint_atom(v)) {
      i = tm_->make_or(i, j);
      continue;
    }
    switch (color(v)) {
      case COLOR_A:
        i = tm_->make_or(i, j);
        break;
      case COLOR_B:
        i = tm_->make_and(i, j);
        break;
      case COLOR_AB: {
        // The clause so far holds the negation of the pivot, the premise
        // the pivot itself: (not l or I) and (l or J).
        const Term_* n = literal_term(dpll::neg(pivot));
        const Term_* second = tm_->make_or(tm_->make_not(n), j);
        i = tm_->make_and(tm_->make_or(n, i), second);
        break;
      }
      default:
        throw Exception(error("Unclassified pivot variable"));
    }
  }
  return i;
}

const Term_* Interpolator::lemma_interpolant(proof::Proof* p) {
  auto* lemma = static_cast<TheoryLemma*>(p);
  // A theory lemma's literals are placed as the propositional system
  // colours them: inverse McMillan colours an atom of both sides A, so
  // the theory has to see it on A too, or the disjunction at its pivot
  // would not hold.
  TheoryAtomClassifier tc(classifier_, algorithm_ == MCMILLAN_PRIME);
  tc.add_clause(lemma->clause(), false);
  return theory_manager_->get_theory_interpolant(&tc, lemma->theory_proof());
}

const Term_* Interpolator::get_term(const dpll::Clause& c) const {
  const Term_* out = tm_->false_term;
  for (dpll::Lit l : c) {
    const int v = dpll::var(l);
    // A literal without an atom cannot be written, and a backtrack label is
    // left out as the check takes its level to be open (the label holds,
    // its negation in the clause is false).
    if (solver_->var_term(v) == nullptr || classifier_->is_btpoint_atom(v)) continue;
    out = tm_->make_or(out, literal_term(l));
  }
  return out;
}

std::pair<const Term_*, const Term_*> Interpolator::get_AB(BooleanResolutionChain* chain) const {
  return ab_below(chain);
}

namespace {

// Calls `fn` once on each node below `root` (itself included) that is not
// a resolution chain, walking the chains' premises without recursion.
template <class Fn>
void for_each_leaf(proof::Proof* root, Fn fn) {
  std::vector<proof::Proof*> stack{root};
  hsh::HashSet<proof::Proof*> seen;
  while (!stack.empty()) {
    proof::Proof* p = stack.back();
    stack.pop_back();
    if (p == nullptr || !seen.insert(p).second) continue;
    if (auto* chain = dynamic_cast<BooleanResolutionChain*>(p)) {
      stack.push_back(chain->start());
      for (const auto& step : chain->steps()) stack.push_back(step.second);
    } else {
      fn(p);
    }
  }
}

}  // namespace

std::pair<const Term_*, const Term_*> Interpolator::ab_below(proof::Proof* root) const {
  const Term_* a = tm_->true_term;
  const Term_* b = tm_->true_term;
  for_each_leaf(root, [&](proof::Proof* p) {
    auto* hyp = dynamic_cast<ClauseHyp*>(p);
    if (hyp == nullptr) return;
    // A clause of both sides counts as A, as in the interpolant.
    if (classifier_->is_of_A(hyp->cref())) {
      a = tm_->make_and(a, get_term(hyp->clause()));
    } else if (classifier_->is_of_B(hyp->cref())) {
      b = tm_->make_and(b, get_term(hyp->clause()));
    }
  });
  return {a, b};
}

namespace {

// Numbers the resolution checks across the process, from 1.
std::atomic<int> res_check_counter{1};

}  // namespace

// Written into the working directory, for whoever debugs an interpolant.
void Interpolator::debug_dump_res_check(const Term_* a, const Term_* b,
                                        BooleanResolutionChain* chain,
                                        hsh::HashMap<proof::Proof*, LitSet>& map,
                                        const Term_* itp) {
  std::vector<dpll::Lit> lits;
  for (dpll::Lit l : map[chain]) lits.push_back(l);
  // In code order, so that the benchmark does not depend on the set's
  // bucket layout.
  std::sort(lits.begin(), lits.end());
  const Term_* c_a = tm_->false_term;
  const Term_* c_b = tm_->false_term;
  for (dpll::Lit l : lits) {
    const int v = dpll::var(l);
    if (solver_->var_term(v) == nullptr) continue;
    const Term_* t = literal_term(l);
    if (classifier_->atom_is_of_B(v)) {
      c_b = tm_->make_or(c_b, t);
    } else if (classifier_->atom_is_of_A(v) || classifier_->term_is_A_pure(t)) {
      c_a = tm_->make_or(c_a, t);
    } else if (classifier_->term_is_B_pure(t)) {
      c_b = tm_->make_or(c_b, t);
    }
  }
  const int n = res_check_counter++;
  if (theory_manager_ == nullptr) return;
  char name[64];
  std::snprintf(name, sizeof name, "res_a.%04d.smt", n);
  const Term_* a_check = tm_->make_and(a, tm_->make_not(tm_->make_or(itp, c_a)));
  theory_manager_->write_check_file(".", name, a_check, "");
  std::snprintf(name, sizeof name, "res_b.%04d.smt", n);
  const Term_* not_c_b = tm_->make_not(c_b);
  const Term_* b_check = tm_->make_and(tm_->make_and(b, itp), not_c_b);
  theory_manager_->write_check_file(".", name, b_check, "");
}

bool Interpolator::ungrouped(int var) const {
  return !classifier_->has_atom(var) && !classifier_->is_btpoint_atom(var);
}

namespace {

// Lets go of the split proofs of one IE-local computation, newest first.
struct HeldSplits {
  std::vector<dpll::proof::TheoryProof*> list;
  ~HeldSplits() {
    for (auto it = list.rbegin(); it != list.rend(); ++it) proof::release(*it);
  }
};

}  // namespace

namespace {

// The case split of a mixed equality: eq or not (t0 <= t1) or not (t1 <= t0).
struct CaseSplit {
  const Term_* eq = nullptr;
  const Term_* leq[2] = {nullptr, nullptr};
};

bool case_split_of(const TermManager* tm, const DpllSolver* solver, const dpll::Clause& c,
                   dpll::Lit pivot, CaseSplit& out) {
  if (c.size() != 3) return false;
  out.eq = solver->var_term(dpll::var(pivot));
  if (out.eq == nullptr || out.eq->get_arity() != 2 ||
      !tm->is_equality(out.eq->get_symbol(), nullptr))
    return false;
  const Term_* t0 = out.eq->get_child(0);
  const Term_* t1 = out.eq->get_child(1);
  bool seen[2] = {false, false};
  int n = 0;
  for (dpll::Lit l : c) {
    if (l == pivot) continue;
    const Term_* atom = solver->var_term(dpll::var(l));
    if (!dpll::sign(l) || atom == nullptr || atom->get_arity() != 2 || n == 2) return false;
    const Symbol* s = atom->get_symbol();
    if (s != tm->rat_leq_symbol && s != tm->int_leq_symbol) return false;
    const Term_* x = atom->get_child(0);
    const Term_* y = atom->get_child(1);
    const int k = x == t0 && y == t1 ? 0 : x == t1 && y == t0 ? 1 : -1;
    if (k < 0 || seen[k]) return false;
    seen[k] = true;
    out.leq[n++] = atom;
  }
  return n == 2;
}

}  // namespace

// In a chain of the IE-local road, the case split of a mixed equality a = b
// resolved against the two lemmas proving a <= b and b <= a is, as a whole,
// one arithmetic lemma proving a = b: its refutation joins the two lemmas'
// refutations as the two strict sides of a != b. Found here, the split
// lemma's step stands for the three and the other two steps are left out;
// the propositional result is the same clause. Recorded only when nothing
// else in the chain mentions the two inequalities, so leaving their steps
// out changes nothing else.
bool Interpolator::find_joined_case_split(const FlatChain& chain, JoinedSplits& joined,
                                          std::vector<std::size_t>& skipped) {
  skipped.clear();
  const auto& steps = chain.steps;
  for (std::size_t j = 0; j < steps.size(); ++j) {
    auto* split = dynamic_cast<TheoryLemma*>(steps[j].second);
    CaseSplit cs;
    if (split == nullptr || dpll::sign(steps[j].first) ||
        !case_split_of(tm_, solver_, split->clause(), steps[j].first, cs))
      continue;
    JoinedSplit js;
    js.eq = cs.eq;
    int vars[2] = {-1, -1};
    std::size_t at[2] = {steps.size(), steps.size()};
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
      js.leq[i] = cs.leq[i];
      vars[i] = solver_->proxy_for_term(cs.leq[i]);
      const int v = vars[i];
      for (std::size_t k = 0; k < steps.size() && ok; ++k) {
        if (dpll::var(steps[k].first) != v) continue;
        auto* lemma = dynamic_cast<TheoryLemma*>(steps[k].second);
        ok = at[i] == steps.size() && !dpll::sign(steps[k].first) && lemma != nullptr &&
             lemma->theory_proof() != nullptr;
        at[i] = k;
        if (ok) js.halves[i] = lemma;
      }
      ok = ok && at[i] != steps.size();
    }
    if (!ok) continue;
    // Every other clause of the chain stays clear of the two inequalities,
    // and each half holds its own inequality once.
    const int v0 = vars[0];
    const int v1 = vars[1];
    auto clear_of = [&](proof::Proof* p, int own) {
      const dpll::Clause* c = nullptr;
      if (auto* h = dynamic_cast<ClauseHyp*>(p)) c = &h->clause();
      if (auto* t = dynamic_cast<TheoryLemma*>(p)) c = &t->clause();
      if (c == nullptr) return false;
      int owned = 0;
      for (dpll::Lit l : *c) {
        const int v = dpll::var(l);
        if (v != v0 && v != v1) continue;
        if (v != own || dpll::sign(l)) return false;
        ++owned;
      }
      return owned == (own < 0 ? 0 : 1);
    };
    ok = clear_of(chain.start, -1);
    for (std::size_t k = 0; k < steps.size() && ok; ++k) {
      if (k == j) continue;
      const int own = k == at[0] ? v0 : k == at[1] ? v1 : -1;
      ok = clear_of(steps[k].second, own);
    }
    if (!ok) continue;
    auto it = joined.find(split);
    if (it != joined.end() &&
        (it->second.halves[0] != js.halves[0] || it->second.halves[1] != js.halves[1]))
      continue;
    joined[split] = js;
    skipped.push_back(at[0]);
    skipped.push_back(at[1]);
  }
  return !skipped.empty();
}

std::pair<const Term_*, const Term_*> Interpolator::joined_split_interpolants(
    TheoryLemma* split, const JoinedSplit& js, EqItpMap& map,
    std::vector<dpll::proof::TheoryProof*>& held) {
  dpll::proof::TheoryProof* tp[2] = {js.halves[0]->theory_proof(), js.halves[1]->theory_proof()};
  TheorySolver* owner = tp[0]->solver();
  if (owner == nullptr || tp[1]->solver() != owner || tp[0]->inner() == nullptr ||
      tp[1]->inner() == nullptr)
    throw Exception(error("can't join the case split of an AB-mixed equality"));
  proof::Proof* joined = owner->join_split_directions(js.eq, TheoryLit(js.leq[0]), tp[0]->inner(),
                                                      TheoryLit(js.leq[1]), tp[1]->inner());
  if (joined == nullptr)
    throw Exception(error("can't join the case split of an AB-mixed equality"));
  auto* whole = new dpll::proof::TheoryProof(owner, joined);
  held.push_back(whole);
  TheoryAtomClassifier k(classifier_, algorithm_ == MCMILLAN_PRIME);
  k.add_clause(split->clause(), true);
  k.add_clause(js.halves[0]->clause(), true);
  k.add_clause(js.halves[1]->clause(), true);
  map.set_classifier(&k);
  struct Detach {
    EqItpMap& m;
    ~Detach() { m.set_classifier(nullptr); }
  } detach{map};
  auto [p1, p2] = theory_manager_->split_mixed_proof(&k, whole, map);
  if (p1 != nullptr) held.push_back(p1);
  if (p2 != nullptr) held.push_back(p2);
  if (p1 == nullptr) throw Exception(error("can't build ie-local interpolant"));
  const Term_* i1 = theory_manager_->get_theory_interpolant(&k, p1);
  const Term_* i2 = p2 != nullptr ? theory_manager_->get_theory_interpolant(&k, p2) : nullptr;
  return {i1, i2};
}

const Term_* Interpolator::get_ie_local_interpolant(BooleanResolutionChain* root) {
  EqItpMap map(tm_);
  HeldSplits held;
  // Per node its interpolant and, for a lemma split in two, the B half's.
  std::map<proof::Proof*, std::pair<const Term_*, const Term_*>> local;
  // Case splits standing for their two halves, and per chain the steps
  // they make redundant.
  JoinedSplits joined;
  std::map<proof::Proof*, std::vector<std::size_t>> skipped_steps;
  std::map<proof::Proof*, FlatChain> flat;
  std::vector<std::size_t> skipped;
  std::vector<proof::Proof*> stack{root};
  while (!stack.empty()) {
    proof::Proof* n = stack.back();
    if (local.count(n) != 0) {
      stack.pop_back();
      continue;
    }
    if (auto* chain = dynamic_cast<BooleanResolutionChain*>(n)) {
      bool pushed = false;
      if (skipped_steps.count(n) == 0) {
        // The chains along the start make one sequence of steps: a chain
        // continues from its start's clause.
        FlatChain& f = flat[n];
        f.start = chain;
        std::vector<BooleanResolutionChain*> spine;
        while (auto* inner = dynamic_cast<BooleanResolutionChain*>(f.start)) {
          spine.push_back(inner);
          f.start = inner->start();
        }
        for (auto it = spine.rbegin(); it != spine.rend(); ++it)
          f.steps.insert(f.steps.end(), (*it)->steps().begin(), (*it)->steps().end());
        // Without a case split to join, the chain stays as it is, so the
        // chains along its start are met (and refused) on their own.
        if (!find_joined_case_split(f, joined, skipped)) {
          f.start = chain->start();
          f.steps = chain->steps();
        }
        skipped_steps[n] = skipped;
      }
      const FlatChain& fc = flat[n];
      const std::vector<std::size_t>& skip = skipped_steps[n];
      auto left_out = [&](std::size_t k) {
        return std::find(skip.begin(), skip.end(), k) != skip.end();
      };
      if (local.count(fc.start) == 0) {
        stack.push_back(fc.start);
        pushed = true;
      }
      for (std::size_t k = 0; k < fc.steps.size(); ++k) {
        const auto& [pivot, premise] = fc.steps[k];
        const Term_* atom = solver_->var_term(dpll::var(pivot));
        if (atom == nullptr || !classifier_->term_is_mixed(atom) || dpll::sign(pivot))
          throw Exception(error("can't build ie-local interpolant"));
        if (left_out(k)) continue;
        if (auto* t = dynamic_cast<TheoryLemma*>(premise)) {
          // A case split joined with its halves in another chain stands
          // for the three; here its halves are missing.
          auto it = joined.find(t);
          if (it != joined.end()) {
            bool both = true;
            for (TheoryLemma* half : it->second.halves) {
              bool found = false;
              for (std::size_t m : skip) found = found || fc.steps[m].second == half;
              both = both && found;
            }
            if (!both) throw Exception(error("can't build ie-local interpolant"));
          }
        }
        if (local.count(premise) == 0) {
          stack.push_back(premise);
          pushed = true;
        }
      }
      if (pushed) continue;
      stack.pop_back();
      const Term_* i = local[fc.start].first;
      for (std::size_t k = 0; k < fc.steps.size(); ++k) {
        if (left_out(k)) continue;
        const auto& [pivot, premise] = fc.steps[k];
        const Term_* e = solver_->var_term(dpll::var(pivot));
        auto [a, b] = local[premise];
        if (const EqItpInfo* info = map.find(e)) {
          e = make_interface_equality(tm_, info->b, info->c);
          // The halves of a split equality are two premises: one proving
          // a = c, an A atom, the other b = c, a B atom. Resolving on each
          // in turn gives (I or a) and b. Each half may rest on the other
          // side's bounds too (when the two sides meet the equality at
          // different common terms), so neither half's interpolant is
          // taken to be trivial.
          if (b != nullptr && classifier_->term_is_B_pure(e)) {
            const Term_* with_a = tm_->make_or(i, a);
            i = tm_->make_and(with_a, b);
            continue;
          }
          // Decided here: a premise without a B half keeps its own
          // interpolant.
          if (b != nullptr) a = tm_->make_or(a, b);
        }
        if (classifier_->term_is_B_pure(e)) {
          i = tm_->make_and(i, a);
        } else if (classifier_->term_is_A_pure(e)) {
          i = tm_->make_or(i, a);
        } else {
          throw Exception(error("cur_eq unknown to the classifier"));
        }
      }
      local[n] = {i, nullptr};
    } else if (auto* lemma = dynamic_cast<TheoryLemma*>(n)) {
      stack.pop_back();
      if (auto it = joined.find(lemma); it != joined.end()) {
        local[n] = joined_split_interpolants(lemma, it->second, map, held.list);
        continue;
      }
      TheoryAtomClassifier k(classifier_, algorithm_ == MCMILLAN_PRIME);
      k.add_clause(lemma->clause(), true);
      map.set_classifier(&k);
      struct Detach {
        EqItpMap& m;
        ~Detach() { m.set_classifier(nullptr); }
      } detach{map};
      auto [p1, p2] = theory_manager_->split_mixed_proof(&k, lemma->theory_proof(), map);
      if (p1 != nullptr) held.list.push_back(p1);
      if (p2 != nullptr) held.list.push_back(p2);
      // Decided here: a split that yields no first proof has nothing to
      // interpolate.
      if (p1 == nullptr) throw Exception(error("can't build ie-local interpolant"));
      const Term_* i1 = theory_manager_->get_theory_interpolant(&k, p1);
      const Term_* i2 = p2 != nullptr ? theory_manager_->get_theory_interpolant(&k, p2) : nullptr;
      local[n] = {i1, i2};
    } else {
      throw Exception(error("Unexpected proof node in a ie-local subproof"));
    }
  }
  return local[root].first;
}

// A finite-sort clause (a lemma naming no solver) whose equalities mix the
// sides has no interpolant here. Its equalities belong to no group, so the
// walk below would take a pivot on one for an interface equality and give
// up with no reason a caller can read: the clause is looked for first and
// refused by its own reason.
void Interpolator::refuse_mixed_cardinality_clauses(proof::Proof* root) {
  for_each_leaf(root, [&](proof::Proof* p) {
    auto* lemma = dynamic_cast<TheoryLemma*>(p);
    dpll::proof::TheoryProof* tp = lemma != nullptr ? lemma->theory_proof() : nullptr;
    if (tp == nullptr || tp->solver() != nullptr || tp->inner() == nullptr) return;
    TheoryAtomClassifier tc(classifier_, algorithm_ == MCMILLAN_PRIME);
    tc.add_clause(lemma->clause(), false);
    theory_manager_->get_theory_interpolant(&tc, tp);
  });
}

const Term_* Interpolator::get_interpolant(proof::Proof* root, Algorithm algorithm) {
  algorithm_ = algorithm;
  cache_.clear();
  refuse_mixed_cardinality_clauses(root);
  std::vector<proof::Proof*> stack{root};
  while (!stack.empty()) {
    proof::Proof* n = stack.back();
    if (cached(n) != nullptr) {
      stack.pop_back();
      continue;
    }
    if (auto* hyp = dynamic_cast<ClauseHyp*>(n)) {
      cache_[n] = hyp_interpolant(hyp);
      stack.pop_back();
    } else if (auto* chain = dynamic_cast<BooleanResolutionChain*>(n)) {
      // A chain whose first pivot no group holds resolves on an atom that
      // mixes the sides: the rewriting gathered such steps into subproofs
      // over leaves, which are interpolated as a whole.
      if (!chain->steps().empty() && ungrouped(dpll::var(chain->steps()[0].first))) {
        cache_[n] = get_ie_local_interpolant(chain);
        stack.pop_back();
        continue;
      }
      // Anywhere else such a pivot would be coloured blindly: refused.
      for (const auto& step : chain->steps())
        if (ungrouped(dpll::var(step.first)))
          throw Exception(error("can't build ie-local interpolant"));
      bool ready = true;
      if (cached(chain->start()) == nullptr) {
        stack.push_back(chain->start());
        ready = false;
      }
      for (const auto& step : chain->steps())
        if (cached(step.second) == nullptr) {
          stack.push_back(step.second);
          ready = false;
        }
      if (!ready) continue;
      cache_[n] = chain_interpolant(chain);
      stack.pop_back();
    } else if (dynamic_cast<TheoryLemma*>(n) != nullptr) {
      cache_[n] = lemma_interpolant(n);
      stack.pop_back();
    } else {
      // Decided here: a node of any other kind (or a missing premise)
      // ends the computation rather than yielding a formula that claims
      // what the proof does not show.
      throw Exception(error("unknown proof node in the refutation"));
    }
  }
  const Term_* out = cached(root);
  cache_.clear();
  return out;
}

}  // namespace zelk::itp
