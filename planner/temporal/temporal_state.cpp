#include "planner/temporal/temporal_state.hpp"

#include <utility>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex::tp {

namespace {

// One assignment of an effect, evaluated in the state before any write:
// the ground fluent reference and its value.
struct EvaluatedAssignment {
  Node* reference;
  Node* value;
};

// Evaluates the assignment `e`; false when its value leaves its fluent's
// bounds. Anything but an assignment to a fluent is refused.
bool evaluate_assignment(Environment& env, const ExpressionEvaluator& evaluator, Node* e,
                         EvaluatedAssignment& out) {
  model::ExpressionFactory& factory = env.expression_factory;
  auto record = get_effect(factory, e, nullptr);
  if (!record) throw InternalError("Found an unknown effect kind: ") << print_expression(e);
  Node* value = evaluator(record->value);
  if (!check_bounds(env, record->fluent, value)) return false;
  model::ExpressionFactory::NodeList args;
  if (record->fluent->arity() != 0) {
    args.reserve(record->arguments.size());
    for (Node* a : record->arguments) args.push_back(evaluator(a));
  }
  out = {factory.make_fluent_reference(record->fluent, args), value};
  return true;
}

bool apply_within_bounds(Environment& env, SearchState& state, Node* effect,
                         const Interpretation& interpretation) {
  model::ExpressionFactory& factory = env.expression_factory;
  ExpressionEvaluator evaluator(env, interpretation, state);
  if (!factory.is_and(effect)) {
    EvaluatedAssignment a;
    if (!evaluate_assignment(env, evaluator, effect, a)) return false;
    state.override_value(interpretation, a.reference, a.value);
    return true;
  }
  // Every value and argument is read before anything is written, so the
  // assignments of one conjunction happen at once (a swap swaps). A later
  // assignment to the same ground fluent replaces an earlier one.
  std::vector<EvaluatedAssignment> writes;
  writes.reserve(effect->num_children);
  for (Node* child : *effect) {
    EvaluatedAssignment a;
    if (!evaluate_assignment(env, evaluator, child, a)) return false;
    bool replaced = false;
    for (auto& w : writes) {
      if (w.reference == a.reference) {
        w.value = a.value;
        replaced = true;
        break;
      }
    }
    if (!replaced) writes.push_back(a);
  }
  // Resolve every slot first: a fluent outside the interpretation raises
  // before any value is written.
  std::vector<std::size_t> slots;
  slots.reserve(writes.size());
  for (const auto& w : writes) {
    auto it = interpretation.find(w.reference);
    if (it == interpretation.end())
      state.override_value(interpretation, w.reference, w.value);  // raises
    else
      slots.push_back(it->second);
  }
  for (std::size_t i = 0; i < writes.size(); ++i) state.override_slot(slots[i], writes[i].value);
  return true;
}

}  // namespace

bool check_bounds(Environment& env, std::shared_ptr<model::FluentImpl> fluent, Node* value) {
  return check_domain(env.expression_factory, value, fluent->type());
}

bool apply(Environment& env, SearchState& state, Node* effect,
           const Interpretation& interpretation) {
  // An argument outside its parameter's bounds names no ground fluent: the
  // effect cannot happen, as a value out of its bounds cannot.
  try {
    return apply_within_bounds(env, state, effect, interpretation);
  } catch (const OutOfBoundsValue&) {
    return false;
  }
}

}  // namespace ruvex::tp
