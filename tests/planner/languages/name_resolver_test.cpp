// Name resolution of read problems: the type pass, the expression pass and
// their errors, through the ANML reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/languages/name_resolver.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "tests/planner/languages/anml_text.hpp"

namespace {

using ruvex::Environment;
using ruvex::Node;
using ruvex::model::ProblemInstanceImpl;
using ruvex::test::parse_anml;

// Names are resolved as part of reading, so a resolution error shows up as the error of the parse.
// The tables below compare the whole text, class prefix included, so rewording a message or
// throwing another class breaks them.
std::string resolve_error_of(const std::string& text) {
  return ruvex::test::anml_error(parse_anml, text);
}

// Prints one expression per line in the set's own iteration order. Callers compare the whole
// string, so a change of that order fails them too.
std::string printed(const ruvex::model::ExpressionScope::ExpressionSet& set) {
  std::ostringstream out;
  for (Node* e : set) out << ruvex::print_expression(e) << "\n";
  return out.str();
}

TEST(NameResolver, TypeErrorsInTheirOrder) {
  // Most rows hold one mistake. Rows with several show which error is reported first, since
  // reading stops at one.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"fluent robot f;", "UnresolvedSymbolError: robot: type unknown"},
      {"fluent set(robot) f;", "UnresolvedSymbolError: robot: type unknown"},
      {"fluent set(object) f;", "UnresolvedSymbolError: object: type unknown"},
      {"type a < b;", "UnresolvedSymbolError: b: unknown type used in inheritance statement"},
      {"action a(robot r) { };", "UnresolvedSymbolError: robot: type unknown"},
      {"instance robot r;", "UnresolvedSymbolError: robot: type unknown"},
      // An unknown base type before an unknown constant type before an unknown fluent type.
      {"fluent f1 f; constant c1 c := 1; type a < b;",
       "UnresolvedSymbolError: b: unknown type used in inheritance statement"},
      {"fluent f1 f; constant c1 c := 1;", "UnresolvedSymbolError: c1: type unknown"},
      // A member type is visible only inside its owner.
      {"type u with { type inner; }; fluent inner f;",
       "UnresolvedSymbolError: inner: type unknown"},
      {"type u with { type inner; }; type v with { fluent inner f; };",
       "UnresolvedSymbolError: inner: type unknown"},
      {"type u < inner with { type inner; };",
       "UnresolvedSymbolError: inner: unknown type used in inheritance statement"},
  };
  // The input text is added to a failure because the loop itself does not tell which row went
  // wrong.
  for (const auto& [text, expected] : table) EXPECT_EQ(resolve_error_of(text), expected) << text;
}

TEST(NameResolver, TypesResolveWithForwardReferencesAndNesting) {
  Environment env;
  // Types are used here before their declaration: f needs "later" from the next line, and o names
  // "object" before the last line declares it. The type pass therefore has to know the declared
  // names before it resolves the fluents.
  auto p = parse_anml(env,
                      "fluent later f;\n"
                      "type later;\n"
                      "type a;\n"
                      "type u with { type inner; fluent inner g; fluent a k; };\n"
                      "fluent a h;\n"
                      "fluent object o;\n"
                      "fluent set(a) s;\n"
                      "type object;\n");
  auto top_a = p->get_user_types().at("a");
  auto u = p->get_user_types().at("u");
  auto inner = u->get_user_types().at("inner");
  // Pointers are compared, so a fluent must hold the very type object the problem owns and not an
  // equal one.
  EXPECT_EQ(p->get_fluents().at("f")->type().get(), p->get_user_types().at("later").get());
  EXPECT_EQ(p->get_fluents().at("h")->type().get(), top_a.get());
  // Lookup starts in the owner: g finds "inner" among the members of u. For k there is no "a" in
  // u, so the top-level one is taken.
  EXPECT_EQ(u->get_fluents().at("g")->type().get(), inner.get());
  EXPECT_EQ(u->get_fluents().at("k")->type().get(), top_a.get());
  // "object" is always the root type, even beside a declared "object".
  EXPECT_EQ(p->get_fluents().at("o")->type().get(), env.model_factory->make_object_type().get());
  // Asking the factory again for the set type of a returns the object the resolver used, so set
  // types can be compared by pointer as well.
  EXPECT_EQ(p->get_fluents().at("s")->type().get(), env.model_factory->make_set_type(top_a).get());
  // The path lists the enclosing types by name, which for a member of a top-level type is that
  // type alone.
  EXPECT_EQ(u->get_fluents().at("g")->path(), std::vector<std::string>{"u"});
}

