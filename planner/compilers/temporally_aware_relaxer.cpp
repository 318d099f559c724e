#include "planner/compilers/temporally_aware_relaxer.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/duration_bounds.hpp"
#include "planner/compilers/to_nnf.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/problem_parts.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace ruvex::model {

namespace {

// Expressions grouped by the interval that qualifies them, visited in the
// intervals' node-identifier order so that stages falling on one time are
// numbered the same way in every run.
using TarIntervalTable = std::map<Node*, std::vector<Node*>, ExpressionLt>;

// What happens at one offset from the action's start: conditions to check
// and groups of effects to make, each a temporal expression. The offset is
// kept as numerator and denominator in lowest terms: equal offsets then have
// equal parts, and comparing integers costs far less than comparing exact
// rationals.
struct TarMoment {
  integer numerator;
  integer denominator;
  std::vector<Node*> conditions;
  std::vector<Node*> effect_groups;

  bool at_zero() const { return numerator.sign() == 0; }
};

// The moment at `time`, made when absent. An action has few distinct times:
// the timeline is a list searched by equality and sorted once.
TarMoment& tar_moment_at(std::vector<TarMoment>& timeline, const rational& time) {
  integer n = time.numerator();
  integer d = time.denominator();
  for (TarMoment& m : timeline)
    if (m.numerator == n && m.denominator == d) return m;
  timeline.push_back(TarMoment{std::move(n), std::move(d), {}, {}});
  return timeline.back();
}

// a / b < c / d for positive denominators b and d.
bool tar_less(const integer& a, const integer& b, const integer& c, const integer& d) {
  if (b == d) return a < c;
  return a * d < c * b;
}

bool tar_earlier(const TarMoment& x, const TarMoment& y) {
  return tar_less(x.numerator, x.denominator, y.numerator, y.denominator);
}

// x < y through the integer parts (see TarMoment).
bool tar_less(const rational& x, const rational& y) {
  return tar_less(x.numerator(), x.denominator(), y.numerator(), y.denominator());
}

// The upper bound of a qualifier that is not a point; a qualifier without
// one is no time point the planner can place.
Node* tar_upper_bound(Node* interval) {
  if (interval->num_children < 2) throw InternalError("");
  return interval->children[1];
}

}  // namespace

TemporallyAwareRelaxer::TemporallyAwareRelaxer(std::shared_ptr<ProblemInstanceImpl> input)
    : BasicTransformer(std::move(input)) {}

TemporallyAwareRelaxer::~TemporallyAwareRelaxer() = default;

const std::string& TemporallyAwareRelaxer::get_action_fresh_name(
    const std::shared_ptr<ActionImpl>& action) {
  for (;; ++counter_) {
    auto [it, fresh] = issued_names_.insert(action->name() + std::to_string(counter_));
    if (fresh) return *it;
  }
}

