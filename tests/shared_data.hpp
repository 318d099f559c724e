// The public test inputs (IPC temporal PDDL instances, SMT-LIB files with
// recorded answers) are not part of the tree. Their folder is RUVEX_DATA_DIR
// when that is set, else the folder the build was configured with, which
// ctest passes in RUVEX_CONFIGURED_DATA_DIR. A test that needs them skips
// without them and says how to supply them.
//
// Such a test belongs to a suite whose name ends in "SharedData": ctest runs
// those suites apart from the other cases of their program, so that a skip
// shows as a skip in its summary instead of hiding among passes
// (tests/CMakeLists.txt). Asking for the data from any other suite fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace ruvex_test {

inline const char* const kSharedDataHint =
    "set RUVEX_DATA_DIR to the shared data folder holding pddl/ and smtlib/ "
    "(by default ctest uses the folder the build was configured with, the CMake "
    "cache variable RUVEX_DATA_DIR: ../shared/data beside the source tree unless given)";

// The folder `sub` of the shared data, or an empty path when it is absent.
inline std::filesystem::path shared_data(const char* sub) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  constexpr std::string_view kSuffix = "SharedData";
  const std::string_view suite = test != nullptr ? test->test_suite_name() : "";
  if (suite.size() < kSuffix.size() || suite.substr(suite.size() - kSuffix.size()) != kSuffix)
    ADD_FAILURE() << "a test that reads the shared data belongs to a suite named *SharedData";
  const char* root = std::getenv("RUVEX_DATA_DIR");
  if (root == nullptr || *root == '\0') root = std::getenv("RUVEX_CONFIGURED_DATA_DIR");
  if (root == nullptr || *root == '\0') return {};
  std::filesystem::path folder = std::filesystem::path(root) / sub;
  std::error_code error;
  return std::filesystem::is_directory(folder, error) ? folder : std::filesystem::path();
}

// The skip reason of a test whose input `what` is absent.
inline std::string shared_data_missing(const std::string& what) {
  return what + " not found: " + kSharedDataHint;
}

}  // namespace ruvex_test
