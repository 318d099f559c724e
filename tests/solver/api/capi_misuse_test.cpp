// Calls through the C interface that a caller gets wrong: widths beyond what
// a term can hold, option values out of their range, handles of another
// environment, of a destroyed one and error handles of every kind, model
// handles used after their environment reset, collected or destroyed what
// they were made from, and inputs the interface reads loosely. Every such
// call must give the error value (with the message, where the function has
// an environment) or the documented answer, and leave the environment
// working. Calls from inside callbacks: capi_misuse_callbacks_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "lintova.h"
#include "optilintova.h"
#include "solver/base/configuration_setter.hpp"

namespace capi_misuse {

constexpr size_t kMaxWidth = 4294967295u;
const std::vector<size_t> kSweep = {0, 1, 53, size_t{1} << 32, size_t{1} << 40,
                                    std::numeric_limits<size_t>::max()};

std::string starts(const std::string& text, size_t n) { return text.substr(0, n); }

// ---- Widths -----------------------------------------------------------------

// What a size argument is, and so which sizes a maker must accept.
enum class SizeKind {
  kBvWidth,    // 1 .. 2^32 - 1
  kExtension,  // added to a width of 8: 0 .. 2^32 - 9
  kExpWidth,   // a floating-point exponent width beside significand 5
  kSigWidth,   // a floating-point significand width beside exponent 5
  kAmount,     // a rotation: any amount
};

bool accepted(SizeKind kind, size_t w) {
  switch (kind) {
    case SizeKind::kBvWidth: return w >= 1 && w <= kMaxWidth;
    case SizeKind::kExtension: return w <= kMaxWidth - 8;
    case SizeKind::kExpWidth:
    case SizeKind::kSigWidth: return w >= 2 && w <= kMaxWidth - 6;
    case SizeKind::kAmount: return true;
  }
  return false;
}

// The message that opens the refusal of `w`.
std::string refusal_opening(SizeKind kind, size_t w) {
  switch (kind) {
    case SizeKind::kBvWidth: return "bit-vector width out of range: " + std::to_string(w);
    case SizeKind::kExtension: return "bit-vector width out of range: 8 + " + std::to_string(w);
    case SizeKind::kExpWidth:
    case SizeKind::kSigWidth:
      return w < 2 ? "too small exponent and/or mantissa width for FP numbers: "
                   : "floating-point format out of range: exponent width ";
    case SizeKind::kAmount: return "";
  }
  return "";
}

// The operands the sized makers take besides the size.
struct Operands {
  zelk_term rne;   // a rounding mode
  zelk_term fp32;  // a single-precision constant
  zelk_term bv8;   // an 8-bit constant
  zelk_term i;     // an integer constant
  zelk_term c8;    // an 8-bit numeral (operations on it are folded)
};

class CapiWidthSweepTest : public CapiFixture {
 protected:
  CapiWidthSweepTest()
      : ops{zelk_make_fp_roundingmode_nearest_even(env),
            constant("f32", zelk_get_fp_type(env, 8, 23)), constant("b8", zelk_get_bv_type(env, 8)),
            constant("i", Int()), zelk_make_bv_int_number(env, 77, 8)} {}
  zelk_term rne() const { return ops.rne; }
  zelk_term bv8() const { return ops.bv8; }

  Operands ops;
};

// One maker called with the swept size in one position; the answer is
// whether the result is a live handle.
struct SizedCall {
  const char* name;
  SizeKind kind;
  std::function<bool(zelk_env, const Operands&, size_t)> call;
};

bool live(zelk_term t) { return !ZELK_ERROR_TERM(t); }
bool live(zelk_type t) { return !ZELK_ERROR_TYPE(t); }

TEST_F(CapiWidthSweepTest, EveryMakerRefusesSizesItCannotHold) {
  const std::vector<SizedCall> calls = {
      {"get_bv_type", SizeKind::kBvWidth,
       [](zelk_env e, const Operands&, size_t w) { return live(zelk_get_bv_type(e, w)); }},
      {"bv_int_number", SizeKind::kBvWidth,
       [](zelk_env e, const Operands&, size_t w) {
         return live(zelk_make_bv_int_number(e, 1, w));
       }},
      {"bv_number base 10", SizeKind::kBvWidth,
       [](zelk_env e, const Operands&, size_t w) {
         return live(zelk_make_bv_number(e, "1", w, 10));
       }},
      {"bv_number base 2", SizeKind::kBvWidth,
       [](zelk_env e, const Operands&, size_t w) {
         return live(zelk_make_bv_number(e, "1", w, 2));
       }},
      {"bv_mpz_number", SizeKind::kBvWidth,
       [](zelk_env e, const Operands&, size_t w) {
         mpz_t one;
         mpz_init_set_ui(one, 1);
         const bool ok = live(zelk_make_bv_mpz_number(e, one, w));
         mpz_clear(one);
         return ok;
       }},
      {"int_to_bv", SizeKind::kBvWidth,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_int_to_bv(e, w, o.i));
       }},
      {"fp_to_sbv", SizeKind::kBvWidth,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_fp_to_sbv(e, w, o.rne, o.fp32));
       }},
      {"fp_to_ubv", SizeKind::kBvWidth,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_fp_to_ubv(e, w, o.rne, o.fp32));
       }},
      {"fp_to_bv", SizeKind::kBvWidth,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_fp_to_bv(e, w, o.rne, o.fp32));
       }},
      {"bv_zext", SizeKind::kExtension,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_bv_zext(e, w, o.bv8));
       }},
      {"bv_rol of a numeral", SizeKind::kAmount,
       [](zelk_env e, const Operands& o, size_t w) { return live(zelk_make_bv_rol(e, w, o.c8)); }},
      {"bv_ror of a numeral", SizeKind::kAmount,
       [](zelk_env e, const Operands& o, size_t w) { return live(zelk_make_bv_ror(e, w, o.c8)); }},
      {"bv_zext of a numeral", SizeKind::kExtension,
       [](zelk_env e, const Operands& o, size_t w) { return live(zelk_make_bv_zext(e, w, o.c8)); }},
      {"bv_sext", SizeKind::kExtension,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_bv_sext(e, w, o.bv8));
       }},
      {"get_fp_type exponent", SizeKind::kExpWidth,
       [](zelk_env e, const Operands&, size_t w) { return live(zelk_get_fp_type(e, w, 5)); }},
      {"get_fp_type significand", SizeKind::kSigWidth,
       [](zelk_env e, const Operands&, size_t w) { return live(zelk_get_fp_type(e, 5, w)); }},
      {"fp_plus_inf", SizeKind::kExpWidth,
       [](zelk_env e, const Operands&, size_t w) { return live(zelk_make_fp_plus_inf(e, w, 5)); }},
      {"fp_minus_inf", SizeKind::kExpWidth,
       [](zelk_env e, const Operands&, size_t w) { return live(zelk_make_fp_minus_inf(e, w, 5)); }},
      {"fp_nan", SizeKind::kExpWidth,
       [](zelk_env e, const Operands&, size_t w) { return live(zelk_make_fp_nan(e, w, 5)); }},
      {"fp_nan significand", SizeKind::kSigWidth,
       [](zelk_env e, const Operands&, size_t w) { return live(zelk_make_fp_nan(e, 5, w)); }},
      {"fp_rat_number exponent", SizeKind::kExpWidth,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_fp_rat_number(e, "1.5", w, 5, o.rne));
       }},
      {"fp_rat_number significand", SizeKind::kSigWidth,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_fp_rat_number(e, "1.5", 5, w, o.rne));
       }},
      {"fp_bits_number exponent", SizeKind::kExpWidth,
       [](zelk_env e, const Operands&, size_t w) {
         return live(zelk_make_fp_bits_number(e, "0", w, 5));
       }},
      {"fp_bits_number significand", SizeKind::kSigWidth,
       [](zelk_env e, const Operands&, size_t w) {
         return live(zelk_make_fp_bits_number(e, "0", 5, w));
       }},
      {"fp_cast", SizeKind::kExpWidth,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_fp_cast(e, w, 5, o.rne, o.fp32));
       }},
      {"fp_from_sbv", SizeKind::kExpWidth,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_fp_from_sbv(e, w, 5, o.rne, o.bv8));
       }},
      {"fp_from_ubv", SizeKind::kSigWidth,
       [](zelk_env e, const Operands& o, size_t w) {
         return live(zelk_make_fp_from_ubv(e, 5, w, o.rne, o.bv8));
       }},
  };
  for (const SizedCall& c : calls) {
    for (size_t w : kSweep) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(w));
      const std::string before = last_error();
      const bool ok = c.call(env, ops, w);
      EXPECT_EQ(ok, accepted(c.kind, w)) << last_error();
      if (!ok) {
        const std::string opening = refusal_opening(c.kind, w);
        EXPECT_EQ(starts(last_error(), opening.size()), opening);
      }
    }
  }
  expect_usable(env);
}

