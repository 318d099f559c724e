/*
 * Cuts an action into variants where its duration decides the order of its time points. For each
 * action, do_computation gathers the offsets counted from the start, the time points tied to the
 * end and the duration constraints, then folds the constraints into one lower and one upper bound.
 * A sweep walks the duration up from the lower bound, stopping where an end point meets a start
 * point, and make_variant builds an action for each stop and each gap between stops. Untouched
 * actions go through keep. The inherited back_ and variants_ are filled along the way, and
 * new_problem is set last, from the collected actions and costs.
 */
#include "planner/compilers/partial_order_compiler.hpp"

#include <map>
#include <set>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/duration_bounds.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/model/action.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/problem_parts.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

namespace {

// Assignments of a fixed-duration variant: (time, fluent reference), ordered
// by time and then by node identifier.
struct PocRegisterLess {
  // Ties in time are broken by node id, so two entries are equal only when the same fluent
  // reference is assigned at the same time. That makes a failed emplace in make_variant the sign
  // of a clash.
  bool operator()(const std::pair<rational, Node*>& a, const std::pair<rational, Node*>& b) const {
    if (a.first != b.first) return a.first < b.first;
    return a.second->id < b.second->id;
  }
};

// Tells whether a duration interval holds at least one value. An upper value of -1 stands for no
// upper bound, and equal bounds count only if both are closed: [6, 6] passes, while (6, 6] and
// [16, 10] do not.
bool poc_nonempty(const Bound<rational>& lower, const Bound<rational>& upper) {
  return lower.value < upper.value || upper.value == rational(-1) ||
         (lower.value == upper.value && !lower.strict && !upper.strict);
}

}  // namespace

PartialOrderCompiler::PartialOrderCompiler(std::shared_ptr<ProblemInstanceImpl> input)
    : EmptyConditionsCompiler(std::move(input)) {}

PartialOrderCompiler::~PartialOrderCompiler() = default;

