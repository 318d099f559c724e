// The non-linear solver of the optimising manager: attaching searches, the
// inner search of its auxiliary solver, and the optima it hands on.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "opt_test_support.hpp"
#include "solver/api/environment.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/opt/na_opt_solver_interface.hpp"
#include "solver/theory/theory_manager.hpp"

namespace na_opt_test {

using opttest::OptFixture;
using zelk::QNumber;
using zelk::Term_;
using zelk::TheoryManager;
using zelk::la::DNumber;
using zelk::opt::LaOptSearch;
using zelk::opt::OptSearch;

// Tests the non-linear solver of the optimising manager in two ways. The first group drives a
// solver object by hand: Probe opens up protected steps and hands out FakeAux objects, which log
// to the global events list and borrow a maker environment to build real searches. There the order
// is to attach an outer search, call init_satenv and add_goal_to_satenv, then look at the inner
// search or pass its optimum outwards. The second group runs the whole optimising environment and
// compares its optima with enumeration or known values, after recomputing the products from the
// model's numbers.
zelk::LaSolverInterface* la_of(OptFixture& f) {
  return dynamic_cast<zelk::LaSolverInterface*>(
      f.env->get_theory_manager()->solver(TheoryManager::LA));
}

// What it returns plays no part in these tests; it is there so that a factory is registered. Probe
// overrides create_environment, and the attaching test stops before an auxiliary solver is needed.
std::unique_ptr<zelk::na::AuxEnvironment> no_factory(const zelk::Configuration&,
                                                     zelk::TermManager*) {
  return nullptr;
}

TEST(NaOptSolverInterface, AttachesArithmeticSearchesOnly) {
  OptFixture f;
  zelk::opt::NaSolverInterface na(&f.env->opt_config()->theory.na, f.tm, la_of(f));
  EXPECT_STREQ(na.get_name(), "na");
  EXPECT_FALSE(na.is_euf_extension());
  // The same search is offered twice, before and after the factory is registered, so the change
  // from refused to accepted can come from nothing else in the search.
  opttest::LaSearchPtr s(f.search(f.var("x", false), false));
  // Without a way to make optimising auxiliary solvers nothing is attached.
  EXPECT_FALSE(na.optimization_set(s.get()));
  na.set_opt_aux_environment_factory(&no_factory);
  EXPECT_FALSE(na.optimization_set(nullptr));
  // A floating-point constant gives a search that is valid in itself but not arithmetic, which has
  // to be refused even with a factory in place.
  const Term_* v = f.tm->make_constant(f.env->declare_function("v", f.tm->get_fp_type(5, 10)));
  std::unique_ptr<OptSearch, opttest::SearchRelease> fp(f.env->make_minimize(v, "", false));
  EXPECT_FALSE(na.optimization_set(fp.get()));
  // Three refusals have happened by now, and none of them may leave a search attached.
  EXPECT_EQ(na.get_search(), nullptr);
  EXPECT_TRUE(na.optimization_set(s.get()));
  EXPECT_EQ(na.get_search(), s.get());
  EXPECT_TRUE(na.optimization_unset());
  EXPECT_EQ(na.get_search(), nullptr);
}

// An auxiliary solver that records what the non-linear solver asks of it;
// its searches are made by a helper environment.
std::vector<std::string> events;

// The solving methods are inert stubs: formulas are dropped and check answers 1 at once. What
// matters is the log of how inner searches are made, asserted and given back.
class FakeAux : public zelk::na::AuxEnvironment {
 public:
  FakeAux(zelk::opt::OptEnvironment* maker, std::string tag) : maker_(maker), tag_(std::move(tag)) {}
  // Logging the deletion lets the test prove that an inner search is given back while its solver
  // still exists.
  ~FakeAux() override { events.push_back("delete " + tag_); }
  void assert_formula(const Term_*) override {}
  int check() override { return 1; }
  const Term_* get_model_value(const Term_*) override { return nullptr; }
  void set_termination_test(const zelk::TerminationTest*) override {}
  // The requested name goes into the log only. The maker gets an empty name, so the search is
  // built on the term as an unnamed objective.
  OptSearch* make_optsearch(const Term_* term, const std::string& name, bool maximize) override {
    events.push_back("make " + tag_ + " " + name + (maximize ? " max" : " min"));
    return maximize ? maker_->make_maximize(term, "", false)
                    : maker_->make_minimize(term, "", false);
  }
  void assert_optsearch(OptSearch*) override { events.push_back("assert " + tag_); }
  // Drops the reference that make_optsearch handed out, so each made search must come back here
  // exactly once.
  void destroy_optsearch(OptSearch* s) override {
    events.push_back("give back " + tag_);
    OptSearch::release(s);
  }

