/*
 * Checks what the expression type checker computes: the type of an accepted expression, the text
 * of a refusal and the warnings issued on the way. The fixture builds expressions and types
 * through one environment and passes them to a checker bound to it. Types are compared by pointer
 * where the factory interns them, and by printed name where the bounds are the point of the test.
 * Warnings pile up in the environment and not in the checker, so tests either count them from the
 * start or measure the growth from a size taken beforehand.
 */
#include "planner/semantics/type_checker.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/warning_manager.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::model {
namespace {

using TypePtr = std::shared_ptr<TypeBase>;

class TypeCheckerTest : public ::testing::Test {
 protected:
  // Has to be declared before the members below, which are bound to it during construction.
  Environment env;
  ExpressionFactory& f = env.expression_factory;
  ModelFactory& mf = *env.model_factory;
  ExpressionTypeChecker tc{env};

  Node* I(long v) { return f.make_integer_constant(integer(v)); }
  Node* R(long n, long d = 1) { return f.make_rational_constant(rational(integer(n), integer(d))); }
  Node* T() { return f.make_boolean_constant(true); }

  // Passes the bounds on as given, without ordering them; the arithmetic refusals build the range
  // [5, 3] this way.
  TypePtr int_type(long lo, long hi) { return mf.make_integer_type(integer(lo), integer(hi)); }

  // Expressions refer to model objects weakly; the fixture keeps them alive.
  std::vector<std::shared_ptr<void>> keep;

  // A reference to a fresh fluent without parameters.
  Node* var(const std::string& name, TypePtr type) {
    // Two calls make two fluents, so a test that needs one operand in several expressions holds on
    // to the returned node.
    auto fluent = mf.make_fluent(name, std::move(type), {}, {});
    // Without this entry the fluent would end with the local pointer and leave the returned
    // reference pointing at nothing.
    keep.push_back(fluent);
    return f.make_fluent_reference(fluent);
  }
  // Keeps the instance alive in the same way as var does its fluent.
  Node* inst(const std::string& name, const std::shared_ptr<UserTypeImpl>& type) {
    auto instance = mf.make_instance(name, type);
    keep.push_back(instance);
    return f.make_instance_reference(instance);
  }

  // Suits results whose bounds matter: a mismatch then shows two readable ranges instead of two
  // pointers.
  std::string type_name(Node* e) { return tc(e)->reference_name(); }

  // The reference sees later warnings as well, so a test that wants a difference must copy the
  // size before it acts.
  const std::vector<std::string>& warnings() { return env.warning_manager.warnings(); }

