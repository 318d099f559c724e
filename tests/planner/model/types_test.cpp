/*
 * Checks the types a model factory hands out: the name each reports, whether its domain counts as
 * finite, what happens when a missing bound is asked for, and which requests give back the same
 * object. The factory and the text helpers come from the fixture. Where two types are compared it
 * is by pointer, so equality here means identity, and a type made directly with make_shared is
 * outside the factory's sharing.
 */
#include "model_fixture.hpp"

namespace ruvex::model {
namespace {

using TypesTest = ModelTest;

TEST_F(TypesTest, ReferenceNamesAndFiniteness) {
  struct Case {
    std::shared_ptr<TypeBase> type;
    const char* name;
    bool finite;
  };
  auto& f = mf();
  // With a single bound, the flag tells which side it is: true makes it the lower bound, [0,
  // infinity], and false the upper, [-infinity, 7]. An integer interval with both bounds is
  // finite, even the empty [5, 3]. Of the rational rows, only [1/2, 1/2] is finite, since it holds
  // a single value. A set is as finite as its element type.
  const Case cases[] = {
      {f.make_boolean_type(), "boolean", true},
      {f.make_integer_type(), "integer", false},
      {f.make_rational_type(), "float", false},
      {f.make_integer_type(integer(0), integer(10)), "integer [0, 10]", true},
      {f.make_integer_type(integer(7), false), "integer [-infinity, 7]", false},
      {f.make_integer_type(integer(0), true), "integer [0, infinity]", false},
      {f.make_integer_type(integer(5), integer(3)), "integer [5, 3]", true},
      {f.make_rational_type(rational(0), rational(integer(1), integer(2))), "float [0, 1/2]",
       false},
      {f.make_rational_type(rational(integer(1), integer(2)), rational(integer(1), integer(2))),
       "float [1/2, 1/2]", true},
      {f.make_rational_type(rational(integer(-3), integer(2)), true), "float [-3/2, infinity]",
       false},
      {f.make_rational_type(rational(0), rational(1)), "float [0, 1]", false},
      {f.make_set_type(f.make_boolean_type()), "set(boolean)", true},
      {f.make_set_type(f.make_integer_type(integer(1), integer(5))), "set(integer [1, 5])", true},
      {f.make_set_type(f.make_integer_type()), "set(integer)", false},
      {f.make_unresolved_type("truck"), "unresolved<truck>", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type->reference_name(), c.name);
    EXPECT_EQ(text(c.type), c.name);
    // The row's name is streamed because a failed bool alone would not tell which type it was.
    EXPECT_EQ(c.type->is_finite_domain(), c.finite) << c.name;
  }
}

TEST_F(TypesTest, MissingBoundsRaise) {
  auto t = std::dynamic_pointer_cast<IntegerTypeBase>(mf().make_integer_type(integer(7), false));
  // The cast gives null if the factory made another kind of type; stop here rather than
  // dereference it below.
  ASSERT_TRUE(t);
  EXPECT_EQ(t->upper_bound(), integer(7));
  // A missing bound raises instead of returning some marker value, so callers must know that the
  // bound exists before they ask.
  EXPECT_EQ(error_text([&] { t->lower_bound(); }), "InvalidParameterError: No lower bound exists.");
  auto r = std::dynamic_pointer_cast<RationalTypeBase>(mf().make_rational_type());
  EXPECT_EQ(error_text([&] { r->upper_bound(); }), "InvalidParameterError: No upper bound exists.");
}

TEST_F(TypesTest, KindsAndPlaceholders) {
  auto truck = mf().make_unresolved_type("truck");
  EXPECT_EQ(truck->kind(), TypeBase::UNRESOLVED_TYPE);
  EXPECT_TRUE(truck->is_unresolved());
  EXPECT_FALSE(truck->is_user_defined());
  // Placeholders are shared by name: asking again while truck is held gives the same object.
  EXPECT_EQ(mf().make_unresolved_type("truck"), truck);
  auto robot = mf().make_user_type("robot");
  EXPECT_EQ(robot->kind(), TypeBase::USER_DEFINED_TYPE);
  EXPECT_EQ(robot->reference_name(), "robot");
  // Two distinct objects with the same bounds are different types.
  auto a = std::make_shared<IntegerTypeBase>(integer(0), integer(1));
  auto b = std::make_shared<IntegerTypeBase>(integer(0), integer(1));
  EXPECT_FALSE(a->is_equal(b));
  EXPECT_TRUE(a->is_equal(a));
}

TEST_F(TypesTest, NumericTypesAreInterned) {
  auto& f = mf();
  EXPECT_EQ(f.make_integer_type(integer(0), integer(10)),
            f.make_integer_type(integer(0), integer(10)));
  // Equal bounds do not make an integer and a rational type the same object, so the two must be
  // kept apart by number kind.
  EXPECT_NE(f.make_integer_type(integer(0), integer(10)).get(),
            f.make_rational_type(rational(0), rational(10)).get());
  EXPECT_NE(f.make_integer_type(), f.make_integer_type(integer(0), integer(10)));
  EXPECT_EQ(f.make_boolean_type(), f.make_boolean_type());
  EXPECT_EQ(f.make_rational_type(), f.make_rational_type());
  // One-sided and two-sided tables are separate, whatever the order of requests.
  auto one_sided = f.make_integer_type(integer(0), true);
  // The upper bound 1 must not be taken for the flag true in the request above, which has the same
  // first bound 0.
  auto pair = f.make_integer_type(integer(0), integer(1));
  EXPECT_NE(one_sided, pair);
  EXPECT_EQ(one_sided->reference_name(), "integer [0, infinity]");
  EXPECT_EQ(pair->reference_name(), "integer [0, 1]");
  auto upper = f.make_rational_type(rational(5), false);
  // The same check with 0 and false: the pair (5, 0) is an interval with reversed bounds, not "at
  // most 5".
  auto lower_pair = f.make_rational_type(rational(5), rational(0));
  EXPECT_NE(upper, lower_pair);
  EXPECT_EQ(upper->reference_name(), "float [-infinity, 5]");
  EXPECT_EQ(f.make_rational_type(rational(5), false), upper);
  // These intervals differ only in the sign of the lower bound.
  EXPECT_NE(f.make_integer_type(integer(-2), integer(3)),
            f.make_integer_type(integer(2), integer(3)));
}

TEST_F(TypesTest, SetTypesAreInterned) {
  auto& f = mf();
  auto robot = f.make_user_type("robot");
  auto s1 = f.make_set_type(robot);
  EXPECT_EQ(f.make_set_type(robot), s1);
  EXPECT_EQ(s1->reference_name(), "set(robot)");
  EXPECT_EQ(f.make_set_type(f.make_boolean_type()), f.make_set_type(f.make_boolean_type()));
  EXPECT_EQ(f.make_set_type(f.make_unresolved_type("x")),
            f.make_set_type(f.make_unresolved_type("x")));
  // A set type over a user type lives only while held: afterwards a new one is made.
  const TypeBase* old = s1.get();
  s1.reset();
  auto s2 = f.make_set_type(robot);
  EXPECT_EQ(s2->reference_name(), "set(robot)");
  (void)old;
  auto other = f.make_user_type("other");
  EXPECT_NE(f.make_set_type(other), s2);
}

}  // namespace
}  // namespace ruvex::model