// Both sizes at once: sums that wrap around a 64-bit word are refused too.
TEST_F(CapiWidthSweepTest, FormatAndIeeePatternSumsDoNotWrap) {
  const size_t max = std::numeric_limits<size_t>::max();
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_fp_bits_number(env, "0", max, max)));
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_fp_bits_number(env, "0", 2, max - 2)));
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_fp_from_ieeebv(env, 2, max - 2, bv8())));
  EXPECT_EQ(last_error(),
            "floating-point format out of range: exponent width 2, significand width " +
                std::to_string(max - 2) +
                " (at most 4294967295 bits in all)");
  // Within the bounds the pattern maker works as before.
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_make_fp_bits_number(env, "0", 5, 10)));
  expect_usable(env);
}

TEST_F(CapiWidthSweepTest, MessagesOfWidthRefusals) {
  EXPECT_TRUE(ZELK_ERROR_TYPE(zelk_get_bv_type(env, 0)));
  EXPECT_EQ(last_error(), "bit-vector width out of range: 0 (from 1 to 4294967295)");
  // Exponent width 0 used to reach the software float before any check.
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_fp_rat_number(env, "1", 0, 5, rne())));
  EXPECT_EQ(last_error(),
            "too small exponent and/or mantissa width for FP numbers: 0, 5 (min is 2, 2)");
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_fp_plus_inf(env, size_t{1} << 40, 5)));
  EXPECT_EQ(last_error(),
            "floating-point format out of range: exponent width 1099511627776, significand width 5 "
            "(at most 4294967295 bits in all)");
  // A concatenation past the bound, of operands within it.
  zelk_term wide = constant("wide", zelk_get_bv_type(env, size_t{1} << 31));
  ASSERT_FALSE(ZELK_ERROR_TERM(wide));
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_bv_concat(env, wide, wide)));
  EXPECT_EQ(last_error(),
            "bit-vector width out of range: 2147483648 + 2147483648 (from 1 to 4294967295)");
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_make_bv_concat(env, wide, bv8())));
  expect_usable(env);
}

// ---- Options ----------------------------------------------------------------

struct OptionCase {
  const char* name;
  const char* value;
  bool accepted;
};

TEST(CapiOptionValues, SetOptionChecksTheValueAndKeepsTheConfigurationUsable) {
  const OptionCase cases[] = {
      {"debug.api_call_trace", "7", false},  {"debug.api_call_trace", "0", true},
      {"debug.api_call_trace", "-1", false}, {"opt.strategy", "abc", false},
      {"opt.strategy", "lin", true},         {"opt.strategy", "", false},
      {"dpll.restart_strategy", "4", false}, {"dpll.restart_strategy", "2", true},
      {"model_generation", "maybe", false},  {"model_generation", "true", true},
      {"no.such.option", "1", false},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.value);
    zelk_config cfg = zelk_create_config();
    ASSERT_FALSE(ZELK_ERROR_CONFIG(cfg));
    EXPECT_EQ(zelk_set_option(cfg, c.name, c.value), c.accepted ? 0 : -1);
    // A refused value is not kept, so the configuration still makes an
    // environment.
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    ASSERT_FALSE(ZELK_ERROR_ENV(env));
    expect_usable(env);
    zelk_destroy_env(env);
  }
}

TEST(CapiOptionValues, TheCheckRaisesTheOptionTablesMessage) {
  zelk::ConfigurationSetter setter;
  setter.initialize_options();
  const struct {
    const char* name;
    const char* value;
    const char* message;
  } cases[] = {
      {"debug.api_call_trace", "7",
       "invalid value for option debug.api_call_trace: debug.api_call_trace, value: 7"},
      {"opt.strategy", "abc", "invalid value for option opt.strategy: opt.strategy, value: abc"},
      {"model_generation", "maybe", "bad value for option: model_generation, value: maybe"},
      {"no.such.option", "1", "unknown option: no.such.option, value: 1"},
  };
  for (const auto& c : cases) {
    try {
      setter.check_option_value(c.name, c.value);
      ADD_FAILURE() << c.name << " = " << c.value << " passed";
    } catch (const zelk::Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_NO_THROW(setter.check_option_value("opt.strategy", "ada"));
}

// ---- Handles of another environment -----------------------------------------

class CapiForeignHandleTest : public CapiFixture {
 protected:
  CapiForeignHandleTest() {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    other = zelk_create_env(cfg);
    shared = zelk_create_shared_env(cfg, env);
    zelk_destroy_config(cfg);
  }
  ~CapiForeignHandleTest() override {
    zelk_destroy_env(shared);
    zelk_destroy_env(other);
  }

  zelk_env other{};
  zelk_env shared{};
};

// Leaves a message of another failure in `env`, so that a later one shows
// where it comes from.
void overwrite_message(zelk_env env) {
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_model_value(env, zelk_term{nullptr})));
  EXPECT_NE(std::string(zelk_last_error_message(env)).find("handle"), std::string::npos)
      << zelk_last_error_message(env);
}

constexpr const char* kForeignTerm =
    "term of another environment (one that does not share this term manager)";
constexpr const char* kForeignType =
    "type of another environment (one that does not share this term manager)";
constexpr const char* kForeignDecl =
    "declaration of another environment (one that does not share this term manager)";

