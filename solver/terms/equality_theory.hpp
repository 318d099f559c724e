#pragma once
// What the theory manager asks of the solver in its equality slot.
//
// The solver of equality and uninterpreted functions is the one the others
// build on: the manager makes it treat more operators as uninterpreted for
// dynamic Ackermann lemmas, builds its model preferring the terms shared with
// other theories, reads the classes of that model, and the finite-cardinality
// checker and the interface-equality search work on its congruence-closure
// engine. Declaring these services here, beside the theory-solver contract,
// lets the manager reach that solver without naming its class: the table of
// theory solvers is the only place that does, and the solver in the equality
// slot is an `EqualityTheory` by contract.
//
// The engine itself, `euf::Solver`, is a plain data structure of its own
// below the manager (the model store runs one too); only the theory solver
// that wraps it depends on the theory contract. Every service here is asked
// once per check, model or query, never per literal, so the virtual calls
// stay out of the search's inner loops; the class walks of the interface
// equality search go to the engine directly.
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

namespace euf {
class Solver;
}  // namespace euf

class EqualityTheory : public TheorySolver {
 public:
  // The members of one class at the last model build, in the engine's order.
  using ClassMembers = std::vector<const Term_*>;

  using TheorySolver::TheorySolver;
  using TheorySolver::build_model;

  // The congruence-closure engine that holds the terms of every atom told.
  virtual euf::Solver& get_solver() = 0;
  // Applications of interpreted operators with this tag qualify for dynamic
  // Ackermann lemmas too.
  virtual void add_dyn_ack_tag(SymbolTag::tag tag) = 0;
  // Records every class of the engine with its value term, preferring the
  // terms of `preferred` (terms shared with other theories), then constants,
  // then term-ites, then the representative.
  virtual void build_model(const hsh::HashSet<const Term_*>& preferred) = 0;
  // The members of the class of `t` at the last build (for any member), or
  // null when that build did not see `t`.
  virtual const ClassMembers* get_model_congruence_class(const Term_* t) const = 0;
};

}  // namespace zelk
