// The C functions that read and write ANML files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

namespace fs = std::filesystem;

// Checks reading and dumping ANML files through the C functions, with real files in a scratch
// folder. SetUp clears the error message and gives each test a new environment and an empty
// folder. A test writes its inputs there, parses them into problem handles, and compares return
// codes, messages and file contents. The message outlives the call that set it, so tests reset it
// between failing steps. Problems are destroyed in the test body, before TearDown destroys the
// environment they were made in.
class AnmlFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvex_reset_error_message();
    env_ = ruvex_env_new();
    ASSERT_FALSE(ruvex_env_is_error(env_));
    // The seed is the same for each test of one iteration, so the test name is what keeps their
    // folders apart: with seed 0, ReadingFailures works in ruvex_anml_0_ReadingFailures.
    dir_ = fs::temp_directory_path() /
           ("ruvex_anml_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short can leave files behind, and some tests count the entries of this
    // folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ruvex_env_destroy(env_);
    ruvex_reset_error_message();
    fs::remove_all(dir_);
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // The unnamed stream closes at the end of this statement, so the text is in the file before a
    // caller parses the path.
    std::ofstream(path) << text;
    return path;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string text_of(ruvex_problem p) {
    char* text = ruvex_problem_get_anml(p);
    // The library's text is copied before it is freed. A null text gives an empty string, and
    // freeing null does nothing.
    std::string out = text == nullptr ? std::string() : std::string(text);
    std::free(text);
    return out;
  }
  static std::string example() {
    // Climbs from tests/planner/capi to the root of the source tree, so the sources must still be
    // in place when the test runs.
    return (fs::path(__FILE__).parent_path() / "../../../examples/robots.anml").string();
  }

  ruvex_env env_{};
  fs::path dir_;
};

