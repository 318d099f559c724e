#pragma once
// Shared helpers of the SMT-LIB reader tests.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "solver/base/exception.hpp"

// The message of the zelk::Exception that `body` throws, or a marker text.
template <class F>
std::string smtlib_error_of(F body) {
  try {
    body();
  } catch (const zelk::Exception& e) {
    return e.get_msg();
  } catch (const std::exception& e) {
    return std::string("<other exception> ") + e.what();
  }
  return "<no error>";
}
