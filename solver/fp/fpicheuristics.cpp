#include "solver/fp/fpicheuristics.hpp"

#include <algorithm>
#include <sstream>

#include "solver/fp/fpicutils.hpp"

namespace zelk {
namespace fp {

namespace {

// The key of a bound literal: ids, not addresses, so frame order repeats.
std::uint64_t literal_key(const FpBoundElement& e) {
  return (e.term()->get_id() << 1) | static_cast<std::uint64_t>(e.is_lower());
}

}  // namespace

// ---- Search frames ---------------------------------------------------------

FpIntervalSearchFrame::FpIntervalSearchFrame(bool lower, const Term_* term, const IEEEFloat& value) {
  bound.set(term, lower);
  bound.value = value;
  max_limit = full_range_end();
}

IEEEFloat FpIntervalSearchFrame::full_range_end() const {
  IEEEFloat end(bound.value.get_format(), IEEEFloat::ROUND_NEAREST_EVEN);
  if (is_lower()) {
    end.self_nan();
  } else {
    end.self_inf(false);
  }
  return end;
}

void FpIntervalSearchFrame::push_limit(int position, const IEEEFloat& value) {
  limits.emplace_front(position, value);
  max_limit = value;
}

void FpIntervalSearchFrame::set_max_limit_inf() { max_limit = full_range_end(); }

bool FpIntervalSearchFrame::max_limit_inf() const {
  const IEEEFloat& front = limits.front().second;
  if (is_lower()) return front.is_nan();
  return front.is_inf() && !front.get_sign();
}

void FpIntervalSearchFrame::fix_limits() {
  limits.emplace_front(-1, full_range_end());
  limits.front().second = max_limit;
  for (std::size_t k = limits.size() - 1; k >= 1; --k) limits[k].second = limits[k - 1].second;
}

std::string FpIntervalSearchFrame::to_str() const {
  std::ostringstream out;
  out << "S[";
  bound.print(out);
  if (!limits.empty()) out << ", " << limits.back().second.to_str() << ", " << limits.back().first;
  out << ", " << limits.size() << ", " << budget << "]";
  return out.str();
}

// ---- Choice heuristic ------------------------------------------------------

FpIntervalChoiceHeuristic::FpIntervalChoiceHeuristic(FpIntervalDomain& domain, FpBoundsTrail& trail)
    : domain_(domain), trail_(trail) {}

std::vector<FpIntervalSearchFrame>& FpIntervalChoiceHeuristic::get_search_candidates(
    const FpValueElement& element) {
  frames_.clear();
  frame_of_.clear();
  root_literals_.clear();
  std::size_t n = trail_.size();
  if (!element.empty()) {
    // Backwards: the newest element of a literal makes its frame, older ones
    // are pushed in front of its limits, so the limits end up oldest first.
    for (std::size_t i = n; i-- > 0;) {
      const FpBoundElement* e = trail_[i];
      if (!e->has_term() || element.find(e->term()) == element.end()) continue;
      std::uint64_t key = literal_key(*e);
      auto found = frame_of_.find(key);
      std::size_t at;
      if (found == frame_of_.end()) {
        at = frames_.size();
        frames_.emplace_back(e->is_lower(), e->term(), e->value);
        frame_of_[key] = at;
      } else {
        at = found->second;
      }
      FpIntervalSearchFrame& f = frames_[at];
      if (root_length < i + 1) {
        f.push_limit(static_cast<std::int32_t>(i + 1), e->value);
      } else if (root_literals_.insert(key).second) {
        // Root-level bounds are never relaxed past: the newest of them is
        // as far as the frame may go.
        f.set_max_limit(e->value);
      }
    }
  }
  std::sort(frames_.begin(), frames_.end(),
            [](const FpIntervalSearchFrame& a, const FpIntervalSearchFrame& b) {
              return literal_key(a.bound) < literal_key(b.bound);
            });
  for (FpIntervalSearchFrame& f : frames_) {
    if (root_literals_.find(literal_key(f.bound)) == root_literals_.end()) f.set_max_limit_inf();
    f.fix_limits();
  }
  return frames_;
}

// ---- Decision heuristic ----------------------------------------------------

FpIntervalDecisionHeuristic::FpIntervalDecisionHeuristic(FpIntervalDomain& domain,
                                                         FpBoundsTrail& trail,
                                                         FpDecDepManager& dependencies)
    : domain_(domain), trail_(trail), deps_(dependencies) {}

std::uint32_t FpIntervalDecisionHeuristic::next_draw() {
  state_ = (state_ * 25214903917ull + 11u) & 0xFFFDFFFFFFFFFFFFull;
  return static_cast<std::uint32_t>(state_ >> 16);
}

bool FpIntervalDecisionHeuristic::singleton(const Term_* t) {
  return trail_.get_interval(t).singleton();
}

IEEEFloat FpIntervalDecisionHeuristic::pick_mid_point(const Term_* t) {
  const FpValueInterval& iv = trail_.get_interval(t);
  return utils::pick_mid_avg(iv.lo(), iv.hi());
}

const FpBoundElement* FpIntervalDecisionHeuristic::decide() {
  candidates_.clear();
  const std::vector<const Term_*>& order = deps_.order;
  std::size_t split = std::min(deps_.order_split, order.size());
  for (std::size_t i = 0; i < split; ++i)
    if (!singleton(order[i])) candidates_.push_back(order[i]);
  if (candidates_.empty()) {
    for (std::size_t i = split; i < order.size(); ++i)
      if (!singleton(order[i])) candidates_.push_back(order[i]);
  }
  if (candidates_.empty()) return domain_.top();

  const Term_* term = nullptr;
  bool lower = true;
  IEEEFloat value;
  // NaN first: nearly every operator treats it apart from the numbers. The
  // decision keeps only NaN (see the header for why it is not cut away).
  for (const Term_* t : candidates_) {
    const FpValueInterval& iv = trail_.get_interval(t);
    if (iv.get_nan() != l_False) {
      term = t;
      lower = false;
      value = IEEEFloat(iv.lo().get_format(), IEEEFloat::ROUND_NEAREST_EVEN);
      value.self_nan();
      break;
    }
  }
  // Then the infinities, the lower end before the upper one.
  for (std::size_t i = 0; term == nullptr && i < candidates_.size(); ++i) {
    const FpValueInterval& iv = trail_.get_interval(candidates_[i]);
    if (iv.lo().is_inf()) {
      term = candidates_[i];
      value = iv.lo();
      value.packed_next(true);
    } else if (iv.hi().is_inf()) {
      term = candidates_[i];
      lower = false;
      value = iv.hi();
      value.packed_next(false);
    }
  }
  // Then the sign, the non-negative side first.
  for (std::size_t i = 0; term == nullptr && i < candidates_.size(); ++i) {
    const FpValueInterval& iv = trail_.get_interval(candidates_[i]);
    if (iv.lo().get_sign() != iv.hi().get_sign()) {
      term = candidates_[i];
      value = IEEEFloat(iv.lo().get_format(), IEEEFloat::ROUND_NEAREST_EVEN);
    }
  }
  if (term == nullptr) {
    // Round-robin from the last decided variable, so every variable gets
    // split in turn; a draw only when there is nothing to continue from.
    std::size_t n = candidates_.size();
    std::size_t at = n;
    if (last_decision_.has_term()) {
      const Term_* last = last_decision_.term();
      for (std::size_t i = 0; i < n; ++i) {
        if (candidates_[i] == last) {
          at = (i + 1) % n;
          break;
        }
      }
    }
    if (at == n) at = next_draw() % static_cast<std::uint32_t>(n);
    term = candidates_[at];
    value = pick_mid_point(term);
    lower = (next_draw() & 1u) != 0;
  }
  FpBoundElement* e = domain_.make_element(term, lower, value);
  last_decision_.word = e->word;
  last_decision_.value = e->value;
  return e;
}

}  // namespace fp
}  // namespace zelk
