// The floating-point objective search: its interval, pivots and cuts in IEEE
// arithmetic of the objective's format, NaN kept out of optima, and seeded
// objectives over a tiny format whose every value can be enumerated.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <string>
#include <vector>

#include "tests/solver/opt/opt_test_support.hpp"
#include "solver/base/exception.hpp"
#include "solver/objectives/fp_opt_search.hpp"
#include "solver/theory/model_store.hpp"

namespace fp_search_test {

using opttest::OptFixture;
using zelk::IEEEFloat;
using zelk::QNumber;
using zelk::Term_;
using zelk::opt::FpOptSearch;
using zelk::opt::OptSearch;

using FpSearchPtr = std::unique_ptr<FpOptSearch, opttest::SearchRelease>;

// Rounds num/den to the nearest value of `f`, ties to even. The tests here pass small integers and
// simple fractions such as -1/2 and 3/4, which format (8, 23) holds exactly, so their equality
// checks involve no rounding error.
IEEEFloat fp_value(long num, long den, IEEEFloat::format f) {
  return IEEEFloat::from_number(QNumber(num, den), f, IEEEFloat::ROUND_NEAREST_EVEN);
}

// Reads the digits most significant first: "7bff" goes 7, 123, 1983, 31743. Letters must be lower
// case, since the arithmetic counts from 'a'. Summing in QNumber keeps 64-bit patterns with the
// top bit set exact, where a signed long could not hold them.
QNumber from_hex(const std::string& hex) {
  QNumber q;
  for (char ch : hex) {
    const long d = ch <= '9' ? ch - '0' : ch - 'a' + 10;
    q *= QNumber(16L);
    q += QNumber(d);
  }
  return q;
}

// Adds floating-point helpers to the shared fixture. `e` is the exponent width and `m` the
// fraction width without the hidden bit, so a value has 1 + e + m bits. `setup` is handed to the
// base constructor, so a test passes its options there when it builds the fixture.
struct FpFixture : OptFixture {
  explicit FpFixture(void (*setup)(zelk::Configuration&) = nullptr) : OptFixture(setup) {}
  const Term_* fp_var(const std::string& name, unsigned long e, unsigned long m) {
    return tm->make_constant(env->declare_function(name, tm->get_fp_type(e, m)));
  }
  FpSearchPtr search(const Term_* term, bool maximize) {
    OptSearch* s = maximize ? env->make_maximize(term, "", false)
                            : env->make_minimize(term, "", false);
    // The downcast is unchecked, so `term` must have a floating-point sort. The returned pointer
    // owns the search and gives it up through SearchRelease.
    return FpSearchPtr(static_cast<FpOptSearch*>(s));
  }
  // Goes through the bit pattern rather than a rational, because NaN, the infinities and the sign
  // of a zero have no rational form and must still reach the term.
  const Term_* constant(const IEEEFloat& v) {
    return tm->make_fp_bits_number(v.get_bits(), v.get_format().e, v.get_format().m);
  }
};

// The goal is the bit pattern of the finite value furthest in the wanted direction, read as an
// unsigned number. For (5, 10), 7bff is sign 0, exponent 11110 and ten fraction ones, which is
// 65504; fbff is the same with the sign bit set. The infinities lie one step further and serve as
// the initial bounds instead.
TEST(FpObjectiveFactory, GoalPatternsAndInitialBoundsFollowTheFormat) {
  FpFixture f;
  struct Row {
    unsigned long e, m;
    bool maximize;
    const char* goal_hex;
  };
  const Row rows[] = {
      {8, 23, false, "ff7fffff"},          {8, 23, true, "7f7fffff"},
      {11, 52, false, "ffefffffffffffff"}, {11, 52, true, "7fefffffffffffff"},
      {5, 10, false, "fbff"},              {5, 10, true, "7bff"},
  };
  for (const Row& r : rows) {
    const Term_* x = f.fp_var("x" + std::to_string(r.e), r.e, r.m);
    FpSearchPtr s = f.search(x, r.maximize);
    const zelk::opt::FpObjective* o = s->get_fp_objective();
    EXPECT_EQ(o->get_goal_value(), from_hex(r.goal_hex)) << r.e << " " << r.m;
    EXPECT_TRUE(o->get_format() == IEEEFloat::format(r.e, r.m));
    EXPECT_TRUE(o->get_initial_lower().is_inf() && o->get_initial_lower().get_sign());
    EXPECT_TRUE(o->get_initial_upper().is_inf() && !o->get_initial_upper().get_sign());
    // A declared constant is named by the cost constant, and so is an
    // expression: the cuts reach the SAT engine past preprocessing, and
    // must bound a constant that the preprocessed definition ties to it.
    EXPECT_NE(o->get_cost(), x);
    const Term_* neg = f.tm->make_fp_neg(x);
    FpSearchPtr t = f.search(neg, r.maximize);
    EXPECT_NE(t->get_objective()->get_cost(), neg);
  }
}

// NaN marks an end of the interval that has no value yet. A minimisation starts with lower at -oo
// and upper NaN, as a solution is what supplies the upper end; a maximisation mirrors this.
TEST(FpOptSearch, AFreshSearchHasOnlyItsInfinityAndNoPivot) {
  FpFixture f;
  const Term_* x = f.fp_var("x", 8, 23);
  FpSearchPtr mini = f.search(x, false);
  EXPECT_TRUE(mini->get_lower().is_inf() && mini->get_lower().get_sign());
  EXPECT_TRUE(mini->get_upper().is_nan());
  EXPECT_TRUE(mini->get_error().is_nan());
  EXPECT_FALSE(mini->is_lower_bounded());
  EXPECT_FALSE(mini->is_upper_bounded());
  // With one end NaN there is nothing to interpolate between, so the call fails and leaves the
  // pivot NaN.
  EXPECT_FALSE(mini->compute_pivot());
  EXPECT_TRUE(mini->get_pivot().is_nan());
  EXPECT_EQ(mini->value_to_str(OptSearch::upper), mini->ieeefloat_to_str(mini->get_upper()));
  EXPECT_TRUE(mini->value_is_minus_inf(OptSearch::lower));
  EXPECT_FALSE(mini->value_is_minus_inf(OptSearch::error));
  FpSearchPtr maxi = f.search(x, true);
  EXPECT_TRUE(maxi->get_lower().is_nan());
  EXPECT_TRUE(maxi->value_is_plus_inf(OptSearch::upper));
  // Codes 0 to 3 are the valid value codes, and 4 is the first one outside the range. A
  // floating-point value is never strict and has epsilon 0, unlike the arithmetic search, whose
  // bounds may carry an infinitesimal.
  for (int code = 0; code <= 3; ++code) {
    EXPECT_FALSE(mini->value_is_strict(code));
    EXPECT_EQ(mini->value_get_epsilon(code), 0);
  }
  try {
    mini->value_is_strict(4);
    ADD_FAILURE() << "code 4 accepted";
  } catch (const zelk::Exception& e) {
    EXPECT_EQ(e.get_msg(), "Unrecognized code value.");
  }
}

TEST(FpOptSearch, PivotsInterpolateInTheFormat) {
  FpFixture f;
  const IEEEFloat::format fmt(8, 23);
  const Term_* x = f.fp_var("x", 8, 23);
  FpSearchPtr s = f.search(x, false);
  // The default position gives the midpoint: halfway from -4 to 4 is 0. The check uses is_zero,
  // which accepts a zero of either sign.
  s->set_bounds(fp_value(-4, 1, fmt), fp_value(4, 1, fmt));
  ASSERT_TRUE(s->compute_pivot());
  EXPECT_TRUE(s->get_pivot().is_zero());
  // Adjacent bounds leave no value strictly between them.
  IEEEFloat next = fp_value(1, 1, fmt);
  // One step above 1 in this format is 1 + 2^-23. Any interpolation between the two rounds onto
  // one of them, and a pivot on a bound would not split the interval.
  next.next_representable(true);
  s->set_bounds(fp_value(1, 1, fmt), next);
  EXPECT_FALSE(s->compute_pivot());
  EXPECT_TRUE(s->get_pivot().is_nan());
  // After a first solution 8.0 the lower end is the most negative finite
  // value: the pivot lies about half the range below zero.
  FpSearchPtr t = f.search(x, false);
  // The order matters: start the search, open a step, offer a candidate, then report the step
  // satisfiable. The last call is what turns the candidate 8 into the upper bound.
  t->search_start();
  t->search_step_start(OptSearch::linear);
  t->candidate_optimum_store(f.constant(fp_value(8, 1, fmt)));
  t->search_step_sat(false);
  ASSERT_TRUE(t->compute_pivot());
  IEEEFloat half_max(fmt, IEEEFloat::ROUND_NEAREST_EVEN);
  // Builds the largest finite value by stepping down from +oo, then scales it by -1/2. The
  // midpoint of -max and 8 is -max/2 + 4, and the 4 vanishes in rounding at that magnitude, so the
  // comparison below has to allow equality.
  half_max.self_inf(false);
  half_max.next_representable(false);
  half_max *= fp_value(-1, 2, fmt);
  EXPECT_TRUE(t->get_pivot() < fp_value(0, 1, fmt));
  EXPECT_TRUE(half_max <= t->get_pivot());
  // Maximising with position 1/4 uses 3/4: a quarter below the upper bound.
  FpFixture g([](zelk::Configuration& c) { c.dpll.opt_bin_pivot_position = QNumber(1, 4); });
  FpSearchPtr m = g.search(g.fp_var("y", 8, 23), true);
  // The position is mirrored when maximising, 1 - 1/4 = 3/4, so the pivot stays near the end where
  // solutions are found. On 0 .. 8 that gives 0 + 3/4 * 8 = 6.
  EXPECT_TRUE(m->get_pivot_position() == fp_value(3, 4, fmt));
  m->set_bounds(fp_value(0, 1, fmt), fp_value(8, 1, fmt));
  ASSERT_TRUE(m->compute_pivot());
  EXPECT_TRUE(m->get_pivot() == fp_value(6, 1, fmt));
}

TEST(FpOptSearch, CandidatesNaNAndBoundsFollowTheIEEEOrder) {
  FpFixture f;
  const IEEEFloat::format fmt(8, 23);
  const Term_* x = f.fp_var("x", 8, 23);
  IEEEFloat nan(fmt, IEEEFloat::ROUND_NEAREST_EVEN);
  nan.self_nan();
  const Term_* nan_term = f.constant(nan);
  FpSearchPtr s = f.search(x, false);
  s->search_start();
  s->search_step_start(OptSearch::linear);
  // A NaN first model is a solution that moves no bound.
  s->candidate_optimum_store(nan_term);
  // The return value is false although the solution was recorded: the state becomes sat_partial
  // and the history gains one entry. Callers therefore can't read false as "nothing stored".
  EXPECT_FALSE(s->search_step_sat(false));
  EXPECT_EQ(s->get_state(), OptSearch::sat_partial);
  EXPECT_TRUE(s->get_optimum().is_nan());
  EXPECT_TRUE(s->get_upper().is_nan());
  EXPECT_EQ(s->get_history().size(), 1u);
  // Afterwards NaN is refused.
  s->candidate_optimum_store(nan_term);
  s->search_step_sat(false);
  EXPECT_EQ(s->get_history().size(), 1u);
  // An ordered value always beats a NaN optimum, so 3 is taken with no comparison against the NaN
  // upper end, and the history grows to 2.
  s->candidate_optimum_store(f.constant(fp_value(3, 1, fmt)));
  s->search_step_sat(false);
  EXPECT_TRUE(s->get_upper() == fp_value(3, 1, fmt));
  // Equal to the upper bound: refused; equal to the lower bound: accepted.
  s->candidate_optimum_store(f.constant(fp_value(3, 1, fmt)));
  s->search_step_sat(false);
  EXPECT_EQ(s->get_history().size(), 2u);
  // Raises the lower end to 1 and keeps the upper at 3. The candidate 1 then brings the upper end
  // onto the lower one, which proves optimality without a further unsatisfiable step.
  s->set_bounds(fp_value(1, 1, fmt), s->get_upper());
  s->candidate_optimum_store(f.constant(fp_value(1, 1, fmt)));
  s->search_step_sat(false);
  EXPECT_EQ(s->get_history().size(), 3u);
  EXPECT_EQ(s->get_state(), OptSearch::sat_optimal);  // upper met lower
  // Cuts against NaN speak of identity.
  EXPECT_EQ(s->make_worse_than(nan_term), f.tm->false_term);
  EXPECT_EQ(s->make_not_worse_than(nan_term), f.tm->true_term);
  EXPECT_EQ(s->make_better_than(nan_term), f.tm->make_not(s->make_equal(nan_term)));
  EXPECT_EQ(s->make_not_better_than(nan_term), s->make_equal(nan_term));
  const Term_* two = f.constant(fp_value(2, 1, fmt));
  const Term_* c = s->get_objective()->get_cost();
  // For numbers the cuts are the plain IEEE comparisons, written on the cost constant and not on
  // `x`. Both are false when the cost is NaN, so neither cut lets a NaN through.
  EXPECT_EQ(s->make_better_than(two), f.tm->make_fp_lt(c, two));
  EXPECT_EQ(s->make_not_worse_than(two), f.tm->make_fp_le(c, two));
}

// ---- Seeded objectives over a format small enough to enumerate ----------------

// Format (3, 3): 128 patterns per variable, 16384 pairs.
constexpr unsigned long kE = 3;
// The enumeration and the random draws write the pattern count as a literal 128, which is 2^(1 + 3
// + 3). Changing either width means changing those literals too.
constexpr unsigned long kM = 3;

// One atom with an optional negation. Kind 4 compares the two variables and ignores `var` and `c`.
// Negation applies to the finished truth value, so a negated `v < c` holds for NaN, which `c <= v`
// does not.
struct Literal {
  int kind;  // 0: v < c, 1: c <= v, 2: v != c (IEEE), 3: isnan(v), 4: x < y, 5: v <= c
  int var;   // 0 x, 1 y
  unsigned c;
  bool negated;
};

// The clauses are joined by "and", the literals inside a clause by "or". The same structure is
// evaluated by satisfies() and turned into terms by build(), which must agree on the meaning of
// each kind and objective code.
struct Problem {
  std::vector<std::vector<Literal>> clauses;
  int objective;  // 0 x, 1 x + y, 2 x * y, 3 -(x - y)
  bool maximize;
};

IEEEFloat pattern(unsigned bits) {
  IEEEFloat v = IEEEFloat::from_bits(QNumber(static_cast<unsigned long>(bits)),
                                     IEEEFloat::format(kE, kM));
  // The mode matters because these values later take part in +=, *= and -=. It has to match the
  // rounding term that build() gives the solver, or the two would disagree on inexact results.
  v.set_rounding_mode(IEEEFloat::ROUND_NEAREST_EVEN);
  return v;
}

// A seed fixes the problem through the sequence of draws, so adding, removing or reordering a draw
// changes the problems that later tests see for the same seeds.
Problem random_problem(std::mt19937& rng) {
  Problem p;
  // Most problems bound each variable on both sides, so that optima are
  // mostly finite values inside the range rather than its infinities.
  for (int var = 0; var < 2; ++var) {
    if (rng() % 4 == 0) continue;
    unsigned lo = rng() % 128;
    unsigned hi = rng() % 128;
    // A comparison with NaN is false, so a NaN limit would make its range clause unsatisfiable.
    // Such a variable is left without a range.
    if (pattern(lo).is_nan() || pattern(hi).is_nan()) continue;
    // Patterns do not order like values: among negative numbers a larger pattern is a smaller
    // value. The swap therefore compares the decoded values, which keeps the range from being
    // empty.
    if (pattern(hi) < pattern(lo)) std::swap(lo, hi);
    p.clauses.push_back({Literal{1, var, lo, false}});
    p.clauses.push_back({Literal{5, var, hi, false}});
  }
  const unsigned n = 1 + rng() % 3;
  for (unsigned i = 0; i < n; ++i) {
    std::vector<Literal> clause;
    const unsigned width = 1 + rng() % 2;
    for (unsigned j = 0; j < width; ++j) {
      Literal l;
      // Draws kinds 0 to 4. Kind 5 appears in the range clauses above alone.
      l.kind = static_cast<int>(rng() % 5);
      l.var = static_cast<int>(rng() % 2);
      l.c = rng() % 128;
      // isnan is mostly negated, so that NaN competes without taking over.
      l.negated = l.kind == 3 ? rng() % 4 != 0 : rng() % 4 == 0;
      clause.push_back(l);
    }
    p.clauses.push_back(clause);
  }
  p.objective = static_cast<int>(rng() % 4);
  p.maximize = rng() % 2 == 0;
  return p;
}

bool holds(const Literal& l, const IEEEFloat& x, const IEEEFloat& y) {
  const IEEEFloat& v = l.var == 0 ? x : y;
  const IEEEFloat c = pattern(l.c);
  bool r = false;
  switch (l.kind) {
    case 0:
      r = v < c;
      break;
    case 1:
      r = c <= v;
      break;
    case 2:
      // True when either side is NaN, as IEEE equality is then false. build() gets the same effect
      // by negating make_fp_equal.
      r = !(v == c);
      break;
    case 3:
      r = v.is_nan();
      break;
    case 5:
      r = v <= c;
      break;
    default:
      r = x < y;
      break;
  }
  return r != l.negated;
}

bool satisfies(const Problem& p, const IEEEFloat& x, const IEEEFloat& y) {
  for (const auto& clause : p.clauses) {
    bool any = false;
    for (const Literal& l : clause) any = any || holds(l, x, y);
    if (!any) return false;
  }
  return true;
}

// `r` starts as a copy of `x` and so carries its rounding mode. Case 3 subtracts and then negates,
// in the same order as the term, instead of computing y - x: with x == y the first gives -0 and
// the second +0.
IEEEFloat objective_value(const Problem& p, const IEEEFloat& x, const IEEEFloat& y) {
  IEEEFloat r = x;
  switch (p.objective) {
    case 0:
      break;
    case 1:
      r += y;
      break;
    case 2:
      r *= y;
      break;
    default:
      r -= y;
      r.self_neg();
      break;
  }
  return r;
}

// `best` means something when `ordered` is set. With `sat` set and `ordered` clear, each solution
// makes the objective NaN, and NaN is then the expected optimum.
struct Expected {
  bool sat = false;
  bool ordered = false;  // some satisfying value is not NaN
  IEEEFloat best;
};

Expected enumerate(const Problem& p) {
  Expected e;
  for (unsigned a = 0; a < 128; ++a) {
    const IEEEFloat x = pattern(a);
    for (unsigned b = 0; b < 128; ++b) {
      const IEEEFloat y = pattern(b);
      if (!satisfies(p, x, y)) continue;
      e.sat = true;
      const IEEEFloat v = objective_value(p, x, y);
      if (v.is_nan()) continue;
      // The first ordered value is taken without a comparison, since `best` holds nothing usable
      // before it. Later ones must be strictly better, so of two zeros with opposite signs the
      // first stays; the callers compare with IEEE equality, which treats them as the same.
      if (!e.ordered || (p.maximize ? e.best < v : v < e.best)) e.best = v;
      e.ordered = true;
    }
  }
  return e;
}

// Asserts the constraints in the environment as a side effect and returns the objective term,
// which is not asserted. The folds start from true for "and" and false for "or", the neutral
// elements.
const Term_* build(FpFixture& f, const Problem& p, const Term_* x, const Term_* y) {
  zelk::TermManager* tm = f.tm;
  const Term_* all = tm->true_term;
  for (const auto& clause : p.clauses) {
    const Term_* any = tm->false_term;
    for (const Literal& l : clause) {
      const Term_* v = l.var == 0 ? x : y;
      const Term_* c = f.constant(pattern(l.c));
      const Term_* atom = nullptr;
      switch (l.kind) {
        case 0:
          atom = tm->make_fp_lt(v, c);
          break;
        case 1:
          atom = tm->make_fp_le(c, v);
          break;
        case 2:
          atom = tm->make_not(tm->make_fp_equal(v, c));
          break;
        case 3:
          atom = tm->make_fp_isnan(v);
          break;
        case 5:
          atom = tm->make_fp_le(v, c);
          break;
        default:
          atom = tm->make_fp_lt(x, y);
          break;
      }
      if (l.negated) atom = tm->make_not(atom);
      any = tm->make_or(any, atom);
    }
    all = tm->make_and(all, any);
  }
  f.env->assert_formula(all);
  const Term_* rm = tm->make_fprounding_even();
  switch (p.objective) {
    case 0:
      return x;
    case 1:
      return tm->make_fp_add(rm, x, y);
    case 2:
      return tm->make_fp_mul(rm, x, y);
    default:
      return tm->make_fp_neg(tm->make_fp_sub(rm, x, y));
  }
}

// The model gives a floating-point value as its bit pattern in a number. The rounding mode is set
// again because check_seeds() puts these values through objective_value().
IEEEFloat model_value(zelk::TermManager* tm, zelk::ModelStore* m, const Term_* t) {
  QNumber bits;
  EXPECT_TRUE(tm->is_number(m->get_value(t)->get_symbol(), &bits));
  IEEEFloat v = IEEEFloat::from_bits(bits, IEEEFloat::format(kE, kM));
  v.set_rounding_mode(IEEEFloat::ROUND_NEAREST_EVEN);
  return v;
}

// Optimises each seeded problem under one configuration and compares with
// the enumeration: the optimum, the model attaining it, NaN only when no
// ordered value exists.
void check_seeds(void (*setup)(zelk::Configuration&), int first, int last) {
  for (int seed = first; seed <= last; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    const Problem p = random_problem(rng);
    const Expected want = enumerate(p);
    // A new environment for each seed keeps one problem's assertions out of the next. The search
    // is declared after the fixture, so it is released while its environment still exists.
    FpFixture f(setup);
    const Term_* x = f.fp_var("x", kE, kM);
    const Term_* y = f.fp_var("y", kE, kM);
    const Term_* obj = build(f, p, x, y);
    FpSearchPtr s = f.search(obj, p.maximize);
    f.env->assert_optsearch(s.get());
    const int r = f.env->check();
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (!want.sat) {
      EXPECT_EQ(r, 0);
      continue;
    }
    // A failed ASSERT leaves this function, so the remaining seeds of the range do not run.
    ASSERT_EQ(r, 1);
    opttest::expect_model_satisfies_assertions(*f.env);
    EXPECT_EQ(s->get_state(), OptSearch::sat_optimal);
    const IEEEFloat& got = s->get_optimum();
    if (want.ordered) {
      ASSERT_FALSE(got.is_nan()) << "NaN optimum where " << want.best.to_str() << " is possible";
      EXPECT_TRUE(got == want.best) << got.to_str() << " vs " << want.best.to_str();
    } else {
      EXPECT_TRUE(got.is_nan());
    }
    zelk::ModelStore* m = s->get_model();
    ASSERT_NE(m, nullptr);
    const IEEEFloat mx = model_value(f.tm, m, x);
    const IEEEFloat my = model_value(f.tm, m, y);
    // The model is judged by the plain evaluator and not by the solver. The objective is then
    // recomputed from x and y, which catches an optimum that its own model does not attain. NaN
    // needs its own test there because it is not equal to itself.
    EXPECT_TRUE(satisfies(p, mx, my));
    const IEEEFloat mv = objective_value(p, mx, my);
    EXPECT_TRUE(mv == got || (mv.is_nan() && got.is_nan()));
  }
}

// Selects the generic search by engine code 0. It is a plain function so that it converts to the
// pointer check_seeds() takes; the lambdas capture nothing for the same reason and call it first.
void generic(zelk::Configuration& c) {
  c.model_generation = true;
  c.theory.fp.opt_engine = 0;
}

TEST(FpOptSearchSeeded, GenericSearchMatchesEnumeration) {
  check_seeds(generic, 1, 40);
  check_seeds(
      [](zelk::Configuration& c) {
        generic(c);
        c.dpll.opt_strategy = OptSearch::strategy_lin;
      },
      41, 60);
  check_seeds(
      [](zelk::Configuration& c) {
        generic(c);
        c.dpll.opt_strategy = OptSearch::strategy_ada;
        c.box_engine = 1;
      },
      61, 80);
}

// Engine codes 1 and 2 face the same comparison, each on its own seed range. The middle run keeps
// engine 1 but turns off opt_safe_bits_only and turns on branch preference; such options may
// change the path to the optimum, never its value.
TEST(FpOptSearchSeeded, BitEnginesMatchEnumeration) {
  check_seeds(
      [](zelk::Configuration& c) {
        c.model_generation = true;
        c.theory.fp.opt_engine = 1;
      },
      101, 150);
  check_seeds(
      [](zelk::Configuration& c) {
        c.model_generation = true;
        c.theory.fp.opt_engine = 1;
        c.theory.fp.opt_safe_bits_only = false;
        c.theory.fp.opt_branch_preference = true;
      },
      151, 170);
  check_seeds(
      [](zelk::Configuration& c) {
        c.model_generation = true;
        c.theory.fp.opt_engine = 2;
      },
      201, 250);
}

}  // namespace fp_search_test
