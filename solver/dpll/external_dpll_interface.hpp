// The interface of a SAT engine supplied by the user of the solver.
//
// The external-engine hook (externaldpllenginehook.hpp) drives such an
// engine in place of the engine's own search; the C interface implements
// it over a record of C functions. At this boundary variable v of the
// solver is the integer v + 1, its negation -(v + 1), and every list of
// literals ends with 0.
#pragma once

#include <vector>

#include "solver/terms/literals.hpp"

namespace zelk {
namespace dpll {

class DpllCallbackEvents;

// A SAT engine supplied by the user of the solver. An operation reports a
// failure by throwing zelk::Exception; the hook lets it pass.
class ExternalDpllInterface {
 public:
  virtual ~ExternalDpllInterface() = default;
  // The clause as integers closed by 0; answers true when accepted.
  virtual bool add_clause(std::vector<int>& clause, bool ghost, bool in_callback) = 0;
  // Assumptions closed by 0; true when satisfiable.
  virtual bool solve(std::vector<int>& assumptions, std::vector<int>& answer) = 0;
  // 1 true, -1 false, anything else undefined, from the last model.
  virtual int model_value(int var) = 0;
  virtual void set_decision_var(int var, bool flag) = 0;
  virtual void set_frozen(int var, bool frozen) = 0;
  // The engine's number of the new variable.
  virtual int new_var(bool flag1, bool flag2) = 0;
  virtual void enqueue_assignment(int lit) = 0;
  virtual void remove_clauses_containing(int var) = 0;
  virtual void reset_interface() = 0;
  // Called before a clause change the engine may have to prepare for: a
  // clause added inside a callback that is conflicting, of one literal, or
  // unit with its second literal set at another level than the current
  // one; and the pop of a backtrack point. Engines behind the C record have
  // nothing to do.
  virtual void prepare_for_clause_change() {}
  virtual void set_callback_sink(DpllCallbackEvents* sink) = 0;
  // The sink is being destroyed (the engine hook goes with a reset): calls
  // the engine still makes through its callback handle must not reach it.
  virtual void forget_callback_sink(const DpllCallbackEvents* sink) { (void)sink; }
};

// The integer form of a literal and back.
inline int lit_to_int(Lit l) { return sign(l) ? -(var(l) + 1) : var(l) + 1; }
inline Lit int_to_lit(int i) { return mk_lit((i < 0 ? -i : i) - 1, i < 0); }

}  // namespace dpll
}  // namespace zelk
