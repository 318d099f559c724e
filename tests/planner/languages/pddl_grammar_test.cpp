// The temporal PDDL grammar: what a text builds before name resolution, and
// the errors that reading raises.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/model_factory.hpp"

namespace {

using ruvex::model::ProblemInstanceImpl;

// Reads PDDL texts with the parser's read_unresolved and checks either the problem model that
// comes out or the exact text of the exception. Because no names are resolved at this stage,
// expressions print with unresolved<...> around each symbol, and types are compared with the
// factory's unresolved types. Small helpers wrap a body into a domain, problem or action block, so
// that each test shows just the part it is about. Printed expressions are sorted before they are
// compared. The last test skips the text and calls condition_to_effect on nodes built by hand.
class PddlGrammarTest : public ::testing::Test {
 protected:
  std::shared_ptr<ProblemInstanceImpl> read(const std::vector<std::string>& texts) {
    std::vector<std::istringstream> streams;
    // The reservation is needed because the loop stores pointers to the elements: if the vector
    // grew by reallocating, the pointers already in inputs would dangle.
    streams.reserve(texts.size());
    std::vector<std::istream*> inputs;
    for (const auto& text : texts) {
      streams.emplace_back(text);
      inputs.push_back(&streams.back());
    }
    return parser.read_unresolved(inputs);
  }
  std::shared_ptr<ProblemInstanceImpl> read(const std::string& text) {
    return read(std::vector<std::string>{text});
  }
  // Catches any standard exception, not just ParserError, so refusals by the model or the
  // expression factory can be compared too. The returned text begins with the kind of error, so a
  // comparison checks kind and message together; "no error" means the text was accepted.
  std::string error(const std::string& text) {
    try {
      read(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }

  static std::string str(const ruvex::Node* n) {
    std::ostringstream out;
    out << ruvex::print_expression(n);
    return out.str();
  }
  // A template because it serves both the expression sets of problems and actions and the result
  // of condition_to_effect.
  template <typename Set>
  static std::vector<std::string> strs(const Set& nodes) {
    std::vector<std::string> result;
    for (const ruvex::Node* n : nodes) result.push_back(str(n));
    std::sort(result.begin(), result.end());
    return result;
  }
  // The at() call throws for a type that was not recorded, so an empty result means a known type
  // without a base, not a missing one.
  static std::vector<std::string> bases(const ProblemInstanceImpl& p, const std::string& type) {
    std::vector<std::string> result;
    for (const auto& b : p.get_user_types().at(type)->base_types())
      result.push_back(std::static_pointer_cast<ruvex::model::UserTypeImpl>(b)->name());
    return result;
  }
  static std::vector<std::string> parameter_names(
      const std::vector<std::shared_ptr<ruvex::model::ParameterImpl>>& parameters) {
    std::vector<std::string> result;
    for (const auto& p : parameters) result.push_back(p->name());
    return result;
  }
  // Adds no line feed, as is true of problem and action below, so the line in an expected error is
  // one plus the line feeds that the body has before the error.
  static std::string domain(const std::string& body) { return "(define (domain d) " + body + ")"; }
  static std::string problem(const std::string& body) {
    return "(define (problem p) (:domain d) " + body + ")";
  }
  // The default "(and)" is an empty conjunction: it satisfies the grammar but adds no expression,
  // so a test of durations sees only the duration's own expressions.
  static std::string action(const std::string& kind, const std::string& duration,
                            const std::string& condition = "(and)",
                            const std::string& effect = "(and)") {
    return domain("(" + kind + " move :parameters (?a - t) :duration " + duration + " :condition " +
                  condition + " :effect " + effect + ")");
  }

  // Declared before the parser, which is constructed from it.
  ruvex::Environment env;
  ruvex::PddlParser parser{env};
};

TEST_F(PddlGrammarTest, EmptyTextsBuildAnEmptyProblem) {
  for (const std::string text : {"", "; nothing\n; at all", "(define (domain d))"}) {
    auto p = read(text);
    EXPECT_TRUE(p->get_user_types().empty() && p->get_fluents().empty() &&
                p->get_actions().empty() && p->get_instances().empty() &&
                p->get_expressions().empty())
        << text;
  }
}

TEST_F(PddlGrammarTest, BlocksInAnyOrderFillOneProblem) {
  // The problem block comes first and the domain is split in two, so the object o and the
  // predicate p both mention type t before the text declares it.
  auto p = read(problem("(:objects o - t)") + domain("(:predicates (p ?x - t))") +
                domain("(:requirements :typing :durative-actions) (:types t)"));
  EXPECT_EQ(p->get_instances().size(), 1u);
  EXPECT_EQ(p->get_fluents().size(), 1u);
  EXPECT_EQ(p->get_user_types().size(), 1u);
}

TEST_F(PddlGrammarTest, TypeDeclarations) {
  // A base applies to the names listed before its dash, so a and b get t while the trailing c gets
  // none. Type t is recorded although it appears only as a base; otherwise the last check would
  // throw.
  auto p = read(domain("(:types a b - t c)"));
  EXPECT_EQ(bases(*p, "a"), std::vector<std::string>{"t"});
  EXPECT_EQ(bases(*p, "b"), std::vector<std::string>{"t"});
  EXPECT_TRUE(bases(*p, "c").empty());
  EXPECT_TRUE(bases(*p, "t").empty());

  // The later-written declaration is handled first and kept. (User types are
  // shared by name while they live, so the earlier problem goes first.)
  p.reset();
  p = read(domain("(:types a - t a - u)"));
  EXPECT_EQ(bases(*p, "a"), std::vector<std::string>{"u"});

  // A second section never changes a declared type.
  p.reset();
  p = read(domain("(:types a - t) (:types a - u)"));
  EXPECT_EQ(bases(*p, "a"), std::vector<std::string>{"t"});
}

TEST_F(PddlGrammarTest, TypeHierarchyDoesNotDependOnEntryOrder) {
  // In the first text the entry handled first is "truck plane - vehicle", which meets vehicle as a
  // mere base before its own entry. That mention must not fix vehicle as a type without a base, or
  // "vehicle - object" would be lost.
  for (const std::string types :
       {"vehicle - object truck plane - vehicle", "truck plane - vehicle vehicle - object"}) {
    // Declared inside the loop so that the problem is released before the next pass reads the same
    // type names; types still alive would be shared with the next problem.
    std::shared_ptr<ProblemInstanceImpl> p = read(domain("(:types " + types + ")"));
    EXPECT_EQ(bases(*p, "vehicle"), std::vector<std::string>{"object"}) << types;
    EXPECT_EQ(bases(*p, "truck"), std::vector<std::string>{"vehicle"}) << types;
    EXPECT_EQ(bases(*p, "plane"), std::vector<std::string>{"vehicle"}) << types;
    EXPECT_TRUE(bases(*p, "object").empty()) << types;
  }
}

TEST_F(PddlGrammarTest, ObjectDeclarations) {
  auto p = read(problem("(:objects x y - t z my-obj)"));
  const auto& instances = p->get_instances();
  ASSERT_EQ(instances.size(), 4u);
  // Comparing pointers works because the factory hands out one unresolved type per name. The dash
  // gives t to both x and y, while z, which has no dash after it, falls back to the object type.
  EXPECT_EQ(instances.at("x")->type(), env.model_factory->make_unresolved_type("t"));
  EXPECT_EQ(instances.at("y")->type(), env.model_factory->make_unresolved_type("t"));
  EXPECT_EQ(instances.at("z")->type(), env.model_factory->make_object_type());
  // Hyphens in names become underscores, so lookups and expected messages use the underscore form.
  EXPECT_EQ(instances.count("my_obj"), 1u);
  // Two objects of one name: the model's refusal passes through unchanged,
  // whatever their types.
  EXPECT_EQ(error(problem("(:objects a b - t a - u)")),
            "RedefinitionError: Instance 'a' already defined");
  EXPECT_EQ(error(problem("(:objects a - t a - t)")),
            "RedefinitionError: Instance 'a' already defined");
}

TEST_F(PddlGrammarTest, PredicatesAndFunctions) {
  auto p =
      read(domain("(:predicates (at-robot ?r - robot) (free)) (:functions (fuel ?v - vehicle))"));
  const auto& fluents = p->get_fluents();
  // Predicates and functions share one fluent table; the value type tells them apart, Boolean for
  // the former and rational for the latter.
  ASSERT_EQ(fluents.size(), 3u);
  const auto& at_robot = fluents.at("at_robot");
  EXPECT_TRUE(at_robot->type()->is_boolean());
  // The question mark is dropped and the prefix _param_ added, so ?r is stored as _param_r.
  EXPECT_EQ(parameter_names(at_robot->parameters()), std::vector<std::string>{"_param_r"});
  EXPECT_EQ(at_robot->parameters()[0]->type(), env.model_factory->make_unresolved_type("robot"));
  EXPECT_EQ(fluents.at("fuel")->type(), env.model_factory->make_rational_type());
  EXPECT_TRUE(fluents.at("free")->parameters().empty());

  // A function's value type is named, with the line the scanner has reached.
  EXPECT_EQ(error(domain("(:functions (fuel ?v - vehicle) - number)")),
            "ParserError: function value types are not read ('fuel' is given '- number'): a "
            "function is written without one at line 1");
  EXPECT_EQ(error(domain("(:functions (fuel ?v - vehicle)\n (speed ?v - vehicle) - number)")),
            "ParserError: function value types are not read ('speed' is given '- number'): a "
            "function is written without one at line 2");
  // Untyped parameters name their cause, wherever a parameter list stands.
  EXPECT_EQ(error(domain("(:predicates (p ?x) (q))")),
            "ParserError: parameter ?x has no type: every parameter needs '- type' (the reader "
            "reads typed lists only) at line 1");
  // Both ?b-c and ?d lack a type; the message names the first of them, in its underscore form, and
  // gives the second line, where it stands.
  EXPECT_EQ(error(domain("(:functions (f ?a - t\n ?b-c ?d))")),
            "ParserError: parameter ?b_c has no type: every parameter needs '- type' (the reader "
            "reads typed lists only) at line 2");
  EXPECT_EQ(error(domain("(:durative-action move :parameters (?a - t ?y) :duration (= ?duration "
                         "1) :condition (and) :effect (and))")),
            "ParserError: parameter ?y has no type: every parameter needs '- type' (the reader "
            "reads typed lists only) at line 1");
  // A value type after a predicate gets the plain syntax error, not the special message that
  // functions have.
  EXPECT_EQ(error(domain("(:predicates (p ?x - t) - number)")),
            "ParserError: syntax error at line 1");
  EXPECT_EQ(error(domain("(:predicates my-" + std::string(100, 'x') + ")")),
            "ParserError: syntax error at line 1");
  // A name may be declared once over all sections, even when the parameter lists differ: here p
  // has one parameter first and none the second time.
  EXPECT_EQ(error(domain("(:predicates (p ?x - t))\n(:predicates\n (p))")),
            "RedefinitionError: Name 'p' already defined in this scope");
}

TEST_F(PddlGrammarTest, ParametersKeepDeclarationOrder) {
  auto p =
      read(domain("(:durative-action move :parameters (?a ?b - t ?c - u) :duration (= ?duration 1)"
                  " :condition (and) :effect (and))"));
  // Actions are stored under their name with the prefix action_, so move is found as action_move.
  const auto& move = p->get_actions().at("action_move");
  EXPECT_EQ(parameter_names(move->parameters()),
            (std::vector<std::string>{"_param_a", "_param_b", "_param_c"}));
  EXPECT_EQ(move->parameters()[1]->type(), env.model_factory->make_unresolved_type("t"));
  EXPECT_EQ(move->parameters()[2]->type(), env.model_factory->make_unresolved_type("u"));
}

// A parameter takes the objects of exactly its own type: an either of one
// type is that type, the empty either one type however often it is written,
// and an either of several types, which no object's type could match, is
// refused by name.
TEST_F(PddlGrammarTest, EitherTypes) {
  auto p = read(domain(
      "(:predicates (in ?x - (either truck) ?y - place) (on ?y - (either truck truck)))"
      "(:durative-action load :parameters (?t - (either truck) ?n - (either))"
      " :duration (= ?duration 1) :condition (and) :effect (and))"
      "(:predicates (none ?n - (either)))"));
  const auto truck = env.model_factory->make_unresolved_type("truck");
  EXPECT_EQ(p->get_fluents().at("in")->parameters()[0]->type(), truck);
  EXPECT_EQ(p->get_fluents().at("on")->parameters()[0]->type(), truck);
  const auto& load = p->get_actions().at("action_load")->parameters();
  EXPECT_EQ(load[0]->type(), truck);
  // The empty either is a real user type named "either", unlike truck, which stays an unresolved
  // type since no :types section declares it. That is why the problem ends up with exactly one
  // user type.
  EXPECT_EQ(load[1]->type(), p->get_user_types().at("either"));
  EXPECT_EQ(p->get_fluents().at("none")->parameters()[0]->type(), load[1]->type());
  EXPECT_TRUE(bases(*p, "either").empty());
  EXPECT_EQ(p->get_user_types().size(), 1u);

  const std::string refused = "ParserError: an either of two or more types is not read ";
  const std::string why = ": a parameter takes the objects of exactly one type at line 1";
  // Distinct types decide the refusal, not the number written: "truck truck" above is one type,
  // but "truck truck plane" is two. The message still quotes the list as written, repeats
  // included, apart from hyphens turned into underscores, and names every parameter that shares
  // the type.
  const std::pair<std::string, std::string> cases[] = {
      {"(:predicates (in ?x - (either truck plane) ?y - place))",
       "('?x - (either truck plane)')"},
      {"(:predicates (at ?a ?b - (either truck plane ship)))",
       "('?a ?b - (either truck plane ship)')"},
      {"(:predicates (in ?x - (either truck truck plane)))",
       "('?x - (either truck truck plane)')"},
      {"(:durative-action move :parameters (?v - (either truck-1 plane)) :duration (= ?duration 1)"
       " :condition (and) :effect (and))",
       "('?v - (either truck_1 plane)')"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(error(domain(text)), refused + shown + why);
}

TEST_F(PddlGrammarTest, DurativeActions) {
  // Six expressions result: two duration bounds, two conditions and two effects. The same syntax
  // means different things by position: under :condition a fact stays a plain reference, while
  // under :effect "not" becomes an assignment of false and "=" an assignment of the number.
  auto p = read(action(":durative-action", "(and (>= ?duration 2) (<= ?duration 5))",
                       "(and (at start (p ?a)) (over all (q)))",
                       "(and (at end (not (p ?a))) (at start (= (f ?a) 3)))"));
  ASSERT_EQ(p->get_actions().count("action_move"), 1u);
  EXPECT_EQ(
      strs(p->get_actions().at("action_move")->get_expressions()),
      (std::vector<std::string>{"(all) unresolved<q>", "(duration <= 5.0)", "(duration >= 2.0)",
                                "[end] (unresolved<p>(unresolved<_param_a>) := false)",
                                "[start] (unresolved<f>(unresolved<_param_a>) := 3.0)",
                                "[start] unresolved<p>(unresolved<_param_a>)"}));

  // The same bounds in an uncontrollable action give one duration interval.
  p = read(action(":uncontrollable-durative-action", "(and (>= ?duration 2) (<= ?duration 5))"));
  EXPECT_EQ(strs(p->get_actions().at("action_move")->get_expressions()),
            std::vector<std::string>{"(duration :in [2.0, 5.0])"});
  // With ?duration on the right the comparisons read the other way round: "2 <= ?duration" is the
  // lower bound and "5 >= ?duration" the upper one, which gives the same [2.0, 5.0].
  p = read(action(":uncontrollable-durative-action", "(and (<= 2 ?duration) (>= 5 ?duration))"));
  EXPECT_EQ(strs(p->get_actions().at("action_move")->get_expressions()),
            std::vector<std::string>{"(duration :in [2.0, 5.0])"});
  // An exact duration stays an equality for both kinds of action; it is not turned into the
  // interval [5.0, 5.0].
  for (const std::string kind : {":durative-action", ":uncontrollable-durative-action"}) {
    p = read(action(kind, "(= ?duration 5)"));
    EXPECT_EQ(strs(p->get_actions().at("action_move")->get_expressions()),
              std::vector<std::string>{"(duration == 5.0)"});
  }
}

TEST_F(PddlGrammarTest, MalformedDurationsAndEffects) {
  // An uncontrollable duration needs a lower and an upper bound, so one bound alone, or a bound
  // with an equality, is malformed. With (x) in place of ?duration the shape still fits, so the
  // interval [2.0, 5.0] is built and the refusal comes later, as an InternalError. An effect must
  // reduce to assignments: a negated conjunction, a disjunction, a comparison or an equality with
  // the number on the left does not. Where a text has line feeds, the expected line shows that
  // they are counted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {action(":uncontrollable-durative-action", "(and (>= ?duration 2))"),
       "ParserError: Found a malformed uncontrollable duration at line 1"},
      {action(":uncontrollable-durative-action", "(and (<= ?duration 5) (= ?duration 1))"),
       "ParserError: Found a malformed uncontrollable duration at line 1"},
      {action(":uncontrollable-durative-action", "(and (<= 2 (x)) (>= 5 ?duration))"),
       "InternalError: Found an :in assign having non-compatible operands: [2.0, 5.0]"},
      {action(":durative-action", "(= ?duration 1)", "(and)", "(not (and (p) (q)))"),
       "ParserError: Found a malformed effect at line 1"},
      {action(":durative-action", "(= ?duration 1)", "(and)", "\n(= 3 (f))"),
       "ParserError: Found a malformed effect at line 2"},
      {problem("(:init\n (p)\n (or (p) (q)))"), "ParserError: Found a malformed effect at line 3"},
      {problem("(:init (at 4 (> (f) 1)))"), "ParserError: Found a malformed effect at line 1"},
      // Constructs of larger PDDL subsets are refused by what they are.
      {action(":durative-action", "(= ?duration 1)", "(and)", "(when (p) (at end (q)))"),
       "ParserError: conditional effects are not read ('when') at line 1"},
      {action(":durative-action", "(= ?duration 1)", "(at start (imply (p) (q)))", "(and)"),
       "ParserError: implications are not read ('imply') at line 1"},
      {action(":durative-action", "(= ?duration 1)", "(and)", "(at end\n(decrease (f) 1))"),
       "ParserError: numeric effects are not read ('decrease') at line 2"},
      {action(":durative-action", "(= ?duration 1)", "(and)", "(at end (scale-up (f) 2))"),
       "ParserError: numeric effects are not read ('scale-up') at line 1"},
      {problem("(:init (assign (f) 1))"),
       "ParserError: numeric effects are not read ('assign') at line 1"},
      {action(":durative-action", "(= ?duration 1)", "(at start (forall (?x - t) (p ?x)))"),
       "ParserError: quantifiers are not read ('forall') at line 1"},
      {problem("(:goal\n( exists(?x - t) (p ?x)))"),
       "ParserError: quantifiers are not read ('exists') at line 2"},
      {action(":durative-action", "(= ?duration 1)", "(over\nall (p))", "(and)"),
       "UnresolvedSymbolError: over all: the reader takes 'over all' with exactly one blank "
       "between its words at line 2"},
      {action(":durative-action", "(= ?duration 1)", "(and)", "(at  end (p))"),
       "UnresolvedSymbolError: at end: the reader takes 'at end' with exactly one blank between "
       "its words at line 1"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error(text), message) << text;
}

TEST_F(PddlGrammarTest, ActionPartsAreAllRequiredAndInOrder) {
  // Each entry breaks one rule: an empty "()" condition, a missing or misplaced part, a plain
  // :action, a minus with one operand, a negative literal, a metric other than the accepted
  // minimize form, and a time without a fact.
  const std::vector<std::string> refused = {
      action(":durative-action", "(= ?duration 1)", "()"),
      domain("(:durative-action move :parameters () :duration (= ?duration 1) :effect (and))"),
      domain("(:durative-action move :parameters () :condition (and) :duration (= ?duration 1)"
             " :effect (and))"),
      domain("(:action move :parameters () :precondition (and) :effect (and))"),
      problem("(:goal (- 5))"),
      problem("(:goal (= (f) -5))"),
      problem("(:metric maximize (total-time))"),
      problem("(:init (at 5))"),
  };
  // Checks only that each text is refused, so the wording may change freely; the exact messages
  // are pinned for the few cases below.
  for (const auto& text : refused) EXPECT_NE(error(text), "no error") << text;
  EXPECT_EQ(error(problem("(:goal (- 5))")), "ParserError: syntax error at line 1");
  EXPECT_EQ(error("\n\n(define (problem p) (:goal\n (- 5)))"),
            "ParserError: syntax error at line 4");
  EXPECT_EQ(error("(define (domain d) (:types a b)\n(define"),
            "ParserError: syntax error at line 2");
  // At the end of the text the line is the one after the last line feed.
  EXPECT_EQ(error("(define (domain d) (:types a-b c)\n"), "ParserError: syntax error at line 2");
}

TEST_F(PddlGrammarTest, ExpressionsAndNumbers) {
  // The goal's conjunction is split into its eight members, each placed at the end point. A
  // negative number has to be written as a subtraction such as (- 0 5). Decimals are held exactly,
  // so 3.5 prints as 7/2 and 12.25 as 49/4, while whole numbers print with ".0". There is no
  // exponent notation: 1e5 reads as two arguments, the number 1 and the name e5.
  auto p = read(
      problem("(:goal (and (= (f) (- 0 5)) (<= (+) (* 2 3.5 (g ?x))) (> (/ 1 4) 0)"
              " (or) (< 12.25 (h a b)) (not (r)) (= true false) (g 1e5)))"));
  EXPECT_EQ(strs(p->get_expressions()),
            (std::vector<std::string>{
                "[end] (() <= (2.0 * 7/2 * unresolved<g>(unresolved<_param_x>)))",
                "[end] ((1.0 / 4.0) > 0.0)", "[end] ()",
                "[end] (49/4 < unresolved<h>(unresolved<a>, unresolved<b>))",
                "[end] (not unresolved<r>)", "[end] (true == false)",
                "[end] (unresolved<f> == (0.0 - 5.0))",
                "[end] unresolved<g>(1.0, unresolved<e5>)"}));
}

TEST_F(PddlGrammarTest, InitialValuesAndGoals) {
  // A bare fact in :init holds at the start, and (at 5 ...) places it at that time. The
  // conjunction at 7 is split into two assignments, both at 7. Every goal is put at the end point,
  // so one that already says "at end" carries the interval twice. Equality assigns here, whereas
  // in a goal it compares.
  auto p =
      read(problem("(:init (p a) (not (p b)) (= (f a) 3) (at 5 (p c)) (at 2.5 (= (f) 1))"
                   " (at 7 (and (q) (not (r)))) (at start (s)))"
                   "(:goal (and (p a) (at end (q)))) (:metric minimize (total-time))"));
  EXPECT_EQ(
      strs(p->get_expressions()),
      (std::vector<std::string>{
          "[5.0] (unresolved<p>(unresolved<c>) := true)", "[5/2] (unresolved<f> := 1.0)",
          "[7.0] (unresolved<q> := true)", "[7.0] (unresolved<r> := false)",
          "[end] [end] unresolved<q>", "[end] unresolved<p>(unresolved<a>)",
          "[start] (unresolved<f>(unresolved<a>) := 3.0)",
          "[start] (unresolved<p>(unresolved<a>) := true)",
          "[start] (unresolved<p>(unresolved<b>) := false)", "[start] (unresolved<s> := true)"}));
  // The metric is accepted by the grammar but leaves nothing in the problem.
  EXPECT_TRUE(p->get_metrics().empty());

  p = read(problem("(:goal (p))"));
  EXPECT_EQ(strs(p->get_expressions()), std::vector<std::string>{"[end] unresolved<p>"});
}

TEST_F(PddlGrammarTest, PredicateNamedAtReads) {
  // The word "at" is both a time marker and a predicate name here, and what follows it decides:
  // "at start" and "at 10" give a time, while (at t1 l1) is a fact. Both uses are nested in (at 10
  // (at t1 l2)).
  auto p =
      read({domain("(:types truck loc)\n(:predicates (at ?t - truck ?l - loc))\n"
                   "(:durative-action drive :parameters (?t - truck ?from ?to - loc)"
                   " :duration (= ?duration 4)\n"
                   " :condition (at start (at ?t ?from))\n"
                   " :effect (and (at start (not (at ?t ?from))) (at end (at ?t ?to))))"),
            problem("(:objects t1 - truck l1 l2 - loc)\n(:init (at t1 l1) (at 10 (at t1 l2)))\n"
                    "(:goal (at end (at t1 l2)))")});
  EXPECT_EQ(p->get_fluents().count("at"), 1u);
  EXPECT_EQ(strs(p->get_expressions()),
            (std::vector<std::string>{
                "[10.0] (unresolved<at>(unresolved<t1>, unresolved<l2>) := true)",
                "[end] [end] unresolved<at>(unresolved<t1>, unresolved<l2>)",
                "[start] (unresolved<at>(unresolved<t1>, unresolved<l1>) := true)"}));
  // One duration, one condition and two effects.
  EXPECT_EQ(p->get_actions().at("action_drive")->get_expressions().size(), 4u);
}

TEST_F(PddlGrammarTest, DomainAndProblemAreSeparateInputs) {
  // The domain's last line is a comment without a line feed; the problem's
  // first line still counts. Lines count on from the domain into the
  // problem: the problem's line 2 after a domain of five lines is line 6.
  auto p = read({domain("(:predicates (p))") + "\n; end of domain",
                 "(define (problem p) (:domain d) (:init (p)))"});
  // If the comment ran on into the second text, it would swallow the whole one-line problem and no
  // expression would be left.
  EXPECT_EQ(p->get_expressions().size(), 1u);
  try {
    read({domain("(:predicates (p))") + "\n\n\n\n", "(define (problem p)\n (:goal (p) (q)))"});
    FAIL() << "no error";
  } catch (const ruvex::ParserError& e) {
    EXPECT_STREQ(e.what(), "ParserError: syntax error at line 6");
  }
}

TEST_F(PddlGrammarTest, ScannerErrorsReachTheCallerUnchanged) {
  EXPECT_EQ(error(domain("(:requirements :typing\n :adl)")),
            "ParserError: Unknown character ':' at line2");
  EXPECT_EQ(error(problem("(:init (p) !)")), "ParserError: Unknown character '!' at line1");
}

TEST_F(PddlGrammarTest, DeepNestingIsRefused) {
  std::string goal = "(p)";
  // Far beyond the limit of 1000, so the text must end in an ordinary error and not exhaust the
  // stack.
  for (int i = 0; i < 5000; ++i) goal = "(not " + goal + ")";
  EXPECT_EQ(error(problem("(:goal " + goal + ")")),
            "ParserError: Expressions nested deeper than 1000 parentheses at line 1");
  goal = "(p)";
  // 900 levels leave room below the limit for the parentheses of the fact, the goal and the define
  // around them.
  for (int i = 0; i < 900; ++i) goal = "(not " + goal + ")";
  EXPECT_EQ(read(problem("(:goal " + goal + ")"))->get_expressions().size(), 1u);
}

TEST_F(PddlGrammarTest, LongListsRead) {
  std::string init;
  // Every fact names a different object, so no two are equal and the set must hold all 30000. The
  // list is long but flat, so the nesting limit does not apply.
  for (int i = 0; i < 30000; ++i) init += "(p o" + std::to_string(i) + ")\n";
  auto p = read(problem("(:init " + init + ")"));
  EXPECT_EQ(p->get_expressions().size(), 30000u);
}

TEST_F(PddlGrammarTest, ConditionToEffect) {
  auto& f = env.expression_factory;
  auto sym = [&f](const std::string& name) { return f.make_unresolved_symbol(name); };
  ruvex::Node* three = f.make_rational_constant(ruvex::rational(3));
  // A bare symbol becomes an assignment of true, a negated one an assignment of false, and an
  // equality an assignment of its right side; the conjunction itself disappears.
  auto effects = parser.condition_to_effect(
      f.make_and({sym("p"), f.make_not(sym("q")), f.make_equals(sym("f"), three)}));
  EXPECT_EQ(strs(effects),
            (std::vector<std::string>{"(unresolved<f> := 3.0)", "(unresolved<p> := true)",
                                      "(unresolved<q> := false)"}));
  ruvex::Node* end = f.make_point_interval(f.make_end_anchor());
  // The interval around a conjunction is handed down to each member, so the result is two separate
  // timed assignments.
  effects =
      parser.condition_to_effect(f.make_temporal_expression(end, f.make_and(sym("p"), sym("q"))));
  EXPECT_EQ(strs(effects), (std::vector<std::string>{"[end] (unresolved<p> := true)",
                                                     "[end] (unresolved<q> := true)"}));
  // Nested conjunctions are flattened into one set: p, q and r.
  effects = parser.condition_to_effect(f.make_and(sym("p"), f.make_and(sym("q"), sym("r"))));
  EXPECT_EQ(effects.size(), 3u);
  // An empty conjunction is valid and gives no effects, which is what lets "(and)" stand for an
  // empty effect in the action texts.
  EXPECT_TRUE(parser.condition_to_effect(f.make_and(std::vector<ruvex::Node*>{})).empty());
  EXPECT_EQ(strs(parser.condition_to_effect(sym("p"))),
            std::vector<std::string>{"(unresolved<p> := true)"});
  // Outside a parse there is no line to report.
  try {
    // Negation is accepted around a single symbol but not around a conjunction, as with the effect
    // (not (and (p) (q))) in the texts above.
    parser.condition_to_effect(f.make_not(f.make_and(sym("p"), sym("q"))));
    FAIL() << "no error";
  } catch (const ruvex::ParserError& e) {
    EXPECT_STREQ(e.what(), "ParserError: Found a malformed effect");
  }
}

}  // namespace
