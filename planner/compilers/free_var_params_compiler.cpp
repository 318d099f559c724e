#include "planner/compilers/free_var_params_compiler.hpp"

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/semantics/type_checker.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

namespace {

const char* const kFreeVarUnknownAction = "Found an action that is unknown to the transformer!";
const char* const kFreeVarUnknownPlan = "Unknown plan kind to be converted by the transformer";

// Whether the body `e` may give do_computation a candidate: some fluent or
// constant reference in it has a fluent reference as an argument, or it is
// an assignment whose right side reads a fluent. Most bodies of a ground
// task have neither, and this scan (every child, no memo, no sets) is much
// cheaper than the two set-building walkers that otherwise decide. It looks
// at more children than those walkers, which only widens its answer, and past
// `kFreeVarScanBudget` nodes it answers yes and leaves the walkers to decide.
constexpr std::size_t kFreeVarScanBudget = 256;

bool free_var_may_give_candidates(const ExpressionFactory& f, Node* e,
                                  std::vector<Node*>& stack) {
  auto scan = [&](Node* root, bool nested_only) {
    stack.assign(1, root);
    std::size_t seen = 0;
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if (++seen > kFreeVarScanBudget) return true;
      const bool reference = f.is_fluent_reference(n) || f.is_constant_reference(n);
      if (!nested_only && f.is_fluent_reference(n)) return true;
      for (Node* c : *n) {
        if (reference && f.is_fluent_reference(c)) return true;
        stack.push_back(c);
      }
    }
    return false;
  };
  if (f.is_assign(e) && scan(e->children[1], false)) return true;
  return scan(e, true);
}

}  // namespace

ExpressionFunApply::~ExpressionFunApply() = default;

NodeSet ExpressionFunApply::walk_fluent_reference(Node* e) const {
  NodeSet result = union_of_children(e);
  result.insert(e);
  return result;
}

NodeSet ExpressionFunApply::walk_constant_reference(Node* e) const {
  if (e->num_children == 0) return {};
  NodeSet result = union_of_children(e);
  result.insert(e);
  return result;
}

FreeVarParamsCompiler::FreeVarParamsCompiler(std::shared_ptr<ProblemInstanceImpl> input)
    : BasicTransformer(std::move(input)) {}

FreeVarParamsCompiler::~FreeVarParamsCompiler() = default;

