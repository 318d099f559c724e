#include "planner/transformations/plan_mapping.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/bounder.hpp"
#include "planner/transformations/flattener.hpp"
#include "planner/transformations/grounder.hpp"

namespace ruvex::model {

namespace {

StepData step_data(const POTStep& step) {
  return {step.action,       step.parameters,     step.duration,
          step.has_duration, step.post_condition, step.instance};
}

StepData step_data(const TimeTriggeredStep& step) {
  return {step.action,       step.parameters,     step.duration,
          step.has_duration, step.post_condition, step.instance};
}

std::shared_ptr<POTPlan> map_pot(const POTPlan& plan, const StepRule& rule) {
  auto result = std::make_shared<POTPlan>(plan.environment());
  std::unordered_map<POTPlan::StepPtr, POTPlan::StepPtr> images;
  for (const auto& step : plan.get_steps()) {
    StepData out = rule(step_data(*step), false);
    const std::uint64_t id = result->size() + 1;
    auto fresh = out.has_duration
                     ? std::make_shared<POTStep>(id, step->delay, out.action, out.arguments,
                                                 out.duration, out.post_condition, out.instance)
                     : std::make_shared<POTStep>(id, step->delay, out.action, out.arguments,
                                                 out.post_condition, out.instance);
    result->add_step(fresh);
    images[step] = fresh;
  }
  for (const auto& step : plan.get_steps()) {
    const auto& successor = images.at(step);
    for (const auto& predecessor : plan.get_predecessors(step)) {
      auto it = images.find(predecessor);
      if (it != images.end()) result->add_precedence(it->second, successor);
    }
  }
  return result;
}

}  // namespace

std::shared_ptr<TimeTriggeredPlan> map_time_triggered(const TimeTriggeredPlan& plan,
                                                      const StepRule& rule) {
  auto result = std::make_shared<TimeTriggeredPlan>(plan.environment());
  for (const auto& [time, steps] : plan.get_steps()) {
    for (const auto& step : steps) {
      StepData out = rule(step_data(*step), true);
      result->add_step(out.has_duration
                           ? std::make_shared<TimeTriggeredStep>(time, out.action, out.arguments,
                                                                 out.duration, out.post_condition,
                                                                 out.instance)
                           : std::make_shared<TimeTriggeredStep>(time, out.action, out.arguments,
                                                                 out.post_condition, out.instance));
    }
  }
  return result;
}

std::shared_ptr<Plan> map_plan(const std::shared_ptr<Plan>& plan, const StepRule& rule,
                               const char* unknown_kind) {
  if (auto pot = std::dynamic_pointer_cast<POTPlan>(plan)) return map_pot(*pot, rule);
  if (auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan))
    return map_time_triggered(*tt, rule);
  throw InternalError(unknown_kind);
}

const std::shared_ptr<ActionImpl>& mapped_action(const ActionMap& map,
                                                 const std::shared_ptr<ActionImpl>& action,
                                                 const char* unknown_action) {
  auto it = map.find(action);
  if (it == map.end()) throw InternalError(unknown_action);
  return it->second;
}

std::shared_ptr<TimeTriggeredPlan> map_time_triggered_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan, const ActionMap& forward,
    const char* unknown_action) {
  return map_time_triggered(*plan, [&](const StepData& in, bool) {
    StepData out;
    out.action = mapped_action(forward, in.action, unknown_action);
    out.arguments = in.arguments;
    out.duration = in.duration;
    out.has_duration = in.has_duration;
    return out;
  });
}

// ---------------------------------------------------------------------------
// Grounder

namespace {

// A search reads its plan back with each step's state as its post-condition:
// one conjunction of an equality per fluent, and successive steps differ in
// a few conjuncts. The substituter alone walks every conjunct of every step
// again (a stack round trip, two memo lookups and a dispatch each), so
// reading a plan back cost about as much as the search that found it. This
// restorer keeps the previous step's conjuncts and their restored forms and
// walks only the conjuncts that are not the very same node at the same
// place. It answers exactly as the substituter: the substituter rebuilds a
// conjunction from its restored conjuncts (it has no rule of its own for
// conjunctions), the memo never changes an entry once made, and conjuncts
// are walked from the last to the first, as the walker finishes a node's
// children, so new nodes are made in the same order.
//
// Most conjuncts come back as themselves (the grounder only replaces the
// ground references it made, and none when it kept the fluents lifted), and
// walking them only to find that cost more than the rest of the read-back.
// A conjunct of a few levels whose every node the substituter rebuilds from
// its parts as that very node and the table does not replace is taken as it
// is: equalities, negations, conjunctions and disjunctions, fluent and
// constant references (the grounder renames no heads), constants, instance
// and parameter references. A conjunction whose conjuncts all stay is itself:
// the factory makes a conjunction of the same conjuncts as the same node.
// Anything else goes to the substituter as before.
class StepConditionRestorer {
 public:
  StepConditionRestorer(ExpressionSubstituter& restore, ExpressionFactory& ef,
                        const ExpressionSubstituter::Substitution& replaced)
      : restore_(restore), ef_(ef), replaced_(replaced) {}

