/*
 * Pins down two expression rewriters, one that rebuilds an expression unchanged in meaning and one
 * that folds constants, by comparing the node each returns with a node built directly. The
 * comparison is on pointers, so every expectation relies on the factory giving one node for equal
 * expressions of one environment. Each test gets a fresh environment, builds its inputs there and
 * runs a walker bound to the same environment; a walker from another one would give unrelated
 * nodes. Rules are mostly listed as tables of input and result, while failures are compared by
 * message text.
 */
#include "planner/semantics/simplifier.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_identity.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::model {
namespace {

// Unresolved symbols serve as opaque operands: both walkers return them
// unchanged and never look inside.
class RewriteTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so env has to stay first: f binds to its
  // factory, and the nodes below are made through f.
  Environment env;
  ExpressionFactory& f = env.expression_factory;
  Node* x = f.make_unresolved_symbol("x");
  Node* y = f.make_unresolved_symbol("y");
  Node* z = f.make_unresolved_symbol("z");
  Node* t = f.make_boolean_constant(true);
  Node* fa = f.make_boolean_constant(false);

  Node* I(long v) { return f.make_integer_constant(integer(v)); }
  // Keeps the rational kind even for a whole value. R(7) and I(7) are different nodes, and the
  // division cases depend on it: R(7) / 2 gives 7/2 while I(7) / 2 gives 3.
  Node* R(long n, long d = 1) { return f.make_rational_constant(rational(integer(n), integer(d))); }

  // Used for failure messages, since a bare pointer mismatch would not say which expression went
  // wrong.
  static std::string text(Node* n) {
    std::ostringstream out;
    out << print_expression(n);
    return out.str();
  }

  template <typename Fn>
  static std::string error_text(Fn&& fn) {
    // Catches std::exception rather than the project's own error type, because some expected
    // messages, such as those for division by zero, come without the project's prefix.
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    // A call that raises nothing yields this marker, so a comparison with an expected message
    // fails with readable text.
    return "<no error>";
  }
};

using IdentityTest = RewriteTest;

// The shapes are ones where a rebuild must carry over more than operands: which ends of an
// interval are open, a containment with a null operand and a label or the reverse, an empty set,
// and a conjunction of one operand that must not collapse to that operand.
TEST_F(IdentityTest, RebuildsEqualExpressionsAsTheSameNodes) {
  ExpressionIdentity id(env);
  const std::vector<Node*> same = {
      f.make_and(x, y),
      f.make_times(x, y),
      f.make_point_interval(f.make_start_anchor()),
      f.make_left_open_interval(x, y),
      f.make_right_open_interval(x, y),
      f.make_open_interval(x, y),
      f.make_closed_interval(x, y),
      f.make_contains(x, nullptr, "lbl"),
      f.make_contains(x, y, ""),
      f.make_unresolved_symbol("g", {f.make_not(x)}),
      f.make_set_constant({}),
      f.make_and(std::vector<Node*>{x}),
  };
  for (Node* n : same) EXPECT_EQ(id(n), n) << text(n);
  // Index 2 is the point interval on the start anchor; inserting an entry ahead of it in the list
  // shifts this index.
  EXPECT_TRUE(f.is_point_interval(id(same[2])));
}

// The one place where the identity walk changes the shape: a flat x * y * z comes back as (x * y)
// * z, so callers can't expect the same pointer for three or more operands.
TEST_F(IdentityTest, ProductsAndSumsBecomeLeftNestedPairs) {
  ExpressionIdentity id(env);
  EXPECT_EQ(id(f.make_times({x, y, z})), f.make_times(f.make_times(x, y), z));
  EXPECT_EQ(id(f.make_plus({x, y, z})), f.make_plus(f.make_plus(x, y), z));
  // The chain starts from the first operand and has nothing to pair it with, so x comes back bare.
  EXPECT_EQ(id(f.make_times(std::vector<Node*>{x})), x);
  // An empty product or sum has no operand to start the chain from.
  Node* empty_product = f.make_times(std::vector<Node*>{});
  Node* empty_sum = f.make_plus(std::vector<Node*>{});
  EXPECT_EQ(id(empty_product), empty_product);
  EXPECT_EQ(id(empty_sum), empty_sum);
  // Rewriting reaches below: the nested product is rebuilt inside the not.
  EXPECT_EQ(id(f.make_not(f.make_plus({x, y, z}))), f.make_not(f.make_plus(f.make_plus(x, y), z)));
}

