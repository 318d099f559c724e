/*
 * Checks the PDDL 2.1 writer on problems built in memory: the printed domain and problem must
 * equal fixed texts, or the writer must throw a fixed message. Some tests close the loop, with
 * written text parsed, printed again and compared up to name prefixes and line order. The printer
 * may replace the problem it is given by a compiled one while it is being constructed, so tests
 * compare its problem() with the input to see whether that happened. After construction the domain
 * and the problem can be printed independently of each other.
 */
#include "planner/languages/pddl21.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "planner/languages/pddl_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "tests/planner/model/model_fixture.hpp"
#include "tests/shared_data.hpp"

namespace ruvex::model {
namespace {

// Declared early because the fixture's read-back check uses it before its definition further down.
std::vector<std::string> pddl_lines_without_reader_prefixes(std::string text);

class PddlWriterTest : public ModelTest {
 protected:
  // Initial values and goals travel in the one list of expressions. The writer tells them apart by
  // form and time: an assignment at the start is an initial value, a condition at the end is a
  // goal.
  std::shared_ptr<ProblemInstanceImpl> problem(
      std::vector<std::shared_ptr<ActionImpl>> actions,
      std::vector<std::shared_ptr<FluentImpl>> fluents, std::vector<Node*> expressions,
      std::vector<std::shared_ptr<InstanceImpl>> instances = {},
      std::vector<std::shared_ptr<UserTypeImpl>> types = {}) {
    return mf().make_problem_instance(actions, fluents, {}, instances, types, expressions, {}, {});
  }
  // Duration, conditions and effects share one list as well, and the writer sorts them into the
  // sections of the action.
  std::shared_ptr<ActionImpl> action(const std::string& name, ModelFactory::ParameterList params,
                                     std::vector<Node*> expressions, bool process = false) {
    return mf().make_action(name, {}, process, params, expressions, {});
  }
  Node* t() { return ef().make_boolean_constant(true); }
  Node* f() { return ef().make_boolean_constant(false); }
  Node* rat(long v) { return ef().make_rational_constant(rational(integer(v))); }
  // The duration is stated as an assignment to the duration anchor, so duration_is(5) is written
  // as "(= ?duration 5)".
  Node* duration_is(long v) { return ef().make_assign(ef().make_duration_anchor(), rat(v)); }
  Node* start() { return ef().make_start_anchor(); }
  Node* end() { return ef().make_end_anchor(); }
  Node* over(Node* interval, Node* e) { return ef().make_temporal_expression(interval, e); }
  // `e` with `link` applied `links` times.
  template <typename Link>
  static Node* chain(Node* e, int links, Link link) {
    for (int i = 0; i < links; ++i) e = link(e);
    return e;
  }

  static std::string domain(PddlPrinter& printer) {
    std::ostringstream out;
    printer.print_domain(out);
    return out.str();
  }
  static std::string problem_text(PddlPrinter& printer) {
    std::ostringstream out;
    printer.print_problem(out);
    return out.str();
  }

