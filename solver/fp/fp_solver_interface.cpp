#include "solver/fp/fp_solver_interface.hpp"

#include <string>

#include "solver/fp/fp_acdcl_solver.hpp"
#include "solver/fp/fp_bv_eager_solver.hpp"
#include "solver/fp/fp_lazy_solver.hpp"

namespace zelk {

FPSolverInterface::FPSolverInterface(Configuration::Theory::Fp* fp, TermManager* tm,
                                     DpllSolver* dpll)
    : TheoryFacade(tm) {
  switch (fp->mode) {
    case 1: {
      auto* e = new fp::FpBvEagerSolver(fp, tm, dpll);
      engine_ = e;
      listener_ = e;
      break;
    }
    case 0: {
      // It refuses the combination, so the theory manager cannot be built
      // with mode 0 while the combination is enabled.
      auto* e = new fp::FpBvLazySolver(fp, tm);
      engine_ = e;
      listener_ = e;
      break;
    }
    case 2:
      // Interval search takes no part in the combination with bit-vectors,
      // so it is no listener of it.
      engine_ = new fp::FpAcdclSolver(fp, tm);
      break;
    default:
      // The option parser refuses other values; a record set directly must
      // not leave a facade without an engine.
      throw error("theory.fp.mode must be 0, 1 or 2, not " + std::to_string(fp->mode));
  }
}

}  // namespace zelk
