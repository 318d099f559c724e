#include "solver/fp/fp_acdcl_solver.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "solver/base/logger.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/fp/fp_constraint_dep_manager.hpp"
#include "solver/fp/fp_interval_interpolator.hpp"
#include "solver/fp/fp_interval_proof.hpp"
#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/fp/fp_value_interval.hpp"
#include "solver/fp/fpicdeduction.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/fp/fpicheuristics.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk::fp {

namespace {

struct FpAcdclTraits {
  using Domain = FpIntervalDomain;
  using Element = const FpBoundElement*;
  using Constraint = FpConstraint;
  using Trail = FpBoundsTrail;
  using Deduction = FpIntervalDeductionManager;
  using Abduction = FpIntervalAbductionManager;
  using Decision = FpIntervalDecisionHeuristic;
  using Choice = FpIntervalChoiceHeuristic;
  using ConstraintDeps = FpIntervalConstraintDepManager;
  using ProofManager = FpIntervalProofManager;

  static const std::vector<const FpConstraint*>* watch_list(FpIntervalConstraintDepManager& d,
                                                            const FpBoundElement* e) {
    return e->has_term() ? d.watches_of(e->term()) : nullptr;
  }
  // The learnt clause is made of pooled elements that nothing else reads
  // any more, so they are complemented where they are: t >= v becomes
  // t <= v-, t <= v becomes t >= v+.
  static void negate(const FpBoundElement*& e) {
    auto* m = const_cast<FpBoundElement*>(e);
    const bool lower = m->is_lower();
    m->value.packed_next(!lower);
    m->set(m->term(), !lower);
  }
  static std::size_t first_implying(const FpBoundsTrail& trail, const FpBoundElement* e) {
    return trail.first_implying(e);
  }
  static void print(std::ostream& os, const FpBoundElement* e) { e->print(os); }
  static void print(std::ostream& os, const FpConstraint* c) { c->print(os); }
};

using Engine = acdcl::Acdcl<FpAcdclTraits>;

// Loading order of the hypotheses: equalities first, then classifications,
// then orderings; a negated equality last.
int score(TermManager* tm, TheoryLit lit) {
  const bool neg = lit.sign();
  switch (tm->get_tag(lit.atom()->get_symbol())) {
    case SymbolTag::EQ: return neg ? 1000 : 1;
    case SymbolTag::FP_EQ: return neg ? 1000 : 2;
    case SymbolTag::FP_ISNAN: return neg ? 3 : 4;
    case SymbolTag::FP_ISINF:
    case SymbolTag::FP_ISZERO:
    case SymbolTag::FP_ISSUBNORMAL: return neg ? 6 : 5;
    case SymbolTag::FP_LT:
    case SymbolTag::FP_LE: return neg ? 11 : 10;
    default: return 1000;
  }
}

// Operators the interval propagation narrows; an atom whose floating-point
// part uses another one is refused rather than searched with that part
// left unconstrained.
bool covered_operator(SymbolTag::tag tag) {
  switch (tag) {
    case SymbolTag::FP_NEG:
    case SymbolTag::FP_ADD:
    case SymbolTag::FP_SUB:
    case SymbolTag::FP_MUL:
    case SymbolTag::FP_DIV:
    case SymbolTag::FP_CAST:
    case SymbolTag::FP_SQRT:
      return true;
    default:
      return false;
  }
}

bool covered_atom(SymbolTag::tag tag) {
  switch (tag) {
    case SymbolTag::EQ:
    case SymbolTag::FP_EQ:
    case SymbolTag::FP_LT:
    case SymbolTag::FP_LE:
    case SymbolTag::FP_ISNAN:
    case SymbolTag::FP_ISINF:
    case SymbolTag::FP_ISZERO:
    case SymbolTag::FP_ISSUBNORMAL:
    case SymbolTag::FP_ISNORMAL:
      return true;
    default:
      return false;
  }
}

// The refutation of a literal that is false by itself (two rounding-mode
// constants said equal, or one said different from itself): its hypothesis
// resolved with the one-literal lemma that denies it. Interpolation and
// export read it as any interval refutation, so the literal's side decides
// the interpolant (false on A, true on B) like every other leaf's.
FpIntervalProof* refutation_of_false_literal(TheoryLit l) {
  auto* lemma = new FpIntervalLemma({FpBoundLit::of_theory_lit(~l)});
  auto* hyp = new FpIntervalHyp(l);
  return new FpIntervalRes(lemma, {FpIntervalRes::Step(FpBoundLit::of_theory_lit(l), hyp)});
}

[[noreturn]] void refuse(SymbolTag::tag tag) {
  throw FpIcp::error("unsupported operation: " + std::to_string(static_cast<int>(tag)), true);
}

// The components of one complete check, built in this order and destroyed
// in the reverse one (the proof recorder and the engine first).
struct CheckParts {
  FpIntervalDomain domain;
  FpBoundsTrail trail;
  FpIntervalDeductionManager deduction;
  FpIntervalAbductionManager abduction;
  FpIntervalConstraintDepManager deps;
  FpIntervalDecisionHeuristic decision;
  FpIntervalChoiceHeuristic choice;
  std::unique_ptr<FpIntervalProofManager> proofs;
  std::unique_ptr<Engine> engine;

