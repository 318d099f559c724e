/*
 * Checks the factory and the printer of LTL expressions: equal structure must give one node,
 * constants are told apart by kind and value, the typed readers throw on another kind, and
 * printing gives fixed text. The fixture holds one environment and one factory per test, and
 * pointer comparisons make sense only between nodes of that same factory. Expected texts go
 * through the printing helper, and expected failures through a helper that turns an exception into
 * a string.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/languages/ltl_expression_factory.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex::ltl {
namespace {

class LtlExpressionTest : public ::testing::Test {
 protected:
  Environment env_;
  LtlExpressionFactory f_;
  // Makes a new variable at each call, even for a name used before. A test that needs one variable
  // twice must keep the returned node.
  Node* var(const std::string& name) {
    return f_.make_variable_reference(
        f_.make_variable(name, env_.model_factory->make_boolean_type()));
  }
  static std::string text(const Node* n) {
    std::ostringstream out;
    out << print_ltl_expression(n);
    return out.str();
  }
  // Catches RuvexError alone, so an exception of another type escapes and fails the test. A call
  // that returns normally yields "(no error)", which matches none of the expected messages.
  template <typename F>
  static std::string error_text(F&& f) {
    try {
      f();
    } catch (const RuvexError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(LtlExpressionTest, NodesAreHashConsedInOperandOrder) {
  Node* x = var("x");
  Node* y = var("y");
  EXPECT_EQ(f_.make_and(x, y), f_.make_and(x, y));
  EXPECT_NE(f_.make_and(x, y), f_.make_and(y, x));
  EXPECT_EQ(f_.make_and(std::vector<Node*>{x, y}), f_.make_and(x, y));
  EXPECT_NE(f_.make_and(x, y), f_.make_or(x, y));
  // Unary minus builds the same node as x * -1, with the integer constant on the right.
  EXPECT_EQ(f_.make_unary_minus(x), f_.make_times(x, f_.make_integer_constant(integer(-1))));
  // A second variable of the same name is another variable.
  Node* x2 = var("x");
  EXPECT_NE(x2, x);
  EXPECT_NE(f_.get_variable_from_reference(x2), f_.get_variable_from_reference(x));
  EXPECT_EQ(f_.make_variable_reference(f_.get_variable_from_reference(x)), x);
}

TEST_F(LtlExpressionTest, ConstantsAreInternedByKindAndValue) {
  Node* r2 = f_.make_rational_constant(rational(2));
  Node* i2 = f_.make_integer_constant(integer(2));
  EXPECT_NE(r2, i2);
  // 4/2 and 2 are equal as rationals, so both calls must end in the node r2.
  EXPECT_EQ(r2, f_.make_rational_constant(rational(integer(4), integer(2))));
  EXPECT_EQ(i2, f_.make_integer_constant(integer(2)));
  EXPECT_EQ(f_.make_instance_constant("a"), f_.make_instance_constant("a"));
  EXPECT_TRUE(f_.is_zero(f_.make_rational_constant(rational(0))));
  EXPECT_TRUE(f_.is_zero(f_.make_integer_constant(integer(0))));
  EXPECT_FALSE(f_.is_zero(r2));
  // Only a numeric zero counts: false is not one.
  EXPECT_FALSE(f_.is_zero(f_.make_boolean_constant(false)));
  EXPECT_EQ(f_.get_rational_constant(r2), rational(2));
  EXPECT_EQ(f_.get_integer_constant(i2), integer(2));
  EXPECT_EQ(f_.get_instance_constant(f_.make_instance_constant("a")), "a");
  EXPECT_TRUE(f_.get_boolean_constant(f_.make_boolean_constant(true)));
  EXPECT_FALSE(f_.get_boolean_constant(f_.make_boolean_constant(false)));
  for (Node* c : {f_.make_boolean_constant(true), f_.make_boolean_constant(false), r2, i2,
                  f_.make_instance_constant("a")})
    EXPECT_TRUE(f_.is_constant(c));
  EXPECT_FALSE(f_.is_constant(var("v")));
  EXPECT_TRUE(f_.is_boolean_constant(f_.make_boolean_constant(false)));
  EXPECT_FALSE(f_.is_boolean_constant(i2));
}

TEST_F(LtlExpressionTest, ReadersRefuseOtherKinds) {
  Node* r = f_.make_rational_constant(rational(1));
  Node* i = f_.make_integer_constant(integer(1));
  // The readers compare kinds and convert nothing: the integer 1 is refused as a rational,
  // although the value would fit.
  EXPECT_EQ(error_text([&] { f_.get_boolean_constant(r); }),
            "InvalidParameterError: A boolean constant was expected");
  EXPECT_EQ(error_text([&] { f_.get_rational_constant(i); }),
            "InvalidParameterError: A rational constant was expected");
  EXPECT_EQ(error_text([&] { f_.get_integer_constant(r); }),
            "InvalidParameterError: An integer constant was expected");
  EXPECT_EQ(error_text([&] { f_.get_instance_constant(r); }),
            "InvalidParameterError: An instance constant was expected");
  EXPECT_EQ(error_text([&] { f_.get_variable_from_reference(r); }),
            "InvalidParameterError: A variable reference was expected");
}

TEST_F(LtlExpressionTest, SmvText) {
  Node* x = var("x");
  Node* y = var("y");
  Node* z = var("z");
  // An empty "and" or "or" prints as its neutral constant, and one operand prints without
  // parentheses. Rationals keep the f' mark and the denominator even for 0, while integers print
  // plainly.
  std::vector<std::pair<Node*, const char*>> cases = {
      {f_.make_and(std::vector<Node*>{}), "TRUE"},
      {f_.make_or(std::vector<Node*>{}), "FALSE"},
      {f_.make_and(std::vector<Node*>{x}), "x"},
      {f_.make_or(std::vector<Node*>{x, y, z}), "(x | y | z)"},
      {f_.make_plus(std::vector<Node*>{x, y, z}), "(x + y + z)"},
      {f_.make_times(x, y), "(x * y)"},
      {f_.make_not(f_.make_and(x, y)), "!(x & y)"},
      {f_.make_imply(x, y), "(x -> y)"},
      {f_.make_iff(x, y), "(x = y)"},
      {f_.make_le(x, y), "(x <= y)"},
      {f_.make_div(x, f_.make_minus(y, z)), "(x / (y - z))"},
      {f_.make_u(x, y), "(x U y)"},
      {f_.make_g(f_.make_imply(f_.make_x(x), f_.make_f(f_.make_next(y)))),
       "(G ((X x) -> (F next(y))))"},
      {f_.make_rational_constant(rational(integer(-1), integer(2))), "f'-1/2"},
      {f_.make_rational_constant(rational(0)), "f'0/1"},
      {f_.make_integer_constant(integer(-3)), "-3"},
      {f_.make_instance_constant("depot"), "depot"},
      {f_.make_boolean_constant(true), "TRUE"},
  };
  for (const auto& [node, expected] : cases) EXPECT_EQ(text(node), expected);

  // The number of kinds, cast to a kind, is a value the printer has no case for, and it must throw
  // instead of printing a partial text. The node is made directly through the node manager.
  LtlExpressionPayload beyond(static_cast<LtlKind>(kNumLtlKinds));
  Node* unknown = f_.node_manager().make_node(&beyond);
  EXPECT_EQ(error_text([&] { text(unknown); }),
            "InternalError: Unknown Node type Encountered in Expression Printing");
}

// A nesting far deeper than the call stack could recurse through.
TEST_F(LtlExpressionTest, DeepExpressionsNeedNoCallStack) {
  Node* e = var("x");
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) e = f_.make_x(e);
  // Each level adds the four characters of "(X )" and the innermost x adds one, so the size is
  // 200000 * 4 + 1 = 800001.
  EXPECT_EQ(text(e).size(), depth * std::string("(X )").size() + 1);
}

}  // namespace
}  // namespace ruvex::ltl