  Node* operator()(Node* condition) {
    if (!ef_.is_and(condition) || restore_.is_memoized(condition)) return restore_(condition);
    Node* const previous = previous_;
    previous_ = nullptr;  // an error below leaves nothing to carry over
    const std::uint64_t n = condition->num_children;
    const std::uint64_t kept = previous != nullptr ? std::min(n, previous->num_children) : 0;
    for (std::uint64_t i = n; i < moved_.size(); ++i) moved_count_ -= moved_[i];
    restored_.resize(n);
    moved_.resize(n, 0);
    for (std::uint64_t i = n; i-- > 0;) {
      Node* conjunct = condition->children[i];
      if (i < kept && previous->children[i] == conjunct) continue;
      Node* restored = stays(conjunct, kDepth) ? conjunct : restore_(conjunct);
      restored_[i] = restored;
      const std::uint8_t moved = restored != conjunct ? 1 : 0;
      moved_count_ += moved;
      moved_count_ -= moved_[i];
      moved_[i] = moved;
    }
    restore_.do_memoize_value(condition, moved_count_ == 0 ? condition : ef_.make_and(restored_));
    previous_ = condition;
    return restore_.memoized_value(condition);
  }

 private:
  // The substituter's post-conditions are shallow: deeper ones are walked.
  static constexpr int kDepth = 4;

  // True when the substituter is known to give `e` back unchanged.
  bool stays(Node* e, int depth) const {
    if (!replaced_.empty() && replaced_.count(e) != 0) return false;
    std::uint64_t arity = 0;
    switch (kind_of(e)) {
      case ExpressionKind::TRUE_CONSTANT:
      case ExpressionKind::FALSE_CONSTANT:
      case ExpressionKind::RATIONAL_CONSTANT:
      case ExpressionKind::INTEGER_CONSTANT:
      case ExpressionKind::INSTANCE_REFERENCE:
      case ExpressionKind::PARAMETER_REFERENCE:
        return e->num_children == 0;
      case ExpressionKind::EQUALS: arity = 2; break;
      case ExpressionKind::NOT: arity = 1; break;
      case ExpressionKind::AND:
      case ExpressionKind::OR:
      case ExpressionKind::FLUENT_REFERENCE:
      case ExpressionKind::CONSTANT_REFERENCE: arity = e->num_children; break;
      default: return false;
    }
    if (e->num_children != arity || (arity != 0 && depth == 0)) return false;
    for (Node* c : *e)
      if (!stays(c, depth - 1)) return false;
    return true;
  }

  ExpressionSubstituter& restore_;
  ExpressionFactory& ef_;
  const ExpressionSubstituter::Substitution& replaced_;  // the substituter's table
  Node* previous_ = nullptr;    // the last conjunction restored here
  std::vector<Node*> restored_;  // its conjuncts, restored
  // Per place, whether its restored conjunct differs from the conjunct, and
  // how many do (none: the conjunction is restored as itself).
  std::vector<std::uint8_t> moved_;
  std::uint64_t moved_count_ = 0;
};

}  // namespace

std::shared_ptr<Plan> Grounder::map_back(const std::shared_ptr<Plan>& plan) const {
  ExpressionSubstituter restore(problem->environment(), lifted_fluent_references, {}, false);
  StepConditionRestorer restore_condition(restore, problem->environment().expression_factory,
                                          lifted_fluent_references);
  return map_plan(
      plan,
      [&](const StepData& in, bool) {
        const auto& entry = lifted(in.action, "Found an action that is unknown to the grounder!");
        StepData out = in;
        out.action = entry.first;
        out.arguments = merge_arguments(entry, in.arguments);
        out.post_condition = in.post_condition ? restore_condition(in.post_condition) : nullptr;
        out.instance = nullptr;
        return out;
      },
      "Unknown plan kind to be converted by grounder");
}

std::shared_ptr<TimeTriggeredPlan> Grounder::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan) const {
  if (!plan) throw InternalError("Unknown plan kind to be converted by grounder");
  return map_time_triggered(*plan, [&](const StepData& in, bool) {
    const auto& parameters = in.action->parameters();
    if (in.arguments.size() != parameters.size()) {
      throw InternalError("Wrong number of arguments for action ")
          << in.action->name() << " in grounder map forward";
    }
    GroundKey<ActionImpl> key{in.action, {}};
    StepData out = in;
    out.arguments.clear();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      (parameters[i]->type()->is_finite_domain() ? key.second : out.arguments)
          .push_back(in.arguments[i]);
    }
    auto it = ground_actions.find(key);
    if (it == ground_actions.end()) {
      throw InternalError("Found an action that is unknown to the grounder!");
    }
    out.action = it->second;
    out.post_condition = nullptr;
    out.instance = nullptr;
    return out;
  });
}

// ---------------------------------------------------------------------------
// Flattener

std::shared_ptr<Plan> Flattener::map_back(const std::shared_ptr<Plan>& plan) const {
  return map_plan(
      plan,
      [&](const StepData& in, bool) {
        StepData out = in;
        std::tie(out.instance, out.action, out.arguments) = action_back(in.action, in.arguments);
        out.post_condition = post_condition_back(in.post_condition);
        return out;
      },
      "Unknown plan kind to be converted by flattener");
}

std::shared_ptr<TimeTriggeredPlan> Flattener::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan) const {
  if (!plan) throw InternalError("Unknown plan kind to be converted by flattener");
  return map_time_triggered(*plan, [&](const StepData& in, bool) {
    auto mapped = map_forward(in.instance, in.action, in.arguments);
    StepData out = in;
    out.action = std::get<1>(mapped[0]);
    out.arguments = std::get<2>(mapped[0]);
    out.post_condition = nullptr;
    out.instance = nullptr;
    return out;
  });
}

// ---------------------------------------------------------------------------
// Bounder

std::shared_ptr<Plan> Bounder::map_back(const std::shared_ptr<Plan>& plan) const {
  return map_plan(
      plan,
      [&](const StepData& in, bool) {
        StepData out = in;
        out.action = source_action(in.action);
        out.post_condition = post_condition_back(in.post_condition);
        return out;
      },
      "Unknown plan kind to be converted by bounder");
}

}  // namespace ruvex::model
