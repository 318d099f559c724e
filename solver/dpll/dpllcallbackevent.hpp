// The events through which an external SAT engine calls back.
//
// The external-engine hook creates one `DpllCallbackEvents`, owns it and
// hands it to the engine. The engine reports its trail as it changes
// (assignments, new decision levels, backtracks), asks for an approximate
// theory check after each conflict-free propagation and a complete one on
// each full model, and asks for the reasons of theory-implied literals.
// New clauses and implied literals do not travel in the answers: the hook
// pushes them into the engine while the event runs.
//
// Integers coming from the engine are checked: a literal 0 or beyond the
// variables, a backtrack above the current level, or a reason asked for a
// literal the hook never passed down raise zelk::Exception (the C wrappers
// answer -1).
#pragma once

#include <vector>

#include "solver/dpll/clause.hpp"

namespace zelk {

class ExternalDpllEngineHook;

namespace dpll {

class DpllCallbackEvents {
 public:
  explicit DpllCallbackEvents(ExternalDpllEngineHook* hook) : hook_(hook) {}

  void inform_hook_of_assignment(int lit);
  void inform_hook_of_new_level();
  void inform_hook_of_backtrack(int level);
  // 0 theory conflict (its clause in `out`, closed by 0), 1 something
  // changed, 2 nothing new.
  int no_conflict_ater_bcp(std::vector<int>& out);
  // 0 theory conflict (as above), 1 the model is not final, 2 accepted.
  int model_found(std::vector<int>& out);
  // Appends the reason clause of a literal the theories implied.
  bool ask_hook_for_theory_reason(int lit, std::vector<int>& out);

  // Appends the clause's literals as integers, then 0.
  static void transfer_clause_to_vector(const Clause& c, std::vector<int>& out);

 private:
  int conflict_answer(std::vector<int>& out, bool log, void* period);
  Lit checked_lit(int lit) const;

  ExternalDpllEngineHook* hook_;
};

}  // namespace dpll
}  // namespace zelk