  CheckParts(TermManager* tm, Logger* logger, const Configuration::Theory::Fp& c, int level,
             FpDecDepManager& dec_deps)
      : domain(tm),
        trail(domain),
        deduction(logger, domain, c.acdcl_single_propagation_limit),
        abduction(logger, domain, level == 2 || level == 3 ? 1 : 0, false, level != 3,
                  c.acdcl_single_generalization_limit, !c.acdcl_generalization_fair),
        deps(tm, domain),
        decision(domain, trail, dec_deps),
        choice(domain, trail) {}
};

// Asserted orderings a < b, a <= b and a == b (IEEE) as edges between terms.
// Each is false when an operand is NaN, so every term on a cycle of them is
// a number, and numbers are totally preordered: a cycle with a strict step is
// a contradiction. Intervals cannot see it: a bound stepped below the other
// side's bound leaves that side one value ahead, and the bounds walk through
// the whole format before they cross.
struct OrderCycleEdge {
  int from;
  int to;
  bool strict;
  TheoryLit lit;
};

// The literals of the first cycle (in literal order) with a strict step;
// false when there is none. Components first (Tarjan, iteratively), then a
// breadth-first path back inside the strict step's component.
bool find_strict_order_cycle(TermManager* tm, const std::vector<TheoryLit>& lits,
                             std::vector<TheoryLit>* out) {
  hsh::HashMap<const Term_*, int> node_of;
  auto node = [&](const Term_* t) {
    auto it = node_of.find(t);
    if (it != node_of.end()) return it->second;
    const int n = static_cast<int>(node_of.size());
    node_of.insert({t, n});
    return n;
  };
  std::vector<OrderCycleEdge> edges;
  bool any_strict = false;
  for (TheoryLit l : lits) {
    if (l.sign()) continue;
    const Term_* a = l.atom();
    const SymbolTag::tag tag = tm->get_tag(a->get_symbol());
    if (tag != SymbolTag::FP_LT && tag != SymbolTag::FP_LE && tag != SymbolTag::FP_EQ) continue;
    const int u = node(a->get_child(0));
    const int v = node(a->get_child(1));
    edges.push_back({u, v, tag == SymbolTag::FP_LT, l});
    if (tag == SymbolTag::FP_EQ) edges.push_back({v, u, false, l});
    any_strict = any_strict || tag == SymbolTag::FP_LT;
  }
  if (!any_strict) return false;
  const int n = static_cast<int>(node_of.size());
  std::vector<std::vector<int>> adj(n);
  for (std::size_t i = 0; i < edges.size(); ++i) adj[edges[i].from].push_back(static_cast<int>(i));

  std::vector<int> index(n, -1), low(n, 0), comp(n, -1), stack;
  std::vector<char> on_stack(n, 0);
  std::vector<std::pair<int, std::size_t>> calls;
  int counter = 0, comps = 0;
  for (int s = 0; s < n; ++s) {
    if (index[s] >= 0) continue;
    index[s] = low[s] = counter++;
    stack.push_back(s);
    on_stack[s] = 1;
    calls.emplace_back(s, 0);
    while (!calls.empty()) {
      const int v = calls.back().first;
      if (calls.back().second < adj[v].size()) {
        const int w = edges[adj[v][calls.back().second]].to;
        ++calls.back().second;
        if (index[w] < 0) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          on_stack[w] = 1;
          calls.emplace_back(w, 0);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[v]);
      if (low[v] != index[v]) continue;
      int w = -1;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = 0;
        comp[w] = comps;
      } while (w != v);
      ++comps;
    }
  }

