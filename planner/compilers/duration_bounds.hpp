// Reading time points and duration constraints of durative actions.
//
// The forward temporal planner and the temporal-structure compilers read an
// action's time points as an anchor and an offset (`timing`) and fold its
// duration constraints into a lower and an upper bound (`update_duration_bound`).
// Both accept only the simple forms the planner can schedule exactly; every
// other form is refused with an InternalError.
#pragma once

#include <optional>
#include <utility>

#include "planner/expressions/node.hpp"
#include "planner/expressions/numbers.hpp"
#include "planner/plans/temporal_network.hpp"

namespace ruvex {

class Environment;

namespace model {
class ActionImpl;
class ExpressionFactory;
}  // namespace model

// (anchored at the start, offset): start -> (true, 0), start + c -> (true, c),
// end - c -> (false, c) counted back from the end, end -> (false, 0), a
// constant c -> (true, c). Sums and differences of one anchor and constants
// fold to one offset ((start + 2) - 1 -> (true, 1)). Any other form raises
// InternalError naming the time point.
std::pair<bool, rational> timing(model::ExpressionFactory& factory, Node* time_point);

// timing's answer for a time point that names an anchor; nothing for a
// constant alone and for a form timing refuses.
std::optional<std::pair<bool, rational>> anchored_timing(model::ExpressionFactory& factory,
                                                         Node* time_point);

// Tightens the bounds by one duration constraint: a conjunction operand by
// operand, otherwise duration <=, <, >=, >, == or := an integer or rational
// constant, or a constant of the problem that holds one (offsets read by
// timing likewise). An upper value of -1 stands for no upper bound; at equal values a
// strict bound is kept over a non-strict one. Any other form raises
// InternalError whose message is the printed constraint.
void update_duration_bound(model::ExpressionFactory& factory, Node* constraint,
                           Bound<rational>& lower, Bound<rational>& upper);

// An action written without a duration (none of its statements names the
// duration) takes place at one instant: every planner and the validator read
// it as written with `duration := 0`, and no other duration is a run of it.
bool has_no_duration(Environment& env, const model::ActionImpl& action);
// The duration constraint such an action is read with: duration := 0.
Node* zero_duration(model::ExpressionFactory& factory);
// The lower and upper bound (as update_duration_bound gives them) of the
// action's duration, read without the state: [0, 0] for an action written
// without a duration, nothing when a constraint reads the state or has a
// form update_duration_bound refuses.
std::optional<std::pair<Bound<rational>, Bound<rational>>> constant_duration_bounds(
    Environment& env, const model::ActionImpl& action);
// Whether the action lasts exactly 0: it is written without a duration, or
// constraints that read no state fix its duration at 0. Its end is its start.
bool lasts_zero(Environment& env, const model::ActionImpl& action);
// Whether a condition window of an action that lasts 0 holds no instant:
// both its bounds are the start or the end, and one of its ends is open.
bool empty_at_zero(model::ExpressionFactory& factory, Node* interval);

}  // namespace ruvex