TEST_F(CapiForeignHandleTest, MakersAndCommandsRefuseHandlesOfAnotherEnvironment) {
  const zelk_type int_here = Int();
  const zelk_term x = constant("x", int_here);
  const zelk_term p = constant("p", Bool());
  const zelk_type int_there = zelk_get_integer_type(other);
  const zelk_decl q_decl = zelk_declare_function(other, "q", zelk_get_bool_type(other));
  const zelk_term q = zelk_make_constant(other, q_decl);
  const zelk_term y = zelk_make_constant(other, zelk_declare_function(other, "y", int_there));
  const zelk_term true_there = zelk_make_true(other);
  zelk_term q_array[] = {q};
  zelk_term x_array[] = {x};
  zelk_term y_array[] = {y};

  // Each row: the call (true when it gave its error value) and the message.
  const struct {
    const char* name;
    std::function<bool()> call;
    const char* message;
  } rows[] = {
      {"make_not", [&] { return ZELK_ERROR_TERM(zelk_make_not(env, q)); }, kForeignTerm},
      {"make_and second", [&] { return ZELK_ERROR_TERM(zelk_make_and(env, p, q)); }, kForeignTerm},
      {"make_and of true", [&] { return ZELK_ERROR_TERM(zelk_make_and(env, p, true_there)); },
       kForeignTerm},
      {"make_leq", [&] { return ZELK_ERROR_TERM(zelk_make_leq(env, x, y)); }, kForeignTerm},
      {"make_eq", [&] { return ZELK_ERROR_TERM(zelk_make_eq(env, x, y)); }, kForeignTerm},
      {"make_constant", [&] { return ZELK_ERROR_TERM(zelk_make_constant(env, q_decl)); },
       kForeignDecl},
      {"make_variable", [&] { return ZELK_ERROR_TERM(zelk_make_variable(env, "v", int_there)); },
       kForeignType},
      {"make_array_const",
       [&] {
         zelk_type arr = zelk_get_array_type(other, int_there, int_there);
         return ZELK_ERROR_TERM(zelk_make_array_const(env, arr, x));
       },
       kForeignType},
      {"declare_function",
       [&] { return ZELK_ERROR_DECL(zelk_declare_function(env, "z", int_there)); }, kForeignType},
      {"get_array_type",
       [&] { return ZELK_ERROR_TYPE(zelk_get_array_type(env, int_here, int_there)); },
       kForeignType},
      {"get_function_type",
       [&] {
         zelk_type params[] = {int_there};
         return ZELK_ERROR_TYPE(zelk_get_function_type(env, params, 1, int_here));
       },
       kForeignType},
      {"is_integer_type", [&] { return zelk_is_integer_type(env, int_there) == 0; }, kForeignType},
      {"assert_formula", [&] { return zelk_assert_formula(env, q) == -1; }, kForeignTerm},
      {"to_smtlib2_term", [&] { return zelk_to_smtlib2_term(env, q) == nullptr; }, kForeignTerm},
      {"to_smtlib2", [&] { return zelk_to_smtlib2(env, q) == nullptr; }, kForeignTerm},
      {"simplify", [&] { return ZELK_ERROR_TERM(zelk_simplify(env, q, nullptr, 0)); },
       kForeignTerm},
      {"simplify protecting", [&] { return ZELK_ERROR_TERM(zelk_simplify(env, p, q_array, 1)); },
       kForeignTerm},
      {"existentially_quantify",
       [&] {
         return ZELK_ERROR_TERM(
             zelk_existentially_quantify(env, zelk_make_leq(env, x, x), y_array, 1));
       },
       kForeignTerm},
      {"apply_substitution",
       [&] { return ZELK_ERROR_TERM(zelk_apply_substitution(env, x, 1, x_array, y_array)); },
       kForeignTerm},
      {"solve_with_assumptions",
       [&] { return zelk_solve_with_assumptions(env, q_array, 1) == ZELK_UNKNOWN; }, kForeignTerm},
      {"add_preferred_for_branching",
       [&] { return zelk_add_preferred_for_branching(env, q, 1) == -1; }, kForeignTerm},
      {"term_to_number",
       [&] {
         mpq_t out;
         mpq_init(out);
         const bool refused = zelk_term_to_number(env, zelk_make_int_number(other, 3), out) == -1;
         mpq_clear(out);
         return refused;
       },
       kForeignTerm},
      {"gc_env keeping", [&] { return zelk_gc_env(env, q_array, 1) == -1; }, kForeignTerm},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(row.call());
    EXPECT_EQ(last_error(), row.message);
  }
  // A model answers for terms of its own environment only.
  ASSERT_EQ(zelk_solve(other), ZELK_SAT);
  zelk_model theirs = zelk_get_model(other);
  ASSERT_FALSE(ZELK_ERROR_MODEL(theirs)) << zelk_last_error_message(other);
  overwrite_message(other);
  // The model keeps the reason in the environment it comes from.
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_model_eval(theirs, x)));
  EXPECT_STREQ(zelk_last_error_message(other), kForeignTerm);
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_model_value(other, x)));
  EXPECT_STREQ(zelk_last_error_message(other), kForeignTerm);
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_model_eval(theirs, y)));
  zelk_destroy_model(theirs);
  // Nothing foreign reached the assertions.
  size_t n = 99;
  zelk_term* asserted = zelk_get_asserted_formulas(env, &n);
  EXPECT_EQ(n, 0u);
  zelk_free(asserted);
  expect_usable(env);
  expect_usable(other);
}

TEST_F(CapiForeignHandleTest, EnvironmentsSharingATermManagerTakeEachOthersHandles) {
  const zelk_term p = constant("p", Bool());
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_make_not(shared, p)));
  EXPECT_EQ(zelk_assert_formula(shared, p), 0);
  EXPECT_EQ(zelk_solve(shared), ZELK_SAT);
  const zelk_term in_shared =
      zelk_make_constant(shared, zelk_declare_function(shared, "s", zelk_get_bool_type(shared)));
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_make_and(env, p, in_shared)));
  EXPECT_EQ(zelk_is_bool_type(env, zelk_get_bool_type(shared)), 1);
}

TEST_F(CapiForeignHandleTest, CopiesTakeTheTermOfTheirSourceOnly) {
  const zelk_term y =
      zelk_make_constant(other, zelk_declare_function(other, "y", zelk_get_integer_type(other)));
  const zelk_term copy = zelk_make_copy_from(env, zelk_make_leq(other, y, y), other);
  ASSERT_FALSE(ZELK_ERROR_TERM(copy)) << last_error();
  char* copied = zelk_term_repr(copy);
  char* original = zelk_term_repr(zelk_make_leq(other, y, y));
  EXPECT_STREQ(copied, original);
  zelk_free(copied);
  zelk_free(original);
  // The term is not of the environment named as its source.
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_copy_from(env, y, env)));
  EXPECT_EQ(last_error(), "term not of the source environment of the copy");
}

// ---- Existential quantification -------------------------------------------

TEST_F(CapiFixture, ExistentialQuantificationTakesUninterpretedConstantsOnly) {
  const zelk_term x = constant("x", Int());
  const zelk_term formula = zelk_make_leq(env, x, zelk_make_int_number(env, 3));
  const zelk_term bound = zelk_make_variable(env, "v", Int());
  const zelk_term not_constants[] = {zelk_make_plus(env, x, zelk_make_int_number(env, 1)),
                                     zelk_make_int_number(env, 3), zelk_make_true(env), bound};
  for (zelk_term t : not_constants) {
    zelk_term list[] = {t};
    EXPECT_TRUE(ZELK_ERROR_TERM(zelk_existentially_quantify(env, formula, list, 1)));
    const std::string opening = "only uninterpreted constants can be quantified: ";
    EXPECT_EQ(starts(last_error(), opening.size()), opening);
  }
  zelk_term list[] = {zelk_make_int_number(env, 3)};
  zelk_existentially_quantify(env, formula, list, 1);
  EXPECT_EQ(last_error(), "only uninterpreted constants can be quantified: 3");
  zelk_term xs[] = {x};
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_existentially_quantify(env, formula, xs, 1)));
}

// ---- Model handles after their owner changed -----------------------------------

// What happens to the environment (or the model) after the handles were
// taken.
enum class OwnerEvent { kReset, kPop, kNextCheck, kDestroyModel, kCollect, kDestroyEnv };

