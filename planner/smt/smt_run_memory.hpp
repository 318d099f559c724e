#pragma once
// The simulator's training memory along a plan of the SMT planner. The SMT
// planner sits above the simulator's folder, so the memory of its runs is
// made here, from the simulator's own steps.
#include <string>

#include "planner/temporal/rl_simulator.hpp"

namespace ruvex::tp::ftp {

// The memory along the plan the SMT planner finds for the simulator's
// problem with at most `horizon` time points (none without a plan); the
// bound stays as "smt-max-horizon". The planner log writes to standard
// error at level 1 meanwhile; its stream and level are restored after.
TrainingMemory get_memory_from_a_smt_run(RLSimulator& simulator, long horizon);
// Its text, as RLSimulator::dump_memory writes it.
std::string dump_memory_from_a_smt_run(RLSimulator& simulator, long horizon);

}  // namespace ruvex::tp::ftp
