// Floating-point interpolants through the C interface: every interpolation
// mode on the lazy and the interval solver, each interpolant checked outside
// the solver (A and not I, I and B unsatisfiable, shared symbols only).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/itp_test_util.hpp"

namespace capi_fp_itp_test {
namespace {

TEST(CapiFpInterpolation, EveryModeOnBothDecidingSolvers) {
  const std::string decls =
      "(declare-fun x () Float16) (declare-fun y () Float16) (declare-fun z () Float16)";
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

}  // namespace
}  // namespace capi_fp_itp_test
