/*
 * Flattens a problem with structured user types and checks the flat problem, then maps plans and
 * actions between the two forms. The base fixture builds member and top-level elements, and
 * structured() wraps them into a problem. Members become top-level elements with an added "object"
 * parameter, which replaces the scoping in expressions. The plan tests use a second fixture that
 * keeps the input, the flattener and its result together, because plan steps must name objects of
 * the side they are mapped from. Most checks compare pointers, to show which problem owns an
 * action or instance.
 */
#include "planner/transformations/flattener.hpp"

#include <map>
#include <set>

#include "transform_fixture.hpp"

namespace ruvex::model {
namespace {

// Robots with an arm and a position, a nested wheel type, a member constant
// and member actions; a top-level fluent and action; goals through scoping.
class FlattenerTest : public TransformTest {
 protected:
  void SetUp() override {
    location = mf().make_user_type("Location");
    arm = mf().make_user_type("Arm");
    robot = mf().make_user_type("Robot");
    wheel = mf().make_user_type("Wheel");
    // Nesting gives the wheel a longer flat name, _Robot_Wheel, built from both type names.
    robot->add_user_type(wheel);
    // The scope names the owning type, while add_fluent makes the fluent its member. Arm and Robot
    // both own a "pos", so the flat names _Arm_pos and _Robot_pos must keep them apart.
    arm_pos = mf().make_fluent("pos", location, {"Arm"}, {});
    arm->add_fluent(arm_pos);
    robot_arm = mf().make_fluent("arm", arm, {"Robot"}, {});
    robot->add_fluent(robot_arm);
    robot_pos = mf().make_fluent("pos", location, {"Robot"}, {});
    robot->add_fluent(robot_pos);
    spin = mf().make_fluent("spin", mf().make_boolean_type(), {"Robot", "Wheel"}, {});
    wheel->add_fluent(spin);
    // A member constant holds a value per owner, keyed by instance name. Flattening turns this
    // into a table over the object parameter, with r1 giving 3 and r2 giving 5.
    cap = mf().make_constant("cap", mf().make_integer_type(), {"Robot"}, {},
                             {{"r1", std::make_shared<FunctionValueImpl>(integer_constant(3))},
                              {"r2", std::make_shared<FunctionValueImpl>(integer_constant(5))}});
    robot->add_constant(cap);
    auto l = param("l", location);
    // The body names robot_pos and cap without scoping, so they belong to the robot that runs the
    // action. Flattening must make that robot explicit as the argument "object".
    move = mf().make_action("move", {"Robot"}, false, {l},
                            {at_start(ef().make_not(ef().make_equals(fref(robot_pos), pref(l)))),
                             at_end(ef().make_assign(fref(robot_pos), pref(l))),
                             at_start(ef().make_gt(cref(cap), integer_constant(0)))},
                            {});
    robot->add_action(move);
    // Having no parameters of its own, stop shows that the flat action's sole argument is the
    // robot, and that nothing is left once it is taken off.
    stop = mf().make_action("stop", {"Robot"}, false, {}, {at_end(fref(robot_pos))}, {});
    robot->add_action(stop);
    // Other code reads this list by index: 0 to 2 are l1 to l3. New entries belong after them, or
    // the goals and the reset action would name other objects.
    for (const char* n : {"l1", "l2", "l3"}) instances.push_back(mf().make_instance(n, location));
    r1 = mf().make_instance("r1", robot);
    r2 = mf().make_instance("r2", robot);
    instances.push_back(r1);
    instances.push_back(r2);
    instances.push_back(mf().make_instance("a1", arm));
    busy = mf().make_fluent("busy", mf().make_boolean_type(), {}, {});
    auto r = param("r", robot);
    // A top-level action has no owner, so it reaches the robot's position through its parameter r.
    // It gets no added parameter when flattened.
    reset =
        mf().make_action("reset", {}, false, {r},
                         {at_start(ef().make_assign(ef().make_scoping(pref(r), fref(robot_pos)),
                                                    iref(instances[0]))),
                          at_end(ef().make_assign(fref(busy), ef().make_boolean_constant(false)))},
                         {});
    goal_pos = ef().make_equals(ef().make_scoping(iref(r1), fref(robot_pos)), iref(instances[1]));
    // Two scopings are nested here, r1.arm.pos. The inner one becomes the argument of the outer:
    // _Arm_pos(_Robot_arm(r1)).
    goal_arm = ef().make_equals(
        ef().make_scoping(ef().make_scoping(iref(r1), fref(robot_arm)), fref(arm_pos)),
        iref(instances[2]));
  }

