/*
 * Replaces an uncertain duration by its upper bound while making plans hold for an earlier end
 * too. Each fluent assigned at the end of an uncertain action gets a sigma twin, which takes the
 * new value at the earliest possible end, while the fluent itself changes at the latest. Other
 * conditions and effects are repeated for the combinations of fluent and twin, so they hold
 * whichever value is current. In do_computation the twins are created first, because the rewriting
 * of all actions depends on the full list. The mapping methods then use back_, forward_ and
 * sigma_set_, which that run fills.
 */
#include "planner/compilers/temporal_uncertainty_compiler.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

namespace {

const char* const kUncertaintyUnknownAction =
    "Found an action that is unknown to the temporal uncertainty compiler!";
const char* const kUncertaintyUnknownPlan =
    "Unknown plan kind to be converted by the temporal uncertainty compiler";

using Substitution = ExpressionSubstituter::Substitution;

// Every expression obtained from e by replacing any subset of the mapped
// fluents by their sigma fluents (all references to one fluent together).
std::vector<Node*> expand_condition(Environment& env, Node* e,
                                    const std::vector<std::pair<Node*, Node*>>& renamings) {
  // Each renaming is applied to all the results so far, so k fluents give up to 2^k expressions.
  // For fluents x and y the list grows from e to e and e with x replaced, and then to four entries
  // once y is handled.
  std::vector<Node*> result{e};
  std::unordered_set<Node*> seen{e};
  for (const auto& entry : renamings) {
    ExpressionSubstituter rename(env, {}, {{entry.first, entry.second}}, false);
    // The size is fixed before the inner loop, so entries appended in this round are not renamed
    // again by the same pair.
    const std::size_t n = result.size();
    for (std::size_t i = 0; i < n; ++i) {
      Node* x = rename(result[i]);
      // A renaming that changes nothing returns a node already seen, and it is not added twice.
      if (seen.insert(x).second) result.push_back(x);
    }
  }
  return result;
}

}  // namespace

TemporalUncertaintyCompiler::TemporalUncertaintyCompiler(std::shared_ptr<ProblemInstanceImpl> input)
    : BasicTransformer(std::move(input)) {}

TemporalUncertaintyCompiler::~TemporalUncertaintyCompiler() = default;

// Inserting into taken_ both tests and reserves a name. If "x_sigma" is taken and counter_ is 3,
// "x_sigma3" is tried, then "x_sigma4". The counter stays at the number that succeeded, so the
// next clash starts from there. The returned reference points into taken_ and is valid while the
// entry stays there.
const std::string& TemporalUncertaintyCompiler::get_fluent_fresh_name(
    const std::shared_ptr<FluentImpl>& fluent, bool sigma) {
  std::string base = fluent->name() + (sigma ? "_sigma" : "");
  if (auto [it, fresh] = taken_.insert(base); fresh) return *it;
  for (;; ++counter_) {
    auto [it, fresh] = taken_.insert(base + std::to_string(counter_));
    if (fresh) return *it;
  }
}

