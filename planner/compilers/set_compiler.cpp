/*
 * Turns set-valued fluents and constants into Boolean membership tables and rewrites the problem
 * to use them. In do_computation the constants and fluents are converted first, because the
 * expression rewriter works from the two tables of replacements. Actions follow, each rebuilt over
 * new parameters, then the remaining expressions, orderings and metrics. The maps between old and
 * new actions are built locally and stored in back_ and forward_ once the new problem exists. The
 * mapping methods read those two maps, so they need do_computation to have run.
 */
#include "planner/compilers/set_compiler.hpp"

#include <string>
#include <unordered_set>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/expression_set_compiler.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

namespace {

const char* const kSetUnknownAction = "Found an action that is unknown to the set compiler!";
const char* const kSetUnknownPlan = "Unknown plan kind to be converted by the set compiler";

using ParameterList = ModelFactory::ParameterList;

// The element parameter first, then copies of the object's own parameters.
// The element's name is `base`, with a counter appended when a name of the
// input problem or one of the object's parameters already has that name.
ParameterList element_parameters(const char* base, const std::shared_ptr<TypeBase>& element,
                                 const ParameterList& own, const std::vector<std::string>& names) {
  std::unordered_set<std::string> taken(names.begin(), names.end());
  // The object's own names count as taken too. If "st" and "st1" are both in use, the element is
  // called "st2".
  for (const auto& p : own) taken.insert(p->name());
  std::string name = base;
  for (int counter = 1; taken.count(name) != 0; ++counter) name = base + std::to_string(counter);
  ParameterList result{std::make_shared<ParameterImpl>(name, element)};
  for (const auto& p : own) result.push_back(std::make_shared<ParameterImpl>(p->name(), p->type()));
  return result;
}

// The Boolean table of a set-valued table: (x, a...) holds when x belongs to
// the set of (a...). A lookup of a missing tuple falls back to its longest
// present prefix, so where that fallback would answer true for an element the
// tuple's own set lacks, false is stored explicitly.
std::shared_ptr<FunctionValueImpl> membership_table(ExpressionFactory& f,
                                                    const FunctionValueImpl& sets) {
  // Suppose the default set is {a} and the set of (p) is {b}. The first pass stores true for (a)
  // and (b, p). A lookup of (a, p) would then fall back to (a) and answer true, so the second pass
  // stores false for (a, p).
  auto table = std::make_shared<FunctionValueImpl>();
  Node* yes = f.make_boolean_constant(true);
  Node* no = f.make_boolean_constant(false);
  // The empty tuple is the shortest prefix, so an element found in no set ends up at false.
  table->add_assignment({}, no);
  std::vector<Node*> elements;
  std::unordered_set<Node*> seen;
  for (const auto& [args, set] : sets.assignments()) {
    for (Node* x : *set) {
      ArgumentTuple tuple{x};
      tuple.insert(tuple.end(), args.begin(), args.end());
      table->add_assignment(tuple, yes);
      // The set removes duplicates while the vector keeps the order of first appearance, which the
      // second pass follows.
      if (seen.insert(x).second) elements.push_back(x);
    }
  }
  for (const auto& [args, set] : sets.assignments()) {
    // The default set needs no correction: for an element outside it, the one-element tuple has
    // only the empty prefix to fall back to, and that is false.
    if (args.empty()) continue;
    // Membership is decided by node pointer, so the same element must be represented by the same
    // node in all the sets.
    std::unordered_set<Node*> members(set->begin(), set->end());
    for (Node* x : elements) {
      if (members.count(x) != 0) continue;
      ArgumentTuple tuple{x};
      tuple.insert(tuple.end(), args.begin(), args.end());
      // False is stored only where the fallback would say true, which keeps the table from growing
      // by a full product of elements and argument tuples.
      if (table->assignment(tuple) == yes) table->add_assignment(tuple, no);
    }
  }
  return table;
}

// A rewritten expression as separate expressions: a conjunction of
// assignments (timed or not) becomes one expression per assignment.
void split(ExpressionFactory& f, Node* y, std::vector<Node*>& out) {
  // The first child decides for the whole conjunction, so assignments and conditions must not be
  // mixed in one. A conjunction of conditions stays in one piece, and an empty one is passed on as
  // it is.
  if (f.is_and(y) && y->num_children > 0 && f.is_assign(y->children[0])) {
    out.insert(out.end(), y->begin(), y->end());
    return;
  }
  if (f.is_temporal_expression(y)) {
    Node* body = y->children[1];
    if (f.is_and(body) && body->num_children > 0 && f.is_assign(body->children[0])) {
      // Each assignment keeps the interval of the conjunction it came from, so all of them still
      // take effect at the same time.
      for (Node* c : *body) out.push_back(f.make_temporal_expression(y->children[0], c));
      return;
    }
  }
  out.push_back(y);
}

}  // namespace

SetCompiler::SetCompiler(std::shared_ptr<ProblemInstanceImpl> input)
    : BasicTransformer(std::move(input)) {}

SetCompiler::~SetCompiler() = default;

