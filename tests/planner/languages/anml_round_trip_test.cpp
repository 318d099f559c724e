// Problems written by the ANML problem printer read back as the same problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/anml_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "tests/planner/languages/anml_text.hpp"

namespace {

using ruvex::Environment;
using ruvex::Node;
using ruvex::model::ProblemInstanceImpl;
using ruvex::test::parse_anml;

std::string print(const std::shared_ptr<ProblemInstanceImpl>& problem) {
  std::ostringstream out;
  ruvex::model::operator<<(out, problem);
  return out.str();
}

// The printed lines as a sorted list: expressions are written in creation
// order, which a second reading need not repeat.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

// Prints the problem, reads the text into a fresh environment and prints
// that; both texts must hold the same lines.
void expect_round_trip(const std::shared_ptr<ProblemInstanceImpl>& problem,
                       const std::string& what) {
  std::string first = print(problem);
  Environment env;
  std::shared_ptr<ProblemInstanceImpl> again;
  try {
    again = parse_anml(env, first);
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": " << e.what() << "\n" << first;
    return;
  }
  EXPECT_EQ(lines(print(again)), lines(first)) << what << "\n" << first;
  EXPECT_EQ(again->get_actions().size(), problem->get_actions().size()) << what;
  EXPECT_EQ(again->get_fluents().size(), problem->get_fluents().size()) << what;
  EXPECT_EQ(again->get_constants().size(), problem->get_constants().size()) << what;
  EXPECT_EQ(again->get_instances().size(), problem->get_instances().size()) << what;
  EXPECT_EQ(again->get_expressions().size(), problem->get_expressions().size()) << what;
}

TEST(AnmlRoundTrip, BundledExample) {
  auto path = std::filesystem::path(__FILE__).parent_path() / "../../../examples/robots.anml";
  std::ifstream in(path);
  ASSERT_TRUE(in.is_open()) << path;
  std::stringstream text;
  text << in.rdbuf();
  Environment env;
  auto problem = parse_anml(env, text.str());
  EXPECT_EQ(problem->get_actions().size(), 3u);
  EXPECT_EQ(problem->get_instances().size(), 7u);
  expect_round_trip(problem, "robots.anml");
}

TEST(AnmlRoundTrip, PrintedFormsReadBack) {
  const std::vector<std::string> table = {
      // Exact rationals are printed as fractions.
      "fluent float x; [start] x := 0.5; [end] x >= 1.25; goal x < -0.75;",
      "constant float c := 0.5; fluent float y; goal y == c * 2.0;",
      // Bounds of numeric types, whole or fractional, and half-bounded types.
      "fluent float [0.0, 0.5] a; fluent float [-1.5, 2.0] b; fluent float [0.0, 1.0] c;",
      "fluent integer [0, 10] a; fluent integer [-5, 5] b;",
      // The intervals over the whole action.
      "fluent boolean p; action a() { [all) p; (all] p; (all) p; [all] p; };",
      // Durations, timed blocks, contains, increase and decrease.
      "fluent integer n; fluent boolean p;\n"
      "action a() { duration :in [2, 5]; [start] n :+= 1; [end] n :-= 2; "
      "[start, end] contains [3] p; [start + 1, end - 1] p; };\n"
      "action b() { duration := 4; [start] { p; n > 0; }; };",
      // Member access, constants of instances, set types and "*" values.
      "type room; type robot with { fluent room at; constant integer speed; };\n"
      "instance room r1, r2; instance robot a, b;\n"
      "a.speed := 3; b.speed := 4; [start] a.at := r1;\n"
      "constant integer dist(room x, room y); dist(*) := 5; dist(r1, r2) := 2; dist(r2, *) := 7;\n"
      "fluent set(room) visited; goal r2 in visited;",
      // Quantifiers, sets and the other operators.
      "type t; instance t u, v; fluent boolean ok(t x); fluent integer n;\n"
      "goal forall(t x) { ok(x); };\n"
      "goal (n * 2) + (n / 3) - 1 == sqrt(n, 2);\n"
      "goal ok(u) xor ok(v); goal ok(u) implies not ok(v); goal n != 3;",
  };
  for (const auto& text : table) {
    Environment env;
    expect_round_trip(parse_anml(env, text), text);
  }
}

// A type an earlier read left in the environment is shared by the next read
// of the same declaration: the problem read again, and the printed text read
// back beside it, hold the same lines. A base named otherwise is still
// another type.
TEST(AnmlRoundTrip, SubtypesReadAgainIntoTheSameEnvironment) {
  const std::vector<std::string> table = {
      "type t0; type t2 < t0; instance t0 a; instance t2 b;\n"
      "fluent boolean p(t0 x); fluent boolean q(t2 x);\n"
      "action go(t2 x) { duration := 1; [end] q(x) := true; };\n"
      "[start] { p(a) := false; q(b) := false; }; [end] q(b);",
      // A chain of bases, and a type with two of them.
      "type t0; type t1; type t2 < t0; type leaf < t2; type both < t0 < t1;\n"
      "instance leaf l; instance both w;",
      // A subtype with members, flattened on planning.
      "type place; type robot < place with { fluent boolean ready; };\n"
      "instance robot r; [start] r.ready := false; [end] r.ready;",
  };
  for (const auto& text : table) {
    Environment env;
    auto first = parse_anml(env, text);
    std::shared_ptr<ProblemInstanceImpl> again, printed;
    try {
      again = parse_anml(env, text);
      printed = parse_anml(env, print(first));
    } catch (const std::exception& e) {
      ADD_FAILURE() << text << ": " << e.what();
      continue;
    }
    EXPECT_EQ(lines(print(again)), lines(print(first))) << text;
    EXPECT_EQ(lines(print(printed)), lines(print(first))) << text;
  }
  Environment env;
  auto first = parse_anml(env, "type t0; type t1; type t2 < t0;");
  EXPECT_EQ(ruvex::test::anml_error(
                [&env](Environment&, const std::string& t) { parse_anml(env, t); },
                "type t0; type t1; type t2 < t1;"),
            "RedefinitionError: The user type t2 exists in the environment with other members");
}

// Chains nested every way print flat where the reader groups them alike and
// read back to expressions that print the same, also past the reader's
// nesting bound.
TEST(AnmlRoundTrip, ChainsOfEveryShapeReadBack) {
  Environment env;
  auto& mf = *env.model_factory;
  auto& f = env.expression_factory;
  std::vector<std::shared_ptr<ruvex::model::FluentImpl>> fluents;
  std::vector<Node*> x, p;
  for (const char* name : {"a", "b", "c", "d"}) {
    fluents.push_back(mf.make_fluent(name, mf.make_rational_type(), {}, {}));
    x.push_back(f.make_fluent_reference(fluents.back()));
  }
  for (const char* name : {"p", "q", "r"}) {
    fluents.push_back(mf.make_fluent(name, mf.make_boolean_type(), {}, {}));
    p.push_back(f.make_fluent_reference(fluents.back()));
  }
  Node* zero = f.make_integer_constant(ruvex::integer(0));
  auto at_least_zero = [&](Node* e) { return f.make_ge(e, zero); };
  Node* long_and = p[0];
  Node* long_sum = x[0];
  Node* long_quotient = x[0];
  Node* long_negation = p[0];
  for (int i = 0; i < 1500; ++i) {
    long_and = f.make_and(long_and, p[i % 3]);
    long_sum = i % 2 == 0 ? f.make_minus(long_sum, x[i % 4]) : f.make_plus(x[i % 4], long_sum);
    long_quotient = f.make_div(f.make_times(long_quotient, x[1]), x[2]);
    long_negation = f.make_not(long_negation);
  }
  const std::vector<Node*> goals = {
      f.make_and(f.make_and(p[0], p[1]), f.make_or(p[2], f.make_or(p[0], p[1]))),
      f.make_imply(p[0], f.make_imply(f.make_imply(p[1], p[2]), p[0])),
      f.make_not(f.make_not(f.make_and(p[0], f.make_not(f.make_not(p[1]))))),
      at_least_zero(f.make_plus(f.make_plus(x[0], x[1]), f.make_minus(x[2], x[3]))),
      at_least_zero(f.make_minus(f.make_plus(x[0], f.make_plus(x[1], x[2])), x[3])),
      at_least_zero(f.make_plus(x[0], f.make_plus(f.make_minus(x[1], x[2]), x[3]))),
      at_least_zero(f.make_minus(x[0], f.make_minus(x[1], f.make_plus(x[2], x[3])))),
      at_least_zero(f.make_times(f.make_div(x[0], x[1]), f.make_div(x[2], x[3]))),
      long_and,
      at_least_zero(long_sum),
      at_least_zero(long_quotient),
      long_negation,
  };
  Node* at_end = f.make_point_interval(f.make_end_anchor());
  std::vector<Node*> expressions;
  for (Node* g : goals) expressions.push_back(f.make_temporal_expression(at_end, g));
  expect_round_trip(mf.make_problem_instance({}, fluents, {}, {}, {}, expressions, {}, {}),
                    "chains");
}

// What the reader would refuse, or read as something else, is not written:
// the printer refuses it by its cause.
TEST(AnmlRoundTrip, TextsTheReaderWouldNotReadBackAreRefused) {
  Environment env;
  auto& mf = *env.model_factory;
  auto error_of = [](const std::shared_ptr<ProblemInstanceImpl>& problem) -> std::string {
    try {
      print(problem);
    } catch (const ruvex::RuvexError& e) {
      return e.what();
    }
    return "written";
  };
  // User types declared one inside the next, 1,002 deep.
  auto outer = mf.make_user_type("t0");
  auto inner = outer;
  for (int i = 1; i <= 1001; ++i) {
    auto next = mf.make_user_type("t" + std::to_string(i));
    inner->add_user_type(next);
    inner = next;
  }
  inner->add_fluent(mf.make_fluent("f", mf.make_boolean_type(), {}, {}));
  EXPECT_EQ(error_of(mf.make_problem_instance({}, {}, {}, {}, {outer}, {}, {}, {})),
            "InvalidParameterError: The problem cannot be written as ANML: its text nests braces "
            "1002 deep, and the ANML reader reads at most 1000");
  // A keyword as a name, as the PDDL reader may give one.
  auto in = mf.make_fluent("in", mf.make_boolean_type(), {}, {});
  EXPECT_EQ(error_of(mf.make_problem_instance({}, {in}, {}, {}, {}, {}, {}, {})),
            "InvalidParameterError: The problem cannot be written as ANML: the fluent 'in' has a "
            "name the ANML reader does not read back: it is a keyword of ANML");
}

TEST(AnmlRoundTrip, FactoryBuiltValuesReadBack) {
  Environment env;
  auto& mf = *env.model_factory;
  auto& f = env.expression_factory;
  auto x = mf.make_fluent("x", mf.make_rational_type(ruvex::rational(0), true), {}, {});
  auto k = mf.make_fluent("k", mf.make_integer_type(ruvex::integer(5), false), {}, {});
  auto h =
      mf.make_fluent("h",
                     mf.make_rational_type(ruvex::rational(ruvex::integer(-3), ruvex::integer(2)),
                                           ruvex::rational(ruvex::integer(1), ruvex::integer(3))),
                     {}, {});
  Node* third = f.make_rational_constant(ruvex::rational(ruvex::integer(1), ruvex::integer(3)));
  Node* init = f.make_temporal_expression(f.make_point_interval(f.make_start_anchor()),
                                          f.make_assign(f.make_fluent_reference(x), third));
  Node* goal = f.make_lt(f.make_fluent_reference(k), f.make_integer_constant(ruvex::integer(-2)));
  auto problem = mf.make_problem_instance({}, {x, k, h}, {}, {}, {}, {init, goal}, {}, {});
  std::string text = print(problem);
  EXPECT_NE(text.find("fluent float [0, infinity] x;"), std::string::npos) << text;
  EXPECT_NE(text.find("fluent integer [-infinity, 5] k;"), std::string::npos) << text;
  EXPECT_NE(text.find("(x := 1/3)"), std::string::npos) << text;
  expect_round_trip(problem, "factory-built");
  // The fraction reads back as the rational, not as a division.
  Environment env2;
  auto again = parse_anml(env2, text);
  EXPECT_EQ(again->get_fluents().at("x")->type()->reference_name(), "float [0, infinity]");
  bool found = false;
  for (Node* e : again->get_expressions())
    if (env2.expression_factory.is_temporal_expression(e))
      found =
          e->children[1]->children[1] == env2.expression_factory.make_rational_constant(
                                             ruvex::rational(ruvex::integer(1), ruvex::integer(3)));
  EXPECT_TRUE(found);
}

}  // namespace
