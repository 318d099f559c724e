#pragma once
// The choices of the floating-point search over intervals: where to branch
// next, and which bounds of a conflict explanation to try relaxing.
//
// The decision heuristic walks the dependency manager's order and, for the
// first group holding a term whose interval is not one value, decides in
// four phases over that group: NaN first (t <= NaN, leaving only NaN), then
// the infinities are cut away, then the sign (t >= +0), and only then a
// split at the average mid point, visiting the terms round-robin with a
// fixed-seed generator for the direction. Cheap cuts first: each separates
// a value class that most constraints treat specially.
//
// NaN is tried rather than cut away: with NaN gone, comparisons such as
// !(x <= y) and !(y <= x) can only be refuted by the two bounds passing each
// other one value at a time (about 2^31 steps on Float32), and splitting the
// numbers into pieces only repeats that work piece by piece before the
// search comes back to NaN. Tried first, NaN either satisfies such atoms at
// once or fails in a short conflict whose learnt constraint, t >= -inf, is
// the cut the search would otherwise have decided.
//
// A search frame is one bound of an explanation with the earlier values the
// bound had on the trail (its limits) and the weakest value it may take at
// all (its max limit: the newest root-level value, or the full range). The
// choice heuristic builds one frame per bound literal that the trail put on a
// term of the explanation; search-based generalisation then relaxes the
// frames step by step towards their earlier values.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/fp/fp_dec_dep_manager.hpp"
#include "solver/fp/fp_value_interval.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/terms/term.hpp"

namespace zelk {
namespace fp {

class FpIntervalSearchFrame {
 public:
  FpIntervalSearchFrame(bool lower, const Term_* term, const IEEEFloat& value);

  // Puts (position, value) in front of the limits; the max limit becomes value.
  void push_limit(int position, const IEEEFloat& value);
  void set_max_limit(const IEEEFloat& value) { max_limit = value; }
  // The max limit becomes the full-range end of the frame's direction.
  void set_max_limit_inf();
  // Whether the front limit is the full-range end (any NaN for a lower
  // frame, +inf for an upper one); read after fix_limits.
  bool max_limit_inf() const;
  // Turns the pushed (position, value) pairs into relaxation steps: puts
  // (-1, max limit) in front and moves every value one place back, so each
  // position carries the value the bound had before it.
  void fix_limits();
  // "S[" bound [", " back value ", " back position] ", " #limits ", " budget "]".
  std::string to_str() const;

  bool is_lower() const { return bound.is_lower(); }
  const Term_* term() const { return bound.term(); }

  // The bound being relaxed, with its current value; handed on as an element.
  FpBoundElement bound;
  IEEEFloat max_limit;
  std::deque<std::pair<std::int32_t, IEEEFloat>> limits;
  // Midpoint attempts left in aggressive relaxation; -1 for no limit.
  std::int32_t budget = 0;

 private:
  IEEEFloat full_range_end() const;
};

class FpIntervalChoiceHeuristic {
 public:
  FpIntervalChoiceHeuristic(FpIntervalDomain& domain, FpBoundsTrail& trail);
  FpIntervalChoiceHeuristic(const FpIntervalChoiceHeuristic&) = delete;
  FpIntervalChoiceHeuristic& operator=(const FpIntervalChoiceHeuristic&) = delete;

  // One frame per bound literal of the trail on a term of `element`, its
  // limits fixed; the vector is the heuristic's own and the caller may
  // reorder and shorten it until the next call. Frames come by increasing
  // term id, the upper bound before the lower one, so a search repeats.
  std::vector<FpIntervalSearchFrame>& get_search_candidates(const FpValueElement& element);

  // Number of trail entries at decision level 0; the search writes it after
  // every bound it asserts at that level.
  std::uint64_t root_length = 0;

  FpIntervalDomain& get_domain() const { return domain_; }

 private:
  FpIntervalDomain& domain_;
  FpBoundsTrail& trail_;
  std::vector<FpIntervalSearchFrame> frames_;
  // Scratch: frame index by bound literal (term id * 2 + direction), and
  // the bound literals that have a root-level element.
  hsh::HashMap<std::uint64_t, std::size_t> frame_of_;
  hsh::HashSet<std::uint64_t> root_literals_;
};

class FpIntervalDecisionHeuristic {
 public:
  FpIntervalDecisionHeuristic(FpIntervalDomain& domain, FpBoundsTrail& trail,
                              FpDecDepManager& dependencies);
  FpIntervalDecisionHeuristic(const FpIntervalDecisionHeuristic&) = delete;
  FpIntervalDecisionHeuristic& operator=(const FpIntervalDecisionHeuristic&) = delete;

  // A fresh pooled bound narrowing one variable, or the domain's top element
  // when every variable holds a single value.
  const FpBoundElement* decide();

  bool singleton(const Term_* t);
  // The average mid point of t's current interval.
  IEEEFloat pick_mid_point(const Term_* t);

 private:
  // One step of the 48-bit linear congruential generator (multiplier
  // 0x5DEECE66D, addend 0xB) from seed 42: bits 16 to 47 of the state.
  std::uint32_t next_draw();

  FpIntervalDomain& domain_;
  FpBoundsTrail& trail_;
  FpDecDepManager& deps_;
  std::uint64_t state_ = 42;
  std::vector<const Term_*> candidates_;
  FpBoundElement last_decision_;
};

}  // namespace fp
}  // namespace zelk
