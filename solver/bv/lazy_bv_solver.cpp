/*
 * Bit-blasts atoms, solves them under the current assumptions and translates failures back into
 * theory literals. do_tell_atom sends an atom's circuit through sink_ into dpll_ and enters its
 * literal in atom_map_. trail_ holds the assumed literals in order, with tlit_Undef keeping the
 * place of each equality stored in assumed_eqs_. check builds the engine's assumptions from both
 * and leaves a failure in conflict_ or pending_eq_; get_conflict turns that into reasons, and
 * get_conflict_proof then hands over the proof. Decision levels cut back only the trail and the
 * equalities, while backtrack points also undo atoms, circuits and clauses.
 */
#include "solver/bv/lazy_bv_solver.hpp"

#include <algorithm>

#include "solver/base/logger.hpp"
#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/bv/bv_interpolator.hpp"
#include "solver/bv/bv_model_values.hpp"
#include "solver/bv/bv_objective_hook.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/proofs/theory_combination_chain.hpp"
#include "solver/proofs/theory_proof.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {
namespace bv {
namespace lazy {

// ---- Atom map ----------------------------------------------------------------

void AtomMap::add_atom(const Term_* atom, BvLit lit) {
  auto it = lits_.find(atom);
  if (it != lits_.end()) {
    if (it->second != lit && logger_ != nullptr)
      (*logger_)("BV") << loglevel(1) << "Atom : " << atom->to_shallow_str()
                       << ": already seen with a different clausification" << endlog;
    return;
  }
  lits_[atom] = lit;
  const int v = var_index(lit);
  atoms_[v] = atom;
  highest_ = std::max(highest_, v);
}

void AtomMap::remove_atom(const Term_* atom) {
  auto it = lits_.find(atom);
  if (it == lits_.end()) return;
  auto a = atoms_.find(var_index(it->second));
  // Atoms with the same constant literal share one index, so the entry may by now belong to
  // another atom and must then stay.
  if (a != atoms_.end() && a->second == atom) atoms_.erase(a);
  lits_.erase(it);
}

void AtomMap::pop_backtrack_point() {
  highest_ = marks_.back();
  marks_.pop_back();
  // The variables are collected first, so that the map is not changed while it is being walked.
  std::vector<int> gone;
  for (auto it = atoms_.begin(); it != atoms_.end(); ++it)
    if (it->first > highest_) gone.push_back(it->first);
  for (int v : gone) {
    auto a = atoms_.find(v);
    lits_.erase(a->second);
    atoms_.erase(a);
  }
}

BvLit AtomMap::theory_lit_to_satlit(TheoryLit l) const {
  // The atom must be in the map: the lookup is used without a test, which is why callers run
  // do_tell_atom first where an atom may have been forgotten.
  const BvLit b = lits_.find(l.atom())->second;
  return l.sign() ? -b : b;
}

// ---- Sink ----------------------------------------------------------------------

void LazyClauseSink::add_clause() {
  // Only a clause that clause_to_dpll accepts is passed on and counted. Both buffers are emptied
  // either way, so the next clause starts from nothing.
  if (clause_to_dpll(clause, dpll_lits_)) {
    dpll_->add_clause_inplace(dpll_lits_, false, true);
    ++num_clauses_;
  }
  clause.clear();
  dpll_lits_.clear();
}

// ---- Solver ----------------------------------------------------------------------

LazyBVSolverInterface::LazyBVSolverInterface(Configuration::Theory::Bv* bv, TermManager* tm)
    : TheorySolver(tm), bv_(bv) {
  if (bv->bit_blast_mode == 0) {
    clausifier_ = std::make_unique<WordClausifier>(tm, bv);
  } else {
    clausifier_ = std::make_unique<AigWordClausifier>(tm, bv, false);
  }
  private_config_.dpll = bv->lazydpll;
  // The engine gets the address of private_config_, so that member is declared before dpll_ and
  // outlives it.
  dpll_ = std::make_unique<DpllSolver>(&private_config_.dpll, tm);
  dpll_->set_logger(logger, "BV", "BV: ");
  sink_ = std::make_unique<LazyClauseSink>(dpll_.get());
  atom_map_.set_logger(logger);
  // The circuit of the constant true is made here, before any backtrack point exists, and a unit
  // clause makes its literal hold. The sink must already be connected to the engine.
  const BvLit t = clausifier_->bit_blast(tm->true_term, sink_.get());
  sink_->clause.assign(1, t);
  sink_->add_clause();
}

LazyBVSolverInterface::~LazyBVSolverInterface() {
  interpolator_.reset();
  proof::release(pending_proof_);
  if (pending_eq_ != nullptr) pending_eq_->destroy();
  // These are the owned copies; eq_atoms_ only points at the same objects and must not destroy
  // them again.
  for (TheoryEq* eq : assumed_eqs_) eq->destroy();
}

void LazyBVSolverInterface::set_logger(Logger* l, const char* prefix) {
  // The prefix is stored first because the one-argument overload reads it when it passes the
  // logger to the engine.
  log_prefix_ = prefix;
  set_logger(l);
}

void LazyBVSolverInterface::set_logger(Logger* l) {
  TheorySolver::set_logger(l);
  dpll_->set_logger(l, log_prefix_, "");
  clausifier_->set_logger(l);
  atom_map_.set_logger(l);
}

void LazyBVSolverInterface::set_termination_test(const TerminationTest* t) {
  TheorySolver::set_termination_test(t);
  clausifier_->set_termination_test(t);
  dpll_->set_termination_test(t);
}

bool LazyBVSolverInterface::proofs_on() const { return bv_->theory->config->proof_generation; }

bool LazyBVSolverInterface::should_handle(const Term_* atom) const {
  return is_word_atom(*term_manager, atom, boolean_connectives_);
}

bool LazyBVSolverInterface::is_alien(const Term_* t) {
  return is_alien_to_words(*term_manager, t, boolean_connectives_);
}

std::pair<bool, bool> LazyBVSolverInterface::tell_atom(const Term_* atom) {
  log(4, log_prefix_) << "tell_atom: " << outshallowterm(term_manager, atom) << endlog;
  if (!should_handle(atom)) {
    log(4, log_prefix_) << "don't have to handle this!: " << TermManager::sort_of(atom) << endlog;
    return {false, false};
  }
  last_told_atom_ = atom;
  if (atom_map_.has(atom)) {
    // A repeated tell leaves a note on this stack, so the matching retraction takes back the note
    // and the atom stays known for the earlier tell.
    retold_.push_back(atom);
  } else {
    do_tell_atom(atom);
  }
  return {true, true};
}

void LazyBVSolverInterface::do_tell_atom(const Term_* atom) {
  if (atom_map_.has(atom)) return;
  // An atom whose circuit is already there (the constant true, or a term
  // inside an earlier atom's circuit) adds nothing to the clausifier's trail.
  if (clausifier_->is_cached(atom)) {
    borrowed_.insert(atom);
  } else {
    borrowed_.erase(atom);
  }
  BvLit b = clausifier_->bit_blast(atom, sink_.get());
  if (!b.is_const() && atom_map_.atom_of(b.var()) != nullptr) {
    // One variable stands for one atom: a second atom with the same circuit
    // output gets a variable of its own tied to it.
    const BvLit c = sink_->new_atom();
    sink_->clause.clear();
    // The first clause says c implies b, the second that b implies c, so both variables take the
    // same value in every model.
    sink_->push(-c, b);
    sink_->add_clause();
    sink_->push(c, -b);
    sink_->add_clause();
    b = c;
  }
  log(4, log_prefix_) << "   is represented by " << b << ": " << b.var() << endlog;
  atom_map_.add_atom(atom, b);
}

// Makes the atom hold through a unit clause instead of an assumption: it takes part in every later
// solve and cannot show up as a reason in a conflict.
void LazyBVSolverInterface::tell_unlabeled_atom(const Term_* atom) {
  do_tell_atom(atom);
  sink_->clause.assign(1, atom_map_.lit_of(atom));
  sink_->add_clause();
}

void LazyBVSolverInterface::retract_atom(const Term_* atom) {
  log(4, log_prefix_) << "retract_atom: " << outshallowterm(term_manager, atom) << endlog;
  if (!atom_map_.has(atom)) return;
  // Retractions are expected in reverse order of the tells, so only the top of the stack is
  // compared.
  if (!retold_.empty() && retold_.back() == atom) {
    retold_.pop_back();
  } else {
    atom_map_.remove_atom(atom);
    // Popping the trail back to a borrowed atom's entry would drop the
    // circuit of every atom made since, while their clauses stay in the
    // engine over bits that nothing reads any more.
    if (borrowed_.erase(atom) == 0 && clausifier_->is_cached(atom))
      clausifier_->retract_upto(atom);
  }
  last_told_atom_ = nullptr;
  // Once the atom that brought the first interface term is gone, assume stops accepting equalities
  // until another interface term is notified.
  if (atom == first_interface_atom_) {
    first_interface_atom_ = nullptr;
    has_interface_terms_ = false;
  }
}

void LazyBVSolverInterface::notify_interface_term(const Term_* t) {
  if (!term_manager->is_bv_type(TermManager::sort_of(t), nullptr)) return;
  clausifier_->notify_interface_term(t, sink_.get());
  if (!has_interface_terms_) {
    has_interface_terms_ = true;
    // Ties the flag to the atom told last, whose retraction will switch it off again.
    first_interface_atom_ = last_told_atom_;
  }
}

bool LazyBVSolverInterface::assume(TheoryLit lit) {
  log(2, log_prefix_) << "Assumming: (" << lit.atom()->get_id() << ") " << outtlit(term_manager, lit)
               << endlog;
  trail_.push_back(lit);
  return true;
}

void LazyBVSolverInterface::new_decision_level() {
  log(2, log_prefix_) << "creating new level: " << endlog;
  // Entry n is the trail length at the moment level n + 1 was opened, which is the length to
  // return to when cancelling down to level n.
  level_marks_.push_back(trail_.size()); }

void LazyBVSolverInterface::drop_last_equality() {
  TheoryEq* eq = assumed_eqs_.back();
  assumed_eqs_.pop_back();
  // Building the equality from the same two sides again gives the key it was filed under. The
  // entry has to go before the destroy below, since it points at that object.
  const Term_* e = make_interface_equality(term_manager, eq->lhs, eq->rhs);
  eq_atoms_.erase(TheoryLit(e));
  eq->destroy();
}

void LazyBVSolverInterface::set_pending_eq(const TheoryEq* eq) {
  drop_pending_eq();
  // The caller keeps its own equality; the copy lives until the conflict is reported or the place
  // it came at is cancelled.
  pending_eq_ = eq->new_copy();
  pending_eq_level_ = level_marks_.size();
  pending_eq_point_ = backtrack_points_;
}

void LazyBVSolverInterface::drop_pending_eq() {
  if (pending_eq_ != nullptr) pending_eq_->destroy();
  pending_eq_ = nullptr;
}

void LazyBVSolverInterface::cancel_until(int level) {
  log(2, log_prefix_) << "canceling until: " << level << endlog;
  // A false equality whose level is cancelled without its conflict being
  // asked for (another solver's conflict came first) was taken back with
  // the merge that sent it: the equality engine sends it again if it comes
  // back.
  if (pending_eq_ != nullptr && level >= 0 && pending_eq_level_ > static_cast<std::size_t>(level)) {
    drop_pending_eq();
  }
  // Nothing is open above the target. With three open levels and target 1, the trail is cut to
  // entry 1 of the marks and one mark remains.
  if (static_cast<int>(level_marks_.size()) - level < 1) return;
  while (trail_.size() > level_marks_[level]) {
    const TheoryLit l = trail_.back();
    trail_.pop_back();
    // The undefined literal stands for an equality. Both lists grow together, so the last such
    // mark belongs to the last stored equality.
    if (l.is_undef()) drop_last_equality();
  }
  level_marks_.resize(level);
}

void LazyBVSolverInterface::push_backtrack_point() {
  ++backtrack_points_;
  atom_map_.push_backtrack_point();
  clausifier_->push_backtrack_point();
  dpll_->push_backtrack_point();
}

void LazyBVSolverInterface::pop_backtrack_point() {
  if (backtrack_points_ > 0) --backtrack_points_;
  // The counter is already lowered here: an equality that came at depth 2 is dropped by the pop
  // from 2 to 1, while one from depth 1 stays.
  if (pending_eq_ != nullptr && pending_eq_point_ > backtrack_points_) drop_pending_eq();
  // The three parts are popped in the reverse of the order they were pushed in. Each must see the
  // same number of pushes and pops, or the map would name variables the engine no longer has.
  dpll_->pop_backtrack_point();
  clausifier_->pop_backtrack_point();
  atom_map_.pop_backtrack_point();
}

bool LazyBVSolverInterface::assume(TheoryEq* eq) {
  // While no interface term is known, equalities from other theories are accepted and forgotten.
  if (!has_interface_terms_) return true;
  if (!term_manager->is_bv_type(TermManager::sort_of(eq->lhs), nullptr)) {
    log(2, log_prefix_) << "not my problem .." << endlog;
    return true;
  }
  log(2, log_prefix_) << "Asserting theory eq: " << eq->lhs->get_id() << " = " << eq->rhs->get_id()
               << endlog;
  const Term_* e = make_interface_equality(term_manager, eq->lhs, eq->rhs);
  // An equality that holds by construction restricts nothing, so it is neither stored nor marked
  // on the trail. One that is false by construction fails at once and waits in pending_eq_ for
  // get_conflict.
  if (e == term_manager->true_term) return true;
  if (e == term_manager->false_term) {
    set_pending_eq(eq);
    return false;
  }
  do_tell_atom(e);
  const BvLit b = atom_map_.theory_lit_to_satlit(TheoryLit(e));
  if (b == l_true) return true;
  if (b == l_false) {
    set_pending_eq(eq);
    return false;
  }
  assumed_eqs_.push_back(eq->new_copy());
  // The mark keeps the equality's position among the literals, so that cancel_until removes it
  // with its level.
  trail_.push_back(tlit_Undef);
  // Without delay the atom is linked to its equality right away, so that a conflict can be
  // explained; with delay, check makes the link when it needs the equality.
  if (!bv_->delay_propagated_eqs) {
    eq_atoms_[TheoryLit(e)] = assumed_eqs_.back();
    log(2, log_prefix_) << "Assuming the following tlit:" << "\tTheoryLit: " << outtlit(term_manager, TheoryLit(e))
                 << "\tSatlit: " << b.var() << endlog;
  }
  return true;
}

bool LazyBVSolverInterface::add_assumption(TheoryLit l) {
  const BvLit b = sat_lit(l);
  if (b == l_false) {
    // A single false literal is already a whole conflict. Since conflict_ is then not empty, check
    // does not ask the engine for one.
    conflict_.assign(1, l);
    return false;
  }
  // A literal that is true by construction has no engine variable to assume and is left out.
  if (b != l_true) assumptions_.push_back(to_dpll_lit(b));
  return true;
}

bool LazyBVSolverInterface::check(bool approx) {
  log(2, log_prefix_) << "Checking theory, approximation:" << (approx ? 1 : 0) << endlog;
  // An approximate check does no work and reports no conflict, not even a pending equality; that
  // waits for a complete check.
  if (approx) return true;
  if (pending_eq_ != nullptr) return false;
  if (atom_map_.size() == 0) return true;
  conflict_.clear();
  assumptions_.clear();
  const bool delay = bv_->delay_propagated_eqs;
  bool ok = true;
  size_t k = 0;
  for (TheoryLit l : trail_) {
    if (l.is_undef()) {
      // The counter moves on at each mark, before the delay test, so marks and equalities stay
      // paired: in the trail x, undef, y, undef the marks stand for equalities 0 and 1.
      const TheoryEq* eq = assumed_eqs_[k++];
      if (delay) continue;
      l = TheoryLit(make_interface_equality(term_manager, eq->lhs, eq->rhs));
      // An equality assumed on a level that a pop keeps may have had its
      // atom made after the popped push; the pop forgot the atom, so it is
      // made again.
      do_tell_atom(l.atom());
    }
    if (!(ok = add_assumption(l))) break;
  }
  bool sat = ok && dpll_->solve(assumptions_);
  // The literals alone are satisfiable, so the equalities are now added to the assumptions already
  // collected and the engine solves again. A conflict found in the first round therefore needs no
  // equality.
  if (ok && sat && delay) {
    k = 0;
    for (TheoryLit l : trail_) {
      if (!l.is_undef()) continue;
      TheoryEq* eq = assumed_eqs_[k++];
      const TheoryLit e(make_interface_equality(term_manager, eq->lhs, eq->rhs));
      do_tell_atom(e.atom());
      // get_conflict looks here for the reasons of each equality, so the link is made before the
      // assumption that may fail.
      eq_atoms_[e] = eq;
      if (!(ok = add_assumption(e))) break;
    }
    sat = ok && dpll_->solve(assumptions_);
  }
  if (sat) return true;
  log(2, log_prefix_) << "Found conflict" << endlog;
  if (conflict_.empty()) {
    for (dpll::Lit e : dpll_->get_conflict()) {
      const BvLit f = from_dpll(e);
      const Term_* a = atom_map_.atom_of(f.var());
      // Variables without an atom have no theory literal to report.
      if (a == nullptr) continue;
      const BvLit b = atom_map_.lit_of(a);
      // The engine names the negations of the assumptions it blames, and this turns them back. If
      // an atom stands for variable 3 and was assumed true, the engine reports literal 7, which
      // from_dpll reads as value -5. The signs differ, so the result is the atom itself, not
      // negated.
      conflict_.push_back(TheoryLit(a, f.negated() == b.negated()));
    }
  }
  return false;
}

void LazyBVSolverInterface::get_conflict(std::vector<TheoryLit>& out) {
  // A proof from the previous conflict that nobody fetched is still owned here and is released
  // before a new one is made.
  proof::release(pending_proof_);
  pending_proof_ = nullptr;
  const bool proofs = proofs_on();
  // The pending equality is false on its own, so its reasons are the whole conflict and conflict_
  // is not looked at.
  if (pending_eq_ != nullptr) {
    dpll::proof::TheoryProof* p = nullptr;
    pending_eq_->explain(out, proofs ? &p : nullptr);
    drop_pending_eq();
    if (proofs) pending_proof_ = p;
    return;
  }
  out.clear();
  if (proofs) pending_proof_ = new BvProof(conflict_);
  proof::TheoryCombinationChain* chain = nullptr;
  std::vector<TheoryLit> why;
  for (TheoryLit l : conflict_) {
    auto it = eq_atoms_.find(l);
    why.clear();
    dpll::proof::TheoryProof* p = nullptr;
    // A literal that came from another theory's equality is replaced by that equality's reasons.
    // If the conflict is e and x, and e was derived from p and q, the caller gets p, q and x. This
    // must happen before cancel_until destroys the equality.
    if (it != eq_atoms_.end() && it->second->explain(why, proofs ? &p : nullptr)) {
      out.insert(out.end(), why.begin(), why.end());
      if (proofs) {
        if (chain == nullptr) {
          // The first explained equality wraps the conflict's own proof in a chain; later ones are
          // added to the same chain. The chain gets a copy of the equality, because the original
          // goes away with its decision level.
          chain = new proof::TheoryCombinationChain(new dpll::proof::TheoryProof(this, pending_proof_));
          pending_proof_ = chain;
        }
        chain->add_to_chain(it->second->new_copy(), p);
      }
    } else {
      out.push_back(l);
    }
  }
  // With delay the links are made afresh in each check, and old ones must not explain literals of
  // a later conflict.
  if (bv_->delay_propagated_eqs) eq_atoms_.clear();
}

// A conflict exports as the literals that were assumed together; the clause
// of the lemma is their negation, so the record lists them as assumed.
ExternalProof* LazyBVSolverInterface::get_external_proof(ProofManager* pm, proof::Proof* p) {
  auto* bp = dynamic_cast<BvProof*>(p);
  if (bp == nullptr) return nullptr;
  // A proof reached along several paths is exported once and shared.
  if (ExternalProof* done = pm->find_in_cache(p)) return done;
  std::vector<ExternalProof*> children;
  children.reserve(bp->lits().size());
  for (TheoryLit l : bp->lits()) {
    children.push_back(pm->get_term_proof(l.sign() ? term_manager->make_not(l.atom()) : l.atom()));
  }
  ExternalProof* r = pm->new_ExternalProof("bv-conflict", children.size(), children.data());
  pm->store_in_cache(p, r);
  return r;
}

// ---- Interpolation ----------------------------------------------------------------

Interpolator& LazyBVSolverInterface::interpolator() {
  if (interpolator_ == nullptr) {
    // Mode, simplification option and environment factory are handed over once, here, so they have
    // to be set before the first request.
    interpolator_ = std::make_unique<Interpolator>(
        term_manager, &atom_map_, Interpolator::mode_of_option(bv_->interpolation_mode),
        bv_->proof_simplification, itp_environments_, bv_);
  }
  return *interpolator_;
}

BvProof* LazyBVSolverInterface::as_bv_proof(proof::Proof* p) {
  auto* bp = dynamic_cast<BvProof*>(p);
  if (bp == nullptr) throw error("bv: interpolation of a proof that is no bit-vector conflict");
  return bp;
}

const Term_* LazyBVSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                           proof::Proof* p) {
  return interpolator().get_interpolant(c, as_bv_proof(p));
}

std::pair<proof::Proof*, proof::Proof*> LazyBVSolverInterface::split_mixed_proof(
    itp::TheoryAtomClassifier* c, proof::Proof* p, itp::EqItpMap& split) {
  return interpolator().split_mixed_proof(c, as_bv_proof(p), split);
}

proof::Proof* LazyBVSolverInterface::get_conflict_proof() {
  proof::Proof* p = pending_proof_;
  // Ownership passes to the caller: with the field cleared, neither the next conflict nor the
  // destructor releases the proof, and a second call gives null.
  pending_proof_ = nullptr;
  return p;
}

void LazyBVSolverInterface::fp_bv_comb_notify_tell(const Term_*) {
  // The circuits here are literals of the private engine, while a listener is asked for bits in
  // the main one, so there is nothing to hand out.
  throw Exception("unsupported", true);
}

void LazyBVSolverInterface::fp_bv_comb_get_bits(const Term_*, std::vector<BvLit>&) {
  throw Exception("unsupported", true);
}

// ---- Models and statistics ----------------------------------------------------------

const Term_* LazyBVSolverInterface::do_get_model_value(const Term_* t, bool evaluate) {
  if (!term_manager->is_bv_type(TermManager::sort_of(t), nullptr)) return nullptr;
  auto bit = [this](BvLit b) {
    if (b == l_true) return true;
    // Bits without a value read as 0, so that a word is still complete. An unassigned variable
    // also reads as 0 when its literal is negated.
    if (b.is_const() || b == l_undef) return false;
    const lbool v = dpll_->get_model_value(b.var());
    // A variable that is false under a negated literal gives 1, and one that is true under a
    // negated literal gives 0.
    return v != l_Undef && (v == l_True) != b.negated();
  };
  std::vector<bool> values;
  if (read_word(clausifier_.get(), t, bit, values)) return word_numeral(term_manager, values);
  // A term without a circuit is computed from its parts. Otherwise only a numeral has a value,
  // namely itself, and null tells the caller that none is known.
  if (evaluate && !clausifier_->is_terminal(t)) return evaluate_with_current_model(t);
  return term_manager->is_number(t->get_symbol(), nullptr) ? t : nullptr;
}

const Term_* LazyBVSolverInterface::evaluate_with_current_model(const Term_* root) {
  return evaluate_structurally(
      term_manager, root, [&](const Term_* u) { return do_get_model_value(u, false); },
      [&](const Term_* u) {
        return u->get_arity() > 0 && !is_alien(u) &&
               !term_manager->is_term_ite(u->get_symbol(), nullptr);
      });
}

lbool LazyBVSolverInterface::equal_in_model(const Term_* a, const Term_* b) {
  const Term_* va = do_get_model_value(a, true);
  if (va == nullptr) return l_Undef;
  const Term_* vb = do_get_model_value(b, true);
  if (vb == nullptr) return l_Undef;
  // Comparing pointers is enough because equal numerals of one term manager are the same term. A
  // missing value on either side has already given l_Undef.
  return va == vb ? l_True : l_False;
}

TheorySolver::Stats LazyBVSolverInterface::get_stats() const {
  const DpllStats s = dpll_->get_stats();
  return {{"num sat vars", std::to_string(dpll_->num_vars())},
          {"num sat clauses", std::to_string(sink_->num_clauses())},
          {"dpll restarts", std::to_string(s.restarts)},
          {"dpll decisions", std::to_string(s.decisions)},
          {"dpll propagations", std::to_string(s.propagations)},
          {"dpll conflicts", std::to_string(s.conflicts)}};
}

bool LazyBVSolverInterface::optimization_set(opt::OptSearch* search) {
  steer_to_objective(*bv_, clausifier_.get(), dpll_.get(), search);
  return true;
}

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
