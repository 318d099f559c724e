/*
 * Builds problems, actions, types, fluents and constants through the fixture's model factory and
 * compares their ANML text character by character, so a changed blank line or order fails a test
 * as surely as a wrong name. Objects are printed whole, as part of a problem, or through a
 * base-class pointer that selects just their body. Two tests cover problems that printing refuses:
 * there the call throws, and the full error message is compared instead of a text.
 */
#include "model_fixture.hpp"

namespace ruvex::model {
namespace {

using AnmlPrinterTest = ModelTest;

TEST_F(AnmlPrinterTest, RobotExample) {
  auto& e = ef();
  auto robot = mf().make_user_type("robot");
  auto r1 = mf().make_instance("r1", robot);
  auto r2 = mf().make_instance("r2", robot);
  auto speed_values = std::make_shared<FunctionValueImpl>();
  // The table has an entry for r1 and no default, so the expected text holds the single line
  // "speed(r1) := 5;" and nothing for r2.
  speed_values->add_assignment({e.make_instance_reference(r1)}, integer_constant(5));
  // The key "" marks values that belong to no instance, as fits a constant of the problem itself.
  // Constants that are members of a type use instance names as keys.
  auto speed = mf().make_constant("speed", mf().make_integer_type(integer(0), integer(10)), {},
                                  {param("r", robot)}, {{"", speed_values}});
  // The action gets a parameter object of its own. It shares the name r with the parameters of
  // speed and ready but is a separate object, and the references in the condition and effect point
  // to this one.
  auto pr = param("r", robot);
  auto ready = bool_fluent("ready", {param("r", robot)});
  Node* r = e.make_parameter_reference(pr);
  Node* condition = at_start(ref(ready, {r}));
  Node* effect = at_end(e.make_assign(ref(ready, {r}), e.make_boolean_constant(false)));
  // The effect is listed before the condition, yet the expected text puts "[start]" ahead of
  // "[end]", so the printed order does not follow the order of this list.
  auto go = mf().make_action("go", {}, false, {pr}, {effect, condition}, {});
  Node* goal = at_end(ref(ready, {e.make_instance_reference(r1)}));
  // The instances go in as r2, r1 and must come out as r1, r2, so the text does not depend on the
  // order in which a caller lists them.
  auto problem =
      mf().make_problem_instance({go}, {ready}, {speed}, {r2, r1}, {robot}, {goal}, {}, {});
  EXPECT_EQ(text(problem),
            "constant integer [0, 10] speed(robot r);\n"
            "\n"
            "fluent boolean ready(robot r);\n"
            "\n"
            "type robot;\n"
            "\n"
            "action go(robot r) {\n"
            "[start] ready(r);\n"
            "[end] (ready(r) := false);\n"
            "};\n"
            "\n"
            "instance robot r1;\n"
            "instance robot r2;\n"
            "\n"
            "speed(r1) := 5;\n"
            "\n"
            "[end] ready(r1);\n");
  // Printed alone, a fluent or constant shows its name and parameters without its value type or a
  // closing semicolon. With no parameters the parentheses go too, as for "on".
  EXPECT_EQ(text(ready), "ready(robot r)");
  EXPECT_EQ(text(speed), "speed(robot r)");
  EXPECT_EQ(text(bool_fluent("on")), "on");
}

TEST_F(AnmlPrinterTest, EmptyAndExpressionOnlyProblems) {
  // Even a problem with nothing in it yields one newline, not an empty string.
  EXPECT_EQ(text(mf().make_problem_instance({}, {}, {}, {}, {}, {}, {}, {})), "\n");
  Node* t = ef().make_boolean_constant(true);
  EXPECT_EQ(text(mf().make_problem_instance({}, {}, {}, {}, {}, {t}, {}, {})), "\n\ntrue;\n");
}

TEST_F(AnmlPrinterTest, ActionsAndScopes) {
  auto p = bool_fluent("p");
  auto go = mf().make_action("go", {}, false, {}, {ref(p)}, {});
  EXPECT_EQ(text(go), "action go() {\np;\n};");
  // The static type of the pointer picks what is printed. As an action, go has its header and
  // braces; through its ExpressionScope base, the same object gives just the expression lines. The
  // TypeScope pointer below does the same for a user type.
  std::shared_ptr<ExpressionScope> scope = go;
  EXPECT_EQ(text(scope), "p;\n");
  auto robot = mf().make_user_type("robot");
  robot->add_base_type(mf().make_object_type());
  robot->add_fluent(bool_fluent("ready"));
  EXPECT_EQ(text(robot), "type robot < object with {\nfluent boolean ready;\n};");
  std::shared_ptr<TypeScope> as_scope = robot;
  EXPECT_EQ(text(as_scope), "fluent boolean ready;\n");
}

TEST_F(AnmlPrinterTest, MemberConstantValues) {
  auto robot = mf().make_user_type("robot");
  // The path {"robot"} makes speed a member of that type, and its tables are keyed by instance
  // name. Each key becomes the prefix of a value line, so "r1" with default 3 gives "r1.speed :=
  // 3;".
  auto speed =
      mf().make_constant("speed", mf().make_integer_type(), {"robot"}, {},
                         {{"r1", std::make_shared<FunctionValueImpl>(integer_constant(3))},
                          {"r2", std::make_shared<FunctionValueImpl>(integer_constant(4))}});
  robot->add_constant(speed);
  // An entry for r1 exists here, but its table is empty. Printing the type alone still declares
  // the constant and simply writes no value line for it.
  robot->add_constant(mf().make_constant("unset", mf().make_integer_type(), {"robot"}, {},
                                         {{"r1", std::make_shared<FunctionValueImpl>()}}));
  EXPECT_EQ(text(robot),
            "type robot with {\nconstant integer speed;\nconstant integer unset;\n};\n"
            "r1.speed := 3;\nr2.speed := 4;\n");
  // The reader takes a constant only with a value: a problem holding one
  // without is refused rather than written as a text that does not read.
  auto problem = mf().make_problem_instance({}, {}, {}, {}, {robot}, {}, {}, {});
  EXPECT_EQ(error_text([&] { text(problem); }),
            "InvalidParameterError: The problem cannot be written as ANML: the constant 'unset' "
            "has no value, and the ANML reader reads a constant only with one");
}

TEST_F(AnmlPrinterTest, ValueLinesInArgumentOrder) {
  auto robot = mf().make_user_type("robot");
  std::vector<std::shared_ptr<InstanceImpl>> instances;
  // The default covers arguments that no other entry matches. It is printed as a line of its own,
  // "dist(*) := 0;".
  auto table = std::make_shared<FunctionValueImpl>(integer_constant(0));
  std::vector<Node*> refs;
  for (int i = 0; i < 6; ++i) {
    instances.push_back(mf().make_instance(numbered("r", i), robot));
    refs.push_back(ef().make_instance_reference(instances.back()));
  }
  // Entries are added from r5 down to r0, the reverse of the expected output, so lines kept in
  // insertion order would fail. The modulo closes the ring: i = 5 pairs r5 with r0.
  for (int i = 5; i >= 0; --i)
    table->add_assignment({refs[i], refs[(i + 1) % 6]}, integer_constant(i));
  // A key may give fewer arguments than the constant takes, and "*" stands for the rest. The
  // one-argument key {r2} prints as "dist(r2, *)" and comes before "dist(r2, r3, *)", a shorter
  // key preceding the longer ones it begins.
  table->add_assignment({refs[2]}, integer_constant(9));
  auto dist =
      mf().make_constant("dist", mf().make_integer_type(), {},
                         {param("a", robot), param("b", robot), param("c", robot)}, {{"", table}});
  auto problem = mf().make_problem_instance({}, {}, {dist}, {}, {}, {}, {}, {});
  std::string expected =
      "constant integer dist(robot a, robot b, robot c);\n\n\n"
      "dist(*) := 0;\n"
      "dist(r0, r1, *) := 0;\n"
      "dist(r1, r2, *) := 1;\n"
      "dist(r2, *) := 9;\n"
      "dist(r2, r3, *) := 2;\n"
      "dist(r3, r4, *) := 3;\n"
      "dist(r4, r5, *) := 4;\n"
      "dist(r5, r0, *) := 5;\n";
  EXPECT_EQ(text(problem), expected);
}

TEST_F(AnmlPrinterTest, BaseTypesInNameOrder) {
  auto robot = mf().make_user_type("robot");
  for (const char* name : {"zeta", "alpha", "mid"}) robot->add_base_type(mf().make_user_type(name));
  EXPECT_EQ(text(robot), "type robot < alpha < mid < zeta;");
  // The placeholder is ordered by its printed form. As "unresolved<late>" it falls between mid and
  // zeta, while ordering by the plain name "late" would put it before mid.
  auto placeholder = mf().make_unresolved_type("late");
  robot->add_base_type(placeholder);
  EXPECT_EQ(text(robot), "type robot < alpha < mid < unresolved<late> < zeta;");
}

TEST_F(AnmlPrinterTest, MetricKindNames) {
  EXPECT_EQ(text(MINIMIZE_MAKESPAN), "MINIMIZE_MAKESPAN");
  EXPECT_EQ(text(MINIMIZE_ACTION_COST), "MINIMIZE_ACTION_COST");
  EXPECT_EQ(text(MINIMIZE_EXPRESSION_ON_FINAL_VALUE), "MINIMIZE_EXPRESSION_ON_FINAL_VALUE");
  EXPECT_EQ(text(MAXIMIZE_EXPRESSION_ON_FINAL_VALUE), "MAXIMIZE_EXPRESSION_ON_FINAL_VALUE");
  // A value outside the four kinds above gives an empty string rather than an error.
  EXPECT_EQ(text(static_cast<MetricKind>(7)), "");
}

TEST_F(AnmlPrinterTest, PlaceholderInstancesUsePlainName) {
  // The factory hands back a more general type here, so the cast is needed before an instance can
  // take it. The expected text then shows both spellings: "unresolved<truck>" as a parameter's
  // type, plain "truck" in the instance declaration.
  auto truck = std::dynamic_pointer_cast<UserTypeImpl>(mf().make_unresolved_type("truck"));
  auto t1 = mf().make_instance("t1", truck);
  auto problem = mf().make_problem_instance({}, {bool_fluent("p", {param("x", truck)})}, {}, {t1},
                                            {}, {}, {}, {});
  EXPECT_EQ(text(problem), "fluent boolean p(unresolved<truck> x);\n\ninstance truck t1;\n");
}

// Inside a type's body the reader takes a plain name for the innermost member
// of that name. A member action that changes an object of a wider scope under
// a name a member takes there is refused, naming both; one that changes the
// member itself is written.
TEST_F(AnmlPrinterTest, MemberActionsReferringToObjectsAMemberHides) {
  enum Fluent { kTop, kMember };
  struct Row {
    const char* case_name;
    bool in_nested;  // the action is N's (a member of T), not T's
    Fluent changed;
    bool nested_member;   // N has its own m
    const char* refusal;  // or null: written
  };
  const std::string refused = "InvalidParameterError: The problem cannot be written as ANML: ";
  // The expected results follow a search from the inside out: N's members, then T's, then the
  // problem's. An action in N that changes the problem's m is refused because T's m is met first;
  // one that changes T's m is written unless N has an m too.
  const Row rows[] = {
      {"the member itself", false, kMember, false, nullptr},
      {"the problem's fluent from T", false, kTop, false,
       "the action 'a' of the user type 'T' refers to the fluent 'm' of the problem, and the "
       "member of that name in the user type 'T' hides it from the ANML reader"},
      {"the problem's fluent from N", true, kTop, false,
       "the action 'a' of the user type 'N' refers to the fluent 'm' of the problem, and the "
       "member of that name in the user type 'T' hides it from the ANML reader"},
      {"T's member from N", true, kMember, false, nullptr},
      {"T's member from N, which has its own", true, kMember, true,
       "the action 'a' of the user type 'N' refers to the fluent 'm' of the user type 'T', and "
       "the member of that name in the user type 'N' hides it from the ANML reader"},
  };
  auto& e = ef();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.case_name);
    auto top = bool_fluent("m");
    // User types are interned by name while alive, so each row needs the T and N of the row before
    // to be gone. Otherwise their old members would still be attached.
    auto t = mf().make_user_type("T");
    auto member = mf().make_fluent("m", mf().make_boolean_type(), {"T"}, {});
    t->add_fluent(member);
    auto n = mf().make_user_type("N");
    t->add_user_type(n);
    if (row.nested_member)
      n->add_fluent(mf().make_fluent("m", mf().make_boolean_type(), {"T", "N"}, {}));
    const auto& owner = row.in_nested ? n : t;
    // The reference holds a fluent object, not a name. Both candidates are called m, so the
    // difference exists in the model but would be lost in the written text, which is what the
    // refusal prevents.
    Node* effect = at_end(
        e.make_assign(ref(row.changed == kTop ? top : member), e.make_boolean_constant(true)));
    owner->add_action(mf().make_action("a", {owner->name()}, false, {}, {effect}, {}));
    auto problem = mf().make_problem_instance({}, {top}, {}, {}, {t}, {}, {}, {});
    if (row.refusal == nullptr)
      EXPECT_NO_THROW(text(problem));
    else
      EXPECT_EQ(error_text([&] { text(problem); }), refused + row.refusal);
  }
}

}  // namespace
}  // namespace ruvex::model
