// The table of theory solvers: one constructor per slot of the theory
// manager. A theory registers its solver here when it has one; an empty
// slot counts as disabled, and the manager refuses the atoms that need it.
#include "solver/arrays/arr_solver_interface.hpp"
#include "solver/bv/bv_solver_interface.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/fp/fp_solver_interface.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/na/na_solver_interface.hpp"
#include "solver/theory/theory_manager.hpp"
#include "solver/theory/tmanager_model_computer.hpp"

namespace zelk {

namespace {

TheorySolver* make_euf_slot(Configuration::Theory* config, TermManager* tm, DpllSolver*,
                            TheoryManager&) {
  return new EufSolverInterface(&config->euf, tm);
}

TheorySolver* make_la_slot(Configuration::Theory* config, TermManager* tm, DpllSolver*,
                           TheoryManager&) {
  return new LaSolverInterface(&config->la, tm);
}

TheorySolver* make_bv_slot(Configuration::Theory* config, TermManager* tm, DpllSolver* dpll,
                           TheoryManager&) {
  return new BVSolverInterface(&config->bv, tm, dpll);
}

TheorySolver* make_fp_slot(Configuration::Theory* config, TermManager* tm, DpllSolver* dpll,
                           TheoryManager&) {
  return new FPSolverInterface(&config->fp, tm, dpll);
}

TheorySolver* make_arr_slot(Configuration::Theory* config, TermManager* tm, DpllSolver*,
                            TheoryManager& manager) {
  // The array solver lives on the equality solver's congruence classes.
  TheorySolver* euf = manager.solver(TheoryManager::EUF);
  return euf != nullptr ? new ArrSolverInterface(&config->arr, tm, euf) : nullptr;
}

TheorySolver* make_na_slot(Configuration::Theory* config, TermManager* tm, DpllSolver*,
                           TheoryManager& manager) {
  auto* la = dynamic_cast<LaSolverInterface*>(manager.solver(TheoryManager::LA));
  return la != nullptr ? new NaSolverInterface(&config->na, tm, la) : nullptr;
}

// clang-format off
constexpr TheoryManager::SlotFactory kTheorySlots[TheoryManager::NUM_SLOTS] = {
    make_euf_slot,  // equality and uninterpreted functions
    make_la_slot,   // linear arithmetic
    make_bv_slot,   // bit-vectors
    make_fp_slot,   // floating point
    make_arr_slot,  // arrays
    make_na_slot,   // non-linear arithmetic
};
// clang-format on

}  // namespace

TheoryManager::SlotFactory TheoryManager::slot_factory(int slot) { return kTheorySlots[slot]; }

void TheoryManager::attach_model_computer(TheorySolver* array_solver, TManagerModelComputer* mc) {
  if (auto* arr = dynamic_cast<ArrSolverInterface*>(array_solver)) {
    arr->set_model_computer(mc);
    arr->set_root_facts(mc);
  }
}

void TheoryManager::join_fp_bv(Configuration::Theory* config, TermManager* tm, DpllSolver* dpll,
                              Logger* logger, TheorySolver* bv_solver, TheorySolver* fp_solver,
                              FpBvCombination** out) {
  auto* bv = dynamic_cast<BVSolverInterface*>(bv_solver);
  auto* fp = dynamic_cast<FPSolverInterface*>(fp_solver);
  if (bv == nullptr || fp == nullptr) return;
  auto* c = new FpBvDpllCombination(tm, dpll, logger);
  *out = c;
  c->set_fp_listener(fp);
  c->set_bv_listener(bv);
  bv->set_fp_bv_combination(c);
  fp->set_fp_bv_combination(c);
  c->set_both_eager(config->bv.eager && config->fp.mode == 1);
}

void TheoryManager::set_fp_bv_logger(FpBvCombination* c, Logger* logger) {
  if (auto* d = dynamic_cast<FpBvDpllCombination*>(c)) d->set_logger(logger);
}

void TheoryManager::delete_fp_bv(FpBvCombination* c) { delete c; }

}  // namespace zelk
