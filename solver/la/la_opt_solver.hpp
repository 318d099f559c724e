#pragma once
// The optimising simplex: the plain simplex plus a primal phase that, while
// an arithmetic objective search is attached, follows every complete
// satisfiable check. Starting from the assignment the check accepted, it
// moves non-basic variables and pivots on the live tableau until the
// objective variable reaches its minimum (or maximum) under the current
// bounds, or an unbounded direction shows. The value reached is the optimum
// the search receives when the theory interface asks for it.
//
// Values are delta-rationals, so strict bounds need nothing special: an
// optimum 3 + δ is approached, not attained. Active disequalities are
// respected by shortening a step by one δ when it would land a variable
// exactly on an excluded value. No copy of the tableau or the assignment
// is made; the phase commits only the variables it changed. With no
// objective attached the class behaves exactly like the plain simplex.

#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/la/la_solver.hpp"

namespace zelk {
namespace opt {
class LaOptSearch;
}
}  // namespace zelk

namespace zelk::la {

class OptSolver : public Solver {
 public:
  // The phase reads none of the arithmetic section's options; the record
  // is kept for the owner.
  OptSolver(const Configuration::Theory::La* config, bool proofs, int verbosity);
  ~OptSolver() override;

  bool optimization_set(opt::OptSearch* search, int var) override;
  bool optimization_unset() override;
  bool optimization_store_optimum() override;
  void additional_optimization_steps(bool& result) override;
  bool should_restore_beta(bool satisfiable, Assignment* saved,
                           std::vector<int>& saved_changed) override;
  bool should_add_to_conflict(int var, Assignment& beta, bool upper_bound_used,
                              bool coefficient_positive) override;
  void set_delta_value(QNumber& delta) override;
  // The optimum handed to the search is the objective's value in the
  // assignment the check left: a model mutation that moved it would give
  // a model that does not attain the optimum reported with it.
  int mutation_fixed_var() const override { return attached() ? objective_var_ : 0; }
  // One complete optimisation of the attached objective; its optimum.
  virtual DNumber objective_optimize();

  // 1 after a move or a pivot, 0 when unbounded, -1 when no step improves.
  int do_optimization_step(Assignment& beta, bool);
  // The ratio test for entering variable j with its slack: (leaving, step).
  std::pair<int, DNumber> do_find_improvement(int entering, DNumber slack, Assignment& beta);
  void update_obj(int var, const DNumber& delta, Assignment& beta);
  void variable_restore(int var);
  void variable_set_basic(int var);
  // After an optimisation that found the objective unbounded: the ray it
  // found, each variable that moves with its rate (the others stay); any
  // point within the bounds stays within them along it. Empty otherwise.
  const std::vector<std::pair<int, QNumber>>& unbounded_ray() const { return ray_; }
  // The objective variable in no row, moved onto its bound in the
  // direction of optimisation (one δ short of a value a disequality
  // excludes): the optimum it reaches, which the assignment then holds.
  DNumber move_free_objective_to(const DNumber& bound);

  opt::LaOptSearch* search() const { return search_; }
  int objective_var() const { return objective_var_; }
  const DNumber& optimum() const { return optimum_; }
  bool attached() const { return objective_var_ >= 1; }
  const Configuration::Theory::La* config() const { return config_; }
  // The assignment the steps work on (the base's current one).
  Assignment& current_assignment() { return cur_beta_; }

 private:
  bool minimizing() const { return goal_ == 0; }
  // Whether j moves up to improve the objective, given its coefficient in
  // the objective's row.
  bool increases(const QNumber& coeff) const {
    return minimizing() ? coeff.sign() < 0 : coeff.sign() > 0;
  }
  // Records the ray of entering variable j moving up or down with every
  // basic variable of its column.
  void record_ray(int j, bool up);

  opt::LaOptSearch* search_ = nullptr;
  int objective_var_ = -1;
  DNumber optimum_;
  unsigned goal_ = 0;
  const Configuration::Theory::La* config_;
  std::vector<std::pair<int, QNumber>> ray_;
};

}  // namespace zelk::la
