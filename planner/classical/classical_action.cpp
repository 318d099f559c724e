#include "planner/classical/classical_action.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/duration_bounds.hpp"
#include "planner/compilers/to_nnf.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/semantics/type_checker.hpp"
#include "planner/model/action.hpp"
#include "planner/model/domain.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"

namespace ruvex {

namespace {

// Appends the atomic parts of a condition, breadth first through every
// conjunction and disjunction: and(a, or(b, c), d) gives a, d, b, c.
void flatten_condition(model::ExpressionFactory& f, Node* condition, std::vector<Node*>& out) {
  auto nested = [&f](Node* v) { return f.is_and(v) || f.is_or(v); };
  if (!nested(condition)) {
    out.push_back(condition);
    return;
  }
  // A conjunction of literals, the usual condition, is its own operands.
  if (std::none_of(condition->begin(), condition->end(), nested)) {
    out.insert(out.end(), condition->begin(), condition->end());
    return;
  }
  // A queue read from `head` on: nothing is ever taken off its front.
  std::vector<Node*> queue{condition};
  for (std::size_t head = 0; head < queue.size();) {
    Node* v = queue[head++];
    if (!nested(v)) {
      out.push_back(v);
      continue;
    }
    for (Node* operand : *v) {
      if (nested(operand)) {
        queue.push_back(operand);
      } else {
        out.push_back(operand);
      }
    }
  }
}

// Whether `e` mentions the duration, as CheckContainsWalker tells it
// (the arguments of an unresolved symbol are not searched), for the small
// trees action expressions are: nullopt when more than a handful of nodes
// would have to be visited, and the memoising walker must answer.
std::optional<bool> mentions_duration_directly(Node* e) {
  constexpr std::size_t kMost = 24;
  std::array<Node*, kMost> stack;
  std::size_t size = 0, visited = 0;
  stack[size++] = e;
  while (size > 0) {
    Node* n = stack[--size];
    if (++visited > kMost) return std::nullopt;
    const model::ExpressionKind kind = model::kind_of(n);
    if (kind == model::ExpressionKind::DURATION_ANCHOR) return true;
    if (kind == model::ExpressionKind::UNRESOLVED_SYMBOL) continue;
    if (size + n->num_children > kMost) return std::nullopt;
    for (Node* c : *n) stack[size++] = c;
  }
  return false;
}

}  // namespace

struct ClassicalActionWalkers::Walkers {
  explicit Walkers(Environment& env)
      : nnf(env), dnf(env), mentions_duration(env, model::ExpressionKind::DURATION_ANCHOR) {}
  model::ToNNF nnf;
  model::ToDNF dnf;
  model::CheckContainsWalker mentions_duration;
  // An action's lists are gathered here and then copied at their size.
  std::vector<Node*> conditions, predicates;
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
                                 ClassicalActionWalkers& walkers) {
  if (action->has_parameters())
    throw InternalError("The ftp-based planner assumes a grounded model");
  auto body = std::make_shared<Body>();
  body->problem = std::move(problem);
  body->action = std::move(action);
  const model::ActionImpl& source = *body->action;
  Environment& env = source.environment();
  auto& f = env.expression_factory;
  const model::ToNNF& nnf = walkers.walkers->nnf;
  const model::ToDNF& dnf = walkers.walkers->dnf;
  const model::CheckContainsWalker& mentions_duration = walkers.walkers->mentions_duration;
  std::unordered_set<const model::FluentImpl*> assigned_fluents;
  const bool has_simulated = !source.simulated_effects().empty();
  EffectMap& effects = body->effects;
  std::vector<Node*>& conditions = walkers.walkers->conditions;
  std::vector<Node*>& predicates = walkers.walkers->predicates;
  conditions.clear();
  predicates.clear();

  // A window of an action that lasts 0 and is open at an end holds no
  // instant, so it asks nothing.
  const bool instant = lasts_zero(env, source);
  for (Node* x : source.get_expressions()) {
    if (instant && f.is_temporal_expression(x) && !f.is_assign(x->children[1]) &&
        empty_at_zero(f, x->children[0]))
      continue;
    const std::optional<bool> direct = mentions_duration_directly(x);
    if (direct ? *direct : mentions_duration(x)) {
      if (f.is_temporal_expression(x)) {
        throw InternalError("Duration anchor cannot be used in temporal expression: ")
            << print_expression(x);
      }
      continue;  // constraints on the duration are not classical
    }
    if (auto effect = get_effect(f, x, nullptr)) {
      // Only simulated effects are checked against the assigned fluents.
      if (has_simulated) assigned_fluents.insert(effect->fluent.get());
      // The assigned reference as written: nodes are unique, so the effect's
      // fluent and arguments would build this very node again.
      Node* target = (f.is_temporal_expression(x) ? x->children[1] : x)->children[0];
      auto [slot, inserted] = effects.try_emplace(target, effect);
      if (inserted) continue;
      Node* stored_time = slot->second->timing;
      Node* new_time = effect->timing;
      if (stored_time == new_time) {
        throw InternalError(
            "Found two contradicting effects of the same action at the same time: in action ")
            << source.name();
      }
      if (f.is_start_anchor(stored_time) && f.is_end_anchor(new_time)) {
        slot->second = effect;
      } else if (!(f.is_end_anchor(stored_time) && f.is_start_anchor(new_time))) {
        throw InternalError(
            "Actions with complex self-interfering effects are not supported: in action ")
            << source.name() << " effect " << print_expression(x);
      }
      continue;
    }
    Node* c = x;
    if (f.is_temporal_expression(x)) {
      c = x->children[1];
    } else if (f.is_assign(x) || (x->num_children > 0 && f.is_duration_anchor(x->children[0]))) {
      continue;
    }
    conditions.push_back(c);
    flatten_condition(f, c, predicates);
  }

  for (const auto& simulated : source.simulated_effects()) {
    for (Node* r : simulated->fluents()) {
      if (assigned_fluents.count(f.get_fluent_from_reference(r).get()) != 0) {
        throw InternalError(
            "Actions with multiple normal and simulated effects on the same fluent are not "
            "supported in the ruzidoz algorithm: in action ")
            << source.name();
      }
    }
  }

  body->conditions.assign(conditions.begin(), conditions.end());
  body->predicates_conditions.assign(predicates.begin(), predicates.end());
  if (conditions.empty()) {
    body->condition = f.make_boolean_constant(true);
  } else {
    body->condition = conditions.size() == 1 ? conditions.front() : f.make_and(conditions);
    body->dnf_condition = dnf.convert(nnf(body->condition));
  }
  body_ = std::move(body);
}

const std::vector<std::shared_ptr<model::SimulatedEffectImpl>>& ClassicalAction::simulated_effects()
    const {
  return body_->action->simulated_effects();
}

NodeSet& ClassicalAction::predicates_added(bool all_types) {
  if (!added_.empty()) return added_;
  const Body& body = *body_;
  Environment& env = body.action->environment();
  auto& f = env.expression_factory;
  const auto& instances = body.problem->get_instances();
  // Most effects write constants of fixed arguments: no type is asked for.
  std::optional<model::ExpressionTypeChecker> type_checker;
  auto type_of = [&](Node* e) {
    if (!type_checker) type_checker.emplace(env);
    return (*type_checker)(e);
  };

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
  // What a reference written with `value` adds, over every argument
  // combination it stands for.
  auto add_reference = [&](Node* reference, Node* value) {
    auto fluent = f.get_fluent_from_reference(reference);
    const auto fluent_type_held = fluent->type();
    const model::TypeBase& fluent_type = *fluent_type_held;
    // Every argument a constant or an instance (a ground action's effects):
    // the one combination is the reference itself (nodes are unique).
    bool fixed = true;
    for (Node* a : *reference) fixed = fixed && (f.is_constant(a) || f.is_instance_reference(a));
    if (fixed) {
      add_written(reference, fluent_type, value);
      return;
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
  };

  for (const auto& [target, effect] : body.effects) add_reference(target, effect->value);
  for (const auto& simulated : body.action->simulated_effects()) {
    for (Node* r : simulated->fluents()) add_reference(r, r);  // any value
  }
  return added_;
}

GroundBody ground_body(const ClassicalAction& action) {
  GroundBody body;
  body.conditions = &action.conditions();
  body.effects.reserve(action.effects().size());
  for (const auto& [reference, effect] : action.effects())
    body.effects.emplace_back(reference, effect->value);
  body.simulated = !action.simulated_effects().empty();
  for (const auto& simulated : action.simulated_effects())
    for (Node* r : simulated->fluents()) body.simulated_targets.push_back(r);
  return body;
}

}  // namespace ruvex