  // move, stop and wheel are not passed, since they are reached through robot, yet they must
  // appear in the flat problem.
  std::shared_ptr<ProblemInstanceImpl> structured(const Metrics& metrics = {}) {
    return make_problem({reset}, {busy}, {}, instances, {arm, location, robot},
                        {goal_pos, goal_arm}, metrics);
  }

  std::shared_ptr<UserTypeImpl> location, arm, robot, wheel;
  std::shared_ptr<FluentImpl> arm_pos, robot_arm, robot_pos, spin, busy;
  std::shared_ptr<ConstantImpl> cap;
  std::shared_ptr<ActionImpl> move, stop, reset;
  std::shared_ptr<InstanceImpl> r1, r2;
  Instances instances;
  Node* goal_pos = nullptr;
  Node* goal_arm = nullptr;
};

TEST_F(FlattenerTest, LiftsMembersAndRemovesScoping) {
  auto input = structured();
  Flattener flattener(input);
  // The log has to exist before get_new_problem() runs, as that call is what writes the messages.
  DebugLog log;
  auto flat = flattener.get_new_problem();

  EXPECT_EQ(
      log.messages(),
      (std::vector<std::string>{
          "Flattener started!", "--> Re-introduce the user-types as a non-structured enumerations",
          "--> Re-introduce the top-level instances, fluents and constants",
          "--> Rewrite the expressions to get rid of scoping", "Flattening completed!"}));
  EXPECT_TRUE(flat->is_flat());
  EXPECT_EQ(names(flat->get_user_types()),
            (std::vector<std::string>{"_Arm", "_Location", "_Robot", "_Robot_Wheel"}));
  EXPECT_EQ(names(flat->get_fluents()),
            (std::vector<std::string>{"_Arm_pos", "_Robot_Wheel_spin", "_Robot_arm", "_Robot_pos",
                                      "busy"}));
  EXPECT_EQ(names(flat->get_actions()),
            (std::vector<std::string>{"_Robot_move", "_Robot_stop", "reset"}));
  for (const auto& t : flat->get_user_types()) EXPECT_TRUE(t.second->base_types().empty());

  // A member gets the "object" parameter of its direct owner's flat type.
  auto pos = flat->get_fluents().at("_Robot_pos");
  ASSERT_EQ(pos->parameters().size(), 1u);
  EXPECT_EQ(pos->parameters()[0]->name(), "object");
  // The two pointers have different static types, so both sides are compared as TypeBase pointers.
  // The parameter must use the flat problem's type object itself, not one that merely has the same
  // name.
  EXPECT_EQ(pos->parameters()[0]->type().get(),
            static_cast<TypeBase*>(flat->get_user_types().at("_Robot").get()));
  EXPECT_EQ(pos->type().get(),
            static_cast<TypeBase*>(flat->get_user_types().at("_Location").get()));
  // The owner of spin is the nested Wheel, so its object is a wheel; the enclosing Robot adds no
  // second parameter.
  EXPECT_EQ(flat->get_fluents().at("_Robot_Wheel_spin")->parameters()[0]->type().get(),
            static_cast<TypeBase*>(flat->get_user_types().at("_Robot_Wheel").get()));

  auto flat_move = flat->get_actions().at("_Robot_move");
  // The object parameter comes first and l moves to index 1. Plan arguments are mapped in the same
  // order.
  ASSERT_EQ(flat_move->parameters().size(), 2u);
  EXPECT_EQ(flat_move->parameters()[1]->name(), "l");
  EXPECT_EQ(texts(*flat_move), (std::vector<std::string>{"[start] (not (_Robot_pos(object) == l))",
                                                         "[end] (_Robot_pos(object) := l)",
                                                         "[start] (_Robot_cap(object) > 0)"}));
  EXPECT_EQ(texts(*flat->get_actions().at("reset")),
            (std::vector<std::string>{"[end] (busy := false)", "[start] (_Robot_pos(r) := l1)"}));
  EXPECT_EQ(texts(*flat), (std::vector<std::string>{"(_Robot_pos(r1) == l2)",
                                                    "(_Arm_pos(_Robot_arm(r1)) == l3)"}));

  // The instances named in the result are the result's own.
  Node* goal = *flat->get_expressions().begin();
  // The path leads from the equality to its left side _Robot_pos(r1), and from there to the
  // argument r1.
  auto named = ef().get_instance_from_reference(goal->children[0]->children[0]);
  EXPECT_EQ(named, flat->get_instances().at("r1"));
  EXPECT_NE(named, r1);
  EXPECT_EQ(named->type(), flat->get_user_types().at("_Robot"));

  auto flat_cap = flat->get_constants().at("_Robot_cap");
  auto table = flat_cap->value();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->assignments().size(), 2u);
  // The keys are references to the flat instances, so the names used in SetUp must have been
  // resolved to the new r1 and r2.
  EXPECT_EQ(table->assignment({iref(flat->get_instances().at("r1"))}), integer_constant(3));
  EXPECT_EQ(table->assignment({iref(flat->get_instances().at("r2"))}), integer_constant(5));
}

TEST_F(FlattenerTest, ComputesOnceAndOnlyWhenAsked) {
  auto input = structured();
  {
    DebugLog log;
    // Constructing a flattener does no work by itself, which the empty log proves.
    Flattener unused(input);
    EXPECT_TRUE(log.messages().empty());
  }
  // Declared outside the block below, so that the problem is read after its flattener is gone. It
  // must not depend on the flattener's lifetime.
  std::shared_ptr<ProblemInstanceImpl> kept;
  {
    Flattener flattener(input);
    kept = flattener.get_new_problem();
    // The same pointer shows that the second call returns the stored result and does not flatten
    // again.
    EXPECT_EQ(flattener.get_new_problem(), kept);
  }
  EXPECT_EQ(kept->get_actions().size(), 3u);
}

TEST_F(FlattenerTest, Refusals) {
  auto costs = std::make_shared<MinimizeActionCost>();
  auto one_cost = std::make_shared<MinimizeActionCost>();
  // Covering reset alone leaves the member actions without a cost, and move is the one reported.
  // Members therefore count when costs are checked.
  one_cost->add_cost(reset, integer_constant(1));
  auto simulated = mf().make_action(
      "sim", {}, false, {}, {},
      {std::make_shared<SimulatedEffectImpl>(ef().make_start_anchor(), std::vector<Node*>{},
                                             SimulatedEffectImpl::Function())});
  // The right-hand side of a scoping has to be something a flat object argument can be added to.
  // An instance such as r2 takes no arguments, so r1.r2 is refused.
  auto bad_scope =
      mf().make_action("bad", {}, false, {}, {ef().make_scoping(iref(r1), iref(r2))}, {});
  struct Case {
    std::shared_ptr<ProblemInstanceImpl> problem;
    const char* text;
  } cases[] = {
      {structured({costs, costs}), "InternalError: Multiple MINIMIZE_ACTION_COST metrics"},
      {structured({one_cost}), "InternalError: The following action does not have a cost: move"},
      {make_problem({simulated}, {}, {}, {}, {}, {}),
       "InternalError: Flattening cannot be applied to problem with simulated effects"},
      {make_problem({bad_scope}, {}, {}, {r1, r2}, {robot}, {}),
       "InternalError: Invalid right-hand side in scoping: r1.r2"},
  };
  // Each case gets its own flattener, built outside error_text, so the error must arise when the
  // flat problem is asked for.
  for (const auto& c : cases) {
    Flattener flattener(c.problem);
    EXPECT_EQ(error_text([&] { flattener.get_new_problem(); }), c.text);
  }
}

TEST_F(FlattenerTest, CostsOfMembersAndTopLevelActions) {
  auto costs = std::make_shared<MinimizeActionCost>();
  costs->add_cost(reset, integer_constant(1));
  // The cost of a member action may use members without scoping. It is rewritten like the action's
  // body, so cap becomes _Robot_cap(object).
  costs->add_cost(move, cref(cap));
  // stop needs an entry too, as a member action without a cost makes flattening fail.
  costs->add_cost(stop, integer_constant(2));
  Flattener flattener(structured({costs}));
  auto flat = flattener.get_new_problem();
  ASSERT_EQ(flat->get_metrics().size(), 1u);
  // The new table is keyed by the flat actions; looking up move or reset from the fixture would
  // throw.
  const auto& table = static_cast<MinimizeActionCost&>(*flat->get_metrics()[0]).costs();
  EXPECT_EQ(text(table.at(flat->get_actions().at("_Robot_move"))), "_Robot_cap(object)");
  EXPECT_EQ(table.at(flat->get_actions().at("reset")), integer_constant(1));
}

// Adds a flattened problem and its flattener to the base fixture, with short lookups by name for
// either side.
class FlattenerPlanTest : public FlattenerTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first, because structured() reads the types, fluents and instances
    // it creates.
    FlattenerTest::SetUp();
    input = structured();
    // The flattener needs the finished input, so it is created here and held by pointer. The plans
    // below are built from the very result it returned.
    flattener = std::make_unique<Flattener>(input);
    flat = flattener->get_new_problem();
  }
  Node* flat_instance(const char* name) { return iref(flat->get_instances().at(name)); }
  // A plan mapped back names the input problem's objects: the flattened
  // problem goes with the planner that made it.
  std::shared_ptr<InstanceImpl> input_object(const char* name) {
    return input->get_instances().at(name);
  }
  std::shared_ptr<ActionImpl> flat_action(const char* name) { return flat->get_actions().at(name); }

  std::shared_ptr<ProblemInstanceImpl> input;
  std::unique_ptr<Flattener> flattener;
  std::shared_ptr<ProblemInstanceImpl> flat;
};

