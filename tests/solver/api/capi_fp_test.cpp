// Floating point decided end to end through the C interface by the eager
// solver: the worked cases, seeded random problems over Float16 and Float32
// with push and pop, mixed with bit-vector atoms through the conversions
// both ways (every model makes every assertion true, and a fresh
// environment answers the same), and unsatisfiable answers over a tiny
// format confirmed by enumerating every value of the variables.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/terms/signature.hpp"

namespace {

using FpOptions = std::vector<std::pair<const char*, const char*>>;

struct FpEnv : capi_test::OptionsEnv {
  explicit FpEnv(const FpOptions& options = FpOptions()) : OptionsEnv(options) {}

  zelk_term constant(const std::string& name, zelk_type t) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), t));
  }
  zelk_term fp_bits(uint64_t v, size_t e, size_t m) {
    return zelk_make_fp_bits_number(env, std::to_string(v).c_str(), e, m);
  }
  zelk_result solve_with(const std::vector<zelk_term>& fs) {
    for (zelk_term f : fs) EXPECT_EQ(zelk_assert_formula(env, f), 0) << zelk_last_error_message(env);
    return zelk_solve(env);
  }
};

TEST(CapiFpTest, WorkedCases) {
  FpEnv e;
  zelk_type f32 = zelk_get_fp_type(e.env, 8, 23);
  zelk_term x = e.constant("x", f32);
  zelk_term y = e.constant("y", f32);
  zelk_term rne = zelk_make_fp_roundingmode_nearest_even(e.env);
  zelk_term one = e.fp_bits(0x3f800000, 8, 23);
  zelk_term two = e.fp_bits(0x40000000, 8, 23);
  // x + x = 2 has the one solution x = 1 (doubling is exact).
  ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
  zelk_term sum = zelk_make_fp_equal(e.env, zelk_make_fp_plus(e.env, rne, x, x), two);
  ASSERT_EQ(e.solve_with({sum}), ZELK_SAT) << zelk_last_error_message(e.env);
  capi_test::expect_model_satisfies(e.env, {sum});
  EXPECT_EQ(zelk_get_model_value(e.env, x).impl, one.impl);
  EXPECT_EQ(e.solve_with({zelk_make_not(e.env, zelk_make_fp_equal(e.env, x, one))}), ZELK_UNSAT);
  ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
  // A NaN is not equal to itself under fp.eq, but is under =.
  ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
  zelk_term nan = zelk_make_fp_isnan(e.env, y);
  zelk_term self = zelk_make_fp_equal(e.env, y, y);
  EXPECT_EQ(e.solve_with({nan, self}), ZELK_UNSAT);
  ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
  ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
  zelk_term same = zelk_make_equal(e.env, y, zelk_make_fp_nan(e.env, 8, 23));
  ASSERT_EQ(e.solve_with({nan, same}), ZELK_SAT);
  capi_test::expect_model_satisfies(e.env, {nan, same});
  ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
  // Through the bit-vector side: 2.5 converts to 2 under nearest-even, and
  // 3 converts back exactly.
  zelk_type bv8 = zelk_get_bv_type(e.env, 8);
  zelk_term b = e.constant("b", bv8);
  zelk_term to = zelk_make_equal(e.env, b, zelk_make_fp_to_ubv(e.env, 8, rne, x));
  zelk_term is_25 = zelk_make_fp_equal(e.env, x, e.fp_bits(0x40200000, 8, 23));
  ASSERT_EQ(e.solve_with({to, is_25}), ZELK_SAT) << zelk_last_error_message(e.env);
  capi_test::expect_model_satisfies(e.env, {to, is_25});
  EXPECT_EQ(zelk_get_model_value(e.env, b).impl, zelk_make_bv_int_number(e.env, 2, 8).impl);
  // A rounding-mode variable read on both sides is one mode: only toward
  // positive rounds 2.5 to 3, so the conversion gives 3 as well.
  zelk_term r = e.constant("r", zelk_get_fp_roundingmode_type(e.env));
  zelk_term three = e.fp_bits(0x40400000, 8, 23);
  ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
  zelk_term up = zelk_make_fp_equal(e.env, zelk_make_fp_round_to_int(e.env, r, x), three);
  zelk_term conv = zelk_make_equal(e.env, zelk_make_fp_to_ubv(e.env, 8, r, x),
                                   zelk_make_bv_int_number(e.env, 2, 8));
  EXPECT_EQ(e.solve_with({up, conv}), ZELK_UNSAT) << zelk_last_error_message(e.env);
  ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
  zelk_term back = zelk_make_fp_equal(e.env, zelk_make_fp_from_ubv(e.env, 8, 23, rne, b), y);
  zelk_term y_is_3 = zelk_make_fp_equal(e.env, y, three);
  EXPECT_EQ(e.solve_with({back, y_is_3}), ZELK_UNSAT);
}

