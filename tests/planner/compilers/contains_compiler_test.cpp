/*
 * These tests cover how contains expressions, which ask that a condition hold somewhere inside a
 * window, are turned into fluents, actions and ordinary conditions, and how plans for the
 * rewritten problem are mapped back. Windows in the problem's own expressions come first, then
 * windows inside an action. The expected expressions are built afresh and looked up in the
 * result's sets, so the checks rely on equal expressions counting as the same element. Plans are
 * mapped back through the same compiler object whose get_new_problem made the actions in their
 * steps.
 */
#include "planner/compilers/contains_compiler.hpp"

#include <gtest/gtest.h>

#include "planner/model/problem_instance.hpp"
#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex::model {
namespace {

class ContainsCompilerTest : public CompilerTest {
 protected:
  // The action lasts exactly 2 and makes p true at its end. Nothing here makes q true, and neither
  // fluent has an initial value, so the tests look at the rewritten problem rather than solve it.
  void SetUp() override {
    p = bool_fluent("p");
    q = bool_fluent("q");
    move = action("move", {},
                  {ef().make_assign(ef().make_duration_anchor(), integer_constant(2)),
                   at_end(ef().make_assign(ref(p), t()))});
  }
  // The label is what label() refers to in the interval bounds of other expressions, so the two
  // texts must match.
  Node* contains(Node* lo, Node* hi, Node* body, const std::string& label = "") {
    return ef().make_temporal_expression(
        ef().make_contains(ef().make_closed_interval(lo, hi), nullptr, label), body);
  }
  Node* start() { return ef().make_start_anchor(); }
  Node* end() { return ef().make_end_anchor(); }
  Node* at(Node* point, Node* e) {
    return ef().make_temporal_expression(ef().make_point_interval(point), e);
  }
  Node* label(const char* name) { return ef().make_label_reference(name); }
  Node* not_(Node* e) { return ef().make_not(e); }
  // A name that the result lacks makes at() throw, so a wrong number ends the test here instead of
  // comparing against a null node.
  Node* fresh(const std::shared_ptr<ProblemInstanceImpl>& result, const std::string& name) {
    return ref(result->get_fluents().at(name));
  }

