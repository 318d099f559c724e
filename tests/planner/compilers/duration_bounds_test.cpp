/*
 * These tests cover two readers of an action's times: timing splits a time point into an anchor
 * and a constant offset, and update_duration_bound narrows a lower and an upper bound in place
 * from a duration constraint. The bounds build up over successive calls, so each check depends on
 * the calls before it. Input that either function can't reduce to constants is refused with an
 * InternalError that prints the expression.
 */
#include "planner/compilers/duration_bounds.hpp"

#include <gtest/gtest.h>

#include "planner/model/expression_printer.hpp"
#include "tests/planner/model/model_fixture.hpp"

namespace ruvex::model {
namespace {

class DurationBoundsTest : public ModelTest {
 protected:
  Node* c(long v) { return integer_constant(v); }
  Node* d() { return ef().make_duration_anchor(); }
  Node* start() { return ef().make_start_anchor(); }
  Node* end() { return ef().make_end_anchor(); }
};

TEST_F(DurationBoundsTest, TimingReadsAnchorAndOffset) {
  const rational half = rational(1) / rational(2);
  // An offset counts forward from the start but backward from the end: end - 1/2 gives 1/2 and end
  // + 3 gives -3. A bare constant such as 7 counts from the start.
  struct Case {
    Node* point;
    bool from_start;
    rational offset;
  };
  const Case cases[] = {
      {start(), true, rational(0)},
      {ef().make_plus(start(), c(3)), true, rational(3)},
      {ef().make_minus(end(), ef().make_rational_constant(half)), false, half},
      {end(), false, rational(0)},
      {c(7), true, rational(7)},
      // Offsets written in steps, as a reader keeps `start + 2 - 1` and the
      // uncertainty compiler writes `end - 1` over a fixed end, fold to one.
      {ef().make_minus(ef().make_plus(start(), c(2)), c(1)), true, rational(1)},
      {ef().make_minus(ef().make_minus(end(), c(1)), c(1)), false, rational(2)},
      {ef().make_plus(c(3), start()), true, rational(3)},
      {ef().make_plus(ef().make_minus(end(), c(2)), c(1)), false, rational(1)},
      {ef().make_minus(start(), c(3)), true, rational(-3)},
      {ef().make_plus(end(), c(3)), false, rational(-3)},
  };
  for (const auto& x : cases) {
    auto [from_start, offset] = timing(ef(), x.point);
    EXPECT_EQ(from_start, x.from_start) << print_expression(x.point);
    EXPECT_EQ(offset, x.offset) << print_expression(x.point);
  }
  // A fluent's value depends on the state, so it can't serve as an offset. The others use the
  // duration itself, add two anchors, or negate or scale one, and none of these is a single anchor
  // plus a constant.
  auto fl = fluent("f", mf().make_integer_type(integer(0), integer(9)));
  for (Node* refused : {ef().make_plus(start(), ref(fl)), ref(fl), d(),
                        ef().make_plus(start(), end()), ef().make_minus(c(3), start()),
                        ef().make_times(c(2), start())}) {
    EXPECT_EQ(error_text([&] { timing(ef(), refused); }),
              "InternalError: A time point is not an anchor of its action and a constant "
              "offset: " +
                  text(print_expression(refused)))
        << print_expression(refused);
  }
}

TEST_F(DurationBoundsTest, BoundsTightenAndKeepStrictnessAtEqualValues) {
  // An upper value of -1 means that there is no upper bound yet. It has to be treated apart, as
  // taking the smaller of -1 and 5 would never let a real bound in.
  Bound<rational> lower{rational(0), false};
  Bound<rational> upper{rational(-1), false};
  // The strict bound comes first, and the equal but looser >= 3 must not weaken it.
  update_duration_bound(ef(), ef().make_gt(d(), c(3)), lower, upper);
  update_duration_bound(ef(), ef().make_ge(d(), c(3)), lower, upper);
  EXPECT_EQ(lower.value, rational(3));
  EXPECT_TRUE(lower.strict);
  update_duration_bound(ef(), ef().make_and(ef().make_lt(d(), c(5)), ef().make_le(d(), c(5))),
                        lower, upper);
  EXPECT_EQ(upper.value, rational(5));
  EXPECT_TRUE(upper.strict);
  update_duration_bound(ef(), ef().make_le(d(), c(9)), lower, upper);
  EXPECT_EQ(upper.value, rational(5));  // a looser bound changes nothing
  // Since 4 is above 3, the new bound replaces the old one together with its strictness, so the
  // lower bound is no longer strict.
  update_duration_bound(ef(), ef().make_ge(d(), c(4)), lower, upper);
  EXPECT_EQ(lower.value, rational(4));
  EXPECT_FALSE(lower.strict);

  Bound<rational> l2{rational(0), false};
  Bound<rational> u2{rational(-1), false};
  // Assigning the duration fixes both ends at 6, and neither is strict.
  update_duration_bound(ef(), ef().make_assign(d(), c(6)), l2, u2);
  EXPECT_EQ(l2.value, rational(6));
  EXPECT_EQ(u2.value, rational(6));
  EXPECT_FALSE(u2.strict);

  // The duration must stand on the left and a constant on the right, so 3 <= duration is refused
  // although it means the same as duration >= 3.
  for (Node* refused : {ef().make_le(c(3), d()), ef().make_not(ef().make_equals(d(), c(3))),
                        ef().make_le(start(), c(3)), ef().make_le(d(), start())}) {
    EXPECT_EQ(error_text([&] { update_duration_bound(ef(), refused, l2, u2); }),
              "InternalError: " + text(print_expression(refused)));
  }
}

// A fraction as PDDL writes it, (/ 1 3), is a division of two constants: read
// as its value in an offset and in a bound alike. A division by zero, or
// arithmetic over a fluent, is no constant.
TEST_F(DurationBoundsTest, ArithmeticOverConstantsIsItsValue) {
  Node* third = ef().make_div(c(1), c(3));
  Node* four_thirds = ef().make_div(c(4), c(3));
  Bound<rational> lower{rational(0), false};
  Bound<rational> upper{rational(-1), false};
  update_duration_bound(ef(), ef().make_and(ef().make_ge(d(), third), ef().make_le(d(), four_thirds)),
                        lower, upper);
  EXPECT_EQ(lower.value, rational(1, 3));
  EXPECT_EQ(upper.value, rational(4, 3));
  const auto [from_start, offset] = timing(ef(), ef().make_plus(start(), third));
  EXPECT_TRUE(from_start);
  EXPECT_EQ(offset, rational(1, 3));
  // The product is worked out first, 2 * 4/3 = 8/3, and counts back from the end.
  EXPECT_EQ(timing(ef(), ef().make_minus(end(), ef().make_times(c(2), four_thirds))).second,
            rational(8, 3));
  auto fl = fluent("f", mf().make_integer_type(integer(0), integer(9)));
  for (Node* refused : {ef().make_plus(start(), ef().make_div(c(1), c(0))),
                        ef().make_plus(start(), ef().make_div(ref(fl), c(3)))})
    EXPECT_EQ(error_text([&] { timing(ef(), refused); }),
              "InternalError: A time point is not an anchor of its action and a constant "
              "offset: " +
                  text(print_expression(refused)))
        << print_expression(refused);
}

}  // namespace
}  // namespace ruvex::model
