// Floating-point interpolants through the C interface: every interpolation
// mode on the lazy and the interval solver, each interpolant checked outside
// the solver (A and not I, I and B unsatisfiable, shared symbols only).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/itp_test_util.hpp"

namespace capi_fp_itp_test {
namespace {

TEST(CapiFpInterpolation, EveryModeOnBothDecidingSolvers) {
  const std::string decls =
      "(declare-fun x () Float16) (declare-fun y () Float16) (declare-fun z () Float16)"
      "(declare-fun r () RoundingMode)";
  const std::string three = "(fp #b0 #b10000 #b1000000000)";
  const std::string five = "(fp #b0 #b10001 #b0100000000)";
  struct Row {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
  };
  const Row rows[] = {
      {"a bound carried through an order", {"(fp.leq x y)", "(fp.leq " + five + " x)"}, {"(fp.lt y " + five + ")"}},
      {"equalities against a bound", {"(= x y)", "(= x " + five + ")"}, {"(= y z)", "(fp.lt z " + three + ")"}},
      {"a rounding mode fixed in A",
       {"(= r RTZ)", "(= y (fp.add r x x))", "(fp.leq " + five + " x)"},
       {"(fp.lt y " + five + ")"}},
      {"rounding modes told apart", {"(= r RNE)"}, {"(= r RTZ)", "(not (fp.isNaN z))"}},
      {"a sum beyond a bound",
       {"(= y (fp.add RNE x x))", "(fp.leq " + five + " x)"},
       {"(fp.lt y " + five + ")", "(not (fp.isNaN z))"}},
  };
  for (const char* fp_mode : {"0", "2"}) {
    for (int mode = 0; mode <= 5; ++mode) {
      for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SCOPED_TRACE(std::string("theory.fp.mode ") + fp_mode + ", interpolation mode " +
                     std::to_string(mode));
        const itp_test_util::ItpListOutcome out = itp_test_util::itp_check_lists(
            {decls, r.a, r.b,
             {{"theory.fp.mode", fp_mode},
              {"theory.fp.bv_combination_enabled", "false"},
              {"theory.fp.interpolation_mode", std::to_string(mode)}}});
        EXPECT_EQ(out.status, ZELK_UNSAT) << out.error;
        EXPECT_TRUE(out.answered) << out.error;
      }
    }
  }
}

// Conflicts of the lazy solver that the interval solver is asked to refute
// again (odd modes never try equality substitution). A comparison of a term
// with itself is refuted at once; a strict cycle over a small format is
// refuted after its bounds meet; over a large format the re-solve ends in
// the named refusal instead of running on.
TEST(CapiFpInterpolation, LazyConflictsReSolvedOnIntervalsEndInAnInterpolantOrARefusal) {
  struct Row {
    const char* name;
    const char* decls;
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::vector<int> modes;
    bool refused;
  };
  const Row rows[] = {
      {"half precision below itself", "(declare-fun x () Float16) (declare-fun z () Float16)",
       {"(fp.leq x z)"}, {"(fp.lt z z)"}, {1, 3, 5}, false},
      {"single precision below itself", "(declare-fun x () Float32) (declare-fun z () Float32)",
       {"(fp.lt z z)"}, {"(fp.leq x z)"}, {1, 3, 5}, false},
      {"half precision strict cycle", "(declare-fun h () Float16) (declare-fun k () Float16)",
       {"(fp.lt k h)"}, {"(fp.leq h k)"}, {1}, false},
      {"single precision strict cycle", "(declare-fun h () Float32) (declare-fun k () Float32)",
       {"(fp.lt k h)"}, {"(fp.leq h k)"}, {1}, true},
  };
  for (const Row& r : rows) {
    for (int mode : r.modes) {
      SCOPED_TRACE(r.name);
      SCOPED_TRACE("interpolation mode " + std::to_string(mode));
      const itp_test_util::ItpListOutcome out = itp_test_util::itp_check_lists(
          {r.decls, r.a, r.b,
           {{"theory.fp.mode", "0"},
            {"theory.fp.bv_combination_enabled", "false"},
            {"theory.fp.interpolation_mode", std::to_string(mode)}}});
      EXPECT_EQ(out.status, ZELK_UNSAT) << out.error;
      EXPECT_EQ(out.answered, !r.refused) << out.error;
      if (r.refused) {
        EXPECT_NE(out.error.find("Impossible to get an unsat proof with ACDCL"), std::string::npos)
            << out.error;
      }
    }
  }
}

// The checks of interval interpolants go only into the named directory,
// never through a link already there and never into the working directory;
// each one written is unsatisfiable when read back.
TEST(CapiFpInterpolation, CheckFilesGoOnlyIntoTheNamedDirectory) {
  char templ[] = "/tmp/fp_itp_checks_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  const std::string outside = dir + "/outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  for (int n = 1; n <= 8; ++n) {
    const std::string taken = dir + "/a_impl_itp_" + std::to_string(n) + ".smt2";
    ASSERT_EQ(symlink((outside + "/target").c_str(), taken.c_str()), 0);
  }
  const std::vector<std::string> cwd_before = itp_test_util::itp_dir_entries(".");
  const std::string five = "(fp #b0 #b10001 #b0100000000)";
  const itp_test_util::ItpListOutcome out = itp_test_util::itp_check_lists(
      {"(declare-fun x () Float16) (declare-fun y () Float16)",
       {"(fp.leq x y)", "(fp.leq " + five + " x)"},
       {"(fp.lt y " + five + ")"},
       {{"theory.fp.mode", "2"},
        {"theory.fp.bv_combination_enabled", "false"},
        {"theory.fp.interpolation_mode", "1"},
        {"debug.interpolation_check_dir", dir}}});
  EXPECT_EQ(out.status, ZELK_UNSAT) << out.error;
  EXPECT_TRUE(out.answered) << out.error;
  EXPECT_TRUE(itp_test_util::itp_dir_entries(outside).empty()) << "written through a link";
  EXPECT_EQ(itp_test_util::itp_dir_entries("."), cwd_before);
  int checks = 0, interval_checks = 0;
  for (const std::string& name : itp_test_util::itp_dir_entries(dir)) {
    struct stat st;
    if (name == "outside" || lstat((dir + "/" + name).c_str(), &st) != 0 || S_ISLNK(st.st_mode))
      continue;
    ++checks;
    if (name.rfind("b_and__itp_", 0) == 0) ++interval_checks;
    EXPECT_TRUE(itp_test_util::itp_script_refuted(dir + "/" + name)) << name;
  }
  EXPECT_GT(checks, 0);
  // The interval solver's own check of its lemma interpolant.
  EXPECT_GT(interval_checks, 0);
  for (const std::string& name : itp_test_util::itp_dir_entries(dir))
    if (name != "outside") std::remove((dir + "/" + name).c_str());
  rmdir(outside.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace capi_fp_itp_test