void PartialOrderCompiler::do_computation() {
  Environment& env = problem->environment();
  ModelFactory& mf = *env.model_factory;
  ExpressionFactory& f = env.expression_factory;

  if (!problem->is_flat())
    throw InternalError("This phase can be only applied to flattened models!");
  ProblemParts parts = ProblemParts::of(*problem);
  std::shared_ptr<MinimizeActionCost> cost = find_cost_metric(*problem);
  parts.rewrite_metrics({}, nullptr);

  ExpressionSimplifier simplify(env);
  CheckContainsWalker has_start(env, ExpressionKind::START_ANCHOR);
  CheckContainsWalker has_end(env, ExpressionKind::END_ANCHOR);
  CheckContainsWalker has_duration(env, ExpressionKind::DURATION_ANCHOR);
  Node* start = f.make_start_anchor();
  Node* end = f.make_end_anchor();
  Node* duration = f.make_duration_anchor();
  // Replaces the anchors in t through the map and folds the result to a number. The map must cover
  // each anchor that t contains, because the result is read as a rational or integer constant.
  auto value = [&](Node* t, const ExpressionSubstituter::Substitution& map) {
    Node* v = simplify(ExpressionSubstituter(env, map, {}, false)(t));
    if (f.is_rational_constant(v)) return f.get_rational_constant(v);
    return rational(f.get_integer_constant(v));
  };
  auto constant = [&](const rational& r) { return f.make_rational_constant(r); };
  // With both anchors at zero, a time point evaluates to its bare offset: start + 5 gives 5 and
  // end - 1 gives -1.
  const ExpressionSubstituter::Substitution offsets{{start, constant(rational(0))},
                                                    {end, constant(rational(0))}};

  MinimizeActionCost::CostMap costs;
  std::vector<std::shared_ptr<ActionImpl>> actions;
  // Reads through cost, so callers must first check that a cost metric exists. An action missing
  // from the metric stops the compilation instead of being given a default.
  auto cost_of = [&](const std::shared_ptr<ActionImpl>& action) {
    auto it = cost->costs().find(action);
    if (it == cost->costs().end())
      throw InternalError("The following action does not have a cost: ") << action->name();
    return it->second;
  };
  auto keep = [&](const std::shared_ptr<ActionImpl>& action) {
    actions.push_back(action);
    keep_action(action);
    if (cost) costs.emplace(action, cost_of(action));
  };

  for (const auto& named_action : problem->get_actions()) {
    // A plain reference: the lambdas below capture it, and clang 14 cannot
    // capture a structured binding.
    const auto& action = named_action.second;
    variants_[action] = {};
    // Keyed by offset, so points at the same distance from the start share one entry, and the
    // sweep can search for the nearest one in order.
    std::map<rational, Node*> starts;
    // Kept as expressions, not numbers, because their position relative to the start changes with
    // the duration and is evaluated again at each step of the sweep.
    std::vector<Node*> ends;
    std::vector<Node*> constraints;
    bool start_flag = false;
    bool end_flag = false;
    // Files a time point under the anchor it contains and raises the flag for a non-zero offset.
    // The result tells the point-interval case below that the expression is anchored and so is not
    // a duration constraint.
    auto classify = [&](Node* t, Node* e) {
      if (has_start(t)) {
        rational offset = value(t, offsets);
        starts[offset] = e;
        if (offset != rational(0)) start_flag = true;
        return true;
      }
      if (has_end(t)) {
        ends.push_back(t);
        if (value(t, offsets) != rational(0)) end_flag = true;
        return true;
      }
      return false;
    };
    for (Node* original : action->get_expressions()) {
      Node* e = simplify(original);
      if (f.is_temporal_expression(e)) {
        Node* interval = e->children[0];
        if (f.is_point_interval(interval)) {
          if (!classify(interval->children[0], e) && has_duration(e->children[1]))
            constraints.push_back(e->children[1]);
        } else {
          for (Node* bound : *interval) classify(bound, e);
        }
      } else if (has_duration(e)) {
        constraints.push_back(e);
      }
    }
    for (const auto& effect : action->simulated_effects()) {
      Node* point = effect->timing()->children[0];
      auto [from_start, c] = timing(f, point);
      if (c <= rational(0)) continue;
      if (from_start) {
        starts[c] = effect->timing();
        start_flag = true;
      } else {
        ends.push_back(point);
        end_flag = true;
      }
    }
    // With non-zero offsets on one side only, the action is not split. Both flags are needed
    // before the bounds are computed, so an action kept here may have a duration that reads a
    // fluent.
    if (!start_flag || !end_flag) {
      keep(action);
      continue;
    }

    // The variants are cut at the duration's bounds, known before the
    // search only where the duration reads no fluent.
    CheckContainsWalker reads_fluent(env, ExpressionKind::FLUENT_REFERENCE);
    for (Node* c : constraints)
      if (reads_fluent(c))
        throw InvalidParameterError("FTP cannot plan action ")
            << action->name()
            << ": it has time points both after its start and before its end, and a duration "
               "read from the state "
            << print_expression(c) << "; the SMT planner (ruvex_do_smt_planning) plans it";
    // The range starts as zero to unbounded, with -1 as the mark for no upper bound, and each
    // constraint then adjusts it. If the mark remains, the sweep condition fails at once and the
    // action is kept whole.
    Bound<rational> lower{rational(0), false};
    Bound<rational> upper{rational(-1), false};
    for (Node* c : constraints) update_duration_bound(f, c, lower, upper);
    // The sweep uses the upper value as its largest step. A zero here would leave d unchanged and
    // the loop would not end.
    if (upper.value == rational(0)) throw InternalError("Zero-duration action not allowed!");

    enum class Kind { fixed_at_lower, range, fixed };
    // Builds one variant over fresh parameters, or returns without a trace if two assignments
    // clash or the guard leaves no duration. Both tests come before the fresh name is requested
    // and before any table is touched.
    auto make_variant = [&](Kind kind, Node* guard, const rational& fixed_duration) {
      ModelFactory::ParameterList parameters;
      ExpressionSubstituter::Substitution map;
      for (const auto& p : action->parameters()) {
        parameters.push_back(std::make_shared<ParameterImpl>(p->name(), p->type()));
        map[f.make_parameter_reference(p)] = f.make_parameter_reference(parameters.back());
      }
      ExpressionSubstituter sub(env, map, {}, false);
      // Exact assignment times are known only when the duration is a single value. A range variant
      // has no such times, so it skips the clash test.
      const bool registered = kind != Kind::range;
      const ExpressionSubstituter::Substitution at_duration{{start, constant(rational(0))},
                                                            {end, constant(fixed_duration)}};
      std::set<std::pair<rational, Node*>, PocRegisterLess> assignments;
      std::vector<Node*> expressions;
      for (Node* e : action->get_expressions()) {
        // The old duration expressions are dropped here, since the variant receives its own below.
        if (has_duration(e)) continue;
        if (registered && f.is_temporal_expression(e) && f.is_assign(e->children[1])) {
          rational time = value(e->children[0]->children[0], at_duration);
          // The key uses the original, unrenamed reference, so it can be compared with the fluents
          // of the simulated effects registered below. With a duration of 6, assignments to one
          // fluent at end - 1 and start + 5 both land on 5, and the variant is abandoned.
          if (!assignments.emplace(time, e->children[1]->children[0]).second) return;
        }
        expressions.push_back(sub(e));
      }
      if (registered) {
        for (const auto& effect : action->simulated_effects()) {
          rational time = value(effect->timing()->children[0], at_duration);
          for (Node* fluent : effect->fluents())
            if (!assignments.emplace(time, fluent).second) return;
        }
      }
      if (kind == Kind::fixed_at_lower) {
        expressions.push_back(guard);
      } else {
        // Works on copies, since the bounds of the action serve all its variants. The sweep may
        // propose a duration beyond the upper bound, and the emptiness test is what discards it.
        Bound<rational> low = lower;
        Bound<rational> high = upper;
        update_duration_bound(f, guard, low, high);
        if (!poc_nonempty(low, high)) return;
        expressions.push_back(update_duration_expression(f, low, high));
      }
      auto variant = mf.make_action(get_action_fresh_name(action), {}, action->is_process(),
                                    parameters, expressions, action->simulated_effects());
      actions.push_back(variant);
      back_[variant] = action;
      // The guard is stored with the variant in terms of the duration anchor, so it records which
      // durations of the original action this variant stands for.
      variants_[action].emplace_back(variant, guard);
      if (cost) costs.emplace(variant, sub(cost_of(action)));
    };

    rational d = lower.value;
    bool swept = false;
    // Take bounds [2, 10] with points end - 1 and start + 5. At d = 2 the end point lies at 1, the
    // step is 4, and the variants are [2, 6) and 6. At d = 6 nothing lies ahead, so the step is
    // 10: the range is cut to (6, 10], the fixed duration 16 is empty, and the loop ends.
    while (d <= upper.value) {
      const ExpressionSubstituter::Substitution sweep{{end, constant(d)}};
      rational step = upper.value;
      for (Node* t : ends) {
        rational tv = value(t, sweep);
        // The search is strictly greater, so a point already met at d is passed over and the step
        // stays positive. The smallest distance over all end points gives the next meeting.
        auto k = starts.upper_bound(tv);
        if (k != starts.end() && k->first - tv < step) step = k->first - tv;
      }
      bool coincidence = false;
      // Only the first position needs this test, because later values of d were already given a
      // fixed variant by the previous round. Here lower_bound accepts equality, so a gap of zero
      // means that points meet exactly at the lower bound.
      if (d == lower.value) {
        rational gap = upper.value;
        for (Node* t : ends) {
          rational tv = value(t, sweep);
          auto k = starts.lower_bound(tv);
          if (k != starts.end() && k->first - tv < gap) gap = k->first - tv;
        }
        if (gap == rational(0)) {
          coincidence = true;
          // A strict lower bound excludes the duration at which they meet.
          if (!lower.strict)
            make_variant(Kind::fixed_at_lower, f.make_equals(duration, constant(d)), d);
        } else if (step == upper.value) {
          // No meeting was found closer than the largest step, so the loop is left before any
          // variant exists and swept stays false.
          break;
        }
      }
      Node* next = constant(d + step);
      Node* range = f.make_lt(duration, next);
      // The lower side is left out on a first round without a coincidence, so the range takes in
      // the lower bound itself if that is closed. Otherwise d already belongs to a fixed variant,
      // or is excluded, and must stay outside.
      if (d != lower.value || coincidence) {
        Node* above = f.make_gt(duration, constant(d));
        range = f.make_and(above, range);
      }
      make_variant(Kind::range, range, d);
      make_variant(Kind::fixed, f.make_equals(duration, next), d + step);
      d = d + step;
      swept = true;
    }
    // An action that was never cut still has to reach the new problem, and it does so as the same
    // object.
    if (!swept) keep(action);
  }

  parts.actions = std::move(actions);
  if (cost) parts.add_cost_metric(std::move(costs));
  new_problem = mf.make_problem_instance(parts);
}

}  // namespace ruvex::model
