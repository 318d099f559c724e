/*
 * Checks how user types and problem instances keep the objects added to them. Names are shared
 * across kinds of object, a problem also counts its instances and labels, and a refused addition
 * raises a redefinition error. The walks over instances, set types and expressions follow a fixed
 * order whatever the order of insertion. ExpressionList is compared step by step with a std::set,
 * and the feature queries are asked of an outer type while its nested type is being filled.
 */
#include <algorithm>
#include <set>
#include <utility>

#include "model_fixture.hpp"

namespace ruvex::model {
namespace {

using ScopeTest = ModelTest;

// The action takes the name x first, and then a fluent, a user type and a constant of that name
// are refused in turn.
TEST_F(ScopeTest, OneNamespaceForAllNamedObjects) {
  auto scope = mf().make_user_type("robot");
  scope->add_action(mf().make_action("x", {}, false, {}, {}, {}));
  EXPECT_EQ(error_text([&] { scope->add_fluent(bool_fluent("x")); }),
            "RedefinitionError: Name 'x' already defined in this scope");
  // The refused fluent must leave no trace: the name is checked before the list of fluents
  // changes, or the change is undone.
  EXPECT_EQ(scope->get_fluents().size(), 0u);
  EXPECT_EQ(scope->get_actions().size(), 1u);
  EXPECT_EQ(error_text([&] { scope->add_user_type(mf().make_user_type("x")); }),
            "RedefinitionError: Name 'x' already defined in this scope");
  EXPECT_EQ(error_text([&] {
              scope->add_constant(mf().make_constant("x", mf().make_boolean_type(), {}, {}, {}));
            }),
            "RedefinitionError: Name 'x' already defined in this scope");
  scope->add_fluent(bool_fluent("y"));
  EXPECT_TRUE(scope->has_name("y"));
  // has_name asks across all kinds, has_fluent about fluents alone.
  EXPECT_TRUE(scope->has_fluent("y"));
  EXPECT_FALSE(scope->has_name("z"));
}

TEST_F(ScopeTest, ProblemNamesIncludeInstancesAndLabels) {
  auto robot = mf().make_user_type("robot");
  auto problem = std::make_shared<ProblemInstanceImpl>(*env_);
  problem->add_instance(mf().make_instance("r1", robot));
  problem->add_label("l1", ef().make_boolean_constant(true));
  auto constant = [&](const std::string& name) {
    return mf().make_constant(name, mf().make_boolean_type(), {}, {}, {});
  };
  // The wording depends on what is being added, not on what holds the name: a constant gets the
  // general message, while instances and labels have their own.
  EXPECT_EQ(error_text([&] { problem->add_constant(constant("r1")); }),
            "RedefinitionError: Name 'r1' already defined in this scope");
  EXPECT_EQ(error_text([&] { problem->add_constant(constant("l1")); }),
            "RedefinitionError: Name 'l1' already defined in this scope");
  EXPECT_EQ(error_text([&] { problem->add_instance(mf().make_instance("l1", robot)); }),
            "RedefinitionError: Instance 'l1' already defined");
  problem->add_fluent(bool_fluent("ready"));
  EXPECT_EQ(error_text([&] { problem->add_label("ready", ef().make_boolean_constant(false)); }),
            "RedefinitionError: Label 'ready' already defined");
  // Names after the last instance's, before it and equal to it.
  for (const std::string name : {"ready", "r1"}) {
    EXPECT_EQ(error_text([&] { problem->add_instance(mf().make_instance(name, robot)); }),
              "RedefinitionError: Instance '" + name + "' already defined");
  }
  // One name sorts after r1 and the other before it, so the walk below shows that instances are
  // placed by name and not appended.
  problem->add_instance(mf().make_instance("z1", robot));
  problem->add_instance(mf().make_instance("a1", robot));
  std::vector<std::string> names;
  for (const auto& [name, instance] : problem->get_instances()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "r1", "z1"}));
  // A user type's member scope does not know the problem's instances.
  robot->add_constant(constant("r1"));
  EXPECT_TRUE(robot->has_constant("r1"));
}

// The message quotes the full text of the element type, "type robot;", and not just its name.
// Lookup with has_set_type also goes by the element type and not by the set type.
TEST_F(ScopeTest, SetTypeRedefinitionQuotesTheUserTypeText) {
  auto problem = std::make_shared<ProblemInstanceImpl>(*env_);
  auto robot = mf().make_user_type("robot");
  auto set = std::static_pointer_cast<SetTypeBase>(mf().make_set_type(robot));
  problem->add_set_type(set);
  EXPECT_TRUE(problem->has_set_type(robot));
  EXPECT_EQ(error_text([&] { problem->add_set_type(set); }),
            "RedefinitionError: Set type 'set(type robot;)' already defined in this scope");
  auto place = mf().make_user_type("place");
  // Added after the set over robot, but walked before it because "place" sorts before "robot".
  problem->add_set_type(std::static_pointer_cast<SetTypeBase>(mf().make_set_type(place)));
  // Set types are walked by the name of their element type.
  std::vector<std::string> order;
  for (const auto& [type, set_type] : problem->get_set_types()) order.push_back(type->name());
  EXPECT_EQ(order, (std::vector<std::string>{"place", "robot"}));
}

