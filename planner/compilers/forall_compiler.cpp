/*
 * Removes universal quantifiers by substituting every combination of domain values into their
 * bodies. do_computation sends the expressions of each action, and then those of the problem,
 * through expand_all. That method peels quantifiers off the top with expand_forall until none is
 * left there, then hands the remainder to NestedForallExpander; both routes draw their instances
 * from copies(). The pairs of input and rebuilt actions recorded on the way are what the plan
 * mappings read, so do_computation has to run before any plan is mapped.
 */
#include "planner/compilers/forall_compiler.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/model/domain.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

namespace {

const char* const kForallUnknownAction = "Found an action that is unknown to the compiler!";
const char* const kForallUnknownPlan = "Unknown plan kind to be converted by the transformer";

// Every copy of the bodies, combination-major with the first parameter
// varying fastest, bodies in order within a combination.
std::vector<Node*> copies(Environment& env, const InstancesByName& instances, Node* forall,
                          const std::vector<Node*>& bodies) {
  auto& f = env.expression_factory;
  const auto& parameters = f.get_parameters_from_forall(forall);
  std::vector<std::uint64_t> sizes;
  // Starting at one means a quantifier without parameters yields its bodies once. An empty domain
  // makes the product zero, so there are no copies and the modulo below never divides by zero.
  std::uint64_t product = 1;
  for (const auto& p : parameters) {
    sizes.push_back(domain_size(instances, p));
    product *= sizes.back();
  }
  std::vector<Node*> result;
  for (std::uint64_t i = 0; i < product; ++i) {
    ExpressionSubstituter::Substitution values;
    // Reads i as a number with one digit per parameter. With sizes 2 and 3, i = 4 gives 4 % 2 = 0
    // for the first parameter, then rest = 2 and 2 % 3 = 2 for the second.
    std::uint64_t rest = i;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
      values[f.make_parameter_reference(parameters[k])] =
          domain_item(env.expression_factory, instances, parameters[k]->type(), rest % sizes[k]);
      rest /= sizes[k];
    }
    // The values differ per combination, so each one needs its own substituter, which all bodies
    // of that combination share.
    ExpressionSubstituter substituter(env, values, {}, false);
    for (Node* body : bodies) result.push_back(substituter(body));
  }
  return result;
}

// Replaces every forall by the conjunction of its copies, inner ones first.
class NestedForallExpander : public ExpressionIdentity {
 public:
  NestedForallExpander(Environment& env, const InstancesByName& instances)
      : ExpressionIdentity(env), instances_(instances) {}

  // The walked children are already free of quantifiers, so the copies need no second pass. All
  // bodies of all combinations end up in one flat conjunction.
  Node* walk_forall(Node* e) const override {
    return env_.expression_factory.make_and(copies(env_, instances_, e, walked_children(e)));
  }

 private:
  const InstancesByName& instances_;
};

}  // namespace

ForallCompiler::ForallCompiler(std::shared_ptr<ProblemInstanceImpl> input)
    : BasicTransformer(std::move(input)) {}

ForallCompiler::~ForallCompiler() = default;

std::vector<Node*> ForallCompiler::expand_forall(Node* e) const {
  Environment& env = problem->environment();
  auto& f = env.expression_factory;
  Node* qualifier = nullptr;
  Node* forall = nullptr;
  if (f.is_forall(e)) {
    forall = e;
  } else if (f.is_temporal_expression(e) && f.is_forall(e->children[1])) {
    qualifier = e->children[0];
    forall = e->children[1];
  } else {
    // Handing back the very same node is the signal by which expand_all knows that there was
    // nothing to peel.
    return {e};
  }
  // The bodies are taken unwalked, so a copy may itself be a forall; expand_all deals with that.
  std::vector<Node*> bodies(forall->begin(), forall->end());
  std::vector<Node*> result;
  for (Node* x : copies(env, problem->get_instances(), forall, bodies)) {
    if (!qualifier) {
      result.push_back(x);
    } else if (f.is_temporal_expression(x)) {
      // An expression can hold over one interval only, so a body that brings its own cannot also
      // take the outer one. Without an outer qualifier such a body passes through unchanged.
      throw InternalError("The forall expression has a double interval definition: ")
          << print_expression(qualifier) << " and " << print_expression(x->children[0]);
    } else {
      result.push_back(f.make_temporal_expression(qualifier, x));
    }
  }
  return result;
}

