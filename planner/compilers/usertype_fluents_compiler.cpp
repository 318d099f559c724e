/*
 * Replaces each fluent whose value is an instance of a user type by a Boolean fluent with one more
 * argument, the candidate value, so that among the instances of the type exactly the current value
 * is true. The compiler first builds the table of replaced fluents, then sends each expression
 * through a substituter, which turns a comparison or assignment with an instance into a
 * conjunction with one conjunct per instance. Uses it cannot express raise an error. Computing the
 * new problem also fills the tables from new actions and fluents to the input ones, which mapping
 * a plan back relies on, so the computation must come first.
 */
#include "planner/compilers/usertype_fluents_compiler.hpp"

#include <unordered_set>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_parts.hpp"
#include "planner/model/user_type.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

UserTypeFluentsSubstituter::UserTypeFluentsSubstituter(
    Environment& env, Renaming renaming, std::vector<std::shared_ptr<InstanceImpl>> instances)
    : ExpressionIdentity(env), renaming_(std::move(renaming)), instances_(std::move(instances)) {
  // Keyed by the new fluents because walk_equals looks at operands that have already been walked,
  // and so renamed.
  for (const auto& [from, to] : renaming_) compiled_.insert(to.get());
}

UserTypeFluentsSubstituter::~UserTypeFluentsSubstituter() = default;

// Renames the fluent but keeps its argument count, so a renamed reference is one argument short
// until expand() appends the value. A nested use such as at(pos(r)) is rejected, since its
// argument is itself a fluent reference.
Node* UserTypeFluentsSubstituter::walk_fluent_reference(Node* e) const {
  auto& f = env_.expression_factory;
  for (Node* argument : *e) {
    if (!f.is_constant_reference(argument) && !f.is_instance_reference(argument) &&
        !f.is_constant(argument))
      throw InternalError("The UserTypeFluentsSubstituter works only with ")
          << "fluents with constant parameters!";
  }
  auto fluent = f.get_fluent_from_reference(e);
  if (auto it = renaming_.find(fluent); it != renaming_.end()) fluent = it->second;
  return f.make_fluent_reference(fluent, walked_children(e));
}

// Builds one conjunct per instance of the value's type. With instances l1, l2 and l3, pos(r)
// against l2 gives pos(r, l1) false, pos(r, l2) true and pos(r, l3) false, as assignments or as
// equalities. The value has to be among instances_, or no conjunct would be true.
Node* UserTypeFluentsSubstituter::expand(Node* reference, Node* instance, bool assignment) const {
  auto& f = env_.expression_factory;
  auto g = f.get_fluent_from_reference(reference);
  auto value = f.get_instance_from_reference(instance);
  std::vector<Node*> arguments(reference->begin(), reference->end());
  // A placeholder for the last argument, overwritten for each instance in the loop.
  arguments.push_back(nullptr);
  std::vector<Node*> parts;
  for (const auto& p : instances_) {
    // Types are compared for identity, so an instance whose type is another type object gets no
    // conjunct.
    if (p->type() != value->type()) continue;
    arguments.back() = f.make_instance_reference(p);
    Node* target = f.make_fluent_reference(g, arguments);
    Node* truth = f.make_boolean_constant(p == value);
    parts.push_back(assignment ? f.make_assign(target, truth) : f.make_equals(target, truth));
  }
  return f.make_and(parts);
}

// Accepts the instance on either side. Two compiled fluents compared with each other fall through
// to a plain equality whose references still lack their last argument; the compiler's rewrite step
// detects that and raises.
Node* UserTypeFluentsSubstituter::walk_equals(Node* e) const {
  auto& f = env_.expression_factory;
  Node* a = child(e, 0);
  Node* b = child(e, 1);
  auto compiled = [&](Node* x) {
    if (!f.is_fluent_reference(x)) return false;
    return compiled_.count(f.get_fluent_from_reference(x).get()) != 0;
  };
  if (compiled(a) && f.is_instance_reference(b)) return expand(a, b, false);
  if (f.is_instance_reference(a) && compiled(b)) return expand(b, a, false);
  return f.make_equals(a, b);
}