  template <typename Fn>
  static std::string error_text(Fn&& fn) {
    try {
      // Only the project's own errors are turned into text; an exception of another type leaves
      // this function and fails the test.
      fn();
    } catch (const RuvexError& e) {
      return e.what();
    }
    return "<no error>";
  }
  // Gives the message of the refusal, or the no-error marker when the expression is well typed
  // after all.
  std::string refusal(Node* e) {
    return error_text([&] { tc(e); });
  }
};

TEST_F(TypeCheckerTest, LeavesAndConstants) {
  // A numeric constant gets the range holding just its own value, so 3 is typed integer [3, 3] and
  // not plain integer.
  EXPECT_EQ(tc(I(3)), int_type(3, 3));
  EXPECT_EQ(tc(R(1, 2)), mf.make_rational_type(rational(integer(1), integer(2)),
                                               rational(integer(1), integer(2))));
  EXPECT_EQ(tc(T()), mf.make_boolean_type());
  EXPECT_EQ(tc(f.make_boolean_constant(false)), mf.make_boolean_type());
  // Time anchors and label references have no known bounds, so they share the unbounded rational
  // type.
  for (Node* anchor : {f.make_start_anchor(), f.make_end_anchor(), f.make_duration_anchor(),
                       f.make_time_anchor(), f.make_label_reference("l")}) {
    EXPECT_EQ(tc(anchor), mf.make_rational_type());
  }
  auto robot = mf.make_user_type("robot");
  EXPECT_EQ(tc(inst("r1", robot)), robot);
  auto p = std::make_shared<ParameterImpl>("p", int_type(0, 4));
  EXPECT_EQ(type_name(f.make_parameter_reference(p)), "integer [0, 4]");
  // A scoping takes the type of its body, here the constant 1, and not that of the instance it is
  // opened on.
  EXPECT_EQ(tc(f.make_scoping(inst("r2", robot), I(1))), int_type(1, 1));
  // A forall is void whatever its body yields; the body here is an integer.
  EXPECT_TRUE(tc(f.make_forall({p}, {I(1)}))->is_void());
}

// Interval and void types are not interned by the factory but created by the checker. Code that
// handles types from several checkers has to ask is_interval() or is_void() and not compare the
// types.
TEST_F(TypeCheckerTest, OwnIntervalAndVoidTypesBelongToEachChecker) {
  Node* interval = f.make_closed_interval(I(1), I(2));
  ExpressionTypeChecker other(env);
  TypePtr mine = tc(interval);
  EXPECT_TRUE(mine->is_interval());
  EXPECT_EQ(mine->reference_name(), "interval");
  EXPECT_FALSE(mine->is_finite_domain());
  // Same node and same environment, yet the second checker answers with an interval type that is
  // not equal to the first one's.
  EXPECT_FALSE(mine->is_equal(other(interval)));
  Node* x = var("x", int_type(0, 3));
  TypePtr v = tc(f.make_assign(x, I(1)));
  EXPECT_TRUE(v->is_void());
  EXPECT_EQ(v->reference_name(), "void");
  // Within one checker the effects share a single void type, so comparing pointers works here.
  EXPECT_EQ(tc(f.make_increase(x, I(1))), v);
}

TEST_F(TypeCheckerTest, BooleanAndComparisonRefusals) {
  Node* x = var("x", int_type(0, 3));
  struct Case {
    Node* e;
    std::string text;
  };
  // Each message names the operator and ends with the printed expression. The name matters: an iff
  // and an equality over x and true both print as (x == true).
  const std::vector<Case> cases = {
      {f.make_and(T(), I(1)),
       "TypeCheckingError: Found an and having a non-boolean operand: (true and 1)"},
      {f.make_or(I(1), T()),
       "TypeCheckingError: Found an or having a non-boolean operand: (1 or true)"},
      {f.make_not(x), "TypeCheckingError: Found a not having a non-boolean operand: (not x)"},
      {f.make_imply(T(), x),
       "TypeCheckingError: Found an imply having a non-boolean operand: (true implies x)"},
      {f.make_iff(x, T()),
       "TypeCheckingError: Found an iff having a non-boolean operand: (x == true)"},
      {f.make_lt(T(), x),
       "TypeCheckingError: Found a '<' having a non-numeric operand: (true < x)"},
      {f.make_le(x, T()),
       "TypeCheckingError: Found a '<=' having a non-numeric operand: (x <= true)"},
      {f.make_gt(x, f.make_set_constant({})),
       "TypeCheckingError: Found a '>' having a non-numeric operand: (x > {})"},
      {f.make_ge(T(), I(1)),
       "TypeCheckingError: Found a '>=' having a non-numeric operand: (true >= 1)"},
      {f.make_equals(x, T()),
       "TypeCheckingError: Found an equality having non-compatible operands: (x == true)"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.e), c.text);
  // Comparisons do not look at bounds.
  EXPECT_EQ(tc(f.make_lt(x, R(-7, 2))), mf.make_boolean_type());
  // x never exceeds 3, so x >= 9 can't hold, but it is still a well-typed boolean.
  EXPECT_EQ(tc(f.make_and({T(), f.make_ge(x, I(9))})), mf.make_boolean_type());
}

// The walk finishes the last operand first, so its error is the one raised;
// nodes typed before the refusal keep their types.
TEST_F(TypeCheckerTest, FirstIllTypedNodeInWalkOrderIsRefused) {
  // Each operand is ill typed in its own way, so the text of the error tells which one the walk
  // reached first.
  Node* first_child_bad = f.make_not(I(1));
  Node* last_child_bad = f.make_lt(T(), I(1));
  Node* both = f.make_and(first_child_bad, last_child_bad);
  EXPECT_EQ(refusal(both),
            "TypeCheckingError: Found a '<' having a non-numeric operand: (true < 1)");
  // Equal constants are one node, so this new T() is the operand that was typed just before the
  // comparison over it was refused.
  EXPECT_TRUE(tc.is_memoized(T()));
  // A refused node gets no memo entry, and neither does a parent that was never reached.
  EXPECT_FALSE(tc.is_memoized(last_child_bad));
  EXPECT_FALSE(tc.is_memoized(both));
}

// Pairs an expression with the printed name of its type, which spells out kind and bounds.
struct ArithmeticCase {
  Node* e;
  std::string type;
};

TEST_F(TypeCheckerTest, NumericResultTypes) {
  // The digits in these names are the bounds without their signs: x23 runs from -2 to 3 and x77
  // from -7 to 7. u has no bounds.
  Node* x13 = var("x13", int_type(1, 3));
  Node* y010 = var("y010", int_type(0, 10));
  Node* x05 = var("x05", int_type(0, 5));
  // With a single bound the flag tells its side: true makes it the lower one, so this is [0,
  // infinity], and false would make it the upper one.
  Node* y0inf = var("y0inf", mf.make_integer_type(integer(0), true));
  Node* x23 = var("x23", int_type(-2, 3));
  Node* u = var("u", mf.make_integer_type());
  Node* x77 = var("x77", int_type(-7, 7));
  Node* x110 = var("x110", int_type(1, 10));
  // A divisor that spans several values: dividing by it gives an integer without bounds, although
  // both operands are bounded.
  Node* y12 = var("y12", int_type(1, 2));
  Node* x04 = var("x04", int_type(0, 4));
  // One rational operand makes the result rational. Dividing by a negative number swaps the ends:
  // 0 / (-1/2) = 0 and 5 / (-1/2) = -10 give [-10, 0].
  Node* r = var("r", mf.make_rational_type(rational(0), rational(5)));
  // A sum adds like ends, [1, 3] + [0, 10] = [1, 13]. A difference crosses them: 1 - 10 = -9 and 3
  // - 0 = 3. A product spans the least and greatest of the end products, and zero times an
  // unbounded operand is still [0, 0].
  const std::vector<ArithmeticCase> cases = {
      {f.make_plus(x13, y010), "integer [1, 13]"},
      {f.make_minus(x13, y010), "integer [-9, 3]"},
      {f.make_times(x13, y010), "integer [0, 30]"},
      {f.make_times(x05, y0inf), "integer [0, infinity]"},
      {f.make_times(I(0), u), "integer [0, 0]"},
      {f.make_times(x23, u), "integer"},
      {f.make_plus(x23, u), "integer"},
      {f.make_plus(y0inf, I(1)), "integer [1, infinity]"},
      {f.make_minus(I(0), y0inf), "integer [-infinity, 0]"},
      {f.make_times(I(-1), y0inf), "integer [-infinity, 0]"},
      {f.make_div(I(7), I(2)), "integer [3, 3]"},
      {f.make_div(x77, I(2)), "integer [-3, 3]"},
      {f.make_div(x110, y12), "integer"},
      {f.make_div(f.make_div(x77, I(2)), I(2)), "integer [-1, 1]"},
      {f.make_div(I(1), R(2)), "float [1/2, 1/2]"},
      {f.make_times(R(1, 2), x04), "float [0, 2]"},
      {f.make_minus(r, I(1)), "float [-1, 4]"},
      {f.make_div(r, R(-1, 2)), "float [-10, 0]"},
      {f.make_plus({x13, y010, I(5)}), "integer [6, 18]"},
      {f.make_times(std::vector<Node*>{x13}), "integer [1, 3]"},
      {f.make_times(std::vector<Node*>{}), "integer"},
      {f.make_plus(std::vector<Node*>{}), "integer"},
      {f.make_sqrt(x13, I(0)), "float [0, infinity]"},
  };
  // Integer quotients truncate at each step: [-7, 7] / 2 is [-3, 3], and halving again gives [-1,
  // 1]. An empty sum or product is an integer without bounds, while one with a single operand
  // keeps that operand's range.
  for (const ArithmeticCase& c : cases) EXPECT_EQ(type_name(c.e), c.type);
  // Result types are the factory's interned ones.
  EXPECT_EQ(tc(f.make_plus(x13, y010)), int_type(1, 13));
}

TEST_F(TypeCheckerTest, ArithmeticRefusals) {
  Node* u = var("u", mf.make_integer_type());
  // Not a literal zero but a fluent whose range holds nothing else; the divisor is judged by its
  // type, so both are refused alike.
  Node* zero = var("zero", int_type(0, 0));
  // The lower bound lies above the upper one, which trips the consistency check on the resulting
  // range.
  Node* bad = var("bad", int_type(5, 3));
  Node* flag = var("flag", mf.make_boolean_type());
  const std::string by_zero =
      "InternalError: Division having the divisor equal to 0 is not possible";
  EXPECT_EQ(refusal(f.make_div(u, I(0))), by_zero);
  EXPECT_EQ(refusal(f.make_div(I(3), zero)), by_zero);
  // One operand is enough: the sum hands on its range [5, 3], and the check applies to the result.
  EXPECT_EQ(refusal(f.make_plus(std::vector<Node*>{bad})),
            "InternalError: Inconsistent upper-lower bound in type-checking sum");
  EXPECT_EQ(refusal(f.make_times(std::vector<Node*>{bad})),
            "InternalError: Inconsistent upper-lower bound in type-checking multiplication");
  // Subtracting 0 leaves [5, 3] as it was, so the difference is inconsistent too.
  EXPECT_EQ(refusal(f.make_minus(bad, I(0))),
            "InternalError: Inconsistent upper-lower bound in type-checking subtraction");
  // Products and quotients order their candidate bounds, so the swapped pair heals.
  EXPECT_EQ(type_name(f.make_div(bad, I(1))), "integer [3, 5]");
  EXPECT_EQ(refusal(f.make_plus(u, flag)),
            "TypeCheckingError: Found a sum having a non-numeric operand: (u + flag)");
  EXPECT_EQ(refusal(f.make_times(flag, u)),
            "TypeCheckingError: Found a multiplication having a non-numeric operand: (flag * u)");
  EXPECT_EQ(refusal(f.make_minus(u, flag)),
            "TypeCheckingError: Found a subtraction having a non-numeric operand: (u - flag)");
  EXPECT_EQ(refusal(f.make_div(flag, I(2))),
            "TypeCheckingError: Found a division having a non-numeric operand: (flag / 2)");
}

TEST_F(TypeCheckerTest, SquareRoot) {
  auto p = std::make_shared<ParameterImpl>("p", int_type(0, 4));
  // The type isn't narrowed to the actual root, even for a constant operand; a precision of 0 is
  // accepted.
  EXPECT_EQ(type_name(f.make_sqrt(R(2), I(0))), "float [0, infinity]");
  const std::string bad_precision =
      "TypeCheckingError: Found a sqrt expression having a non-positive integer second operand: ";
  EXPECT_EQ(refusal(f.make_sqrt(I(2), I(-1))), bad_precision + "(sqrt(2, -1))");
  // A parameter is refused as precision although its range [0, 4] holds no negative value.
  EXPECT_EQ(refusal(f.make_sqrt(I(2), f.make_parameter_reference(p))),
            bad_precision + "(sqrt(2, p))");
  EXPECT_EQ(refusal(f.make_sqrt(T(), I(1))),
            "TypeCheckingError: Found a sqrt expression having a non-numeric first operand: "
            "(sqrt(true, 1))");
}

TEST_F(TypeCheckerTest, EqualityAndAssignmentBounds) {
  Node* x = var("x", int_type(0, 3));
  // [0, 3] and [5, 5] share no value. The equality is then just never true, so it is typed as
  // boolean and draws a warning.
  EXPECT_EQ(tc(f.make_equals(x, I(5))), mf.make_boolean_type());
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0],
            "Equality operands bounds not compatible: integer [0, 3] and integer [5, 5]");
  // The same ranges in an assignment mean that no value could ever fit, so it is refused, and the
  // count below shows that no warning is added.
  EXPECT_EQ(refusal(f.make_assign(x, I(5))),
            "TypeCheckingError: Found an assign having non-compatible operands: (x := 5)");
  EXPECT_EQ(warnings().size(), 1u);

  Node* x10 = var("x10", int_type(0, 10));
  Node* y = var("y", int_type(5, 20));
  // [5, 20] overlaps [0, 10] in 5 to 10: some values fit and others don't, so the assignment is
  // accepted with a warning.
  Node* assign_y = f.make_assign(x10, y);
  tc(assign_y);
  ASSERT_EQ(warnings().size(), 2u);
  EXPECT_EQ(warnings()[1],
            "Assignment operands bounds not compatible: integer [0, 10] and integer [5, 20]");
  // A node's warnings are issued once per checker.
  tc(assign_y);
  EXPECT_EQ(warnings().size(), 2u);
  // [2, 3] lies wholly inside [0, 10], so there is nothing to warn about.
  tc(f.make_assign(x10, var("in_range", int_type(2, 3))));
  EXPECT_EQ(warnings().size(), 2u);
}

