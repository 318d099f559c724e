/*
 * Checks when the model factory returns an existing object and when it makes a new one. A request
 * equal to that of a living object must give the same pointer, and the tests vary one ingredient
 * at a time to show what counts as equal: names, types, parameter objects, value tables, flags,
 * metrics or orderings. The registries do not keep objects alive, so callers must hold what they
 * want to find again, and objects may even outlive the factory. Further tests cover name clashes,
 * the instance table that problems share, and the labels a problem collects.
 */
#include <algorithm>

#include "model_fixture.hpp"

namespace ruvex::model {
namespace {

using FactoryTest = ModelTest;

TEST_F(FactoryTest, UserTypesAreInternedWhileAlive) {
  auto robot = mf().make_user_type("robot");
  EXPECT_EQ(mf().make_user_type("robot"), robot);
  // The weak pointer watches the type without owning it. Once robot is reset the type must be
  // gone, which shows that the registry holds no owning reference.
  std::weak_ptr<UserTypeImpl> old = robot;
  robot.reset();
  EXPECT_TRUE(old.expired());
  // The new object is checked by name and by a repeated request, not by comparing its address with
  // the old one, because freed memory may be reused for it.
  auto again = mf().make_user_type("robot");
  EXPECT_EQ(again->name(), "robot");
  EXPECT_EQ(mf().make_user_type("robot"), again);
}

// The built-in object type is one shared object per factory, kept apart from the user types. A
// user type that happens to be called "object" is therefore a different one.
TEST_F(FactoryTest, ObjectTypeIsNotRegistered) {
  auto object = mf().make_object_type();
  EXPECT_EQ(mf().make_object_type(), object);
  EXPECT_NE(mf().make_user_type("object"), object);
}

TEST_F(FactoryTest, InstancesByNameAndType) {
  auto robot = mf().make_user_type("robot");
  auto place = mf().make_user_type("place");
  auto r1 = mf().make_instance("r1", robot);
  EXPECT_EQ(mf().make_instance("r1", robot), r1);
  // Name and type together identify an instance, so a second r1 of another type is a new object
  // and leaves the first unchanged.
  auto other = mf().make_instance("r1", place);
  EXPECT_NE(other, r1);
  EXPECT_EQ(other->type(), place);
}

TEST_F(FactoryTest, FluentsByParameterObjectsAndType) {
  auto robot = mf().make_user_type("robot");
  // Keeping p in a variable matters: passing the same parameter object again is what lets the
  // second request find f1.
  auto p = param("r", robot);
  auto f1 = bool_fluent("ready", {p});
  EXPECT_EQ(bool_fluent("ready", {p}), f1);
  // The owner of the parameter is the registered fluent.
  EXPECT_EQ(p->owner().lock().get(), static_cast<ParametricObject*>(f1.get()));
  // A separately made parameter of the same name and type is another object.
  auto f2 = bool_fluent("ready", {param("r", robot)});
  EXPECT_NE(f2, f1);
  // Making f2 with its own parameter must not move p to another owner.
  EXPECT_EQ(p->owner().lock().get(), static_cast<ParametricObject*>(f1.get()));
  // Another value type or another path gives another fluent.
  EXPECT_NE(fluent("ready", mf().make_integer_type(), {p}), f1);
  EXPECT_NE(mf().make_fluent("ready", mf().make_boolean_type(), {"robot"}, {p}), f1);
  // Equal fluents hash alike even when unequal by parameter objects.
  EXPECT_EQ(FluentHash()(f1.get()), FluentHash()(f2.get()));
  // Equality compares parameters by identity, while the hash gives the same result for both
  // fluents. That is allowed: equal fluents must hash alike, but fluents that hash alike need not
  // be equal.
  EXPECT_FALSE(FluentEquality()(f1.get(), f2.get()));
}

TEST_F(FactoryTest, DuplicateParameterNamesAreRefused) {
  auto t = mf().make_boolean_type();
  EXPECT_EQ(error_text([&] {
              bool_fluent("f", {param("x", t), param("x", t)});
            }),
            "RedefinitionError: Parameter 'x' already defined for this fluent");
  EXPECT_EQ(error_text([&] {
              mf().make_constant("c", t, {}, {param("x", t), param("x", t)}, {});
            }),
            "RedefinitionError: Parameter 'x' already defined for this constant");
  EXPECT_EQ(error_text([&] {
              mf().make_action("a", {}, false, {param("x", t), param("x", t)}, {}, {});
            }),
            "RedefinitionError: Parameter 'x' already defined for this action");
}

TEST_F(FactoryTest, ConstantsCompareTheirValueTables) {
  auto t = mf().make_integer_type();
  // Each table is a separate shared object, yet a second table holding the same 5 finds the same
  // constant. Tables are thus compared by content, and having no table at all differs from having
  // one.
  ModelFactory::ValueTables five{{"", std::make_shared<FunctionValueImpl>(integer_constant(5))}};
  ModelFactory::ValueTables six{{"", std::make_shared<FunctionValueImpl>(integer_constant(6))}};
  auto c5 = mf().make_constant("c", t, {}, {}, five);
  EXPECT_EQ(mf().make_constant("c", t, {}, {},
                               {{"", std::make_shared<FunctionValueImpl>(integer_constant(5))}}),
            c5);
  EXPECT_NE(mf().make_constant("c", t, {}, {}, six), c5);
  EXPECT_NE(mf().make_constant("c", t, {}, {}, {}), c5);
}

TEST_F(FactoryTest, ActionsKeepProcessFlagAndSimulatedEffectsApart) {
  auto f = bool_fluent("on");
  Node* effect = at_end(ef().make_assign(ref(f), ef().make_boolean_constant(true)));
  auto action = mf().make_action("go", {}, false, {}, {effect}, {});
  EXPECT_EQ(mf().make_action("go", {}, false, {}, {effect}, {}), action);
  // The process flag is part of what identifies an action: the same name and the same effect with
  // the flag set give a second object.
  auto process = mf().make_action("go", {}, true, {}, {effect}, {});
  EXPECT_NE(process, action);
  EXPECT_TRUE(process->is_process());
  EXPECT_FALSE(action->is_process());
  auto sim = std::make_shared<SimulatedEffectImpl>(ef().make_point_interval(ef().make_end_anchor()),
                                                   std::vector<Node*>{ref(f)},
                                                   SimulatedEffectImpl::Function());
  auto simulated = mf().make_action("go", {}, false, {}, {effect}, {sim});
  EXPECT_NE(simulated, action);
  ASSERT_EQ(simulated->simulated_effects().size(), 1u);
  // Passing the same simulated effect object again finds the action made with it.
  EXPECT_EQ(mf().make_action("go", {}, false, {}, {effect}, {sim}), simulated);
  // Other expressions give another action.
  EXPECT_NE(mf().make_action("go", {}, false, {}, {}, {}), action);
}

TEST_F(FactoryTest, ProblemsKeepMetricsAndOrderingsApart) {
  auto f = bool_fluent("on");
  Node* goal = at_end(ref(f));
  auto makespan = std::make_shared<MinimizeMakespan>();
  auto plain = mf().make_problem_instance({}, {f}, {}, {}, {}, {goal}, {}, {});
  EXPECT_EQ(mf().make_problem_instance({}, {f}, {}, {}, {}, {goal}, {}, {}), plain);
  auto with_metric = mf().make_problem_instance({}, {f}, {}, {}, {}, {goal}, {}, {makespan});
  EXPECT_NE(with_metric, plain);
  ASSERT_EQ(with_metric->get_metrics().size(), 1u);
  // Equal metric contents are the same request.
  EXPECT_EQ(mf().make_problem_instance({}, {f}, {}, {}, {}, {goal}, {},
                                       {std::make_shared<MinimizeMakespan>()}),
            with_metric);
  auto minimise = std::make_shared<MinimizeExpressionOnFinalValue>(ref(f));
  auto maximise = std::make_shared<MaximizeExpressionOnFinalValue>(ref(f));
  // Both metrics hold the same expression and differ in kind alone, which is enough to keep the
  // two problems apart.
  auto p_min = mf().make_problem_instance({}, {f}, {}, {}, {}, {goal}, {}, {minimise});
  auto p_max = mf().make_problem_instance({}, {f}, {}, {}, {}, {goal}, {}, {maximise});
  EXPECT_NE(p_min, p_max);
  Node* a = ef().make_label_reference("a");
  Node* b = ef().make_label_reference("b");
  // An ordering is a directed pair. The same pair finds the problem again, while {b, a} makes
  // another one.
  auto ordered = mf().make_problem_instance({}, {f}, {}, {}, {}, {goal}, {{a, b}}, {});
  EXPECT_NE(ordered, plain);
  EXPECT_EQ(mf().make_problem_instance({}, {f}, {}, {}, {}, {goal}, {{a, b}}, {}), ordered);
  EXPECT_NE(mf().make_problem_instance({}, {f}, {}, {}, {}, {goal}, {{b, a}}, {}), ordered);
  // Costs of different actions make different problems.
  auto go = mf().make_action("go", {}, false, {}, {}, {});
  // The two cost maps have the same action as key and differ just in the cost, 1 against 2, so the
  // map's values must take part in the comparison.
  auto cost1 =
      std::make_shared<MinimizeActionCost>(MinimizeActionCost::CostMap{{go, integer_constant(1)}});
  auto cost2 =
      std::make_shared<MinimizeActionCost>(MinimizeActionCost::CostMap{{go, integer_constant(2)}});
  auto p1 = mf().make_problem_instance({go}, {f}, {}, {}, {}, {goal}, {}, {cost1});
  EXPECT_NE(mf().make_problem_instance({go}, {f}, {}, {}, {}, {goal}, {}, {cost2}), p1);
}

TEST_F(FactoryTest, ProblemAssembly) {
  auto robot = mf().make_user_type("robot");
  auto r1 = mf().make_instance("r1", robot);
  auto problem = mf().make_problem_instance({}, {}, {}, {r1}, {robot}, {}, {}, {});
  // The caller passes no set types. The problem derives one from the user type robot, and it is
  // the same interned object that the factory returns for a direct request.
  ASSERT_EQ(problem->get_set_types().size(), 1u);
  EXPECT_EQ(problem->get_set_types().begin()->second, mf().make_set_type(robot));
  EXPECT_TRUE(problem->has_instance("r1"));
  // The first clash in filling order is reported and nothing is registered.
  auto a1 = mf().make_action("go", {}, false, {}, {}, {});
  // The process flag differs, so a2 is a second action rather than a1 again. The two can exist
  // side by side and clash when one problem takes both under the name "go".
  auto a2 = mf().make_action("go", {}, true, {}, {}, {});
  EXPECT_EQ(error_text([&] {
              mf().make_problem_instance({a1, a2}, {}, {}, {}, {}, {}, {}, {});
            }),
            "RedefinitionError: Name 'go' already defined in this scope");
}

TEST_F(FactoryTest, ProblemsFromTheSameInstancesShareOneTable) {
  auto robot = mf().make_user_type("robot");
  auto r1 = mf().make_instance("r1", robot);
  auto r2 = mf().make_instance("r2", robot);
  auto problem = mf().make_problem_instance({}, {}, {}, {r1, r2}, {robot}, {}, {}, {});
  // Lists the names in the order the table is walked, so the comparisons below check order as well
  // as content.
  auto names = [](const ProblemInstanceImpl& p) {
    std::vector<std::string> out;
    for (const auto& [name, instance] : p.get_instances()) out.push_back(name);
    return out;
  };
  // Parts of the problem with a new fluent: the same table.
  ProblemParts parts = ProblemParts::of(*problem);
  parts.fluents.push_back(bool_fluent("ready"));
  auto same = mf().make_problem_instance(parts);
  EXPECT_EQ(same->instance_table(), problem->instance_table());
  EXPECT_EQ(names(*same), (std::vector<std::string>{"r1", "r2"}));
  // Names are still checked against the other objects, as one by one.
  ProblemParts clash = ProblemParts::of(*problem);
  // The new fluent takes the name of an instance in the shared table. Sharing must not skip the
  // name check, so the clash is reported all the same.
  clash.fluents.push_back(bool_fluent("r2"));
  EXPECT_EQ(error_text([&] { mf().make_problem_instance(clash); }),
            "RedefinitionError: Instance 'r2' already defined");
  // Changed instance lists build a table of their own.
  for (auto instances :
       {std::vector<std::shared_ptr<InstanceImpl>>{r1},
        std::vector<std::shared_ptr<InstanceImpl>>{r2, r1},
        std::vector<std::shared_ptr<InstanceImpl>>{r1, mf().make_instance("r3", robot)}}) {
    // The three lists are a shorter one, the same instances in reverse, and one of equal length
    // with another member. The reversed list shows that the same set is not enough: the order must
    // match too for the table to be shared.
    ProblemParts changed = ProblemParts::of(*problem);
    changed.instances = instances;
    changed.fluents.push_back(bool_fluent("other"));
    auto made = mf().make_problem_instance(changed);
    EXPECT_NE(made->instance_table(), problem->instance_table());
    std::vector<std::string> expected;
    for (const auto& i : instances) expected.push_back(i->name());
    // The table yields its instances by name whatever order they were given in, so the expected
    // names are sorted first.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(*made), expected);
  }
  // Adding to a problem that shares its table leaves the other one alone.
  same->add_instance(mf().make_instance("r0", robot));
  EXPECT_EQ(names(*same), (std::vector<std::string>{"r0", "r1", "r2"}));
  EXPECT_EQ(names(*problem), (std::vector<std::string>{"r1", "r2"}));
  EXPECT_FALSE(problem->has_instance("r0"));
}

TEST_F(FactoryTest, LabelsComeFromContainmentTimings) {
  auto f = bool_fluent("on");
  Node* interval = ef().make_closed_interval(ef().make_start_anchor(), ef().make_end_anchor());
  // The label sits in the timing of the expression, which is where labels are collected from. The
  // label l2 below is in the body instead and must not be found.
  Node* labelled =
      ef().make_temporal_expression(ef().make_contains(interval, nullptr, "l1"), ref(f));
  Node* unlabelled = ef().make_temporal_expression(ef().make_contains(interval), ref(f));
  Node* body = ef().make_temporal_expression(interval, ef().make_contains(interval, nullptr, "l2"));
  auto problem =
      mf().make_problem_instance({}, {f}, {}, {}, {}, {labelled, unlabelled, body}, {}, {});
  ASSERT_EQ(problem->get_labels().size(), 1u);
  // A label leads to the whole temporal expression, not to the timing that carries it.
  EXPECT_EQ(problem->get_labels().at("l1"), labelled);
  EXPECT_EQ(problem->get_expressions().size(), 3u);
}

TEST_F(FactoryTest, ObjectsOutlivingTheirFactorySkipRemoval) {
  auto robot = mf().make_user_type("robot");
  auto f = bool_fluent("ready", {param("r", robot)});
  auto problem = mf().make_problem_instance({}, {f}, {}, {}, {robot}, {}, {}, {});
  // The weak pointer proves that resetting the environment destroys the factory, with nothing else
  // keeping it alive. Without that check the resets below could pass while the factory still
  // existed.
  std::weak_ptr<ModelFactory> factory = env_->model_factory;
  env_.reset();
  EXPECT_TRUE(factory.expired());
  // From here on the destructors run with no factory to remove their entries from. There is
  // nothing to compare: the test passes if the resets do not touch the destroyed registry.
  problem.reset();
  f.reset();
  robot.reset();
}

TEST_F(FactoryTest, ManyObjectsAreTornDownIndependently) {
  // Interleaved creation and destruction keep the registries consistent.
  std::vector<std::shared_ptr<FluentImpl>> fluents;
  for (int i = 0; i < 1000; ++i) fluents.push_back(bool_fluent(numbered("f", i)));
  // Every second fluent is dropped, which leaves gaps among the registered ones. The odd ones must
  // still be found under their names, and f0, dropped here, can be made and interned anew.
  for (int i = 0; i < 1000; i += 2) fluents[i].reset();
  for (int i = 1; i < 1000; i += 2) EXPECT_EQ(bool_fluent(numbered("f", i)), fluents[i]);
  auto fresh = bool_fluent("f0");
  EXPECT_EQ(fresh->name(), "f0");
  EXPECT_EQ(bool_fluent("f0"), fresh);
}

}  // namespace
}  // namespace ruvex::model
