// Bit-vector interpolants through the C interface, on the lazy bit-vector
// solver in each interpolation mode: every interpolant is checked outside
// the solver (A and not I unsatisfiable, I and B unsatisfiable, only shared
// symbols). The eager solver refuses interpolation by naming its option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "itp_test_util.hpp"
#include "lintova.h"

namespace capi_bv_itp {
namespace {

using itp_test_util::ItpFormula;
using itp_test_util::itp_check_all_partitions;

struct BvItpEnv {
  BvItpEnv(int mode, bool eager = false) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "interpolation", "true");
    zelk_set_option(cfg, "theory.bv.eager", eager ? "true" : "false");
    zelk_set_option(cfg, "theory.bv.interpolation_mode", std::to_string(mode).c_str());
    // Contradictions reach the search, which proves them.
    zelk_set_option(cfg, "preprocessor.toplevel_propagation", "false");
    zelk_set_option(cfg, "preprocessor.simplification", "0");
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~BvItpEnv() { zelk_destroy_env(env); }
  BvItpEnv(const BvItpEnv&) = delete;
  BvItpEnv& operator=(const BvItpEnv&) = delete;

  zelk_term bv(const std::string& name, size_t width) {
    return zelk_make_constant(
        env, zelk_declare_function(env, name.c_str(), zelk_get_bv_type(env, width)));
  }
  zelk_term num(int v, size_t width) { return zelk_make_bv_int_number(env, v, width); }
  void add(std::vector<ItpFormula>& fs, int group, zelk_term f) {
    ASSERT_EQ(zelk_set_itp_group(env, group), 0) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_assert_formula(env, f), 0) << zelk_last_error_message(env);
    fs.push_back({group, f});
  }

  zelk_env env{};
};

// Hand-made partitions: value bounds that cross through a shared sum, an
// equality chain, and bit operators on both sides.
void check_fixed_problems(int mode) {
  SCOPED_TRACE("mode " + std::to_string(mode));
  {
    BvItpEnv e(mode);
    zelk_term x = e.bv("x", 8), a = e.bv("a", 8), b = e.bv("b", 8), c = e.bv("c", 8);
    for (int g = 0; g < 2; ++g) zelk_create_itp_group(e.env);
    std::vector<ItpFormula> fs;
    // x stays below 3 on one side and above 9 on the other, each through
    // variables of its own.
    e.add(fs, 0, zelk_make_bv_uleq(e.env, zelk_make_bv_plus(e.env, x, e.num(1, 8)), a));
    e.add(fs, 0, zelk_make_bv_ult(e.env, a, e.num(4, 8)));
    e.add(fs, 0, zelk_make_bv_ult(e.env, x, e.num(200, 8)));
    e.add(fs, 1, zelk_make_bv_uleq(e.env, b, x));
    e.add(fs, 1, zelk_make_bv_ult(e.env, zelk_make_bv_times(e.env, c, e.num(2, 8)), b));
    e.add(fs, 1, zelk_make_bv_ult(e.env, e.num(17, 8), zelk_make_bv_times(e.env, c, e.num(2, 8))));
    e.add(fs, 1, zelk_make_bv_ult(e.env, c, e.num(60, 8)));
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
    itp_check_all_partitions(e.env, 2, fs);
  }
  {
    BvItpEnv e(mode);
    zelk_term a = e.bv("a", 4), b = e.bv("b", 4), c = e.bv("c", 4), d = e.bv("d", 4);
    // A chain of equalities through b on one side and d on the other.
    for (int g = 0; g < 2; ++g) zelk_create_itp_group(e.env);
    std::vector<ItpFormula> fs;
    e.add(fs, 0, zelk_make_equal(e.env, a, b));
    e.add(fs, 0, zelk_make_equal(e.env, b, c));
    e.add(fs, 1, zelk_make_equal(e.env, c, d));
    e.add(fs, 1, zelk_make_not(e.env, zelk_make_equal(e.env, a, d)));
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
    itp_check_all_partitions(e.env, 2, fs);
  }
  {
    BvItpEnv e(mode);
    zelk_term p = e.bv("p", 6), q = e.bv("q", 6), r = e.bv("r", 6);
    for (int g = 0; g < 3; ++g) zelk_create_itp_group(e.env);
    std::vector<ItpFormula> fs;
    e.add(fs, 0, zelk_make_equal(e.env, zelk_make_bv_and(e.env, p, e.num(7, 6)), e.num(5, 6)));
    e.add(fs, 1, zelk_make_equal(e.env, q, zelk_make_bv_lshl(e.env, p, e.num(1, 6))));
    e.add(fs, 2, zelk_make_equal(e.env, zelk_make_bv_extract(e.env, 1, 1, q), e.num(0, 1)));
    e.add(fs, 2, zelk_make_bv_uleq(e.env, r, q));
    ASSERT_EQ(zelk_solve(e.env), ZELK_UNSAT);
    itp_check_all_partitions(e.env, 3, fs);
  }
}