  std::shared_ptr<FluentImpl> p, q;
  std::shared_ptr<ActionImpl> move;
};

// The expression a gets number 0 and b number 1. For each window, one fluent tells whether it is
// open (w0, w1) and another whether its body has been seen to hold (d0, d1).
TEST_F(ContainsCompilerTest, WindowsOrderingsAndLabelledInvariants) {
  Node* a = contains(start(), integer_constant(10), ref(p), "a");
  Node* b = contains(integer_constant(5), integer_constant(20), ref(q), "b");
  Node* between =
      ef().make_temporal_expression(ef().make_open_interval(label("a"), label("b")), ref(q));
  Node* from_a = ef().make_temporal_expression(
      ef().make_closed_interval(label("a"), integer_constant(10)), ref(p));
  Node* plain = ef().make_temporal_expression(
      ef().make_closed_interval(integer_constant(3), integer_constant(10)), ref(p));
  // Nested below a conjunction: not a contains expression of its own.
  Node* nested = at(start(), ef().make_and(ref(p), ef().make_temporal_expression(
                                                       ef().make_contains(ef().make_closed_interval(
                                                           start(), integer_constant(4))),
                                                       ref(q))));
  auto problem = mf().make_problem_instance({move}, {p, q}, {}, {}, {},
                                            {a, b, between, from_a, plain, nested}, {{a, b}}, {});
  ContainsCompiler compiler(problem);
  auto result = compiler.get_new_problem();

  Node* w0 = fresh(result, "__contains_active_0");
  Node* d0 = fresh(result, "__contains_goal_0");
  Node* w1 = fresh(result, "__contains_active_1");
  Node* d1 = fresh(result, "__contains_goal_1");
  const auto& es = result->get_expressions();
  // The window of a opens at the start itself, so w0 is set true there and false at 10. A false
  // value at the start as well would contradict the opening assignment, hence the EXPECT_FALSE
  // below. The window of b opens at 5, so w1 does need false at the start before it turns true.
  EXPECT_TRUE(es.count(at(start(), ef().make_assign(w0, t()))));
  EXPECT_TRUE(es.count(at(integer_constant(10), ef().make_assign(w0, f()))));
  EXPECT_FALSE(es.count(at(start(), ef().make_assign(w0, f()))));
  EXPECT_TRUE(es.count(at(start(), ef().make_assign(w1, f()))));
  EXPECT_TRUE(es.count(at(integer_constant(5), ef().make_assign(w1, t()))));
  EXPECT_TRUE(es.count(at(start(), ef().make_assign(d1, f()))));
  // This goal is what makes the contains binding: d1 starts false and has to be true at the end,
  // so the added action must have run inside the window.
  EXPECT_TRUE(es.count(at(end(), d1)));
  EXPECT_FALSE(es.count(a));
  // An interval between two labels has no fixed times, so it is stretched over the whole run and
  // guarded by the done fluents. With d0 true and d1 false only q can satisfy the disjunction;
  // before a is seen or after b is seen, one of the other operands already does.
  EXPECT_TRUE(es.count(ef().make_temporal_expression(ef().make_closed_interval(start(), end()),
                                                     ef().make_or({not_(d0), d1, ref(q)}))));
  // Only the labelled bound turns into a guard. The constant bound 10 stays in the interval, whose
  // lower end becomes the start.
  EXPECT_TRUE(es.count(ef().make_temporal_expression(
      ef().make_closed_interval(start(), integer_constant(10)), ef().make_or({not_(d0), ref(p)}))));
  EXPECT_TRUE(es.count(plain));
  EXPECT_TRUE(es.count(nested));

  // The added action can run only while its window is open, its body holds and it has not run
  // before. The extra d0 comes from the ordering {a, b}: b may be seen only once a has been, which
  // is why action 0 below has no such operand.
  auto act1 = result->get_actions().at("__contains_action_1");
  EXPECT_TRUE(
      act1->get_expressions().count(at(start(), ef().make_and({w1, not_(d1), ref(q), d0}))));
  EXPECT_TRUE(act1->get_expressions().count(at(start(), ef().make_assign(d1, t()))));
  auto act0 = result->get_actions().at("__contains_action_0");
  EXPECT_TRUE(act0->get_expressions().count(at(start(), ef().make_and({w0, not_(d0), ref(p)}))));
  // An action without a contains expression is passed on as the same object, not as a copy.
  EXPECT_EQ(result->get_actions().at("move"), move);
  // The ordering now relates the done fluents, in the same direction as the input pair.
  ASSERT_EQ(result->get_labels_orderings().size(), 1u);
  EXPECT_EQ(*result->get_labels_orderings().begin(), std::make_pair(d0, d1));
  EXPECT_TRUE(problem->has_contains());  // the input is unchanged
}

// Only one of the names numbered 0 is taken, yet 0 is given up for the action and the active
// fluent too, so the names belonging to one window share a number.
TEST_F(ContainsCompilerTest, NumbersSkipInputNamesAndOddInputIsRefused) {
  auto taken = bool_fluent("__contains_goal_0");
  Node* c = contains(integer_constant(0), integer_constant(4), ref(p));
  auto result =
      ContainsCompiler(mf().make_problem_instance({move}, {p, taken}, {}, {}, {}, {c}, {}, {}))
          .get_new_problem();
  EXPECT_TRUE(result->has_action("__contains_action_1"));
  EXPECT_FALSE(result->has_fluent("__contains_active_0"));
  // A window opening at 0 needs no initial value besides the opening one.
  Node* w = fresh(result, "__contains_active_1");
  EXPECT_FALSE(result->get_expressions().count(at(start(), ef().make_assign(w, f()))));

  Node* point = ef().make_temporal_expression(
      ef().make_contains(ef().make_point_interval(integer_constant(3))), ref(p));
  Node* unknown =
      ef().make_temporal_expression(ef().make_closed_interval(label("nowhere"), end()), ref(p));
  // The expression c goes along because the row with the unknown label has no contains of its own,
  // and the problem needs one to compile.
  for (Node* x : {point, unknown}) {
    auto problem = mf().make_problem_instance({move}, {p}, {}, {}, {}, {x, c}, {}, {});
    EXPECT_NE(
        error_text([&] { ContainsCompiler(problem).get_new_problem(); }).find("InternalError: "),
        std::string::npos);
  }
}

// An action's window whose bounds fall on one instant of a run is that
// instant; a copy of the action fixed at the length that does so stands
// beside one whose duration is read from the state, and maps back to it.
TEST_F(ContainsCompilerTest, WindowsOnOneInstantOfARunAreConditionsThere) {
  auto d = fluent("d", mf().make_integer_type());
  Node* start_1 = ef().make_plus(start(), integer_constant(1));
  Node* start_2 = ef().make_plus(start(), integer_constant(2));
  Node* end_1 = ef().make_minus(end(), integer_constant(1));
  auto lasting = [&](Node* length) {
    return ef().make_assign(ef().make_duration_anchor(), length);
  };
  Node* open_lo = ef().make_temporal_expression(
      ef().make_contains(ef().make_left_open_interval(start_1, end())), ref(p));
  struct Row {
    const char* name;
    Node* duration;
    Node* contains;
    Node* condition;      // what the rebuilt action asks instead, or null
    const char* variant;  // the copy fixed at the meeting length, or ""
  };
  // At length 1, start + 1 and end are both instant 1: the closed window is a condition there,
  // while the left-open one holds no instant and becomes false at the start. In the crossed row
  // the window would run from 2 back to 1. With end - 1 as lower bound it runs from 0 to 1, and at
  // length 2 from 1 to 2, so both stay windows.
  const Row rows[] = {
      {"bounds on one instant", integer_constant(1), contains(start_1, end(), ref(p)),
       at(start_1, ref(p)), ""},
      {"an open end on one instant", integer_constant(1), open_lo, at(start(), f()), ""},
      {"crossed bounds", integer_constant(1), contains(start_2, end(), ref(p)), at(start(), f()),
       ""},
      {"a lower bound on the start", integer_constant(1), contains(end_1, end(), ref(p)), nullptr,
       ""},
      {"a real window", integer_constant(2), contains(start_1, end(), ref(p)), nullptr, ""},
      {"a duration read from a fluent", ref(d), contains(start_1, end(), ref(p)), nullptr,
       "move__contains_length_0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto input = action("move", {}, {lasting(row.duration), row.contains});
    auto problem = mf().make_problem_instance({input}, {p, d}, {}, {}, {}, {}, {}, {});
    ContainsCompiler compiler(problem);
    auto result = compiler.get_new_problem();
    const auto& own = result->get_actions().at("move")->get_expressions();
    EXPECT_FALSE(own.count(row.contains));
    if (row.condition != nullptr) {
      EXPECT_TRUE(own.count(row.condition));
      EXPECT_FALSE(result->has_fluent("__contains_goal_0"));
    } else {
      // The window form, its done fluent captured at the start where the
      // window opens there.
      Node* done = fresh(result, "__contains_goal_0");
      // Only the window from end - 1 opens at the action's own start, since 1 - 1 is 0. The row is
      // recognised by its name, so renaming it in the table changes what is expected here.
      EXPECT_EQ(own.count(at(start(), ef().make_assign(done, ref(p)))) != 0,
                std::string(row.name) == "a lower bound on the start");
    }
    // Rows with a condition keep one action, rows with a window get one more, and the fluent row
    // gets the fixed copy as well, three in all.
    EXPECT_EQ(result->get_actions().size(), (row.condition ? 1u : 2u) + (*row.variant ? 1u : 0u));
    if (*row.variant == 0) continue;
    auto copy = result->get_actions().at(row.variant);
    const auto& fixed = copy->get_expressions();
    // The copy has the constant length 1 and applies only if d equals 1 at its start, so it never
    // stands for a run of another length. At that length start + 1 is the end, and the window
    // shrinks to a condition at one point.
    EXPECT_TRUE(fixed.count(lasting(rational_constant(1))));
    EXPECT_TRUE(fixed.count(at(start(), ef().make_equals(rational_constant(1), ref(d)))));
    EXPECT_TRUE(fixed.count(at(start_1, ref(p))));
    EXPECT_FALSE(fixed.count(lasting(ref(d))));
    TimeTriggeredPlan tt(*env_);
    tt.add_step(std::make_shared<TimeTriggeredStep>(rational(0), copy, std::vector<Node*>{},
                                                    rational(1), nullptr, nullptr));
    auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(
        compiler.map_back(std::make_shared<TimeTriggeredPlan>(tt)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(steps_text(*back), "0 move()[1];");
  }
}

TEST_F(ContainsCompilerTest, PlansLoseTheFreshStepsAndTheirState) {
  Node* c = contains(start(), integer_constant(10), ref(p));
  auto problem = mf().make_problem_instance({move}, {p, q}, {}, {}, {}, {c}, {}, {});
  ContainsCompiler compiler(problem);
  auto result = compiler.get_new_problem();
  auto fresh_action = result->get_actions().at("__contains_action_0");
  Node* d0 = fresh(result, "__contains_goal_0");
  Node* state = ef().make_and(ef().make_equals(d0, t()), ef().make_equals(ref(q), t()));

  TimeTriggeredPlan tt(*env_);
  tt.add_step(std::make_shared<TimeTriggeredStep>(rational(0), move, std::vector<Node*>{},
                                                  rational(2), state, nullptr));
  tt.add_step(std::make_shared<TimeTriggeredStep>(rational(1), fresh_action, std::vector<Node*>{},
                                                  rational(1), nullptr, nullptr));
  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(
      compiler.map_back(std::make_shared<TimeTriggeredPlan>(tt)));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(steps_text(*back), "0 move()[2];");
  // The clause about d0 is removed because the input problem has no such fluent, while the clause
  // about q survives.
  EXPECT_EQ(back->get_steps().begin()->second[0]->post_condition,
            ef().make_and({ef().make_equals(ref(q), t())}));

  POTPlan pot(*env_);
  auto s1 = pot.add_step(rational(0), move, {}, rational(2), nullptr, nullptr);
  auto mid = pot.add_step(rational(0), fresh_action, {}, rational(1), nullptr, nullptr);
  auto s2 = pot.add_step(rational(0), move, {}, rational(2), nullptr, nullptr);
  pot.add_precedence(s1, mid);
  pot.add_precedence(mid, s2);
  auto pback =
      std::dynamic_pointer_cast<POTPlan>(compiler.map_back(std::make_shared<POTPlan>(pot)));
  ASSERT_NE(pback, nullptr);
  EXPECT_EQ(pback->size(), 2u);
  // Dropping the middle step takes both of its precedences with it, and no direct link from s1 to
  // s2 is put in their place.
  for (const auto& s : pback->get_steps()) EXPECT_TRUE(pback->get_predecessors(s).empty());

  // The only clause here is the constant true, which has no operands from which a fluent could be
  // read, so mapping back refuses it.
  TimeTriggeredPlan odd(*env_);
  odd.add_step(std::make_shared<TimeTriggeredStep>(rational(0), move, std::vector<Node*>{},
                                                   ef().make_and({t()}), nullptr));
  EXPECT_NE(error_text([&] {
              compiler.map_back(std::make_shared<TimeTriggeredPlan>(odd));
            }).find("without operands"),
            std::string::npos);
}

}  // namespace
}  // namespace ruvex::model
