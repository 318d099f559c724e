// The translation of planning expressions into the SMT planner's formulas.
#include <algorithm>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/is_effect.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/smt/smt.hpp"

namespace ruvex {

ToSmtWalker::ToSmtWalker(SmtPlanner& planner, std::shared_ptr<model::ActionImpl> action,
                         std::uint64_t fluent_step, std::uint64_t action_step,
                         std::uint64_t argument_step, std::uint64_t horizon, bool abstract)
    : ExpressionWalker(planner.environment()),
      planner_(planner),
      ef_(planner.environment().expression_factory),
      f_(planner.factory()),
      action_(std::move(action)),
      fluent_step_(fluent_step),
      action_step_(action_step),
      argument_step_(argument_step),
      horizon_(horizon),
      abstract_(abstract) {}

ToSmtWalker::~ToSmtWalker() = default;

Node* ToSmtWalker::translate(Node* e, std::uint64_t fluent_step, std::uint64_t action_step,
                             std::uint64_t argument_step) const {
  return planner_.to_smt(action_, e, fluent_step, action_step, argument_step, horizon_,
                         abstract_);
}

Node* ToSmtWalker::t(std::uint64_t k) const { return planner_.t(k); }

Node* ToSmtWalker::fold(Node* e, Node* (smt::SmtFactory::*build)(Node*, Node*)) const {
  // Nodes without operands do not come out of the readers; they are the
  // neutral element of their connective.
  if (e->num_children == 0) {
    switch (model::kind_of(e)) {
      case model::ExpressionKind::AND: return f_.make_boolean_constant(true);
      case model::ExpressionKind::OR: return f_.make_boolean_constant(false);
      case model::ExpressionKind::TIMES: return f_.make_rational_constant(rational(1));
      default: return f_.make_rational_constant(rational(0));
    }
  }
  Node* result = memoized_value(e->children[0]);
  for (std::uint64_t i = 1; i < e->num_children; ++i)
    result = (f_.*build)(result, memoized_value(e->children[i]));
  return result;
}

Node* ToSmtWalker::walk_and(Node* e) const { return fold(e, &smt::SmtFactory::make_and); }
Node* ToSmtWalker::walk_or(Node* e) const { return fold(e, &smt::SmtFactory::make_or); }
Node* ToSmtWalker::walk_times(Node* e) const { return fold(e, &smt::SmtFactory::make_times); }
Node* ToSmtWalker::walk_plus(Node* e) const { return fold(e, &smt::SmtFactory::make_plus); }
Node* ToSmtWalker::walk_not(Node* e) const { return f_.make_not(memoized_value(e->children[0])); }

#define RUVEX_SMT_BINARY(walk, build)                                                 \
  Node* ToSmtWalker::walk(Node* e) const {                                            \
    return f_.build(memoized_value(e->children[0]), memoized_value(e->children[1])); \
  }
RUVEX_SMT_BINARY(walk_imply, make_imply)
RUVEX_SMT_BINARY(walk_iff, make_iff)
RUVEX_SMT_BINARY(walk_equals, make_equals)
RUVEX_SMT_BINARY(walk_lt, make_lt)
RUVEX_SMT_BINARY(walk_le, make_le)
RUVEX_SMT_BINARY(walk_gt, make_gt)
RUVEX_SMT_BINARY(walk_ge, make_ge)
RUVEX_SMT_BINARY(walk_div, make_div)
RUVEX_SMT_BINARY(walk_minus, make_minus)
#undef RUVEX_SMT_BINARY

#define RUVEX_SMT_REFUSED(walk, text) \
  Node* ToSmtWalker::walk(Node*) const { throw InternalError(text); }
RUVEX_SMT_REFUSED(walk_sqrt, "Sqrt operator is not supported")
RUVEX_SMT_REFUSED(walk_in, "Set operators are not supported")
RUVEX_SMT_REFUSED(walk_subset, "Set operators are not supported")
RUVEX_SMT_REFUSED(walk_union, "Set operators are not supported")
RUVEX_SMT_REFUSED(walk_intersection, "Set operators are not supported")
RUVEX_SMT_REFUSED(walk_difference, "Set operators are not supported")
RUVEX_SMT_REFUSED(walk_increase, "Increase operator is not supported")
RUVEX_SMT_REFUSED(walk_decrease, "Decrease operator is not supported")
RUVEX_SMT_REFUSED(walk_time, "#t is not supported")
RUVEX_SMT_REFUSED(walk_dot, "The model is assumed to be flat")
RUVEX_SMT_REFUSED(walk_forall, "Forall is not supported")
RUVEX_SMT_REFUSED(walk_set_constant, "Sets are not supported")
RUVEX_SMT_REFUSED(walk_unresolved_symbol, "The model is assumed to be resolved")
RUVEX_SMT_REFUSED(walk_label_reference, "Label is not supported")
RUVEX_SMT_REFUSED(walk_action_status_is, "Action status is not supported")
#undef RUVEX_SMT_REFUSED

Node* ToSmtWalker::walk_true(Node*) const { return f_.make_boolean_constant(true); }
Node* ToSmtWalker::walk_false(Node*) const { return f_.make_boolean_constant(false); }
Node* ToSmtWalker::walk_rational_constant(Node* e) const {
  return f_.make_rational_constant(ef_.get_rational_constant(e));
}
// Integers become rationals: the formulas never hold an integer constant of
// the problem, and 3 and 3/1 are one node.
Node* ToSmtWalker::walk_integer_constant(Node* e) const {
  return f_.make_rational_constant(rational(ef_.get_integer_constant(e)));
}

// Intervals and the contains qualifier are read by their temporal expression.
Node* ToSmtWalker::walk_interval(Node*) const { return nullptr; }
Node* ToSmtWalker::walk_contains(Node*) const { return nullptr; }

// A duration given by bounds (always a closed interval): the duration lies
// within them at the action's step (dur itself is never negative, see
// SmtPlanner::dur).
Node* ToSmtWalker::walk_in_assign(Node* e) const {
  if (action_ == nullptr)
    throw InternalError("Found a duration constraint outside an action: ") << print_expression(e);
  Node* d = planner_.dur(action_, action_step_);
  Node* interval = e->children[1];
  // Bounds read from fluents take the state the enclosing condition reads
  // (the one the action starts from), as a fixed duration does.
  Node* lower = memoized_value(interval->children[0]);
  Node* upper = interval->num_children > 1 ? memoized_value(interval->children[1]) : lower;
  Node* not_above = f_.make_le(d, upper);
  return f_.make_and(f_.make_le(lower, d), not_above);
}

Node* ToSmtWalker::walk_start(Node*) const {
  return action_ ? t(action_step_) : f_.make_rational_constant(rational(0));
}

Node* ToSmtWalker::walk_end(Node*) const {
  if (action_) {
    Node* length = planner_.dur(action_, action_step_);
    return f_.make_plus(t(action_step_), length);
  }
  return t(abstract_ ? horizon_ : horizon_ - 1);
}

Node* ToSmtWalker::walk_duration(Node* e) const {
  if (!action_) throw InternalError("Found a duration outside an action: ") << print_expression(e);
  return planner_.dur(action_, action_step_);
}

Node* ToSmtWalker::walk_parameter_reference(Node* e) const {
  return planner_.parameter(action_, ef_.get_parameter_from_reference(e), action_step_);
}

Node* ToSmtWalker::walk_instance_reference(Node* e) const {
  return planner_.instance(ef_.get_instance_from_reference(e));
}

Node* ToSmtWalker::walk_fluent_reference(Node* e) const {
  auto fluent = ef_.get_fluent_from_reference(e);
  if (e->num_children == 0) return planner_.fluent(fluent, fluent_step_);
  std::vector<Node*> arguments;
  arguments.reserve(e->num_children);
  for (Node* a : *e) arguments.push_back(translate(a, argument_step_, action_step_, argument_step_));
  return planner_.fluent_encoding(fluent, arguments, fluent_step_);
}

// x := v: the value at the fluent step is v read in the state before it.
// A duration is no fluent: `duration := spd` is a constraint read, as the
// condition around it, in the state of the fluent step itself (the encoding
// times it at the action's start, whose condition reads the state the
// action starts from).
Node* ToSmtWalker::walk_assign(Node* e) const {
  if (ef_.is_duration_anchor(e->children[0]))
    return f_.make_equals(planner_.dur(action_, action_step_), memoized_value(e->children[1]));
  const std::uint64_t before = fluent_step_ == 0 ? 0 : fluent_step_ - 1;
  Node* value = translate(e->children[1], before, action_step_, before);
  Node* target = translate(e->children[0], fluent_step_, action_step_, before);
  return f_.make_equals(target, value);
}

Node* ToSmtWalker::walk_constant_reference(Node* e) const {
  auto constant = ef_.get_constant_from_reference(e);
  auto table = constant->value();
  if (e->num_children == 0) {
    if (!table || table->default_value() == nullptr)
      throw InvalidParameterError("Found uninitialized constant in the model: ")
          << print_expression(e);
    return (*this)(table->default_value());
  }
  std::vector<Node*> arguments;
  for (Node* a : *e) arguments.push_back(translate(a, argument_step_, action_step_, argument_step_));
  if (!table) {
    throw InvalidParameterError("Found uninitialized constant in the model: ")
        << print_expression(e);
  }
  // Shorter tuples first, so that the default is the innermost else-branch;
  // tuples of one length by their nodes' identifiers.
  std::vector<std::pair<const model::ArgumentTuple*, Node*>> entries;
  for (const auto& [tuple, value] : table->assignments()) entries.emplace_back(&tuple, value);
  if (Node* d = table->default_value(); d != nullptr && table->assignments().count({}) == 0) {
    static const model::ArgumentTuple kEmpty;
    entries.emplace_back(&kEmpty, d);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.first->size() != b.first->size()) return a.first->size() < b.first->size();
    for (std::size_t i = 0; i < a.first->size(); ++i)
      if ((*a.first)[i]->id != (*b.first)[i]->id) return (*a.first)[i]->id < (*b.first)[i]->id;
    return false;
  });
  if (entries.empty())
    throw InvalidParameterError("Found uninitialized constant in the model: ")
        << print_expression(e);
  Node* result = nullptr;
  for (const auto& [tuple, value] : entries) {
    std::vector<Node*> condition;
    for (std::size_t j = 0; j < tuple->size() && j < arguments.size(); ++j)
      condition.push_back(f_.make_equals((*this)((*tuple)[j]), arguments[j]));
    Node* v = (*this)(value);
    result = f_.make_ite(f_.make_and(condition), v, result == nullptr ? v : result);
  }
  if (static_cast<int>(LogLevel::DEBUG) <= Log::reporting_level_) {
    Log line(LogLevel::DEBUG);
    line.stream() << "FF Constant: " << print_expression(e) << " -> "
                  << smt::print_formula(result);
  }
  return result;
}

