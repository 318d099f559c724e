#include "planner/classical/hadd.hpp"

#include <unordered_set>

#include "planner/capi/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/model/action.hpp"
#include "planner/plans/state_evaluator.hpp"

namespace ruvex {

HFF::HFF(Environment& env, const Interpretation& interpretation, const DnfList& goal,
         const std::vector<ClassicalAction>& actions)
    : Heuristic(env), goal_dnf(goal), interpretation(interpretation), actions(actions) {
  Node* always = env.expression_factory.make_boolean_constant(true);
  for (std::size_t i = 0; i < this->actions.size(); ++i) {
    const auto& predicates = this->actions[i].predicates_conditions();
    if (predicates.empty()) {
      actions_by_predicate[always].push_back(i);
      continue;
    }
    for (Node* p : predicates) actions_by_predicate[p].push_back(i);
  }
}

HFF::~HFF() = default;

std::pair<std::size_t, double> HFF::cost(const CostMap& costs, const DnfList& dnf) const {
  if (dnf.empty()) return {0, 0.0};
  std::size_t best = 0;
  double best_cost = -1.0;
  for (std::size_t i = 0; i < dnf.size(); ++i) {
    double sum = 0;
    bool reachable = true;
    for (Node* p : dnf[i]) {
      auto it = costs.find(p);
      if (it == costs.end()) {
        reachable = false;
        break;
      }
      sum += it->second;
    }
    if (reachable && (best_cost < 0 || sum < best_cost)) {
      best = i;
      best_cost = sum;
    }
  }
  if (best_cost < 0) return {0, -1.0};
  return {best, best_cost};
}

HFF::CostMap HFF::initial_costs(const SearchState& state, ExpressionEvaluator& evaluator) {
  auto& f = env_.expression_factory;
  CostMap costs;
  for (const auto& [fluent, slot] : interpretation) {
    Node* v = state.value(slot);
    if (f.is_boolean_constant(v)) {
      costs[f.get_boolean_constant(v) ? fluent : f.make_not(fluent)] = 0;
    } else if (f.is_instance_reference(v)) {
      costs[f.make_equals(fluent, v)] = 0;
    }
  }
  model::ExpressionFreeVars fluents_of(env_);
  auto start = [&](Node* p) {
    if (is_simple_literal(f, fluents_of, p)) return;
    costs[p] = f.get_boolean_constant(evaluator(p)) ? 0.0 : 1.0;
  };
  for (const auto& a : actions) {
    for (Node* p : a.predicates_conditions()) start(p);
  }
  for (const auto& disjunct : goal_dnf) {
    for (Node* p : disjunct) start(p);
  }
  return costs;
}

double HFF::additive(const SearchState& state) {
  if (goal_dnf.empty()) return 0;
  auto& f = env_.expression_factory;
  ExpressionEvaluator evaluator(env_, interpretation, state);
  CostMap costs = initial_costs(state, evaluator);
  supporters.clear();

  std::vector<Node*> frontier;
  for (const auto& [p, c] : costs) {
    if (c == 0) frontier.push_back(p);
  }
  const std::vector<std::size_t>* unconditioned = nullptr;
  if (auto it = actions_by_predicate.find(f.make_boolean_constant(true));
      it != actions_by_predicate.end()) {
    unconditioned = &it->second;
  }
  // Visit marks by action index: a pass visits each action once, in the
  // order it was first listed.
  std::vector<std::size_t> mark(actions.size(), 0);
  std::size_t pass = 0;
  std::vector<std::size_t> visit;
  CostMap new_costs;
  while (!frontier.empty()) {
    ++pass;
    visit.clear();
    auto add = [&](const std::vector<std::size_t>& listed) {
      for (std::size_t i : listed) {
        if (mark[i] == pass) continue;
        mark[i] = pass;
        visit.push_back(i);
      }
    };
    if (unconditioned != nullptr) add(*unconditioned);
    for (Node* p : frontier) {
      if (auto it = actions_by_predicate.find(p); it != actions_by_predicate.end()) add(it->second);
    }
    frontier.clear();
    new_costs.clear();
    for (std::size_t i : visit) {
      ClassicalAction& a = actions[i];
      auto [disjunct, c] = cost(costs, a.dnf_condition());
      if (c == -1) continue;
      double n = a.cost() + c;
      for (Node* p : a.predicates_added(false)) {
        auto known = new_costs.find(p);
        if (known != new_costs.end()) {
          if (!(known->second > n)) continue;
          known->second = n;
        } else {
          auto old = costs.find(p);
          if (old != costs.end() && !(old->second > n)) continue;
          new_costs.emplace(p, n);
        }
        supporters[p] = {&a, disjunct};
        frontier.push_back(p);
      }
    }
    for (const auto& [p, c] : new_costs) costs[p] = c;
  }
  auto [index, value] = cost(costs, goal_dnf);
  best_goal_disjunct = index;
  return value;
}

double HFF::operator()(const SearchState& state) {
  double h = additive(state);
  if (h == 0 || h == -1) return h;
  std::vector<Node*> stack(goal_dnf[best_goal_disjunct].begin(),
                           goal_dnf[best_goal_disjunct].end());
  std::unordered_set<Node*> expanded;
  std::unordered_set<const ClassicalAction*> plan;
  double total = 0;
  while (!stack.empty()) {
    Node* p = stack.back();
    stack.pop_back();
    // A predicate shared by several disjuncts is expanded once.
    if (!expanded.insert(p).second) continue;
    auto it = supporters.find(p);
    if (it == supporters.end()) continue;  // held in the state, or complex
    auto [a, disjunct] = it->second;
    if (plan.insert(a).second) total += a->cost();
    const auto& condition = a->dnf_condition();
    if (disjunct < condition.size())
      stack.insert(stack.end(), condition[disjunct].begin(), condition[disjunct].end());
  }
  return total;
}

}  // namespace ruvex
