// The ordering constraints the forward temporal search adds to a state's
// network, and the test that drops an opening whose interfering effects
// cannot be told apart in time.
#include <algorithm>

#include "planner/capi/configuration.hpp"
#include "planner/capi/environment.hpp"
#include "planner/expressions/errors.hpp"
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

}  // namespace

void FtpPlanner::add_temporal_constraints(SearchState& state, const EventInstance& applied,
                                          model::ExpressionFreeVars& walker) {
  constrain_applied(state, applied, walker, env_.configuration.get_boolean_value("ftp-deordering"));
}

void FtpPlanner::add_temporal_constraints_in_action_opening(SearchState& state,
                                                            const EventInstance& start,
                                                            model::ExpressionFreeVars& walker,
                                                            bool own_list) {
  constrain_opening(state, start, walker, env_.configuration.get_boolean_value("ftp-deordering"),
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
      if (p.first->kind() == EventKind::CONDITION)
        return !p.first->is_start_durative() || !ip.is_open ? strictly : kAfter;
      return ip.is_effect && interfere_sorted(ie.fluents, ip.fluents) ? strictly : kAfter;
    };
    auto add = [&](const EventInstance& x, const EventInstance& y, double w) {
      constrain(tn, x, y, w);
    };
    for (const auto& list : state.todo()) ftp_constrain_list(e, list, separation, add);
    return;
  }
  // Deordered: each list is ordered after e by its first instance that
  // touches a fluent of e (for a condition e, its first such effect).
  for (const auto& list : state.todo()) {
    for (const EventInstance& p : list) {
      const EventInfo& ip = info(p.first);
      if (ie.is_effect && interfere_sorted(ie.fluents, ip.fluents)) {
        constrain(tn, e, p, strictly);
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
  // effect on its fluent when only effects came after that one.
  if (own_list && !state.todo().empty()) {
    for (const EventInstance& p : state.todo().back()) {
      const EventInfo& ip = info(p.first);
      for (Node* f : ip.fluents) {
        bool supported = false;
        for (auto node = path; node; node = node->parent()) {
          const EventInstance& q = node->event_instance();
          const EventInfo& iq = info(q.first);
          if (!ip.is_effect) {
            if (!iq.is_effect) break;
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

bool FtpPlanner::to_prune_for_temporal_reason(const SearchState& state,
                                              model::ExpressionFreeVars&) {
  const EventNetwork& tn = state.tn();
  if (!tn.consistent) throw TemporalNetworkIsUnsat("");
  // Effects by earliest time; only interfering effects at one time matter,
  // and any such pair prunes, so the order within a time is free.
  std::vector<std::pair<double, std::uint32_t>>& effects = effects_scratch_;
  effects.clear();
  tn.for_each_point([&](std::uint32_t id, double time) {
    if (is_effect_point(id)) effects.emplace_back(time, id);
  });
  if (effects.size() < 2) return false;
  std::sort(effects.begin(), effects.end());
  for (std::size_t lo = 0; lo < effects.size();) {
    std::size_t hi = lo + 1;
    while (hi < effects.size() && effects[hi].first == effects[lo].first) ++hi;
    for (std::size_t i = lo; i < hi; ++i) {
      for (std::size_t j = i + 1; j < hi; ++j) {
        const std::uint32_t x = effects[i].second;
        const std::uint32_t y = effects[j].second;
        const Event* ex = tn_interpreter_.keys[x].first;
        const Event* ey = tn_interpreter_.keys[y].first;
        if (!interfere_sorted(info(ex).fluents, info(ey).fluents)) continue;
        if (tn.admits_ids(y, x, -kSeparation)) continue;
        if (tn.admits_ids(x, y, -kSeparation)) continue;
        return true;
      }
    }
    lo = hi;
  }
  return false;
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