TEST(CapiBvInterpolation, FixedPartitionsInEveryMode) {
  for (int mode = 0; mode <= 4; ++mode) check_fixed_problems(mode);
}

// Random clauses over three groups of comparisons between sums, products by
// constants, bit operators and constants of a few 5-bit variables, some of
// them shared.
// With `arrays`, reads of an array of 5-bit values and of its updates join
// the terms.
// Answers whether the problem was unsatisfiable (and so checked).
bool check_seeded(int mode, unsigned seed, bool arrays = false) {
  std::mt19937 rng(seed);
  BvItpEnv e(mode);
  const int groups = 3;
  for (int g = 0; g < groups; ++g) zelk_create_itp_group(e.env);
  std::vector<zelk_term> vars;
  for (int i = 0; i < 5; ++i) vars.push_back(e.bv("v" + std::to_string(i), 5));
  zelk_term arr{};
  if (arrays) {
    zelk_type bv5 = zelk_get_bv_type(e.env, 5);
    arr = zelk_make_constant(
        e.env, zelk_declare_function(e.env, "arr", zelk_get_array_type(e.env, bv5, bv5)));
  }
  auto term = [&]() {
    zelk_term a = vars[rng() % vars.size()];
    zelk_term b = vars[rng() % vars.size()];
    const unsigned kind = rng() % (arrays ? 7 : 5);
    if (kind == 5) return zelk_make_array_read(e.env, arr, a);
    if (kind == 6) {
      zelk_term updated = zelk_make_array_write(e.env, arr, a, b);
      zelk_term index = vars[rng() % vars.size()];
      return zelk_make_array_read(e.env, updated, index);
    }
    if (kind == 0) return zelk_make_bv_plus(e.env, a, b);
    if (kind == 1) {
      const int k = static_cast<int>(rng() % 32);
      return zelk_make_bv_times(e.env, a, e.num(k, 5));
    }
    if (kind == 2) return zelk_make_bv_and(e.env, a, b);
    return a;
  };
  auto atom = [&]() {
    zelk_term a = term();
    zelk_term b = rng() % 3 == 0 ? e.num(static_cast<int>(rng() % 32), 5) : term();
    const unsigned kind = rng() % 3;
    if (kind == 0) return zelk_make_equal(e.env, a, b);
    if (kind == 1) return zelk_make_bv_uleq(e.env, a, b);
    return zelk_make_bv_ult(e.env, a, b);
  };
  std::vector<ItpFormula> fs;
  for (int c = 0; c < 14; ++c) {
    zelk_term clause = zelk_make_false(e.env);
    const int width = 1 + static_cast<int>(rng() % 2);
    for (int k = 0; k < width; ++k) {
      zelk_term a = atom();
      clause = zelk_make_or(e.env, clause, rng() % 3 == 0 ? zelk_make_not(e.env, a) : a);
    }
    const int group = static_cast<int>(rng() % groups);
    e.add(fs, group, clause);
  }
  const zelk_result r = zelk_solve(e.env);
  EXPECT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(e.env);
  if (r != ZELK_UNSAT) return false;
  itp_check_all_partitions(e.env, groups, fs);
  return true;
}

