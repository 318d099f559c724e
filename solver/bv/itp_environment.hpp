#pragma once
// The private solvers of the integer road of bit-vector interpolation.
//
// The road refutes its integer encoding in a solver of its own and checks the
// translated interpolant in another, each a whole solver environment over a
// term manager and a configuration of the road's. Solver environments live
// above the theory solvers, so the road knows them only through this
// interface; the environment layer installs a factory into the lazy
// bit-vector solver, which hands it to its interpolator.
#include <functional>
#include <memory>
#include <vector>

#include "solver/terms/literals.hpp"

namespace zelk {

class Configuration;
class DpllSolver;
class TermManager;
class TerminationTest;
class Term_;

namespace bv::lazy {

class ItpEnvironment {
 public:
  virtual ~ItpEnvironment() = default;
  virtual int new_interpolation_group() = 0;
  virtual void set_interpolation_group(int group) = 0;
  virtual void assert_formula(const Term_* f) = 0;
  // 1 satisfiable, 0 unsatisfiable, anything else undecided.
  virtual int check() = 0;
  // The check with the SAT engine's search replaced by `search`.
  virtual int check_with_search(const std::function<int(std::vector<dpll::Lit>&)>& search) = 0;
  // The interpolant of the groups of A after an unsatisfiable check.
  virtual const Term_* get_interpolant(const std::vector<int>& groups_of_a) = 0;
  // Null removes the test.
  virtual void set_termination_test(const TerminationTest* t) = 0;
  virtual DpllSolver* get_dpll() const = 0;
};

// A solver over `tm` configured as `config` says (the configuration is read
// while the solver is made).
using ItpEnvironmentFactory = std::unique_ptr<ItpEnvironment> (*)(const Configuration& config,
                                                                  TermManager* tm);

}  // namespace bv::lazy
}  // namespace zelk
