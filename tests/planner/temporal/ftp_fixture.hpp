// Temporal problems written in ANML for the forward temporal planner's tests,
// the planner built over them, and every plan checked by the validator.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/compilers/validator.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/temporal/ftp_planner.hpp"

namespace ruvex::tp::ftp::test {

// Gives each test a new environment and puts the global log settings back afterwards. A test calls
// planner() before validates(), because planner() stores the problem that plans are checked
// against.
class FtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_shared<Environment>();
    saved_level_ = Log::reporting_level_;
    saved_stream_ = Log::stream_;
  }
  // Also covers a test that leaves logged() by an exception: the log would otherwise keep pointing
  // at that call's destroyed local stream.
  void TearDown() override {
    Log::reporting_level_ = saved_level_;
    Log::stream_ = saved_stream_;
  }

  Environment& env() { return *env_; }
  model::ExpressionFactory& ef() { return env_->expression_factory; }
  Configuration& options() { return env_->configuration; }

  // Returns the problem without storing it, so validates() does not see a problem that was only
  // parsed.
  std::shared_ptr<model::ProblemInstanceImpl> parse(const std::string& text) {
    std::istringstream in(text);
    AnmlParser parser(*env_);
    return parser.parse(in);
  }
  // Replaces the stored problem, so after a second call validates() checks against the newer one.
  std::unique_ptr<FtpPlanner> planner(const std::string& text) {
    problem_ = parse(text);
    return std::make_unique<FtpPlanner>(*env_, problem_, TpPlanner::CustomHeuristic());
  }

  // Lines written to the log at `level` or below while `run` runs.
  template <typename Run>
  std::string logged(int level, Run run) {
    std::ostringstream out;
    Log::reporting_level_ = level;
    Log::stream_ = &out;
    run();
    // Goes back to the settings found in SetUp, not to those in force just before the call. This
    // must happen before the local stream dies.
    Log::reporting_level_ = saved_level_;
    Log::stream_ = saved_stream_;
    return out.str();
  }

  // The plan's steps as "start: name [duration]" with doubles, in plan order.
  static std::vector<std::string> steps(const std::shared_ptr<Plan>& plan) {
    // A null plan, or one of another kind, fails the cast and gives an empty list.
    std::vector<std::string> out;
    auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan);
    if (!tt) return out;
    for (const auto& [start, list] : tt->get_steps())
      for (const auto& s : list) {
        std::ostringstream line;
        // Doubles print in the stream's default format: a start of one half and a duration of 3
        // give "0.5: load [3]", and one third is cut to 0.333333.
        line << static_cast<double>(start) << ": " << s->action->name() << " ["
             << static_cast<double>(s->duration) << "]";
        out.push_back(line.str());
      }
    return out;
  }

  // A missing plan counts as not valid, so a test needs no null check of its own first.
  bool validates(const std::shared_ptr<Plan>& plan) {
    auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan);
    if (!tt) return false;
    return TTValidator(*env_, problem_).check_validity(tt);
  }

  static std::string text(const Event* e) {
    std::ostringstream out;
    out << *e;
    return out.str();
  }
  static std::string text(Node* n) {
    std::ostringstream out;
    out << print_expression(n);
    return out.str();
  }

  // Declared before the problem, so it is destroyed after it.
  std::shared_ptr<Environment> env_;
  std::shared_ptr<model::ProblemInstanceImpl> problem_;
  int saved_level_ = 0;
  std::ostream* saved_stream_ = nullptr;
};

}  // namespace ruvex::tp::ftp::test