struct ModelRig {
  ModelRig() {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    const zelk_type Z = zelk_get_integer_type(env);
    zelk_type params[] = {Z};
    const zelk_decl f = zelk_declare_function(env, "f", zelk_get_function_type(env, params, 1, Z));
    x = zelk_make_constant(env, zelk_declare_function(env, "x", Z));
    y = zelk_make_constant(env, zelk_declare_function(env, "y", Z));
    zelk_term args[] = {x};
    const zelk_term fx = zelk_make_uf(env, f, args);
    // 3 < x, f(x) = y + 1, x <= y
    formula = zelk_make_and(
        env, zelk_make_not(env, zelk_make_leq(env, x, zelk_make_int_number(env, 3))),
        zelk_make_and(
            env, zelk_make_equal(env, fx, zelk_make_plus(env, y, zelk_make_int_number(env, 1))),
            zelk_make_leq(env, x, y)));
  }
  ~ModelRig() {
    if (!ZELK_ERROR_ENV(env)) zelk_destroy_env(env);
  }

  zelk_env env{};
  zelk_term x{}, y{}, formula{};
};

// The pairs an iterator gives, or -1 when a step failed.
int drain(zelk_model_iterator it, ModelRig& rig, bool check_values) {
  int n = 0;
  while (zelk_model_iterator_has_next(it)) {
    zelk_term t{}, v{};
    if (zelk_model_iterator_next(it, &t, &v) != 0) return -1;
    if (check_values) {
      EXPECT_FALSE(ZELK_ERROR_TERM(v));
      EXPECT_EQ(zelk_term_arity(v), 0u) << zelk_term_repr(v);
    }
    ++n;
    if (n > 100) return -1;
  }
  (void)rig;
  return n;
}

TEST(CapiModelLifetime, ModelHandlesAnswerOrRefuseAfterTheirOwnerChanged) {
  const struct {
    const char* name;
    OwnerEvent event;
  } events[] = {
      {"reset", OwnerEvent::kReset},          {"pop", OwnerEvent::kPop},
      {"next check", OwnerEvent::kNextCheck}, {"model destroyed", OwnerEvent::kDestroyModel},
      {"collection", OwnerEvent::kCollect},   {"environment destroyed", OwnerEvent::kDestroyEnv},
  };
  for (const auto& e : events) {
    SCOPED_TRACE(e.name);
    ModelRig rig;
    ASSERT_EQ(zelk_push_backtrack_point(rig.env), 0);
    ASSERT_EQ(zelk_assert_formula(rig.env, rig.formula), 0);
    ASSERT_EQ(zelk_solve(rig.env), ZELK_SAT);
    zelk_model m = zelk_get_model(rig.env);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(rig.env);
    zelk_model_iterator from_model = zelk_model_create_iterator(m);
    zelk_model_iterator from_env = zelk_create_model_iterator(rig.env);
    ASSERT_FALSE(ZELK_ERROR_MODEL_ITERATOR(from_model));
    ASSERT_FALSE(ZELK_ERROR_MODEL_ITERATOR(from_env));
    const zelk_term true_term = zelk_make_true(rig.env);

    bool terms_gone = false;
    switch (e.event) {
      case OwnerEvent::kReset: ASSERT_EQ(zelk_reset_env(rig.env), 0); break;
      case OwnerEvent::kPop: ASSERT_EQ(zelk_pop_backtrack_point(rig.env), 0); break;
      case OwnerEvent::kNextCheck:
        ASSERT_EQ(zelk_assert_formula(rig.env, zelk_make_leq(rig.env, rig.y, rig.x)), 0);
        ASSERT_EQ(zelk_solve(rig.env), ZELK_SAT);
        ASSERT_EQ(zelk_reset_env(rig.env), 0);
        break;
      case OwnerEvent::kDestroyModel:
        zelk_destroy_model(m);
        m = zelk_model{nullptr};
        ASSERT_EQ(zelk_reset_env(rig.env), 0);
        break;
      case OwnerEvent::kCollect: {
        zelk_term keep[] = {rig.formula};
        ASSERT_EQ(zelk_gc_env(rig.env, keep, 1), 0);
        terms_gone = true;
        break;
      }
      case OwnerEvent::kDestroyEnv:
        zelk_destroy_env(rig.env);
        rig.env = zelk_env{nullptr};
        terms_gone = true;
        break;
    }

    if (terms_gone) {
      // The store's terms may be gone: every query refuses, nothing is read;
      // while the environment lives, each refusal leaves its reason there.
      const bool env_alive = !ZELK_ERROR_ENV(rig.env);
      const char* reason = "model no longer available: its terms were collected";
      if (!ZELK_ERROR_MODEL(m)) {
        if (env_alive) overwrite_message(rig.env);
        EXPECT_TRUE(ZELK_ERROR_TERM(zelk_model_eval(m, rig.x)));
        if (env_alive) {
          EXPECT_STREQ(zelk_last_error_message(rig.env), reason);
        }
        EXPECT_TRUE(ZELK_ERROR_MODEL_ITERATOR(zelk_model_create_iterator(m)));
      }
      // Every query fails, has_next included, so a loop on it ends; while
      // the environment lives, each refusal leaves its reason there.
      for (zelk_model_iterator it : {from_model, from_env}) {
        zelk_term t{}, v{};
        EXPECT_EQ(zelk_model_iterator_has_next(it), 0);
        if (env_alive) overwrite_message(rig.env);
        EXPECT_EQ(zelk_model_iterator_next(it, &t, &v), -1);
        if (env_alive) {
          EXPECT_STREQ(zelk_last_error_message(rig.env), reason);
        }
      }
    } else {
      // The model answers from its own tables, and still satisfies the
      // formula it was found for.
      if (!ZELK_ERROR_MODEL(m)) {
        EXPECT_TRUE(same(zelk_model_eval(m, rig.formula), true_term));
        const zelk_term vx = zelk_model_eval(m, rig.x);
        ASSERT_FALSE(ZELK_ERROR_TERM(vx));
        EXPECT_TRUE(same(zelk_model_eval(m, zelk_make_leq(rig.env, vx, rig.x)), true_term));
      }
      EXPECT_GE(drain(from_model, rig, true), 2);
      EXPECT_GE(drain(from_env, rig, true), 2);
    }
    zelk_destroy_model_iterator(from_model);
    zelk_destroy_model_iterator(from_env);
    zelk_destroy_model(m);
    if (!ZELK_ERROR_ENV(rig.env)) expect_usable(rig.env);
  }
}

// A model kept over many checks: the environment holds only the stores
// handles still hold, so dropping handles frees them (a leak checker sees it).
TEST(CapiModelLifetime, KeptModelsOfManyChecksStayIndependent) {
  ModelRig rig;
  ASSERT_EQ(zelk_assert_formula(rig.env, rig.formula), 0);
  std::vector<zelk_model> models;
  for (int bound = 10; bound < 14; ++bound) {
    ASSERT_EQ(zelk_push_backtrack_point(rig.env), 0);
    ASSERT_EQ(zelk_assert_formula(
                  rig.env, zelk_make_equal(rig.env, rig.x, zelk_make_int_number(rig.env, bound))),
              0);
    ASSERT_EQ(zelk_solve(rig.env), ZELK_SAT);
    models.push_back(zelk_get_model(rig.env));
    ASSERT_EQ(zelk_pop_backtrack_point(rig.env), 0);
    if (bound == 11) {
      zelk_destroy_model(models.front());
      models.front() = zelk_model{nullptr};
    }
  }
  ASSERT_EQ(zelk_reset_env(rig.env), 0);
  for (size_t i = 1; i < models.size(); ++i) {
    const zelk_term v = zelk_model_eval(models[i], rig.x);
    EXPECT_TRUE(same(v, zelk_make_int_number(rig.env, 10 + static_cast<int>(i))));
    zelk_destroy_model(models[i]);
  }
}

