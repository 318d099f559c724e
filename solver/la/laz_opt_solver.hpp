#pragma once
// The integer solver made aware of an objective. While an arithmetic
// objective search is attached, the objective's variable is never asked to
// be integral (the integrality tests and the branching of the internal
// branch and bound pass over it), and the internal branch and bound runs on
// an optimising simplex, so every relaxation it inspects, and the integer
// model it may return, is the one the optimisation leaves at that node.
// No incumbent is kept here: improving on an optimum is the search's job,
// and the optimum reaches it through the theory interface's integer model.

#include "solver/la/laz_solver.hpp"

namespace zelk {
namespace opt {
class LaOptSearch;
}
}  // namespace zelk

namespace zelk::laz {

class OptSolver : public Solver {
 public:
  OptSolver(Configuration::Theory::La* config, TermManager* term_manager, Logger* logger,
            la::Solver* simplex, la::LinearTermMapper* term_mapper,
            la::ConstraintMapper* constraint_mapper);
  ~OptSolver() override;

  bool optimization_set(opt::OptSearch* search, int var) override;
  bool optimization_unset() override;
  // Refused: the integer optimum travels through the interface's model.
  bool optimization_store_optimum() override;
  bool should_skip_variable(int var) override;
  la::Solver* create_bb_solver() override;
  bool should_use_laz_equality_elimination() override;

  int objective_var() const override { return objective_var_; }

 private:
  opt::LaOptSearch* search_ = nullptr;
  int objective_var_ = -1;
  bool objective_int_ = false;
  Configuration::Theory::La* la_config_;
  TermManager* term_manager_;
};

}  // namespace zelk::laz