// Every placement of the value range against the receiving range, for an
// assignment and for an equality with the same operands.
TEST_F(TypeCheckerTest, CompatibleOperandsByRangePlacement) {
  TypePtr p = int_type(0, 10);
  // In this table a refused assignment never warns, and the equality warns exactly where the
  // assignment is refused, that is, where the ranges are disjoint.
  struct Case {
    TypePtr q;
    bool assign_ok;
    bool assign_warns;
    bool equality_warns;
  };
  const std::vector<Case> cases = {
      {int_type(2, 3), true, false, false},
      {int_type(0, 10), true, false, false},
      {int_type(5, 20), true, true, false},
      {mf.make_integer_type(integer(5), true), true, true, false},
      {int_type(11, 12), false, false, true},
      {int_type(-5, 5), true, true, false},
      {mf.make_integer_type(integer(3), false), true, true, false},
      {int_type(-5, -1), false, false, true},
      {mf.make_integer_type(), true, true, false},
  };
  for (const Case& c : cases) {
    const std::size_t before = warnings().size();
    // Calls the rule directly and not through a walk, so no memo hides a repeated warning. The
    // last argument is false for an assignment and true for an equality.
    EXPECT_EQ(tc.compatible_operands(p, c.q, false), c.assign_ok) << c.q->reference_name();
    EXPECT_EQ(warnings().size() - before, c.assign_warns ? 1u : 0u) << c.q->reference_name();
    EXPECT_TRUE(tc.compatible_operands(p, c.q, true));
    // Still measured from before the first call, so the warning of the assignment is counted in as
    // well.
    EXPECT_EQ(warnings().size() - before, (c.assign_warns ? 1u : 0u) + (c.equality_warns ? 1u : 0u))
        << c.q->reference_name();
  }
  // Receiving range bounded above only.
  TypePtr neg = mf.make_integer_type(integer(-1), false);
  // The unbounded value range overlaps the receiver but reaches above -1, which makes it a warning
  // and not a refusal.
  EXPECT_TRUE(tc.compatible_operands(neg, mf.make_integer_type(), false));
  EXPECT_EQ(warnings().back(),
            "Assignment operands bounds not compatible: integer [-infinity, -1] and integer");
}

