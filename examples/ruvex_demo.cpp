// The demo: reads the bundled ANML problem (robots delivering packages),
// resolves its names, and prints what it holds and the resolved problem as
// ANML text.
//
// Usage: ruvex_demo <examples dir>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "planner/capi/environment.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/anml_printer.hpp"
#include "planner/model/problem_instance.hpp"

namespace {

int run(const std::string& dir) {
  const std::string path = dir + "/robots.anml";
  std::ifstream in(path);
  if (!in) {
    std::cerr << "ruvex_demo: cannot read " << path << '\n';
    return 1;
  }
  in.unsetf(std::ios::skipws);
  ruvex::Environment env;
  ruvex::AnmlParser reader(env);
  std::shared_ptr<ruvex::model::ProblemInstanceImpl> problem = reader.parse(in);
  std::cout << "read " << path << ": " << problem->get_user_types().size() << " types, "
            << problem->get_instances().size() << " instances, " << problem->get_fluents().size()
            << " fluents, " << problem->get_constants().size() << " constants, "
            << problem->get_actions().size() << " actions, " << problem->get_expressions().size()
            << " initial values and goals, " << problem->get_metrics().size() << " metric(s)\n\n";
  std::cout << "the resolved problem as ANML:\n\n" << problem;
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
