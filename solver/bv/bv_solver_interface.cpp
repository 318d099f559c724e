#include "solver/bv/bv_solver_interface.hpp"

#include "solver/bv/eager_bv_solver.hpp"

namespace zelk {

BVSolverInterface::BVSolverInterface(Configuration::Theory::Bv* bv, TermManager* tm,
                                     DpllSolver* dpll)
    : TheorySolver(tm) {
  if (!bv->eager) throw Exception("the lazy bit-vector solver is not available", true);
  auto* e = new bv::eager::EagerBVSolverInterface(bv, tm, dpll);
  engine_ = e;
  listener_ = e;
}

BVSolverInterface::~BVSolverInterface() { delete engine_; }

}  // namespace zelk