// The constants are made in the order 1, 2 and added as 2, 1, 2. The walk gives 1, 2: the order of
// insertion has no influence and the repeat is dropped.
TEST_F(ScopeTest, ExpressionsInCreationOrder) {
  Node* first = integer_constant(1);
  Node* second = integer_constant(2);
  auto problem = std::make_shared<ProblemInstanceImpl>(*env_);
  problem->add_expression(second);
  problem->add_expression(first);
  problem->add_expression(second);
  std::vector<Node*> seen(problem->get_expressions().begin(), problem->get_expressions().end());
  EXPECT_EQ(seen, (std::vector<Node*>{first, second}));
}

// Each row is a pair of index lists, the first inserted singly and the second in bulk. In the
// third, 10, 20, 30 are joined by 39, 38, 1, 1, 20, 25, 0, which leaves eight entries: 0, 1, 10,
// 20, 25, 30, 38, 39.
TEST_F(ScopeTest, ExpressionListAgreesWithAnOrderedSet) {
  std::vector<Node*> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(integer_constant(i));
  // Index lists: one at a time, then all at once; in order, reversed, with
  // repeats, interleaved with what is already there.
  const std::vector<std::pair<std::vector<int>, std::vector<int>>> cases = {
      {{0, 1, 2}, {3, 4, 5}},
      {{5, 3, 1}, {0, 2, 4, 6}},
      {{10, 20, 30}, {39, 38, 1, 1, 20, 25, 0}},
      {{}, {7, 7, 7}},
      {{2, 2, 1, 0, 3}, {}},
      {{}, {39, 37, 35, 33, 31, 29, 27, 25, 23, 21, 19, 17, 15}},
      {{8, 9}, {9, 10, 11}},
  };
  for (const auto& [single, bulk] : cases) {
    ExpressionList list;
    std::set<Node*, ExpressionLt> expected;
    // insert reports whether the node was new, as the set does. In the list 2, 2, 1, 0, 3 the
    // second 2 gives false.
    for (int i : single) EXPECT_EQ(list.insert(nodes[i]), expected.insert(nodes[i]).second);
    std::vector<Node*> more;
    for (int i : bulk) more.push_back(nodes[i]);
    list.insert_all(more);
    expected.insert(more.begin(), more.end());
    // This form of std::equal takes both end iterators, so a difference in length fails as well.
    EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end()));
    // All 40 nodes are looked up, so absent ones are checked as well as present ones.
    for (Node* n : nodes) {
      EXPECT_EQ(list.count(n), expected.count(n));
      EXPECT_EQ(list.find(n) == list.end(), expected.find(n) == expected.end());
    }
  }
}

TEST_F(ScopeTest, FeatureQueriesRecurseIntoNestedTypes) {
  auto outer = mf().make_user_type("outer");
  auto inner = mf().make_user_type("inner");
  outer->add_user_type(inner);
  // A scope without members has none of the features, yet it counts as ground because nothing in
  // it has a parameter.
  EXPECT_FALSE(outer->has_intermediate_effects());
  EXPECT_FALSE(outer->has_processes());
  EXPECT_FALSE(outer->has_sets());
  EXPECT_FALSE(outer->has_temporal_uncertainty());
  EXPECT_TRUE(outer->is_ground(true));
  EXPECT_TRUE(outer->is_ground(false));

  auto& f = ef();
  // A point two units after the start, unlike the plain start and end anchors used elsewhere. The
  // action below carries this condition together with a raised flag, and its arrival turns both
  // following queries true for the outer type.
  Node* two = f.make_plus(f.make_start_anchor(), integer_constant(2));
  Node* cond =
      f.make_temporal_expression(f.make_point_interval(two), f.make_boolean_constant(true));
  inner->add_action(mf().make_action("mid", {}, true, {}, {cond}, {}));
  EXPECT_TRUE(outer->has_intermediate_effects());
  EXPECT_TRUE(outer->has_processes());

  auto robot = mf().make_user_type("robot");
  auto robots = mf().make_set_type(robot);  // the scope's users keep set types alive
  inner->add_constant(mf().make_constant("s", robots, {}, {}, {}));
  EXPECT_TRUE(outer->has_sets());

  inner->add_fluent(bool_fluent("p", {param("r", robot)}));
  // The new fluent has a parameter. Passing true leaves such a fluent out of account, while
  // passing false makes it count against being ground.
  EXPECT_TRUE(outer->is_ground(true));
  EXPECT_FALSE(outer->is_ground(false));
}

}  // namespace
}  // namespace ruvex::model
