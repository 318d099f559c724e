// Reading a PDDL domain file and problem file through the C interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

namespace fs = std::filesystem;

// The path is built from this source file's own path: up from capi/ to tests/planner/, then down
// to languages/data/pddl. The source tree must therefore be in place when the tests run, not just
// when they are built.
const fs::path kData =
    fs::path(__FILE__).parent_path().parent_path() / "languages" / "data" / "pddl";

// Each test gets its own environment and its own folder. A test destroys the problems it parsed
// successfully before it ends, because TearDown then destroys the environment they were parsed in.
class PddlCapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error message is kept outside env_, so text left by an earlier test would otherwise show
    // up in last_error().
    ruvex_reset_error_message();
    env_ = ruvex_env_new();
    // A failure here skips the test's body, but TearDown still runs.
    ASSERT_FALSE(ruvex_env_is_error(env_));
    dir_ = fs::temp_directory_path() /
           ("ruvex_pddl_capi_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An existing folder is accepted without an error, so files left by a killed run with the same
    // seed and test name stay until they are overwritten.
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ruvex_env_destroy(env_);
    ruvex_reset_error_message();
    fs::remove_all(dir_);
  }
  // Writes a file into the test's folder and returns its path. Calling it again with the same name
  // replaces the earlier text.
  std::string file(const std::string& name, const std::string& text) {
    fs::path path = dir_ / name;
    // Binary mode keeps line feeds as given, which matters to the line numbers checked below. The
    // stream is a temporary, so it is flushed and closed before the path is handed to a parser.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // A file that cannot be opened gives an empty string rather than a failure, so callers compare
  // the result with text that is not empty.
  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Names of the problem's actions and instances.
  static std::vector<std::string> action_names(ruvex_problem p) {
    std::vector<std::string> names;
    ruvex_action_iter it = ruvex_problem_get_actions(p);
    // The end is marked by a handle whose repr is null, and that one is not destroyed. Each real
    // handle belongs to this loop, and its name is copied into the vector before the handle goes.
    for (ruvex_action a = ruvex_action_iter_next(it); a.repr != nullptr;
         a = ruvex_action_iter_next(it)) {
      names.push_back(ruvex_action_get_name(a));
      ruvex_action_destroy(a);
    }
    ruvex_action_iter_destroy(it);
    return names;
  }
  static std::size_t instance_count(ruvex_problem p) {
    std::size_t count = 0;
    ruvex_instance_iter it = ruvex_problem_get_instances(p);
    for (ruvex_instance i = ruvex_instance_iter_next(it); i.repr != nullptr;
         i = ruvex_instance_iter_next(it)) {
      ++count;
      ruvex_instance_destroy(i);
    }
    ruvex_instance_iter_destroy(it);
    return count;
  }

  // The braces zero the handle, so it never holds an indeterminate value before SetUp fills it.
  ruvex_env env_{};
  fs::path dir_;
};

