#include "planner/classical/hadd.hpp"

namespace ruvex {

HFF::HFF(Environment& env, const Interpretation& interpretation, const DnfList& goal,
         const std::vector<ClassicalAction>& actions)
    : HAdd(env, interpretation, goal, actions) {
  track_supporters_ = true;
  const std::size_t n = cost_.size();
  supported_.assign(n, 0);
  supporter_.resize(n);
  staged_supporter_.resize(n);
  expanded_.assign(n, 0);
  in_plan_.assign(this->actions.size(), 0);
  stack_.reserve(n);
  if (pass_is_cost_) {
    // Every action costs 1 and reads at most one proposition per disjunct.
    // A disjunct without a proposition offers only as the first of an
    // action without condition (by the unconditioned start); of a
    // conditioned action it never offers.
    std::vector<std::vector<UnitOffer>> by(n);
    std::vector<std::uint8_t> unconditioned(this->actions.size(), 0);
    for (std::uint32_t a : unconditioned_actions_) unconditioned[a] = 1;
    for (std::uint32_t a = 0; a < this->actions.size(); ++a) {
      const std::uint32_t first = first_disjunct[a], end = first_disjunct[a + 1];
      for (const std::uint32_t* p = adds.begin(a); p != adds.end(a); ++p) {
        auto& list = by[*p];
        if (!list.empty() && list.back().action == a) continue;  // added twice
        if (unconditioned[a]) {
          list.push_back({kUnreached, a, first == end ? kNoDisjunct : first});
          continue;
        }
        for (std::uint32_t d = first; d != end; ++d)
          if (disjuncts.begin(d) != disjuncts.end(d)) list.push_back({*disjuncts.begin(d), a, d});
      }
    }
    unit_first_.push_back(0);
    for (const auto& list : by) {
      unit_offers_.insert(unit_offers_.end(), list.begin(), list.end());
      unit_first_.push_back(static_cast<std::uint32_t>(unit_offers_.size()));
    }
  }
}

// The relaxed plan when pass_is_cost_ holds and the costs are whole: a
// proposition's supporter is its earliest offer from a proposition one
// cheaper (from cost 0 for an action without condition), and it reads at
// most one proposition, so the plan is one chain back from each goal
// proposition, ending at cost 0 or at a proposition already walked.
double HFF::walk_unit(const std::uint32_t* goal, const std::uint32_t* goal_end) {
  const std::uint64_t walk = ++walk_;
  const std::uint32_t* const cost = wcost_.data();
  const std::uint32_t* const first = unit_first_.data();
  const UnitOffer* const offers = unit_offers_.data();
  std::uint64_t* const expanded = expanded_.data();
  std::uint64_t* const in_plan = in_plan_.data();
  double total = 0;
  for (const std::uint32_t* g = goal; g != goal_end; ++g) {
    std::uint32_t p = *g;
    while (expanded[p] != walk && cost[p] != 0) {
      expanded[p] = walk;
      const std::uint32_t below = cost[p] - 1;
      const UnitOffer* o = offers + first[p];
      while (o->from == kUnreached ? below != 0 : cost[o->from] != below) ++o;
      if (in_plan[o->action] != walk) {
        in_plan[o->action] = walk;
        total += 1;  // every action costs 1
      }
      if (o->from == kUnreached) break;
      p = o->from;
    }
  }
  return total;
}

HFF::~HFF() = default;

double HFF::operator()(const SearchState& state) {
  const double h = HAdd::operator()(state, false);
  if (h == 0 || h == -1) return h;
  const std::size_t goal = goal_first + cheapest(goal_first, disjuncts.size()).first;
  return relaxed_plan(disjuncts.begin(goal), disjuncts.end(goal));
}

double HFF::evaluate_moved(const SearchState& state, const std::uint32_t* moved,
                           std::size_t count) {
  const double h = explore_moved(state, moved, count);
  if (memo_hit_) return h;
  const double value = relaxed_plan_moved(h);
  memo_store(value);
  return value;
}

double HFF::evaluate_packed(const std::uint64_t* packed) {
  return relaxed_plan_moved(explore_packed(packed));
}

double HFF::relaxed_plan_moved(double h) {
  if (h == 0 || h == -1) return h;
  if (!base_applied_) {
    // No base, or evaluated in full.
    const std::size_t goal = goal_first + cheapest(goal_first, disjuncts.size()).first;
    return relaxed_plan(disjuncts.begin(goal), disjuncts.end(goal));
  }
  // The goal disjunct's propositions the base does not hold at 0: those
  // outside it and its unheld literals (the walk skips those at 0).
  const std::size_t g = cheapest_goal_based().first;
  goal_items_.assign(goal_rest_.begin(g), goal_rest_.end(g));
  const std::uint32_t goal = static_cast<std::uint32_t>(goal_first + g);
  for (std::uint32_t p : unheld_)
    for (const std::uint32_t* d = counted_in_.begin(p); d != counted_in_.end(p); ++d)
      if (*d == goal) goal_items_.push_back(p);
  return relaxed_plan(goal_items_.data(), goal_items_.data() + goal_items_.size());
}

double HFF::relaxed_plan(const std::uint32_t* goal, const std::uint32_t* goal_end) {
  if (whole_costs_ && pass_is_cost_) return walk_unit(goal, goal_end);
  const std::uint64_t walk = ++walk_;
  stack_.assign(goal, goal_end);
  double total = 0;
  while (!stack_.empty()) {
    const std::uint32_t p = stack_.back();
    stack_.pop_back();
    // A proposition shared by several disjuncts is expanded once.
    if (expanded_[p] == walk) continue;
    expanded_[p] = walk;
    // Held in the state, or complex.
    if (whole_costs_ ? wcost_[p] == 0 : supported_[p] != evaluation_) continue;
    const auto [a, d] = whole_costs_ ? support_of(p) : supporter_[p];
    if (in_plan_[a] != walk) {
      in_plan_[a] = walk;
      total += actions[a].cost();
    }
    // One push per proposition: a disjunct holds a few, too few for a range insert to pay.
    if (d != kNoDisjunct)
      for (const std::uint32_t* q = disjuncts.begin(d); q != disjuncts.end(d); ++q)
        stack_.push_back(*q);
  }
  return total;
}

std::pair<std::uint32_t, std::uint32_t> HFF::support_of(std::uint32_t p) {
  // One offer at its cost: no layer to compare.
  if (const Tie& only = ties_[tie_head_[p]]; only.next == kUnreached)
    return {only.action, only.disjunct};
  const std::uint64_t walk = walk_;
  if (layer_walk_.size() != wcost_.size()) {
    layer_walk_.assign(wcost_.size(), 0);
    layer_.resize(wcost_.size());
  }
  if (layer_walk_[p] == walk) return supporter_[p];
  const std::uint32_t* const cost = wcost_.data();
  const Tie* const ties = ties_.data();
  std::uint32_t* const layer = layer_.data();
  std::uint64_t* const layer_walk = layer_walk_.data();
  // Every tie's propositions are cheaper than `p` (actions cost at least 1),
  // so the pending ones end at cost 0.
  pending_.push_back(p);
  while (!pending_.empty()) {
    const std::uint32_t q = pending_.back();
    if (layer_walk[q] == walk) {
      pending_.pop_back();
      continue;
    }
    // One look at the ties: the supporter if every proposition they read has
    // its layer, else those without one are pending before `q` again.
    bool ready = true;
    std::uint32_t best_layer = kUnreached;
    std::pair<std::uint32_t, std::uint32_t> best{kUnreached, kUnreached};
    for (std::uint32_t t = tie_head_[q]; t != kUnreached; t = ties[t].next) {
      std::uint32_t latest = 0;
      if (ties[t].disjunct != kNoDisjunct) {
        for (const std::uint32_t* r = disjuncts.begin(ties[t].disjunct);
             r != disjuncts.end(ties[t].disjunct); ++r) {
          if (cost[*r] == 0) continue;
          if (layer_walk[*r] != walk) {
            pending_.push_back(*r);
            ready = false;
          } else {
            latest = std::max(latest, layer[*r]);
          }
        }
      }
      const std::pair<std::uint32_t, std::uint32_t> support{ties[t].action, ties[t].disjunct};
      if (latest + 1 < best_layer || (latest + 1 == best_layer && support < best)) {
        best_layer = latest + 1;
        best = support;
      }
    }
    if (!ready) continue;
    layer[q] = best_layer;
    layer_walk[q] = walk;
    supporter_[q] = best;
    pending_.pop_back();
  }
  return supporter_[p];
}

}  // namespace ruvex