// The walk keeps its own stack: a chain far deeper than the call stack could
// hold is rewritten.
TEST_F(IdentityTest, DeepLeftNestedChainDoesNotExhaustTheStack) {
  Node* chain = x;
  // Each turn wraps the sum so far as the left operand, adding one level of depth; i % 7 reuses
  // the constants 0 to 6.
  for (int i = 0; i < 100000; ++i) chain = f.make_plus(chain, I(i % 7));
  ExpressionIdentity id(env);
  // The chain already consists of left-nested pairs, so nothing is regrouped and the pointer must
  // be the same.
  EXPECT_EQ(id(chain), chain);
  ExpressionSimplifier simplify(env);
  // x stays symbolic at the bottom, so the root can't fold to a number. The outermost constant is
  // 99999 % 7 = 4; only the kind of the root is checked.
  Node* r = simplify(chain);
  // Each level folds its own constant only: plus(inner, c) keeps c last.
  ASSERT_TRUE(f.is_plus(r));
}

using SimplifierTest = RewriteTest;

// One table row. Both nodes must come from the factory of the environment the walker runs on, as
// they are matched by pointer.
struct Expect {
  Node* input;
  Node* expected;
};

// A parent whose operands all map to themselves is kept as it is; one whose
// operand is rewritten is rebuilt, for lists, pairs and negations alike, and a
// sibling walked earlier from the same memo stays untouched.
TEST_F(IdentityTest, RewritesBelowRebuildEveryKindOfParent) {
  ExpressionIdentity id(env);
  // The one operand here that rewriting changes: this flat sum turns into nested, so a parent
  // holding it has to be rebuilt around the new node.
  Node* chain = f.make_plus({x, y, z});
  Node* nested = f.make_plus(f.make_plus(x, y), z);
  // The first six rows hold chain somewhere below, the sixth two levels down and twice in one
  // equality. The last three hold symbols only and expect their own input back.
  const std::vector<Expect> cases = {
      {f.make_and(std::vector<Node*>{x, chain, y}), f.make_and(std::vector<Node*>{x, nested, y})},
      {f.make_or(std::vector<Node*>{chain}), f.make_or(std::vector<Node*>{nested})},
      {f.make_equals(x, chain), f.make_equals(x, nested)},
      {f.make_lt(chain, y), f.make_lt(nested, y)},
      {f.make_assign(x, chain), f.make_assign(x, nested)},
      {f.make_not(f.make_equals(chain, chain)), f.make_not(f.make_equals(nested, nested))},
      {f.make_equals(x, y), f.make_equals(x, y)},
      {f.make_and(std::vector<Node*>{x, y, z}), f.make_and(std::vector<Node*>{x, y, z})},
      {f.make_not(f.make_lt(x, y)), f.make_not(f.make_lt(x, y))},
  };
  for (const auto& c : cases) EXPECT_EQ(id(c.input), c.expected) << text(c.input);
}


// A neutral constant is dropped and the opposite one decides the whole: and(x, true, y) gives
// and(x, y), and(x, false, y) gives false. With no operands the neutral constant itself is the
// result, and a single survivor is returned without its connective. Repeated operands are kept, so
// and(x, x) stays.
TEST_F(SimplifierTest, BooleanConnectives) {
  ExpressionSimplifier s(env);
  // Serves as the expected result of x implies false and also as an operand: negating it again
  // must leave the double negation in place.
  Node* not_x = f.make_not(x);
  const std::vector<Expect> cases = {
      {f.make_and(std::vector<Node*>{}), t},
      {f.make_or(std::vector<Node*>{}), fa},
      {f.make_and({x, t, y}), f.make_and(x, y)},
      {f.make_and(t, x), x},
      {f.make_and({x, fa, y}), fa},
      {f.make_and({x, x}), f.make_and(x, x)},
      {f.make_or(fa, x), x},
      {f.make_or({x, t, y}), t},
      {f.make_not(not_x), f.make_not(not_x)},
      {f.make_not(t), fa},
      {f.make_imply(fa, x), t},
      {f.make_imply(t, x), x},
      {f.make_imply(x, fa), not_x},
      {f.make_imply(x, t), t},
      {f.make_imply(x, y), f.make_imply(x, y)},
      {f.make_iff(t, x), x},
      {f.make_iff(x, fa), not_x},
      {f.make_iff(fa, t), fa},
      {f.make_iff(x, y), f.make_iff(x, y)},
      // Folding reaches through operands that fold themselves.
      {f.make_and(f.make_not(fa), f.make_or(x, fa)), x},
  };
  for (const Expect& c : cases) EXPECT_EQ(s(c.input), c.expected) << text(c.input);
}

