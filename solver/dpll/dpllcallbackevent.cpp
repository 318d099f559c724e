// The callback events of an external SAT engine.
#include "solver/dpll/dpllcallbackevent.hpp"

#include <limits>

#include "solver/base/logger.hpp"
#include "solver/dpll/externaldpllenginehook.hpp"
#include "solver/dpll/theory_bridge.hpp"

namespace zelk::dpll {

namespace {

// Closes the callback period also when an exception leaves the event, so
// that the hook is usable afterwards.
struct CallbackPeriod {
  ExternalDpllEngineHook* hook;
  explicit CallbackPeriod(ExternalDpllEngineHook* h) : hook(h) { hook->set_incallback(); }
  ~CallbackPeriod() {
    if (hook == nullptr) return;
    // The destructor may run while another exception unwinds, where a second one would end the
    // program, so errors are swallowed here.
    try {
      hook->unset_incallback();
    } catch (...) {
    }
  }
  // The normal way out, on which an error from the hook still reaches the caller. The pointer is
  // cleared first, so the destructor does not end the period a second time even if the call
  // throws.
  void close() {
    ExternalDpllEngineHook* h = hook;
    hook = nullptr;
    h->unset_incallback();
  }
};

}  // namespace

void DpllCallbackEvents::transfer_clause_to_vector(const Clause& c, std::vector<int>& out) {
  for (Lit l : c) out.push_back(lit_to_int(l));
  out.push_back(0);
}

Lit DpllCallbackEvents::checked_lit(int i) const {
  // The minimum int is ruled out before the negation, which would overflow on it. With 10
  // variables, -10 to -1 and 1 to 10 pass.
  if (i == 0 || i == std::numeric_limits<int>::min() || (i < 0 ? -i : i) > hook_->num_vars())
    throw Exception("invalid literal from the external SAT solver", false);
  return int_to_lit(i);
}

void DpllCallbackEvents::inform_hook_of_assignment(int i) {
  Lit l = checked_lit(i);
  if (hook_->logs(4))
    hook_->log(4) << "hook being told about assignment " << i << " ==> " << outlit(l) << endlog;
  // While a backjump is waiting to be carried out, assignments are queued instead of mirrored.
  if (hook_->level_to_go_back_to_ == -1)
    hook_->mirror_assign(l);
  else
    hook_->pending_assignments_.push_back(l);
}

void DpllCallbackEvents::inform_hook_of_new_level() { hook_->new_decision_level(); }

void DpllCallbackEvents::inform_hook_of_backtrack(int level) {
  // The current level itself is accepted: at level 3, 0 to 3 pass, while -1 and 4 throw.
  if (level < 0 || level > hook_->decision_level())
    throw Exception("invalid backtrack level from the external SAT solver", false);
  hook_->call_back_safe_cancel_until(static_cast<unsigned>(level));
}

// The theory conflict as the answer 0: its clause goes to `out`, the
// period ends, and the caller's reference to the clause is released.
int DpllCallbackEvents::conflict_answer(std::vector<int>& out, bool log, void* period) {
  ExternalDpllEngineHook& h = *hook_;
  CRef c = h.get_theory_conflict();
  // The literals are copied out before the release, which may drop the last reference. The logging
  // below reads only `out`.
  transfer_clause_to_vector(h.arena()[c], out);
  static_cast<CallbackPeriod*>(period)->close();
  h.arena().release(c);
  if (log && h.logs(3)) {
    Logger& lg = h.log(3) << "T-Conflict: ";
    for (std::size_t k = 0; k < out.size(); ++k) lg << (k == 0 ? "" : " ") << out[k];
    lg << " .." << endlog;
  }
  return 0;
}

// The order of the tests decides the answer: a requested backjump comes before a conflict, and a
// conflict before new lemmas and implications.
int DpllCallbackEvents::no_conflict_ater_bcp(std::vector<int>& out) {
  ExternalDpllEngineHook& h = *hook_;
  if (h.logs(4)) h.log(4) << "BCP sucessfull .." << endlog;
  CallbackPeriod period(hook_);
  h.check_theory(true);
  if (h.level_to_go_back_to_ != -1) {
    period.close();
    if (h.logs(4)) h.log(4) << "Early case splits .." << endlog;
    return 1;
  }
  TheoryBridge* tm = h.get_theory_manager();
  if (tm != nullptr && tm->conflict()) {
    return conflict_answer(out, true, &period);
  }
  // Implications are enqueued only when adding the lemmas gave l_Undef; any other result already
  // counts as a change.
  if (h.add_theory_lemmas() != l_Undef || h.enqueue_theory_implications()) {
    if (h.logs(4)) h.log(4) << "Late case splits .." << endlog;
    period.close();
    return 1;
  }
  period.close();
  if (h.logs(4)) h.log(4) << "OK .." << endlog;
  return 2;
}

// Answer 2 is reached only when the theories ask for no backjump, report no conflict and add no
// lemma or implication; otherwise the engine has to go on searching.
int DpllCallbackEvents::model_found(std::vector<int>& out) {
  ExternalDpllEngineHook& h = *hook_;
  if (h.logs(3)) h.log(3) << "Worker finds model .." << endlog;
  CallbackPeriod period(hook_);
  h.check_theory(false);
  if (h.level_to_go_back_to_ != -1) {
    period.close();
    return 1;
  }
  TheoryBridge* tm = h.get_theory_manager();
  if (tm != nullptr) {
    if (tm->conflict()) {
      return conflict_answer(out, false, &period);
    }
    int level = tm->boolean_model_found();
    // A variable created during this callback was not part of the model the engine reported, so
    // that model cannot be final.
    if (level >= 0 || h.new_var_in_callback_) {
      period.close();
      return 1;
    }
    // boolean_model_found ran after the first complete check, so the theories are checked once
    // more before the model can be accepted.
    h.check_theory(false);
    if (tm->conflict()) {
      return conflict_answer(out, false, &period);
    }
  }
  if (h.add_theory_lemmas() != l_Undef) {
    period.close();
    return 1;
  }
  // Nothing is left to pass down, so the model is accepted, and it is dumped while the callback
  // period is still open.
  if (!h.enqueue_theory_implications()) {
    h.dump_bool_model();
    period.close();
    return 2;
  }
  period.close();
  return 1;
}

bool DpllCallbackEvents::ask_hook_for_theory_reason(int i, std::vector<int>& out) {
  ExternalDpllEngineHook& h = *hook_;
  // The range check has to come first, because the literal indexes `passed_down_` below.
  Lit l = checked_lit(i);
  // Only a literal the hook passed down and that is still assigned has a
  // theory reason.
  if (h.passed_down_[static_cast<std::size_t>(l)] == 0 || h.value_lit(l) != l_True)
    throw Exception("no theory reason for a literal the hook did not imply", false);
  if (h.logs(3))
    h.log(3) << "Asking for the reaons for " << outlit(l) << " <== " << i << " .." << endlog;
  // Unlike the conflict clause, the reason is not released here: this method takes over no
  // reference to it.
  CRef c = h.get_theory_reason(l, true);
  if (c == CRef_Undef)
    throw Exception("no theory reason for a literal the hook did not imply", false);
  // `out` may already hold earlier clauses, so the log starts at the part appended here.
  std::size_t from = out.size();
  transfer_clause_to_vector(h.arena()[c], out);
  if (h.logs(3)) {
    Logger& lg = h.log(3) << "hook explained " << i << " ==> ";
    for (std::size_t k = from; k < out.size(); ++k) lg << (k == from ? "" : " ") << out[k];
    lg << " .." << endlog;
  }
  return true;
}

}  // namespace zelk::dpll
