/*
 * Supplies the builders that the model tests share. Types and fluents come from the environment's
 * model factory and nodes from its expression factory, with ref turning a fluent into a node that
 * can stand inside expressions; param makes its object directly. The text helpers stream an object
 * or catch a planner error, so that tests can compare whole strings.
 */
#pragma once
// A fresh environment with short-hands for building model objects.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/anml_printer.hpp"
#include "planner/model/domain.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex::model {

class ModelTest : public ::testing::Test {
 protected:
  // googletest constructs a new fixture object for each test, so nothing interned by one test
  // reaches the next. As a base class member it is destroyed after the members of derived
  // fixtures, whose handles are therefore released while the environment still exists.
  std::unique_ptr<Environment> env_ = std::make_unique<Environment>();
  ModelFactory& mf() { return *env_->model_factory; }
  ExpressionFactory& ef() { return env_->expression_factory; }

  std::shared_ptr<ParameterImpl> param(const std::string& name, std::shared_ptr<TypeBase> type) {
    return std::make_shared<ParameterImpl>(name, std::move(type));
  }
  std::shared_ptr<FluentImpl> fluent(const std::string& name, std::shared_ptr<TypeBase> type,
                                     ModelFactory::ParameterList params = {}) {
    return mf().make_fluent(name, std::move(type), {}, params);
  }
  std::shared_ptr<FluentImpl> bool_fluent(const std::string& name,
                                          ModelFactory::ParameterList params = {}) {
    return fluent(name, mf().make_boolean_type(), std::move(params));
  }
  Node* ref(const std::shared_ptr<FluentImpl>& f, std::vector<Node*> args = {}) {
    return ef().make_fluent_reference(f, args);
  }
  Node* integer_constant(long v) { return ef().make_integer_constant(integer(v)); }
  Node* at_start(Node* e) {
    return ef().make_temporal_expression(ef().make_point_interval(ef().make_start_anchor()), e);
  }
  Node* at_end(Node* e) {
    return ef().make_temporal_expression(ef().make_point_interval(ef().make_end_anchor()), e);
  }

  // "prefix" followed by the number (built through a stream: string
  // concatenation with to_string trips a false -Wrestrict of g++ 12 at -O3).
  static std::string numbered(const char* prefix, int i) {
    std::ostringstream out;
    out << prefix << i;
    return out.str();
  }

  template <typename T>
  static std::string text(const T& object) {
    std::ostringstream out;
    out << object;
    return out.str();
  }

  // Runs f and returns the text of the planner error it raises.
  template <typename F>
  static std::string error_text(F&& f) {
    // Other exception types pass through to googletest. A call that raises nothing yields a text
    // that matches no planner message, so the caller's comparison fails.
    try {
      f();
    } catch (const RuvexError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

}  // namespace ruvex::model
