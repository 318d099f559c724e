// The DPLL engine that hands its search to an external SAT engine.
//
// `ExternalDpllEngineHook` takes the place of the engine's own search when
// the user of the solver installs a SAT engine of their own, described by
// `dpll::ExternalDpllInterface`. The external engine owns the clauses,
// propagation, decisions, conflict analysis and the Boolean model; the hook
// keeps the rest of the engine: the variables and their atoms, the
// backtrack points (passed down as assumptions), the theory manager, and a
// mirror of the external engine's trail in the base class's own fields
// (values, levels, trail positions, level boundaries, theory head), so that
// the theory interplay runs on it unchanged.
//
// The external engine reports its trail and asks for theory checks through
// `dpll::DpllCallbackEvents` (dpllcallbackevent.hpp). While a checking
// event runs (a callback period), the hook itself calls the engine, which
// may backtrack at once: such backtracks are deferred to the end of the
// period, and assignments announced behind them are buffered and replayed.
//
// At this boundary variable v is the integer v + 1, its negation -(v + 1),
// and every list ends with 0.
#pragma once

#include <memory>
#include <vector>

#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/external_dpll_interface.hpp"

namespace zelk {

class ExternalDpllEngineHook : public DpllSolver {
 public:
  // Unassigned literals first, then false ones, then true ones; among equal
  // values the one assigned last first; then by literal code.
  struct ClauseLitLess {
    const ExternalDpllEngineHook* hook;
    bool operator()(Lit a, Lit b) const;
  };

  ExternalDpllEngineHook(Configuration::Dpll* settings, TermManager* tm);
  ~ExternalDpllEngineHook() override;

  void set_dpll_engine_interface(dpll::ExternalDpllInterface* engine);
  dpll::ExternalDpllInterface* dpll_engine_interface() const { return engine_; }
  dpll::DpllCallbackEvents* callback_events() const { return callback_events_.get(); }

  void set_incallback() { in_callback_ = true; }
  bool in_callback() const { return in_callback_; }
  void unset_incallback();
  void call_back_safe_cancel_until(unsigned level);
  int level_to_go_back_to() const { return level_to_go_back_to_; }
  bool new_var_in_callback() const { return new_var_in_callback_; }

  // ---- the engine's operations, forwarded
  using DpllSolver::solve;
  bool make_proxy(const Term_* term, int& var) override;
  CRef add_clause_inplace(std::vector<Lit>& lits, bool theory = false, bool ghost = false) override;
  bool solve() override;
  int push_backtrack_point() override;
  int pop_backtrack_point() override;
  void build_model() override;
  void set_frozen(int var, bool frozen) override;
  int new_var() override;
  int pop_var() override;
  bool enqueue_theory_implications() override;
  lbool add_theory_lemmas() override;
  void cancel_until(int level) override;
  bool solve(const std::vector<Lit>& assumptions) override;
  void remove_clauses_containing(int var) override;

 private:
  friend class dpll::DpllCallbackEvents;

  // Puts l on the mirrored trail at the current level (no reason).
  void mirror_assign(Lit l);
  dpll::ExternalDpllInterface& engine() const;

  std::vector<Lit> pending_assignments_;
  int level_to_go_back_to_ = -1;
  dpll::ExternalDpllInterface* engine_ = nullptr;
  std::unique_ptr<dpll::DpllCallbackEvents> callback_events_;
  std::vector<int> engine_answer_;
  std::vector<bool> frozen_;
  bool in_callback_ = false;
  bool new_var_in_callback_ = false;
  // Literals passed down by enqueue_assignment and not undone since: the
  // only ones whose reason the engine may ask for.
  std::vector<std::uint8_t> passed_down_;
  std::vector<int> int_scratch_;
};

}  // namespace zelk
