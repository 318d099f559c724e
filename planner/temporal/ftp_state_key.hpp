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

// A key as its two parts, built into buffers that are reused from one state
// to the next: the words before the bounds, with their hash (a key's
// `discrete_hash`), and the bounds, one signed value each, the largest for
// two points no chain joins.
struct KeyParts {
  std::uint32_t values_id = 0;  // the number of the state's value vector
  std::vector<std::uint64_t> discrete;
  std::size_t discrete_hash = 0;
  std::vector<std::int64_t> bounds;

  // Work buffers of the key's making.
  std::vector<std::size_t> order;
  std::vector<std::uint32_t> points;
  std::vector<std::size_t> named;
  std::vector<double> projected;
  std::vector<unsigned char> joined;
};

// The keys of the states a search has expanded, for its covering test.
// Keys with equal words before their bounds form one group, which holds
// those words once and the bounds of its keys side by side: in 16-bit slots
// counting hundredths when a key's bounds are all whole hundredths that fit
// there (most keys of a search whose durations are given in hundredths), in
// 32-bit slots when they all fit there, in 64-bit slots otherwise. A long
// search keeps a key per expansion, and a new key is compared with every
// key of its group: they are read in one sweep through contiguous memory.
class ExpandedKeys {
 public:
  // False when a kept key covers `key`; otherwise keeps it, drops every kept
  // key it covers (it stands for them from now on) and gives true. The kept
  // keys never cover one another, so the answer does not depend on the
  // order they are kept in.
  bool add(const KeyParts& key);
  // The keys kept.
  std::size_t size() const { return size_; }
  // Frees every key.
  void clear() {
    groups_ = {};
    slots_ = {};
    size_ = 0;
  }

 private:
  struct Group {
    std::size_t hash = 0;  // of the words
    std::vector<std::uint64_t> discrete;
    std::uint32_t num_bounds = 0;  // per key
    std::uint32_t small_keys = 0;
    std::uint32_t narrow_keys = 0;
    std::uint32_t wide_keys = 0;
    // The bounds of the keys kept in hundredths in 16 bits, of those kept in
    // 32 bits (in both, the largest value for two points no chain joins),
    // and of those kept in 64 bits, key after key.
    std::vector<std::int16_t> small;
    std::vector<std::int32_t> narrow;
    std::vector<std::int64_t> wide;
    // Per small or narrow key, the sums of its even and of its odd bounds,
    // as a narrow key holds them: a key whose sums lie one above and one
    // below the new key's can neither cover it nor be covered, and is passed
    // over without reading it.
    std::vector<std::int64_t> small_sums;
    std::vector<std::int64_t> narrow_sums;
  };
  // The group of `key`, made when new.
  Group& group_of(const KeyParts& key);

  // Groups in the order first met, found through an open-addressing table
  // of their numbers plus one (0: empty), at most half full: one probe per
  // key, and a few large blocks to free when the run ends.
  std::vector<Group> groups_;
  std::vector<std::uint32_t> slots_;
  std::vector<std::int32_t> narrow_key_;
  std::vector<std::int16_t> small_key_;
  // For a new key that is narrow but not small: its bounds' floors in
  // hundredths (their ceilings take `small_key_`'s place).
  std::vector<std::int16_t> over_key_;
  std::size_t size_ = 0;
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
// The same as its parts, into `out`; false for no key.
bool state_key_parts(FtpPlanner& planner, const SearchState& state, bool deordering, KeyParts& out);

}  // namespace ruvex::tp::ftp