TEST(NameResolver, FluentReferencesCompareByIdentityWithFactoryBuiltOnes) {
  Environment env;
  auto p = parse_anml(env, "fluent boolean ready; [start] ready := true; goal [end] ready;");
  auto& f = env.expression_factory;
  Node* ready = f.make_fluent_reference(p->get_fluents().at("ready"));
  // Builds by hand what the reader should have made of "[end] ready". Equal structure from one
  // factory is one node, so the lookup finds it only if no unresolved placeholder is left inside.
  Node* goal = f.make_temporal_expression(f.make_point_interval(f.make_end_anchor()), ready);
  EXPECT_EQ(p->get_expressions().count(goal), 1u);
}

TEST(NameResolver, ConstantAssignmentsBecomeValueTables) {
  Environment env;
  // Shows three ways to give a constant its value: in the declaration, by an assignment at point
  // 0, and by patterns in which "*" stands for free arguments. The fluent "later" is assigned in
  // the same style to show that fluents are left alone.
  auto p = parse_anml(env,
                      "type t; instance t a, b;\n"
                      "constant integer c := 5;\n"
                      "constant integer z;\n"
                      "[0] z := 2 + 1;\n"
                      "constant float d(t x, t y);\n"
                      "d(*) := 7;\n"
                      "d(a, *) := 2;\n"
                      "d(a, b) := 3;\n"
                      "fluent integer later;\n"
                      "[start] later := 1;\n"
                      "[0.0] later := 2;\n");
  auto& f = env.expression_factory;
  auto c = p->get_constants().at("c");
  // Stops the test here if there is no value, because the next line dereferences it.
  ASSERT_TRUE(c->value());
  EXPECT_EQ(c->value()->default_value(), f.make_integer_constant(ruvex::integer(5)));
  // The table holds the computed constant 3 and not the sum 2 + 1.
  EXPECT_EQ(p->get_constants().at("z")->value()->default_value(),
            f.make_integer_constant(ruvex::integer(3)));
  auto d = p->get_constants().at("d");
  auto table = d->value();
  Node* ra = f.make_instance_reference(p->get_instances().at("a"));
  Node* rb = f.make_instance_reference(p->get_instances().at("b"));
  // The single star in d(*) covers both parameters. (b, b) matches only that pattern and gives 7,
  // (a, a) also matches d(a, *) and gives 2, and (a, b) matches all three and gives 3. Where
  // patterns overlap, the later and narrower statement wins here.
  EXPECT_EQ(table->assignment({rb, rb}), f.make_integer_constant(ruvex::integer(7)));
  EXPECT_EQ(table->assignment({ra, ra}), f.make_integer_constant(ruvex::integer(2)));
  EXPECT_EQ(table->assignment({ra, rb}), f.make_integer_constant(ruvex::integer(3)));
  // Only the start point and the integer point 0 initialise constants.
  EXPECT_EQ(printed(p->get_expressions()), "[start] (later := 1)\n[0.0] (later := 2)\n");
  // A constant at any other point is no initial value.
  EXPECT_EQ(resolve_error_of("constant integer k; [0.0] k := 2;"),
            "InternalError: Found an uninitialized constant: k");
}

