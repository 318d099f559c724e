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
    const auto [a, d] = supporter_[p];
    if (in_plan_[a] != walk) {
      in_plan_[a] = walk;
      total += actions[a].cost();
    }
    if (d != kNoDisjunct) stack_.insert(stack_.end(), disjuncts.begin(d), disjuncts.end(d));
  }
  return total;
}

}  // namespace ruvex
