/*
 * Checks the Grounder, which replaces actions with parameters by numbered instances, one for each
 * combination of finite-domain values that survives pruning, and can do the same for top-level
 * fluents and constants. A typical test builds a small problem with world(), calls
 * get_new_problem() and compares names, expression texts and log lines. map_back and map_forward
 * then translate actions and plans between the lifted and the ground problem. The flags after the
 * problem switch on grounding of fluents and constants, pruning, and, as an optional last one,
 * pruning by initial values. Helpers for finite domains and for reading assignment effects are
 * tested here too.
 */
#include "planner/transformations/grounder.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "planner/expressions/expression_substituter.hpp"
#include "planner/model/domain.hpp"
#include "planner/transformations/effect.hpp"
#include "transform_fixture.hpp"

namespace ruvex::model {
namespace {

// Two robots, three locations, at(r, l) and move(r, l).
class GrounderTest : public TransformTest {
 protected:
  void SetUp() override {
    robot = mf().make_user_type("Robot");
    location = mf().make_user_type("Location");
    // The tests turn instance numbers into indices of robots and locations, so the order of these
    // two lists has to agree with the order in which the grounder runs through each type.
    for (const char* n : {"r1", "r2"}) robots.push_back(mf().make_instance(n, robot));
    for (const char* n : {"l1", "l2", "l3"}) locations.push_back(mf().make_instance(n, location));
    at = mf().make_fluent("at", mf().make_boolean_type(), {},
                          {param("r", robot), param("l", location)});
    // These are the action's own parameters. They share names with the parameters of the fluent at
    // but are separate objects, and the expressions below must refer to these.
    auto r = param("r", robot);
    auto l = param("l", location);
    move = mf().make_action(
        "move", {}, false, {r, l},
        {at_start(ef().make_not(fref(at, {pref(r), pref(l)}))),
         at_end(ef().make_assign(fref(at, {pref(r), pref(l)}), ef().make_boolean_constant(true)))},
        {});
  }
  Instances objects() const {
    Instances all = robots;
    all.insert(all.end(), locations.begin(), locations.end());
    return all;
  }
  std::shared_ptr<ProblemInstanceImpl> world(const Actions& actions,
                                             const std::vector<Node*>& expressions = {},
                                             const Constants& constants = {},
                                             const Metrics& metrics = {},
                                             const Fluents& more_fluents = {}) {
    // The fluent at is put into every problem, so a test that passes more fluents gets them in
    // addition to it. When fluents are grounded, at contributes its six ground versions as well.
    Fluents fluents{at};
    fluents.insert(fluents.end(), more_fluents.begin(), more_fluents.end());
    return make_problem(actions, fluents, constants, objects(), {robot, location}, expressions,
                        metrics);
  }
  // The arguments a ground action stands for.
  std::vector<Node*> lifted_arguments(Grounder& g, const std::shared_ptr<ActionImpl>& ground) {
    // No remaining arguments are passed, so this works for ground actions that have lost all their
    // parameters. An instance that keeps an infinite one, such as a rational, would make map_back
    // throw.
    return std::get<2>(g.map_back(nullptr, ground, {}));
  }

  std::shared_ptr<UserTypeImpl> robot, location;
  Instances robots, locations;
  std::shared_ptr<FluentImpl> at;
  std::shared_ptr<ActionImpl> move;
};

TEST_F(GrounderTest, NumbersCombinationsWithTheFirstParameterFastest) {
  Grounder grounder(world({move}), false, true);
  // The log has to exist before get_new_problem() runs, because the messages checked below are
  // written during that call.
  DebugLog log;
  auto ground = grounder.get_new_problem();
  EXPECT_EQ(names(ground->get_actions()),
            (std::vector<std::string>{"move_0", "move_1", "move_2", "move_3", "move_4", "move_5"}));
  // The pairs are indices of robot and location. With two robots the number is robot + 2 *
  // location, so move_3 stands for robot 1 and location 1, that is move(r2, l2), as 1 + 2 * 1 = 3.
  const std::pair<int, int> expected[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
  for (int i = 0; i < 6; ++i) {
    auto action = ground->get_actions().at("move_" + std::to_string(i));
    EXPECT_FALSE(action->has_parameters());
    EXPECT_EQ(
        lifted_arguments(grounder, action),
        (std::vector<Node*>{iref(robots[expected[i].first]), iref(locations[expected[i].second])}));
  }
  // Number 2 splits into robot 0 and location 1, so both the condition and the effect must speak
  // of r1 and l2.
  EXPECT_EQ(texts(*ground->get_actions().at("move_2")),
            (std::vector<std::string>{"[start] (not at(r1, l2))", "[end] (at(r1, l2) := true)"}));
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "Grounder started!", "--> Re-introduce the top-level instances",
                                "--> Re-introduce the top-level fluents and constants",
                                "--> Re-introduce the user types", "--> Ground the actions",
                                "--> Re-introduce all the expressions",
                                "Grounding completed! (6 actions resulting)"}));
}

TEST_F(GrounderTest, SkipsNamesTheInputUses) {
  // An action without parameters keeps its own name in the ground problem, so move_1 is no longer
  // free for an instance of move. The six instances take 0 and then 2 to 6, which gives seven
  // actions together with this one.
  auto taken = mf().make_action("move_1", {}, false, {}, {}, {});
  Grounder grounder(world({move, taken}), false, true);
  EXPECT_EQ(names(grounder.get_new_problem()->get_actions()),
            (std::vector<std::string>{"move_0", "move_1", "move_2", "move_3", "move_4", "move_5",
                                      "move_6"}));
  // The action that needed no grounding is carried over as the same object, not as a copy, and a
  // repeated get_new_problem() still shows it.
  EXPECT_EQ(grounder.get_new_problem()->get_actions().at("move_1"), taken);
}

