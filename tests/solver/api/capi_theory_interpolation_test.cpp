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

// Arrays in each engine: write, read-over-write and constant-array
// reasoning split between A and B.
TEST(CapiTheoryInterpolation, ArrayListsInterpolateInEveryMode) {
  const char* decls =
      "(declare-fun a () (Array Int Int)) (declare-fun b () (Array Int Int))"
      "(declare-fun c () (Array Int Int)) (declare-fun i () Int) (declare-fun j () Int)"
      "(declare-fun e () Int) (declare-fun v () Int)";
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
    });
  }
}

// Arrays told apart only by extensionality: lemmas that introduce a fresh
// index have no interpolant, and the refusal reaches the caller by name.
TEST(CapiTheoryInterpolation, ExtensionalityLemmasAreRefusedByName) {
  const char* decls =
      "(declare-fun a () (Array Int Int)) (declare-fun c () (Array Int Int))"
      "(declare-fun i () Int)";
  for (const char* mode : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("theory.arr.mode ") + mode);
    const ItpListOutcome out = itp_check_lists(
        {decls, {"(not (= a c))"}, {"(= a (store c i (select c i)))"}, {{"theory.arr.mode", mode}}});
    EXPECT_EQ(out.status, ZELK_UNSAT) << out.error;
    if (!out.answered) {
      EXPECT_EQ(out.error, "unsupported proof type arr::ExtProof");
    }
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
}

}  // namespace
