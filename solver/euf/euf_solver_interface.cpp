// The EUF theory solver: atoms, decision levels, assumptions, checks,
// conflicts, implications, explanations and theory combination.

#include "solver/euf/euf_solver_interface.hpp"

#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/proofs/theory_proof.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/theory_eq.hpp"

namespace zelk {

// An equality derived by the engine, as other solvers receive it. A copy
// explains itself through its owner for as long as the owner's engine keeps
// the two sides in one class.
class EufSolverInterface::EufEq : public TheoryEq {
 public:
  // The owner is held as a plain pointer, so it must outlive this equality and each copy made from
  // it.
  EufEq(const Term_* a, const Term_* b, EufSolverInterface* owner)
      : TheoryEq(a, b), owner_(owner) {}

  bool explain(std::vector<TheoryLit>& out, dpll::proof::TheoryProof** proof) override;
  // The copy keeps the same owner, so a solver that stores it still gets its reasons from the
  // engine that derived the equality.
  TheoryEq* new_copy() const override { return new EufEq(lhs, rhs, owner_); }
  void destroy() override { delete this; }

 private:
  EufSolverInterface* owner_;
};

// Hands the engine's congruences to the theory-equality propagator.
class EufSolverInterface::EufEqPropagator : public euf::EqPropagator {
 public:
  EufEqPropagator(EufSolverInterface* owner, TheoryEqPropagator* target)
      : owner_(owner), target_(target) {}

  void propagate(const Term_* a, const Term_* b, std::size_t) override {
    // The equality lives on the stack and is gone when this call returns, so a receiver that wants
    // to keep it has to take a new_copy.
    EufEq eq(a, b, owner_);
    target_->propagate(owner_, &eq);
  }