TEST(NameResolver, ConstantErrors) {
  // A second value is refused for the same argument tuple just as for a constant without
  // parameters, and a member constant needs a value too. A wrong number of arguments gets the same
  // message as a wrong type. The value 2.5 appears as 5/2 because it is held as a rational. In the
  // last row the assignment sits inside an action, where constants cannot be set at all.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"constant integer c := 1; c := 2;",
       "InternalError: It is forbidden to assign a value to a constant more than one time"},
      {"type t; instance t a; constant integer d(t x); d(a) := 1; d(a) := 2;",
       "InternalError: It is forbidden to assign a value to a constant more than one time"},
      {"constant integer c;", "InternalError: Found an uninitialized constant: c"},
      {"type t with { constant integer k; };", "InternalError: Found an uninitialized constant: k"},
      {"type t; constant integer d(t x); d(nobody, *) := 1;",
       "InvalidParameterError: Found an invalid initializationof constant: d(unresolved<nobody>, "
       "unresolved<*>)"},
      {"constant integer c := 2.5;",
       "TypeCheckingError: Found an constant assign having non-compatible operands: (c := 5/2)"},
      {"type t; type s; instance s a; constant integer d(t x); d(a) := 1;",
       "TypeCheckingError: Found constant assignment having non-compatible parameters: (d(a) := "
       "1)"},
      {"type t; instance t a; constant integer d(t x); d(a, a) := 1;",
       "TypeCheckingError: Found constant assignment having non-compatible parameters: (d(a, a) := "
       "1)"},
      {"constant integer c := 1; action go() { c := 2; };",
       "InternalError: It is allowed to assign a value to a constant only in the top level scope"},
  };
  for (const auto& [text, expected] : table) EXPECT_EQ(resolve_error_of(text), expected) << text;
  Environment env;
  // An integer is accepted for a float constant, and 7 for the range [0, 3]: this check compares
  // the kind of number and not the bounds.
  EXPECT_NO_THROW(parse_anml(env, "constant float r := 2; constant integer [0, 3] k := 7;"));
}

TEST(NameResolver, MemberConstantsOfInstances) {
  Environment env;
  auto p = parse_anml(env, "type t with { constant integer speed; }; instance t r; r.speed := 4;");
  // The constant belongs to the user type, not to the instance r.
  auto speed = p->get_user_types().at("t")->get_constants().at("speed");
  // Values of a member constant are kept per instance, under the instance's name.
  ASSERT_TRUE(speed->value("r"));
  EXPECT_EQ(speed->value("r")->default_value(),
            env.expression_factory.make_integer_constant(ruvex::integer(4)));
  // The assignment to r.speed was used up as an initial value, so no expression remains.
  EXPECT_TRUE(p->get_expressions().empty());
}

TEST(NameResolver, MemberAccess) {
  Environment env;
  // The name "at" exists twice, as a room-valued member of robot and as a boolean at the top
  // level. In r.at the part after the dot must be looked up in the type of r. Taking the boolean
  // instead would give another node than the one built below.
  auto p =
      parse_anml(env,
                 "type room; type robot with { fluent room at; fluent boolean busy; };\n"
                 "instance robot r; instance room k;\n"
                 "fluent boolean at;\n"
                 "[start] r.at := k;\n"
                 "action go(robot x, room y) { [start] x.at == y; [end] x.busy := false; };\n");
  auto& f = env.expression_factory;
  auto robot = p->get_user_types().at("robot");
  // A member access is a scoping node: the instance on the left, the member's fluent reference on
  // the right.
  Node* access = f.make_scoping(f.make_instance_reference(p->get_instances().at("r")),
                                f.make_fluent_reference(robot->get_fluents().at("at")));
  Node* init = f.make_temporal_expression(
      f.make_point_interval(f.make_start_anchor()),
      f.make_assign(access, f.make_instance_reference(p->get_instances().at("k"))));
  EXPECT_EQ(p->get_expressions().count(init), 1u);
  // Inside an action the left side may also be a parameter: x is a robot, so x.at and x.busy
  // resolve through its type.
  EXPECT_EQ(printed(p->get_actions().at("go")->get_expressions()),
            "[start] (x.at == y)\n[end] (x.busy := false)\n");
}

