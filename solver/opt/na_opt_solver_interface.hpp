// The non-linear solver of the optimising theory manager: the non-linear
// solver extended to take part in the optimisation of an arithmetic
// objective. Its satisfiability test asserts the linearised problem into an
// auxiliary solver; while a search is attached, that solver is an
// optimising one and receives a second, inner search over the objective (as
// the linearised problem sees it), so that a confirmed model is also the
// best one of the linearisation. `optimization_store_optimum` hands the
// inner optimum to the attached (outer) search as a candidate.
//
// The auxiliary solver is made afresh for every test, so the inner search
// lives from the moment the problem is asserted there until the next test
// replaces that solver (or the search is detached): there is never more
// than one, and it is always given back to the solver that made it.
//
// The optimising theory manager builds this solver, attaches its searches
// here and so steers the confirmed models towards the objective, but takes
// each candidate from the model its check accepted, never from
// `optimization_store_optimum`: the inner optimum can be one no model
// reaches (an unbounded answer over a bounded box was seen), and the
// answered-satisfiable flag outlives checks that end before the
// satisfiability test.
#pragma once

#include <memory>

#include "solver/na/na_solver_interface.hpp"

namespace zelk::opt {

class LaObjective;
class LaOptSearch;
class OptSearch;

class NaSolverInterface : public zelk::NaSolverInterface {
 public:
  NaSolverInterface(Configuration::Theory::Na* options, TermManager* tm, LaSolverInterface* la);
  ~NaSolverInterface() override;

  bool optimization_set(OptSearch* search) override;
  bool optimization_unset() override;
  bool optimization_store_optimum() override;

  // Installed by the environment layer: makes optimising auxiliary solvers.
  void set_opt_aux_environment_factory(na::AuxEnvironmentFactory f) { opt_factory_ = f; }
  OptSearch* make_internal_env_optsearch(
      na::AuxEnvironment* env, const LaObjective* objective,
      const std::function<const Term_*(const Term_*)>& linearise) const;

  LaOptSearch* get_search() const { return search_; }
  OptSearch* get_inner_search() const { return inner_search_; }

 protected:
  void init_satenv() override;
  void add_goal_to_satenv(const std::function<const Term_*(const Term_*)>& linearise) override;
  std::unique_ptr<na::AuxEnvironment> create_environment(const Configuration& config,
                                                         TermManager* tm) const override;

 private:
  void give_back_inner_search();

  LaOptSearch* search_ = nullptr;
  OptSearch* inner_search_ = nullptr;
  na::AuxEnvironmentFactory opt_factory_ = nullptr;
};

}  // namespace zelk::opt
