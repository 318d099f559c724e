// The optimising simplex and the integer solver's objective hooks, driven
// directly over small tableaux with an arithmetic search attached.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "opt_test_support.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/la/la_opt_solver.hpp"
#include "solver/la/laz_opt_solver.hpp"

namespace {

using opttest::OptFixture;
using zelk::QNumber;
using zelk::la::DNumber;
using zelk::la::Equation;
using zelk::opt::LaOptSearch;
using zelk::opt::OptSearch;

// The value r + k·δ, where δ is a positive infinitesimal. Strict bounds are written with k: val(3,
// 1) as a lower bound means "greater than 3", and val(5, -1) as an upper bound means "less than
// 5".
DNumber val(long r, long k = 0) { return DNumber(QNumber(r), QNumber(k)); }

// The row b = sum(c * v).
Equation row(int b, std::initializer_list<std::pair<int, int>> entries) {
  Equation e;
  for (const auto& [v, c] : entries) e.add_var(QNumber(c), v);
  // The row is stored in homogeneous form, sum(c * v) - b = 0, with b marked as the basic
  // variable. Entries are (variable, coefficient) pairs, so row(1, {{2, 1}, {3, -1}}) becomes v2 -
  // v3 - v1 = 0.
  e.add_var(QNumber(-1), b);
  e.set_basic_var(b);
  return e;
}


// A simplex with a search over a Real constant attached to variable `var`.
struct Optimiser {
  // The objective is variable 1 by default, which is why the rows defining it in the tests below
  // have 1 on their left side.
  explicit Optimiser(bool maximize, int var = 1) {
    search.reset(f.search(f.var("o", false), maximize));
    EXPECT_TRUE(simplex.optimization_set(search.get(), var));
  }
  // Registers the bound under the constraint id `c` and then asserts it through that same id. The
  // push has to succeed, so a bound that conflicts at once fails the test here, before check()
  // runs. A side other than the three listed would register nothing for the push.
  void bound(int c, int var, const char* side, const DNumber& b) {
    const std::string s(side);
    if (s == "<=") simplex.tell_upper_bound(c, var, b);
    if (s == ">=") simplex.tell_lower_bound(c, var, b);
    if (s == "!=") simplex.tell_diseq_bound(c, var, b);
    EXPECT_TRUE(simplex.push_constraint(c));
  }
  // The order of these members matters: the simplex is built from the fixture's configuration and
  // is handed the raw search pointer, so it comes last and is destroyed before both.
  OptFixture f;
  opttest::LaSearchPtr search;
  zelk::la::OptSolver simplex{&f.config.theory.la, false, 0};
};

TEST(LaOptSolver, OptimaOfSmallTableaux) {
  // Each case: rows, bounds (variable, side, value), the goal, the optimum.
  struct Bound {
    int var;
    const char* side;
    DNumber value;
  };
  struct Case {
    std::string name;
    bool maximize;
    std::vector<Equation> rows;
    std::vector<Bound> bounds;
    DNumber optimum;
  };
  // Two optima worked out: under x + y <= 4, x + 2y is largest at x = 0, y = 4, giving 8. With x >
  // 1 and y < 5, x - y is least at (1 + δ) - (5 - δ) = -4 + 2δ, so the two strict sides add up
  // their infinitesimals.
  const Case cases[] = {
      {"objective in no row, lower bound 2", false, {}, {{1, ">=", val(2)}}, val(2)},
      {"objective in no row, no bound", false, {}, {{2, ">=", val(0)}}, DNumber::minus_inf},
      {"strict bound", false, {}, {{1, ">=", val(3, 1)}}, val(3, 1)},
      {"x - y, y unbounded", false, {row(1, {{2, 1}, {3, -1}})}, {{2, ">=", val(0)}},
       DNumber::minus_inf},
      {"y capped by the objective bound", true, {row(1, {{2, 1}})}, {{1, "<=", val(10)}},
       val(10)},
      {"x + y over a box", true, {row(1, {{2, 1}, {3, 1}})},
       {{2, "<=", val(4)}, {3, "<=", val(5)}, {2, ">=", val(0)}, {3, ">=", val(0)}}, val(9)},
      {"x + 2y under x + y <= 4", true, {row(1, {{2, 1}, {3, 2}}), row(4, {{2, 1}, {3, 1}})},
       {{2, ">=", val(0)}, {3, ">=", val(0)}, {4, "<=", val(4)}}, val(8)},
      {"x - y with strict sides", false, {row(1, {{2, 1}, {3, -1}})},
       {{2, ">=", val(1, 1)}, {3, "<=", val(5, -1)}}, val(-4, 2)},
  };
  for (const Case& c : cases) {
    Optimiser o(c.maximize);
    // Rows take ids -1, -2, ... and bounds take 1, 2, ..., so the two kinds never share an id.
    int k = -1;
    for (const Equation& e : c.rows) o.simplex.tell_equation(k--, e);
    int id = 1;
    for (const Bound& b : c.bounds) o.bound(id++, b.var, b.side, b.value);
    ASSERT_TRUE(o.simplex.check(false)) << c.name;
    EXPECT_EQ(o.simplex.optimum().to_str(), c.optimum.to_str()) << c.name;
    // No assignment attains an infinite optimum, so the objective's value is compared only for
    // finite ones, and only in cases that have rows.
    if (!c.optimum.is_inf() && !c.rows.empty()) {
      EXPECT_EQ(o.simplex.value(1).to_str(), c.optimum.to_str()) << c.name;
    }
    // The optimum reaches the search as the simplex's own source.
    EXPECT_TRUE(o.simplex.optimization_store_optimum());
    EXPECT_EQ(o.search->get_candidate().to_str(), c.optimum.to_str()) << c.name;
  }
}

TEST(LaOptSolver, AnObjectiveAtItsBoundStopsAtTheFirstStep) {
  Optimiser o(false);
  o.simplex.tell_equation(-1, row(1, {{2, 1}}));
  o.bound(1, 2, ">=", val(0));
  // This bound on the objective itself equals the minimum that y >= 0 already gives through the
  // row.
  o.bound(2, 1, ">=", val(0));
  ASSERT_TRUE(o.simplex.check(false));
  const int pivots = o.simplex.num_pivots();
  // A further step from the optimal assignment returns -1, and the pivot count and the optimum
  // must stay as check() left them.
  EXPECT_EQ(o.simplex.do_optimization_step(o.simplex.current_assignment(), true), -1);
  EXPECT_EQ(o.simplex.num_pivots(), pivots);
  EXPECT_EQ(o.simplex.optimum(), val(0));
}

TEST(LaOptSolver, DisequalityShortensTheStepByDelta) {
  // Maximise o = y with y <= 10 and y != 10: the optimum is 10 - δ.
  Optimiser o(true);
  o.simplex.tell_equation(-1, row(1, {{2, 1}}));
  o.bound(1, 2, "<=", val(10));
  o.bound(2, 2, "!=", val(10));
  ASSERT_TRUE(o.simplex.check(false));
  EXPECT_EQ(o.simplex.optimum().to_str(), val(10, -1).to_str());
}

TEST(LaOptSolver, TiedRowsLetTheLargerBasicVariableLeave) {
  // o = x with rows a = x and b = x, both capped at 3: the ratio test ties
  // and the later row (b) leaves.
  Optimiser o(true);
  // Variable 2 is x, 3 is a and 4 is b. Variable 5 is an extra term of the objective capped at 0,
  // so the optimum is 3 + 0.
  o.simplex.tell_equation(-1, row(1, {{2, 1}, {5, 1}}));
  o.simplex.tell_equation(-2, row(3, {{2, 1}}));
  o.simplex.tell_equation(-3, row(4, {{2, 1}}));
  o.bound(1, 3, "<=", val(3));
  o.bound(2, 4, "<=", val(3));
  o.bound(3, 5, "<=", val(0));
  o.bound(4, 2, ">=", val(0));
  ASSERT_TRUE(o.simplex.check(false));
  EXPECT_EQ(o.simplex.optimum(), val(3));
  // x has entered the basis in place of b, while a stays basic although it reached its cap at the
  // same step.
  EXPECT_TRUE(o.simplex.tableau().is_basic(2));
  EXPECT_FALSE(o.simplex.tableau().is_basic(4));
  EXPECT_TRUE(o.simplex.tableau().is_basic(3));
}

// Stops the work that polls it once armed.
struct StopWhenArmed : zelk::TerminationTest {
  bool armed = false;
  void operator()() const override {
    if (armed) throw terminated("stop");
  }
};

TEST(LaOptSolver, TheStepLoopPollsTheTerminationTest) {
  Optimiser o(true);
  StopWhenArmed stop;
  o.simplex.set_termination_test(&stop);
  o.simplex.tell_equation(-1, row(1, {{2, 1}, {3, 1}}));
  o.bound(1, 2, "<=", val(4));
  o.bound(2, 3, "<=", val(5));
  ASSERT_TRUE(o.simplex.check(false));
  // Arming only now lets check() finish undisturbed. The optimum 4 + 5 = 9 is already reached, yet
  // a new optimisation run must still poll before it returns.
  stop.armed = true;
  EXPECT_THROW(o.simplex.objective_optimize(), zelk::TerminationTest::terminated);
}

TEST(LaOptSolver, DetachedItBehavesAsThePlainSimplex) {
  OptFixture f;
  zelk::la::OptSolver s(&f.config.theory.la, false, 0);
  EXPECT_FALSE(s.optimization_store_optimum());
  EXPECT_FALSE(s.optimization_set(nullptr, 3));
  opttest::LaSearchPtr search(f.search(f.var("o", false), false));
  // Variable 0 is accepted, but nothing gets attached.
  EXPECT_TRUE(s.optimization_set(search.get(), 0));
  EXPECT_FALSE(s.attached());
  s.tell_lower_bound(1, 1, val(2));
  ASSERT_TRUE(s.push_constraint(1));
  ASSERT_TRUE(s.check(false));
  // The lower bound 2 on variable 1 does not reach the optimum, because no objective is attached.
  EXPECT_TRUE(s.optimum().is_plus_inf());
}

TEST(LazOptSolver, RealObjectiveVariableIsExemptFromIntegrality) {
  OptFixture f;
  zelk::la::OptSolver simplex(&f.config.theory.la, false, 0);
  zelk::laz::OptSolver laz(&f.config.theory.la, f.tm, &f.env->get_logger(), &simplex, nullptr,
                           nullptr);
  opttest::LaSearchPtr search(f.search(f.var("o", false), false));
  opttest::LaSearchPtr int_search(f.search(f.var("i", true), false));
  // An integer objective attaches as well, but its variable must still take an integer value, so
  // it is not skipped.
  ASSERT_TRUE(laz.optimization_set(int_search.get(), 5));
  EXPECT_FALSE(laz.should_skip_variable(5));
  laz.optimization_unset();
  EXPECT_FALSE(laz.should_skip_variable(5));
  EXPECT_FALSE(laz.optimization_set(nullptr, 5));
  EXPECT_TRUE(laz.optimization_set(search.get(), 0));
  EXPECT_FALSE(laz.should_skip_variable(0));
  // Only the attached variable of a Real objective is exempt; its neighbour 4 keeps its
  // integrality requirement.
  ASSERT_TRUE(laz.optimization_set(search.get(), 5));
  EXPECT_TRUE(laz.should_skip_variable(5));
  EXPECT_FALSE(laz.should_skip_variable(4));
  f.config.theory.la.laz_equality_elimination = false;
  std::unique_ptr<zelk::la::Solver> bb(laz.create_bb_solver());
  // While the Real objective is attached, the branch-and-bound solver is itself an optimising
  // simplex and carries the same objective variable.
  auto* opt_bb = dynamic_cast<zelk::la::OptSolver*>(bb.get());
  ASSERT_NE(opt_bb, nullptr);
  EXPECT_EQ(opt_bb->objective_var(), 5);
  // No check has run on this solver, and storing an optimum throws here, unlike the detached
  // simplex above, which returns false.
  EXPECT_THROW(laz.optimization_store_optimum(), zelk::Exception);
  laz.optimization_unset();
  EXPECT_FALSE(laz.should_skip_variable(5));
  // After the objective is dropped, newly created branch-and-bound solvers are no longer
  // optimising ones.
  std::unique_ptr<zelk::la::Solver> plain(laz.create_bb_solver());
  EXPECT_EQ(dynamic_cast<zelk::la::OptSolver*>(plain.get()), nullptr);
}

}  // namespace
