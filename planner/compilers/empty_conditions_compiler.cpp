/*
 * Splits durative actions so that the set of non-empty conditions stays the same over each new
 * action's duration range. do_computation sorts an action's statements into kept ones, duration
 * constraints and conditions keyed by a threshold, then walks the thresholds upwards and builds an
 * action for each feasible range. Meanwhile it fills back_ (new action to input action) and
 * variants_ (input action to new actions with their guards). The mapping methods only read these
 * tables, so do_computation has to run before them. When nothing needs changing, the input actions
 * are passed on and both tables map them to themselves.
 */
#include "planner/compilers/empty_conditions_compiler.hpp"

#include <map>
#include <optional>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/duration_bounds.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/problem_parts.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace ruvex {

Node* update_duration_expression(model::ExpressionFactory& f, const Bound<rational>& lower,
                                 const Bound<rational>& upper) {
  Node* d = f.make_duration_anchor();
  Node* low = f.make_rational_constant(lower.value);
  std::vector<Node*> parts;
  // Both bounds must include the value, because a range at one point with an open side is empty.
  if (lower.value == upper.value && !lower.strict && !upper.strict) return f.make_equals(d, low);
  parts.push_back(lower.strict ? f.make_gt(d, low) : f.make_ge(d, low));
  // An upper value of -1 means no bound and adds no conjunct; the point 0 has already returned as
  // an equality. A strict lower 3 with a non-strict upper 7 gives duration > 3 and duration <= 7.
  if (upper.value > rational(0)) {
    Node* high = f.make_rational_constant(upper.value);
    parts.push_back(upper.strict ? f.make_lt(d, high) : f.make_le(d, high));
  }
  return f.make_and(parts);
}

