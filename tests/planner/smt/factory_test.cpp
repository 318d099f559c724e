// The formula factory: interning, sorts, fresh names, accessors and the infix
// debug text.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/smt/factory.hpp"
#include "tests/planner/smt/smt_test_support.hpp"

namespace ruvex::smt {
namespace {

// Streams the print_formula wrapper into a string, so the expected infix text can be compared with
// a plain equality.
std::string text(Node* n) {
  std::ostringstream out;
  out << print_formula(n);
  return out.str();
}

using smt_test::error_of;

class FormulaFactoryTest : public ::testing::Test {
 protected:
  // Declaration order matters here: f_ is built on env_, and x_ and y_ are built by f_. Each test
  // gets its own fixture, so names and the fresh-name counter start over.
  Environment env_;
  SmtFactory f_{env_};
  Node* x_ = f_.make_variable("x", f_.real_type());
  Node* y_ = f_.make_variable("y", f_.real_type());
};

TEST_F(FormulaFactoryTest, BuildersInternWithoutSimplifying) {
  // Nodes are compared by pointer. The same operator over the same children in the same order
  // gives back one node, while swapped children give another, because the factory does not reorder
  // operands.
  EXPECT_EQ(f_.make_and(x_, y_), f_.make_and(x_, y_));
  EXPECT_NE(f_.make_and(x_, y_), f_.make_and(y_, x_));
  // An empty conjunction stays an AND node with no children instead of folding to true, and a
  // single operand stays wrapped.
  Node* empty = f_.make_and(std::vector<Node*>{});
  EXPECT_TRUE(SmtFactory::is_and(empty));
  EXPECT_EQ(empty->num_children, 0u);
  EXPECT_EQ(text(empty), "()");
  Node* one = f_.make_and(std::vector<Node*>{x_});
  EXPECT_TRUE(SmtFactory::is_and(one));
  ASSERT_EQ(one->num_children, 1u);
  EXPECT_EQ(one->children[0], x_);
  // 2/4 and 1/2 are the same value, so they intern to one node. The rational 2 and the integer 2
  // stay two nodes despite equal values, because the kind of constant is part of the identity.
  EXPECT_EQ(f_.make_rational_constant(rational(2, 4)), f_.make_rational_constant(rational(1, 2)));
  EXPECT_NE(f_.make_rational_constant(rational(2)), f_.make_integer_constant(integer(2)));
  // Asking again for a known name with its stored sort is a lookup, not an error.
  EXPECT_EQ(f_.make_variable("x", f_.real_type()), x_);
  EXPECT_EQ(f_.make_boolean_constant(true), f_.make_boolean_constant(true));
  EXPECT_TRUE(SmtFactory::is_true(f_.make_boolean_constant(true)));
  EXPECT_TRUE(SmtFactory::is_false(f_.make_boolean_constant(false)));
}

TEST_F(FormulaFactoryTest, RedeclaredVariableNamesTheStoredSort) {
  EXPECT_EQ(error_of([&] { f_.make_variable("x", f_.integer_type()); }),
            "RedefinitionError: Variable 'x' already defined as real");
  // Two function sorts are never the same sort, even when equal.
  SmtType* g1 = f_.function_type({f_.integer_type()}, f_.boolean_type());
  SmtType* g2 = f_.function_type({f_.integer_type()}, f_.boolean_type());
  EXPECT_NE(g1, g2);
  f_.make_variable("g", g1);
  // For a function sort the message shows only the return sort, hence "boolean" for a function
  // from integer to boolean.
  EXPECT_EQ(error_of([&] { f_.make_variable("g", g2); }),
            "RedefinitionError: Variable 'g' already defined as boolean");
}

TEST_F(FormulaFactoryTest, FreshNamesSkipTakenOnesAndShareOneCounter) {
  // The counter starts at 0. With __fv_1 taken by hand, the next request passes over 1 and yields
  // __fv_2, and the "g_" prefix then goes on at 3 rather than restarting at g_0.
  EXPECT_EQ(f_.get_variable_name(f_.make_fresh_variable(f_.real_type(), nullptr)), "__fv_0");
  f_.make_variable("__fv_1", f_.boolean_type());
  EXPECT_EQ(f_.get_variable_name(f_.make_fresh_variable(f_.real_type(), nullptr)), "__fv_2");
  EXPECT_EQ(f_.get_variable_name(f_.make_fresh_variable(f_.real_type(), "g_")), "g_3");
}

TEST_F(FormulaFactoryTest, AccessorsRefuseOtherKinds) {
  // The integer constant is the wrong kind for the variable accessors and also for the rational
  // one: an integer is not accepted as a rational. The real variable x_ plays the same part for
  // the last two rows.
  Node* two = f_.make_integer_constant(integer(2));
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { f_.get_variable_name(two); }, "A variable was expected"},
      {[&] { f_.get_variable_type(two); }, "A variable was expected"},
      {[&] { f_.get_rational_constant(two); }, "A rational constant was expected"},
      {[&] { f_.get_integer_constant(x_); }, "An integer constant was expected"},
      {[&] { f_.get_applied_function(x_); }, "A function application was expected"},
  };
  // error_of puts the error's type name before its message, so the shared prefix also checks which
  // type was thrown.
  for (const auto& c : cases)
    EXPECT_EQ(error_of(c.call), std::string("InvalidParameterError: ") + c.message);
  EXPECT_EQ(f_.get_integer_constant(two), integer(2));
}