TEST_F(GrounderTest, RefusesNonFlatProblemsBeforeLogging) {
  auto member = mf().make_fluent("speed", mf().make_integer_type(), {"Robot"}, {});
  auto structured_type = mf().make_user_type("Vehicle");
  // A fluent that belongs to a user type, rather than to the top level, is what makes this problem
  // count as not flat.
  structured_type->add_fluent(member);
  auto input = make_problem({}, {}, {}, {}, {structured_type}, {});
  Grounder grounder(input, false, true);
  DebugLog log;
  EXPECT_EQ(error_text([&] { grounder.get_new_problem(); }),
            "InternalError: The grounding phase can be only applied to flattened models!");
  // An empty log shows that the check runs before the first message, \"Grounder started!\", is
  // written.
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(GrounderTest, GroundsTopLevelFluentsAndRedirectsReferences) {
  // at(r1, l2) has robot index 0 and location index 1, so with the first parameter fastest it is
  // number 0 + 2 * 1 = 2 and the goal must turn into at_2.
  Node* goal = fref(at, {iref(robots[0]), iref(locations[1])});
  Grounder grounder(world({move}, {goal}), true, true);
  auto ground = grounder.get_new_problem();
  EXPECT_EQ(names(ground->get_fluents()),
            (std::vector<std::string>{"at_0", "at_1", "at_2", "at_3", "at_4", "at_5"}));
  for (const auto& [name, f] : ground->get_fluents()) EXPECT_FALSE(f->has_parameters());
  EXPECT_EQ(texts(*ground), std::vector<std::string>{"at_2"});
  EXPECT_EQ(texts(*ground->get_actions().at("move_2")),
            (std::vector<std::string>{"[start] (not at_2)", "[end] (at_2 := true)"}));

  // A post-condition over ground fluents maps back onto the lifted fluent.
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  // The conjunction has a single conjunct and must keep that shape on the way back, which is why
  // the expected text has two pairs of brackets.
  Node* post = ef().make_and(
      {ef().make_equals(fref(ground->get_fluents().at("at_2")), ef().make_boolean_constant(true))});
  plan->add_step(
      std::make_shared<TimeTriggeredStep>(rational(0), ground->get_actions().at("move_2"),
                                          std::vector<Node*>{}, rational(1), post, nullptr));
  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(grounder.map_back(plan));
  ASSERT_TRUE(back);
  EXPECT_EQ(text(back->get_steps().at(rational(0))[0]->post_condition), "((at(r1, l2) == true))");
}

// A search hands its plan over with each step's state as post-condition, and
// successive states share most conjuncts; the grounder carries a step's
// restored conjuncts over to the next. Every row is one step's conjunction
// (k >= 0: at_k == true, -k - 1: at_k == false, kTag + t: the tag t == t,
// kNested: a nested conjunction of two references), mapped back in one plan
// and compared with the same conjunction built over the lifted references.
TEST_F(GrounderTest, SuccessiveStepStatesMapBackConjunctByConjunct) {
  Grounder grounder(world({move}), true, true);
  auto ground = grounder.get_new_problem();
  // The codes must not overlap: fluent numbers run from 0 to 5 and their negations from -1 to -6,
  // so tags can start at 100, and kNested lies far above the highest tag in use.
  constexpr int kTag = 100, kNested = 1000;
  const std::vector<std::vector<int>> steps = {
      {0, -2, -3, -4, -5, -6, kTag + 0},
      {0, -2, 2, -4, -5, -6, kTag + 1},        // one conjunct changes
      {-1, -2, 2, -4, -5, kTag + 2},           // the first changes, one fewer
      {-1, -2, 2, -4, -5, 5, 4, kTag + 3},     // two more than before
      {-1, -2, 2, -4, -5, 5, 4, kTag + 3},     // the very same conjunction
      {5},                                     // not a conjunction
      {-1, -2, 2, -4, -5, 5, 4, kTag + 4},     // after a step of another shape
      {-1, -1, kNested, 2, kNested, kTag + 5}, // repeated and nested conjuncts
      {-1, 1, kNested, 2, 3, kTag + 6},
      {},
      {0},
  };
  // The lifted reference of at_k: the first parameter varies fastest.
  auto lifted = [&](int k) { return fref(at, {iref(robots[k % 2]), iref(locations[k / 2])}); };
  // The ground counterpart of lifted(k). Both number the fluents alike, so code 5 gives at_5 here
  // and at(r2, l3) there, since 5 % 2 = 1 and 5 / 2 = 2.
  auto grounded = [&](int k) { return fref(ground->get_fluents().at("at_" + std::to_string(k))); };
  auto state = [&](const std::vector<int>& row, const std::function<Node*(int)>& ref) {
    std::vector<Node*> conjuncts;
    for (int c : row) {
      Node* made;
      // This test has to come before the one for tags, because kNested is also greater than kTag
      // and would otherwise be turned into a tag.
      if (c == kNested) {
        Node* first = ref(1);
        Node* second = ref(3);
        made = ef().make_and({first, second});
      } else if (c >= kTag) {
        Node* tag = integer_constant(c - kTag);
        made = ef().make_equals(tag, tag);
      } else {
        Node* value = ef().make_boolean_constant(c >= 0);
        // Negated codes are shifted by one so that fluent 0 can be negated too: -1 stands for at_0
        // == false, and -3 for at_2 == false, as 3 - 1 = 2.
        made = ef().make_equals(ref(c >= 0 ? c : -c - 1), value);
      }
      conjuncts.push_back(made);
    }
    // A row with one entry yields the bare conjunct, which puts a step without a conjunction
    // between the others. An empty row yields a conjunction of nothing.
    return row.size() == 1 ? conjuncts[0] : ef().make_and(conjuncts);
  };
  // All rows go into one plan and are mapped by one call, since conjuncts are carried over from
  // step to step. Separate plans would not exercise that. The row index is used as the start time,
  // so each row can be found again under its own key.
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  for (std::size_t i = 0; i < steps.size(); ++i)
    plan->add_step(std::make_shared<TimeTriggeredStep>(
        rational(static_cast<long>(i)), ground->get_actions().at("move_0"), std::vector<Node*>{},
        rational(1), state(steps[i], grounded), nullptr));
  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(grounder.map_back(plan));
  ASSERT_TRUE(back);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The expectation is built from the same row over lifted references, independently of the
    // grounder. A conjunct wrongly kept from an earlier step would give a different node, and the
    // message prints both texts.
    Node* expected = state(steps[i], lifted);
    Node* got = back->get_steps().at(rational(static_cast<long>(i)))[0]->post_condition;
    EXPECT_EQ(got, expected) << "step " << i << ": " << text(got) << " for " << text(expected);
  }
}

