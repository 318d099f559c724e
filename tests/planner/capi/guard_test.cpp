// The frame every C function runs in: whatever escapes the body becomes the
// last error message and the error value; nothing reaches the caller.
#include <gtest/gtest.h>

#include <stdexcept>

#include "planner/capi/capi_internal.hpp"

namespace {

TEST(GuardTest, EveryKindOfExceptionBecomesTheErrorValueAndMessage) {
  using ruvex::capi::guarded;
  ruvex_reset_error_message();
  EXPECT_EQ(guarded(7, [] { return 3; }), 3);
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);

  EXPECT_EQ(guarded(-1, []() -> int { throw ruvex::RedefinitionError("twice"); }), -1);
  EXPECT_STREQ(ruvex_get_last_error_message(), "RedefinitionError: twice");

  EXPECT_EQ(guarded(-1.0, []() -> double { throw std::overflow_error("Divide by zero."); }), -1.0);
  EXPECT_STREQ(ruvex_get_last_error_message(), "Divide by zero.");

  // Not a standard exception: still caught, with a message of its own.
  EXPECT_EQ(guarded<const char*>(nullptr, []() -> const char* { throw 42; }), nullptr);
  EXPECT_STREQ(ruvex_get_last_error_message(), "InternalError: An unknown exception was raised");
  ruvex_reset_error_message();
}

}  // namespace
