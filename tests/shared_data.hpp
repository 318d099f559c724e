// The public test inputs (IPC temporal PDDL instances, SMT-LIB files with
// recorded answers) are not part of the tree: ctest passes their folder in
// RUVEX_DATA_DIR. A test that needs them skips without them and says how to
// supply them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ruvex_test {

inline const char* const kSharedDataHint =
    "set RUVEX_DATA_DIR to the shared data folder holding pddl/ and smtlib/ "
    "(ctest sets it from the CMake cache variable RUVEX_DATA_DIR, by default "
    "../shared/data beside the source tree)";

// The folder `sub` of the shared data, or an empty path when it is absent.
inline std::filesystem::path shared_data(const char* sub) {
  const char* root = std::getenv("RUVEX_DATA_DIR");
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
