/*
 * Shared support for tests of problem transformations. The fixture wraps the environment's
 * factories so that a test can build a problem in a few lines, then turns expressions, scopes,
 * maps, plans and errors into strings that are easy to compare. A separate scoped object redirects
 * the global log into a buffer, so that a test can also check what was logged in the meantime.
 */
#pragma once
// A fresh environment with short-hands for building problems and plans, and
// a comparison of time-triggered plans step by step.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace ruvex::model {

class TransformTest : public ::testing::Test {
 protected:
  using Actions = std::vector<std::shared_ptr<ActionImpl>>;
  using Fluents = std::vector<std::shared_ptr<FluentImpl>>;
  using Constants = std::vector<std::shared_ptr<ConstantImpl>>;
  using Instances = std::vector<std::shared_ptr<InstanceImpl>>;
  using Types = std::vector<std::shared_ptr<UserTypeImpl>>;
  using Metrics = std::vector<std::shared_ptr<PlanQualityMetric>>;

  // GoogleTest constructs a new fixture for each test, so what one test creates in its environment
  // is not seen by the next.
  std::unique_ptr<Environment> env_ = std::make_unique<Environment>();
  ModelFactory& mf() { return *env_->model_factory; }
  ExpressionFactory& ef() { return env_->expression_factory; }

  std::shared_ptr<ParameterImpl> param(const std::string& name, std::shared_ptr<TypeBase> type) {
    return std::make_shared<ParameterImpl>(name, std::move(type));
  }
  Node* pref(const std::shared_ptr<ParameterImpl>& p) { return ef().make_parameter_reference(p); }
  Node* iref(const std::shared_ptr<InstanceImpl>& i) { return ef().make_instance_reference(i); }
  Node* fref(const std::shared_ptr<FluentImpl>& f, std::vector<Node*> args = {}) {
    return ef().make_fluent_reference(f, args);
  }
  Node* cref(const std::shared_ptr<ConstantImpl>& c, std::vector<Node*> args = {}) {
    return ef().make_constant_reference(c, args);
  }
  Node* integer_constant(long v) { return ef().make_integer_constant(integer(v)); }
  // Wraps `e` in an interval that is the single point of the start anchor, like `[start] e` in
  // ANML; at_end does the same with the end anchor.
  Node* at_start(Node* e) {
    return ef().make_temporal_expression(ef().make_point_interval(ef().make_start_anchor()), e);
  }
  Node* at_end(Node* e) {
    return ef().make_temporal_expression(ef().make_point_interval(ef().make_end_anchor()), e);
  }
  std::shared_ptr<ProblemInstanceImpl> make_problem(const Actions& actions, const Fluents& fluents,
                                                    const Constants& constants,
                                                    const Instances& instances, const Types& types,
                                                    const std::vector<Node*>& expressions,
                                                    const Metrics& metrics = {}) {
    // The seventh argument is fixed as empty; a test that needs it has to call the factory itself.
    return mf().make_problem_instance(actions, fluents, constants, instances, types, expressions,
                                      {}, metrics);
  }

  static std::string text(const Node* n) {
    std::ostringstream out;
    out << print_expression(n);
    return out.str();
  }
  // The printed expressions of a scope, in its order.
  template <typename Scope>
  static std::vector<std::string> texts(const Scope& scope) {
    std::vector<std::string> result;
    for (Node* e : scope.get_expressions()) result.push_back(text(e));
    return result;
  }
  template <typename Map>
  static std::vector<std::string> names(const Map& map) {
    std::vector<std::string> result;
    // Keeps the map's own iteration order, so an expected list has to follow that order too.
    for (const auto& [name, object] : map) result.push_back(name);
    return result;
  }

  // Runs f and returns the text of the planner error it raises.
  template <typename F>
  static std::string error_text(F&& f) {
    // Only planner errors are turned into text; an exception of another type passes through and
    // fails the test. The message is copied into the returned string before the exception object
    // goes away.
    try {
      f();
    } catch (const RuvexError& e) {
      return e.what();
    }
    return "(no error)";
  }

  static std::string plan_text(const Plan& plan) {
    std::ostringstream out;
    plan.print(out);
    return out.str();
  }

  // Two time-triggered plans with the same steps: times, actions (by
  // identity), arguments, durations, post-conditions and owning instances.
  static void expect_same_plan(const TimeTriggeredPlan& a, const TimeTriggeredPlan& b) {
    // A failed ASSERT leaves only this helper, not the calling test. The equal sizes also keep
    // `ia` inside its map, since the loop below tests only `ib` for the end.
    ASSERT_EQ(a.get_steps().size(), b.get_steps().size());
    auto ia = a.get_steps().begin();
    for (auto ib = b.get_steps().begin(); ib != b.get_steps().end(); ++ia, ++ib) {
      EXPECT_EQ(ia->first, ib->first);
      // Steps that share a time are compared by position, so the same steps in another order count
      // as different; equal sizes make the indexing below valid.
      ASSERT_EQ(ia->second.size(), ib->second.size());
      for (std::size_t i = 0; i < ia->second.size(); ++i) {
        const auto& sa = *ia->second[i];
        const auto& sb = *ib->second[i];
        // Two actions can share a name and still be different objects, so the names are printed
        // just to make a failure readable.
        EXPECT_EQ(sa.action, sb.action) << sa.action->name() << " / " << sb.action->name();
        EXPECT_EQ(sa.parameters, sb.parameters);
        EXPECT_EQ(sa.has_duration, sb.has_duration);
        // A step without a duration has no value worth comparing; if only one side has one, the
        // check above has already reported it.
        if (sa.has_duration && sb.has_duration) {
          EXPECT_EQ(sa.duration, sb.duration);
        }
        EXPECT_EQ(sa.post_condition, sb.post_condition);
        EXPECT_EQ(sa.instance, sb.instance);
      }
    }
  }
};

// Captures the DEBUG log lines written while it lives (their messages only).
class DebugLog {
 public:
  // The old level and stream are saved before the body overwrites them, and `out_` is already
  // constructed when its address is handed to the log. The log settings are static, so nested
  // captures must end in reverse order of their creation.
  DebugLog() : level_(Log::reporting_level_), stream_(Log::stream_) {
    Log::reporting_level_ = static_cast<int>(LogLevel::DEBUG);
    Log::stream_ = &out_;
  }
  // Runs before `out_` is destroyed, so the log is never left pointing at a dead stream.
  ~DebugLog() {
    Log::reporting_level_ = level_;
    Log::stream_ = stream_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> result;
    // Works on a copy of the buffer, so it can be called repeatedly while logging goes on, and
    // each call returns all lines since construction.
    std::istringstream in(out_.str());
    const std::string mark = " DEBUG: ";
    for (std::string line; std::getline(in, line);) {
      // Cuts each line after the first mark: in "[t] DEBUG: 3 actions" the mark starts at 3 and is
      // 8 long, so "3 actions" remains from position 11. A line without the mark, such as the
      // second line of a longer message, is kept whole.
      auto at = line.find(mark);
      result.push_back(at == std::string::npos ? line : line.substr(at + mark.size()));
    }
    return result;
  }

 private:
  int level_;
  std::ostream* stream_;
  std::ostringstream out_;
};

}  // namespace ruvex::model
