#include "planner/languages/ttplan_reader.hpp"

#include <istream>
#include <regex>
#include <string>
#include <vector>

#include "planner/capi/environment.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace ruvex {

namespace {

// The three patterns of the format, compiled once.
const std::regex& blank_line() {
  static const std::regex re(R"(^\s*(;(.*))?$)", std::regex::ECMAScript);
  return re;
}
const std::regex& step_line() {
  static const std::regex re(
      R"(^\s*(\d+((\.\d+)|(\/\d+))?)\s*:\s*(((\w+)\.)?(\w+))\s*\(((\w|\/|\.)+(\,\s*(\w|\/|\.)+)*)?\)\s*\[\s*(\d+((\.\d+)|(\/\d+))?)\s*\]\s*$)",
      std::regex::ECMAScript);
  return re;
}
const std::regex& parameter() {
  static const std::regex re(R"(^\s*,\s*((\d+((\.\d+)|(\/\d+))?)|(true)|(false)|(\w+))\s*)",
                             std::regex::ECMAScript);
  return re;
}

// Times, durations and fractional parameters: every digit decimal.
rational plan_number(const std::string& text) { return rational_from_string(text); }

std::shared_ptr<model::ActionImpl> find_action(const model::ProblemInstanceImpl& problem,
                                               const std::string& name) {
  const auto& actions = problem.get_actions();
  if (auto it = actions.find(name); it != actions.end()) return it->second;
  for (const auto& [type_name, type] : problem.get_user_types()) {
    const auto& members = type->get_actions();
    if (auto it = members.find(name); it != members.end()) return it->second;
  }
  return nullptr;
}

}  // namespace

TTPParser::TTPParser(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem)
    : EnvObject(env), problem_(std::move(problem)) {}

std::shared_ptr<TimeTriggeredPlan> TTPParser::parse(std::istream& in) {
  auto plan = std::make_shared<TimeTriggeredPlan>(env_);
  model::ExpressionFactory& factory = env_.expression_factory;
  const auto& instances = problem_->get_instances();
  std::string line;
  unsigned long number = 0;
  std::smatch m;
  while (std::getline(in, line)) {
    ++number;
    if (std::regex_match(line, blank_line())) continue;
    if (!std::regex_match(line, m, step_line())) throw ParserError("at line ") << number;

    const rational start = plan_number(m[1].str());

    std::shared_ptr<model::InstanceImpl> instance;
    if (m[7].matched) {
      auto it = instances.find(m[7].str());
      if (it == instances.end()) throw ParserError("Object not found at line ") << number;
      instance = it->second;
    }

    auto action = find_action(*problem_, m[8].str());
    if (!action) throw ParserError("Action not found at line ") << number;

    std::vector<Node*> values;
    if (m[9].matched) {
      std::string rest(1, ',');
      rest.append(m[9].first, m[9].second);
      auto pos = rest.cbegin();
      std::smatch p;
      while (pos != rest.cend()) {
        if (!std::regex_search(pos, rest.cend(), p, parameter(),
                               std::regex_constants::match_continuous)) {
          throw ParserError("Action parameters not correct at line ") << number;
        }
        if (p[2].matched) {
          if (p[3].matched) {
            values.push_back(factory.make_rational_constant(plan_number(p[2].str())));
          } else {
            values.push_back(factory.make_integer_constant(integer(std::stoi(p[2].str()))));
          }
        } else if (p[6].matched) {
          values.push_back(factory.make_boolean_constant(true));
        } else if (p[7].matched) {
          values.push_back(factory.make_boolean_constant(false));
        } else {
          const std::string name = p[8].str();
          auto it = instances.find(name);
          if (it == instances.end()) {
            throw ParserError("Parameter not correct: ") << name << " at line " << number;
          }
          values.push_back(factory.make_instance_reference(it->second));
        }
        pos = p[0].second;
      }
    }
    if (values.size() != action->parameters().size()) {
      throw ParserError("Wrong number of parameters at line ") << number;
    }

    const rational duration = plan_number(m[13].str());
    plan->add_step(
        std::make_shared<TimeTriggeredStep>(start, action, values, duration, nullptr, instance));
  }
  // A stream that fails while being read must not pass for a complete plan.
  if (in.bad()) throw ParserError("Read error at line ") << number + 1;
  return plan;
}

}  // namespace ruvex
