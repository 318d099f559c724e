// Reading a PDDL domain file and problem file through the C interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

namespace fs = std::filesystem;

const fs::path kData =
    fs::path(__FILE__).parent_path().parent_path() / "languages" / "data" / "pddl";

class PddlCapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvex_reset_error_message();
    env_ = ruvex_env_new();
    ASSERT_FALSE(ruvex_env_is_error(env_));
    dir_ = fs::temp_directory_path() /
           ("ruvex_pddl_capi_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ruvex_env_destroy(env_);
    ruvex_reset_error_message();
    fs::remove_all(dir_);
  }
  std::string file(const std::string& name, const std::string& text) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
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

  ruvex_env env_{};
  fs::path dir_;
};

TEST_F(PddlCapiTest, ReadsADomainAndAProblem) {
  ruvex_problem p = ruvex_parse_pddl(env_, (kData / "parking" / "domain.pddl").c_str(),
                                     (kData / "parking" / "p02.pddl").c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  EXPECT_EQ(action_names(p),
            (std::vector<std::string>{"action_move_car_to_car", "action_move_car_to_curb",
                                      "action_move_curb_to_car", "action_move_curb_to_curb"}));
  EXPECT_EQ(instance_count(p), 8u);
  ruvex_problem_destroy(p);
}

TEST_F(PddlCapiTest, DomainEndingInACommentDoesNotSwallowTheProblem) {
  std::string domain = slurp(kData / "parking" / "domain.pddl") + "\n; the end, no line feed";
  // The problem's first line holds its whole head.
  std::string problem = slurp(kData / "parking" / "p01.pddl");
  problem.erase(0, problem.find("(define"));
  ruvex_problem p =
      ruvex_parse_pddl(env_, file("d.pddl", domain).c_str(), file("p.pddl", problem).c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  EXPECT_EQ(instance_count(p), 5u);
  ruvex_problem_destroy(p);
}

TEST_F(PddlCapiTest, EmptyFiles) {
  std::string domain = file("d.pddl", slurp(kData / "floortile" / "domain.pddl"));
  std::string empty = file("empty.pddl", "");
  ruvex_problem p = ruvex_parse_pddl(env_, domain.c_str(), empty.c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  EXPECT_EQ(action_names(p).size(), 7u);
  EXPECT_EQ(instance_count(p), 0u);
  ruvex_problem_destroy(p);
  p = ruvex_parse_pddl(env_, empty.c_str(), domain.c_str());
  ASSERT_FALSE(ruvex_problem_is_error(p)) << last_error();
  EXPECT_EQ(action_names(p).size(), 7u);
  ruvex_problem_destroy(p);
}

TEST_F(PddlCapiTest, ErrorLinesCountWithinEachFile) {
  std::string domain = slurp(kData / "parking" / "domain.pddl");
  ruvex_problem p = ruvex_parse_pddl(env_, file("d.pddl", domain).c_str(),
                                     file("p.pddl",
                                          "(define (problem x)\n (:domain parking-lot)\n (:objects "
                                          "a - car)\n (:init (car-clear a) #))")
                                         .c_str());
  EXPECT_TRUE(ruvex_problem_is_error(p));
  EXPECT_EQ(last_error(), "ParserError: Unknown character '#' at line4");
}

TEST_F(PddlCapiTest, MissingFilesAreNamed) {
  std::string domain = file("d.pddl", slurp(kData / "parking" / "domain.pddl"));
  std::string missing_domain = (dir_ / "no-domain.pddl").string();
  std::string missing_problem = (dir_ / "no-problem.pddl").string();
  EXPECT_TRUE(ruvex_problem_is_error(
      ruvex_parse_pddl(env_, missing_domain.c_str(), missing_problem.c_str())));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: Input file '" + missing_domain + "' does not exist!\n");
  EXPECT_TRUE(
      ruvex_problem_is_error(ruvex_parse_pddl(env_, domain.c_str(), missing_problem.c_str())));
  EXPECT_EQ(last_error(),
            "InvalidParameterError: Input file '" + missing_problem + "' does not exist!\n");
  EXPECT_TRUE(ruvex_problem_is_error(ruvex_parse_pddl(env_, domain.c_str(), nullptr)));
  EXPECT_EQ(last_error(), "InvalidParameterError: A file name is required");
}

TEST_F(PddlCapiTest, AFileThatCannotBeReadIsAnError) {
  // A folder opens but cannot be read: that is an error, not an empty text.
  std::string domain = file("d.pddl", slurp(kData / "parking" / "domain.pddl"));
  EXPECT_TRUE(ruvex_problem_is_error(ruvex_parse_pddl(env_, domain.c_str(), dir_.c_str())));
  EXPECT_EQ(last_error(), "ParserError: Error while reading the input");
}

}  // namespace
