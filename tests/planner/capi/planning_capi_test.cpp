// Running the classical planners through the C functions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/plans/pot_plan.hpp"
#include "ruvex.h"
#include "../classical/search_problems.hpp"
#include "../classical/search_replay.hpp"

namespace ruvex {
namespace {

// Fixture that keeps a C++ problem next to its C handle: the planners are called through the
// handle, and test::check_plan replays their plans against the C++ object.
class PlanningCapiTest : public ::testing::Test {
 protected:
  Environment env;
  std::shared_ptr<model::ProblemInstanceImpl> problem;
  ruvex_problem handle{nullptr};

  // The problem is replaced before the old handle is destroyed, and a null repr marks that there
  // is no handle yet. A second call therefore swaps handles instead of leaking the first.
  void use(std::shared_ptr<model::ProblemInstanceImpl> p) {
    problem = std::move(p);
    if (handle.repr != nullptr) ruvex_problem_destroy(handle);
    handle = capi::make_handle<ruvex_problem>(problem);
  }
  ~PlanningCapiTest() override {
    if (handle.repr != nullptr) ruvex_problem_destroy(handle);
  }
  // Reads the shared plan from behind the handle without giving the handle up, so the caller still
  // has to destroy h.
  static std::shared_ptr<POTPlan> plan_of(ruvex_potplan h) {
    return capi::cell_of(h)->object;
  }
  void set_heuristic(const char* name) {
    ruvex_env_set_string_option(capi::environment_handle(env), "ruzidoz-heuristic", name);
  }
};

TEST_F(PlanningCapiTest, RUzidozAndIWReturnValidPlans) {
  use(test::logistics_problem(env, 3, 1, 2));
  set_heuristic("hff");
  for (auto run : {ruvex_do_ruzidoz_planning, ruvex_do_iw_planning}) {
    ruvex_potplan plan = run(handle);
    // ASSERT leaves the test here because plan_of reads through the handle, which an error handle
    // would not survive.
    ASSERT_FALSE(ruvex_potplan_is_error(plan)) << ruvex_get_last_error_message();
    EXPECT_EQ(test::check_plan(env, problem, plan_of(plan)), "");
    // The plan outlives the problem handle.
    ruvex_potplan_destroy(plan);
  }
}

TEST_F(PlanningCapiTest, NoPlanIsNotAnError) {
  use(test::unsolvable_problem(env, 3));
  set_heuristic("blind");
  // An error handle alone cannot tell "no plan" from a failure. A known text is set first, and
  // finding it unchanged after each search shows that no failure was reported.
  ruvex_set_last_error_message("");
  EXPECT_TRUE(ruvex_potplan_is_error(ruvex_do_ruzidoz_planning(handle)));
  EXPECT_STREQ(ruvex_get_last_error_message(), "");
  EXPECT_TRUE(ruvex_potplan_is_error(ruvex_do_iw_planning(handle)));
  EXPECT_STREQ(ruvex_get_last_error_message(), "");
}

TEST_F(PlanningCapiTest, RefusalsBecomeTheLastErrorMessage) {
  use(test::grid_problem(env, 2));
  // The setter refuses the name; a value written past it still fails the search.
  EXPECT_EQ(ruvex_env_set_string_option(capi::environment_handle(env), "ruzidoz-heuristic", "nope"),
            -1);
  env.configuration.set_value("ruzidoz-heuristic", std::string("nope"));
  EXPECT_TRUE(ruvex_potplan_is_error(ruvex_do_ruzidoz_planning(handle)));
  EXPECT_STREQ(ruvex_get_last_error_message(), "InternalError: Heuristic not implemented!");
  // The message of the failed search above is still set, so this also checks that a new failure
  // replaces an older one.
  EXPECT_TRUE(ruvex_potplan_is_error(
      ruvex_do_ruzidoz_planning_with_custom_heuristic(handle, nullptr, nullptr)));
  EXPECT_STREQ(ruvex_get_last_error_message(),
               "InvalidParameterError: A custom heuristic needs a callback function");
}

// A heuristic that asks for a warning the environment does not have, and
// keeps the message it is told.
struct FailingInside {
  ruvex_env env{nullptr};
  std::string seen;
};

double fail_inside(ruvex_classical_state, ruvex_interpretation, void* data) {
  auto* inside = static_cast<FailingInside*>(data);
  // The lookup runs on each call, so each call fails inside the search. The text is copied just
  // once, while seen is still empty.
  if (ruvex_env_get_warning(inside->env, 99) == nullptr && inside->seen.empty())
    inside->seen = ruvex_get_last_error_message();
  return 0.0;
}

// What fails inside a callback is the callback's to read: the search goes on,
// and its caller finds the message it had before the call, not a failure.
TEST_F(PlanningCapiTest, AFailureInsideTheHeuristicIsNotTheSearchs) {
  use(test::logistics_problem(env, 3, 1, 2));
  FailingInside inside{capi::environment_handle(env), ""};
  // One round starts with no message and one with an earlier message. The cast gives both list
  // elements the same type, which the deduced initializer list needs.
  for (const char* before : {static_cast<const char*>(nullptr), "an earlier failure"}) {
    if (before == nullptr) {
      ruvex_reset_error_message();
    } else {
      ruvex_set_last_error_message(before);
    }
    // Without this the second round would pass on the text kept by the first.
    inside.seen.clear();
    ruvex_potplan plan =
        ruvex_do_ruzidoz_planning_with_custom_heuristic(handle, fail_inside, &inside);
    EXPECT_FALSE(ruvex_potplan_is_error(plan));
    EXPECT_EQ(inside.seen,
              "InvalidParameterError: Warning index 99 is out of range for an environment with 0 "
              "warnings");
    // Read before check_plan and the destroy call, so the comparison is about what the search
    // itself left behind.
    const char* after = ruvex_get_last_error_message();
    if (before == nullptr) {
      // The streamed pointer is evaluated only when the check fails, and then it is not null.
      EXPECT_EQ(after, nullptr) << after;
    } else {
      EXPECT_STREQ(after, before);
    }
    EXPECT_EQ(test::check_plan(env, problem, plan_of(plan)), "");
    ruvex_potplan_destroy(plan);
  }
  ruvex_reset_error_message();
}

// What the callback saw, gathered during the search and checked once it has returned.
struct CallbackRecord {
  int calls = 0;
  void* user_data = nullptr;
  bool same_user_data = true;
  // Must be set before the search starts, because the callback evaluates it in each state it is
  // given.
  ruvex_expr at{nullptr};
  std::string failure;
};

double distance_to_corner(ruvex_classical_state s, ruvex_interpretation i, void* user_data) {
  auto* record = static_cast<CallbackRecord*>(user_data);
  // The first call finds null and just stores the pointer; later calls compare theirs with the
  // stored one.
  if (record->user_data != nullptr && record->user_data != user_data)
    record->same_user_data = false;
  record->user_data = user_data;
  ++record->calls;
  ruvex_expr value = ruvex_state_get_value(s, i, record->at);
  // The text is copied here because the search restores its caller's earlier message, so after the
  // search it could no longer be read.
  if (value.repr == nullptr) record->failure = ruvex_get_last_error_message();
  return 0.0;
}

TEST_F(PlanningCapiTest, CustomHeuristicIsCalledWithTheUserData) {
  use(test::grid_problem(env, 3));
  CallbackRecord record;
  auto at = problem->get_fluents().at("at");
  record.at = ruvex_expr{env.expression_factory.make_fluent_reference(at, {})};
  ruvex_potplan plan =
      ruvex_do_ruzidoz_planning_with_custom_heuristic(handle, distance_to_corner, &record);
  ASSERT_FALSE(ruvex_potplan_is_error(plan)) << ruvex_get_last_error_message();
  EXPECT_EQ(test::check_plan(env, problem, plan_of(plan)), "");
  // With no calls at all, the two checks below would pass on the record's default values.
  EXPECT_GT(record.calls, 0);
  EXPECT_TRUE(record.same_user_data);
  EXPECT_EQ(record.failure, "");
  ruvex_potplan_destroy(plan);
}

// Holds bare copies of the handles lent to the callback; keeping them does not keep the state
// alive.
struct KeptState {
  ruvex_classical_state state{nullptr};
  ruvex_interpretation interpretation{nullptr};
};

double keep_the_state(ruvex_classical_state s, ruvex_interpretation i, void* user_data) {
  auto* kept = static_cast<KeptState*>(user_data);
  // Each call overwrites the last, so the handles of the final call remain after the search.
  kept->state = s;
  kept->interpretation = i;
  return 0.0;
}

// A state kept past its callback is refused instead of read after the search
// has freed it.
TEST_F(PlanningCapiTest, LentStateIsRefusedAfterItsCall) {
  use(test::grid_problem(env, 2));
  KeptState kept;
  ruvex_potplan plan =
      ruvex_do_ruzidoz_planning_with_custom_heuristic(handle, keep_the_state, &kept);
  ASSERT_FALSE(ruvex_potplan_is_error(plan)) << ruvex_get_last_error_message();
  ruvex_potplan_destroy(plan);
  // Shows that the callback ran. Otherwise the refusal below could come from a null handle instead
  // of an expired one.
  ASSERT_NE(kept.state.repr, nullptr);
  auto at = problem->get_fluents().at("at");
  ruvex_expr reference{env.expression_factory.make_fluent_reference(at, {})};
  ruvex_reset_error_message();
  EXPECT_TRUE(
      ruvex_expr_is_error(ruvex_state_get_value(kept.state, kept.interpretation, reference)));
  EXPECT_STREQ(ruvex_get_last_error_message(),
               "InvalidParameterError: The state is no longer valid outside its callback");
  ruvex_reset_error_message();
}

double not_a_number(ruvex_classical_state, ruvex_interpretation, void* calls) {
  ++*static_cast<int*>(calls);
  return std::nan("");
}

// NaN orders no state: the search stops at the first one and the call fails.
TEST_F(PlanningCapiTest, CustomHeuristicReturningNaNFails) {
  use(test::grid_problem(env, 3));
  int calls = 0;
  ruvex_reset_error_message();
  EXPECT_TRUE(ruvex_potplan_is_error(
      ruvex_do_ruzidoz_planning_with_custom_heuristic(handle, not_a_number, &calls)));
  EXPECT_STREQ(ruvex_get_last_error_message(),
               "InvalidParameterError: The custom heuristic returned NaN, not a number");
  // A count of one shows that the search did not go on to evaluate another state after the NaN.
  EXPECT_EQ(calls, 1);
  ruvex_reset_error_message();
}

}  // namespace
}  // namespace ruvex
