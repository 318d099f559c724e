// A seeded sample of operand pairs of the small formats (3,3) and (2,4)
// through the SAT path of both bit-blasting engines: with the operands
// fixed by equalities, the operator's only value is the one the IEEE
// folding gives (the equality with it is satisfiable, its negation is not).
// The conversions to and from bit-vectors reach across the two theories,
// so only the eager engine (with the combination) takes them.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/fp/fp_solver_helpers.hpp"

namespace capi_fp_pairs {

using Options = std::vector<std::pair<const char*, const char*>>;

// One bit-blasting configuration under test. Its options are passed to each environment built for
// it, and `crossing` decides which rows of `kOps` it runs.
struct Engine {
  const char* name;
  Options options;
  bool crossing;  // takes atoms across floating point and bit-vectors
};

// One row of the operator table. `make` builds the application over whatever terms it gets, so the
// same row serves for numerals (to fold) and for variables (to solve).
struct Op {
  const char* name;
  bool binary;
  bool bv_operand;  // the operand is a bit-vector of the format's width
  // Set on the conversions between floating point and bit-vectors; an engine without the
  // combination skips these rows.
  bool crossing;
  // Unary operators ignore `b`; `e` and `m` matter only to conversions that must name a target
  // format or pick the other one.
  std::function<zelk_term(zelk_env, size_t e, size_t m, zelk_term rm, zelk_term a, zelk_term b)>
      make;
};

// The crossing rows stand last on purpose of the draws: the lazy engine skips them without
// drawing, so the first seven operators get the same samples in both engines.
const Op kOps[] = {
    {"add", true, false, false,
     [](zelk_env v, size_t, size_t, zelk_term r, zelk_term a, zelk_term b) { return zelk_make_fp_plus(v, r, a, b); }},
    {"sub", true, false, false,
     [](zelk_env v, size_t, size_t, zelk_term r, zelk_term a, zelk_term b) { return zelk_make_fp_minus(v, r, a, b); }},
    {"mul", true, false, false,
     [](zelk_env v, size_t, size_t, zelk_term r, zelk_term a, zelk_term b) { return zelk_make_fp_times(v, r, a, b); }},
    {"div", true, false, false,
     [](zelk_env v, size_t, size_t, zelk_term r, zelk_term a, zelk_term b) { return zelk_make_fp_div(v, r, a, b); }},
    {"sqrt", false, false, false,
     [](zelk_env v, size_t, size_t, zelk_term r, zelk_term a, zelk_term) { return zelk_make_fp_sqrt(v, r, a); }},
    {"roundToIntegral", false, false, false,
     [](zelk_env v, size_t, size_t, zelk_term r, zelk_term a, zelk_term) { return zelk_make_fp_round_to_int(v, r, a); }},
    {"to_fp other format", false, false, false,
     [](zelk_env v, size_t e, size_t, zelk_term r, zelk_term a, zelk_term) {
       // Each format casts to the other, so (3,3) to (2,4) loses exponent range and (2,4) to (3,3)
       // loses a significand bit.
       return e == 3 ? zelk_make_fp_cast(v, 2, 4, r, a) : zelk_make_fp_cast(v, 3, 3, r, a);
     }},
    {"to_fp_unsigned", false, true, true,
     [](zelk_env v, size_t e, size_t m, zelk_term r, zelk_term a, zelk_term) { return zelk_make_fp_from_ubv(v, e, m, r, a); }},
    {"to_fp signed", false, true, true,
     [](zelk_env v, size_t e, size_t m, zelk_term r, zelk_term a, zelk_term) { return zelk_make_fp_from_sbv(v, e, m, r, a); }},
    {"fp.to_ubv", false, false, true,
     [](zelk_env v, size_t, size_t, zelk_term r, zelk_term a, zelk_term) { return zelk_make_fp_to_ubv(v, 5, r, a); }},
    {"fp.to_sbv", false, false, true,
     [](zelk_env v, size_t, size_t, zelk_term r, zelk_term a, zelk_term) { return zelk_make_fp_to_sbv(v, 5, r, a); }},
};

TEST(CapiFpPairsTest, SampledPairsHaveOnlyTheFoldedValueInBothEngines) {
  const Engine engines[] = {
      {"eager", {{"theory.fp.mode", "1"}, {"preprocessor.toplevel_propagation", "false"}}, true},
      {"lazy",
       {{"theory.fp.mode", "0"},
        {"theory.fp.bv_combination_enabled", "false"},
        {"preprocessor.toplevel_propagation", "false"}},
       false},
  };
  struct Format {
    size_t e, m;
  };
  const int kSamples = 6;
  for (const Engine& engine : engines) {
    int decided = 0;
    for (Format f : {Format{3, 3}, Format{2, 4}}) {
      // The sign bit is added to the two fields, so both formats are 7 bits wide and have 128
      // patterns.
      const size_t bits = f.e + f.m + 1;
      // Seeded afresh per engine and format (54 for (3,3), 38 for (2,4)), so a failure repeats
      // with the same operands.
      std::mt19937 rng(static_cast<unsigned>(17 * f.e + f.m));
      for (const Op& op : kOps) {
        if (op.crossing && !engine.crossing) continue;
        capi_test::OptionsEnv e(engine.options);
        zelk_env v = e.env;
        zelk::TermManager* tm =
            zelk::capi::env_record(v)->environment->get_term_manager();
        const zelk_term modes[] = {
            zelk_make_fp_roundingmode_nearest_even(v), zelk_make_fp_roundingmode_zero(v),
            zelk_make_fp_roundingmode_plus_inf(v), zelk_make_fp_roundingmode_minus_inf(v)};
        // Only `x` can be a bit-vector; `y` always has the format's sort, because no binary
        // operator here takes one.
        const zelk_type sort =
            op.bv_operand ? zelk_get_bv_type(v, bits) : zelk_get_fp_type(v, f.e, f.m);
        const zelk_term x = zelk_make_constant(v, zelk_declare_function(v, "x", sort));
        const zelk_term y =
            zelk_make_constant(v, zelk_declare_function(v, "y", zelk_get_fp_type(v, f.e, f.m)));
        // Reads the same draw as a bit pattern or as an integer: 24 in (3,3) is 0 011 000, the
        // float 1.0, while as a bit-vector it is the number 24.
        auto value = [&](uint64_t bits_value, bool bv) {
          const std::string text = std::to_string(bits_value);
          return bv ? zelk_make_bv_number(v, text.c_str(), bits, 10)
                    : zelk_make_fp_bits_number(v, text.c_str(), f.e, f.m);
        };
        for (int sample = 0; sample < kSamples; ++sample) {
          // `b` is drawn for unary operators too, so every sample uses three draws whatever the
          // operator.
          const uint64_t a = rng() % (uint64_t{1} << bits), b = rng() % (uint64_t{1} << bits);
          const int mode = static_cast<int>(rng() % 4);
          const zelk_term va = value(a, op.bv_operand), vb = value(b, false);
          // The folded value, built over the numerals themselves.
          const zelk::Term_* folded = zelk::fp::evaluate_with_model(
              tm, {}, static_cast<const zelk::Term_*>(op.make(v, f.e, f.m, modes[mode], va, vb).impl));
          // At width 5, NaN and the infinities have no defined integer, nor do negative values
          // that round to -1 or below for to_ubv. The skip comes before the first push, so the
          // assertion levels stay balanced.
          if (folded == nullptr || folded->get_arity() != 0) continue;  // left open (to_ubv out of range)
          const zelk_term want{const_cast<zelk::Term_*>(folded)};
          const zelk_term t = op.make(v, f.e, f.m, modes[mode], x, y);
          // Plain equality rather than fp.eq, so that a NaN operand can be fixed and +0 stays
          // distinct from -0.
          std::vector<zelk_term> fixed = {zelk_make_equal(v, x, va)};
          if (op.binary) fixed.push_back(zelk_make_equal(v, y, vb));
          const std::string where = std::string(engine.name) + " " + op.name + " (" +
                                    std::to_string(f.e) + "," + std::to_string(f.m) + ") mode " +
                                    std::to_string(mode) + " " + std::to_string(a) + " " +
                                    std::to_string(b);
          // Top-level propagation is off, so that the operands are not
          // substituted and the operator folded before the engine sees it.
          const zelk_term is_want = zelk_make_equal(v, t, want);
          // The outer level holds the operands for both queries; the inner one holds only the
          // claim, so popping it leaves the operands in place for the negated claim.
          ASSERT_EQ(zelk_push_backtrack_point(v), 0);
          for (zelk_term c : fixed) ASSERT_EQ(zelk_assert_formula(v, c), 0) << where;
          ASSERT_EQ(zelk_push_backtrack_point(v), 0);
          ASSERT_EQ(zelk_assert_formula(v, is_want), 0) << where;
          ASSERT_EQ(zelk_solve(v), ZELK_SAT) << where << " " << zelk_last_error_message(v);
          fixed.push_back(is_want);
          // The model has to be checked before the pop and the next solve; the claim joined
          // `fixed` just for this.
          capi_test::expect_model_satisfies(v, fixed);
          ASSERT_EQ(zelk_pop_backtrack_point(v), 0);
          // Satisfiability alone would also pass an encoding that leaves the result unconstrained;
          // this query rules out a second value.
          ASSERT_EQ(zelk_assert_formula(v, zelk_make_not(v, is_want)), 0) << where;
          ASSERT_EQ(zelk_solve(v), ZELK_UNSAT) << where << " " << zelk_last_error_message(v);
          ASSERT_EQ(zelk_pop_backtrack_point(v), 0);
          ++decided;
        }
      }
    }
    // Guards against a run that passes by skipping: the lazy engine has at most 2 * 7 * 6 = 84
    // samples, the eager one 2 * 11 * 6 = 132.
    EXPECT_GT(decided, 60) << engine.name;
  }
}

}  // namespace capi_fp_pairs
