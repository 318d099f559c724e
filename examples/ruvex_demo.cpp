// The demo: reads a few durations from the examples folder, builds planning
// expressions over them and prints what each one is: its identifier in the
// environment's node store, its kind, its text, and what the analysis walkers
// find in it.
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
