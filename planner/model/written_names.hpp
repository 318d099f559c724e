// Names as the ANML problem text carries them.
//
// A model object's name goes into the problem text as it is: nothing quotes
// or escapes it, and the ANML reader takes a name as one identifier token (a
// letter or '_', then letters, digits and '_') that is not one of the
// scanner's own words. A name outside that form would be read as other
// tokens (`U; [end] false` as a type U and a goal), or not at all, so the C
// interface refuses it when an object is made and the problem writer when a
// problem holds one (the PDDL reader names objects the ANML reader keeps
// words for, such as `in`).
//
// The nesting bound lives here too: the reader refuses text nested deeper,
// and the writer refuses to write such text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ruvex {

// Parentheses nest at most this deep in ANML text, and braces too. Real
// problems stay far below it; the bound keeps deeply nested input (set types
// inside set types, user types declared inside user types) from exhausting
// the stack of the recursive passes over what the reader built.
inline constexpr int kAnmlMaxNesting = 1000;

namespace model {

// Whether `name` is one identifier token of both readers: a letter or '_',
// then letters, digits and '_'.
bool is_identifier(std::string_view name);

// The words the ANML scanner reads as keywords, never as names.
const std::vector<std::string_view>& anml_keywords();

// Why the ANML reader would not read `name` back as that name ("it is a
// keyword of ANML", ...); empty when it would.
std::string anml_name_fault(std::string_view name);

// `name` between single quotes for a message, each byte outside printable
// ASCII (and the quote and backslash) written as \xNN, so that a name with
// a line break or invalid UTF-8 shows as what it is.
std::string quoted_name(std::string_view name);

// The deepest nesting of `open` and `close` in `text`.
int deepest_nesting(std::string_view text, char open, char close);

}  // namespace model
}  // namespace ruvex