TEST_F(SimplifierTest, EquivalenceWithFalseWalksTheNewNegation) {
  ExpressionSimplifier s(env);
  Node* r = s(f.make_iff(x, fa));
  EXPECT_EQ(r, f.make_not(x));
  // The test never passes not x to the walker itself, so this memo entry shows that the rule walks
  // the negation it builds instead of merely returning it.
  EXPECT_TRUE(s.is_memoized(r));
}

// Numbers are compared by value across kinds, so 2 equals 2/1, and constants of different kinds,
// such as true and 1, are unequal. The same node on both sides is true even for an opaque x.
TEST_F(SimplifierTest, EqualityAndComparisons) {
  ExpressionSimplifier s(env);
  const std::vector<Expect> cases = {
      {f.make_equals(x, x), t},
      {f.make_equals(I(2), R(2)), t},
      {f.make_equals(R(1, 2), I(0)), fa},
      {f.make_equals(I(2), I(3)), fa},
      {f.make_equals(t, I(1)), fa},
      {f.make_equals(x, y), f.make_equals(x, y)},
      {f.make_equals(f.make_plus(I(1), I(1)), I(2)), t},
      {f.make_lt(I(1), R(3, 2)), t},
      {f.make_ge(I(2), I(2)), t},
      {f.make_gt(R(-1, 2), I(0)), fa},
      {f.make_le(I(3), I(2)), fa},
      {f.make_lt(x, I(1)), f.make_lt(x, I(1))},
  };
  for (const Expect& c : cases) EXPECT_EQ(s(c.input), c.expected) << text(c.input);
  // Mixing a boolean with a number is merely false for an equality, but an ordering has no answer
  // for it and raises.
  EXPECT_EQ(error_text([&] { s(f.make_lt(t, I(1))); }),
            "InvalidParameterError: An integer constant was expected");
}

// Set constants are equal when they hold the same values, whatever the order
// and the repetition of their elements; a set with a non-constant element is
// not decided.
TEST_F(SimplifierTest, SetEqualityComparesValues) {
  ExpressionSimplifier s(env);
  auto set = [&](std::vector<Node*> e) { return f.make_set_constant(e); };
  // The two sets list their elements in different orders on purpose: identical operands would be
  // one node, and the equality would fold to true without looking at elements.
  Node* open = f.make_equals(set({x, I(1)}), set({I(1), x}));
  // Elements follow the same rules as outside a set: {2} equals {2/1}, {true} differs from {1},
  // and sets inside sets are compared by value too.
  const std::vector<Expect> cases = {
      {f.make_equals(set({I(1), I(2)}), set({I(2), I(1)})), t},
      {f.make_equals(set({I(1), I(1)}), set({I(1)})), t},
      {f.make_equals(set({I(2)}), set({R(2)})), t},
      {f.make_equals(set({I(1), I(2)}), set({I(1), I(3)})), fa},
      {f.make_equals(set({I(1), I(2)}), set({I(1)})), fa},
      {f.make_equals(set({}), set({I(1)})), fa},
      {f.make_equals(set({set({I(1), I(2)})}), set({set({I(2), I(1)})})), t},
      {f.make_equals(set({t, fa}), set({fa, t})), t},
      {f.make_equals(set({t}), set({I(1)})), fa},
      {open, open},
  };
  for (const Expect& c : cases) EXPECT_EQ(s(c.input), c.expected) << text(c.input);
}