  // Reading back what was written gives the same text again, up to the
  // prefixes the reader adds to action and parameter names and the order of
  // lines. Returns the written domain and problem.
  std::string written_text_reads_back(std::istream& d, std::istream& q) {
    auto strip = pddl_lines_without_reader_prefixes;
    // Reading the given text first puts the problem into the form the reader produces. The
    // comparison is then between two texts that both come from the writer.
    auto first = PddlParser(*env_).parse(std::vector<std::istream*>{&d, &q});
    // Both printers get the same domain and problem names, so the header lines cannot differ.
    PddlPrinter printer(first, "pddldomain", "pddlproblem");
    std::string written_domain = domain(printer);
    std::string written_problem = problem_text(printer);
    std::istringstream d2(written_domain);
    std::istringstream q2(written_problem);
    auto second = PddlParser(*env_).parse(std::vector<std::istream*>{&d2, &q2});
    PddlPrinter again(second, "pddldomain", "pddlproblem");
    // Names in the second text may carry a prefix once more than in the first, which is why both
    // sides are stripped before comparing.
    EXPECT_EQ(strip(domain(again)), strip(written_domain));
    EXPECT_EQ(strip(problem_text(again)), strip(written_problem));
    return written_domain + written_problem;
  }
};

// The robot problem: two user types, a predicate and a function over them,
// one action with a condition at start, one over [start, end] and three
// effects, three instances, one goal.
TEST_F(PddlWriterTest, WritesTheRobotDomainAndProblem) {
  auto location = mf().make_user_type("location");
  auto robot = mf().make_user_type("robot");
  auto located = bool_fluent("located", {param("r", robot), param("l", location)});
  auto battery = fluent("battery", mf().make_rational_type(), {param("r", robot)});
  // These are the action's own parameters. The r given to each fluent above is a separate object
  // that belongs to the fluent's declaration.
  auto r = param("r", robot);
  auto from = param("from", location);
  auto to = param("to", location);
  Node* rr = ef().make_parameter_reference(r);
  Node* rfrom = ef().make_parameter_reference(from);
  Node* rto = ef().make_parameter_reference(to);
  Node* charged = ef().make_ge(ref(battery, {rr}), rat(1));
  // Assignments among these expressions are effects and the rest are conditions, apart from the
  // duration. The closed interval needs three PDDL conditions, since "over all" leaves out both
  // end points: one at start, one over all and one at end.
  std::vector<Node*> move_expressions = {
      duration_is(5),
      at_start(ref(located, {rr, rfrom})),
      over(ef().make_closed_interval(start(), end()), charged),
      at_start(ef().make_assign(ref(located, {rr, rfrom}), ef().make_boolean_constant(false))),
      at_end(ef().make_assign(ref(located, {rr, rto}), ef().make_boolean_constant(true))),
      at_end(ef().make_assign(ref(battery, {rr}), ef().make_minus(ref(battery, {rr}), rat(1)))),
  };
  auto move = action("move", {r, from, to}, move_expressions);
  auto l1 = mf().make_instance("l1", location);
  auto l2 = mf().make_instance("l2", location);
  auto r1 = mf().make_instance("r1", robot);
  Node* ir1 = ef().make_instance_reference(r1);
  Node* il1 = ef().make_instance_reference(l1);
  Node* il2 = ef().make_instance_reference(l2);
  // The first two expressions are initial values and the last one is the goal. Without the timing
  // on each, the writer could not place them.
  auto p = problem(
      {move}, {located, battery},
      {at_start(ef().make_assign(ref(located, {ir1, il1}), t())),
       at_start(ef().make_assign(ref(battery, {ir1}), rat(10))), at_end(ref(located, {ir1, il2}))},
      {l1, l2, r1}, {location, robot});
  PddlPrinter printer(p, "pddldomain", "pddlproblem");
  // Nothing in this problem has to be compiled away, so the printer keeps the very object it was
  // given.
  EXPECT_EQ(printer.problem(), p);
  // A boolean effect is written as the bare atom for true and inside "not" for false. The numeric
  // effect keeps its "=" and repeats the fluent on the right side.
  EXPECT_EQ(domain(printer),
            "(define (domain pddldomain)\n"
            "    (:requirements :equality :strips :typing :durative-actions "
            ":negative-preconditions)\n"
            "    (:types location robot)\n"
            "    (:predicates\n"
            "        (located ?r - robot ?l - location))\n"
            "    (:functions\n"
            "        (battery ?r - robot))\n"
            "\n"
            "    (:durative-action move\n"
            "        :parameters (?r - robot ?from - location ?to - location)\n"
            "        :duration (= ?duration 5)\n"
            "        :condition (and\n"
            "            (at start (located ?r ?from))\n"
            "            (and (at start (>= (battery ?r) 1))\n"
            "                (over all (>= (battery ?r) 1))\n"
            "                (at end (>= (battery ?r) 1)))\n"
            "        )\n"
            "        :effect (and\n"
            "            (at start (not (located ?r ?from)))\n"
            "            (at end (located ?r ?to))\n"
            "            (at end (= (battery ?r) (- (battery ?r) 1)))\n"
            "        )\n"
            "    )\n"
            ")\n");
  // Initial values follow the same pattern: the true atom stands alone and the number is written
  // with "=". The rational 10 appears without a decimal part.
  EXPECT_EQ(problem_text(printer),
            "(define (problem pddlproblem)\n"
            "    (:domain pddldomain)\n"
            "    (:objects\n"
            "        l1 - location\n"
            "        l2 - location\n"
            "        r1 - robot)\n"
            "\n"
            "    (:init\n"
            "        (located r1 l1)\n"
            "        (= (battery r1) 10)\n"
            "    )\n"
            "\n"
            "    (:goal\n"
            "        (and\n"
            "            (located r1 l2))\n"
            "    )\n"
            ")\n");
}

TEST_F(PddlWriterTest, ConditionIntervalsAndNaryOperators) {
  auto p = bool_fluent("p");
  auto q = bool_fluent("q");
  // The interval wraps the same condition p in each case, so the texts differ only in their timing
  // parts.
  struct Case {
    Node* interval;
    const char* text;
  };
  // clang-format off
  std::vector<Case> cases = {
      {ef().make_closed_interval(start(), end()),
       "(and (at start (p))\n                (over all (p))\n                (at end (p)))\n"},
      {ef().make_left_open_interval(start(), end()),
       "(and (over all (p))\n                (at end (p)))\n"},
      {ef().make_right_open_interval(start(), end()),
       "(and (at start (p))\n                (over all (p)))\n"},
      {ef().make_open_interval(start(), end()), "(over all (p))\n"},
      {ef().make_point_interval(end()), "(at end (p))\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // An open side of the interval drops the matching "at" part. With both sides open only "over
    // all" remains, and a single part needs no surrounding "and".
    std::ostringstream out;
    out << print_pddl_expression(over(c.interval, ref(p)));
    EXPECT_EQ(out.str(), c.text);
  }
  std::ostringstream out;
  // Operands are separated by line breaks, an empty "or" stays as "(or)", and a comparison with
  // false turns into "not". The negative number -3/2 is written as the subtraction (- 0 1.5).
  out << print_pddl_expression(ef().make_and({ref(p), ef().make_not(ref(q)), ref(q)})) << " "
      << print_pddl_expression(ef().make_or(std::vector<Node*>{})) << " "
      << print_pddl_expression(ef().make_equals(ref(p), ef().make_boolean_constant(false))) << " "
      << print_pddl_expression(ef().make_plus(
             rat(1), ef().make_rational_constant(rational(integer(-3)) / integer(2))));
  EXPECT_EQ(out.str(), "(and(p)\n(not (q))\n(q)) (or) (not (p)) (+1\n(- 0 1.5))");
}

// A chain of "and", "or", "+" or "*", nested in any way, is one list, as the
// reader reads it; a chain far longer than the reader's nesting bound thus
// writes and reads back.
TEST_F(PddlWriterTest, ChainsAreOneList) {
  auto p = bool_fluent("p");
  auto q = bool_fluent("q");
  std::ostringstream out;
  // Nesting disappears only within one operator: the "and" inside the "or" keeps its own
  // parentheses.
  out << print_pddl_expression(ef().make_and(ref(p), ef().make_and(ref(q), ref(p)))) << " "
      << print_pddl_expression(
             ef().make_or(ef().make_or(ref(p), ref(q)), ef().make_and(ref(q), ref(p))))
      << " " << print_pddl_expression(ef().make_plus(rat(1), ef().make_plus(rat(2), rat(3))));
  EXPECT_EQ(out.str(), "(and(p)\n(q)\n(p)) (or(p)\n(q)\n(and(q)\n(p))) (+1\n2\n3)");

  // An operand equal to true (or to what is written as true) is written as
  // its left side, which the reader reads as a member of the chain: it is
  // one already, so the text read back writes the same text.
  Node* yes = ef().make_boolean_constant(true);
  // The right side is true = true and counts as true, so this equality is written as its left
  // side, (q or true). That is itself an "or" and melts into the outer one, giving p, q and true
  // in one list.
  Node* wrapped = ef().make_equals(ef().make_or(ref(q), yes), ef().make_equals(yes, yes));
  std::ostringstream seen_through;
  seen_through << print_pddl_expression(ef().make_or(ref(p), wrapped)) << " "
               << print_pddl_expression(ef().make_equals(ref(p), ef().make_equals(yes, yes)));
  EXPECT_EQ(seen_through.str(), "(or(p)\n(q)\ntrue) (p)");

  auto x = fluent("x", mf().make_rational_type());
  // The sum nests to the left and the conjunction to the right, each 3000 levels deep. Both shapes
  // have to come out as one list, because the reader takes at most 1000 nested parentheses.
  Node* sum = ref(x);
  Node* all = ref(p);
  for (int i = 0; i < 3000; ++i) {
    sum = ef().make_plus(sum, rat(1));
    all = ef().make_and(i % 2 == 0 ? ref(q) : ref(p), all);
  }
  auto a = action("a", {},
                  {duration_is(1), at_start(ef().make_lt(sum, rat(5000))),
                   at_end(ef().make_assign(ref(q), t()))});
  auto written = problem({a}, {p, q, x}, {at_start(ef().make_assign(ref(x), rat(0))), at_end(all)});
  PddlPrinter printer(written, "pddldomain", "pddlproblem");
  // The text is printed here and then goes through the full read-back check, whose first parse
  // would already refuse a text nested too deeply.
  std::istringstream d(domain(printer));
  std::istringstream q_text(problem_text(printer));
  written_text_reads_back(d, q_text);
}

// A nesting far deeper than the call stack could recurse through.
TEST_F(PddlWriterTest, DeepExpressionsNeedNoCallStack) {
  auto p = bool_fluent("p");
  Node* e = ref(p);
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) e = ef().make_not(e);
  std::ostringstream out;
  out << print_pddl_expression(e);
  // Each level adds the six characters of "(not )" and the innermost "(p)" adds three, so the size
  // is 200000 * 6 + 3 = 1200003. Double negations are thus written out and not cancelled.
  EXPECT_EQ(out.str().size(), depth * std::string("(not )").size() + 3);
}

// An action without conditions or effects still has both parts, empty: the
// reader requires them.
TEST_F(PddlWriterTest, EmptySectionsAndFalseInitialValues) {
  auto p = bool_fluent("p");
  auto idle = action("idle", {}, {duration_is(2)});
  // The problem has no goal and no objects, so both sections are missing from its text, while the
  // init section is kept.
  auto pb = problem({idle}, {p}, {at_start(ef().make_assign(ref(p), f()))});
  PddlPrinter printer(pb, "d", "q");
  // No types are declared, so the types line is left out. The empty list of functions is still
  // written.
  EXPECT_EQ(domain(printer),
            "(define (domain d)\n"
            "    (:requirements :equality :strips :typing :durative-actions "
            ":negative-preconditions)\n"
            "    (:predicates\n"
            "        (p))\n"
            "    (:functions)\n"
            "\n"
            "    (:durative-action idle\n"
            "        :parameters ()\n"
            "        :duration (= ?duration 2)\n"
            "        :condition (and\n"
            "        )\n"
            "        :effect (and\n"
            "        )\n"
            "    )\n"
            ")\n");
  // The only initial value is false: the section stays, empty.
  EXPECT_EQ(problem_text(printer),
            "(define (problem q)\n"
            "    (:domain d)\n"
            "\n"
            "    (:init\n"
            "    )\n"
            ")\n");
}

// What the PDDL reader makes of (= ?duration c) is written back as the
// duration, so a problem read from PDDL can be written again.
TEST_F(PddlWriterTest, TheReadersDurationEqualityIsADuration) {
  // The duration comes as an equality with an integer here, where the other tests use an
  // assignment of a rational. Both must end in the duration line.
  auto go = action("go", {}, {ef().make_equals(ef().make_duration_anchor(), integer_constant(3))});
  PddlPrinter printer(problem({go}, {}, {}), "d", "q");
  EXPECT_NE(domain(printer).find("        :duration (= ?duration 3)\n        :condition (and\n"),
            std::string::npos);
}

TEST_F(PddlWriterTest, RefusalsCarryTheirTexts) {
  auto p = bool_fluent("p");
  auto n = fluent("n", mf().make_integer_type());
  auto x = fluent("x", mf().make_rational_type());
  // A bare reference without an interval. Neither an action nor a goal may hold one, because the
  // writer cannot tell when it applies.
  Node* untimed = ref(p);
  auto limit = mf().make_constant("limit", mf().make_rational_type(), {}, {},
                                  {{"", std::make_shared<model::FunctionValueImpl>(rat(2))}});
  // The types a parameter and an instance hold weakly live as long as the cases.
  auto robot = mf().make_user_type("robot");
  // The flag chooses which of the two texts is printed: true for the domain, false for the
  // problem.
  struct Case {
    std::shared_ptr<ProblemInstanceImpl> problem;
    bool domain;
    std::string text;
  };
  // The domain depth of 1006 adds up as follows: one level each for define, the action, the
  // condition's "and", "at start" and ">", then 1000 for the subtractions and one for (x). In the
  // problem, define, the goal and its "and" make three, the 1001 negations follow, and (p) is the
  // last, which gives 1005.
  std::vector<Case> cases = {
      {problem({}, {n}, {}), true,
       "InvalidParameterError: The type of a fluent has to be boolean or rational only! Fluent "
       "'n' is of type integer"},
      {problem({action("a", {}, {duration_is(1), at_end(ef().make_increase(ref(x), rat(1)))})}, {x},
               {}),
       true,
       "InvalidParameterError: The problem cannot be written as PDDL: the writer has no PDDL "
       "text for the increase expression '(x :+= 1.0)'"},
      // A condition that reads an ANML constant.
      {problem({action("a", {},
                       {duration_is(1),
                        at_start(ef().make_gt(ref(x), ef().make_constant_reference(limit, {})))})},
               {x}, {}),
       true,
       "InvalidParameterError: The problem cannot be written as PDDL: the expression 'limit' "
       "reads the constant 'limit', and PDDL has no constants (only objects, fluents and "
       "numbers)"},
      {problem({action("a", {}, {duration_is(1), untimed})}, {p}, {}), true,
       "InternalError: Found a forbidden expression' p'"},
      {problem({action("a", {},
                       {ef().make_in_assign(ef().make_duration_anchor(),
                                            ef().make_closed_interval(rat(1), rat(2)))})},
               {}, {}),
       true, "InternalError: The problem contains an expression operator kind that is forbidden!"},
      {problem({}, {p}, {untimed}), false, "InternalError: Found a forbidden expression' p'"},
      // Of several, the first by its text, whatever order the nodes were made in.
      {problem({action("a", {}, {duration_is(1), untimed, ef().make_not(untimed)})}, {p}, {}),
       true, "InternalError: Found a forbidden expression' (not p)'"},
      {problem({}, {p}, {untimed, ef().make_not(untimed)}), false,
       "InternalError: Found a forbidden expression' (not p)'"},
      {problem({}, {p}, {over(ef().make_closed_interval(start(), end()), ref(p))}), false,
       "InternalError: Not-end goals are forbidden!"},
      {problem({}, {p}, {at_end(ef().make_assign(ref(p), t()))}), false,
       "InternalError: Not-start assigns are forbidden!"},
      // An instantaneous action: written without ":duration" it would not
      // read back.
      {problem({action("a", {}, {over(ef().make_point_interval(start()),
                                      ef().make_assign(ref(p), t()))})},
               {p}, {}),
       true,
       "InvalidParameterError: The action 'a' has no duration: a PDDL 2.1 durative action needs "
       "one, so the problem cannot be written as PDDL"},
      // Names the reader would read as something else, and nesting deeper
      // than it reads.
      {problem({}, {bool_fluent("domain")}, {}), true,
       "InvalidParameterError: The problem cannot be written as PDDL: the fluent 'domain' has a "
       "name the PDDL reader does not read back: it is a keyword of PDDL"},
      {problem({action("either", {}, {duration_is(1)})}, {}, {}), true,
       "InvalidParameterError: The problem cannot be written as PDDL: the action 'either' has a "
       "name the PDDL reader does not read back: it is a keyword of PDDL"},
      {problem({action("a", {param("b-c", robot)}, {duration_is(1)})}, {}, {}, {}, {robot}), true,
       "InvalidParameterError: The problem cannot be written as PDDL: the parameter 'b-c' has a "
       "name the PDDL reader does not read back: PDDL names are written as a letter or '_' "
       "followed by letters, digits and '_' (the reader reads '-' as '_')"},
      {problem({}, {}, {}, {mf().make_instance("define", robot)}, {robot}), false,
       "InvalidParameterError: The problem cannot be written as PDDL: the instance 'define' has "
       "a name the PDDL reader does not read back: it is a keyword of PDDL"},
      {problem(
           {action("a", {},
                   {duration_is(1),
                    at_start(ef().make_gt(
                        chain(ref(x), 1000, [&](Node* e) { return ef().make_minus(e, rat(1)); }),
                        rat(0)))})},
           {x}, {}),
       true,
       "InvalidParameterError: The problem cannot be written as PDDL: its domain nests "
       "parentheses 1006 deep, and the PDDL reader reads at most 1000"},
      {problem({}, {p}, {at_end(chain(ref(p), 1001, [&](Node* e) { return ef().make_not(e); }))}),
       false,
       "InvalidParameterError: The problem cannot be written as PDDL: its problem nests "
       "parentheses 1005 deep, and the PDDL reader reads at most 1000"},
  };
  for (const Case& c : cases) {
    // The printer is made outside the error helper: these problems must be accepted at
    // construction and refused only when printed.
    PddlPrinter printer(c.problem, "d", "q");
    std::ostringstream out;
    EXPECT_EQ(error_text([&] {
                if (c.domain)
                  printer.print_domain(out);
                else
                  printer.print_problem(out);
              }),
              c.text);
  }
  // A process is refused by the constructor already, before anything is printed. That is why this
  // case stands outside the table.
  auto loop = action("loop", {}, {duration_is(1)}, true);
  EXPECT_EQ(error_text([&] { PddlPrinter(problem({loop}, {}, {}), "d", "q"); }),
            "InternalError: Processes are not supported!");
}

// An initial value at time 0 counts as one at the start.
TEST_F(PddlWriterTest, InitialValueAtTimeZero) {
  auto x = fluent("x", mf().make_rational_type());
  // The time point is the constant 0 and not the start anchor. The writer has to treat both as the
  // initial state, or the value would be missing from the init section.
  Node* at_zero = over(ef().make_point_interval(rat(0)), ef().make_assign(ref(x), rat(4)));
  PddlPrinter printer(problem({}, {x}, {at_zero}), "d", "q");
  EXPECT_NE(problem_text(printer).find("(:init\n        (= (x) 4)\n    )"), std::string::npos);
}

// Sets are compiled away; with parameterless actions nothing is grounded
// first, so the action keeps its name.
TEST_F(PddlWriterTest, SetsAreCompiledWithoutGroundingParameterlessActions) {
  auto obj = mf().make_user_type("Obj");
  auto a = mf().make_instance("a", obj);
  auto set_of_obj = mf().make_set_type(obj);  // fluents hold their types weakly
  auto s = fluent("s", set_of_obj);
  Node* ia = ef().make_instance_reference(a);
  // The effect assigns the whole set {a} to s, and the goal below asks for membership of a.
  auto add = action(
      "add", {}, {duration_is(1), at_end(ef().make_assign(ref(s), ef().make_set_constant({ia})))});
  auto pb = problem({add}, {s}, {at_end(ef().make_in(ia, ref(s)))}, {a}, {obj});
  PddlPrinter printer(pb, "d", "q");
  // The printer works on a compiled problem here, so it must not return the input.
  EXPECT_NE(printer.problem(), pb);
  EXPECT_FALSE(printer.problem()->has_sets());
  std::string text = domain(printer);
  EXPECT_NE(text.find("(:durative-action add\n"), std::string::npos);
  // The set fluent s has become a predicate with one more parameter that ranges over the element
  // type: s holds for an object exactly when the object is in the set.
  EXPECT_NE(text.find("(s ?_st - Obj)"), std::string::npos) << text;
  // The compilation works on its own copy. In the input problem s still has its set type.
  EXPECT_FALSE(pb->get_fluents().at("s")->type()->is_boolean());
}

// The lines of a written text without the prefixes the reader adds to action
// and parameter names, sorted.
std::vector<std::string> pddl_lines_without_reader_prefixes(std::string text) {
  // The search starts again from the beginning after each removal, so repeated prefixes vanish as
  // well: "action_action_drive" ends as "drive". The keyword ":durative-action" is untouched
  // because no underscore follows it.
  for (const char* prefix : {"action_", "_param_"})
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;)
      text.erase(at, std::string(prefix).size());
  std::istringstream lines(text);
  std::vector<std::string> sorted;
  for (std::string line; std::getline(lines, line);) sorted.push_back(line);
  // Sorting makes the comparison blind to the order of lines. The content of each line,
  // indentation included, must still agree.
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// A small temporal domain in the reader's own syntax.
const char* const kDeliveryDomain = R"((define (domain delivery)
  (:requirements :typing :durative-actions :fluents :negative-preconditions)
  (:types truck place)
  (:predicates (at ?t - truck ?p - place) (road ?a - place ?b - place) (busy ?t - truck))
  (:functions (fuel ?t - truck))
  (:durative-action drive
    :parameters (?t - truck ?a - place ?b - place)
    :duration (= ?duration 3)
    :condition (and (at start (at ?t ?a)) (at start (road ?a ?b))
                    (over all (not (busy ?t))) (at start (>= (fuel ?t) 1)))
    :effect (and (at start (not (at ?t ?a))) (at end (at ?t ?b))))))";
