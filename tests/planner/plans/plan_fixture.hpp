/*
 * Gives each test a fresh environment with one user type, three instances of it, and three actions
 * that take two, one and no parameters. Tests build steps from these with the small helpers for
 * rationals and instance references, then compare the printed plan, whose number format follows a
 * configuration switch.
 */
#pragma once
// An environment with a few actions and instances for building plans.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/plan.hpp"

namespace ruvex {

class PlanTest : public ::testing::Test {
 protected:
  // The environment is created by its member initializer before this body runs, so the factory can
  // be used here.
  PlanTest() {
    auto& mf = *env->model_factory;
    thing = mf.make_user_type("thing");
    x1 = mf.make_instance("x1", thing);
    x2 = mf.make_instance("x2", thing);
    obj = mf.make_instance("obj", thing);
    act = mf.make_action("act", {}, false,
                         {std::make_shared<model::ParameterImpl>("p", thing),
                          std::make_shared<model::ParameterImpl>("q", thing)},
                         {}, {});
    act1 = mf.make_action("act1", {}, false, {std::make_shared<model::ParameterImpl>("p", thing)},
                          {}, {});
    act2 = mf.make_action("act2", {}, false, {}, {}, {});
  }

  model::ExpressionFactory& ef() { return env->expression_factory; }
  Node* ref(const std::shared_ptr<model::InstanceImpl>& i) {
    return ef().make_instance_reference(i);
  }
  static rational q(long n, long d = 1) { return rational(integer(n), integer(d)); }

  // On prints fractions such as 3/2, off decimals such as 1.5. The switch takes effect at
  // printing, so one plan can be printed both ways.
  void exact(bool on) { env->configuration.set_value("rational-precision", on); }

  static std::string text(const Plan& plan) {
    std::ostringstream out;
    plan.print(out);
    return out.str();
  }
  // The lines of a text, sorted (for texts whose line order is a hash table's).
  static std::vector<std::string> sorted_lines(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // Declared before the type, instances and actions, so it is destroyed after them.
  std::unique_ptr<Environment> env = std::make_unique<Environment>();
  std::shared_ptr<model::UserTypeImpl> thing;
  std::shared_ptr<model::InstanceImpl> x1, x2, obj;
  std::shared_ptr<model::ActionImpl> act, act1, act2;
};

}  // namespace ruvex