  for (const OrderCycleEdge& e : edges) {
    if (!e.strict || comp[e.from] != comp[e.to]) continue;
    // A path from the step's target back to its source, inside the component.
    std::vector<int> via(n, -1);
    std::vector<int> queue{e.to};
    std::vector<char> seen(n, 0);
    seen[e.to] = 1;
    for (std::size_t q = 0; q < queue.size() && !seen[e.from]; ++q) {
      for (int k : adj[queue[q]]) {
        const int w = edges[k].to;
        if (seen[w] || comp[w] != comp[e.from]) continue;
        seen[w] = 1;
        via[w] = k;
        queue.push_back(w);
      }
    }
    out->clear();
    out->push_back(e.lit);
    for (int v = e.from; v != e.to; v = edges[via[v]].from) {
      const TheoryLit l = edges[via[v]].lit;
      if (std::find(out->begin(), out->end(), l) == out->end()) out->push_back(l);
    }
    return true;
  }
  return false;
}

}  // namespace

FpAcdclSolver::FpAcdclSolver(Configuration::Theory::Fp* config, TermManager* tm)
    : TheorySolver(tm), config_(config), dec_deps_(tm) {}

FpAcdclSolver::~FpAcdclSolver() { proof::release(conflict_proof_); }

void FpAcdclSolver::set_logger(Logger* l) { TheorySolver::set_logger(l); }

void FpAcdclSolver::set_termination_test(const TerminationTest* t) {
  TheorySolver::set_termination_test(t);
}

bool FpAcdclSolver::proofs_on() const { return config_->theory->config->proof_generation; }

void FpAcdclSolver::unimplemented() const { throw TheorySolver::error("unimplemented"); }

int FpAcdclSolver::to_concrete_rounding(TermManager* tm, const Term_* t) {
  const Symbol* s = t->get_symbol();
  if (tm->is_fprounding_even(s)) return 0;
  if (tm->is_fprounding_zero(s)) return 1;
  if (tm->is_fprounding_plus_inf(s)) return 2;
  if (tm->is_fprounding_minus_inf(s)) return 3;
  return 4;
}

void FpAcdclSolver::refuse_uncovered(const Term_* atom) {
  const SymbolTag::tag atag = term_manager->get_tag(atom->get_symbol());
  if (!covered_atom(atag)) refuse(atag);
  walk_.clear();
  walked_.clear();
  for (std::size_t i = 0; i < atom->get_arity(); ++i) walk_.push_back(atom->get_child(i));
  while (!walk_.empty()) {
    const Term_* t = walk_.back();
    walk_.pop_back();
    if (!walked_.insert(t).second) continue;
    const SymbolTag::tag leaf = term_manager->get_tag(t->get_symbol());
    // A conversion from a bit-vector is a leaf of the search, but nothing
    // here ties its value to the word it converts (this solver shares no
    // bits with the bit-vector one): searched as a free value it would
    // yield models the word contradicts.
    if (leaf == SymbolTag::FP_FROM_SBV || leaf == SymbolTag::FP_FROM_UBV) refuse(leaf);
    if (is_terminal(term_manager, t)) continue;
    const Type* sort = TermManager::sort_of(t);
    // Rounding terms other than variables and constants (an if-then-else is
    // a leaf above) are told as they are; only floating-point values need a
    // projection.
    if (!term_manager->is_fp_type(sort, nullptr, nullptr)) continue;
    const SymbolTag::tag tag = term_manager->get_tag(t->get_symbol());
    if (!covered_operator(tag)) refuse(tag);
    for (std::size_t i = 0; i < t->get_arity(); ++i) walk_.push_back(t->get_child(i));
  }
}

