// The max and landmark heuristics as the classical best-first planner uses
// them: both read what a classical search state records about its path.
//
// ruzidoz::HMax adds 100 per goal not yet true and per landmark not yet
// achieved on the path to the max heuristic's value (a goal state, value 0,
// and a dead end, value -1, keep their values). ruzidoz::HLandmarks keeps the
// landmark heuristic's record of accepted landmarks per search state, indexed
// by the state's registry id in one flat table, so that a state's record is computed from its
// parent's (a state without an id keeps no record).
// Both are given the plain state part of classical search states only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "planner/classical/hlandmarks.hpp"
#include "planner/classical/hmax.hpp"
#include "planner/classical/ruzidoz_state.hpp"
#include "planner/plans/compiled_task.hpp"

namespace ruvex::ruzidoz {

class HMax : public ruvex::HMax {
 public:
  HMax(Environment& env, const Interpretation& interpretation, const std::vector<Node*>& goals,
       const std::vector<Node*>& landmarks, const std::vector<ClassicalAction>& actions);
  ~HMax() override;

  double operator()(const ruvex::SearchState& state) override;

  // Packed states as for ruvex::HMax, when every goal reads as slot tests
  // too (else reads_packed() stays false).
  void read_packed(const StatePacker& packer, const ruvex::SearchState& base);
  // The value of operator()(state) for the state `packed` stores; `state`
  // gives only the landmarks met on its path.
  double evaluate_packed(const std::uint64_t* packed, const ruvex::SearchState& state);

 private:
  const std::vector<Node*>& landmarks;  // the planner's list; it outlives the heuristic
  // Each goal as slot tests, when every goal reads so.
  std::optional<std::vector<SlotConjunction>> goal_tests_;
  // The goal tests over packed states: a goal never holds when `never`,
  // else when each of its tests holds, a test on a field comparing value ids
  // (value nodes for a field whose values are numbered as they come). Tests
  // on static slots are decided once.
  struct PackedTest {
    std::uint32_t field;
    std::uint32_t code;
    Node* value;  // for an open field
    bool open;
  };
  struct PackedGoal {
    bool never = false;
    std::vector<PackedTest> tests;
  };
  std::vector<PackedGoal> packed_goals_;
  const StatePacker* packer_of_goals_ = nullptr;
};

class HLandmarks : public ruvex::HLandmarks {
 public:
  // Takes ownership of `initial_state`, which only serves to compute the
  // landmarks.
  HLandmarks(Environment& env, const Interpretation& interpretation, const DnfList& goal,
             const std::vector<ClassicalAction>& actions, SearchState* initial_state);
  ~HLandmarks() override;

 protected:
  bool is_initial_state(const ruvex::SearchState& state) const override;
  Record parent_reached(const ruvex::SearchState& state) const override;
  void set_reached(const ruvex::SearchState& state, Record reached) override;

 private:
  // The records side by side, record_words() words per registry id (zeros
  // for an id not evaluated yet).
  std::vector<std::uint64_t> reached_by_id;
};

}  // namespace ruvex::ruzidoz