 private:
  // Borrowed, not owned: the maker environment has to outlive every FakeAux that uses it.
  zelk::opt::OptEnvironment* maker_;
  std::string tag_;
};

// Replaces the two points where the solver depends on a real auxiliary solver, its creation and
// its answer, and leaves the rest of the attaching and storing logic as it is in the base class.
class Probe : public zelk::opt::NaSolverInterface {
 public:
  Probe(OptFixture& f, zelk::opt::OptEnvironment* maker)
      : NaSolverInterface(&f.env->opt_config()->theory.na, f.tm, la_of(f)), maker_(maker) {
    // Registered in the constructor because optimization_set turns searches down while there is no
    // factory.
    set_opt_aux_environment_factory(&no_factory);
  }
  using NaSolverInterface::add_goal_to_satenv;
  using NaSolverInterface::init_satenv;
  // Stands for the auxiliary solver's answer in the last check.
  bool answered_sat = false;

 protected:
  bool satenv_answered_sat() const override { return answered_sat; }
  std::unique_ptr<zelk::na::AuxEnvironment> create_environment(const zelk::Configuration&,
                                                               zelk::TermManager*) const override {
    // Solvers are tagged in order of creation: made_ is 0 for the first, giving "A", then "B" and
    // "C". The expected event list relies on these letters.
    return std::make_unique<FakeAux>(maker_, std::string(1, static_cast<char>('A' + made_++)));
  }

 private:
  zelk::opt::OptEnvironment* maker_;
  // Mutable because create_environment is const but still has to advance the count.
  mutable int made_ = 0;
};

TEST(NaOptSolverInterface, OneInnerSearchAtATimeAlwaysGivenBack) {
  OptFixture f;
  // Declared outside the inner block so that it is still alive when the solver's destructor gives
  // back the last inner search.
  zelk::opt::OptEnvironment maker(&f.config, f.tm, false);
  const Term_* x = f.var("x", true);
  // The goal needs no translation here, since the fake solver's searches are built with the same
  // term manager as the outer ones.
  const auto identity = [](const Term_* t) { return t; };
  events.clear();
  {
    // Declared before s1 and s2, so at the end of the block both search handles are gone before
    // the solver itself is destroyed.
    Probe na(f, &maker);
    opttest::LaSearchPtr s1(f.search(x, false));
    opttest::LaSearchPtr s2(f.search(x, true));
    ASSERT_TRUE(na.optimization_set(s1.get()));
    na.init_satenv();
    na.add_goal_to_satenv(identity);
    // The inner search exists once the auxiliary solver has been set up and the goal added to it.
    auto* inner = dynamic_cast<LaOptSearch*>(na.get_inner_search());
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->is_nested());
    // Attaching a second search gives the first inner search back.
    ASSERT_TRUE(na.optimization_set(s2.get()));
    EXPECT_EQ(na.get_inner_search(), nullptr);
    na.init_satenv();
    na.add_goal_to_satenv(identity);
    // A new test's solver takes the place of the old one: its search first.
    na.init_satenv();
    na.add_goal_to_satenv(identity);
  }
  // Compared after the block because the last "give back C" and "delete C" come from the solver's
  // destructor. A serves s1, the minimising search; B and C both serve s2, which maximises.
  const std::vector<std::string> want = {
      "make A x min", "assert A", "give back A", "delete A", "make B x max", "assert B",
      "give back B",  "delete B", "make C x max", "assert C", "give back C", "delete C",
  };
  EXPECT_EQ(events, want);
}

// Records the value sources of the candidates it receives.
class Recording : public LaOptSearch {
 public:
  Recording(zelk::opt::OptContext* c, const Term_* t, bool maximize)
      : LaOptSearch(c, new zelk::opt::LaObjective(maximize ? zelk::opt::Objective::maximize
                                                           : zelk::opt::Objective::minimize,
                                                  t, t, c->opt_term_manager()->true_term)) {}
  using LaOptSearch::candidate_optimum_store;
  // The value is noted before it is passed on, because the base class receives it by non-const
  // reference and could change it.
  void candidate_optimum_store(DNumber& value, ValueSource source) override {
    if (source == na_value) na_values.push_back(value);
    LaOptSearch::candidate_optimum_store(value, source);
  }
  std::vector<DNumber> na_values;
};