// Generates random floating-point formulas over one format with bit-vector
// atoms through the conversions; the draws depend only on the seed.
class FpFormulaGenerator {
 public:
  FpFormulaGenerator(FpEnv& e, unsigned seed, size_t ew, size_t mw, bool heavy,
                     bool with_function = false)
      : e_(e), rng_(seed), ew_(ew), mw_(mw), heavy_(heavy), with_function_(with_function) {
    zelk_type f = zelk_get_fp_type(e.env, ew, mw);
    function_ = zelk_declare_function(e.env, "g", zelk_get_function_type(e.env, &f, 1, f));
    zelk_type bv = zelk_get_bv_type(e.env, kBvWidth);
    for (int i = 0; i < 3; ++i) xs_.push_back(e.constant("x" + std::to_string(i), f));
    for (int i = 0; i < 2; ++i) bs_.push_back(e.constant("b" + std::to_string(i), bv));
    rms_ = {zelk_make_fp_roundingmode_nearest_even(e.env), zelk_make_fp_roundingmode_zero(e.env),
            zelk_make_fp_roundingmode_plus_inf(e.env), zelk_make_fp_roundingmode_minus_inf(e.env),
            e.constant("r", zelk_get_fp_roundingmode_type(e.env))};
  }

  zelk_term formula() {
    const zelk_term a = atom();
    switch (rng_() % 4) {
      case 0: {
        const zelk_term b = atom();
        return zelk_make_or(e_.env, a, b);
      }
      case 1: return zelk_make_not(e_.env, a);
      default: return a;
    }
  }

 private:
  static constexpr size_t kBvWidth = 6;

  zelk_term rm() { return rms_[rng_() % rms_.size()]; }
  zelk_term bv() {
    const zelk_term b = bs_[rng_() % bs_.size()];
    if (rng_() % 3 == 0) return zelk_make_bv_plus(e_.env, b, zelk_make_bv_int_number(e_.env, 1, kBvWidth));
    return b;
  }
  zelk_term leaf() {
    // An application of an uninterpreted function, so that congruence and
    // the floating-point solver exchange equalities.
    if (with_function_ && rng_() % 4 == 0) {
      zelk_term arg = xs_[rng_() % xs_.size()];
      return zelk_make_uf(e_.env, function_, &arg);
    }
    switch (rng_() % 8) {
      case 0: return e_.fp_bits(rng_() % (uint64_t{1} << (ew_ + mw_ + 1)), ew_, mw_);
      case 1: {
        const zelk_term r = rm();
        return zelk_make_fp_from_ubv(e_.env, ew_, mw_, r, bv());
      }
      case 2: {
        const zelk_term r = rm();
        return zelk_make_fp_from_sbv(e_.env, ew_, mw_, r, bv());
      }
      default: return xs_[rng_() % xs_.size()];
    }
  }
  // One random draw per statement, so that every compiler builds the same
  // problem whatever order it evaluates arguments in.
  zelk_term term(int depth) {
    if (depth == 0) return leaf();
    const zelk_term a = term(depth - 1);
    const unsigned op = rng_() % (heavy_ ? 11 : 7);
    if (op == 2) return zelk_make_fp_neg(e_.env, a);
    if (op == 3) return zelk_make_fp_abs(e_.env, a);
    if (op == 6) return a;
    const zelk_term r = rm();
    if (op == 9) return zelk_make_fp_sqrt(e_.env, r, a);
    if (op == 10) return zelk_make_fp_round_to_int(e_.env, r, a);
    const zelk_term b = term(depth - 1);
    switch (op) {
      case 0: return zelk_make_fp_plus(e_.env, r, a, b);
      case 1: return zelk_make_fp_minus(e_.env, r, a, b);
      case 4: return zelk_make_fp_min(e_.env, a, b);
      case 5: return zelk_make_fp_max(e_.env, a, b);
      case 7: return zelk_make_fp_times(e_.env, r, a, b);
      default: return zelk_make_fp_div(e_.env, r, a, b);
    }
  }
  zelk_term atom() {
    const zelk_term a = term(2);
    const unsigned op = rng_() % 9;
    if (op >= 4 && op <= 6) {
      if (op == 4) return zelk_make_fp_isnan(e_.env, a);
      if (op == 5) return zelk_make_fp_isnormal(e_.env, a);
      return zelk_make_fp_isneg(e_.env, a);
    }
    if (op >= 7) {
      const zelk_term b = bv();
      const zelk_term r = rm();
      if (op == 7) return zelk_make_equal(e_.env, b, zelk_make_fp_to_ubv(e_.env, kBvWidth, r, a));
      return zelk_make_bv_ult(e_.env, zelk_make_fp_to_sbv(e_.env, kBvWidth, r, a), b);
    }
    const zelk_term b = term(1);
    switch (op) {
      case 0: return zelk_make_fp_lt(e_.env, a, b);
      case 1: return zelk_make_fp_leq(e_.env, a, b);
      case 2: return zelk_make_fp_equal(e_.env, a, b);
      default: return zelk_make_equal(e_.env, a, b);
    }
  }

