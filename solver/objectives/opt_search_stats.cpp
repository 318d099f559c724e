/*
 * Splits one search's CPU time into phases and snapshots the SAT engine's counters; reset and
 * search_start come first, since later calls read what they stored.
 */
#include "solver/objectives/opt_search_stats.hpp"

#include <cmath>

#include "solver/base/resource_usage.hpp"

namespace zelk::opt {

OptSearchStats::~OptSearchStats() = default;

void OptSearchStats::reset(DpllSolver* engine) {
  *this = OptSearchStats();
  // Set after the assignment above, which cleared it too.
  engine_ = engine;
}

void OptSearchStats::search_start() {
  start_ = snapshot();
  start_time_ = get_cpu_time_sec();
}

void OptSearchStats::search_is_sat(bool first) {
  const double elapsed = get_cpu_time_sec() - start_time_;
  if (first) {
    time_sat_ = elapsed;
  } else {
    // Overwritten at each later solution: solutions at 2, 5 and 9 seconds leave 7 here.
    time_opt_ = elapsed - time_sat_;
  }
  now_ = snapshot();
}

void OptSearchStats::search_end() {
  // Subtracted in this order so that the three times add up to the whole run.
  time_cert_ = ((get_cpu_time_sec() - start_time_) - time_opt_) - time_sat_;
  memory_ = get_mem_used_bytes();
  now_ = snapshot();
}

double OptSearchStats::get_time_since_start() const { return get_cpu_time_sec() - start_time_; }

double OptSearchStats::get_mb_memory() const {
  // Divides by 2^20: 3145728 bytes give 3.0.
  return std::ldexp(static_cast<double>(static_cast<std::uint64_t>(memory_)), -20);
}

}  // namespace zelk::opt
