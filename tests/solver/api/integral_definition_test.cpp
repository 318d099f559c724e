// Mixed integer and real problems decided through the C interface within a
// fixed number of termination polls (a count, not a clock). (is_int t) reads
// t = floor(t); when t is a real variable over a constant that divides it,
// the equation fixes that variable to an integer expression, and every
// constraint over it is an integer constraint while the equation holds. A
// variable fixed so and held strictly between two integers apart by one
// leaves no integer point, which splits on the integers alone never find,
// since nothing bounds them. Every model must make the whole formula true;
// the cases where the equation does not fix the variable, or holds only on
// one side of a disjunction, stay satisfiable by a fraction.
#include <gtest/gtest.h>

#include <string>

#include "capi_test_support.hpp"

namespace {

constexpr const char* kDeclarations =
    "(declare-fun r1 () Real)(declare-fun r2 () Real)(declare-fun n1 () Int)"
    "(declare-fun n2 () Int)";

struct IntegralCase {
  const char* what;
  const char* assertions;
  zelk_result expected;
};

TEST(IntegralDefinitions, MixedProblemsAreDecidedWithinAFewThousandPolls) {
  const IntegralCase cases[] = {
      {"half integral chooses the integral branch",
       "(assert (ite (is_int r1) (= n1 0) (= n1 1)))(assert (is_int (/ r1 2.0)))", ZELK_SAT},
      {"the same with the condition negated",
       "(assert (ite (not (is_int r1)) (= n1 0) (= n1 1)))(assert (is_int (/ r1 2.0)))", ZELK_SAT},
      {"half integral but not integral",
       "(assert (not (is_int r1)))(assert (is_int (/ r1 2.0)))", ZELK_UNSAT},
      {"two halves' sum not integral",
       "(assert (is_int (/ r1 2.0)))(assert (is_int (/ r2 3.0)))"
       "(assert (not (is_int (+ r1 r2))))",
       ZELK_UNSAT},
      {"an odd multiple strictly between neighbours",
       "(assert (= r1 (+ (* 2.0 (to_real n1)) 1.0)))(assert (< (to_real n2) r1))"
       "(assert (< r1 (+ (to_real n2) 1.0)))",
       ZELK_UNSAT},
      {"a triple integral fixes no integer", "(assert (not (is_int r1)))(assert (is_int (* 3.0 r1)))",
       ZELK_SAT},
      {"twice the variable an integer fixes no integer",
       "(assert (= (* 2.0 r1) (to_real n1)))(assert (not (is_int r1)))", ZELK_SAT},
      {"half integral on one side of a disjunction only",
       "(assert (or (is_int (/ r1 2.0)) (< r1 0.5)))(assert (> r1 0.25))"
       "(assert (not (is_int r1)))",
       ZELK_SAT},
      {"a multiple of two but not of four",
       "(assert (is_int (/ r1 2.0)))(assert (not (is_int (/ r1 4.0))))(assert (< 5.0 r1))",
       ZELK_SAT},
  };
  for (const IntegralCase& c : cases) {
    SCOPED_TRACE(c.what);
    capi_test::expect_decided_within_polls(std::string(kDeclarations) + c.assertions, 5000,
                                           c.expected);
  }
}

}  // namespace
