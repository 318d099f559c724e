// The search for the optimum of one objective: a small state machine that an
// optimising engine drives step by step. A step is linear (anything better
// than the best value so far) or binary (better than a pivot between the
// known bounds); the search turns each step into a cut formula and a literal
// of the SAT engine, and absorbs each check's outcome (a better solution, an
// unsatisfiable pivot, nothing better at all) until the optimum is proved,
// the problem found unsatisfiable, or a limit stops it.
//
// This class holds what does not depend on the objective's sort; the search
// of each sort supplies the value domain (bounds, pivot, cuts, value texts)
// through the one list of operations below. The simplex, the integer solver
// and the bit-vector solvers feed the active objective's search themselves,
// so the searches sit below the theory solvers, and read models through the
// instance that owns them (OptContext).
//
// A search is shared by reference count: the objective stack and the C
// handle hold one reference each, and the last release deletes it. A search
// the C handle keeps after its instance was destroyed is orphaned: it keeps
// its state and its objective record, but no longer any instance, engine,
// term manager or model, and only its state may be asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "solver/terms/literals.hpp"
#include "solver/objectives/objective.hpp"
#include "solver/objectives/opt_search_stats.hpp"

namespace zelk {

class Configuration;
class Logger;
class ModelStore;
class TermManager;
class Term_;
namespace opt {
class OptSearch;
}

// The partial-model handler: called each time a search keeps a new model.
class OptModelFoundHook {
 public:
  virtual ~OptModelFoundHook();
  virtual bool operator()(opt::OptSearch* search) const;
  // A Pareto point: the objectives and the model attaining it; false ends
  // the enumeration.
  virtual bool on_pareto_point(opt::OptSearch* const* begin, opt::OptSearch* const* end,
                               ModelStore* model) const;
};

namespace opt {

class OptContext;

class OptSearch {
 public:
  enum state : std::int32_t { unknown = 0, sat_partial = 1, sat_approx = 2, sat_optimal = 3, unsat = 4 };
  enum search_step : std::int32_t { linear = 0, binary = 1 };
  enum api_code : std::int32_t { optimum = 0, lower = 1, upper = 2, error = 3 };
  enum strategy_kind : std::int32_t { strategy_lin = 0, strategy_bin = 1, strategy_ada = 2 };

