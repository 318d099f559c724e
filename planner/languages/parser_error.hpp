// The error of every problem and plan reader: its text is "ParserError", ": "
// and the message, to which the raiser appends where the error was found.
#pragma once

#include "planner/expressions/errors.hpp"

namespace ruvex {

RUVEX_ERROR_CLASS(ParserError);

}  // namespace ruvex
