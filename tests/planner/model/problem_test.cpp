/*
 * Checks what a problem instance answers about its parts: the instances under a type, the ground
 * references of its fluents, and whether continuous change, universal conditions or contains occur
 * in it. Typical tests make types, fluents, instances and actions, hand them to
 * make_problem_instance and query the result; others add parts to an instance constructed
 * directly, or look at types, domains and instances by themselves. Nodes are compared by pointer,
 * which works because the expression factory returns the same node for equal expressions.
 */
#include "model_fixture.hpp"

namespace ruvex::model {
namespace {

using ProblemTest = ModelTest;

// Copies the keys in the map's own order, so a comparison with the result checks the order of the
// walk as well as the content.
std::vector<std::string> names(const ProblemInstanceImpl::InstanceMap& map) {
  std::vector<std::string> result;
  for (const auto& [name, instance] : map) result.push_back(name);
  return result;
}

// C derives from B and B from A, so a query for A collects the instances of all three while a
// query for C finds c1 alone. The instances are passed as c1, a1, b1 and come back sorted by name.
TEST_F(ProblemTest, InstancesFollowBaseTypesUpward) {
  auto a = mf().make_user_type("A");
  auto b = mf().make_user_type("B");
  auto c = mf().make_user_type("C");
  b->add_base_type(a);
  c->add_base_type(b);
  auto problem = mf().make_problem_instance(
      {}, {}, {},
      {mf().make_instance("c1", c), mf().make_instance("a1", a), mf().make_instance("b1", b)},
      {a, b, c}, {}, {}, {});
  EXPECT_EQ(names(problem->instances(a)), (std::vector<std::string>{"a1", "b1", "c1"}));
  EXPECT_EQ(names(problem->instances(c)), (std::vector<std::string>{"c1"}));
  // A type without instances of its own, such as the Boolean type, gives an empty map and not an
  // error.
  EXPECT_TRUE(problem->instances(mf().make_boolean_type()).empty());
  // The addresses are compared, not the contents: asking again for the same type must return the
  // same map object, so a reference from the earlier call still refers to the current answer.
  const auto& first = problem->instances(b);
  EXPECT_EQ(&problem->instances(b), &first);
}

// The chain is robot, vehicle, object. The second argument selects between direct bases and the
// whole chain, so object is a base of robot just when it is true. Without a cycle, a type does not
// count as derived from itself.
TEST_F(ProblemTest, DerivationIsTransitiveOnlyWhenAsked) {
  auto object = mf().make_object_type();
  auto vehicle = mf().make_user_type("vehicle");
  auto robot = mf().make_user_type("robot");
  vehicle->add_base_type(object);
  robot->add_base_type(vehicle);
  // Adding a base that is already there changes nothing, as the size of one shows.
  robot->add_base_type(vehicle);
  EXPECT_EQ(robot->base_types().size(), 1u);
  EXPECT_TRUE(vehicle->is_derived_from(object, false));
  EXPECT_FALSE(robot->is_derived_from(object, false));
  EXPECT_TRUE(robot->is_derived_from(object, true));
  EXPECT_FALSE(robot->is_derived_from(robot, true));
  // A cycle among base types still terminates.
  vehicle->add_base_type(robot);
  // The search now meets robot again by way of vehicle. It has to remember or otherwise bound what
  // it visits, since the wanted type is never found to end it.
  EXPECT_FALSE(robot->is_derived_from(mf().make_user_type("other"), true));
  // The type to be replaced is not among the bases of robot, so the call has no effect and object
  // is not added either.
  robot->resolve_base_type(mf().make_user_type("absent"), object);
  EXPECT_EQ(robot->base_types().size(), 1u);
  // Here vehicle is a base and object takes its place. The direct query for object, false earlier
  // in this test, therefore becomes true.
  robot->resolve_base_type(vehicle, object);
  EXPECT_TRUE(robot->is_derived_from(object, false));
  vehicle->resolve_base_type(robot, object);  // break the cycle so both can be freed
}

// Base types may form a cycle (a type its own base, directly or through
// others). While its types live every base is reported and followed; once the
// last outside reference goes, the types of the cycle are freed.
TEST_F(ProblemTest, TypesOfABaseCycleAreFreedWithTheirLastReference) {
  // Weak pointers declared outside the block can observe the types after the block's owning
  // handles are gone, without keeping them alive.
  std::weak_ptr<UserTypeImpl> gone_self, gone_a, gone_b, gone_c;
  {
    auto self = mf().make_user_type("self");
    // The smallest cycle: the type is its own direct base, so even the query that does not follow
    // the chain answers true.
    self->add_base_type(self);
    EXPECT_EQ(self->base_types().size(), 1u);
    EXPECT_TRUE(self->is_derived_from(self, false));
    gone_self = self;

    auto a = mf().make_user_type("A");
    auto b = mf().make_user_type("B");
    auto c = mf().make_user_type("C");
    a->add_base_type(b);
    b->add_base_type(c);
    c->add_base_type(a);
    // The edge that closes the cycle is added twice on purpose. It must be recognised as a repeat
    // in the same way as an ordinary base, so the count stays at one for each type.
    c->add_base_type(a);
    for (const auto& t : {a, b, c}) {
      EXPECT_EQ(t->base_types().size(), 1u) << t->name();
      // The path from each type leads through the other two and back to itself, so all three are
      // derived from themselves.
      EXPECT_TRUE(t->is_derived_from(t, true)) << t->name();
    }
    EXPECT_EQ((*c->base_types().begin()).get(), a.get());
    // A placeholder resolved into a cycle closes it the same way.
    auto placeholder = mf().make_unresolved_type("D");
    auto d = mf().make_user_type("D");
    d->add_base_type(placeholder);
    // The placeholder is exchanged for the type that holds it, which creates a self-cycle through
    // resolution and not through add_base_type.
    d->resolve_base_type(placeholder, d);
    EXPECT_TRUE(d->is_derived_from(d, false));
    gone_a = a;
    gone_b = b;
    gone_c = c;
  }
  // The handles went with the block, and the base edges of a cycle must not count as owners. If
  // each type owned its base, the members of the cycle would hold one another and these pointers
  // would not expire.
  EXPECT_TRUE(gone_self.expired());
  EXPECT_TRUE(gone_a.expired());
  EXPECT_TRUE(gone_b.expired());
  EXPECT_TRUE(gone_c.expired());
}

// f takes a Boolean and an integer from 1 to 2, which makes 2 times 2 references, and g without
// parameters adds one, five in all. Position i picks the Boolean with i mod 2 and the integer with
// i / 2, where true comes before false: position 1 is (false, 1) and position 2 is (true, 1 + 1).
TEST_F(ProblemTest, GroundFluentsInMixedRadixOrder) {
  auto pb = param("b", mf().make_boolean_type());
  auto pn = param("n", mf().make_integer_type(integer(1), integer(2)));
  auto f = bool_fluent("f", {pb, pn});
  auto g = fluent("g", mf().make_integer_type());
  auto problem = mf().make_problem_instance({}, {f, g}, {}, {}, {}, {}, {}, {});
  std::uint64_t before = 0;
  {
    // Nodes made by the enumeration are numbered in its order.
    before = ef().make_boolean_constant(false)->id;
  }
  auto all = problem->all_ground_fluents(false);
  EXPECT_EQ(all.size(), 5u);
  auto& e = ef();
  Node* t = e.make_boolean_constant(true);
  Node* fa = e.make_boolean_constant(false);
  Node* one = integer_constant(1);
  Node* two = integer_constant(2);
  // ref does not make new nodes here: it looks up those created by the enumeration above. Their
  // ids thus tell in which order the enumeration made them.
  std::vector<Node*> expected{ref(f, {t, one}), ref(f, {fa, one}), ref(f, {t, two}),
                              ref(f, {fa, two})};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(expected[i - 1]->id, expected[i]->id);
    }
    EXPECT_GT(expected[i]->id, before);
  }
  // By fluent name, then tuple (the first argument varying fastest).
  auto only_boolean = problem->all_ground_fluents(true);
  EXPECT_EQ(only_boolean, expected);
  // The integer fluent g is absent from the Boolean-only result. In the full result it follows the
  // references of f because fluents are taken by name.
  expected.push_back(ref(g));
  EXPECT_EQ(all, expected);
}