void TemporalUncertaintyCompiler::do_computation() {
  Environment& env = problem->environment();
  ModelFactory& mf = *env.model_factory;
  ExpressionFactory& f = env.expression_factory;

  log_debug("Temporal uncertainty compiler started!");
  ExpressionFreeVars free_vars(env);
  CheckContainsWalker has_end(env, ExpressionKind::END_ANCHOR);
  CheckContainsWalker has_assign(env, ExpressionKind::ASSIGN);
  CheckContainsWalker has_in_assign(env, ExpressionKind::IN_ASSIGN);
  Substitution sigma_heads;
  // The same pairs as in sigma_heads, in order of creation, so the copies made by expand_condition
  // come out in that order.
  std::vector<std::pair<Node*, Node*>> sigma_head_order;

  // Every name of the input problem is taken, so that no sigma fluent clashes
  // with a fluent, constant, action, instance or user type.
  for (const auto& name : problem_names(*problem)) taken_.insert(name);

  ProblemParts parts = ProblemParts::of(*problem);

  log_debug("--> Create the sigma fluents");
  std::vector<std::shared_ptr<FluentImpl>> fluents;
  for (const auto& [name, action] : problem->get_actions()) {
    if (!action->is_temporally_uncertain(true)) continue;
    for (Node* e : action->get_expressions()) {
      // Only assignments tied to the end matter here, because the start of an action is not
      // uncertain.
      if (!f.is_temporal_expression(e) || !has_end(e->children[0]) || !has_assign(e->children[1]))
        continue;
      Node* target = e->children[1]->children[0];
      if (!f.is_fluent_reference(target))
        throw InternalError("Found an an assignemnt with no fluent on the LHS");
      auto fluent = f.get_fluent_from_reference(target);
      // Several actions, or several effects of one action, may assign the same fluent, and they
      // all share one twin.
      if (sigma_.count(fluent) != 0) continue;
      ModelFactory::ParameterList parameters;
      for (const auto& p : fluent->parameters())
        parameters.push_back(std::make_shared<ParameterImpl>(p->name(), p->type()));
      auto sigma =
          mf.make_fluent(get_fluent_fresh_name(fluent, true), fluent->type(), {}, parameters);
      fluents.push_back(sigma);
      sigma_set_.insert(sigma);
      sigma_[fluent] = sigma;
      // References without arguments stand for the fluent as a whole, so a single pair covers it
      // whatever its arguments are.
      Node* from = f.make_fluent_reference(fluent, {});
      Node* to = f.make_fluent_reference(sigma, {});
      sigma_heads[from] = to;
      sigma_head_order.emplace_back(from, to);
    }
  }

  log_debug("--> Re-introduce the top-level instances, fluents and constants");
  fluents.insert(fluents.end(), parts.fluents.begin(), parts.fluents.end());
  parts.fluents = std::move(fluents);

  require_flat(*problem,
               "The compile away uncertainty phase can be only applied to flattened models!");
  log_debug("--> Re-introduce the user types");

  std::shared_ptr<MinimizeActionCost> cost = find_cost_metric(*problem);
  parts.rewrite_metrics({}, nullptr);

  // The sigma renamings of the fluents of e that have sigma fluents.
  auto renamings_of = [&](Node* e) {
    // Builds the bare head of each fluent reference in e and compares it with the recorded heads
    // by pointer. The break keeps a fluent that occurs several times, with different arguments for
    // example, from being listed twice.
    std::vector<std::pair<Node*, Node*>> renamings;
    for (const auto& [from, to] : sigma_head_order) {
      for (Node* r : free_vars(e)) {
        if (f.make_fluent_reference(f.get_fluent_from_reference(r), {}) == from) {
          renamings.emplace_back(from, to);
          break;
        }
      }
    }
    return renamings;
  };

  log_debug("--> Re-introduce the actions compiling away the temporal uncertainty");
  MinimizeActionCost::CostMap costs;
  parts.actions.clear();
  for (const auto& [name, action] : problem->get_actions()) {
    if (!action->simulated_effects().empty())
      throw InternalError(
          "Temporal uncertainty compiler cannot be applied to problem with simulated effects");
    // This flag selects the treatment of the whole action and is stored in back_, where map_back
    // needs it to decide about durations.
    const bool uncertain = action->is_temporally_uncertain(true);
    ModelFactory::ParameterList parameters;
    Substitution parameter_map;
    for (const auto& p : action->parameters()) {
      parameters.push_back(std::make_shared<ParameterImpl>(p->name(), p->type()));
      parameter_map[f.make_parameter_reference(p)] = f.make_parameter_reference(parameters.back());
    }
    ExpressionSubstituter rename_parameters(env, parameter_map, {}, false);

    // The duration interval of an expression, after the parameter renaming.
    auto interval_of = [&](Node* e) -> Node* {
      // Accepts the duration constraint either bare or inside a temporal expression, and returns
      // its interval with the new parameters already in place. Any other shape gives null.
      if (f.is_in_assign(e)) return rename_parameters(e)->children[1];
      if (f.is_temporal_expression(e)) {
        Node* body = rename_parameters(e->children[1]);
        if (f.is_in_assign(body)) return body->children[1];
      }
      return nullptr;
    };
    Node* early_end = f.make_end_anchor();
    Node* upper = nullptr;
    if (uncertain) {
      Node* interval = nullptr;
      // If several expressions have the expected shape, the last one sets the bounds.
      for (Node* e : action->get_expressions())
        if (has_in_assign(e))
          if (Node* i = interval_of(e)) interval = i;
      upper = interval->children[1];
      // For a duration in [3, 5], early_end is start + 3 and upper is 5.
      early_end = f.make_plus(f.make_start_anchor(), interval->children[0]);
    }
    ExpressionSubstituter rename_sigma(env, {}, sigma_heads, false);
    ExpressionSubstituter shift_end(env, {{f.make_end_anchor(), early_end}}, {}, false);

    std::vector<Node*> expressions;
    for (Node* e : action->get_expressions()) {
      if (has_in_assign(e)) {
        if (uncertain) {
          // The compiled action has a single duration, the longest one. What may happen earlier is
          // covered by the sigma effects and conditions below.
          expressions.push_back(f.make_assign(f.make_duration_anchor(), upper));
        } else if (Node* i = interval_of(e)) {
          Node* lower = i->children[0];
          // An interval with one child is a single point, so its only bound serves as both.
          Node* high = i->num_children > 1 ? i->children[1] : lower;
          if (lower == high) expressions.push_back(f.make_assign(f.make_duration_anchor(), lower));
        } else {
          // A duration constraint in another shape is kept as written.
          expressions.push_back(rename_parameters(e));
        }
      } else if (uncertain && f.is_temporal_expression(e) && has_end(e->children[0]) &&
                 has_assign(e->children[1])) {
        Node* assignment = e->children[1];
        // With a duration in [3, 5], the effect x := 1 at the end becomes three expressions:
        // x_sigma := 1 at start + 3, x := 1 at the end, and the condition x_sigma == 1 in between.
        expressions.push_back(rename_parameters(rename_sigma(shift_end(e))));
        expressions.push_back(rename_parameters(e));
        // Requires the twin to keep the assigned value until the latest end. Without it, another
        // action could change the twin while the real effect may still be about to happen.
        Node* protect =
            f.make_equals(rename_sigma(assignment->children[0]), assignment->children[1]);
        // The interval is open on the left because the twin receives its value at exactly that
        // instant, so the condition can hold only afterwards. The end is included.
        expressions.push_back(f.make_temporal_expression(
            f.make_left_open_interval(rename_parameters(early_end), f.make_end_anchor()),
            rename_parameters(protect)));
      } else {
        // Assignments pass here too: an effect x := 1 that is not an uncertain end effect is
        // repeated for the twin, which keeps both in step. The fluents are looked up in the
        // original e, as the parameter renaming does not change them.
        for (Node* x : expand_condition(env, rename_parameters(e), renamings_of(e)))
          expressions.push_back(x);
      }
    }
    auto made =
        mf.make_action(action->name(), {}, action->is_process(), parameters, expressions, {});
    parts.actions.push_back(made);
    forward_[action] = made;
    back_[made] = {action, uncertain};
    if (cost) costs[made] = rename_parameters(action_cost(*cost, action));
  }
  if (cost) parts.add_cost_metric(std::move(costs));

  log_debug("--> Re-introduce all the expressions");
  std::vector<Node*> expressions;
  // Expressions outside the actions are expanded in the same way, so an initial value given to x
  // is also given to its twin.
  for (Node* e : parts.expressions)
    for (Node* x : expand_condition(env, e, renamings_of(e))) expressions.push_back(x);
  parts.expressions = std::move(expressions);
  new_problem = mf.make_problem_instance(parts);
  log_debug("Temporal uncertainty compiling completed!");
}

