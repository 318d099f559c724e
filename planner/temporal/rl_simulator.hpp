// The forward temporal planner's search space as a reinforcement-learning
// environment.
//
// The simulator is an FTP planner whose search is never run: an agent takes
// the initial state, picks an action by index, and receives the successor,
// a reward and a done flag; every state reads as a vector of floats, which
// is what a learned value function sees. Index i below n (the number of
// actions, in name order) starts action i, or applies the next pending event
// of its running instance; index n + k applies the front event of the
// state's k-th to-do list.
//
// The state vector is an interface for trained models: its sections, their
// order and their encoding never change with the build. In order, each
// present only when its switch is on: the fluent values (m, one per value
// slot), the pending events of the plan's own to-do lists (one entry) and of
// each action (n), which actions can start (n), which were applied on the
// path (n), which may become applicable in the relaxation (n), the constant
// values, the end goals (m, -1 where a fluent has no goal), a block of event
// times per action from the temporal network, the makespan and the first
// heuristic value. Values are normalised to the range of their fluent's
// type; instances count by their number in name order.
//
// Transitions are cached per (state object, index) in a least-recently-used
// table, which keeps the states it holds alive; a hit returns the same
// successor object and copies nothing.
//
// The training memories record, for states on the way, the state's vector
// and the value and vector of each successor it offers; they are collected
// by a bounded forward search or by replaying a plan, and written as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "planner/temporal/ftp_planner.hpp"

namespace ruvex {
class TimeTriggeredPlan;
namespace model {
class ExpressionFreeVars;
}
namespace tp {
class HMax;
}
}  // namespace ruvex

namespace ruvex::tp::ftp {

// A state as the floats a model receives.
using StateVector = std::vector<float>;
// A successor's value (1 goal, 0 other, -1 none) and its vector (empty for
// none).
using Transition = std::pair<double, StateVector>;
// A state's vector and the transitions it offers.
using MemoryEntry = std::pair<StateVector, std::vector<Transition>>;
using TrainingMemory = std::vector<MemoryEntry>;

class RLSimulator : public FtpPlanner {
 public:
  // Which sections the state vector holds, in the constructor's order.
  struct Sections {
    bool fluents = true;
    bool actions = true;
    bool is_applicable = true;
    bool was_applied = true;
    bool will_be_applicable = true;
    bool constants = true;
    bool goals = true;
    bool tn = true;
    bool heuristic = false;
    bool makespan = false;
  };

  // Transforms the problem as the FTP planner does and builds the tables of
  // the index spaces and of the encoding. `max_plan_size` is the number of
  // applied events that ends an episode; `cache_capacity` the number of
  // transitions remembered.
  RLSimulator(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem,
              std::uint64_t max_plan_size, const Sections& sections, std::uint64_t cache_capacity);
  ~RLSimulator() override;

  // The FTP heuristics of "ftp-heuristic", and the learned one when that
  // list names "rlvalue" (value mode) or else "rldistance" and "rlftp-model"
  // names a model file.
  void initialize_heuristic() override;

  // ---- episodes ----

  // Sets up the heuristics, then a new initial state (null when a condition
  // at time 0 fails).
  std::shared_ptr<SearchState> initial_state();
  // The successor by the action index (see above); null when the action or
  // event cannot be applied. An index past the to-do lists raises the
  // standard out-of-range error.
  std::shared_ptr<SearchState> step(const std::shared_ptr<SearchState>& state, std::uint64_t index,
                                    bool evaluate);
  // 1 for a goal state; else 0.00001 times the share of end goals counted by
  // the option "subgoals-reward" (0 when there are no end goals).
  double reward(const SearchState& state, const SearchState& next);
  // A goal state, or one whose step count reached the maximal plan size.
  bool done(const SearchState& state) const;
  // Forgets the goals rewarded in this episode.
  void reset() { rewarded_goals_.clear(); }
  double heuristic_value(const SearchState& state) const { return state.f(0); }

  using FtpPlanner::is_applicable;
  // Whether the action can start (true for the index of a pending event).
  // Like `step`, an index past the state's to-do lists raises the standard
  // out-of-range error.
  bool is_applicable(const SearchState& state, std::uint64_t index);
  // Whether a to-do list's front event is the action's (true for the index
  // of a pending event); an index past the to-do lists raises as above.
  bool is_running(const SearchState& state, std::uint64_t index) const;
  // Whether one of the action's statements is the constant false (false for
  // n, the index of a first pending event). An index above n names nothing
  // without a state, and raises InvalidParameterError.
  bool is_never_applicable(std::uint64_t index) const;

  // ---- index spaces ----

  const std::vector<ActionPtr>& simulator_actions() const { return actions_; }
  const std::vector<Node*>& goal_equalities() const { return goal_equalities_; }
  // The rational constant of an instance reference's number.
  Node* instance(Node* reference) const;
  std::uint64_t max_plan_size() const { return plan_size_limit_; }
  const std::shared_ptr<model::ProblemInstanceImpl>& source_problem() const {
    return source_problem_;
  }

  // ---- the state vector ----

  StateVector get_state_as_float_vec(const SearchState& state);
  // The same into a vector whose storage is reused.
  void get_state_as_float_vec(const SearchState& state, StateVector& out);
  // The temporal-network section on its own.
  StateVector tn_representation(const SearchState& state);

