// What the PDDL writer writes reads back in the PDDL reader as the problem it
// was written from: the same problem text, in the same order, on the shared
// benchmark instances and the bundled examples; and numbers are written as
// decimals a PDDL reader takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/pddl21.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/anml_printer.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/semantics/simplifier.hpp"
#include "tests/planner/languages/anml_text.hpp"
#include "tests/shared_data.hpp"

namespace pddl_round_trip {

namespace fs = std::filesystem;
using ruvex::Environment;
using ruvex::PddlParser;
using ruvex::PddlPrinter;
using ruvex::Node;
using ruvex::rational;
using ruvex::model::ProblemInstanceImpl;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string text_of(const std::shared_ptr<ProblemInstanceImpl>& problem) {
  std::ostringstream out;
  out << problem;
  return out.str();
}

// The reader names an action "action_<name>" and a parameter
// "_param_<name>"; a written name already carries that prefix, so each read
// adds it once more. This keeps one of each run of prefixes.
std::string collapse_prefixes(std::string text) {
  for (const std::string doubled : {"action_action_", "_param__param_"}) {
    const std::size_t single = doubled.size() / 2;
    for (std::size_t at = 0; (at = text.find(doubled, at)) != std::string::npos;)
      text.erase(at, single);
  }
  return text;
}

struct Written {
  std::string domain;
  std::string problem;
};

Written write_pddl(const std::shared_ptr<ProblemInstanceImpl>& problem) {
  PddlPrinter printer(problem, "pddldomain", "pddlproblem");
  std::ostringstream d, q;
  printer.print_domain(d);
  printer.print_problem(q);
  return {d.str(), q.str()};
}

std::shared_ptr<ProblemInstanceImpl> read_pddl(Environment& env, const std::string& domain,
                                               const std::string& problem) {
  std::istringstream d(domain);
  std::istringstream q(problem);
  return PddlParser(env).parse(std::vector<std::istream*>{&d, &q});
}

// Writes the problem and reads the text back (`second`), writes that and
// reads it back again (`third`). Each text is read in a fresh environment, as
// another process would read it: nodes an earlier read left behind would
// otherwise be found again and keep their older identifiers. The problem read
// back has the first one's text, order included, action bodies too; so do
// the third read and its written PDDL text (all up to the prefixes the
// reader adds to names).
void expect_round_trip(const std::shared_ptr<ProblemInstanceImpl>& first,
                       const std::string& name) {
  const Written written = write_pddl(first);
  Environment env2;
  auto second = read_pddl(env2, written.domain, written.problem);
  EXPECT_EQ(collapse_prefixes(text_of(second)), collapse_prefixes(text_of(first))) << name;
  const Written again = write_pddl(second);
  Environment env3;
  auto third = read_pddl(env3, again.domain, again.problem);
  EXPECT_EQ(collapse_prefixes(text_of(third)), collapse_prefixes(text_of(second))) << name;
  const Written last = write_pddl(third);
  EXPECT_EQ(collapse_prefixes(last.domain), collapse_prefixes(again.domain)) << name;
  EXPECT_EQ(collapse_prefixes(last.problem), collapse_prefixes(again.problem)) << name;
}

TEST(PddlRoundTripSharedData, SharedInstancesReadBackAsTheSameProblem) {
  const fs::path root = ruvex_test::shared_data("pddl");
  if (root.empty()) GTEST_SKIP() << ruvex_test::shared_data_missing("the IPC PDDL instances");
  std::vector<fs::path> domains;
  for (const auto& entry : fs::directory_iterator(root))
    if (fs::exists(entry.path() / "domain.pddl")) domains.push_back(entry.path());
  ASSERT_FALSE(domains.empty());
  for (const fs::path& dir : domains) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string file = entry.path().filename().string();
      if (file == "domain.pddl" || entry.path().extension() != ".pddl") continue;
      Environment env;
      auto first = read_pddl(env, slurp(dir / "domain.pddl"), slurp(entry.path()));
      // The problem as read is already one PDDL can express: no step of the
      // writer changes it, so the text read back is the text read first.
      expect_round_trip(first, dir.filename().string() + "/" + file);
    }
  }
}

// The bundled ANML examples go through the writer's transformations; what it
// writes of them, read in a fresh environment, reads back as itself. An
// example the writer cannot express is refused with a message.
TEST(PddlRoundTripTest, BundledExamplesReadBackAsTheProblemWritten) {
  const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path()
                                .parent_path() / "examples";
  struct Case {
    const char* name;
    const char* refusal;  // null: written
  };
  const Case cases[] = {
      {"depots.anml",
       "InvalidParameterError: The type of a fluent has to be boolean or rational only! Fluent "
       "'crate_at' is of type depot"},
      {"oven.anml", nullptr},
      {"robots.anml",
       "InvalidParameterError: The type of a fluent has to be boolean or rational only! Fluent "
       "'_robot_at' is of type _location"},
  };
  for (const Case& c : cases) {
    Environment env;
    auto problem = ruvex::test::parse_anml(env, slurp(examples / c.name));
    std::shared_ptr<ProblemInstanceImpl> first;
    Environment env1;
    try {
      const Written w = write_pddl(problem);
      first = read_pddl(env1, w.domain, w.problem);
    } catch (const ruvex::InvalidParameterError& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal == nullptr ? "" : c.refusal) << c.name;
      continue;
    }
    EXPECT_EQ(c.refusal, nullptr) << c.name;
    expect_round_trip(first, c.name);
  }
}

