// The error of every problem and plan reader: its text is "ParserError", ": "
// and the message, to which the raiser appends the line of the error.
#pragma once

#include "planner/foundation/errors.hpp"

namespace ruvex {

RUVEX_ERROR_CLASS(ParserError);

}  // namespace ruvex