// With the fluents kept lifted the grounder replaces nothing, and most
// conjuncts of a step's state come back as themselves without a walk. Each
// row is one step's conjunction (k >= 0: at_k == true, -k - 1: at_k ==
// false, kSum: 1 + 2 + 3 == 6, which the substituter rebuilds as
// (1 + 2) + 3, kDeep: five negations around a reference, kNested: a nested
// conjunction holding the sum) and must map back to what a substituter
// alone gives; a row of conjuncts that all stay gives back its very node.
TEST_F(GrounderTest, LiftedStepStatesMapBackAsTheSubstituterGives) {
  // The first flag is false, so at keeps its parameters and the references in the plan are the
  // lifted ones already. What can still change a step's state is the normal rebuilding of nodes.
  Grounder grounder(world({move}), false, true);
  auto ground = grounder.get_new_problem();
  constexpr int kSum = 100, kDeep = 101, kNested = 102;
  const std::vector<std::vector<int>> steps = {
      {0, -2, -3, -4, -5, -6},
      {0, -2, kSum, -4, -5, -6},  // one conjunct the substituter changes
      {0, -2, 2, -4, -5, -6},     // and back to one that stays
      {kDeep, -2, 2, -4, kNested},
      {kDeep, -2, 2, -4, kNested},  // the very same conjunction
      {5},                          // not a conjunction
      {-1, kSum, kSum, 3},
      {},
  };
  auto ref = [&](int k) { return fref(at, {iref(robots[k % 2]), iref(locations[k / 2])}); };
  auto sum = [&]() {
    Node* one = integer_constant(1);
    Node* two = integer_constant(2);
    Node* three = integer_constant(3);
    // The list form makes a single sum node with three operands. The substituter turns it into
    // nested two-operand sums, so a conjunct with this sum comes back as another node although no
    // reference was replaced.
    Node* total = ef().make_plus({one, two, three});
    Node* six = integer_constant(6);
    return ef().make_equals(total, six);
  };
  auto state = [&](const std::vector<int>& row) {
    std::vector<Node*> conjuncts;
    for (int c : row) {
      Node* made;
      if (c == kSum) {
        made = sum();
      } else if (c == kDeep) {
        made = ref(1);
        // Wraps the reference in five negations, so that a conjunct much deeper than the plain
        // comparisons is covered.
        for (int i = 0; i < 5; ++i) made = ef().make_not(made);
      } else if (c == kNested) {
        Node* first = ref(3);
        Node* second = sum();
        made = ef().make_and({first, second});
      } else {
        Node* value = ef().make_boolean_constant(c >= 0);
        made = ef().make_equals(ref(c >= 0 ? c : -c - 1), value);
      }
      conjuncts.push_back(made);
    }
    return row.size() == 1 ? conjuncts[0] : ef().make_and(conjuncts);
  };
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  std::vector<Node*> posts;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The original nodes are kept, since the checks below need both what a plain substituter makes
    // of them and the nodes themselves.
    posts.push_back(state(steps[i]));
    plan->add_step(std::make_shared<TimeTriggeredStep>(
        rational(static_cast<long>(i)), ground->get_actions().at("move_0"), std::vector<Node*>{},
        rational(1), posts.back(), nullptr));
  }
  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(grounder.map_back(plan));
  ASSERT_TRUE(back);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // A new substituter with empty maps is made for each step, so the expected result cannot be
    // influenced by an earlier one.
    ExpressionSubstituter alone(*env_, {}, {}, false);
    Node* expected = alone(posts[i]);
    Node* got = back->get_steps().at(rational(static_cast<long>(i)))[0]->post_condition;
    EXPECT_EQ(got, expected) << "step " << i << ": " << text(got) << " for " << text(expected);
  }
  // Rows 0 and 2 hold plain comparisons and row 7 is empty, so none of their conjuncts changes and
  // the very conjunction passed in must come back. Row 2 follows a row that did change, so a
  // leftover of that change would show here.
  for (std::size_t i : {0, 2, 7})
    EXPECT_EQ(back->get_steps().at(rational(static_cast<long>(i)))[0]->post_condition, posts[i]);
  // Row 1 contains the three-operand sum. This guards the test itself: if the sum were no longer
  // rebuilt, the comparison with the substituter would pass without covering a changed conjunct.
  EXPECT_NE(back->get_steps().at(rational(1))[0]->post_condition, posts[1]);
}

TEST_F(GrounderTest, ConstantsMustBeFullyDefinedUnlessPddl) {
  auto dist = mf().make_constant("dist", mf().make_integer_type(), {}, {param("l", location)},
                                 {{"", std::make_shared<FunctionValueImpl>()}});
  dist->value()->add_assignment({iref(locations[0])}, integer_constant(4));
  // Two of the three locations get a distance. dist(l3) stays open, and this gap is what the first
  // grounder refuses and the second accepts.
  dist->value()->add_assignment({iref(locations[1])}, integer_constant(7));
  {
    Grounder grounder(world({}, {}, {dist}), true, true);
    EXPECT_EQ(error_text([&] { grounder.get_new_problem(); }),
              "InternalError: Constants values are not fully defined!");
  }
  // The option is set on the shared environment before the second grounder is made. The problem is
  // built from the same constant, so the setting alone accounts for the different outcome.
  env_->configuration.set_value("pddl", true);
  Grounder grounder(world({}, {}, {dist}), true, true);
  auto ground = grounder.get_new_problem();
  EXPECT_EQ(names(ground->get_constants()),
            (std::vector<std::string>{"dist_0", "dist_1", "dist_2"}));
  // dist_1 has no parameters left, so the value that was assigned for l2 becomes its default
  // value, 7.
  EXPECT_EQ(ground->get_constants().at("dist_1")->value()->default_value(), integer_constant(7));
  // The ground constant for l3 is still created, without a value, so the gap is passed on rather
  // than filled.
  EXPECT_FALSE(ground->get_constants().at("dist_2")->value()->has_assignments());
}

TEST_F(GrounderTest, PruningOfFalseConditionsAndDoubleAssignments) {
  auto b = param("b", mf().make_boolean_type());
  // The condition is the parameter itself, so one instance has a condition that is true and the
  // other one that is false.
  auto flip = mf().make_action("flip", {}, false, {b}, {at_start(pref(b))}, {});
  auto r = param("r", robot);
  Node* at_r_l1 = fref(at, {pref(r), iref(locations[0])});
  // Both assignments hit the same fluent at the same time with different values, so with pruning
  // on no instance of this action survives. The next action makes the same two assignments at
  // start and at end, where they do not clash, and keeps both its instances.
  auto twice =
      mf().make_action("twice", {}, false, {r},
                       {at_start(ef().make_assign(at_r_l1, ef().make_boolean_constant(true))),
                        at_start(ef().make_assign(at_r_l1, ef().make_boolean_constant(false)))},
                       {});
  auto apart =
      mf().make_action("apart", {}, false, {r},
                       {at_start(ef().make_assign(at_r_l1, ef().make_boolean_constant(true))),
                        at_end(ef().make_assign(at_r_l1, ef().make_boolean_constant(false)))},
                       {});
  {
    Grounder grounder(world({flip, twice, apart}), false, true);
    auto ground = grounder.get_new_problem();
    EXPECT_EQ(names(ground->get_actions()),
              (std::vector<std::string>{"apart_0", "apart_1", "flip_0"}));
    // The true condition of flip(true) disappears.
    EXPECT_TRUE(ground->get_actions().at("flip_0")->get_expressions().empty());
    EXPECT_EQ(lifted_arguments(grounder, ground->get_actions().at("flip_0")),
              std::vector<Node*>{ef().make_boolean_constant(true)});
  }
  // The same problem with pruning off keeps all six instances, including those with a false
  // condition or a double assignment.
  Grounder grounder(world({flip, twice, apart}), false, false);
  auto ground = grounder.get_new_problem();
  EXPECT_EQ(
      names(ground->get_actions()),
      (std::vector<std::string>{"apart_0", "apart_1", "flip_0", "flip_1", "twice_0", "twice_1"}));
  // The false condition stays visible as an expression. Instance 0 is the one for true, so the
  // false one has number 1.
  EXPECT_EQ(texts(*ground->get_actions().at("flip_1")), std::vector<std::string>{"[start] false"});
}

