// What the SMT planner's tests share: small problems in ANML, the text of an
// error a call raises, and a fixture that gives the planner log back.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "planner/foundation/log.hpp"
#include "planner/foundation/errors.hpp"

namespace ruvex::smt_test {

// `mend` needs the light over its whole run, which only `strike` gives: the
// two actions must overlap.
inline const char* const kOverlap = R"(
fluent boolean light; fluent boolean fixed;
action strike() { duration := 5; [start] light := true; [end] light := false; };
action mend() { duration := 2; [start, end] light; [end] fixed := true; };
[start] { light := false; fixed := false; };
[end] fixed;
)";

// Nothing ever makes q true, which `a` needs.
inline const char* const kUnsolvable = R"(
fluent boolean p; fluent boolean q;
action a() { duration := 1; [start] q; [end] p := true; };
[start] { p := false; q := false; };
[end] p;
)";

// The text of the planner error `call` raises, "no error" when none.
template <typename Call>
std::string error_of(Call call) {
  try {
    call();
  } catch (const RuvexError& e) {
    return e.what();
  }
  return "no error";
}

// Keeps the planner log's stream and level of the test's start.
class LogKeepingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = Log::reporting_level_;
    saved_stream_ = Log::stream_;
  }
  void TearDown() override {
    Log::reporting_level_ = saved_level_;
    Log::stream_ = saved_stream_;
  }

  int saved_level_ = 0;
  std::ostream* saved_stream_ = nullptr;
};

}  // namespace ruvex::smt_test
