// Running the forward temporal planner through the C functions over generated
// temporal problems: chains, actions that must overlap, timed initial literals
// and unsolvable variants of each. Every plan, under every heuristic and every
// combination of the search options, is checked by the plan validator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "ruvex.h"

namespace ruvex {
namespace {

// ---------------------------------------------------------------------------
// Generated problems (ANML text).

// A chain of links: link i needs p(i-1) when it starts and makes p(i) true
// when it ends; each link runs at most once. `reachable` false leaves p0
// false, so nothing can start. With a deadline, every link also needs
// `avail`, which a timed initial literal takes away at that time.
std::string chain_text(const std::vector<int>& durations, bool reachable, int deadline = 0,
                       bool goal = true) {
  const std::size_t n = durations.size();
  std::ostringstream t;
  for (std::size_t i = 0; i <= n; ++i) t << "fluent boolean p" << i << ";\n";
  for (std::size_t i = 1; i <= n; ++i) t << "fluent boolean free" << i << ";\n";
  if (deadline > 0) t << "fluent boolean avail;\n";
  for (std::size_t i = 1; i <= n; ++i) {
    t << "action link" << i << "() {\n  duration := " << durations[i - 1] << ";\n"
      << "  [start] { p" << i - 1 << "; free" << i << "; };\n"
      << "  [start] free" << i << " := false;\n  [end] p" << i << " := true;\n";
    if (deadline > 0) t << "  [start] avail;\n";
    t << "};\n";
  }
  t << "[start] { p0 := " << (reachable ? "true" : "false") << ";";
  for (std::size_t i = 1; i <= n; ++i) t << " p" << i << " := false; free" << i << " := true;";
  if (deadline > 0) t << " avail := true;";
  t << " };\n";
  if (deadline > 0) t << "[" << deadline << "] avail := false;\n";
  if (goal) t << "[end] p" << n << ";\n";
  return t.str();
}

// One match burns for `match` time units; mending fuse i takes `mend` units,
// needs the match lit over its whole run and the one free hand. The mends
// must run inside the burning match, one after the other.
std::string match_text(int fuses, int match, int mend) {
  std::ostringstream t;
  t << "fluent boolean unused;\nfluent boolean lit;\nfluent boolean hand_free;\n";
  for (int i = 1; i <= fuses; ++i) t << "fluent boolean mended" << i << ";\n";
  t << "action light() {\n  duration := " << match << ";\n  [start] unused;\n"
    << "  [start] { unused := false; lit := true; };\n  [end] lit := false;\n};\n";
  for (int i = 1; i <= fuses; ++i)
    t << "action mend" << i << "() {\n  duration := " << mend << ";\n"
      << "  [start] { hand_free; not mended" << i << "; };\n  [start] hand_free := false;\n"
      << "  [start, end] lit;\n  [end] { mended" << i << " := true; hand_free := true; };\n};\n";
  t << "[start] { unused := true; lit := false; hand_free := true;";
  for (int i = 1; i <= fuses; ++i) t << " mended" << i << " := false;";
  t << " };\n[end] {";
  for (int i = 1; i <= fuses; ++i) t << " mended" << i << ";";
  t << " };\n";
  return t.str();
}

// A window opened and closed by timed initial literals at 5 and 10; the one
// job must run inside it.
std::string window_text(int work) {
  std::ostringstream t;
  t << "fluent boolean open;\nfluent boolean ready;\nfluent boolean done;\n"
    << "action work() {\n  duration := " << work << ";\n  [start] ready;\n"
    << "  [start] ready := false;\n  [start, end] open;\n  [end] done := true;\n};\n"
    << "[start] { open := false; ready := true; done := false; };\n"
    << "[5] open := true;\n[10] open := false;\n[end] done;\n";
  return t.str();
}

// A chain of two plus an action `side` that shares no fluent with it.
std::string independent_text() {
  std::string text = chain_text({2, 3}, true);
  text +=
      "fluent boolean side_ready;\nfluent boolean side_done;\n"
      "action side() {\n  duration := 1;\n  [start] side_ready;\n"
      "  [start] side_ready := false;\n  [end] side_done := true;\n};\n"
      "[start] { side_ready := true; side_done := false; };\n[end] side_done;\n";
  return text;
}

enum class FtpExpect { plan, no_plan, empty_plan };

struct FtpFamily {
  const char* name;
  std::string text;
  FtpExpect expect;
};

std::vector<FtpFamily> ftp_families() {
  return {
      {"chain", chain_text({1, 2, 3}, true), FtpExpect::plan},
      {"chain unreachable", chain_text({1, 2, 3}, false), FtpExpect::no_plan},
      {"match two fuses", match_text(2, 6, 2), FtpExpect::plan},
      {"match three fuses too short", match_text(3, 5, 2), FtpExpect::no_plan},
      {"match mend longer than the match", match_text(1, 2, 3), FtpExpect::no_plan},
      {"window fits", window_text(3), FtpExpect::plan},
      {"window too short", window_text(6), FtpExpect::no_plan},
      {"deadline met", chain_text({2, 1}, true, 4), FtpExpect::plan},
      {"deadline missed", chain_text({2, 2, 1}, true, 4), FtpExpect::no_plan},
      {"no goals", chain_text({1, 2}, true, 0, false), FtpExpect::empty_plan},
      {"independent", independent_text(), FtpExpect::plan},
  };
}

// ---------------------------------------------------------------------------

// The pending error message, "" when there is none.
std::string ftp_last_error() {
  const char* message = ruvex_get_last_error_message();
  return message == nullptr ? "" : message;
}

class FtpPlanningCapiTest : public ::testing::Test {
 protected:
  Environment env;