Node* ToSmtWalker::walk_temporal_expression(Node* e) const {
  Node* qualifier = e->children[0];
  if (is_effect(ef_, e->children[1])) return effect(e);
  if (ef_.is_contains(qualifier)) return contains_condition(e);
  return interval_condition(e);
}

// An effect happens at some step from the action's on whose time is its
// point; that step's state is the assignment's result.
Node* ToSmtWalker::effect(Node* e) const {
  Node* qualifier = e->children[0];
  Node* body = e->children[1];
  if (!ef_.is_point_interval(qualifier))
    throw InternalError("Effects on non-point intervals are not supported");
  Node* point = translate(qualifier->children[0], fluent_step_, action_step_, argument_step_);
  std::vector<Node*> disjuncts;
  for (std::uint64_t k = action_step_; k < horizon_; ++k) {
    Node* holds = translate(body, k, action_step_, k);
    disjuncts.push_back(f_.make_and(f_.make_equals(t(k), point), holds));
  }
  // Or it happens in the abstract step, after the last concrete time point.
  if (abstract_) disjuncts.push_back(f_.make_lt(t(horizon_ - 1), point));
  return f_.make_or(disjuncts);
}

// The body holds at some moment of a closed interval.
Node* ToSmtWalker::contains_condition(Node* e) const {
  Node* contains = e->children[0];
  Node* body = e->children[1];
  if (abstract_) throw InternalError("Unsupported abstract step encoding with contains");
  if (contains->num_children > 1 && contains->children[1] != nullptr)
    throw InternalError("Unsupported contains with duration");
  Node* interval = contains->children[0];
  if (ef_.is_point_interval(interval))
    throw InternalError(
        "Malformed problem, no condition can be contained in a single-point interval.");
  const std::uint64_t a = action_step_;
  Node* lower = translate(interval->children[0], a, a, a);
  Node* upper = translate(interval->children[1], a, a, a);
  if (!ef_.is_closed_interval(interval))
    throw InternalError("Unsupported contains on non-closed intervals");
  const std::uint64_t h = horizon_;
  std::vector<Node*> at_start;
  for (std::uint64_t k = std::max<std::uint64_t>(a, 1); k <= h - 1; ++k) {
    Node* holds = translate(body, k - 1, a, k - 1);
    Node* reached = f_.make_ge(t(k), lower);
    at_start.push_back(f_.make_and(f_.make_lt(t(k - 1), lower), reached, holds));
  }
  Node* ends_in_time = f_.make_ge(t(h - 1), upper);
  std::vector<Node*> inside;
  for (std::uint64_t k = a; k <= h - 1; ++k) {
    Node* holds = translate(body, k, a, k);
    Node* reached = f_.make_ge(t(k), lower);
    inside.push_back(f_.make_and(f_.make_lt(t(k), upper), reached, holds));
  }
  Node* holds_at_zero = translate(body, 0, a, 0);
  Node* at_zero = f_.make_and(f_.make_equals(lower, t(0)), holds_at_zero);
  Node* while_inside = f_.make_and(ends_in_time, f_.make_or(inside));
  Node* from_start = f_.make_and(ends_in_time, f_.make_or(at_start));
  // A window holding no instant ([start + 2, end] of a step lasting 1) has
  // no moment where the body could hold: the step's duration must open it.
  Node* nonempty = f_.make_le(lower, upper);
  return f_.make_and(nonempty, f_.make_or(from_start, while_inside, at_zero));
}

