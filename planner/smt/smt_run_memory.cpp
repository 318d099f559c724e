// The simulator's training memory along a plan of the SMT planner. It lives
// beside the SMT planner, which sits above the simulator's folder.
#include <iostream>
#include <sstream>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/smt/smt.hpp"
#include "planner/temporal/rl_simulator.hpp"

namespace ruvex::tp::ftp {

TrainingMemory RLSimulator::get_memory_from_a_smt_run(long horizon) {
  env_.configuration.set_value("smt-max-horizon", static_cast<std::int64_t>(horizon));
  auto planner = std::make_shared<SmtPlanner>(env_, source_problem());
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
    Log::stream_ = &std::cerr;
    Log::reporting_level_ = 1;
    plan = planner->solve();
  }
  auto timed = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan);
  if (!timed) return {};
  std::vector<StatePtr> goals;
  goals.push_back(goal_state(timed));
  return get_memory(std::move(goals));
}

std::string RLSimulator::dump_memory_from_a_smt_run(long horizon) {
  std::ostringstream out;
  dump_memory(out, get_memory_from_a_smt_run(horizon));
  return out.str();
}

}  // namespace ruvex::tp::ftp
