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
    std::vector<std::vector<std::uint32_t>> by(n);
    for (std::size_t a = 0; a < this->actions.size(); ++a)
      for (const std::uint32_t* p = adds.begin(a); p != adds.end(a); ++p)
        if (by[*p].empty() || by[*p].back() != a) by[*p].push_back(static_cast<std::uint32_t>(a));
    for (const auto& list : by) {
      added_by_.items.insert(added_by_.items.end(), list.begin(), list.end());
      added_by_.close();
    }
    unconditioned_action_.assign(this->actions.size(), 0);
    for (std::uint32_t a : unconditioned_actions_) unconditioned_action_[a] = 1;
  }
}

std::pair<std::uint32_t, std::uint32_t> HFF::support_of(std::uint32_t p) const {
  // Every offer costs its action 1 plus its one proposition's cost (nothing
  // for an action without condition, which offers by its first disjunct
  // only): the offers that gave `p` its cost are those from a proposition
  // one cheaper. A disjunct without a proposition of a conditioned action
  // never offers.
  const std::uint32_t below = wcost_[p] - 1;
  for (const std::uint32_t* a = added_by_.begin(p); a != added_by_.end(p); ++a) {
    const std::uint32_t first = first_disjunct[*a], end = first_disjunct[*a + 1];
    if (unconditioned_action_[*a]) {
      if (below == 0) return {*a, first == end ? kNoDisjunct : first};
      continue;
    }
    for (std::uint32_t d = first; d != end; ++d) {
      const std::uint32_t* q = disjuncts.begin(d);
      if (q != disjuncts.end(d) && wcost_[*q] == below) return {*a, d};
    }
  }
  return {0, kNoDisjunct};  // not reached: p's cost came from some offer
}

HFF::~HFF() = default;

double HFF::operator()(const SearchState& state) {
  const double h = HAdd::operator()(state, false);
  if (h == 0 || h == -1) return h;
  const std::size_t goal = goal_first + cheapest(goal_first, disjuncts.size()).first;
  const std::uint64_t walk = ++walk_;
  stack_.assign(disjuncts.begin(goal), disjuncts.end(goal));
  double total = 0;
  while (!stack_.empty()) {
    const std::uint32_t p = stack_.back();
    stack_.pop_back();
    // A proposition shared by several disjuncts is expanded once.
    if (expanded_[p] == walk) continue;
    expanded_[p] = walk;
    // Held in the state, or complex.
    if (whole_costs_ ? wcost_[p] == 0 : supported_[p] != evaluation_) continue;
    const auto [a, d] = whole_costs_ && pass_is_cost_ ? support_of(p) : supporter_[p];
    if (in_plan_[a] != walk) {
      in_plan_[a] = walk;
      total += actions[a].cost();
    }
    if (d != kNoDisjunct) stack_.insert(stack_.end(), disjuncts.begin(d), disjuncts.end(d));
  }
  return total;
}

}  // namespace ruvex
