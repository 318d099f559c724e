// Floating point decided end to end by both bit-blasting engines: seeded
// random problems over half and single precision with pushes and pops give
// the same answers with the eager engine (theory.fp.mode 1) and the lazy one
// (mode 0, which works without the combination of the two theories), and
// every model makes every assertion in force true. Without the combination
// nothing ties the bits the bit-vector solver gives a term to a
// floating-point engine's encoding of it, so without it (always in mode 0)
// an atom that reaches across the two theories is refused, never decided.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"
#include "solver/api/environment.hpp"
#include "solver/base/exception.hpp"

namespace capi_fp_modes {

using Options = std::vector<std::pair<const char*, const char*>>;

std::string text(char* s) {
  std::string r = s != nullptr ? s : "";
  zelk_free(s);
  return r;
}

struct FpEnv : capi_test::OptionsEnv {
  explicit FpEnv(const Options& options) : OptionsEnv(options) {}
  std::string error() const { return zelk_last_error_message(env); }

};

// A random problem over one format (e, m), built the same way in every
// environment from one seed.
class Generator {
 public:
  Generator(FpEnv& fe, unsigned seed, size_t e, size_t m, bool mixed)
      : env_(fe.env), rng_(seed), e_(e), m_(m), mixed_(mixed) {
    zelk_type fp = zelk_get_fp_type(env_, e, m);
    for (int i = 0; i < 3; ++i)
      vars_.push_back(declare("x" + std::to_string(i), fp));
    rm_ = declare("r", zelk_get_fp_roundingmode_type(env_));
    ieee_ = declare("b", zelk_get_bv_type(env_, e + m + 1));
    byte_ = declare("c", zelk_get_bv_type(env_, 8));
    // Bit patterns of 0, 1, 2, 1/2, the smallest subnormal, the largest
    // finite value and infinity; each also negated.
    const unsigned long long bias = (1ull << (e - 1)) - 1;
    for (unsigned long long bits :
         {0ull, bias << m, (bias + 1) << m, (bias - 1) << m, 1ull,
          (((1ull << e) - 2) << m) | ((1ull << m) - 1), ((1ull << e) - 1) << m}) {
      patterns_.push_back(bits);
      patterns_.push_back(bits | (1ull << (e + m)));
    }
  }

  zelk_term formula() {
    const zelk_term a = atom();
    switch (rng_() % 4) {
      case 0: return zelk_make_or(env_, a, atom());
      case 1: return zelk_make_and(env_, a, zelk_make_not(env_, atom()));
      default: return a;
    }
  }

  // An atom pinning one of the words, or its floating-point reading, to a
  // value: bit-vector bounds that preprocessing does not substitute away, or
  // the word's conversion equal to a small number.
  zelk_term word_bound() {
    const bool ieee = rng_() % 2 != 0;
    if (rng_() % 2 != 0) {
      const zelk_term read =
          ieee ? zelk_make_fp_from_ieeebv(env_, e_, m_, ieee_)
               : zelk_make_fp_from_ubv(env_, e_, m_, zelk_make_fp_roundingmode_nearest_even(env_),
                                       byte_);
      // 0, 1 and 2 and their negations.
      return zelk_make_fp_equal(env_, read, number(patterns_[rng_() % 6]));
    }
    const unsigned long long v = ieee ? patterns_[rng_() % patterns_.size()] : rng_() % 4;
    const size_t w = ieee ? e_ + m_ + 1 : 8;
    const zelk_term x = ieee ? ieee_ : byte_;
    auto num = [&](unsigned long long n) {
      return zelk_make_bv_number(env_, std::to_string(n).c_str(), w, 10);
    };
    const zelk_term below = zelk_make_bv_ult(env_, x, num(v + 1));
    return v == 0 ? below : zelk_make_and(env_, zelk_make_bv_ult(env_, num(v - 1), x), below);
  }

