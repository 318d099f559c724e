// What an objective search and an optimising engine need of the solver
// instance that owns them. The optimising environment sits on the top floor,
// above the searches; it hands itself to them through this interface.
#pragma once

#include <functional>
#include <vector>

#include "solver/terms/literals.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class Configuration;
class DpllSolver;
class Logger;
class ModelStore;
class TermManager;
class TerminationTest;
class Term_;
class ToplevelPropagator;

namespace opt {

class OptSearch;

class OptContext {
 public:
  virtual ~OptContext();

  // The instance's own configuration record: engines read and write it.
  virtual Configuration* opt_config() = 0;
  virtual DpllSolver* opt_dpll() = 0;
  virtual TermManager* opt_term_manager() = 0;
  virtual Logger* opt_logger() = 0;
  // Null when top-level propagation is off.
  virtual ToplevelPropagator* opt_toplevel_propagator() = 0;
  // The caller's stop request, polled by work that runs outside the checks
  // (building sum circuits); null when none is installed.
  virtual const TerminationTest* opt_termination_test() const = 0;
  // With `fresh` the current model is dropped first and a new one built from
  // the current assignment; the store comes with one reference for the caller.
  virtual ModelStore* build_model_store(bool fresh) = 0;
  // A model's value of `t`, and the end of one reference on a model: the
  // searches sit below the model store and read models through the instance.
  virtual const Term_* opt_model_value(ModelStore* model, const Term_* t) = 0;
  virtual void opt_release_model(ModelStore* model) = 0;

  // ---- What the engines drive (none of it notifies the listeners) ------
  virtual void opt_push_backtrack_point() = 0;
  virtual void opt_pop_backtrack_point() = 0;
  virtual int opt_num_backtrack_points() const = 0;
  // The plain check of the asserted formulas: 1, 0 or -1.
  virtual int opt_check() = 0;
  virtual void opt_assert_formula(const Term_* formula) = 0;
  virtual void opt_add_preferred_for_branching(const Term_* label, bool value) = 0;
  // Preferred for branching, with no preferred value.
  virtual void opt_prefer_for_branching(const Term_* atom) = 0;
  // The environment's model, computed, or null (no reference is added).
  virtual ModelStore* opt_current_model() = 0;
  virtual void load_objective_model(OptSearch* search, bool force) = 0;
  // The environment's model as it stands (null when none), neither built
  // nor computed here; no reference is added.
  virtual ModelStore* opt_installed_model() = 0;
  // `model` (or none) becomes the environment's model.
  virtual void opt_install_model(ModelStore* model) = 0;
  // The lexicographic engine "opt.lex.engine" names, over a range (-1 for
  // an unknown name).
  virtual int opt_lex_optimize(OptSearch** begin, OptSearch** end) = 0;
  // The plain check under assumption literals: 1, 0 or -1.
  virtual int opt_check_with_assumptions(const std::vector<TheoryLit>& assumptions) = 0;
  virtual void opt_clear_preferred_for_branching() = 0;
  // The unsat core of the last check, in the environment's order.
  virtual std::vector<const Term_*> opt_unsat_core() = 0;
  // The plain check with the SAT engine's search replaced by `search`
  // (given the check's own assumptions): 1, 0 or -1.
  virtual int opt_check_with_search(const std::function<int(std::vector<dpll::Lit>&)>& search) = 0;
  // Why the optimisation running now will answer unknown (an engine that
  // gives up says so here); the first reason of a check is the one kept.
  virtual void opt_note_unknown(const char* reason) = 0;

  // ---- The searches made over the instance ------------------------------
  // A search reports its making and its deletion, so that the instance can
  // orphan the searches its caller still holds when it is destroyed.
  virtual void opt_search_made(OptSearch* search) = 0;
  virtual void opt_search_gone(OptSearch* search) = 0;
};

}  // namespace opt
}  // namespace zelk
