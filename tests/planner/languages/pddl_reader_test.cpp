// Reading whole temporal PDDL domains and problems into resolved problems,
// completed under the closed-world assumption.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/model_factory.hpp"
#include "tests/shared_data.hpp"

namespace {

using ruvex::model::ProblemInstanceImpl;
namespace fs = std::filesystem;

// Built from this source file's own path, so the data is found beside the test; if the compiler
// was given a relative path, the working directory matters as well.
const fs::path kData = fs::path(__FILE__).parent_path() / "data" / "pddl";

// A file that can't be opened gives an empty string, not an error, so a wrong path shows up later,
// when the text is parsed.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Filled by position, both in counts() and in the tables of expected values. The four fields share
// one type, so the compiler won't notice two swapped numbers.
struct Counts {
  std::size_t objects, fluents, actions, expressions;
};

// Each test gets a fresh environment and parser, while all reads within one test share them. Tests
// that compare nodes or read twice depend on that sharing.
class PddlReaderTest : public ::testing::Test {
 protected:
  std::shared_ptr<ProblemInstanceImpl> parse(const std::string& domain,
                                             const std::string& problem) {
    std::istringstream d(domain);
    std::istringstream p(problem);
    // The domain stream goes first, then the problem. Both are locals passed by raw pointer, which
    // is enough because they outlive the call.
    return parser.parse(std::vector<std::istream*>{&d, &p});
  }
  std::shared_ptr<ProblemInstanceImpl> parse_files(const fs::path& domain,
                                                   const fs::path& problem) {
    std::ifstream d(domain);
    std::ifstream p(problem);
    // A failed open is recorded with both paths, but the test carries on into the parse.
    EXPECT_TRUE(d && p) << domain << " " << problem;
    return parser.parse(std::vector<std::istream*>{&d, &p});
  }
  // The expression count covers initial values, closed-world defaults and goals together.
  static Counts counts(const ProblemInstanceImpl& p) {
    return {p.get_instances().size(), p.get_fluents().size(), p.get_actions().size(),
            p.get_expressions().size()};
  }
  // The initial assignments at the start point, as text.
  static std::vector<std::string> start_values(const ruvex::Environment& env,
                                               const ProblemInstanceImpl& p) {
    // The make_ calls need a non-const factory. The cast is sound here because callers pass the
    // fixture's env, which is not a const object.
    auto& f = const_cast<ruvex::Environment&>(env).expression_factory;
    ruvex::Node* start = f.make_point_interval(f.make_start_anchor());
    std::vector<std::string> result;
    for (ruvex::Node* e : p.get_expressions()) {
      // The start is matched by node address, which works because the factory hands back the same
      // node for the same expression. The problem must therefore have been read in this env; with
      // another one nothing would match and the result would be empty. The kind is tested first,
      // so children[0] is read on temporal expressions only.
      if (!f.is_temporal_expression(e) || e->children[0] != start) continue;
      std::ostringstream out;
      out << ruvex::print_expression(e->children[1]);
      result.push_back(out.str());
    }
    // Sorting makes the result independent of the order in which the reader stored the
    // expressions.
    std::sort(result.begin(), result.end());
    return result;
  }

