// The ANML grammar through the reader's first half (`read`): what each
// construct builds before names are resolved, and the syntax errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/warning_manager.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "tests/planner/languages/anml_text.hpp"

namespace {

using ruvex::Environment;
using ruvex::model::ProblemInstanceImpl;
using ruvex::test::read_anml;

// Hands the reader function to the shared helper and returns the error as text, so the tables
// below can compare class name, message and line in one string.
std::string read_error_of(const std::string& text) {
  return ruvex::test::anml_error(read_anml, text);
}

// The problem's expressions, printed, one per line in node order.
std::string expressions(Environment& env, const std::string& text) {
  // Kept in a local so that the problem outlives the loop over its expressions. Looping directly
  // over the call's result could leave the container without its owner.
  auto problem = read_anml(env, text);
  std::ostringstream out;
  // The line feed goes between expressions and not after the last, so a text with one expression
  // compares equal to its plain printed form.
  bool first = true;
  for (ruvex::Node* e : problem->get_expressions()) {
    if (!first) out << "\n";
    first = false;
    out << ruvex::print_expression(e);
  }
  return out.str();
}

TEST(AnmlGrammar, ExpressionsAsBuilt) {
  // Several rows show rewriting done while reading. "a xor b" becomes (a or b) and not (a and b),
  // "a != b" a negated equality, and "-y" the product y * -1. Decimals turn into reduced
  // fractions, 1.50 into 3/2, though 2.0 still prints as 2.0. Leading zeros do not mean octal: 010
  // is 10. In a timed block, "a; b;" gives two expressions that each carry the interval, while "{
  // a }" without a semicolon stays one braced expression.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"[start] x := 1;", "[start] (unresolved<x> := 1)"},
      {"x := 1;", "(unresolved<x> := 1)"},
      {"[start, end] { a; b; };", "[all] unresolved<a>\n[all] unresolved<b>"},
      {"[start, end] { };", "[all] {}"},
      {"[start, end] { a };", "[all] {unresolved<a>}"},
      {"(all) a;", "(all) unresolved<a>"},
      {"[start + 5, end - 2] a;", "[(start + 5), (end - 2)] unresolved<a>"},
      {"[10] a; (1, 2] b; [1, 2) c;",
       "[10] unresolved<a>\n(1, 2] unresolved<b>\n[1, 2) unresolved<c>"},
      {"[start, end] contains [5] g: f;", "[all] contains [5] g: unresolved<f>"},
      {"[all] contains g: h: f;", "[all] contains h: unresolved<f>"},
      {"start(g) < start(h);", "(start(g) < start(h))"},
      // Chains print flat (how they group is checked below).
      {"x := 10 - 3 - 2;", "(unresolved<x> := (10 - 3 - 2))"},
      {"x := a + b * c;", "(unresolved<x> := (unresolved<a> + (unresolved<b> * unresolved<c>)))"},
      {"a and b and c;", "(unresolved<a> and unresolved<b> and unresolved<c>)"},
      {"not not a;", "(not not unresolved<a>)"},
      {"a xor b;",
       "((unresolved<a> or unresolved<b>) and (not (unresolved<a> and unresolved<b>)))"},
      {"a != b;", "(not (unresolved<a> == unresolved<b>))"},
      {"not a and b;", "((not unresolved<a>) and unresolved<b>)"},
      {"not a == b;", "(not (unresolved<a> == unresolved<b>))"},
      {"(a < b) == c;", "((unresolved<a> < unresolved<b>) == unresolved<c>)"},
      {"f(a, *);", "unresolved<f>(unresolved<a>, unresolved<*>)"},
      {"f(*);", "unresolved<f>(unresolved<*>)"},
      {"r.at(l);", "unresolved<r>.unresolved<at>(unresolved<l>)"},
      {"a.b.c;", "unresolved<a>.unresolved<b>.unresolved<c>"},
      {"s == {1, 2, 3};", "(unresolved<s> == {1, 2, 3})"},
      {"s == { };", "(unresolved<s> == {})"},
      {"x in (s union t);", "(unresolved<x> in (unresolved<s> union unresolved<t>))"},
      {"x := 3 - -2;", "(unresolved<x> := (3 - -2))"},
      {"x := a-1;", "(unresolved<x> := (unresolved<a> - 1))"},
      {"x := -y;", "(unresolved<x> := (unresolved<y> * -1))"},
      {"x := -2.5;", "(unresolved<x> := -5/2)"},
      {"x := 1.50;", "(unresolved<x> := 3/2)"},
      {"x := 007;", "(unresolved<x> := 7)"},
      {"x := 010;", "(unresolved<x> := 10)"},
      {"x := 1/2;", "(unresolved<x> := 1/2)"},
      {"x := 2.0;", "(unresolved<x> := 2.0)"},
      {"x := sqrt(y, 3);", "(unresolved<x> := (sqrt(unresolved<y>, 3)))"},
      {"#t > 1;", "(#t > 1)"},
      {"x :+= 1; y :-= 2;", "(unresolved<x> :+= 1)\n(unresolved<y> :-= 2)"},
      {"forall(t v) { [start] f(v); };",
       "forall (unresolved<t> v ) {[start] unresolved<f>(unresolved<v>);}"},
      {"goal [end] a;", "[end] unresolved<a>"},
      {"goal { [end] a; b; };", "[end] unresolved<a>\nunresolved<b>"},
      {"goal { };", "{}"},
      {"goal [all] { a; };", "[all] unresolved<a>"},
  };
  for (const auto& [text, expected] : table) {
    // A fresh environment per row keeps nodes and warnings of one text from reaching the next.
    Environment env;
    EXPECT_EQ(expressions(env, text), expected) << text;
  }
}