TEST_F(TypeCheckerTest, NumberKindsAcrossIntegersAndRationals) {
  Node* n = var("n", int_type(0, 5));
  Node* q = var("q", mf.make_rational_type(rational(0), rational(5)));
  // An integer fluent can't take a rational value, whatever the bounds: 1/2 lies between 0 and 5.
  EXPECT_EQ(refusal(f.make_assign(n, R(1, 2))),
            "TypeCheckingError: Found an assign having non-compatible operands: (n := 1/2)");
  const std::size_t before = warnings().size();
  // The other direction is fine: 3 is a rational too and lies within [0, 5], so there is no
  // warning either.
  EXPECT_TRUE(tc(f.make_assign(q, I(3)))->is_void());
  EXPECT_EQ(warnings().size(), before);
  // An equality may mix the two kinds. The warning comes from the ranges, 3 against 1/2, and not
  // from the kinds.
  EXPECT_EQ(tc(f.make_equals(I(3), R(1, 2))), mf.make_boolean_type());
  ASSERT_EQ(warnings().size(), before + 1);
  EXPECT_EQ(warnings().back(),
            "Equality operands bounds not compatible: integer [3, 3] and float [1/2, 1/2]");
  // Both ranges run from 0 to 5, so the kind alone causes this refusal; increase and decrease
  // follow the rule for assignments.
  EXPECT_EQ(refusal(f.make_decrease(n, q)),
            "TypeCheckingError: Found an decrease having non-compatible operands: (n :-= q)");
  EXPECT_EQ(refusal(f.make_increase(n, T())),
            "TypeCheckingError: Found an increase having non-compatible operands: (n :+= true)");
}

