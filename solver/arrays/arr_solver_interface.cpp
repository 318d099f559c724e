/*
 * Passes the theory manager's calls on to whichever of two array engines the constructor made, and
 * adds the decisions that are the same for both or that an engine cannot take alone. Atoms come in
 * through tell_atom, check runs the engine, and results leave through has_lemmas, get_lemma and
 * get_lemma_proof. The flag abstract_model_built_ links the calls: build_abstract_model sets it, a
 * new decision level or a backjump clears it, and check reads it while interpolating to decide
 * whether lemmas must stay local. Interpolation and proof export work on the finished lemma
 * proofs, without asking the engine.
 */
#include "solver/arrays/arr_solver_interface.hpp"

#include "solver/arrays/array_interpolator.hpp"
#include "solver/arrays/array_model.hpp"
#include "solver/arrays/array_proof.hpp"
#include "solver/arrays/array_solver.hpp"
#include "solver/arrays/array_solver_lod.hpp"
#include "solver/base/logger.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {

ArrSolverInterface::ArrSolverInterface(Configuration::Theory::Arr* config, TermManager* tm,
                                       TheorySolver* euf)
    : TheorySolver(tm), config_(config), mode_(config->mode) {
  // The cast is unchecked, so `euf` must really be an EufSolverInterface. The weak-equivalence
  // engine is given the equality solver inside it, the other engine the interface itself.
  auto* equality = static_cast<EufSolverInterface*>(euf);
  if (mode_ == 1) {
    lod_solver_ = new arr::ArraySolverLOD(config, tm, equality);
    lod_solver_->set_logger(logger);
  } else {
    weq_solver_ = new arr::Solver(config, tm, &equality->get_solver());
  }
}

// The facade owns all three objects. The engine that was not chosen is still null, as is the
// interpolator when no query came, and deleting null does nothing.
ArrSolverInterface::~ArrSolverInterface() {
  delete interpolator_;
  delete weq_solver_;
  delete lod_solver_;
}

void ArrSolverInterface::set_model_computer(arr::ModelComputer* mc) {
  if (mode_ == 1) {
    lod_solver_->set_model_computer(mc);
  } else if (config_->theory->config->model_generation) {
    // Without models the engine builds no array values.
    weq_solver_->set_model_computer(mc);
  }
}

void ArrSolverInterface::set_root_facts(arr::RootFacts* facts) {
  if (mode_ == 1) {
    lod_solver_->set_root_facts(facts);
  } else {
    weq_solver_->set_root_facts(facts);
  }
}

bool ArrSolverInterface::should_own(const Term_* atom) const {
  // Both sides of an equality have the same sort, so looking at the first child is enough.
  return term_manager->is_equality(atom->get_symbol(), nullptr) &&
         term_manager->is_array_type(TermManager::sort_of(atom->get_child(0)), nullptr, nullptr);
}

const char* ArrSolverInterface::get_name() const { return "arr"; }

bool ArrSolverInterface::is_euf_extension() const { return true; }

void ArrSolverInterface::set_logger(Logger* l) {
  TheorySolver::set_logger(l);
  if (weq_solver_ != nullptr) weq_solver_->set_logger(l);
  if (lod_solver_ != nullptr) lod_solver_->set_logger(l);
}

void ArrSolverInterface::set_termination_test(const TerminationTest* t) {
  if (weq_solver_ != nullptr) weq_solver_->set_termination_test(t);
  if (lod_solver_ != nullptr) lod_solver_->set_termination_test(t);
}

void ArrSolverInterface::set_classifier(itp::AtomClassifier* c) {
  TheorySolver::set_classifier(c);
  if (weq_solver_ != nullptr) weq_solver_->set_classifier(c);
  if (lod_solver_ != nullptr) lod_solver_->set_classifier(c);
}

void ArrSolverInterface::set_polarity_checker(const PolarityChecker* c) {
  TheorySolver::set_polarity_checker(c);
  if (weq_solver_ != nullptr) weq_solver_->set_polarity_checker(c);
}

// The first flag says that the atom belongs to this theory, the second that the engine took note
// of it. The weak-equivalence engine is told of foreign atoms as well, so {false, true} is a
// possible answer; in mode 1 the engine fills in both flags itself.
std::pair<bool, bool> ArrSolverInterface::tell_atom(const Term_* atom) {
  log(4, "ARR") << "tell_atom: " << outshallowterm(term_manager, atom) << endlog;
  if (mode_ == 1) return lod_solver_->tell_atom(atom);
  const bool owned = should_own(atom);
  const bool handled = weq_solver_->tell_atom(atom);
  log(4, "ARR") << "tell_atom: " << outshallowterm(term_manager, atom) << ": "
                << (owned ? "owned" : "pass") << (handled ? "/handled" : "") << endlog;
  return {owned, handled};
}