// How chains group, as the node the same text with the grouping written out
// builds (nodes are shared, so the same tree is the same node).
TEST(AnmlGrammar, ChainsGroupAsArithmeticAndLogicRead) {
  // Grouping changes the value for "-" and "/": 10 - 3 - 2 is 5 grouped to the left but would be 9
  // to the right, and 8 / 4 / 2 is 1 but would be 4. One "-" in a chain of sums is enough to make
  // it group left, as in a + b - c.
  const std::vector<std::pair<std::string, std::string>> same = {
      // "-" and "/" group to the left; a plain "+" or "*" chain nests to the right.
      {"x := 10 - 3 - 2;", "x := (10 - 3) - 2;"},
      {"x := 8 / 4 / 2;", "x := (8 / 4) / 2;"},
      {"x := a + b + c;", "x := a + (b + c);"},
      {"x := a - b + c;", "x := (a - b) + c;"},
      {"x := a + b - c;", "x := (a + b) - c;"},
      {"x := a * b / c * d;", "x := ((a * b) / c) * d;"},
      {"p implies q implies r;", "p implies (q implies r);"},
      {"a and b and c;", "a and (b and c);"},
      {"a or b or c;", "a or (b or c);"},
      {"not not a;", "not (not a);"},
  };
  for (const auto& [chain, grouped] : same) {
    // Both texts are read in one environment, because nodes are shared within an environment. With
    // two, equal trees would still be different pointers.
    Environment env;
    auto first = read_anml(env, chain);
    auto second = read_anml(env, grouped);
    // ASSERT rather than EXPECT, since the comparison below dereferences begin(), which is
    // undefined for an empty container.
    ASSERT_EQ(first->get_expressions().size(), 1u) << chain;
    ASSERT_EQ(second->get_expressions().size(), 1u) << grouped;
    EXPECT_EQ(*first->get_expressions().begin(), *second->get_expressions().begin()) << chain;
  }
  // The other grouping is another node.
  Environment env;
  // The counterpart to the table: it shows that the pointer comparison does tell two groupings of
  // the same operands apart.
  auto right = read_anml(env, "x := a + b + c;");
  auto left = read_anml(env, "x := (a + b) + c;");
  EXPECT_NE(*right->get_expressions().begin(), *left->get_expressions().begin());
}

// Whole expressions are compared, so both the interval and the body have to be shared nodes for
// this to hold.
TEST(AnmlGrammar, AllIsTheSameIntervalNodeAsStartEnd) {
  Environment env;
  auto a = read_anml(env, "[all] a;");
  auto b = read_anml(env, "[start, end] a;");
  EXPECT_EQ(*a->get_expressions().begin(), *b->get_expressions().begin());
}