// Which action of a domain comes first in its text does not change the
// problem read: each action's expressions keep the order of its own text,
// even where it shares one with an action read before it.
TEST(PddlRoundTripTest, ActionOrderOfTheTextDoesNotChangeTheProblem) {
  const std::string head =
      "(define (domain d) (:requirements :durative-actions) (:predicates (p) (q) (r))\n";
  const std::string a =
      "(:durative-action a :parameters () :duration (= ?duration 1)\n"
      " :condition (at start (p)) :effect (at end (r)))\n";
  const std::string b =
      "(:durative-action b :parameters () :duration (= ?duration 1)\n"
      " :condition (at start (q)) :effect (and (at end (r)) (at end (not (q)))))\n";
  const std::string problem =
      "(define (problem x) (:domain d) (:init (p) (q)) (:goal (and (r))))\n";
  Environment env_ab, env_ba;
  const std::string ab = text_of(read_pddl(env_ab, head + a + b + ")", problem));
  const std::string ba = text_of(read_pddl(env_ba, head + b + a + ")", problem));
  EXPECT_EQ(ab, ba);
  EXPECT_NE(ab.find("action action_a() {\n(duration == 1.0);\n[start] p;\n[end] (r := true);"),
            std::string::npos)
      << ab;
}

class PddlNumberTest : public ::testing::Test {
 protected:
  Environment env_;
  std::string written(const rational& value) {
    std::ostringstream out;
    bool rounded = false;
    out << ruvex::print_pddl_expression(env_.expression_factory.make_rational_constant(value),
                                        &rounded);
    return out.str() + (rounded ? " rounded" : "");
  }
};

TEST_F(PddlNumberTest, TerminatingFractionsAreDecimalsAndOthersDivisions) {
  struct Case {
    rational value;
    const char* text;
  };
  const Case cases[] = {
      {rational(0), "0"},
      {rational(12), "12"},
      {rational(5, 2), "2.5"},
      {rational(1, 8), "0.125"},
      {rational(1, 1024), "0.0009765625"},
      {rational(123456789, 100), "1234567.89"},
      {rational(-3, 2), "(- 0 1.5)"},
      {rational(1, 3), "(/ 1 3)"},
      {rational(2, 3), "(/ 2 3)"},
      {rational(-1, 7), "(- 0 (/ 1 7))"},
      {rational(1, 300000), "(/ 1 300000)"},
      {rational(ruvex::integer(10).pow(20), ruvex::integer(3)),
       "(/ 100000000000000000000 3)"},
      {rational(ruvex::integer(3) * ruvex::integer(10).pow(18) - ruvex::integer(1),
                ruvex::integer(3) * ruvex::integer(10).pow(18)),
       "(/ 2999999999999999999 3000000000000000000)"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.value), c.text) << c.value;
}

// A written number reads back as itself, a duration and an initial value
// alike, whether its fraction terminates or not; no file says it rounded.
TEST_F(PddlNumberTest, WrittenNumbersReadBack) {
  auto& m = *env_.model_factory;
  auto& f = env_.expression_factory;
  auto level = m.make_fluent("level", m.make_rational_type(), {}, {});
  auto done = m.make_fluent("done", m.make_boolean_type(), {}, {});
  Node* start = f.make_point_interval(f.make_start_anchor());
  Node* end = f.make_point_interval(f.make_end_anchor());
  for (const rational& value : {rational(7, 4), rational(10, 3)}) {
    auto fill = m.make_action(
        "fill", {}, false, {},
        {f.make_assign(f.make_duration_anchor(), f.make_rational_constant(value)),
         f.make_temporal_expression(end, f.make_assign(f.make_fluent_reference(done),
                                                       f.make_boolean_constant(true)))},
        {});
    auto problem = m.make_problem_instance(
        {fill}, {level, done}, {}, {}, {},
        {f.make_temporal_expression(
             start, f.make_assign(f.make_fluent_reference(level), f.make_rational_constant(value))),
         f.make_temporal_expression(start, f.make_assign(f.make_fluent_reference(done),
                                                         f.make_boolean_constant(false))),
         f.make_temporal_expression(end, f.make_fluent_reference(done))},
        {}, {});
    const Written w = write_pddl(problem);
    for (const std::string& text : {w.domain, w.problem})
      EXPECT_NE(text.rfind(ruvex::kRoundingNote, 0), 0u) << text;
    auto back = read_pddl(env_, w.domain, w.problem);
    // The level's initial value and the duration, each folded to a constant.
    ruvex::model::ExpressionSimplifier simplify(env_);
    std::vector<rational> read_values;
    auto note = [&](Node* x) {
      Node* folded = simplify(x);
      if (f.is_rational_constant(folded)) read_values.push_back(f.get_rational_constant(folded));
    };
    for (Node* e : back->get_expressions()) {
      Node* x = e->children[1];
      if (f.is_assign(x) && !f.is_boolean_constant(x->children[1])) note(x->children[1]);
    }
    for (const auto& [name, action] : back->get_actions())
      for (Node* x : action->get_expressions())
        if (f.is_equals(x) && f.is_duration_anchor(x->children[0])) note(x->children[1]);
    EXPECT_EQ(read_values, (std::vector<rational>{value, value})) << w.domain << w.problem;
  }
}

}  // namespace pddl_round_trip