void FreeVarParamsCompiler::do_computation() {
  require_flat(*problem, "This phase can be only applied to flattened models!");
  if (!problem->get_metrics().empty())
    // A user's problem, not a fault of the chain: every planner built here
    // runs this compiler, so none of them optimises a metric.
    throw InvalidParameterError(
        "The free var params compiler does not support metrics: none of the planners RUzidoz, "
        "IW and FTP plans a problem that states a metric; leave the metric (the ANML "
        "\"metric\" annotation) out of the problem");
  Environment& env = problem->environment();
  ModelFactory& mf = *env.model_factory;
  ExpressionFactory& f = env.expression_factory;

  ProblemParts parts = ProblemParts::of(*problem);

  ExpressionTypeChecker type_checker(env);
  ExpressionFreeVars free_vars(env);
  ExpressionFunApply fun_apply(env);
  Node* start_point = f.make_point_interval(f.make_start_anchor());
  auto split = [&](Node* e) -> std::pair<Node*, Node*> {
    if (f.is_temporal_expression(e)) return {e->children[0], e->children[1]};
    return {start_point, e};
  };
  auto reads = [&](Node* e, Node* x) { return free_vars(e).count(x) != 0; };

  const std::vector<std::string> names = problem_names(*problem);
  ActionMap back;
  back.reserve(problem->get_actions().size());
  std::vector<Node*> scan_stack;
  parts.actions.clear();
  for (const auto& [name, action] : problem->get_actions()) {
    // Candidates by count of fluent references, largest first; within one
    // count in node order.
    std::map<std::size_t, std::set<Node*, ExpressionLt>, std::greater<>> candidates;
    auto add_candidate = [&](Node* q, Node* x) {
      candidates[free_vars(x).size()].insert(f.make_temporal_expression(q, x));
    };
    for (Node* e : action->get_expressions()) {
      auto [q, body] = split(e);
      if (!free_var_may_give_candidates(f, body, scan_stack)) continue;
      const NodeSet& applications = fun_apply(body);
      bool finite = true;
      for (Node* x : applications) {
        auto type = f.is_fluent_reference(x) ? f.get_fluent_from_reference(x)->type()
                                             : f.get_constant_from_reference(x)->type();
        if (!type->is_finite_domain()) finite = false;
      }
      if (!finite) continue;
      for (Node* x : applications) {
        if (free_vars(x).empty()) continue;
        if (f.is_assign(body) && type_checker(body->children[0])->is_boolean() &&
            reads(body->children[1], x))
          add_candidate(q, x);
        for (Node* arg : *x)
          if (f.is_fluent_reference(arg)) add_candidate(q, arg);
      }
    }
    if (candidates.empty()) {
      parts.actions.push_back(action);
      back[action] = action;
      continue;
    }

    std::vector<Node*> expressions(action->get_expressions().begin(),
                                   action->get_expressions().end());
    ModelFactory::ParameterList parameters = action->parameters();
    // Fresh parameter names skip every name of the input problem and of the
    // action's own parameters.
    std::unordered_set<std::string> taken(names.begin(), names.end());
    for (const auto& p : parameters) taken.insert(p->name());
    int counter = 0;
    for (const auto& [count, group] : candidates) {
      for (Node* candidate : group) {
        Node* q = candidate->children[0];
        Node* x = candidate->children[1];
        std::string fresh;
        do fresh = "_p" + std::to_string(counter++);
        while (taken.count(fresh) != 0);
        auto p = std::make_shared<ParameterImpl>(fresh, f.get_fluent_from_reference(x)->type());
        parameters.push_back(p);
        Node* pr = f.make_parameter_reference(p);
        ExpressionSubstituter substitute(env, {{x, pr}}, {}, false);
        std::vector<Node*> next;
        for (Node* e : expressions) {
          auto [qe, be] = split(e);
          if (qe != q || !reads(be, x)) {
            next.push_back(e);
            continue;
          }
          Node* binding = f.make_temporal_expression(qe, f.make_equals(x, pr));
          if (f.is_assign(be) && be->children[0] == x) {
            if (reads(be->children[1], x)) {
              next.push_back(
                  f.make_temporal_expression(qe, f.make_assign(x, substitute(be->children[1]))));
              next.push_back(binding);
            } else {
              next.push_back(e);
            }
          } else {
            next.push_back(substitute(e));
            next.push_back(binding);
          }
        }
        expressions = std::move(next);
      }
    }
    auto made = mf.make_action(action->name(), {}, action->is_process(), parameters, expressions,
                               action->simulated_effects());
    parts.actions.push_back(made);
    back[made] = action;
  }

  auto result = mf.make_problem_instance(parts);
  back_ = std::move(back);
  new_problem = result;
}

std::shared_ptr<Plan> FreeVarParamsCompiler::map_back(const std::shared_ptr<Plan>& plan) const {
  return map_plan(
      plan,
      [this](const StepData& in, bool time_triggered) {
        StepData out = in;
        out.action = mapped_action(back_, in.action, kFreeVarUnknownAction);
        out.arguments.resize(std::min(out.arguments.size(), out.action->parameters().size()));
        // A partial-order step always keeps a duration.
        if (!time_triggered) out.has_duration = true;
        return out;
      },
      kFreeVarUnknownPlan);
}

ActionInstance FreeVarParamsCompiler::map_back(std::shared_ptr<InstanceImpl> instance,
                                               std::shared_ptr<ActionImpl> action,
                                               std::vector<Node*> arguments) const {
  const auto& input = mapped_action(back_, action, kFreeVarUnknownAction);
  arguments.resize(std::min(arguments.size(), input->parameters().size()));
  return {std::move(instance), input, std::move(arguments)};
}

std::vector<MappedActionInstance> FreeVarParamsCompiler::map_forward(std::shared_ptr<InstanceImpl>,
                                                                     std::shared_ptr<ActionImpl>,
                                                                     std::vector<Node*>) const {
  throw InternalError("Not supported!");
}

std::shared_ptr<TimeTriggeredPlan> FreeVarParamsCompiler::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan) const {
  // A step maps only when compiling gave its action no fresh parameter: the
  // values of fresh parameters depend on the state the step starts in, which
  // a plan does not hold. Every other step is refused as before.
  ActionMap forward;
  for (const auto& [compiled, input] : back_)
    if (compiled->parameters().size() == input->parameters().size())
      forward.emplace(input, compiled);
  return map_time_triggered_forward(plan, forward, "Not supported!");
}

}  // namespace ruvex::model