  // Section lengths (0 for a section switched off) and their sum.
  std::size_t fluents_number() const;
  std::size_t actions_number() const { return sections_.actions ? actions_.size() + 1 : 0; }
  std::size_t is_applicable_number() const { return sections_.is_applicable ? actions_.size() : 0; }
  std::size_t was_applied_number() const { return sections_.was_applied ? actions_.size() : 0; }
  std::size_t will_be_applicable_number() const {
    return sections_.will_be_applicable ? actions_.size() : 0;
  }
  std::size_t constants_number() const { return sections_.constants ? constant_vector_.size() : 0; }
  std::size_t goals_number() const;
  std::size_t tn_vec_size() const { return sections_.tn ? tn_size_ : 0; }
  std::size_t get_state_size() const;

  // Where a fluent's goal or a ground constant sits in its section, by the
  // printed reference; an unknown name raises InternalError.
  std::size_t get_goal_index(const std::string& name) const;
  std::size_t get_constant_index(const std::string& name) const;

  // ---- training memories ----

  // The memory as text, one line per entry.
  static void dump_memory(std::ostream& out, const TrainingMemory& memory);
  // A forward search from the initial state, ended after `expansion_limit`
  // pops (0: no limit) or `goal_expansion_limit` states with a goal
  // successor: entries of states on a way to a goal go to `goal`, the
  // others to `other`.
  void get_memory_from_a_ftp_run(std::uint64_t expansion_limit, std::uint64_t goal_expansion_limit,
                                 TrainingMemory& goal, TrainingMemory& other);
  // The goal memory's text, "|" and the other memory's text.
  std::string dump_memory_from_a_ftp_run(std::uint64_t expansion_limit,
                                         std::uint64_t goal_expansion_limit);
  // The state reached by replaying a time-triggered plan of the simulator's
  // problem; its path holds the plan's events.
  StatePtr goal_state(const std::shared_ptr<TimeTriggeredPlan>& plan);
  // For each goal state, one entry per instance of its path, walked from the
  // initial state: every successor the state offers, the path's own leading
  // on. "simultaneity" is off during the walk and restored after it.
  TrainingMemory get_memory(std::vector<StatePtr> goal_states);
  // The memory along a plan of the SMT planner: planner/smt/smt_run_memory.hpp.

 private:
  // The number of ground fluents, the length of the fluents and goals sections.
  std::size_t ground_fluents_number() const;
  struct CacheKey {
    std::shared_ptr<SearchState> state;
    std::uint64_t index;
    bool operator==(const CacheKey& o) const { return state == o.state && index == o.index; }
  };
  struct CacheKeyHash {
    std::size_t operator()(const CacheKey& k) const;
  };
  using CacheEntry = std::pair<CacheKey, std::shared_ptr<SearchState>>;

  void build_action_tables();
  void build_value_ranges();
  void build_relaxed_hmax();
  void build_goal_table();
  void build_constant_table();

  // The encoded, normalised value of a constant node.
  float encode(Node* value, const std::pair<float, float>& range) const;
  std::pair<float, float> range_of(const std::shared_ptr<model::TypeBase>& type) const;
  // The index of the action of the list's front event; n for the plan's own.
  std::size_t owner_index(const Event* event) const;
  void append_tn_section(const SearchState& state, StateVector& out);
  // The front event of the first to-do list that action `index` (below n)
  // owns; null when the action is not running.
  const EventInstance* running_front(const SearchState& state, std::size_t index) const;
  // The successor itself, uncached.
  StatePtr successor_by_index(const SearchState& state, std::uint64_t index, bool evaluate);
  // Raises the standard out-of-range error for an index that names neither
  // an action nor one of the state's to-do lists.
  void check_step_index(const SearchState& state, std::uint64_t index) const;
  // One transition of a memory entry.
  Transition transition_of(const StatePtr& successor, bool test_goal);

  std::shared_ptr<model::ProblemInstanceImpl> source_problem_;
  std::vector<ActionPtr> actions_;
  std::unordered_map<const model::ActionImpl*, std::size_t> action_index_;
  std::vector<Node*> goal_equalities_;
  std::vector<CompiledCondition> goal_tests_;  // parallel to goal_equalities_
  std::vector<float> goal_vector_;
  std::vector<float> constant_vector_;
  // By value slot; (0, 0) for a type without a range.
  std::vector<std::pair<float, float>> value_ranges_;
  std::unordered_map<Node*, Node*> instance_values_;
  std::unordered_map<Node*, float> instance_numbers_;
  float instance_count_ = 0;
  std::unordered_set<Node*> rewarded_goals_;
  std::uint64_t plan_size_limit_;
  Sections sections_;
  // By action index: the first slot of the action's block in the
  // temporal-network section, and the block's size.
  std::vector<std::size_t> tn_offsets_;
  std::vector<std::size_t> tn_blocks_;
  std::size_t tn_size_ = 0;
  // By action index: the conjunction of its conditions that do not mention
  // the duration.
  std::vector<Node*> action_conditions_;
  // Scratch of the temporal-network section.
  struct TnPoint {
    double time;
    std::uint32_t id;
    const EventInstance* key;
  };
  std::vector<TnPoint> tn_points_;
  std::vector<std::pair<const Event*, double>> tn_reached_;
  std::shared_ptr<tp::HMax> relaxed_hmax_;
  std::unordered_map<std::string, std::size_t> constant_index_;
  std::unordered_map<std::string, std::size_t> goal_index_;
  // Most recently used first.
  std::list<CacheEntry> cache_;
  std::unordered_map<CacheKey, std::list<CacheEntry>::iterator, CacheKeyHash> cache_index_;
  std::uint64_t cache_capacity_;
  // Shared by every successor computation: its memo depends on nodes only.
  std::unique_ptr<model::ExpressionFreeVars> walker_;
};

}  // namespace ruvex::tp::ftp
