/*
 * Runs one fixed scenario on the simplex solver and compares everything it prints, character for
 * character, at verbosity 0, 1 and 2. A helper tells the solver one row and its bounds, then
 * pushes, checks and pops them while standard output is captured; the tests differ only in the
 * verbosity they pass and the text they expect. Constraints are told under an index first and
 * become active bounds only when that index is pushed, so the expected lines follow the order of
 * the pushes.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "solver/la/la_solver.hpp"

namespace {

using zelk::QNumber;
using namespace zelk::la;

DNumber trace_num(long r) { return DNumber(QNumber(r), QNumber(0)); }

// Each entry is a (variable, coefficient) pair, swapped for add_var, and b enters with coefficient
// -1 so that the row sums to zero: b = 3 with {1, 1} and {2, 1} gives x1 + x2 - x3 = 0.
Equation trace_row(int b, std::initializer_list<std::pair<int, int>> entries) {
  Equation e;
  for (const auto& [v, c] : entries) e.add_var(QNumber(c), v);
  e.add_var(QNumber(-1), b);
  e.set_basic_var(b);
  return e;
}

// Bounds, a pivot, implications, a refuted disequality and a bound conflict,
// on x3 = x1 + x2, with the simplex's trace at `verbosity`.
std::string traced_run(int verbosity) {
  // Capture starts before the solver exists and ends after the inner block has destroyed it, so
  // output from construction or destruction would be caught too.
  testing::internal::CaptureStdout();
  {
    Solver s(false, verbosity);
    s.set_deduction_level(2);
    s.tell_equation(-1, trace_row(3, {{1, 1}, {2, 1}}));
    s.tell_upper_bound(1, 1, trace_num(2));
    s.tell_upper_bound(2, 2, trace_num(3));
    s.tell_lower_bound(3, 3, trace_num(5));
    s.tell_upper_bound(6, 3, trace_num(10));
    // This bound is never pushed: x1 <= 6 follows from x1 <= 2, which the trace shows as 1 -> 7.
    s.tell_upper_bound(7, 1, trace_num(6));
    s.tell_diseq_bound(4, 3, trace_num(5));
    s.tell_lower_bound(5, 1, trace_num(3));
    s.push_constraint(1);
    s.push_constraint(2);
    s.push_constraint(3);
    // x1 <= 2 and x2 <= 3 with x3 >= 5 leave only x1 = 2, x2 = 3, x3 = 5, so the disequality x3 !=
    // 5 pushed next has to fail.
    s.check(false);
    s.push_constraint(4);
    s.check(false);
    // With 4 gone, x1 >= 3 clashes with x1 <= 2 already at its push, without a check.
    s.pop_constraint();
    s.push_constraint(5);
    while (s.constraint_stack_size() > 0) s.pop_constraint();
  }
  return testing::internal::GetCapturedStdout();
}

TEST(SimplexTrace, QuietAtVerbosityZero) { EXPECT_EQ(traced_run(0), ""); }

TEST(SimplexTrace, StepsAtVerbosityOne) {
  EXPECT_EQ(traced_run(1),
            "LA - tell_equation: -1, 1*x1 + 1*x2 + -1*x3 = 0\n"
            "LA - push_upper_bound: 1\n"
            "LA - try_trivial_implications: 1 -> 7\n"
            "LA - push_upper_bound: 2\n"
            "LA - push_lower_bound: 3\n"
            "LA - check\n"
            "LA - try_range_implications, bounds on 2: lower: <3,0>, upper: +INF\n"
            "LA- push_diseq_bound: 4\n"
            "LA - check\n"
            "LA - do_check_disequalities:\n"
            "LA - push_upper_bound: 4\n"
            "LA - check\n"
            "LA - push_lower_bound: 4\n"
            "LA - check\n"
            "LA - do_check_disequalities, conflict for disequality 4: 1 2 3 4 \n"
            "LA - pop_constraint: 4\n"
            "LA - push_lower_bound: 5\n"
            "LA - pop_constraint: 5\n"
            "LA - pop_constraint: 3\n"
            "LA - pop_constraint: 2\n"
            "LA - pop_constraint: 1\n");
}

TEST(SimplexTrace, DetailsAtVerbosityTwo) {
  // A pair <a,b> is a value with its infinitesimal part, so x3 != 5 is tried as x3 <= <5,-1> and
  // then as x3 >= <5,1>. In the first check the pivot that sets x3 to 5 leaves x1 at 5, above its
  // bound 2; the second pivot brings x1 down to 2 and x2 up to 3.
  EXPECT_EQ(traced_run(2),
            "LA - tell_equation: -1, 1*x1 + 1*x2 + -1*x3 = 0\n"
            "LA - push_upper_bound: 1, var: 1, bound: <2,0>, old: +INF, value: <0,0>\n"
            "LA - try_trivial_implications: 1 -> 7\n"
            "LA - push_upper_bound: 2, var: 2, bound: <3,0>, old: +INF, value: <0,0>\n"
            "LA - push_lower_bound: 3, var: 3, bound: <5,0>, old: -INF, value: <0,0>\n"
            "LA - check\n"
            "LA - pivot_and_update: 3, 1, <5,0>\n"
            "LA - pivot_and_update: 1, 2, <2,0>\n"
            "LA - try_range_implications, bounds on 2: lower: <3,0>, upper: +INF\n"
            "LA- push_diseq_bound: 4\n"
            "LA - check\n"
            "LA - do_check_disequalities:\n"
            "disequality is: 4, var: 3, bound: <5,0>\n"
            "constr: 4, push_upper_bound: <5,-1>\n"
            "LA - push_upper_bound: 4, var: 3, bound: <5,0>, old: +INF, value: <5,0>\n"
            "LA - push_upper_bound: conflict!\n"
            "var: 3, c: <5,-1>, constraint_index: 4\n"
            "         l: <5,0>, stored constraint_index: 3\n"
            "LA - check\n"
            "conflict for upper bound: 3 4 \n"
            "var_bounds[3]: <5,0>, +INF\n"
            "restored bounds: <5,0>, +INF\n"
            "constr: 4, push_lower_bound: <5,1>\n"
            "LA - push_lower_bound: 4, var: 3, bound: <5,0>, old: <5,0>, value: <5,0>\n"
            "LA - update: 3, <5,1>\n"
            "LA - check\n"
            "conflict for lower bound: 3 4 \n"
            "var_bounds[3]: <5,1>, +INF\n"
            "restored bounds: <5,0>, +INF\n"
            "LA - do_check_disequalities, conflict for disequality 4: 1 2 3 4 \n"
            "LA - pop_constraint: 4\n"
            "LA - push_lower_bound: 5, var: 1, bound: <3,0>, old: -INF, value: <2,0>\n"
            "LA - push_lower_bound: conflict!\n"
            "var: 1, c: <3,0>, constraint_index: 5\n"
            "         l: <2,0>, stored constraint_index: 1\n"
            "LA - pop_constraint: 5\n"
            "LA - pop_constraint: 3\n"
            "LA - pop_constraint: 2\n"
            "LA - pop_constraint: 1\n");
}

}  // namespace
