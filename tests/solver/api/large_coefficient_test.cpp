// Integer problems whose sums have twelve-digit coefficients, decided
// through the C interface within a fixed number of termination polls (a
// count, not a clock): equalities whose few integer points in a box of very
// different widths the search must find, sums pinned by a strict pair or
// held in a slab, and a slab whose integer points all miss a box. Every sat
// answer's model must make the whole formula true.
#include <gtest/gtest.h>

#include <string>

#include "capi_test_support.hpp"

namespace {

struct CoefficientCase {
  const char* name;
  const char* script;
  zelk_result expected;
};

const CoefficientCase kCoefficientCases[] = {
    {"equality in a skewed box",
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
     "(assert (= (+ (* 922279198339 x0) (* (- 585719861906) x1) (* 602302226131 x2))"
     " 359528011965500))"
     "(assert (<= (- 186362) x0))(assert (<= x0 99667))(assert (<= (- 1291) x1))"
     "(assert (<= x1 (- 49)))(assert (<= (- 97905637) x2))",
     ZELK_SAT},
    {"strict pair over four variables",
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
     "(declare-fun x3 () Int)"
     "(assert (> (+ (* (- 505913161965) x0) (* 499074466057 x1) (* (- 618819778509) x2)"
     " (* 228391274169 x3)) 871448927560098))"
     "(assert (< (+ (* (- 505913161965) x0) (* 499074466057 x1) (* (- 618819778509) x2)"
     " (* 228391274169 x3)) 871448927560100))"
     "(assert (<= (+ (* (- 177434050217) x0) (* 235898881283 x1) (* 113687210525 x2)"
     " (* 366613659173 x3)) 334942077159382))"
     "(assert (<= (- 630) x0))(assert (<= (- 8730) x1))(assert (<= x1 6894))"
     "(assert (<= (- 2727) x2))(assert (<= x2 7259))(assert (<= (- 53714) x3))"
     "(assert (<= x3 47650))",
     ZELK_SAT},
    {"slab of nine values",
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
     "(assert (>= (+ (* (- 592369002022) x0) (* 838865113623 x1) (* 543974886058 x2))"
     " 934765012451874))"
     "(assert (<= (+ (* (- 592369002022) x0) (* 838865113623 x1) (* 543974886058 x2))"
     " 934765012451882))"
     "(assert (<= (+ (* (- 961811974716) x0) (* (- 715773913679) x1) (* 252166982829 x2))"
     " 734916031928696))"
     "(assert (<= (- 994801) x0))(assert (<= (- 353209716) x1))(assert (<= (- 77723) x2))"
     "(assert (<= x2 69063))",
     ZELK_SAT},
    // For each of the three values of the sum the integer solutions have x
    // in one class modulo 944423649757, and the box on x misses them all.
    {"slab missing a box",
     "(declare-fun x () Int)(declare-fun y () Int)"
     "(assert (>= (+ (* 316847192134 x) (* 944423649757 y)) (- 442777141111298)))"
     "(assert (<= (+ (* 316847192134 x) (* 944423649757 y)) (- 442777141111296)))"
     "(assert (<= (- 663443506) x))(assert (<= x (- 662544001)))"
     "(assert (<= 222278168 y))(assert (<= y 222579961))",
     ZELK_UNSAT},
};

TEST(LargeCoefficients, DecidedWithinAFewThousandPolls) {
  for (const CoefficientCase& k : kCoefficientCases) {
    SCOPED_TRACE(k.name);
    capi_test::expect_decided_within_polls(k.script, 5000, k.expected);
  }
}

}  // namespace
