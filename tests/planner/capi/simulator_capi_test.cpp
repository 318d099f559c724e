// The simulator's C functions: switches, sizes, steps, errors and owned
// results.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "../temporal/rl_fixture.hpp"
#include "planner/capi/capi_internal.hpp"
#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace ruvex {
namespace {

using test::last_error;

// Drives a simulator for the oven problem through its C functions: it is built from a list of
// switches, gives an initial state, and is then stepped, queried or given bad input. Handles that
// pass through make and keep are recorded in the fixture and released at teardown, so the tests
// use plain copies and never destroy them. Value arrays and training texts are not recorded, so
// the tests free those themselves. Failures are recognised by the error value, and often by the
// message, which the tests reset where an older one could mislead.
class SimulatorCapiTest : public RLTest {
 protected:
  ruvex_problem problem_{nullptr};
  std::vector<ruvex_simulator> simulators_;
  std::vector<ruvex_state> states_;

  // The problem is parsed by the base fixture and only wrapped in a handle here, so these tests do
  // not depend on assembling a problem through the C interface.
  void SetUp() override { problem_ = capi::make_handle<ruvex_problem>(read(kOvenProblem)); }
  void TearDown() override {
    // States go before the simulators they came from, and the problem goes last.
    for (auto s : states_) ruvex_state_destroy(s);
    for (auto s : simulators_) ruvex_simulator_destroy(s);
    ruvex_problem_destroy(problem_);
  }
  // Wraps the environment of the base fixture, so options set through this handle affect
  // simulators made with it.
  ruvex_env env() { return capi::environment_handle(*env_); }

