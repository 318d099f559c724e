// What the solver reader fuzz targets share: a fresh environment per input,
// a solve cut short after a few checks of the termination test (so every
// input finishes in bounded time whatever it asks), and the round trip of
// what was read through the printer and the same reader.
#pragma once

#include <string>
#include <string_view>

#include "lintova.h"

namespace zelk_fuzz {

// An environment of its own for one input, destroyed with the object.
class Env {
 public:
  Env();
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  operator zelk_env() const { return env_; }

 private:
  zelk_env env_;
};

// The input as a C string: the readers take NUL-terminated text, so it ends
// at the first NUL byte.
std::string text_of(const unsigned char* data, std::size_t size);

// The message of the environment's last failure.
std::string error_of(zelk_env env);

// Reads `text` with `read` and, when it reads, asserts the formula and
// solves, stopped by the termination test after a few checks (a satisfying
// model must make the formula true). The formula, or the error term.
zelk_term read_and_solve(zelk_env env, const std::string& text,
                         zelk_term (*read)(zelk_env, const char*));

// Takes a printed text (released here) or, when it is NULL, raises the
// environment's message as a finding.
std::string take_print(zelk_env env, char* text, const char* what);

// Raises a finding unless `again` is the very term `t`.
void check_same(zelk_term t, zelk_term again, std::string_view read_text,
                std::string_view printed, zelk_env env);

}  // namespace zelk_fuzz