// The constants of a sum or product are gathered into one that goes last: 2 * x * 3 * y gives x *
// y * 6. An integer total that is neutral is dropped, yet the operator stays, so x + 0 becomes a
// sum of the single operand x. A zero factor doesn't decide a product: x * 0 is kept.
TEST_F(SimplifierTest, Arithmetic) {
  ExpressionSimplifier s(env);
  // Integer division truncates towards zero, so -7 / 2 is -3, and one rational operand makes it
  // exact. Fractions that cancel in a sum give an integer node, 2 + 1/2 - 1/2 = 2, whereas x * 1/2
  // * 2 keeps a rational 1 as its last operand.
  const std::vector<Expect> cases = {
      {f.make_minus(I(5), I(7)), I(-2)},
      {f.make_minus(R(1, 2), I(1)), R(-1, 2)},
      {f.make_minus(x, I(1)), f.make_minus(x, I(1))},
      {f.make_div(I(7), I(2)), I(3)},
      {f.make_div(I(-7), I(2)), I(-3)},
      {f.make_div(R(7), I(2)), R(7, 2)},
      {f.make_div(x, I(2)), f.make_div(x, I(2))},
      {f.make_plus(std::vector<Node*>{}), I(0)},
      {f.make_times(std::vector<Node*>{}), I(1)},
      {f.make_plus(x, I(0)), f.make_plus(std::vector<Node*>{x})},
      {f.make_plus({x, I(1), y, I(2)}), f.make_plus({x, y, I(3)})},
      {f.make_times({x, I(2), I(3)}), f.make_times(x, I(6))},
      {f.make_plus(I(2), R(1, 2)), R(5, 2)},
      {f.make_plus({I(2), R(1, 2), R(-1, 2)}), I(2)},
      {f.make_times({x, R(1, 2), I(2)}), f.make_times(x, R(1))},
      {f.make_times(x, I(0)), f.make_times(x, I(0))},
      {f.make_times(x, I(1)), f.make_times(std::vector<Node*>{x})},
      {f.make_times({I(2), x, I(3), y}), f.make_times({x, y, I(6)})},
      {f.make_plus(f.make_times(I(2), I(3)), f.make_minus(I(1), I(4))), I(3)},
  };
  for (const Expect& c : cases) EXPECT_EQ(s(c.input), c.expected) << text(c.input);
}

TEST_F(SimplifierTest, ArithmeticErrors) {
  ExpressionSimplifier s(env);
  // The kind of the operands picks the division and with it the message: two integers here, a
  // rational dividend on the next line.
  EXPECT_EQ(error_text([&] { s(f.make_div(I(1), I(0))); }), "Integer Division by zero.");
  EXPECT_EQ(error_text([&] { s(f.make_div(R(1), I(0))); }), "Divide by zero.");
  // The symbolic x doesn't postpone the failure: a boolean constant among the operands raises at
  // once.
  EXPECT_EQ(error_text([&] { s(f.make_plus(x, t)); }),
            "InvalidParameterError: An integer constant was expected");
  EXPECT_EQ(error_text([&] { s(f.make_minus(f.make_set_constant({}), I(1))); }),
            "InvalidParameterError: An integer constant was expected");
}

TEST_F(SimplifierTest, SquareRoot) {
  ExpressionSimplifier s(env);
  // The root is a rational node even when it is whole, hence R(2) and not I(2).
  EXPECT_EQ(s(f.make_sqrt(I(4), I(0))), R(2));
  // The second operand is the number of decimals: the root of 2 to three places is 1.414 =
  // 1414/1000 = 707/500.
  EXPECT_EQ(s(f.make_sqrt(I(2), I(3))), R(707, 500));
  EXPECT_EQ(s(f.make_sqrt(R(9, 4), I(2))), R(3, 2));
  EXPECT_EQ(s(f.make_sqrt(x, I(3))), f.make_sqrt(x, I(3)));
  // The precision is taken as written, never folded.
  Node* folded_precision = f.make_plus(I(1), I(1));
  EXPECT_EQ(error_text([&] { s(f.make_sqrt(I(4), folded_precision)); }),
            "InvalidParameterError: An integer constant was expected");
  EXPECT_EQ(error_text([&] { s(f.make_sqrt(I(4), x)); }),
            "InvalidParameterError: An integer constant was expected");
  // -1 is an integer constant, so it gets past the check on the kind and fails when converted to
  // an unsigned number, which explains the different text.
  EXPECT_EQ(error_text([&] { s(f.make_sqrt(I(4), I(-1))); }),
            "Attempt to assign a negative value to an unsigned type.");
}

TEST_F(SimplifierTest, OtherKindsAreRebuiltWithSimplifiedOperands) {
  ExpressionSimplifier s(env);
  Node* two = f.make_plus(I(1), I(1));
  EXPECT_EQ(s(f.make_assign(x, two)), f.make_assign(x, I(2)));
  EXPECT_EQ(s(f.make_set_constant({two, x})), f.make_set_constant({I(2), x}));
  // Both halves are simplified: the point moves from 1 + 1 to 2, and true and x shrinks to x.
  EXPECT_EQ(s(f.make_temporal_expression(f.make_point_interval(two), f.make_and(t, x))),
            f.make_temporal_expression(f.make_point_interval(I(2)), x));
  // The arguments of an unresolved symbol are not rewritten.
  Node* g = f.make_unresolved_symbol("g", {two});
  EXPECT_EQ(s(g), g);
}

