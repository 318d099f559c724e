#pragma once
// A temporal planner over the base alone, for the tests of the planner base
// and its heuristics: one value slot per initialised fluent, an initial
// state holding the initial values, and a search that answers from a script
// and records how it was called.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/temporal/event.hpp"
#include "planner/temporal/ftp_state.hpp"
#include "planner/temporal/tp_heuristics.hpp"
#include "planner/temporal/tp_planner.hpp"
#include "planner/transformations/effect.hpp"
#include "tests/planner/languages/anml_text.hpp"

namespace ruvex::test {

class ProbeTpPlanner : public tp::TpPlanner {
 public:
  ProbeTpPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem,
                 CustomHeuristic custom = {})
      : TpPlanner(env, std::move(problem), std::move(custom)) {
    auto& ef = env.expression_factory;
    for (Node* x : this->problem->get_expressions()) {
      auto effect = get_effect(ef, x, nullptr);
      if (!effect) continue;
      Node* reference = ef.make_fluent_reference(effect->fluent, effect->arguments);
      initial_.emplace_back(reference, effect->value);
      interpretation.emplace(reference, interpretation.size());
    }
  }

  std::string name() const override { return "probe"; }

  std::shared_ptr<Plan> _solve(bool weak_equality) override {
    runs.push_back(weak_equality);
    if (answers.empty()) return nullptr;
    auto plan = answers.front();
    answers.pop_front();
    return plan;
  }

  tp::SearchState* _initial_state() override {
    ++initial_states;
    if (no_initial_state) return nullptr;
    return initial().release();
  }

  std::unique_ptr<tp::ftp::SearchState> initial() const {
    auto s = std::make_unique<tp::ftp::SearchState>(interpretation.size(),
                                                    std::max<std::size_t>(1, heuristics.size()));
    for (const auto& [reference, value] : initial_)
      s->override_value(interpretation, reference, value);
    return s;
  }

  std::shared_ptr<model::ActionImpl> action(const std::string& name) const {
    return problem->get_actions().at(name);
  }
  // The names of the actions the search may start.
  std::vector<std::string> action_names() const {
    std::vector<std::string> names;
    for (const auto& a : actions) names.push_back(a->name());
    return names;
  }

  std::vector<bool> runs;
  std::deque<std::shared_ptr<Plan>> answers;
  int initial_states = 0;
  bool no_initial_state = false;

 private:
  std::vector<std::pair<Node*, Node*>> initial_;
};

class TpPlannerTest : public ::testing::Test {
 protected:
  Environment env_;

  void set_heuristics_option(const std::vector<std::string>& names) {
    env_.configuration.set_value("ftp-heuristic", names);
  }
  std::unique_ptr<ProbeTpPlanner> planner(const std::string& anml,
                                          tp::TpPlanner::CustomHeuristic custom = {}) {
    return std::make_unique<ProbeTpPlanner>(env_, parse_anml(env_, anml), std::move(custom));
  }
  // The text of the planner error `f` raises, or "(no error)".
  template <typename F>
  static std::string error_of(F&& f) {
    try {
      f();
    } catch (const RuvexError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

}  // namespace ruvex::test