TEST(NameResolver, MemberAccessErrors) {
  const std::string decls = "type robot with { fluent boolean busy; }; instance robot r;\n";
  // An unknown name is reported together with the whole access in its unresolved form. The integer
  // fluent n on the left is reported as if it were unknown. In the fourth row an instance named
  // busy is found for the right side, which has to be a fluent. In the last row i is found, but an
  // integer has no members.
  const std::vector<std::pair<std::string, std::string>> table = {
      {decls + "goal r.nothing;",
       "UnresolvedSymbolError: nothing in expression unresolved<r>.unresolved<nothing>"},
      {decls + "goal q.busy;",
       "UnresolvedSymbolError: q in expression unresolved<q>.unresolved<busy>"},
      {decls + "fluent integer n; goal n.busy;",
       "UnresolvedSymbolError: n in expression unresolved<n>.unresolved<busy>"},
      {decls + "instance robot busy; goal r.busy;",
       "InvalidParameterError: Invalid expression: unresolved<r>.unresolved<busy>. Invalid "
       "right-hand side of scoping"},
      {decls + "action a(integer i) { [start] i.busy; };",
       "InvalidParameterError: Invalid expression: unresolved<i>.unresolved<busy>. Invalid type "
       "of left-hand side"},
  };
  for (const auto& [text, expected] : table) EXPECT_EQ(resolve_error_of(text), expected) << text;
}

TEST(NameResolver, Foralls) {
  Environment env;
  auto p = parse_anml(env,
                      "type robot; instance robot r1, r2;\n"
                      "fluent boolean ready(robot r);\n"
                      "goal [end] forall(robot x) { ready(x); };\n"
                      "goal forall(robot x) { forall(robot x) { ready(x); }; };\n");
  // The inner forall declares x again, which is allowed, and the body prints the same either way.
  // The interval stays outside the forall and is not pushed into its body.
  std::string text = printed(p->get_expressions());
  EXPECT_EQ(text,
            "[end] forall (robot x ) {ready(x);}\n"
            "forall (robot x ) {forall (robot x ) {ready(x);};}\n");
  // No type robot is declared in this text, so the quantified variable itself fails to resolve.
  EXPECT_EQ(resolve_error_of("goal forall(robot x) { x; };"),
            "UnresolvedSymbolError: robot: type unknown");
}

TEST(NameResolver, ExpressionsMustBeBooleanOrVoid) {
  // The same check, with the same message, applies to goals of the problem and to expressions of
  // an action.
  EXPECT_EQ(resolve_error_of("fluent integer n; goal n;"),
            "TypeCheckingError: The expression 'n' should be boolean or void, but it is integer");
  EXPECT_EQ(resolve_error_of("fluent integer n; action a() { n; };"),
            "TypeCheckingError: The expression 'n' should be boolean or void, but it is integer");
}

TEST(NameResolver, ParametersWinOverInstances) {
  Environment env;
  // The name x is both an instance and a parameter of the action. The goal lies outside the action
  // and can mean only the instance, while the condition must pick the parameter.
  auto p = parse_anml(env,
                      "type t; instance t x; fluent t y;\n"
                      "goal y == x;\n"
                      "action a(t x) { [start] y == x; };\n");
  auto& f = env.expression_factory;
  // The problem has a single expression, so the first element of the set is the goal.
  Node* goal = *p->get_expressions().begin();
  EXPECT_TRUE(f.is_instance_reference(goal->children[1]));
  Node* cond = *p->get_actions().at("a")->get_expressions().begin();
  // The condition is timed, so children[1] is its body "y == x", and children[1] of that is the
  // right operand.
  EXPECT_TRUE(f.is_parameter_reference(cond->children[1]->children[1]));
}

TEST(NameResolver, LabelOrderings) {
  Environment env;
  auto p = parse_anml(env,
                      "fluent boolean f; fluent boolean g;\n"
                      "[start, end] contains a: f;\n"
                      "[start, end] contains b: g;\n"
                      "start(a) < start(b);\n");
  // The two labelled statements are kept as expressions. The comparison of their start points goes
  // to the label orderings instead, so the count stays at 2.
  EXPECT_EQ(p->get_expressions().size(), 2u);
  ASSERT_EQ(p->get_labels_orderings().size(), 1u);
  // No statement carries the label zz. The expected text is the message of std::map::at itself,
  // without a class prefix, so it depends on the standard library in use.
  EXPECT_EQ(resolve_error_of("fluent boolean f; [all] contains a: f; start(a) < start(zz);"),
            "map::at");
}