  // Switches in constructor order; every other argument fixed.
  ruvex_simulator make(std::vector<int> switches, int cache = 10, int max_plan_size = 100) {
    switches.resize(10, 0);
    ruvex_simulator s = ruvex_new_simulator(
        env(), problem_, max_plan_size, switches[0], switches[1], switches[2], switches[3],
        switches[4], switches[5], switches[6], switches[7], switches[8], switches[9], cache);
    // A null handle is returned but not recorded, so a test can look at a refusal and teardown
    // releases real simulators only.
    if (s.repr != nullptr) simulators_.push_back(s);
    return s;
  }
  // Takes the result of a call directly and passes it on, so a state is recorded even if a later
  // assertion ends the test early.
  ruvex_state keep(ruvex_state s) {
    if (s.repr != nullptr) states_.push_back(s);
    return s;
  }
};

TEST_F(SimulatorCapiTest, SwitchesAreOnOnlyWhenOneAndSizesAddUp) {
  // The third switch is 2, which does not count as on, so its size is 0. The fourth is 1 and has 3
  // entries, one for each action; the action part has 4, one more than there are actions.
  ruvex_simulator two = make({1, 1, 2, 1});
  ASSERT_EQ(ruvex_simulator_is_error(two), 0) << last_error();
  EXPECT_EQ(ruvex_get_is_applicable_number(two), 0);
  EXPECT_EQ(ruvex_get_was_applied_number(two), 3);
  EXPECT_EQ(ruvex_get_action_number(two), 4);

  ruvex_simulator all = make({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(ruvex_get_action_number(all), ruvex_get_is_applicable_number(all) + 1);
  const int parts[] = {ruvex_get_fluent_number(all),
                       ruvex_get_action_number(all),
                       ruvex_get_is_applicable_number(all),
                       ruvex_get_was_applied_number(all),
                       ruvex_get_will_be_applicable_number(all),
                       ruvex_get_constant_number(all),
                       ruvex_get_goal_number(all),
                       ruvex_get_tn_vec_size(all)};
  // The sum starts at 2 for the entries of the full vector that none of the eight size functions
  // reports.
  int sum = 2;
  for (int p : parts) sum += p;
  EXPECT_EQ(ruvex_get_state_size(all), sum);
  ruvex_state s0 = keep(ruvex_get_initial_state(all));
  float* values = ruvex_get_state_values(all, s0, static_cast<size_t>(sum));
  ASSERT_NE(values, nullptr);
  std::free(values);

  ruvex_simulator off = make({});
  EXPECT_EQ(ruvex_get_state_size(off), 0);
  ruvex_state z = keep(ruvex_get_initial_state(off));
  // A vector without entries still gives a pointer, because null is kept for failure. It has to be
  // freed like any other.
  float* none = ruvex_get_state_values(off, z, 0);
  EXPECT_NE(none, nullptr);
  std::free(none);
}

TEST_F(SimulatorCapiTest, StepsMasksAndRewards) {
  ruvex_simulator sim = make({1, 1, 1, 1, 1, 1, 1, 1});
  ruvex_state s0 = keep(ruvex_get_initial_state(sim));
  ASSERT_EQ(ruvex_state_is_error(s0), 0) << last_error();
  // The indices of two actions and the number of actions. As indices start at 0, n is also the
  // index of the first pending event.
  const unsigned heat = 2, bake = 0, n = 3;
  ruvex_reset_error_message();
  // An action that is not applicable gives a null state without a message, whereas an index out of
  // range, tested below, gives null with one. Callers need the message to tell the two apart.
  EXPECT_EQ(ruvex_do_step(sim, s0, bake, 0).repr, nullptr);
  EXPECT_EQ(last_error(), "<none>");
  ruvex_state h = keep(ruvex_do_step(sim, s0, heat, 1));
  ASSERT_NE(h.repr, nullptr) << last_error();
  // The cached successor is the same state object behind a new handle.
  ruvex_state again = keep(ruvex_do_step(sim, s0, heat, 0));
  EXPECT_EQ(capi::object_address(again, "again"), capi::object_address(h, "h"));
  // The initial state has one pending event, so indices 0 to 3 are valid and n + 1 = 4 is the
  // first refused.
  EXPECT_EQ(ruvex_do_step(sim, s0, n + 1, 0).repr, nullptr);
  EXPECT_EQ(last_error(), "The step index " + std::to_string(n + 1) +
                              " is out of range: it must be below " + std::to_string(n + 1) + " (" +
                              std::to_string(n) + " actions, then 1 pending events)");

  EXPECT_EQ(ruvex_simulation_is_action_applicable(sim, s0, heat), 1);
  EXPECT_EQ(ruvex_simulation_is_action_applicable(sim, s0, bake), 0);
  // At index n the queries speak of the pending event, which here is both applicable and running.
  EXPECT_EQ(ruvex_simulation_is_action_applicable(sim, s0, n), 1);
  EXPECT_EQ(ruvex_simulation_is_action_running(sim, s0, n), 1);
  EXPECT_EQ(ruvex_simulation_is_action_running(sim, h, heat), 1);
  // This query takes no state: it tells what holds for the simulator as a whole, and action 1 can
  // never be applied.
  EXPECT_EQ(ruvex_simulation_is_action_never_applicable(sim, 1), 1);
  EXPECT_EQ(ruvex_simulation_is_action_never_applicable(sim, n), 0);
  EXPECT_EQ(ruvex_simulation_done(sim, s0), 0);
  EXPECT_EQ(ruvex_state_goal_eval(s0), 0);
  // A step may earn 0.0, which is not a failure; the error value is -1.0.
  EXPECT_EQ(ruvex_simulation_reward(sim, s0, h), 0.0);
  EXPECT_EQ(ruvex_simulator_reset(sim), 0);
  // The state h was made before the reset and can still be evaluated after it. A failure would
  // give -1.0 and miss the bound.
  EXPECT_GE(ruvex_get_heuristic_value(sim, h), 0.0);
}

// The action queries take the indices a step takes, and refuse the others as
// the step does: an index past the pending events names nothing.
TEST_F(SimulatorCapiTest, ActionQueriesRefuseTheIndicesAStepRefuses) {
  ruvex_simulator sim = make({1, 1, 1});
  ruvex_state s0 = keep(ruvex_get_initial_state(sim));
  ASSERT_EQ(ruvex_state_is_error(s0), 0) << last_error();
  const unsigned n = 3;  // actions; the initial state has one pending event
  // Builds the text expected from a step. For index 4 it says that the index must be below 4, with
  // 3 actions and then 1 pending events.
  const auto range_text = [&](unsigned index) {
    return "The step index " + std::to_string(index) + " is out of range: it must be below " +
           std::to_string(n + 1) + " (" + std::to_string(n) + " actions, then 1 pending events)";
  };
  ruvex_reset_error_message();
  // The last valid index comes first: all three queries accept it and leave no message.
  EXPECT_EQ(ruvex_simulation_is_action_applicable(sim, s0, n), 1);
  EXPECT_EQ(ruvex_simulation_is_action_running(sim, s0, n), 1);
  EXPECT_EQ(ruvex_simulation_is_action_never_applicable(sim, n), 0);
  EXPECT_EQ(last_error(), "<none>");
  // Covers the first invalid index, the one after it, a distant one and the largest unsigned
  // number, where adding 1 would wrap round to the valid index 0.
  for (unsigned index : {n + 1, n + 2, 100u, std::numeric_limits<unsigned>::max()}) {
    SCOPED_TRACE(index);
    ruvex_reset_error_message();
    EXPECT_EQ(ruvex_do_step(sim, s0, index, 0).repr, nullptr);
    // The step's message is saved before the reset, so the state queries can be held to exactly
    // the same text.
    const std::string refused = last_error();
    EXPECT_EQ(refused, range_text(index));
    ruvex_reset_error_message();
    EXPECT_EQ(ruvex_simulation_is_action_applicable(sim, s0, index), -1);
    EXPECT_EQ(last_error(), refused);
    ruvex_reset_error_message();
    EXPECT_EQ(ruvex_simulation_is_action_running(sim, s0, index), -1);
    EXPECT_EQ(last_error(), refused);
    ruvex_reset_error_message();
    // Without a state the number of pending events is unknown, so this query has its own wording
    // and limit: the three actions and index 3, whatever a state may have pending.
    EXPECT_EQ(ruvex_simulation_is_action_never_applicable(sim, index), -1);
    EXPECT_EQ(last_error(), "InvalidParameterError: The action index " + std::to_string(index) +
                                " is out of range: it must be at most 3 (3 actions, then the "
                                "index of a state's first pending event)");
  }
}

TEST_F(SimulatorCapiTest, ErrorsGiveTheErrorValueAndTheMessage) {
  ruvex_simulator sim = make({1, 0, 0, 0, 0, 0, 1});
  ruvex_state s0 = keep(ruvex_get_initial_state(sim));
  const ruvex_simulator bad_sim{nullptr};
  const ruvex_state bad_state{nullptr};
  const std::string deref =
      "InternalError: Error-object passed to deref function: an error handle was given for the "
      "parameter ";
  // The simulator and the first state are good, so the message must name the one bad argument.
  EXPECT_EQ(ruvex_simulation_reward(sim, s0, bad_state), -1.0);
  EXPECT_EQ(last_error(), deref + "'next_state'");
  // The error value follows the return type: -1.0 for a double, -1 for an integer and null for a
  // pointer.
  EXPECT_EQ(ruvex_get_heuristic_value(bad_sim, s0), -1.0);
  EXPECT_EQ(ruvex_get_state_size(bad_sim), -1);
  EXPECT_EQ(ruvex_state_goal_eval(bad_state), -1);
  EXPECT_EQ(ruvex_state_is_error(bad_state), 1);
  EXPECT_EQ(ruvex_simulator_is_error(bad_sim), 1);
  // Releasing an error handle is no failure and returns 0.
  EXPECT_EQ(ruvex_state_destroy(bad_state), 0);
  EXPECT_EQ(ruvex_simulator_get_memory_from_a_ftp_run(bad_sim, 1, 1), nullptr);
  // No reset came between these calls, so the text shows that a later failure replaces the earlier
  // message about 'next_state'.
  EXPECT_EQ(last_error(), deref + "'simulator'");

  EXPECT_EQ(ruvex_simulator_get_goal_index(sim, "level"),
            ruvex_simulator_get_goal_index(sim, "level"));
  // The equality above would also hold if both lookups had failed with -1; this line rules that
  // out.
  EXPECT_GE(ruvex_simulator_get_goal_index(sim, "level"), 0);
  EXPECT_EQ(ruvex_simulator_get_goal_index(sim, "nope"), -1);
  EXPECT_EQ(last_error(), "InternalError: Found an unknown fluent: nope");
  EXPECT_EQ(ruvex_simulator_get_constant_index(sim, "c"), -1);
  EXPECT_EQ(last_error(), "InternalError: Found an unknown constant: c");
  EXPECT_EQ(ruvex_simulator_get_goal_index(sim, nullptr), -1);

  // The vector has 8 entries: a larger count is refused.
  EXPECT_EQ(ruvex_get_state_values(sim, s0, 9), nullptr);
  EXPECT_EQ(last_error(), "InvalidParameterError: The count 9 exceeds the state size 8");
}

// The maximal plan size and the step-cache size are counts, -1 standing for
// no limit; the limits of a training run are counts a signed 64-bit number
// holds. Any other negative number, or what one becomes as a size_t, is
// refused instead of running without end.
TEST_F(SimulatorCapiTest, SizesThatAreNoCountsAreRefused) {
  struct Sizes {
    int max_plan_size, cache;
    const char* refusal;  // null: accepted
  };
  // The accepted rows hold -1 and 0, and the refused ones start at -2 for the cache. The last row
  // has a valid plan size, which shows that the cache size is checked by itself.
  const Sizes sizes[] = {
      {-1, -1, nullptr},
      {0, 0, nullptr},
      {-5, 0,
       "InvalidParameterError: Invalid maximal plan size -5, expected a count from 0, or -1 for "
       "no limit"},
      {std::numeric_limits<int>::min(), 0,
       "InvalidParameterError: Invalid maximal plan size -2147483648, expected a count from 0, "
       "or -1 for no limit"},
      {10, -2,
       "InvalidParameterError: Invalid step-cache size -2, expected a count from 0, or -1 for "
       "no limit"},
  };
  for (const Sizes& row : sizes) {
    SCOPED_TRACE(row.max_plan_size);
    ruvex_reset_error_message();
    const ruvex_simulator sim = make({1}, row.cache, row.max_plan_size);
    if (row.refusal != nullptr) {
      EXPECT_EQ(sim.repr, nullptr);
      EXPECT_EQ(last_error(), row.refusal);
      // A refused row has no simulator, so the checks below do not apply to it.
      continue;
    }
    ASSERT_NE(sim.repr, nullptr) << last_error();
    // No limit leaves the initial state running; a limit of 0 ends it.
    EXPECT_EQ(ruvex_simulation_done(sim, keep(ruvex_get_initial_state(sim))),
              row.max_plan_size == 0 ? 1 : 0);
  }

  const ruvex_simulator sim = make({1});
  constexpr std::size_t kLargest = std::numeric_limits<std::int64_t>::max();
  struct Limits {
    std::size_t expansions, goal_expansions;
    const char* refusal;
  };
  // The first row takes the largest accepted expansion limit. In the second both limits are -1
  // turned into a size_t, and the expansion limit is reported first. In the third the expansion
  // limit 0 is valid, so the goal limit, one above the largest count, is what gets refused.
  const Limits limits[] = {
      // A goal-expansion limit of 0 ends the run at its first pop.
      {kLargest, 0, nullptr},
      {SIZE_MAX, SIZE_MAX,
       "InvalidParameterError: Invalid expansion limit 18446744073709551615, expected a count up "
       "to 9223372036854775807 (0 for no limit)"},
      {0, kLargest + 1,
       "InvalidParameterError: Invalid goal-expansion limit 9223372036854775808, expected a "
       "count up to 9223372036854775807"},
  };
  for (const Limits& row : limits) {
    SCOPED_TRACE(row.expansions);
    ruvex_reset_error_message();
    char* text =
        ruvex_simulator_get_memory_from_a_ftp_run(sim, row.expansions, row.goal_expansions);
    if (row.refusal != nullptr) {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(last_error(), row.refusal);
      continue;
    }
    ASSERT_NE(text, nullptr) << last_error();
    // Even a run that ends at once returns a text, which the caller has to free.
    EXPECT_STREQ(text, "|");
    std::free(text);
  }
}

TEST_F(SimulatorCapiTest, TrainingTextIsTheCallersAndABadModelLeavesTheSimulatorUsable) {
  ruvex_simulator sim = make({1});
  char* text = ruvex_simulator_get_memory_from_a_ftp_run(sim, 1, 5);
  ASSERT_NE(text, nullptr) << last_error();
  EXPECT_STREQ(text, "|");
  std::free(text);

  const char* names[] = {"rlvalue"};
  // The options are set after the simulator was made and still take effect, because they are
  // consulted when a state or a training run is requested.
  ruvex_env_set_vector_string_option(env(), "ftp-heuristic", names, 1);
  ruvex_env_set_string_option(env(), "rlftp-model", "/nonexistent/model.json");
  EXPECT_EQ(ruvex_get_initial_state(sim).repr, nullptr);
  EXPECT_EQ(last_error(), "ModelFileError: /nonexistent/model.json: cannot be opened");
  // The training run needs the same model and fails in the same way, with null instead of a text.
  EXPECT_EQ(ruvex_simulator_get_memory_from_a_ftp_run(sim, 0, 1), nullptr);
  ruvex_env_set_string_option(env(), "rlftp-model", "");
  // Only the model option was changed back; the heuristic list stays as set. The same simulator
  // now gives a state, so the two failures left nothing behind in it.
  EXPECT_NE(keep(ruvex_get_initial_state(sim)).repr, nullptr);
}

}  // namespace
}  // namespace ruvex