std::pair<bool, bool> FpAcdclSolver::tell_atom(const Term_* atom) {
  if (!should_handle(term_manager, atom)) return {false, false};
  // A rounding-mode equality is the side solver's; every other atom must be
  // one the interval propagation can narrow.
  if (!is_rounding_eq(TheoryLit(atom), nullptr, nullptr)) refuse_uncovered(atom);
  collect_symbolic_roundings(atom);
  dec_deps_.tell_atom(atom);
  return {true, true};
}

void FpAcdclSolver::collect_symbolic_roundings(const Term_* atom) {
  scratch_.clear();
  any_subterm(atom, [this](const Term_* t) {
    if (TermManager::sort_of(t) == term_manager->get_fprounding_type() &&
        to_concrete_rounding(term_manager, t) == 4)
      scratch_.push_back(t);
    return false;
  });
  if (scratch_.empty()) return;
  // Ordered by id, so that lemmas come out the same way in every run.
  std::sort(scratch_.begin(), scratch_.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  auto old = atom_roundings_.find(atom);
  if (old != atom_roundings_.end()) {
    for (const Term_* r : old->second) {
      if (--rounding_uses_[r] == 0) {
        rounding_uses_.erase(r);
        symbolic_roundings_.erase(r);
      }
    }
  }
  for (const Term_* r : scratch_) {
    ++rounding_uses_[r];
    symbolic_roundings_.insert(r);
    pending_rounding_lemmas_.push_back(r);
  }
  atom_roundings_[atom] = scratch_;
}

void FpAcdclSolver::retract_atom(const Term_* atom) {
  auto it = atom_roundings_.find(atom);
  if (it == atom_roundings_.end()) return;
  for (const Term_* r : it->second) {
    auto u = rounding_uses_.find(r);
    if (u == rounding_uses_.end()) continue;
    if (--u->second == 0) {
      rounding_uses_.erase(r);
      symbolic_roundings_.erase(r);
    }
  }
  atom_roundings_.erase(atom);
}

void FpAcdclSolver::new_decision_level() {
  assigned_.push_back(tlit_Undef);
  ++num_levels_;
}

void FpAcdclSolver::cancel_until(int level) {
  while (num_levels_ > static_cast<std::uint64_t>(std::max(level, 0))) {
    while (!assigned_.empty()) {
      TheoryLit l = assigned_.back();
      assigned_.pop_back();
      if (l.is_undef()) break;
      status_ = l_Undef;
      conflict_lits_.clear();
    }
    --num_levels_;
  }
}

bool FpAcdclSolver::assume(TheoryLit lit) {
  assigned_.push_back(lit);
  status_ = l_Undef;
  return true;
}

bool FpAcdclSolver::assume(TheoryEq*) { return true; }

bool FpAcdclSolver::is_rounding_eq(TheoryLit lit, const Term_** t, IEEEFloat::rounding_mode* m) {
  const Term_* atom = lit.atom();
  const Type* sort = nullptr;
  if (!term_manager->is_equality(atom->get_symbol(), &sort)) return false;
  if (TermManager::sort_of(atom->get_child(0)) != term_manager->get_fprounding_type()) return false;
  if (t == nullptr) return true;
  const int a = to_concrete_rounding(term_manager, atom->get_child(0));
  const int b = to_concrete_rounding(term_manager, atom->get_child(1));
  *t = nullptr;
  *m = static_cast<IEEEFloat::rounding_mode>(4);
  if (a != 4 && b == 4) {
    *t = atom->get_child(1);
    *m = static_cast<IEEEFloat::rounding_mode>(a);
  } else if (b != 4 && a == 4) {
    *t = atom->get_child(0);
    *m = static_cast<IEEEFloat::rounding_mode>(b);
  }
  return true;
}

bool FpAcdclSolver::is_constant_rounding_eq(TheoryLit lit) const {
  const Term_* atom = lit.atom();
  return is_concrete_rounding(term_manager, atom->get_child(0)) &&
         is_concrete_rounding(term_manager, atom->get_child(1));
}

void FpAcdclSolver::init_rounding_solver_if_needed() {
  if (symbolic_roundings_.empty()) return;
  open_rounding_checkpoint();
}

void FpAcdclSolver::open_rounding_checkpoint() {
  if (rounding_checkpoint_open_) return;
  if (rounding_solver_ == nullptr) {
    rounding_solver_ = std::make_unique<euf::Solver>(term_manager);
    rounding_solver_->proofs_enabled = proofs_on();
    const Term_* modes[4] = {
        term_manager->make_fprounding_even(), term_manager->make_fprounding_zero(),
        term_manager->make_fprounding_plus_inf(), term_manager->make_fprounding_minus_inf()};
    for (int i = 0; i < 4; ++i) {
      for (int j = i + 1; j < 4; ++j) {
        const Term_* eq = make_interface_equality(term_manager, modes[i], modes[j]);
        rounding_solver_->tell_atom(eq);
        rounding_solver_->push_constraint(eq, false);
      }
    }
  }
  // Every equality of a check is asserted above this checkpoint and undone
  // with it, so the six disequalities below it are all the side solver
  // keeps between checks.
  rounding_solver_->push_checkpoint();
  rounding_checkpoint_open_ = true;
}

void FpAcdclSolver::add_rounding_eq(TheoryLit lit) {
  // An equality can arrive while no atom told holds a symbolic term (after
  // the atoms that did were retracted, say): the checkpoint is opened for it
  // then.
  open_rounding_checkpoint();
  // Told at every check: going back to the check's checkpoint forgets it.
  const Term_* atom = lit.atom();
  rounding_solver_->tell_atom(atom);
  rounding_solver_->push_constraint(atom, !lit.sign());
}

bool FpAcdclSolver::check_rounding_eqs() {
  if (!rounding_checkpoint_open_) return true;
  const bool ok = rounding_solver_->check();
  if (!ok) {
    std::vector<const Term_*> atoms;
    bool negate_first = false;
    euf::EqProof* p = rounding_solver_->get_conflict(atoms, negate_first);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      const Term_* a = atoms[i];
      bool neg = i == 0 && negate_first;
      const Term_* inner = a;
      if (term_manager->get_tag(a->get_symbol()) == SymbolTag::NOT) {
        inner = a->get_child(0);
        neg = !neg;
      }
      // Only the six disequalities hold two constants: an equality of two
      // constants that the search assigned never reaches the side solver.
      if (is_concrete_rounding(term_manager, inner->get_child(0)) &&
          is_concrete_rounding(term_manager, inner->get_child(1)))
        continue;
      conflict_lits_.push_back(TheoryLit(inner, neg));
    }
    if (proofs_on()) {
      proof::release(conflict_proof_);
      conflict_proof_ = nullptr;
      if (p != nullptr) conflict_proof_ = new FpRoundingEqProof(rounding_solver_.get(), p);
    } else {
      // The side solver may keep proof steps of its own: an unused one is
      // let go here.
      proof::release(p);
    }
  }
  rounding_solver_->backtrack(1);
  rounding_checkpoint_open_ = false;
  return ok;
}

