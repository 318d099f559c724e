// Floating-point interpolants through the C interface: every interpolation
// mode on the lazy and the interval solver, each interpolant checked outside
// the solver (A and not I, I and B unsatisfiable, shared symbols only).

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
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

// The eager solver, the default, keeps no conflicts to interpolate: with
// interpolation on, the check ends unknown with its refusal, as the eager
// bit-vector solver's does.
TEST(CapiFpInterpolation, TheEagerSolverRefusesAndTheCheckSaysWhy) {
  const itp_test_util::ItpListOutcome out = itp_test_util::itp_check_lists(
      {"(declare-fun x () Float16) (declare-fun y () Float16)", {"(fp.lt x y)"}, {"(fp.lt y x)"}, {}});
  EXPECT_EQ(out.status, ZELK_UNKNOWN);
  EXPECT_EQ(out.error, "eager fp solver does not support proof generation");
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

// The literal of a small integer in the format with `eb` exponent and `sb`
// significand bits (hidden bit included); the integer must be exact there.
std::string fp_literal_of_int(int n, int eb, int sb) {
  const int bias = (1 << (eb - 1)) - 1;
  unsigned m = static_cast<unsigned>(n < 0 ? -n : n);
  std::string exp(static_cast<std::size_t>(eb), '0');
  std::string frac(static_cast<std::size_t>(sb - 1), '0');
  if (m != 0) {
    int e = 0;
    while ((m >> (e + 1)) != 0) ++e;
    for (int i = 0; i < eb; ++i) {
      exp[static_cast<std::size_t>(i)] = (((e + bias) >> (eb - 1 - i)) & 1) != 0 ? '1' : '0';
    }
    // The bits below the leading one, left aligned.
    for (int i = 0; i < sb - 1; ++i) {
      const int bit = e - 1 - i;
      frac[static_cast<std::size_t>(i)] = bit >= 0 && ((m >> bit) & 1u) != 0 ? '1' : '0';
    }
  }
  return std::string("(fp ") + (n < 0 ? "#b1" : "#b0") + " #b" + exp + " #b" + frac + ")";
}

// Seeded atoms over x, y, z and w of one format: comparisons between the
// variables or with the integers -3 to 5, classifications and, with
// `arithmetic`, a variable pinned to a sum, difference or product of two
// others, or a sum or difference compared with an integer. About one atom
// in four is negated.
std::vector<std::string> fp_seeded_atoms(std::mt19937& rng, int eb, int sb, bool arithmetic,
                                         unsigned count) {
  static const char* const vars[] = {"x", "y", "z", "w"};
  static const char* const cmp[] = {"fp.leq", "fp.lt", "fp.eq", "="};
  static const char* const op[] = {"fp.add", "fp.sub", "fp.mul"};
  static const char* const rm[] = {"RNE", "RTZ", "RTP"};
  static const char* const cls[] = {"fp.isNaN", "fp.isInfinite", "fp.isZero", "fp.isNormal"};
  // One draw per statement, so the atoms do not depend on the compiler's
  // order of evaluating operands.
  auto pick = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::vector<std::string> out;
  for (unsigned k = 0; k < count; ++k) {
    const std::string u = vars[pick(4)];
    const std::string v = vars[pick(4)];
    const std::string t = vars[pick(4)];
    const int n = static_cast<int>(pick(9)) - 3;
    const std::string c = fp_literal_of_int(n, eb, sb);
    const unsigned shape = pick(arithmetic ? 5 : 3);
    const unsigned i_cmp = pick(4);
    const unsigned i_op = pick(3);
    const unsigned i_rm = pick(3);
    const unsigned i_cls = pick(4);
    const bool left = pick(2) == 0;
    const bool negated = pick(4) == 0;
    std::string a;
    switch (shape) {
      case 0:
        a = std::string("(") + cmp[i_cmp] + " " + u + " " + v + ")";
        break;
      case 1:
        a = std::string("(") + cmp[i_cmp % 3] + " " + (left ? u : c) + " " + (left ? c : u) + ")";
        break;
      case 2:
        a = std::string("(") + cls[i_cls] + " " + u + ")";
        break;
      case 3:
        a = std::string("(= ") + u + " (" + op[i_op] + " " + rm[i_rm] + " " + v + " " + t + "))";
        break;
      default:
        a = std::string("(") + cmp[i_cmp % 2] + " (" + op[i_op % 2] + " " + rm[i_rm] + " " + u +
            " " + v + ") " + c + ")";
        break;
    }
    out.push_back(negated ? "(not " + a + ")" : a);
  }
  return out;
}

// Seeded problems of seven atoms over the format with three exponent and
// four significand bits, spread over three groups: every partition of an
// unsatisfiable one is interpolated and checked, in each interpolation mode
// of the given "theory.fp.mode". The format is small because an interval
// refutation may step through the values between two bounds one at a time
// (and the lazy solver's interpolation refutes its conflicts again on
// intervals): over half precision a single partition can take seconds, and
// the interpolant then names a bound per step. The one refusal accepted is
// the interval re-solve's, when its budget runs out; it stays the exception.
void check_seeded_fp_partitions(const char* fp_mode, bool arithmetic) {
  const std::string decls =
      "(declare-fun x () (_ FloatingPoint 3 4)) (declare-fun y () (_ FloatingPoint 3 4))"
      "(declare-fun z () (_ FloatingPoint 3 4)) (declare-fun w () (_ FloatingPoint 3 4))";
  const std::vector<const char*> allowed{"Impossible to get an unsat proof with ACDCL"};
  for (int mode = 0; mode <= 5; ++mode) {
    int unsat = 0, refusals = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE("interpolation mode " + std::to_string(mode) + ", seed " +
                   std::to_string(seed));
      // Each mode gets problems of its own.
      std::mt19937 rng(seed * 2654435761u + static_cast<unsigned>(mode) * 7919u +
                       (arithmetic ? 1u : 0u));
      const std::vector<std::string> texts = fp_seeded_atoms(rng, 3, 4, arithmetic, 7);
      const int r = itp_test_util::itp_spread_and_check(
          decls, texts,
          {{"theory.fp.mode", fp_mode},
           {"theory.fp.bv_combination_enabled", "false"},
           {"theory.fp.interpolation_mode", std::to_string(mode)}},
          rng, &refusals, allowed);
      unsat += r == ZELK_UNSAT ? 1 : 0;
    }
    SCOPED_TRACE("interpolation mode " + std::to_string(mode));
    EXPECT_GE(unsat, 6) << "too few refutations to check";
    EXPECT_LE(refusals * 10, unsat * 8) << refusals << " partitions refused";
  }
}

TEST(CapiFpInterpolation, SeededComparisonPartitionsOnTheLazySolver) {
  check_seeded_fp_partitions("0", false);
}

TEST(CapiFpInterpolation, SeededArithmeticPartitionsOnTheLazySolver) {
  check_seeded_fp_partitions("0", true);
}

TEST(CapiFpInterpolation, SeededComparisonPartitionsOnTheIntervalSolver) {
  check_seeded_fp_partitions("2", false);
}

TEST(CapiFpInterpolation, SeededArithmeticPartitionsOnTheIntervalSolver) {
  check_seeded_fp_partitions("2", true);
}

}  // namespace
}  // namespace capi_fp_itp_test
