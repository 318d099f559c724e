/*
 * Gives a theory solver its behaviour wherever a subclass overrides nothing. Notifications do
 * nothing and queries answer that nothing happened, so the solver takes no atom, accepts what it
 * is told to assume and passes its checks. Since it then reports no conflict, implied literal or
 * lemma, the requests that would follow such a report throw `error`. A subclass that starts to
 * report one of these must therefore override the matching request as well. The only state kept is
 * the logger with its ownership flag, and the pointers stored by the setters.
 */
#include "solver/terms/theory_solver.hpp"

#include "solver/base/logger.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

// Creates a private logger, so log() can be used before set_logger is called. The term manager is
// only stored; the destructor does not free it.
TheorySolver::TheorySolver(TermManager* tm)
    : term_manager(tm), logger(new Logger()), owns_logger(true) {}

TheorySolver::~TheorySolver() {
  if (owns_logger) delete logger;
}

const char* TheorySolver::get_name() const { return ""; }
bool TheorySolver::is_euf_extension() const { return false; }

void TheorySolver::set_logger(Logger* l) {
  // Only the first call finds the flag set and frees the private logger; later calls just swap the
  // pointer. A pointer taken earlier from get_logger() to the private logger is dead after this.
  if (owns_logger) delete logger;
  logger = l;
  owns_logger = false;
}

// Only the pointer is kept, so the test has to live as long as the solver may consult it.
void TheorySolver::set_termination_test(const TerminationTest* t) { termination_test = t; }
// The propagator is dropped here, so a solver that sends equalities to others must override this
// and keep it.
void TheorySolver::set_eq_propagator(TheoryEqPropagator*) {}
void TheorySolver::set_polarity_checker(const PolarityChecker* c) { polarity_checker = c; }

std::pair<bool, bool> TheorySolver::tell_atom(const Term_*) { return {false, false}; }

// The default tell_atom takes no atom, so there is none to give back. A solver that accepts atoms
// has to override both.
void TheorySolver::retract_atom(const Term_* atom) {
  throw error("can't retract atom: " + atom->to_shallow_str());
}

void TheorySolver::new_decision_level() {}
void TheorySolver::cancel_until(int) {}
void TheorySolver::push_backtrack_point() {}
void TheorySolver::pop_backtrack_point() {}

bool TheorySolver::assume(TheoryLit) { return true; }
bool TheorySolver::assume(TheoryEq*) { return true; }
bool TheorySolver::check(bool) { return true; }

void TheorySolver::get_conflict(std::vector<TheoryLit>&) { throw error("can't be in conflict"); }
proof::Proof* TheorySolver::get_conflict_proof() { throw error("can't produce proofs"); }

// tlit_Undef says that nothing is implied, so no literal arises for which get_explanation or
// get_implied_proof would be needed.
TheoryLit TheorySolver::get_next_implied() { return tlit_Undef; }

bool TheorySolver::get_explanation(TheoryLit, bool, std::vector<TheoryLit>&) {
  throw error("can't explain");
}

proof::Proof* TheorySolver::get_implied_proof(TheoryLit) { throw error("can't produce proofs"); }

bool TheorySolver::has_lemmas() { return false; }

TheorySolver::LemmaDesc TheorySolver::get_lemma(std::vector<TheoryLit>&) {
  throw error("can't generate lemmas");
}

proof::Proof* TheorySolver::get_lemma_proof(void*) { throw error("can't produce proofs"); }
void TheorySolver::retract_lemma(void*) { throw error("can't retract lemmas"); }

void TheorySolver::build_model() {}
bool TheorySolver::model_available() { return true; }
const Term_* TheorySolver::get_model_value(const Term_*) { return nullptr; }
int TheorySolver::get_model_value_hint(const Term_*) { return -1; }
void TheorySolver::build_abstract_model() { throw error("can't build abstract model"); }

lbool TheorySolver::equal_in_model(const Term_* a, const Term_* b) {
  throw error("can't check equality of " + a->to_shallow_str() + " and " + b->to_shallow_str());
}

bool TheorySolver::is_alien(const Term_*) { throw error("can't detect alien terms"); }
void TheorySolver::notify_interface_term(const Term_*) {}
void TheorySolver::retract_interface_term(const Term_*) {}
bool TheorySolver::is_interesting_interface_equality(const Term_*, const Term_*) { return false; }
bool TheorySolver::disequal_by_bounds(const Term_*, const Term_*, std::vector<TheoryLit>&) {
  return false;
}
TheorySolver::Stats TheorySolver::get_stats() const { return {}; }

void TheorySolver::set_classifier(itp::AtomClassifier* c) { classifier = c; }

const Term_* TheorySolver::get_theory_interpolant(itp::TheoryAtomClassifier*, proof::Proof*) {
  // get_name is virtual, so the message starts with the name the concrete solver reports.
  throw error(std::string(get_name()) + ": interpolation not supported");
}

std::pair<proof::Proof*, proof::Proof*> TheorySolver::split_mixed_proof(itp::TheoryAtomClassifier*,
                                                                        proof::Proof*,
                                                                        itp::EqItpMap&) {
  throw error(std::string(get_name()) + ": proof splitting not supported");
}

proof::Proof* TheorySolver::join_split_directions(const Term_*, TheoryLit, proof::Proof*, TheoryLit,
                                                  proof::Proof*) {
  return nullptr;
}

ExternalProof* TheorySolver::get_external_proof(ProofManager*, proof::Proof*) { return nullptr; }

bool TheorySolver::optimization_set(opt::OptSearch*) { return false; }
bool TheorySolver::optimization_unset() { return false; }
bool TheorySolver::optimization_store_optimum() { return false; }

Logger& TheorySolver::log(int level, const char* section) {
  // The name is written through the logger, so it is dropped with a muted
  // message and comes after the carriage return of a progress line.
  return (*logger)(section) << loglevel(level) << section << " - ";
}

}  // namespace zelk
