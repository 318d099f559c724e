#!/usr/bin/env python3
"""The include check on small trees: a clean stack passes, an include that
points up and a folder off the stack fail with the file named."""
import tempfile
import unittest

from include_tree import run_check, write


class CheckIncludesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        # terms sits on base; preprocessing uses the and-inverter graph of
        # the terms floor, and the bit-vector solver both.
        self.write("solver/base/hash.hpp", "#pragma once\n")
        self.write("solver/terms/term.hpp", '#include "solver/base/hash.hpp"\n')
        self.write("solver/terms/aig_manager.hpp", '#include "solver/terms/term.hpp"\n')
        self.write("solver/preprocessing/cnf.cpp",
                   '#include <vector>\n#include "solver/terms/aig_manager.hpp"\n')
        self.write("solver/bv/aig_cnf.cpp",
                   '#include "solver/preprocessing/cnf.hpp"\n#include "solver/terms/aig_manager.hpp"\n')

    def tearDown(self):
        self.dir.cleanup()

    def write(self, path, text):
        write(self.root, path, text)

    def run_check(self):
        return run_check(self.root, "solver")

    def test_a_clean_stack_passes(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_an_upward_include_fails_naming_file_and_line(self):
        self.write("solver/terms/term.hpp",
                   '#include "solver/base/hash.hpp"\n#include "solver/preprocessing/cnf.hpp"\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("solver/terms/term.hpp:2: includes solver/preprocessing/cnf.hpp", result.stdout)
        # Every file counts on its folder's floor: only the one offence.
        self.assertIn("1 offence(s)", result.stdout)

    def test_a_file_counts_on_its_folders_floor(self):
        # The graph manager in the bit-vector folder is a bit-vector file:
        # preprocessing may no longer include it.
        self.write("solver/bv/aig_manager.hpp", '#include "solver/terms/term.hpp"\n')
        self.write("solver/preprocessing/cnf.cpp", '#include "solver/bv/aig_manager.hpp"\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("solver/preprocessing/cnf.cpp:1: includes solver/bv/aig_manager.hpp: "
                      "'bv' sits above 'preprocessing'", result.stdout)

    def test_a_folder_off_the_stack_fails(self):
        self.write("solver/widgets/widget.hpp", "#pragma once\n")
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("solver/widgets/widget.hpp: folder 'widgets' is not on the solver stack",
                      result.stdout)


if __name__ == "__main__":
    unittest.main()