// For grounding, a parameter of type A takes the instances declared with A itself. b1 belongs to
// the derived type B and is left out, unlike in a query for the instances of A. h contributes
// nothing, since its parameter type has no instances. a2 is passed before a1, but the result goes
// by name.
TEST_F(ProblemTest, GroundFluentsOverExactTypesOnly) {
  auto a = mf().make_user_type("A");
  auto b = mf().make_user_type("B");
  b->add_base_type(a);
  auto empty = mf().make_user_type("E");
  auto f = bool_fluent("at", {param("x", a)});
  auto h = bool_fluent("h", {param("y", empty)});
  auto a2 = mf().make_instance("a2", a);
  auto a1 = mf().make_instance("a1", a);
  auto problem = mf().make_problem_instance({}, {f, h}, {}, {a2, mf().make_instance("b1", b), a1},
                                            {a, b, empty}, {}, {}, {});
  auto all = problem->all_ground_fluents(false);
  auto& e = ef();
  EXPECT_EQ(all.size(), 2u);
  Node* first = ref(f, {e.make_instance_reference(a1)});
  Node* second = ref(f, {e.make_instance_reference(a2)});
  EXPECT_EQ(all, (std::vector<Node*>{first, second}));
  EXPECT_LT(first->id, second->id);
}

TEST_F(ProblemTest, GroundFluentErrors) {
  // An integer type without bounds has no finite set of values, so the fluent cannot be
  // enumerated.
  auto unbounded = bool_fluent("u", {param("n", mf().make_integer_type())});
  auto p1 = mf().make_problem_instance({}, {unbounded}, {}, {}, {}, {}, {}, {});
  EXPECT_EQ(error_text([&] { p1->all_ground_fluents(false); }),
            "InvalidParameterError: The problem instance contains a non-groundable fluent.");

  auto robot = mf().make_user_type("robot");
  // A constant inside a user type leaves the problem flat, whereas a fluent inside one, added to
  // the nested type below, does not. Enumeration refuses the second problem before it looks for
  // any ground fluent.
  robot->add_constant(mf().make_constant("speed", mf().make_integer_type(), {}, {}, {}));
  auto flat = mf().make_problem_instance({}, {}, {}, {}, {robot}, {}, {}, {});
  EXPECT_TRUE(flat->is_flat());
  auto nested = mf().make_user_type("nested");
  nested->add_fluent(bool_fluent("ready"));
  auto not_flat = mf().make_problem_instance({}, {}, {}, {}, {nested}, {}, {}, {});
  EXPECT_FALSE(not_flat->is_flat());
  EXPECT_EQ(error_text([&] { not_flat->all_ground_fluents(false); }),
            "InvalidParameterError: The problem instance is not flat!");

  // A problem no shared reference owns enumerates fluents without parameters only.
  ProblemInstanceImpl loose(*env_);
  loose.add_fluent(bool_fluent("p"));
  EXPECT_EQ(loose.all_ground_fluents(false).size(), 1u);
  loose.add_fluent(bool_fluent("q", {param("b", mf().make_boolean_type())}));
  // std::bad_weak_ptr is what shared_from_this throws for an object that no shared_ptr owns, and
  // this one lives on the stack. The fluent p passed because it has no parameter to enumerate; q
  // has one.
  EXPECT_THROW(loose.all_ground_fluents(false), std::bad_weak_ptr);
}

