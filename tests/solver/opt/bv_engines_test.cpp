// The bit-vector objective engines (bit by bit, and with weak assumptions)
// beside the generic search: worked cases, their exits, and seeded
// objectives over 4- to 8-bit vectors whose optima must equal exhaustive
// enumeration, with every optimum's model checked outside the solver.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "opt_test_support.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/bv/eager_bv_solver.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/bv/theory_facade.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/theory/theory_manager.hpp"
#include "solver/opt/bv_engines.hpp"
#include "solver/objectives/bv_opt_search.hpp"
#include "solver/theory/model_store.hpp"

namespace {
// Its own namespace: the folder's test files share one unity batch.
namespace bvengines {

using opttest::OptFixture;
using zelk::QNumber;
using zelk::Term_;
using zelk::opt::BvObjective;
using zelk::opt::BvOptSearch;
using zelk::opt::OptSearch;

// The values are the codes stored in theory.bv.opt_engine, and tests also loop over them as plain
// ints, so the numbers are part of their meaning.
enum EngineCode { omt = 0, obvwa = 1, obvbs = 2 };

// One environment with an engine chosen, plus the searches made in it. `f` is declared before
// `searches`, so destruction runs the other way round and the searches are released while their
// environment is alive.
struct BvEnv {
  explicit BvEnv(int engine) {
    zelk::Configuration& c = f.env->get_config_record();
    c.theory.bv.opt_engine = engine;
  }
  const Term_* var(const std::string& name, unsigned long w) {
    return f.tm->make_constant(f.env->declare_function(name, f.tm->get_bv_type(w)));
  }
  const Term_* num(long v, unsigned long w) { return f.tm->make_bv_number(QNumber(v), w); }
  // Creates the objective, asserts it and keeps ownership; the returned pointer is borrowed and
  // lives as long as this object. The cast is unchecked, so `t` must be a bit-vector term.
  BvOptSearch* objective(const Term_* t, bool maximize, bool is_signed) {
    OptSearch* s = maximize ? f.env->make_maximize(t, "", is_signed)
                            : f.env->make_minimize(t, "", is_signed);
    f.env->assert_optsearch(s);
    searches.emplace_back(s);
    return static_cast<BvOptSearch*>(s);
  }
  // The value of `t` in `model`, read unsigned.
  long value(zelk::ModelStore* model, const Term_* t) {
    const Term_* v = model->get_value(t);
    QNumber q;
    // A value read unsigned is never negative, so -1 can mark a missing or non-numeral value
    // without clashing with a real one.
    if (v == nullptr || !f.tm->is_number(f.tm->make_int_from_ubv(v)->get_symbol(), &q)) return -1;
    return q.to_long();
  }

