// The environment's theory lemma dumps: one SMT-LIB script per lemma, in the
// working directory, each a formula script the printer writes followed by
// (check-sat).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "solver/api/environment.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the test in a fresh directory of its own, which it removes after.
struct InScratchDirectory {
  // The process id keeps runs going on at the same time in separate directories. Within one
  // process the name is the same each time, so the constructor clears what an earlier use left
  // there.
  const fs::path dir = fs::temp_directory_path() / ("env_tlemmas_" + std::to_string(::getpid()));
  // Read by the member initializer, before the constructor body changes the working directory.
  const fs::path previous = fs::current_path();
  InScratchDirectory() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  ~InScratchDirectory() {
    // Goes back first, so that the directory being removed is no longer the current one.
    fs::current_path(previous);
    fs::remove_all(dir);
  }
};

TEST(TheoryLemmaDump, EachConflictOfTheSearchBecomesAScript) {
  InScratchDirectory scratch;
  const fs::path& dir = scratch.dir;
  {
    zelk::Configuration config;
    config.debug.dump_theory_lemmas = true;
    config.theory.euf.dyn_ack = 0;
    zelk::Environment env(&config, false);
    // p needs x < y < x, so only the equalities can hold, and they break
    // congruence.
    std::istringstream in(
        "(declare-sort U 0)(declare-fun a () U)(declare-fun b () U)(declare-fun c () U)"
        "(declare-fun f (U) U)(declare-fun x () Real)(declare-fun y () Real)"
        "(declare-fun p () Bool)(assert (= a b))(assert (or p (= b c)))"
        "(assert (or (not p) (< x y)))(assert (or (not p) (< y x)))"
        "(assert (not (= (f a) (f c))))");
    env.assert_formula(env.from_smt2_script(in));
    // The answer 0 is unsat. With p true, x < y and y < x clash; with p false, b = c must hold,
    // and together with a = b it forces f(a) = f(c).
    EXPECT_EQ(env.check(), 0);
  }
  // A file that can't be opened reads as an empty string, so a missing dump fails the comparison.
  auto slurp = [](const fs::path& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A strict x < y is written as not (y <= x). The script asserts the conflict itself, x < y and y
  // < x, so it is unsatisfiable on its own.
  EXPECT_EQ(slurp(dir / "tlemma_1.smt2"),
            "(set-info :source |printed by Lintova|)\n"
            "(declare-fun x () Real)\n"
            "(declare-fun y () Real)\n"
            "(define-fun .def_21 () Bool (<= x y))\n"
            "(define-fun .def_22 () Bool (not .def_21))\n"
            "(define-fun .def_18 () Bool (<= y x))\n"
            "(define-fun .def_19 () Bool (not .def_18))\n"
            "(define-fun .def_38 () Bool (and .def_19 .def_22))\n"
            "(assert .def_38)\n"
            "(check-sat)\n");
  // The congruence conflict is b = c with f(b) different from f(c). The asserted f(a) shows up as
  // f(b), and a isn't declared at all.
  EXPECT_EQ(slurp(dir / "tlemma_2.smt2"),
            "(set-info :source |printed by Lintova|)\n"
            "(declare-sort |U| 0)\n"
            "(declare-fun b () |U|)\n"
            "(declare-fun c () |U|)\n"
            "(declare-fun f (|U|) |U|)\n"
            "(define-fun .def_34 () |U| (f b))\n"
            "(define-fun .def_25 () |U| (f c))\n"
            "(define-fun .def_35 () Bool (= .def_25 .def_34))\n"
            "(define-fun .def_36 () Bool (not .def_35))\n"
            "(define-fun .def_13 () Bool (= b c))\n"
            "(define-fun .def_39 () Bool (and .def_13 .def_36))\n"
            "(assert .def_39)\n"
            "(check-sat)\n");
  // Numbering starts at 1 and two conflicts refute the formula, so a third file would mean an
  // extra lemma.
  EXPECT_FALSE(fs::exists(dir / "tlemma_3.smt2"));
}

}  // namespace