TEST_F(FlattenerPlanTest, TimeTriggeredPlanMapsBack) {
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  // One conjunct is about a member fluent and one about a top-level fluent: the first must regain
  // its scoping, the second must stay without.
  Node* post = ef().make_and(
      {ef().make_equals(fref(flat->get_fluents().at("_Robot_pos"), {flat_instance("r1")}),
                        flat_instance("l2")),
       ef().make_equals(fref(flat->get_fluents().at("busy")), ef().make_boolean_constant(true))});
  // The first argument r1 is the object and turns into the step's instance, leaving l1 as the sole
  // parameter.
  plan->add_step(std::make_shared<TimeTriggeredStep>(
      rational(0), flat_action("_Robot_move"),
      std::vector<Node*>{flat_instance("r1"), flat_instance("l1")}, rational(2), post, nullptr));
  // reset is top-level, so r2 stays a parameter and the mapped step has no instance. The step
  // shares time 0 with the one above, and their order is kept.
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(0), flat_action("reset"),
                                                     std::vector<Node*>{flat_instance("r2")},
                                                     nullptr, nullptr));
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(1), flat_action("_Robot_stop"),
                                                     std::vector<Node*>{flat_instance("r2")},
                                                     nullptr, nullptr));

  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(flattener->map_back(plan));
  ASSERT_TRUE(back);
  const auto& at0 = back->get_steps().at(rational(0));
  ASSERT_EQ(at0.size(), 2u);
  EXPECT_EQ(at0[0]->action, move);
  EXPECT_EQ(at0[0]->parameters, std::vector<Node*>{iref(input_object("l1"))});
  EXPECT_EQ(at0[0]->instance, input_object("r1"));
  EXPECT_TRUE(at0[0]->has_duration);
  EXPECT_EQ(at0[0]->duration, rational(2));
  // _Robot_pos(r1) == l2 is written back as r1.pos == l2.
  EXPECT_EQ(text(at0[0]->post_condition), "((r1.pos == l2) and (busy == true))");
  EXPECT_EQ(at0[1]->action, reset);
  EXPECT_EQ(at0[1]->parameters, std::vector<Node*>{iref(input_object("r2"))});
  EXPECT_EQ(at0[1]->instance, nullptr);
  EXPECT_EQ(at0[1]->post_condition, nullptr);
  const auto& at1 = back->get_steps().at(rational(1));
  EXPECT_EQ(at1[0]->action, stop);
  // Taking off the object leaves stop with an empty argument list.
  EXPECT_TRUE(at1[0]->parameters.empty());
  EXPECT_EQ(at1[0]->instance, input_object("r2"));
  EXPECT_FALSE(at1[0]->has_duration);
}

