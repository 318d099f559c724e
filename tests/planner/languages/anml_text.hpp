#pragma once
// ANML text in the language tests: the reader's syntax pass alone (`read`)
// or with name resolution (`parse`) over a string, and the text of the first
// error either raises.

#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/problem_instance.hpp"

namespace ruvex::test {

inline std::shared_ptr<model::ProblemInstanceImpl> read_anml(Environment& env,
                                                             const std::string& text) {
  std::istringstream in(text);
  AnmlParser parser(env);
  return parser.read(in);
}

inline std::shared_ptr<model::ProblemInstanceImpl> parse_anml(Environment& env,
                                                              const std::string& text) {
  std::istringstream in(text);
  AnmlParser parser(env);
  return parser.parse(in);
}

// The error `step` raises for the text in a fresh environment, or "no error".
template <typename Step>
std::string anml_error(Step step, const std::string& text) {
  Environment env;
  try {
    step(env, text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace ruvex::test
