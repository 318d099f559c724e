/*
 * Tests two memoizing walkers over expression nodes: one collects the fluent references whose
 * values an expression depends on, the other searches for a node of a given kind. The fixture
 * helpers build a fresh walker per call, so nothing carries over between those checks, while the
 * two memo tests keep one walker for several calls. Expected sets hold node pointers, which works
 * because the factory returns the same node for an equal expression.
 */
#include "planner/expressions/analysis_walkers.hpp"

#include <gtest/gtest.h>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "test_support.hpp"

namespace ruvex::model {
namespace {

class AnalysisWalkersTest : public ::testing::Test {
 protected:
  // Members initialize in declaration order: env must precede f, and the model objects must
  // precede the nodes that refer to them.
  Environment env;
  ExpressionFactory& f = env.expression_factory;
  std::shared_ptr<FluentImpl> f_obj = test::stand_in<FluentImpl>();
  std::shared_ptr<FluentImpl> g_obj = test::stand_in<FluentImpl>();
  std::shared_ptr<ParameterImpl> x_obj = test::stand_in<ParameterImpl>();
  Node* x = f.make_parameter_reference(x_obj);
  Node* fx = f.make_fluent_reference(f_obj, {x});
  Node* g = f.make_fluent_reference(g_obj);
  Node* one = f.make_integer_constant(integer(1));

  NodeSet free_vars(Node* e) { return ExpressionFreeVars(env)(e); }
  bool contains(Node* e, ExpressionKind k) { return CheckContainsWalker(env, k)(e); }
};

TEST_F(AnalysisWalkersTest, FreeVariablesOfAnAssignment) {
  EXPECT_EQ(free_vars(f.make_assign(fx, f.make_plus(g, one))), (NodeSet{fx, g}));
}

TEST_F(AnalysisWalkersTest, FreeVariablesPerKind) {
  // A fluent reference adds itself to whatever its arguments contribute, so f(g) yields both
  // nodes.
  Node* nested = f.make_fluent_reference(f_obj, {g});
  EXPECT_EQ(free_vars(nested), (NodeSet{nested, g}));
  EXPECT_EQ(free_vars(f.make_sqrt(g, f.make_integer_constant(integer(3)))), NodeSet{g});
  EXPECT_EQ(free_vars(f.make_sqrt(one, g)), NodeSet{});  // precision contributes nothing
  EXPECT_EQ(free_vars(f.make_scoping(g, x)), NodeSet{});
  EXPECT_EQ(free_vars(f.make_scoping(x, g)), NodeSet{g});
  // Fluents inside a set constant or among a symbol's arguments are not collected.
  EXPECT_EQ(free_vars(f.make_set_constant({g, fx})), NodeSet{});
  EXPECT_EQ(free_vars(f.make_unresolved_symbol("u", {g})), NodeSet{});
  auto c = test::stand_in<ConstantImpl>();
  // A constant reference passes on its argument's fluents but is not itself a member of the
  // result.
  Node* cg = f.make_constant_reference(c, {g});
  EXPECT_EQ(free_vars(cg), NodeSet{g});
  // Binding x_obj does not remove fx, although its argument is the bound parameter.
  EXPECT_EQ(free_vars(f.make_forall({x_obj}, {f.make_equals(fx, cg)})), (NodeSet{fx, g}));
  EXPECT_EQ(free_vars(f.make_not(
                f.make_temporal_expression(f.make_point_interval(f.make_start_anchor()), g))),
            NodeSet{g});
}

TEST_F(AnalysisWalkersTest, FreeVariablesShareTheMemoAcrossExpressions) {
  ExpressionFreeVars w(env);
  Node* shared = f.make_plus(fx, g);
  EXPECT_EQ(w(f.make_lt(shared, one)), (NodeSet{fx, g}));
  EXPECT_TRUE(w.is_memoized(shared));
  EXPECT_EQ(w(f.make_gt(shared, one)), (NodeSet{fx, g}));
}

TEST_F(AnalysisWalkersTest, ContainmentSearch) {
  Node* t = f.make_time_anchor();
  Node* cond = f.make_lt(g, t);
  EXPECT_TRUE(contains(cond, ExpressionKind::TIME_ANCHOR));
  // The search does not enter a symbol's arguments, though the symbol itself can match, as checked
  // below.
  EXPECT_FALSE(contains(f.make_unresolved_symbol("u", {cond}), ExpressionKind::TIME_ANCHOR));
  Node* conj = f.make_and(cond, g);
  EXPECT_TRUE(contains(conj, ExpressionKind::AND));
  EXPECT_FALSE(contains(conj, ExpressionKind::OR));
  EXPECT_TRUE(contains(t, ExpressionKind::TIME_ANCHOR));
  EXPECT_TRUE(contains(f.make_unresolved_symbol("u"), ExpressionKind::UNRESOLVED_SYMBOL));
  Node* deep = f.make_and(f.make_not(f.make_or(f.make_forall({x_obj}, {fx}), g)), g);
  EXPECT_TRUE(contains(deep, ExpressionKind::FORALL));
  EXPECT_TRUE(contains(f.make_set_constant({f.make_contains(t)}), ExpressionKind::CONTAINS));
}

TEST_F(AnalysisWalkersTest, ContainmentWalkerReusesItsMemo) {
  CheckContainsWalker w(env, ExpressionKind::TIME_ANCHOR);
  Node* shared = f.make_plus(g, f.make_time_anchor());
  EXPECT_TRUE(w(f.make_lt(shared, one)));
  EXPECT_TRUE(w.is_memoized(shared));
  // An earlier true result must not leak into an expression without the anchor.
  EXPECT_FALSE(w(f.make_lt(g, one)));
}

}  // namespace
}  // namespace ruvex::model
