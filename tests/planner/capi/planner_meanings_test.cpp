// Small ANML problems given to every planner (RUzidoz, IW, FTP and the SMT
// planner) and hand plans given to the validator: each planner's answer is a
// plan the validator accepts, no plan, or a refusal in the words expected,
// exactly as the problem's text means it; each hand plan is judged 1 or 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// What one planner answers: a plan whose text (exact times) is `plan`, or
// no plan (`plan` empty and `refusal` empty), or the refusal `refusal`. An
// answer with `any_plan` set is any plan the validator accepts.
// With `steps` not empty, the plan's executions with their durations
// ("b() [0]"), sorted, are those.
struct Answer {
  std::string plan;
  std::string refusal;
  bool any_plan = false;
  std::vector<std::string> steps;
};

Answer no_plan() { return {}; }
Answer valid_plan(std::vector<std::string> steps = {}) {
  std::sort(steps.begin(), steps.end());
  return {{}, {}, true, std::move(steps)};
}
Answer refused(std::string message) { return {{}, std::move(message), false, {}}; }

// The executions of a plan's text, each with its duration, sorted.
std::vector<std::string> executions(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    auto colon = line.find(": ");
    if (colon != std::string::npos) found.push_back(line.substr(colon + 2));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A hand plan and the validator's answer for it (1 or 0).
struct Judged {
  std::string plan;
  int answer;
};

struct MeaningCase {
  std::string name;
  std::string problem;
  Answer search;  // RUzidoz and IW
  Answer ftp;
  Answer smt;
  std::vector<Judged> judged;
};

// A case prints as its name: printed byte by byte, its padding would be read
// uninitialised (valgrind reports every such read).
void PrintTo(const MeaningCase& c, std::ostream* out) { *out << c.name; }

class PlannerMeanings : public ::testing::TestWithParam<MeaningCase> {
 protected:
  void SetUp() override {
    ruvex_reset_error_message();
    env_ = ruvex_env_new();
    ASSERT_FALSE(ruvex_env_is_error(env_));
    ASSERT_EQ(ruvex_env_set_boolean_option(env_, "rational-precision", 1), 0);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / ("ruvex_meanings_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ruvex_env_destroy(env_);
    ruvex_reset_error_message();
    fs::remove_all(dir_);
  }
  std::string write(const std::string& file, const std::string& text) {
    std::string path = (dir_ / file).string();
    std::ofstream(path) << text;
    return path;
  }
  static std::string text_of(ruvex_ttplan plan) {
    char* text = ruvex_ttplan_get_string(plan);
    std::string out = text == nullptr ? std::string() : std::string(text);
    std::free(text);
    return out;
  }

  // The planner's answer as a time-triggered plan (RUzidoz's and IW's
  // scheduled), or the null handle.
  static ruvex_ttplan plan_with(const std::string& planner, ruvex_problem problem) {
    if (planner == "FTP") return ruvex_do_ftp_planning(problem);
    if (planner == "SMT") return ruvex_do_smt_planning(problem, 8);
    ruvex_potplan found = planner == "RUzidoz" ? ruvex_do_ruzidoz_planning(problem)
                                               : ruvex_do_iw_planning(problem);
    if (found.repr == nullptr) return ruvex_ttplan{};
    ruvex_ttplan scheduled = ruvex_ttplan_from_potplan(found);
    ruvex_potplan_destroy(found);
    return scheduled;
  }

  void check(const std::string& planner, ruvex_problem problem, const Answer& expected) {
    SCOPED_TRACE(planner);
    ruvex_reset_error_message();
    ruvex_ttplan found = plan_with(planner, problem);
    if (!expected.refusal.empty()) {
      // "<search>" stands for the name of the search planner asked.
      std::string refusal = expected.refusal;
      if (auto at = refusal.find("<search>"); at != std::string::npos)
        refusal.replace(at, 8, planner);
      EXPECT_EQ(found.repr, nullptr);
      EXPECT_EQ(last_error(), refusal);
      return;
    }
    if (!expected.any_plan && expected.plan.empty()) {
      EXPECT_EQ(found.repr, nullptr) << text_of(found);
      EXPECT_EQ(last_error(), "<none>");
      return;
    }
    ASSERT_NE(found.repr, nullptr) << last_error();
    if (!expected.any_plan) {
      EXPECT_EQ(text_of(found), expected.plan);
    } else if (!expected.steps.empty()) {
      EXPECT_EQ(executions(text_of(found)), expected.steps) << text_of(found);
    }
    EXPECT_EQ(ruvex_ttplan_validate(problem, found), 1) << text_of(found) << last_error();
    ruvex_ttplan_destroy(found);
  }

  ruvex_env env_{};
  fs::path dir_;
};

TEST_P(PlannerMeanings, EveryPlannerAndTheValidatorReadTheProblemAsWritten) {
  const MeaningCase& c = GetParam();
  ruvex_problem problem = ruvex_parse_anml(env_, write("p.anml", c.problem).c_str());
  ASSERT_FALSE(ruvex_problem_is_error(problem)) << last_error();
  for (const auto& [text, answer] : c.judged) {
    SCOPED_TRACE(text);
    ruvex_reset_error_message();
    ruvex_ttplan hand = ruvex_parse_ttplan(problem, write("plan.txt", text).c_str());
    ASSERT_NE(hand.repr, nullptr) << last_error();
    EXPECT_EQ(ruvex_ttplan_validate(problem, hand), answer) << last_error();
    ruvex_ttplan_destroy(hand);
  }
  check("RUzidoz", problem, c.search);
  check("IW", problem, c.search);
  check("FTP", problem, c.ftp);
  check("SMT", problem, c.smt);
  ruvex_problem_destroy(problem);
}

// A user type with a member, used by nothing, makes every planner and the
// validator read the problem through the flattener.
const std::string kMember = "type rob with { fluent boolean free; };\ninstance rob r1;\n";

// check() needs ready(y) for every box y at its start; ready(b0) is false.
std::string boxes(const std::string& check_body, bool b0_ready) {
  return "type box;\ninstance box b0, b1;\nfluent boolean ready(box x0);\nfluent boolean done;\n"
         "action check() { duration := 2; " +
         check_body + " [end] done := true; };\n[start] { ready(b0) := " +
         (b0_ready ? "true" : "false") + "; ready(b1) := true; done := false; };\n[end] done;\n";
}

const std::string kPack =
    "type box;\ninstance box b0, b1;\nfluent boolean packed(box x0);\n"
    "action pack() { duration := 2; forall (box y) { [end] packed(y) := true; }; };\n"
    "[start] { packed(b0) := false; packed(b1) := false; };\n[end] packed(b0) and packed(b1);\n";

// A quantifier over the member type itself.
const std::string kReadyRobots =
    "instance rob r2;\nfluent boolean ok(rob x0);\nfluent boolean done;\n"
    "action go() { duration := 1; forall (rob r) { [start] ok(r); }; [end] done := true; };\n"
    "[start] { ok(r1) := true; ok(r2) := false; done := false; };\n[end] done;\n";

const std::string kCheckOnce = "0: check() [2]\n";

std::vector<MeaningCase> quantifier_cases() {
  const std::string inside = "forall (box y) { [start] ready(y); };";
  const std::string around = "[start] forall (box y) { ready(y); };";
  std::vector<MeaningCase> cases;
  for (const auto& [name, body] : {std::pair{"ConditionInside", inside},
                                   std::pair{"TimedForall", around}}) {
    for (bool member : {false, true}) {
      std::string label = std::string(name) + (member ? "BesideAMemberType" : "Alone");
      cases.push_back({label + "Unmet", (member ? kMember : "") + boxes(body, false), no_plan(),
                       no_plan(), no_plan(), {{kCheckOnce, 0}}});
      cases.push_back({label + "Met", (member ? kMember : "") + boxes(body, true), valid_plan(),
                       valid_plan(), valid_plan(), {{kCheckOnce, 1}}});
    }
  }
  for (bool member : {false, true}) {
    cases.push_back({std::string("ForallEffect") + (member ? "BesideAMemberType" : "Alone"),
                     (member ? kMember : "") + kPack, valid_plan(), valid_plan(), valid_plan(),
                     {{"0: pack() [2]\n", 1}}});
  }
  cases.push_back({"ForallOverTheMemberTypeUnmet", kMember + kReadyRobots, no_plan(), no_plan(),
                   no_plan(), {{"0: go() [1]\n", 0}}});
  std::string ready = kReadyRobots;
  ready.replace(ready.find("ok(r2) := false"), 15, "ok(r2) := true");
  cases.push_back({"ForallOverTheMemberTypeMet", kMember + ready, valid_plan(), valid_plan(),
                   valid_plan(), {{"0: go() [1]\n", 1}}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Quantifiers, PlannerMeanings, ::testing::ValuesIn(quantifier_cases()),
                         [](const auto& info) { return info.param.name; });

// b() is written without a duration: it takes place at one instant, its
// step lasts 0 in every planner's plan, and no other duration is a run of it.
const std::string kInstant =
    "fluent boolean p; fluent boolean g;\n"
    "action b() { p; g := true; };\n"
    "[start] { p := true; g := false; };\n[end] g;\n";

// b() reads at its end what mk() makes at 3: it must start once p holds,
// not earlier with a longer run.
const std::string kInstantWaits =
    "fluent boolean p; fluent boolean g;\n"
    "action mk() { duration := 3; [end] p := true; };\n"
    "action b() { [end] p; [end] g := true; };\n"
    "[start] { p := false; g := false; };\n[end] g;\n";

// b() without a duration, reading p over a window of itself.
std::string instant_window(const std::string& window, bool p) {
  return std::string("fluent boolean p; fluent boolean g;\n") + "action b() { " + window +
         " p; g := true; };\n[start] { p := " + (p ? "true" : "false") +
         "; g := false; };\n[end] g;\n";
}

std::vector<MeaningCase> instant_cases() {
  return {
      {"InstantOverItsWholeRun", instant_window("[all]", true), valid_plan({"b() [0]"}),
       valid_plan({"b() [0]"}), valid_plan({"b() [0]"}), {{"0: b() [0]\n", 1}}},
      {"InstantOverItsWholeRunUnmet", instant_window("[all]", false), no_plan(), no_plan(),
       no_plan(), {{"0: b() [0]\n", 0}}},
      {"InstantOverAnEmptyWindow", instant_window("(start, end]", false), valid_plan({"b() [0]"}),
       valid_plan({"b() [0]"}), valid_plan({"b() [0]"}), {{"0: b() [0]\n", 1}}},
      {"InstantAtItsEnd", instant_window("[end]", false), no_plan(), no_plan(), no_plan(),
       {{"0: b() [0]\n", 0}}},
      {"InstantAction", kInstant, valid_plan({"b() [0]"}), valid_plan({"b() [0]"}),
       valid_plan({"b() [0]"}),
       {{"3: b() [0]\n", 1}, {"3: b() [5]\n", 0}, {"3: b() [1/3]\n", 0}}},
      {"InstantActionAfterAnotherEnds", kInstantWaits, valid_plan({"b() [0]", "mk() [3]"}),
       valid_plan({"b() [0]", "mk() [3]"}), valid_plan({"b() [0]", "mk() [3]"}),
       {{"0: mk() [3]\n4: b() [0]\n", 1},
        {"0: mk() [3]\n1: b() [3]\n", 0},
        {"0: mk() [3]\n1: b() [0]\n", 0}}},
  };
}

INSTANTIATE_TEST_SUITE_P(WithoutDuration, PlannerMeanings, ::testing::ValuesIn(instant_cases()),
                         [](const auto& info) { return info.param.name; });

// A member constant read in a condition: k of q1 is 2.
std::string member_constant(int least) {
  return "type qt with { constant integer k; };\ninstance qt q1;\nq1.k := 2;\n"
         "fluent boolean done;\n"
         "action a() { duration := 1; [start] q1.k >= " +
         std::to_string(least) +
         "; [end] done := true; };\n[start] done := false;\n[end] done;\n";
}

std::vector<MeaningCase> member_constant_cases() {
  return {
      {"MemberConstantMet", member_constant(2), valid_plan({"a() [1]"}), valid_plan({"a() [1]"}),
       valid_plan({"a() [1]"}), {{"0: a() [1]\n", 1}}},
      {"MemberConstantUnmet", member_constant(3), no_plan(), no_plan(), no_plan(),
       {{"0: a() [1]\n", 0}}},
  };
}

INSTANTIATE_TEST_SUITE_P(MemberConstants, PlannerMeanings,
                         ::testing::ValuesIn(member_constant_cases()),
                         [](const auto& info) { return info.param.name; });

// on() makes p at its end, off() takes it away at its end; b() needs p to
// hold unbroken for at least 1 somewhere in its run of 4.
const std::string kHeldFor =
    "fluent boolean p; fluent boolean q;\n"
    "action on() { duration := 1; [end] p := true; };\n"
    "action off() { duration := 1; [end] p := false; };\n"
    "action b() { duration := 4; [all] contains [1] p; [end] q := true; };\n"
    "[start] { p := false; q := false; };\n[end] q;\n";

// The problem's own: p must hold for 2 somewhere in [1, 5].
const std::string kProblemHeldFor =
    "fluent boolean p;\n"
    "action on() { duration := 1; [end] p := true; };\n"
    "action off() { duration := 1; [end] p := false; };\n"
    "[start] p := false;\n[1, 5] contains [2] p;\n";

std::string with_duration(const std::string& planner, const std::string& what) {
  return "InvalidParameterError: " + planner + " cannot plan " + what +
         ": its contains condition with a duration (" +
         (what == "the problem" ? "[1, 5] contains [2] p" : "[all] contains [1] p") +
         ") is planned by no planner";
}

std::vector<MeaningCase> contains_cases() {
  return {
      {"ActionContainsWithADuration", kHeldFor, refused(with_duration("<search>", "action b")),
       refused(with_duration("FTP", "action b")),
       refused(with_duration("The SMT planner", "action b")),
       {{"0: on() [1]\n0: b() [4]\n", 1},
        {"0: b() [4]\n", 0},
        // p from 1 to 3/2 only.
        {"0: on() [1]\n0: b() [4]\n1/2: off() [1]\n", 0},
        // p from 1 to 2: exactly long enough.
        {"0: on() [1]\n0: b() [4]\n1: off() [1]\n", 1},
        // p from 3 to the window's end at 4, after the last event in it.
        {"2: on() [1]\n0: b() [4]\n", 1},
        {"5/2: on() [1]\n0: b() [4]\n", 0},
        // Two runs of 1/2 and 3/4 do not add up.
        {"0: on() [1]\n0: b() [4]\n1/2: off() [1]\n5/4: on() [1]\n2: off() [1]\n", 0}}},
      {"ProblemContainsWithADuration", kProblemHeldFor,
       refused(with_duration("<search>", "the problem")),
       refused(with_duration("FTP", "the problem")),
       refused(with_duration("The SMT planner", "the problem")),
       {{"0: on() [1]\n", 1}, {"7/2: on() [1]\n", 0}, {"0: on() [1]\n2: off() [1]\n", 1},
        {"0: on() [1]\n3/2: off() [1]\n", 0}}},
  };
}

INSTANTIATE_TEST_SUITE_P(ContainsWithADuration, PlannerMeanings,
                         ::testing::ValuesIn(contains_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
