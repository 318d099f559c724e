/*
 * Rebuilds a flat problem over the bounding problem's instances. The computation swaps the
 * objects, tabulates which of them are active, copies the actions with fresh parameters and an
 * added start condition for user-typed ones, and gives start values to ground fluents about
 * inactive objects. On the way it fills source_actions and inactive_instances. The helpers that
 * translate actions and post-conditions back read these two, so the new problem has to be computed
 * before they are used. Mapping single action instances or time-triggered plans raises
 * InternalError.
 */
#include "planner/transformations/bounder.hpp"

#include <algorithm>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex::model {

Bounder::Bounder(std::shared_ptr<ProblemInstanceImpl> input,
                 std::shared_ptr<ProblemInstanceImpl> bounding)
    : BasicTransformer(std::move(input)), bounding_problem(std::move(bounding)) {}

Bounder::~Bounder() = default;

void Bounder::do_computation() {
  Environment& env = problem->environment();
  auto& mf = *env.model_factory;
  auto& ef = env.expression_factory;
  using Substitution = ExpressionSubstituter::Substitution;

  require_flat(*problem, "The bounding phase can be only applied to flattened models!");

  // The result's objects. An input instance whose name the bounding problem
  // also has is replaced by the bounding problem's object wherever the input
  // problem's expressions mention it, so that the result only names objects
  // it has.
  ProblemParts parts = ProblemParts::of(*problem);
  auto& instances = parts.instances;
  // The reference points into `parts`, so refilling it directly replaces the objects of the
  // problem being built.
  instances.clear();
  Substitution same_name;
  for (const auto& [name, instance] : bounding_problem->get_instances()) {
    instances.push_back(instance);
    auto own = problem->get_instances().find(name);
    if (own == problem->get_instances().end()) {
      inactive_instances.insert(instance);
    } else if (own->second != instance) {
      // Both problems hold a separate object under this name. When they share the very same
      // object, no entry is needed.
      same_name[ef.make_instance_reference(own->second)] = ef.make_instance_reference(instance);
    }
  }
  ExpressionSubstituter rename_objects(env, same_name, {}, false);

  // Keyed by the type's address, so a parameter finds its constant only if it uses the same type
  // object as the problem's user types.
  std::unordered_map<const TypeBase*, std::shared_ptr<ConstantImpl>> activity;
  for (const auto& [name, type] : problem->get_user_types()) {
    auto p = std::make_shared<ParameterImpl>("p", type);
    auto table = std::make_shared<FunctionValueImpl>();
    // For a type with object a in both problems and b only in the bounding one, the table maps a
    // to true and b to false. Objects of another type get no entry.
    for (const auto& instance : instances) {
      if (instance->type() != type) continue;
      Node* active = ef.make_boolean_constant(!inactive_instances.count(instance));
      table->add_assignment({ef.make_instance_reference(instance)}, active);
    }
    auto constant =
        mf.make_constant("_is_active_" + name, mf.make_boolean_type(), {}, {p}, {{"", table}});
    parts.constants.push_back(constant);
    activity[static_cast<const TypeBase*>(type.get())] = constant;
  }

  // Looked up in the input problem because its costs belong to the input's actions. They are read
  // per action in the loop below and stored again under the copies.
  auto cost_metric = find_cost_metric(*problem);
  parts.rewrite_metrics([&](Node* e) { return rename_objects(e); }, nullptr);

  Node* start = ef.make_point_interval(ef.make_start_anchor());
  parts.actions.clear();
  MinimizeActionCost::CostMap new_costs;
  for (const auto& [name, action] : problem->get_actions()) {
    ModelFactory::ParameterList params;
    std::vector<Node*> expressions;
    // Starting from the object renames lets a single substitution replace both the objects and the
    // parameters of the action.
    Substitution table = same_name;
    for (const auto& p : action->parameters()) {
      auto q = std::make_shared<ParameterImpl>(p->name(), p->type());
      params.push_back(q);
      Node* q_ref = ef.make_parameter_reference(q);
      table[ef.make_parameter_reference(p)] = q_ref;
      auto type = p->type();
      // Values of built-in types, such as integers, have no activity constant, so they add no
      // condition.
      if (!type->is_user_defined()) continue;
      auto found = activity.find(type.get());
      if (found == activity.end()) {
        throw InternalError("The type of parameter ")
            << p->name() << " of action " << name << " is not a user type of the problem";
      }
      // Requires the argument to be active at the action's start. These conditions come before the
      // action's own expressions, which are appended after the loop.
      expressions.push_back(
          ef.make_temporal_expression(start, ef.make_constant_reference(found->second, {q_ref})));
    }
    ExpressionSubstituter s(env, table, {}, false);
    for (Node* e : action->get_expressions()) expressions.push_back(s(e));
    auto bounded = mf.make_action(name, {}, action->is_process(), params, expressions,
                                  action->simulated_effects());
    parts.actions.push_back(bounded);
    // Lets an action of the result be traced to the input action it was copied from.
    source_actions[bounded] = action;
    if (cost_metric) new_costs[bounded] = s(action_cost(*cost_metric, action));
  }
  if (cost_metric) parts.add_cost_metric(new_costs);

  parts.rewrite_expressions([&](Node* e) { return rename_objects(e); });
  parts.rewrite_orderings([&](Node* e) { return rename_objects(e); });

  // Built only to enumerate the ground fluents over the new set of objects. The default values
  // found from it go into `parts`, from which the final problem is then built.
  auto intermediate = mf.make_problem_instance(parts);
  // Ground fluents in identifier order, so that the default values are added
  // in the same order on every run.
  auto ground = intermediate->all_ground_fluents(false);
  std::vector<Node*> ordered(ground.begin(), ground.end());
  std::sort(ordered.begin(), ordered.end(), [](Node* a, Node* b) { return a->id < b->id; });
  for (Node* g : ordered) {
    bool mentions_inactive = false;
    // Looks at the fluent's direct arguments. With b inactive and a active, f(a, b) gets a default
    // value, while f(a, a) is left to the input's own expressions.
    for (Node* a : *g) {
      if (ef.is_instance_reference(a) &&
          inactive_instances.count(ef.get_instance_from_reference(a))) {
        mentions_inactive = true;
        break;
      }
    }
    if (!mentions_inactive) continue;
    auto type = ef.get_fluent_from_reference(g)->type();
    Node* value = nullptr;
    switch (type->kind()) {
      case TypeBase::BOOLEAN_TYPE: value = ef.make_boolean_constant(false); break;
      case TypeBase::INTEGER_TYPE: value = ef.make_integer_constant(integer(0)); break;
      case TypeBase::RATIONAL_TYPE: value = ef.make_rational_constant(rational(0)); break;
      case TypeBase::USER_DEFINED_TYPE:
        // Takes the first object of the type in the bounding problem's order, whether it is active
        // or not. A type without objects has no possible value, so this raises.
        for (const auto& instance : instances) {
          if (static_cast<const TypeBase*>(instance->type().get()) == type.get()) {
            value = ef.make_instance_reference(instance);
            break;
          }
        }
        if (value == nullptr) {
          throw InternalError("No object of type ")
              << type->reference_name() << " for the default value of " << print_expression(g);
        }
        break;
      default: throw InternalError("");
    }
    parts.expressions.push_back(ef.make_temporal_expression(start, ef.make_assign(g, value)));
  }
  intermediate.reset();

  // Assigned last, so a failure in an earlier step leaves new_problem empty.
  new_problem = mf.make_problem_instance(parts);
}

