/*
 * Checks how expressions over sets are rewritten into boolean expressions about single elements. A
 * rewrite gives either one expression, for boolean input such as membership, subset or assignment,
 * or a null expression with a table from element to the condition under which it belongs. The
 * fixture ties the set fluent to a boolean fluent over the element, and a rewriter is built per
 * call from the tables, so a table entry must exist before the rewrite that needs it. Results are
 * compared by node pointer, which works because equal expressions built by the factory are one
 * node.
 */
#include "planner/compilers/expression_set_compiler.hpp"

#include <gtest/gtest.h>

#include "planner/model/expression_printer.hpp"
#include "tests/planner/model/model_fixture.hpp"

namespace ruvex::model {
namespace {

class ExpressionSetCompilerTest : public ModelTest {
 protected:
  // The element fluent takes its parameter from the same range as the set, so each possible member
  // 2..5 has one boolean of its own.
  void SetUp() override {
    range = mf().make_integer_type(integer(2), integer(5));
    s = fluent("s", mf().make_set_type(range));
    s_bool = fluent("s_elem", mf().make_boolean_type(), {param("_st", range)});
    fluents[s] = s_bool;
    n = fluent("n", mf().make_integer_type());
  }
  ExpressionForSet rewrite(Node* e) {
    ExpressionSetCompiler rewriter(*env_, fluents, constants, instances);
    ExpressionForSet v = rewriter(e);
    return v;
  }
  Node* set_of(std::vector<long> values) {
    std::vector<Node*> elements;
    for (long v : values) elements.push_back(integer_constant(v));
    return ef().make_set_constant(elements);
  }
  Node* t() { return ef().make_boolean_constant(true); }
  Node* f() { return ef().make_boolean_constant(false); }
  Node* element(long v) { return ref(s_bool, {integer_constant(v)}); }

  std::shared_ptr<TypeBase> range;
  std::shared_ptr<FluentImpl> s, s_bool, n;
  ExpressionSetCompiler::FluentTable fluents;
  ExpressionSetCompiler::ConstantTable constants;
  ExpressionSetCompiler::InstanceTable instances;
};

TEST_F(ExpressionSetCompilerTest, MembershipInSetConstants) {
  // With constants on both sides the answer is folded: no membership expression is left, and the
  // empty set gives plain false.
  EXPECT_EQ(rewrite(ef().make_in(integer_constant(3), set_of({1, 3}))).expression, t());
  EXPECT_EQ(rewrite(ef().make_in(integer_constant(2), set_of({1, 3}))).expression, f());
  EXPECT_EQ(rewrite(ef().make_in(integer_constant(2), set_of({}))).expression, f());
}

TEST_F(ExpressionSetCompilerTest, SetFluentReferenceHasOneEntryPerDomainValue) {
  ExpressionForSet v = rewrite(ref(s));
  EXPECT_EQ(v.expression, nullptr);
  // The bounds are inclusive: 2..5 gives 5 - 2 + 1 = 4 entries.
  ASSERT_EQ(v.elements.size(), 4u);
  for (long x = 2; x <= 5; ++x) EXPECT_EQ(v.elements.find(integer_constant(x)), element(x));

  // The lower bound 5 lies above the upper bound 4, so the domain has no values. The result is
  // still a set, with an empty table, and not a refusal.
  auto empty_range = mf().make_integer_type(integer(5), integer(4));
  auto e = fluent("e", mf().make_set_type(empty_range));
  auto e_bool = fluent("e_elem", mf().make_boolean_type(), {param("_st", empty_range)});
  fluents[e] = e_bool;
  ExpressionForSet empty = rewrite(ref(e));
  EXPECT_EQ(empty.expression, nullptr);
  EXPECT_TRUE(empty.elements.empty());
}

TEST_F(ExpressionSetCompilerTest, UnionAndIntersectionOfConstants) {
  // The shared element 2 gets one entry, so the union has 3 entries and not 4.
  ExpressionForSet u = rewrite(ef().make_union(set_of({1, 2}), set_of({2, 3})));
  EXPECT_EQ(u.elements.size(), 3u);
  for (long x : {1, 2, 3}) EXPECT_EQ(u.elements.find(integer_constant(x)), t());
  // Element 1 stays in the table with the value false, while 3, found only on the right, gets no
  // entry; that is why the size is 2.
  ExpressionForSet i = rewrite(ef().make_intersection(set_of({1, 2}), set_of({2, 3})));
  EXPECT_EQ(i.elements.size(), 2u);
  EXPECT_EQ(i.elements.find(integer_constant(1)), f());
  EXPECT_EQ(i.elements.find(integer_constant(2)), t());
  ExpressionForSet d = rewrite(ef().make_difference(set_of({1, 2}), set_of({2, 3})));
  EXPECT_EQ(d.elements.find(integer_constant(1)), t());
  EXPECT_EQ(d.elements.find(integer_constant(2)), f());
}

TEST_F(ExpressionSetCompilerTest, AssignmentChangesOnlyTheElementsWhoseValueChanges) {
  // For 2, 3 and 4 the new value is the old element fluent itself, so no assignment is made; 5
  // becomes true. The single assignment is still wrapped in a conjunction.
  Node* add = ef().make_assign(ref(s), ef().make_union(ref(s), set_of({5})));
  EXPECT_EQ(rewrite(add).expression, ef().make_and({ef().make_assign(element(5), t())}));
  Node* same = ef().make_assign(ref(s), ref(s));
  EXPECT_EQ(rewrite(same).expression, ef().make_and(std::vector<Node*>{}));
}

TEST_F(ExpressionSetCompilerTest, SubsetAndEquality) {
  // The empty set asks nothing of s, which gives a conjunction without operands.
  EXPECT_EQ(rewrite(ef().make_subset(set_of({}), ref(s))).expression,
            ef().make_and(std::vector<Node*>{}));
  EXPECT_EQ(rewrite(ef().make_subset(set_of({3}), ref(s))).expression, ef().make_and({element(3)}));
  // {3} = s: 3 must belong, every other element must not.
  Node* eq = rewrite(ef().make_equals(set_of({3}), ref(s))).expression;
  EXPECT_EQ(eq, ef().make_and({element(3), ef().make_not(element(2)), ef().make_not(element(4)),
                               ef().make_not(element(5))}));
  // Equality is split by element for sets; between integers the very same node comes back.
  Node* plain = ef().make_equals(ref(n), ref(n));
  EXPECT_EQ(rewrite(plain).expression, plain);
}

TEST_F(ExpressionSetCompilerTest, Refusals) {
  Node* bad_set = ef().make_set_constant({ref(n)});
  EXPECT_EQ(error_text([&] { rewrite(bad_set); }),
            "InternalError: Set compiler is not able to handle this expression: " +
                text(print_expression(bad_set)));
  // The tested element is a fluent, not a constant, and this is refused instead of becoming an
  // element fluent applied to n.
  Node* bad_in = ef().make_in(ref(n), ref(s));
  EXPECT_EQ(error_text([&] { rewrite(bad_in); }),
            "InternalError: Set compiler is not able to handle this expression: " +
                text(print_expression(bad_in)));
  EXPECT_EQ(error_text([&] { rewrite(ef().make_increase(ref(s), set_of({2}))); }),
            "InternalError: ");
  auto x = param("x", mf().make_boolean_type());
  EXPECT_EQ(error_text([&] { rewrite(ef().make_forall({x}, {t()})); }), "InternalError: ");
}

}  // namespace
}  // namespace ruvex::model
