// What the SAT engine asks of the theory layer.
//
// The engine hands the assignments of theory atoms to the theory manager,
// asks it for approximate checks during the search and complete checks on
// full assignments, and turns its answers (conflicts, implied literals with
// explanations made on demand, lemmas) into clauses. This interface holds
// exactly the manager operations the engine and its ghost filter call; the
// theory manager implements it. Literals are the engine's.
#pragma once

#include <vector>

#include "solver/terms/literals.hpp"

namespace zelk {
class Term_;
}

namespace zelk::dpll {

namespace proof {
class TheoryProof;
}

class TheoryBridge {
 public:
  virtual ~TheoryBridge() = default;

  // Indexed by variable: true when the variable is not a theory atom.
  virtual const std::vector<bool>& bool_vars() const = 0;

  virtual void tell_atom(const Term_* atom, int var) = 0;
  virtual void retract_atom(const Term_* atom, int var) = 0;
  // An atom told before is named again by the caller: asserted, or assumed.
  virtual void note_caller_atom(int /*var*/) {}
  virtual void do_assume(Lit lit, bool filter) = 0;

  virtual void new_decision_level() = 0;
  virtual void cancel_until(int level) = 0;
  virtual void push_backtrack_point() = 0;
  virtual void pop_backtrack_point() = 0;

  virtual void check_approx() = 0;
  virtual void check_complete() = 0;
  virtual bool conflict() = 0;
  // The conflict: true literals, inconsistent together.
  virtual void get_conflict(std::vector<Lit>& out) = 0;
  // Each proof getter hands the caller one reference.
  virtual proof::TheoryProof* get_conflict_proof() = 0;

  // The next implied (unassigned) literal, lit_Undef when none.
  virtual Lit get_next_implied() = 0;
  // The true literals that imply `lit`; may decline (false) unless forced.
  virtual bool get_explanation(Lit lit, bool force, std::vector<Lit>& out) = 0;
  virtual proof::TheoryProof* get_implied_proof(Lit lit) = 0;

  virtual bool has_lemmas() = 0;
  // A lemma's literals and flags; the answer is its number, 0 for none.
  virtual unsigned get_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) = 0;
  virtual proof::TheoryProof* get_lemma_proof(unsigned number) = 0;
  virtual void retract_lemma(unsigned number) = 0;

  // On a full Boolean assignment: the level to go back to, or negative.
  virtual int boolean_model_found() = 0;
  // The same, last before answering sat: the theories' models are final
  // now, and theory combination looks at them as they are.
  virtual int confirm_model() { return boolean_model_found(); }
  virtual void build_model() = 0;
};

}  // namespace zelk::dpll
