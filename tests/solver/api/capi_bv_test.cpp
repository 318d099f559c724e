// Bit-vectors decided end to end through the C interface: the worked
// problems, interface equalities with uninterpreted functions, and seeded
// random problems with push and pop whose answers agree across engines and
// bit-blasting modes and whose models make every assertion true.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

std::string text(char* s) {
  std::string r = s != nullptr ? s : "";
  zelk_free(s);
  return r;
}

using Options = std::vector<std::pair<const char*, const char*>>;

struct BvEnv : capi_test::OptionsEnv {
  explicit BvEnv(const Options& options = Options()) : OptionsEnv(options) {}

  zelk_term var(const std::string& name, size_t w) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), zelk_get_bv_type(env, w)));
  }
  zelk_term num(int v, size_t w) { return zelk_make_bv_int_number(env, v, w); }
  std::string error() const { return zelk_last_error_message(env); }

};

TEST(CapiBvTest, IncrementWrapsOnlyAtTheTop) {
  for (const char* eager : {"true", "false"}) {
    BvEnv e(Options{{"theory.bv.eager", eager}});
    const zelk_term x = e.var("x", 8);
    ASSERT_EQ(zelk_assert_formula(e.env, zelk_make_equal(e.env, zelk_make_bv_plus(e.env, x, e.num(1, 8)),
                                                         e.num(0, 8))),
              0)
        << e.error();
    ASSERT_EQ(zelk_assert_formula(e.env, zelk_make_bv_ult(e.env, x, e.num(255, 8))), 0);
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
  }
}

// The congruence solver needs x = y, which only the bit-vector solver can
// derive: the answer takes an exchanged equality, also with the SAT-level
// preprocessor running (the eager solver's labels are frozen against it).
TEST(CapiBvTest, CongruenceMeetsBitVectorsThroughAnInterfaceEquality) {
  const Options runs[] = {{{"theory.bv.eager", "true"}},
                          {{"theory.bv.eager", "false"}},
                          {{"dpll.preprocessor.mode", "1"}},
                          {{"dpll.preprocessor.mode", "2"}}};
  for (const Options& options : runs) {
    BvEnv e(options);
    const zelk_type s = zelk_get_bv_type(e.env, 8);
    zelk_type params[1] = {s};
    const zelk_decl f = zelk_declare_function(e.env, "f", zelk_get_function_type(e.env, params, 1, s));
    zelk_term x = e.var("x", 8), y = e.var("y", 8);
    const zelk_term fx = zelk_make_uf(e.env, f, &x);
    const zelk_term fy = zelk_make_uf(e.env, f, &y);
    ASSERT_EQ(zelk_assert_formula(e.env, zelk_make_not(e.env, zelk_make_equal(e.env, fx, fy))), 0);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
    capi_test::expect_model_satisfies_assertions(e.env);
    ASSERT_EQ(zelk_assert_formula(
                  e.env, zelk_make_equal(e.env, zelk_make_bv_plus(e.env, x, e.num(1, 8)),
                                         zelk_make_bv_plus(e.env, y, e.num(1, 8)))),
              0);
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
    const std::string stats = text(zelk_get_search_stats(e.env));
    EXPECT_EQ(stats.find(":theory-necessary-interface-equalities 0"), std::string::npos) << stats;
  }
}

// A random bit-vector problem, built the same way in every environment from
// one seed.
class Generator {
 public:
  Generator(BvEnv& e, unsigned seed, bool with_functions)
      : e_(e), rng_(seed), with_functions_(with_functions) {
    widths_ = {1 + rng_() % 16, 1 + rng_() % 16};
    for (size_t k = 0; k < widths_.size(); ++k) {
      for (int i = 0; i < 3; ++i)
        vars_[k].push_back(e_.var("v" + std::to_string(k) + "_" + std::to_string(i), widths_[k]));
      zelk_type s = zelk_get_bv_type(e_.env, widths_[k]);
      functions_[k] = zelk_declare_function(e_.env, ("f" + std::to_string(k)).c_str(),
                                            zelk_get_function_type(e_.env, &s, 1, s));
    }
  }

  zelk_term atom() {
    const size_t k = rng_() % 2;
    const zelk_term a = term(k, 2), b = term(k, 2);
    zelk_term r;
    switch (rng_() % 5) {
      case 0: r = zelk_make_equal(e_.env, a, b); break;
      case 1: r = zelk_make_bv_ult(e_.env, a, b); break;
      case 2: r = zelk_make_bv_uleq(e_.env, a, b); break;
      case 3: r = zelk_make_bv_slt(e_.env, a, b); break;
      default: r = zelk_make_bv_sleq(e_.env, a, b); break;
    }
    return rng_() % 3 == 0 ? zelk_make_not(e_.env, r) : r;
  }
  zelk_term formula() {
    const zelk_term a = atom();
    switch (rng_() % 3) {
      case 0: return zelk_make_or(e_.env, a, atom());
      case 1: return zelk_make_and(e_.env, a, zelk_make_not(e_.env, atom()));
      default: return a;
    }
  }

