// The ordering constraints the forward temporal search adds to a state's
// network, and the test that drops an opening whose interfering effects
// cannot be told apart in time.
#include <algorithm>
#include <bit>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/temporal/ftp_planner.hpp"

namespace ruvex::tp::ftp {

namespace {

// Whether two identifier-sorted fluent lists share a reference.
bool interfere_sorted(const std::vector<Node*>& a, const std::vector<Node*>& b) {
  return first_shared_fluent(a, b) != nullptr;
}

bool mentions(const std::vector<Node*>& fluents, Node* f) {
  return std::binary_search(fluents.begin(), fluents.end(), f,
                            [](const Node* x, const Node* y) { return x->id < y->id; });
}

constexpr double kAfter = -0.0;

// Adds time(x) - time(p) <= c(p) for every instance p of one to-do list.
// The instances of a list are pinned to two anchors (their action's start
// and end, or the plan's start and end) at fixed offsets, so among those of
// one anchor the constraint with the least signed offset + c implies the
// others: one constraint per anchor gives the same network.
template <typename Separation, typename Constrain>
void ftp_constrain_list(const EventInstance& x, TodoLists::List list, Separation separation,
                        Constrain constrain) {
  const EventInstance* best[2] = {nullptr, nullptr};
  double key[2] = {0, 0};
  double bound[2] = {0, 0};
  for (const EventInstance& p : list) {
    const FtpPlanner::EventInfo& ip = FtpPlanner::info(p.first);
    const double c = separation(p);
    const int side = ip.from_start ? 0 : 1;
    const double k = (ip.from_start ? ip.offset_value : -ip.offset_value) + c;
    if (best[side] == nullptr || k < key[side]) {
      best[side] = &p;
      key[side] = k;
      bound[side] = c;
    }
  }
  for (int side = 0; side < 2; ++side)
    if (best[side] != nullptr) constrain(x, *best[side], bound[side]);
}

// Calls visit(x, y) for every pair of effect points at one time in
// `effects` (sorted by time) until it returns true; returns whether it did.
template <typename Visit>
bool ftp_any_same_time_pair(const std::vector<std::pair<double, std::uint32_t>>& effects,
                            Visit visit) {
  for (std::size_t lo = 0; lo < effects.size();) {
    std::size_t hi = lo + 1;
    while (hi < effects.size() && effects[hi].first == effects[lo].first) ++hi;
    for (std::size_t i = lo; i < hi; ++i)
      for (std::size_t j = i + 1; j < hi; ++j)
        if (visit(effects[i].second, effects[j].second)) return true;
    lo = hi;
  }
  return false;
}

}  // namespace

void FtpPlanner::add_temporal_constraints(SearchState& state, const EventInstance& applied,
                                          model::ExpressionFreeVars& walker) {
  constrain_applied(state, applied, walker, env_.configuration.options().ftp_deordering);
}

void FtpPlanner::add_temporal_constraints_in_action_opening(SearchState& state,
                                                            const EventInstance& start,
                                                            model::ExpressionFreeVars& walker,
                                                            bool own_list) {
  constrain_opening(state, start, walker, env_.configuration.options().ftp_deordering,
                    own_list);
}

void FtpPlanner::constrain_applied(SearchState& state, const EventInstance& e,
                                   model::ExpressionFreeVars&, bool deordering) {
  EventNetwork& tn = state.tn();
  const EventInfo& ie = info(e.first);
  const double strictly = -kSeparation;
  if (!deordering) {
    if (const auto& last = state.path()) constrain(tn, last->event_instance(), e, kAfter);
    auto separation = [&](const EventInstance& p) {
      if (!ie.is_effect) return kAfter;
      const EventInfo& ip = info(p.first);
      // A pending condition on a fluent the effect changes must not read
      // it at the effect's time (conditions there read the state before
      // it); one on other fluents may fall on the same time point, as an
      // end condition beside an effect at start + 1 of a step lasting 1.
      if (p.first->kind() == EventKind::CONDITION)
        return (!p.first->is_start_durative() || !ip.is_open) &&
                       interfere_sorted(ie.fluents, ip.fluents)
                   ? strictly
                   : kAfter;
      return ip.is_effect && interfere_sorted(ie.fluents, ip.fluents) ? strictly : kAfter;
    };
    auto add = [&](const EventInstance& x, const EventInstance& y, double w) {
      constrain(tn, x, y, w);
    };
    for (const auto& list : state.todo()) ftp_constrain_list(e, list, separation, add);
    return;
  }
  // Deordered: each list is ordered after e by its first instance that
  // touches a fluent of e (for a condition e, its first such effect). As in
  // the sequential regime, an interval that excludes its first point may
  // open at the instant of the effect that makes it hold, as an action's own
  // effect at start + 2 opens its condition over (start + 2, end].
  for (const auto& list : state.todo()) {
    for (const EventInstance& p : list) {
      const EventInfo& ip = info(p.first);
      if (ie.is_effect && interfere_sorted(ie.fluents, ip.fluents)) {
        constrain(tn, e, p, p.first->is_start_durative() && ip.is_open ? kAfter : strictly);
        break;
      }
      if (!ie.is_effect && ip.is_effect && interfere_sorted(ie.fluents, ip.fluents)) {
        constrain(tn, e, p, kAfter);
        break;
      }
    }
  }
}

void FtpPlanner::constrain_opening(SearchState& state, const EventInstance& a,
                                   model::ExpressionFreeVars&, bool deordering, bool own_list) {
  EventNetwork& tn = state.tn();
  const EventInstance plan_start{start_plan_event_, 0};
  constrain(tn, plan_start, a, kAfter);
  const double strictly = -kSeparation;
  const auto& path = state.path();
  if (!deordering) {
    // Every instance of the path lies after the one before it, so the start
    // is after all of them once it is after the last one, and at least the
    // separation after every effect once it is so after the latest effect.
    if (path) {
      const EventInstance& last = path->event_instance();
      constrain(tn, last, a, info(last.first).is_effect ? strictly : kAfter);
      for (auto node = path; node; node = node->parent()) {
        const EventInstance& q = node->event_instance();
        if (info(q.first).is_effect) {
          if (node != path) constrain(tn, q, a, strictly);
          break;
        }
      }
    }
    auto add = [&](const EventInstance& x, const EventInstance& y, double w) {
      constrain(tn, x, y, w);
    };
    for (const auto& list : state.todo())
      ftp_constrain_list(
          a, list, [](const EventInstance&) { return kAfter; }, add);
    return;
  }

  // Deordered: the start after the latest effect on each fluent it reads.
  const EventInfo& ia = info(a.first);
  for (Node* f : ia.fluents) {
    for (auto node = path; node; node = node->parent()) {
      const EventInstance& q = node->event_instance();
      const EventInfo& iq = info(q.first);
      if (iq.is_effect && mentions(iq.fluents, f)) {
        constrain(tn, q, a, strictly);
        break;
      }
    }
  }
  // The new action's pending instances against the path, fluent by fluent:
  // an effect after every earlier condition on its fluent and strictly after
  // the latest earlier effect on it; a condition strictly after the latest
  // effect on its fluent, which gave the value the search checks it
  // against, whatever conditions the path applied since.
  if (own_list && !state.todo().empty()) {
    for (const EventInstance& p : state.todo().back()) {
      const EventInfo& ip = info(p.first);
      for (Node* f : ip.fluents) {
        bool supported = false;
        for (auto node = path; node; node = node->parent()) {
          const EventInstance& q = node->event_instance();
          const EventInfo& iq = info(q.first);
          if (!ip.is_effect) {
            if (!iq.is_effect) continue;
            if (mentions(iq.fluents, f)) {
              constrain(tn, q, p, strictly);
              break;
            }
          } else if (mentions(iq.fluents, f)) {
            if (!iq.is_effect) {
              constrain(tn, q, p, kAfter);
            } else if (!supported) {
              constrain(tn, q, p, strictly);
              supported = true;
            }
          }
        }
      }
    }
  }
  // Every list's first effect that touches a fluent of the start comes
  // after it.
  for (const auto& list : state.todo()) {
    for (const EventInstance& p : list) {
      const EventInfo& ip = info(p.first);
      if (ip.is_effect && interfere_sorted(ia.fluents, ip.fluents)) {
        constrain(tn, a, p, kAfter);
        break;
      }
    }
  }
}

const std::vector<std::pair<double, std::uint32_t>>& FtpPlanner::effects_by_time(
    const EventNetwork& tn) {
  std::vector<std::pair<double, std::uint32_t>>& effects = effects_scratch_;
  effects.clear();
  tn.for_each_point([&](std::uint32_t id, double time) {
    if (is_effect_point(id)) effects.emplace_back(time, id);
  });
  std::sort(effects.begin(), effects.end());
  return effects;
}

bool FtpPlanner::to_prune_for_temporal_reason(const SearchState& state,
                                              model::ExpressionFreeVars&) {
  const EventNetwork& tn = state.tn();
  if (!tn.consistent) throw TemporalNetworkIsUnsat("");
  // Only interfering effects at one time matter, and any such pair prunes,
  // so the order within a time is free.
  return ftp_any_same_time_pair(effects_by_time(tn), [&](std::uint32_t x, std::uint32_t y) {
    const Event* ex = tn_interpreter_.keys[x].first;
    const Event* ey = tn_interpreter_.keys[y].first;
    if (!interfere_sorted(info(ex).fluents, info(ey).fluents)) return false;
    if (tn.admits_ids(y, x, -kSeparation)) return false;
    if (tn.admits_ids(x, y, -kSeparation)) return false;
    return true;
  });
}

std::uint32_t FtpPlanner::opening_shape(const Opening& o) {
  if (o.shape != 0) return o.shape;
  // The events add_opening makes instances of.
  o.pending.clear();
  for (Event* e : *o.events)
    if (!checked_at_opening(e)) o.pending.push_back(e);
  // Bounds that are evaluated at each opening differ between openings.
  if (!o.bounds_known && o.constraints != nullptr) return o.shape = kNoShape;
  // Everything add_opening and constrain_opening read of the opening, and
  // which instances are effects; the doubles by their bits (the sign of a
  // zero can change a sum).
  std::vector<std::uint64_t> words;
  const DurationBounds& b = o.bounds;
  words.push_back(std::bit_cast<std::uint64_t>(b.lower));
  words.push_back(std::bit_cast<std::uint64_t>(b.upper));
  words.push_back((b.lower_strict ? 1u : 0u) | (b.has_upper ? 2u : 0u) |
                  (b.upper_strict ? 4u : 0u));
  for (Event* e : *o.events) {
    const EventInfo& inf = info(e);
    words.push_back((e->kind() == EventKind::SIMULATED_EFFECT ? 1u : 0u) | (inf.is_open ? 2u : 0u) |
                    (inf.from_start ? 4u : 0u) | (inf.at_zero ? 8u : 0u) |
                    (e->is_start_durative() ? 16u : 0u) | (inf.is_effect ? 32u : 0u));
    words.push_back(std::bit_cast<std::uint64_t>(inf.offset_value));
  }
  // Room first, so that a shape once numbered always has its memo.
  if (shape_memo_.size() == shape_memo_.capacity()) shape_memo_.reserve(2 * shape_memo_.size() + 8);
  const auto [it, added] = opening_shapes_.try_emplace(
      std::move(words), static_cast<std::uint32_t>(opening_shapes_.size() + 1));
  if (added) shape_memo_.emplace_back();
  return o.shape = it->second;
}

std::uint64_t FtpPlanner::memo_epoch(const SearchState& parent) {
  const MemoParent here{parent.tn().version(), parent.path().get(), parent.next_id(),
                        parent.todo().size()};
  if (!(here == memo_parent_)) {
    memo_parent_ = here;
    ++memo_epoch_;
  }
  return memo_epoch_;
}

FtpPlanner::OpeningVerdict FtpPlanner::known_verdict(const SearchState& parent, const Opening& o,
                                                     bool pruning) {
  const std::uint32_t shape = opening_shape(o);
  if (shape == kNoShape) return OpeningVerdict::kUnknown;
  const ShapeMemo& memo = shape_memo_[shape - 1];
  if (memo.epoch != memo_epoch(parent)) return OpeningVerdict::kUnknown;
  const std::vector<Event*>& pending = o.pending;
  bool refused = memo.inconsistent;
  if (!refused) {
    if (!pruning) return OpeningVerdict::kUnknown;
    if (!memo.prune_known) return OpeningVerdict::kUnknown;
    refused = memo.parent_pair_prunes;
    bool unasked = memo.parent_pairs_open;
    auto event_of = [&](const OpenedPoint& p) -> const Event* {
      if (p.event != nullptr) return p.event;
      if (p.ordinal < 2) return p.ordinal == 0 ? o.start : o.end;
      return pending[p.ordinal - 2];
    };
    for (std::size_t i = 0; i < memo.pairs.size() && !refused; ++i) {
      const ShapeMemo::Pair& pair = memo.pairs[i];
      if (pair.fit == ShapeMemo::Fit::kFits) continue;
      if (!interfere_sorted(info(event_of(pair.x)).fluents, info(event_of(pair.y)).fluents))
        continue;
      if (pair.fit == ShapeMemo::Fit::kBlocked)
        refused = true;
      else
        unasked = true;
    }
    // An interfering pair not asked about: only the full test tells.
    if (!refused && unasked) return OpeningVerdict::kUnknown;
    if (!refused) return OpeningVerdict::kAdmitted;
  }
  // The keys add_opening would number, in its order: the end, the start,
  // then each pending instance.
  const unsigned long n = parent.next_id();
  point_id({o.end, n + 1});
  point_id({o.start, n});
  for (std::size_t k = 0; k < pending.size(); ++k) point_id({pending[k], n + 2 + k});
  return OpeningVerdict::kRefused;
}

void FtpPlanner::remember_inconsistent(const SearchState& parent, const Opening& o) {
  const std::uint32_t shape = opening_shape(o);
  if (shape == kNoShape) return;
  ShapeMemo& memo = shape_memo_[shape - 1];
  memo.epoch = memo_epoch(parent);
  memo.inconsistent = true;
  memo.prune_known = false;
}

bool FtpPlanner::pruned_opening(const SearchState& parent, const SearchState& opened,
                                const Opening& o, model::ExpressionFreeVars& walker) {
  const std::uint32_t shape = opening_shape(o);
  if (shape == kNoShape) return to_prune_for_temporal_reason(opened, walker);
  const EventNetwork& tn = opened.tn();
  if (!tn.consistent) throw TemporalNetworkIsUnsat("");
  ShapeMemo& memo = shape_memo_[shape - 1];
  // Holds for no parent until the record is whole: an error on the way
  // leaves nothing for a later opening to read.
  memo.epoch = 0;
  memo.inconsistent = false;
  memo.prune_known = true;
  memo.parent_pair_prunes = false;
  memo.parent_pairs_open = false;
  memo.pairs.clear();
  // As to_prune_for_temporal_reason, which stops at the first pruning pair
  // (so asks no more of the network than it did), while every pair is
  // recorded: a pair of the parent's effects prunes every opening of the
  // shape or none, a pair with an effect of the opening's prunes those
  // whose effects there interfere.
  const std::vector<std::pair<double, std::uint32_t>>& effects = effects_by_time(tn);
  const unsigned long n = parent.next_id();
  auto opened_point = [&](std::uint32_t id) {
    const EventInstance& key = tn_interpreter_.keys[id];
    return key.second >= n ? OpenedPoint{nullptr, static_cast<std::uint32_t>(key.second - n)}
                           : OpenedPoint{key.first, 0};
  };
  bool pruned = false;
  ftp_any_same_time_pair(effects, [&](std::uint32_t x, std::uint32_t y) {
    const OpenedPoint px = opened_point(x);
    const OpenedPoint py = opened_point(y);
    const Event* ex = tn_interpreter_.keys[x].first;
    const Event* ey = tn_interpreter_.keys[y].first;
    const bool of_parent = px.event != nullptr && py.event != nullptr;
    const bool interfere = interfere_sorted(info(ex).fluents, info(ey).fluents);
    if (of_parent && !interfere) return false;
    if (!interfere || pruned) {
      if (of_parent) {
        memo.parent_pairs_open = true;
      } else {
        memo.pairs.push_back({px, py, ShapeMemo::Fit::kOpen});
      }
      return false;
    }
    const bool fits = tn.admits_ids(y, x, -kSeparation) || tn.admits_ids(x, y, -kSeparation);
    pruned = !fits;
    if (of_parent) {
      memo.parent_pair_prunes = pruned;
    } else {
      memo.pairs.push_back({px, py, fits ? ShapeMemo::Fit::kFits : ShapeMemo::Fit::kBlocked});
    }
    return false;
  });
  memo.epoch = memo_epoch(parent);
  return pruned;
}

bool FtpPlanner::learn_effect_point(std::uint32_t id) {
  if (id >= effect_points_.size()) {
    if (tn_interpreter_.key_of(id) == nullptr) throw InternalError("");
    effect_points_.resize(tn_interpreter_.keys.size(), 0);
  }
  unsigned char& known = effect_points_[id];
  if (known == 0) known = info(tn_interpreter_.keys[id].first).is_effect ? 2 : 1;
  return known == 2;
}

}  // namespace ruvex::tp::ftp
