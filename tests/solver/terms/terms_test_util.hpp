#pragma once
// Shared helpers of the term-layer tests.

#include <gtest/gtest.h>

#include <string>

// Runs `body` and checks that it throws `E` whose message is exactly `text`.
#define EXPECT_THROW_MSG(E, body, text)                     \
  do {                                                      \
    try {                                                   \
      body;                                                 \
      ADD_FAILURE() << "no exception from " #body;          \
    } catch (const E& e_) {                                 \
      EXPECT_EQ(std::string(e_.what()), std::string(text)); \
    }                                                       \
  } while (0)