 private:
  zelk_term declare(const std::string& name, zelk_type t) {
    return zelk_make_constant(env_, zelk_declare_function(env_, name.c_str(), t));
  }
  zelk_term number(unsigned long long bits) {
    return zelk_make_fp_bits_number(env_, std::to_string(bits).c_str(), e_, m_);
  }
  zelk_term byte(unsigned v) { return zelk_make_bv_number(env_, std::to_string(v).c_str(), 8, 10); }
  zelk_term rounding() {
    switch (rng_() % 6) {
      case 0: return zelk_make_fp_roundingmode_nearest_even(env_);
      case 1: return zelk_make_fp_roundingmode_zero(env_);
      case 2: return zelk_make_fp_roundingmode_plus_inf(env_);
      case 3: return zelk_make_fp_roundingmode_minus_inf(env_);
      default: return rm_;
    }
  }
  zelk_term leaf() {
    const unsigned k = rng_() % 10;
    if (k < 6) return vars_[rng_() % vars_.size()];
    if (k < 8) return number(patterns_[rng_() % patterns_.size()]);
    if (!mixed_) return vars_[rng_() % vars_.size()];
    if (k < 9) return zelk_make_fp_nan(env_, e_, m_);
    // A bit-vector word brought to floating point.
    return rng_() % 2 ? zelk_make_fp_from_ieeebv(env_, e_, m_, ieee_)
                      : zelk_make_fp_from_ubv(env_, e_, m_, rounding(), byte_);
  }
  zelk_term term(int depth) {
    if (depth == 0) return leaf();
    // Single precision keeps to cheaper circuits, so the lazy engine's
    // repeated solves stay short.
    const unsigned ops = m_ > 10 ? 7 : 11;
    const zelk_term a = term(depth - 1);
    switch (rng_() % (ops + 3)) {
      case 0: return zelk_make_fp_plus(env_, rounding(), a, term(depth - 1));
      case 1: return zelk_make_fp_minus(env_, rounding(), a, term(depth - 1));
      case 2: return zelk_make_fp_neg(env_, a);
      case 3: return zelk_make_fp_abs(env_, a);
      case 4: return zelk_make_fp_min(env_, a, term(depth - 1));
      case 5: return zelk_make_fp_max(env_, a, term(depth - 1));
      case 6: return zelk_make_fp_round_to_int(env_, rounding(), a);
      case 7: return zelk_make_fp_times(env_, rounding(), a, term(depth - 1));
      case 8: return zelk_make_fp_div(env_, rounding(), a, term(depth - 1));
      case 9: return zelk_make_fp_sqrt(env_, rounding(), a);
      case 10: return mixed_ ? zelk_make_fp_from_sbv(env_, e_, m_, rounding(), byte_) : a;
      default: return a;
    }
  }
  zelk_term atom() {
    const zelk_term a = term(rng_() % 3);
    zelk_term r;
    switch (rng_() % (mixed_ ? 14 : 9)) {
      case 0: r = zelk_make_fp_lt(env_, a, term(1)); break;
      case 1: r = zelk_make_fp_leq(env_, a, term(1)); break;
      case 2: r = zelk_make_fp_equal(env_, a, term(1)); break;
      case 3: r = zelk_make_equal(env_, a, term(1)); break;
      case 4: r = zelk_make_fp_isnan(env_, a); break;
      case 5: r = zelk_make_fp_isinf(env_, a); break;
      case 6: r = zelk_make_fp_iszero(env_, a); break;
      case 7: r = zelk_make_fp_isneg(env_, a); break;
      case 8: r = zelk_make_fp_issubnormal(env_, a); break;
      case 9:
        r = zelk_make_bv_ult(env_, zelk_make_fp_to_ubv(env_, 8, rounding(), a), byte(rng_() % 256));
        break;
      case 10: r = zelk_make_equal(env_, zelk_make_fp_to_sbv(env_, 8, rounding(), a), byte_); break;
      // Words bounded by the bit-vector solver alone, which the
      // floating-point side must see through the conversions.
      case 12:
        r = rng_() % 2 ? zelk_make_bv_ult(env_, byte_, byte(1 + rng_() % 4))
                       : zelk_make_bv_ult(env_, byte(rng_() % 4), byte_);
        break;
      case 13: {
        const std::string bound = std::to_string(patterns_[rng_() % patterns_.size()]);
        const zelk_term w = zelk_make_bv_number(env_, bound.c_str(), e_ + m_ + 1, 10);
        r = rng_() % 2 ? zelk_make_bv_ult(env_, ieee_, w) : zelk_make_bv_ult(env_, w, ieee_);
        break;
      }
      default:
        r = zelk_make_bv_ult(env_, zelk_make_fp_as_ieeebv(env_, a),
                             rng_() % 2 ? zelk_make_fp_as_ieeebv(env_, term(0)) : ieee_);
        break;
    }
    return rng_() % 3 == 0 ? zelk_make_not(env_, r) : r;
  }

