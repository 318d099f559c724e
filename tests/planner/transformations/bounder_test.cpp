/*
 * Bounds a small planning problem by a larger one and checks the problem and the plans that
 * Bounder makes of the pair. The fixture builds the shared types, fluents, action and goal once
 * per test; input() wraps them into a new problem, while bounding is built once in SetUp. Plans
 * are built from the bounded problem's own action and instances, so get_new_problem() has to run
 * before those plans can be formed and given to map_back(). Refusals are checked by their full
 * error text.
 */
#include "planner/transformations/bounder.hpp"

#include <algorithm>

#include "transform_fixture.hpp"

namespace ruvex::model {
namespace {

// One robot and one location, bounded by three robots, two locations and
// an object of a type derived from Robot.
class BounderTest : public TransformTest {
 protected:
  void SetUp() override {
    robot = mf().make_user_type("Robot");
    location = mf().make_user_type("Location");
    fast = mf().make_user_type("FastRobot");
    // Deriving FastRobot from Robot makes f1 a robot by inheritance. The activity table for Robot
    // must still hold just r1, r2 and r3, which is 3 entries and not 4.
    fast->add_base_type(robot);
    r1 = mf().make_instance("r1", robot);
    l1 = mf().make_instance("l1", location);
    // The four value types differ so that the default given to an added object shows for each: pos
    // gets l1, ready gets false, fuel gets 0 and dist gets 0.0. dist takes a location, so its one
    // added object is l2.
    pos = mf().make_fluent("pos", location, {}, {param("r", robot)});
    ready = mf().make_fluent("ready", mf().make_boolean_type(), {}, {param("r", robot)});
    fuel = mf().make_fluent("fuel", mf().make_integer_type(), {}, {param("r", robot)});
    dist = mf().make_fluent("dist", mf().make_rational_type(), {}, {param("l", location)});
    r = param("r", robot);
    auto l = param("l", location);
    // A rational parameter has no objects to be active or inactive, so drive gains conditions for
    // r and l but none for speed.
    auto speed = param("speed", mf().make_rational_type());
    drive = mf().make_action("drive", {}, false, {r, l, speed},
                             {at_end(ef().make_assign(fref(pos, {pref(r)}), pref(l)))}, {});
    goal = ef().make_equals(fref(pos, {iref(r1)}), iref(l1));
    // r1 and l1 are the very objects used by input(); r2, r3, l2 and f1 exist here alone. There
    // are no actions, fluents or goals, so those of the bounded problem come from input().
    bounding =
        make_problem({}, {}, {},
                     {r1, mf().make_instance("r2", robot), mf().make_instance("r3", robot), l1,
                      mf().make_instance("l2", location), mf().make_instance("f1", fast)},
                     {robot, location, fast}, {});
  }
  // FastRobot is left out of the types, so the bounded problem can get f1 from bounding alone. The
  // result is a new problem, but drive, the fluents and the goal in it are shared between calls.
  std::shared_ptr<ProblemInstanceImpl> input(const Metrics& metrics = {}) {
    return make_problem({drive}, {pos, ready, fuel, dist}, {}, {r1, l1}, {location, robot}, {goal},
                        metrics);
  }