// A syntax error gives the line the scanner has reached (at the end of the
// text, the line after the last line feed), whether the grammar found it or
// a rule's own check.
TEST(AnmlGrammar, SyntaxErrorsNameTheLine) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"fluent boolean f;\n)", "ParserError: syntax error at line 2"},
      {";", "ParserError: syntax error at line 1"},
      {"fluent boolean f\n\n", "ParserError: syntax error at line 3"},
      {"f();", "ParserError: syntax error at line 1"},
      {"f(*, a);", "ParserError: syntax error at line 1"},
      {"a < b < c;", "ParserError: syntax error at line 1"},
      {"x in s union t;", "ParserError: syntax error at line 1"},
      {"x := -(a + b);", "ParserError: syntax error at line 1"},
      {"x := -start;", "ParserError: syntax error at line 1"},
      {"x := - -y;", "ParserError: syntax error at line 1"},
      {"action a { };", "ParserError: syntax error at line 1"},
      {"duration :in [5, 10];", "ParserError: syntax error at line 1"},
      {"[start, end] contains g:inside;", "ParserError: syntax error at line 1"},
      {"[start, end] g: f;", "ParserError: syntax error at line 1"},
      {"\n\nx := $;", "ParserError: Unknown character '$' at line3"},
      // An instance is of a type given by name.
      {"instance integer a;",
       "ParserError: Expected a user type in an instance declaration at line 1"},
      {"instance set(t) a;",
       "ParserError: Expected a user type in an instance declaration at line 1"},
  };
  for (const auto& [text, expected] : table) EXPECT_EQ(read_error_of(text), expected) << text;
}

TEST(AnmlGrammar, EmptyTextsGiveEmptyProblems) {
  // The second text ends inside a comment with no line feed after it, so a comment must also be
  // able to end with the text.
  for (const char* text : {"", "// nothing\n// at all", "\n\n"}) {
    Environment env;
    auto p = read_anml(env, text);
    EXPECT_TRUE(p->get_expressions().empty());
    EXPECT_TRUE(p->get_fluents().empty());
    EXPECT_TRUE(p->get_metrics().empty());
  }
}

TEST(AnmlGrammar, Declarations) {
  Environment env;
  auto p =
      read_anml(env,
                "type a;\n"
                "type b < a;\n"
                "type c < a < a;\n"
                "type t with { fluent boolean f; constant integer k; action go() { }; type u; };\n"
                "instance t x, y, z;\n"
                "fluent integer[0, 10] level := 5;\n"
                "fluent boolean at(t who, set(a) where);\n"
                "constant integer k2 := 3;\n"
                "action a0() { };\n"
                "action a1(t p, integer q) { [start] at(p, q); duration :in [5, 10]; };\n"
                "process pr() { };\n");
  // The types a, b, c and t count. The type u is declared inside t and is found there instead.
  EXPECT_EQ(p->get_user_types().size(), 4u);
  auto b = p->get_user_types().at("b");
  ASSERT_EQ(b->base_types().size(), 1u);
  EXPECT_EQ((*b->base_types().begin())->reference_name(), "unresolved<a>");
  // The text names a twice as a base of c, and the repeated base is kept once.
  EXPECT_EQ(p->get_user_types().at("c")->base_types().size(), 1u);
  auto t = p->get_user_types().at("t");
  EXPECT_EQ(t->get_fluents().count("f"), 1u);
  EXPECT_EQ(t->get_constants().count("k"), 1u);
  EXPECT_EQ(t->get_actions().count("go"), 1u);
  EXPECT_EQ(t->get_user_types().count("u"), 1u);
  // A fluent declared in a type's block belongs to that type and does not appear among the
  // problem's own.
  EXPECT_EQ(p->get_fluents().count("f"), 0u);
  EXPECT_EQ(p->get_instances().size(), 3u);
  // At this stage a type name is still an unresolved symbol, even though t was declared earlier in
  // the same text.
  EXPECT_EQ(p->get_instances().at("y")->type()->reference_name(), "unresolved<t>");
  EXPECT_EQ(p->get_fluents().at("level")->type()->reference_name(), "integer [0, 10]");
  auto at = p->get_fluents().at("at");
  ASSERT_EQ(at->parameters().size(), 2u);
  EXPECT_EQ(at->parameters()[0]->name(), "who");
  EXPECT_EQ(at->parameters()[1]->type()->reference_name(), "set(unresolved<a>)");
  EXPECT_EQ(p->get_actions().at("a0")->get_expressions().size(), 0u);
  auto a1 = p->get_actions().at("a1");
  EXPECT_EQ(a1->parameters()[1]->name(), "q");
  // One expression is the timed condition and the other the duration constraint, which is stored
  // with the rest of the body.
  EXPECT_EQ(a1->get_expressions().size(), 2u);
  // Processes share the table of actions, and the flag tells them apart.
  EXPECT_TRUE(p->get_actions().at("pr")->is_process());
  std::ostringstream out;
  for (ruvex::Node* e : p->get_expressions()) out << ruvex::print_expression(e) << "\n";
  // An initial value becomes an assignment among the problem's expressions. The fluent's is placed
  // at the start, the constant's has no interval.
  EXPECT_EQ(out.str(), "[start] (unresolved<level> := 5)\n(unresolved<k2> := 3)\n");
}