TEST(NaOptSolverInterface, InnerOptimaReachTheOuterSearch) {
  struct Row {
    DNumber inner;  // the inner search's optimum
  };
  // One bounded and one unbounded minimum: 5 must replace the outer candidate 7, and so must minus
  // infinity.
  for (const Row& r : {Row{DNumber(QNumber(5L), 0)}, Row{DNumber::minus_inf}}) {
    OptFixture f;
    zelk::opt::OptEnvironment maker(&f.config, f.tm, false);
    const Term_* x = f.var("x", false);
    Probe na(f, &maker);
    auto* outer = new Recording(f.ctx, x, false);
    // Holds the creator's reference. It is declared after the solver, so it is released before the
    // solver goes away.
    std::unique_ptr<OptSearch, opttest::SearchRelease> own(outer);
    ASSERT_TRUE(na.optimization_set(outer));
    na.init_satenv();
    na.add_goal_to_satenv([](const Term_* t) { return t; });
    auto* inner = dynamic_cast<LaOptSearch*>(na.get_inner_search());
    ASSERT_NE(inner, nullptr);
    // A copy, since the row is const and candidate_optimum_store takes a non-const reference.
    DNumber v = r.inner;
    // These three calls act out one satisfiable step of the inner search by hand, so it has an
    // optimum to hand on although no auxiliary check has run.
    inner->search_start();
    inner->candidate_optimum_store(v, LaOptSearch::la_optimum);
    inner->search_step_sat(false);
    // Before the auxiliary solver answers, a finite outer candidate stays.
    DNumber seven(QNumber(7L), 0);
    // Stored without naming a source, and na_values stays empty, so later entries there can only
    // come from the non-linear solver.
    outer->candidate_optimum_store(seven);
    EXPECT_FALSE(na.optimization_store_optimum());
    EXPECT_TRUE(outer->na_values.empty());
    na.answered_sat = true;
    EXPECT_TRUE(na.optimization_store_optimum());
    ASSERT_EQ(outer->na_values.size(), 1u);
    EXPECT_EQ(outer->na_values[0].is_minus_inf(), r.inner.is_minus_inf());
    // The outer candidate is now the inner optimum: with the first row, 7 has given way to 5.
    EXPECT_EQ(zelk::la::cmp(outer->get_candidate(), r.inner, true), 0);
    // An internal outer search takes nothing but the inner optimum.
    na.answered_sat = false;
    // With the answer set back to not satisfiable, a nested outer search has no inner optimum to
    // take, so storing must report false.
    outer->set_nested(true);
    EXPECT_FALSE(na.optimization_store_optimum());
  }
}

