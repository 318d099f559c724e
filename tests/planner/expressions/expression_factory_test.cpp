/*
 * Tests the factory that builds expression nodes and returns the existing node when an equal one
 * is requested, so comparing pointers compares expressions. What makes two nodes equal is their
 * kind, their payload and their children in order. Payloads are shared as well: a text, a model
 * object or a parameter list maps to one payload whatever the children are. Readers go the other
 * way, from a node back to its content, and raise InvalidParameterError when the node has the
 * wrong kind.
 */
#include "planner/expressions/expression_factory.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/model/expression_printer.hpp"
#include "test_support.hpp"

namespace ruvex::model {
namespace {

using test::stand_in;

// Every test gets its own environment, with a and b built before the body runs. The expected
// identifiers depend on these two being the first nodes made, so adding another node to the
// fixture ahead of them would shift the numbers.
class ExpressionFactoryTest : public ::testing::Test {
 protected:
  Environment env;
  ExpressionFactory& f = env.expression_factory;
  Node* a = f.make_unresolved_symbol("a");
  Node* b = f.make_unresolved_symbol("b");

  // Returns the message of an exception of type E, or a marker if fn finishes normally. An
  // exception unrelated to E passes through and fails the test, so the chosen type is checked
  // along with the text.
  template <typename E, typename Fn>
  std::string error_text(Fn&& fn) {
    try {
      fn();
    } catch (const E& e) {
      return e.what();
    }
    return "<no error>";
  }
};

TEST_F(ExpressionFactoryTest, BinaryAndListFormsAreOneNode) {
  Node* ab = f.make_and(a, b);
  EXPECT_EQ(f.make_and({a, b}), ab);
  // Operands are not sorted, so swapping them gives another node.
  EXPECT_NE(f.make_and(b, a), ab);
  EXPECT_EQ(f.make_or({a, b}), f.make_or(a, b));
  EXPECT_EQ(f.make_plus({a, b}), f.make_plus(a, b));
  EXPECT_EQ(f.make_times({a, b}), f.make_times(a, b));
  // Lists of zero or one operand are not simplified: the result is still an AND node, neither a
  // constant nor the lone operand. The vector type is spelled out so that the list form is the one
  // called.
  Node* empty = f.make_and(std::vector<Node*>{});
  EXPECT_TRUE(f.is_and(empty));
  EXPECT_EQ(empty->num_children, 0u);
  Node* single = f.make_and(std::vector<Node*>{a});
  EXPECT_NE(single, a);
  EXPECT_EQ(single->num_children, 1u);
  EXPECT_NE(f.make_and(a, b), f.make_or(a, b));
}

TEST_F(ExpressionFactoryTest, RemadeSymbolsAreTheNodesOfTheirName) {
  Node* applied = f.make_unresolved_symbol("p", {a, b});
  // The bare name does not exist yet: remaking makes it, with the next
  // identifier, exactly as building it by name would.
  const std::uint64_t next = applied->id + 1;
  Node* bare = f.remake_unresolved_symbol(applied);
  EXPECT_EQ(bare->id, next);
  EXPECT_EQ(bare, f.make_unresolved_symbol("p"));
  EXPECT_EQ(f.remake_unresolved_symbol(bare), bare);
  // Arguments given here replace those of the source node. From the bare p, passing {a, b} leads
  // back to the first node; from p(a, b), passing {b} gives p(b) and not p(a, b, b).
  EXPECT_EQ(f.remake_unresolved_symbol(bare, {a, b}), applied);
  EXPECT_EQ(f.remake_unresolved_symbol(applied, {b}), f.make_unresolved_symbol("p", {b}));
  // Remaking a node that is not a symbol must fail with the same text as reading its name.
  EXPECT_EQ(error_text<InvalidParameterError>(
                [&] { f.remake_unresolved_symbol(f.make_boolean_constant(true)); }),
            std::string(error_text<InvalidParameterError>(
                [&] { f.get_name_from_unresolved_symbol(f.make_boolean_constant(true)); })));
}

TEST_F(ExpressionFactoryTest, IdentifiersCountDistinctNodesOnly) {
  // a and b were built first: 0 and 1.
  EXPECT_EQ(a->id, 0u);
  EXPECT_EQ(b->id, 1u);
  // A request for an existing node uses up no identifier. The constant takes 2, the repeated
  // requests for it and for a take none, so the conjunction gets 3 and the negation 4.
  Node* t = f.make_boolean_constant(true);
  EXPECT_EQ(t->id, 2u);
  EXPECT_EQ(f.make_boolean_constant(true), t);
  EXPECT_EQ(f.make_unresolved_symbol("a"), a);
  EXPECT_EQ(f.make_and(a, t)->id, 3u);
  EXPECT_EQ(f.make_and(a, t)->id, 3u);
  EXPECT_EQ(f.make_not(a)->id, 4u);
}

TEST_F(ExpressionFactoryTest, KindsMatchTheirCodes) {
  // Some makers share a kind or have one under another name: a point interval is an INTERVAL and a
  // scoping is a DOT.
  struct Case {
    Node* node;
    ExpressionKind kind;
  } cases[] = {
      {f.make_and(a, b), ExpressionKind::AND},
      {f.make_not(a), ExpressionKind::NOT},
      {f.make_iff(a, b), ExpressionKind::IFF},
      {f.make_sqrt(a, b), ExpressionKind::SQRT},
      {f.make_point_interval(a), ExpressionKind::INTERVAL},
      {f.make_time_anchor(), ExpressionKind::TIME_ANCHOR},
      {f.make_scoping(a, b), ExpressionKind::DOT},
      {f.make_boolean_constant(false), ExpressionKind::FALSE_CONSTANT},
      {f.make_rational_constant(rational(1)), ExpressionKind::RATIONAL_CONSTANT},
      {f.make_integer_constant(integer(1)), ExpressionKind::INTEGER_CONSTANT},
      {f.make_label_reference("l"), ExpressionKind::LABEL_REFERENCE},
      {f.make_contains(a), ExpressionKind::CONTAINS},
      {f.make_difference(a, b), ExpressionKind::DIFFERENCE},
      {f.make_set_constant({a}), ExpressionKind::SET_CONSTANT},
      {f.make_forall({}, {a}), ExpressionKind::FORALL},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_of(c.node), c.kind) << static_cast<int>(c.kind);
  // Fixes two numeric codes, so inserting or removing an enumerator ahead of them shows up here.
  EXPECT_EQ(static_cast<int>(ExpressionKind::ACTION_STATUS_IS), 36);
  EXPECT_EQ(static_cast<int>(ExpressionKind::FORALL), 44);
}

TEST_F(ExpressionFactoryTest, ConstantsAreInternedByValueAndKind) {
  Node* half = f.make_rational_constant(rational(integer(1), integer(2)));
  // Values are compared in reduced form: 2/4 becomes 1/2. The double 0.5 is exact in binary, so it
  // converts to the same fraction.
  EXPECT_EQ(f.make_rational_constant(rational(integer(2), integer(4))), half);
  EXPECT_EQ(f.make_rational_constant(rational(0.5)), half);
  // The kind is part of the identity, so the integer 3 and the rational 3 are different nodes
  // although their values are equal.
  Node* i3 = f.make_integer_constant(integer(3));
  Node* r3 = f.make_rational_constant(rational(3));
  EXPECT_NE(i3, r3);
  EXPECT_TRUE(f.is_constant(i3));
  EXPECT_TRUE(f.is_constant(r3));
  EXPECT_TRUE(f.is_zero(f.make_integer_constant(integer(0))));
  // A default-built rational is zero. is_zero accepts both numeric kinds and answers false for a
  // symbol, where it could have raised.
  EXPECT_TRUE(f.is_zero(f.make_rational_constant(rational())));
  EXPECT_FALSE(f.is_zero(i3));
  EXPECT_FALSE(f.is_zero(a));
  EXPECT_EQ(f.get_rational_constant(half), rational(integer(1), integer(2)));
  EXPECT_EQ(f.get_integer_constant(i3), integer(3));
  // Many distinct fractions of (-1, 1) stay distinct and are found again.
  std::vector<Node*> fractions;
  // Makes 198 fractions, from 1/2 to 1/199, with 1/d stored at index d - 2.
  for (int d = 2; d < 200; ++d)
    fractions.push_back(f.make_rational_constant(rational(integer(1), integer(d))));
  for (int d = 2; d < 200; ++d) {
    // Looks each one up through an unreduced form: for d = 5, 2/10 reduces to 1/5 and must give
    // the node at index 3.
    EXPECT_EQ(f.make_rational_constant(rational(integer(2), integer(2 * d))), fractions[d - 2]);
  }
}

TEST_F(ExpressionFactoryTest, BooleanConstants) {
  Node* t = f.make_boolean_constant(true);
  EXPECT_TRUE(f.get_boolean_constant(t));
  EXPECT_FALSE(f.get_boolean_constant(f.make_boolean_constant(false)));
  EXPECT_TRUE(f.is_boolean_constant(t));
  // An integer 1 is not taken as true.
  EXPECT_EQ(error_text<InvalidParameterError>(
                [&] { f.get_boolean_constant(f.make_integer_constant(integer(1))); }),
            "InvalidParameterError: A boolean constant was expected");
}

TEST_F(ExpressionFactoryTest, Intervals) {
  // Both cover just the value a, yet they are distinct nodes. A point interval also counts as
  // closed, but a closed interval with equal ends does not count as a point, so the test looks at
  // how the interval was made and not at its bounds.
  Node* point = f.make_point_interval(a);
  Node* closed = f.make_closed_interval(a, a);
  EXPECT_NE(point, closed);
  EXPECT_TRUE(f.is_closed_interval(point));
  EXPECT_TRUE(f.is_point_interval(point));
  EXPECT_FALSE(f.is_point_interval(closed));
  EXPECT_TRUE(f.is_open_interval(f.make_open_interval(a, b)));
  EXPECT_TRUE(f.is_left_open_interval(f.make_left_open_interval(a, b)));
  EXPECT_TRUE(f.is_right_open_interval(f.make_right_open_interval(a, b)));
  EXPECT_FALSE(f.is_closed_interval(f.make_right_open_interval(a, b)));
  // A node that is no interval gives false and not an error.
  EXPECT_FALSE(f.is_open_interval(a));
}

TEST_F(ExpressionFactoryTest, InAssignNeedsDurationAndClosedInterval) {
  // The left operand must be the duration anchor and the right one a closed interval; a point
  // interval passes because it counts as closed. The error text prints only the interval, even
  // when the left operand is the one at fault, as with the start anchor below.
  Node* d = f.make_duration_anchor();
  Node* two = f.make_integer_constant(integer(2));
  Node* five = f.make_integer_constant(integer(5));
  EXPECT_TRUE(f.is_in_assign(f.make_in_assign(d, f.make_closed_interval(two, five))));
  EXPECT_TRUE(f.is_in_assign(f.make_in_assign(d, f.make_point_interval(two))));
  EXPECT_EQ(error_text<InternalError>(
                [&] { f.make_in_assign(f.make_start_anchor(), f.make_point_interval(two)); }),
            "InternalError: Found an :in assign having non-compatible operands: [2]");
  EXPECT_EQ(
      error_text<InternalError>([&] { f.make_in_assign(d, f.make_open_interval(two, five)); }),
      "InternalError: Found an :in assign having non-compatible operands: (2, 5)");
}

TEST_F(ExpressionFactoryTest, UnaryMinusIsTimesMinusOne) {
  Node* m = f.make_unary_minus(a);
  // The operand comes first and -1 second. Since child order matters, the reverse product would be
  // another node.
  EXPECT_EQ(m, f.make_times(a, f.make_integer_constant(integer(-1))));
  EXPECT_TRUE(f.is_times(m));
}

TEST_F(ExpressionFactoryTest, TextLeavesAreInternedPerKind) {
  // Leaving out the duration and label means the same as passing null and an empty text.
  EXPECT_EQ(f.make_contains(a), f.make_contains(a, nullptr, ""));
  // A duration is stored as a second child, whereas a label changes the node without being read
  // from a child.
  Node* with_duration = f.make_contains(a, b);
  EXPECT_NE(with_duration, f.make_contains(a));
  EXPECT_EQ(with_duration->num_children, 2u);
  EXPECT_NE(f.make_contains(a, nullptr, "l"), f.make_contains(a));
  EXPECT_EQ(f.get_label_from_contains(f.make_contains(a, nullptr, "l")), "l");
  // One name as three different leaves.
  Node* u = f.make_unresolved_symbol("x");
  Node* l = f.make_label_reference("x");
  // The same text under two kinds gives two payloads, so a symbol x and a label x cannot be
  // confused.
  EXPECT_NE(u->payload, l->payload);
  EXPECT_EQ(f.get_name_from_unresolved_symbol(u), "x");
  EXPECT_EQ(f.get_name_from_label_reference(l), "x");
  EXPECT_EQ(f.make_unresolved_symbol("x", {a}), f.make_unresolved_symbol("x", {a}));
  // Arguments are children and stay out of the payload, so x and x(a) share one.
  EXPECT_EQ(f.make_unresolved_symbol("x", {a})->payload, u->payload);
}

TEST_F(ExpressionFactoryTest, ReadersCheckTheKind) {
  // The reads are stored as closures and run later inside error_text, which lets one loop check
  // every reader in the table.
  struct Case {
    std::function<void()> read;
    const char* message;
  } cases[] = {
      {[&] { f.get_integer_constant(a); }, "An integer constant was expected"},
      {[&] { f.get_name_from_unresolved_symbol(f.make_label_reference("q")); },
       "An unresolved symbol was expected"},
      {[&] { f.get_name_from_label_reference(a); }, "A label reference node was expected"},
      {[&] { f.get_label_from_contains(a); }, "A contains node was expected"},
      {[&] { f.get_status_from_action_status_is(a); }, "An 'action status is' node was expected"},
      {[&] { f.get_instance_from_action_status_is(a); }, "An 'action status is' node was expected"},
      {[&] { f.get_action_from_action_status_is(a); }, "An 'action status is' node was expected"},
      {[&] { f.get_parameters_from_forall(a); }, "A 'forall' node was expected"},
      {[&] { f.get_fluent_from_reference(a); }, "A fluent reference was expected"},
      {[&] { f.get_constant_from_reference(a); }, "A constant reference was expected"},
      {[&] { f.get_parameter_from_reference(a); }, "A parameter reference was expected"},
      {[&] { f.get_instance_from_reference(a); }, "An instance reference was expected"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text<InvalidParameterError>(c.read),
              std::string("InvalidParameterError: ") + c.message);
  }
  // Kept out of the table because this message also prints the offending expression.
  EXPECT_EQ(error_text<InvalidParameterError>([&] { f.get_rational_constant(f.make_and(a, b)); }),
            "InvalidParameterError: A rational constant was expected, got (unresolved<a> and "
            "unresolved<b>)");
}

TEST_F(ExpressionFactoryTest, ReferencesAreInternedByObjectIdentity) {
  auto fl = stand_in<FluentImpl>();
  // A second object of the same type: references are told apart by which object they point to.
  auto other = stand_in<FluentImpl>();
  Node* r = f.make_fluent_reference(fl, {a});
  EXPECT_EQ(f.make_fluent_reference(fl, {a}), r);
  EXPECT_NE(f.make_fluent_reference(other, {a}), r);
  EXPECT_NE(f.make_fluent_reference(fl), r);
  // Arguments do not affect the payload, so f and f(a) share the one that stands for the fluent.
  EXPECT_EQ(f.make_fluent_reference(fl)->payload, r->payload);
  EXPECT_EQ(f.get_fluent_from_reference(r), fl);

  auto c = stand_in<ConstantImpl>();
  auto p = stand_in<ParameterImpl>();
  auto i = stand_in<InstanceImpl>();
  EXPECT_EQ(f.get_constant_from_reference(f.make_constant_reference(c, {r})), c);
  EXPECT_EQ(f.make_parameter_reference(p), f.make_parameter_reference(p));
  EXPECT_EQ(f.get_parameter_from_reference(f.make_parameter_reference(p)), p);
  EXPECT_EQ(f.get_instance_from_reference(f.make_instance_reference(i)), i);
}

TEST_F(ExpressionFactoryTest, DeadModelObjectsFailOnlyWhenRead) {
  auto fl = stand_in<FluentImpl>();
  Node* r = f.make_fluent_reference(fl);
  // Drops the last owning handle. The reference does not keep its fluent alive, so the node
  // remains usable for kind checks and only reading the fluent raises.
  fl.reset();
  EXPECT_TRUE(f.is_fluent_reference(r));
  EXPECT_EQ(r, r);
  EXPECT_EQ(error_text<InvalidParameterError>([&] { f.get_fluent_from_reference(r); }),
            "InvalidParameterError: The expression refers to a fluent that no longer exists "
            "(every handle and problem that held it was destroyed)");
  // A new object never matches the dead one's payload.
  auto fresh = stand_in<FluentImpl>();
  // Comparing bare addresses could not promise this, since an allocator may hand out a released
  // address again.
  EXPECT_NE(f.make_fluent_reference(fresh)->payload, r->payload);
}

TEST_F(ExpressionFactoryTest, ForallPayloadsFollowParameterOrder) {
  auto p = stand_in<ParameterImpl>();
  auto q = stand_in<ParameterImpl>();
  // The payload is the ordered parameter list alone. Another body reuses it, while swapping or
  // dropping a parameter needs a new one.
  Node* pq = f.make_forall({p, q}, {a});
  EXPECT_EQ(f.make_forall({p, q}, {b})->payload, pq->payload);
  EXPECT_NE(f.make_forall({q, p}, {a})->payload, pq->payload);
  EXPECT_NE(f.make_forall({p}, {a})->payload, pq->payload);
  EXPECT_EQ(f.get_parameters_from_forall(pq).size(), 2u);
  // The forall keeps its bound parameters alive.
  std::weak_ptr<ParameterImpl> weak = p;
  // Releases the test's own handle; the object survives through the forall, unlike a fluent, which
  // its reference does not own.
  p.reset();
  EXPECT_FALSE(weak.expired());
}

TEST_F(ExpressionFactoryTest, ActionStatuses) {
  auto act = stand_in<ActionImpl>();
  auto inst = stand_in<InstanceImpl>();
  Node* plain = f.make_action_status_is(act, "done");
  Node* with_instance = f.make_action_status_is(inst, act, "done");
  EXPECT_NE(plain->payload, with_instance->payload);
  EXPECT_EQ(f.make_action_status_is(act, "done"), plain);
  // A status that is a prefix of another is still a different status.
  EXPECT_NE(f.make_action_status_is(act, "don"), plain);
  // Null is the regular answer for a status made without an instance; the error is kept for nodes
  // of the wrong kind.
  EXPECT_EQ(f.get_instance_from_action_status_is(plain), nullptr);
  EXPECT_EQ(f.get_instance_from_action_status_is(with_instance), inst);
  EXPECT_EQ(f.get_action_from_action_status_is(plain), act);
  EXPECT_EQ(f.get_status_from_action_status_is(with_instance), "done");
}

// Checks the ordering of action status keys, in which the status text sorts in reverse.
TEST(ActionStatusIsLess, OrdersByInstanceThenActionThenDescendingStatus) {
  auto act = test::stand_in<ActionImpl>();
  auto inst = test::stand_in<InstanceImpl>();
  ActionStatusIsLess less;
  // Both keys share action and status, so only the instance can decide, and the key without one
  // goes first.
  ActionStatusIsKey none{{}, act, "a"};
  ActionStatusIsKey some{inst, act, "a"};
  EXPECT_TRUE(less(none, some));
  EXPECT_FALSE(less(some, none));
  ActionStatusIsKey longer{{}, act, "ab"};
  EXPECT_TRUE(less(longer, none));  // greater text first; a text after its extensions
  // A key must not be less than itself, as a strict ordering for sorted containers demands.
  EXPECT_FALSE(less(none, none));
}

}  // namespace
}  // namespace ruvex::model