void TemporallyAwareRelaxer::do_computation() {
  Environment& env = problem->environment();
  ModelFactory& mf = *env.model_factory;
  ExpressionFactory& f = env.expression_factory;

  if (!problem->is_flat())
    throw InternalError("This phase can be only applied to flattened models!");
  const rational epsilon = rational_from_string(env.configuration.options().plan_epsilon);
  ProblemParts parts = ProblemParts::of(*problem);

  // Both keep their memos across actions: actions share most subexpressions.
  CheckContainsWalker has_duration(env, ExpressionKind::DURATION_ANCHOR);
  ExpressionSimplifier simplify(env);
  ToNNF nnf(env);
  Node* start = f.make_point_interval(f.make_start_anchor());
  Node* end = f.make_point_interval(f.make_end_anchor());
  Node* true_node = f.make_boolean_constant(true);
  Node* false_node = f.make_boolean_constant(false);
  std::shared_ptr<TypeBase> boolean = mf.make_boolean_type();
  const rational zero(0);
  const rational one(1);
  const rational none(-1);

  std::vector<std::shared_ptr<ActionImpl>> actions;
  std::vector<std::shared_ptr<FluentImpl>> tokens_made;
  std::vector<TarMoment> timeline;
  for (const auto& named_action : problem->get_actions()) {
    // A plain reference: the lambdas below capture it, and clang 14 cannot
    // capture a structured binding.
    const auto& name = named_action.first;
    const auto& action = named_action.second;
    std::vector<Node*> constraints;
    TarIntervalTable effects;
    TarIntervalTable conditions;
    for (Node* e : action->get_expressions()) {
      if (!f.is_temporal_expression(e)) {
        if (has_duration(e)) {
          constraints.push_back(e);
          continue;
        }
        // An untimed condition or effect happens at the action's start.
        e = f.make_temporal_expression(start, e);
      }
      Node* interval = e->children[0];
      Node* body = e->children[1];
      if (has_duration(body)) {
        // A duration assignment over a whole interval is ignored like any
        // other assignment over one.
        if (!f.is_assign(body) || f.is_point_interval(interval)) constraints.push_back(body);
      } else if (f.is_assign(body)) {
        if (f.is_point_interval(interval)) effects[interval].push_back(body);
      } else {
        conditions[interval].push_back(body);
      }
    }

    // The offsets of the action's time points, to estimate its duration.
    rational max_start(0);
    rational max_end(0);
    auto note = [&](Node* point) {
      auto [at_start, offset] = timing(f, point);
      rational& top = at_start ? max_start : max_end;
      if (tar_less(top, offset)) top = std::move(offset);
    };
    for (const auto& [interval, list] : effects) note(interval->children[0]);
    for (const auto& effect : action->simulated_effects()) note(effect->timing()->children[0]);
    for (const auto& [interval, list] : conditions) {
      note(interval->children[0]);
      if (!f.is_point_interval(interval)) note(tar_upper_bound(interval));
    }
    rational duration = one;
    if (max_start > zero && max_end > zero) {
      Bound<rational> lower{zero, false};
      Bound<rational> upper{none, false};
      for (Node* c : constraints) update_duration_bound(f, c, lower, upper);
      duration =
          upper.value == none ? lower.value + one : (lower.value + upper.value) / rational(2);
    } else if (max_start > zero) {
      duration = max_start + one;
    } else if (max_end > zero) {
      duration = max_end + one;
    }
    auto time_of = [&](Node* point) {
      auto [at_start, offset] = timing(f, point);
      return at_start ? std::move(offset) : duration - offset;
    };

    timeline.clear();
    tar_moment_at(timeline, zero);
    for (const auto& [interval, list] : effects)
      tar_moment_at(timeline, time_of(interval->children[0]))
          .effect_groups.push_back(f.make_temporal_expression(interval, f.make_and(list)));
    for (const auto& effect : action->simulated_effects()) {
      std::vector<Node*> keep;
      for (Node* fluent : effect->fluents()) keep.push_back(f.make_assign(fluent, fluent));
      tar_moment_at(timeline, time_of(effect->timing()->children[0]))
          .effect_groups.push_back(f.make_temporal_expression(effect->timing(), f.make_and(keep)));
    }
    for (const auto& [interval, list] : conditions) {
      Node* c = f.make_temporal_expression(interval, f.make_and(list));
      if (f.is_point_interval(interval)) {
        tar_moment_at(timeline, time_of(interval->children[0])).conditions.push_back(c);
        continue;
      }
      rational from = time_of(interval->children[0]);
      if (f.is_open_interval(interval) || f.is_left_open_interval(interval)) from += epsilon;
      tar_moment_at(timeline, from).conditions.push_back(c);
      tar_moment_at(timeline, time_of(tar_upper_bound(interval))).conditions.push_back(c);
    }
    // The moment at 0 was made first; remember its place through the sort.
    const bool first_checks = !timeline.front().conditions.empty();
    std::sort(timeline.begin(), timeline.end(), tar_earlier);

    std::uint64_t stages = first_checks ? 0 : 1;
    for (const TarMoment& moment : timeline) {
      if (!moment.conditions.empty()) stages += moment.at_zero() ? 1 : moment.conditions.size();
      stages += moment.effect_groups.size();
    }

    auto& token_table = new_fluent_[action];
    std::vector<Node*> tokens;
    tokens.reserve(stages);
    for (std::uint64_t i = 1; i <= stages; ++i) {
      auto token = mf.make_fluent("_f_" + std::to_string(i) + "_" + name, boolean, {}, {});
      tokens_made.push_back(token);
      tokens.push_back(f.make_fluent_reference(token));
      token_table[i] = tokens.back();
    }

    auto& stage_list = new_action_[action];
    std::uint64_t k = 1;
    // Stage k with its token passing: token k + 1 (token 1 after the last
    // stage) becomes true, every other token false.
    // Each stage sets every token: the N true and N false settings are made
    // once per action, when first needed, rather than N times each.
    std::vector<Node*> passed(stages, nullptr);
    std::vector<Node*> cleared(stages, nullptr);
    auto make_stage = [&](std::vector<Node*> expressions) {
      for (std::uint64_t j = 1; j <= stages; ++j) {
        const std::uint64_t i = j % stages;
        Node*& setting = j == k ? passed[i] : cleared[i];
        if (setting == nullptr)
          setting = f.make_temporal_expression(
              end, f.make_assign(tokens[i], j == k ? true_node : false_node));
        expressions.push_back(setting);
      }
      auto stage = mf.make_action(get_action_fresh_name(action), {}, action->is_process(), {},
                                  expressions, {});
      actions.push_back(stage);
      stage_list.push_back(stage);
      ++k;
    };
    auto checked = [&](std::vector<Node*> conjuncts) {
      return f.make_temporal_expression(start, simplify(nnf(f.make_and(conjuncts))));
    };

    if (!first_checks) make_stage({f.make_temporal_expression(start, tokens[k - 1])});
    for (const TarMoment& moment : timeline) {
      if (!moment.conditions.empty() && moment.at_zero()) {
        std::vector<Node*> conjuncts{tokens[k - 1]};
        for (Node* c : moment.conditions) conjuncts.push_back(c->children[1]);
        make_stage({checked(std::move(conjuncts))});
      } else {
        for (Node* c : moment.conditions) make_stage({checked({tokens[k - 1], c->children[1]})});
      }
      for (Node* group : moment.effect_groups) {
        std::vector<Node*> expressions{f.make_temporal_expression(start, tokens[k - 1])};
        Node* made = group->children[1];
        if (f.is_and(made)) {
          for (Node* x : *made) expressions.push_back(f.make_temporal_expression(end, x));
        } else {
          expressions.push_back(f.make_temporal_expression(end, made));
        }
        make_stage(std::move(expressions));
      }
    }
  }

  // Timed effects may happen at any time in the relaxation; those at the
  // start stay as initial values.
  std::vector<Node*> kept;
  std::uint64_t til = 0;
  for (Node* e : problem->get_expressions()) {
    if (f.is_temporal_expression(e) && f.is_point_interval(e->children[0]) &&
        f.is_assign(e->children[1])) {
      Node* point = e->children[0]->children[0];
      if (!f.is_start_anchor(point) && !f.is_zero(point)) {
        actions.push_back(mf.make_action("_action_til_" + std::to_string(til++), {}, false, {},
                                         {f.make_temporal_expression(end, e->children[1])}, {}));
        continue;
      }
    }
    kept.push_back(e);
  }

  parts.actions = std::move(actions);
  parts.fluents.insert(parts.fluents.end(), tokens_made.begin(), tokens_made.end());
  parts.expressions = std::move(kept);
  parts.metrics.clear();
  new_problem = mf.make_problem_instance(parts);
}

std::shared_ptr<Plan> TemporallyAwareRelaxer::map_back(const std::shared_ptr<Plan>&) const {
  throw InternalError("Map back not implemented!");
}

ActionInstance TemporallyAwareRelaxer::map_back(std::shared_ptr<InstanceImpl>,
                                                std::shared_ptr<ActionImpl>,
                                                std::vector<Node*>) const {
  throw InternalError("Map back not implemented!");
}

std::vector<MappedActionInstance> TemporallyAwareRelaxer::map_forward(std::shared_ptr<InstanceImpl>,
                                                                      std::shared_ptr<ActionImpl>,
                                                                      std::vector<Node*>) const {
  throw InternalError("Map forward not implemented!");
}

std::shared_ptr<TimeTriggeredPlan> TemporallyAwareRelaxer::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>&) const {
  throw InternalError("Not supported!");
}

}  // namespace ruvex::model