// ---- The external engine's callback handle over a reset --------------------

// An engine that does nothing but remember its callback handle and, when it
// is reset, call back through it.
struct ResetProbe {
  zelk_external_dpll_engine rec;  // first: the record's address is the probe's
  zelk_dpll_callback cb{nullptr};
  int answer_during_reset = 99;
  int vars = 0;

  ResetProbe() {
    rec.new_var = [](zelk_external_dpll_engine* s, int, int) { return ++of(s).vars; };
    rec.set_decision_var = [](zelk_external_dpll_engine*, int, int) { return 0; };
    rec.set_frozen = [](zelk_external_dpll_engine*, int, int) { return 0; };
    rec.add_clause = [](zelk_external_dpll_engine*, int*, int, int) { return 0; };
    rec.solve = [](zelk_external_dpll_engine*, int*, int**) { return -1; };
    rec.model_value = [](zelk_external_dpll_engine*, int) { return 2; };
    rec.enqueue_assignment = [](zelk_external_dpll_engine*, int) { return 0; };
    rec.remove_clauses_containing = [](zelk_external_dpll_engine*, int) { return 0; };
    rec.reset = [](zelk_external_dpll_engine* s) {
      of(s).answer_during_reset = zelk_dpll_callback_notify_new_level(of(s).cb);
      return 0;
    };
    rec.set_callback = [](zelk_external_dpll_engine* s, zelk_dpll_callback cb) {
      of(s).cb = cb;
      return 0;
    };
  }
  static ResetProbe& of(zelk_external_dpll_engine* s) { return *reinterpret_cast<ResetProbe*>(s); }
};

TEST_F(CapiFixture, EngineCallbacksFindNoSinkWhileTheHookIsRebuilt) {
  ResetProbe probe;
  ASSERT_EQ(zelk_set_external_dpll_engine(env, &probe.rec), 0) << last_error();
  ASSERT_FALSE(probe.cb.impl == nullptr);
  // The reset destroys the engine hook before it resets the caller's engine:
  // a call back from inside that reset must find no hook.
  ASSERT_EQ(zelk_reset_env(env), 0) << last_error();
  EXPECT_EQ(probe.answer_during_reset, -1);
  // The rebuilt hook takes the same handle again.
  EXPECT_EQ(zelk_dpll_callback_notify_new_level(probe.cb), 0);
}

// ---- Objectives of another or of a destroyed environment ------------------------

zelk_env opt_env() {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_env env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

// min i subject to 2 <= i, asserted in `env`; the objective is the caller's.
zelk_objective assert_minimum_two(zelk_env env) {
  zelk_term i =
      zelk_make_constant(env, zelk_declare_function(env, "i", zelk_get_integer_type(env)));
  EXPECT_EQ(zelk_assert_formula(env, zelk_make_leq(env, zelk_make_int_number(env, 2), i)), 0);
  zelk_objective o = zelk_make_minimize(env, i);
  EXPECT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
  return o;
}

bool same_objective(zelk_objective a, zelk_objective b) { return a.impl == b.impl; }

std::string optimum_text(zelk_env env, zelk_objective o) {
  return term_text(
      zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{nullptr}, zelk_term{nullptr}));
}

TEST(CapiObjectiveHandles, ObjectivesOfAnotherOrADestroyedEnvironmentAreRefused) {
  zelk_env env = opt_env();
  zelk_env other = opt_env();
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_env shared = zelk_create_shared_opt_env(cfg, env);
  zelk_destroy_config(cfg);
  const zelk_objective own = assert_minimum_two(env);
  const zelk_objective of_other = assert_minimum_two(other);
  const zelk_objective of_shared = zelk_make_maximize(shared, zelk_make_int_number(shared, 1));
  // An objective whose environment answered, then went.
  zelk_env gone = opt_env();
  const zelk_objective orphan = assert_minimum_two(gone);
  ASSERT_EQ(zelk_solve(gone), ZELK_SAT);
  zelk_destroy_env(gone);

  const struct {
    const char* name;
    zelk_objective o;
    const char* message;
  } handles[] = {
      {"another environment's", of_other, "objective of another environment"},
      {"a sharing environment's", of_shared, "objective of another environment"},
      {"a destroyed environment's", orphan, "objective of a destroyed environment"},
      {"the error handle", zelk_objective{nullptr}, "invalid objective"},
  };
  // Each call answers whether it gave its error value.
  const struct {
    const char* name;
    std::function<bool(zelk_objective)> call;
  } calls[] = {
      {"assert_objective", [&](zelk_objective o) { return zelk_assert_objective(env, o) == -1; }},
      {"load_objective_model",
       [&](zelk_objective o) { return zelk_load_objective_model(env, o) == -1; }},
      {"objective_get_term",
       [&](zelk_objective o) { return ZELK_ERROR_TERM(zelk_objective_get_term(env, o)); }},
      {"objective_get_type",
       [&](zelk_objective o) { return zelk_objective_get_type(env, o) == 0; }},
      {"objective_value_is_unbounded",
       [&](zelk_objective o) {
         return zelk_objective_value_is_unbounded(env, o, ZELK_OPTIMUM) == -1;
       }},
      {"objective_value_term",
       [&](zelk_objective o) {
         return ZELK_ERROR_TERM(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{nullptr},
                                                          zelk_term{nullptr}));
       }},
      {"objective_get_model",
       [&](zelk_objective o) { return ZELK_ERROR_MODEL(zelk_objective_get_model(env, o)); }},
  };
  for (const auto& h : handles) {
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(h.name) + " objective to " + c.name);
      EXPECT_TRUE(c.call(h.o));
      EXPECT_EQ(zelk_last_error_message(env), std::string(h.message));
    }
    // The outcome text has no message to leave.
    EXPECT_EQ(zelk_objective_get_search_stats(env, h.o), nullptr) << h.name;
    // The result's -1 of a refusal is told from "no answer yet" by the
    // message; an orphan keeps its state (below).
    if (!same_objective(h.o, orphan)) {
      zelk_make_number(env, "no number");
      EXPECT_EQ(zelk_objective_result(env, h.o), -1) << h.name;
      EXPECT_EQ(zelk_last_error_message(env), std::string(h.message));
    }
  }
  // Released through the wrong environment, an objective stays its own.
  zelk_destroy_objective(env, of_other);
  EXPECT_EQ(zelk_last_error_message(env), std::string("objective of another environment"));
  // An orphan keeps its state, and any environment handle releases it.
  EXPECT_EQ(zelk_objective_result(env, orphan), 3);
  zelk_destroy_objective(zelk_env{nullptr}, orphan);

  // Nothing foreign reached the environment: it optimises its own
  // objective, also after the other environments went.
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
  EXPECT_EQ(optimum_text(env, own), "2");
  ASSERT_EQ(zelk_solve(other), ZELK_SAT);
  EXPECT_EQ(optimum_text(other, of_other), "2");
  zelk_destroy_objective(other, of_other);
  zelk_destroy_objective(shared, of_shared);
  zelk_destroy_env(other);
  zelk_destroy_env(shared);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
  EXPECT_EQ(optimum_text(env, own), "2");
  zelk_destroy_objective(env, own);
  expect_usable(env);
  zelk_destroy_env(env);
}

// ---- Objectives asserted twice, collected, or held by an iterator -----------------

