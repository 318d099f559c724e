/*
 * Picks the eager or the lazy engine once, at construction, and stores that one object twice, in
 * engine_ and in listener_; only the eager one receives the SAT engine.
 */
#include "solver/bv/bv_solver_interface.hpp"

#include "solver/bv/eager_bv_solver.hpp"
#include "solver/bv/lazy_bv_solver.hpp"

namespace zelk {

BVSolverInterface::BVSolverInterface(Configuration::Theory::Bv* bv, TermManager* tm,
                                     DpllSolver* dpll)
    : TheoryFacade(tm) {
  if (bv->eager) {
    auto* e = new bv::eager::EagerBVSolverInterface(bv, tm, dpll);
    engine_ = e;
    listener_ = e;
  } else {
    auto* l = new bv::lazy::LazyBVSolverInterface(bv, tm);
    engine_ = l;
    listener_ = l;
  }
}

}  // namespace zelk
