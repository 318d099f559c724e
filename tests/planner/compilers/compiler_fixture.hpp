#pragma once
// Problems for the compiler tests: a model fixture with a small problem
// builder and plan comparison.

#include <memory>
#include <string>
#include <vector>

#include "planner/model/expression_printer.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "tests/planner/model/model_fixture.hpp"

namespace ruvex::model {

class CompilerTest : public ModelTest {
 protected:
  std::shared_ptr<ActionImpl> action(const std::string& name, ModelFactory::ParameterList params,
                                     std::vector<Node*> expressions) {
    return mf().make_action(name, {}, false, params, expressions, {});
  }
  Node* pref(const std::shared_ptr<ParameterImpl>& p) { return ef().make_parameter_reference(p); }
  Node* t() { return ef().make_boolean_constant(true); }
  Node* f() { return ef().make_boolean_constant(false); }
  Node* rational_constant(long n, long d = 1) {
    return ef().make_rational_constant(rational(integer(n)) / rational(integer(d)));
  }

  // Steps of a time-triggered plan as comparable text: time, action name,
  // arguments, duration flag and value, per step in plan order.
  static std::string steps_text(const TimeTriggeredPlan& plan) {
    std::ostringstream out;
    for (const auto& [start, steps] : plan.get_steps())
      for (const auto& s : steps) {
        out << start << " " << s->action->name() << "(";
        for (Node* a : s->parameters) out << print_expression(a) << ",";
        out << ")";
        if (s->has_duration) out << "[" << s->duration << "]";
        out << ";";
      }
    return out.str();
  }
};

}  // namespace ruvex::model
