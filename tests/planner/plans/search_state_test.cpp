/*
 * Tests a search state, which holds a row of value slots together with a cost g and a list of
 * costs f. An interpretation, kept outside the state, maps fluent nodes to slot numbers, so the
 * same one must be used for writing and reading. Equality and hash look at the slots alone. A
 * state can also be turned into an expression that equates each interpreted fluent with its value.
 */
#include "planner/plans/search_state.hpp"

#include "plan_fixture.hpp"
#include "planner/model/expression_printer.hpp"

namespace ruvex {
namespace {

class SearchStateTest : public PlanTest {
 protected:
  SearchStateTest() {
    auto& mf = *env->model_factory;
    for (const char* name : {"f0", "f1", "f2"}) {
      auto f = mf.make_fluent(name, mf.make_integer_type(), {}, {});
      fluents.push_back(ef().make_fluent_reference(f, {}));
      fluent_objects.push_back(f);
    }
    // Slots are numbered in order of creation: f0 gets 0, f1 gets 1 and f2 gets 2.
    for (std::size_t i = 0; i < fluents.size(); ++i) interpretation[fluents[i]] = i;
  }
  // The tests compare nodes by pointer, which relies on equal numbers giving the same constant
  // node.
  Node* num(long v) { return ef().make_integer_constant(integer(v)); }
  std::string printed(Node* n) {
    std::ostringstream out;
    out << print_expression(n);
    return out.str();
  }

  std::vector<std::shared_ptr<model::FluentImpl>> fluent_objects;  // references are weak
  std::vector<Node*> fluents;
  Interpretation interpretation;
};

TEST_F(SearchStateTest, FreshStateHasUnsetSlotsAndZeroCosts) {
  // Three value slots and two f costs. An unset slot is null, and reading it through a fluent
  // raises instead of returning that null.
  SearchState s(3, 2);
  EXPECT_EQ(s.assignments(), std::vector<Node*>(3, nullptr));
  EXPECT_EQ(s.g(), 0.0);
  EXPECT_EQ(s.f(0), 0.0);
  EXPECT_EQ(s.f(1), 0.0);
  try {
    s.value(interpretation, fluents[1]);
    FAIL();
  } catch (const InternalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "InternalError: Found an uninitialized fluent: " + printed(fluents[1]));
  }
}

TEST_F(SearchStateTest, SetOverrideAndErrors) {
  SearchState s(3, 0);
  s.set_value(interpretation, fluents[0], num(4));
  EXPECT_EQ(s.value(interpretation, fluents[0]), num(4));
  EXPECT_EQ(s.value(0), num(4));
  try {
    // set_value is for the first write only. The refused second write leaves 4 in place, while
    // override_value may replace it.
    s.set_value(interpretation, fluents[0], num(5));
    FAIL();
  } catch (const InternalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "InternalError: Found a double-initialization of fluent: " + printed(fluents[0]));
  }
  EXPECT_EQ(s.value(0), num(4));
  s.override_value(interpretation, fluents[0], num(5));
  EXPECT_EQ(s.value(0), num(5));

  // A constant that is no key of the interpretation stands in for an unknown fluent.
  Node* stranger = num(99);
  const std::string unexpected = "InternalError: Found an unexpected fluent: " + printed(stranger);
  // Returns a fixed text when nothing is raised, so a missing error shows up as a failed
  // comparison.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const InternalError& e) {
      return std::string(e.what());
    }
    return std::string("(none)");
  };
  EXPECT_EQ(message([&] { s.value(interpretation, stranger); }), unexpected);
  EXPECT_EQ(message([&] { s.set_value(interpretation, stranger, num(1)); }), unexpected);
  EXPECT_EQ(message([&] { s.override_value(interpretation, stranger, num(1)); }), unexpected);

  // A slot index beyond the state is a broken invariant, reported by the
  // checked access.
  Interpretation wide = interpretation;
  wide[stranger] = 7;
  EXPECT_THROW(s.value(wide, stranger), std::out_of_range);
  EXPECT_THROW(s.set_value(wide, stranger, num(1)), std::out_of_range);
}

TEST_F(SearchStateTest, IdentityIgnoresCosts) {
  SearchState a(2, 1), b(2, 1);
  a.set_value(interpretation, fluents[0], num(1));
  b.set_value(interpretation, fluents[0], num(1));
  // The states now differ in g and in f, yet must stay equal and have equal hashes.
  a.set_g(3);
  b.override_f(7.5, 0);
  EXPECT_EQ(b.f(0), 7.5);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hash(), b.hash());
  b.set_value(interpretation, fluents[1], num(1));
  EXPECT_FALSE(a == b);
  // Even with all slots unset, states with different numbers of slots are not equal.
  EXPECT_FALSE(SearchState(2, 0) == SearchState(3, 0));
  SearchState copy(a);
  EXPECT_TRUE(copy == a);
  EXPECT_EQ(copy.g(), 3.0);
}

TEST_F(SearchStateTest, HashFollowsValuesInSlotOrder) {
  Node* n5 = num(5);
  Node* n7 = num(7);
  SearchState s(2, 0), same(2, 0), swapped(2, 0);
  s.set_value(interpretation, fluents[0], n5);
  s.set_value(interpretation, fluents[1], n7);
  same.set_value(interpretation, fluents[0], n5);
  same.set_value(interpretation, fluents[1], n7);
  // The same two values in exchanged slots, so a hash that ignored position would fail below.
  swapped.set_value(interpretation, fluents[0], n7);
  swapped.set_value(interpretation, fluents[1], n5);
  EXPECT_EQ(s.hash(), same.hash());
  EXPECT_NE(s.hash(), swapped.hash());
  EXPECT_NE(s.hash(), SearchState(2, 0).hash());
}

TEST_F(SearchStateTest, AsExpression) {
  SearchState empty(0, 0);
  Node* three = num(3);
  // The last argument becomes an equality of the number with itself, here 3 = 3, so even a state
  // without slots gives a conjunction with one operand.
  Node* e = empty.as_expression({}, ef(), 3);
  EXPECT_EQ(e, ef().make_and({ef().make_equals(three, three)}));

  SearchState s(3, 0);
  // Maps only f2, so slots 0 and 1 can stay unset without harm. The full interpretation used at
  // the end reaches them and raises.
  Interpretation one{{fluents[2], 2}};
  s.set_value(one, fluents[2], num(8));
  EXPECT_EQ(s.as_expression(one, ef(), 0), ef().make_and({ef().make_equals(fluents[2], num(8)),
                                                          ef().make_equals(num(0), num(0))}));
  EXPECT_THROW(s.as_expression(interpretation, ef(), 0), InternalError);
}

}  // namespace
}  // namespace ruvex
