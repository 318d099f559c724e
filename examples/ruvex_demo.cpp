// The demo: reads a few durations from the examples folder, builds planning
// expressions over them and prints what each one is: its identifier in the
// environment's node store, its kind, its text, and what the analysis walkers
// find in it. Then it builds a small planning problem (robots that get ready)
// through the model factory and prints it as ANML.
//
// Usage: ruvex_demo <examples dir>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "planner/capi/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_printer.hpp"
#include "planner/expressions/numbers.hpp"
#include "planner/model/anml_printer.hpp"
#include "planner/model/model_factory.hpp"

namespace {

using ruvex::Node;
using ruvex::model::ExpressionKind;

void describe(ruvex::Environment& env, const std::string& label, Node* e) {
  ruvex::model::CheckContainsWalker has_duration(env, ExpressionKind::DURATION_ANCHOR);
  ruvex::model::ExpressionFreeVars free_vars(env);
  std::cout << label << ": id " << e->id << ", kind " << static_cast<int>(ruvex::model::kind_of(e))
            << ", " << e->num_children << " children, text " << ruvex::print_expression(e)
            << ", mentions the duration: " << (has_duration(e) ? "yes" : "no")
            << ", fluents read: " << free_vars(e).size() << '\n';
}

// Robots r1 and r2 with a speed each (r1's is 5), a Boolean fluent ready(r), an
// action go(r) that needs ready(r) at its start and clears it at its end, and
// the goal that ready(r1) holds at the end.
void print_robot_problem(ruvex::Environment& env) {
  using namespace ruvex::model;
  ModelFactory& m = *env.model_factory;
  ExpressionFactory& f = env.expression_factory;
  auto robot = m.make_user_type("robot");
  auto r1 = m.make_instance("r1", robot);
  auto r2 = m.make_instance("r2", robot);
  auto speeds = std::make_shared<FunctionValueImpl>();
  speeds->add_assignment({f.make_instance_reference(r1)}, f.make_integer_constant(ruvex::integer(5)));
  auto speed = m.make_constant("speed", m.make_integer_type(ruvex::integer(0), ruvex::integer(10)), {},
                               {std::make_shared<ParameterImpl>("r", robot)}, {{"", speeds}});
  auto ready = m.make_fluent("ready", m.make_boolean_type(), {},
                             {std::make_shared<ParameterImpl>("r", robot)});
  auto r = std::make_shared<ParameterImpl>("r", robot);
  Node* ready_r = f.make_fluent_reference(ready, {f.make_parameter_reference(r)});
  Node* condition = f.make_temporal_expression(f.make_point_interval(f.make_start_anchor()), ready_r);
  Node* effect = f.make_temporal_expression(f.make_point_interval(f.make_end_anchor()),
                                            f.make_assign(ready_r, f.make_boolean_constant(false)));
  auto go = m.make_action("go", {}, false, {r}, {condition, effect}, {});
  Node* goal = f.make_temporal_expression(
      f.make_point_interval(f.make_end_anchor()),
      f.make_fluent_reference(ready, {f.make_instance_reference(r1)}));
  auto problem = m.make_problem_instance({go}, {ready}, {speed}, {r1, r2}, {robot}, {goal}, {}, {});
  std::cout << "\nthe robot problem as ANML:\n" << problem;
}

int run(const std::string& dir) {
  const std::string path = dir + "/durations.txt";
  std::ifstream in(path);
  if (!in) {
    std::cerr << "ruvex_demo: cannot read " << path << '\n';
    return 1;
  }
  ruvex::Environment env;
  ruvex::model::ExpressionFactory& f = env.expression_factory;

  std::vector<Node*> durations;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ruvex::rational value = ruvex::rational_from_string(line);
    Node* c = f.make_rational_constant(value);
    std::cout << "read " << line << " as " << value << '\n';
    durations.push_back(c);
  }
  if (durations.empty()) {
    std::cerr << "ruvex_demo: no durations in " << path << '\n';
    return 1;
  }

  Node* lo = durations.front();
  Node* hi = durations.front();
  for (Node* d : durations) {
    if (f.get_rational_constant(d) < f.get_rational_constant(lo)) lo = d;
    if (f.get_rational_constant(d) > f.get_rational_constant(hi)) hi = d;
  }
  Node* total = f.make_plus(durations);
  Node* bound = f.make_in_assign(f.make_duration_anchor(), f.make_closed_interval(lo, hi));
  Node* at_start = f.make_temporal_expression(f.make_point_interval(f.make_start_anchor()),
                                              f.make_le(total, f.make_integer_constant(ruvex::integer(20))));

  describe(env, "shortest", lo);
  describe(env, "sum", total);
  describe(env, "duration bound", bound);
  describe(env, "condition at start", at_start);

  // Building an expression again gives the node that already exists.
  Node* again = f.make_plus(durations);
  std::cout << "the sum built again is the same node: " << (again == total ? "yes" : "no")
            << "; nodes in the store: " << f.node_manager().next_id() << '\n';
  print_robot_problem(env);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ruvex_demo <examples dir>\n";
    return 2;
  }
  try {
    return run(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "ruvex_demo: " << e.what() << '\n';
    return 1;
  }
}