Node* UserTypeFluentsSubstituter::walk_assign(Node* e) const {
  auto& f = env_.expression_factory;
  // The type is read from the original target: the walked one already refers to the Boolean
  // replacement and would no longer look like a user-type fluent.
  Node* target = e->children[0];
  if (f.is_fluent_reference(target) &&
      f.get_fluent_from_reference(target)->type()->kind() == TypeBase::USER_DEFINED_TYPE) {
    if (!f.is_instance_reference(child(e, 1)))
      throw InternalError("The UserTypeFluentsSubstituter supports only constant value as ")
          << "right-value assignment!";
    return expand(child(e, 0), child(e, 1), true);
  }
  return f.make_assign(child(e, 0), child(e, 1));
}

UserTypeFluentsCompiler::UserTypeFluentsCompiler(std::shared_ptr<ProblemInstanceImpl> input)
    : BasicTransformer(std::move(input)) {}

UserTypeFluentsCompiler::~UserTypeFluentsCompiler() = default;

namespace {

// Whether e refers to a compiled fluent without its "ut" argument: a use the
// rewriting does not cover, which would silently change its meaning.
bool utf_has_partial_reference(ExpressionFactory& f, Node* e,
                               const std::unordered_set<FluentImpl*>& compiled,
                               std::unordered_set<Node*>& seen) {
  // A node seen before cannot hide a hit, because the first hit ends the whole search with true.
  if (!seen.insert(e).second) return false;
  if (f.is_fluent_reference(e)) {
    auto fluent = f.get_fluent_from_reference(e);
    // Complete references have as many arguments as the fluent has parameters; pos(r) over a
    // replacement with two parameters has 1 + 1 == 2 and is reported.
    if (compiled.count(fluent.get()) != 0 && e->num_children + 1 == fluent->parameters().size())
      return true;
  }
  for (Node* c : *e)
    if (utf_has_partial_reference(f, c, compiled, seen)) return true;
  return false;
}

}  // namespace

void UserTypeFluentsCompiler::do_computation() {
  Environment& env = problem->environment();
  ModelFactory& mf = *env.model_factory;
  ExpressionFactory& f = env.expression_factory;
  ProblemParts parts = ProblemParts::of(*problem);

  UserTypeFluentsSubstituter::Renaming renaming;
  std::unordered_set<FluentImpl*> compiled;
  auto boolean = mf.make_boolean_type();
  // Iterates by reference so that each replacement takes the place of its original in the fluent
  // list.
  for (auto& fluent : parts.fluents) {
    if (fluent->type()->kind() != TypeBase::USER_DEFINED_TYPE) continue;
    ModelFactory::ParameterList parameters;
    for (const auto& p : fluent->parameters())
      parameters.push_back(std::make_shared<ParameterImpl>(p->name(), p->type()));
    // The value parameter must stay last: expand() appends the value there and map_back takes it
    // from there.
    parameters.push_back(std::make_shared<ParameterImpl>("ut", fluent->type()));
    auto made = mf.make_fluent(fluent->name(), boolean, {}, parameters);
    fluent_table_[made] = fluent;
    renaming[fluent] = made;
    compiled.insert(made.get());
    // Overwrites the list entry, so it has to follow the table updates above, which still need the
    // input fluent.
    fluent = made;
  }

  std::shared_ptr<MinimizeActionCost> cost = find_cost_metric(*problem);

  auto rewrite = [&](const UserTypeFluentsSubstituter& substituter, Node* e) {
    Node* result = substituter(e);
    std::unordered_set<Node*> seen;
    if (utf_has_partial_reference(f, result, compiled, seen))
      throw InternalError("The UserTypeFluentsSubstituter supports a fluent of a user type only ")
          << "compared with or assigned an instance!";
    return result;
  };
  // An effect that became a conjunction of assignments is split into one
  // expression per assignment, over the same interval.
  auto add_split = [&](Node* rewritten, std::vector<Node*>& out) {
    Node* interval = nullptr;
    Node* body = rewritten;
    if (f.is_temporal_expression(rewritten)) {
      interval = rewritten->children[0];
      body = rewritten->children[1];
    }
    // Only a conjunction that starts with an assignment is split; a conjunction of equalities is a
    // condition and stays whole. For pos := l2 over three instances this yields three separate
    // effects.
    if (f.is_and(body) && body->num_children > 0 && f.is_assign(body->children[0])) {
      for (Node* operand : *body)
        out.push_back(interval ? f.make_temporal_expression(interval, operand) : operand);
    } else {
      out.push_back(rewritten);
    }
  };

  MinimizeActionCost::CostMap costs;
  std::vector<std::shared_ptr<ActionImpl>> actions;
  for (const auto& [name, action] : problem->get_actions()) {
    if (action->has_parameters())
      throw InternalError("UserTypeFluentsCompiler transformer only works with ground actions!");
    if (!action->simulated_effects().empty())
      throw InternalError(
          "Usertype fluents compiler cannot be applied to problem with simulated effects");
    UserTypeFluentsSubstituter substituter(env, renaming, parts.instances);
    std::vector<Node*> expressions;
    for (Node* e : action->get_expressions()) add_split(rewrite(substituter, e), expressions);
    auto made = mf.make_action(action->name(), {}, action->is_process(), {}, expressions, {});
    actions.push_back(made);
    back_[made] = action;
    // Costs are keyed by the new action, and the expression is rewritten too because it may
    // mention replaced fluents.
    if (cost) costs[made] = rewrite(substituter, action_cost(*cost, action));
  }
  parts.actions = std::move(actions);

  // The problem's own expressions are treated like those of actions, so an initial assignment also
  // becomes one Boolean setting per instance.
  UserTypeFluentsSubstituter substituter(env, renaming, parts.instances);
  std::vector<Node*> expressions;
  for (Node* e : parts.expressions) add_split(rewrite(substituter, e), expressions);
  parts.expressions = std::move(expressions);
  auto rewrite_problem = [&](Node* e) { return rewrite(substituter, e); };
  parts.rewrite_orderings(rewrite_problem);
  parts.rewrite_metrics(rewrite_problem, cost ? &costs : nullptr);
  new_problem = mf.make_problem_instance(parts);
}