void ArrSolverInterface::retract_atom(const Term_* atom) {
  if (mode_ == 1) {
    lod_solver_->retract_atom(atom);
  } else {
    weq_solver_->retract_atom(atom);
  }
}

// An abstract model describes one search state only. Once a level is opened the flag must drop, or
// an interpolating check would lift the local restriction on the strength of an outdated model.
void ArrSolverInterface::new_decision_level() {
  abstract_model_built_ = false;
  if (mode_ == 1) lod_solver_->new_decision_level();
}

void ArrSolverInterface::cancel_until(int level) {
  abstract_model_built_ = false;
  if (mode_ == 1) {
    lod_solver_->cancel_until(level);
  } else {
    // The weak-equivalence engine is not told the level. It is only marked as not ready, which
    // lasts until the next build_abstract_model.
    weq_solver_->set_ready(false);
  }
}

void ArrSolverInterface::push_backtrack_point() {
  if (mode_ == 1) lod_solver_->push_backtrack_point();
}

void ArrSolverInterface::pop_backtrack_point() {
  if (mode_ == 1) lod_solver_->pop_backtrack_point();
}

// Assuming a literal never reports a conflict, in either mode. The weak-equivalence engine is not
// even handed the literal, since it works from the equality solver's classes.
bool ArrSolverInterface::assume(TheoryLit lit) {
  if (mode_ == 1) lod_solver_->assume(lit);
  return true;
}

bool ArrSolverInterface::assume(TheoryEq*) { return true; }

bool ArrSolverInterface::check(bool approx) {
  if (!interpolating()) return mode_ == 1 ? lod_solver_->check(approx) : weq_solver_->check(approx);
  // Lemmas may mix the groups only in a complete check after an abstract model: check(false) with
  // the flag set gives false || !true, which is false. An approximate check, or one without the
  // model, stays local.
  const bool local = approx || !abstract_model_built_;
  if (mode_ == 1) {
    lod_solver_->set_only_local_lemmas(local);
    return lod_solver_->check(approx);
  }
  // The weak-equivalence engine makes lemmas only from an abstract model on,
  // which is when the restriction lifts, so a complete check would never try
  // a lemma inside one group first: a lemma mixing the groups then reaches
  // the interpolant, which cannot split it. It tries the local forms first
  // and lifts the restriction only when none of them is found.
  if (!local) {
    weq_solver_->set_only_local_lemmas(true);
    weq_solver_->check(false);
    // One local lemma is enough to end the check here. The result of the first pass is dropped
    // because only the presence of lemmas decides whether the unrestricted pass runs.
    if (weq_solver_->has_lemmas()) return true;
  }
  weq_solver_->set_only_local_lemmas(local);
  return weq_solver_->check(approx);
}

// With the weak-equivalence engine `out` is left untouched: what it finds is handed over as
// lemmas, not as a conflict.
void ArrSolverInterface::get_conflict(std::vector<TheoryLit>& out) {
  if (mode_ == 1) lod_solver_->get_conflict(out);
}

bool ArrSolverInterface::has_lemmas() {
  return mode_ == 1 ? lod_solver_->has_lemmas() : weq_solver_->has_lemmas();
}

TheorySolver::LemmaDesc ArrSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
  LemmaDesc d = mode_ == 1 ? lod_solver_->get_lemma(out) : weq_solver_->get_lemma(out);
  // While interpolating, every new atom of a lemma joins the groups whose
  // symbols cover it, also for the lemmas made after an abstract model: an
  // atom of one side left in no group would stop the interpolant at the
  // first resolution step on it, and one that mixes the sides joins none.
  if (interpolating()) d.flags |= 8u;
  return d;
}

// The weak-equivalence engine ignores `handle` and answers for its last lemma, so the proof has to
// be fetched before another lemma is asked for.
proof::Proof* ArrSolverInterface::get_lemma_proof(void* handle) {
  return mode_ == 1 ? lod_solver_->get_lemma_proof(handle) : weq_solver_->get_last_lemma_proof();
}

void ArrSolverInterface::retract_lemma(void* handle) {
  if (mode_ == 1) {
    lod_solver_->retract_lemma(handle);
  } else {
    weq_solver_->retract_lemma(handle);
  }
}

void ArrSolverInterface::build_model() {
  if (mode_ == 1) {
    lod_solver_->build_model();
  } else {
    weq_solver_->build_model();
  }
}

const Term_* ArrSolverInterface::get_model_value(const Term_* t) {
  return mode_ == 1 ? lod_solver_->get_model_value(t) : weq_solver_->get_model_value(t);
}

// The flag is set in both modes because check reads it in both, but only the weak-equivalence
// engine has something to build. Marking it ready undoes what cancel_until did.
void ArrSolverInterface::build_abstract_model() {
  abstract_model_built_ = true;
  if (mode_ == 1) return;
  weq_solver_->set_ready(true);
  weq_solver_->build_abstract_model();
}