// x <= 7, maximise x: under every priority the one objective's optimum is 7,
// and a second assertion of it is refused without changing that.
TEST(CapiObjectiveHandles, AnObjectiveIsAssertedOnce) {
  for (int priority : {ZELK_BOX, ZELK_LEX, ZELK_PAR}) {
    SCOPED_TRACE(priority);
    zelk_env env = opt_env();
    ASSERT_EQ(zelk_set_opt_priority(env, priority), 0);
    const zelk_term x =
        zelk_make_constant(env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
    ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_int_number(env, 7))), 0);
    const zelk_objective o = zelk_make_maximize(env, x);
    ASSERT_EQ(zelk_push_backtrack_point(env), 0);
    ASSERT_EQ(zelk_assert_objective(env, o), 0);
    EXPECT_EQ(zelk_assert_objective(env, o), -1);
    EXPECT_STREQ(zelk_last_error_message(env), "objective already asserted");
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    EXPECT_EQ(zelk_objective_result(env, o), 3);
    EXPECT_EQ(optimum_text(env, o), "7");
    // Popped, it may be asserted again.
    ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
    ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    EXPECT_EQ(optimum_text(env, o), "7");
    zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

// An objective keeps its terms through a collection, asserted or not: made
// before it and asserted after it, maximise x + 3 under x <= 7 is 10.
TEST(CapiObjectiveHandles, ACollectionKeepsTheTermsOfEveryObjective) {
  for (bool asserted_before : {false, true}) {
    SCOPED_TRACE(asserted_before ? "asserted before" : "asserted after");
    zelk_env env = opt_env();
    const zelk_term x =
        zelk_make_constant(env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
    const zelk_objective o =
        zelk_make_maximize(env, zelk_make_plus(env, x, zelk_make_int_number(env, 3)));
    if (asserted_before) {
      ASSERT_EQ(zelk_assert_objective(env, o), 0);
    }
    zelk_term keep[] = {x};
    ASSERT_EQ(zelk_gc_env(env, keep, 1), 0);
    // Terms made after the collection reuse what it freed.
    zelk_make_plus(env, zelk_make_int_number(env, 40), x);
    EXPECT_EQ(term_text(zelk_objective_get_term(env, o)), "(`+_int` x 3)");
    ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_int_number(env, 7))), 0);
    if (!asserted_before) {
      ASSERT_EQ(zelk_assert_objective(env, o), 0);
    }
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    EXPECT_EQ(optimum_text(env, o), "10");
    zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

// An objective iterator holds what it hands out: an objective released by
// the caller and popped from the environment still answers through it, and
// once the environment is gone the iterator fails.
TEST(CapiObjectiveHandles, AnIteratorHoldsItsObjectivesAndFailsOnceTheirEnvironmentIsGone) {
  zelk_env env = opt_env();
  ASSERT_EQ(zelk_push_backtrack_point(env), 0);
  zelk_objective o = assert_minimum_two(env);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT);
  zelk_objective_iterator held = zelk_create_objective_iterator(env);
  zelk_objective_iterator after = zelk_create_objective_iterator(env);
  zelk_destroy_objective(env, o);
  ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
  zelk_objective got{};
  ASSERT_EQ(zelk_objective_iterator_next(held, &got), 0);
  EXPECT_EQ(zelk_objective_result(env, got), 3);
  EXPECT_EQ(optimum_text(env, got), "2");
  zelk_destroy_objective_iterator(held);

  zelk_destroy_env(env);
  EXPECT_EQ(zelk_objective_iterator_has_next(after), 0);
  EXPECT_EQ(zelk_objective_iterator_next(after, &got), -1);
  zelk_destroy_objective_iterator(after);
}

// ---- Assertions, models and scripts that are not what they claim ------------------

TEST_F(CapiFixture, OnlyFormulasAreAsserted) {
  const zelk_term x = constant("x", Int());
  EXPECT_EQ(zelk_assert_formula(env, x), -1);
  EXPECT_EQ(last_error(), "type error. term x has type Int, but Bool was expected. (assert)");
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, "(declare-fun y () Int)(assert y)")));
  EXPECT_EQ(last_error(),
            "type error. term y has type Int, but Bool was expected. (assert) (line: 1)");
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, "(check-sat-assuming (x))")));
  EXPECT_EQ(last_error(),
            "type error. term x has type Int, but Bool was expected. (check-sat-assuming) (line: "
            "1)");
  // The term reader reads terms of any sort.
  EXPECT_EQ(term_text(zelk_from_string(env, "(+ x 1)")), "(`+_int` x 1)");
  size_t n = 99;
  zelk_term* asserted = zelk_get_asserted_formulas(env, &n);
  EXPECT_EQ(n, 0u);
  zelk_free(asserted);
  expect_usable(env);
}

// With "bool_model_generation" alone a model knows the atoms the search
// assigned; anything else is refused, not answered with itself.
TEST(CapiBooleanModels, OnlyAssignedAtomsHaveValues) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "bool_model_generation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  const zelk_term x =
      zelk_make_constant(env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
  const zelk_term p =
      zelk_make_constant(env, zelk_declare_function(env, "p", zelk_get_bool_type(env)));
  const zelk_term q =
      zelk_make_constant(env, zelk_declare_function(env, "q", zelk_get_bool_type(env)));
  const zelk_term small = zelk_make_leq(env, x, zelk_make_int_number(env, 3));
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_and(env, p, zelk_make_or(env, small, q))), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT);
  zelk_model m = zelk_get_model(env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m));
  const std::string refusal =
      "model generation not enabled (with \"bool_model_generation\" alone only the Boolean atoms "
      "the search assigned have values)";
  for (zelk_term t : {x, zelk_make_and(env, p, q), zelk_make_plus(env, x, x)}) {
    SCOPED_TRACE(term_text(t));
    EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_model_value(env, t)));
    EXPECT_EQ(zelk_last_error_message(env), refusal);
    EXPECT_TRUE(ZELK_ERROR_TERM(zelk_model_eval(m, t)));
  }
  EXPECT_EQ(term_text(zelk_get_model_value(env, p)), "`true`");
  EXPECT_EQ(term_text(zelk_model_eval(m, p)), "`true`");
  const zelk_term value_of_small = zelk_get_model_value(env, small);
  EXPECT_TRUE(term_text(value_of_small) == "`true`" || term_text(value_of_small) == "`false`");
  // A value is its own value.
  EXPECT_EQ(term_text(zelk_get_model_value(env, zelk_make_int_number(env, 4))), "4");
  zelk_destroy_model(m);
  zelk_destroy_env(env);
}

TEST_F(CapiFixture, AScriptsLogicIsOneSymbol) {
  const zelk_term p = constant("p", Bool());
  const struct {
    const char* logic;
    const char* line;  // null: refused
  } rows[] = {
      {"QF_LIA", "(set-logic QF_LIA)\n"},
      {"|my logic|", "(set-logic |my logic|)\n"},
      {"", nullptr},
      {"QF_LIA)(assert false", nullptr},
      {"QF LIA", nullptr},
      {"|a|b|", nullptr},
      {"1QF", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.logic);
    char* script = zelk_to_smtlib2_ext(env, p, row.logic, 0);
    if (row.line == nullptr && row.logic[0] != '\0') {
      EXPECT_EQ(script, nullptr);
      EXPECT_EQ(last_error(), std::string("logic name is not an SMT-LIB symbol: ") + row.logic);
      FILE* out = std::tmpfile();
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(zelk_to_smtlib2_ext_file(env, p, row.logic, 0, out), -1);
      EXPECT_EQ(std::ftell(out), 0);
      std::fclose(out);
      continue;
    }
    ASSERT_NE(script, nullptr) << last_error();
    const std::string text = script;
    zelk_free(script);
    // The empty text writes no logic line, as NULL does.
    EXPECT_EQ(text.find("(set-logic") == 0, row.line != nullptr) << text;
    if (row.line != nullptr) {
      EXPECT_EQ(text.substr(0, std::strlen(row.line)), row.line);
    }
    // What was written reads back as the formula written.
    EXPECT_TRUE(same(zelk_from_smtlib2(env, text.c_str()), p)) << text << last_error();
  }
}

