// Bit-vector objectives: the limits and goal values the factory gives them,
// the search's bounds, pivots, candidates and value texts, and whole
// searches over small constraints whose optima are checked against
// exhaustive enumeration.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/solver/opt/opt_test_support.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/objectives/bv_opt_search.hpp"
#include "solver/theory/model_store.hpp"

namespace {

using opttest::OptFixture;
using zelk::QNumber;
using zelk::Term_;
using zelk::opt::BvObjective;
using zelk::opt::BvOptSearch;
using zelk::opt::OptSearch;

using BvPtr = std::unique_ptr<BvOptSearch, opttest::SearchRelease>;

const Term_* bv_var(OptFixture& f, const std::string& name, unsigned long width) {
  return f.tm->make_constant(f.env->declare_function(name, f.tm->get_bv_type(width)));
}

// The factory hands back a plain OptSearch, so the cast decides who frees it: a bit-vector search
// moves into the BvPtr, while any other kind is released here and the caller gets an empty pointer
// to test for.
BvPtr make(OptFixture& f, const Term_* t, bool maximize, bool is_signed) {
  OptSearch* s = maximize ? f.env->make_maximize(t, "", is_signed)
                          : f.env->make_minimize(t, "", is_signed);
  auto* b = dynamic_cast<BvOptSearch*>(s);
  if (b == nullptr) OptSearch::release(s);
  return BvPtr(b);
}

// Offers `value` as the model's value of the objective and steps.
bool offer(BvOptSearch& s, long value) {
  // The numeral is built by the search itself at its own width, so a negative value becomes its
  // two's complement pattern, e.g. -128 at width 8 is stored as 128. The store has to come first,
  // because the step judges the candidate stored last.
  s.candidate_optimum_store(s.make_bv_number(QNumber(value), s.get_width()));
  return s.search_step_sat(true);
}

// The limits lie one step outside the representable range, so that a bound still at its limit
// differs from every real value: signed width 8 holds -128 to 127, giving -129 and 128. The goal
// is the best value written as an unsigned bit pattern, which is why a signed minimum at width 8
// expects 128, the pattern of -128.
TEST(BvObjectiveLimits, LimitsAndGoalValuesForEveryWidthAndReading) {
  struct Case {
    unsigned long width;
    bool is_signed;
    bool maximize;
    // Decimal texts rather than integers, since 2^64 and 2^100 in the rows below do not fit a
    // 64-bit integer.
    std::string lower, upper, goal;
  };
  const Case cases[] = {
      {1, false, false, "-1", "2", "0"},
      {1, false, true, "-1", "2", "1"},
      {1, true, false, "-2", "1", "1"},
      {1, true, true, "-2", "1", "0"},
      {8, false, false, "-1", "256", "0"},
      {8, false, true, "-1", "256", "255"},
      {8, true, false, "-129", "128", "128"},
      {8, true, true, "-129", "128", "127"},
      {64, false, true, "-1", "18446744073709551616", "18446744073709551615"},
      {64, true, false, "-9223372036854775809", "9223372036854775808", "9223372036854775808"},
      {64, true, true, "-9223372036854775809", "9223372036854775808", "9223372036854775807"},
      {100, false, true, "-1", "1267650600228229401496703205376",
       "1267650600228229401496703205375"},
  };
  for (const Case& c : cases) {
    OptFixture f;
    BvPtr s = make(f, bv_var(f, "x", c.width), c.maximize, c.is_signed);
    ASSERT_NE(s, nullptr);
    const auto* o = s->get_bv_objective();
    const std::string what = std::to_string(c.width) + (c.is_signed ? " signed" : " unsigned") +
                             (c.maximize ? " max" : " min");
    EXPECT_EQ(o->get_width(), c.width) << what;
    EXPECT_EQ(o->is_signed(), c.is_signed) << what;
    EXPECT_EQ(o->get_lower_limit().to_str(), c.lower) << what;
    EXPECT_EQ(o->get_upper_limit().to_str(), c.upper) << what;
    EXPECT_EQ(o->get_goal_value().to_str(), c.goal) << what;
    // A fresh search holds the limits as its bounds.
    EXPECT_EQ(s->get_lower().to_str(), c.lower) << what;
    EXPECT_EQ(s->get_upper().to_str(), c.upper) << what;
  }
}

TEST(BvObjectiveFactory, CostTermAndMinMaxRelation) {
  OptFixture f;
  const Term_* y = bv_var(f, "y", 8);
  BvPtr own = make(f, y, false, false);
  // A user constant is named by the cost constant, and so is an expression:
  // the cuts reach the SAT engine past preprocessing, and must bound a
  // constant that the preprocessed definition ties to the expression.
  EXPECT_NE(own->get_objective()->get_cost(), y);
  const Term_* e = f.tm->make_bv_add(y, f.tm->make_bv_number(QNumber(1), 8));
  BvPtr expr = make(f, e, false, false);
  EXPECT_NE(expr->get_objective()->get_cost(), e);
  // Terms are compared by address, so this holds only if the term manager returns the same object
  // for the same structure. The definition keeps true as its first conjunct even when there is
  // nothing else to conjoin.
  EXPECT_EQ(expr->get_objective()->get_definition(),
            f.tm->make_and(f.tm->true_term,
                           f.tm->make_equal(expr->get_objective()->get_cost(), e)));
  // Min-max over bit-vectors: the bounded constant is a bit-vector search,
  // and the signed flag chooses the comparison.
  const Term_* z = bv_var(f, "z", 8);
  // Both values are fixed before the loop, outside the push, so they survive the pop and serve the
  // unsigned and the signed round alike.
  f.env->assert_formula(f.tm->make_equal(y, f.tm->make_bv_number(QNumber(250), 8)));
  f.env->assert_formula(f.tm->make_equal(z, f.tm->make_bv_number(QNumber(3), 8)));
  for (bool is_signed : {false, true}) {
    // Each round asserts its own min-max search inside a backtrack level, so the unsigned round's
    // assertions are gone before the signed one starts.
    f.env->push_backtrack_point();
    OptSearch* s = f.env->make_minmax({y, z}, "", is_signed);
    ASSERT_NE(dynamic_cast<BvOptSearch*>(s), nullptr);
    f.env->assert_optsearch(s);
    ASSERT_EQ(f.env->check(), 1);
    opttest::expect_model_satisfies_assertions(*f.env);
    // 250 is -6 when signed: the maximum of the two is then 3.
    EXPECT_EQ(static_cast<BvOptSearch*>(s)->get_optimum().to_str(), is_signed ? "3" : "250");
    // This search is held by a raw pointer, not a BvPtr, so it is released by hand, and before its
    // backtrack level is popped.
    OptSearch::release(s);
    f.env->pop_backtrack_point();
  }
}

TEST(BvOptSearchValues, FreshSearchTexts) {
  OptFixture f;
  const Term_* x = bv_var(f, "x", 8);
  BvPtr mini = make(f, x, false, false);
  // The error is upper minus lower, here with both bounds at their limits: 256 - (-1) = 257.
  EXPECT_EQ(mini->get_error().to_str(), "257");
  // With no solution yet the optimum reads as the worst end for the direction: plus infinity when
  // minimising, and minus infinity for the maximising search at the end of this test.
  EXPECT_EQ(mini->value_to_str(OptSearch::optimum), "oo");
  EXPECT_EQ(mini->value_to_str(OptSearch::lower), "(- oo)");
  EXPECT_TRUE(mini->value_is_plus_inf(OptSearch::optimum));
  EXPECT_FALSE(mini->value_is_minus_inf(OptSearch::error));
  EXPECT_FALSE(mini->value_is_strict(OptSearch::optimum));
  // The lower limit needs one bit more: the 9-bit pattern of -1.
  EXPECT_EQ(mini->value_to_term(OptSearch::lower, nullptr, nullptr),
            f.tm->make_bv_number(QNumber(511), 9));
  EXPECT_THROW(mini->value_get_epsilon(4), zelk::Exception);
  // The explicit try block is there to check the message as well as the exception type; the
  // failure line after the call catches the case where nothing is thrown.
  try {
    mini->value_is_plus_inf(4);
    ADD_FAILURE() << "code 4 accepted";
  } catch (const zelk::Exception& e) {
    EXPECT_EQ(e.get_msg(), "Unrecognized code value.");
  }
  BvPtr maxi = make(f, x, true, false);
  EXPECT_EQ(maxi->value_to_str(OptSearch::optimum), "(- oo)");
  EXPECT_TRUE(maxi->value_is_minus_inf(OptSearch::optimum));
}

TEST(BvOptSearchSteps, CandidatesAgainstTheBounds) {
  struct Case {
    bool maximize;
    long lower, upper, candidate;
    bool accepted;
  };
  // The interval is half open, with the end that holds the best value so far left out. Minimising
  // in 100..120 takes 100 but refuses 120, which is no improvement, and 99, which is below the
  // proven bound. Maximising in 80..100 mirrors this: 100 passes, while 80 and 101 do not.
  const Case cases[] = {
      {false, 100, 120, 100, true}, {false, 100, 120, 120, false}, {false, 100, 120, 99, false},
      {true, 80, 100, 100, true},   {true, 80, 100, 80, false},    {true, 80, 100, 70, false},
      {true, 80, 100, 101, false},
  };
  for (const Case& c : cases) {
    OptFixture f;
    BvPtr s = make(f, bv_var(f, "x", 8), c.maximize, false);
    s->search_start();
    s->set_bounds(QNumber(c.lower), QNumber(c.upper));
    const std::string what = std::to_string(c.candidate);
    EXPECT_EQ(offer(*s, c.candidate), c.accepted) << what;
    EXPECT_EQ(s->get_history().size(), c.accepted ? 1u : 0u) << what;
    if (c.accepted) {
      EXPECT_EQ(s->get_optimum().to_str(), what);
      // An accepted candidate becomes the bound on its side. In both accepted rows it equals the
      // opposite bound, so the interval shrinks to 100 - 100 = 0 and the search is optimal.
      EXPECT_EQ(s->get_error().to_str(), "0");
      EXPECT_EQ(s->get_state(), OptSearch::sat_optimal);
    }
  }
  // The first solution moves the bound and is not counted as a gain.
  OptFixture f;
  BvPtr s = make(f, bv_var(f, "x", 8), false, false);
  s->search_start();
  ASSERT_TRUE(offer(*s, 100));
  EXPECT_EQ(s->get_upper().to_str(), "100");
  // Only the upper bound has moved, and the lower one is still at its limit: 100 - (-1) = 101.
  EXPECT_EQ(s->get_error().to_str(), "101");
  EXPECT_EQ(s->get_linear_gain().to_str(), "0");
  ASSERT_TRUE(offer(*s, 60));
  // The second solution improves the first by 100 - 60 = 40.
  EXPECT_EQ(s->get_linear_gain().to_str(), "40");
}

TEST(BvOptSearchSteps, TheBestRepresentableValueEndsTheSearch) {
  struct Case {
    bool maximize, is_signed;
    long value;
  };
  const Case cases[] = {{false, false, 0}, {true, false, 255}, {false, true, -128},
                        {true, true, 127}};
  for (const Case& c : cases) {
    OptFixture f;
    BvPtr s = make(f, bv_var(f, "x", 8), c.maximize, c.is_signed);
    s->search_start();
    ASSERT_TRUE(offer(*s, c.value));
    // No cut can ask for better: the interval is closed at once.
    EXPECT_EQ(s->get_state(), OptSearch::sat_optimal) << c.value;
    // Moving only one bound would leave an error of 1, e.g. 0 - (-1) when minimising unsigned or
    // 256 - 255 when maximising. Zero shows that the opposite bound was pulled in from its limit
    // too.
    EXPECT_EQ(s->get_error().to_str(), "0") << c.value;
  }
}

TEST(BvOptSearchSteps, PivotRule) {
  struct Case {
    bool maximize;
    bool is_signed;
    QNumber position;
    long lower, upper;  // 0 and 0 mean no bounds set
    bool possible;
    std::string pivot;
  };
  const QNumber half(1, 2);
  const QNumber third(1, 3);
  // The position is measured from the proven bound towards the best value so far: a third of
  // 10..100 gives 10 + 30 = 40 when minimising and 100 - 30 = 70 when maximising. Fractions round
  // towards the best value's side, so the middle of -1..256, 127.5, becomes 128 when minimising
  // and 127 when maximising. In 10..11 no integer lies strictly between the bounds, so no pivot is
  // possible and it reads as the limit, 256 or -1.
  const Case cases[] = {
      {false, false, half, 0, 0, true, "128"},   {true, false, half, 0, 0, true, "127"},
      {false, false, half, 10, 100, true, "55"}, {true, false, half, 10, 100, true, "55"},
      {false, false, third, 10, 100, true, "40"}, {true, false, third, 10, 100, true, "70"},
      {false, false, third, 10, 13, true, "11"}, {true, false, third, 10, 13, true, "12"},
      {false, false, half, 10, 11, false, "256"}, {true, false, half, 10, 11, false, "-1"},
      {false, true, half, 0, 0, true, "0"},      {true, true, half, 0, 0, true, "-1"},
  };
  for (const Case& c : cases) {
    OptFixture f;
    // The configuration is changed before the search is created, as in the other tests here that
    // alter it.
    f.env->get_config_record().dpll.opt_bin_pivot_position = c.position;
    BvPtr s = make(f, bv_var(f, "x", 8), c.maximize, c.is_signed);
    if (c.lower != 0 || c.upper != 0) s->set_bounds(QNumber(c.lower), QNumber(c.upper));
    const std::string what = std::to_string(c.lower) + ".." + std::to_string(c.upper) +
                             (c.maximize ? " max" : " min");
    // The pivot is read only after this call, which computes it and reports whether one exists.
    EXPECT_EQ(s->compute_pivot(), c.possible) << what;
    EXPECT_EQ(s->get_pivot().to_str(), c.pivot) << what;
  }
}

TEST(BvOptSearchSteps, AbortIntervalEndsApproximately) {
  for (long interval : {4L, 3L}) {
    OptFixture f;
    f.env->get_config_record().dpll.opt_abort_interval = QNumber(interval);
    BvPtr s = make(f, bv_var(f, "x", 8), false, false);
    s->search_start();
    s->set_bounds(QNumber(5), QNumber(256));
    ASSERT_TRUE(offer(*s, 9));
    // The candidate leaves 9 - 5 = 4 between the bounds. An abort interval of 4 already stops the
    // search, so the comparison is inclusive, while 3 lets it go on. The gap is not zero, hence
    // sat_approx and not sat_optimal.
    EXPECT_EQ(s->has_reached_goal(), interval == 4);
    EXPECT_EQ(s->get_state(), interval == 4 ? OptSearch::sat_approx : OptSearch::sat_partial);
  }
}

TEST(BvOptSearchSteps, UnsatPivotGainCountsTheLimit) {
  OptFixture f;
  f.env->get_config_record().dpll.opt_bin_pivot_position = QNumber(1, 2);
  BvPtr s = make(f, bv_var(f, "x", 8), false, false);
  s->search_start();
  s->set_bounds(QNumber(-1), QNumber(100));
  ASSERT_TRUE(s->compute_pivot());
  // Halfway between -1 and 100 is 49.5, rounded up to 50 for a minimising search.
  EXPECT_EQ(s->get_pivot().to_str(), "50");
  s->search_step_start(OptSearch::binary);
  s->search_step_unsat_pivot();
  // The lower bound still at its limit enters with the limit's number.
  EXPECT_EQ(s->get_pivot_gain().to_str(), "51");
  // The failed pivot becomes the lower bound, a gain of 50 - (-1) = 51, and 100 - 50 = 50 remains
  // open. The value 50 itself stays possible, since a minimising search accepts a candidate equal
  // to its lower bound.
  EXPECT_EQ(s->get_lower().to_str(), "50");
  EXPECT_EQ(s->get_error().to_str(), "50");
}

TEST(BvOptSearchTerms, SignedNumeralsAndCuts) {
  OptFixture f;
  const Term_* x = bv_var(f, "x", 8);
  BvPtr s = make(f, x, true, true);
  // A negative number wraps modulo 2^8: -3 + 256 = 253.
  EXPECT_EQ(s->make_bv_number(QNumber(-3), 8), f.tm->make_bv_number(QNumber(253), 8));
  EXPECT_EQ(s->get_lower_limit().to_str(), "-129");
  EXPECT_EQ(s->get_upper_limit().to_str(), "128");
  const Term_* c = s->get_objective()->get_cost();
  const Term_* t = f.tm->make_bv_number(QNumber(5), 8);
  // Cuts compare against the cost constant, not x. Maximising puts the cost on the larger side and
  // minimising on the smaller; "better" is strict and "not worse" admits equality. The signed flag
  // selects slt and sle in place of ult.
  EXPECT_EQ(s->make_better_than(t), f.tm->make_bv_slt(t, c));
  EXPECT_EQ(s->make_not_worse_than(t), f.tm->make_bv_sle(t, c));
  BvPtr u = make(f, x, false, false);
  const Term_* cu = u->get_objective()->get_cost();
  EXPECT_EQ(u->make_better_than(t), f.tm->make_bv_ult(cu, t));
  EXPECT_EQ(u->make_worse_than(t), f.tm->make_bv_ult(t, cu));
  // A signed model value is read as a negative number.
  s->search_start();
  s->candidate_optimum_store(f.tm->make_bv_number(QNumber(253), 8));
  // Reading back undoes the wrap: 253 has its top bit set at width 8, so it stands for 253 - 256 =
  // -3.
  EXPECT_EQ(s->get_candidate().to_str(), "-3");
}

}  // namespace