  // ---- Virtual operations ------------------------------------------------
  virtual void reset();
  virtual bool search_should_start() const;
  virtual bool search_had_some_progress() const;
  virtual bool search_was_sat() const;
  virtual bool search_should_continue() const;
  virtual void search_impose_limit_on_sat_steps(std::uint64_t count);
  virtual bool theory_solver_enabled() const = 0;
  virtual void search_start() = 0;
  virtual search_step search_propose_next_step() = 0;
  virtual void search_step_start(search_step kind) = 0;
  virtual void search_step_unsat_pivot() = 0;
  virtual void search_step_unsat() = 0;
  virtual bool search_step_sat(bool fresh) = 0;
  virtual const Term_* search_get_linear_step_term(bool previous) const;
  virtual dpll::Lit search_get_linear_step_lit(bool previous);
  virtual const Term_* search_get_binary_step_term(bool second) const;
  virtual dpll::Lit search_get_binary_step_lit(bool second);
  // Forgets the step literals: their variables belong to a backtrack point
  // an engine has popped, and the next step makes them anew.
  void forget_step_lits() {
    linear_cache_ = prev_linear_cache_ = binary_cache_ = second_binary_cache_ = LitCache();
  }
  virtual bool is_bounded() const = 0;
  virtual bool is_lower_bounded() const = 0;
  virtual bool is_upper_bounded() const = 0;
  virtual void candidate_optimum_store(const Term_* value) = 0;
  virtual void candidate_optimum_store();
  virtual bool candidate_optimum_valid() const;
  virtual void candidate_optimum_discard();
  virtual bool value_is_unbounded(int code) const = 0;
  virtual bool value_is_minus_inf(int code) const = 0;
  virtual bool value_is_plus_inf(int code) const = 0;
  // A value of an exact sort (bit-vectors, floating point) is never strict
  // and has no epsilon; the arithmetic search has delta-rationals.
  virtual bool value_is_strict(int code) const;
  virtual int value_get_epsilon(int code) const;
  virtual const Term_* value_to_term(int code, const Term_* infinity,
                                     const Term_* epsilon) const = 0;
  virtual std::string value_to_str(int code) const = 0;
  virtual const Term_* make_equal(const Term_* t) const = 0;
  virtual const Term_* make_worse_than(const Term_* t) const = 0;
  virtual const Term_* make_not_worse_than(const Term_* t) const = 0;
  virtual const Term_* make_better_than(const Term_* t) const = 0;
  virtual const Term_* make_not_better_than(const Term_* t) const = 0;
  // For an optimum that is a limit no model attains (strict), the objective
  // kept between the limit and a fixed step past it on the side of the
  // models; null for every other optimum, which a model's value pins.
  virtual const Term_* make_near_strict_optimum() const { return nullptr; }
  // Not worse than t by more than the step of the window above: a bound
  // from a model's value, set before the objective's optimum is known, then
  // never cuts into the window that optimum may hold the objective in.
  // Exact sorts have no window: plainly not worse than t.
  virtual const Term_* make_not_worse_than_window_of(const Term_* t) const {
    return make_not_worse_than(t);
  }
  virtual void distribute_modelstore_values(OptSearch* const* first, OptSearch* const* last,
                                            bool fresh, bool skip_self);
  virtual ~OptSearch();
  virtual bool compute_pivot() = 0;
  virtual bool has_solution() const = 0;
  virtual bool has_reached_goal() const = 0;
  virtual bool abs_threshold_condition() const;
  virtual const Term_* make_better_than_optvalue(bool previous) const = 0;
  virtual const Term_* make_better_than_pivot(bool second) const = 0;
  virtual bool adaptive_heuristic_requires_linear_step() const;
  virtual void log_search_start();
  virtual void log_search_step_start();
  virtual void log_search_step_learn_pivot(const Term_* pivot);
  virtual void log_search_step_unsat();
  virtual void log_search_step_sat();
  virtual void log_search_terminated();
  virtual void log_update_lower_bound();
  virtual void log_update_upper_bound();
  virtual std::string log_additional_info() const;
  virtual dpll::Lit term_to_lit(const Term_* t) const;
  // Whether a step term is false as the formulas sent read it (the
  // constants that propagation eliminated replaced by their values).
  bool step_term_is_false(const Term_* t) const;

  // ---- Common operations -------------------------------------------------
  OptSearch(const OptSearch&) = delete;
  OptSearch& operator=(const OptSearch&) = delete;

  const Objective* get_objective() const { return objective_; }
  // Null once orphaned.
  OptContext* get_context() const { return context_; }
  // Called by the instance as it is destroyed (see above).
  void orphan();
  int get_state() const { return state_; }
  search_step get_step_kind() const { return step_kind_; }
  const OptSearchStats& get_stats() const { return stats_; }
  std::uint64_t get_unsat_pivot_count() const { return unsat_pivots_; }

  ModelStore* get_model() const { return best_model_; }
  void reset_model();
  void store_model(bool fresh);
  void set_partial_model_handler(const OptModelFoundHook* hook) { handler_ = hook; }
  static void set_partial_model_handler(const OptModelFoundHook* hook, OptSearch* const* first,
                                        OptSearch* const* last);
  static void reset(OptSearch* const* first, OptSearch* const* last);

  // Shared ownership: the holder that drops the count to zero deletes.
  void keep() { ++refcount_; }
  static void release(OptSearch* s);
  std::int64_t refcount() const { return refcount_; }

  std::string label() const;
  std::string obj_fun() const;
  std::string interval_to_str() const;
  std::string to_str() const;

 protected:
  // Takes ownership of the objective.
  OptSearch(OptContext* context, const Objective* objective);

