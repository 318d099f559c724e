// The optimising SAT engine and theory manager. Without objectives both
// behave exactly as their bases. When an engine hands a range of objective
// searches to the SAT engine, the next solve runs a loop of search steps in
// place of one SAT search: before each search every active objective
// proposes and starts a step, the step literals become clauses under a cut
// selector (assumed throughout the loop) and a binary selector (assumed in
// the step it belongs to), and after each search the outcome goes back to
// the searches, until none is active. Learnt clauses survive across steps.
//
// The theory manager serves one search at a time to the theory solver of
// its sort, so that the solver improves the objective inside its own
// checks, and hands the values of each satisfiable step to the searches.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/dpll/dpllsolver.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk::opt {

class OptSearch;

class OptDpllSolver : public DpllSolver {
 public:
  OptDpllSolver(Configuration::Dpll* settings, TermManager* tm);
  ~OptDpllSolver() override;

  void check_theory(bool approximate) override;
  Lit pick_branch_lit() override;
  bool solve(const std::vector<Lit>& assumptions, bool keep_state) override;
  using DpllSolver::solve;
  void optimization_set(OptSearch* const* first, OptSearch* const* last) override;
  void optimization_unset() override;
  std::uint64_t get_conflicts() const override { return get_stats().conflicts; }

  bool is_optimizing() const { return optimizing_; }
  // Whether the last search over several objectives stopped because one
  // objective's values over products grew too long (ObjectiveValuesTooLong):
  // the searches are left where they are for the caller to go on one
  // objective at a time. Cleared by optimization_set.
  bool handed_back() const { return handed_back_; }
  Lit optimization_make_fresh_bool_lit();
  void optimization_reclassify_objectives();
  bool optimization_has_ended() const { return active_.empty(); }
  int optimization_status() const;
  void optimization_start_search_step();
  void optimization_is_sat();
  void optimization_is_unsat();
  void optimization_is_unsat_lin();
  void optimization_is_unsat_bin();
  void optimization_set_tmanager();
  bool do_optimize(const std::vector<Lit>& assumptions, bool);

  const std::vector<OptSearch*>& active() const { return active_; }
  const std::vector<OptSearch*>& inactive() const { return inactive_; }
  Lit cut_selector() const { return cut_selector_; }

 private:
  TheoryManager* theory_manager() const;
  void add_clause(std::initializer_list<Lit> lits, bool ghost);
  void add_clause(std::vector<Lit>& lits, bool ghost);
  // The shuffle's own sequence, seeded from the configuration, so that two
  // instances with the same settings step their searches alike.
  std::uint32_t next_random();
  // Makes the SAT search try `l` true first (the step's own cuts, see
  // optimization_start_search_step), and takes back what the last call
  // made preferred.
  void prefer_true(Lit l);
  void drop_preferences();

  bool optimizing_ = false;
  bool handed_back_ = false;
  Lit cut_selector_ = dpll::lit_Undef;
  Lit binary_selector_ = dpll::lit_Undef;
  std::vector<OptSearch*> active_;
  std::vector<OptSearch*> inactive_;
  std::vector<Lit> scratch_;
  std::uint64_t random_state_;
  // The variables made preferred for the current step, with the polarity
  // each had before.
  std::vector<std::pair<int, lbool>> preferred_here_;
};

// Raised when a search over products closes in on a value it does not
// reach, between steps (OptTheoryManager::check_objective_progress) or
// inside one step's refinement (NaSolverInterface::check): the check ends
// unknown with its message, unless the box engine goes on one objective at
// a time.
class ObjectiveValuesTooLong : public Exception {
 public:
  ObjectiveValuesTooLong()
      : Exception("unknown (non-linear objective closes in on a value it does not reach)", true) {}
};

class OptTheoryManager : public TheoryManager {
 public:
  OptTheoryManager(Configuration::Theory* config, TermManager* tm, DpllSolver* dpll);
  ~OptTheoryManager() override;

  bool optimization_set(OptSearch* search) override;
  void optimization_unset() override;
  void optimization_is_sat(OptSearch* const* first, OptSearch* const* last) override;
  // A search step's SAT search is about to run.
  void optimization_step_start();

  // The longest numerator or denominator, in bits, of a candidate optimum
  // over products, and the most satisfiable steps of a search over
  // products, before the search is given up (see check_objective_progress).
  static constexpr std::uint64_t kMaxObjectiveBits = 128;
  static constexpr std::uint64_t kMaxObjectiveSteps = 32;

  bool is_set() const { return set_; }
  OptSearch* get_search() const { return search_; }
  std::uint64_t get_theory() const { return theory_; }

 private:
  // Whether the arithmetic solver holds non-linear constraints, so that the
  // non-linear solver must take part in every objective operation.
  bool la_has_nonlinear() const;
  // Hands the non-linear solver's inner optimum to the search when it
  // belongs to the accepted model; false when the model's own value must
  // stand instead.
  bool store_inner_optimum();
  // Hands the search the infinite optimum of the linear abstraction when
  // the products' true values keep every constraint along its ray.
  bool store_unbounded_ray();
  // Raises ObjectiveValuesTooLong once an arithmetic search over products
  // holds a candidate whose numbers have grown past kMaxObjectiveBits or has
  // taken more than kMaxObjectiveSteps satisfiable steps.
  void check_objective_progress(OptSearch* const* first, OptSearch* const* last) const;
  // Has every arithmetic search over products that goes on plan its
  // attainment probe (LaOptSearch::plan_attainment_probe).
  static void plan_attainment_probes(OptSearch* const* first, OptSearch* const* last);

  bool set_ = false;
  OptSearch* search_ = nullptr;
  std::uint64_t theory_ = 0;
};

}  // namespace zelk::opt