 private:
  zelk_term leaf(size_t k) {
    // An application of an uninterpreted function of this width, so that
    // congruence and the bit-vector solver exchange equalities.
    if (with_functions_ && rng_() % 6 == 0) {
      zelk_term arg = vars_[k][rng_() % vars_[k].size()];
      return zelk_make_uf(e_.env, functions_[k], &arg);
    }
    if (rng_() % 4 == 0) return e_.num(static_cast<int>(rng_() % (1u << std::min<size_t>(widths_[k], 16))), widths_[k]);
    return vars_[k][rng_() % vars_[k].size()];
  }
  zelk_term term(size_t k, int depth) {
    if (depth == 0) return leaf(k);
    const size_t w = widths_[k];
    const zelk_term a = term(k, depth - 1);
    switch (rng_() % 16) {
      case 0: return zelk_make_bv_plus(e_.env, a, term(k, depth - 1));
      case 1: return zelk_make_bv_minus(e_.env, a, term(k, depth - 1));
      case 2: return zelk_make_bv_times(e_.env, a, term(k, depth - 1));
      case 3: return zelk_make_bv_udiv(e_.env, a, term(k, depth - 1));
      case 4: return zelk_make_bv_srem(e_.env, a, term(k, depth - 1));
      case 5: return zelk_make_bv_and(e_.env, a, term(k, depth - 1));
      case 6: return zelk_make_bv_xor(e_.env, a, term(k, depth - 1));
      case 7: return zelk_make_bv_lshl(e_.env, a, term(k, depth - 1));
      case 8: return zelk_make_bv_ashr(e_.env, a, term(k, depth - 1));
      case 9: return zelk_make_bv_not(e_.env, a);
      case 10: return zelk_make_bv_neg(e_.env, a);
      case 11: return zelk_make_bv_rol(e_.env, rng_() % (w + 1), a);
      case 12: {
        // A word of the other width brought to this one.
        const size_t o = widths_[1 - k];
        const zelk_term b = term(1 - k, depth - 1);
        if (o >= w) return zelk_make_bv_extract(e_.env, w - 1, 0, b);
        return rng_() % 2 ? zelk_make_bv_zext(e_.env, w - o, b) : zelk_make_bv_sext(e_.env, w - o, b);
      }
      case 13: {
        if (w < 2) return a;
        const size_t cut = 1 + rng_() % (w - 1);
        return zelk_make_bv_concat(e_.env, zelk_make_bv_extract(e_.env, w - 1, cut, a),
                                   zelk_make_bv_extract(e_.env, cut - 1, 0, term(k, depth - 1)));
      }
      case 14: return zelk_make_term_ite(e_.env, atom_of(k), a, term(k, depth - 1));
      default: return w == 1 ? zelk_make_bv_comp(e_.env, a, term(k, depth - 1)) : a;
    }
  }
  zelk_term atom_of(size_t k) { return zelk_make_bv_ult(e_.env, leaf(k), leaf(k)); }

  BvEnv& e_;
  std::mt19937 rng_;
  std::vector<size_t> widths_;
  std::vector<zelk_term> vars_[2];
  bool with_functions_;
  zelk_decl functions_[2];
};

// Runs a seeded script of pushes, asserts, checks and pops; returns the
// answers and checks every model against the assertions in force.
std::vector<zelk_result> run_script(unsigned seed, const Options& options,
                                    bool with_functions = false) {
  BvEnv e(options);
  Generator gen(e, seed, with_functions);
  std::mt19937 steps(seed * 7 + 1);
  std::vector<std::vector<zelk_term>> frames(1);
  std::vector<zelk_result> answers;
  for (int step = 0; step < 8; ++step) {
    const unsigned what = steps() % 6;
    if (what == 0) {
      EXPECT_EQ(zelk_push_backtrack_point(e.env), 0);
      frames.emplace_back();
    } else if (what == 1 && frames.size() > 1) {
      EXPECT_EQ(zelk_pop_backtrack_point(e.env), 0);
      frames.pop_back();
    } else {
      const zelk_term f = gen.formula();
      EXPECT_EQ(zelk_assert_formula(e.env, f), 0) << e.error();
      frames.back().push_back(f);
    }
    const zelk_result r = zelk_solve(e.env);
    EXPECT_NE(r, ZELK_UNKNOWN) << e.error();
    answers.push_back(r);
    if (r != ZELK_SAT) continue;
    zelk_model m = zelk_get_model(e.env);
    for (const auto& frame : frames)
      for (zelk_term f : frame)
        EXPECT_EQ(zelk_model_eval(m, f).impl, zelk_make_true(e.env).impl)
            << "seed " << seed << " " << e.error() << " " << text(zelk_term_repr(f));
    zelk_destroy_model(m);
  }
  return answers;
}

