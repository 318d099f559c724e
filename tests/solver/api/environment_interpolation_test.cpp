// Interpolants of the environment with backtrack points of both kinds:
// levels of the components, and label constants ("shallow_incrementality"),
// whose labels must never reach an interpolant.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "solver/api/aux_environments.hpp"
#include "solver/api/environment.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/bv/theory_facade.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/theory_manager.hpp"

namespace {

using zelk::Configuration;
using zelk::Environment;
using zelk::Term_;

std::set<std::string> itp_env_symbols(const Term_* t) {
  std::set<std::string> out;
  std::vector<const Term_*> stack{t};
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (u->get_arity() == 0) out.insert(u->get_symbol()->get_name());
    for (std::uint64_t i = 0; i < u->get_arity(); ++i) stack.push_back(u->get_child(i));
  }
  return out;
}

TEST(EnvironmentInterpolation, BacktrackLabelsNeverReachTheInterpolant) {
  for (bool shallow : {false, true}) {
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(std::string(shallow ? "labels " : "levels ") + std::to_string(mode));
      Configuration c;
      c.interpolation = true;
      c.shallow_incrementality = shallow;
      c.dpll.interpolation_mode = mode;
      Environment env(&c, true);
      zelk::TermManager& tm = *env.get_term_manager();
      auto atom = [&](const char* n) { return tm.make_constant(env.declare_function(n, tm.bool_type)); };
      const Term_ *p = atom("p"), *q = atom("q"), *r = atom("r");
      env.new_interpolation_group();
      env.new_interpolation_group();
      env.set_interpolation_group(0);
      env.assert_formula(tm.make_or(p, r));
      env.assert_formula(tm.make_not(r));
      env.push_backtrack_point();
      env.set_interpolation_group(1);
      const Term_* b1 = tm.make_or(tm.make_not(p), q);
      const Term_* b2 = tm.make_not(q);
      env.assert_formula(b1);
      env.assert_formula(b2);
      ASSERT_EQ(env.check(), 0);
      const Term_* i = env.get_interpolant({0});
      EXPECT_EQ(itp_env_symbols(i), (std::set<std::string>{"p"})) << i->to_str();
      for (bool a_side : {true, false}) {
        Configuration plain;
        Environment fresh(&plain, &tm, true);
        if (a_side) {
          fresh.assert_formula(tm.make_or(p, r));
          fresh.assert_formula(tm.make_not(r));
          fresh.assert_formula(tm.make_not(i));
        } else {
          fresh.assert_formula(b1);
          fresh.assert_formula(b2);
          fresh.assert_formula(i);
        }
        EXPECT_EQ(fresh.check(), 0) << (a_side ? "A" : "B");
      }
      // Popping the level takes the answer back.
      env.pop_backtrack_point();
      EXPECT_THROW(env.get_interpolant({0}), zelk::Exception);
    }
  }
}

// The integer road of bit-vector interpolation runs whole solvers, which the
// bit-vector solver below the environment gets from it: a lazy solver has the
// factory from the start and again after a reset; an eager one has no road.
TEST(EnvironmentInterpolation, TheLazyBitVectorSolverGetsTheIntegerRoadsSolvers) {
  for (bool eager : {false, true}) {
    SCOPED_TRACE(eager ? "eager" : "lazy");
    Configuration c;
    c.interpolation = true;
    c.theory.bv.eager = eager;
    Environment env(&c, false);
    for (int round = 0; round < 2; ++round) {
      auto* facade = dynamic_cast<zelk::TheoryFacade*>(
          env.get_theory_manager()->solver(zelk::TheoryManager::BV));
      ASSERT_NE(facade, nullptr);
      auto* lazy = dynamic_cast<zelk::bv::lazy::LazyBVSolverInterface*>(facade->engine());
      ASSERT_EQ(lazy == nullptr, eager);
      if (lazy != nullptr) {
        EXPECT_EQ(lazy->itp_environment_factory(), &zelk::make_itp_environment);
      }
      env.reset_assertions();
    }
  }
}

}  // namespace
