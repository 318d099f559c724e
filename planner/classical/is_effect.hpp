// Telling an effect from a condition.
//
// Conditions and effects of actions and problems arrive as plain expression
// nodes; what makes a statement an effect is an assignment somewhere inside
// it. An assignment to the duration anchor only fixes an action's duration
// and is no effect; increases and decreases are not assignments here. The
// classical planner, the temporal heuristics and the simulator's relaxation
// all sort statements by this test.
#pragma once

#include "planner/expressions/node.hpp"

namespace ruvex {

namespace model {
class ExpressionFactory;
}

// Depth first from the expression, the last child first: the first
// assignment met decides (true unless it assigns the duration); no
// assignment, false.
bool is_effect(model::ExpressionFactory& factory, Node* expression);

}  // namespace ruvex