TEST(NameResolver, CostsAndMetrics) {
  Environment env;
  auto p = parse_anml(env,
                      ":: (\"metric\", \"minimize-makespan\");\n"
                      ":: (\"metric\", \"minimize-action-cost\", 1);\n"
                      ":: (\"metric\", \"maximize\", n);\n"
                      "fluent integer n;\n"
                      "action a(integer k) :: (\"cost\", k + 1) { };\n"
                      "action b() { };\n");
  // The action-cost metric is written second but comes last in the list, after the expression
  // metric. Code that reads metrics by index must not assume the order of the text.
  const auto& metrics = p->get_metrics();
  ASSERT_EQ(metrics.size(), 3u);
  EXPECT_EQ(metrics[0]->kind(), ruvex::model::MINIMIZE_MAKESPAN);
  EXPECT_EQ(metrics[1]->kind(), ruvex::model::MAXIMIZE_EXPRESSION_ON_FINAL_VALUE);
  EXPECT_EQ(metrics[2]->kind(), ruvex::model::MINIMIZE_ACTION_COST);
  // The cast relies on the kind at index 2, compared just above.
  auto* costs = static_cast<ruvex::model::MinimizeActionCost*>(metrics[2].get());
  auto a = p->get_actions().at("a");
  Node* cost = costs->costs().at(a);
  auto& f = env.expression_factory;
  // The cost is resolved in the scope of its action: k becomes a reference to that action's own
  // parameter, not to something at the top level.
  EXPECT_EQ(cost, f.make_plus(f.make_parameter_reference(a->parameters()[0]),
                              f.make_integer_constant(ruvex::integer(1))));
  // The default cost 1 does not reach an action inside a user type. Such an action has to declare
  // its own cost, or reading fails.
  EXPECT_EQ(resolve_error_of(
                ":: (\"metric\", \"minimize-action-cost\", 1); type t with { action c() { }; };"),
            "InternalError: The following action does not have a cost: c");
}

// An action of a user type that declares its own cost keeps it.
TEST(NameResolver, CostsOfUserTypeActions) {
  Environment env;
  // The three actions sit at three levels: a at the top takes the default 1, c in t declares 3,
  // and d in the nested type u declares its parameter k.
  auto p = parse_anml(env,
                      ":: (\"metric\", \"minimize-action-cost\", 1);\n"
                      "type t with { type u with { action d(integer k) :: (\"cost\", k) { }; }; "
                      "action c() :: (\"cost\", 3) { }; };\n"
                      "action a() { };\n");
  auto* costs = static_cast<ruvex::model::MinimizeActionCost*>(p->get_metrics().at(0).get());
  auto t = p->get_user_types().at("t");
  auto c = t->get_actions().at("c");
  auto d = t->get_user_types().at("u")->get_actions().at("d");
  auto& f = env.expression_factory;
  EXPECT_EQ(costs->costs().at(c), f.make_integer_constant(ruvex::integer(3)));
  EXPECT_EQ(costs->costs().at(d), f.make_parameter_reference(d->parameters()[0]));
  EXPECT_EQ(costs->costs().at(p->get_actions().at("a")),
            f.make_integer_constant(ruvex::integer(1)));
  // One entry per action, with those of nested types included and nothing counted twice.
  EXPECT_EQ(costs->costs().size(), 3u);
}

TEST(NameResolver, ResolverOnItsOwnRejectsTwoCostMetrics) {
  Environment env;
  // The problem is put together by hand and passed straight to the resolver, so the check in the
  // resolver is tested without the reader in front of it.
  auto problem = std::make_shared<ProblemInstanceImpl>(env);
  problem->add_metric(std::make_shared<ruvex::model::MinimizeActionCost>());
  problem->add_metric(std::make_shared<ruvex::model::MinimizeActionCost>());
  ruvex::NameResolver resolver(env);
  try {
    resolver(problem);
    // FAIL records a failure and returns from the test. It throws nothing, so the handler below
    // does not swallow it.
    FAIL();
  } catch (const ruvex::InternalError& e) {
    EXPECT_STREQ(e.what(), "InternalError: Multiple MINIMIZE_ACTION_COST metrics");
  }
}

}  // namespace