  FpEnv& e_;
  std::mt19937 rng_;
  size_t ew_, mw_;
  bool heavy_;
  bool with_function_;
  zelk_decl function_;
  std::vector<zelk_term> xs_, bs_, rms_;
};

// One kind of random problem: seeded scripts in environments with the
// options, over one format; both answers must occur.
struct FpScripts {
  FpOptions options;
  size_t e, m;
  bool heavy, with_function;
};

void run_fp_scripts(const FpScripts& kind, unsigned seeds, unsigned steps_mul, unsigned steps_add,
                    int* sat, int* unsat) {
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    FpEnv env(kind.options);
    FpFormulaGenerator gen(env, seed, kind.e, kind.m, kind.heavy, kind.with_function);
    std::mt19937 steps(seed * steps_mul + steps_add);
    capi_test::run_push_pop_script(env.env, steps, 10, seed, [&] { return gen.formula(); }, sat,
                                   unsat);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(CapiFpTest, RandomProblemsWithPushAndPop) {
  const FpScripts kinds[] = {{{}, 5, 10, true, false}, {{}, 8, 23, false, false}};
  int sat = 0, unsat = 0;
  for (const FpScripts& kind : kinds) run_fp_scripts(kind, 10, 7, 3, &sat, &unsat);
  EXPECT_GT(sat, 0);
  EXPECT_GT(unsat, 0);
}

// With an uninterpreted function over the values, equalities cross between
// congruence and the floating-point solver through labels, also when the
// SAT-level preprocessor runs (the labels are frozen).
TEST(CapiFpTest, RandomProblemsWithAFunction) {
  const FpScripts kinds[] = {{{{"dpll.preprocessor.mode", "0"}}, 3, 4, true, true},
                             {{{"dpll.preprocessor.mode", "2"}}, 3, 4, true, true}};
  int sat = 0, unsat = 0;
  for (const FpScripts& kind : kinds) run_fp_scripts(kind, 8, 5, 1, &sat, &unsat);
  EXPECT_GT(sat, 0);
  EXPECT_GT(unsat, 0);
}

// A tiny format: every unsatisfiable answer is confirmed by evaluating the
// assertions with the IEEE folding over every pair of values of the two
// variables, and every model is checked.
TEST(CapiFpTest, TinyFormatUnsatAnswersHoldForEveryValue) {
  const size_t ew = 2, mw = 3;
  const uint64_t count = uint64_t{1} << (ew + mw + 1);
  int unsat = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    FpEnv e;
    std::mt19937 rng(seed);
    zelk_type f = zelk_get_fp_type(e.env, ew, mw);
    const zelk_term x = e.constant("x", f), y = e.constant("y", f);
    const zelk_term rms[] = {zelk_make_fp_roundingmode_nearest_even(e.env),
                             zelk_make_fp_roundingmode_plus_inf(e.env)};
    auto term = [&]() {
      const zelk_term a = rng() % 2 ? x : y;
      const zelk_term b = rng() % 3 ? (rng() % 2 ? x : y) : e.fp_bits(rng() % count, ew, mw);
      const zelk_term r = rms[rng() % 2];
      switch (rng() % 5) {
        case 0: return zelk_make_fp_plus(e.env, r, a, b);
        case 1: return zelk_make_fp_times(e.env, r, a, b);
        case 2: return zelk_make_fp_div(e.env, r, a, b);
        case 3: return zelk_make_fp_sqrt(e.env, r, a);
        default: return b;
      }
    };
    std::vector<zelk_term> fs;
    for (int i = 0; i < 3; ++i) {
      const zelk_term a = term();
      const zelk_term b = term();
      zelk_term atom = rng() % 2 ? zelk_make_fp_lt(e.env, a, b) : zelk_make_fp_equal(e.env, a, b);
      fs.push_back(rng() % 3 == 0 ? zelk_make_not(e.env, atom) : atom);
    }
    const zelk_result r = e.solve_with(fs);
    ASSERT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(e.env);
    if (r == ZELK_SAT) {
      capi_test::expect_model_satisfies(e.env, fs);
      continue;
    }
    ++unsat;
    zelk::TermManager* tm =
        zelk::capi::env_record(e.env)->environment->get_term_manager();
    const auto* tx = static_cast<const zelk::Term_*>(x.impl);
    const auto* ty = static_cast<const zelk::Term_*>(y.impl);
    const zelk::IEEEFloat::format fmt(ew, mw);
    for (uint64_t vx = 0; vx < count; ++vx) {
      for (uint64_t vy = 0; vy < count; ++vy) {
        zelk::hsh::HashMap<const zelk::Term_*, zelk::IEEEFloat> model;
        model[tx] = zelk::IEEEFloat::from_bits(zelk::QNumber(static_cast<long>(vx)), fmt);
        model[ty] = zelk::IEEEFloat::from_bits(zelk::QNumber(static_cast<long>(vy)), fmt);
        bool all = true;
        for (zelk_term a : fs) {
          const zelk::Term_* v =
              zelk::fp::evaluate_with_model(tm, model, static_cast<const zelk::Term_*>(a.impl));
          all = all && v == tm->true_term;
        }
        ASSERT_FALSE(all) << "seed " << seed << " x " << vx << " y " << vy;
      }
    }
  }
  EXPECT_GT(unsat, 0);
}