  // Must stay declared before the parser, which is constructed from it; members are initialized in
  // declaration order.
  ruvex::Environment env;
  ruvex::PddlParser parser{env};
};

TEST_F(PddlReaderTest, OurTemporalDomainsRead) {
  struct Case {
    std::string domain, problem;
    Counts expected;
  };
  // Expressions: initial values at the start and later, closed-world defaults
  // (ground Boolean atoms not set at the start) and goals.
  const std::vector<Case> cases = {
      {"observation", "p01", {7, 12, 5, 6 + 10 + 12 + 3}},
      {"observation", "p02", {11, 12, 5, 12 + 3 + 19 + 36 + 2}},
      {"floortile", "p01", {7, 11, 7, 15 + 1 + 70 + 2}},
      {"floortile", "p02", {10, 11, 7, 24 + 1 + 2 + 158 + 4}},
      {"parking", "p01", {5, 6, 4, 7 + 3 + 16 + 2}},
      {"parking", "p02", {8, 6, 4, 11 + 5 + 42 + 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain + "/" + c.problem);
    auto p =
        parse_files(kData / c.domain / "domain.pddl", kData / c.domain / (c.problem + ".pddl"));
    Counts got = counts(*p);
    EXPECT_EQ(got.objects, c.expected.objects);
    EXPECT_EQ(got.fluents, c.expected.fluents);
    EXPECT_EQ(got.actions, c.expected.actions);
    EXPECT_EQ(got.expressions, c.expected.expressions);
    EXPECT_TRUE(p->get_metrics().empty());
  }
}

TEST_F(PddlReaderTest, ResolvedNamesAndDefaults) {
  auto p = parse_files(kData / "parking" / "domain.pddl", kData / "parking" / "p01.pddl");
  // Lookups use the names the reader gives: actions carry the action_ prefix, fluents and objects
  // don't.
  EXPECT_EQ(p->get_actions().count("action_move_curb_to_car"), 1u);
  EXPECT_EQ(p->get_fluents().count("at_curb_num"), 1u);
  EXPECT_EQ(p->get_instances().count("car_a"), 1u);
  auto values = start_values(env, *p);
  // Set by the text, and defaulted to false by the closed world.
  EXPECT_NE(std::find(values.begin(), values.end(), "(behind_car(car_b, car_a) := true)"),
            values.end());
  EXPECT_NE(std::find(values.begin(), values.end(), "(behind_car(car_a, car_b) := false)"),
            values.end());
}

// One problem with thousands of initial atoms, made here.
std::string large_observation_problem(int satellites, int directions, int per_satellite) {
  // Needs directions to be at least 1, for the modulo, and no fewer than satellites, since
  // satellite s points at direction s and would otherwise name an undeclared object.
  std::ostringstream out;
  out << "(define (problem observation-large) (:domain observation)\n(:objects";
  for (int s = 0; s < satellites; ++s) out << " sat" << s;
  out << " - satellite";
  for (int i = 0; i < satellites * per_satellite; ++i) out << " instr" << i;
  out << " - instrument image thermal spectrum - mode";
  for (int d = 0; d < directions; ++d) out << " dir" << d;
  out << " - direction)\n(:init\n";
  for (int s = 0; s < satellites; ++s) {
    out << "(power-avail sat" << s << ") (pointing sat" << s << " dir" << s << ")"
        << " (= (data-capacity sat" << s << ") 1000)\n";
    for (int k = 0; k < per_satellite; ++k) {
      // Numbers instruments across satellites without repeats: with two per satellite, s = 3 and k
      // = 1 give instr7.
      int i = s * per_satellite + k;
      out << "(on-board instr" << i << " sat" << s << ") (supports instr" << i << " image)"
          << " (supports instr" << i << " thermal) (calibration-target instr" << i << " dir"
          << i % directions << ") (= (calibration-time instr" << i << " dir" << i % directions
          << ") 3)\n";
    }
  }
  for (int a = 0; a < directions; ++a) {
    // Ordered pairs without the diagonal, so 60 directions give 60 * 59 = 3540 slew times. Values
    // run from 1 to 17: directions 10 and 20 give 1 + 30 % 17 = 14.
    for (int b = 0; b < directions; ++b)
      if (a != b) out << "(= (slew-time dir" << a << " dir" << b << ") " << 1 + (a + b) % 17 << ")";
    out << "\n(= (data dir" << a << " image) 10) (= (data dir" << a << " thermal) 20)"
        << " (= (data dir" << a << " spectrum) 30)\n";
  }
  out << ")\n(:goal (and";
  // One goal for every second direction. The caller counts these as directions / 2, which holds
  // for an even number.
  for (int d = 0; d < directions; d += 2) out << " (have-image dir" << d << " image)";
  out << ")))\n";
  return out.str();
}

TEST_F(PddlReaderTest, ProblemWithThousandsOfInitialAtoms) {
  const int satellites = 10, directions = 60, per_satellite = 2;
  auto p = parse(slurp(kData / "observation" / "domain.pddl"),
                 large_observation_problem(satellites, directions, per_satellite));
  const int instruments = satellites * per_satellite;
  // Two atoms per satellite and four per instrument: 20 + 80 = 100. They must be distinct for the
  // total below to hold.
  const int boolean_start = satellites * 2 + instruments * 4;
  const int numeric = satellites + instruments + directions * (directions - 1) + directions * 3;
  // Every ground Boolean atom, summed predicate by predicate: 200 + 60 + 600 + 10 + 40 + 180 +
  // 1200 = 2290.
  const int ground = instruments * satellites + instruments * 3 + satellites * directions +
                     satellites + instruments * 2 + directions * 3 + instruments * directions;
  Counts got = counts(*p);
  EXPECT_EQ(got.objects, std::size_t(satellites + instruments + 3 + directions));
  EXPECT_EQ(got.fluents, 12u);
  EXPECT_EQ(got.actions, 5u);
  // Each ground atom yields one expression, either set by the text or defaulted, so boolean_start
  // cancels out: 3750 numeric + 2290 + 30 goals = 6070.
  EXPECT_EQ(got.expressions,
            std::size_t(boolean_start + numeric + (ground - boolean_start) + directions / 2));
}

// Reads the shared IPC instances (see tests/shared_data.hpp).
class PddlReaderSharedData : public PddlReaderTest {};

TEST_F(PddlReaderSharedData, PublicBenchmarksRead) {
  const fs::path pddl = ruvex_test::shared_data("pddl");
  if (pddl.empty()) GTEST_SKIP() << ruvex_test::shared_data_missing("the IPC PDDL instances");
  for (const std::string domain : {"parking-temporal", "crew-planning-temporal"}) {
    for (int i = 1; i <= 3; ++i) {
      fs::path dir = pddl / domain;
      fs::path problem = dir / ("instance-" + std::to_string(i) + ".pddl");
      // Absent instances are passed over, so a partial copy of the benchmarks can still be used.
      if (!fs::exists(problem)) continue;
      SCOPED_TRACE(problem.string());
      auto p = parse_files(dir / "domain.pddl", problem);
      EXPECT_FALSE(p->get_actions().empty());
      EXPECT_FALSE(p->get_instances().empty());
    }
  }
}

TEST_F(PddlReaderTest, ErrorsOfNamesAndLinesPassThrough) {
  const std::string domain = "(define (domain d)\n (:types t)\n (:predicates (p ?x - t)))";
  try {
    parse(domain, "(define (problem q) (:domain d)\n (:objects a - t)\n (:init (p b)))");
    // FAIL returns from the test, so the later cases run only if this one threw.
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("b"), std::string::npos) << e.what();
  }
  try {
    parse(domain, "(define (problem q) (:domain d)\n\n (:objects a - t) :adl)");
    FAIL() << "no error";
  } catch (const ruvex::ParserError& e) {
    EXPECT_STREQ(e.what(),
                 "ParserError: Unknown character ':' at line5");
  }
  try {
    parse(domain, "(define (problem q) (:domain d)\n (:objects a - u))");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("u"), std::string::npos) << e.what();
  }
}

// Both reads go through the same parser and environment, so anything the first left behind that
// added or altered expressions would show in the second.
TEST_F(PddlReaderTest, ReadingTwiceGivesEqualProblems) {
  std::string domain = slurp(kData / "parking" / "domain.pddl");
  std::string problem = slurp(kData / "parking" / "p02.pddl");
  auto first = parse(domain, problem);
  auto second = parse(domain, problem);
  EXPECT_EQ(counts(*first).expressions, counts(*second).expressions);
  EXPECT_EQ(start_values(env, *first), start_values(env, *second));
}

}  // namespace