namespace model {

namespace {

const char* const kEccUnknownAction = "Found an action that is unknown to the transformer!";

// c for start + c, and for start itself when `bare` is set (a lower bound
// reads start as start + 0); nothing for other forms. Offsets written in
// steps (start + 2 - 1) are folded first.
std::optional<rational> ecc_from_start(ExpressionFactory& f, Node* bound, bool bare) {
  if (f.is_start_anchor(bound)) return bare ? std::optional<rational>(rational(0)) : std::nullopt;
  // A plain number has no anchor and yields nothing, so an interval with such a bound ends in the
  // error for unsupported forms.
  auto at = anchored_timing(f, bound);
  if (at && at->first) return at->second;
  return std::nullopt;
}

// c for end - c, and for end itself when `bare` is set (an upper bound
// reads end as end - 0); nothing for other forms.
std::optional<rational> ecc_from_end(ExpressionFactory& f, Node* bound, bool bare) {
  if (f.is_end_anchor(bound)) return bare ? std::optional<rational>(rational(0)) : std::nullopt;
  auto at = anchored_timing(f, bound);
  if (at && !at->first) return at->second;
  return std::nullopt;
}

}  // namespace

EmptyConditionsCompiler::EmptyConditionsCompiler(std::shared_ptr<ProblemInstanceImpl> input)
    : BasicTransformer(std::move(input)) {}

EmptyConditionsCompiler::~EmptyConditionsCompiler() = default;

const std::string& EmptyConditionsCompiler::get_action_fresh_name(
    const std::shared_ptr<ActionImpl>& action) {
  // The counter is shared by all actions and rises only on a clash. The set is needed because
  // different pairs can spell one name: "a1" with 0 and "a" with 10 both give "a10". The returned
  // reference stays valid as the set grows, since its elements do not move.
  for (;; ++counter_) {
    auto [it, fresh] = used_names_.insert(action->name() + std::to_string(counter_));
    if (fresh) return *it;
  }
}

void EmptyConditionsCompiler::do_computation() {
  Environment& env = problem->environment();
  ModelFactory& mf = *env.model_factory;
  ExpressionFactory& f = env.expression_factory;

  if (!problem->is_flat())
    throw InternalError("This phase can be only applied to flattened models!");
  ProblemParts parts = ProblemParts::of(*problem);
  std::shared_ptr<MinimizeActionCost> cost;
  for (const auto& metric : problem->get_metrics()) {
    if (metric->kind() != MINIMIZE_ACTION_COST) continue;
    // Costs are keyed by action object and must be rebuilt for the variants; a single map is
    // built, so a second such metric is refused.
    if (cost) throw InternalError("Multiple MINIMIZE_ACTION_COST metric");
    cost = std::static_pointer_cast<MinimizeActionCost>(metric);
  }
  parts.rewrite_metrics({}, nullptr);

  ExpressionSimplifier simplify(env);
  CheckContainsWalker has_duration(env, ExpressionKind::DURATION_ANCHOR);
  CheckContainsWalker has_or(env, ExpressionKind::OR);
  MinimizeActionCost::CostMap costs;
  std::vector<std::shared_ptr<ActionImpl>> actions;
  // Set once some action's result differs from its input; if it stays false, all the copies made
  // below are discarded.
  bool rewrite = false;
  Node* duration = f.make_duration_anchor();

  for (const auto& named_action : problem->get_actions()) {
    // A plain reference: the lambdas below capture it, and clang 14 cannot
    // capture a structured binding.
    const auto& action = named_action.second;
    auto& variants = variants_[action];
    std::vector<Node*> kept;
    std::vector<Node*> constraints;
    // Keyed by c1 + c2. The walk below depends on the ascending order to form consecutive ranges,
    // and conditions with equal thresholds share an entry.
    std::map<rational, std::vector<Node*>> thresholds;
    for (Node* original : action->get_expressions()) {
      Node* e = simplify(original);
      if (f.is_temporal_expression(e)) {
        Node* interval = e->children[0];
        // A point interval is one instant and cannot be empty, and an assignment is an effect, not
        // a condition to drop. Both go into every variant.
        if (f.is_point_interval(interval) || f.is_assign(e->children[1])) {
          kept.push_back(e);
          continue;
        }
        // The contains compiler turns those of ground actions into events;
        // one left here belongs to an action that kept parameters.
        if (f.is_contains(interval))
          throw InternalError("A contains condition is planned only in an action without "
                              "parameters: in action ")
              << action->name() << ": " << print_expression(e);
        // One open end is enough: with equal bounds, only the fully closed interval still holds an
        // instant.
        const bool open_end = !f.is_closed_interval(interval);
        Node* lower = interval->children[0];
        Node* upper = interval->children[1];
        auto l_start = ecc_from_start(f, lower, true);
        auto u_start = ecc_from_start(f, upper, false);
        auto l_end = ecc_from_end(f, lower, false);
        auto u_end = ecc_from_end(f, upper, true);
        if (l_start && u_start) {
          // Both ends move together, so the duration plays no part: [start + 2, start + 2] is
          // kept, while (start + 2, start + 2] is dropped.
          if (open_end ? *u_start > *l_start : *u_start >= *l_start)
            kept.push_back(e);
          else
            rewrite = true;
        } else if (l_start && u_end) {
          // The window's length is the duration minus this sum. For [start + 2, end - 3] the key
          // is 5: at duration 5 both ends meet, and below it the window is empty.
          thresholds[*l_start + *u_end].push_back(e);
        } else if (l_end && u_end) {
          // Offsets count back from the end, so the larger one is the earlier: [end - 5, end - 2]
          // is kept and [end - 2, end - 5] dropped.
          if (open_end ? *l_end > *u_end : *l_end >= *u_end)
            kept.push_back(e);
          else
            rewrite = true;
        } else {
          throw InternalError("Durative conditions must have the form: ")
              << "[start + c1, start + c2], [start + c1, end - c2] or "
              << "[end - c1, end - c2] with c1>=0 and c2>=0";
        }
      } else if (!has_duration(e)) {
        kept.push_back(e);
      } else {
        // The splitting works on one lower and one upper bound, which cannot express a choice
        // between ranges.
        if (has_or(e)) throw InternalError("Duration disjunctions not supported!");
        // The constraints become part of the guards, which map_forward evaluates to true or false,
        // so an assignment is turned into an equality.
        constraints.push_back(f.is_assign(e) ? f.make_equals(e->children[0], e->children[1]) : e);
      }
    }

    // An action written without a duration lasts 0, as every planner reads
    // it: its variants are split on that duration, not on any.
    if (has_no_duration(env, *action))
      constraints.push_back(f.make_equals(duration, f.make_rational_constant(rational(0))));
    // A condition from the start to the end asks nothing of an action that
    // lasts 0, so it is split on the duration's bounds, which a duration
    // read from a fluent some action changes does not have.
    if (!thresholds.empty()) {
      CheckContainsWalker reads_fluent(env, ExpressionKind::FLUENT_REFERENCE);
      // This matters only with thresholds. Without them the constraints are copied as written, and
      // a duration read from a fluent passes through.
      for (Node* c : constraints) {
        if (!reads_fluent(c)) continue;
        throw InvalidParameterError("The duration of action ")
            << action->name() << " is read from a fluent that actions change ("
            << print_expression(c)
            << "), and its condition over the whole action needs the duration's bounds: give "
               "it a duration by numbers or by values no action changes";
      }
    }
    // Conditions whose threshold the walk has passed, hence non-empty over the current range.
    // make_variant captures this by reference, so each range must be built before its threshold's
    // conditions are appended.
    std::vector<Node*> active;
    // Makes the variant for the guard when its range is not empty.
    auto make_variant = [&](Node* guard, const std::vector<Node*>& extra, bool last,
                            bool bounded) -> bool {
      // Each variant gets parameters of its own, and the substitution redirects every copied
      // expression, guard and cost to them.
      ModelFactory::ParameterList parameters;
      ExpressionSubstituter::Substitution map;
      for (const auto& p : action->parameters()) {
        parameters.push_back(std::make_shared<ParameterImpl>(p->name(), p->type()));
        map[f.make_parameter_reference(p)] = f.make_parameter_reference(parameters.back());
      }
      ExpressionSubstituter sub(env, map, {}, false);
      std::vector<Node*> expressions;
      for (Node* x : kept) expressions.push_back(sub(x));
      if (!bounded) {
        // The constraints are kept one by one here; a bounded variant replaces them with a single
        // folded constraint instead.
        for (Node* x : constraints) expressions.push_back(sub(x));
      } else {
        for (Node* x : active) expressions.push_back(sub(x));
        for (Node* x : extra) expressions.push_back(sub(x));
      }
      // The substituted guard is stored with the variant, so it speaks of the variant's
      // parameters.
      Node* substituted = sub(guard);
      if (bounded) {
        Bound<rational> low{rational(0), false};
        Bound<rational> high{rational(-1), false};
        // The guard already contains the action's constraints, so the result is their intersection
        // with the range. With 2 <= duration <= 10 and the guard duration < 5, it is [2, 5).
        update_duration_bound(f, substituted, low, high);
        // A point range is not empty only when it includes its value.
        const bool feasible = low.value < high.value ||
                              (low.value == high.value && !low.strict && !high.strict) ||
                              (last && high.value == rational(-1));
        // Leaves before a name is taken or a table is touched, so an infeasible range leaves no
        // trace. The unbounded last range needed its own test because its upper value of -1 lies
        // below any lower bound.
        if (!feasible) return false;
        expressions.push_back(update_duration_expression(f, low, high));
      }
      auto variant = mf.make_action(get_action_fresh_name(action), {}, action->is_process(),
                                    parameters, expressions, action->simulated_effects());
      actions.push_back(variant);
      // The two tables must agree: each variant recorded here is also listed under its input
      // action, or plans would map in one direction only.
      back_[variant] = action;
      variants.emplace_back(variant, substituted);
      if (cost) {
        auto it = cost->costs().find(action);
        if (it == cost->costs().end())
          throw InternalError("The following action does not have a cost: ") << action->name();
        // The cost may mention the action's parameters, so it is rewritten like the other
        // expressions.
        costs.emplace(variant, sub(it->second));
      }
      return true;
    };

    Node* d = f.make_and(constraints);
    Node* previous = nullptr;
    auto guard_with = [&](Node* bound) {
      // previous is the lower edge left by the last threshold; before the first threshold there is
      // none.
      return previous == nullptr ? f.make_and(d, bound) : f.make_and({d, previous, bound});
    };
    for (const auto& [k, conditions] : thresholds) {
      std::vector<Node*> closed;
      std::vector<Node*> open;
      for (Node* c : conditions)
        (f.is_closed_interval(c->children[0]) ? closed : open).push_back(c);
      Node* kc = f.make_rational_constant(k);
      bool made = false;
      if (closed.empty()) {
        // An open window is still empty at a duration of exactly k, so k belongs to the lower
        // range and the next one starts above it.
        made = make_variant(guard_with(f.make_le(duration, kc)), {}, false, true);
        active.insert(active.end(), open.begin(), open.end());
        previous = f.make_gt(duration, kc);
      } else if (open.empty()) {
        // A closed window holds one instant at k, so k belongs to the upper range. For [start + 2,
        // end - 3] and durations from 1 to 10, this builds [1, 5) without the condition, and [5,
        // 10] follows with it.
        made = make_variant(guard_with(f.make_lt(duration, kc)), {}, false, true);
        active.insert(active.end(), closed.begin(), closed.end());
        previous = f.make_ge(duration, kc);
      } else {
        made = make_variant(guard_with(f.make_lt(duration, kc)), {}, false, true);
        // At exactly k the closed windows hold an instant and the open ones do not, so k gets a
        // variant of its own. The call stands left of the || so that it runs even when made is
        // already true. The lower edge can be left out, as k lies above every earlier threshold.
        made =
            make_variant(f.make_and(d, f.make_equals(duration, kc)), closed, false, true) || made;
        active.insert(active.end(), closed.begin(), closed.end());
        active.insert(active.end(), open.begin(), open.end());
        previous = f.make_gt(duration, kc);
      }
      // A variant below a threshold lacks that threshold's conditions, so it differs from the
      // input even if it turns out to be the only one.
      if (made) rewrite = true;
    }
    if (thresholds.empty())
      make_variant(f.make_boolean_constant(true), {}, true, false);
    else
      make_variant(f.make_and(d, previous), {}, true, true);
    if (variants.size() > 1) rewrite = true;
  }

  // The tables still point at the discarded copies, so they are cleared and refilled with the
  // input actions, which keep their names.
  if (!rewrite) {
    back_.clear();
    variants_.clear();
    actions.clear();
    costs.clear();
    for (const auto& [name, action] : problem->get_actions()) {
      actions.push_back(action);
      keep_action(action);
      if (cost) {
        auto it = cost->costs().find(action);
        if (it == cost->costs().end())
          throw InternalError("The following action does not have a cost: ") << action->name();
        costs.emplace(action, it->second);
      }
    }
  }
  parts.actions = std::move(actions);
  if (cost) parts.add_cost_metric(std::move(costs));
  new_problem = mf.make_problem_instance(parts);
}

// Filling both tables lets the mapping methods treat an unchanged problem like a split one.
void EmptyConditionsCompiler::keep_action(const std::shared_ptr<ActionImpl>& action) {
  back_[action] = action;
  variants_[action] = {
      {action, problem->environment().expression_factory.make_boolean_constant(true)}};
}

std::shared_ptr<Plan> EmptyConditionsCompiler::map_back(const std::shared_ptr<Plan>& plan) const {
  return map_plan(
      plan,
      [&](const StepData& in, bool) {
        StepData out = in;
        // Only the action is exchanged. A variant has the same parameters in the same order, so
        // the rest of the step stays valid.
        out.action = mapped_action(back_, in.action, kEccUnknownAction);
        return out;
      },
      "Unknown plan kind to be converted by the transformer");
}

ActionInstance EmptyConditionsCompiler::map_back(std::shared_ptr<InstanceImpl> instance,
                                                 std::shared_ptr<ActionImpl> action,
                                                 std::vector<Node*> arguments) const {
  return {std::move(instance), mapped_action(back_, action, kEccUnknownAction),
          std::move(arguments)};
}

std::vector<MappedActionInstance> EmptyConditionsCompiler::map_forward(
    std::shared_ptr<InstanceImpl> instance, std::shared_ptr<ActionImpl> action,
    std::vector<Node*> arguments) const {
  auto it = variants_.find(action);
  if (it == variants_.end()) throw InternalError(kEccUnknownAction);
  std::vector<MappedActionInstance> result;
  // No duration is known here, so every variant is returned with its guard and the choice is left
  // to the caller. The list is empty if no range of the action was feasible.
  for (const auto& [variant, guard] : it->second)
    result.emplace_back(instance, variant, arguments, guard);
  return result;
}

std::shared_ptr<TimeTriggeredPlan> EmptyConditionsCompiler::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan) const {
  if (!plan) throw InternalError("Unknown plan kind to be converted by the transformer");
  Environment& env = plan->environment();
  ExpressionFactory& f = env.expression_factory;
  ExpressionSimplifier simplify(env);
  auto result = std::make_shared<TimeTriggeredPlan>(env);
  for (const auto& [time, steps] : plan->get_steps()) {
    for (const auto& step : steps) {
      auto it = variants_.find(step->action);
      if (it == variants_.end()) throw InternalError(kEccUnknownAction);
      // Putting the step's duration into the guard lets it simplify to a truth value: with 5,
      // duration < 5 becomes false and duration >= 5 true.
      ExpressionSubstituter fix(
          env, {{f.make_duration_anchor(), f.make_rational_constant(step->duration)}}, {}, false);
      bool placed = false;
      for (const auto& [variant, guard] : it->second) {
        Node* holds = simplify(fix(guard));
        // A guard that does not reduce to a constant counts as not holding.
        if (!f.is_boolean_constant(holds) || !f.get_boolean_constant(holds)) continue;
        result->add_step(std::make_shared<TimeTriggeredStep>(time, variant, step->parameters,
                                                             step->duration, nullptr, nullptr));
        placed = true;
        // The ranges of one action do not overlap, so no later variant could match. A duration
        // that breaks the action's constraints matches none of the split variants and ends in the
        // error below.
        break;
      }
      // Dropping the step would hand the planner or the validator another plan.
      if (!placed)
        throw InternalError("No variant of ")
            << step->action->name() << " accepts the duration " << step->duration;
    }
  }
  return result;
}

}  // namespace model
}  // namespace ruvex
