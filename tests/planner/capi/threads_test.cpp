// Environments on distinct threads are independent: each thread reads its
// problems (ANML and PDDL), plans with FTP, RUzidoz and the SMT planner (and
// so the solver), validates the plans and
// reads back the message of a call it made fail, all in its own environment
// while the other threads do the same. A thread never sees another's message,
// a handle of its own is never taken for another environment's, and every
// plan found validates. scripts/check_threads.sh runs these cases under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ruvex.h"

namespace {

namespace fs = std::filesystem;

// A problem RUzidoz and FTP both plan: light first, then heat.
const char* const kLightAndHeat = R"(fluent boolean lit;
fluent boolean warm;
action light() { duration := 1; [start] not lit; [end] lit := true; };
action heat() { duration := 2; [start] lit; [end] warm := true; };
[start] { lit := false; warm := false; };
[end] warm;
)";

std::string message() {
  const char* m = ruvex_get_last_error_message();
  return m == nullptr ? "<none>" : m;
}

// The same problem in PDDL, for the other reader.
const char* const kLightDomain = R"((define (domain light) (:requirements :durative-actions)
 (:predicates (lit) (warm))
 (:durative-action light :parameters () :duration (= ?duration 1)
  :condition (at start (not (lit))) :effect (at end (lit)))
 (:durative-action heat :parameters () :duration (= ?duration 2)
  :condition (at start (lit)) :effect (at end (warm))))
)";
const char* const kLightProblem =
    "(define (problem warm) (:domain light) (:init) (:goal (warm)))\n";

// One whole cycle in an environment of its own; what went wrong, one line
// each (empty: nothing). `tag` makes the thread's failing calls its own.
std::string cycle(const std::string& tag, const fs::path& oven_file, const fs::path& dir) {
  std::string failures;
  auto fail = [&](const std::string& what) { failures += tag + ": " + what + "\n"; };
  ruvex_env env = ruvex_env_new();
  if (ruvex_env_is_error(env)) return tag + ": no environment: " + message() + "\n";

  // Read, plan with FTP, validate.
  ruvex_reset_error_message();
  ruvex_problem oven = ruvex_parse_anml(env, oven_file.c_str());
  if (ruvex_problem_is_error(oven)) {
    fail("oven.anml refused: " + message());
  } else {
    ruvex_ttplan plan = ruvex_do_ftp_planning(oven);
    if (ruvex_ttplan_is_error(plan)) {
      fail("FTP found no plan for the oven: " + message());
    } else if (ruvex_ttplan_validate(oven, plan) != 1) {
      fail("the FTP plan of the oven does not validate: " + message());
    }
    ruvex_ttplan_destroy(plan);
  }

  // The SMT planner drives a solver environment of its own on this thread.
  ruvex_problem smt_light = ruvex_parse_anml(env, (dir / "light.anml").c_str());
  if (ruvex_problem_is_error(smt_light)) {
    fail("the light problem refused: " + message());
  } else {
    ruvex_ttplan plan = ruvex_do_smt_planning(smt_light, 10);
    if (ruvex_ttplan_is_error(plan)) {
      fail("the SMT planner found no plan for the light problem: " + message());
    } else if (ruvex_ttplan_validate(smt_light, plan) != 1) {
      fail("the SMT plan does not validate: " + message());
    }
    ruvex_ttplan_destroy(plan);
  }
  ruvex_problem_destroy(smt_light);

  // Plan with RUzidoz, validate its plan as a time-triggered one.
  ruvex_problem light = ruvex_parse_anml(env, (dir / "light.anml").c_str());
  if (ruvex_problem_is_error(light)) {
    fail("the light problem refused: " + message());
  } else {
    ruvex_potplan plan = ruvex_do_ruzidoz_planning(light);
    ruvex_ttplan timed = ruvex_ttplan_from_potplan(plan);
    if (ruvex_potplan_is_error(plan) || ruvex_ttplan_is_error(timed)) {
      fail("RUzidoz found no plan for the light problem: " + message());
    } else if (ruvex_ttplan_validate(light, timed) != 1) {
      fail("the RUzidoz plan does not validate: " + message());
    } else if (ruvex_potplan_get_size(plan) != 2) {
      fail("the RUzidoz plan has " + std::to_string(ruvex_potplan_get_size(plan)) + " steps");
    }
    ruvex_ttplan_destroy(timed);
    ruvex_potplan_destroy(plan);
  }

  // The PDDL reader, FTP and the plan's text read back and validated.
  ruvex_problem pddl =
      ruvex_parse_pddl(env, (dir / "domain.pddl").c_str(), (dir / "problem.pddl").c_str());
  if (ruvex_problem_is_error(pddl)) {
    fail("the PDDL problem refused: " + message());
  } else {
    ruvex_ttplan plan = ruvex_do_ftp_planning(pddl);
    if (ruvex_ttplan_is_error(plan)) {
      fail("FTP found no plan for the PDDL problem: " + message());
    } else {
      const fs::path text = dir / (tag + ".plan");
      char* written = ruvex_ttplan_get_string(plan);
      std::ofstream(text) << (written == nullptr ? "" : written);
      std::free(written);
      ruvex_ttplan read = ruvex_parse_ttplan(pddl, text.c_str());
      if (ruvex_ttplan_is_error(read) || ruvex_ttplan_validate(pddl, read) != 1)
        fail("the PDDL problem's plan read back does not validate: " + message());
      ruvex_ttplan_destroy(read);
    }
    ruvex_ttplan_destroy(plan);
  }
  ruvex_problem_destroy(pddl);

  // Failing calls: each message read back is this thread's own.
  for (int i = 0; i < 50; ++i) {
    const std::string option = "no-such-option-" + tag;
    if (ruvex_env_set_integer_option(env, option.c_str(), i) != -1) {
      fail("an unknown option was accepted");
      break;
    }
    const std::string got = message();
    if (got.find(option) == std::string::npos) {
      fail("the message of an unknown option reads \"" + got + "\"");
      break;
    }
    ruvex_reset_error_message();
    if (ruvex_get_last_error_message() != nullptr) {
      fail("a reset left \"" + message() + "\"");
      break;
    }
  }
  ruvex_problem_destroy(oven);
  if (ruvex_problem_destroy(oven) != -1 ||
      message() != "InvalidParameterError: The ruvex_problem handle was already destroyed")
    fail("a second destroy gave \"" + message() + "\"");
  ruvex_reset_error_message();

  ruvex_problem_destroy(light);
  ruvex_env_destroy(env);
  return failures;
}