bool FpAcdclSolver::check(bool approx) {
  if (approx) return true;
  if (status_ != l_Undef) return status_ == l_True;
  return run_search();
}

bool FpAcdclSolver::run_search() {
  int level = config_->acdcl_conflict_generalization;
  if (proofs_on() && level == 0) {
    // Without analysis a refutation has no derivation; with proofs on the
    // search learns without generalising instead.
    level = 1;
    if (!logged_level_raise_) {
      logged_level_raise_ = true;
      log(1, "FP") << "conflict generalization 0 raised to 1 so that every conflict has a proof"
                   << endlog;
    }
  }
  CheckParts parts(term_manager, logger, *config_, level, dec_deps_);
  parts.deduction.set_stats(propagation_stats_);
  parts.abduction.set_stats(generalization_stats_);
  parts.abduction.set_termination_test(termination_test);
  if (proofs_on())
    parts.proofs = std::make_unique<FpIntervalProofManager>(term_manager, &parts.domain);
  parts.engine = std::make_unique<Engine>(logger, parts.domain, parts.deduction, parts.trail,
                                          parts.deps, parts.decision, parts.abduction,
                                          parts.choice, parts.proofs.get(), level == 0,
                                          &acdcl_stats_, termination_test);

  conflict_lits_.clear();
  if (rounding_checkpoint_open_) {
    // Left open by a check that raised before closing it.
    rounding_solver_->backtrack(1);
    rounding_checkpoint_open_ = false;
  }
  // An equality of two rounding-mode constants (what an if-then-else over a
  // rounding-mode variable leaves once the variable is replaced by its
  // value) is true or false by itself. It is settled here, alone: in the
  // side solver it would meet the very disequality of the two constants
  // that never enters a conflict, and the conflict would lose it.
  for (TheoryLit l : assigned_) {
    if (l.is_undef() || !is_constant_rounding_eq(l)) continue;
    const Term_* atom = l.atom();
    const bool same = to_concrete_rounding(term_manager, atom->get_child(0)) ==
                      to_concrete_rounding(term_manager, atom->get_child(1));
    if (same != l.sign()) continue;
    conflict_lits_.push_back(l);
    if (proofs_on()) {
      proof::release(conflict_proof_);
      conflict_proof_ = refutation_of_false_literal(l);
    }
    return false;
  }
  init_rounding_solver_if_needed();
  rounding_values_.clear();
  dec_deps_.active.clear();
  std::vector<std::pair<TheoryLit, std::size_t>> hyps;
  for (std::size_t i = 0; i < assigned_.size(); ++i) {
    TheoryLit l = assigned_[i];
    if (l.is_undef()) continue;
    const Term_* rt = nullptr;
    IEEEFloat::rounding_mode mode{};
    if (is_rounding_eq(l, &rt, &mode)) {
      if (is_constant_rounding_eq(l)) continue;
      add_rounding_eq(l);
      if (rt != nullptr && !l.sign()) {
        parts.deduction.set_rounding_value(rt, mode);
        parts.abduction.set_rounding_value(rt, mode);
        rounding_values_[rt] = l;
      }
      continue;
    }
    dec_deps_.active.insert(l);
    hyps.emplace_back(l, i);
  }
  std::sort(hyps.begin(), hyps.end(),
            [this](const std::pair<TheoryLit, std::size_t>& a,
                   const std::pair<TheoryLit, std::size_t>& b) {
              const int sa = score(term_manager, a.first);
              const int sb = score(term_manager, b.first);
              return sa != sb ? sa < sb : a.second < b.second;
            });
  for (const auto& h : hyps) {
    auto* c = new FpTLitConstraint(h.first);
    parts.engine->do_add_constraint(c, Engine::InternalProof::leaf(c));
  }
  dec_deps_.compute_order();
  if (!check_rounding_eqs()) return false;

  if (!proofs_on()) {
    // Without proofs the refutation needs no derivation: a strict cycle of
    // orderings is answered before the search would walk the bounds.
    std::vector<TheoryLit> lits, cycle;
    for (const auto& h : hyps) lits.push_back(h.first);
    if (find_strict_order_cycle(term_manager, lits, &cycle)) {
      conflict_lits_ = cycle;
      model_.clear();
      rounding_lits_.clear();
      status_ = l_False;
      return false;
    }
  }
  const acdcl::SearchResult r = parts.engine->search();
  if (r == acdcl::SearchResult::kSat) {
    model_.clear();
    for (auto& entry : parts.trail.values) {
      const Term_* t = entry.first;
      if (!is_terminal(term_manager, t)) continue;
      if (term_manager->is_number(t->get_symbol(), nullptr)) continue;
      if (!term_manager->is_fp_type(TermManager::sort_of(t), nullptr, nullptr)) continue;
      if (!entry.second.is_set()) continue;
      model_.insert({t, entry.second.lower.back()});
    }
    status_ = l_True;
    return true;
  }
  parts.engine->copy_stats();
  conflict_lits_.clear();
  model_.clear();
  rounding_lits_.clear();
  for (const FpConstraint* c : parts.engine->collect_hypotheses()) {
    const TheoryLit l = static_cast<const FpTLitConstraint*>(c)->lit;
    conflict_lits_.push_back(l);
    auto rs = atom_roundings_.find(l.atom());
    if (rs == atom_roundings_.end()) continue;
    for (const Term_* rt : rs->second) {
      auto v = rounding_values_.find(rt);
      if (v == rounding_values_.end()) continue;
      if (std::find(rounding_lits_.begin(), rounding_lits_.end(), v->second) == rounding_lits_.end())
        rounding_lits_.push_back(v->second);
    }
  }
  conflict_lits_.insert(conflict_lits_.end(), rounding_lits_.begin(), rounding_lits_.end());
  status_ = l_False;
  if (proofs_on()) {
    proof::release(conflict_proof_);
    conflict_proof_ = nullptr;
    FpIntervalProof* p = parts.proofs->get_unsat_proof();
    if (p != nullptr) {
      p->keep();
      if (!rounding_lits_.empty()) {
        std::vector<const Term_*> atoms;
        for (TheoryLit l : rounding_lits_) atoms.push_back(l.atom());
        conflict_proof_ = new FpIntervalSymbolicRounding(p, atoms);
      } else {
        conflict_proof_ = p;
      }
    }
  }
  return false;
}

