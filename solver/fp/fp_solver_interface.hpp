#pragma once
// The floating-point theory as the theory manager sees it: one facade that
// owns the engine chosen once from "theory.fp.mode" and forwards every call
// to it. It always answers the name "fp", and gives no model-value hints.
#include "solver/base/configuration.hpp"
#include "solver/bv/theory_facade.hpp"

namespace zelk {

class DpllSolver;

class FPSolverInterface : public TheoryFacade {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  FPSolverInterface(Configuration::Theory::Fp* fp, TermManager* tm, DpllSolver* dpll);

  const char* get_name() const override { return "fp"; }
  int get_model_value_hint(const Term_* t) override { return TheorySolver::get_model_value_hint(t); }
};

}  // namespace zelk