// Converts declarations before expressions. Anything that is not set-valued enters the new problem
// as the same object, so references to it stay valid.
void SetCompiler::do_computation() {
  Environment& env = problem->environment();
  ModelFactory& mf = *env.model_factory;
  ExpressionFactory& f = env.expression_factory;

  ProblemParts parts = ProblemParts::of(*problem);

  const std::vector<std::string> names = problem_names(*problem);
  ExpressionSetCompiler::ConstantTable set_constants;
  parts.constants.clear();
  for (const auto& [name, c] : problem->get_constants()) {
    auto type = c->type();
    if (!type->is_set()) {
      parts.constants.push_back(c);
      continue;
    }
    // The cast relies on the is_set test just above.
    auto element = static_cast<const SetTypeBase&>(*type).type();
    ParameterList parameters = element_parameters("st", element, c->parameters(), names);
    auto sets = c->all_values().at("");
    auto made = mf.make_constant(c->name(), mf.make_boolean_type(), {}, parameters,
                                 {{"", membership_table(f, *sets)}});
    parts.constants.push_back(made);
    // Without this entry the rewriter would have no replacement for references to the old
    // constant.
    set_constants[c] = made;
  }

  ExpressionSetCompiler::FluentTable set_fluents;
  parts.fluents.clear();
  for (const auto& [name, x] : problem->get_fluents()) {
    auto type = x->type();
    if (!type->is_set()) {
      parts.fluents.push_back(x);
      continue;
    }
    auto element = static_cast<const SetTypeBase&>(*type).type();
    // Membership of a fluent can change for any element of the type, so the element type itself
    // must be finite. Constants are not tested this way, since their table lists only the elements
    // that their sets contain.
    if (!element->is_finite_domain())
      throw InternalError("Infinite sets are not supported: ") << type;
    auto made = mf.make_fluent(x->name(), mf.make_boolean_type(), {},
                               element_parameters("_st", element, x->parameters(), names));
    parts.fluents.push_back(made);
    set_fluents[x] = made;
  }

  std::shared_ptr<MinimizeActionCost> cost = find_cost_metric(*problem);

  ExpressionSetCompiler rewriter(env, set_fluents, set_constants, problem->get_instances());
  ExpressionSimplifier simplifier(env);
  // Simplification comes after rewriting and before split, so split sees the final shape of an
  // expression.
  auto rewrite = [&](Node* e) { return simplifier(rewriter(e).expression); };

  // These tables are filled during the loop below. If an action is refused halfway, back_ and
  // forward_ still hold what they held before.
  MinimizeActionCost::CostMap costs;
  ActionMap back, forward;
  parts.actions.clear();
  for (const auto& [name, action] : problem->get_actions()) {
    if (!action->simulated_effects().empty())
      throw InternalError("Set compiler cannot be applied to problem with simulated effects");
    // New parameter objects, and every reference to the old ones renamed, so
    // that the rebuilt action is self-contained.
    ParameterList parameters;
    ExpressionSubstituter::Substitution renaming;
    for (const auto& p : action->parameters()) {
      parameters.push_back(std::make_shared<ParameterImpl>(p->name(), p->type()));
      renaming[f.make_parameter_reference(p)] = f.make_parameter_reference(parameters.back());
    }
    ExpressionSubstituter rename(env, renaming, {}, true);
    std::vector<Node*> expressions;
    // Renaming runs first, so the rewriter already sees the new parameters. One input expression
    // can add several to the action, as a set assignment may come back as a conjunction.
    for (Node* e : action->get_expressions()) split(f, rewrite(rename(e)), expressions);
    auto made =
        mf.make_action(action->name(), {}, action->is_process(), parameters, expressions, {});
    parts.actions.push_back(made);
    back[made] = action;
    forward[action] = made;
    // Costs may read set fluents as well, so they take the same path as the expressions of the
    // action.
    if (cost) costs[made] = rewrite(rename(action_cost(*cost, action)));
  }

  std::vector<Node*> expressions;
  for (Node* e : parts.expressions) split(f, rewrite(e), expressions);
  parts.expressions = std::move(expressions);
  parts.rewrite_orderings(rewrite);
  // Runs after the action loop because the metrics need the finished cost table, keyed by the new
  // actions.
  parts.rewrite_metrics(rewrite, &costs);

  auto result = mf.make_problem_instance(parts);
  back_ = std::move(back);
  forward_ = std::move(forward);
  new_problem = result;
}

// The traversal of the plan is left to map_plan, and the lambda converts one step. It starts from
// a copy, so arguments and other details carry over, and only the action, the duration flag and,
// in a time-triggered plan, the instance are changed.
std::shared_ptr<Plan> SetCompiler::map_back(const std::shared_ptr<Plan>& plan) const {
  return map_plan(
      plan,
      [this](const StepData& in, bool time_triggered) {
        StepData out = in;
        out.action = mapped_action(back_, in.action, kSetUnknownAction);
        out.has_duration = true;
        if (time_triggered) out.instance = nullptr;
        return out;
      },
      kSetUnknownPlan);
}

ActionInstance SetCompiler::map_back(std::shared_ptr<InstanceImpl>,
                                     std::shared_ptr<ActionImpl> action,
                                     std::vector<Node*> arguments) const {
  // The arguments need no conversion: the element parameter is added to fluents and constants,
  // while an action keeps its parameters in number and order.
  return {nullptr, mapped_action(back_, action, kSetUnknownAction), std::move(arguments)};
}

std::vector<MappedActionInstance> SetCompiler::map_forward(std::shared_ptr<InstanceImpl>,
                                                           std::shared_ptr<ActionImpl> action,
                                                           std::vector<Node*> arguments) const {
  // The list holds exactly one entry, because an action is rebuilt as one action and is not split
  // into variants.
  return {
      {nullptr, mapped_action(forward_, action, kSetUnknownAction), std::move(arguments), nullptr}};
}

std::shared_ptr<TimeTriggeredPlan> SetCompiler::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>& plan) const {
  return map_time_triggered_forward(plan, forward_, kSetUnknownAction);
}

}  // namespace ruvex::model