void FpAcdclSolver::get_conflict(std::vector<TheoryLit>& out) {
  out = conflict_lits_;
  if (logger != nullptr) {
    Logger& l = log(2, "FP");
    l << "conflict: [ ";
    for (TheoryLit lit : conflict_lits_) l << outtlit(term_manager, lit) << " ";
    l << "]" << endlog;
  }
}

proof::Proof* FpAcdclSolver::get_conflict_proof() {
  proof::Proof* p = conflict_proof_;
  conflict_proof_ = nullptr;
  return p;
}

const Term_* FpAcdclSolver::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                   proof::Proof* p) {
  auto* ip = dynamic_cast<FpIntervalProof*>(p);
  if (ip == nullptr) throw TheorySolver::error("fp: interpolation of a foreign proof");
  if (interpolator_ == nullptr) {
    const int mode = static_cast<int>(config_->interpolation_mode);
    interpolator_ = std::make_unique<FpIntervalInterpolator>(
        term_manager, mode % 2 == 0, FpIntervalInterpolator::algorithm_of(mode));
  }
  return interpolator_->get_interpolant(c, ip);
}

TheorySolver::LemmaDesc FpAcdclSolver::get_lemma(std::vector<TheoryLit>& out) {
  const Term_* t = pending_rounding_lemmas_.back();
  pending_rounding_lemmas_.pop_back();
  const Term_* modes[4] = {
      term_manager->make_fprounding_even(), term_manager->make_fprounding_zero(),
      term_manager->make_fprounding_plus_inf(), term_manager->make_fprounding_minus_inf()};
  for (const Term_* c : modes) out.push_back(TheoryLit(term_manager->make_equal(t, c)));
  LemmaDesc d;
  d.handle = const_cast<Term_*>(t);
  d.flags = 41;
  return d;
}