// Restores the input action of each step and keeps its duration. A post condition is translated
// back conjunct by conjunct.
std::shared_ptr<Plan> UserTypeFluentsCompiler::map_back(const std::shared_ptr<Plan>& plan) const {
  ExpressionFactory& f = problem->environment().expression_factory;
  return map_plan(
      plan,
      [&](const StepData& in, bool) {
        auto it = back_.find(in.action);
        if (it == back_.end())
          throw InternalError("Found an action that is unknown to ")
              << "the usertype fluents compiler!";
        StepData out;
        out.action = it->second;
        out.duration = in.duration;
        out.has_duration = true;
        if (in.post_condition != nullptr) {
          std::vector<Node*> operands;
          for (Node* c : *in.post_condition) {
            Node* head = c->children[0];
            // A replacement always carries at least its value argument, so a head without children
            // cannot be one and its conjunct is kept unchanged.
            if (head->num_children > 0) {
              auto fluent = f.get_fluent_from_reference(head);
              if (auto entry = fluent_table_.find(fluent); entry != fluent_table_.end()) {
                // Only the true setting names the value: pos(r, l2) true becomes pos(r) == l2. The
                // false ones, such as pos(r, l1), are dropped, as that equality already implies
                // them.
                if (f.get_boolean_constant(c->children[1])) {
                  std::vector<Node*> arguments(head->begin(), head->end() - 1);
                  operands.push_back(
                      f.make_equals(f.make_fluent_reference(entry->second, arguments),
                                    head->children[head->num_children - 1]));
                }
                continue;
              }
            }
            operands.push_back(c);
          }
          out.post_condition = f.make_and(operands);
        }
        return out;
      },
      "Unknown plan kind to be converted by the usertype fluents compiler");
}

ActionInstance UserTypeFluentsCompiler::map_back(std::shared_ptr<InstanceImpl>,
                                                 std::shared_ptr<ActionImpl>,
                                                 std::vector<Node*>) const {
  throw InternalError("Not supported!");
}

std::vector<MappedActionInstance> UserTypeFluentsCompiler::map_forward(
    std::shared_ptr<InstanceImpl>, std::shared_ptr<ActionImpl>, std::vector<Node*>) const {
  throw InternalError("Not supported!");
}

std::shared_ptr<TimeTriggeredPlan> UserTypeFluentsCompiler::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>&) const {
  throw InternalError("Not supported!");
}

}  // namespace ruvex::model
