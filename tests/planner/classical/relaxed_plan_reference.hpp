// The relaxed-plan values as defined, worked out independently of the
// heuristics' own exploration, for tests to compare hadd and hff against.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "planner/classical/classical_action.hpp"
#include "planner/classical/to_dnf.hpp"

namespace ruvex::test {

// hadd and hff of a state, whose literals `holds` says true or false: passes
// that each offer from the costs the pass started with, actions in order then
// disjuncts in order, a cost set only when lowered (so of equal offers the
// earliest pass, then the earliest action, holds the support); hadd is the
// sum of the cheapest goal disjunct (the first of equal ones), and hff walks
// the supports back from it, counting distinct actions. An unreachable goal
// gives {-1, -1}.
inline std::pair<double, double> reference_hadd_hff(std::vector<ClassicalAction>& actions,
                                                    const DnfList& goal,
                                                    const std::function<bool(Node*)>& holds) {
  constexpr double kNone = -1;
  std::map<Node*, double> cost;
  std::map<Node*, std::pair<std::size_t, std::size_t>> support;
  auto cost_in = [&](Node* p, const std::map<Node*, double>& from) {
    auto it = from.find(p);
    return it != from.end() ? it->second : holds(p) ? 0.0 : kNone;
  };
  auto sum_of = [&](const NodeSet& disjunct, const std::map<Node*, double>& from) {
    double sum = 0;
    for (Node* q : disjunct) {
      const double c = cost_in(q, from);
      if (c == kNone) return kNone;
      sum += c;
    }
    return sum;
  };
  for (bool changed = true; changed;) {
    changed = false;
    const std::map<Node*, double> before = cost;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      ClassicalAction& a = actions[i];
      const DnfList& dnf = a.dnf_condition();
      const bool free = a.predicates_conditions().empty();
      for (std::size_t k = 0; k < (free ? 1 : dnf.size()); ++k) {
        const double sum = free ? 0.0 : sum_of(dnf[k], before);
        if (sum == kNone) continue;
        for (Node* p : a.predicates_added(false)) {
          const double now = cost_in(p, cost);
          if (now != kNone && now <= sum + a.cost()) continue;
          cost[p] = sum + a.cost();
          support[p] = {i, k};
          changed = true;
        }
      }
    }
  }
  double h = kNone;
  std::size_t cheapest = 0;
  for (std::size_t g = 0; g < goal.size(); ++g) {
    const double sum = sum_of(goal[g], cost);
    if (sum != kNone && (h == kNone || sum < h)) {
      h = sum;
      cheapest = g;
    }
  }
  if (h <= 0) return {h, h};
  std::set<std::size_t> plan;
  std::vector<Node*> open(goal[cheapest].begin(), goal[cheapest].end());
  while (!open.empty()) {
    Node* p = open.back();
    open.pop_back();
    if (support.count(p) == 0) continue;  // holds already
    const auto [i, k] = support.at(p);
    if (!plan.insert(i).second) continue;
    if (!actions[i].predicates_conditions().empty())
      for (Node* q : actions[i].dnf_condition()[k]) open.push_back(q);
  }
  return {h, static_cast<double>(plan.size())};
}

}  // namespace ruvex::test
