/*
 * Runs the SMT planner on the simulator's source problem and turns the plan it finds into training
 * memory. The plan goes to the simulator, which derives a goal state from it, and that one goal is
 * what the memory is built from. The text variant runs the same path and prints its result into a
 * string.
 */
#include "planner/smt/smt_run_memory.hpp"

#include <iostream>
#include <sstream>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/smt/smt.hpp"

namespace ruvex::tp::ftp {

TrainingMemory get_memory_from_a_smt_run(RLSimulator& simulator, long horizon) {
  Environment& env = simulator.environment();
  env.configuration.set_value("smt-max-horizon", static_cast<std::int64_t>(horizon));
  auto planner = std::make_shared<SmtPlanner>(env, simulator.source_problem());
  std::shared_ptr<Plan> plan;
  {
    // The caller's log settings come back on every way out, errors included.
    struct Restore {
      std::ostream* stream = Log::stream_;
      int level = Log::reporting_level_;
      ~Restore() {
        Log::stream_ = stream;
        Log::reporting_level_ = level;
      }
    } restore;
    // The guard above has already copied the old stream and level; it must be constructed before
    // these writes.
    Log::stream_ = &std::cerr;
    Log::reporting_level_ = 1;
    plan = planner->solve();
  }
  // The cast of a null plan is null too, so no plan and a plan of another kind both give the empty
  // memory.
  auto timed = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan);
  if (!timed) return {};
  std::vector<StatePtr> goals;
  goals.push_back(simulator.goal_state(timed));
  return simulator.get_memory(std::move(goals));
}

std::string dump_memory_from_a_smt_run(RLSimulator& simulator, long horizon) {
  std::ostringstream out;
  RLSimulator::dump_memory(out, get_memory_from_a_smt_run(simulator, horizon));
  return out.str();
}

}  // namespace ruvex::tp::ftp