TEST_F(GrounderTest, UndefinedConstantsPruneWhateverThePruningFlag) {
  auto speed = mf().make_constant("speed", mf().make_integer_type(), {}, {param("r", robot)},
                                  {{"", std::make_shared<FunctionValueImpl>()}});
  // r1 alone gets a speed. go(r1) then has the condition 5 > 0, which folds to true and is
  // dropped, while go(r2) would need a value that does not exist.
  speed->value()->add_assignment({iref(robots[0])}, integer_constant(5));
  auto r = param("r", robot);
  auto go =
      mf().make_action("go", {}, false, {r},
                       {at_start(ef().make_gt(cref(speed, {pref(r)}), integer_constant(0)))}, {});
  // Both settings must give the same result: a missing value removes the instance even where a
  // false condition would have been kept.
  for (bool prune : {true, false}) {
    Grounder grounder(world({go}, {}, {speed}), false, prune);
    DebugLog log;
    auto ground = grounder.get_new_problem();
    EXPECT_EQ(names(ground->get_actions()), std::vector<std::string>{"go_0"});
    EXPECT_TRUE(ground->get_actions().at("go_0")->get_expressions().empty());
    auto lines = log.messages();
    // The log line names the lifted action and quotes the checker's error, which in turn names the
    // constant with its arguments. The line is searched for among the others, so its position does
    // not matter.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "--> Pruning action go because it contains a constant that is not "
                        "initialized: UndefinedConstantError: No value for constant speed(r2)"),
              lines.end());
  }
}

TEST_F(GrounderTest, CostIsEvaluatedBeforeTheActionIsRecorded) {
  auto speed = mf().make_constant("speed", mf().make_integer_type(), {}, {param("r", robot)},
                                  {{"", std::make_shared<FunctionValueImpl>()}});
  speed->value()->add_assignment({iref(robots[1])}, integer_constant(5));
  auto r = param("r", robot);
  auto wait = mf().make_action("wait", {}, false, {r}, {}, {});
  auto costs = std::make_shared<MinimizeActionCost>();
  // The cost depends on the action's parameter, so it has to be worked out separately for each
  // instance.
  costs->add_cost(wait, cref(speed, {pref(r)}));
  // Pruning is off and wait has no expressions of its own, so the missing cost is the sole reason
  // an instance can disappear.
  Grounder grounder(world({wait}, {}, {speed}, {costs}), false, false);
  auto ground = grounder.get_new_problem();
  // wait(r1) needs the undefined speed(r1) for its cost: pruned, and the
  // surviving instance takes the first number.
  ASSERT_EQ(names(ground->get_actions()), std::vector<std::string>{"wait_0"});
  EXPECT_EQ(lifted_arguments(grounder, ground->get_actions().at("wait_0")),
            std::vector<Node*>{iref(robots[1])});
  ASSERT_EQ(ground->get_metrics().size(), 1u);
  // The cast is unchecked and relies on the metric being the cost metric passed in above. Its
  // table must be keyed by the ground action, with speed(r2) already reduced to 5.
  const auto& table = static_cast<MinimizeActionCost&>(*ground->get_metrics()[0]).costs();
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at(ground->get_actions().at("wait_0")), integer_constant(5));
}

TEST_F(GrounderTest, ReferencesInsideInfiniteArgumentsAreGrounded) {
  auto pos = mf().make_fluent("pos", mf().make_rational_type(), {}, {param("r", robot)});
  auto level = mf().make_fluent("level", mf().make_integer_type(), {},
                                {param("x", mf().make_rational_type())});
  // The argument of level is rational, so level cannot be split into ground fluents and keeps its
  // name. pos(r1) inside that argument can be, and must be redirected to pos_0, because the lifted
  // pos is no longer in the ground problem.
  Node* goal = ef().make_gt(fref(level, {fref(pos, {iref(robots[0])})}), integer_constant(0));
  Grounder grounder(world({}, {goal}, {}, {}, {pos, level}), true, true);
  auto ground = grounder.get_new_problem();
  EXPECT_EQ(texts(*ground), std::vector<std::string>{"(level(pos_0) > 0)"});
  EXPECT_TRUE(ground->get_fluents().count("level"));
  EXPECT_FALSE(ground->get_fluents().count("pos"));
}

TEST_F(GrounderTest, NumericAndInfiniteParameters) {
  auto v = mf().make_fluent("v", mf().make_rational_type(), {}, {});
  // Three values for n give three instances. x has no finite domain and takes no part in the
  // numbering.
  auto n = param("n", mf().make_integer_type(integer(1), integer(3)));
  auto x = param("x", mf().make_rational_type());
  auto speedup =
      mf().make_action("speedup", {}, false, {x, n},
                       {at_end(ef().make_assign(fref(v), ef().make_plus(pref(n), pref(x))))}, {});
  Grounder grounder(world({speedup}, {}, {}, {}, {v}), false, true);
  auto ground = grounder.get_new_problem();
  EXPECT_EQ(names(ground->get_actions()),
            (std::vector<std::string>{"speedup_0", "speedup_1", "speedup_2"}));
  // Instance 1 is the one for the second value of n, which is 2, as the domain starts at 1.
  auto second = ground->get_actions().at("speedup_1");
  ASSERT_EQ(second->parameters().size(), 1u);
  EXPECT_EQ(second->parameters()[0]->name(), "x");
  // The instance owns a new parameter that has the same name, so lifted and ground actions do not
  // share it.
  EXPECT_NE(second->parameters()[0], x);
  // The effect was written as n + x, but the folded value 2 is printed after the remaining
  // parameter.
  EXPECT_EQ(texts(*second), std::vector<std::string>{"[end] (v := (x + 2))"});

  // The remaining argument goes back to its parameter's position.
  Node* half = ef().make_rational_constant(rational(integer(1), integer(2)));
  // The caller supplies x alone. The result must have it at position 0, where the lifted action
  // declares it, followed by the 2 that instance 1 stands for.
  auto [instance, action, args] = grounder.map_back(nullptr, second, {half});
  EXPECT_EQ(action, speedup);
  EXPECT_EQ(args, (std::vector<Node*>{half, integer_constant(2)}));
  // Going forward is refused as soon as the lifted action has an infinite parameter, even when a
  // value is given for it.
  EXPECT_EQ(error_text([&] {
              grounder.map_forward(nullptr, speedup, {half, integer_constant(2)});
            }),
            "InternalError: Grounder map forward works only with action with only finite "
            "parameters!");
  // This instance still has x, so an empty argument list is an error and not a way to leave x
  // open.
  EXPECT_EQ(error_text([&] { grounder.map_back(nullptr, second, {}); }),
            "InternalError: Missing parameters initialization in grounder map-back!");
}