TEST(AnmlGrammar, TypesAsThePrinterWritesThem) {
  Environment env;
  // Covers an open end on either side and the three ways to write a float bound: integer, fraction
  // and decimal. The decimals come back as reduced fractions, 0.5 as 1/2 and 2.5 as 5/2.
  auto p = read_anml(env,
                     "fluent integer [0, infinity] a;\n"
                     "fluent integer [-infinity, 5] b;\n"
                     "fluent float [0, 1/2] c;\n"
                     "fluent float [-3/2, infinity] d;\n"
                     "fluent float [0.5, 2.5] e;\n");
  const std::vector<std::pair<std::string, std::string>> table = {{"a", "integer [0, infinity]"},
                                                                  {"b", "integer [-infinity, 5]"},
                                                                  {"c", "float [0, 1/2]"},
                                                                  {"d", "float [-3/2, infinity]"},
                                                                  {"e", "float [1/2, 5/2]"}};
  for (const auto& [name, type] : table)
    EXPECT_EQ(p->get_fluents().at(name)->type()->reference_name(), type) << name;
  // Infinity is refused as a lower bound unless negated, and an arbitrary name is refused as a
  // bound.
  EXPECT_EQ(read_error_of("fluent integer [infinity, 5] a;"),
            "ParserError: syntax error at line 1");
  EXPECT_EQ(read_error_of("fluent integer [0, many] a;"), "ParserError: syntax error at line 1");
}

// Set types nested 100,000 deep overflowed the stack of the type's printing;
// parentheses past the bound are refused while reading, whatever they
// enclose, and a nesting up to the bound, or many parentheses side by side,
// still reads.
TEST(AnmlGrammar, DeepNestingIsRefused) {
  // Repeats the opening and closing text around the inner one: "set(", "integer", ")" at depth 2
  // gives "set(set(integer))".
  auto nested = [](const std::string& open, const std::string& inner, const std::string& close,
                   int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  // The bound is spelled out as 1000 here and in the brace messages, while the depths below use
  // kAnmlMaxNesting, so a change to the constant has to be matched in these strings.
  const std::string refused = "ParserError: Expressions nested deeper than 1000 parentheses";
  // The rows with kAnmlMaxNesting + 1 test the first depth that is refused, and the others go far
  // beyond it. Parentheses of types, plain expressions and negations meet the same bound, while
  // braces have their own message.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"fluent " + nested("set(", "integer", ")", 100000) + " s;", refused + " at line 1"},
      {"fluent boolean p;\n[end] " + nested("(", "p", ")", ruvex::kAnmlMaxNesting + 1) + ";",
       refused + " at line 2"},
      {"[end] " + nested("(not ", "p", ")", 5000) + ";", refused + " at line 1"},
      // User types declared inside user types, past the same bound for
      // braces; 8,000 deep overflowed the stack of the type flattener.
      {nested("type T with { ", "fluent boolean f;", " };", 8000),
       "ParserError: Blocks nested deeper than 1000 braces at line 1"},
      {"fluent boolean p;\n" + nested("type T with { ", "", " };", ruvex::kAnmlMaxNesting + 1),
       "ParserError: Blocks nested deeper than 1000 braces at line 2"},
  };
  // The label is cut to 40 characters because the longest text here runs to hundreds of thousands.
  for (const auto& [text, message] : table)
    EXPECT_EQ(read_error_of(text), message) << text.substr(0, 40);

  Environment env;
  // This has more than three times as many pairs as the bound allows levels, but the depth never
  // exceeds one. It reads only if the count goes down again at each closing parenthesis.
  std::string side_by_side = "(p)";
  for (int i = 0; i < 3 * ruvex::kAnmlMaxNesting; ++i) side_by_side += " and (p)";
  auto p = read_anml(env, "fluent " +
                              nested("set(", "integer", ")", ruvex::kAnmlMaxNesting) +
                              " s;\n[end] " + nested("(", "p", ")", ruvex::kAnmlMaxNesting) +
                              ";\n[end] " + side_by_side + ";");
  // Also prints the type at the deepest nesting allowed, which has to give back the text that was
  // read.
  EXPECT_EQ(p->get_fluents().at("s")->type()->reference_name(),
            nested("set(", "integer", ")", ruvex::kAnmlMaxNesting));
  EXPECT_EQ(p->get_expressions().size(), 2u);
}

