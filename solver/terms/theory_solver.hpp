#pragma once
// The base of every theory solver.
//
// The theory manager owns one solver per enabled theory and talks to each only
// through the virtual operations below, in the order the search dictates:
// atoms are told and retracted as they get and lose SAT variables, decision
// levels and backtrack points are mirrored, assigned literals and equalities
// derived by other theories are assumed, checks answer consistency, and a
// failed check is followed by a request for the conflict (and its proof).
// Implied literals are pulled one at a time and explained on demand; lemmas
// are valid clauses of the theory handed out while the solver has some.
//
// Every operation has a default. Operations a solver may ignore answer
// harmlessly (no atom taken, never a conflict, nothing implied, no lemma);
// operations that a solver must implement before it can serve a purpose
// (conflicts, explanations, lemmas, proofs, interpolation, model-based
// combination) raise `TheorySolver::error`, so a missing implementation is
// reported instead of silently giving wrong answers.
//
// The solver owns the logger it creates at construction until a shared one is
// installed with set_logger; a shared logger is never freed by the solver.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/lbool.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class Logger;
class PolarityChecker;
class TermManager;
class Term_;
class TerminationTest;
class TheoryEq;
class TheoryEqPropagator;
class ProofManager;
class ExternalProof;

namespace itp {
class AtomClassifier;
class TheoryAtomClassifier;
class EqItpMap;
}  // namespace itp

namespace opt {
class OptSearch;
}  // namespace opt

namespace proof {
class Proof;
}  // namespace proof

class TheorySolver {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  // What get_lemma answers besides the clause. The manager keeps `handle`
  // and gives it back to get_lemma_proof and retract_lemma. Flag bits, as
  // the manager reads them: 1 keep the clause (with 16: as a learnt clause);
  // 2 the lemma's new atoms are interface-equality atoms, not analysed for
  // interface terms; 4 their variables become decisions dependent on
  // `dep_term`'s; 8 they join `dep_term`'s interpolation groups (or the
  // compatible ones); 32 with model generation they become problem
  // variables.
  struct LemmaDesc {
    void* handle = nullptr;
    std::uint32_t flags = 0;
    const Term_* dep_term = nullptr;
  };

  // Named counters as (name, decimal value) pairs.
  using Stats = std::vector<std::pair<std::string, std::string>>;

  explicit TheorySolver(TermManager* tm);
  TheorySolver(const TheorySolver&) = delete;
  TheorySolver& operator=(const TheorySolver&) = delete;
  virtual ~TheorySolver();

  virtual const char* get_name() const;
  // True for the solvers that work on top of the equality solver.
  virtual bool is_euf_extension() const;
  virtual void set_logger(Logger* l);
  virtual void set_termination_test(const TerminationTest* t);
  virtual void set_eq_propagator(TheoryEqPropagator* p);
  virtual void set_polarity_checker(const PolarityChecker* c);

  // (the atom belongs to the theory, the solver wants its assignments)
  virtual std::pair<bool, bool> tell_atom(const Term_* atom);
  virtual void retract_atom(const Term_* atom);
  virtual void new_decision_level();
  virtual void cancel_until(int level);
  virtual void push_backtrack_point();
  virtual void pop_backtrack_point();

  // A false answer means the solver is now in conflict.
  virtual bool assume(TheoryLit lit);
  virtual bool assume(TheoryEq* eq);
  virtual bool check(bool approx);
  virtual void get_conflict(std::vector<TheoryLit>& out);
  virtual proof::Proof* get_conflict_proof();

  virtual TheoryLit get_next_implied();
  // With `force` false the solver may decline (false) and is asked again
  // later with `force` true, when it must answer.
  virtual bool get_explanation(TheoryLit lit, bool force, std::vector<TheoryLit>& out);
  virtual proof::Proof* get_implied_proof(TheoryLit lit);

  virtual bool has_lemmas();
  virtual LemmaDesc get_lemma(std::vector<TheoryLit>& out);
  virtual proof::Proof* get_lemma_proof(void* handle);
  virtual void retract_lemma(void* handle);

  virtual void build_model();
  // False while the last complete check answered true with a lemma in
  // place of a model (the integer layer's branch-and-bound clause): there
  // is nothing to build until the search adds the lemma and checks again.
  virtual bool model_available();
  virtual const Term_* get_model_value(const Term_* t);
  // -1: no hint.
  virtual int get_model_value_hint(const Term_* t);
  virtual void build_abstract_model();
  virtual lbool equal_in_model(const Term_* a, const Term_* b);
  virtual bool is_alien(const Term_* t);
  virtual void notify_interface_term(const Term_* t);
  virtual void retract_interface_term(const Term_* t);
  virtual bool is_interesting_interface_equality(const Term_* a, const Term_* b);
  // True when the bounds the solver holds now show a != b; `reasons`
  // receives the asserted literals of those bounds. The default knows
  // nothing. Never guesses: a true answer is a consequence of `reasons`.
  virtual bool disequal_by_bounds(const Term_* a, const Term_* b, std::vector<TheoryLit>& reasons);
  virtual Stats get_stats() const;

  virtual void set_classifier(itp::AtomClassifier* c);
  virtual const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p);
  virtual std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                                    proof::Proof* p,
                                                                    itp::EqItpMap& split);
  // One refutation of the mixed equality `eq` from the refutations p1 and
  // p2 of the lemmas proving l1 = (a <= b) and l2 = (b <= a), the two
  // halves of eq's case split; null when the solver cannot join them (the
  // default). One reference for the caller.
  virtual proof::Proof* join_split_directions(const Term_* eq, TheoryLit l1, proof::Proof* p1,
                                              TheoryLit l2, proof::Proof* p2);
  // Null: the solver has no export.
  virtual ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p);

  virtual bool optimization_set(opt::OptSearch* search);
  virtual bool optimization_unset();
  virtual bool optimization_store_optimum();

  // The logger, set to `section` at `level`; a message that will be shown
  // starts with the section name and " - ".
  Logger& log(int level, const char* section);

  TermManager* get_term_manager() const { return term_manager; }
  Logger* get_logger() const { return logger; }
  const TerminationTest* get_termination_test() const { return termination_test; }
  const PolarityChecker* get_polarity_checker() const { return polarity_checker; }
  itp::AtomClassifier* get_classifier() const { return classifier; }

 protected:
  TermManager* term_manager;
  Logger* logger;
  bool owns_logger;
  const TerminationTest* termination_test = nullptr;
  const PolarityChecker* polarity_checker = nullptr;
  itp::AtomClassifier* classifier = nullptr;
};

}  // namespace zelk