  OptFixture f;
  std::vector<std::unique_ptr<OptSearch, opttest::SearchRelease>> searches;
};

// The preferred bits spell the best value the type allows. At width 4 the signed maximum is 0111 =
// 7 and the signed minimum 1000 = -8, so the sign bit is steered opposite to the others.
TEST(BvEngines, BitByBitPreferencesFollowTheGoalValue) {
  struct Case {
    bool maximize;
    bool is_signed;
    std::vector<bool> values;  // most significant first
  };
  const Case cases[] = {
      {true, false, {true, true, true, true}},
      {false, false, {false, false, false, false}},
      {true, true, {false, true, true, true}},
      {false, true, {true, false, false, false}},
  };
  for (const Case& c : cases) {
    BvEnv e(obvbs);
    OptSearch* s = c.maximize ? e.f.env->make_maximize(e.var("x", 4), "", c.is_signed)
                              : e.f.env->make_minimize(e.var("x", 4), "", c.is_signed);
    // This objective is created but not asserted, so check() below solves a plain problem and the
    // engine's initialisation is tested on its own.
    std::unique_ptr<OptSearch, opttest::SearchRelease> keep(s);
    zelk::opt::OBVBSEngine engine(e.f.ctx);
    std::vector<const Term_*> attractors;
    std::vector<bool> values;
    EXPECT_EQ(engine.do_init_search(static_cast<const BvObjective*>(s->get_objective()),
                                    attractors, values),
              4u);
    EXPECT_EQ(values, c.values);
    ASSERT_EQ(attractors.size(), 4u);
    // Each attractor is the bit it stands for.
    ASSERT_EQ(e.f.env->check(), 1);
    opttest::expect_model_satisfies_assertions(*e.f.env);
    zelk::ModelStore* m = e.f.env->build_model_store(false);
    const long x = e.value(m, s->get_objective()->get_term());
    for (std::size_t k = 0; k < 4; ++k) {
      // Index 0 is the most significant bit, hence the shift by 3 - k. For x = 9 = 1001 the
      // attractors at 0 and 3 must be true and the two between them false.
      const bool bit = ((x >> (3 - k)) & 1) != 0;
      EXPECT_EQ(m->get_value(attractors[k]) == e.f.tm->true_term, bit) << k;
    }
    // The store comes from build_model_store() and is not held by a smart pointer, so the test
    // must release it, after its last read.
    zelk::ModelStore::release(m);
  }
}

TEST(BvEngines, UnsignedMaximumUnderABoundWhateverThePreferences) {
  // All four combinations of polarity and branch preference. They guide the SAT search and may
  // change how many models are seen on the way, but not the optimum.
  const bool options[][2] = {{true, false}, {false, true}, {false, false}, {true, true}};
  for (const auto& o : options) {
    for (int engine : {obvbs, obvwa, omt}) {
      BvEnv e(engine);
      e.f.env->get_config_record().theory.bv.opt_polarity = o[0];
      e.f.env->get_config_record().theory.bv.opt_branch_preference = o[1];
      const Term_* x = e.var("x", 4);
      e.f.env->assert_formula(e.f.tm->make_bv_ule(x, e.num(9, 4)));
      BvOptSearch* s = e.objective(x, true, false);
      const std::string what = "engine " + std::to_string(engine) + " polarity " +
                               std::to_string(o[0]) + " branching " + std::to_string(o[1]);
      ASSERT_EQ(e.f.env->check(), 1) << what;
      opttest::expect_model_satisfies_assertions(*e.f.env);
      EXPECT_EQ(s->get_state(), OptSearch::sat_optimal) << what;
      // 9 (bits 1, 0, 0, 1) is the last value stored; every value before
      // it was lower.
      const std::vector<QNumber>& h = s->get_history();
      ASSERT_FALSE(h.empty()) << what;
      EXPECT_EQ(h.back().to_str(), "9") << what;
      // Each stored solution must strictly improve on the one before. An engine that recorded
      // equal or worse models would still end at 9 but fail here.
      for (std::size_t i = 1; i < h.size(); ++i) EXPECT_TRUE(h[i - 1] < h[i]) << what;
      EXPECT_EQ(e.value(s->get_model(), x), 9) << what;
      // The engines may open backtrack points while they work, and the caller must get the depth
      // back as it was on entry, here 0.
      EXPECT_EQ(e.f.env->num_backtrack_points(), 0u) << what;
    }
  }
}

TEST(BvEngines, UnsatisfiableAssertionsAnswerZero) {
  for (int engine : {obvbs, obvwa, omt}) {
    BvEnv e(engine);
    const Term_* x = e.var("x", 6);
    // x < 3 and 4 < x contradict each other, so no engine finds a first model. The result must be
    // 0 with state unsat, and the backtrack depth must still be restored.
    e.f.env->assert_formula(e.f.tm->make_bv_ult(x, e.num(3, 6)));
    e.f.env->assert_formula(e.f.tm->make_bv_ult(e.num(4, 6), x));
    BvOptSearch* s = e.objective(x, false, true);
    EXPECT_EQ(e.f.env->check(), 0) << engine;
    EXPECT_EQ(s->get_state(), OptSearch::unsat) << engine;
    EXPECT_EQ(e.f.env->num_backtrack_points(), 0u) << engine;
  }
}

TEST(BvEngines, BothSolversSteerTheObjectiveBits) {
  struct Case {
    int mode;
    bool polarity, branching, signed_max, la_search, lazy;
  };
  const Case cases[] = {
      {0, true, true, false, false, false},  {1, true, true, false, false, false},
      {2, true, true, true, false, false},   {0, true, false, true, false, false},
      {0, false, true, false, false, false}, {0, false, false, false, false, false},
      {0, true, true, false, true, false},   {0, true, true, true, false, true},
      {1, true, false, false, false, true},  {0, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    BvEnv e(obvbs);
    zelk::Configuration& cfg = e.f.env->get_config_record();
    cfg.theory.bv.bit_blast_mode = c.mode;
    cfg.theory.bv.opt_polarity = c.polarity;
    cfg.theory.bv.opt_branch_preference = c.branching;
    cfg.theory.bv.eager = !c.lazy;
    // The environment's own record is built from the configuration: the
    // mode must be in it before the solvers are.
    e.f.env = std::make_unique<zelk::opt::OptEnvironment>(&cfg, false);
    // The fixture's shortcuts still point into the environment just replaced, so they are set
    // again before any term is built.
    e.f.tm = e.f.env->get_term_manager();
    e.f.ctx = e.f.env.get();
    const Term_* x = e.var("x", 6);
    e.f.env->assert_formula(e.f.tm->make_bv_ule(x, e.num(40, 6)));
    // The check makes the solver bit-blast x. The clausifier can then supply its bits, which the
    // assertions below rely on.
    ASSERT_EQ(e.f.env->check(), 1);
    opttest::expect_model_satisfies_assertions(*e.f.env);
    // An Int objective has no bits to steer. The facade must still accept it and leave both
    // polarities and the branching list alone.
    OptSearch* s = c.la_search ? static_cast<OptSearch*>(e.f.search(e.f.var("n", true), true))
                               : e.f.env->make_maximize(x, "", c.signed_max);
    std::unique_ptr<OptSearch, opttest::SearchRelease> keep(s);
    auto* facade = dynamic_cast<zelk::TheoryFacade*>(
        e.f.env->get_theory_manager()->solver(zelk::TheoryManager::BV));
    ASSERT_NE(facade, nullptr);
    zelk::bv::WordClausifierInterface* clausifier = nullptr;
    zelk::DpllSolver* dpll = nullptr;
    // The lazy solver decides bits in a SAT engine of its own, while the eager one shares the
    // environment's. The preferences have to be read from the engine that really holds the
    // variables.
    if (c.lazy) {
      auto* lazy = dynamic_cast<zelk::bv::lazy::LazyBVSolverInterface*>(facade->engine());
      ASSERT_NE(lazy, nullptr);
      clausifier = lazy->clausifier();
      dpll = &lazy->engine();
    } else {
      auto* eager = dynamic_cast<zelk::bv::eager::EagerBVSolverInterface*>(facade->engine());
      ASSERT_NE(eager, nullptr);
      clausifier = eager->clausifier();
      dpll = e.f.env->get_dpll();
    }
    zelk::bv::BvLitList bits;
    ASSERT_TRUE(clausifier->get_bits(x, bits));
    // Clears earlier entries so that the list compared at the end holds just what this objective
    // adds. The polarities are recorded next, as the reference for cases where nothing may change.
    dpll->clear_preferred_for_branching();
    std::vector<zelk::lbool> before;
    for (int v = 0; v < dpll->num_vars(); ++v) before.push_back(dpll->get_polarity(v));
    EXPECT_TRUE(facade->optimization_set(s));
    const bool acts = !c.la_search && (c.polarity || c.branching);
    std::vector<int> expected_list;
    // The bits are stored least significant first, so walking backwards yields the branching
    // order, most significant first. Constant and undefined bits have no variable to steer and are
    // skipped.
    for (std::size_t i = bits.size(); i-- > 0;) {
      if (bits[i].is_const() || bits[i] == zelk::bv::l_undef) continue;
      const int v = bits[i].var();
      // Unsigned maximum: every bit 1; signed maximum: the sign bit 0.
      const bool want = !(c.signed_max && i + 1 == bits.size());
      // A bit may be represented by a negated literal, and then its variable must take the
      // opposite value: a wanted 1 on a negated literal needs the variable false.
      const bool var_value = want != bits[i].negated();
      if (acts && c.polarity) {
        EXPECT_EQ(dpll->get_polarity(v), var_value ? zelk::l_True : zelk::l_False) << i;
        // The phase has the inverse coding of the truth value: 0 for true and 1 for false.
        EXPECT_EQ(dpll->get_phase(v), var_value ? 0 : 1) << i;
      } else {
        EXPECT_EQ(dpll->get_polarity(v), before[static_cast<std::size_t>(v)]) << i;
      }
      if (acts && c.branching) expected_list.push_back(v);
    }
    // Most significant first.
    EXPECT_EQ(dpll->preferred_for_branching(), expected_list) << c.mode;
    // Guards against an empty comparison: when branching is steered, at least one bit must have
    // had a variable.
    EXPECT_EQ(expected_list.empty(), !(acts && c.branching)) << c.mode;
  }
}

// Stops the solver at its first poll once armed.
struct Stop : zelk::TerminationTest {
  bool armed = false;
  void operator()() const override {
    if (armed) throw terminated("stop");
  }
};

TEST(BvEngines, LeftByATerminationTheStateIsRestored) {
  for (int engine : {obvbs, obvwa}) {
    BvEnv e(engine);
    zelk::Configuration& c = e.f.env->get_config_record();
    c.dpll.opt_strategy = OptSearch::strategy_ada;
    const Term_* x = e.var("x", 8);
    const Term_* y = e.var("y", 8);
    e.f.env->assert_formula(e.f.tm->make_bv_ule(e.f.tm->make_bv_add(x, y), e.num(200, 8)));
    // Opens one level before the check, so the expected depth afterwards is 1. An engine that
    // popped too much would show up as well as one that popped too little.
    e.f.env->push_backtrack_point();
    BvOptSearch* s = e.objective(e.f.tm->make_bv_mul(x, y), true, false);
    (void)s;
    Stop stop;
    stop.armed = true;
    e.f.env->set_termination_test(&stop);
    EXPECT_THROW(e.f.env->check(), zelk::TerminationTest::terminated) << engine;
    // The configured strategy must read the same after the exception as before it, whatever the
    // engine did with it while running.
    EXPECT_EQ(c.dpll.opt_strategy, OptSearch::strategy_ada) << engine;
    EXPECT_EQ(e.f.env->num_backtrack_points(), 1u) << engine;
    // The test object dies at the end of this iteration, before the environment does, so the
    // environment must drop its pointer first.
    e.f.env->set_termination_test(nullptr);
  }
}

// Stops the solver at its n-th poll.
struct StopAt : zelk::TerminationTest {
  // Mutable because the polling operator is const and still has to count. The count is raised
  // before the comparison, so `at` = 1 stops at the first poll.
  mutable int calls = 0;
  int at = 0;
  void operator()() const override {
    if (++calls == at) throw terminated("stop");
  }
};

TEST(BvEngines, BitByBitStoppedAnywhereLeavesItsEntryDepth) {
  int stopped = 0;
  int models = 0;
  // Moves the stop one poll later each time, so the exit is tried at successive points of the run.
  // The loop ends at the first run that finishes before its stop.
  for (int at = 1; at < 400; ++at) {
    // A fresh environment for each stop, so no learnt clause or model from an earlier run shifts
    // the polls.
    BvEnv e(obvbs);
    const Term_* x = e.var("x", 12);
    const Term_* y = e.var("y", 12);
    e.f.env->assert_formula(e.f.tm->make_bv_ule(e.f.tm->make_bv_add(x, y), e.num(3000, 12)));
    e.f.env->assert_formula(e.f.tm->make_bv_ule(x, e.num(2000, 12)));
    e.f.env->assert_formula(e.f.tm->make_bv_ule(y, e.num(2000, 12)));
    e.f.env->push_backtrack_point();
    BvOptSearch* s = e.objective(e.f.tm->make_bv_mul(x, y), true, false);
    StopAt stop;
    stop.at = at;
    e.f.env->set_termination_test(&stop);
    bool thrown = false;
    bool terminated = false;
    try {
      e.f.env->check();
    } catch (const zelk::TerminationTest::terminated&) {
      thrown = terminated = true;
    } catch (const zelk::Exception&) {
      // A stop inside the bit-blasting of an atom reaches the engine as
      // that atom's refusal: the engine's exit is the same.
      thrown = true;
    }
    e.f.env->set_termination_test(nullptr);
    if (!thrown) break;
    ++stopped;
    EXPECT_EQ(e.f.env->num_backtrack_points(), 1u) << at;
    // The stored model is compared after a genuine termination with a solution in hand; the
    // refusal path is held to the backtrack depth alone.
    if (!terminated || !s->has_solution()) continue;
    // The environment's model is the best one found before the stop.
    zelk::ModelStore* m = e.f.env->get_model_store();
    ASSERT_NE(m, nullptr) << at;
    const long vx = e.value(m, x);
    const long vy = e.value(m, y);
    // Both factors are at most 2000, so the product is at most 4000000 and fits a long. Reducing
    // it modulo 4096 = 2^12 matches multiplication at width 12.
    EXPECT_EQ(QNumber((vx * vy) % 4096), s->get_optimum()) << at;
    ++models;
  }
  EXPECT_GT(stopped, 2);
  // How many stops land after a first model depends on where the solver
  // polls; none is required.
  (void)models;
}

// ---- Seeded objectives against enumeration ------------------------------------

struct Problem {
  // The constraints are a * x + y <= b, (x xor y) >= k and x != k, with the sum wrapped to `width`
  // bits. `bound_signed` chooses the comparison with b and is independent of `is_signed`, which
  // chooses the order of the objective.
  unsigned long width;
  long a, b, k;
  int shape;  // 0: x, 1: x + y, 2: x - y, 3: x * y
  bool maximize, is_signed, bound_signed;
};

// The C++ remainder takes the sign of the dividend, so a second reduction is needed: at width 4,
// -3 % 16 is -3, then -3 + 16 = 13, the two's complement pattern of -3.
long wrap(long v, unsigned long w) {
  const long m = 1L << w;
  return ((v % m) + m) % m;
}

// Expects a value already in 0 .. 2^w - 1. At width 4 the upper half is shifted down by 16: 13
// becomes -3 and 7 stays 7.
long as_signed(long v, unsigned long w) { return v >= (1L << (w - 1)) ? v - (1L << w) : v; }

// Returns the raw unsigned pattern. The caller applies as_signed() when the objective is signed,
// both for the enumeration and for the model's value.
long objective_of(const Problem& p, long x, long y) {
  switch (p.shape) {
    case 1:
      return wrap(x + y, p.width);
    case 2:
      return wrap(x - y, p.width);
    case 3:
      return wrap(x * y, p.width);
    default:
      return x;
  }
}

bool holds(const Problem& p, long x, long y) {
  const unsigned long w = p.width;
  const long lhs = wrap(p.a * x + y, w);
  // The order changes the outcome: at width 4 with lhs = 13 and b = 2, the unsigned test fails,
  // while the signed one compares -3 with 2 and holds.
  const bool first = p.bound_signed ? as_signed(lhs, w) <= as_signed(p.b, w) : lhs <= p.b;
  return first && (x ^ y) >= p.k && x != p.k;
}

const Term_* objective_term(BvEnv& e, const Problem& p, const Term_* x, const Term_* y) {
  switch (p.shape) {
    case 1:
      return e.f.tm->make_bv_add(x, y);
    case 2:
      return e.f.tm->make_bv_sub(x, y);
    case 3:
      return e.f.tm->make_bv_mul(x, y);
    default:
      return x;
  }
}

TEST(BvEngines, SeededOptimaEqualEnumeration) {
  int solved = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    Problem p;
    // Widths are 4 to 8, so the enumeration visits at most 256 * 256 = 65536 pairs per seed.
    p.width = 4 + rng() % 5;
    const long top = 1L << p.width;
    p.a = static_cast<long>(rng() % top);
    p.b = static_cast<long>(rng() % top);
    p.k = static_cast<long>(rng() % (top / 2));
    p.shape = static_cast<int>(rng() % 4);
    p.maximize = rng() % 2 == 0;
    p.is_signed = rng() % 2 == 0;
    p.bound_signed = rng() % 2 == 0;
    bool any = false;
    long best = 0;
    for (long x = 0; x < top; ++x) {
      for (long y = 0; y < top; ++y) {
        if (!holds(p, x, y)) continue;
        long v = objective_of(p, x, y);
        if (p.is_signed) v = as_signed(v, p.width);
        if (!any || (p.maximize ? best < v : v < best)) best = v;
        any = true;
      }
    }
    // Every engine with the eager solver, and the lazy solver (its own SAT
    // engine steered by the objective) on every other seed.
    for (int run = 0; run < 6; ++run) {
      const bool lazy = run >= 3;
      const int engine = run % 3;
      if (lazy && seed % 2 == 0) continue;
      BvEnv e(engine);
      e.f.env->get_config_record().theory.bv.eager = !lazy;
      const unsigned long w = p.width;
      const Term_* x = e.var("x", w);
      const Term_* y = e.var("y", w);
      zelk::TermManager* tm = e.f.tm;
      // These terms must state the same constraints as holds(); a change to one without the other
      // would show as a false mismatch.
      const Term_* lhs = tm->make_bv_add(tm->make_bv_mul(e.num(p.a, w), x), y);
      const Term_* first =
          p.bound_signed ? tm->make_bv_sle(lhs, e.num(p.b, w)) : tm->make_bv_ule(lhs, e.num(p.b, w));
      e.f.env->assert_formula(first);
      e.f.env->assert_formula(tm->make_bv_ule(e.num(p.k, w), tm->make_bv_xor(x, y)));
      e.f.env->assert_formula(tm->make_not(tm->make_equal(x, e.num(p.k, w))));
      BvOptSearch* s = e.objective(objective_term(e, p, x, y), p.maximize, p.is_signed);
      const std::string what = "seed " + std::to_string(seed) + " engine " + std::to_string(engine) +
                               (lazy ? " lazy" : " eager");
      const int r = e.f.env->check();
      if (!any) {
        EXPECT_EQ(r, 0) << what;
        continue;
      }
      ASSERT_EQ(r, 1) << what;
      opttest::expect_model_satisfies_assertions(*e.f.env);
      EXPECT_EQ(s->get_state(), OptSearch::sat_optimal) << what;
      EXPECT_EQ(s->get_optimum().to_str(), std::to_string(best)) << what;
      // The best model attains the optimum and satisfies the constraints.
      zelk::ModelStore* m = s->get_model();
      ASSERT_NE(m, nullptr) << what;
      // The variables are read unsigned because holds() and objective_of() work on patterns; the
      // signed reading is applied to the objective afterwards.
      const long mx = e.value(m, x);
      const long my = e.value(m, y);
      EXPECT_TRUE(holds(p, mx, my)) << what;
      long v = objective_of(p, mx, my);
      if (p.is_signed) v = as_signed(v, w);
      EXPECT_EQ(v, best) << what;
      ++solved;
    }
  }
  // Most seeds have solutions: the comparison is not vacuous.
  EXPECT_GT(solved, 100);
}

}  // namespace bvengines
}  // namespace
