// Seeded array problems, with and without uninterpreted functions, spread
// over three interpolation groups: the array engines keep their lemmas
// inside one group while interpolating, and every partition's interpolant
// is checked by fresh environments, or refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/capi_array_problems.hpp"
#include "tests/solver/api/itp_test_util.hpp"

namespace {

const std::vector<const char*> kArrayRefusals{"unsupported proof type arr::ExtProof",
                                              "uncolorable Array proof",
                                              "uncolorable atom found in Array proof",
                                              "uncolored atom found in Array proof",
                                              "arr: proof splitting not supported"};

// Clauses tying array reads to an uninterpreted function of integers and
// to one of arrays.
std::vector<std::string> with_functions(std::mt19937& rng, std::vector<std::string> clauses) {
  auto pick = [&](const char* prefix) { return prefix + std::to_string(rng() % 3); };
  for (int c = 0; c < 3; ++c) {
    std::string atom;
    switch (rng() % 3) {
      case 0:
        atom = "(= (f (select " + pick("a") + " " + pick("i") + ")) " + pick("e") + ")";
        break;
      case 1: {
        const std::string x = pick("i");
        atom = "(not (= (f " + x + ") (f (select " + pick("a") + " " + x + "))))";
        break;
      }
      default:
        atom = "(= (g " + pick("a") + ") " + pick("e") + ")";
        break;
    }
    clauses.push_back(atom);
  }
  return clauses;
}

TEST(CapiArrayLocalInterpolation, SeededPartitionsWithAndWithoutFunctions) {
  const std::string ax = capi_array_problems::kArrayDecls;
  const std::string auf =
      ax + "(declare-fun f (Int) Int) (declare-fun g ((Array Int Int)) Int)";
  for (const bool functions : {false, true}) {
    for (const char* mode : {"0", "1", "2"}) {
      SCOPED_TRACE(std::string(functions ? "QF_AUF" : "QF_AX") + ", theory.arr.mode " + mode);
      int unsat = 0, refusals = 0;
      for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed * 7001);
        std::vector<std::string> texts =
            capi_array_problems::random_array_clauses(rng, 9 + seed % 5);
        if (functions) texts = with_functions(rng, texts);
        unsat += itp_test_util::itp_spread_and_check(functions ? auf : ax, texts,
                                                     {{"theory.arr.mode", mode}}, rng,
                                                     &refusals, kArrayRefusals) == ZELK_UNSAT;
      }
      EXPECT_GE(unsat, 5);
      // Refusals stay the exception.
      EXPECT_LT(refusals * 4, unsat * 8) << refusals << " partitions refused";
      std::printf("[ arrays ] %s mode %s: %d of %d partitions refused\n",
                  functions ? "QF_AUF" : "QF_AX", mode, refusals, unsat * 8);
    }
  }
}

// Reads over writes of arrays that the two sides share: the path lemmas the
// first complete check after the abstract model finds can mix the sides,
// while lemmas inside one side also refute the query. Those are tried
// first, so every engine gives a checked interpolant, whichever side is A.
// Where no lemma inside one side exists the mixed one still comes, and the
// answer stays unsat; its interpolant is then refused by name.
TEST(CapiArrayLocalInterpolation, LemmasInsideOneSideAreTriedBeforeMixedOnes) {
  const std::vector<std::string> reads_of_both{
      "(not (= (select a2 i1) (select (store a1 i0 e2) i1)))",
      "(not (= (select a1 i1) (select (store a2 i0 e2) i1)))", "(not (= i0 i1))"};
  const std::vector<std::string> writes_of_both{
      "(or (= a0 a1) (not (= (select (store a1 i1 e1) i2) e1)))",
      "(or (= (select (store a2 i0 e1) i1) e1) (= a2 a0))",
      "(or (= (select a0 i1) (select (store a2 i0 e1) i1)) (= a2 a1))", "(= a1 a0)"};
  // The same shape cut shorter: no refutation stays inside one side.
  const std::vector<std::string> short_reads{
      "(not (= (select a1 i1) (select (store a2 i0 e2) i1)))", "(not (= i0 i1))"};
  const std::vector<std::string> short_writes{
      "(or (= (select a0 i1) (select (store a2 i0 e1) i1)) (= a2 a1))", "(= a1 a0)"};
  for (const char* mode : {"0", "1", "2"}) {
    for (const bool flip : {false, true}) {
      SCOPED_TRACE(std::string("theory.arr.mode ") + mode + (flip ? ", flipped" : ""));
      const itp_test_util::ItpListOutcome full = itp_test_util::itp_check_lists(
          {capi_array_problems::kArrayDecls, flip ? writes_of_both : reads_of_both,
           flip ? reads_of_both : writes_of_both, {{"theory.arr.mode", mode}}});
      EXPECT_EQ(full.status, ZELK_UNSAT);
      EXPECT_TRUE(full.answered) << full.error;
      const itp_test_util::ItpListOutcome cut = itp_test_util::itp_check_lists(
          {capi_array_problems::kArrayDecls, flip ? short_writes : short_reads,
           flip ? short_reads : short_writes, {{"theory.arr.mode", mode}}});
      EXPECT_EQ(cut.status, ZELK_UNSAT);
      EXPECT_TRUE(cut.answered ||
                  std::any_of(kArrayRefusals.begin(), kArrayRefusals.end(),
                              [&](const char* m) { return cut.error == m; }))
          << cut.error;
    }
  }
}

// Two constant arrays of different values joined through a free array by
// writes, one join in each group: the clause that makes them one value
// comes while interpolating too (left out, the answer was sat). It mixes
// the groups, so its interpolant is refused by name, as that of any array
// lemma over both sides is. Over integer and over bit-vector indices.
TEST(CapiArrayLocalInterpolation, JoinedConstantArraysAreRefuted) {
  const std::string di =
      "(declare-fun v4 () Int)(declare-fun v5 () Int)(declare-fun m0 () (Array Int Int))";
  const std::string db =
      "(declare-fun v4 () (_ BitVec 4))(declare-fun v5 () (_ BitVec 4))"
      "(declare-fun m0 () (Array (_ BitVec 4) (_ BitVec 4)))";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {di,
       {"(= ((as const (Array Int Int)) 14) (store m0 4 v5))",
        "(= (store m0 v4 v4) ((as const (Array Int Int)) 0))"}},
      {db,
       {"(= ((as const (Array (_ BitVec 4) (_ BitVec 4))) #xe) (store m0 #b0100 v5))",
        "(= (store m0 v4 v4) ((as const (Array (_ BitVec 4) (_ BitVec 4))) #x0))"}},
  };
  for (const char* mode : {"0", "1", "2"}) {
    for (const auto& [decls, joins] : cases) {
      for (const bool flip : {false, true}) {
        SCOPED_TRACE(std::string("theory.arr.mode ") + mode + ": " + decls +
                     (flip ? ", flipped" : ""));
        const itp_test_util::ItpListOutcome out = itp_test_util::itp_check_lists(
            {decls, {joins[flip ? 1 : 0]}, {joins[flip ? 0 : 1]},
             {{"theory.arr.mode", mode}, {"theory.bv.eager", "false"}}});
        EXPECT_EQ(out.status, ZELK_UNSAT) << out.error;
        EXPECT_TRUE(out.answered ||
                    std::any_of(kArrayRefusals.begin(), kArrayRefusals.end(),
                                [&](const char* m) { return out.error == m; }))
            << out.error;
      }
    }
  }
}

}  // namespace
