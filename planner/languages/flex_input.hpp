// Input for the generated scanners of the problem readers.
//
// The ANML and PDDL scanners read their text from a C++ input stream through
// this one function, in chunks, instead of through a C file. A short count is
// normal; 0 means the end of the text. A stream that fails for any reason
// other than reaching its end raises a ParserError, so a truncated or
// unreadable input is never taken for a complete text.
#pragma once

#include <iosfwd>

namespace ruvex {

// Stores up to `max_size` characters of `in` at `buf` and returns how many
// were stored. Takes what the stream has at hand first and waits for one
// character only when nothing is at hand.
int flex_get_input(std::istream* in, char* buf, long max_size);

}  // namespace ruvex
