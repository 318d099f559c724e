// What of a forward search state can still shape what happens after it, as
// one compact key: two states with equal keys have the same successors (up
// to instance ids, the path and g), the same goal tests and, step by step,
// equal keys again, so a search that has expanded one of them can skip the
// other. It can also skip a state whose key another one covers: equal but
// for network bounds that are all at least as loose.
//
// The key holds:
// - the fluent values (the number the planner gives their vector);
// - the to-do lists as sequences of events (instance ids dropped), sorted,
//   since their order only decides the order of the successors;
// - the active conditions;
// - the facts of the path that later constraints read: by default whether
//   there is a last applied instance and whether it is an effect, and
//   whether any effect was applied; with "ftp-deordering", for each fluent
//   the latest applied effect that mentions it (and whether only effects
//   came after it), and every applied non-effect that mentions a fluent;
// - the network projected onto the time points later constraints can name
//   (the plan's start and end, the path instances above, every pending
//   instance, in that order and the order above): the tightest bound the
//   network implies between each pair, in steps of 1e-6. Whether a later
//   extension of the network is consistent depends on nothing else of it.
//
// Earlier instances that no later constraint names drop out with their
// times: two states that reached the same situation by different orders
// (and so at different times) get one key. The plan built from a goal then
// carries the times of the path the search kept; any consistent network
// gives a valid plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "planner/temporal/ftp_state.hpp"

namespace ruvex::tp::ftp {

class FtpPlanner;

class StateKey {
 public:
  // `bounds_from`: where the network's bounds start among the words (one
  // signed word per bound).
  StateKey(std::vector<std::uint64_t> words, std::size_t bounds_from);
  std::size_t hash() const { return hash_; }
  // Of the words before the bounds.
  std::size_t discrete_hash() const { return discrete_hash_; }
  bool operator==(const StateKey& other) const {
    return hash_ == other.hash_ && num_bounds_ == other.num_bounds_ && narrow_ == other.narrow_ &&
           words_ == other.words_;
  }
  // Equal but for bounds that are all at least as loose as `other`'s: every
  // extension of `other`'s network is one of this state's too, so whatever
  // `other` can still reach, this state can.
  bool covers(const StateKey& other) const;

 private:
  // Bound i, the largest value for two points no chain joins.
  std::int64_t bound(std::size_t i) const;

  // The words before the bounds, then the bounds: two to a word when every
  // one fits in 32 bits (keys are kept for the whole run).
  std::vector<std::uint64_t> words_;
  std::size_t bounds_from_;
  std::size_t num_bounds_;
  bool narrow_;
  std::size_t hash_;
  std::size_t discrete_hash_;
};

struct StateKeyHash {
  std::size_t operator()(const StateKey& key) const { return key.hash(); }
};

using StateKeySet = std::unordered_set<StateKey, StateKeyHash>;

// The key of a consistent state under the ordering regime given
// ("ftp-deordering"); nothing when the state has too many time points to
// name for a key to pay (only with deordering, where every applied
// non-effect that mentions a fluent is named): such a state is never merged.
std::optional<StateKey> state_key(FtpPlanner& planner, const SearchState& state, bool deordering);

}  // namespace ruvex::tp::ftp