 private:
  EufSolverInterface* owner_;
  TheoryEqPropagator* target_;
};

// Asks the engine why both sides share a class, then turns each reason into a literal. A reason
// that is itself an equality received from another solver is replaced by that solver's own
// reasons, so the result holds no received equality at this level. When the sides are no longer in
// one class it returns false and leaves out and proof untouched.
bool EufSolverInterface::EufEq::explain(std::vector<TheoryLit>& out,
                                        dpll::proof::TheoryProof** proof) {
  euf::Solver& engine = owner_->engine;
  const Term_* ra = engine.get_representative(lhs);
  // Null is tested first because two null representatives would compare equal and pass for a
  // shared class.
  if (ra == nullptr || ra != engine.get_representative(rhs)) return false;
  out.clear();
  // Local lists: explaining a received copy may come back here through the
  // other solver.
  std::vector<const Term_*> reasons;
  // Owns the engine's proof step until it is handed over, so the early return without a proof and
  // an exception from a nested explanation both release it.
  struct Held {
    euf::EqProof* step;
    ~Held() { proof::release(step); }
  } held{engine.get_congruence_reason(lhs, rhs, reasons)};
  std::vector<TheoryLit> nested;
  for (const Term_* atom : reasons) {
    const TheoryLit lit = owner_->reason_literal(atom);
    TheoryEq* received = owner_->get_teq(lit);
    if (received == nullptr) {
      out.push_back(lit);
      continue;
    }
    // Only the outermost proof reaches the caller: nested ones are not
    // built.
    nested.clear();
    received->explain(nested, nullptr);
    out.insert(out.end(), nested.begin(), nested.end());
  }
  if (proof == nullptr) return true;
  TermManager* tm = owner_->term_manager;
  // For sides that are not Boolean the bare chain is wrapped in a step that names the interface
  // equality it proves. Boolean sides pass the chain on as it is.
  if (TermManager::sort_of(lhs) != tm->bool_type) {
    held.step = new euf::EqNeq(make_interface_equality(tm, lhs, rhs), held.step, nullptr);
  }
  *proof = new dpll::proof::TheoryProof(owner_, held.step);
  // The theory proof was given the step, so the holder must forget it or its destructor would
  // release it as well.
  held.step = nullptr;
  return true;
}

// ---- Construction ----------------------------------------------------------

EufSolverInterface::EufSolverInterface(Configuration::Theory::Euf* c, TermManager* tm)
    : EqualityTheory(tm), config(c), engine(tm) {
  engine.proofs_enabled = config->theory->config->proof_generation;
  engine.dyn_ack_enabled = config->dyn_ack > 0;
  engine.keep_told = true;
  // Chains are looked for only without proof generation.
  chains_enabled = !engine.proofs_enabled;
  follow_chains();
}

EufSolverInterface::~EufSolverInterface() {
  // The engine points into the adaptor, so it is detached before the adaptor is destroyed. The
  // received equalities are this solver's own copies and go through destroy, as a TheoryEq is not
  // deleted directly.
  engine.set_eq_propagator(nullptr);
  eq_adaptor.reset();
  proof::release(last_proof);
  for (auto& entry : received_eqs) entry.second->destroy();
}

const char* EufSolverInterface::get_name() const { return "euf"; }
bool EufSolverInterface::is_euf_extension() const { return true; }

void EufSolverInterface::set_logger(Logger* l) {
  TheorySolver::set_logger(l);
  engine.set_logger(l);
}

// Telling a term of many arguments (a long sum) builds a node per
// argument: the stop is heard while they are built.
void EufSolverInterface::set_termination_test(const TerminationTest* t) {
  TheorySolver::set_termination_test(t);
  engine.set_build_poll(t);
}

void EufSolverInterface::set_eq_propagator(TheoryEqPropagator* p) {
  // Detach before the reset: otherwise the engine would hold a dangling pointer to the old
  // adaptor, for good when p is null.
  engine.set_eq_propagator(nullptr);
  eq_adaptor.reset();
  // Without a target there is nobody to tell.
  if (p == nullptr) return;
  eq_adaptor = std::make_unique<EufEqPropagator>(this, p);
  engine.set_eq_propagator(eq_adaptor.get());
}

bool EufSolverInterface::logging(int level) const { return logger->get_verbosity() >= level; }

// ---- Atoms -----------------------------------------------------------------

bool EufSolverInterface::owns_atom(const Term_* atom) const {
  // An atom with an uninterpreted head is owned. An equality is owned when at least one side
  // applies an uninterpreted function to arguments: with f uninterpreted, f(x) = 3 is owned, while
  // x = y between two constants is not.
  const Symbol* s = atom->get_symbol();
  if (!term_manager->is_interpreted(s)) return true;
  if (!term_manager->is_equality(s, nullptr)) return false;
  for (std::size_t i = 0; i < 2; ++i) {
    const Symbol* side = atom->get_child(i)->get_symbol();
    if (side->get_arity() > 0 && !term_manager->is_interpreted(side)) return true;
  }
  return false;
}

std::pair<bool, bool> EufSolverInterface::tell_atom(const Term_* atom) {
  if (logging(4)) log(4) << "tell_atom: " << outshallowterm(term_manager, atom) << endlog;
  // The engine is told of the atom whatever the ownership answer is; the returned pair only
  // reports owned and wanted to the caller.
  engine.tell_atom(atom);
  const bool owned = owns_atom(atom);
  // A read of an array over truth values (allowed by
  // "allow_bool_function_args") is an atom whose value the classes need:
  // without it two congruent reads could take different truth values.
  const bool wanted = config->accept_all_atoms || owned ||
                      term_manager->is_equality(atom->get_symbol(), nullptr) ||
                      term_manager->is_array_read(atom->get_symbol(), nullptr, nullptr);
  return {owned, wanted};
}

void EufSolverInterface::retract_atom(const Term_* atom) {
  if (engine.find_node(atom) == nullptr) return;
  if (logging(4)) log(4) << "retract_atom: " << outshallowterm(term_manager, atom) << endlog;
  engine.retract_atom(atom);
}

bool EufSolverInterface::is_alien(const Term_* t) { return is_alien(t, true); }

// The flag top is true only for the term first asked about and turns false below an equality. An
// interpreted x / y is therefore not alien by itself, but makes x / y = z alien. Uninterpreted
// applications are not alien, and uninterpreted constants and term ites are so only over a finite
// domain.
bool EufSolverInterface::is_alien(const Term_* t, bool top) const {
  const Symbol* s = t->get_symbol();
  if (term_manager->is_equality(s, nullptr)) {
    return is_alien(t->get_child(0), false) || is_alien(t->get_child(1), false);
  }
  if (term_manager->is_term_ite(s, nullptr)) {
    return term_manager->is_finite_domain_type(TermManager::sort_of(t), nullptr);
  }
  const bool interpreted = term_manager->is_interpreted(s);
  if (top && interpreted) {
    switch (term_manager->get_tag(s)) {
      case SymbolTag::DIVIDE:
      case SymbolTag::EXP:
      case SymbolTag::SIN:
      case SymbolTag::LOG:
      case SymbolTag::POW:
      case SymbolTag::ASIN: return false;
      default: break;
    }
  }
  if (interpreted) return true;
  if (s->get_arity() > 0) return false;
  return term_manager->is_finite_domain_type(TermManager::sort_of(t), nullptr);
}

// ---- Decision levels and backtrack points -------------------------------------

void EufSolverInterface::new_decision_level() {
  if (logging(3)) log(3) << "new decision level: " << endlog;
  // Each decision level opens exactly one engine checkpoint; cancel_until relies on this when it
  // turns a difference of levels into a number of checkpoints to undo.
  engine.push_checkpoint();
  ++decision_level;
}

void EufSolverInterface::cancel_until(int level) {
  if (logging(3)) log(3) << "canceling until: " << level << endlog;
  const auto target = static_cast<std::uint32_t>(level);
  if (decision_level >= target) {
    // An explanation from an old depth took the engine below later
    // checkpoints.
    const std::size_t open = engine.get_open_checkpoints();
    // Without this the engine would be asked to undo checkpoints it has already lost. With level
    // 5, 3 checkpoints open and target 2, the level first drops to 3 and then one checkpoint is
    // undone. With target 4 the level becomes 3 and nothing is undone.
    if (open < decision_level) decision_level = static_cast<std::uint32_t>(open);
    if (target < decision_level) {
      engine.backtrack(decision_level - target);
      decision_level = target;
    }
  }
  // Runs even when no level was undone: literals still queued do not survive a cancel.
  clear_pending();
}

void EufSolverInterface::push_backtrack_point() {
  ++backtrack_points;
  // The engine keeps its own copy of this limit, so it must be updated on each push and pop of a
  // backtrack point.
  engine.set_backtrack_keep_told_checkpoint_limit(backtrack_points);
}

void EufSolverInterface::pop_backtrack_point() {
  --backtrack_points;
  engine.set_backtrack_keep_told_checkpoint_limit(backtrack_points);
}

void EufSolverInterface::clear_pending() {
  // The head is an index into the list, so both are reset together.
  pending_lits.clear();
  pending_head = 0;
}

// ---- Assumptions and checks ------------------------------------------------------

bool EufSolverInterface::assume(TheoryLit lit) {
  if (logging(4)) log(4) << "assume lit: " << outtlit(term_manager, lit) << endlog;
  // The literal is only queued. It reaches the engine in check, which is where a conflict shows,
  // so the result here is true in every case.
  pending_lits.push_back(lit);
  if (!received_eqs.empty()) {
    // From now on the literal stands for itself.
    auto it = received_eqs.find(lit);
    if (it != received_eqs.end()) {
      it->second->destroy();
      // With the entry gone, translate_reasons reports this literal directly instead of expanding
      // it into the other solver's reasons.
      received_eqs.erase(it);
    }
  }
  return true;
}

bool EufSolverInterface::assume(TheoryEq* eq) {
  const Term_* e = make_interface_equality(term_manager, eq->lhs, eq->rhs);
  if (logging(4)) log(4) << "assume eq: " << outshallowterm(term_manager, e) << endlog;
  // An equality whose atom already has a node is neither copied nor queued.
  if (engine.find_node(e) != nullptr) return true;
  engine.tell_atom(e);
  const TheoryLit lit(e);
  // The map owns the copy once it is stored. Until then the catch block destroys it, since
  // creating the map entry can throw.
  TheoryEq* copy = eq->new_copy();
  try {
    TheoryEq*& slot = received_eqs[lit];
    if (slot != nullptr) slot->destroy();
    slot = copy;
  } catch (...) {
    copy->destroy();
    throw;
  }
  pending_lits.push_back(lit);
  return true;
}

bool EufSolverInterface::check(bool approx) {
  if (pending_head < pending_lits.size() && termination_test != nullptr) (*termination_test)();
  // The engine is checked before any queued literal is pushed, so a conflict already present is
  // reported without adding to it.
  bool ok = engine.check();
  while (ok && pending_head < pending_lits.size()) {
    const TheoryLit lit = pending_lits[pending_head];
    if (logging(4)) log(4) << "assume: " << outtlit(term_manager, lit) << endlog;
    const Term_* atom = lit.atom();
    if (engine.find_node(atom) == nullptr) engine.tell_atom(atom);
    engine.push_constraint(atom, !lit.sign());
    // The head moves before the check, so a literal that causes a conflict is not pushed twice. If
    // the second of three literals conflicts, the head is 2 and the third stays queued until the
    // next check or cancel.
    if (++pending_head == pending_lits.size()) clear_pending();
    ok = engine.check();
  }
  if (logging(4)) log(4) << "check(" << approx << "): " << ok << endlog;
  if (approx && !ok && config->dyn_ack != 0) enqueue_dyn_ack_lemmas();
  return ok;
}

// ---- Conflicts, implications and explanations -------------------------------------

TheoryLit EufSolverInterface::reason_literal(const Term_* t) const {
  // The engine reports an atom asserted false as its negation term, with one not around the atom,
  // so removing a single layer gives the atom and its sign.
  if (t->get_symbol() == term_manager->not_symbol) return TheoryLit(t->get_child(0), true);
  return TheoryLit(t);
}

// With negate_first the first reason is a bare atom that holds as false, so reasons p, q, not r
// become the literals not p, q, not r. That first literal needs no lookup among the received
// equalities, because those are stored under positive literals only.
void EufSolverInterface::translate_reasons(bool negate_first, std::vector<TheoryLit>& out) {
  std::size_t i = 0;
  if (negate_first && !reason_terms.empty()) {
    out.push_back(TheoryLit(reason_terms[0], true));
    i = 1;
  }
  for (; i < reason_terms.size(); ++i) {
    const TheoryLit lit = reason_literal(reason_terms[i]);
    TheoryEq* received = received_eqs.empty() ? nullptr : get_teq(lit);
    if (received == nullptr) {
      out.push_back(lit);
      continue;
    }
    scratch_lits.clear();
    received->explain(scratch_lits, nullptr);
    out.insert(out.end(), scratch_lits.begin(), scratch_lits.end());
  }
}

void EufSolverInterface::set_last_proof(euf::EqProof* p) {
  // Takes over the caller's reference and gives up the old one; passing null just drops the stored
  // proof.
  proof::release(last_proof);
  last_proof = p;
}

void EufSolverInterface::get_conflict(std::vector<TheoryLit>& out) {
  out.clear();
  reason_terms.clear();
  // The old proof is released now because the assignment below overwrites the pointer without
  // releasing it.
  set_last_proof(nullptr);
  bool negate_first = false;
  // Only conflicts are searched for chains: implication reasons are asked
  // for far more often, and mostly repeat what conflicts show.
  engine.record_chains = chains_recorded;
  last_proof = engine.get_conflict(reason_terms, negate_first);
  // Switched off before the reasons are translated, since explaining a received equality may enter
  // this engine again.
  engine.record_chains = false;
  translate_reasons(negate_first, out);
  if (chains_recorded) enqueue_chain_lemmas();
  if (logging(4)) {
    Logger& l = log(4) << "get_conflict: [ ";
    for (TheoryLit lit : out) l << outtlit(term_manager, lit) << " ";
    l << "]" << endlog;
  }
}

proof::Proof* EufSolverInterface::get_conflict_proof() {
  // The caller gets a reference of its own while last_proof keeps its own. The result is null when
  // the engine builds no proofs.
  if (last_proof != nullptr) last_proof->keep();
  return last_proof;
}

TheoryLit EufSolverInterface::get_next_implied() {
  const Term_* atom;
  bool negated;
  std::size_t depth;
  while (engine.get_next_implied(&atom, &negated, &depth)) {
    const TheoryLit lit(atom, negated);
    // Equalities of other solvers go back to them, not to the search.
    if (!received_eqs.empty() && get_teq(lit) != nullptr) continue;
    // Remembers the depth at which the engine implied the atom, so that get_explanation can
    // explain it from the state of that time. A later implication of the same atom replaces the
    // entry.
    implied_depths[atom] = depth;
    if (logging(4)) log(4) << "get_next_implied: " << outtlit(term_manager, lit) << endlog;
    return lit;
  }
  return tlit_Undef;
}

bool EufSolverInterface::get_explanation(TheoryLit lit, bool wanted, std::vector<TheoryLit>& out) {
  if (!wanted) return false;
  const Term_* atom = lit.atom();
  reason_terms.clear();
  set_last_proof(nullptr);
  bool negate_first = false;
  // Explaining at a recorded depth first backtracks the engine to it, which can leave fewer open
  // checkpoints than decision levels; cancel_until allows for that.
  auto it = implied_depths.find(atom);
  if (it != implied_depths.end()) {
    last_proof =
        engine.get_implied_reason(atom, it->second, lit.sign(), reason_terms, negate_first);
  } else {
    // Not handed out by get_next_implied: explained in the current state.
    last_proof = engine.get_implied_reason(atom, lit.sign(), reason_terms, negate_first);
  }
  out.clear();
  translate_reasons(negate_first, out);
  return true;
}

proof::Proof* EufSolverInterface::get_implied_proof(TheoryLit) {
  // The literal is not consulted: this is the proof of the latest explanation or conflict, so it
  // must be fetched before another one is requested.
  if (last_proof != nullptr) last_proof->keep();
  return last_proof;
}

TheoryEq* EufSolverInterface::get_teq(TheoryLit lit) const {
  // The sign is part of the key, and the equality returned still belongs to the map.
  auto it = received_eqs.find(lit);
  return it == received_eqs.end() ? nullptr : it->second;
}

}  // namespace zelk