// The atom busy is not listed in the init section and is therefore false, which is what the
// negated condition of drive asks for.
const char* const kDeliveryProblem = R"((define (problem one)
  (:domain delivery)
  (:objects t1 - truck home shop - place)
  (:init (at t1 home) (road home shop) (= (fuel t1) 5))
  (:goal (and (at t1 shop)))))";

TEST_F(PddlWriterTest, WrittenTextReadsBack) {
  std::istringstream d(kDeliveryDomain);
  std::istringstream q(kDeliveryProblem);
  std::string text = written_text_reads_back(d, q);
  // The parameter t comes back as _param_t, the name the reader gave it, and the negation stays
  // inside "over all".
  EXPECT_NE(text.find("(over all (not (busy ?_param_t)))"), std::string::npos) << text;
  EXPECT_NE(text.find("(= (fuel t1) 5)"), std::string::npos) << text;
}

// Reads the shared IPC instances (see tests/shared_data.hpp).
class PddlWriterSharedData : public PddlWriterTest {};

TEST_F(PddlWriterSharedData, WrittenTextOfASharedInstanceReadsBack) {
  const std::filesystem::path crew = ruvex_test::shared_data("pddl/crew-planning-temporal");
  // An empty path means the shared files are not there. The test is then skipped instead of
  // failing.
  if (crew.empty()) GTEST_SKIP() << ruvex_test::shared_data_missing("the crew-planning instances");
  std::ifstream crew_domain(crew / "domain.pddl");
  std::ifstream crew_problem(crew / "instance-1.pddl");
  // The directory can exist without these two files, so the streams are checked as well before
  // they reach the parser.
  if (!crew_domain.is_open() || !crew_problem.is_open())
    GTEST_SKIP() << ruvex_test::shared_data_missing("crew-planning instance 1");
  written_text_reads_back(crew_domain, crew_problem);
}