  std::shared_ptr<UserTypeImpl> robot, location, fast;
  std::shared_ptr<InstanceImpl> r1, l1;
  std::shared_ptr<FluentImpl> pos, ready, fuel, dist;
  std::shared_ptr<ParameterImpl> r;
  std::shared_ptr<ActionImpl> drive;
  std::shared_ptr<ProblemInstanceImpl> bounding;
  Node* goal = nullptr;
};

TEST_F(BounderTest, ActivityConstantsConditionsAndDefaults) {
  auto makespan = std::make_shared<MinimizeMakespan>();
  auto costs = std::make_shared<MinimizeActionCost>();
  // The cost refers to drive's own parameter r. The bounded action has parameters of its own, so
  // this reference must be replaced along with the action.
  costs->add_cost(drive, fref(fuel, {pref(r)}));
  // The costs are passed ahead of the makespan on purpose: the result has them at index 1 and the
  // makespan at index 0.
  Bounder bounder(input({costs, makespan}), bounding);
  auto bounded = bounder.get_new_problem();

  EXPECT_EQ(names(bounded->get_instances()),
            (std::vector<std::string>{"f1", "l1", "l2", "r1", "r2", "r3"}));
  // Location and Robot each get an activity constant, FastRobot does not, although f1 is among the
  // instances.
  EXPECT_EQ(names(bounded->get_constants()),
            (std::vector<std::string>{"_is_active_Location", "_is_active_Robot"}));
  auto active = bounded->get_constants().at("_is_active_Robot");
  ASSERT_EQ(active->parameters().size(), 1u);
  EXPECT_EQ(active->parameters()[0]->name(), "p");
  EXPECT_TRUE(active->type()->is_boolean());
  const auto& instances = bounded->get_instances();
  auto table = active->value();
  EXPECT_EQ(table->assignments().size(), 3u);  // f1 is of a derived type
  // Nodes are compared by pointer, which relies on equal constants being one shared node. r1 is in
  // the input and maps to true; r3 comes from bounding and maps to false.
  EXPECT_EQ(table->assignment({iref(instances.at("r1"))}), ef().make_boolean_constant(true));
  EXPECT_EQ(table->assignment({iref(instances.at("r3"))}), ef().make_boolean_constant(false));
  EXPECT_FALSE(table->has_assignments({iref(instances.at("f1"))}));

  auto bounded_drive = bounded->get_actions().at("drive");
  EXPECT_EQ(texts(*bounded_drive),
            (std::vector<std::string>{"[start] _is_active_Robot(r)",
                                      "[start] _is_active_Location(l)", "[end] (pos(r) := l)"}));
  // Both parameters print as "r", so the texts above cannot tell a reused parameter from a new
  // one.
  EXPECT_NE(bounded_drive->parameters()[0], r);

  auto expressions = texts(*bounded);
  // One goal and seven initial assignments: two each for pos, ready and fuel (r2 and r3), and one
  // for dist (l2). r1 and l1 get none, as they were in the input already.
  const std::vector<std::string> expected{"(pos(r1) == l1)",
                                          "[start] (pos(r2) := l1)",
                                          "[start] (pos(r3) := l1)",
                                          "[start] (ready(r2) := false)",
                                          "[start] (ready(r3) := false)",
                                          "[start] (fuel(r2) := 0)",
                                          "[start] (fuel(r3) := 0)",
                                          "[start] (dist(l2) := 0.0)"};
  // Equal sizes together with the search below rule out extra expressions without fixing their
  // order.
  EXPECT_EQ(expressions.size(), expected.size());
  for (const auto& e : expected) {
    EXPECT_NE(std::find(expressions.begin(), expressions.end(), e), expressions.end()) << e;
  }

  // Metrics keep their order, the action costs come last.
  ASSERT_EQ(bounded->get_metrics().size(), 2u);
  EXPECT_EQ(bounded->get_metrics()[0], makespan);
  // The cast is unchecked and depends on the order of the metrics. The table is keyed by the
  // bounded action, so looking up drive itself would not do.
  const auto& new_costs = static_cast<MinimizeActionCost&>(*bounded->get_metrics()[1]).costs();
  EXPECT_EQ(text(new_costs.at(bounded_drive)), "fuel(r)");
  // The text "fuel(r)" would be the same for the old parameter, so the referenced object is
  // compared as well.
  EXPECT_EQ(ef().get_parameter_from_reference(new_costs.at(bounded_drive)->children[0]),
            bounded_drive->parameters()[0]);
}

TEST_F(BounderTest, ObjectsOfTheSameNameAreTheResultsOwn) {
  // The bounding problem's "l1" is another object (of another type).
  auto depot = mf().make_user_type("Depot");
  auto other_l1 = mf().make_instance("l1", depot);
  auto bounding_other = make_problem({}, {}, {}, {r1, other_l1}, {robot, depot}, {});
  Bounder bounder(input(), bounding_other);
  auto bounded = bounder.get_new_problem();
  // The first expression is the goal pos(r1) == l1, whose children[1] is the l1 operand. Matching
  // goes by name, so it becomes the Depot object.
  Node* bounded_goal = *bounded->get_expressions().begin();
  EXPECT_EQ(ef().get_instance_from_reference(bounded_goal->children[1]), other_l1);
}

TEST_F(BounderTest, RefusalsAndUnofferedMappings) {
  auto structured_type = mf().make_user_type("Vehicle");
  // A member fluent is enough to make the type structured, and thus the problem not flat.
  structured_type->add_fluent(mf().make_fluent("speed", mf().make_integer_type(), {"Vehicle"}, {}));
  // This metric stays empty. Given twice it is refused for being doubled, given once for lacking a
  // cost for drive.
  auto costs = std::make_shared<MinimizeActionCost>();
  struct Case {
    std::shared_ptr<ProblemInstanceImpl> problem;
    const char* text;
  } cases[] = {
      {make_problem({}, {}, {}, {}, {structured_type}, {}),
       "InternalError: The bounding phase can be only applied to flattened models!"},
      {input({costs, costs}), "InternalError: Multiple MINIMIZE_ACTION_COST metrics"},
      {input({costs}), "InternalError: The following action does not have a cost: drive"},
  };
  for (const auto& c : cases) {
    // The Bounder is constructed outside error_text, so the refusal has to come from
    // get_new_problem().
    Bounder bounder(c.problem, bounding);
    EXPECT_EQ(error_text([&] { bounder.get_new_problem(); }), c.text);
  }
  Bounder bounder(input(), bounding);
  // The first pass runs before the bounded problem is computed and the second after it, showing
  // that these refusals do not depend on that state.
  for (int computed = 0; computed < 2; ++computed) {
    EXPECT_EQ(error_text([&] { bounder.map_back(nullptr, drive, {}); }),
              "InternalError: Not supported!");
    EXPECT_EQ(error_text([&] { bounder.map_forward(nullptr, drive, {}); }),
              "InternalError: Not supported!");
    EXPECT_EQ(error_text([&] { bounder.map_forward(std::make_shared<TimeTriggeredPlan>(*env_)); }),
              "InternalError: Not supported!");
    bounder.get_new_problem();
  }
  EXPECT_EQ(error_text([&] { bounder.map_back(std::shared_ptr<Plan>()); }),
            "InternalError: Unknown plan kind to be converted by bounder");
}

TEST_F(BounderTest, PlansMapBack) {
  Bounder bounder(input(), bounding);
  auto bounded = bounder.get_new_problem();
  auto bounded_drive = bounded->get_actions().at("drive");
  const auto& instances = bounded->get_instances();
  Node* half = ef().make_rational_constant(rational(integer(1), integer(2)));
  std::vector<Node*> args{iref(instances.at("r1")), iref(instances.at("l1")), half};
  auto eq = [&](std::shared_ptr<FluentImpl> f, const char* arg, Node* value) {
    return ef().make_equals(fref(f, {iref(instances.at(arg))}), value);
  };
  // pos(r2) speaks of an object the input lacks, so mapping back drops that conjunct and keeps the
  // two about r1.
  Node* mixed = ef().make_and({eq(pos, "r1", iref(l1)), eq(pos, "r2", iref(l1)),
                               eq(ready, "r1", ef().make_boolean_constant(true))});
  // With its one conjunct dropped, this becomes an empty conjunction, which is not the same as the
  // null post-condition of the step at time 2.
  Node* inactive_only = ef().make_and({eq(ready, "r3", ef().make_boolean_constant(false))});

  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(0), bounded_drive, args, rational(3),
                                                     mixed, nullptr));
  // This constructor form takes no duration, and the mapped step must keep that instead of gaining
  // a zero duration.
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(0), bounded_drive, args,
                                                     inactive_only, nullptr));
  plan->add_step(
      std::make_shared<TimeTriggeredStep>(rational(2), bounded_drive, args, nullptr, nullptr));
  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(bounder.map_back(plan));
  ASSERT_TRUE(back);
  const auto& at0 = back->get_steps().at(rational(0));
  ASSERT_EQ(at0.size(), 2u);
  EXPECT_EQ(at0[0]->action, drive);
  EXPECT_EQ(at0[0]->parameters, args);
  EXPECT_EQ(at0[0]->duration, rational(3));
  EXPECT_EQ(text(at0[0]->post_condition), "((pos(r1) == l1) and (ready(r1) == true))");
  EXPECT_EQ(at0[1]->post_condition, ef().make_and(std::vector<Node*>{}));
  EXPECT_FALSE(at0[1]->has_duration);
  EXPECT_EQ(back->get_steps().at(rational(2))[0]->post_condition, nullptr);

  // A conjunct without an operand is refused instead of being read past.
  auto leaf = std::make_shared<TimeTriggeredPlan>(*env_);
  leaf->add_step(std::make_shared<TimeTriggeredStep>(
      rational(0), bounded_drive, args, ef().make_and({ef().make_boolean_constant(true)}),
      nullptr));
  EXPECT_EQ(error_text([&] { bounder.map_back(leaf); }),
            "InternalError: A post-condition conjunct has no operand: true");

  auto pot = std::make_shared<POTPlan>(*env_);
  // Both steps run the same action with the same arguments, so the delays 0 and 1 are what tells
  // them apart after mapping.
  auto s1 = pot->add_step(rational(0), bounded_drive, args, rational(1), nullptr, nullptr);
  auto s2 = pot->add_step(rational(1), bounded_drive, args, rational(1), nullptr, nullptr);
  pot->add_precedence(s1, s2);
  auto pot_back = std::dynamic_pointer_cast<POTPlan>(bounder.map_back(pot));
  ASSERT_TRUE(pot_back);
  ASSERT_EQ(pot_back->size(), 2u);
  for (const auto& s : pot_back->get_steps()) {
    EXPECT_EQ(s->action, drive);
    const auto& preds = pot_back->get_predecessors(s);
    if (s->delay == rational(1)) {
      ASSERT_EQ(preds.size(), 1u);
      EXPECT_EQ((*preds.begin())->delay, rational(0));
    } else {
      EXPECT_TRUE(preds.empty());
    }
  }
}

}  // namespace
}  // namespace ruvex::model