// domain_size counts the values of a parameter's type, and domain_item maps an index to a
// constant. True has index 0 and false index 1. For the range from -1 to 3 the size is 3 - (-1) +
// 1 = 5, and index 4 gives -1 + 4 = 3.
TEST_F(ProblemTest, DomainOfFiniteTypes) {
  // The Boolean and number types take their values from the type alone, so an empty instance map
  // is enough for them.
  InstancesByName none;
  auto boolean = param("b", mf().make_boolean_type());
  EXPECT_EQ(domain_size(none, boolean), 2u);
  EXPECT_EQ(domain_item(env_->expression_factory, none, boolean->type(), 0), ef().make_boolean_constant(true));
  EXPECT_EQ(domain_item(env_->expression_factory, none, boolean->type(), 1), ef().make_boolean_constant(false));
  auto range = param("n", mf().make_integer_type(integer(-1), integer(3)));
  EXPECT_EQ(domain_size(none, range), 5u);
  EXPECT_EQ(domain_item(env_->expression_factory, none, range->type(), 4), integer_constant(3));
  auto point =
      mf().make_rational_type(rational(integer(1), integer(2)), rational(integer(1), integer(2)));
  EXPECT_EQ(domain_size(none, param("r", point)), 1u);
  // A rational type with equal bounds has one value, and it is returned even for index 7: the
  // index is not checked for such a type, unlike for a user type below.
  EXPECT_EQ(domain_item(env_->expression_factory, none, point, 7),
            ef().make_rational_constant(rational(integer(1), integer(2))));
  auto robot = mf().make_user_type("robot");
  InstancesByName one{{"r1", mf().make_instance("r1", robot)}};
  // With one instance, index 0 is the last valid one, so index 1 is refused.
  EXPECT_EQ(error_text([&] { domain_item(env_->expression_factory, one, robot, 1); }),
            "InternalError: Required element is out-of-bounds!");
  std::shared_ptr<TypeBase> string_type = std::make_shared<StringTypeBase>();
  auto strings = param("s", string_type);
  EXPECT_EQ(error_text([&] { domain_size(none, strings); }),
            "InternalError: Found an undefined finite-domain type");
}

