// What one objective search did: steps of each kind and how many found a
// better solution, the SAT engine's counters at the start and now, and how
// the CPU time divides between reaching a first solution, improving it and
// proving the last one optimal. Only the search's common step operations
// write it; logs, step proposals and the C interface read it.
#pragma once

#include <cstdint>

#include "solver/dpll/dpllsolver.hpp"

namespace zelk::opt {

class OptSearchStats {
 public:
  OptSearchStats() = default;
  virtual ~OptSearchStats();

  void reset(DpllSolver* engine);
  void search_start();
  void search_is_sat(bool first);
  void search_end();
  void linear_step() { ++lin_steps_, ++steps_; }
  void binary_step() { ++steps_, ++bin_steps_; }
  void linear_step_sat() { ++sat_lin_steps_; }
  void binary_step_sat() { ++sat_bin_steps_; }

  std::uint64_t get_search_steps() const { return steps_; }
  std::uint64_t get_bin_search_steps() const { return bin_steps_; }
  std::uint64_t get_lin_search_steps() const { return lin_steps_; }
  std::uint64_t get_sat_search_steps() const { return sat_lin_steps_ + sat_bin_steps_; }
  std::uint64_t get_sat_bin_search_steps() const { return sat_bin_steps_; }
  std::uint64_t get_sat_lin_search_steps() const { return sat_lin_steps_; }
  bool has_sat_linear_step() const { return sat_lin_steps_ != 0; }
  bool has_sat_binary_step() const { return sat_bin_steps_ != 0; }

  std::uint64_t get_restarts() const { return now_.restarts; }
  std::uint64_t get_decisions() const { return now_.decisions; }
  std::uint64_t get_random_decisions() const { return now_.rnd_decisions; }
  std::uint64_t get_propagations() const { return now_.propagations; }
  std::uint64_t get_theory_propagations() const { return now_.theory_propagations; }
  std::uint64_t get_watch_visits() const { return now_.watched_clauses_visited; }
  std::uint64_t get_binary_watch_visits() const { return now_.binary_watched_clauses_visited; }
  std::uint64_t get_conflicts() const { return now_.conflicts; }
  std::uint64_t get_theory_conflicts() const { return now_.theory_conflicts; }

  std::uint64_t get_delta_restarts() const { return now_.restarts - start_.restarts; }
  std::uint64_t get_delta_decisions() const { return now_.decisions - start_.decisions; }
  std::uint64_t get_delta_random_decisions() const {
    return now_.rnd_decisions - start_.rnd_decisions;
  }
  std::uint64_t get_delta_propagations() const { return now_.propagations - start_.propagations; }
  std::uint64_t get_delta_theory_propagations() const {
    return now_.theory_propagations - start_.theory_propagations;
  }
  std::uint64_t get_delta_watch_visits() const {
    return now_.watched_clauses_visited - start_.watched_clauses_visited;
  }
  std::uint64_t get_delta_binary_watch_visits() const {
    return now_.binary_watched_clauses_visited - start_.binary_watched_clauses_visited;
  }
  std::uint64_t get_delta_conflicts() const { return now_.conflicts - start_.conflicts; }
  std::uint64_t get_delta_theory_conflicts() const {
    return now_.theory_conflicts - start_.theory_conflicts;
  }

  double get_time_since_start() const;
  double get_time_global() const { return time_sat_ + time_opt_ + time_cert_; }
  double get_time_sat() const { return time_sat_; }
  double get_time_optimization() const { return time_opt_; }
  double get_time_certification() const { return time_cert_; }
  double get_mb_memory() const;

  // Tests and the memory probe's readers set the figure directly.
  void set_memory(std::int64_t bytes) { memory_ = bytes; }

 private:
  DpllStats snapshot() const { return engine_ != nullptr ? engine_->get_stats() : DpllStats(); }

  DpllStats start_;
  DpllStats now_;
  double start_time_ = 0.0;
  double time_sat_ = 0.0;
  double time_opt_ = 0.0;
  double time_cert_ = 0.0;
  std::uint64_t steps_ = 0;
  std::uint64_t bin_steps_ = 0;
  std::uint64_t lin_steps_ = 0;
  std::uint64_t sat_bin_steps_ = 0;
  std::uint64_t sat_lin_steps_ = 0;
  std::int64_t memory_ = 0;
  DpllSolver* engine_ = nullptr;
};

}  // namespace zelk::opt