  void init();
  void do_search_start();
  void do_search_step_start(search_step kind);
  void do_search_step_unsat_pivot();
  void do_search_step_unsat();
  void do_search_step_sat();
  void do_check_termination();
  // The linear cut against the latest optimum becomes the one against the
  // optimum before it (part of every satisfiable step).
  void shift_linear_cache();
  // The proposal rule shared by every sort (before its own refinements).
  bool linear_step_forced(bool linear_sat_seen) const;
  // Whether strategy bin or ada forces a linear step now (false for any
  // other strategy).
  bool strategy_forces_linear() const;
  // The common step start, with its log lines when verbose.
  void do_search_step_start_logged(search_step kind);
  std::uint64_t sat_steps() const { return stats_.get_sat_search_steps(); }
  // Writes one log line of level 0: the common head, then `rest`.
  void log_line(const std::string& rest, bool flush);
  std::string print(const Term_* t) const;
  // Once nothing better exists, the bound on the goal's side meets the
  // other one.
  template <class V>
  void close_interval(V& lower, V& upper) const {
    if (objective_->minimizing()) {
      lower = upper;
    } else if (objective_->maximizing()) {
      upper = lower;
    }
  }
  // The value a query's code names, whatever the sort's number type; any
  // other code is refused ("Unrecognized code value.").
  template <class V>
  static const V& value_by_code(int code, const V& opt, const V& low, const V& up, const V& err) {
    switch (code) {
      case optimum:
        return opt;
      case lower:
        return low;
      case upper:
        return up;
      case error:
        return err;
      default:
        throw_unrecognized_code();
    }
  }
  [[noreturn]] static void throw_unrecognized_code();

  OptContext* context_;
  Configuration* config_ = nullptr;
  DpllSolver* dpll_ = nullptr;
  TermManager* tm_ = nullptr;
  Logger* logger_ = nullptr;
  int state_ = unknown;
  search_step step_kind_ = linear;
  int strategy_ = strategy_bin;
  std::uint64_t unsat_pivots_ = 0;
  bool verbose_ = false;
  bool started_ = false;
  ModelStore* best_model_ = nullptr;
  const Objective* objective_;
  OptSearchStats stats_;
  std::uint64_t sat_limit_ = 0;
  std::uint64_t sat_base_ = 0;

 private:
  const Term_* resolved(const Term_* t) const;
  struct LitCache {
    bool valid = false;
    dpll::Lit lit = dpll::lit_Undef;
  };
  dpll::Lit cached_lit(LitCache& cache, const Term_* (OptSearch::*make)(bool) const, bool flag);

  LitCache linear_cache_;
  LitCache prev_linear_cache_;
  LitCache binary_cache_;
  LitCache second_binary_cache_;
  bool candidate_valid_ = false;
  const OptModelFoundHook* handler_ = nullptr;
  std::int64_t refcount_ = 1;
};

}  // namespace opt
}  // namespace zelk

// The operations that depend on the objective's sort, as the search of each
// sort (arithmetic, bit-vector, floating-point) declares them in its class;
// each defines the list in its own source. What only some sorts override is
// declared in their classes beside it.
// clang-format off
#define ZELK_SORT_SEARCH_OPERATIONS                                                     \
  void reset() override;                                                                \
  bool theory_solver_enabled() const override;                                          \
  void search_start() override;                                                         \
  search_step search_propose_next_step() override;                                      \
  void search_step_start(search_step kind) override;                                    \
  void search_step_unsat_pivot() override;                                              \
  void search_step_unsat() override;                                                    \
  bool search_step_sat(bool fresh) override;                                            \
  bool is_bounded() const override { return is_lower_bounded() && is_upper_bounded(); } \
  using OptSearch::candidate_optimum_store;                                             \
  void candidate_optimum_store(const Term_* value) override;                            \
  void candidate_optimum_discard() override;                                            \
  bool value_is_unbounded(int code) const override;                                     \
  bool value_is_minus_inf(int code) const override;                                     \
  bool value_is_plus_inf(int code) const override;                                      \
  const Term_* value_to_term(int code, const Term_* infinity,                           \
                             const Term_* epsilon) const override;                      \
  std::string value_to_str(int code) const override;                                    \
  const Term_* make_equal(const Term_* t) const override;                               \
  const Term_* make_worse_than(const Term_* t) const override;                          \
  const Term_* make_not_worse_than(const Term_* t) const override;                      \
  const Term_* make_better_than(const Term_* t) const override;                         \
  const Term_* make_not_better_than(const Term_* t) const override;                     \
  bool compute_pivot() override;                                                        \
  bool has_solution() const override { return !history_.empty(); }                     \
  bool has_reached_goal() const override;                                               \
  bool abs_threshold_condition() const override;                                        \
  const Term_* make_better_than_optvalue(bool previous) const override;                 \
  const Term_* make_better_than_pivot(bool second) const override;                      \
  bool adaptive_heuristic_requires_linear_step() const override;
// clang-format on
