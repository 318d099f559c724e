#pragma once
// The caller's external SAT engine behind the solver's engine interface.
//
// `CExternalDpllInterface` forwards each operation of
// `dpll::ExternalDpllInterface` to the caller's record of C functions and
// turns a failure answer into a solver error. The callback handle it gives
// the engine is a ticket of the handle register for the (event sink, answer
// buffer) pair inside it, so that the callback functions need nothing else.
// It lives in the environment's C record, so the handle stays valid as long
// as that does and is refused after; while the engine hook is rebuilt (a
// reset) the callbacks find no sink and answer -1.
//
// Internal to the library: not installed, not part of lintova.h.

#include <vector>

#include "lintova.h"
#include "solver/base/handle_tag.hpp"
#include "solver/dpll/external_dpll_interface.hpp"

namespace zelk {

class CExternalDpllInterface : public dpll::ExternalDpllInterface {
 public:
  // What a callback handle points at.
  struct CallbackTarget {
    dpll::DpllCallbackEvents* sink = nullptr;
    std::vector<int> buffer;
  };

  CExternalDpllInterface();
  CExternalDpllInterface(const CExternalDpllInterface&) = delete;
  CExternalDpllInterface& operator=(const CExternalDpllInterface&) = delete;
  ~CExternalDpllInterface() override;

  // The caller's record; refused when null or incomplete.
  void set_record(zelk_external_dpll_engine* record);
  zelk_external_dpll_engine* record() const { return record_; }
  // Back to a record held before (null included), unchecked: for a refused
  // installation, which changes nothing.
  void restore_record(zelk_external_dpll_engine* record) { record_ = record; }

  bool add_clause(std::vector<int>& clause, bool ghost, bool in_callback) override;
  bool solve(std::vector<int>& assumptions, std::vector<int>& answer) override;
  int model_value(int var) override;
  void set_decision_var(int var, bool flag) override;
  void set_frozen(int var, bool frozen) override;
  int new_var(bool flag1, bool flag2) override;
  void enqueue_assignment(int lit) override;
  void remove_clauses_containing(int var) override;
  void reset_interface() override;
  void set_callback_sink(dpll::DpllCallbackEvents* sink) override;
  // Until the next sink is set, the callbacks answer -1.
  void forget_callback_sink(const dpll::DpllCallbackEvents* sink) override {
    if (target_.sink == sink) target_.sink = nullptr;
  }

 private:
  CallbackTarget target_;
  zelk_dpll_callback handle_;
  zelk_external_dpll_engine* record_ = nullptr;
};

}  // namespace zelk
