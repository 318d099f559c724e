#include "solver/la/laz_opt_solver.hpp"

#include "solver/base/exception.hpp"
#include "solver/la/la_opt_solver.hpp"
#include "solver/objectives/la_opt_search.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::laz {

OptSolver::OptSolver(Configuration::Theory::La* config, TermManager* term_manager, Logger* logger,
                     la::Solver* simplex, la::LinearTermMapper* term_mapper,
                     la::ConstraintMapper* constraint_mapper)
    : Solver(config, term_manager, logger, simplex, term_mapper, constraint_mapper),
      la_config_(config),
      term_manager_(term_manager) {}

OptSolver::~OptSolver() = default;

bool OptSolver::optimization_set(opt::OptSearch* search, int var) {
  if (search == nullptr) {
    search_ = nullptr;
    return false;
  }
  search_ = dynamic_cast<opt::LaOptSearch*>(search);
  if (search_ == nullptr) return false;
  if (var >= 1) {
    objective_var_ = var;
    objective_int_ =
        TermManager::sort_of(search_->get_objective()->get_term()) == term_manager_->int_type;
  }
  return true;
}

bool OptSolver::optimization_unset() {
  search_ = nullptr;
  objective_var_ = -1;
  return true;
}

bool OptSolver::optimization_store_optimum() { throw Exception("unsupported", true); }

bool OptSolver::should_skip_variable(int var) {
  // A Real objective over Int variables needs no integral value. An Int
  // objective stays under the integrality test: Int variables that the
  // integer solver sets aside or substitutes take their model values from
  // it, and an exempt fractional objective made them fractional too.
  return objective_var_ >= 1 && var == objective_var_ && !objective_int_;
}

la::Solver* OptSolver::create_bb_solver() {
  if (objective_var_ < 1) return new la::Solver(false, 0);
  // Every node's assignment is the optimum of its relaxation, so the
  // integer model found is an optimum of its branch. Searched plainly, the
  // relaxation would hand the objective search an arbitrary model value,
  // one that may lie an infinitesimal past the cut the search asked for:
  // its next cut would admit the same model, and the search would repeat
  // the step for ever.
  auto* s = new la::OptSolver(la_config_, false, 0);
  s->optimization_set(search_, objective_var_);
  return s;
}

bool OptSolver::should_use_laz_equality_elimination() {
  return la_config_->laz_equality_elimination;
}

}  // namespace zelk::laz
