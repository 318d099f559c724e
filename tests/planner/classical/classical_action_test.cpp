/*
 * Checks how ClassicalAction reduces a ground action with timed conditions and effects to a form
 * without durations: one condition with its disjunctive normal form and atomic parts, one effect
 * for each fluent, and the literals the action can make true. The fixture's `classical` wraps
 * expressions in a new problem and action on each call. Shapes that cannot be reduced are refused
 * during construction, so those tests need no further call. The added literals are computed later,
 * on request, and the first request settles the answer.
 */
#include "planner/classical/classical_action.hpp"

#include <string>

#include "classical_fixture.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/action.hpp"
#include "planner/model/domain.hpp"

namespace ruvex {
namespace {

using ClassicalActionTest = ClassicalTest;

TEST_F(ClassicalActionTest, ConditionShapes) {
  Node *a = atom("a"), *b = atom("b"), *c = atom("c"), *d = atom("d"), *e = atom("e");
  auto bare = classical({assign(e, yes())});
  // With no condition given, the condition is the true constant while both lists are empty. An
  // empty normal form therefore means nothing is required here, not that the action can never
  // apply.
  EXPECT_EQ(bare.condition(), yes());
  EXPECT_TRUE(bare.dnf_condition().empty());
  EXPECT_TRUE(bare.predicates_conditions().empty());

  Node* single = ef().make_or(a, b);
  auto one = classical({at_start(single), assign(e, yes())});
  EXPECT_EQ(one.condition(), single);
  // Each inner list is a conjunction and the outer list a disjunction, so `a or b` becomes two
  // clauses of one literal each.
  EXPECT_EQ(one.dnf_condition(), (DnfList{{a}, {b}}));

  // Conditions lose their timing; the atomic parts are listed breadth first.
  Node* nested = ef().make_and({a, ef().make_or(b, c), d});
  auto flat = classical({at_start(nested), assign(e, yes())});
  EXPECT_EQ(flat.conditions(), (std::vector<Node*>{nested}));
  // The disjunction is opened only after its siblings, which puts d ahead of b and c.
  EXPECT_EQ(flat.predicates_conditions(), (std::vector<Node*>{a, d, b, c}));

  // Several conditions are conjoined, in the order of the expression set,
  // and the condition's negations are pushed to the atoms first.
  Node* negated = ef().make_not(ef().make_and(a, b));
  auto several = classical({at_start(c), at_end(negated), assign(e, yes())});
  ASSERT_EQ(several.conditions().size(), 2u);
  EXPECT_TRUE(ef().is_and(several.condition()));
  // The negated conjunction becomes `not a or not b`, and distributing c over it gives two clauses
  // that each begin with c.
  EXPECT_EQ(several.dnf_condition(), (DnfList{{c, ef().make_not(a)}, {c, ef().make_not(b)}}));
  EXPECT_EQ(several.effects().size(), 1u);
  // No cost is supplied anywhere, and the action reports 1.0.
  EXPECT_EQ(several.cost(), 1.0);
}

TEST_F(ClassicalActionTest, EndEffectWinsOverStartEffect) {
  Node* a = atom("a");
  // Both listing orders are tried, because the surviving effect must depend on the timing and not
  // on which expression comes first.
  for (bool end_first : {false, true}) {
    std::vector<Node*> expressions{at_start(assign(a, yes())), at_end(assign(a, no()))};
    if (end_first) std::swap(expressions[0], expressions[1]);
    auto act = classical(expressions);
    ASSERT_EQ(act.effects().size(), 1u);
    EXPECT_EQ(act.effects().at(a)->value, no());
    // The timing is checked as well as the value, so the end effect must have replaced the start
    // effect entirely, not just lent it its value.
    EXPECT_TRUE(ef().is_end_anchor(act.effects().at(a)->timing));
  }
}

TEST_F(ClassicalActionTest, RefusedShapes) {
  Node *a = atom("a"), *b = atom("b");
  auto counter = ef().make_fluent_reference(fluent("n", mf().make_integer_type()));
  // Start plus one is neither the start nor the end anchor, so an effect placed there has no
  // counterpart in an action with only those two points.
  auto at_mid = [&](Node* e) {
    Node* mid = ef().make_plus(ef().make_start_anchor(), integer_constant(1));
    return ef().make_temporal_expression(ef().make_point_interval(mid), e);
  };
  Node* duration_five = ef().make_equals(ef().make_duration_anchor(), integer_constant(5));
  // The simulated effect names only a, which is enough to clash with a normal effect on a; its
  // function is left default constructed.
  auto simulated = std::make_shared<model::SimulatedEffectImpl>(
      ef().make_point_interval(ef().make_end_anchor()), std::vector<Node*>{a},
      model::SimulatedEffectImpl::Function());
  struct Case {
    std::vector<Node*> expressions;
    std::vector<std::shared_ptr<model::SimulatedEffectImpl>> simulated;
    std::string error;
  };
  // In the first row an untimed assignment meets one at the start, and the error calls them
  // simultaneous, so an effect without timing counts as a start effect. The fourth row fails on
  // the increase alone, although its other effect is an ordinary assignment.
  std::vector<Case> cases{
      {{assign(a, yes()), at_start(assign(a, no()))},
       {},
       "InternalError: Found two contradicting effects of the same action at the same time: in "
       "action act"},
      {{at_start(assign(a, yes())), at_mid(assign(a, no()))},
       {},
       "InternalError: Actions with complex self-interfering effects are not supported: in action "
       "act effect [(start + 1)] (a := false)"},
      {{assign(a, yes())},
       {simulated},
       "InternalError: Actions with multiple normal and simulated effects on the same fluent are "
       "not supported in the ruzidoz algorithm: in action act"},
      {{ef().make_increase(counter, integer_constant(1)), assign(b, yes())},
       {},
       "InternalError: Not supported!"},
      {{at_start(duration_five)},
       {},
       "InternalError: Duration anchor cannot be used in temporal expression: [start] (duration == "
       "5)"},
  };
  // Constructing the action is all the lambda does, so the error must come from the constructor.
  for (const auto& c : cases) {
    EXPECT_EQ(error_text([&] { classical(c.expressions, c.simulated); }), c.error);
  }
  // An untimed constraint on the duration is neither a condition nor an effect.
  auto act = classical({duration_five, assign(b, yes())});
  EXPECT_EQ(act.condition(), yes());
  EXPECT_EQ(act.effects().size(), 1u);
}

TEST_F(ClassicalActionTest, DurationConstraintsAreFoundAtAnyDepth) {
  Node *a = atom("a"), *b = atom("b");
  // A sum of many terms: more nodes than a small expression has.
  std::vector<Node*> terms;
  // Forty constants are collected, and the last one is used again below, next to the duration
  // anchor.
  for (int i = 0; i < 40; ++i) terms.push_back(integer_constant(i));
  Node* deep_sum = ef().make_plus(terms);
  Node* deep_duration = ef().make_equals(ef().make_duration_anchor(), deep_sum);
  // The anchor in the first operand, the many terms in the second.
  Node* late_duration =
      ef().make_equals(ef().make_plus(terms.back(), ef().make_duration_anchor()), deep_sum);
  // Forty distinct atoms, so that none can merge with another when the parts of the condition are
  // counted.
  std::vector<Node*> atoms;
  for (int i = 0; i < 40; ++i) atoms.push_back(atom("x" + std::to_string(i)));
  Node* deep_condition = ef().make_and(atoms);
  // Untimed constraints on the duration are skipped at any depth; a condition
  // of any size stays one.
  for (Node* skipped : {deep_duration, late_duration}) {
    // A true condition and a single effect show that the constraint was skipped rather than filed
    // as either one.
    auto act = classical({skipped, assign(b, yes())});
    EXPECT_EQ(act.condition(), yes()) << print_expression(skipped);
    EXPECT_EQ(act.effects().size(), 1u);
  }
  auto big = classical({at_start(deep_condition), at_start(a), assign(b, yes())});
  EXPECT_EQ(big.conditions(), (std::vector<Node*>{deep_condition, a}));
  // The forty atoms of the large conjunction plus a give 41 parts. As there is no disjunction
  // among them, the normal form is one clause of 41 literals.
  EXPECT_EQ(big.predicates_conditions().size(), 41u);
  ASSERT_EQ(big.dnf_condition().size(), 1u);
  EXPECT_EQ(big.dnf_condition()[0].size(), 41u);
  // A timed one is refused at any depth.
  EXPECT_TRUE(error_text([&] { classical({at_start(late_duration)}); })
                  .starts_with("InternalError: Duration anchor cannot be used in temporal "
                               "expression: [start] "));
}

TEST_F(ClassicalActionTest, AddedLiteralsOfBooleanAndFiniteFluents) {
  Node *a = atom("a"), *b = atom("b"), *c = atom("c");
  auto sim = atom("sim");
  auto simulated = std::make_shared<model::SimulatedEffectImpl>(
      ef().make_point_interval(ef().make_end_anchor()), std::vector<Node*>{sim},
      model::SimulatedEffectImpl::Function());
  // A constant value settles the literal: a becomes true and b false. The value of `not a` depends
  // on the state and that of a simulated effect on its function, so c and sim each contribute both
  // the positive and the negated literal.
  auto boolean =
      classical({assign(a, yes()), assign(b, no()), assign(c, ef().make_not(a))}, {simulated});
  EXPECT_EQ(boolean.predicates_added(false),
            (NodeSet{a, ef().make_not(b), c, ef().make_not(c), sim, ef().make_not(sim)}));

  auto one_to_three = mf().make_integer_type(integer(1), integer(3));
  auto level = ef().make_fluent_reference(fluent("level", one_to_three));
  auto other = ef().make_fluent_reference(fluent("other", one_to_three));
  auto numeric = classical({assign(level, integer_constant(2))});
  // Numbers only count when asked for at the first computation.
  auto copy = numeric;
  EXPECT_TRUE(numeric.predicates_added(false).empty());
  EXPECT_EQ(copy.predicates_added(true), (NodeSet{ef().make_equals(level, integer_constant(2))}));
  // The new value is another fluent, not a constant, so each number in the range 1 to 3 is
  // possible and yields one equality.
  auto computed = classical({assign(level, other)});
  EXPECT_EQ(computed.predicates_added(true),
            (NodeSet{ef().make_equals(level, integer_constant(1)),
                     ef().make_equals(level, integer_constant(2)),
                     ef().make_equals(level, integer_constant(3))}));
  auto unbounded = ef().make_fluent_reference(fluent("free", mf().make_integer_type()));
  // The target has the finite type 1 to 3, yet the request fails on the unbounded integer type, so
  // the values enumerated are those of the assigned expression's type.
  auto infinite = classical({assign(level, unbounded)});
  EXPECT_EQ(
      error_text([&] { infinite.predicates_added(true); }),
      "InternalError: integer is not a finite domain type: heuristic value can not be computed!");
}

TEST_F(ClassicalActionTest, AddedLiteralsEnumerateOpenArguments) {
  auto robot = mf().make_user_type("robot");
  auto r1 = mf().make_instance("r1", robot);
  auto r2 = mf().make_instance("r2", robot);
  auto chosen = ef().make_fluent_reference(fluent("chosen", robot));
  auto who = std::make_shared<model::ParameterImpl>("r", robot);
  auto ready = fluent("ready", mf().make_boolean_type(), {who});
  // Which robot `chosen` names depends on the state, so the effect's target is open. The problem
  // must receive r1 and r2, since the literals are built from its instances, one for each.
  auto act = classical({assign(ef().make_fluent_reference(ready, {chosen}), yes())}, {}, {r1, r2});
  EXPECT_EQ(act.predicates_added(false),
            (NodeSet{ef().make_fluent_reference(ready, {ef().make_instance_reference(r1)}),
                     ef().make_fluent_reference(ready, {ef().make_instance_reference(r2)})}));

  // An argument whose type has no value gives no literal; an inverted integer
  // range has no value.
  auto empty_range = mf().make_integer_type(integer(3), integer(1));
  // Counting as upper minus lower plus one would give -1 for 3 to 1; the size has to come out as
  // zero.
  EXPECT_EQ(model::domain_size({}, empty_range), 0u);
  auto k = std::make_shared<model::ParameterImpl>("k", empty_range);
  auto slot = fluent("slot", mf().make_boolean_type(), {k});
  auto index = ef().make_fluent_reference(fluent("index", empty_range));
  auto none = classical({assign(ef().make_fluent_reference(slot, {index}), yes())});
  // With no possible index there is no ground reference to `slot`, so the request returns an empty
  // set instead of raising an error.
  EXPECT_TRUE(none.predicates_added(false).empty());
  // Both bounds belong to the range, so 2 to 2 holds one value and is not mistaken for an empty
  // range.
  EXPECT_EQ(model::domain_size({}, mf().make_integer_type(integer(2), integer(2))), 1u);
}

}  // namespace
}  // namespace ruvex