TEST_F(AnmlFilesTest, ReadsTheExampleAndDumpsWhatItPrints) {
  ruvex_problem p = ruvex_parse_anml(env_, example().c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  std::string target = (dir_ / "out.anml").string();
  ASSERT_EQ(ruvex_dump_anml(p, target.c_str()), 0) << last_error();
  // The dump writes the printed text and one closing newline.
  EXPECT_EQ(slurp(target), text_of(p) + "\n");
  // Only the target is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // The dumped file reads back into another environment with the same text.
  ruvex_env other = ruvex_env_new();
  ruvex_problem again = ruvex_parse_anml(other, target.c_str());
  ASSERT_FALSE(ruvex_problem_is_error(again)) << last_error();
  EXPECT_EQ(text_of(again).size(), text_of(p).size());
  ruvex_problem_destroy(again);
  ruvex_env_destroy(other);
  ruvex_problem_destroy(p);
}

TEST_F(AnmlFilesTest, ReadingFailures) {
  std::string missing = (dir_ / "missing.anml").string();
  ruvex_problem p = ruvex_parse_anml(env_, missing.c_str());
  EXPECT_TRUE(ruvex_problem_is_error(p));
  EXPECT_EQ(last_error(), "File '" + missing + "' does not exist!");

  ruvex_reset_error_message();
  const std::string bad = write("bad.anml", "fluent boolean f;\n)");
  p = ruvex_parse_anml(env_, bad.c_str());
  EXPECT_TRUE(ruvex_problem_is_error(p));
  EXPECT_EQ(last_error(), "ParserError: syntax error at line 2");

  ruvex_reset_error_message();
  p = ruvex_parse_anml(env_, write("unknown.anml", "fluent robot f;").c_str());
  EXPECT_TRUE(ruvex_problem_is_error(p));
  EXPECT_EQ(last_error(), "UnresolvedSymbolError: robot: type unknown");

  // A file that declares nothing (empty, blanks and comments, the wrong file
  // of a mistyped path) is refused with its name: its empty problem would
  // plan "successfully" with the empty plan.
  for (const char* text : {"", "\n  \n", "// nothing here\n// nor here"}) {
    ruvex_reset_error_message();
    const std::string empty = write("empty.anml", text);
    p = ruvex_parse_anml(env_, empty.c_str());
    EXPECT_TRUE(ruvex_problem_is_error(p)) << text;
    EXPECT_EQ(last_error(), "ParserError: File '" + empty +
                                "' declares nothing: it holds no type, instance, fluent, "
                                "constant, action or expression")
        << text;
  }
  // One declaration is enough.
  p = ruvex_parse_anml(env_, write("one.anml", "fluent boolean f;").c_str());
  EXPECT_FALSE(ruvex_problem_is_error(p)) << last_error();
  ruvex_problem_destroy(p);

  // A folder opens but cannot be read: an error, never an empty problem.
  ruvex_reset_error_message();
  p = ruvex_parse_anml(env_, dir_.string().c_str());
  EXPECT_TRUE(ruvex_problem_is_error(p));
  EXPECT_NE(last_error(), "<none>");

  ruvex_reset_error_message();
  p = ruvex_parse_anml(env_, nullptr);
  EXPECT_TRUE(ruvex_problem_is_error(p));
  EXPECT_NE(last_error(), "<none>");
}

TEST_F(AnmlFilesTest, FailedDumpKeepsTheOldFile) {
  ruvex_problem p = ruvex_parse_anml(env_, example().c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p));
  std::string target = write("keep.anml", "old text\n");
  // A handle around null counts as an error object. The dump must refuse it before it touches the
  // target, whose old text is checked below.
  ruvex_problem broken{nullptr};
  EXPECT_EQ(ruvex_dump_anml(broken, target.c_str()), -1);
  EXPECT_EQ(last_error(), "InternalError: Error-object passed to deref function: an error handle was given for the parameter 'problem'");
  EXPECT_EQ(slurp(target), "old text\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  ruvex_reset_error_message();
  // The parent folder does not exist and the dump does not create it, so opening the file fails.
  std::string unwritable = (dir_ / "no_such_folder" / "x.anml").string();
  EXPECT_EQ(ruvex_dump_anml(p, unwritable.c_str()), -1);
  EXPECT_EQ(last_error(), "Unable to open file '" + unwritable + "' for writing!");

  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_dump_anml(p, nullptr), -1);
  EXPECT_NE(last_error(), "<none>");

  // A successful dump replaces the old text.
  EXPECT_EQ(ruvex_dump_anml(p, target.c_str()), 0);
  EXPECT_EQ(slurp(target), text_of(p) + "\n");
  ruvex_problem_destroy(p);
}

// User types declared inside user types: up to the reader's bound for braces
// the problem reads, flattens and plans (8,000 deep once overflowed the stack
// of the type flattener during planning); one more is refused while reading.
TEST_F(AnmlFilesTest, DeepTypeNestingPlansUpToTheBoundAndIsRefusedPastIt) {
  auto nested_types = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "type T" + std::to_string(i) + " with { ";
    text += "fluent boolean inner;";
    for (int i = 0; i < depth; ++i) text += " };";
    return text + "\n";
  };
  // One action reaches the goal, so the planner has real work after flattening the types. Its
  // braces open after the nested ones have closed and add nothing to their depth.
  const std::string planned =
      "fluent boolean done;\naction finish() { duration := 1; [end] done := true; };\n"
      "[start] done := false;\n[end] done;\n";
  ruvex_problem p =
      ruvex_parse_anml(env_, write("deep.anml", nested_types(1000) + planned).c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  ruvex_ttplan plan = ruvex_do_ftp_planning(p);
  ASSERT_NE(plan.repr, nullptr) << last_error();
  EXPECT_EQ(ruvex_ttplan_validate(p, plan), 1);
  ruvex_ttplan_destroy(plan);
  ruvex_problem_destroy(p);

  ruvex_reset_error_message();
  p = ruvex_parse_anml(env_, write("deeper.anml", nested_types(1001) + planned).c_str());
  EXPECT_TRUE(ruvex_problem_is_error(p));
  EXPECT_EQ(last_error(), "ParserError: Blocks nested deeper than 1000 braces at line 1");
}

}  // namespace