std::shared_ptr<Plan> TemporalUncertaintyCompiler::map_back(
    const std::shared_ptr<Plan>& plan) const {
  ExpressionFactory& f = problem->environment().expression_factory;
  return map_plan(
      plan,
      [&](const StepData& in, bool time_triggered) {
        auto it = back_.find(in.action);
        if (it == back_.end()) throw InternalError(kUncertaintyUnknownAction);
        // The step starts empty and only the fields set below are carried over, so an instance on
        // the incoming step is not passed on.
        StepData out;
        out.action = it->second.first;
        out.arguments = in.arguments;
        // A step of an uncertain action keeps the duration it was planned
        // with, the upper bound: the plan text then says how long the step
        // may last, reads back as it prints, and validates against the
        // compiled problem, which gives the action exactly that duration.
        // Any other step, and every partial-order step, gets a duration.
        const bool uncertain = it->second.second;
        out.duration = in.duration;
        out.has_duration = !uncertain || !time_triggered || in.has_duration;
        if (in.post_condition) {
          std::vector<Node*> kept;
          // Only the conjuncts about sigma fluents go; any other conjunct,
          // such as the step tag a classical search adds to its states, stays.
          for (Node* c : *in.post_condition)
            if (c->num_children == 0 || !f.is_fluent_reference(c->children[0]) ||
                sigma_set_.count(f.get_fluent_from_reference(c->children[0])) == 0)
              kept.push_back(c);
          out.post_condition = f.make_and(kept);
        }
        return out;
      },
      kUncertaintyUnknownPlan);
}

ActionInstance TemporalUncertaintyCompiler::map_back(std::shared_ptr<InstanceImpl>,
                                                     std::shared_ptr<ActionImpl> action,
                                                     std::vector<Node*> arguments) const {
  // The lookup is done by hand because back_ holds a pair. Only the action is used here, since an
  // action instance has no duration to decide about.
  auto it = back_.find(action);
  if (it == back_.end()) throw InternalError(kUncertaintyUnknownAction);
  return {nullptr, it->second.first, std::move(arguments)};
}

std::vector<MappedActionInstance> TemporalUncertaintyCompiler::map_forward(
    std::shared_ptr<InstanceImpl>, std::shared_ptr<ActionImpl> action,
    std::vector<Node*> arguments) const {
  // Uncertain or not, an action has exactly one compiled counterpart, so the result is a single
  // entry with the arguments unchanged.
  return {{nullptr, mapped_action(forward_, action, kUncertaintyUnknownAction),
           std::move(arguments), nullptr}};
}

std::shared_ptr<TimeTriggeredPlan> TemporalUncertaintyCompiler::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan) const {
  return map_time_triggered_forward(plan, forward_,
                                    "Found an action that is unknown to the compiler!");
}

}  // namespace ruvex::model
