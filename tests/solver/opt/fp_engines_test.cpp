// The floating-point objective engines: the expected bit values of the bit
// search, the pivots of the cut search, NaN kept out of optima, and the box
// engine's refusal of engine and solver pairs that cannot work together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opt_test_support.hpp"
#include "solver/base/exception.hpp"
#include "solver/opt/fp_engines.hpp"
#include "solver/objectives/fp_opt_search.hpp"

namespace fp_engines_test {

using zelk::IEEEFloat;
using zelk::QNumber;
using zelk::Term_;
using zelk::opt::FpOptSearch;
using zelk::opt::OFPBLSEngine;
using zelk::opt::OFPBSEngine;
using zelk::opt::OptSearch;

std::string bits_text(const std::vector<bool>& v) {
  std::string s;
  for (bool b : v) s += b ? '1' : '0';
  return s;
}

TEST(OFPBSEngine, ExpectedValuesFollowTheSettledBits) {
  // Format (3, 3): positions 0 sign, 1-3 exponent, 4-6 significand.
  struct Row {
    bool minimize;
    std::size_t position;
    bool bit;
    OFPBSEngine::attractor state;
    const char* values;
  };
  const Row rows[] = {
      // Minimising a non-negative value: towards +0.
      {true, 0, false, OFPBSEngine::to_plus_zero, "0000000"},
      // A negative value whose exponent cannot be all ones: the most
      // negative finite value, every significand bit expected one.
      {true, 2, false, OFPBSEngine::to_min_finite, "1101111"},
      // Maximising a value forced negative: towards -0.
      {false, 0, true, OFPBSEngine::to_minus_zero, "1000000"},
      {false, 1, false, OFPBSEngine::to_max_finite, "0011111"},
      // A settled bit that agrees with the expectation changes nothing.
      {true, 1, true, OFPBSEngine::to_minus_inf, "1111000"},
      {true, 5, true, OFPBSEngine::to_minus_inf, "1111010"},
  };
  for (const Row& r : rows) {
    std::vector<bool> values;
    OFPBSEngine::attractor state = OFPBSEngine::init_expected_values(values, r.minimize, 3, 3);
    EXPECT_EQ(bits_text(values), r.minimize ? "1111000" : "0111000");
    OFPBSEngine::update_expected_values(values, state, r.bit, r.position, 3, 3);
    EXPECT_EQ(state, r.state) << r.position;
    EXPECT_EQ(bits_text(values), r.values) << r.position;
  }
}

std::string pattern_text(const std::vector<bool>& pivot) {
  std::string s;
  for (std::size_t i = pivot.size(); i-- > 0;) s += pivot[i] ? '1' : '0';
  return s;
}

TEST(OFPBLSEngine, PivotsMoveBitByBitAndNeverFormNaN) {
  std::vector<bool> p;
  // Sign first: the zero of the goal's sign.
  OFPBLSEngine::update_fp_piv(false, p, 3, 3, 0, false);
  EXPECT_EQ(pattern_text(p), "0000000");
  // Maximising a positive value: the exponent's top bit, 2.0 and above.
  OFPBLSEngine::update_fp_piv(false, p, 3, 3, 1, false);
  EXPECT_EQ(pattern_text(p), "0100000");
  // That cut failed: the bit is dropped again and the next one is tried.
  OFPBLSEngine::update_fp_piv(false, p, 3, 3, 2, true);
  EXPECT_EQ(pattern_text(p), "0010000");
  OFPBLSEngine::update_fp_piv(true, p, 3, 3, 0, false);
  EXPECT_EQ(pattern_text(p), "1000000");
  // The sign's cut failed when minimising: positive values below the
  // largest finite one.
  OFPBLSEngine::update_fp_piv(true, p, 3, 3, 1, true);
  EXPECT_EQ(pattern_text(p), "0011111");
  // An all-ones exponent drops the significand: infinity, not NaN.
  std::vector<bool> q = {false, false, false, true, true, true, false};
  OFPBLSEngine::update_fp_piv(false, q, 3, 3, 3, false);
  EXPECT_EQ(pattern_text(q), "0111000");
}

struct Fixture : opttest::OptFixture {
  explicit Fixture(void (*setup)(zelk::Configuration&)) : OptFixture(setup) {}
  const Term_* fp_var(const std::string& name, unsigned long e, unsigned long m) {
    return tm->make_constant(env->declare_function(name, tm->get_fp_type(e, m)));
  }
  const Term_* fp(long num, long den, unsigned long e, unsigned long m) {
    const IEEEFloat v =
        IEEEFloat::from_number(QNumber(num, den), IEEEFloat::format(e, m),
                               IEEEFloat::ROUND_NEAREST_EVEN);
    return tm->make_fp_bits_number(v.get_bits(), e, m);
  }
  FpOptSearch* optimise(const Term_* t, bool maximize) {
    OptSearch* s = maximize ? env->make_maximize(t, "", false) : env->make_minimize(t, "", false);
    env->assert_optsearch(s);
    OptSearch::release(s);
    return static_cast<FpOptSearch*>(s);
  }
};

void bit_search(zelk::Configuration& c) { c.theory.fp.opt_engine = 1; }
void cut_search(zelk::Configuration& c) { c.theory.fp.opt_engine = 2; }

TEST(FpEngines, OptimaOverAnIntervalAndNaN) {
  for (auto setup : {bit_search, cut_search}) {
    SCOPED_TRACE(setup == bit_search ? "bit search" : "cut search");
    // Maximising over [1, 2]: 2.0 (the cut search's first pivot, +0, is
    // already met by any model).
    Fixture f(setup);
    const Term_* x = f.fp_var("x", 8, 23);
    f.env->assert_formula(f.tm->make_fp_le(f.fp(1, 1, 8, 23), x));
    f.env->assert_formula(f.tm->make_fp_le(x, f.fp(2, 1, 8, 23)));
    FpOptSearch* s = f.optimise(x, true);
    ASSERT_EQ(f.env->check(), 1);
    opttest::expect_model_satisfies_assertions(*f.env);
    EXPECT_EQ(s->get_state(), OptSearch::sat_optimal);
    EXPECT_TRUE(s->get_optimum() == IEEEFloat::from_number(QNumber(2L), IEEEFloat::format(8, 23),
                                                           IEEEFloat::ROUND_NEAREST_EVEN));
    // NaN or 1.0: NaN is excluded and 1.0 is the optimum.
    Fixture g(setup);
    const Term_* y = g.fp_var("y", 8, 23);
    // One term per statement: the order terms are made in steers the search.
    const Term_* is_nan = g.tm->make_fp_isnan(y);
    const Term_* one = g.fp(1, 1, 8, 23);
    const Term_* is_one = g.tm->make_fp_equal(y, one);
    g.env->assert_formula(g.tm->make_or(is_nan, is_one));
    FpOptSearch* t = g.optimise(y, false);
    ASSERT_EQ(g.env->check(), 1);
    opttest::expect_model_satisfies_assertions(*g.env);
    EXPECT_EQ(t->get_state(), OptSearch::sat_optimal);
    EXPECT_FALSE(t->get_optimum().is_nan());
    // The bit search's sign preference finds NaN first; the cut search has
    // no preference, so its first model is the SAT engine's choice.
    if (setup == bit_search) {
      EXPECT_TRUE(t->get_history().front().is_nan());
    }
    // Nothing but NaN: the NaN model stays the answer.
    Fixture h(setup);
    const Term_* z = h.fp_var("z", 8, 23);
    h.env->assert_formula(h.tm->make_fp_isnan(z));
    FpOptSearch* u = h.optimise(z, true);
    ASSERT_EQ(h.env->check(), 1);
    opttest::expect_model_satisfies_assertions(*h.env);
    EXPECT_EQ(u->get_state(), OptSearch::sat_optimal);
    EXPECT_TRUE(u->get_optimum().is_nan());
    // Unsatisfiable assertions answer 0.
    Fixture k(setup);
    const Term_* w = k.fp_var("w", 8, 23);
    k.env->assert_formula(k.tm->make_fp_lt(w, w));
    FpOptSearch* v = k.optimise(w, false);
    EXPECT_EQ(k.env->check(), 0);
    EXPECT_EQ(v->get_state(), OptSearch::unsat);
  }
}

TEST(FpEngines, UnsupportedSolverPairsAreRefusedBeforeTheSearch) {
  struct Row {
    int engine;
    int mode;
    bool combination;
    const char* message;  // empty: accepted
  };
  const Row rows[] = {
      {1, 0, false, "OFPBS requires eager FP engine (-theory.fp.mode=1)"},
      {1, 2, false, "OFPBS requires eager FP engine (-theory.fp.mode=1)"},
      {2, 0, true,
       "OFPBLS with lazy FP engine is supported only when bv combination disabled "
       "(-theory.fp.bv_combination_enabled=False)"},
      {2, 2, false, "OFPBLS is not supported with the ACDCL FP T-Solver."},
      {0, 0, true,
       "OMT-based optimization with lazy FP engine is supported only when bv combination "
       "disabled (-theory.fp.bv_combination_enabled=False)"},
      {0, 2, false, "OMT-based optimization is not supported with the ACDCL FP T-Solver."},
      {2, 0, false, ""},
      {0, 0, false, ""},
      {1, 1, true, ""},
  };
  for (const Row& r : rows) {
    zelk::Configuration config;
    config.model_generation = true;
    config.theory.fp.opt_engine = r.engine;
    config.theory.fp.mode = r.mode;
    config.theory.fp.bv_combination_enabled = r.mode != 0 && r.combination;
    zelk::opt::OptEnvironment env(&config, false);
    // The lazy solver refuses the combination when it is built: that pair
    // is set afterwards, as an option change between checks would.
    env.opt_config()->theory.fp.bv_combination_enabled = r.combination;
    zelk::TermManager* tm = env.get_term_manager();
    const Term_* x = tm->make_constant(env.declare_function("x", tm->get_fp_type(5, 10)));
    OptSearch* s = env.make_minimize(x, "", false);
    env.assert_optsearch(s);
    OptSearch::release(s);
    std::string got;
    try {
      EXPECT_EQ(env.check(), 1);
    } catch (const zelk::Exception& e) {
      got = e.get_msg();
    }
    EXPECT_EQ(got, r.message) << r.engine << " " << r.mode;
  }
}

// Stops the solver at its n-th poll.
struct StopAt : zelk::TerminationTest {
  explicit StopAt(long n) : left(n) {}
  void operator()() const override {
    if (--left == 0) throw terminated("user-requested termination");
  }
  mutable long left;
};

TEST(FpEngines, AStoppedWalkLeavesTheEnvironmentAtItsDepth) {
  for (auto setup : {bit_search, cut_search}) {
    // Stop at ever later polls until a check gets through: each stop must
    // leave the environment at depth 0.
    bool finished = false;
    for (long n = 1; n < 100000000 && !finished; n *= 3) {
      Fixture f(setup);
      const Term_* x = f.fp_var("x", 8, 23);
      f.env->assert_formula(f.tm->make_fp_le(f.fp(-3, 2, 8, 23), x));
      f.env->assert_formula(f.tm->make_fp_lt(x, f.fp(100, 1, 8, 23)));
      FpOptSearch* s = f.optimise(x, false);
      StopAt stop(n);
      f.env->set_termination_test(&stop);
      int r = -2;
      try {
        r = f.env->check();
      } catch (const zelk::Exception& e) {
        EXPECT_EQ(e.get_msg(), "user-requested termination");
        r = -1;
      }
      EXPECT_EQ(f.env->num_backtrack_points(), 0u) << n;
      f.env->set_termination_test(nullptr);
      EXPECT_TRUE(r == 1 || r == -1) << n;
      if (r != 1) continue;
      finished = true;
      EXPECT_TRUE(s->get_optimum() == IEEEFloat::from_number(QNumber(-3L, 2L),
                                                             IEEEFloat::format(8, 23),
                                                             IEEEFloat::ROUND_NEAREST_EVEN));
    }
    EXPECT_TRUE(finished);
  }
}

}  // namespace fp_engines_test