TEST_F(GrounderTest, Refusals) {
  // This metric has no entries. Passed once it fails because move has no cost, passed twice it
  // fails because there may be one such metric at most.
  auto costs = std::make_shared<MinimizeActionCost>();
  auto simulated = mf().make_action(
      "sim", {}, false, {}, {},
      {std::make_shared<SimulatedEffectImpl>(ef().make_start_anchor(), std::vector<Node*>{},
                                             SimulatedEffectImpl::Function())});
  // Constants are stricter than fluents here: a fluent with a rational parameter can stay lifted
  // when grounding everything, while such a constant is refused.
  auto open = mf().make_constant("open", mf().make_integer_type(), {},
                                 {param("x", mf().make_rational_type())}, {});
  auto holder = mf().make_fluent("holder", robot, {}, {});
  // The robot is given by a fluent, so at(holder, l1) has no fixed value from which one of the
  // ground fluents could be picked.
  Node* unfixed = fref(at, {fref(holder), iref(locations[0])});
  struct Case {
    std::shared_ptr<ProblemInstanceImpl> problem;
    bool top_level;
    const char* text;
  } cases[] = {
      {world({move}, {}, {}, {costs, costs}), false,
       "InternalError: Multiple MINIMIZE_ACTION_COST metrics"},
      {world({move}, {}, {}, {costs}), false,
       "InternalError: The following action does not have a cost: move"},
      {world({simulated}), true,
       "InternalError: Grounding on fluents cannot be applied to problem with simulated effects"},
      {world({}, {}, {open}), true,
       "InternalError: Ground all not supported for Constant with infinite formal parameters!"},
      {world({}, {unfixed}, {}, {}, {holder}), true,
       "GroundingFailedError: To ground a functional apply its parameters must be constant"},
  };
  for (const auto& c : cases) {
    // The cost checks must fire with top-level grounding off; the remaining cases depend on it
    // being on.
    Grounder grounder(c.problem, c.top_level, true);
    EXPECT_EQ(error_text([&] { grounder.get_new_problem(); }), c.text);
  }
}

TEST_F(GrounderTest, PlansMapForwardAndBack) {
  Grounder grounder(world({move}), false, true);
  auto ground = grounder.get_new_problem();
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  // Adds a lifted move by its indices. The two constructors differ in the duration, and timed
  // chooses between a step of duration 2 and one without a duration.
  auto step = [&](rational t, int r, int l, bool timed) {
    std::vector<Node*> args{iref(robots[r]), iref(locations[l])};
    plan->add_step(
        timed ? std::make_shared<TimeTriggeredStep>(t, move, args, rational(2), nullptr, nullptr)
              : std::make_shared<TimeTriggeredStep>(t, move, args, nullptr, nullptr));
  };
  // Two steps share time 0, so their order within that time has to survive the mapping as well.
  step(rational(0), 0, 1, true);
  step(rational(0), 1, 0, true);
  step(rational(1), 0, 2, false);

  auto forward = grounder.map_forward(plan);
  const auto& first = forward->get_steps().at(rational(0));
  ASSERT_EQ(first.size(), 2u);
  // move(r1, l2) is 0 + 2 * 1 = 2 and move(r2, l1) is 1 + 2 * 0 = 1, so the steps keep the order
  // in which they were added, not the order of their numbers.
  EXPECT_EQ(first[0]->action, ground->get_actions().at("move_2"));
  EXPECT_EQ(first[1]->action, ground->get_actions().at("move_1"));
  EXPECT_TRUE(first[0]->parameters.empty());
  // A step without a duration must not gain one when it is copied.
  EXPECT_FALSE(forward->get_steps().at(rational(1))[0]->has_duration);

  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(grounder.map_back(forward));
  ASSERT_TRUE(back);
  expect_same_plan(*back, *plan);

  // Partial-order plans map back with their precedences.
  auto pot = std::make_shared<POTPlan>(*env_);
  // move_0 is (r1, l1) and move_5 is (r2, l3), as 5 = 1 + 2 * 2. The different robots let the
  // steps be told apart afterwards.
  auto s1 = pot->add_step(rational(0), ground->get_actions().at("move_0"), {}, rational(1), nullptr,
                          nullptr);
  auto s2 = pot->add_step(rational(0), ground->get_actions().at("move_5"), {}, rational(1), nullptr,
                          nullptr);
  pot->add_precedence(s1, s2);
  auto pot_back = std::dynamic_pointer_cast<POTPlan>(grounder.map_back(pot));
  ASSERT_TRUE(pot_back);
  // The mapped steps are new objects, so the two are recognised by their robot argument and not by
  // pointer or position.
  POTPlan::StepPtr b1, b2;
  for (const auto& s : pot_back->get_steps()) {
    EXPECT_EQ(s->action, move);
    (s->parameters[0] == iref(robots[0]) ? b1 : b2) = s;
  }
  ASSERT_TRUE(b1 && b2);
  EXPECT_EQ(b2->parameters, (std::vector<Node*>{iref(robots[1]), iref(locations[2])}));
  // The precedence has to link the mapped steps. A predecessor set that still held the ground step
  // s1 would not compare equal.
  EXPECT_EQ(pot_back->get_predecessors(b2), POTPlan::StepSet{b1});

  // Single actions: forward and back again.
  auto mapped = grounder.map_forward(robots[0], move, {iref(robots[1]), iref(locations[2])});
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(std::get<0>(mapped[0]), nullptr);
  EXPECT_EQ(std::get<1>(mapped[0]), ground->get_actions().at("move_5"));
  auto [instance, action, args] = grounder.map_back(nullptr, std::get<1>(mapped[0]), {});
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(action, move);
  EXPECT_EQ(args, (std::vector<Node*>{iref(robots[1]), iref(locations[2])}));

  // A null plan matches none of the known plan kinds and is reported in the same way as an unknown
  // kind.
  EXPECT_EQ(error_text([&] { grounder.map_back(std::shared_ptr<Plan>()); }),
            "InternalError: Unknown plan kind to be converted by grounder");
  // The lifted move is not one of the ground actions, so it has no entry from which it could be
  // mapped back.
  EXPECT_EQ(error_text([&] { grounder.map_back(nullptr, move, {}); }),
            "InternalError: Found an action that is unknown to the transformer!");
}