class PlannerThreads : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ruvex_threads_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + std::to_string(GetParam()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "light.anml") << kLightAndHeat;
    std::ofstream(dir_ / "domain.pddl") << kLightDomain;
    std::ofstream(dir_ / "problem.pddl") << kLightProblem;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_P(PlannerThreads, EachThreadRunsTheWholeCycleInItsOwnEnvironment) {
  const int threads = GetParam();
  const fs::path oven = fs::path(__FILE__).parent_path() / "../../../examples/oven.anml";
  for (int repetition = 0; repetition < 20; ++repetition) {
    std::vector<std::string> failures(static_cast<std::size_t>(threads));
    // All threads start their cycle together, so that they overlap.
    std::barrier start(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        start.arrive_and_wait();
        failures[static_cast<std::size_t>(t)] = cycle("t" + std::to_string(t), oven, dir_);
      });
    }
    for (std::thread& thread : running) thread.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "") << "repetition " << repetition;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PlannerThreads, ::testing::Values(2, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param);
                         });

// The last error message is the calling thread's: a failure on one thread
// neither replaces nor clears the message pending on another.
TEST(PlannerThreadsMessages, AFailureOnOneThreadLeavesAnotherThreadsMessage) {
  ruvex_env mine = ruvex_env_new();
  ASSERT_EQ(ruvex_env_set_integer_option(mine, "mine", 1), -1);
  const std::string pending = message();
  ASSERT_NE(pending.find("mine"), std::string::npos) << pending;

  std::string seen_there;
  std::thread([&] {
    // Nothing is pending on a new thread.
    seen_there = message();
    ruvex_env theirs = ruvex_env_new();
    ruvex_env_set_integer_option(theirs, "theirs", 1);
    seen_there += " | " + message();
    ruvex_reset_error_message();
    ruvex_env_destroy(theirs);
  }).join();

  EXPECT_EQ(seen_there.substr(0, 9), "<none> | ");
  EXPECT_NE(seen_there.find("theirs"), std::string::npos) << seen_there;
  EXPECT_EQ(message(), pending);
  ruvex_reset_error_message();
  ruvex_env_destroy(mine);
}

// A handle made on one thread may be used on another (one thread at a time):
// the handle register is shared, only the messages are per thread.
TEST(PlannerThreadsMessages, AHandleMadeOnOneThreadServesAnother) {
  ruvex_env env = ruvex_env_new();
  ruvex_type boolean = ruvex_boolean_type(env);
  int destroyed = 0;
  std::string second;
  std::thread([&] {
    destroyed = ruvex_type_destroy(boolean);
    ruvex_type_destroy(boolean);
    second = message();
    ruvex_reset_error_message();
  }).join();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(second, "InvalidParameterError: The ruvex_type handle was already destroyed");
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
  ruvex_env_destroy(env);
}

}  // namespace