// Every name a named list is written with comes back as given, or the
// writer refuses it.
TEST_F(CapiFixture, NamesOfANamedListComeBackAsGiven) {
  const zelk_term p = constant("p", Bool());
  const zelk_term x = constant("x", Int());
  const char* names[] = {"plain", "a b", "1x", "a|b", "", "a\\b", "|x|", "a\\|b", "assert",
                         "line\nbreak"};
  std::vector<char*> list;
  std::vector<zelk_term> terms;
  for (const char* name : names) {
    list.push_back(const_cast<char*>(name));
    terms.push_back(terms.size() % 2 == 0 ? p : zelk_make_leq(env, x, zelk_make_int_number(env, 3)));
  }
  char* script = zelk_named_list_to_smtlib2(env, list.size(), list.data(), terms.data());
  ASSERT_NE(script, nullptr) << last_error();
  size_t n = 0;
  char** got = nullptr;
  zelk_term* got_terms = nullptr;
  ASSERT_EQ(zelk_named_list_from_smtlib2(env, script, &n, &got, &got_terms), 0)
      << last_error() << "\n" << script;
  zelk_free(script);
  // The pairs come back grouped by term: compared as sets.
  std::vector<std::pair<std::string, void*>> written, read;
  for (size_t i = 0; i < list.size(); ++i) written.emplace_back(names[i], terms[i].impl);
  for (size_t i = 0; i < n; ++i) {
    read.emplace_back(got[i], got_terms[i].impl);
    zelk_free(got[i]);
  }
  zelk_free(got);
  zelk_free(got_terms);
  std::sort(written.begin(), written.end());
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, written);
  // Names the reader could not read back are refused.
  const struct {
    std::vector<const char*> names;
    const char* message;
  } refused[] = {
      {{"ends with \\"},
       "can't print name `ends with \\' in SMT-LIB v2 format: it ends with a backslash"},
      {{"x"}, "name `x' is the name of a symbol: a label needs a name of its own"},
      {{"twice", "twice"}, "name `twice' given to two different terms"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.message);
    std::vector<char*> given;
    for (const char* name : row.names) given.push_back(const_cast<char*>(name));
    EXPECT_EQ(zelk_named_list_to_smtlib2(env, given.size(), given.data(), terms.data()), nullptr);
    EXPECT_EQ(last_error(), row.message);
  }
  // One name given twice to one term is written once more and reads back.
  char* again[] = {const_cast<char*>("same"), const_cast<char*>("same")};
  zelk_term twice[] = {p, p};
  script = zelk_named_list_to_smtlib2(env, 2, again, twice);
  ASSERT_NE(script, nullptr) << last_error();
  ASSERT_EQ(zelk_named_list_from_smtlib2(env, script, &n, &got, &got_terms), 0) << last_error();
  zelk_free(script);
  EXPECT_EQ(n, 1u);
  for (size_t i = 0; i < n; ++i) zelk_free(got[i]);
  zelk_free(got);
  zelk_free(got_terms);
}

// ---- Error handles of every kind -------------------------------------------

// Error handles of every kind, given to every function, are rows of the
// handle table (capi_handle_table_test.cpp); what no handle state covers:
// an optimising call on a plain environment, and a group number that names
// no group.
TEST(CapiErrorHandles, RefusalsOutsideTheHandleStates) {
  zelk_env env = opt_env();
  zelk_config cfg = zelk_create_config();
  zelk_env plain = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  const zelk_term j =
      zelk_make_constant(plain, zelk_declare_function(plain, "j", zelk_get_integer_type(plain)));
  EXPECT_TRUE(ZELK_ERROR_OBJECTIVE(zelk_make_minimize(plain, j)));
  EXPECT_STREQ(zelk_last_error_message(plain), "optimizing version of environment required");
  EXPECT_EQ(zelk_set_itp_group(env, -1), -1);
  EXPECT_STREQ(zelk_last_error_message(env), "Interpolation not enabled in this environment");
  expect_usable(env);
  expect_usable(plain);
  zelk_destroy_env(plain);
  zelk_destroy_env(env);
}

// Interpolation groups are numbers of one environment: another's number is
// no group here, and a reset keeps the groups (none of them current).
TEST(CapiErrorHandles, InterpolationGroupNumbersOfAnotherEnvironmentOrAfterAReset) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "interpolation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_env other = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  ASSERT_EQ(zelk_create_itp_group(env), 0);
  ASSERT_EQ(zelk_create_itp_group(other), 0);
  ASSERT_EQ(zelk_create_itp_group(other), 1);
  EXPECT_EQ(zelk_set_itp_group(env, 1), -1);
  EXPECT_STREQ(zelk_last_error_message(env), "Invalid interpolation group");
  ASSERT_EQ(zelk_reset_env(env), 0);
  const zelk_term p =
      zelk_make_constant(env, zelk_declare_function(env, "p", zelk_get_bool_type(env)));
  EXPECT_EQ(zelk_assert_formula(env, p), -1);
  EXPECT_STREQ(zelk_last_error_message(env),
               "Interpolation enabled, but no interpolation group set");
  ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
  expect_usable(env);
  zelk_destroy_env(other);
  zelk_destroy_env(env);
}

// A rebuild that keeps the assertions (a collection, or the one after a
// stopped check) keeps the group the next assertion goes to: that
// assertion is accepted and lands in the group set before, which the
// interpolant shows (A = {x <= y} against y <= z, z < x interpolates over
// x and y; with z < x in A it would speak of y and z).
TEST(CapiErrorHandles, ARebuildKeepsTheCurrentInterpolationGroup) {
  for (const bool collect : {true, false}) {
    SCOPED_TRACE(collect ? "collection" : "stopped check, then a pop");
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "interpolation", "true");
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_type int_type = zelk_get_integer_type(env);
    zelk_term x = zelk_make_constant(env, zelk_declare_function(env, "x", int_type));
    zelk_term y = zelk_make_constant(env, zelk_declare_function(env, "y", int_type));
    zelk_term z = zelk_make_constant(env, zelk_declare_function(env, "z", int_type));
    const int a = zelk_create_itp_group(env);
    const int b = zelk_create_itp_group(env);
    ASSERT_EQ(zelk_set_itp_group(env, a), 0);
    ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, x, y)), 0);
    ASSERT_EQ(zelk_set_itp_group(env, b), 0);
    ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, y, z)), 0);
    if (collect) {
      ASSERT_EQ(zelk_solve(env), ZELK_SAT);
      zelk_term keep[] = {x, y, z};
      ASSERT_EQ(zelk_gc_env(env, keep, 3), 0) << zelk_last_error_message(env);
    } else {
      ASSERT_EQ(zelk_push_backtrack_point(env), 0);
      ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, z, x)), 0);
      ASSERT_EQ(zelk_set_termination_test(env, [](void*) { return 1; }, nullptr), 0);
      EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN);
      ASSERT_EQ(zelk_set_termination_test(env, nullptr, nullptr), 0);
      ASSERT_EQ(zelk_pop_backtrack_point(env), 0) << zelk_last_error_message(env);
    }
    const zelk_term z_below_x = zelk_make_not(env, zelk_make_leq(env, x, z));
    ASSERT_EQ(zelk_assert_formula(env, z_below_x), 0) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_solve(env), ZELK_UNSAT);
    const zelk_term itp = zelk_get_interpolant(env, &a, 1);
    ASSERT_FALSE(ZELK_ERROR_TERM(itp)) << zelk_last_error_message(env);
    char* text = zelk_term_repr(itp);
    const std::string shown = text;
    zelk_free(text);
    EXPECT_NE(shown.find('x'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('z'), std::string::npos) << shown;
    zelk_destroy_env(env);
  }
}