TEST_F(GrounderTest, MappingAPrunedInstanceForwardFails) {
  auto r = param("r", robot);
  // The condition compares the parameter with r1, so it becomes false for r2 and pruning removes
  // that instance.
  auto only_r1 = mf().make_action("only", {}, false, {r},
                                  {at_start(ef().make_equals(pref(r), iref(robots[0])))}, {});
  Grounder grounder(world({only_r1}), false, true);
  grounder.get_new_problem();
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  // The step is valid for the lifted action, yet its instance was pruned, so there is nothing to
  // map it to. An error is expected rather than a plan with the step left out.
  plan->add_step(std::make_shared<TimeTriggeredStep>(
      rational(0), only_r1, std::vector<Node*>{iref(robots[1])}, nullptr, nullptr));
  EXPECT_EQ(error_text([&] { grounder.map_forward(plan); }),
            "InternalError: Found an action that is unknown to the grounder!");
  auto short_plan = std::make_shared<TimeTriggeredPlan>(*env_);
  // With no arguments at all the number of arguments is reported first, instead of the unknown
  // instance.
  short_plan->add_step(std::make_shared<TimeTriggeredStep>(rational(0), only_r1,
                                                           std::vector<Node*>{}, nullptr, nullptr));
  EXPECT_EQ(error_text([&] { grounder.map_forward(short_plan); }),
            "InternalError: Wrong number of arguments for action only in grounder map forward");
}

// Finite domains and assignment effects.
TEST_F(GrounderTest, DomainsAndEffects) {
  // FastRobot derives from Robot, which makes it possible to see whether a type's domain includes
  // the objects of its subtypes.
  auto sub = mf().make_user_type("FastRobot");
  sub->add_base_type(robot);
  InstancesByName table;
  for (const auto& i : objects()) table[i->name()] = i;
  table["f1"] = mf().make_instance("f1", sub);
  // f1 is not counted for Robot, so the domain is r1 and r2; it counts for its own type alone.
  EXPECT_EQ(domain_size(table, std::shared_ptr<TypeBase>(robot)), 2u);
  EXPECT_EQ(domain_size(table, std::shared_ptr<TypeBase>(sub)), 1u);
  // Positions start at 0, so position 1 is r2 and position 2 is already past the end of a domain
  // of two.
  EXPECT_EQ(domain_item(env_->expression_factory, table, param("p", robot), 1), iref(robots[1]));
  EXPECT_EQ(error_text([&] { domain_item(env_->expression_factory, table, param("p", robot), 2); }),
            "InternalError: Required element is out-of-bounds!");
  EXPECT_EQ(error_text([&] { domain_size(table, mf().make_set_type(robot)); }),
            "InternalError: Found an undefined finite-domain type");

  Node* target = fref(at, {iref(robots[0]), iref(locations[0])});
  Node* assign = ef().make_assign(target, ef().make_boolean_constant(true));
  // An assignment without a timing is taken to happen at the start of the action. The action given
  // as the last argument is stored in the result.
  auto untimed = get_effect(ef(), assign, move);
  ASSERT_TRUE(untimed);
  EXPECT_EQ(untimed->timing, ef().make_start_anchor());
  EXPECT_EQ(untimed->fluent, at);
  EXPECT_EQ(untimed->arguments, (std::vector<Node*>{iref(robots[0]), iref(locations[0])}));
  EXPECT_EQ(untimed->action, move);
  auto timed = get_effect(ef(), at_end(assign), nullptr);
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->timing, ef().make_end_anchor());
  EXPECT_EQ(timed->value, ef().make_boolean_constant(true));
  // These are not errors. Increases, decreases, a bare reference and a constraint on the duration
  // are simply not assignments to a fluent, and give null whether or not a timing is wrapped
  // around them.
  for (Node* none : {ef().make_increase(target, integer_constant(1)), target,
                     ef().make_assign(ef().make_duration_anchor(), integer_constant(2)),
                     at_end(ef().make_decrease(target, integer_constant(1)))}) {
    EXPECT_EQ(get_effect(ef(), none, nullptr), nullptr) << text(none);
  }
  // An assignment needs a single point in time, so one spread over the whole action throws instead
  // of giving null.
  Node* all = ef().make_closed_interval(ef().make_start_anchor(), ef().make_end_anchor());
  EXPECT_EQ(
      error_text([&] { get_effect(ef(), ef().make_temporal_expression(all, assign), nullptr); }),
      "InternalError: Found an effect over a non-punctual interval");
  // The left side is an object, neither a fluent reference nor the duration, and this is reported
  // with the text of the expression.
  EXPECT_EQ(error_text([&] {
              get_effect(ef(), ef().make_assign(iref(robots[0]), integer_constant(1)), nullptr);
            }),
            "InternalError: Found an unknown effect kind: (r1 := 1)");
}

