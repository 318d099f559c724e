// The arithmetic objective search: its pivot rule, value texts and terms,
// its statistics and state machine, and whole searches over small problems
// whose optima are checked against brute force.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/solver/opt/opt_test_support.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/base/delta_number.hpp"
#include "solver/objectives/opt_search_stats.hpp"
#include "solver/theory/model_store.hpp"

namespace {

using opttest::OptFixture;
using zelk::QNumber;
using zelk::Term_;
using zelk::la::DNumber;
using zelk::opt::LaOptSearch;
using zelk::opt::OptSearch;

using SearchPtr = opttest::LaSearchPtr;

// An exact rational with no infinitesimal part. A DNumber is a pair r + k * δ with δ a positive
// infinitesimal, so dn(7) is above 7 - δ and below 7 + δ.
DNumber dn(long r) { return DNumber(QNumber(r), 0); }
// Bound as references, not copied: a copy made during static initialisation could read DNumber's
// constants before they are constructed.
const DNumber& kMinus = DNumber::minus_inf;
const DNumber& kPlus = DNumber::plus_inf;

// A null or non-numeral term yields a marker text, so a wrong term shows up as a readable mismatch
// and not as a crash.
std::string text_of(OptFixture& f, const Term_* t) {
  QNumber q;
  if (t == nullptr || !f.tm->is_number(t->get_symbol(), &q)) return "<not a numeral>";
  return q.to_str();
}

TEST(LaOptSearchPivot, RuleOverBoundsPositionAndSort) {
  struct Case {
    bool is_int;
    bool maximize;
    QNumber position;
    DNumber lower, upper;
    bool possible;
    std::string pivot;  // the pivot's rational part when possible
  };
  const QNumber half(1, 2);
  const QNumber quarter(1, 4);
  // With both ends finite the position counts from the lower end when minimising and from the
  // upper end when maximising: a quarter of 0 .. 8 gives 2 or 6. With one end open, the pivot is 0
  // if that lies strictly inside, otherwise ten times the finite end, or -1 when that end is 0
  // itself. An Int midpoint is rounded towards the upper end when minimising and the lower when
  // maximising, so 1.5 becomes 2 or 1.
  const Case cases[] = {
      {false, true, quarter, dn(0), dn(8), true, "6"},
      {false, false, quarter, dn(0), dn(8), true, "2"},
      {false, false, half, kMinus, dn(-5), true, "-50"},
      {false, false, half, kMinus, dn(0), true, "-1"},
      {false, false, half, dn(3), kPlus, true, "30"},
      {false, false, half, dn(-2), kPlus, true, "0"},
      {false, false, half, kMinus, kPlus, true, "0"},
      {true, false, half, dn(0), dn(3), true, "2"},
      {true, true, half, dn(0), dn(3), true, "1"},
      {false, false, half, dn(0), dn(3), true, "3/2"},
      {false, true, half, dn(0), dn(3), true, "3/2"},
      {true, false, half, dn(4), dn(5), false, ""},
  };
  for (const Case& c : cases) {
    OptFixture f;
    f.config.dpll.opt_bin_pivot_position = c.position;
    // The position is written to the fixture's configuration and to the environment's record, both
    // before the search is created, so the case applies whichever of the two is read.
    f.env->get_config_record().dpll.opt_bin_pivot_position = c.position;
    SearchPtr s(f.search(f.var("x", c.is_int), c.maximize));
    s->set_bounds(c.lower, c.upper);
    const std::string what = c.lower.to_str() + " .. " + c.upper.to_str();
    ASSERT_EQ(s->compute_pivot(), c.possible) << what;
    if (c.possible) {
      EXPECT_EQ(s->get_pivot().rational().to_str(), c.pivot) << what;
      EXPECT_EQ(s->get_pivot().delta().sign(), 0) << what;
    } else {
      // A failed computation leaves +oo as the pivot. In the row 4 .. 5 no integer lies strictly
      // between the bounds: 4.5 would round up to 5, the upper bound itself.
      EXPECT_TRUE(s->get_pivot().is_plus_inf()) << what;
    }
  }
}

// With no solution yet, a minimisation reports optimum +oo and lower bound -oo. The error is then
// infinite as well and counts as unbounded.
TEST(LaOptSearchValues, TextsOfInfinitiesAndStrictValues) {
  OptFixture f;
  SearchPtr s(f.search(f.var("x", false), false));
  EXPECT_EQ(s->value_to_str(OptSearch::optimum), "oo");
  EXPECT_EQ(s->value_to_str(OptSearch::lower), "(- oo)");
  EXPECT_TRUE(s->value_is_unbounded(OptSearch::error));
  EXPECT_TRUE(s->value_is_plus_inf(OptSearch::error));
  EXPECT_FALSE(s->value_is_minus_inf(OptSearch::error));
  EXPECT_EQ(s->value_get_epsilon(OptSearch::optimum), 0);
  const std::string n = s->number_to_str(DNumber(QNumber(5, 2), 0));
  // Just the sign of the infinitesimal part is printed: 3 gives "epsilon" and -3 gives "(-
  // epsilon)", with no coefficient. The rational text is taken from the search itself, so the test
  // doesn't fix how 5/2 is written.
  EXPECT_EQ(s->number_to_str(DNumber(QNumber(5, 2), 3)), "(+ " + n + " epsilon)");
  EXPECT_EQ(s->number_to_str(DNumber(QNumber(5, 2), -3)), "(+ " + n + " (- epsilon))");
  try {
    s->value_to_str(4);
    ADD_FAILURE() << "code 4 accepted";
  } catch (const zelk::Exception& e) {
    EXPECT_EQ(e.get_msg(), "Unrecognized code value.");
  }
  EXPECT_THROW(s->value_to_term(4, nullptr, nullptr), zelk::Exception);
  EXPECT_EQ(s->log_additional_info(), "");
  s->set_nested(true);
  EXPECT_EQ(s->log_additional_info(), "[internal] ");
}

// Terms cannot hold infinities or infinitesimals. With no term supplied by the caller, an infinity
// becomes plus or minus 10^9 and δ becomes a small positive rational.
TEST(LaOptSearchValues, TermsWithoutAModelUseTheStandIns) {
  OptFixture f;
  SearchPtr s(f.search(f.var("x", false), false));
  EXPECT_EQ(text_of(f, s->value_to_term(OptSearch::lower, nullptr, nullptr)), "-1000000000");
  EXPECT_EQ(text_of(f, s->value_to_term(OptSearch::error, nullptr, nullptr)), "1000000000");
  // Upper bound 7 - δ: the model epsilon, scaled when the interval is
  // narrower than 1.
  s->set_bounds(dn(6), DNumber(QNumber(7), -1));
  EXPECT_EQ(text_of(f, s->value_to_term(OptSearch::upper, nullptr, nullptr)), "6999999/1000000");
  // Here the interval is 5 * 10^-8 wide, and 7 - 10^-6 would fall below its lower end. The epsilon
  // is multiplied by the width, giving 5 * 10^-14, so the term stays inside the interval.
  s->set_bounds(DNumber(QNumber(139999999, 20000000), 0), DNumber(QNumber(7), -1));
  EXPECT_EQ(text_of(f, s->value_to_term(OptSearch::upper, nullptr, nullptr)),
            QNumber(139999999999999L, 20000000000000L).to_str());
  // A caller's infinity term stands for the unbounded side.
  const Term_* inf = f.num(100);
  EXPECT_EQ(s->value_to_term(OptSearch::optimum, inf, nullptr), inf);
}

TEST(LaOptSearchCuts, ComparisonsWithATermBySide) {
  OptFixture f;
  const Term_* c = f.var("c", false);
  const Term_* t = f.var("t", false);
  zelk::TermManager& tm = *f.tm;
  // A strict comparison is the negation of the opposite non-strict one: c < t is written not (t <=
  // c). Two atoms thus give all four cuts, and "better" and "not better" are exact complements.
  // The expectations compare term pointers, so the form matters as well as the meaning.
  const Term_* t_le_c = tm.make_leq(t, c);
  const Term_* c_le_t = tm.make_leq(c, t);
  struct Case {
    bool maximize;
    const Term_* better;
    const Term_* not_better;
    const Term_* worse;
    const Term_* not_worse;
  };
  const Case cases[] = {
      {false, tm.make_not(t_le_c), t_le_c, tm.make_not(c_le_t), c_le_t},
      {true, tm.make_not(c_le_t), c_le_t, tm.make_not(t_le_c), t_le_c},
  };
  for (const Case& k : cases) {
    SearchPtr s(f.search(c, k.maximize));
    EXPECT_EQ(s->make_better_than(t), k.better) << k.maximize;
    EXPECT_EQ(s->make_not_better_than(t), k.not_better) << k.maximize;
    EXPECT_EQ(s->make_worse_than(t), k.worse) << k.maximize;
    EXPECT_EQ(s->make_not_worse_than(t), k.not_worse) << k.maximize;
    EXPECT_EQ(s->make_equal(t), tm.make_equal(t, c));
  }
}

// Before search_start() the search reports that it should start but not that it should continue,
// and the linear step has no literal to offer. The outcome line still prints the whole range, as
// no bound has been found.
TEST(LaOptSearchTexts, OutcomeLineOfASearchThatNeverStarted) {
  OptFixture f;
  SearchPtr s(f.search(f.var("x", true), false));
  EXPECT_EQ(s->to_str(), " (x unknown), range: [ (- oo), oo ]\n");
  EXPECT_EQ(s->label(), "x");
  EXPECT_TRUE(s->search_should_start());
  EXPECT_FALSE(s->search_should_continue());
  EXPECT_FALSE(s->search_was_sat());
  EXPECT_EQ(s->search_get_linear_step_lit(false), zelk::dpll::lit_Undef);
}

TEST(OptSearchStats, CountersAndTimes) {
  zelk::opt::OptSearchStats st;
  st.reset(nullptr);
  // A search that ends with no satisfiable step has no time to a first solution and none spent
  // improving one, so the elapsed time counts as certification.
  st.search_start();
  st.search_end();
  EXPECT_EQ(st.get_time_sat(), 0.0);
  EXPECT_EQ(st.get_time_optimization(), 0.0);
  EXPECT_GE(st.get_time_certification(), 0.0);
  st.linear_step();
  st.linear_step_sat();
  st.linear_step();
  st.linear_step_sat();
  st.binary_step();
  st.binary_step_sat();
  // Two linear steps and one binary step, each satisfiable, make three steps in both totals.
  EXPECT_EQ(st.get_sat_search_steps(), 3u);
  EXPECT_EQ(st.get_search_steps(), 3u);
  EXPECT_EQ(st.get_bin_search_steps(), 1u);
  EXPECT_TRUE(st.has_sat_binary_step());
  // The argument is in bytes: 1048576 = 2^20 reads back as 1 MB.
  st.set_memory(1048576);
  EXPECT_EQ(st.get_mb_memory(), 1.0);
}

TEST(LaOptSearchSteps, StatesThroughUnsatAndSatSteps) {
  OptFixture f;
  const Term_* x = f.var("x", true);
  SearchPtr s(f.search(x, false));
  s->search_start();
  s->search_step_start(OptSearch::linear);
  // An unsatisfiable step with no solution stored means the problem itself has none. The same call
  // at the end of this test, after a solution, proves that solution optimal.
  s->search_step_unsat();
  EXPECT_EQ(s->get_state(), OptSearch::unsat);
  EXPECT_EQ(s->to_str(), " (x unsat)\n");

  // Candidates out of the interval are refused; one inside is taken.
  f.env->assert_formula(f.tm->make_equal(x, f.num(4)));
  // Gives the environment a model with x = 4 before the search is offered candidates. The reset
  // then clears the unsat state, and the start calls have to be repeated.
  ASSERT_EQ(f.env->check(), 1);
  opttest::expect_model_satisfies_assertions(*f.env);
  s->reset();
  s->search_start();
  s->search_step_start(OptSearch::linear);
  // With the interval 0 .. 4, the candidate 4 brings no improvement on the upper bound and -1 lies
  // below the lower one, so both are refused. Once the bounds are opened, the same 4 is accepted.
  s->set_bounds(dn(0), dn(4));
  s->candidate_optimum_store(f.num(4));
  EXPECT_FALSE(s->search_step_sat(true));
  EXPECT_FALSE(s->candidate_optimum_valid());
  s->candidate_optimum_store(f.num(-1));
  EXPECT_FALSE(s->search_step_sat(true));
  s->set_bounds(kMinus, kPlus);
  s->candidate_optimum_store(f.num(4));
  EXPECT_TRUE(s->search_step_sat(true));
  EXPECT_EQ(s->get_state(), OptSearch::sat_partial);
  EXPECT_EQ(s->get_upper(), dn(4));
  EXPECT_EQ(s->to_str(), " (x 4), partial search, range: [ (- oo), 4 ]\n");
  s->search_step_start(OptSearch::linear);
  s->search_step_unsat();
  EXPECT_EQ(s->get_state(), OptSearch::sat_optimal);
  EXPECT_EQ(s->to_str(), " (x 4)\n");
}

TEST(LaOptSearchSteps, StrictOptimumRealisedWithinTheModelEpsilon) {
  OptFixture f;
  const Term_* x = f.var("x", false);
  // The model holds x = 3.0000005 or 3.01; the optimum offered is 3 + δ.
  struct Case {
    QNumber model;
    bool realised;
  };
  // 3.0000005 exceeds 3 by 5 * 10^-7, within the model epsilon of 10^-6, so the model counts as
  // attaining 3 + δ. 3.01 is too far away, and the upper bound stays at +oo until a better model
  // is found.
  for (const Case& c : {Case{QNumber(30000005, 10000000), true}, Case{QNumber(301, 100), false}}) {
    // The equation for x must be withdrawn after each case, or the second value would contradict
    // the first.
    f.env->push_backtrack_point();
    f.env->assert_formula(f.tm->make_equal(x, f.tm->make_number(c.model)));
    ASSERT_EQ(f.env->check(), 1);
    opttest::expect_model_satisfies_assertions(*f.env);
    SearchPtr s(f.search(x, false));
    s->search_start();
    s->search_step_start(OptSearch::linear);
    DNumber v(QNumber(3), 1);
    s->candidate_optimum_store(v, LaOptSearch::la_optimum);
    s->search_step_sat(true);
    EXPECT_EQ(text_of(f, s->get_model()->get_value(x)), c.model.to_str());
    // A realised optimum closes the upper bound on it at once.
    EXPECT_EQ(s->get_upper().is_plus_inf(), !c.realised) << c.model.to_str();
    if (!c.realised) {
      // The next cut asks for cost <= 3 + 10^-6.
      const Term_* cut = s->search_get_linear_step_term(false);
      EXPECT_EQ(cut, f.tm->make_leq(x, f.tm->make_number(QNumber(3000001, 1000000))));
    }
    f.env->pop_backtrack_point();
  }
}

TEST(LaOptSearchSteps, SourcesOfCandidates) {
  OptFixture f;
  SearchPtr s(f.search(f.var("x", false), false));
  DNumber inf = DNumber::plus_inf;
  DNumber five = dn(5);
  s->candidate_optimum_store(inf, LaOptSearch::la_optimum);
  s->candidate_optimum_store(five, LaOptSearch::la_model);
  // The model's value 5 does not displace an optimum the theory has already reported, even an
  // infinite one. A second theory optimum does replace it, and a generic candidate takes the
  // candidate's place while clearing the theory optimum back to +oo.
  EXPECT_TRUE(s->get_candidate().is_plus_inf());
  EXPECT_TRUE(s->candidate_optimum_valid());
  s->candidate_optimum_store(five, LaOptSearch::la_optimum);
  EXPECT_EQ(s->get_candidate(), five);
  EXPECT_EQ(s->get_uflira_optimum(), five);
  s->candidate_optimum_store(five, LaOptSearch::generic);
  EXPECT_TRUE(s->get_uflira_optimum().is_plus_inf());
  // With strategy lin, a theory optimum differing from the search's own
  // makes the next step binary with the pivot there.
  f.env->get_config_record().dpll.opt_strategy = OptSearch::strategy_lin;
  // The strategy was changed in the record after the search was created, so the search is reset
  // before the new candidate is stored.
  s->reset();
  DNumber seven = dn(7);
  s->candidate_optimum_store(seven, LaOptSearch::la_optimum);
  s->set_bounds(dn(1), kPlus);
  EXPECT_EQ(s->search_propose_next_step(), OptSearch::binary);
  EXPECT_EQ(s->get_pivot(), seven);
}

// Random bounded problems over two or three Int or Real variables: every
// strategy finds the optimum that brute force (Int) or the vertices of the
// box (Real, whose objective is linear over a box cut by one half-plane
// here) give, and the search's model attains it.
TEST(LaOptSearchRuns, OptimaOfRandomBoxedProblemsMatchBruteForce) {
  // The engine has a fixed seed, but the standard leaves the algorithm of uniform_int_distribution
  // open, so another standard library may produce other problems from it.
  std::mt19937 rng(51);
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_int_distribution<int> bound(0, 4);
  for (int round = 0; round < 24; ++round) {
    // The strategy changes each round and the direction every third, so the six combinations
    // repeat every six rounds and each gets four of the 24.
    const int strategy = round % 3;
    const bool maximize = (round / 3) % 2 == 1;
    OptFixture f;
    f.env->get_config_record().dpll.opt_strategy = strategy;
    const Term_* x = f.var("x", true);
    const Term_* y = f.var("y", true);
    const int cx = coef(rng), cy = coef(rng), ca = coef(rng), cb = coef(rng);
    // The limit lies in 2 .. 6, so x = y = 0 satisfies the half-plane and each problem has a
    // solution.
    const int lim = bound(rng) + 2;
    // 0 <= x, y <= 5 and ca*x + cb*y <= lim
    for (const Term_* v : {x, y}) {
      f.env->assert_formula(f.tm->make_leq(f.num(0), v));
      f.env->assert_formula(f.tm->make_leq(v, f.num(5)));
    }
    auto lin = [&](int a, const Term_* u, int b, const Term_* w) {
      return f.tm->make_plus(f.tm->make_times(f.num(a), u), f.tm->make_times(f.num(b), w));
    };
    f.env->assert_formula(f.tm->make_leq(lin(ca, x, cb, y), f.num(lim)));
    const Term_* cost = f.var("cost", true);
    f.env->assert_formula(f.tm->make_equal(cost, lin(cx, x, cy, y)));
    // The objective is at most 3 * 5 + 3 * 5 = 30 in magnitude, so plus or minus 1000 serves as a
    // start value that the first feasible point replaces.
    long best = maximize ? -1000 : 1000;
    for (int a = 0; a <= 5; ++a) {
      for (int b = 0; b <= 5; ++b) {
        if (ca * a + cb * b > lim) continue;
        const long v = cx * a + cy * b;
        best = maximize ? std::max(best, v) : std::min(best, v);
      }
    }
    SearchPtr s(f.search(cost, maximize));
    opttest::drive(*f.env, *s);
    ASSERT_EQ(s->get_state(), OptSearch::sat_optimal) << round;
    EXPECT_EQ(s->get_optimum(), dn(best)) << round;
    EXPECT_EQ(text_of(f, s->value_to_term(OptSearch::optimum, nullptr, nullptr)),
              QNumber(best).to_str())
        << round;
    EXPECT_EQ(text_of(f, s->get_model()->get_value(cost)), QNumber(best).to_str()) << round;
    // Satisfiable steps are either linear or binary, so the two counters must add up to the total
    // whichever strategy ran.
    EXPECT_EQ(s->get_stats().get_sat_search_steps(),
              s->get_stats().get_sat_lin_search_steps() + s->get_stats().get_sat_bin_search_steps());
  }
}

}  // namespace