// A stop asked at every poll of a check in turn, bit-blasting included:
// each stopped check answers unknown with the termination's message, and
// the next check, without a stop, answers right (a sat model makes every
// assertion true). A stop that came while an atom was bit-blasted was once
// kept as that atom's refusal, and every later check raised it.
struct StopAtPoll {
  int polls = 0;
  int stop_at = 0;
  static int stop(void* data) {
    auto* self = static_cast<StopAtPoll*>(data);
    return ++self->polls == self->stop_at ? 1 : 0;
  }
};

TEST(CapiBvTest, AStopAtAnyPollGivesUnknownAndTheNextCheckAnswers) {
  // x*y = 391 = 17*23 over 16 bits, 1 < x < x_below, 1 < y < 256: no
  // product wraps, so the answer is sat exactly when x may be 17.
  struct Case {
    const char* name;
    zelk_result answer;
    int x_below;
  };
  const Case cases[] = {{"x*y = 391 with x < 256", ZELK_SAT, 256},
                        {"x*y = 391 with x < 17", ZELK_UNSAT, 17}};
  const auto build = [](BvEnv& e, int x_below) {
    const zelk_term x = e.var("x", 16), y = e.var("y", 16);
    return std::vector<zelk_term>{
        zelk_make_equal(e.env, zelk_make_bv_times(e.env, x, y), e.num(391, 16)),
        zelk_make_bv_ult(e.env, e.num(1, 16), x), zelk_make_bv_ult(e.env, e.num(1, 16), y),
        zelk_make_bv_ult(e.env, x, e.num(x_below, 16)), zelk_make_bv_ult(e.env, y, e.num(256, 16))};
  };
  for (const char* eager : {"true", "false"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", eager " + eager);
      int stopped = 0;
      for (int n = 1;; ++n) {
        BvEnv e(Options{{"theory.bv.eager", eager}});
        const std::vector<zelk_term> fs = build(e, c.x_below);
        for (zelk_term f : fs) ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << e.error();
        StopAtPoll stop{0, n};
        ASSERT_EQ(zelk_set_termination_test(e.env, &StopAtPoll::stop, &stop), 0);
        const zelk_result first = zelk_solve(e.env);
        ASSERT_EQ(zelk_set_termination_test(e.env, nullptr, nullptr), 0);
        if (first == c.answer && stop.polls < n) break;  // the check ended before the stop
        ASSERT_EQ(first, ZELK_UNKNOWN) << "stop at poll " << n;
        EXPECT_EQ(e.error(), "user-requested termination") << "stop at poll " << n;
        ++stopped;
        ASSERT_EQ(zelk_solve(e.env), c.answer) << "stop at poll " << n << ": " << e.error();
        if (c.answer != ZELK_SAT) continue;
        zelk_model m = zelk_get_model(e.env);
        for (zelk_term f : fs) {
          EXPECT_EQ(zelk_model_eval(m, f).impl, zelk_make_true(e.env).impl)
              << "stop at poll " << n << " " << text(zelk_term_repr(f));
        }
        zelk_destroy_model(m);
      }
      EXPECT_GT(stopped, 0);
    }
  }
}

TEST(CapiBvTest, RandomProblemsAgreeAcrossEnginesAndModes) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    const auto reference = run_script(seed, Options());
    for (const char* mode : {"0", "2"}) {
      EXPECT_EQ(run_script(seed, Options{{"theory.bv.bit_blast_mode", mode}}), reference)
          << "seed " << seed << " mode " << mode;
    }
    EXPECT_EQ(run_script(seed, Options{{"theory.bv.eager", "false"}}), reference) << "seed " << seed;
    EXPECT_EQ(run_script(seed, Options{{"dpll.preprocessor.mode", "2"}}), reference) << "seed " << seed;
    for (const char* mode : {"0", "2"}) {
      EXPECT_EQ(run_script(seed, Options{{"theory.bv.eager", "false"}, {"theory.bv.bit_blast_mode", mode}}),
                reference)
          << "seed " << seed << " lazy mode " << mode;
    }
    if (HasFailure()) return;
  }
}

// With uninterpreted functions over the words (QF_UFBV).
TEST(CapiBvTest, RandomProblemsWithFunctionsAgreeAcrossEngines) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    const auto reference = run_script(seed, Options(), true);
    EXPECT_EQ(run_script(seed, Options{{"theory.bv.eager", "false"}}, true), reference)
        << "seed " << seed;
    EXPECT_EQ(run_script(seed, Options{{"theory.bv.bit_blast_mode", "0"}}, true), reference)
        << "seed " << seed;
    if (HasFailure()) return;
  }
}

}  // namespace