proof::Proof* FpAcdclSolver::get_lemma_proof(void* handle) {
  return new FpRoundingLemma(static_cast<const Term_*>(handle));
}

const Term_* FpAcdclSolver::get_model_value(const Term_* t) {
  auto it = model_.find(t);
  if (it != model_.end()) {
    const IEEEFloat& v = it->second;
    return term_manager->make_fp_bits_number(v.get_bits(), v.get_format().e, v.get_format().m);
  }
  if (term_manager->is_fp_type(TermManager::sort_of(t), nullptr, nullptr))
    return evaluate_with_model(term_manager, model_, t);
  // A rounding-mode term equal to a mode in the search has that mode: the
  // equality is this solver's alone, so without it the model would give the
  // term a mode of its own choosing, which a read of an array at the term
  // or an application of a function to it could then contradict.
  auto r = rounding_values_.find(t);
  if (r != rounding_values_.end()) {
    const Term_* atom = r->second.atom();
    const Term_* a = atom->get_child(0);
    return is_concrete_rounding(term_manager, a) ? a : atom->get_child(1);
  }
  return nullptr;
}

lbool FpAcdclSolver::equal_in_model(const Term_* a, const Term_* b) {
  const Term_* va = get_model_value(a);
  const Term_* vb = get_model_value(b);
  if (va == nullptr || vb == nullptr) return l_Undef;
  return va == vb ? l_True : l_False;
}