TEST_F(FlattenerPlanTest, PartialOrderPlanKeepsPrecedences) {
  auto plan = std::make_shared<POTPlan>(*env_);
  auto s1 = plan->add_step(rational(0), flat_action("reset"), {flat_instance("r1")}, rational(1),
                           nullptr, nullptr);
  auto s2 = plan->add_step(rational(1), flat_action("_Robot_stop"), {flat_instance("r1")},
                           rational(1), nullptr, nullptr);
  auto s3 =
      plan->add_step(rational(0), flat_action("_Robot_move"),
                     {flat_instance("r2"), flat_instance("l3")}, rational(2), nullptr, nullptr);
  // reset comes before both other steps, while stop and move stay unordered between themselves. A
  // mapping that chained the steps would fail the checks below.
  plan->add_precedence(s1, s2);
  plan->add_precedence(s1, s3);

  auto back = std::dynamic_pointer_cast<POTPlan>(flattener->map_back(plan));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  // Mapped steps are new objects, so s1 to s3 cannot be looked up in the result. Each action
  // occurs once, which makes its name a usable key.
  std::map<std::string, POTPlan::StepPtr> by_action;
  std::set<std::uint64_t> ids;
  for (const auto& s : back->get_steps()) {
    by_action[s->action->name()] = s;
    ids.insert(s->id);
  }
  // A set is compared because the order of the steps does not matter, just that the new plan
  // numbers them 1 to 3 without a repeat.
  EXPECT_EQ(ids, (std::set<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(by_action.at("stop")->instance, input_object("r1"));
  EXPECT_EQ(back->get_predecessors(by_action.at("stop")), POTPlan::StepSet{by_action.at("reset")});
  EXPECT_EQ(back->get_predecessors(by_action.at("move")), POTPlan::StepSet{by_action.at("reset")});
  EXPECT_TRUE(back->get_predecessors(by_action.at("reset")).empty());
}

TEST_F(FlattenerPlanTest, PlanMapsForwardAndBack) {
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  // On the structured side the robot is passed apart from the arguments, as the last value of the
  // step. reset below passes null there.
  plan->add_step(std::make_shared<TimeTriggeredStep>(
      rational(0), move, std::vector<Node*>{iref(instances[0])}, rational(2), nullptr, r1));
  plan->add_step(std::make_shared<TimeTriggeredStep>(
      rational(0), reset, std::vector<Node*>{iref(r2)}, rational(1), nullptr, nullptr));
  // The fractional time 3/2 must survive both mappings exactly, as it is used as a lookup key
  // afterwards.
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(integer(3), integer(2)), stop,
                                                     std::vector<Node*>{}, nullptr, r2));

  auto forward = flattener->map_forward(plan);
  const auto& first = forward->get_steps().at(rational(0));
  EXPECT_EQ(first[0]->action, flat_action("_Robot_move"));
  // The forward plan names the flattened problem's objects.
  EXPECT_EQ(first[0]->parameters, (std::vector<Node*>{flat_instance("r1"), flat_instance("l1")}));
  EXPECT_EQ(first[0]->instance, nullptr);
  EXPECT_EQ(first[1]->parameters, std::vector<Node*>{flat_instance("r2")});

  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(flattener->map_back(forward));
  ASSERT_TRUE(back);
  // The texts cover the plan as a whole; the checks after it add that stop is the original action
  // and not a copy of the same name.
  EXPECT_EQ(plan_text(*back), plan_text(*plan));
  EXPECT_EQ(back->get_steps().at(rational(integer(3), integer(2)))[0]->instance->name(), "r2");
  EXPECT_EQ(back->get_steps().at(rational(integer(3), integer(2)))[0]->action, stop);
}