TEST(CapiBvInterpolation, SeededArrayPartitionsAreChecked) {
  int unsat = 0;
  for (int mode : {0, 1, 4}) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed));
      unsat += check_seeded(mode, seed * 3571 + static_cast<unsigned>(mode), true) ? 1 : 0;
    }
  }
  EXPECT_GE(unsat, 4) << "too few refutations to check";
}

TEST(CapiBvInterpolation, SeededPartitionsInEveryModeAreChecked) {
  int unsat = 0;
  for (int mode = 0; mode <= 4; ++mode) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed));
      unsat += check_seeded(mode, seed * 7877 + static_cast<unsigned>(mode)) ? 1 : 0;
    }
  }
  EXPECT_GE(unsat, 12) << "too few refutations to check";
}

// A/B lists as rows of the shared check, over bit-vectors and over arrays
// of bit-vectors, in every interpolation mode of the lazy solver.
TEST(CapiBvInterpolation, ListRowsInEveryMode) {
  const char* bv_decls =
      "(declare-fun x () (_ BitVec 8)) (declare-fun a () (_ BitVec 8))"
      "(declare-fun b () (_ BitVec 8)) (declare-fun y () (_ BitVec 8))";
  const char* arr_decls =
      "(declare-fun m () (Array (_ BitVec 4) (_ BitVec 4)))"
      "(declare-fun n () (Array (_ BitVec 4) (_ BitVec 4)))"
      "(declare-fun i () (_ BitVec 4)) (declare-fun j () (_ BitVec 4))"
      "(declare-fun v () (_ BitVec 4)) (declare-fun w () (_ BitVec 4))";
  for (int mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::vector<itp_test_util::ItpOption> opts{
        {"theory.bv.eager", "false"}, {"theory.bv.interpolation_mode", std::to_string(mode)}};
    struct Row {
      const char* name;
      itp_test_util::ItpListCase c;
    };
    const Row rows[] = {
        {"bounds through locals",
         {bv_decls,
          {"(bvule (bvadd x #x01) a)", "(bvult a #x04)", "(bvult x #xC8)"},
          {"(bvule b x)", "(bvult #x11 b)"},
          opts}},
        {"wrap-around sum",
         {bv_decls,
          {"(= a (bvadd x #xF0))", "(bvult a #x10)"},
          {"(= b (bvmul x #x02))", "(bvult b #x20)"},
          opts}},
        {"bits of a shared byte",
         {bv_decls,
          {"(= ((_ extract 3 0) x) #x5)", "(= a (bvor x #x0F))"},
          {"(= b (bvand x #x01))", "(= b #x00)"},
          opts}},
        {"read over write",
         {arr_decls,
          {"(= n (store m i v))", "(= i j)", "(bvult v #x3)"},
          {"(bvult #x5 (select n j))"},
          opts}},
        {"reads of one array",
         {arr_decls,
          {"(= (select m i) (bvadd w #x1))", "(= w #x2)"},
          {"(= (select m j) v)", "(= i j)", "(bvult #x8 v)"},
          opts}},
    };
    const char* uf_decls =
        "(declare-fun f ((_ BitVec 4)) (_ BitVec 4)) (declare-fun x () (_ BitVec 4))"
        "(declare-fun y () (_ BitVec 4)) (declare-fun a () (_ BitVec 4))";
    const Row uf_rows[] = {
        {"equal by bounds, told apart by a function",
         {uf_decls,
          {"(bvult x #x2)", "(bvult #x0 x)", "(= (f x) a)"},
          {"(= y #x1)", "(not (= (f y) a))"},
          opts}},
    };
    for (const Row& r : uf_rows) {
      SCOPED_TRACE(r.name);
      const itp_test_util::ItpListOutcome out = itp_test_util::itp_check_lists(r.c);
      EXPECT_EQ(out.status, ZELK_UNSAT) << out.error;
      EXPECT_TRUE(out.answered) << out.error;
    }
    // The bit-vector conflict then holds the negation of an equality of an
    // A and a B variable, which no split can separate: a refusal by name,
    // never a wrong or missing answer.
    const itp_test_util::ItpListOutcome mixed = itp_test_util::itp_check_lists(
        {uf_decls,
         {"(= (f x) a)", "(bvule x #x3)", "(bvule #x3 x)"},
         {"(bvule y #x3)", "(bvule #x3 y)", "(not (= (f y) a))"},
         opts});
    EXPECT_EQ(mixed.status, ZELK_UNSAT) << mixed.error;
    EXPECT_TRUE(mixed.answered || mixed.error.find("AB-mixed") != std::string::npos) << mixed.error;
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      const itp_test_util::ItpListOutcome out = itp_test_util::itp_check_lists(r.c);
      EXPECT_EQ(out.status, ZELK_UNSAT) << out.error;
      EXPECT_TRUE(out.answered) << out.error;
    }
  }
}