lbool ArrSolverInterface::equal_in_model(const Term_* a, const Term_* b) {
  // Mode 1 gives no opinion; the other engine's answer is two-valued, so l_Undef never comes from
  // it.
  if (mode_ == 1) return l_Undef;
  return weq_solver_->equal_in_model(a, b) ? l_True : l_False;
}

// The kind of term picks the test. An equality is judged by the sort of its sides, not by its own
// Boolean sort. An if-then-else or a constant is foreign only when its sort has a finite domain,
// so one of another sort counts as native even if it is no array.
bool ArrSolverInterface::is_alien(const Term_* t) {
  const TermManager& tm = *term_manager;
  const Symbol* s = t->get_symbol();
  const Type* sort = TermManager::sort_of(t);
  bool alien;
  if (tm.is_equality(s, nullptr)) {
    alien = !tm.is_array_type(TermManager::sort_of(t->get_child(0)), nullptr, nullptr);
  } else if (tm.is_term_ite(s, nullptr) || tm.is_constant(s)) {
    alien = tm.is_finite_domain_type(sort, nullptr);
  } else {
    const SymbolTag::tag tag = tm.get_tag(s);
    // The range test needs the array tags to stay contiguous in the enum, from ARRAY_READ to
    // ARRAY_CONST. A read is thus native whatever its element sort, while another function
    // application is native only if it yields an array.
    alien = !(tag >= SymbolTag::ARRAY_READ && tag <= SymbolTag::ARRAY_CONST) &&
            !tm.is_array_type(sort, nullptr, nullptr);
  }
  log(4, "ARR") << (alien ? "is_alien: " : "is_native: ") << outshallowterm(term_manager, t)
                << endlog;
  return alien;
}

TheorySolver::Stats ArrSolverInterface::get_stats() const {
  return mode_ == 1 ? lod_solver_->get_stats() : weq_solver_->get_stats();
}

const Term_* ArrSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                        proof::Proof* p) {
  if (interpolator_ == nullptr) interpolator_ = new arr::Interpolator(term_manager);
  // A proof that is no array lemma becomes null in the cast, and get_interpolant answers null with
  // std::bad_typeid.
  return interpolator_->get_interpolant(c, dynamic_cast<arr::LemmaProof*>(p));
}

// Array proofs are never split. An extensionality lemma always comes here,
// since its fresh index belongs to no group: it is refused for what it is,
// as its interpolant would be, rather than for the missing split.
std::pair<proof::Proof*, proof::Proof*> ArrSolverInterface::split_mixed_proof(
    itp::TheoryAtomClassifier* c, proof::Proof* p, itp::EqItpMap& m) {
  if (dynamic_cast<arr::ExtProof*>(p) != nullptr) {
    if (interpolator_ == nullptr) interpolator_ = new arr::Interpolator(term_manager);
    // This call throws for an extensionality proof, so the base class's split below is reached
    // only by the other kinds.
    interpolator_->get_interpolant(c, static_cast<arr::ExtProof*>(p));
  }
  return TheorySolver::split_mixed_proof(c, p, m);
}

// Returns null for a null proof and for a kind not listed here; the caller has to expect that.
// Otherwise the rule name says which axiom was used and the children are the proofs of the terms
// that make up the instance.
ExternalProof* ArrSolverInterface::get_external_proof(ProofManager* m, proof::Proof* p) {
  if (p == nullptr) return nullptr;
  std::vector<ExternalProof*> children;
  const char* rule = nullptr;
  // Null terms are left out, so the number of children may vary under one rule: a constant-array
  // proof without `e2` has a single child.
  auto leaf = [&](const Term_* t) {
    if (t != nullptr) children.push_back(m->get_term_proof(t));
  };
  if (const auto* w = dynamic_cast<arr::WriteProof*>(p)) {
    rule = "arr-write";
    leaf(w->write);
    leaf(w->index);
  } else if (const auto* k = dynamic_cast<arr::ConstProof*>(p)) {
    rule = "arr-const";
    leaf(k->e1);
    leaf(k->e2);
  } else if (const auto* e = dynamic_cast<arr::ExtProof*>(p)) {
    rule = "arr-ext";
    if (e->k != nullptr) {
      leaf(e->a);
      leaf(e->b);
      leaf(e->k);
    } else {
      // No witness index of its own: the lemma's two equalities name the
      // instance instead.
      leaf(e->array_eq);
      leaf(e->read_eq);
    }
  } else if (const auto* r = dynamic_cast<arr::RoWProof*>(p)) {
    rule = "arr-row";
    // The clause is exported literal by literal in its own order, with the sign turned into a
    // term: the literals x and ~y give the children x and not(y).
    for (TheoryLit l : r->lits) leaf(l.sign() ? term_manager->make_not(l.atom()) : l.atom());
  } else {
    return nullptr;
  }
  return m->new_ExternalProof(rule, children.size(), children.data());
}

}  // namespace zelk