TEST_F(SimplifierTest, ConstantReferencesTakeTheirTableValue) {
  ModelFactory& mf = *env.model_factory;
  auto p = std::make_shared<ParameterImpl>("p", mf.make_integer_type(integer(0), integer(9)));
  auto table = std::make_shared<FunctionValueImpl>();
  // With 3 as the single entry, 1 + 2 hits only after it has been folded, and 2 + 2 = 4 misses.
  table->add_assignment({I(3)}, I(30));
  auto c = mf.make_constant("c", mf.make_integer_type(), {}, {p}, {{"", table}});
  auto bare = mf.make_constant("bare", mf.make_integer_type(), {}, {p}, {});
  ExpressionSimplifier s(env);
  // The argument is simplified first, then looked up.
  EXPECT_EQ(s(f.make_constant_reference(c, {f.make_plus(I(1), I(2))})), I(30));
  // The value found takes part in the folding of the parent: 30 + 1 = 31.
  EXPECT_EQ(s(f.make_plus(f.make_constant_reference(c, {I(3)}), I(1))), I(31));
  // No entry, or no table: rebuilt with the simplified argument.
  EXPECT_EQ(s(f.make_constant_reference(c, {f.make_plus(I(2), I(2))})),
            f.make_constant_reference(c, {I(4)}));
  EXPECT_EQ(s(f.make_constant_reference(bare, {f.make_plus(I(1), I(2))})),
            f.make_constant_reference(bare, {I(3)}));
  // Fluent references are rebuilt, never replaced.
  auto g = mf.make_fluent("g", mf.make_integer_type(), {}, {p});
  EXPECT_EQ(s(f.make_fluent_reference(g, {f.make_minus(I(5), I(2))})),
            f.make_fluent_reference(g, {I(3)}));
}

// Two different instances are known to be unequal, but an instance against an opaque symbol stays
// undecided.
TEST_F(SimplifierTest, DistinctInstancesAreUnequal) {
  ModelFactory& mf = *env.model_factory;
  auto robot = mf.make_user_type("robot");
  auto r1 = mf.make_instance("r1", robot);
  auto r2 = mf.make_instance("r2", robot);
  Node* a = f.make_instance_reference(r1);
  Node* b = f.make_instance_reference(r2);
  ExpressionSimplifier s(env);
  EXPECT_EQ(s(f.make_equals(a, b)), fa);
  EXPECT_EQ(s(f.make_equals(a, a)), t);
  EXPECT_EQ(s(f.make_equals(a, x)), f.make_equals(a, x));
}

// A subclass overriding one walk operation keeps every other rule, and the
// nested walk of the equivalence rule goes through the override.
class SymbolValues : public ExpressionSimplifier {
 public:
  using ExpressionSimplifier::ExpressionSimplifier;
  // Gives two names a constant value and returns other symbols unchanged. The constants come from
  // the walker's own environment, so folding meets the same nodes the expectations are built from.
  Node* walk_unresolved_symbol(Node* e) const override {
    ExpressionFactory& f = env_.expression_factory;
    const std::string name = f.get_name_from_unresolved_symbol(e);
    if (name == "one") return f.make_integer_constant(integer(1));
    if (name == "yes") return f.make_boolean_constant(true);
    return e;
  }
};

TEST_F(SimplifierTest, SubclassOverridesTakePartInFolding) {
  SymbolValues s(env);
  Node* one = f.make_unresolved_symbol("one");
  Node* yes = f.make_unresolved_symbol("yes");
  // The operands become constants only through the override, so the sum sees 1, x, 1 and gathers
  // them into x + 2.
  EXPECT_EQ(s(f.make_plus({one, x, one})), f.make_plus(x, I(2)));
  // yes becomes true and its negation false; x == false then turns into a new negation of x, whose
  // walk calls the override again and gets x back.
  EXPECT_EQ(s(f.make_iff(x, f.make_not(yes))), f.make_not(x));
  EXPECT_EQ(s(f.make_lt(one, I(2))), t);
}

}  // namespace
}  // namespace ruvex::model