// A condition at start + 2 and an effect at start + 5 have no PDDL 2.1 text
// (it used to be written as "at (+start ...)"): the action is split into
// pieces with connectors between them, and the text reads back as such.
TEST_F(PddlWriterTest, IntermediateConditionsAndEffectsBecomePiecesAndConnectors) {
  // Has to be set before the printer is made, because the splitting happens during its
  // construction. The connectors here last twice this value.
  env_->configuration.set_value("plan-epsilon", "0.5");  // connectors of duration 1
  auto p = bool_fluent("p");
  auto q = bool_fluent("q");
  // Places an expression at a single point, the given number of time units after the start.
  auto at_offset = [&](long offset, Node* e) {
    return over(ef().make_point_interval(ef().make_plus(start(), rat(offset))), e);
  };
  auto work =
      action("work", {},
             {duration_is(10), at_offset(2, ref(p)), at_offset(5, ef().make_assign(ref(q), t()))});
  auto pb = problem({work}, {p, q}, {at_start(ef().make_assign(ref(p), t())), at_end(ref(q))});
  PddlPrinter printer(pb, "d", "q");
  // The printed problem is the split one, and the next check confirms that it has no effects left
  // between start and end.
  EXPECT_NE(printer.problem(), pb);
  EXPECT_FALSE(printer.problem()->has_intermediate_effects());
  std::string written_domain = domain(printer);
  std::string written_problem = problem_text(printer);
  // The problem itself adds no numbers, so "(+" could only come from a time offset that was
  // written out.
  EXPECT_EQ(written_domain.find("(+"), std::string::npos) << written_domain;
  // The connector at the second time point: its own duration, the flag of
  // its window over all, both neighbours' flags at its end.
  EXPECT_NE(written_domain.find("(:durative-action work_c1\n"
                                "        :parameters ()\n"
                                "        :duration (= ?duration 1)\n"),
            std::string::npos)
      << written_domain;
  EXPECT_NE(written_domain.find("(over all (f_c1))"), std::string::npos);
  EXPECT_NE(written_domain.find("(at end (and(f_s1)\n(f_e1)))"), std::string::npos);

  std::istringstream d(written_domain);
  std::istringstream q_text(written_problem);
  auto read = PddlParser(*env_).parse(std::vector<std::istream*>{&d, &q_text});
  // The points at 2 and 5 cut the ten time units of work into 2, 3 and 5, the durations of the
  // pieces _s, _e and _e1. The connectors _c and _c1 are extra actions of duration 1, one for each
  // cut.
  struct Piece {
    const char* name;
    long duration;
  };
  // clang-format off
  const Piece pieces[] = {{"action_work_s", 2}, {"action_work_c", 1}, {"action_work_e", 3},
                          {"action_work_c1", 1}, {"action_work_e1", 5}};
  // clang-format on
  ASSERT_EQ(read->get_actions().size(), std::size(pieces));
  for (const Piece& piece : pieces) {
    // Stops the test if the action is missing, since the lookup on the next line would throw.
    ASSERT_EQ(read->get_actions().count(piece.name), 1u) << piece.name;
    const auto& expressions = read->get_actions().at(piece.name)->get_expressions();
    // The reader states a duration as an equality and not as an assignment, so this node is built
    // with make_equals.
    EXPECT_EQ(expressions.count(ef().make_equals(ef().make_duration_anchor(), rat(piece.duration))),
              1u)
        << piece.name;
  }
  for (const char* name : {"p", "q", "f_s", "f_c", "f_e", "f_s1", "f_c1", "f_e1"})
    EXPECT_TRUE(read->has_fluent(name)) << name;
  // Each of the two cuts brings three flags, which together with p and q makes 2 * 3 + 2 = 8
  // fluents and leaves no room for others.
  EXPECT_EQ(read->get_fluents().size(), 8u);
  // The condition at start + 2 closes the first piece and opens the second;
  // the effect at start + 5 opens the last piece.
  Node* read_p = ef().make_fluent_reference(read->get_fluents().at("p"), {});
  // The references are built from the fluents of the problem just read, because the p and q at the
  // top of the test are other objects and would give other nodes.
  Node* read_q = ef().make_fluent_reference(read->get_fluents().at("q"), {});
  EXPECT_EQ(read->get_actions().at("action_work_s")->get_expressions().count(at_end(read_p)), 1u);
  EXPECT_EQ(read->get_actions().at("action_work_e")->get_expressions().count(at_start(read_p)), 1u);
  EXPECT_EQ(read->get_actions()
                .at("action_work_e1")
                ->get_expressions()
                .count(at_start(ef().make_assign(read_q, t()))),
            1u);
}

}  // namespace
}  // namespace ruvex::model
