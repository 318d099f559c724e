#include "solver/api/aux_environments.hpp"

#include <memory>

#include "solver/api/environment.hpp"
#include "solver/api/opt_environment.hpp"
#include "solver/bv/itp_environment.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/bv/theory_facade.hpp"
#include "solver/na/na_solver_interface.hpp"
#include "solver/opt/na_opt_solver_interface.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

namespace {

// An auxiliary solver over an environment of kind Env.
template <class Env>
class AuxEnv : public na::AuxEnvironment {
 public:
  AuxEnv(const Configuration& config, TermManager* tm) : env_(&config, tm, true) {}
  void assert_formula(const Term_* f) override { env_.assert_formula(f); }
  // An atom none of the auxiliary solver's theories decides (a product
  // while its non-linear solver is off) leaves the question undecided.
  int check() override {
    try {
      return env_.check();
    } catch (const TheoryManager::error&) {
      return -1;
    }
  }
  const Term_* get_model_value(const Term_* t) override { return env_.get_model_value(t); }
  void set_termination_test(const TerminationTest* t) override {
    if (t != nullptr) env_.set_termination_test(t);
  }

 protected:
  Env env_;
};

std::unique_ptr<na::AuxEnvironment> make_aux(const Configuration& config, TermManager* tm) {
  return std::make_unique<AuxEnv<Environment>>(config, tm);
}

// An optimising auxiliary solver: its checks optimise the searches asserted
// in it.
class OptAuxEnv : public AuxEnv<opt::OptEnvironment> {
 public:
  using AuxEnv::AuxEnv;
  opt::OptSearch* make_optsearch(const Term_* term, const std::string& name,
                                 bool maximize) override {
    return maximize ? env_.make_maximize(term, name, false) : env_.make_minimize(term, name, false);
  }
  void assert_optsearch(opt::OptSearch* search) override { env_.assert_optsearch(search); }
  void destroy_optsearch(opt::OptSearch* search) override { env_.destroy_optsearch(search); }
};

std::unique_ptr<na::AuxEnvironment> make_opt_aux(const Configuration& config, TermManager* tm) {
  return std::make_unique<OptAuxEnv>(config, tm);
}

// A solver of the integer road of bit-vector interpolation: a plain
// environment that writes no trace.
class ItpEnv : public bv::lazy::ItpEnvironment {
 public:
  ItpEnv(const Configuration& config, TermManager* tm) : env_(&config, tm, false) {}
  int new_interpolation_group() override { return env_.new_interpolation_group(); }
  void set_interpolation_group(int group) override { env_.set_interpolation_group(group); }
  void assert_formula(const Term_* f) override { env_.assert_formula(f); }
  int check() override { return env_.check(); }
  int check_with_search(const std::function<int(std::vector<dpll::Lit>&)>& search) override {
    return env_.check_with_search(search);
  }
  const Term_* get_interpolant(const std::vector<int>& groups_of_a) override {
    return env_.get_interpolant(groups_of_a);
  }
  void set_termination_test(const TerminationTest* t) override { env_.set_termination_test(t); }
  DpllSolver* get_dpll() const override { return env_.get_dpll(); }

 private:
  Environment env_;
};

}  // namespace

std::unique_ptr<bv::lazy::ItpEnvironment> make_itp_environment(const Configuration& config,
                                                               TermManager* tm) {
  return std::make_unique<ItpEnv>(config, tm);
}

void install_aux_environments(TheoryManager& manager) {
  // The bit-vector facade owns the engine chosen once, lazy or eager; only
  // the lazy one interpolates through the integer road.
  if (auto* bv = dynamic_cast<TheoryFacade*>(manager.solver(TheoryManager::BV))) {
    if (auto* lazy = dynamic_cast<bv::lazy::LazyBVSolverInterface*>(bv->engine())) {
      lazy->set_itp_environment_factory(&make_itp_environment);
    }
  }
  if (auto* na = dynamic_cast<NaSolverInterface*>(manager.solver(TheoryManager::NA))) {
    na->set_aux_environment_factory(&make_aux);
  }
  if (auto* na = dynamic_cast<opt::NaSolverInterface*>(manager.solver(TheoryManager::NA))) {
    na->set_opt_aux_environment_factory(&make_opt_aux);
  }
}

}  // namespace zelk