// Continuous change is found in whichever action holds it, also when the
// actions share their other subexpressions (as a ground problem's do), and in
// none of them when no action holds it.
TEST_F(ProblemTest, ContinuousChangeAmongActionsSharingSubexpressions) {
  auto& e = ef();
  auto f = bool_fluent("f");
  auto g = bool_fluent("g");
  Node* interval = e.make_closed_interval(e.make_start_anchor(), e.make_end_anchor());
  // The product 2 * 3 occurs in both effects. The plain one increases by that constant amount,
  // while the timed one multiplies it by the time anchor, which is what makes the change
  // continuous.
  Node* shared = e.make_times(integer_constant(2), integer_constant(3));
  Node* plain = e.make_temporal_expression(interval, e.make_increase(ref(g), shared));
  Node* timed = e.make_temporal_expression(
      interval, e.make_increase(ref(g), e.make_times(shared, e.make_time_anchor())));
  auto act = [&](const char* name, std::vector<Node*> body) {
    return mf().make_action(name, {}, false, {}, std::move(body), {});
  };
  // In the first case the timed effect sits in the second action, after its neighbours have
  // already been seen in the first, so having met shared nodes before must not end the search. The
  // second case finds it in the first action, and the third has none.
  const struct {
    std::vector<std::vector<Node*>> bodies;
    bool expected;
  } cases[] = {
      {{{ref(f), plain}, {ref(f), plain, timed}, {plain}}, true},
      {{{ref(f), plain, timed}, {ref(f), plain}, {plain}}, true},
      {{{ref(f), plain}, {plain}, {ref(f)}}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::shared_ptr<ActionImpl>> actions;
    // One name for each body of a case, so a case can have at most three bodies unless this list
    // grows too.
    const char* names[] = {"a", "b", "c"};
    for (std::size_t i = 0; i < c.bodies.size(); ++i) actions.push_back(act(names[i], c.bodies[i]));
    auto problem = mf().make_problem_instance(actions, {f, g}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(problem->has_continuous_change(), c.expected);
  }
}

// A universal condition is found in the problem's own expressions or in any
// action, also when the actions share subexpressions (the one walker's memo
// answers a shared node from its first visit), and nowhere when none holds it.
TEST_F(ProblemTest, ForallAmongActionsSharingSubexpressions) {
  auto& e = ef();
  auto f = bool_fluent("f");
  auto robot = mf().make_user_type("robot");
  // This conjunction occurs on its own, beside the universal condition and beneath it. A
  // remembered answer of "no" for it must not be carried over to the larger expressions that
  // contain it.
  Node* shared = e.make_and({ref(f), e.make_not(ref(f))});
  Node* every = e.make_forall({param("r", robot)}, {shared});
  Node* inside = e.make_or({shared, every});
  // Wider than a plain scan looks at: the walker decides.
  std::vector<Node*> terms;
  for (int k = 0; k < 1100; ++k) terms.push_back(integer_constant(k));
  // The sum alone has 1100 operands, and the equality around it holds no universal condition. It
  // serves both as a large neighbour of one and as a large expression without one.
  Node* wide = e.make_equals(integer_constant(0), e.make_plus(terms));
  auto act = [&](const char* name, std::vector<Node*> body) {
    return mf().make_action(name, {}, false, {}, std::move(body), {});
  };
  // The rows place the condition in the first action, in the last one, nowhere, in the goals
  // alone, and beside the wide expression. The last row uses the wide expression in actions and
  // goals without a condition, so size by itself must not lead to a positive answer.
  const struct {
    std::vector<std::vector<Node*>> bodies;
    std::vector<Node*> goals;
    bool expected;
  } cases[] = {
      {{{shared, inside}, {shared}, {ref(f)}}, {}, true},
      {{{shared}, {ref(f), shared}, {shared, inside}}, {}, true},
      {{{shared}, {shared}, {ref(f)}}, {shared}, false},
      {{{shared}, {ref(f)}, {}}, {inside}, true},
      {{{shared}, {e.make_or(every, wide)}, {}}, {}, true},
      {{{wide}, {shared, wide}, {}}, {wide}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::shared_ptr<ActionImpl>> actions;
    const char* names[] = {"a", "b", "c"};
    for (std::size_t i = 0; i < c.bodies.size(); ++i) actions.push_back(act(names[i], c.bodies[i]));
    auto problem = mf().make_problem_instance(actions, {f}, {}, {}, {robot}, c.goals, {}, {});
    EXPECT_EQ(problem->has_forall(), c.expected);
    // None of these expressions has a time anchor, so the two queries must stay independent even
    // where a universal condition is found.
    EXPECT_FALSE(problem->has_continuous_change());
  }
}

// Small and large expressions alike: continuous change is a time anchor
// anywhere in them, except among the arguments of an unresolved symbol.
TEST_F(ProblemTest, ContinuousChangeInSmallAndLargeExpressions) {
  auto& e = ef();
  auto g = bool_fluent("g");
  std::vector<std::shared_ptr<FluentImpl>> fluents{g};
  std::vector<Node*> literals;
  // The 80 literals make the conjunctions large, while the small cases use one or two of them
  // directly.
  for (int i = 0; i < 80; ++i) {
    fluents.push_back(bool_fluent("f" + std::to_string(i)));
    literals.push_back(ref(fluents.back()));
  }
  Node* interval = e.make_closed_interval(e.make_start_anchor(), e.make_end_anchor());
  Node* timed = e.make_temporal_expression(
      interval, e.make_increase(ref(g), e.make_times(integer_constant(2), e.make_time_anchor())));
  // The anchor is present in the tree but sits among the arguments of an unresolved symbol, where
  // it does not count.
  Node* hidden = e.make_unresolved_symbol("u", {e.make_time_anchor()});
  // Puts the given nodes at both ends of the 80 literals, 82 operands in all. The anchor can thus
  // be the first thing a search meets or the last.
  auto conjunction = [&](Node* first, Node* last) {
    std::vector<Node*> operands{first};
    operands.insert(operands.end(), literals.begin(), literals.end());
    operands.push_back(last);
    return e.make_and(operands);
  };
  Node* large = e.make_and(literals);
  // The last row matters for the order of the search: skipping the arguments of the unresolved
  // symbols must not stop it before it reaches the timed effect that follows.
  const struct {
    const char* what;
    std::vector<Node*> action, problem;
    bool expected;
  } cases[] = {
      {"small timed action", {literals[0], timed}, {}, true},
      {"small plain", {literals[0]}, {literals[1]}, false},
      {"large plain", {large}, {large}, false},
      {"large, anchor first", {conjunction(timed, literals[0])}, {}, true},
      {"large, anchor last", {literals[0]}, {conjunction(literals[1], timed)}, true},
      {"small unresolved", {hidden}, {e.make_not(hidden)}, false},
      {"large unresolved", {conjunction(hidden, hidden)}, {large}, false},
      {"large unresolved, then timed", {conjunction(hidden, hidden), timed}, {}, true},
  };
  for (const auto& c : cases) {
    auto action = mf().make_action("a", {}, false, {}, c.action, {});
    auto problem = mf().make_problem_instance({action}, fluents, {}, {}, {}, c.problem, {}, {});
    EXPECT_EQ(problem->has_continuous_change(), c.expected) << c.what;
  }
}

// The two queries differ in reach. Both conditions sit in an action of the user type robot, where
// has_forall finds its condition but has_contains does not. Once the same temporal expression is
// one of the problem's own, has_contains answers true.
TEST_F(ProblemTest, ContainmentQueries) {
  auto& e = ef();
  auto f = bool_fluent("f");
  Node* interval = e.make_closed_interval(e.make_start_anchor(), e.make_end_anchor());
  Node* contained = e.make_temporal_expression(e.make_contains(interval), ref(f));
  auto robot = mf().make_user_type("robot");
  robot->add_action(mf().make_action(
      "act", {}, false, {}, {contained, e.make_forall({param("r", robot)}, {ref(f)})}, {}));
  auto problem = mf().make_problem_instance({}, {f}, {}, {}, {robot}, {ref(f)}, {}, {});
  EXPECT_FALSE(problem->has_contains());
  EXPECT_TRUE(problem->has_forall());
  EXPECT_FALSE(problem->has_continuous_change());
  auto top = mf().make_problem_instance({}, {f}, {}, {}, {}, {contained}, {}, {});
  EXPECT_TRUE(top->has_contains());
  EXPECT_FALSE(top->has_forall());
}

// The first cost creates the metric and later ones join it. A second cost for the same action is
// dropped, so go keeps 1 and not 2. go_too has the same name but differs in a flag, which makes it
// a separate key, and the map ends with two entries.
TEST_F(ProblemTest, ActionCostsGoToOneMetric) {
  auto problem = std::make_shared<ProblemInstanceImpl>(*env_);
  auto go = mf().make_action("go", {}, false, {}, {}, {});
  auto go_too = mf().make_action("go", {}, true, {}, {}, {});
  problem->add_action_cost(go, integer_constant(1));
  problem->add_action_cost(go, integer_constant(2));
  problem->add_action_cost(go_too, integer_constant(3));
  ASSERT_EQ(problem->get_metrics().size(), 1u);
  // The downcast relies on the preceding assertion: the sole metric is the one that
  // add_action_cost made.
  const auto& costs = static_cast<const MinimizeActionCost&>(*problem->get_metrics()[0]).costs();
  EXPECT_EQ(costs.size(), 2u);
  EXPECT_EQ(costs.at(go), integer_constant(1));
  problem->add_labels_ordering(integer_constant(1), integer_constant(2));
  // Repeating an ordering pair has no effect, so one entry is left.
  problem->add_labels_ordering(integer_constant(1), integer_constant(2));
  EXPECT_EQ(problem->get_labels_orderings().size(), 1u);
}

// Equal parts lead to the same problem object, so the pointers are equal. One more instance is
// enough to get a different object.
TEST_F(ProblemTest, RegistryIgnoresLabelsButSeesInstances) {
  auto robot = mf().make_user_type("robot");
  auto r1 = mf().make_instance("r1", robot);
  auto p = mf().make_problem_instance({}, {}, {}, {r1}, {robot}, {}, {}, {});
  EXPECT_EQ(mf().make_problem_instance({}, {}, {}, {r1}, {robot}, {}, {}, {}), p);
  EXPECT_NE(mf().make_problem_instance({}, {}, {}, {r1, mf().make_instance("r2", robot)}, {robot},
                                       {}, {}, {}),
            p);
}

}  // namespace
}  // namespace ruvex::model

namespace ruvex::model {
namespace {

TEST_F(ProblemTest, InstanceEqualityByNameAndType) {
  auto t1 = mf().make_user_type("t1");
  auto t2 = mf().make_user_type("t2");
  // Constructed directly and not through make_instance, so a and b are separate objects and their
  // equality has to come from comparing name and type.
  InstanceImpl a(mf(), "r1", t1);
  InstanceImpl b(mf(), "r1", t1);
  InstanceImpl c(mf(), "r1", t2);
  InstanceImpl d(mf(), "r2", t1);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_FALSE(a == d);
  // An instance does not keep its type alive. With t1 gone, a has no type while c still has t2, so
  // they remain unequal, and asking a for its type raises an error.
  t1.reset();
  EXPECT_FALSE(a == c);
  EXPECT_EQ(error_text([&] { a.type(); }), "InternalError: Trying to lock an expired weak_ptr!");
  t2.reset();
  // Now both types have expired. Two missing types compare as equal, so the shared name r1
  // decides, although the types were different while they lived.
  EXPECT_TRUE(a == c);
}

TEST_F(ProblemTest, ForallInsideANestedUserType) {
  auto outer = mf().make_user_type("outer");
  auto inner = mf().make_user_type("inner");
  outer->add_user_type(inner);
  // Asked before the action exists. The same query must turn true after the action is added to the
  // inner type, so an early answer must not be kept when a nested type changes.
  EXPECT_FALSE(outer->has_forall());
  auto p = bool_fluent("p");
  inner->add_action(mf().make_action("act", {}, false, {},
                                     {ef().make_forall({param("x", inner)}, {ref(p)})}, {}));
  EXPECT_TRUE(outer->has_forall());
  EXPECT_FALSE(outer->has_continuous_change());
  // From the problem the condition lies two types down, in an action of inner, which is reached
  // through outer.
  auto problem = mf().make_problem_instance({}, {p}, {}, {}, {outer}, {}, {}, {});
  EXPECT_TRUE(problem->has_forall());
}

}  // namespace
}  // namespace ruvex::model
