// Interpolants of A/B lists through the C interface, one table row per
// case: every interpolant is checked by fresh environments (A and not I, I
// and B unsatisfiable) and for its symbols.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/itp_test_util.hpp"

namespace {

using itp_test_util::ItpListCase;
using itp_test_util::ItpListOutcome;
using itp_test_util::itp_check_lists;

struct ItpRow {
  const char* name;
  ItpListCase c;
};

void run_rows(const std::vector<ItpRow>& rows) {
  for (const ItpRow& row : rows) {
    SCOPED_TRACE(row.name);
    const ItpListOutcome out = itp_check_lists(row.c);
    EXPECT_EQ(out.status, ZELK_UNSAT) << out.error;
    EXPECT_TRUE(out.answered) << out.error;
  }
}

TEST(CapiTheoryInterpolation, UninterpretedFunctionListsInterpolate) {
  const char* decls = "(declare-fun x () Int) (declare-fun y () Int) (declare-fun z () Int)"
                      "(declare-fun f (Int) Int)";
  run_rows({
      {"congruence", {decls, {"(= x y)", "(= (f x) 1)"}, {"(not (= (f y) 1))"}, {}}},
      {"chain", {decls, {"(= x y)"}, {"(= y z)", "(not (= (f x) (f z)))"}, {}}},
  });
}

}  // namespace
