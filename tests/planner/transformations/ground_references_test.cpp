/*
 * Checks two passes over expressions that refer to fluents and constants with parameters.
 * FunApplySubstituter swaps a reference with fixed arguments for the ground object registered for
 * those values, and ConstantChecker throws when a constant with fixed arguments is still in the
 * expression. The fixture registers a few ground objects by hand in two maps, which the
 * substituter tests hand over; the checker tests need no maps. Results are compared as node
 * pointers, so an equal expression built a second time has to be the same node.
 */
#include "planner/transformations/ground_references.hpp"

#include <functional>

#include "planner/model/fluent.hpp"
#include "transform_fixture.hpp"

namespace ruvex::model {
namespace {

// Robots r1, r2; pos(robot r, real x), level(integer [0, 5] n) and
// speed(robot r), with hand-made ground objects for some of their values.
class GroundReferencesTest : public TransformTest {
 protected:
  void SetUp() override {
    robot = mf().make_user_type("robot");
    r1 = mf().make_instance("r1", robot);
    r2 = mf().make_instance("r2", robot);
    real = mf().make_rational_type();
    pos = mf().make_fluent("pos", real, {}, {param("r", robot), param("x", real)});
    // The real argument x has no finite list of values to number, so the ground fluent for r1
    // keeps it as a parameter.
    pos_r1 = mf().make_fluent("pos_0", real, {}, {param("x", real)});
    level = mf().make_fluent("level", real, {},
                             {param("n", mf().make_integer_type(integer(0), integer(5)))});
    level_3 = mf().make_fluent("level_3", real, {}, {});
    speed = mf().make_constant("speed", real, {}, {param("r", robot)}, {});
    speed_r1 = mf().make_constant("speed_0", real, {}, {}, {});
    ready = mf().make_constant("ready", mf().make_boolean_type(), {}, {}, {});
    // The key holds the lifted object and its finite-domain values alone. pos(r1, x) is filed
    // under {r1}, so pos(r1, 1/2) finds pos_0 and becomes pos_0(1/2).
    fluents[{pos, {iref(r1)}}] = pos_r1;
    fluents[{level, {integer_constant(3)}}] = level_3;
    constants[{speed, {iref(r1)}}] = speed_r1;
  }
  Node* rational_constant(long n, long d) { return ef().make_rational_constant(rational(n, d)); }