TEST_F(TypeCheckerTest, FluentAndConstantArguments) {
  auto a = mf.make_user_type("A");
  auto b = mf.make_user_type("B");
  auto derived = mf.make_user_type("D");
  // Makes D a subtype of A, so that d1 below tests whether a subtype is accepted where its base is
  // asked for.
  derived->add_base_type(a);
  auto pa = std::make_shared<ParameterImpl>("pa", a);
  auto pn = std::make_shared<ParameterImpl>("pn", int_type(0, 3));
  auto g = mf.make_fluent("g", mf.make_boolean_type(), {}, {pa, pn});
  auto c = mf.make_constant("c", int_type(0, 9), {}, {pa}, {});
  Node* a1 = inst("a1", a);
  Node* b1 = inst("b1", b);
  Node* d1 = inst("d1", derived);

  EXPECT_EQ(tc(f.make_fluent_reference(g, {a1, I(2)})), mf.make_boolean_type());
  EXPECT_EQ(tc(f.make_constant_reference(c, {a1})), int_type(0, 9));
  EXPECT_EQ(refusal(f.make_fluent_reference(g, {a1})),
            "TypeCheckingError: Found a fluent reference having wrong number of parameters");
  // The message counts parameters from 1, and of the two arguments only the first is at fault.
  EXPECT_EQ(refusal(f.make_fluent_reference(g, {b1, I(2)})),
            "TypeCheckingError: Found a fluent reference having non-compatible children: g(b1, 2) "
            "type of parameter 1 is B while it should be A");
  // Arguments are held to their parameter's range as an assigned value would be: 7 lies wholly
  // outside [0, 3].
  EXPECT_EQ(refusal(f.make_fluent_reference(g, {a1, I(7)})),
            "TypeCheckingError: Found a fluent reference having non-compatible children: g(a1, 7) "
            "type of parameter 2 is integer [7, 7] while it should be integer [0, 3]");
  // Base types are not consulted, and the refusal says so.
  EXPECT_EQ(refusal(f.make_constant_reference(c, {d1})),
            "TypeCheckingError: Found a constant reference having non-compatible children: c(d1) "
            "type of parameter 1 is D while it should be A: D is a subtype of A, and an argument "
            "must have exactly its parameter's type");
  EXPECT_EQ(refusal(f.make_constant_reference(c, {})),
            "TypeCheckingError: Found a constant reference having wrong number of parameters");
  // An argument that may fall outside its parameter's range is accepted with a warning.
  const std::size_t before = warnings().size();
  // [2, 6] shares 2 and 3 with the parameter's range [0, 3], so the call is accepted and adds a
  // single warning.
  tc(f.make_fluent_reference(g, {a1, var("wide", int_type(2, 6))}));
  EXPECT_EQ(warnings().size(), before + 1);
}

