// The search state of the classical best-first planner.
//
// A classical state is the shared fluent-value state extended with how it was
// reached: the state it was generated from, the action that produced it, the
// landmarks met on the path to it and how many goals it satisfies. The path
// is what the plan is read back from; the landmark record is what the max and
// landmark heuristic variants read.
//
// States are identified by their values only: SSHasher and SSEquality look at
// the value vector and nothing else, so two states reached differently but
// holding the same values are one state for the open and closed sets. SSLt
// orders a max-priority queue so that the smallest f comes out first.
//
// The planner's own search keeps its states packed in a registry and reads
// each through a reused object of this class: `id` names the registry entry
// it shows (none for a state made outside that search).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "planner/plans/search_state.hpp"

namespace ruvex::model {
class ActionImpl;
}

namespace ruvex::ruzidoz {

class SearchState : public ruvex::SearchState {
 public:
  explicit SearchState(std::size_t slots) : ruvex::SearchState(slots, 1) {}
  SearchState(const SearchState&) = default;
  SearchState& operator=(const SearchState&) = default;

  std::shared_ptr<model::ActionImpl> last_action() const { return last_action_; }
  void set_last_action(std::shared_ptr<model::ActionImpl> action) {
    last_action_ = std::move(action);
  }
  SearchState* parent() const { return parent_; }
  void set_parent(SearchState* parent) { parent_ = parent; }

  const std::set<std::size_t>& achieved_landmarks() const { return achieved_landmarks_; }
  void set_landmark_achieved(std::size_t landmark) { achieved_landmarks_.insert(landmark); }

  void set_achieved_landmarks(const std::set<std::size_t>& landmarks) {
    achieved_landmarks_ = landmarks;
  }

  std::size_t achieved_goals() const { return achieved_goals_; }
  void set_achieved_goals(std::size_t count) { achieved_goals_ = count; }

  static constexpr std::uint32_t kNoId = UINT32_MAX;
  std::uint32_t id() const { return id_; }
  void set_id(std::uint32_t id) { id_ = id; }

 private:
  SearchState* parent_ = nullptr;  // not owned
  std::shared_ptr<model::ActionImpl> last_action_;
  std::set<std::size_t> achieved_landmarks_;
  std::size_t achieved_goals_ = 0;
  std::uint32_t id_ = kNoId;
};

struct SSLt {
  bool operator()(const SearchState* a, const SearchState* b) const { return a->f(0) > b->f(0); }
};

struct SSHasher {
  std::size_t operator()(const SearchState* s) const { return s->hash(); }
};

struct SSEquality {
  bool operator()(const SearchState* a, const SearchState* b) const { return *a == *b; }
};

}  // namespace ruvex::ruzidoz
