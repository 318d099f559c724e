/*
 * Supplies the conditions and constructors that the step rows point to: predicates that inspect a
 * problem without changing it, and factories that wrap it in one transformer. Several predicates
 * forward to the problem's own queries; the others look through the expressions of the problem, of
 * its actions or of both. Each factory takes over the shared pointer it is given, so a setting
 * that comes from the problem's options is read before the pointer is moved. The checked grounder
 * also runs its transformer at once and refuses a result the search could not use.
 */
#include "planner/compilers/chain_steps.hpp"

#include <cstdint>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/compilers/contains_compiler.hpp"
#include "planner/compilers/empty_conditions_compiler.hpp"
#include "planner/compilers/forall_compiler.hpp"
#include "planner/compilers/free_var_params_compiler.hpp"
#include "planner/compilers/intermediate_effects_compiler.hpp"
#include "planner/compilers/partial_order_compiler.hpp"
#include "planner/compilers/set_compiler.hpp"
#include "planner/compilers/temporal_uncertainty_compiler.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_payload.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/model/action.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/user_type.hpp"
#include "planner/transformations/effect.hpp"
#include "planner/transformations/flattener.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/grounder.hpp"

namespace ruvex::model::steps {

// A flat problem may still read a member constant of an object (`q1.k`),
// which only the flattened problem gives a value to: no evaluator reads it
// through the object.
bool needs_flattening(const ProblemInstanceImpl& problem) {
  if (!problem.is_flat()) return true;
  CheckContainsWalker reads_member(problem.environment(), ExpressionKind::DOT);
  for (Node* x : problem.get_expressions())
    if (reads_member(x)) return true;
  // An action holds its own expressions, so a flat problem with no member read at the top level
  // can still need flattening for one inside an action.
  for (const auto& [name, action] : problem.get_actions())
    for (Node* x : action->get_expressions())
      if (reads_member(x)) return true;
  return false;
}
bool has_forall(const ProblemInstanceImpl& problem) { return problem.has_forall(); }
bool has_temporal_uncertainty(const ProblemInstanceImpl& problem) {
  return problem.has_temporal_uncertainty();
}
bool has_intermediate_effects(const ProblemInstanceImpl& problem) {
  return problem.has_intermediate_effects();
}
// The argument true asks about the actions alone; has_lifted_parts passes false to take in fluents
// and constants as well.
bool has_lifted_actions(const ProblemInstanceImpl& problem) { return !problem.is_ground(true); }
// Parameters are tested first. When every action is ground, an action that assigns one fluent
// twice still calls for the step, because pruning is what removes it.
bool needs_action_grounding(const ProblemInstanceImpl& problem) {
  if (!problem.is_ground(true)) return true;
  ExpressionFactory& f = problem.environment().expression_factory;
  for (const auto& [name, action] : problem.get_actions()) {
    const std::vector<Node*> expressions(action->get_expressions().begin(),
                                         action->get_expressions().end());
    // The expressions of one action are tested together, since a double assignment shows only when
    // two effects are compared; the same fluent assigned by two different actions is no clash
    // here.
    if (twice_assigned_reference(f, expressions) != nullptr) return true;
  }
  return false;
}
bool has_lifted_parts(const ProblemInstanceImpl& problem) { return !problem.is_ground(false); }

namespace {

// IN and SUBSET count although they yield truth values, because their operands are sets.
bool is_set_kind(ExpressionKind kind) {
  switch (kind) {
    case ExpressionKind::SET_CONSTANT:
    case ExpressionKind::IN:
    case ExpressionKind::SUBSET:
    case ExpressionKind::UNION:
    case ExpressionKind::INTERSECTION:
    case ExpressionKind::DIFFERENCE: return true;
    default: return false;
  }
}

// A set constant or a set operator in an expression of the problem, or of an
// action at any depth of its user types.
bool has_set_expressions(const ProblemInstanceImpl& problem) {
  // One seen set serves the problem and all actions. That is sound because a set node ends the
  // whole search at once: a node met again has already been found not to be one, and its children
  // were queued then.
  std::unordered_set<Node*, NodePtrHash> seen;
  std::vector<Node*> pending;
  // The pending stack is shared between calls too. It is empty whenever this returns false, and
  // after a true the caller returns without using it again.
  auto found_in = [&](const ExpressionScope& scope) {
    for (Node* root : scope.get_expressions()) pending.push_back(root);
    while (!pending.empty()) {
      Node* e = pending.back();
      pending.pop_back();
      if (!seen.insert(e).second) continue;
      if (is_set_kind(kind_of(e))) return true;
      for (Node* c : *e) pending.push_back(c);
    }
    return false;
  };
  if (found_in(problem)) return true;
  // The problem is itself a type scope, so its own actions are read in the same loop as those of
  // its user types. Each scope taken off the stack adds the types nested in it, which reaches any
  // depth without recursion.
  std::vector<const TypeScope*> scopes{&problem};
  while (!scopes.empty()) {
    const TypeScope* scope = scopes.back();
    scopes.pop_back();
    for (const auto& [name, action] : scope->get_actions())
      if (found_in(*action)) return true;
    for (const auto& [name, nested] : scope->get_user_types()) scopes.push_back(nested.get());
  }
  return false;
}

}  // namespace

// A problem whose only sets are literals (3 in {1, 3}) has no set-typed
// fluent or constant, yet needs the set compiler as much as one that has.
bool has_sets(const ProblemInstanceImpl& problem) {
  return problem.has_sets() || has_set_expressions(problem);
}
bool has_sets_and_lifted_actions(const ProblemInstanceImpl& problem) {
  return has_sets(problem) && !problem.is_ground(true);
}
bool has_continuous_change(const ProblemInstanceImpl& problem) {
  return problem.has_continuous_change();
}
bool has_processes(const ProblemInstanceImpl& problem) { return problem.has_processes(); }
bool has_contains(const ProblemInstanceImpl& problem) {
  if (problem.has_contains()) return true;
  ExpressionFactory& f = problem.environment().expression_factory;
  // In an action only the first child of a temporal expression is examined, the place of its
  // timing; a contains node anywhere else in the action does not count.
  for (const auto& [name, action] : problem.get_actions())
    for (Node* e : action->get_expressions())
      if (f.is_temporal_expression(e) && f.is_contains(e->children[0])) return true;
  return false;
}
// Two walkers are needed because each looks for one kind. The problem's expressions are tried
// before those of its actions, and the first match ends the search.
bool has_increase_or_decrease(const ProblemInstanceImpl& problem) {
  CheckContainsWalker increase(problem.environment(), ExpressionKind::INCREASE);
  CheckContainsWalker decrease(problem.environment(), ExpressionKind::DECREASE);
  auto any = [&](const ExpressionScope& scope) {
    for (Node* e : scope.get_expressions())
      if (increase(e) || decrease(e)) return true;
    return false;
  };
  if (any(problem)) return true;
  for (const auto& [name, action] : problem.get_actions())
    if (any(*action)) return true;
  return false;
}

// Compares two counts for each fluent some action reads: the distinct argument tuples set at the
// start, and the tuples its parameter types allow. A fluent over two parameters of a type with 3
// objects has 9 references, so 8 initial values give true and 9 give false.
bool reads_unset_values(const ProblemInstanceImpl& problem) {
  ExpressionFactory& ef = problem.environment().expression_factory;
  // The argument lists the initial state gives a value, by fluent.
  std::unordered_map<const FluentImpl*, std::set<std::vector<Node*>>> initial;
  for (Node* e : problem.get_expressions()) {
    auto effect = get_effect(ef, e, nullptr);
    // Only effects at the start anchor give initial values; a timed effect later on leaves the
    // reference unset at first. Tuples are kept in a set, so a repeated assignment to the same
    // arguments counts once.
    if (effect && ef.is_start_anchor(effect->timing))
      initial[effect->fluent.get()].insert(effect->arguments);
  }
  std::unordered_set<const FluentImpl*> read;
  // Shared by all actions: a subexpression met in an earlier action has already added its fluents
  // to read.
  std::unordered_set<Node*, NodePtrHash> seen;
  for (const auto& [name, action] : problem.get_actions()) {
    std::vector<Node*> pending(action->get_expressions().begin(), action->get_expressions().end());
    while (!pending.empty()) {
      Node* n = pending.back();
      pending.pop_back();
      if (!seen.insert(n).second) continue;
      if (ef.is_fluent_reference(n)) read.insert(ef.get_fluent_from_reference(n).get());
      for (Node* c : *n) pending.push_back(c);
    }
  }
  for (const FluentImpl* fluent : read) {
    // The references of a fluent over objects: one per tuple of objects of
    // exactly the parameters' types. Other parameter types are not counted.
    std::uint64_t references = 1;
    // A fluent without parameters skips the loop and keeps one reference, so it is unset exactly
    // when the initial state has no value for it.
    bool counted = true;
    for (const auto& p : fluent->parameters()) {
      // The cast gives null for a parameter that is not of a user type, such as an integer. The
      // fluent is then left out of the test, whatever its initial values.
      auto type = std::dynamic_pointer_cast<UserTypeImpl>(p->type());
      if (!type) {
        counted = false;
        break;
      }
      // Types are compared by identity, so an object of a subtype is not counted. A type without
      // objects makes the product 0, and such a fluent can never be reported as unset.
      std::uint64_t objects = 0;
      for (const auto& [object, instance] : problem.get_instances())
        if (instance->type() == type) ++objects;
      references *= objects;
    }
    auto it = initial.find(fluent);
    const std::uint64_t set = it == initial.end() ? 0 : it->second.size();
    if (counted && set < references) return true;
  }
  return false;
}
// A duration constraint is recognised by its form: an expression outside any temporal expression
// that mentions the duration anchor. The fluent must be read in that same expression, not merely
// elsewhere in the action.
bool duration_reads_fluents(const ProblemInstanceImpl& problem) {
  ExpressionFactory& ef = problem.environment().expression_factory;
  CheckContainsWalker mentions_duration(problem.environment(), ExpressionKind::DURATION_ANCHOR);
  CheckContainsWalker reads_fluent(problem.environment(), ExpressionKind::FLUENT_REFERENCE);
  for (const auto& [name, action] : problem.get_actions())
    for (Node* e : action->get_expressions())
      if (!ef.is_temporal_expression(e) && mentions_duration(e) && reads_fluent(e)) return true;
  return false;
}
bool has_lifted_actions_or_unset_reads(const ProblemInstanceImpl& problem) {
  // One reason is enough, so a problem whose actions are all ground can still be sent through the
  // grounder.
  return needs_action_grounding(problem) || duration_reads_fluents(problem) ||
         reads_unset_values(problem);
}

std::shared_ptr<BasicTransformer> flattener(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<Flattener>(std::move(problem));
}
std::shared_ptr<BasicTransformer> forall_compiler(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<ForallCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> free_var_params_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<FreeVarParamsCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> temporal_uncertainty_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<TemporalUncertaintyCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> intermediate_effects_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  // Must be computed before the return: the move there empties problem, and its environment could
  // no longer be reached through it.
  rational epsilon =
      rational_from_string(problem->environment().configuration.options().plan_epsilon);
  return std::make_shared<IntermediateEffectsCompiler>(std::move(problem), std::move(epsilon));
}
std::shared_ptr<BasicTransformer> action_grounder(std::shared_ptr<ProblemInstanceImpl> problem) {
  // The first flag extends grounding to fluents and constants and the second prunes actions;
  // full_grounder differs from this one only in the first.
  return std::make_shared<Grounder>(std::move(problem), false, true);
}
std::shared_ptr<BasicTransformer> reachable_action_grounder(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  // The last two flags differ from action_grounder: the fifth argument after the problem drops
  // instances that read a value no state holds, and the fourth builds only the instances the
  // relaxed exploration reaches. defined_reads_grounder sets just the former.
  return std::make_shared<Grounder>(std::move(problem), false, true, false, true, true);
}
std::shared_ptr<BasicTransformer> defined_reads_grounder(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<Grounder>(std::move(problem), false, true, false, false, true);
}
std::shared_ptr<BasicTransformer> full_grounder(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<Grounder>(std::move(problem), true, true);
}
std::shared_ptr<BasicTransformer> set_compiler(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<SetCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> contains_compiler(std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<ContainsCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> empty_conditions_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<EmptyConditionsCompiler>(std::move(problem));
}
std::shared_ptr<BasicTransformer> partial_order_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  return std::make_shared<PartialOrderCompiler>(std::move(problem));
}

std::shared_ptr<BasicTransformer> checked_action_grounder(
    std::shared_ptr<ProblemInstanceImpl> problem) {
  // Read while problem still owns the instance, as the next statement moves it away. The option is
  // phrased as a refusal to prune, hence the negation.
  const bool prune =
      !problem->environment().configuration.options().disable_prune_actions;
  // The flag after prune makes pruning also judge conditions on facts that never change. The
  // grounder is kept in a variable because its result is checked here and it later maps a ground
  // action back for the error text.
  auto grounder = std::make_shared<Grounder>(std::move(problem), false, prune, true, false, true);
  const auto ground = grounder->get_new_problem();
  if (!ground->is_ground(true)) throw InternalError("Not able to ground the problem!");
  // Pruning leaves out every action that assigns one fluent twice at one
  // time; kept, the search would apply it and give a plan no validator takes.
  ExpressionFactory& f = ground->environment().expression_factory;
  for (const auto& [name, action] : ground->get_actions()) {
    const std::vector<Node*> expressions(action->get_expressions().begin(),
                                         action->get_expressions().end());
    Node* twice = twice_assigned_reference(f, expressions);
    if (twice == nullptr) continue;
    // The message names the action as the user wrote it: mapping back turns the ground action into
    // its lifted action and the arguments it was built with.
    const auto [owner, lifted, arguments] = grounder->map_back(nullptr, action, {});
    std::ostringstream step;
    print_plan_execution(step, *lifted, arguments, owner.get());
    throw InvalidParameterError("Action ")
        << step.str() << " assigns " << print_expression(twice)
        << " twice at one time, so no plan can take it; with the option "
           "\"disable-prune-actions\" set the FTP planner keeps it: unset the option to leave "
           "it out";
  }
  return grounder;
}

}  // namespace ruvex::model::steps