TEST_F(TypeCheckerTest, SetsAndTheirOperations) {
  auto set = [&](std::vector<Node*> e) { return f.make_set_constant(e); };
  // With no element to take a type from, the empty set has void as its element type.
  TypePtr empty = tc(set({}));
  ASSERT_TRUE(empty->is_set());
  EXPECT_TRUE(static_cast<const SetTypeBase&>(*empty).type()->is_void());
  // That void element type fits others: even a boolean may be looked up in the empty set, and in
  // the operations below the other operand's type wins.
  EXPECT_EQ(tc(f.make_in(T(), set({}))), mf.make_boolean_type());
  Node* s = var("s", mf.make_set_type(int_type(0, 9)));
  EXPECT_EQ(tc(f.make_union(set({}), s)), mf.make_set_type(int_type(0, 9)));
  EXPECT_EQ(tc(f.make_difference(s, set({}))), mf.make_set_type(int_type(0, 9)));
  EXPECT_EQ(tc(f.make_intersection(s, set({I(1)}))), mf.make_set_type(int_type(0, 9)));
  EXPECT_EQ(tc(f.make_subset(set({I(1)}), s)), mf.make_boolean_type());
  EXPECT_EQ(type_name(set({I(1)})), "set(integer [1, 1])");
  EXPECT_EQ(type_name(set({I(1), I(1)})), "set(integer [1, 1])");
  // 12 lies outside 0 to 9, but membership is a question and not an assignment, so it is typed as
  // boolean.
  EXPECT_EQ(tc(f.make_in(I(12), s)), mf.make_boolean_type());

  // The set operations share this text, so only the expression printed after it tells which one
  // was refused.
  const std::string incompatible =
      "TypeCheckingError: Found an expression having non-compatible operands: ";
  // A rational is refused against a set of integers; the next line fails for another reason, as
  // its right operand is no set.
  EXPECT_EQ(refusal(f.make_in(R(1, 2), s)), incompatible + "(1/2 in s)");
  EXPECT_EQ(refusal(f.make_in(I(1), I(1))), incompatible + "(1 in 1)");
  EXPECT_EQ(refusal(f.make_union(s, I(1))), incompatible + "(s union 1)");
  EXPECT_EQ(refusal(f.make_subset(set({T()}), s)), incompatible + "({true} subset s)");
  auto robot = mf.make_user_type("robot");
  Node* r1 = inst("r1", robot);
  EXPECT_EQ(tc(f.make_in(r1, set({r1}))), mf.make_boolean_type());
  EXPECT_EQ(refusal(f.make_in(r1, s)), incompatible + "(r1 in s)");
}

