#include "planner/classical/classical_action.hpp"

#include <optional>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "planner/capi/environment.hpp"
#include "planner/compilers/to_nnf.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_printer.hpp"
#include "planner/expressions/type_checker.hpp"
#include "planner/model/action.hpp"
#include "planner/model/domain.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"

namespace ruvex {

namespace {

// Appends the atomic parts of a condition, breadth first through every
// conjunction and disjunction: and(a, or(b, c), d) gives a, d, b, c.
void flatten_condition(model::ExpressionFactory& f, Node* condition, std::vector<Node*>& out) {
  // A queue read from `head` on: nothing is ever taken off its front.
  std::vector<Node*> queue{condition};
  for (std::size_t head = 0; head < queue.size();) {
    Node* v = queue[head++];
    if (!f.is_and(v) && !f.is_or(v)) {
      out.push_back(v);
      continue;
    }
    for (Node* operand : *v) {
      if (f.is_and(operand) || f.is_or(operand)) {
        queue.push_back(operand);
      } else {
        out.push_back(operand);
      }
    }
  }
}

}  // namespace

struct ClassicalActionWalkers::Walkers {
  explicit Walkers(Environment& env)
      : nnf(env), dnf(env), mentions_duration(env, model::ExpressionKind::DURATION_ANCHOR) {}
  model::ToNNF nnf;
  model::ToDNF dnf;
  model::CheckContainsWalker mentions_duration;
};

ClassicalActionWalkers::ClassicalActionWalkers(Environment& env)
    : walkers(std::make_unique<Walkers>(env)) {}

ClassicalActionWalkers::~ClassicalActionWalkers() = default;

ClassicalAction::ClassicalAction(std::shared_ptr<model::ProblemInstanceImpl> problem,
                                 std::shared_ptr<model::ActionImpl> action)
    : ClassicalAction(std::move(problem), action,
                      *std::make_unique<ClassicalActionWalkers>(action->environment())) {}

ClassicalAction::ClassicalAction(std::shared_ptr<model::ProblemInstanceImpl> problem,
                                 std::shared_ptr<model::ActionImpl> action,
                                 ClassicalActionWalkers& walkers)
    : problem_(std::move(problem)), action_(std::move(action)) {
  if (action_->has_parameters())
    throw InternalError("The ftp-based planner assumes a grounded model");
  Environment& env = action_->environment();
  auto& f = env.expression_factory;
  const model::ToNNF& nnf = walkers.walkers->nnf;
  const model::ToDNF& dnf = walkers.walkers->dnf;
  const model::CheckContainsWalker& mentions_duration = walkers.walkers->mentions_duration;
  std::unordered_set<const model::FluentImpl*> assigned_fluents;
  const bool has_simulated = !action_->simulated_effects().empty();

  for (Node* x : action_->get_expressions()) {
    if (mentions_duration(x)) {
      if (f.is_temporal_expression(x)) {
        throw InternalError("Duration anchor cannot be used in temporal expression: ")
            << print_expression(x);
      }
      continue;  // constraints on the duration are not classical
    }
    if (auto effect = get_effect(f, x, nullptr)) {
      // Only simulated effects are checked against the assigned fluents.
      if (has_simulated) assigned_fluents.insert(effect->fluent.get());
      Node* target = f.make_fluent_reference(effect->fluent, effect->arguments);
      auto [slot, inserted] = effects_.try_emplace(target, effect);
      if (inserted) continue;
      Node* stored_time = slot->second->timing;
      Node* new_time = effect->timing;
      if (stored_time == new_time) {
        throw InternalError(
            "Found two contradicting effects of the same action at the same time: in action ")
            << action_->name();
      }
      if (f.is_start_anchor(stored_time) && f.is_end_anchor(new_time)) {
        slot->second = effect;
      } else if (!(f.is_end_anchor(stored_time) && f.is_start_anchor(new_time))) {
        throw InternalError(
            "Actions with complex self-interfering effects are not supported: in action ")
            << action_->name() << " effect " << print_expression(x);
      }
      continue;
    }
    Node* c = x;
    if (f.is_temporal_expression(x)) {
      c = x->children[1];
    } else if (f.is_assign(x) || (x->num_children > 0 && f.is_duration_anchor(x->children[0]))) {
      continue;
    }
    conditions_.push_back(c);
    flatten_condition(f, c, predicates_conditions_);
  }

  for (const auto& simulated : action_->simulated_effects()) {
    for (Node* r : simulated->fluents()) {
      if (assigned_fluents.count(f.get_fluent_from_reference(r).get()) != 0) {
        throw InternalError(
            "Actions with multiple normal and simulated effects on the same fluent are not "
            "supported in the ruzidoz algorithm: in action ")
            << action_->name();
      }
    }
  }

  if (conditions_.empty()) {
    condition_ = f.make_boolean_constant(true);
  } else {
    condition_ = conditions_.size() == 1 ? conditions_.front() : f.make_and(conditions_);
    dnf_condition_ = dnf(nnf(condition_));
  }
}

const std::vector<std::shared_ptr<model::SimulatedEffectImpl>>& ClassicalAction::simulated_effects()
    const {
  return action_->simulated_effects();
}

NodeSet& ClassicalAction::predicates_added(bool all_types) {
  if (!added_.empty()) return added_;
  Environment& env = action_->environment();
  auto& f = env.expression_factory;
  const auto& instances = problem_->get_instances();
  // Most effects write constants of fixed arguments: no type is asked for.
  std::optional<model::ExpressionTypeChecker> type_checker;
  auto type_of = [&](Node* e) {
    if (!type_checker) type_checker.emplace(env);
    return (*type_checker)(e);
  };

  std::vector<std::pair<Node*, Node*>> pairs;
  for (const auto& [target, effect] : effects_) pairs.emplace_back(target, effect->value);
  for (const auto& simulated : action_->simulated_effects()) {
    for (Node* r : simulated->fluents()) pairs.emplace_back(r, r);  // any value
  }

  // What one ground reference `g` written with `value` adds.
  auto add_written = [&](Node* g, const model::TypeBase& fluent_type, Node* value) {
    if (fluent_type.is_boolean()) {
      bool constant = f.is_boolean_constant(value);
      if (!constant || f.get_boolean_constant(value)) added_.insert(g);
      if (!constant || !f.get_boolean_constant(value)) added_.insert(f.make_not(g));
      return;
    }
    if (!fluent_type.is_user_defined() && !all_types) return;
    if (f.is_constant(value) || f.is_instance_reference(value)) {
      added_.insert(f.make_equals(g, value));
      return;
    }
    auto value_type = type_of(value);
    if (!value_type->is_finite_domain()) {
      std::ostringstream type_text;
      type_text << value_type;
      throw InternalError(type_text.str())
          << " is not a finite domain type: heuristic value can not be computed!";
    }
    std::uint64_t size = model::domain_size(instances, value_type);
    for (std::uint64_t i = 0; i < size; ++i) {
      added_.insert(f.make_equals(g, model::domain_item(env.expression_factory, instances, value_type, i)));
    }
  };

  std::vector<std::uint64_t> counts;
  std::vector<std::shared_ptr<model::TypeBase>> types;
  std::vector<Node*> arguments;
  for (const auto& [reference, value] : pairs) {
    auto fluent = f.get_fluent_from_reference(reference);
    const auto fluent_type_held = fluent->type();
    const model::TypeBase& fluent_type = *fluent_type_held;
    // Every argument a constant or an instance (a ground action's effects):
    // the one combination is the reference itself (nodes are unique).
    bool fixed = true;
    for (Node* a : *reference) fixed = fixed && (f.is_constant(a) || f.is_instance_reference(a));
    if (fixed) {
      add_written(reference, fluent_type, value);
      continue;
    }
    // The argument combinations: constants and instances as written, other
    // arguments over every value of their type.
    counts.clear();
    types.clear();
    std::uint64_t combinations = 1;
    for (Node* a : *reference) {
      if (f.is_constant(a) || f.is_instance_reference(a)) {
        counts.push_back(1);
        types.push_back(nullptr);
      } else {
        auto type = type_of(a);
        counts.push_back(model::domain_size(instances, type));
        types.push_back(type);
      }
      combinations *= counts.back();
    }
    for (std::uint64_t k = 0; k < combinations; ++k) {
      arguments.clear();
      std::uint64_t rest = k;
      for (std::size_t i = 0; i < counts.size(); ++i) {
        if (types[i] == nullptr) {
          arguments.push_back(reference->children[i]);
        } else {
          arguments.push_back(model::domain_item(env.expression_factory, instances, types[i], rest % counts[i]));
          rest /= counts[i];
        }
      }
      add_written(f.make_fluent_reference(fluent, arguments), fluent_type, value);
    }
  }
  return added_;
}

GroundBody ground_body(const ClassicalAction& action) {
  GroundBody body;
  body.conditions = &action.conditions();
  for (const auto& [reference, effect] : action.effects())
    body.effects.emplace_back(reference, effect->value);
  body.simulated = !action.simulated_effects().empty();
  for (const auto& simulated : action.simulated_effects())
    for (Node* r : simulated->fluents()) body.simulated_targets.push_back(r);
  return body;
}

}  // namespace ruvex
