/*
 * Decides whether a name can stand as it is in ANML text and says why not, makes names printable
 * for messages, and measures how deeply brackets nest.
 */
#include "planner/model/written_names.hpp"

#include <algorithm>
#include <cstdio>

namespace ruvex::model {

namespace {

// Plain ASCII ranges, independent of the locale; bytes of accented letters are refused.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_identifier(std::string_view name) {
  return !name.empty() && is_letter(name.front()) &&
         std::all_of(name.begin(), name.end(), [](char c) { return is_letter(c) || is_digit(c); });
}

const std::vector<std::string_view>& anml_keywords() {
  // As the ANML scanner lists them; a test holds the two lists together.
  static const std::vector<std::string_view> words = {
      "sqrt",    "forall",   "in",      "subset",   "union", "intersection", "action",   "process",
      "type",    "instance", "fluent",  "constant", "with",  "goal",         "contains", "boolean",
      "integer", "float",    "set",     "all",      "start", "end",          "duration", "and",
      "or",      "xor",      "implies", "not",      "true",  "false"};
  return words;
}

std::string anml_name_fault(std::string_view name) {
  if (!is_identifier(name))
    return "ANML names are a letter or '_' followed by letters, digits and '_'";
  const auto& words = anml_keywords();
  // The comparison is case-sensitive: "set" is refused, "Set" passes.
  if (std::find(words.begin(), words.end(), name) != words.end()) return "it is a keyword of ANML";
  return "";
}

std::string quoted_name(std::string_view name) {
  std::string out = "'";
  for (char c : name) {
    // Where char is signed, a byte such as 0xc3 is negative and would pass the range test wrongly
    // and print with extra digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '\'' || c == '\\') {
      // Backslash, x, two hex digits and the terminator: a line break becomes \x0a.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "'";
}

int deepest_nesting(std::string_view text, char open, char close) {
  int depth = 0;
  int deepest = 0;
  for (char c : text) {
    // A close with nothing open is ignored, so depth stays at zero or above: ")((" gives 2, not 1.
    if (c == open) {
      deepest = std::max(deepest, ++depth);
    } else if (c == close && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace ruvex::model