// A set constant is typed by the least range holding all of its elements;
// only elements of different kinds are refused.
TEST_F(TypeCheckerTest, SetConstantTypedByTheHullOfItsElements) {
  auto set = [&](std::vector<Node*> e) { return f.make_set_constant(e); };
  EXPECT_EQ(tc(set({I(1), I(2)})), mf.make_set_type(int_type(1, 2)));
  // The bounds come from the least and greatest element wherever they stand in the list: -3 and 5.
  EXPECT_EQ(type_name(set({I(5), I(-3), I(2)})), "set(integer [-3, 5])");
  // One rational element makes the whole set rational, and the integer 1 becomes its upper bound.
  EXPECT_EQ(type_name(set({I(1), R(1, 2)})), "set(float [1/2, 1])");
  EXPECT_EQ(type_name(set({I(1), var("v", mf.make_integer_type(integer(0), true))})),
            "set(integer [0, infinity])");
  // The inner sets are merged by the same rule: [1, 1] and [2, 2] give [1, 2], and the empty set
  // adds nothing.
  EXPECT_EQ(type_name(set({set({I(1)}), set({I(2)}), set({})})), "set(set(integer [1, 2]))");
  // 2 lies in the range [1, 3] but isn't an element; the checker settles the type and not the
  // answer.
  EXPECT_EQ(tc(f.make_in(I(2), set({I(1), I(3)}))), mf.make_boolean_type());
  const std::size_t before = warnings().size();
  // Two constants with disjoint ranges would draw a warning in an equality, but as elements of one
  // set they must not.
  tc(set({I(7), I(9)}));
  EXPECT_EQ(warnings().size(), before);
  const std::string incompatible =
      "TypeCheckingError: Found an expression having non-compatible operands: ";
  EXPECT_EQ(refusal(set({I(1), T()})), incompatible + "{1, true}");
  auto robot = mf.make_user_type("robot");
  Node* r1 = inst("r1", robot);
  EXPECT_EQ(refusal(set({r1, I(1)})), incompatible + "{r1, 1}");
  // Different kinds are found one level down as well: a set of integers beside a set of booleans.
  EXPECT_EQ(refusal(set({set({I(1)}), set({T()})})), incompatible + "{{1}, {true}}");
}