  ruvex_problem read(const std::string& text) {
    std::istringstream in(text);
    AnmlParser parser(env);
    return capi::make_handle<ruvex_problem>(parser.parse(in));
  }
  void set_heuristics(std::vector<const char*> names) {
    ASSERT_EQ(ruvex_env_set_vector_string_option(capi::environment_handle(env), "ftp-heuristic",
                                                 names.data(), static_cast<unsigned>(names.size())),
              0)
        << ruvex_get_last_error_message();
  }
  void set_flag(const char* name, bool value) {
    ASSERT_EQ(ruvex_env_set_boolean_option(capi::environment_handle(env), name, value ? 1 : 0), 0)
        << ruvex_get_last_error_message();
  }
  static std::shared_ptr<TimeTriggeredPlan> plan_of(ruvex_ttplan h) {
    return capi::cell_of(h)->object;
  }
  // The start time of the one step of `action`.
  static std::string text_of(ruvex_ttplan h) {
    std::ostringstream out;
    plan_of(h)->print(out);
    return out.str();
  }
  static rational start_of(const TimeTriggeredPlan& plan, const std::string& action) {
    for (const auto& [time, steps] : plan.get_steps())
      for (const auto& step : steps)
        if (step->action->name() == action) return time;
    ADD_FAILURE() << "no step of " << action;
    return rational(-1);
  }
};

struct FtpSearchOptions {
  bool deordering;
  bool deordering_plan;
  bool weak_equality;
};

class FtpFamiliesTest : public FtpPlanningCapiTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(FtpFamiliesTest, EveryPlanValidatesAndUnsolvableOnesGiveNoPlan) {
  set_heuristics({GetParam()});
  const auto cases = ftp_families();
  for (int bits = 0; bits < 8; ++bits) {
    const FtpSearchOptions o{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    set_flag("ftp-deordering", o.deordering);
    set_flag("ftp-deordering-plan", o.deordering_plan);
    set_flag("weak-equality", o.weak_equality);
    for (const FtpFamily& family : cases) {
      SCOPED_TRACE(std::string(family.name) + " deordering " + std::to_string(o.deordering) +
                   " plan deordering " + std::to_string(o.deordering_plan) + " weak equality " +
                   std::to_string(o.weak_equality));
      ruvex_problem problem = read(family.text);
      ruvex_reset_error_message();
      ruvex_ttplan plan = ruvex_do_ftp_planning(problem);
      EXPECT_EQ(ftp_last_error(), "");
      if (family.expect == FtpExpect::no_plan) {
        EXPECT_TRUE(ruvex_ttplan_is_error(plan));
      } else if (!ruvex_ttplan_is_error(plan)) {
        EXPECT_EQ(ruvex_ttplan_validate(problem, plan), 1) << text_of(plan);
        if (family.expect == FtpExpect::empty_plan) {
          EXPECT_EQ(ruvex_ttplan_get_size(plan), 0);
        } else {
          EXPECT_GT(ruvex_ttplan_get_size(plan), 0);
        }
        // The replay lets an action that shares no fluent with the rest of
        // the plan start with the plan, however late the search opened it.
        if (family.text.find("action side()") != std::string::npos && o.deordering_plan) {
          EXPECT_EQ(start_of(*plan_of(plan), "side"), rational(0)) << text_of(plan);
        }
        ruvex_ttplan_destroy(plan);
      } else {
        ADD_FAILURE() << "no plan";
      }
      // The replay leaves the search options as they were.
      EXPECT_EQ(env.configuration.get_boolean_value("ftp-deordering"), o.deordering);
      ruvex_problem_destroy(problem);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Heuristics, FtpFamiliesTest,
                         ::testing::Values("blind", "hsize", "hadd", "hff", "hmax", "hlandmarks"));

// Several heuristics at once take turns in the search; each plan still
// validates.
TEST_F(FtpPlanningCapiTest, MixedHeuristicsSolveTheFamilies) {
  set_heuristics({"hff", "hadd", "hsize"});
  for (const FtpFamily& family : ftp_families()) {
    SCOPED_TRACE(family.name);
    ruvex_problem problem = read(family.text);
    ruvex_ttplan plan = ruvex_do_ftp_planning(problem);
    EXPECT_EQ(ruvex_ttplan_is_error(plan) != 0, family.expect == FtpExpect::no_plan);
    if (!ruvex_ttplan_is_error(plan)) {
      EXPECT_EQ(ruvex_ttplan_validate(problem, plan), 1);
      ruvex_ttplan_destroy(plan);
    }
    ruvex_problem_destroy(problem);
  }
}

TEST_F(FtpPlanningCapiTest, ThePlanOutlivesItsProblemHandle) {
  ruvex_problem problem = read(match_text(2, 6, 2));
  ruvex_ttplan plan = ruvex_do_ftp_planning(problem);
  ASSERT_FALSE(ruvex_ttplan_is_error(plan)) << ruvex_get_last_error_message();
  ruvex_problem_destroy(problem);
  char* text = ruvex_ttplan_get_string(plan);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("light"), std::string::npos) << text;
  std::free(text);
  ruvex_ttplan_destroy(plan);
}

// ---------------------------------------------------------------------------
// Refusals and the caller's heuristic.

TEST_F(FtpPlanningCapiTest, RefusalsGiveTheNullPlanAndTheirMessage) {
  ruvex_problem chain = read(chain_text({1}, true));
  ruvex_problem counter = read(
      "fluent integer[0, 5] count;\naction bump() {\n  duration := 1;\n  [end] count :+= 1;\n};\n"
      "[start] count := 0;\n[end] count == 2;\n");
  struct Case {
    const char* what;
    std::function<ruvex_ttplan()> call;
    std::string message;  // the start of the expected message
  } cases[] = {
      {"error handle", [] { return ruvex_do_ftp_planning(ruvex_problem{nullptr}); },
       "InternalError: Error-object passed to deref function"},
      {"null callback",
       [&] { return ruvex_do_ftp_planning_with_custom_heuristic(chain, nullptr, nullptr); },
       "InvalidParameterError: A custom heuristic needs a callback function"},
      {"increase effect", [&] { return ruvex_do_ftp_planning(counter); },
       "InternalError: Increase and decrease effects are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ruvex_reset_error_message();
    EXPECT_TRUE(ruvex_ttplan_is_error(c.call()));
    EXPECT_EQ(ftp_last_error().substr(0, c.message.size()), c.message) << ftp_last_error();
  }
  ruvex_reset_error_message();
  ruvex_problem_destroy(counter);
  ruvex_problem_destroy(chain);
}

// RUzidoz and IW apply an action at once: a problem whose actions time
// something inside their duration, or with an untimed condition, is refused
// by name instead of answered with a wrong or silent "no plan".
TEST_F(FtpPlanningCapiTest, SearchPlannersRefuseWhatTheyCannotPlan) {
  ruvex_problem oven = read(
      "fluent boolean hot;\nfluent boolean dough_in;\nfluent boolean baked;\n"
      "action bake() {\n  duration := 10;\n  [start] hot := true;\n"
      "  [start + 2] dough_in := true;\n  [start + 2, end - 1] hot;\n"
      "  [end] { baked := true; hot := false; };\n};\n"
      "[start] { hot := false; dough_in := false; baked := false; };\n"
      "[end] { baked; dough_in; };\n");
  ruvex_problem untimed = read(
      "fluent boolean lit;\naction light() {\n  duration := 1;\n  [end] lit := true;\n};\n"
      "[start] lit := false;\nlit;\n");
  // FTP plans the first and refuses the second too, in the same words.
  ruvex_ttplan baked = ruvex_do_ftp_planning(oven);
  ASSERT_FALSE(ruvex_ttplan_is_error(baked)) << ftp_last_error();
  EXPECT_EQ(ruvex_ttplan_get_size(baked), 1);
  ruvex_ttplan_destroy(baked);
  struct Case {
    const char* what;
    ruvex_potplan (*run)(ruvex_problem);
    ruvex_problem problem;
    const char* message;
  };
  const char* untimed_text =
      "InvalidParameterError: Found an untimed condition in the problem: lit: a problem "
      "condition needs a time, such as [end] for a goal";
  const Case cases[] = {
      {"RUzidoz, intermediate timing", ruvex_do_ruzidoz_planning, oven,
       "InvalidParameterError: RUzidoz cannot plan action bake: it has a condition or effect "
       "timed inside its duration ([(start + 2)] (dough_in := true)); the FTP planner "
       "(ruvex_do_ftp_planning) plans it"},
      {"IW, intermediate timing", ruvex_do_iw_planning, oven,
       "InvalidParameterError: IW cannot plan action bake: it has a condition or effect timed "
       "inside its duration ([(start + 2)] (dough_in := true)); the FTP planner "
       "(ruvex_do_ftp_planning) plans it"},
      {"RUzidoz, untimed condition", ruvex_do_ruzidoz_planning, untimed, untimed_text},
      {"IW, untimed condition", ruvex_do_iw_planning, untimed, untimed_text},
  };
  for (const Case& c : cases) {
    ruvex_reset_error_message();
    EXPECT_TRUE(ruvex_potplan_is_error(c.run(c.problem))) << c.what;
    EXPECT_EQ(ftp_last_error(), c.message) << c.what;
  }
  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_ttplan_is_error(ruvex_do_ftp_planning(untimed)));
  EXPECT_EQ(ftp_last_error(), untimed_text);
  ruvex_reset_error_message();
  ruvex_problem_destroy(untimed);
  ruvex_problem_destroy(oven);
}

// The learned heuristics guide the simulator only: FTP leaves them out,
// whatever "rlftp-model" says, and with no other heuristic orders its states
// by path cost alone, as with "blind". The plan is as valid as any.
TEST_F(FtpPlanningCapiTest, LearnedHeuristicsAreLeftToTheSimulator) {
  ruvex_problem chain = read(chain_text({1, 2}, true));
  const ruvex_env e = capi::environment_handle(env);
  auto plan_text = [&]() -> std::string {
    ruvex_reset_error_message();
    ruvex_ttplan plan = ruvex_do_ftp_planning(chain);
    if (ruvex_ttplan_is_error(plan)) return "no plan: " + ftp_last_error();
    EXPECT_EQ(ruvex_ttplan_validate(chain, plan), 1);
    char* text = ruvex_ttplan_get_string(plan);
    std::string out(text);
    std::free(text);
    ruvex_ttplan_destroy(plan);
    return out;
  };
  set_heuristics({"blind"});
  const std::string blind = plan_text();
  EXPECT_EQ(blind, "0: link1() [1]\n1.01: link2() [2]\n");
  for (const char* model : {"", "/nonexistent/model.json"}) {
    ASSERT_EQ(ruvex_env_set_string_option(e, "rlftp-model", model), 0);
    for (const auto& names : std::vector<std::vector<const char*>>{
             {"rlvalue"}, {"rldistance"}, {"rlvalue", "rldistance"}}) {
      set_heuristics(names);
      EXPECT_EQ(plan_text(), blind) << model << " " << names[0];
    }
  }
  ruvex_reset_error_message();
  ruvex_problem_destroy(chain);
}

double ftp_zero_heuristic(ruvex_classical_state, ruvex_interpretation, void* calls) {
  ++*static_cast<int*>(calls);
  return 0.0;
}

TEST_F(FtpPlanningCapiTest, CustomHeuristicIsRefusedOnNonFlatProblems) {
  ruvex_problem problem = read(
      "type robot with { fluent boolean busy; };\ninstance robot r;\n"
      "[start] r.busy := false;\n[end] not r.busy;\n");
  int calls = 0;
  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_ttplan_is_error(
      ruvex_do_ftp_planning_with_custom_heuristic(problem, ftp_zero_heuristic, &calls)));
  EXPECT_STREQ(ruvex_get_last_error_message(),
               "InternalError: Custom heuristic is not supported in non-flat problems!");
  EXPECT_EQ(calls, 0);
  ruvex_reset_error_message();
  ruvex_problem_destroy(problem);
}

struct FtpFluentReader {
  ruvex_env env{nullptr};
  ruvex_expr fluent{nullptr};
  int calls = 0;
  void* user_data = nullptr;
  bool same_user_data = true;
  std::string failure;
};

// Counts the fuses still to mend: read through the lent state and its
// interpretation.
double ftp_fuses_left(ruvex_classical_state s, ruvex_interpretation i, void* user_data) {
  auto* reader = static_cast<FtpFluentReader*>(user_data);
  if (reader->user_data != nullptr && reader->user_data != user_data)
    reader->same_user_data = false;
  reader->user_data = user_data;
  ++reader->calls;
  ruvex_expr value = ruvex_state_get_value(s, i, reader->fluent);
  if (value.repr == nullptr) {
    reader->failure = ruvex_get_last_error_message();
    return 0.0;
  }
  return ruvex_expr_get_boolean_constant(reader->env, value) == 1 ? 0.0 : 1.0;
}

TEST_F(FtpPlanningCapiTest, CustomHeuristicGuidesTheSearchWithItsUserData) {
  for (const char* extra : {"blind", "hff"}) {
    SCOPED_TRACE(extra);
    set_heuristics({extra});
    std::istringstream in(match_text(2, 6, 2));
    AnmlParser parser(env);
    auto parsed = parser.parse(in);
    ruvex_problem problem = capi::make_handle<ruvex_problem>(parsed);
    FtpFluentReader reader;
    reader.env = capi::environment_handle(env);
    reader.fluent = ruvex_expr{
        env.expression_factory.make_fluent_reference(parsed->get_fluents().at("mended1"), {})};
    ruvex_ttplan plan =
        ruvex_do_ftp_planning_with_custom_heuristic(problem, ftp_fuses_left, &reader);
    ASSERT_FALSE(ruvex_ttplan_is_error(plan)) << ruvex_get_last_error_message();
    EXPECT_EQ(ruvex_ttplan_validate(problem, plan), 1);
    EXPECT_GT(reader.calls, 0);
    EXPECT_TRUE(reader.same_user_data);
    EXPECT_EQ(reader.failure, "");
    ruvex_ttplan_destroy(plan);
    ruvex_problem_destroy(problem);
  }
}

double ftp_dead_end(ruvex_classical_state, ruvex_interpretation, void* calls) {
  ++*static_cast<int*>(calls);
  return -1.0;
}

double ftp_not_a_number(ruvex_classical_state, ruvex_interpretation, void* calls) {
  ++*static_cast<int*>(calls);
  return std::nan("");
}

TEST_F(FtpPlanningCapiTest, CustomHeuristicDeadEndsAndNaN) {
  ruvex_problem problem = read(chain_text({1, 1}, true));
  // -1 marks every state a dead end: the start is dropped, which is no plan
  // and no error.
  int calls = 0;
  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_ttplan_is_error(
      ruvex_do_ftp_planning_with_custom_heuristic(problem, ftp_dead_end, &calls)));
  EXPECT_EQ(ftp_last_error(), "");
  EXPECT_GE(calls, 1);
  // NaN orders no state: the search stops at the first one and the call fails.
  calls = 0;
  EXPECT_TRUE(ruvex_ttplan_is_error(
      ruvex_do_ftp_planning_with_custom_heuristic(problem, ftp_not_a_number, &calls)));
  EXPECT_STREQ(ruvex_get_last_error_message(),
               "InvalidParameterError: The custom heuristic returned NaN, not a number");
  EXPECT_EQ(calls, 1);
  ruvex_reset_error_message();
  ruvex_problem_destroy(problem);
}

}  // namespace
}  // namespace ruvex
