// The error of every problem and plan reader: its text is "ParserError", ": "
// and the message, to which the raiser appends where the error was found.
#pragma once

#include <cstddef>
#include <string>

#include "planner/expressions/errors.hpp"

namespace ruvex {

RUVEX_ERROR_CLASS(ParserError);

// Where a grammar stopped, as its syntax errors end: ", at '" and the token
// it could not take (a long one cut short), or, for a null token, ", at the
// end of the text".
inline std::string syntax_error_place(const char* token) {
  if (token == nullptr) return ", at the end of the text";
  constexpr std::size_t kShown = 40;
  std::string shown(token);
  if (shown.size() > kShown) shown = shown.substr(0, kShown) + "...";
  return ", at '" + shown + "'";
}

}  // namespace ruvex