  zelk_env env_;
  std::mt19937 rng_;
  size_t e_, m_;
  bool mixed_;
  std::vector<zelk_term> vars_;
  zelk_term rm_, ieee_, byte_;
  std::vector<unsigned long long> patterns_;
};

const Options kEager{{"theory.fp.mode", "1"}};
const Options kLazy{{"theory.fp.mode", "0"}, {"theory.fp.bv_combination_enabled", "false"}};

// Seeded scripts of pushes, asserts, pops and checks in environments with
// the options; each answer is compared with a fresh environment of the
// default options (the eager engine) over the same assertions, and each
// model checked.
void run_scripts(const Options& options, size_t e, size_t m, bool mixed, unsigned seeds, int* sat,
                 int* unsat) {
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    FpEnv fe(options);
    Generator gen(fe, seed, e, m, mixed);
    std::mt19937 steps(seed * 7 + 1);
    capi_test::run_push_pop_script(fe.env, steps, 12, seed, [&] { return gen.formula(); }, sat,
                                   unsat);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(CapiFpModesTest, RandomProblemsAgreeBetweenEagerAndLazyEngines) {
  int sat = 0, unsat = 0;
  run_scripts(kLazy, 5, 10, false, 40, &sat, &unsat);
  run_scripts(kLazy, 8, 23, false, 8, &sat, &unsat);
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(sat, 40) << unsat;
  EXPECT_GT(unsat, 40) << sat;
}

// Mixed problems: the eager engine with the combination decides them (every
// model checked); the lazy one refuses the first atom that reaches across.
TEST(CapiFpModesTest, LazyEngineRefusesAtomsAcrossTheTheories) {
  run_scripts(kEager, 5, 10, true, 10, nullptr, nullptr);
  FpEnv fe(kLazy);
  zelk_term x = zelk_make_constant(
      fe.env, zelk_declare_function(fe.env, "x", zelk_get_fp_type(fe.env, 5, 10)));
  zelk_term b = zelk_make_constant(
      fe.env, zelk_declare_function(fe.env, "b", zelk_get_bv_type(fe.env, 16)));
  zelk_term rne = zelk_make_fp_roundingmode_nearest_even(fe.env);
  const zelk_term mixed[] = {
      zelk_make_fp_equal(fe.env, x, zelk_make_fp_from_ieeebv(fe.env, 5, 10, b)),
      zelk_make_fp_lt(fe.env, x, zelk_make_fp_from_ubv(fe.env, 5, 10, rne, b)),
      zelk_make_bv_ult(fe.env, zelk_make_fp_to_ubv(fe.env, 16, rne, x), b),
      zelk_make_bv_ult(fe.env, zelk_make_fp_as_ieeebv(fe.env, x), b),
  };
  for (zelk_term f : mixed) {
    ASSERT_EQ(zelk_push_backtrack_point(fe.env), 0);
    const bool refused = zelk_assert_formula(fe.env, f) != 0 || zelk_solve(fe.env) == ZELK_UNKNOWN;
    EXPECT_TRUE(refused) << text(zelk_term_repr(f));
    EXPECT_FALSE(fe.error().empty()) << text(zelk_term_repr(f));
    ASSERT_EQ(zelk_pop_backtrack_point(fe.env), 0);
  }
  // What is left is decided as before.
  EXPECT_EQ(zelk_assert_formula(fe.env, zelk_make_fp_isnan(fe.env, x)), 0);
  EXPECT_EQ(zelk_solve(fe.env), ZELK_SAT) << fe.error();
  capi_test::expect_model_satisfies_assertions(fe.env);
}

// The eager floating-point solver beside the lazy bit-vector solver: the
// combination needs both eager, so a search that reaches a word behind a
// conversion ends unknown with the combination's own refusal.
TEST(CapiFpModesTest, LazyBitVectorsRefuseTermsAcrossTheTheories) {
  FpEnv fe(Options{{"theory.bv.eager", "false"}});
  zelk_type fp = zelk_get_fp_type(fe.env, 3, 5);
  zelk_type byte = zelk_get_bv_type(fe.env, 8);
  auto constant = [&](const char* name, zelk_type sort) {
    return zelk_make_constant(fe.env, zelk_declare_function(fe.env, name, sort));
  };
  zelk_term x = constant("x", fp), y = constant("y", fp);
  zelk_term v = constant("v", byte), w = constant("w", byte);
  zelk_term rne = zelk_make_fp_roundingmode_nearest_even(fe.env);
  zelk_term six = zelk_make_bv_number(fe.env, "6", 8, 10);
  for (zelk_term f : {zelk_make_fp_equal(fe.env, x, zelk_make_fp_from_ubv(fe.env, 3, 5, rne, v)),
                      zelk_make_fp_equal(fe.env, y, zelk_make_fp_from_ubv(fe.env, 3, 5, rne, w)),
                      zelk_make_fp_lt(fe.env, x, y),
                      zelk_make_equal(fe.env, zelk_make_bv_times(fe.env, v, w), six)})
    ASSERT_EQ(zelk_assert_formula(fe.env, f), 0) << fe.error();
  EXPECT_EQ(zelk_solve(fe.env), ZELK_UNKNOWN);
  EXPECT_EQ(fe.error(), "FP<->BV combination unsupported by the current configuration");
}

const Options kEagerAlone{{"theory.fp.mode", "1"}, {"theory.fp.bv_combination_enabled", "false"}};

// Without the combination an engine's refusal names what it cannot do.
bool names_the_missing_combination(const std::string& error) {
  return error.find("cannot share bit-vector terms") != std::string::npos ||
         error.find("need the floating-point and bit-vector combination") != std::string::npos;
}

// Small problems whose atoms reach across the two theories, each unsat: the
// eager engine with the combination proves it; without the combination both
// engines refuse it. The eager one alone used to find models for the first
// and the last (bits of its own for the word, tied to nothing).
TEST(CapiFpModesTest, AtomsAcrossTheTheoriesNeedTheCombination) {
  struct Case {
    const char* name;
    std::vector<zelk_term> (*build)(zelk_env, zelk_term x, zelk_term b, zelk_term c);
  };
  const Case cases[] = {
      {"word read as 2.0 but set to the pattern of 1.0",
       [](zelk_env env, zelk_term, zelk_term b, zelk_term) {
         // Bounds rather than an equality, which would be substituted away.
         return std::vector<zelk_term>{
             zelk_make_bv_ult(env, zelk_make_bv_number(env, "15359", 16, 10), b),
             zelk_make_bv_ult(env, b, zelk_make_bv_number(env, "15361", 16, 10)),
             zelk_make_fp_equal(env, zelk_make_fp_from_ieeebv(env, 5, 10, b),
                                zelk_make_fp_bits_number(env, "16384", 5, 10))};
       }},
      {"3.0 converted to a byte that is 4",
       [](zelk_env env, zelk_term x, zelk_term, zelk_term c) {
         const zelk_term rne = zelk_make_fp_roundingmode_nearest_even(env);
         return std::vector<zelk_term>{
             zelk_make_fp_equal(env, x, zelk_make_fp_bits_number(env, "16896", 5, 10)),
             zelk_make_equal(env, zelk_make_fp_to_ubv(env, 8, rne, x), c),
             zelk_make_equal(env, c, zelk_make_bv_number(env, "4", 8, 10))};
       }},
      {"a NaN whose pattern is zero",
       [](zelk_env env, zelk_term x, zelk_term b, zelk_term) {
         return std::vector<zelk_term>{
             zelk_make_fp_isnan(env, x),
             zelk_make_equal(env, zelk_make_fp_as_ieeebv(env, x), b),
             zelk_make_equal(env, b, zelk_make_bv_number(env, "0", 16, 10))};
       }},
      {"a byte converted twice to different values",
       [](zelk_env env, zelk_term x, zelk_term, zelk_term c) {
         const zelk_term rne = zelk_make_fp_roundingmode_nearest_even(env);
         return std::vector<zelk_term>{
             zelk_make_fp_equal(env, x, zelk_make_fp_from_ubv(env, 5, 10, rne, c)),
             zelk_make_bv_ult(env, c, zelk_make_bv_number(env, "2", 8, 10)),
             zelk_make_fp_lt(env, zelk_make_fp_bits_number(env, "16384", 5, 10), x)};
       }},
  };
  for (const Options* options : {&kEager, &kEagerAlone, &kLazy}) {
    for (const Case& c : cases) {
      FpEnv fe(*options);
      zelk_env env = fe.env;
      auto declare = [&](const char* name, zelk_type t) {
        return zelk_make_constant(env, zelk_declare_function(env, name, t));
      };
      const zelk_term x = declare("x", zelk_get_fp_type(env, 5, 10));
      const zelk_term b = declare("b", zelk_get_bv_type(env, 16));
      const zelk_term byte = declare("c", zelk_get_bv_type(env, 8));
      bool accepted = true;
      for (zelk_term f : c.build(env, x, b, byte)) accepted &= zelk_assert_formula(env, f) == 0;
      const zelk_result r = accepted ? zelk_solve(env) : ZELK_UNKNOWN;
      if (options == &kEager) {
        EXPECT_EQ(r, ZELK_UNSAT) << c.name << ": " << fe.error();
      } else {
        EXPECT_EQ(r, ZELK_UNKNOWN) << c.name;
        EXPECT_TRUE(names_the_missing_combination(fe.error())) << c.name << ": " << fe.error();
      }
    }
  }
}

// Seeded mixed scripts run in lockstep in three environments: the eager
// engine with the combination, the eager engine alone and the lazy one.
// Without the combination an engine either refuses (naming the
// combination) or gives the answer of the combined one, with a model that
// makes every assertion in force true.
TEST(CapiFpModesTest, MixedScriptsWithoutTheCombinationAreNeverWrong) {
  int compared = 0, refused = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    FpEnv on(kEager), eager_alone(kEagerAlone), lazy(kLazy);
    FpEnv* const off[] = {&eager_alone, &lazy};
    Generator gen_on(on, seed, 5, 10, true), gen_eager(eager_alone, seed, 5, 10, true),
        gen_lazy(lazy, seed, 5, 10, true);
    Generator* const gen_off[] = {&gen_eager, &gen_lazy};
    // Per level: the assertions of each environment, and whether an
    // environment without the combination dropped one it refused.
    struct Level {
      std::vector<zelk_term> on, off[2];
      bool dropped[2] = {false, false};
    };
    std::vector<Level> levels(1);
    std::mt19937 steps(seed * 5 + 3);
    for (int step = 0; step < 14; ++step) {
      const unsigned op = steps() % 8;
      if (op < 4) {
        const bool bound = steps() % 3 == 0;
        const zelk_term f = bound ? gen_on.word_bound() : gen_on.formula();
        ASSERT_EQ(zelk_assert_formula(on.env, f), 0) << on.error();
        levels.back().on.push_back(f);
        for (int k = 0; k < 2; ++k) {
          const zelk_term g = bound ? gen_off[k]->word_bound() : gen_off[k]->formula();
          if (zelk_assert_formula(off[k]->env, g) == 0) {
            levels.back().off[k].push_back(g);
          } else {
            EXPECT_TRUE(names_the_missing_combination(off[k]->error())) << off[k]->error();
            levels.back().dropped[k] = true;
            ++refused;
          }
        }
      } else if (op == 4) {
        for (FpEnv* fe : {&on, &eager_alone, &lazy}) ASSERT_EQ(zelk_push_backtrack_point(fe->env), 0);
        levels.emplace_back();
      } else if (op == 5 && levels.size() > 1) {
        for (FpEnv* fe : {&on, &eager_alone, &lazy}) ASSERT_EQ(zelk_pop_backtrack_point(fe->env), 0);
        levels.pop_back();
      } else {
        std::vector<zelk_term> all_on;
        for (const Level& l : levels) all_on.insert(all_on.end(), l.on.begin(), l.on.end());
        const zelk_result expected = zelk_solve(on.env);
        ASSERT_NE(expected, ZELK_UNKNOWN) << on.error();
        if (expected == ZELK_SAT) capi_test::expect_model_satisfies(on.env, all_on);
        for (int k = 0; k < 2; ++k) {
          std::vector<zelk_term> all;
          bool dropped = false;
          for (const Level& l : levels) {
            all.insert(all.end(), l.off[k].begin(), l.off[k].end());
            dropped |= l.dropped[k];
          }
          const zelk_result r = zelk_solve(off[k]->env);
          if (r == ZELK_UNKNOWN) {
            EXPECT_TRUE(names_the_missing_combination(off[k]->error())) << off[k]->error();
            ++refused;
            continue;
          }
          if (r == ZELK_SAT) capi_test::expect_model_satisfies(off[k]->env, all);
          if (dropped) continue;
          EXPECT_EQ(r, expected) << "seed " << seed << " step " << step << " engine " << k;
          ++compared;
        }
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Both outcomes occur, so neither side of the check is empty.
  EXPECT_GT(compared, 50) << refused;
  EXPECT_GT(refused, 50) << compared;
}

// The lazy engine refuses the combination, so with both theories and the
// combination enabled (the defaults) no environment is made in mode 0.
TEST(CapiFpModesTest, LazyModeNeedsTheCombinationOff) {
  zelk::Configuration config;
  config.theory.fp.mode = 0;
  try {
    zelk::Environment env(&config, true);
    ADD_FAILURE() << "an environment with mode 0 and the combination";
  } catch (const zelk::Exception& e) {
    EXPECT_STREQ(e.what(), "Lazy FPBV solver doesn't support FP<->BV combination");
  }
  for (const char* off : {"theory.fp.bv_combination_enabled", "theory.bv.enabled"}) {
    FpEnv refused(Options{{"theory.fp.mode", "0"}});
    EXPECT_EQ(refused.env.impl, nullptr);
    FpEnv made(Options{{"theory.fp.mode", "0"}, {off, "false"}});
    EXPECT_NE(made.env.impl, nullptr) << off;
  }
}

}  // namespace capi_fp_modes