// Seeded integer problems with products over a small box, optimised by
// the optimising environment: the optimum equals the best value over every
// point of the box, and the model attains it.
TEST(NonLinearObjectives, SeededIntegerOptimaMatchEnumeration) {
  // The box has 7 values per variable, so 7 * 7 * 7 = 343 points, few enough to enumerate for each
  // seed.
  constexpr long kLo = -3;
  constexpr long kHi = 3;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    // The sequence of mt19937 is fixed by the C++ standard, and remainders are used instead of
    // library distributions, so a seed gives the same problem on every platform. Adding or
    // reordering draws changes all the problems.
    std::mt19937 rng(seed);
    struct Constraint {
      long a, b, c, k;  // a*x*y + b*y*z + c*x <= k
    };
    std::vector<Constraint> cs;
    const unsigned n = 1 + rng() % 3;
    for (unsigned i = 0; i < n; ++i) {
      Constraint c;
      // The cast comes before the subtraction because rng() is unsigned: a remainder of 0 must
      // become -2, not wrap around. The coefficients range over -2..2 and k over -4..4.
      c.a = static_cast<long>(rng() % 5) - 2;
      c.b = static_cast<long>(rng() % 5) - 2;
      c.c = static_cast<long>(rng() % 5) - 2;
      c.k = static_cast<long>(rng() % 9) - 4;
      cs.push_back(c);
    }
    const int objective = static_cast<int>(rng() % 3);  // x*y, x + z, y*z - x
    const bool maximize = rng() % 2 == 0;
    // Used for the enumeration and again for the model's point, so both are measured by the same
    // formula. The term obj further down must stay in step with it.
    auto value = [&](long x, long y, long z) {
      return objective == 0 ? x * y : objective == 1 ? x + z : y * z - x;
    };
    auto holds = [&](long x, long y, long z) {
      for (const Constraint& c : cs) {
        if (c.a * x * y + c.b * y * z + c.c * x > c.k) return false;
      }
      return true;
    };
    bool sat = false;
    long best = 0;
    for (long x = kLo; x <= kHi; ++x) {
      for (long y = kLo; y <= kHi; ++y) {
        for (long z = kLo; z <= kHi; ++z) {
          if (!holds(x, y, z)) continue;
          const long v = value(x, y, z);
          // The first feasible point is taken whatever its value. Otherwise the initial 0 would
          // win when maximising a problem whose values are all negative.
          if (!sat || (maximize ? v > best : v < best)) best = v;
          sat = true;
        }
      }
    }
    OptFixture f;
    zelk::TermManager* tm = f.tm;
    const Term_* x = f.var("x", true);
    const Term_* y = f.var("y", true);
    const Term_* z = f.var("z", true);
    // The solver must see the same box as the loops, or its optimum could lie outside the
    // enumerated points.
    for (const Term_* v : {x, y, z}) {
      f.env->assert_formula(tm->make_leq(f.num(kLo), v));
      f.env->assert_formula(tm->make_leq(v, f.num(kHi)));
    }
    for (const Constraint& c : cs) {
      const Term_* lhs = tm->make_times(f.num(c.a), tm->make_times(x, y));
      lhs = tm->make_plus(lhs, tm->make_times(f.num(c.b), tm->make_times(y, z)));
      lhs = tm->make_plus(lhs, tm->make_times(f.num(c.c), x));
      f.env->assert_formula(tm->make_leq(lhs, f.num(c.k)));
    }
    const Term_* obj = objective == 0   ? tm->make_times(x, y)
                       : objective == 1 ? tm->make_plus(x, z)
                                        : tm->make_plus(tm->make_times(y, z), tm->make_times(f.num(-1), x));
    OptSearch* s = maximize ? f.env->make_maximize(obj, "", false)
                            : f.env->make_minimize(obj, "", false);
    std::unique_ptr<OptSearch, opttest::SearchRelease> own(s);
    f.env->assert_optsearch(s);
    const int r = f.env->check();
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Infeasible seeds count too: the environment must answer 0, and there is no optimum or model
    // to look at.
    if (!sat) {
      EXPECT_EQ(r, 0);
      continue;
    }
    ASSERT_EQ(r, 1);
    opttest::expect_model_satisfies_assertions(*f.env);
    EXPECT_EQ(s->get_state(), OptSearch::sat_optimal);
    // Negative numbers are printed in SMT-LIB form, so -3 is expected as "(- 3)".
    EXPECT_EQ(s->value_to_str(OptSearch::optimum), best < 0 ? "(- " + std::to_string(-best) + ")"
                                                            : std::to_string(best));
    zelk::ModelStore* m = f.env->build_model_store(false);
    long mv[3];
    int i = 0;
    for (const Term_* v : {x, y, z}) {
      QNumber q;
      EXPECT_TRUE(tm->is_number(m->get_value(v)->get_symbol(), &q));
      // The integer test guards the conversion; a fractional value becomes 99, which lies outside
      // the box.
      mv[i++] = q.is_integer() ? q.to_long() : 99;
    }
    zelk::ModelStore::release(m);
    // Recomputes constraints and objective with plain integers, so a model with a wrong value for
    // a product term would not pass unnoticed.
    EXPECT_TRUE(holds(mv[0], mv[1], mv[2]));
    EXPECT_EQ(value(mv[0], mv[1], mv[2]), best);
  }
}

// Problems over products with known optima, integer and real: the
// optimum is reported, the model attains it with the products evaluated
// from their factors, and a better value is unsatisfiable for a fresh
// plain environment.
QNumber mul(QNumber a, const QNumber& b) {
  // The first argument is taken by value and serves as the working copy, so the caller's number is
  // unchanged.
  a *= b;
  return a;
}

QNumber add(QNumber a, const QNumber& b) {
  a += b;
  return a;
}