// A proof manager is the caller's: it outlives its environment, and its
// records (made when it was) can still be walked.
TEST(CapiErrorHandles, AProofManagerOutlivesItsEnvironment) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "proof_generation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  const zelk_term p =
      zelk_make_constant(env, zelk_declare_function(env, "p", zelk_get_bool_type(env)));
  const zelk_term q =
      zelk_make_constant(env, zelk_declare_function(env, "q", zelk_get_bool_type(env)));
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_or(env, p, q)), 0);
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_not(env, p)), 0);
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_not(env, q)), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_UNSAT);
  zelk_proof_manager m = zelk_get_proof_manager(env);
  ASSERT_FALSE(ZELK_ERROR_PROOF_MANAGER(m));
  zelk_destroy_env(env);
  // Every record is reached from the root, each child made before its parent.
  std::vector<zelk_proof> stack{zelk_get_proof(m)};
  int records = 0;
  while (!stack.empty()) {
    zelk_proof r = stack.back();
    stack.pop_back();
    ASSERT_FALSE(ZELK_ERROR_PROOF(r));
    ++records;
    EXPECT_EQ(zelk_proof_get_name(r) == nullptr, zelk_proof_is_term(r) == 1);
    for (size_t k = 0; k < zelk_proof_get_arity(r); ++k) {
      zelk_proof child = zelk_proof_get_child(r, k);
      EXPECT_LT(zelk_proof_id(child), zelk_proof_id(r));
      stack.push_back(child);
    }
  }
  EXPECT_GT(records, 3);
  zelk_destroy_proof_manager(m);
}

// ---- Inputs read loosely, as the interface says ---------------------------------

TEST_F(CapiFixture, NumeralTextsReadAsTheHeaderSays) {
  const zelk_term rne = zelk_make_fp_roundingmode_nearest_even(env);
  // Each row: a text and the text it reads as (null: refused with `message`).
  const struct {
    const char* text;
    const char* reads_as;
    const char* message;
  } rows[] = {
      {"", "0", nullptr},
      {"-", "0", nullptr},
      {"1 2", "12", nullptr},
      {" 3 ", "3", nullptr},
      {"1 / 2", "1/2", nullptr},
      // A minus sign on either integer of a fraction; white space before a
      // sign and between digits, also after a decimal point, where it adds
      // no decimal place.
      {"-1/-2", "1/2", nullptr},
      {"1/-2", "-1/2", nullptr},
      {" 1", "1", nullptr},
      {"1 ", "1", nullptr},
      {"\t1", "1", nullptr},
      {"1\n", "1", nullptr},
      {"1/ -2", "-1/2", nullptr},
      {"1.5 ", "3/2", nullptr},
      {"1. 5", "3/2", nullptr},
      {"1.5 e2", "150", nullptr},
      {"1e 2", "100", nullptr},
      {"1e5x", "100000", nullptr},
      {"abc", nullptr, "invalid argument to Number::from_str: abc"},
      {"1 2x", nullptr, "invalid argument to Number::from_str: 1 2x"},
      {"- 1", nullptr, "invalid argument to Number::from_str: - 1"},
      {"+1", nullptr, "invalid argument to Number::from_str: +1"},
      {"1/+2", nullptr, "invalid argument to Number::from_str: 1/+2"},
      {"  ", nullptr, "invalid argument to Number::from_str:   "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("\"") + row.text + "\"");
    const zelk_term number = zelk_make_number(env, row.text);
    const zelk_term rounded = zelk_make_fp_rat_number(env, row.text, 8, 24, rne);
    if (row.reads_as == nullptr) {
      EXPECT_TRUE(ZELK_ERROR_TERM(number));
      EXPECT_EQ(last_error(), row.message);
      EXPECT_TRUE(ZELK_ERROR_TERM(rounded));
      EXPECT_EQ(last_error(), row.message);
      continue;
    }
    EXPECT_TRUE(same(number, zelk_make_number(env, row.reads_as)));
    EXPECT_TRUE(same(rounded, zelk_make_fp_rat_number(env, row.reads_as, 8, 24, rne)));
    if (std::string(row.reads_as).find('/') == std::string::npos) {
      EXPECT_TRUE(same(zelk_make_bv_number(env, row.text, 8, 10),
                       zelk_make_bv_number(env, row.reads_as, 8, 10)));
    }
  }
  // Other bases take digits only, none at all being 0.
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_bv_number(env, "f f", 8, 16)));
  EXPECT_EQ(last_error(), "bad value for number in base 16: f f");
  // A base is named as given.
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_make_bv_number(env, "1", 8, -2)));
  EXPECT_EQ(last_error(), "unsupported base for number: -2");
  EXPECT_TRUE(same(zelk_make_bv_number(env, "", 8, 2), zelk_make_bv_int_number(env, 0, 8)));
}

TEST(CapiLooseInput, OnlyTheUnnamedSectionOfConfigurationTextIsChecked) {
  const struct {
    const char* text;
    bool makes_env;
  } rows[] = {
      {"model_generation = true\n[QF_LRA]\nmodel_generation = 12\n", true},
      {"[QF_LRA]\nno.such.option = 1\n", true},
      {"model_generation = 12\n", false},
      {"[default]\nmodel_generation = 12\n", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    zelk_config cfg = zelk_parse_config(row.text);
    ASSERT_FALSE(ZELK_ERROR_CONFIG(cfg));
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    EXPECT_EQ(!ZELK_ERROR_ENV(env), row.makes_env);
    if (!ZELK_ERROR_ENV(env)) expect_usable(env);
    zelk_destroy_env(env);
  }
}

TEST(CapiLooseInput, GroupNumbersAndAssumptionsWithoutAnAnswerGiveEmptyResults) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "interpolation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  size_t n = 99;
  zelk_term* failed = zelk_get_unsat_assumptions(env, &n);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(n, 0u);
  zelk_free(failed);
  const int a = zelk_create_itp_group(env);
  const int b = zelk_create_itp_group(env);
  const zelk_term x =
      zelk_make_constant(env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
  ASSERT_EQ(zelk_set_itp_group(env, a), 0);
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_int_number(env, 0))), 0);
  ASSERT_EQ(zelk_set_itp_group(env, b), 0);
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_leq(env, zelk_make_int_number(env, 1), x)), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_UNSAT);
  // Numbers that name no group add nothing to A.
  const struct {
    std::vector<int> groups;
    const char* interpolant;
  } rows[] = {
      {{99}, "`true`"}, {{-1}, "`true`"}, {{a, 99}, "(`<=_int` x 0)"}, {{a, -1}, "(`<=_int` x 0)"}};
  for (const auto& row : rows) {
    const zelk_term itp = zelk_get_interpolant(env, row.groups.data(), row.groups.size());
    EXPECT_EQ(term_text(itp), row.interpolant) << zelk_last_error_message(env);
  }
  zelk_destroy_env(env);
}

}  // namespace capi_misuse