TEST(AnmlGrammar, RedefinitionPassesThroughWithoutLine) {
  // A name repeated within a single declaration is already a duplicate. The error keeps its own
  // class instead of being turned into a ParserError.
  EXPECT_EQ(read_error_of("instance t a, a;"), "RedefinitionError: Instance 'a' already defined");
}

TEST(AnmlGrammar, MetricCommandsAndCosts) {
  Environment env;
  // The metric comes before the actions, so costs can be settled only after the later declarations
  // have been read. Action a has its own cost 5, and b falls back to the default 1.
  auto p = read_anml(env,
                     ":: (\"metric\", \"minimize-action-cost\", 1);\n"
                     "action a() :: (\"cost\", 5) { };\n"
                     "action b() { };\n"
                     "type t with { action c() { }; };\n");
  ASSERT_EQ(p->get_metrics().size(), 1u);
  // Metrics are held through a base pointer. The downcast is valid because the only metric command
  // in the text is the one for action costs.
  auto* costs = static_cast<ruvex::model::MinimizeActionCost*>(p->get_metrics()[0].get());
  // Two entries, for a and b: the action c inside type t gets none.
  ASSERT_EQ(costs->costs().size(), 2u);
  std::ostringstream out;
  out << ruvex::print_expression(costs->costs().at(p->get_actions().at("a"))) << " "
      << ruvex::print_expression(costs->costs().at(p->get_actions().at("b")));
  EXPECT_EQ(out.str(), "5 1");
}

TEST(AnmlGrammar, MetricCommandRepeatedOrAlone) {
  {
    Environment env;
    auto p = read_anml(env,
                       ":: (\"metric\", \"minimize-action-cost\", 1);\n"
                       ":: (\"metric\", \"minimize-action-cost\", 2);\n"
                       "action b() { };\n");
    ASSERT_EQ(p->get_metrics().size(), 1u);
    auto* costs = static_cast<ruvex::model::MinimizeActionCost*>(p->get_metrics()[0].get());
    std::ostringstream out;
    out << ruvex::print_expression(costs->costs().at(p->get_actions().at("b")));
    // Repeating the command adds no second metric, and the later default, 2, replaces 1.
    EXPECT_EQ(out.str(), "2");
  }
  {
    Environment env;
    auto p = read_anml(env, ":: (\"metric\", \"minimize-action-cost\", 1);");
    ASSERT_EQ(p->get_metrics().size(), 1u);
    // With no actions the metric still exists, but its cost table is empty.
    EXPECT_TRUE(
        static_cast<ruvex::model::MinimizeActionCost*>(p->get_metrics()[0].get())->costs().empty());
  }
  {
    Environment env;
    auto p = read_anml(env, "action a() :: (\"cost\", 5) { };");
    // A cost annotation alone does not create a metric. The command is what asks for one.
    EXPECT_TRUE(p->get_metrics().empty());
  }
}

