// How the PDDL reader names what it reads, for comparing a written PDDL text
// with the text of the problem read back from it. Shared by the written-names
// tests and the round-trip harness in bench/.
#pragma once

#include <cstddef>
#include <string>

namespace written_texts {

// The PDDL text as the reader names what it reads: "action_" before each
// action's name, "_param_" before each parameter's.
inline std::string as_read_from_pddl(const std::string& text) {
  std::string out;
  const std::string action = "(:durative-action ";
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, action.size(), action) == 0) {
      out += action + "action_";
      i += action.size();
    } else if (text[i] == '?' && text.compare(i, 9, "?duration") != 0) {
      out += "?_param_";
      ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace written_texts