std::vector<Node*> ForallCompiler::expand_all(Node* e) const {
  std::vector<Node*> top = expand_forall(e);
  std::vector<Node*> result;
  // The size alone would not do, because a forall over a single value also yields one expression.
  // Only the same node coming back shows that no quantifier is left on top.
  if (top.size() == 1 && top.front() == e) {
    NestedForallExpander nested(problem->environment(), problem->get_instances());
    result.push_back(nested(e));
    return result;
  }
  // Each round removes one quantifier level, so the recursion ends. With two values for x and
  // three for y, forall x. forall y. p(x, y) gives two expressions here and six in the end. A
  // forall over an empty domain leaves no expression at all.
  for (Node* x : top) {
    std::vector<Node*> more = expand_all(x);
    result.insert(result.end(), more.begin(), more.end());
  }
  return result;
}

void ForallCompiler::do_computation() {
  require_flat(*problem, "The forall compiler can be only applied to flattened models!");
  Environment& env = problem->environment();
  ModelFactory& mf = *env.model_factory;

  ProblemParts parts = ProblemParts::of(*problem);
  std::shared_ptr<MinimizeActionCost> cost = find_cost_metric(*problem);
  parts.rewrite_metrics({}, nullptr);

  MinimizeActionCost::CostMap costs;
  ActionMap back, forward;
  // The list still holds the input's actions, which would otherwise stand next to their rebuilt
  // versions.
  parts.actions.clear();
  for (const auto& [name, action] : problem->get_actions()) {
    std::vector<Node*> expressions;
    for (Node* e : action->get_expressions()) {
      std::vector<Node*> expanded = expand_all(e);
      expressions.insert(expressions.end(), expanded.begin(), expanded.end());
    }
    auto made = mf.make_action(action->name(), {}, action->is_process(), action->parameters(),
                               expressions, action->simulated_effects());
    parts.actions.push_back(made);
    // Every action is rebuilt, even one without a quantifier, so both maps cover all actions of
    // the problem.
    back[made] = action;
    forward[action] = made;
    // Costs are keyed by action object, so the input's entries must be carried over to the rebuilt
    // actions.
    if (cost) costs[made] = action_cost(*cost, action);
  }
  if (cost) parts.add_cost_metric(std::move(costs));

  std::vector<Node*> expressions;
  for (Node* e : parts.expressions) {
    std::vector<Node*> expanded = expand_all(e);
    expressions.insert(expressions.end(), expanded.begin(), expanded.end());
  }
  parts.expressions = std::move(expressions);
  auto result = mf.make_problem_instance(parts);
  // The members change only once the new problem has been built, so an exception above leaves the
  // earlier state in place.
  back_ = std::move(back);
  forward_ = std::move(forward);
  new_problem = result;
}

std::shared_ptr<Plan> ForallCompiler::map_back(const std::shared_ptr<Plan>& plan) const {
  return map_plan(
      plan,
      [this](const StepData& in, bool time_triggered) {
        // Arguments carry over as they are, because the rebuilt action has the same parameters as
        // its input.
        StepData out = in;
        out.action = mapped_action(back_, in.action, kForallUnknownAction);
        out.has_duration = true;
        // The instance is cleared for time-triggered steps only; steps of other plans keep theirs.
        if (time_triggered) out.instance = nullptr;
        return out;
      },
      kForallUnknownPlan);
}

ActionInstance ForallCompiler::map_back(std::shared_ptr<InstanceImpl>, std::shared_ptr<ActionImpl>,
                                        std::vector<Node*>) const {
  // Single action instances cannot be mapped in either direction; only the overloads that take a
  // whole plan do any work.
  throw InternalError("Not implemented yet!");
}

std::vector<MappedActionInstance> ForallCompiler::map_forward(std::shared_ptr<InstanceImpl>,
                                                              std::shared_ptr<ActionImpl>,
                                                              std::vector<Node*>) const {
  throw InternalError("Not implemented yet!");
}

std::shared_ptr<TimeTriggeredPlan> ForallCompiler::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan) const {
  // An action missing from forward_ is reported with the same message that map_back uses for
  // back_.
  return map_time_triggered_forward(plan, forward_, kForallUnknownAction);
}

}  // namespace ruvex::model