// An expression is ground once for all combinations that give the
// parameters it mentions the same values; every instance must still get
// exactly its own expressions, its own fresh parameters, its own pruning and
// its own log line. go(r, l) (or go(x, r, l) with x rational) over the
// fixture's two robots and three locations, pruning on.
TEST_F(GrounderTest, CombinationsSharingValuesGroundTheirOwnExpressions) {
  auto speed = mf().make_constant("speed", mf().make_integer_type(), {}, {param("r", robot)},
                                  {{"", std::make_shared<FunctionValueImpl>()}});
  speed->value()->add_assignment({iref(robots[0])}, integer_constant(5));
  auto v = mf().make_fluent("v", mf().make_rational_type(), {}, {});
  // The range goes beyond the twenty assignments below, so a twenty-first can either repeat a slot
  // or use a new one.
  auto slot = mf().make_fluent("slot", mf().make_boolean_type(), {},
                               {param("k", mf().make_integer_type(integer(1), integer(30)))});
  Node* yes = ef().make_boolean_constant(true);
  Node* no = ef().make_boolean_constant(false);
  // Twenty assignments at the start, then one more of `repeated` (a slot
  // number; 0 for none): a repeat past the first sixteen.
  auto slots = [&](long repeated) {
    std::vector<Node*> result;
    for (long k = 1; k <= 20; ++k)
      result.push_back(at_start(ef().make_assign(fref(slot, {integer_constant(k)}), yes)));
    if (repeated > 0)
      result.push_back(at_start(ef().make_assign(fref(slot, {integer_constant(repeated)}), no)));
    return result;
  };
  // The expected texts are sorted as strings, where slot(10) comes before slot(2). The texts of
  // the ground action are sorted in the same way before they are compared.
  auto slot_texts = [](long extra) {
    std::vector<std::string> result;
    for (long k = 1; k <= 20; ++k)
      result.push_back("[start] (slot(" + std::to_string(k) + ") := true)");
    if (extra > 0) result.push_back("[start] (slot(" + std::to_string(extra) + ") := false)");
    std::sort(result.begin(), result.end());
    return result;
  };
  using Texts = std::vector<std::string>;
  struct Case {
    const char* name;
    bool with_x;
    std::function<std::vector<Node*>(Node* r, Node* l, Node* x)> expressions;
    // The sorted texts of instance (r, l); nothing: pruned.
    std::function<std::optional<Texts>(const std::string& r, const std::string& l)> texts;
    // Counts the log lines about a constant without a value. Instances pruned for a double
    // assignment do not write that line, so those cases expect 0.
    int pruning_lines;
  };
  const std::string undefined =
      "--> Pruning action go because it contains a constant that is not initialized: "
      "UndefinedConstantError: No value for constant speed(r2)";
  const Case cases[] = {
      {"one of two parameters", false,
       [&](Node* r, Node* l, Node*) {
         return std::vector<Node*>{at_start(ef().make_not(fref(at, {r, iref(locations[0])}))),
                                   at_end(ef().make_assign(fref(at, {r, l}), yes))};
       },
       [](const std::string& r, const std::string& l) -> std::optional<Texts> {
         return Texts{"[end] (at(" + r + ", " + l + ") := true)",
                      "[start] (not at(" + r + ", l1))"};
       },
       0},
      {"one assignment for every location", false,
       [&](Node* r, Node*, Node*) {
         // The location is not mentioned, so the instances for the three locations have equal
         // expressions. They must still come out as six separate actions.
         return std::vector<Node*>{at_start(ef().make_assign(fref(at, {r, iref(locations[0])}), yes))};
       },
       [](const std::string& r, const std::string&) -> std::optional<Texts> {
         return Texts{"[start] (at(" + r + ", l1) := true)"};
       },
       0},
      {"a constant without a value for r2", false,
       [&](Node* r, Node* l, Node*) {
         return std::vector<Node*>{at_start(ef().make_gt(cref(speed, {r}), integer_constant(0))),
                                   at_end(ef().make_assign(fref(at, {r, l}), yes))};
       },
       [](const std::string& r, const std::string& l) -> std::optional<Texts> {
         // speed(r2) has no value, so the three instances with r2 are pruned, one log line for
         // each location. For r1 the condition 5 > 0 is true and vanishes, which leaves the effect
         // as the one text.
         if (r == "r2") return std::nullopt;
         return Texts{"[end] (at(" + r + ", " + l + ") := true)"};
       },
       3},
      {"a parameter of infinite domain", true,
       [&](Node* r, Node*, Node* x) {
         return std::vector<Node*>{at_end(ef().make_assign(fref(v), x)),
                                   at_start(fref(at, {r, iref(locations[1])}))};
       },
       [](const std::string& r, const std::string&) -> std::optional<Texts> {
         return Texts{"[end] (v := x)", "[start] at(" + r + ", l2)"};
       },
       0},
      {"twenty assignments", false, [&](Node*, Node*, Node*) { return slots(0); },
       [&](const std::string&, const std::string&) -> std::optional<Texts> {
         return slot_texts(0);
       },
       0},
      {"a twenty-first assigning one again", false, [&](Node*, Node*, Node*) { return slots(7); },
       [&](const std::string&, const std::string&) -> std::optional<Texts> {
         // Slot 7 is set to true and then to false at the start, so every combination is pruned
         // although the expressions mention no parameter.
         return std::nullopt;
       },
       0},
      {"a twenty-first assigning another", false, [&](Node*, Node*, Node*) { return slots(25); },
       [&](const std::string&, const std::string&) -> std::optional<Texts> {
         return slot_texts(25);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto x = param("x", mf().make_rational_type());
    auto r = param("r", robot);
    auto l = param("l", location);
    std::vector<std::shared_ptr<ParameterImpl>> parameters{r, l};
    // x goes to the front, so the robot and the location are the last two arguments in both
    // variants, which the checks below rely on.
    if (c.with_x) parameters.insert(parameters.begin(), x);
    auto go = mf().make_action("go", {}, false, parameters,
                               c.expressions(pref(r), pref(l), pref(x)), {});
    Grounder grounder(world({go}, {}, {speed}, {}, {v, slot}), false, true);
    DebugLog log;
    auto ground = grounder.get_new_problem();
    // The survivors in combination order (the robot varying fastest).
    std::vector<std::pair<std::string, Texts>> expected;
    // Locations form the outer loop, so the robot varies fastest, as in the grounder's own
    // numbering. Pruned combinations are skipped and leave no gap in the numbers.
    for (const auto& where : locations)
      for (const auto& who : robots)
        if (auto texts = c.texts(who->name(), where->name()))
          expected.emplace_back(who->name() + " " + where->name(), std::move(*texts));
    ASSERT_EQ(ground->get_actions().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      auto action = ground->get_actions().at("go_" + std::to_string(i));
      ASSERT_EQ(action->parameters().size(), c.with_x ? 1u : 0u);
      std::vector<Node*> remaining;
      // map_back wants an argument for every parameter that is left, so the instance's own x is
      // handed in as a reference.
      if (c.with_x) remaining.push_back(pref(action->parameters()[0]));
      auto args = std::get<2>(grounder.map_back(nullptr, action, remaining));
      ASSERT_EQ(args.size(), remaining.size() + 2);
      EXPECT_EQ(text(args[args.size() - 2]) + " " + text(args.back()), expected[i].first);
      // The member has to be called through this, because the new local variable of the same name
      // hides it.
      Texts texts = this->texts(*action);
      std::sort(texts.begin(), texts.end());
      EXPECT_EQ(texts, expected[i].second) << expected[i].first;
      // Every parameter met is the instance's own (fresh) one.
      std::vector<Node*> pending(action->get_expressions().begin(),
                                 action->get_expressions().end());
      // Walks the expression trees with an explicit stack. Children are pushed before the node is
      // examined, so skipping a node that is no parameter reference does not cut off what lies
      // below it.
      while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), n->begin(), n->end());
        if (!ef().is_parameter_reference(n)) continue;
        // This stops the test before the first parameter is read below, if a reference turns up in
        // an instance that should have no parameters.
        ASSERT_EQ(action->parameters().size(), 1u);
        EXPECT_EQ(ef().get_parameter_from_reference(n), action->parameters()[0]);
      }
    }
    auto lines = log.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), undefined), c.pruning_lines);
  }
}