TEST_F(PddlCapiTest, ReadsADomainAndAProblem) {
  ruvex_problem p = ruvex_parse_pddl(env_, (kData / "parking" / "domain.pddl").c_str(),
                                     (kData / "parking" / "p02.pddl").c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  // The order is compared too, and the names carry the "action_" that the reader puts before them.
  EXPECT_EQ(action_names(p),
            (std::vector<std::string>{"action_move_car_to_car", "action_move_car_to_curb",
                                      "action_move_curb_to_car", "action_move_curb_to_curb"}));
  EXPECT_EQ(instance_count(p), 8u);
  ruvex_problem_destroy(p);
}

// A PDDL comment runs to the end of its line. If the two texts were joined with nothing between
// them, the problem's "(define ..." would continue the domain's last comment and be lost.
TEST_F(PddlCapiTest, DomainEndingInACommentDoesNotSwallowTheProblem) {
  std::string domain = slurp(kData / "parking" / "domain.pddl") + "\n; the end, no line feed";
  // The problem's first line holds its whole head.
  std::string problem = slurp(kData / "parking" / "p01.pddl");
  // Cutting everything before "(define" removes any leading line feed that would end the domain's
  // comment by itself and make the test pass for the wrong reason.
  problem.erase(0, problem.find("(define"));
  ruvex_problem p =
      ruvex_parse_pddl(env_, file("d.pddl", domain).c_str(), file("p.pddl", problem).c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  EXPECT_EQ(instance_count(p), 5u);
  ruvex_problem_destroy(p);
}

// A file that defines nothing (empty, only blanks and comments, the wrong
// file of a mistyped path) is refused with its name: its empty part of the
// problem would plan "successfully", the empty plan for an empty problem.
TEST_F(PddlCapiTest, FilesThatDefineNothingAreRefusedByName) {
  const std::string domain = file("d.pddl", slurp(kData / "floortile" / "domain.pddl"));
  const std::string problem = file("p.pddl", slurp(kData / "floortile" / "p01.pddl"));
  const auto refusal = [](const std::string& name) {
    return "ParserError: File '" + name +
           "' defines nothing: it holds no (define ...) of a domain or a problem";
  };
  for (const char* text : {"", "\n \n", "; only a comment\n; and another"}) {
    const std::string empty = file("empty.pddl", text);
    // Each row gives the domain, the problem and the file the message must name. In the last row
    // both arguments are the same path, so it does not show which of the two is looked at first.
    for (const auto& [d, p, named] :
         {std::tuple{domain, empty, empty}, std::tuple{empty, problem, empty},
          std::tuple{empty, empty, empty}}) {
      // All three rows expect the same message for a given text, so without this reset a message
      // left by one row could satisfy the next.
      ruvex_reset_error_message();
      EXPECT_TRUE(ruvex_problem_is_error(ruvex_parse_pddl(env_, d.c_str(), p.c_str())));
      EXPECT_EQ(last_error(), refusal(named)) << d << " " << p;
    }
  }
  // The two full files used in the rows above do parse together, so the refusals came from the
  // empty file and left the environment usable.
  ruvex_problem p = ruvex_parse_pddl(env_, domain.c_str(), problem.c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  EXPECT_EQ(action_names(p).size(), 7u);
  ruvex_problem_destroy(p);
}

TEST_F(PddlCapiTest, ErrorLinesCountOnFromTheDomainIntoTheProblem) {
  std::string domain = slurp(kData / "parking" / "domain.pddl");
  const std::string problem = file("p.pddl",
                                   "(define (problem x)\n (:domain parking-lot)\n (:objects "
                                   "a - car)\n (:init (car-clear a) #))");
  ruvex_problem p = ruvex_parse_pddl(env_, file("d.pddl", domain).c_str(), problem.c_str());
  EXPECT_TRUE(ruvex_problem_is_error(p));
  // The problem's line 4 comes after every line of the domain.
  const auto domain_lines = std::count(domain.begin(), domain.end(), '\n');
  // A domain with 50 line feeds puts the '#' at 54. The message has no space between "line" and
  // the number, so the text reads "at line54".
  EXPECT_EQ(last_error(),
            "ParserError: Unknown character '#' at line" + std::to_string(domain_lines + 4));
}

TEST_F(PddlCapiTest, MissingFilesAreNamed) {
  std::string domain = file("d.pddl", slurp(kData / "parking" / "domain.pddl"));
  std::string missing_domain = (dir_ / "no-domain.pddl").string();
  std::string missing_problem = (dir_ / "no-problem.pddl").string();
  // Both files are missing here and the message names the domain, so the domain is looked at
  // first.
  EXPECT_TRUE(ruvex_problem_is_error(
      ruvex_parse_pddl(env_, missing_domain.c_str(), missing_problem.c_str())));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: Input file '" + missing_domain + "' does not exist!\n");
  EXPECT_TRUE(
      ruvex_problem_is_error(ruvex_parse_pddl(env_, domain.c_str(), missing_problem.c_str())));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: Input file '" + missing_problem + "' does not exist!\n");
  EXPECT_TRUE(ruvex_problem_is_error(ruvex_parse_pddl(env_, domain.c_str(), nullptr)));
  EXPECT_EQ(last_error(), "InvalidParameterError: A null pointer was given for the parameter 'problem_filename'");
}

TEST_F(PddlCapiTest, AFileThatCannotBeReadIsAnError) {
  // A folder opens but cannot be read: that is an error, not an empty text.
  std::string domain = file("d.pddl", slurp(kData / "parking" / "domain.pddl"));
  // The folder exists, so the missing-file check of the test above lets it through and the error
  // has to come from reading.
  EXPECT_TRUE(ruvex_problem_is_error(ruvex_parse_pddl(env_, domain.c_str(), dir_.c_str())));
  EXPECT_EQ(last_error(), "ParserError: Error while reading the input");
}

// Writing PDDL 2.1 through the C interface.
const char* const kWritableDomain =
    "(define (domain d) (:requirements :typing :durative-actions)\n"
    " (:predicates (p) (q))\n"
    " (:durative-action go :parameters () :duration (= ?duration 2)\n"
    "  :condition (at start (p)) :effect (at end (q))))\n";
// The names "one" and "d" are not kept by the writer: the text expected below has "pddlproblem"
// and "pddldomain" in their place.
const char* const kWritableProblem =
    "(define (problem one) (:domain d) (:init (p)) (:goal (and (q))))\n";

TEST_F(PddlCapiTest, WritesTwoFilesAndOneText) {
  ruvex_problem p = ruvex_parse_pddl(env_, file("d.pddl", kWritableDomain).c_str(),
                                     file("p.pddl", kWritableProblem).c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  fs::path domain = dir_ / "out-domain.pddl";
  fs::path problem = dir_ / "out-problem.pddl";
  ASSERT_EQ(ruvex_dump_pddl(p, domain.c_str(), problem.c_str()), 0) << last_error();
  char* text = ruvex_problem_get_pddl(p);
  ASSERT_NE(text, nullptr);
  // The single text must be exactly the two files under their headings, so the two ways of writing
  // cannot drift apart.
  EXPECT_EQ(std::string(text),
            "Domain:\n" + slurp(domain) + "\nProblem:\n" + slurp(problem) + "\n");
  // The text belongs to the caller and is released with free, not delete.
  free(text);
  EXPECT_EQ(slurp(problem),
            "(define (problem pddlproblem)\n    (:domain pddldomain)\n\n    (:init\n"
            "        (p)\n    )\n\n    (:goal\n        (and\n            (q))\n    )\n)\n");
  // What was written reads back.
  ruvex_problem again = ruvex_parse_pddl(env_, domain.c_str(), problem.c_str());
  // This check does not stop the test, so both handles are still destroyed when it fails.
  EXPECT_FALSE(ruvex_problem_is_error(again)) << last_error();
  ruvex_problem_destroy(again);
  ruvex_problem_destroy(p);
}

// A problem the writer refuses leaves the files as they were; an unwritable
// path is named, and the domain file is not created either.
TEST_F(PddlCapiTest, RefusalsLeaveFilesAlone) {
  // An integer fluent has no PDDL 2.1 text.
  ruvex_problem p = ruvex_parse_anml(env_, file("n.anml", "fluent integer n := 0;\n").c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  std::string old_domain = file("old-domain.pddl", "old domain");
  std::string old_problem = file("old-problem.pddl", "old problem");
  const std::string refusal =
      "InvalidParameterError: The type of a fluent has to be boolean or rational only! Fluent "
      "'n' is of type integer";
  // Both paths can be written, so the integer fluent alone causes this failure. The old contents
  // checked below show that neither file was truncated before the problem was refused.
  EXPECT_EQ(ruvex_dump_pddl(p, old_domain.c_str(), old_problem.c_str()), -1);
  EXPECT_EQ(last_error(), refusal);
  EXPECT_EQ(slurp(old_domain), "old domain");
  EXPECT_EQ(slurp(old_problem), "old problem");
  // The next call expects the same message, so the old one is cleared to prove that it was set
  // again.
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_problem_get_pddl(p), nullptr);
  EXPECT_EQ(last_error(), refusal);

  fs::path fresh = dir_ / "fresh-domain.pddl";
  std::string bad = (dir_ / "no-such-folder" / "p.pddl").string();
  // The problem is one the writer refuses anyway, yet the message is about the path: the paths are
  // tried before the fluents are judged, and trying them must neither leave a new file behind nor
  // empty an old one.
  EXPECT_EQ(ruvex_dump_pddl(p, fresh.c_str(), bad.c_str()), -1);
  EXPECT_EQ(last_error(), "Unable to open file '" + bad + "' for writing!");
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(ruvex_dump_pddl(p, bad.c_str(), old_problem.c_str()), -1);
  EXPECT_EQ(last_error(), "Unable to open file '" + bad + "' for writing!");
  EXPECT_EQ(ruvex_dump_pddl(p, nullptr, old_problem.c_str()), -1);
  // The old problem file has now been named in three failing calls, including one with a bad
  // domain path and one with a null one, and still holds its text.
  EXPECT_EQ(slurp(old_problem), "old problem");
  ruvex_problem_destroy(p);
}

// Four steps up from this file lead through capi/, planner/ and tests/ to the root of the source
// tree, which holds examples/.
const fs::path kExamples =
    fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "examples";

// The SMV model of a problem; a refusal after the declarations were written
// gives no text at all.
TEST_F(PddlCapiTest, LtlTextOrNothing) {
  ruvex_problem depots = ruvex_parse_anml(env_, (kExamples / "depots.anml").c_str());
  ASSERT_FALSE(ruvex_problem_is_error(depots)) << last_error();
  char* text = ruvex_problem_get_ltl(depots);
  ASSERT_NE(text, nullptr) << last_error();
  std::string model = text;
  free(text);
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test.
  EXPECT_EQ(model.rfind("MODULE main\nVAR\n  t__ : real;\n", 0), 0u);
  // The end is checked as well as the start, so a text cut off in the middle of a line does not
  // pass.
  EXPECT_EQ(model.substr(model.size() - 2), ";\n");
  ruvex_problem_destroy(depots);

  // The increase effect reaches the encoder's walker only while the
  // property is written.
  ruvex_problem counting = ruvex_parse_anml(
      env_,
      file("c.anml", "fluent float x := 0.0;\naction a() { duration := 1.0; [end] x :+= 1.0; };\n")
          .c_str());
  // The parser accepts the increase effect, so the null below comes from writing the model, not
  // from reading the problem.
  ASSERT_FALSE(ruvex_problem_is_error(counting)) << last_error();
  EXPECT_EQ(ruvex_problem_get_ltl(counting), nullptr);
  // The message is the bare prefix with its trailing space and no detail after it.
  EXPECT_EQ(last_error(), "InternalError: ");
  ruvex_problem_destroy(counting);
}

}  // namespace