  std::shared_ptr<UserTypeImpl> robot;
  std::shared_ptr<InstanceImpl> r1, r2;
  std::shared_ptr<TypeBase> real;
  std::shared_ptr<FluentImpl> pos, pos_r1, level, level_3;
  std::shared_ptr<ConstantImpl> speed, speed_r1, ready;
  GroundFluentMap fluents;
  GroundConstantMap constants;
};

TEST_F(GroundReferencesTest, FixedReferencesBecomeTheirGroundObjects) {
  FunApplySubstituter substitute(*env_, true, fluents, constants);
  struct Case {
    const char* what;
    Node* input;
    Node* expected;
  };
  // The lookup needs plain values: level(2 + 1) can match the entry for 3 after the sum has been
  // folded. A fluent with no entry, such as pos(r2, ...), is kept under its lifted name, but its
  // arguments are still rewritten.
  const Case cases[] = {
      {"the real-number argument stays the ground fluent's own",
       fref(pos, {iref(r1), rational_constant(1, 2)}), fref(pos_r1, {rational_constant(1, 2)})},
      {"a finite-domain argument is simplified before the lookup",
       fref(level, {ef().make_plus(integer_constant(2), integer_constant(1))}), fref(level_3)},
      {"a ground constant", cref(speed, {iref(r1)}), cref(speed_r1)},
      {"references deep inside other nodes",
       ef().make_lt(cref(speed, {iref(r1)}), fref(level, {integer_constant(3)})),
       ef().make_lt(cref(speed_r1), fref(level_3))},
      {"a fluent without a ground object for its values",
       fref(pos, {iref(r2), rational_constant(1, 2)}),
       fref(pos, {iref(r2), rational_constant(1, 2)})},
      {"a reference without arguments", cref(ready), cref(ready)},
      // References inside the other arguments are grounded as well, so that
      // the ground problem refers to no fluent it dropped.
      {"a groundable reference inside a real-number argument",
       fref(pos, {iref(r1), fref(level, {integer_constant(3)})}), fref(pos_r1, {fref(level_3)})},
      {"an ungrounded reference around a groundable one",
       fref(pos, {iref(r2), fref(level, {integer_constant(3)})}),
       fref(pos, {iref(r2), fref(level_3)})},
  };
  for (const Case& c : cases) {
    // The text comparison gives a readable message when the results differ; the pointer comparison
    // after it is the stricter one.
    EXPECT_EQ(text(substitute(c.input)), text(c.expected)) << c.what;
    EXPECT_EQ(substitute(c.input), c.expected) << c.what;
  }
}

TEST_F(GroundReferencesTest, WithoutTopLevelGroundingNothingChanges) {
  // With the flag false the maps are passed but not applied: speed(r2), which throws when
  // grounding is on, must come back as the same node.
  FunApplySubstituter substitute(*env_, false, fluents, constants);
  // Even references that would fail or be redirected when grounding.
  for (Node* e : {fref(pos, {iref(r1), rational_constant(1, 2)}), cref(speed, {iref(r2)}),
                  fref(level, {pref(param("n", real))}),
                  ef().make_not(ef().make_lt(cref(speed, {iref(r1)}), fref(level_3)))}) {
    EXPECT_EQ(substitute(e), e) << text(e);
  }
}

TEST_F(GroundReferencesTest, SubstituterRefusals) {
  FunApplySubstituter substitute(*env_, true, fluents, constants);
  auto n = param("n", mf().make_integer_type(integer(0), integer(5)));
  auto r = param("r", robot);
  const char* const not_constant =
      "GroundingFailedError: To ground a functional apply its parameters must be constant";
  struct Case {
    const char* what;
    Node* input;
    const char* message;
  };
  // A finite-domain argument must reduce to a value. level(level_3) is refused, although pos
  // accepts the same reference in its real argument. A constant called with a fixed value but no
  // entry throws, while ready, which has no arguments, passes the substituter.
  const Case cases[] = {
      {"a parameter argument", fref(level, {pref(n)}), not_constant},
      {"a fluent argument", fref(level, {fref(level_3)}), not_constant},
      {"an object parameter of a constant", cref(speed, {pref(r)}), not_constant},
      {"a constant without a ground object", cref(speed, {iref(r2)}), "UndefinedConstantError: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text([&] { substitute(c.input); }), c.message) << c.what;
  }
}

TEST_F(GroundReferencesTest, CheckerRejectsConstantsLeftWithoutAValue) {
  ConstantChecker check(*env_);
  auto r = param("r", robot);
  struct Case {
    Node* input;
    const char* message;  // empty when the expression passes unchanged
  };
  // What decides is whether the arguments are fixed. speed(r2) can no longer gain a value and
  // throws, even below a negation and a comparison, while speed(r) still depends on a parameter
  // and is let through.
  const Case cases[] = {
      {cref(ready), "UndefinedConstantError: No value for constant ready"},
      {cref(speed, {iref(r2)}), "UndefinedConstantError: No value for constant speed(r2)"},
      {ef().make_not(ef().make_lt(cref(speed, {iref(r1)}), integer_constant(1))),
       "UndefinedConstantError: No value for constant speed(r1)"},
      {cref(speed, {pref(r)}), ""},
      {ef().make_lt(cref(speed, {pref(r)}), fref(pos, {pref(r), integer_constant(2)})), ""},
  };
  for (const Case& c : cases) {
    if (*c.message == '\0') {
      EXPECT_EQ(check(c.input), c.input) << text(c.input);
    } else {
      EXPECT_EQ(error_text([&] { check(c.input); }), c.message) << text(c.input);
    }
  }
}

TEST_F(GroundReferencesTest, CheckerKeepsAnOpenReferenceAsWritten) {
  // A sum of three in an argument would come back as a chain of two-operand
  // sums from a rebuild; the open reference is handed back itself.
  auto n = param("n", mf().make_integer_type(integer(0), integer(5)));
  auto cost = mf().make_constant("cost", real, {}, {param("k", mf().make_integer_type())}, {});
  // The braced list makes one sum node with three operands, the shape that a rebuild would not
  // preserve.
  Node* open = cref(cost, {ef().make_plus({pref(n), integer_constant(1), integer_constant(2)})});
  ConstantChecker check(*env_);
  EXPECT_EQ(check(open), open);
}

}  // namespace
}  // namespace ruvex::model