// road(l1) is true and road(l2) false initially, road(l3) has no initial
// value; drive(r, l) needs road(l) in the way each case says. Static pruning
// drops an instance only when the condition can never hold.
TEST_F(GrounderTest, StaticPruningDropsInstancesWhoseConditionNeverHolds) {
  auto road = mf().make_fluent("road", mf().make_boolean_type(), {}, {param("l", location)});
  Node* yes = ef().make_boolean_constant(true);
  Node* no = ef().make_boolean_constant(false);
  Node* start = ef().make_start_anchor();
  Node* end = ef().make_end_anchor();
  // The interval is open at both ends, so with duration 0 it contains no point and the condition
  // is never required. That is why the cases with duration 0 or with a free duration keep location
  // 1.
  auto over_all = [&](Node* e) {
    return ef().make_temporal_expression(ef().make_open_interval(start, end), e);
  };
  auto duration = [&](long d) {
    return ef().make_equals(ef().make_duration_anchor(), integer_constant(d));
  };
  // road(l3) is left out, so its value is unknown and the instances for it are kept under a
  // condition and under its negation alike.
  const std::vector<Node*> initial{
      at_start(ef().make_assign(fref(road, {iref(locations[0])}), yes)),
      at_start(ef().make_assign(fref(road, {iref(locations[1])}), no))};
  // Says what may change road later on: nothing, another action's effect, or an effect at a fixed
  // time in the problem. Initial values can rule out an instance when nothing changes them.
  enum Changer { kNone, kAction, kTimed };
  struct Case {
    const char* name;
    std::function<std::vector<Node*>(Node* road_l, Node* at_rl)> expressions;
    Changer changer;
    bool prune;
    std::vector<int> kept;  // location indices of the surviving instances
  };
  // clang-format off
  const Case cases[] = {
      {"at start",                [&](Node* c, Node*) { return std::vector<Node*>{at_start(c), duration(2)}; },                  kNone,   true,  {0, 2}},
      {"negated at start",        [&](Node* c, Node*) { return std::vector<Node*>{at_start(ef().make_not(c))}; },              kNone,   true,  {1, 2}},
      {"in a conjunction",        [&](Node* c, Node* a) { return std::vector<Node*>{at_start(ef().make_and({a, c}))}; },        kNone,   true,  {0, 2}},
      {"untimed",                 [&](Node* c, Node*) { return std::vector<Node*>{c}; },                                       kNone,   true,  {0, 2}},
      {"over all, duration 2",    [&](Node* c, Node*) { return std::vector<Node*>{over_all(c), duration(2)}; },                kNone,   true,  {0, 2}},
      {"over all, duration 0",    [&](Node* c, Node*) { return std::vector<Node*>{over_all(c), duration(0)}; },                kNone,   true,  {0, 1, 2}},
      {"over all, free duration", [&](Node* c, Node*) { return std::vector<Node*>{over_all(c)}; },                             kNone,   true,  {0, 1, 2}},
      {"changed by an action",    [&](Node* c, Node*) { return std::vector<Node*>{at_start(c)}; },                             kAction, true,  {0, 1, 2}},
      {"changed at a later time", [&](Node* c, Node*) { return std::vector<Node*>{at_start(c)}; },                             kTimed,  true,  {0, 1, 2}},
      {"pruning off",             [&](Node* c, Node*) { return std::vector<Node*>{at_start(c)}; },                             kNone,   false, {0, 1, 2}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = param("r", robot);
    auto l = param("l", location);
    auto drive =
        mf().make_action("drive", {}, false, {r, l},
                         c.expressions(fref(road, {pref(l)}), fref(at, {pref(r), pref(l)})), {});
    Actions actions{drive};
    std::vector<Node*> expressions = initial;
    if (c.changer == kAction) {
      auto l2 = param("l", location);
      // build can make any road true, so a road that is false at first proves nothing about later
      // times and no instance of drive may be dropped.
      actions.push_back(mf().make_action(
          "build", {}, false, {l2}, {at_end(ef().make_assign(fref(road, {pref(l2)}), yes))}, {}));
    } else if (c.changer == kTimed) {
      // An effect five units after the start of the problem sets road(l2) to true, so drive(r, l2)
      // can become possible even though no action touches road.
      Node* later = ef().make_point_interval(ef().make_plus(start, integer_constant(5)));
      expressions.push_back(ef().make_temporal_expression(
          later, ef().make_assign(fref(road, {iref(locations[1])}), yes)));
    }
    // The last flag turns on pruning by initial values. The general pruning flag has to be on as
    // well: with c.prune false all three locations are kept.
    Grounder grounder(world(actions, expressions, {}, {}, {road}), false, c.prune, true);
    auto ground = grounder.get_new_problem();
    std::set<int> kept;
    for (const auto& [name, action] : ground->get_actions()) {
      // Instances of build are in the ground problem too and say nothing about which drives
      // survived.
      if (name.rfind("drive", 0) != 0) continue;
      // The location is the second lifted argument. Both robots map to the same location index, so
      // the set holds one entry for the pair.
      Node* where = lifted_arguments(grounder, action)[1];
      for (int i = 0; i < 3; ++i)
        if (where == iref(locations[i])) kept.insert(i);
    }
    EXPECT_EQ(kept, std::set<int>(c.kept.begin(), c.kept.end()));
  }
  // Without the flag, a statically false condition is kept as before.
  auto r = param("r", robot);
  auto l = param("l", location);
  auto drive = mf().make_action("drive", {}, false, {r, l}, {at_start(fref(road, {pref(l)}))}, {});
  // The last flag is left at its default here, so the initial value of road(l2) is not consulted
  // and all 2 * 3 instances remain.
  Grounder plain(world({drive}, initial, {}, {}, {road}), false, true);
  EXPECT_EQ(plain.get_new_problem()->get_actions().size(), 6u);
}

}  // namespace
}  // namespace ruvex::model
