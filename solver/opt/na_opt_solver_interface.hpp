// The non-linear solver of the optimising theory manager: the non-linear
// solver extended to take part in the optimisation of an arithmetic
// objective. Its satisfiability test asserts into an auxiliary solver a
// linear restriction of the problem: every product has one factor fixed
// (to 0, 1, -1 or its current value) and equals a multiple of the other,
// so every model of the restriction, and every point of one of its linear
// branches, is a model of the problem under the current assignment. While
// a search is attached, that solver is an optimising one and receives a
// second, inner search over the objective (as the restriction sees it).
//
// `optimization_store_optimum` hands the inner optimum to the attached
// (outer) search as a candidate. That is sound only because the inner
// search optimises a restriction: its optimum is attained, approached
// (strict) or exceeded without bound (infinite) by models of the problem
// itself, so the outer search may accept it and then proves by its own
// next step that nothing better exists. Without the hand-on an unbounded
// objective or an infimum no model reaches would be approached one model
// at a time, without end.
//
// The auxiliary solver is made afresh for every test, so the inner search
// lives from the moment the problem is asserted there until the next test
// replaces that solver (or the search is detached): there is never more
// than one, and it is always given back to the solver that made it.
//
// The inner optimum is handed on only when the auxiliary solver confirmed
// the model of the very assignment the outer check accepted: the base's
// answered-satisfiable flag outlives checks that end before the
// satisfiability test, and any literal assumed or retracted since the
// confirmation makes the inner optimum one of another assignment.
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
  bool assume(TheoryLit lit) override;
  bool assume(TheoryEq* eq) override;
  void cancel_until(int level) override;
  bool check(bool approx) override;

  // Whether the last check's auxiliary solver confirmed the current
  // assignment with an inner search attached, so that its optimum belongs
  // to the model the outer check accepts.
  bool inner_optimum_confirmed() const { return search_ != nullptr && satenv_answered_sat(); }
  // Installed by the environment layer: makes optimising auxiliary solvers.
  void set_opt_aux_environment_factory(na::AuxEnvironmentFactory f) { opt_factory_ = f; }
  OptSearch* make_internal_env_optsearch(
      na::AuxEnvironment* env, const LaObjective* objective,
      const std::function<const Term_*(const Term_*)>& linearise) const;

  // The refinement rounds of one optimisation step: the checks, with a
  // search attached, that ended with lemmas and no model. Over products a
  // step can refine for ever inside one SAT search, its models closing in
  // on a curve that no lemma cuts off (an irrational point, or a strict
  // bound a cut asks to reach); past kMaxRefinementRounds rounds the check
  // ends with ObjectiveValuesTooLong, as the step check does between steps.
  static constexpr unsigned kMaxRefinementRounds = 64;
  void reset_refinement_rounds() { refinement_rounds_ = 0; }

  LaOptSearch* get_search() const { return search_; }
  OptSearch* get_inner_search() const { return inner_search_; }

 protected:
  void init_satenv() override;
  void add_goal_to_satenv(const std::function<const Term_*(const Term_*)>& linearise) override;
  std::unique_ptr<na::AuxEnvironment> create_environment(const Configuration& config,
                                                         TermManager* tm) const override;
  bool satenv_answered_sat() const override;
  bool wants_restriction_optimum() const override { return search_ != nullptr; }

 private:
  void give_back_inner_search();

  LaOptSearch* search_ = nullptr;
  OptSearch* inner_search_ = nullptr;
  na::AuxEnvironmentFactory opt_factory_ = nullptr;
  // Set when this check asserted the inner search in the auxiliary solver;
  // `confirmed_` when that solver then confirmed the model, cleared by every
  // change of the assignment.
  bool goal_asserted_ = false;
  bool confirmed_ = false;
  unsigned refinement_rounds_ = 0;
};

}  // namespace zelk::opt
