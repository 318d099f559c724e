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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "planner/plans/search_state.hpp"

namespace ruvex::model {
class ActionImpl;
}

namespace ruvex::ruzidoz {

// The landmarks met on a path, one bit per landmark: the form the search
// stores per state, so reading a state back copies words.
class MetLandmarks {
 public:
  void insert(std::size_t landmark) {
    if (words_.size() <= landmark / 64) words_.resize(landmark / 64 + 1, 0);
    words_[landmark / 64] |= std::uint64_t{1} << (landmark % 64);
  }
  bool contains(std::size_t landmark) const {
    return landmark / 64 < words_.size() && ((words_[landmark / 64] >> (landmark % 64)) & 1) != 0;
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (std::uint64_t w : words_) n += static_cast<std::size_t>(std::popcount(w));
    return n;
  }
  bool empty() const { return size() == 0; }
  // The landmarks met, ascending.
  std::vector<std::size_t> indices() const {
    std::vector<std::size_t> out;
    for (std::size_t l = 0; l < words_.size() * 64; ++l)
      if (contains(l)) out.push_back(l);
    return out;
  }
  // The bits as `n` words (zeros past the last landmark met).
  void copy_to(std::uint64_t* out, std::size_t n) const {
    for (std::size_t k = 0; k < n; ++k) out[k] = k < words_.size() ? words_[k] : 0;
  }
  void assign(const std::uint64_t* in, std::size_t n) { words_.assign(in, in + n); }

 private:
  std::vector<std::uint64_t> words_;
};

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

  const MetLandmarks& achieved_landmarks() const { return achieved_landmarks_; }
  MetLandmarks& achieved_landmarks() { return achieved_landmarks_; }
  void set_landmark_achieved(std::size_t landmark) { achieved_landmarks_.insert(landmark); }

  void set_achieved_landmarks(const MetLandmarks& landmarks) { achieved_landmarks_ = landmarks; }

  std::size_t achieved_goals() const { return achieved_goals_; }
  void set_achieved_goals(std::size_t count) { achieved_goals_ = count; }

  static constexpr std::uint32_t kNoId = UINT32_MAX;
  std::uint32_t id() const { return id_; }
  void set_id(std::uint32_t id) { id_ = id; }

 private:
  SearchState* parent_ = nullptr;  // not owned
  std::shared_ptr<model::ActionImpl> last_action_;
  MetLandmarks achieved_landmarks_;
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
