// Random small integer problems, decided by the integer solver with a
// search over its branch-and-bound lemmas, against enumeration of the
// bounded box every problem carries.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "laz_test_util.hpp"
#include "solver/proofs/proof.hpp"

namespace {

using laz_test::Driver;
using laz_test::Harness;
using laz_test::Row;
using zelk::QNumber;
using zelk::Term_;
using zelk::la::LinearTerm;

// Limits of one batch: coefficients lie in [-coeff, coeff], constants in [-konst, konst]. max_vars
// can be at most 5, the number of variable names in run_random_problems.
struct Shape {
  int max_vars, max_rows, coeff, konst, box, problems;
  unsigned seed;
};

// Every problem: n integer variables in [-box, box], a few random
// constraints (equalities, inequalities, strict ones, disequalities, some
// with fractional coefficients and constants), and a
// random choice of the integer solver's options and of proofs.
void run_random_problems(const Shape& shape) {
  // One generator feeds all draws, so a problem depends on every draw before it; adding or moving
  // one changes the rest of the batch.
  std::mt19937 rng(shape.seed);
  std::uniform_int_distribution<int> nvar(1, shape.max_vars), nrow(1, shape.max_rows),
      coeff(-shape.coeff, shape.coeff), konst(-shape.konst, shape.konst), rel(0, 11), flip(0, 1),
      mode(0, 3);
  int sat = 0, unsat = 0, with_lemmas = 0;
  for (int iter = 0; iter < shape.problems; ++iter) {
    Harness h;
    // The options set from iter use the moduli 4, 5, 3 and 7, which share no factor, so any 420
    // problems in a row meet every combination of them.
    h.config.proof_generation = iter % 4 == 3;
    h.config.theory.la.laz_cuts_from_proofs_mode = mode(rng);
    h.config.theory.la.laz_unit_cube_test = flip(rng) == 0;
    h.config.theory.la.laz_internal_branch_and_bound = iter % 5 != 4;
    h.config.theory.la.laz_internal_branch_and_bound_limit = iter % 3 == 0 ? 3 : 1;
    h.config.theory.la.laz_equality_elimination = iter % 7 != 6;
    h.config.random_seed = iter + 1;
    h.make();
    const int n = nvar(rng);
    std::vector<const Term_*> xs;
    const char* names[] = {"x0", "x1", "x2", "x3", "x4"};
    for (int i = 0; i < n; ++i) xs.push_back(h.int_var(names[i]));
    std::vector<Row> rows;
    const int box = shape.box;
    // The box goes to the solver as ordinary rows, so enumerating it covers every possible
    // solution.
    for (int i = 0; i < n; ++i) {
      std::vector<long> unit(static_cast<std::size_t>(n), 0);
      unit[static_cast<std::size_t>(i)] = 1;
      rows.push_back({unit, LinearTerm::GE, -box});
      rows.push_back({unit, LinearTerm::LE, box});
    }
    const int m = nrow(rng);
    for (int j = 0; j < m; ++j) {
      Row r;
      bool any = false;
      for (int i = 0; i < n; ++i) {
        r.coeffs.push_back(coeff(rng));
        any = any || r.coeffs.back() != 0;
      }
      // A row without variables becomes one on 2*x0.
      if (!any) r.coeffs[0] = 2;
      // Repeats set the odds: LE, GE and EQ have three chances in twelve each, LT, GT and NE one
      // each.
      static const LinearTerm::op ops[] = {LinearTerm::LE, LinearTerm::GE, LinearTerm::EQ,
                                           LinearTerm::LT, LinearTerm::GT, LinearTerm::LE,
                                           LinearTerm::GE, LinearTerm::EQ, LinearTerm::LE,
                                           LinearTerm::GE, LinearTerm::NE, LinearTerm::EQ};
      r.rel = ops[rel(rng)];
      r.k = konst(rng);
      if (flip(rng) == 0 && flip(rng) == 0) {  // a quarter: fractions
        // den is 2 or 3, kden is 1, 2 or 3.
        r.den = 2 + flip(rng);
        r.kden = 1 + flip(rng) + flip(rng);
      }
      rows.push_back(r);
    }
    bool expected = false;
    std::vector<long> x(static_cast<std::size_t>(n), -box);
    for (;;) {
      bool all = true;
      for (const Row& r : rows) all = all && row_holds(r, x);
      if (all) {
        expected = true;
        break;
      }
      // Counts like an odometer: leading coordinates at box return to -box and the next one steps
      // up, so with box 4 the point (4, -4) is followed by (-4, -3). Once all have wrapped, every
      // point was tried.
      std::size_t i = 0;
      while (i < x.size() && x[i] == box) x[i++] = -box;
      if (i == x.size()) break;
      ++x[i];
    }
    Driver d(h, xs, rows);
    d.assert_rows(xs);
    const bool got = d.solve();
    ASSERT_EQ(got, expected) << "problem " << iter;
    EXPECT_EQ(got, d.model_checked);
    (got ? sat : unsat)++;
    if (d.lemmas > 0) ++with_lemmas;
  }
  // Keeps the batch from being one-sided: of 600 problems more than 120 must be satisfiable, more
  // than 120 unsatisfiable, and more than 15 must need lemmas.
  EXPECT_GT(sat, shape.problems / 5);
  EXPECT_GT(unsat, shape.problems / 5);
  EXPECT_GT(with_lemmas, shape.problems / 40);
}

TEST(LazRandom, SmallProblemsAgreeWithEnumeration) {
  run_random_problems({3, 4, 3, 6, 4, 600, 3500});
}

TEST(LazRandom, WiderProblemsAgreeWithEnumeration) {
  run_random_problems({4, 6, 5, 9, 5, 600, 3501});
}

}  // namespace