TEST(NonLinearObjectives, KnownOptimaAttainedAndNotBeaten) {
  struct Case {
    const char* name;
    bool is_int;
    int problem;  // which constraints and objective, see below
    bool maximize;
    long optimum;
  };
  // The optima follow by hand: 6 / 3 = 2; 2 * 2 = 4; x*x - 2x = (x - 1)^2 - 1, so -1 at x = 1; -2
  // * 4 = -8; 3 * 4 = 12. Each is reached at an integer point, so the Int and Real variants share
  // it.
  const Case cases[] = {
      {"x*y = 6, 1 <= y <= 3, min x (int)", true, 0, false, 2},
      {"x*y = 6, 1 <= y <= 3, min x (real)", false, 0, false, 2},
      {"x + y <= 4, x, y >= 0, max x*y (int)", true, 1, true, 4},
      {"x + y <= 4, x, y >= 0, max x*y (real)", false, 1, true, 4},
      {"-5 <= x <= 5, min x*x - 2x (int)", true, 2, false, -1},
      {"-5 <= x <= 5, min x*x - 2x (real)", false, 2, false, -1},
      {"-2 <= x <= 3, -1 <= y <= 4, min x*y (real)", false, 3, false, -8},
      {"-2 <= x <= 3, -1 <= y <= 4, max x*y (int)", true, 3, true, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptFixture f;
    zelk::TermManager* tm = f.tm;
    const Term_* x = f.var("x", c.is_int);
    const Term_* y = f.var("y", c.is_int);
    // Collected first instead of being asserted at once, because the same terms are asserted
    // twice: in the optimising environment and later in the plain one.
    std::vector<const Term_*> constraints;
    auto between = [&](const Term_* v, long lo, long hi) {
      constraints.push_back(tm->make_leq(f.num(lo), v));
      constraints.push_back(tm->make_leq(v, f.num(hi)));
    };
    const Term_* obj = nullptr;
    switch (c.problem) {
      case 0:
        constraints.push_back(tm->make_equal(tm->make_times(x, y), f.num(6)));
        between(y, 1, 3);
        obj = x;
        break;
      case 1:
        constraints.push_back(tm->make_leq(tm->make_plus(x, y), f.num(4)));
        constraints.push_back(tm->make_leq(f.num(0), x));
        constraints.push_back(tm->make_leq(f.num(0), y));
        obj = tm->make_times(x, y);
        break;
      case 2:
        between(x, -5, 5);
        obj = tm->make_plus(tm->make_times(x, x), tm->make_times(f.num(-2), x));
        break;
      default:
        between(x, -2, 3);
        between(y, -1, 4);
        obj = tm->make_times(x, y);
        break;
    }
    // The optimising manager builds the non-linear solver that optimises.
    EXPECT_NE(dynamic_cast<zelk::opt::NaSolverInterface*>(
                  f.env->get_theory_manager()->solver(TheoryManager::NA)),
              nullptr);
    for (const Term_* k : constraints) f.env->assert_formula(k);
    OptSearch* s = c.maximize ? f.env->make_maximize(obj, "", false)
                              : f.env->make_minimize(obj, "", false);
    std::unique_ptr<OptSearch, opttest::SearchRelease> own(s);
    f.env->assert_optsearch(s);
    ASSERT_EQ(f.env->check(), 1);
    opttest::expect_model_satisfies_assertions(*f.env);
    EXPECT_EQ(s->get_state(), OptSearch::sat_optimal);
    EXPECT_EQ(s->value_to_str(OptSearch::optimum),
              c.optimum < 0 ? "(- " + std::to_string(-c.optimum) + ")"
                            : std::to_string(c.optimum));
    // The model, read outside the solver.
    zelk::ModelStore* m = f.env->build_model_store(false);
    QNumber vx;
    QNumber vy;
    EXPECT_TRUE(tm->is_number(m->get_value(x)->get_symbol(), &vx));
    // In problem 2 no constraint mentions y, yet the model must still give it a numeric value.
    EXPECT_TRUE(tm->is_number(m->get_value(y)->get_symbol(), &vy));
    zelk::ModelStore::release(m);
    QNumber value;
    switch (c.problem) {
      case 0:
        EXPECT_EQ(mul(vx, vy), QNumber(6));
        EXPECT_FALSE(vy < QNumber(1) || QNumber(3) < vy);
        value = vx;
        break;
      case 1:
        EXPECT_FALSE(QNumber(4) < add(vx, vy) || vx < QNumber(0) || vy < QNumber(0));
        value = mul(vx, vy);
        break;
      case 2:
        EXPECT_FALSE(vx < QNumber(-5) || QNumber(5) < vx);
        // At the optimum x = 1 this gives 1 + (-2) = -1.
        value = add(mul(vx, vx), mul(QNumber(-2), vx));
        break;
      default:
        EXPECT_FALSE(vx < QNumber(-2) || QNumber(3) < vx || vy < QNumber(-1) || QNumber(4) < vy);
        value = mul(vx, vy);
        break;
    }
    EXPECT_EQ(value, QNumber(c.optimum));
    // Better than the optimum: unsatisfiable without any objective.
    zelk::Environment plain(&f.config, tm, false);
    for (const Term_* k : constraints) plain.assert_formula(k);
    const Term_* bound = f.num(c.optimum);
    // Strictly better is the negation of "no better": not (obj <= 4) when maximising to 4, not (2
    // <= x) when minimising to 2. The optimum itself is excluded, so the answer must be 0.
    plain.assert_formula(tm->make_not(c.maximize ? tm->make_leq(obj, bound)
                                                 : tm->make_leq(bound, obj)));
    EXPECT_EQ(plain.check(), 0);
  }
}

}  // namespace na_opt_test
