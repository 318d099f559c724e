/*
 * Lets the NA solver run checks in a separate environment without depending on the environment
 * class itself. A factory registered with the solver builds each one over the term manager it is
 * given, so formulas and model values pass across as the same terms.
 */
#include "solver/api/na_aux_environment.hpp"

#include <memory>

#include "solver/api/environment.hpp"
#include "solver/na/na_solver_interface.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

namespace {

class AuxEnv : public na::AuxEnvironment {
 public:
  AuxEnv(const Configuration& config, TermManager* tm) : env_(&config, tm, true) {}
  void assert_formula(const Term_* f) override { env_.assert_formula(f); }
  int check() override { return env_.check(); }
  const Term_* get_model_value(const Term_* t) override { return env_.get_model_value(t); }
  void set_termination_test(const TerminationTest* t) override {
    // A null test leaves the one set earlier in place.
    if (t != nullptr) env_.set_termination_test(t);
  }

 private:
  Environment env_;
};

std::unique_ptr<na::AuxEnvironment> make_aux(const Configuration& config, TermManager* tm) {
  return std::make_unique<AuxEnv>(config, tm);
}

}  // namespace

void install_na_aux_environments(TheoryManager& manager) {
  // The cast gives null when the manager's solver is absent or of another type, and nothing is
  // installed.
  if (auto* na = dynamic_cast<NaSolverInterface*>(manager.solver(TheoryManager::NA))) {
    na->set_aux_environment_factory(&make_aux);
  }
}

}  // namespace zelk
