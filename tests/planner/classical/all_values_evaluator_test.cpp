/*
 * Checks which values an expression can take when every fluent has a set of possible values
 * instead of a single one. The evaluator tests fill a map from reference nodes to value sets,
 * build an AllValuesEvaluator over it and compare the returned set with the expected one. Expected
 * and actual sets match because the expression factory returns the same node for equal content, so
 * a constant built twice is one pointer. Refusals are mostly read through error_text, which yields
 * the message of a RuvexError. The last test calls the product and pruning helpers directly,
 * without an evaluator.
 */
#include "planner/classical/all_values_evaluator.hpp"

#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "tests/planner/classical/classical_fixture.hpp"

namespace ruvex {
namespace {

using AllValuesTest = ClassicalTest;

TEST_F(AllValuesTest, ConnectivesOverPossibleTruthValues) {
  Node *a = atom("a"), *b = atom("b"), *maybe = atom("maybe"), *never = atom("never");
  // `never` has an entry with an empty set, which is not the same as having no entry: a fluent
  // absent from the map makes the evaluator raise an error.
  PossibleValues values{{a, {yes()}}, {b, {no()}}, {maybe, {yes(), no()}}, {never, {}}};
  AllValuesEvaluator eval(*env_, values);
  const ValueSet both{yes(), no()};
  struct Case {
    Node* expression;
    ValueSet expected;
  };
  // An empty conjunction is true and an empty disjunction false. The rows with `never` yield a
  // value although a product over the operand sets would be empty, so connectives cannot be
  // computed by enumerating combinations. In the last implication b can only be false, so the
  // result is true whatever `maybe` is.
  std::vector<Case> cases{
      {ef().make_and(std::vector<Node*>{}), {yes()}},
      {ef().make_or(std::vector<Node*>{}), {no()}},
      {ef().make_and(a, maybe), both},
      {ef().make_and(a, b), {no()}},
      // An operand with no value at all cannot be true, nor false.
      {ef().make_and(a, never), {no()}},
      {ef().make_or(b, never), {yes()}},
      {ef().make_or(b, maybe), both},
      {ef().make_not(maybe), both},
      {ef().make_not(b), {yes()}},
      {ef().make_imply(a, b), {no()}},
      {ef().make_imply(b, maybe), {yes()}},
      {ef().make_iff(a, maybe), both},
  };
  // One evaluator serves all rows, so evaluating an expression must not disturb the result of a
  // later one.
  for (const auto& c : cases) {
    EXPECT_EQ(eval(c.expression), c.expected) << print_expression(c.expression);
  }
}

TEST_F(AllValuesTest, NumbersFollowTheIntegerRationalPairRule) {
  auto x = ef().make_fluent_reference(fluent("x", mf().make_integer_type()));
  auto y = ef().make_fluent_reference(fluent("y", mf().make_integer_type()));
  auto z = ef().make_fluent_reference(fluent("z", mf().make_rational_type()));
  auto w = ef().make_fluent_reference(fluent("w", mf().make_rational_type()));
  // w mixes an integer and a rational so that comparing it with 2 can turn out both ways.
  PossibleValues values{{x, {integer_constant(1), integer_constant(2)}},
                        {y, {integer_constant(1), integer_constant(2)}},
                        {z, {rational_constant(1, 2)}},
                        {w, {integer_constant(2), rational_constant(5, 2)}}};
  AllValuesEvaluator eval(*env_, values);
  // Four pairs are summed, 1+1, 1+2, 2+1 and 2+2, and the two that give 3 collapse into one
  // member.
  EXPECT_EQ(eval(ef().make_plus(x, y)),
            (ValueSet{integer_constant(2), integer_constant(3), integer_constant(4)}));
  // One rational operand makes the result rational: 1 + 1/2 = 3/2 and 2 + 1/2 = 5/2.
  EXPECT_EQ(eval(ef().make_plus(x, z)),
            (ValueSet{rational_constant(3, 2), rational_constant(5, 2)}));
  // Two integers divide to an integer, so 7 / 2 loses its remainder and gives 3. The next check
  // has the same magnitudes but a rational 7, which keeps the exact 7/2.
  EXPECT_EQ(eval(ef().make_div(integer_constant(7), integer_constant(2))),
            (ValueSet{integer_constant(3)}));
  EXPECT_EQ(eval(ef().make_div(ef().make_rational_constant(rational(7)), integer_constant(2))),
            (ValueSet{rational_constant(7, 2)}));
  // x and y vary independently: 1-1 and 2-2 give 0, 2-1 gives 1 and 1-2 gives -1.
  EXPECT_EQ(eval(ef().make_minus(x, y)),
            (ValueSet{integer_constant(0), integer_constant(1), integer_constant(-1)}));
  EXPECT_EQ(eval(ef().make_times(std::vector<Node*>{})), (ValueSet{integer_constant(1)}));
  // Both 1 and 2 are below 3, so false is not a possible outcome; in the next check 1 fails and 2
  // passes, so both truth values remain.
  EXPECT_EQ(eval(ef().make_lt(x, integer_constant(3))), (ValueSet{yes()}));
  EXPECT_EQ(eval(ef().make_ge(x, integer_constant(2))), (ValueSet{yes(), no()}));
  // Equality compares an integer and a rational by magnitude, other values
  // by identity.
  EXPECT_EQ(eval(ef().make_equals(w, integer_constant(2))), (ValueSet{yes(), no()}));
  // In the check above, the integer member of w can supply the yes. Here w holds only a rational
  // 2, so the yes proves that the two number kinds are compared with each other.
  PossibleValues only_rational_two{{w, {ef().make_rational_constant(rational(2))}}};
  AllValuesEvaluator eval2(*env_, only_rational_two);
  EXPECT_EQ(eval2(ef().make_equals(w, integer_constant(2))), (ValueSet{yes()}));
  // Division by zero only has to raise some standard exception; its type and text are left open,
  // unlike the refusals checked through error_text.
  EXPECT_THROW(eval(ef().make_div(x, integer_constant(0))), std::exception);
}

TEST_F(AllValuesTest, SquareRootIsRationalAndRefusesNegativeRadicands) {
  auto x = ef().make_fluent_reference(fluent("x", mf().make_integer_type()));
  // One negative member is enough: the evaluation of the root of x fails as a whole, even though 4
  // alone has a root.
  PossibleValues values{{x, {integer_constant(4), integer_constant(-1)}}};
  AllValuesEvaluator eval(*env_, values);
  EXPECT_EQ(eval(ef().make_sqrt(integer_constant(4), integer_constant(2))),
            (ValueSet{ef().make_rational_constant(rational(2))}));
  // The root of 2 has no exact fraction, so 1.414... comes back as the rational 141/100.
  EXPECT_EQ(eval(ef().make_sqrt(integer_constant(2), integer_constant(2))),
            (ValueSet{rational_constant(141, 100)}));
  EXPECT_EQ(error_text([&] { eval(ef().make_sqrt(x, integer_constant(2))); }),
            "InvalidParameterError: Square root of a negative value: -1");
}

TEST_F(AllValuesTest, InstancesCompareByIdentity) {
  auto robot = mf().make_user_type("robot");
  auto r1 = ef().make_instance_reference(mf().make_instance("r1", robot));
  auto r2 = ef().make_instance_reference(mf().make_instance("r2", robot));
  auto p = ef().make_fluent_reference(fluent("p", robot));
  auto q = ef().make_fluent_reference(fluent("q", robot));
  PossibleValues values{{p, {r1}}, {q, {r2}}};
  AllValuesEvaluator eval(*env_, values);
  // Each side has exactly one possible instance, so the comparison has one outcome: r1 against r2
  // can only be unequal.
  EXPECT_EQ(eval(ef().make_equals(p, q)), (ValueSet{no()}));
  EXPECT_EQ(eval(ef().make_equals(p, r1)), (ValueSet{yes()}));
  // Equivalence never reads its operands as Booleans.
  EXPECT_EQ(eval(ef().make_iff(p, q)), (ValueSet{no()}));
  // The operand's kind is checked when its value is used: a number under a negation and instances
  // under an ordering are refused with an error, not turned into false.
  EXPECT_EQ(error_text([&] { eval(ef().make_not(integer_constant(3))); }),
            "InvalidParameterError: A boolean constant was expected");
  EXPECT_EQ(error_text([&] { eval(ef().make_lt(p, q)); }),
            "InvalidParameterError: An integer constant was expected");
}

TEST_F(AllValuesTest, ParameterisedFluentsUnionTheirGroundValues) {
  auto slot = mf().make_integer_type(integer(0), integer(10));
  auto k = std::make_shared<model::ParameterImpl>("k", slot);
  auto level = fluent("level", mf().make_integer_type(), {k});
  auto index = ef().make_fluent_reference(fluent("index", mf().make_integer_type()));
  // The map is keyed by ground references. To resolve level(index), the evaluator has to put each
  // possible index in place of the argument and look up the resulting node, which works because
  // equal references are one node.
  Node* level0 = ef().make_fluent_reference(level, {integer_constant(0)});
  Node* level1 = ef().make_fluent_reference(level, {integer_constant(1)});
  Node* through_index = ef().make_fluent_reference(level, {index});

  PossibleValues values{{level0, {integer_constant(5)}},
                        {level1, {integer_constant(6)}},
                        {index, {integer_constant(0), integer_constant(1), integer_constant(11)}}};
  AllValuesEvaluator eval(*env_, values);
  // 11 lies outside the parameter's type and is dropped.
  EXPECT_EQ(eval(through_index), (ValueSet{integer_constant(5), integer_constant(6)}));

  // Both 11 and 21/2 exceed the upper bound 10, so no argument is left and the result is empty.
  // This map has no entry for any level, so looking up a dropped argument would raise an error
  // instead.
  PossibleValues out_of_bounds{{index, {integer_constant(11), rational_constant(21, 2)}}};
  AllValuesEvaluator eval2(*env_, out_of_bounds);
  EXPECT_TRUE(eval2(through_index).empty());

  // 2 lies within 0 to 10, so it is not dropped, and its missing entry is an error. The value
  // known for level(0) is not returned as a partial answer.
  PossibleValues missing{{index, {integer_constant(0), integer_constant(2)}},
                         {level0, {integer_constant(5)}}};
  AllValuesEvaluator eval3(*env_, missing);
  EXPECT_EQ(error_text([&] { eval3(through_index); }),
            "InvalidParameterError: Missing value for fluent function: level(2)");

  // A fluent without parameters is reported under a different message from a parameterised one,
  // with no argument list.
  PossibleValues empty;
  AllValuesEvaluator eval4(*env_, empty);
  EXPECT_EQ(error_text([&] { eval4(index); }),
            "InvalidParameterError: Missing value for fluent: index");
}

TEST_F(AllValuesTest, ConstantsReadTheirTablesWithTheDefaultAsFallback) {
  auto slot = mf().make_integer_type(integer(0), integer(3));
  auto k = std::make_shared<model::ParameterImpl>("k", slot);
  auto table = std::make_shared<model::FunctionValueImpl>();
  // Only argument 1 has a table entry, so index 2 depends on the default.
  table->add_assignment({integer_constant(1)}, integer_constant(10));
  auto speed = mf().make_constant("speed", mf().make_integer_type(), {}, {k}, {{"", table}});
  auto bare = mf().make_constant("bare", mf().make_integer_type(), {}, {}, {});
  // The fixture's fluent helper keeps what it makes, but these constants come straight from the
  // model factory. They must be kept by hand, as nodes refer to model objects weakly.
  kept_.push_back(speed);
  kept_.push_back(bare);
  auto index = ef().make_fluent_reference(fluent("index", slot));
  PossibleValues values{{index, {integer_constant(1), integer_constant(2)}}};
  AllValuesEvaluator eval(*env_, values);
  Node* speed_at_index = ef().make_constant_reference(speed, {index});
  // Index 1 would give 10, but index 2 has neither entry nor default, and that one gap fails the
  // whole evaluation.
  EXPECT_EQ(error_text([&] { eval(speed_at_index); }),
            "InvalidParameterError: Unknown value for constant: speed");
  // The constant shares this table, so the default set here reaches `speed` after its creation.
  // Index 1 still reads 10 from its entry, and index 2 now gives 7.
  table->default_value(integer_constant(7));
  AllValuesEvaluator eval2(*env_, values);
  EXPECT_EQ(eval2(speed_at_index), (ValueSet{integer_constant(10), integer_constant(7)}));
  // Without arguments no entry can match, so the default answers even though `speed` declares a
  // parameter. `bare` has no table at all, so it has no default to fall back on.
  EXPECT_EQ(eval2(ef().make_constant_reference(speed)), (ValueSet{integer_constant(7)}));
  EXPECT_EQ(error_text([&] { eval2(ef().make_constant_reference(bare)); }),
            "InvalidParameterError: Unknown value for constant: bare");
}

TEST_F(AllValuesTest, KindsWithoutValuesAreRefused) {
  Node* a = atom("a");
  PossibleValues values{{a, {yes()}}};
  // The message is stored without the error's class prefix, which the loop adds before comparing
  // the full text.
  struct Case {
    Node* expression;
    const char* message;
  };
  std::vector<Case> cases{
      {ef().make_assign(a, yes()), "Trying to evaluate an assign expression"},
      {ef().make_increase(a, yes()), "Trying to evaluate an increase expression"},
      {ef().make_decrease(a, yes()), "Trying to evaluate an decrease expression"},
      {ef().make_temporal_expression(ef().make_point_interval(integer_constant(0)), a),
       "Trying to evaluate an interval expression"},
      {ef().make_start_anchor(), "Trying to evaluate a start expression"},
      {ef().make_end_anchor(), "Trying to evaluate an end expression"},
      {ef().make_duration_anchor(), "Trying to evaluate a duration expression"},
      {ef().make_time_anchor(), "Trying to evaluate a #t expression"},
      {ef().make_set_constant({yes()}), "Trying to evaluate a set constant expression"},
      {ef().make_unresolved_symbol("u"), "Trying to evaluate an unresolved symbol expression"},
      {ef().make_label_reference("l"), "Trying to evaluate a label expression"},
  };
  for (const auto& c : cases) {
    // Each row gets its own evaluator, so a refusal in one row cannot influence the next.
    AllValuesEvaluator eval(*env_, values);
    EXPECT_EQ(error_text([&] { eval(c.expression); }),
              std::string("InvalidParameterError: ") + c.message);
  }
}

TEST_F(AllValuesTest, CartesianProductAndPruning) {
  Node *a = atom("a"), *b = atom("b"), *c = atom("c");
  std::vector<std::vector<Node*>> first_slowest{{a, c}, {b, c}};
  auto product = cartesian_product(std::vector<std::vector<Node*>>{{a, b}, {c}});
  EXPECT_EQ(product, first_slowest);
  // A product of no sets is one empty tuple, not nothing, whereas a single empty factor leaves no
  // tuple at all.
  EXPECT_EQ(cartesian_product(std::vector<ValueSet>{}), (std::vector<std::vector<Node*>>{{}}));
  EXPECT_TRUE(cartesian_product(std::vector<ValueSet>{{a}, {}}).empty());

  // Pruning edits the set in place and tests the bounds, both inclusive. Against 0 to 10 it
  // removes 11, 21/2 and -1; 1/2 stays although the type is an integer one, so wholeness is not
  // tested.
  ValueSet numbers{integer_constant(0),      integer_constant(10),    integer_constant(11),
                   rational_constant(21, 2), rational_constant(1, 2), integer_constant(-1)};
  prune_impossible_values(ef(), numbers, mf().make_integer_type(integer(0), integer(10)));
  EXPECT_EQ(numbers,
            (ValueSet{integer_constant(0), integer_constant(10), rational_constant(1, 2)}));
  // Rational bounds are inclusive too: 1 and 3/2 sit on the edges of the range and stay, while 1/2
  // falls below it.
  ValueSet rationals{integer_constant(1), rational_constant(3, 2), rational_constant(1, 2)};
  prune_impossible_values(ef(), rationals, mf().make_rational_type(rational(1), rational(3, 2)));
  EXPECT_EQ(rationals, (ValueSet{integer_constant(1), rational_constant(3, 2)}));
  ValueSet truths{yes(), no()};
  prune_impossible_values(ef(), truths, mf().make_boolean_type());
  EXPECT_EQ(truths, (ValueSet{yes(), no()}));
}

}  // namespace
}  // namespace ruvex