TEST(AnmlGrammar, OtherMetricCommands) {
  Environment env;
  auto p = read_anml(env,
                     ":: (\"metric\", \"minimize-makespan\");\n"
                     ":: (\"metric\", \"minimize\", x + 1);\n"
                     ":: (\"metric\", \"maximize\", y);\n"
                     ":: (\"metric\", \"minimize-makespan\", 1);\n");
  // Four commands give three metrics: the last one, a makespan with an extra argument, adds
  // nothing. The check on the warning count below shows that it raises no warning either.
  ASSERT_EQ(p->get_metrics().size(), 3u);
  EXPECT_EQ(p->get_metrics()[0]->kind(), ruvex::model::MINIMIZE_MAKESPAN);
  EXPECT_EQ(p->get_metrics()[1]->kind(), ruvex::model::MINIMIZE_EXPRESSION_ON_FINAL_VALUE);
  EXPECT_EQ(p->get_metrics()[2]->kind(), ruvex::model::MAXIMIZE_EXPRESSION_ON_FINAL_VALUE);
  EXPECT_EQ(env.warning_manager.size(), 0u);
  // An unknown first word, a metric without a name and an unknown name with extra values each add
  // the same warning. Three is the exact total because the first text left the environment's list
  // empty.
  read_anml(env, ":: (\"objective\", \"x\");\n:: (\"metric\");\n:: (\"metric\", \"x\", 1, 2);");
  EXPECT_EQ(env.warning_manager.warnings(),
            std::vector<std::string>(3, "Unsupported annotation found."));
}

TEST(AnmlGrammar, AnnotationErrorsNameTheLine) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"action a() :: (\"cost\", \"x\")\n{ };",
       "ParserError: Expected expression as const of an action in annotation! at line 2"},
      {":: (\"metric\", \"minimize-action-cost\", \"x\");",
       "ParserError: Expected expression as default value for 'minimize-action-cost' metric at "
       "line 1"},
      {":: (\"metric\", \"minimize\", \"x\");",
       "ParserError: Expected expression as minimization objective at line 1"},
      {":: (\"metric\", \"maximize\", \"x\");",
       "ParserError: Expected expression as maximization objective at line 1"},
  };
  for (const auto& [text, expected] : table) EXPECT_EQ(read_error_of(text), expected) << text;
  Environment env;
  // An action annotation with another name, or a cost with two values, does not make the read
  // fail.
  EXPECT_NO_THROW(
      read_anml(env, "action a() :: (\"other\", 5) { }; action b() :: (\"cost\", 1, 2) { };"));
}

TEST(AnmlGrammar, OneReaderServesSeveralParses) {
  Environment env;
  // The parser object is kept across reads, so whatever it collects for one text must be cleared
  // before the next.
  ruvex::AnmlParser parser(env);
  std::istringstream first(
      ":: (\"metric\", \"minimize-action-cost\", 1); action a() :: (\"cost\", 5) { };");
  auto p1 = parser.read(first);
  EXPECT_EQ(p1->get_metrics().size(), 1u);
  std::istringstream second("action b() { };");
  auto p2 = parser.read(second);
  // Neither the metric command nor the cost from the first text may leak into the second problem.
  EXPECT_TRUE(p2->get_metrics().empty());
  std::istringstream bad("fluent");
  // The text breaks off in the middle of a declaration. The next read has to succeed all the same,
  // with just its own single expression.
  EXPECT_THROW(parser.read(bad), ruvex::ParserError);
  std::istringstream third("x := 1;");
  EXPECT_EQ(parser.read(third)->get_expressions().size(), 1u);
}

TEST(AnmlGrammar, ActionBodiesAcceptPrintedDurationConstraints) {
  Environment env;
  // The parenthesised duration is the form the printer writes, so printed constraints can be read
  // back. The other two statements cover the half-open forms of "all", where the bracket on each
  // side is kept.
  auto p = read_anml(env, "action a() { (duration :in [5, 10]); [all) x; (all] y; };");
  std::ostringstream out;
  for (ruvex::Node* e : p->get_actions().at("a")->get_expressions())
    out << ruvex::print_expression(e) << "\n";
  EXPECT_EQ(out.str(), "(duration :in [5, 10])\n[all) unresolved<x>\n(all] unresolved<y>\n");
}

}  // namespace
