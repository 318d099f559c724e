// The expression substituter and the identity rebuild it derives from.
#include <gtest/gtest.h>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex::model {
namespace {

// Members are initialised in declaration order, and the order matters: env_ comes first because f
// and mf refer into it, robot precedes x, and x precedes the fluents and the constant that take it
// as parameter. Tests compare Node pointers, which works because the factory returns the same node
// for the same expression.
class SubstituterTest : public ::testing::Test {
 protected:
  using Map = std::unordered_map<Node*, Node*>;
  Environment env_;
  ExpressionFactory& f = env_.expression_factory;
  ModelFactory& mf = *env_.model_factory;
  std::shared_ptr<UserTypeImpl> robot = mf.make_user_type("robot");
  std::shared_ptr<ParameterImpl> x = std::make_shared<ParameterImpl>("x", robot);
  std::shared_ptr<FluentImpl> p = mf.make_fluent("p", mf.make_boolean_type(), {}, {x});
  std::shared_ptr<FluentImpl> q = mf.make_fluent("q", mf.make_boolean_type(), {}, {x});
  std::shared_ptr<ConstantImpl> c = mf.make_constant("c", mf.make_integer_type(), {}, {x}, {});
  std::shared_ptr<InstanceImpl> r1 = mf.make_instance("r1", robot);
  Node* xr = f.make_parameter_reference(x);
  Node* r1r = f.make_instance_reference(r1);
  Node* p_of(Node* arg) { return f.make_fluent_reference(p, {arg}); }
  Node* q_of(Node* arg) { return f.make_fluent_reference(q, {arg}); }

  // Builds a new substituter for each call, so no memo carries over from one check to the next.
  // The first table replaces whole expressions, the second replaces heads.
  Node* run(const Map& expressions, const Map& symbols, bool match_input, Node* e) {
    ExpressionSubstituter s(env_, expressions, symbols, match_input);
    return s(e);
  }
};

TEST_F(SubstituterTest, EmptyTablesGiveTheSameNode) {
  Node* e = f.make_temporal_expression(
      f.make_closed_interval(f.make_start_anchor(), f.make_end_anchor()),
      f.make_and(p_of(xr), f.make_not(f.make_contains(f.make_point_interval(f.make_end_anchor()),
                                                      nullptr, "l"))));
  ExpressionSubstituter s(env_, {}, {}, false);
  EXPECT_EQ(s(e), e);
  // The parameter reference was never passed to s itself, so finding it in the memo shows that
  // sub-expressions are memoized along with the root.
  EXPECT_TRUE(s.is_memoized(xr));
  Node* forall = f.make_forall({x}, {p_of(xr)});
  EXPECT_EQ(s(forall), forall);
  // Products of three operands become left-nested chains.
  Node* a = f.make_unresolved_symbol("a");
  Node* b = f.make_unresolved_symbol("b");
  EXPECT_EQ(s(f.make_times(std::vector<Node*>{a, b, a})), f.make_times(f.make_times(a, b), a));
  EXPECT_EQ(s(f.make_plus(std::vector<Node*>{a})), a);
}

TEST_F(SubstituterTest, HeadRenaming) {
  Node* bare_p = f.make_fluent_reference(p);
  Node* bare_q = f.make_fluent_reference(q);
  // The key is p without arguments, yet it renames both p(x) and p(r1), and each keeps its own
  // argument.
  EXPECT_EQ(run({}, {{bare_p, bare_q}}, false, f.make_and(p_of(xr), p_of(r1r))),
            f.make_and(q_of(xr), q_of(r1r)));
  // Arguments are rewritten too.
  EXPECT_EQ(run({{xr, r1r}}, {{bare_p, bare_q}}, false, p_of(xr)), q_of(r1r));
  Node* sym = f.make_unresolved_symbol("s", {xr});
  // What happens to the arguments of s(x) depends on the new head: a parameter or an instance
  // reference drops them, while a fluent or another unresolved symbol takes them over, giving p(x)
  // or t(x).
  EXPECT_EQ(run({}, {{f.make_unresolved_symbol("s"), xr}}, false, sym), xr);
  EXPECT_EQ(run({}, {{f.make_unresolved_symbol("s"), bare_p}}, false, sym), p_of(xr));
  EXPECT_EQ(run({}, {{f.make_unresolved_symbol("s"), r1r}}, false, sym), r1r);
  EXPECT_EQ(run({}, {{f.make_unresolved_symbol("s"), f.make_unresolved_symbol("t")}}, false, sym),
            f.make_unresolved_symbol("t", {xr}));
  Node* bare_c = f.make_constant_reference(c);
  EXPECT_EQ(run({}, {{bare_c, bare_p}}, false, f.make_constant_reference(c, {xr})), p_of(xr));
  try {
    run({}, {{bare_c, r1r}}, false, f.make_constant_reference(c, {xr}));
    FAIL();
  } catch (const InternalError& e) {
    // The error carries no message of its own, so only the class prefix is left.
    EXPECT_STREQ(e.what(), "InternalError: ");
  }
  EXPECT_THROW(
      run({}, {{f.make_unresolved_symbol("s"), f.make_boolean_constant(true)}}, false, sym),
      InternalError);
}

TEST_F(SubstituterTest, ReplacementsAreFinalAndMatchAsChosen) {
  Node* t = f.make_boolean_constant(true);
  Node* other = f.make_unresolved_symbol("other");
  EXPECT_EQ(run({{p_of(r1r), t}}, {}, false, f.make_and(p_of(r1r), other)), f.make_and(t, other));
  // A key with a rewritten sub-expression matches only as chosen.
  Map table{{xr, r1r}, {p_of(xr), t}};
  // Without input matching, the argument is rewritten first, so p(x) has become p(r1), which is no
  // key. With it, the original p(x) is looked up and gives true.
  EXPECT_EQ(run(table, {}, false, p_of(xr)), p_of(r1r));
  EXPECT_EQ(run(table, {}, true, p_of(xr)), t);
  // No chaining.
  Node* y = f.make_unresolved_symbol("y");
  Node* z = f.make_unresolved_symbol("z");
  // The y that replaces x is not looked up again, while the y already in the input becomes z.
  EXPECT_EQ(run({{xr, y}, {y, z}}, {}, false, f.make_and(xr, y)), f.make_and(y, z));
}

TEST_F(SubstituterTest, MemoPersistsAcrossCalls) {
  ExpressionSubstituter s(env_, {{xr, r1r}}, {}, false);
  Node* e = f.make_not(p_of(xr));
  Node* first = s(e);
  EXPECT_EQ(first, f.make_not(p_of(r1r)));
  EXPECT_EQ(s(e), first);
  // Comparing addresses shows that the call returns a reference to the memo's own entry.
  EXPECT_EQ(&s(e), &s.memoized_value(e));
}

}  // namespace
}  // namespace ruvex::model
