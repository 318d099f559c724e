#pragma once
// A fresh environment with short-hands for the classical-planning tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "planner/capi/environment.hpp"
#include "planner/expressions/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"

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
