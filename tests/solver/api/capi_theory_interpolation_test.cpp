// Interpolants of A/B lists through the C interface, one table row per
// case: every interpolant is checked by fresh environments (A and not I, I
// and B unsatisfiable) and for its symbols.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/capi_array_problems.hpp"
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

// Arrays in each engine: write, read-over-write and constant-array
// reasoning split between A and B.
TEST(CapiTheoryInterpolation, ArrayListsInterpolateInEveryMode) {
  const char* decls =
      "(declare-fun a () (Array Int Int)) (declare-fun b () (Array Int Int))"
      "(declare-fun c () (Array Int Int)) (declare-fun i () Int) (declare-fun j () Int)"
      "(declare-fun e () Int) (declare-fun v () Int) (declare-fun f (Int) Int)";
  for (const char* mode : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("theory.arr.mode ") + mode);
    const std::vector<itp_test_util::ItpOption> opts{{"theory.arr.mode", mode}};
    run_rows({
        {"write", {decls, {"(= b (store a i e))"}, {"(not (= (select b i) e))"}, opts}},
        {"read over write",
         {decls,
          {"(= b (store a i e))", "(= (select a j) 5)"},
          {"(not (= i j))", "(not (= (select b j) 5))"},
          opts}},
        {"read over write, index in A",
         {decls,
          {"(= b (store a i e))", "(= i j)", "(= e 7)"},
          {"(not (= (select b j) 7))"},
          opts}},
        {"equal arrays",
         {decls, {"(= a b)", "(= (select a i) 3)"}, {"(= c b)", "(= (select c i) 4)"}, opts}},
        {"constant array",
         {decls, {"(= a ((as const (Array Int Int)) 0))"}, {"(= (select a j) v)", "(> v 0)"}, opts}},
        {"written sum", {decls, {"(= b (store a i (+ v 1)))"}, {"(<= (select b i) v)"}, opts}},
        {"ordered indices",
         {decls, {"(= b (store a i v))", "(< j i)"}, {"(= (select b j) (+ (select a j) 1))"}, opts}},
        {"read under a function",
         {decls, {"(= (f (select a i)) 3)"}, {"(= (select a i) j)", "(not (= (f j) 3))"}, opts}},
    });
  }
}

// Arrays told apart only by extensionality: the lemma names a fresh index
// no group holds, and so do the read-over-write lemmas at that index; no
// interpolant is given, and the refusal of the first such lemma met reaches
// the caller by name, whichever side holds the disequality.
TEST(CapiTheoryInterpolation, ExtensionalityLemmasAreRefusedByName) {
  const char* decls =
      "(declare-fun a () (Array Int Int)) (declare-fun c () (Array Int Int))"
      "(declare-fun i () Int) (declare-fun e () Int)";
  const std::vector<std::string> diseq{"(not (= a c))"};
  // Each makes the arrays equal: a write of c's own element, and the two
  // arrays with their elements at i swapped.
  const std::vector<std::vector<std::string>> sames{
      {"(= a (store c i e))", "(= (select c i) e)"},
      {"(= (store a i (select c i)) (store c i (select a i)))"}};
  for (const std::vector<std::string>& same : sames) {
    for (const char* mode : {"0", "1", "2"}) {
      for (const bool flip : {false, true}) {
        SCOPED_TRACE(same.front() + ", theory.arr.mode " + mode + (flip ? ", flipped" : ""));
        const ItpListOutcome out = itp_check_lists(
            {decls, flip ? same : diseq, flip ? diseq : same, {{"theory.arr.mode", mode}}});
        EXPECT_EQ(out.status, ZELK_UNSAT);
        EXPECT_FALSE(out.answered);
        EXPECT_TRUE(out.error == "unsupported proof type arr::ExtProof" ||
                    out.error == "arr: proof splitting not supported")
            << out.error;
      }
    }
  }
}