TEST_F(FlattenerPlanTest, ActionMappingAndErrors) {
  // The result is a list of steps, here with one entry, whose instance is null because r1 has
  // moved into the arguments.
  auto mapped = flattener->map_forward(r1, move, {iref(instances[0])});
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(std::get<0>(mapped[0]), nullptr);
  EXPECT_EQ(std::get<1>(mapped[0]), flat_action("_Robot_move"));
  EXPECT_EQ(std::get<2>(mapped[0]), (std::vector<Node*>{flat_instance("r1"), flat_instance("l1")}));
  EXPECT_EQ(std::get<3>(mapped[0]), nullptr);

  // Feeding the forward arguments back gives the starting point again: [r1, l1] splits into the
  // instance r1 and the arguments [l1].
  auto [instance, action, args] =
      flattener->map_back(nullptr, flat_action("_Robot_move"), std::get<2>(mapped[0]));
  EXPECT_EQ(instance, input_object("r1"));
  EXPECT_EQ(action, move);
  EXPECT_EQ(args, std::vector<Node*>{iref(input_object("l1"))});

  // This action belongs to no problem, so the flattener has no entry for it.
  auto other = mf().make_action("other", {}, false, {}, {}, {});
  EXPECT_EQ(error_text([&] { flattener->map_forward(nullptr, other, {}); }),
            "InternalError: Found an action that is unknown to the flattener!");
  // The first argument must refer to an instance, as it becomes the step's instance. The constant
  // 1 does not, and the message names the flat action.
  EXPECT_EQ(error_text([&] {
              flattener->map_back(nullptr, flat_action("_Robot_move"),
                                  {integer_constant(1), flat_instance("l1")});
            }),
            "InternalError: Invalid object parameter for action _Robot_move");
  EXPECT_EQ(error_text([&] { flattener->map_back(std::shared_ptr<Plan>()); }),
            "InternalError: Unknown plan kind to be converted by flattener");
  // A post-condition must be a conjunction of its conjuncts.
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  // A single equality is refused even though its meaning is clear. It has to be wrapped in a
  // conjunction, while a null post-condition is accepted.
  plan->add_step(std::make_shared<TimeTriggeredStep>(
      rational(0), flat_action("reset"), std::vector<Node*>{flat_instance("r1")},
      ef().make_equals(fref(flat->get_fluents().at("busy")), ef().make_boolean_constant(true)),
      nullptr));
  EXPECT_EQ(error_text([&] { flattener->map_back(plan); }),
            "InternalError: A post-condition must be a conjunction: (busy == true)");
}

}  // namespace
}  // namespace ruvex::model
