#pragma once
// A fresh environment with short-hands for the classical-planning tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/classical/classical_action.hpp"
#include "planner/plans/search_state.hpp"

namespace ruvex {

class ClassicalTest : public ::testing::Test {
 protected:
  std::unique_ptr<Environment> env_ = std::make_unique<Environment>();
  model::ModelFactory& mf() { return *env_->model_factory; }
  model::ExpressionFactory& ef() { return env_->expression_factory; }

  std::shared_ptr<model::FluentImpl> fluent(const std::string& name,
                                            std::shared_ptr<model::TypeBase> type,
                                            model::ModelFactory::ParameterList params = {}) {
    auto f = mf().make_fluent(name, std::move(type), {}, params);
    kept_.push_back(f);
    return f;
  }
  // A fresh Boolean fluent without parameters, as a reference node.
  Node* atom(const std::string& name) {
    return ef().make_fluent_reference(fluent(name, mf().make_boolean_type()));
  }
  Node* integer_constant(long v) { return ef().make_integer_constant(integer(v)); }
  Node* rational_constant(long n, long d) {
    return ef().make_rational_constant(rational(integer(n), integer(d)));
  }
  Node* yes() { return ef().make_boolean_constant(true); }
  Node* no() { return ef().make_boolean_constant(false); }

  // Model objects stay alive as long as the test: nodes refer to them weakly.
  std::vector<std::shared_ptr<void>> kept_;

  Node* at_start(Node* e) {
    return ef().make_temporal_expression(ef().make_point_interval(ef().make_start_anchor()), e);
  }
  Node* at_end(Node* e) {
    return ef().make_temporal_expression(ef().make_point_interval(ef().make_end_anchor()), e);
  }
  Node* assign(Node* target, Node* value) { return ef().make_assign(target, value); }

  // A ground action over the given expressions (conditions and effects).
  std::shared_ptr<model::ActionImpl> action(
      const std::string& name, const std::vector<Node*>& expressions,
      const std::vector<std::shared_ptr<model::SimulatedEffectImpl>>& simulated = {}) {
    auto a = mf().make_action(name, {}, false, {}, expressions, simulated);
    kept_.push_back(a);
    return a;
  }
  // A problem over the given instances; its actions are not needed here.
  std::shared_ptr<model::ProblemInstanceImpl> problem(
      const std::vector<std::shared_ptr<model::InstanceImpl>>& instances = {}) {
    auto p = mf().make_problem_instance({}, {}, {}, instances, {}, {}, {}, {});
    kept_.push_back(p);
    return p;
  }
  ClassicalAction classical(
      const std::vector<Node*>& expressions,
      const std::vector<std::shared_ptr<model::SimulatedEffectImpl>>& simulated = {},
      const std::vector<std::shared_ptr<model::InstanceImpl>>& instances = {}) {
    return ClassicalAction(problem(instances), action("act", expressions, simulated));
  }

  // A state over the interpretation with the given values (every slot set).
  static SearchState state(const Interpretation& interpretation,
                           const std::vector<std::pair<Node*, Node*>>& values) {
    SearchState s(interpretation.size(), 0);
    for (const auto& [fluent, value] : values) s.set_value(interpretation, fluent, value);
    return s;
  }
  // Numbers the fluents in order.
  static Interpretation numbering(const std::vector<Node*>& fluents) {
    Interpretation result;
    for (Node* f : fluents) result.emplace(f, result.size());
    return result;
  }

  // Runs f and returns the text of the planner error it raises.
  template <typename F>
  static std::string error_text(F&& f) {
    try {
      f();
    } catch (const RuvexError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

}  // namespace ruvex
