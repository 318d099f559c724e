#!/usr/bin/env python3
"""The include check catches two folders that call each other: a function
declared by a header of one folder and defined by a source of another.

Each case plants a small tree whose includes all point down the stack, so
that only a definition away from its header can fail it.
"""
import tempfile
import unittest

from include_tree import run_check, write

# An objective search declared low, with its implementation in a folder of the
# same side; the simplex includes the header and feeds the search.
SEARCH_HPP = """#pragma once
namespace zelk::opt {
class LaOptSearch {
 public:
  LaOptSearch();
  ~LaOptSearch();
  void candidate_optimum_store(int value);
};
}  // namespace zelk::opt
"""
SIMPLEX_CPP = """#include "solver/objectives/la_opt_search.hpp"
#include "solver/la/la_solver.hpp"

namespace zelk::la {

void Solver::store(opt::LaOptSearch* s) {
  s->candidate_optimum_store(1);
  LaOptSearch::candidate_optimum_store(2);
}

}  // namespace zelk::la
"""
SIMPLEX_HPP = """#pragma once
namespace zelk::la {
class Solver {
 public:
  void store(opt::LaOptSearch* s);
};
}  // namespace zelk::la
"""


def definitions(*lines):
    return '#include "solver/objectives/la_opt_search.hpp"\n\nnamespace zelk::opt {\n\n' + \
        "\n".join(lines) + "\n\n}  // namespace zelk::opt\n"


class SplitDefinitionsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write("solver/objectives/la_opt_search.hpp", SEARCH_HPP)
        self.write("solver/la/la_solver.hpp", SIMPLEX_HPP)
        self.write("solver/la/la_solver.cpp", '#include "solver/la/la_solver.hpp"\n' + SIMPLEX_CPP)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, path, text):
        write(self.root, path, text)

    def check(self, side="solver"):
        return run_check(self.root, side)

    def test_definitions_beside_their_header_pass(self):
        self.write("solver/objectives/la_opt_search.cpp", definitions(
            "LaOptSearch::LaOptSearch() = default;",
            "void LaOptSearch::candidate_optimum_store(int) {}"))
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_source_away_from_its_header_fails(self):
        # The old layout: the header low for the simplex, its source with the
        # engines above.
        self.write("solver/opt/la_opt_search.cpp", definitions(
            "LaOptSearch::LaOptSearch() = default;",
            "void LaOptSearch::candidate_optimum_store(int) {}"))
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("solver/opt/la_opt_search.cpp: defines what "
                      "solver/objectives/la_opt_search.hpp declares "
                      "(LaOptSearch::candidate_optimum_store): a function is defined in its "
                      "header's folder 'objectives'", result.stdout)
        self.assertIn("1 offence(s)", result.stdout)

    def test_a_member_defined_under_another_name_fails(self):
        self.write("solver/opt/search_support.cpp", definitions(
            "const char* helper() { return \"\"; }",
            "void\nLaOptSearch::candidate_optimum_store(int) {}"))
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("solver/opt/search_support.cpp: defines what "
                      "solver/objectives/la_opt_search.hpp declares", result.stdout)

    def test_a_free_function_away_from_its_header_fails(self):
        self.write("solver/objectives/objective_text.hpp",
                   "#pragma once\nconst char* objective_text(int goal);\n")
        self.write("solver/opt/objective_text.cpp",
                   '#include "solver/objectives/objective_text.hpp"\n\n'
                   'const char* objective_text(int goal) { return goal ? "max" : "min"; }\n')
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("solver/opt/objective_text.cpp: defines what "
                      "solver/objectives/objective_text.hpp declares", result.stdout)

    def test_construction_alone_may_sit_above(self):
        # The owner that builds the search from parts above its header.
        self.write("solver/opt/la_opt_search.cpp", definitions(
            "LaOptSearch::LaOptSearch() {}",
            "LaOptSearch::~LaOptSearch() = default;"))
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)
        # One member more is a call back up.
        self.write("solver/opt/la_opt_search.cpp", definitions(
            "LaOptSearch::LaOptSearch() {}",
            "void LaOptSearch::candidate_optimum_store(int) {}"))
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("(LaOptSearch::candidate_optimum_store)", result.stdout)

    def test_a_class_of_the_sources_own_folder_is_its_own(self):
        # opt declares a class of the same name: its members are opt's.
        self.write("solver/opt/la_engine.hpp",
                   "#pragma once\nnamespace zelk::opt::engine {\nclass LaOptSearch {\n};\n}\n")
        self.write("solver/opt/la_engine.cpp",
                   '#include "solver/opt/la_engine.hpp"\n'
                   '#include "solver/objectives/la_opt_search.hpp"\n\n'
                   "void LaOptSearch::candidate_optimum_store(int) {}\n")
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_the_planner_environment_builds_above_its_header(self):
        self.write("planner/foundation/environment.hpp",
                   "#pragma once\nclass Environment {\n public:\n  Environment();\n"
                   "  ~Environment();\n};\n\nvoid register_everything(Environment& e);\n")
        self.write("planner/model/model_factory.hpp", '#include "planner/foundation/environment.hpp"\n')
        self.write("planner/semantics/environment.cpp",
                   '#include "planner/foundation/environment.hpp"\n'
                   '#include "planner/model/model_factory.hpp"\n\n'
                   "namespace {\nvoid helper() {}\n}  // namespace\n\n"
                   "Environment::Environment() { helper(); }\n\n"
                   "Environment::~Environment() = default;\n")
        result = self.check("planner")
        self.assertEqual(result.returncode, 0, result.stdout)
        # A function the header declares is defined away from it.
        with open(f"{self.root}/planner/semantics/environment.cpp", "a", encoding="utf-8") as f:
            f.write("\nvoid register_everything(Environment& e) {}\n")
        result = self.check("planner")
        self.assertEqual(result.returncode, 1)
        self.assertIn("planner/semantics/environment.cpp: defines what "
                      "planner/foundation/environment.hpp declares", result.stdout)


if __name__ == "__main__":
    unittest.main()
