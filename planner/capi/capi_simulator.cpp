// C functions of the reinforcement-learning simulator: each turns its handles
// into shared references and calls the simulator operation of the same name.
// A state is taken only by the simulator that made it.
// Steps, initial states and training runs may call the caller's simulated
// effects, so they hold the call's environment.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/temporal/rl_simulator.hpp"

using namespace ruvex;
using namespace ruvex::capi;

namespace {

bool switch_on(int value) { return value == 1; }

// A count as the C int the getters return.
int as_int(std::size_t count) {
  if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw InternalError("A count does not fit an int: ") << count;
  return static_cast<int>(count);
}

// The maximal plan size or the step-cache size as the simulator's count,
// widened with sign extension: -1 is the largest count, no limit. Any other
// negative number is no size at all, and is refused rather than read as a
// count past every limit.
std::uint64_t size_argument(int value, const char* what) {
  if (value < -1)
    throw InvalidParameterError("Invalid ")
        << what << " " << value << ", expected a count from 0, or -1 for no limit";
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// A limit of the training run. A count beyond the largest signed 64-bit
// number is what a negative number becomes as a size_t; no run can mean it,
// and as a limit it would never be met (0 is the one expansion limit that
// means none).
std::uint64_t limit_argument(std::size_t value, const char* what, const char* unlimited) {
  constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  if (value > kLargest)
    throw InvalidParameterError("Invalid ")
        << what << " " << value << ", expected a count up to " << kLargest << unlimited;
  return value;
}

// A size getter: the simulator's count, or -1.
template <typename Count>
int count_of(ruvex_simulator simulator, Count count) {
  return guarded(-1, [&] { return as_int(count(*TO_CXX_PTR(simulator, "simulator"))); });
}

// A new state handle for a state that `simulator` made.
ruvex_state state_handle(const std::shared_ptr<tp::ftp::RLSimulator>& simulator,
                         std::shared_ptr<tp::ftp::SearchState> state) {
  ruvex_state handle = make_handle<ruvex_state>(std::move(state));
  cell_of(handle)->simulator = simulator;
  return handle;
}

// The state behind a handle, refused unless `simulator` made it: read through
// another simulator's tables its slots would be taken for other fluents, or
// read past their end.
std::shared_ptr<tp::ftp::SearchState> state_of(
    ruvex_state handle, const std::shared_ptr<tp::ftp::RLSimulator>& simulator,
    const char* parameter) {
  auto state = TO_CXX_PTR(handle, parameter);
  const auto& maker = cell_of(handle)->simulator;
  if (maker.owner_before(simulator) || simulator.owner_before(maker))
    throw InvalidParameterError(
        "The ruvex_state handle holds a state of another simulator than the call's "
        "ruvex_simulator");
  return state;
}

}  // namespace

extern "C" {

ruvex_simulator ruvex_new_simulator(ruvex_env env, ruvex_problem problem, int max_plan_size,
                                    int use_fluents, int use_actions, int use_is_applicable,
                                    int use_was_applied, int use_will_be_applicable,
                                    int use_constants, int use_goals, int use_tn, int use_heuristic,
                                    int use_makespan, int cache_size) {
  return guarded(null_handle<ruvex_simulator>(), [&] {
    tp::ftp::RLSimulator::Sections sections;
    sections.fluents = switch_on(use_fluents);
    sections.actions = switch_on(use_actions);
    sections.is_applicable = switch_on(use_is_applicable);
    sections.was_applied = switch_on(use_was_applied);
    sections.will_be_applicable = switch_on(use_will_be_applicable);
    sections.constants = switch_on(use_constants);
    sections.goals = switch_on(use_goals);
    sections.tn = switch_on(use_tn);
    sections.heuristic = switch_on(use_heuristic);
    sections.makespan = switch_on(use_makespan);
    const std::uint64_t limit = size_argument(max_plan_size, "maximal plan size");
    const std::uint64_t capacity = size_argument(cache_size, "step-cache size");
    auto p = TO_CXX_PTR(problem, "problem");
    Environment& e = TO_CXX_PTR(env, "env");
    const auto pin = pin_call_environment();
    return make_handle<ruvex_simulator>(
        std::make_shared<tp::ftp::RLSimulator>(e, p, limit, sections, capacity));
  });
}

ruvex_state ruvex_get_initial_state(ruvex_simulator simulator) {
  return guarded(null_handle<ruvex_state>(), [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    const auto pin = pin_call_environment();
    auto state = sim->initial_state();
    // A condition at time 0 that fails leaves no initial state.
    if (!state) return null_handle<ruvex_state>();
    return state_handle(sim, std::move(state));
  });
}

ruvex_state ruvex_do_step(ruvex_simulator simulator, ruvex_state state, unsigned int index,
                          int evaluate) {
  return guarded(null_handle<ruvex_state>(), [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    auto s = state_of(state, sim, "state");
    const auto pin = pin_call_environment();
    auto next = sim->step(s, index, evaluate == 1);
    if (!next) return null_handle<ruvex_state>();
    return state_handle(sim, std::move(next));
  });
}

int ruvex_simulation_done(ruvex_simulator simulator, ruvex_state state) {
  return guarded(-1, [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    return sim->done(*state_of(state, sim, "state")) ? 1 : 0;
  });
}

int ruvex_state_goal_eval(ruvex_state state) {
  return guarded(-1, [&] { return TO_CXX_PTR(state, "state")->goal_eval() ? 1 : 0; });
}

double ruvex_simulation_reward(ruvex_simulator simulator, ruvex_state state,
                               ruvex_state next_state) {
  return guarded(-1.0, [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    auto s = state_of(state, sim, "state");
    auto next = state_of(next_state, sim, "next_state");
    return sim->reward(*s, *next);
  });
}

double ruvex_get_heuristic_value(ruvex_simulator simulator, ruvex_state state) {
  return guarded(-1.0, [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    return sim->heuristic_value(*state_of(state, sim, "state"));
  });
}

int ruvex_simulation_is_action_applicable(ruvex_simulator simulator, ruvex_state state,
                                          unsigned int index) {
  return guarded(-1, [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    return sim->is_applicable(*state_of(state, sim, "state"), std::uint64_t{index}) ? 1 : 0;
  });
}

int ruvex_simulation_is_action_running(ruvex_simulator simulator, ruvex_state state,
                                       unsigned int index) {
  return guarded(-1, [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    return sim->is_running(*state_of(state, sim, "state"), index) ? 1 : 0;
  });
}

int ruvex_simulation_is_action_never_applicable(ruvex_simulator simulator, unsigned int index) {
  return guarded(
      -1, [&] { return TO_CXX_PTR(simulator, "simulator")->is_never_applicable(index) ? 1 : 0; });
}

int ruvex_simulator_reset(ruvex_simulator simulator) {
  return guarded(-1, [&] {
    TO_CXX_PTR(simulator, "simulator")->reset();
    return 0;
  });
}

int ruvex_simulator_get_goal_index(ruvex_simulator simulator, const char* name) {
  return guarded(-1, [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    return as_int(sim->get_goal_index(copy_string(name, "name")));
  });
}

int ruvex_simulator_get_constant_index(ruvex_simulator simulator, const char* name) {
  return guarded(-1, [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    return as_int(sim->get_constant_index(copy_string(name, "name")));
  });
}

float* ruvex_get_state_values(ruvex_simulator simulator, ruvex_state state, size_t count) {
  return guarded(static_cast<float*>(nullptr), [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    auto s = state_of(state, sim, "state");
    const tp::ftp::StateVector values = sim->get_state_as_float_vec(*s);
    // A caller reads `count` values: never more than there are.
    if (count > values.size())
      throw InvalidParameterError("The count ")
          << count << " exceeds the state size " << values.size();
    // At least one element, so that an empty vector is not the error value.
    auto* out =
        static_cast<float*>(std::malloc(std::max<std::size_t>(1, values.size()) * sizeof(float)));
    if (out == nullptr) throw std::bad_alloc();
    if (!values.empty()) std::memcpy(out, values.data(), values.size() * sizeof(float));
    return out;
  });
}

int ruvex_get_state_size(ruvex_simulator simulator) {
  return count_of(simulator, [](auto& s) { return s.get_state_size(); });
}
int ruvex_get_fluent_number(ruvex_simulator simulator) {
  return count_of(simulator, [](auto& s) { return s.fluents_number(); });
}
int ruvex_get_action_number(ruvex_simulator simulator) {
  return count_of(simulator, [](auto& s) { return s.actions_number(); });
}
int ruvex_get_is_applicable_number(ruvex_simulator simulator) {
  return count_of(simulator, [](auto& s) { return s.is_applicable_number(); });
}
int ruvex_get_was_applied_number(ruvex_simulator simulator) {
  return count_of(simulator, [](auto& s) { return s.was_applied_number(); });
}
int ruvex_get_will_be_applicable_number(ruvex_simulator simulator) {
  return count_of(simulator, [](auto& s) { return s.will_be_applicable_number(); });
}
int ruvex_get_constant_number(ruvex_simulator simulator) {
  return count_of(simulator, [](auto& s) { return s.constants_number(); });
}
int ruvex_get_goal_number(ruvex_simulator simulator) {
  return count_of(simulator, [](auto& s) { return s.goals_number(); });
}
int ruvex_get_tn_vec_size(ruvex_simulator simulator) {
  return count_of(simulator, [](auto& s) { return s.tn_vec_size(); });
}

char* ruvex_simulator_get_memory_from_a_ftp_run(ruvex_simulator simulator, size_t expansions,
                                                size_t goal_expansions) {
  return guarded(static_cast<char*>(nullptr), [&] {
    auto sim = TO_CXX_PTR(simulator, "simulator");
    const std::uint64_t expansion_limit =
        limit_argument(expansions, "expansion limit", " (0 for no limit)");
    const std::uint64_t goal_limit = limit_argument(goal_expansions, "goal-expansion limit", "");
    const auto pin = pin_call_environment();
    return copy_to_c(sim->dump_memory_from_a_ftp_run(expansion_limit, goal_limit));
  });
}

}  // extern "C"