// With division by zero left open, a quotient or remainder by zero is any
// value (equal dividends still give equal ones), and an interpolant must
// hold under that reading: checked in environments with the same options.
// Under the hardware reading each B here is refuted by itself.
TEST(CapiBvInterpolation, DivisionByZeroLeftOpenInEveryMode) {
  const char* decls =
      "(declare-fun v0 () (_ BitVec 8)) (declare-fun v1 () (_ BitVec 8))"
      "(declare-fun v2 () (_ BitVec 8)) (declare-fun v3 () (_ BitVec 8))";
  struct Row {
    const char* name;
    std::vector<std::string> a, b;
  };
  const Row rows[] = {
      {"a signed quotient of zero by zero bounds v0",
       {"(= v0 (bvand v1 #xe3))",
        "(and (or (= v2 (bvashr v3 #xa1)) (bvult (bvand (bvudiv v3 v2) (bvudiv v0 v2)) "
        "(bvurem (bvsub v0 v2) v3))) (= (bvule v0 (bvneg (bvmul #x91 v2))) (bvult (bvurem "
        "(bvsrem v1 v0) (bvlshr v1 v2)) (bvudiv (bvsub #x61 v1) (bvneg #x05)))))"},
       {"(bvsle v0 (bvsdiv (bvshl v1 #x75) (bvmul v1 #xa8)))",
        "(= (bvand (bvlshr #x6d v3) (bvsdiv #x80 #x64)) v1)"}},
      {"equal dividends by zero",
       {"(= v0 #x03)"},
       {"(= v2 #x00)", "(= (bvudiv v0 v2) #x07)", "(= (bvudiv #x03 v2) #x08)"}},
      {"a quotient and a remainder by zero made equal",
       {"(bvult v0 #x04)", "(= v1 (bvadd v0 #x01))"},
       {"(= v2 #x00)", "(= (bvurem v1 v2) #x09)", "(bvult #x06 (bvurem v1 v2))",
        "(= (bvurem v1 v2) (bvudiv v1 v2))", "(bvule #x05 v1)"}},
  };
  for (int mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::vector<itp_test_util::ItpOption> opts{
        {"theory.bv.eager", "false"},
        {"theory.bv.interpolation_mode", std::to_string(mode)},
        {"theory.bv.div_by_zero_mode", "1"}};
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      const itp_test_util::ItpListOutcome out =
          itp_test_util::itp_check_lists({decls, r.a, r.b, opts});
      EXPECT_EQ(out.status, ZELK_UNSAT) << out.error;
      EXPECT_TRUE(out.answered) << out.error;
    }
  }
}

TEST(CapiBvInterpolation, EagerSolverRefusesNamingItsOption) {
  BvItpEnv e(0, true);
  zelk_term x = e.bv("x", 4), y = e.bv("y", 4);
  for (int g = 0; g < 2; ++g) zelk_create_itp_group(e.env);
  std::vector<ItpFormula> fs;
  e.add(fs, 0, zelk_make_bv_ult(e.env, x, y));
  e.add(fs, 1, zelk_make_bv_ult(e.env, y, x));
  // The check cannot certify an answer it could not interpolate.
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN);
  EXPECT_STREQ(zelk_last_error_message(e.env),
               "eager bv solver does not support interpolation: set \"theory.bv.eager\" to false");
  const int a[] = {0};
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_interpolant(e.env, a, 1)));
}

}  // namespace
}  // namespace capi_bv_itp
