/*
 * Checks fluents, constants and value tables on objects mostly constructed directly rather than
 * requested from the factory, which allows equal ones to exist side by side and to be changed step
 * by step. The tests cover parameters, types that expire while a fluent still names them, the
 * search for a value by argument prefix, and substitution in a value table.
 */
#include "model_fixture.hpp"

namespace ruvex::model {
namespace {

using FluentTest = ModelTest;

TEST_F(FluentTest, ParametersAndArity) {
  auto robot = mf().make_user_type("robot");
  FluentImpl f(mf(), "ready", mf().make_boolean_type(), {});
  EXPECT_EQ(f.arity(), 0u);
  EXPECT_FALSE(f.has_parameters());
  f.add_parameter(param("x", robot));
  // The second parameter is a new object, so the clash is found by name. The refused call changes
  // nothing, and the arity stays at 1.
  EXPECT_EQ(error_text([&] { f.add_parameter(param("x", robot)); }),
            "RedefinitionError: Parameter 'x' already defined for this fluent");
  EXPECT_EQ(f.arity(), 1u);
  EXPECT_TRUE(f.has_parameters());
}

TEST_F(FluentTest, ExpiredTypes) {
  // Nothing but the parameter refers to this type, and a parameter does not own its type. The type
  // is gone by the end of the statement, and asking for it raises an error instead of returning
  // null.
  auto p = param("x", mf().make_user_type("gone"));
  EXPECT_EQ(error_text([&] { p->type(); }), "InternalError: Trying to lock an expired weak_ptr!");
  auto t1 = mf().make_user_type("t1");
  auto t2 = mf().make_user_type("t2");
  FluentImpl a(mf(), "f", t1, {});
  FluentImpl b(mf(), "f", t2, {});
  EXPECT_FALSE(a == b);
  // The hashes agree although the types differ, so a fluent can be hashed without regard to
  // whether its type is still alive.
  EXPECT_EQ(FluentHash()(&a), FluentHash()(&b));
  t1.reset();
  // One expired and one living type compare as different. Once both are gone there is nothing left
  // to tell a and b apart, and they become equal.
  EXPECT_FALSE(a == b);
  t2.reset();
  EXPECT_TRUE(a == b);
  EXPECT_EQ(error_text([&] { a.type(); }), "InternalError: Trying to lock an expired weak_ptr!");
}

TEST_F(FluentTest, ValueLookupWithPrefixFallback) {
  auto robot = mf().make_user_type("robot");
  auto& e = ef();
  Node* i1 = e.make_instance_reference(mf().make_instance("i1", robot));
  Node* i2 = e.make_instance_reference(mf().make_instance("i2", robot));
  Node* i3 = e.make_instance_reference(mf().make_instance("i3", robot));
  Node* x = e.make_parameter_reference(param("x", robot));
  Node* five = integer_constant(5);
  Node* zero = integer_constant(0);
  FunctionValueImpl table(zero);
  EXPECT_TRUE(table.has_assignments());
  EXPECT_EQ(table.assignments().size(), 1u);
  EXPECT_EQ(table.default_value(), zero);
  table.add_assignment({i1}, five);
  // The key {i1, i2} has no entry, so the search drops arguments from the end and finds {i1},
  // giving 5. For {i3, i2} it goes on to the default, 0. A key containing the parameter x gets no
  // such fallback: it returns null until that exact key is added.
  EXPECT_EQ(table.assignment({i1, i2}), five);
  EXPECT_EQ(table.assignment({i3, i2}), zero);
  EXPECT_EQ(table.assignment({x, i2}), nullptr);
  table.add_assignment({x, i2}, five);
  EXPECT_EQ(table.assignment({x, i2}), five);
  EXPECT_TRUE(table.has_assignments({x, i2}));
  FunctionValueImpl empty;
  EXPECT_FALSE(empty.has_assignments());
  EXPECT_EQ(empty.assignment({}), nullptr);
  EXPECT_EQ(empty.default_value(), nullptr);
}

TEST_F(FluentTest, ConstantValueTables) {
  auto robot = mf().make_user_type("robot");
  auto r1 = mf().make_instance("r1", robot);
  ConstantImpl c(mf(), "speed", mf().make_integer_type(), {"robot"});
  auto top = std::make_shared<FunctionValueImpl>(integer_constant(1));
  c.set_value(top);
  EXPECT_EQ(c.value(), top);
  EXPECT_EQ(c.value(std::string()), top);
  EXPECT_EQ(c.value("nobody"), nullptr);
  auto mine = std::make_shared<FunctionValueImpl>(integer_constant(3));
  c.set_value(r1, mine);
  EXPECT_EQ(c.value(r1), mine);
  // Two tables are held: the one set without an owner, kept under the empty name, and the one for
  // r1.
  EXPECT_EQ(c.all_values().size(), 2u);
  // A null table is kept as an empty one.
  c.set_value("r2", nullptr);
  ASSERT_NE(c.value("r2"), nullptr);
  EXPECT_FALSE(c.value("r2")->has_assignments());
}

TEST_F(FluentTest, SubstitutingAFunctionValue) {
  auto robot = mf().make_user_type("robot");
  auto& e = ef();
  Node* x = e.make_parameter_reference(param("x", robot));
  Node* r1 = e.make_instance_reference(mf().make_instance("r1", robot));
  auto table = std::make_shared<FunctionValueImpl>(integer_constant(0));
  table->add_assignment({x}, e.make_plus(x, integer_constant(1)));
  EXPECT_EQ(substitute_function_value(*env_, nullptr, {}), nullptr);
  // An empty substitution still returns a new table with equal entries, so changing the result
  // cannot affect the original.
  auto same = substitute_function_value(*env_, table, {});
  EXPECT_NE(same, table);
  EXPECT_EQ(same->assignments(), table->assignments());
  // Both sides of an entry are rewritten: the key {x} becomes {r1} and its value x + 1 becomes r1
  // + 1. The default has no x and stays 0.
  auto rewritten = substitute_function_value(*env_, table, {{x, r1}});
  EXPECT_EQ(rewritten->default_value(), integer_constant(0));
  EXPECT_EQ(rewritten->assignment({r1}), e.make_plus(r1, integer_constant(1)));
  EXPECT_EQ(table->assignment({x}), e.make_plus(x, integer_constant(1)));
}

}  // namespace
}  // namespace ruvex::model
