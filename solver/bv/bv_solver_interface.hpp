#pragma once
// The bit-vector theory as the theory manager sees it: one facade that owns
// the engine chosen once from "theory.bv.eager" (eager: bit-blast into the
// main SAT engine; lazy: into a private one) and forwards every call to it.
#include "solver/base/configuration.hpp"
#include "solver/bv/theory_facade.hpp"

namespace zelk {

class DpllSolver;

class BVSolverInterface : public TheoryFacade {
 public:
  BVSolverInterface(Configuration::Theory::Bv* bv, TermManager* tm, DpllSolver* dpll);
};

}  // namespace zelk