TEST_F(FormulaFactoryTest, PrintsInfixText) {
  Node* b = f_.make_variable("b", f_.boolean_type());
  Node* g = f_.make_variable("g", f_.function_type({f_.real_type(), f_.real_type()}, f_.real_type()));
  Node* half = f_.make_rational_constant(rational(-1, 2));
  // A unary minus is stored as a product with -1, which is why it prints as (x * -1). Operators
  // with several operands repeat their symbol between children inside one pair of parentheses, and
  // an application prints like a call.
  const struct {
    Node* formula;
    const char* text;
  } cases[] = {
      {f_.make_or(b, f_.make_not(b), f_.make_boolean_constant(false)), "(b | (! b) | false)"},
      {f_.make_plus(std::vector<Node*>{x_, y_, half}), "(x + y + -1/2)"},
      {f_.make_unary_minus(x_), "(x * -1)"},
      {f_.make_imply(b, f_.make_le(x_, y_)), "(b -> (x <= y))"},
      {f_.make_iff(b, f_.make_equals(x_, y_)), "(b <-> (x == y))"},
      {f_.make_and(f_.make_lt(x_, y_), f_.make_gt(x_, y_), f_.make_ge(x_, y_)),
       "((x < y) & (x > y) & (x >= y))"},
      {f_.make_minus(f_.make_div(x_, y_), x_), "((x / y) - x)"},
      {f_.make_ite(b, x_, f_.make_function_application(g, {x_, y_})), "(b ? x : g(x, y))"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.formula), c.text);
  std::ostringstream kinds;
  kinds << AND << " " << FUNCTION_APPLICATION;
  EXPECT_EQ(kinds.str(), "AND FUNCTION_APPLICATION");
  // A value outside the named operators must raise an error when printed, not come out as a bare
  // number.
  EXPECT_EQ(error_of([] {
              std::ostringstream out;
              out << static_cast<FormulaOperatorKind>(21);
            }),
            "InternalError: Unknown Node type Encountered in FormulaOperatorKind Printing: ");
}

TEST_F(FormulaFactoryTest, ApplicationsOfOneFunctionShareAPayload) {
  Node* g = f_.make_variable("g", f_.function_type({f_.real_type()}, f_.real_type()));
  Node* gx = f_.make_function_application(g, {x_});
  Node* gy = f_.make_function_application(g, {y_});
  // The argument lists differ, so gx and gy are different nodes, yet both carry the same payload
  // pointer. Code that groups applications by function can therefore compare payloads.
  EXPECT_EQ(gx->payload, gy->payload);
  EXPECT_EQ(f_.make_function_application(g, {x_}), gx);
  EXPECT_EQ(f_.get_applied_function(gy), g);
}

}  // namespace
}  // namespace ruvex::smt