// Interval search (mode 2) refuses the first atom that uses an operator its
// propagation cannot narrow, with the operator's number, and leaves the
// environment usable.
TEST(CapiFpTest, IntervalSearchRefusesOperatorsWithoutAProjection) {
  FpEnv e(FpOptions{{"theory.fp.mode", "2"}, {"theory.fp.bv_combination_enabled", "false"}});
  zelk_term x = e.constant("x", zelk_get_fp_type(e.env, 5, 10));
  zelk_term b = e.constant("b", zelk_get_bool_type(e.env));
  zelk_term rne = zelk_make_fp_roundingmode_nearest_even(e.env);
  struct Case {
    zelk_term atom;
    zelk::SymbolTag::tag tag;
  };
  const Case cases[] = {
      {zelk_make_fp_isneg(e.env, x), zelk::SymbolTag::FP_ISNEG},
      {zelk_make_fp_isnan(e.env, zelk_make_fp_round_to_int(e.env, rne, x)),
       zelk::SymbolTag::FP_ROUND_TO_INT},
      {zelk_make_fp_lt(e.env, zelk_make_fp_abs(e.env, x), x), zelk::SymbolTag::FP_ABS},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
    EXPECT_EQ(e.solve_with({c.atom}), ZELK_UNKNOWN);
    EXPECT_EQ(std::string(zelk_last_error_message(e.env)),
              "unsupported operation: " + std::to_string(static_cast<int>(c.tag)));
    ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
    EXPECT_EQ(e.solve_with({b}), ZELK_SAT) << zelk_last_error_message(e.env);
    capi_test::expect_model_satisfies_assertions(e.env);
  }
}

// A term crossing between the theories needs both to bit-blast into the
// main SAT engine and share bits through the combination: otherwise the
// atom that needs it is refused, and atoms of one theory alone are decided.
TEST(CapiFpTest, CrossingTermsNeedTheCombination) {
  struct Case {
    FpOptions options;
    const char* text;
  };
  const Case cases[] = {
      {{{"theory.bv.eager", "false"}},
       "FP<->BV combination unsupported by the current configuration"},
      {{{"theory.fp.bv_combination_enabled", "false"}},
       "bit-vector atoms over floating-point terms need the floating-point and bit-vector "
       "combination: x"},
  };
  for (const Case& c : cases) {
    FpEnv e(c.options);
    zelk_term x = e.constant("x", zelk_get_fp_type(e.env, 5, 10));
    zelk_term b = e.constant("b", zelk_get_bv_type(e.env, 8));
    zelk_term rne = zelk_make_fp_roundingmode_nearest_even(e.env);
    ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
    EXPECT_EQ(e.solve_with({zelk_make_bv_ult(e.env, zelk_make_fp_to_ubv(e.env, 8, rne, x), b)}),
              ZELK_UNKNOWN);
    EXPECT_EQ(std::string(zelk_last_error_message(e.env)).rfind(c.text, 0), 0u)
        << zelk_last_error_message(e.env);
    ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
    const zelk_term alone = zelk_make_fp_isnormal(e.env, x);
    const zelk_term word = zelk_make_bv_ult(e.env, b, zelk_make_bv_int_number(e.env, 3, 8));
    ASSERT_EQ(e.solve_with({alone, word}), ZELK_SAT) << zelk_last_error_message(e.env);
    capi_test::expect_model_satisfies(e.env, {alone, word});
  }
}

}  // namespace
