#pragma once
// The auxiliary solver that the non-linear checks use to confirm a model.
//
// Confirming a candidate model means asking a second, complete solver over
// the same term manager. Solver environments live above the theory solvers,
// so the non-linear solver knows them only through this interface; the
// environment layer installs a factory that builds one from a configuration.
#include <memory>
#include <string>

namespace zelk {

class Configuration;
class TermManager;
class TerminationTest;
class Term_;
namespace opt {
class OptSearch;
}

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

  // An optimising solver optimises an arithmetic objective over what it was
  // given: it makes a search over `term` (one reference for the caller; null
  // when it cannot optimise), takes it among the objectives of its next
  // check, and takes it back.
  virtual opt::OptSearch* make_optsearch(const Term_* term, const std::string& name,
                                         bool maximize) {
    (void)term;
    (void)name;
    (void)maximize;
    return nullptr;
  }
  virtual void assert_optsearch(opt::OptSearch* search) { (void)search; }
  virtual void destroy_optsearch(opt::OptSearch* search) { (void)search; }
};

using AuxEnvironmentFactory = std::unique_ptr<AuxEnvironment> (*)(const Configuration& config,
                                                                  TermManager* tm);

}  // namespace na
}  // namespace zelk
