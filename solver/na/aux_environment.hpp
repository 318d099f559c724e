#pragma once
// The auxiliary solver that the non-linear checks use to confirm a model.
//
// Confirming a candidate model means asking a second, complete solver over
// the same term manager. Solver environments live above the theory solvers,
// so the non-linear solver knows them only through this interface; the
// environment layer installs a factory that builds one from a configuration.
#include <memory>

namespace zelk {

class Configuration;
class TermManager;
class TerminationTest;
class Term_;

namespace na {

class AuxEnvironment {
 public:
  virtual ~AuxEnvironment() = default;
  virtual void assert_formula(const Term_* f) = 0;
  // 1 satisfiable, 0 unsatisfiable, anything else undecided.
  virtual int check() = 0;
  // The value of a term in the model of the last satisfiable check, as a
  // numeral, or null.
  virtual const Term_* get_model_value(const Term_* t) = 0;
  virtual void set_termination_test(const TerminationTest* t) = 0;
};

using AuxEnvironmentFactory = std::unique_ptr<AuxEnvironment> (*)(const Configuration& config,
                                                                  TermManager* tm);

}  // namespace na
}  // namespace zelk