// Seeded array problems over three groups: every partition of an
// unsatisfiable one is interpolated and checked, or refused by name for an
// extensionality lemma or a lemma whose atoms mix the sides (array proofs
// are not split).
TEST(CapiTheoryInterpolation, SeededArrayPartitionsInterpolate) {
  const std::vector<const char*> allowed{"unsupported proof type arr::ExtProof",
                                         "uncolorable Array proof",
                                         "uncolorable atom found in Array proof",
                                         "uncolored atom found in Array proof",
                                         "arr: proof splitting not supported"};
  // (The last: a mixed lemma other than an extensionality one.)
  for (const char* mode : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("theory.arr.mode ") + mode);
    int unsat = 0, refusals = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(seed);
      std::mt19937 rng(seed * 7001);
      const std::vector<std::string> texts =
          capi_array_problems::random_array_clauses(rng, 9 + seed % 5);
      const int r = itp_test_util::itp_spread_and_check(
          capi_array_problems::kArrayDecls, texts, {{"theory.arr.mode", mode}}, rng, &refusals,
          allowed);
      unsat += r == ZELK_UNSAT ? 1 : 0;
    }
    EXPECT_GE(unsat, 5);
    // Refusals stay the exception.
    EXPECT_LT(refusals * 4, unsat * 8) << refusals << " partitions refused";
  }
}

// Products of real variables: the non-linear lemmas stay on one side and
// the linear reasoning interpolates across.
TEST(CapiTheoryInterpolation, RealListsWithProductsInterpolate) {
  const char* decls =
      "(declare-fun x () Real) (declare-fun y () Real) (declare-fun z () Real)"
      "(declare-fun w () Real)";
  run_rows({
      {"product above one", {decls, {"(= z (* x y))", "(> x 1.0)", "(> y 1.0)"}, {"(< z 1.0)"}, {}}},
      {"square below zero", {decls, {"(= z (* x x))"}, {"(< z (- 1.0))"}, {}}},
      {"product in B", {decls, {"(< z 0.0)"}, {"(= z (* w w))"}, {}}},
  });
  // A product of an A-local and a shared factor: its sign lemma joins
  // atoms of both sides, and the refusal names the lemma.
  const ItpListOutcome mixed =
      itp_check_lists({decls, {"(> (* x y) 4.0)", "(< x 1.0)", "(> x 0.0)"}, {"(< y 4.0)"}, {}});
  EXPECT_EQ(mixed.status, ZELK_UNSAT);
  EXPECT_FALSE(mixed.answered);
  EXPECT_EQ(mixed.error.rfind("uncolorable NA lemma: [ ", 0), 0u) << mixed.error;
}

// Seeded contradictions over products of reals, their formulas spread over
// three groups: every partition is interpolated and checked, or refused by
// name for a non-linear lemma over both sides.
TEST(CapiTheoryInterpolation, SeededProductPartitionsInterpolate) {
  const char* decls =
      "(declare-fun x () Real) (declare-fun y () Real) (declare-fun z () Real)"
      "(declare-fun w () Real)";
  const std::vector<const char*> allowed{"uncolorable NA lemma: ",
                                         "uncolorable atom found in NA proof: "};
  int partitions = 0, refusals = 0;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const std::string p = std::to_string(1 + rng() % 4);
    const std::string q = std::to_string(1 + rng() % 4);
    std::vector<std::string> texts;
    switch (seed % 4) {
      case 0:
        texts = {"(= z (* x y))", "(> x " + p + ".0)", "(> y " + q + ".0)", "(< z " + p + ".0)"};
        break;
      case 1:
        texts = {"(= z (* x x))", "(= w (+ z " + p + ".0))", "(< w 0.0)"};
        break;
      case 2:
        texts = {"(= z (* x y))", "(> x 0.0)", "(< y (- " + q + ".0))", "(>= (+ z w) 0.0)",
                 "(< w " + p + ".0)", "(> (* x " + q + ".0) " + p + ".0)"};
        break;
      default:
        texts = {"(= w (* z z))", "(= z (+ x y))", "(< w (- " + q + ".0))"};
        break;
    }
    EXPECT_EQ(itp_test_util::itp_spread_and_check(decls, texts, {}, rng, &refusals, allowed), ZELK_UNSAT);
    partitions += 8;
  }
  EXPECT_LT(refusals * 4, partitions) << refusals << " partitions refused";
}

}  // namespace