bool FpAcdclSolver::is_alien(const Term_* t) { return fp::is_alien(term_manager, t); }

void FpAcdclSolver::notify_interface_term(const Term_* t) {
  if (term_manager->is_fp_type(TermManager::sort_of(t), nullptr, nullptr)) unimplemented();
}

// The refusal was given when the term was notified; taking the term away
// again must not fail too, or the pop that retracts it would be left half
// done and the environment unusable.
void FpAcdclSolver::retract_interface_term(const Term_*) {}

TheorySolver::Stats FpAcdclSolver::get_stats() const {
  char time[64];
  std::snprintf(time, sizeof time, "%.3f", generalization_stats_.time);
  return {
      {"acdcl decisions", std::to_string(acdcl_stats_.decisions)},
      {"acdcl conflicts", std::to_string(acdcl_stats_.conflicts)},
      {"acdcl propagations", std::to_string(acdcl_stats_.propagations)},
      {"acdcl learnts", std::to_string(acdcl_stats_.learnts)},
      {"acdcl restarts", std::to_string(acdcl_stats_.restarts)},
      {"interval propagation calls", std::to_string(propagation_stats_.calls)},
      {"interval propagation attempts", std::to_string(propagation_stats_.attempts)},
      {"interval propagations", std::to_string(propagation_stats_.propagations)},
      {"conflict generalization calls", std::to_string(generalization_stats_.calls)},
      {"conflict search generalization attempts",
       std::to_string(generalization_stats_.search_attempts)},
      {"conflict search generalizations",
       std::to_string(generalization_stats_.search_generalizations)},
      {"conflict syntactic generalizations",
       std::to_string(generalization_stats_.syntactic_generalizations)},
      {"conflict generalization time", time},
  };
}

std::pair<proof::Proof*, proof::Proof*> FpAcdclSolver::split_mixed_proof(itp::TheoryAtomClassifier*,
                                                                         proof::Proof*,
                                                                         itp::EqItpMap&) {
  unimplemented();
}

void FpAcdclSolver::fp_bv_comb_notify_tell(const Term_*) { unimplemented(); }

void FpAcdclSolver::fp_bv_comb_get_bits(const Term_*, std::vector<bv::BvLit>&) { unimplemented(); }

}  // namespace fp
