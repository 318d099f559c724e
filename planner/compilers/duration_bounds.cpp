/*
 * Folds time points and duration constraints to exact rationals. Two recursions do the groundwork:
 * duration_constant reduces an expression to a number, and anchored_time builds on it to reduce a
 * time point to one anchor and one offset. timing and anchored_timing turn that pair into the form
 * callers use, while update_duration_bound narrows a pair of bounds in place.
 * constant_duration_bounds applies the narrowing to a whole action and turns a refusal into an
 * empty result, which lasts_zero then reads.
 */
#include "planner/compilers/duration_bounds.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"

namespace ruvex {

namespace {

// On false, value may hold a partial result, so callers read it only after true.
bool duration_constant(model::ExpressionFactory& f, const Node* n, rational& value) {
  if (f.is_integer_constant(n)) {
    value = rational(f.get_integer_constant(n));
    return true;
  }
  if (f.is_rational_constant(n)) {
    value = f.get_rational_constant(n);
    return true;
  }
  // A constant never changes, so a duration or an offset read from one is
  // its value, as fixed as a number written in its place.
  if (f.is_constant_reference(n)) {
    std::shared_ptr<const model::FunctionValueImpl> table =
        std::as_const(*f.get_constant_from_reference(n)).value();
    // The assigned expression is folded in turn, so a constant may be defined by arithmetic or by
    // another constant. A missing table or entry means no number.
    Node* assigned = table ? table->assignment(std::vector<Node*>(n->begin(), n->end())) : nullptr;
    return assigned != nullptr && duration_constant(f, assigned, value);
  }
  // Arithmetic over constants, as a PDDL text writes a fraction: (/ 1 3) is
  // read as a division of two constants, which no step before this one has
  // folded. A division by zero is no number.
  const bool arithmetic = f.is_plus(n) || f.is_minus(n) || f.is_times(n) || f.is_div(n);
  if (!arithmetic || n->num_children == 0) return false;
  rational operand;
  if (!duration_constant(f, n->children[0], value)) return false;
  // Folds from the left: 10 - 2 - 3 gives 8 and then 5. A single operand skips the loop, which
  // leaves unary minus to be applied after it.
  for (std::size_t i = 1; i < n->num_children; ++i) {
    if (!duration_constant(f, n->children[i], operand)) return false;
    if (f.is_plus(n)) {
      value = value + operand;
    } else if (f.is_minus(n)) {
      value = value - operand;
    } else if (f.is_times(n)) {
      value = value * operand;
    } else {
      if (operand == rational(0)) return false;
      value = value / operand;
    }
  }
  if (f.is_minus(n) && n->num_children == 1) value = -value;
  return true;
}

// Takes c when there is no bound yet, when c is smaller, or when c ties and is strict. After
// duration <= 5, duration < 5 makes the bound strict; in the other order the strict bound stays.
void tighten_upper(Bound<rational>& upper, const rational& c, bool strict) {
  const bool unbounded = upper.value == rational(-1);
  if (unbounded || c < upper.value || (strict && c == upper.value)) upper = {c, strict};
}

// Starting from a non-strict 0, a negative c changes nothing and duration > 0 turns the bound
// strict.
void tighten_lower(Bound<rational>& lower, const rational& c, bool strict) {
  if (c > lower.value || (strict && c == lower.value)) lower = {c, strict};
}

// A time point as one anchor (or none) plus a constant offset.
enum class Anchor { kNone, kStart, kEnd };
struct AnchoredTime {
  Anchor anchor = Anchor::kNone;
  rational offset{0};
};

// Sums and differences of at most one anchor and constants, grouped in any
// way: a reader keeps `start + 2 - 1` as written, and the uncertainty
// compiler writes an uncertain action's `end - 1` over its fixed end, as
// `(start + 5) - 1`. Both are one anchor and one offset.
bool anchored_time(model::ExpressionFactory& f, Node* n, AnchoredTime& out) {
  if (f.is_start_anchor(n)) {
    out = {Anchor::kStart, rational(0)};
    return true;
  }
  if (f.is_end_anchor(n)) {
    out = {Anchor::kEnd, rational(0)};
    return true;
  }
  rational c;
  // Tested before sums, so arithmetic without an anchor is folded whole here, products and
  // quotients included.
  if (duration_constant(f, n, c)) {
    out = {Anchor::kNone, c};
    return true;
  }
  if (f.is_plus(n) && n->num_children > 0) {
    AnchoredTime sum;
    for (Node* operand : *n) {
      AnchoredTime part;
      if (!anchored_time(f, operand, part)) return false;
      if (part.anchor != Anchor::kNone) {
        // Two anchors, as in start + end, cannot be written as one anchor and an offset.
        if (sum.anchor != Anchor::kNone) return false;
        sum.anchor = part.anchor;
      }
      sum.offset = sum.offset + part.offset;
    }
    out = sum;
    return true;
  }
  if (f.is_minus(n) && n->num_children == 2) {
    AnchoredTime left, right;
    // Only the left side may hold an anchor: 5 - start and end - start are refused. (start + 5) -
    // 1 gives start with offset 4.
    if (!anchored_time(f, n->children[0], left) || !anchored_time(f, n->children[1], right) ||
        right.anchor != Anchor::kNone)
      return false;
    out = {left.anchor, left.offset - right.offset};
    return true;
  }
  return false;
}

}  // namespace

std::optional<std::pair<bool, rational>> anchored_timing(model::ExpressionFactory& f, Node* t) {
  AnchoredTime at;
  if (!anchored_time(f, t, at) || at.anchor == Anchor::kNone) return std::nullopt;
  // Offsets from the end are reported counted backwards, so the sign flips: end - 3 is held as -3
  // and returned as 3.
  if (at.anchor == Anchor::kEnd) return std::pair<bool, rational>{false, -at.offset};
  return std::pair<bool, rational>{true, at.offset};
}

std::pair<bool, rational> timing(model::ExpressionFactory& f, Node* t) {
  AnchoredTime at;
  if (!anchored_time(f, t, at))
    throw InternalError("A time point is not an anchor of its action and a constant offset: ")
        << print_expression(t);
  if (at.anchor == Anchor::kEnd) return {false, -at.offset};
  return {true, at.offset};
}

void update_duration_bound(model::ExpressionFactory& f, Node* e, Bound<rational>& lower,
                           Bound<rational>& upper) {
  if (f.is_and(e)) {
    // Operands only narrow the bounds, so their order does not matter. A contradiction is not
    // reported here: duration >= 5 and duration <= 3 leave the lower bound above the upper one for
    // the caller to notice.
    for (Node* operand : *e) update_duration_bound(f, operand, lower, upper);
    return;
  }
  rational c;
  // The duration must be the left operand, so 5 >= duration is refused. Earlier operands of a
  // conjunction may already have narrowed the bounds when this throws.
  const bool readable =
      (f.is_le(e) || f.is_lt(e) || f.is_ge(e) || f.is_gt(e) || f.is_equals(e) || f.is_assign(e)) &&
      e->num_children == 2 && f.is_duration_anchor(e->children[0]) &&
      duration_constant(f, e->children[1], c);
  if (!readable) throw InternalError("") << print_expression(e);
  if (f.is_le(e)) {
    tighten_upper(upper, c, false);
  } else if (f.is_lt(e)) {
    tighten_upper(upper, c, true);
  } else if (f.is_ge(e)) {
    tighten_lower(lower, c, false);
  } else if (f.is_gt(e)) {
    tighten_lower(lower, c, true);
  } else {
    // A fixed duration narrows both sides: from 0 and no upper bound, duration == 5 gives [5, 5].
    tighten_lower(lower, c, false);
    tighten_upper(upper, c, false);
  }
}

// Effects are searched too, so an action whose effect merely reads the duration does not count as
// written without one.
bool has_no_duration(Environment& env, const model::ActionImpl& action) {
  model::CheckContainsWalker names_duration(env, model::ExpressionKind::DURATION_ANCHOR);
  for (Node* x : action.get_expressions())
    if (names_duration(x)) return false;
  return true;
}

Node* zero_duration(model::ExpressionFactory& factory) {
  return factory.make_assign(factory.make_duration_anchor(),
                             factory.make_rational_constant(rational(0)));
}

std::optional<std::pair<Bound<rational>, Bound<rational>>> constant_duration_bounds(
    Environment& env, const model::ActionImpl& action) {
  auto& f = env.expression_factory;
  model::CheckContainsWalker names_duration(env, model::ExpressionKind::DURATION_ANCHOR);
  Bound<rational> lower{rational(0), false};
  Bound<rational> upper{rational(-1), false};
  bool constrained = false;
  try {
    for (Node* x : action.get_expressions()) {
      if (!names_duration(x)) continue;
      // For a timed statement only the body is read, not its interval. A statement that uses the
      // duration in another way, such as an effect storing it in a fluent, is refused and empties
      // the whole answer.
      update_duration_bound(f, f.is_temporal_expression(x) ? x->children[1] : x, lower, upper);
      constrained = true;
    }
  } catch (const InternalError&) {
    return std::nullopt;
  }
  if (!constrained) upper = {rational(0), false};
  return std::make_pair(lower, upper);
}

bool lasts_zero(Environment& env, const model::ActionImpl& action) {
  const auto bounds = constant_duration_bounds(env, action);
  // A missing upper bound is -1 here and fails the test, and so does a strict bound at 0.
  return bounds && bounds->first.value == rational(0) && !bounds->first.strict &&
         bounds->second.value == rational(0) && !bounds->second.strict;
}

bool empty_at_zero(model::ExpressionFactory& f, Node* interval) {
  if (f.is_point_interval(interval) || f.is_contains(interval) || f.is_closed_interval(interval))
    return false;
  if (interval->num_children != 2) return false;
  // Only bare anchors qualify: (start, end] gives true, while (start, end - 1] gives false because
  // of its offset.
  auto anchor = [&](Node* n) { return f.is_start_anchor(n) || f.is_end_anchor(n); };
  return anchor(interval->children[0]) && anchor(interval->children[1]);
}

}  // namespace ruvex