// The body holds in every state in force over the interval: the one in force
// at its start, each one a step inside it makes, and the initial one when the
// interval starts at 0.
Node* ToSmtWalker::interval_condition(Node* e) const {
  Node* interval = e->children[0];
  Node* body = e->children[1];
  const bool point = ef_.is_point_interval(interval);
  const bool start_included = point || ef_.is_closed_interval(interval) ||
                              ef_.is_right_open_interval(interval);
  if (!point && !start_included && !ef_.is_open_interval(interval) &&
      !ef_.is_left_open_interval(interval))
    throw InternalError("Unreachable code: unexpected type of interval found");
  const std::uint64_t a = action_step_;
  const std::uint64_t h = horizon_;
  Node* lower = translate(interval->children[0], a, a, a);
  Node* upper = point ? lower : translate(interval->children[1], a, a, a);
  // A window the step's duration leaves empty ([start, end - 1] of a step
  // lasting 1/7) asks for nothing at its start either.
  Node* nonempty = point ? nullptr
                         : ef_.is_closed_interval(interval) ? f_.make_le(lower, upper)
                                                            : f_.make_lt(lower, upper);
  std::vector<Node*> at_start;
  for (std::uint64_t k = std::max<std::uint64_t>(a, 1); k <= h - 1; ++k) {
    Node* reached = start_included ? f_.make_ge(t(k), lower) : f_.make_gt(t(k), lower);
    Node* before = start_included ? f_.make_lt(t(k - 1), lower) : f_.make_le(t(k - 1), lower);
    Node* premise =
        nonempty ? f_.make_and({before, reached, nonempty}) : f_.make_and(before, reached);
    at_start.push_back(f_.make_imply(premise, translate(body, k - 1, a, k - 1)));
  }
  std::vector<Node*> inside;
  if (!point) {
    for (std::uint64_t k = a; k <= h - 1; ++k) {
      Node* reached = start_included ? f_.make_ge(t(k), lower) : f_.make_gt(t(k), lower);
      Node* premise = f_.make_and(f_.make_lt(t(k), upper), reached);
      inside.push_back(f_.make_imply(premise, translate(body, k, a, k)));
    }
  }
  Node* at_zero = nullptr;
  if (start_included) {
    Node* holds_at_zero = translate(body, 0, a, 0);
    Node* starts_at_zero = f_.make_equals(lower, t(0));
    if (nonempty) starts_at_zero = f_.make_and(starts_at_zero, nonempty);
    at_zero = f_.make_imply(starts_at_zero, holds_at_zero);
  }
  std::vector<Node*> parts;
  if (!abstract_) {
    // The interval ends by the last time point, which is the plan's end.
    parts.push_back(f_.make_ge(t(h - 1), upper));
    parts.push_back(f_.make_and(at_start));
    if (!point) parts.push_back(f_.make_and(inside));
  } else if (!at_start.empty() && (point || !inside.empty())) {
    // With the abstract step the interval may outlast the concrete steps;
    // an empty list of steps inside it adds nothing to say about them.
    parts.push_back(f_.make_and(at_start));
    if (!point) parts.push_back(f_.make_and(inside));
  }
  if (at_zero != nullptr) parts.push_back(at_zero);
  if (abstract_) parts.push_back(after_last_step(lower, body));
  if (parts.size() == 1) return parts[0];
  return f_.make_and(parts);
}

Node* ToSmtWalker::after_last_step(Node* lower, Node* body) const {
  const std::uint64_t h = horizon_;
  std::vector<Node*> options{translate(body, h - 1, action_step_, h - 1)};
  for (Node* m : planner_.modification_variables(body)) options.push_back(m);
  Node* any = f_.make_or(options);
  return f_.make_imply(f_.make_lt(t(h - 1), lower), any);
}

}  // namespace ruvex