TEST_F(TypeCheckerTest, TemporalStructure) {
  Node* x = var("x", int_type(0, 3));
  Node* start = f.make_point_interval(f.make_start_anchor());
  // A temporal expression takes the type of what it wraps: void for an effect, and boolean for the
  // condition on the next line.
  EXPECT_TRUE(tc(f.make_temporal_expression(start, f.make_assign(x, I(1))))->is_void());
  EXPECT_EQ(tc(f.make_temporal_expression(start, f.make_equals(x, I(1)))), mf.make_boolean_type());
  EXPECT_TRUE(tc(f.make_in_assign(f.make_duration_anchor(), f.make_closed_interval(I(2), I(5))))
                  ->is_void());
  // The second operand of a containment may be null, in which case there is nothing numeric to
  // check; the result is an interval in either form.
  EXPECT_TRUE(tc(f.make_contains(start, nullptr, "l"))->is_interval());
  EXPECT_TRUE(tc(f.make_contains(start, x))->is_interval());
  EXPECT_EQ(refusal(f.make_closed_interval(T(), I(5))),
            "TypeCheckingError: Found an interval having a non-numeric bound: [true, 5]");
  EXPECT_EQ(refusal(f.make_temporal_expression(x, T())),
            "TypeCheckingError: Found a temporal expression having a non-interval as first "
            "operand: x true");
  // x is an integer, so it is neither a condition nor an effect and can't stand under an interval.
  EXPECT_EQ(refusal(f.make_temporal_expression(start, x)),
            "TypeCheckingError: Found a temporal expression having a non-boolean and non-void as "
            "second operand: [start] x");
  // The first operand is checked even when no second one is given.
  EXPECT_EQ(refusal(f.make_contains(x)),
            "TypeCheckingError: Found a containment expression having a non-interval as first "
            "operand: x contains");
  EXPECT_EQ(refusal(f.make_contains(start, T())),
            "TypeCheckingError: Found a containment expression having a non-numeric as second "
            "operand: [start] contains [true]");
}

TEST_F(TypeCheckerTest, UnresolvedSymbolsAreRefusedByName) {
  // The star has a message of its own; other unresolved names get the longer text below.
  EXPECT_EQ(refusal(f.make_unresolved_symbol("*")),
            "InternalError: Symbol '*' used in a not allowed position");
  // The symbol sits below a not and an and. Operands are typed before their parents, so its error
  // comes up before either connective is looked at, and the text shows the symbol with its
  // arguments.
  EXPECT_EQ(refusal(f.make_and(T(), f.make_not(f.make_unresolved_symbol("u", {I(1)})))),
            "UnresolvedSymbolError: u in expression unresolved<u>(1): nothing in scope is named "
            "'u' (no fluent, constant, parameter or object, nor an operator the reader knows)");
}

TEST_F(TypeCheckerTest, EnvironmentOwnsAChecker) {
  // The environment's own checker can be called directly, without building one as the fixture
  // does.
  EXPECT_EQ(env.type_checker(I(4)), int_type(4, 4));
}

}  // namespace
}  // namespace ruvex::model