std::shared_ptr<ActionImpl> Bounder::source_action(
    const std::shared_ptr<ActionImpl>& action) const {
  auto it = source_actions.find(action);
  if (it == source_actions.end()) {
    throw InternalError("Found an action that is unknown to the bounder!");
  }
  return it->second;
}

// Treats the children of the given node as the conjuncts and keeps those whose first operand has
// no inactive object among its direct arguments. For the conjunct f(b) == 3 the first operand is
// f(b), so it is dropped when b is inactive. Null stays null, and if nothing is kept the result is
// a conjunction built from an empty list.
Node* Bounder::post_condition_back(Node* post_condition) const {
  if (post_condition == nullptr) return nullptr;
  auto& ef = problem->environment().expression_factory;
  std::vector<Node*> kept;
  for (Node* conjunct : *post_condition) {
    // The first operand is read below, so a conjunct without children, such as a plain constant,
    // is refused here.
    if (conjunct->num_children == 0) {
      throw InternalError("A post-condition conjunct has no operand: ")
          << print_expression(conjunct);
    }
    bool inactive = false;
    for (Node* a : *conjunct->children[0]) {
      if (ef.is_instance_reference(a) &&
          inactive_instances.count(ef.get_instance_from_reference(a))) {
        inactive = true;
        break;
      }
    }
    if (!inactive) kept.push_back(conjunct);
  }
  return ef.make_and(kept);
}

ActionInstance Bounder::map_back(std::shared_ptr<InstanceImpl>, std::shared_ptr<ActionImpl>,
                                 std::vector<Node*>) const {
  throw InternalError("Not supported!");
}

std::vector<MappedActionInstance> Bounder::map_forward(std::shared_ptr<InstanceImpl>,
                                                       std::shared_ptr<ActionImpl>,
                                                       std::vector<Node*>) const {
  throw InternalError("Not supported!");
}

std::shared_ptr<TimeTriggeredPlan> Bounder::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>&) const {
  throw InternalError("Not supported!");
}

}  // namespace ruvex::model
